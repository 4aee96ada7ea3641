#include "videoplayer.h"

struct videopipeline {
};

videosinkwindow VideoSinkWindow(const videowindow& window)
{
    return {window.iWidth, window.iHeight, window.iLeft, window.iTop, 0};
}

videoplayer::videoplayer(FILE* pLog) : m_pLog(pLog ? pLog : stderr) {}
videoplayer::~videoplayer() {}
void videoplayer::InitMedia() {}
void videoplayer::DeinitMedia() {}
bool videoplayer::Open(const char*, const videowindow&, bool) { return false; }
void videoplayer::Play() {}
void videoplayer::Pause() {}
void videoplayer::Quit() {}
void videoplayer::Rewind() {}
bool videoplayer::IsNearEnd() { return false; }
uint32_t videoplayer::GetState() const { return VIDEOSTATE_NULL; }
bool videoplayer::IsDone() const { return ThreadIsDone(m_hThread); }
void videoplayer::StopCurrent() {}
