#include "images/imgload.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <unistd.h>
#include <vector>

#include "gfx/gfxdc_vivante.h"
#include "images/tgadecoder.h"
#include "runtime/logger.h"
#include "runtime/strutil.h"
#include "runtime/thread.h"
#include "services/wakeset.h"
#include "storage/arccache.h"
#include "storage/filesys.h"
#include "storage/xpathdoc.h"

namespace {

const wchar_t* const EXT_PNG = L"png";
const wchar_t* const EXT_TGA = L"tga";
const char* const MIME_PNG = "image/png";
const char* const MIME_TGA = "image/tga";
// Entry 0 of the program's archive lists its named resources.
const uint32_t RESOURCE_INDEX_ENTRY = 0;
// How often shut-down looks at a worker still running.
const useconds_t STOP_POLL_US = 1000;
// The largest screen image stored without any compression is about 3 MiB;
// a PNG file beyond this cannot be one the screen can use.
const uint64_t IMG_MAX_FILE_BYTES = 8u * 1024 * 1024;

} // namespace

imgopenfunc g_pfnOpenImage = OpenRegularFile;

namespace {

imgloadctx s_mainCtx{nullptr, 0, 1};
imgloadctx s_workerCtx{nullptr, 0, 0};

// The single background job. While bBusy the worker owns source, result
// and the worker context; the main thread touches them only after the
// thread handle says the worker is done.
struct imgjob {
    bool bBusy = false;
    imgrequest* pRequest = nullptr; // null once cancelled
    imgsource srcCopy;
    gfxdc dcResult;
    imgtransform pfnTransform = nullptr;
    threadhandle hThread;
};

imgjob s_job;

void Say(const imgloadctx& ctx, const char* szFormat, const char* szArg = "")
{
    if (ctx.bDiagnostics) {
        LogPrintF(stdout, LOG_INFO, szFormat, szArg);
        fflush(stdout);
    }
}

bool Fail(const imgloadctx& ctx, const char* szText)
{
    Say(ctx, "%s\n", szText);
    return false;
}

void SayDone(const imgloadctx& ctx, uint32_t uStartMs)
{
    if (ctx.bDiagnostics) {
        LogPrintF(stdout, LOG_INFO, "Done %ums\n", ElapsedMs(uStartMs));
        fflush(stdout);
    }
}

uint8_t TypeFromExtension(const wchar_t* pszName)
{
    wstr sExt = strutil::FileExtLower(pszName);
    if (sExt == EXT_TGA) {
        return IMGTYPE_TGA;
    }
    if (sExt == EXT_PNG) {
        return IMGTYPE_PNG;
    }
    return IMGTYPE_BY_EXT;
}

bool DecodeTga(gfxdc& target, tgadataaccess& access, const imgloadctx& ctx, uint32_t uStartMs)
{
    tgadecoder dec;
    uint32_t uWidth = 0;
    uint32_t uHeight = 0;
    if (!tga::ReadSize(dec, access, uWidth, uHeight)) {
        return Fail(ctx, "Error reading");
    }
    if (static_cast<uint64_t>(uWidth) * uHeight > IMG_MAX_PIXELS) {
        return Fail(ctx, "Size error");
    }
    gfxdc surface;
    surface.Resize(static_cast<int32_t>(uWidth), static_cast<int32_t>(uHeight));
    if (!tga::Decode(dec, surface, false, access, nullptr, nullptr)) {
        return Fail(ctx, "Error reading");
    }
    SayDone(ctx, uStartMs);
    target = surface;
    return true;
}

bool DecodePngInto(gfxdc& target, const uint8_t* pData, uint32_t uSize, imgloadctx& ctx, uint32_t uStartMs)
{
    uint32_t uWidth = 0;
    uint32_t uHeight = 0;
    pngresult eResult = DecodePng(ctx, pData, uSize, uWidth, uHeight);
    if (eResult != PNG_DECODED) {
        return Fail(ctx, PngResultText(eResult));
    }
    int32_t iWidth = static_cast<int32_t>(uWidth);
    int32_t iHeight = static_cast<int32_t>(uHeight);
    gfxdc_vivante decoded(ctx.pBuffer, iWidth, iHeight, iWidth);
    // Screen orientation: the image turns a quarter turn clockwise.
    gfxdc turned;
    turned.Resize(iHeight, iWidth);
    rect rSrc{0, 0, iWidth, iHeight};
    rect rDst{0, 0, iHeight, iWidth};
    turned.Blit(GFXMOV | GFXROTCW, decoded, rSrc, rDst, 255);
    SayDone(ctx, uStartMs);
    target = turned;
    return true;
}

// Owns what one load allocated.
struct loadbuffers {
    char* szPath = nullptr;
    unsigned char* pData = nullptr;
    FILE* pFile = nullptr;
    ~loadbuffers()
    {
        delete[] szPath;
        delete[] pData;
        if (pFile) {
            fclose(pFile);
        }
    }
};

bool LoadPlainFile(gfxdc& target, const char* szPath, const wchar_t* pszName, imgloadctx& ctx)
{
    Say(ctx, "Loading %s: ", szPath);
    uint8_t uType = TypeFromExtension(pszName);
    if (uType == IMGTYPE_BY_EXT) {
        return Fail(ctx, "Invalid type");
    }
    loadbuffers buf;
    // Never a blocking open: a FIFO or device at the name is refused.
    buf.pFile = g_pfnOpenImage(szPath);
    if (!buf.pFile) {
        return Fail(ctx, "Cannot open");
    }
    uint32_t uStartMs = NowMs();
    if (uType == IMGTYPE_TGA) {
        TGABufferedAccess access(buf.pFile);
        return DecodeTga(target, access, ctx, uStartMs);
    }
    if (fseeko(buf.pFile, 0, SEEK_END) != 0) {
        return Fail(ctx, "Cannot open");
    }
    off_t llSize = ftello(buf.pFile);
    if (llSize < 0 || fseeko(buf.pFile, 0, SEEK_SET) != 0) {
        return Fail(ctx, "Mem Error");
    }
    if (static_cast<uint64_t>(llSize) > IMG_MAX_FILE_BYTES) {
        Log(LOG_ERR, "Refused image %s: %lld bytes, above %llu", szPath, static_cast<long long>(llSize),
            static_cast<unsigned long long>(IMG_MAX_FILE_BYTES));
        return Fail(ctx, "Size error");
    }
    uint32_t uSize = static_cast<uint32_t>(llSize);
    buf.pData = new (std::nothrow) unsigned char[uSize ? uSize : 1];
    if (!buf.pData) {
        return Fail(ctx, "Mem Error");
    }
    if (fread(buf.pData, 1, uSize, buf.pFile) != uSize) {
        return Fail(ctx, "Error reading");
    }
    return DecodePngInto(target, buf.pData, uSize, ctx, uStartMs);
}

bool LoadArchiveEntry(gfxdc& target, const char* szPath, const imgsource& source, imgloadctx& ctx)
{
    if (ctx.bDiagnostics) {
        LogPrintF(stdout, LOG_INFO, "Loading %s/%u: ", szPath, static_cast<unsigned>(source.uEntry));
        fflush(stdout);
    }
    if (source.uType != IMGTYPE_PNG && source.uType != IMGTYPE_TGA) {
        return Fail(ctx, "Invalid type");
    }
    loadbuffers buf;
    uint32_t uSize = 0;
    if (!g_arcCache.ReadEntry(szPath, source.uEntry, buf.pData, uSize)) {
        return Fail(ctx, "Cannot open");
    }
    return images::LoadFromMemory(target, buf.pData, uSize, source.uType, ctx);
}

// While a reload holds it, the main thread's last parsed resource index with
// the bytes it came from: the fixed images are looked up one after another
// in the same archive, and the same bytes parse to the same document.
struct heldindex {
    bool bHeld = false;
    bool bParsed = false; // vBytes went through the parser (pDoc may be null)
    std::vector<uint8_t> vBytes;
    std::unique_ptr<xpathdoc> pDoc;
};

heldindex s_index;

// The held document for these bytes, parsed when they differ; null when the
// bytes do not parse, which is found once for the same bytes.
xpathdoc* HeldIndex(const uint8_t* pData, uint32_t uSize)
{
    if (s_index.bParsed && s_index.vBytes.size() == uSize && std::memcmp(s_index.vBytes.data(), pData, uSize) == 0) {
        return s_index.pDoc.get();
    }
    s_index.pDoc.reset(xpathdoc::LoadMemory(pData, uSize));
    s_index.vBytes.assign(pData, pData + uSize);
    s_index.bParsed = true;
    return s_index.pDoc.get();
}

// The entry number and type of a named resource from the archive's index.
bool FindResource(const char* szArchive, const wstr& sKey, uint32_t& uEntry, uint8_t& uType, const imgloadctx& ctx)
{
    loadbuffers buf;
    uint32_t uSize = 0;
    if (!g_arcCache.ReadEntry(szArchive, RESOURCE_INDEX_ENTRY, buf.pData, uSize)) {
        return false;
    }
    // A held index that does not parse is not parsed a second time here.
    const bool bHeld = &ctx == &s_mainCtx && s_index.bHeld;
    std::unique_ptr<xpathdoc> pOwnDoc;
    if (!bHeld) {
        pOwnDoc.reset(xpathdoc::LoadMemory(buf.pData, uSize));
    }
    xpathdoc* pDoc = bHeld ? HeldIndex(buf.pData, uSize) : pOwnDoc.get();
    if (!pDoc) {
        return false;
    }
    wstr sExpr = wstr(L"/archive/resources/resource[@name=") + XPathLiteral(sKey.Str()) + L"]";
    std::unique_ptr<xpathitt> pItt(pDoc->Select(sExpr));
    if (!pItt || pItt->GetCount() < 1) {
        return false;
    }
    pItt->First();
    wstr sIdx;
    if (!pItt->GetText("@idx", sIdx) || !strutil::ParseULong(sIdx.Str(), uEntry)) {
        return false;
    }
    wstr sType;
    pItt->GetText("@type", sType);
    if (sType == MIME_PNG) {
        uType = IMGTYPE_PNG;
    } else if (sType == MIME_TGA) {
        uType = IMGTYPE_TGA;
    } else {
        Say(ctx, "%s\n", "Archive contains invalid type");
        uType = IMGTYPE_BY_EXT;
    }
    return true;
}

int32_t LoadThread(void*)
{
    return images::LoadFromSource(s_job.dcResult, s_job.srcCopy, nullptr, s_workerCtx) ? 1 : 0;
}

void FinishJob()
{
    s_job.bBusy = false;
    s_job.pRequest = nullptr;
    s_job.pfnTransform = nullptr;
    s_job.dcResult = images::Placeholder();
    ThreadRelease(s_job.hThread);
}

} // namespace

