// Every GStreamer call of the video service is in this file.
#include "video/videoplayer.h"

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <climits>
#include <memory>
#include <string>
#include <unistd.h>

#include "video/plainfile.h"

namespace {

// The board sink wants its window in whole blocks of 8 pixels.
constexpr int64_t SINK_ALIGN = 8;
constexpr int32_t ROTATE_DEGREES[] = {0, 90, 180, 270};
constexpr uint32_t ROTATION_CNT = sizeof(ROTATE_DEGREES) / sizeof(ROTATE_DEGREES[0]);

constexpr GstClockTime NS_PER_MS = 1000000u;
// As short as the queue allows: the decoder is fed straight from the demuxer.
constexpr guint64 QUEUE_MAX_TIME_NS = 1000;
// Play and Pause only peek at the pipeline's state.
constexpr GstClockTime STATE_QUERY_TIMEOUT_NS = 1000;
// Less than this is left: the near-end report that lets a single video loop.
constexpr gint64 NEAR_END_US = 500000;
constexpr gint64 NS_PER_US = 1000;

constexpr const char* CAPS_CONTAINER = "video/quicktime";
constexpr const char* CAPS_H264 = "video/x-h264";

int32_t ClampToInt32(int64_t llValue)
{
    if (llValue > INT32_MAX) {
        return INT32_MAX;
    }
    if (llValue < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(llValue);
}

// Pixels added to round iSize up to the sink's alignment; none when the
// rounded size would not fit.
int64_t AlignmentPad(int32_t iSize)
{
    int64_t llRem = ((static_cast<int64_t>(iSize) % SINK_ALIGN) + SINK_ALIGN) % SINK_ALIGN;
    int64_t llPad = (SINK_ALIGN - llRem) % SINK_ALIGN;
    return static_cast<int64_t>(iSize) + llPad > INT32_MAX ? 0 : llPad;
}

} // namespace

videosinkwindow VideoSinkWindow(const videowindow& window)
{
    int64_t llPadW = AlignmentPad(window.iWidth);
    int64_t llPadH = AlignmentPad(window.iHeight);
    videosinkwindow sink;
    sink.iDispWidth = static_cast<int32_t>(window.iWidth + llPadW);
    sink.iDispHeight = static_cast<int32_t>(window.iHeight + llPadH);
    // Half of what was added goes on each side, so the picture stays centred.
    sink.iAxisLeft = ClampToInt32(window.iLeft - llPadW / 2);
    sink.iAxisTop = ClampToInt32(window.iTop - llPadH / 2);
    uint32_t uRot = static_cast<uint32_t>(window.iRotation);
    sink.iRotate = uRot < ROTATION_CNT ? ROTATE_DEGREES[uRot] : 0;
    return sink;
}

// One video: built and run by the pipeline thread, driven by the player
// loop under the mutex. Freed with the last reference to the thread.
struct videopipeline {
    GstElement* pPipeline = nullptr;
    GstElement* pSource = nullptr;
    GstElement* pDemuxer = nullptr;
    GstElement* pDecoder = nullptr;
    GstElement* pSink = nullptr;
    GstElement* pQueue = nullptr;
    GMainLoop* pMainLoop = nullptr;
    // The loop's own context: the bus watch of one video is never run by
    // the loop of another.
    GMainContext* pContext = nullptr;
    GstDiscoverer* pDiscoverer = nullptr;
    guint uBusWatch = 0;
    std::atomic<uint32_t> uState{VIDEOSTATE_NULL};
    std::atomic<uint32_t> uDesiredState{VIDEOSTATE_PAUSED};
    std::atomic<bool> bRunning{false};
    std::atomic<bool> bQuit{false};
    bool bSingleVideo = false;
    bool bFirstPlay = true;
    // The sequence number of the last segment seek: a segment end that
    // belongs to an older one was overtaken by a rewind.
    std::atomic<uint32_t> uSeekSeqnum{GST_SEQNUM_INVALID};
    std::string sPath;
    videowindow window{};
    uint32_t uCheckTimeoutMs = videoplayer::CHECK_TIMEOUT_MS;
    mutexhandle hMutex;
    FILE* pLog = nullptr;