namespace images {

imgloadctx& MainLoadContext()
{
    return s_mainCtx;
}

void HoldResourceIndex(bool bHold)
{
    s_index.bHeld = bHold;
    if (!bHold) {
        s_index.pDoc.reset();
        s_index.vBytes.clear();
        s_index.bParsed = false;
    }
}

bool LoadFromMemory(gfxdc& target, const uint8_t* pData, uint32_t uSize, uint8_t uType, imgloadctx& ctx)
{
    uint32_t uStartMs = NowMs();
    if (uType == IMGTYPE_PNG) {
        return DecodePngInto(target, pData, uSize, ctx, uStartMs);
    }
    TGAMemAccess access(pData, uSize);
    return DecodeTga(target, access, ctx, uStartMs);
}

bool LoadResource(gfxdc& target, const char* szArchive, const wchar_t* pszLang, const wchar_t* pszName, imgloadctx& ctx)
{
    wstr sKey = wstr(pszLang ? pszLang : L"") + L"/" + pszName;
    if (ctx.bDiagnostics) {
        LogPrintF(stdout, LOG_INFO, "Loading %s/%s/%s: ", szArchive, ustr(pszLang ? pszLang : L"").Str(),
                  ustr(pszName).Str());
        fflush(stdout);
    }
    uint32_t uEntry = 0;
    uint8_t uType = IMGTYPE_BY_EXT;
    if (!FindResource(szArchive, sKey, uEntry, uType, ctx)) {
        return Fail(ctx, "Cannot open");
    }
    if (uType == IMGTYPE_BY_EXT) {
        uType = TypeFromExtension(pszName);
        if (uType == IMGTYPE_BY_EXT) {
            return Fail(ctx, "Invalid type");
        }
    }
    loadbuffers buf;
    uint32_t uSize = 0;
    if (!g_arcCache.ReadEntry(szArchive, uEntry, buf.pData, uSize)) {
        return Fail(ctx, "Cannot open");
    }
    return LoadFromMemory(target, buf.pData, uSize, uType, ctx);
}

bool LoadFromSource(gfxdc& target, const imgsource& source, const wchar_t* pszLang, imgloadctx& ctx)
{
    if (source.uLocation > IMGLOC_PROGRAM) {
        return false;
    }
    loadbuffers buf;
    if (source.uLocation == IMGLOC_PROGRAM) {
        buf.szPath = NewSysPath(SYSPATH_EXE);
        if (!buf.szPath) {
            return Fail(ctx, "Cannot open");
        }
        return LoadResource(target, buf.szPath, pszLang, source.sName.Str(), ctx);
    }
    buf.szPath = pszLang ? NewSysPath(source.uLocation, pszLang, source.sName.Str())
                         : NewSysPath(source.uLocation, source.sName.Str());
    if (!buf.szPath) {
        // An unsafe name was refused (and logged) by the path builder.
        return Fail(ctx, "Cannot open");
    }
    if (source.uEntry == 0) {
        return LoadPlainFile(target, buf.szPath, source.sName.Str(), ctx);
    }
    return LoadArchiveEntry(target, buf.szPath, source, ctx);
}

int32_t StartLoad(imgrequest& request, const imgsource& source, imgtransform pfnTransform)
{
    PollLoad();
    if (s_job.bBusy) {
        return 0;
    }
    s_job.bBusy = true;
    s_job.pRequest = &request;
    // A private copy: share counts are not for two threads.
    s_job.srcCopy.sName = wstr(source.sName.Str());
    s_job.srcCopy.uEntry = source.uEntry;
    s_job.srcCopy.uType = source.uType;
    s_job.srcCopy.uLocation = source.uLocation;
    s_job.pfnTransform = pfnTransform;
    request.bDone = 0;
    if (!ThreadStart(s_job.hThread, LoadThread, nullptr, nullptr)) {
        FinishJob();
        return 0;
    }
    return 1;
}

void PollLoad()
{
    if (!s_job.bBusy) {
        return;
    }
    // A load under way: its result is taken in the pass after the worker ends.
    wakeset::Busy();
    if (!ThreadIsDone(s_job.hThread)) {
        return;
    }
    int32_t iResult = ThreadWaitResult(s_job.hThread);
    imgrequest* pRequest = s_job.pRequest;
    if (pRequest) {
        if (iResult == 1) {
            *pRequest->pTarget = s_job.pfnTransform ? s_job.pfnTransform(s_job.dcResult, *pRequest) : s_job.dcResult;
        } else {
            *pRequest->pTarget = Placeholder();
        }
        pRequest->bDone = 1;
    }
    FinishJob();
}

void CancelRequest(imgrequest& request)
{
    if (s_job.pRequest == &request) {
        s_job.pRequest = nullptr;
    }
}

bool IsLoading()
{
    return s_job.bBusy;
}

void StopLoader()
{
    while (s_job.bBusy && !ThreadIsDone(s_job.hThread)) {
        usleep(STOP_POLL_US);
    }
    if (s_job.bBusy) {
        s_job.pRequest = nullptr;
        FinishJob();
    }
    FreeLoadContext(s_mainCtx);
    FreeLoadContext(s_workerCtx);
}

} // namespace images