    videopipeline() { MutexCreate(hMutex); }
    ~videopipeline() { MutexDestroy(hMutex); }
    videopipeline(const videopipeline&) = delete;
    videopipeline& operator=(const videopipeline&) = delete;
};

namespace {

void DeletePipelineRecord(void* pArg)
{
    delete static_cast<videopipeline*>(pArg);
}

// Under the mutex: the pipeline while it is still there.
GstElement* LockedPipeline(videopipeline* pRec)
{
    return pRec->bRunning.load() ? pRec->pPipeline : nullptr;
}

// From the player loop: the pipeline to NULL and the main loop ended.
void StopPipeline(videopipeline* pRec)
{
    pRec->bQuit.store(true);
    if (!pRec->bRunning.load()) {
        return;
    }
    MutexLock(pRec->hMutex);
    if (GstElement* pPipeline = LockedPipeline(pRec)) {
        gst_element_set_state(pPipeline, GST_STATE_NULL);
        g_main_loop_quit(pRec->pMainLoop);
    }
    MutexUnlock(pRec->hMutex);
}

// Records the state to start in; a running pipeline in eFrom or READY
// moves to eTo. A state change still under way counts as its current state.
void WishState(videopipeline* pRec, uint32_t uDesired, GstState eTo, GstState eFrom)
{
    pRec->uDesiredState.store(uDesired);
    if (!pRec->bRunning.load()) {
        return; // the thread starts the pipeline in the wished state
    }
    MutexLock(pRec->hMutex);
    if (GstElement* pPipeline = LockedPipeline(pRec)) {
        GstState eCur = GST_STATE_VOID_PENDING;
        GstStateChangeReturn eRet = gst_element_get_state(pPipeline, &eCur, nullptr, STATE_QUERY_TIMEOUT_NS);
        if (eRet != GST_STATE_CHANGE_FAILURE && (eCur == eFrom || eCur == GST_STATE_READY)) {
            gst_element_set_state(pPipeline, eTo);
        }
    }
    MutexUnlock(pRec->hMutex);
}

// Back to 0 as a segment: at its end the pipeline posts segment-done
// instead of end of stream.
void SeekToStart(videopipeline* pRec, GstElement* pPipeline)
{
    GstEvent* pSeek =
        gst_event_new_seek(1.0, GST_FORMAT_TIME, static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_SEGMENT),
                           GST_SEEK_TYPE_SET, 0, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
    pRec->uSeekSeqnum.store(gst_event_get_seqnum(pSeek));
    gst_element_send_event(pPipeline, pSeek);
}

void ReleaseElement(GstElement*& pElement)
{
    if (pElement) {
        gst_object_unref(gst_object_ref_sink(pElement));
        pElement = nullptr;
    }
}

bool PipelineBuild(videopipeline* pRec)
{
    GError* pErr = nullptr;
    pRec->pContext = g_main_context_new();
    g_main_context_push_thread_default(pRec->pContext);
    pRec->pMainLoop = g_main_loop_new(pRec->pContext, FALSE);
    pRec->pPipeline = gst_pipeline_new(nullptr);
    pRec->pSource = gst_element_factory_make("filesrc", nullptr);
    pRec->pDemuxer = gst_element_factory_make("aiurdemux", nullptr);
    pRec->pQueue = gst_element_factory_make("queue", nullptr);
    pRec->pDecoder = gst_element_factory_make("vpudec", nullptr);
    pRec->pSink = gst_element_factory_make("mfw_v4lsink", nullptr);
    pRec->pDiscoverer = gst_discoverer_new(pRec->uCheckTimeoutMs * NS_PER_MS, &pErr);
    if (pErr) {
        g_error_free(pErr);
    }
    if (!pRec->pMainLoop || !pRec->pPipeline || !pRec->pSource || !pRec->pDemuxer || !pRec->pQueue || !pRec->pDecoder ||
        !pRec->pSink || !pRec->pDiscoverer) {
        ReleaseElement(pRec->pSource);
        ReleaseElement(pRec->pDemuxer);
        ReleaseElement(pRec->pQueue);
        ReleaseElement(pRec->pDecoder);
        ReleaseElement(pRec->pSink);
        fprintf(pRec->pLog, "Pipeline elements could not be created.\n");
        return false;
    }
    // From here the pipeline owns the elements.
    gst_bin_add_many(GST_BIN(pRec->pPipeline), pRec->pSource, pRec->pDemuxer, pRec->pDecoder, pRec->pQueue, pRec->pSink,
                     nullptr);
    return true;
}

// A caps name of the pad: its current caps, or what it can do (a ghost pad
// has no current caps yet when it is added).
std::string PadCapsName(GstPad* pPad)
{
    GstCaps* pCaps = gst_pad_get_current_caps(pPad);
    if (!pCaps) {
        pCaps = gst_pad_query_caps(pPad, nullptr);
    }
    std::string sName;
    if (pCaps && gst_caps_get_size(pCaps) > 0) {
        sName = gst_structure_get_name(gst_caps_get_structure(pCaps, 0));
    }
    if (pCaps) {
        gst_caps_unref(pCaps);
    }
    return sName;
}

void PipelineOnPadAdded(GstElement* pDemuxer, GstPad* pPad, gpointer pData)
{
    videopipeline* pRec = static_cast<videopipeline*>(pData);
    gchar* szPad = gst_pad_get_name(pPad);
    gchar* szDemuxer = gst_element_get_name(pDemuxer);
    fprintf(pRec->pLog, "Received new pad '%s' from '%s':\n", szPad, szDemuxer);
    g_free(szPad);
    g_free(szDemuxer);

    std::string sType = PadCapsName(pPad);
    if (sType != CAPS_H264) {
        return; // audio and other streams stay unlinked
    }
    GstPad* pQueueSink = gst_element_get_static_pad(pRec->pQueue, "sink");
    GstPadLinkReturn eLink = gst_pad_link(pPad, pQueueSink);
    gst_object_unref(pQueueSink);
    if (GST_PAD_LINK_FAILED(eLink)) {
        fprintf(pRec->pLog, " Type is '%s' but link failed.\n", sType.c_str());
    } else {
        fprintf(pRec->pLog, " Link succeeded (type '%s').\n", sType.c_str());
    }
}

bool PipelineLink(videopipeline* pRec)
{
    GstCaps* pCaps = gst_caps_from_string(CAPS_CONTAINER);
    bool bOk = gst_element_link_filtered(pRec->pSource, pRec->pDemuxer, pCaps);
    gst_caps_unref(pCaps);
    if (!bOk) {
        fprintf(pRec->pLog, "Source and demuxer could not be linked.\n");
        return false;
    }
    if (!gst_element_link_many(pRec->pQueue, pRec->pDecoder, pRec->pSink, nullptr)) {
        fprintf(pRec->pLog, "Queue, decoder and sink could not be linked.\n");
        return false;
    }
    g_signal_connect(pRec->pDemuxer, "pad-added", G_CALLBACK(PipelineOnPadAdded), pRec);
    return true;
}

void PipelineSetProperties(videopipeline* pRec)
{
    g_object_set(pRec->pQueue, "max-size-time", QUEUE_MAX_TIME_NS, nullptr);
    videosinkwindow sink = VideoSinkWindow(pRec->window);
    g_object_set(pRec->pSink, "disp-width", static_cast<gint>(sink.iDispWidth), "disp-height",
                 static_cast<gint>(sink.iDispHeight), "axis-left", static_cast<gint>(sink.iAxisLeft), "axis-top",
                 static_cast<gint>(sink.iAxisTop), "rotate", static_cast<gint>(sink.iRotate), nullptr);
}

uint32_t PlayerStateOf(GstState eState)
{
    switch (eState) {
    case GST_STATE_READY: return VIDEOSTATE_READY;
    case GST_STATE_PAUSED: return VIDEOSTATE_PAUSED;
    case GST_STATE_PLAYING: return VIDEOSTATE_PLAYING;
    default: return VIDEOSTATE_NULL;
    }
}

GstState StartStateOf(uint32_t uDesired)
{
    switch (uDesired) {
    case VIDEOSTATE_READY: return GST_STATE_READY;
    case VIDEOSTATE_PLAYING: return GST_STATE_PLAYING;
    default: return GST_STATE_PAUSED;
    }
}

bool CanSeekInTime(GstElement* pPipeline)
{
    GstQuery* pQuery = gst_query_new_seeking(GST_FORMAT_TIME);
    gboolean bSeekable = FALSE;
    if (gst_element_query(pPipeline, pQuery)) {
        gst_query_parse_seeking(pQuery, nullptr, &bSeekable, nullptr, nullptr);
    }
    gst_query_unref(pQuery);
    return bSeekable;
}

// An ended video stays ended: the state changes of its shut-down are not
// reported as a new pause or stop.
void SetPlayerState(videopipeline* pRec, uint32_t uState)
{
    uint32_t uOld = pRec->uState.load();
    while (uOld != VIDEOSTATE_ENDED && !pRec->uState.compare_exchange_weak(uOld, uState)) {
    }
}

void OnStateChanged(videopipeline* pRec, GstMessage* pMsg)
{
    if (GST_MESSAGE_SRC(pMsg) != GST_OBJECT(pRec->pPipeline)) {
        return;
    }
    GstState eOld;
    GstState eNew;
    gst_message_parse_state_changed(pMsg, &eOld, &eNew, nullptr);
    fprintf(pRec->pLog, "Pipeline state changed from %s to %s:\n", gst_element_state_get_name(eOld),
            gst_element_state_get_name(eNew));
    SetPlayerState(pRec, PlayerStateOf(eNew));
    if (eNew == GST_STATE_PLAYING && pRec->bSingleVideo && pRec->bFirstPlay && CanSeekInTime(pRec->pPipeline)) {
        // A single video plays as a segment, so that the rewind near its
        // end loops it without a gap.
        pRec->bFirstPlay = false;
        SeekToStart(pRec, pRec->pPipeline);
    }
}

gboolean PipelineOnBusMessage(GstBus*, GstMessage* pMsg, gpointer pData)
{
    videopipeline* pRec = static_cast<videopipeline*>(pData);
    switch (GST_MESSAGE_TYPE(pMsg)) {
    case GST_MESSAGE_ERROR: {
        GError* pErr = nullptr;
        gst_message_parse_error(pMsg, &pErr, nullptr);
        fprintf(pRec->pLog, "Error: %s\n", pErr ? pErr->message : "");
        if (pErr) {
            g_error_free(pErr);
        }
        SetPlayerState(pRec, VIDEOSTATE_ENDED);
        break;
    }
    case GST_MESSAGE_EOS:
        fprintf(pRec->pLog, "End of Stream \n");
        SetPlayerState(pRec, VIDEOSTATE_ENDED);
        break;
    case GST_MESSAGE_SEGMENT_DONE:
        // The looping segment ran out without a rewind (the playlist may
        // have changed meanwhile): the video has ended.
        if (gst_message_get_seqnum(pMsg) == pRec->uSeekSeqnum.load()) {
            fprintf(pRec->pLog, "End of Segment \n");
            SetPlayerState(pRec, VIDEOSTATE_ENDED);
        }
        break;
    case GST_MESSAGE_STATE_CHANGED: OnStateChanged(pRec, pMsg); break;
    default: break;
    }
    return TRUE;
}

bool PipelineCheckStreams(videopipeline* pRec, GstDiscovererInfo* pInfo)
{
    if (gst_discoverer_info_get_result(pInfo) != GST_DISCOVERER_OK) {
        fprintf(pRec->pLog, "Video '%s' could not be read.\n", pRec->sPath.c_str());
        return false;
    }
    GList* pVideo = gst_discoverer_info_get_video_streams(pInfo);
    if (!pVideo) {
        fprintf(pRec->pLog, "Video '%s' has no video stream.\n", pRec->sPath.c_str());
        return false;
    }
    bool bH264 = false;
    GstCaps* pCaps = gst_discoverer_stream_info_get_caps(static_cast<GstDiscovererStreamInfo*>(pVideo->data));
    if (pCaps && !gst_caps_is_empty(pCaps)) {
        gchar* szCaps = gst_caps_to_string(pCaps);
        printf("file caps are %s \n", szCaps);
        fflush(stdout);
        g_free(szCaps);
        GstCaps* pH264 = gst_caps_from_string(CAPS_H264);
        bH264 = gst_caps_can_intersect(pCaps, pH264);
        gst_caps_unref(pH264);
    }
    if (pCaps) {
        gst_caps_unref(pCaps);
    }
    gst_discoverer_stream_info_list_free(pVideo);
    if (!bH264) {
        fprintf(pRec->pLog, "Video '%s' is not H.264.\n", pRec->sPath.c_str());
    }
    return bH264;
}

bool PipelineDiscover(videopipeline* pRec)
{
    GError* pErr = nullptr;
    gchar* szUri = gst_filename_to_uri(pRec->sPath.c_str(), &pErr);
    if (!szUri) {
        fprintf(pRec->pLog, "Video '%s' has no URI: %s\n", pRec->sPath.c_str(), pErr ? pErr->message : "");
        if (pErr) {
            g_error_free(pErr);
        }
        return false;
    }
    GstDiscovererInfo* pInfo = gst_discoverer_discover_uri(pRec->pDiscoverer, szUri, &pErr);
    if (pErr) {
        g_error_free(pErr);
    }
    bool bOk = false;
    if (!pInfo) {
        printf("Failed to start discovering file '%s'\n", szUri);
        fflush(stdout);
    } else {
        bOk = PipelineCheckStreams(pRec, pInfo);
        gst_discoverer_info_unref(pInfo);
    }
    g_free(szUri);
    return bOk;
}

// Runs first in the main loop: from here a quit reaches a running loop.
gboolean UnlockOnceRunning(gpointer pData)
{
    MutexUnlock(static_cast<videopipeline*>(pData)->hMutex);
    return G_SOURCE_REMOVE;
}

void PipelineStartAndRun(videopipeline* pRec)
{
    // The quit test and the loop entry are one step under the mutex, so a
    // quit that comes meanwhile is not lost before the loop runs.
    MutexLock(pRec->hMutex);
    pRec->bRunning.store(true);
    gst_element_set_state(pRec->pPipeline, StartStateOf(pRec->uDesiredState.load()));
    if (pRec->bQuit.load()) {
        gst_element_set_state(pRec->pPipeline, GST_STATE_NULL);
        MutexUnlock(pRec->hMutex);
        return;
    }
    GSource* pIdle = g_idle_source_new();
    g_source_set_priority(pIdle, G_PRIORITY_HIGH);
    g_source_set_callback(pIdle, UnlockOnceRunning, pRec, nullptr);
    g_source_attach(pIdle, pRec->pContext);
    g_source_unref(pIdle);
    g_main_loop_run(pRec->pMainLoop);
}

void PipelineCleanup(videopipeline* pRec)
{
    pRec->bRunning.store(false);
    if (pRec->uBusWatch != 0) {
        GstBus* pBus = gst_pipeline_get_bus(GST_PIPELINE(pRec->pPipeline));
        gst_bus_remove_watch(pBus);
        gst_object_unref(pBus);
        pRec->uBusWatch = 0;
    }
    if (pRec->pDiscoverer) {
        g_object_unref(pRec->pDiscoverer);
        pRec->pDiscoverer = nullptr;
    }
    MutexLock(pRec->hMutex);
    GstElement* pPipeline = pRec->pPipeline;
    GMainLoop* pMainLoop = pRec->pMainLoop;
    pRec->pPipeline = nullptr;
    pRec->pMainLoop = nullptr;
    MutexUnlock(pRec->hMutex);
    if (pPipeline) {
        gst_element_set_state(pPipeline, GST_STATE_NULL);
        gst_object_unref(pPipeline);
    }
    if (pMainLoop) {
        g_main_loop_unref(pMainLoop);
    }
    if (pRec->pContext) {
        g_main_context_pop_thread_default(pRec->pContext);
        g_main_context_unref(pRec->pContext);
        pRec->pContext = nullptr;
    }
    pRec->pSource = pRec->pDemuxer = pRec->pDecoder = pRec->pSink = pRec->pQueue = nullptr;
    pRec->uState.store(VIDEOSTATE_ENDED);
}

int32_t PipelineRun(void* pArg)
{
    videopipeline* pRec = static_cast<videopipeline*>(pArg);
    if (PipelineBuild(pRec) && !pRec->sPath.empty()) {
        g_object_set(pRec->pSource, "location", pRec->sPath.c_str(), nullptr);
        if (PipelineLink(pRec)) {
            GstBus* pBus = gst_pipeline_get_bus(GST_PIPELINE(pRec->pPipeline));
            pRec->uBusWatch = gst_bus_add_watch(pBus, PipelineOnBusMessage, pRec);
            gst_object_unref(pBus);
            PipelineSetProperties(pRec);
            if (PipelineDiscover(pRec)) {
                PipelineStartAndRun(pRec);
            }
        }
    }
    PipelineCleanup(pRec);
    return 0;
}

} // namespace

videoplayer::videoplayer(FILE* pLog) : m_pLog(pLog ? pLog : stderr) {}

videoplayer::~videoplayer()
{
    StopCurrent();
    ThreadRelease(m_hThread);
    m_pPipeline = nullptr;
}

void videoplayer::InitMedia()
{
    gst_init(nullptr, nullptr);
}

void videoplayer::DeinitMedia()
{
    gst_deinit();
}

void videoplayer::StopCurrent()
{
    if (m_pPipeline) {
        StopPipeline(m_pPipeline);
    }
}

bool videoplayer::Open(const char* szPath, const videowindow& window, bool bSingleVideo)
{
    StopCurrent();
    if (!szPath || !*szPath) {
        return false;
    }
    int fd = OpenPlainFile(szPath);
    if (fd < 0) {
        fprintf(m_pLog, "Couldn't open the video\n");
        return false;
    }
    close(fd);

    auto pNew = std::make_unique<videopipeline>();
    if (pNew->hMutex.IsNone()) {
        return false;
    }
    videopipeline* pRec = pNew.get();
    pRec->sPath = szPath;
    pRec->window = window;
    pRec->bSingleVideo = bSingleVideo;
    pRec->pLog = m_pLog;
    pRec->uCheckTimeoutMs = m_uCheckTimeoutMs;
    // The handle's old thread keeps its own record until it ends.
    m_pPipeline = nullptr;
    if (!ThreadStart(m_hThread, PipelineRun, pRec, DeletePipelineRecord)) {
        return false;
    }
    // From here the thread handle's references own the record.
    m_pPipeline = pNew.release();
    return true;
}

void videoplayer::Play()
{
    if (m_pPipeline) {
        WishState(m_pPipeline, VIDEOSTATE_PLAYING, GST_STATE_PLAYING, GST_STATE_PAUSED);
    }
}

void videoplayer::Pause()
{
    if (m_pPipeline) {
        WishState(m_pPipeline, VIDEOSTATE_PAUSED, GST_STATE_PAUSED, GST_STATE_PLAYING);
    }
}

void videoplayer::Quit()
{
    StopCurrent();
}

void videoplayer::Rewind()
{
    if (!m_pPipeline || !m_pPipeline->bRunning.load()) {
        return;
    }
    MutexLock(m_pPipeline->hMutex);
    if (GstElement* pPipeline = LockedPipeline(m_pPipeline)) {
        SeekToStart(m_pPipeline, pPipeline);
    }
    MutexUnlock(m_pPipeline->hMutex);
}

bool videoplayer::IsNearEnd()
{
    if (!m_pPipeline || !m_pPipeline->bRunning.load()) {
        return false;
    }
    uint32_t uState = m_pPipeline->uState.load();
    if (uState != VIDEOSTATE_PAUSED && uState != VIDEOSTATE_PLAYING) {
        return false;
    }
    bool bNear = false;
    MutexLock(m_pPipeline->hMutex);
    if (GstElement* pPipeline = LockedPipeline(m_pPipeline)) {
        gint64 llDuration = 0;
        gint64 llPosition = 0;
        if (gst_element_query_duration(pPipeline, GST_FORMAT_TIME, &llDuration) &&
            gst_element_query_position(pPipeline, GST_FORMAT_TIME, &llPosition)) {
            gint64 llLeftUs = (llDuration - llPosition) / NS_PER_US;
            bNear = llLeftUs >= 0 && llLeftUs < NEAR_END_US;
        }
    }
    MutexUnlock(m_pPipeline->hMutex);
    return bNear;
}

uint32_t videoplayer::GetState() const
{
    return m_pPipeline ? m_pPipeline->uState.load() : VIDEOSTATE_NULL;
}

bool videoplayer::IsDone() const
{
    return ThreadIsDone(m_hThread);
}
