/*
 * Loads, queries, edits and saves XML documents through libxml2. An xpathdoc owns its tree; other
 * contexts and iterators merely point into it, so the document must outlive their use. Queries run
 * through EvalAt and a per-thread table of compiled expressions, and EvalNodeSet puts matches in
 * document order before they are read, changed or deleted. SetValue and SelectOne fall back on
 * CreatePath for what is missing. File and stream loads read under a byte budget; a save to a path
 * writes a temporary file that then replaces the target.
 */
#include "storage/xpathdoc.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>
#include <libxml/xpathInternals.h>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "runtime/logger.h"
#include "storage/filesys.h"

namespace {

// Blank text nodes are dropped; no network and no external entities or DTDs
// are ever fetched for a document from outside.
const int PARSE_OPTIONS = XML_PARSE_NOBLANKS | XML_PARSE_NONET;

// The layer's own diagnostics go to standard output; libxml2's messages keep
// their usual place, standard error.
void PrintLine(FILE* pStream, const char* szFormat, ...) __attribute__((format(printf, 2, 3)));

// Text beyond 1022 characters is cut. The stream also picks the log level: LOG_ERR for standard
// error, LOG_NOTICE for the rest.
void PrintLine(FILE* pStream, const char* szFormat, ...)
{
    char acLine[1024];
    va_list vaArgs;
    va_start(vaArgs, szFormat);
    int iLen = vsnprintf(acLine, sizeof(acLine) - 1, szFormat, vaArgs);
    va_end(vaArgs);
    if (iLen < 0) {
        return;
    }
    LogPrintLine(pStream, pStream == stderr ? LOG_ERR : LOG_NOTICE, acLine);
}

// While a document loads only its first error is shown: the rest follow
// from it ("premature end of data" after a mismatched tag).
thread_local bool t_bLoading = false;
thread_local bool t_bLoadReported = false;

// Marks the time a load is parsing on this thread. Scopes must not nest: the destructor clears the
// flag instead of restoring it, so an inner scope would end the outer one's filtering.
class loadscope
{
public:
    loadscope()
    {
        XmlInstallErrorHandler();
        t_bLoading = true;
        t_bLoadReported = false;
    }
    ~loadscope() { t_bLoading = false; }
    loadscope(const loadscope&) = delete;
    loadscope& operator=(const loadscope&) = delete;
};

void StructuredError(void*, xmlErrorPtr pError)
{
    if (!pError) {
        return;
    }
    if (t_bLoading) {
        if (t_bLoadReported) {
            return;
        }
        t_bLoadReported = true;
    }
    std::string sMsg = pError->message ? pError->message : "unknown error";
    while (!sMsg.empty() && (sMsg.back() == '\n' || sMsg.back() == '\r' || sMsg.back() == ' ')) {
        sMsg.pop_back();
    }
    for (char& c : sMsg) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    const char* szLevel = pError->level == XML_ERR_WARNING ? "warning" : "error";
    // Picks the form that best shows the place: the expression for XPath errors, path and line
    // when the load passed a path, the line alone for memory and stream loads.
    if (pError->domain == XML_FROM_XPATH && pError->str1) {
        PrintLine(stderr, "xml %s: XPath: %s in \"%s\"", szLevel, sMsg.c_str(), pError->str1);
    } else if (pError->file) {
        PrintLine(stderr, "xml %s: %s:%d: %s", szLevel, pError->file, pError->line, sMsg.c_str());
    } else if (pError->line > 0) {
        PrintLine(stderr, "xml %s: line %d: %s", szLevel, pError->line, sMsg.c_str());
    } else {
        PrintLine(stderr, "xml %s: %s", szLevel, sMsg.c_str());
    }
}

// The generic handler only sees fragments; the structured one is preferred
// by libxml2 whenever it is set, so this just keeps stray text off stderr.
void GenericError(void*, const char*, ...) {}

// The settings read the same few hundred paths again and again: each is
// compiled once per thread. An expression that does not compile is not kept,
// so its error is reported every time, as before.
thread_local bool t_bExprsGone = false;

// Owns the compiled expressions, keyed by their text. At 2048 entries the whole table is dropped,
// and paths still in use are compiled again.
class compiledexprs
{
public:
    compiledexprs() = default;
    ~compiledexprs()
    {
        Clear();
        t_bExprsGone = true; // contexts freed by static destructors after this evaluate uncached
    }
    compiledexprs(const compiledexprs&) = delete;
    compiledexprs& operator=(const compiledexprs&) = delete;

    // The table keeps ownership of the result. A later Find can clear the table, so evaluate the
    // expression at once and do not store it.
    xmlXPathCompExprPtr Find(xmlXPathContextPtr pCtx, const char* szExpr)
    {
        auto it = m_mpExpr.find(szExpr);
        if (it != m_mpExpr.end()) {
            return it->second;
        }
        xmlXPathCompExprPtr pComp = xmlXPathCtxtCompile(pCtx, reinterpret_cast<const xmlChar*>(szExpr));
        if (!pComp) {
            return nullptr;
        }
        // Paths built from outside names could grow the table without end.
        if (m_mpExpr.size() >= COMPILED_EXPR_CNT) {
            // pComp is not in the table yet, so this leaves it alive to become the first new
            // entry.
            Clear();
        }
        m_mpExpr.emplace(szExpr, pComp);
        return pComp;
    }

private:
    static constexpr size_t COMPILED_EXPR_CNT = 2048;

    void Clear()
    {
        for (auto& entry : m_mpExpr) {
            xmlXPathFreeCompExpr(entry.second);
        }
        m_mpExpr.clear();
    }

    std::unordered_map<std::string, xmlXPathCompExprPtr> m_mpExpr;
};

xmlXPathObjectPtr EvalAt(xmlXPathContextPtr pCtx, const char* szExpr)
{
    static thread_local compiledexprs t_exprs;
    XmlInstallErrorHandler();
    // An evaluation may move the context's node; putting it back keeps the next relative path
    // starting where the caller left it.
    xmlNodePtr pSaved = pCtx->node;
    xmlXPathObjectPtr pResult = nullptr;
    // At thread or program end t_exprs may already be destroyed, so the flag, a plain bool without
    // a destructor, is tested before the table is touched.
    if (t_bExprsGone) {
        pResult = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(szExpr), pCtx);
    } else if (xmlXPathCompExprPtr pComp = t_exprs.Find(pCtx, szExpr)) {
        pResult = xmlXPathCompiledEval(pComp, pCtx);
    }
    pCtx->node = pSaved;
    return pResult;
}

// Each new context would build its table of the XPath functions anew (a
// few dozen allocations): a few freed ones are kept per thread for reuse.
thread_local bool t_bPoolGone = false;

// A stack of up to 32 idle contexts for this thread. An idle context may still hold pointers into
// a document that is gone; Take overwrites them before the context is used again.
class contextpool
{
public:
    contextpool() = default;
    ~contextpool()
    {
        for (unsigned u = 0; u < m_uCount; ++u) {
            xmlXPathFreeContext(m_apCtx[u]);
        }
        t_bPoolGone = true;
    }
    contextpool(const contextpool&) = delete;
    contextpool& operator=(const contextpool&) = delete;

    xmlXPathContextPtr Take(xmlDocPtr pDoc)
    {
        if (m_uCount == 0) {
            return xmlXPathNewContext(pDoc);
        }
        xmlXPathContextPtr pCtx = m_apCtx[--m_uCount];
        // What a new context starts with; an evaluation restores the rest.
        pCtx->doc = pDoc;
        pCtx->node = nullptr;
        pCtx->contextSize = -1;
        pCtx->proximityPosition = -1;
        return pCtx;
    }
    void Give(xmlXPathContextPtr pCtx)
    {
        if (m_uCount == POOL_CNT) {
            xmlXPathFreeContext(pCtx);
            return;
        }
        m_apCtx[m_uCount++] = pCtx;
    }

private:
    static constexpr unsigned POOL_CNT = 32;
    xmlXPathContextPtr m_apCtx[POOL_CNT] = {};
    unsigned m_uCount = 0;
};

// Null once this thread's pool has been destroyed; xpathcontext then creates and frees its libxml2
// context directly.
contextpool* Pool()
{
    static thread_local contextpool t_pool;
    return t_bPoolGone ? nullptr : &t_pool;
}

// Evaluates and checks for a node set, printing the layer's diagnostics.
xmlXPathObjectPtr EvalNodeSet(xmlXPathContextPtr pCtx, const char* szExpr)
{
    // Null means the expression failed or gave something other than a node set. A search without
    // matches gives a result whose NodeCount is 0, so callers can tell the two apart. The caller
    // frees the result.
    xmlXPathObjectPtr pResult = EvalAt(pCtx, szExpr);
    if (!pResult) {
        PrintLine(stdout, "expr fail");
        return nullptr;
    }
    if (pResult->type != XPATH_NODESET) {
        PrintLine(stdout, "expr type");
        xmlXPathFreeObject(pResult);
        return nullptr;
    }
    // The set may be null when nothing matched. Document order is what lets callers take
    // nodeTab[0] as the first match and lets Delete free from the back.
    if (pResult->nodesetval) {
        xmlXPathNodeSetSort(pResult->nodesetval);
    }
    return pResult;
}

int NodeCount(xmlXPathObjectPtr pResult)
{
    return pResult && pResult->nodesetval ? pResult->nodesetval->nodeNr : 0;
}

const xmlChar* X(const char* sz)
{
    return reinterpret_cast<const xmlChar*>(sz);
}

bool IsAxisChar(char c)
{
    return (c >= 'a' && c <= 'z') || c == '-';
}

// A new element appended under an element, or as the root of a document that
// has none. A second root element would make the file unloadable.
xmlNodePtr AppendNewElement(xmlNodePtr pParent, const char* szName)
{
    if (pParent->type == XML_DOCUMENT_NODE) {
        if (xmlDocGetRootElement(reinterpret_cast<xmlDocPtr>(pParent))) {
            PrintLine(stdout, "xml error: a second root element \"%s\" is refused", szName);
            return nullptr;
        }
    } else if (pParent->type != XML_ELEMENT_NODE) {
        return nullptr;
    }
    xmlNodePtr pNode = xmlNewDocNode(pParent->doc, nullptr, X(szName), nullptr);
    if (!pNode) {
        throw std::bad_alloc();
    }
    return xmlAddChild(pParent, pNode);
}

// Finds the node of a path, or makes the missing elements of a simple path
// (and a final attribute when allowed). Paths with other predicates,
// functions, wildcards, unions or prefixed names are only found.
xmlNodePtr CreatePath(xmlXPathContextPtr pCtx, std::string sPath, bool bAllowAttr)
{
    // Works from the right: strip a trailing index, look the path up and, if too few nodes match,
    // split off the last step, get its parent by a recursive call and append what is missing. For
    // "a/b/c" with just "a" present, the call for "a/b" makes b, then c goes under it.
    if (sPath.empty()) {
        return nullptr;
    }
    // A trailing numeric index: how many such nodes there must be.
    int64_t i64Want = 1;
    if (sPath.back() == ']') {
        size_t uEnd = sPath.size() - 1;
        size_t uPos = uEnd;
        while (uPos > 0 && sPath[uPos - 1] >= '0' && sPath[uPos - 1] <= '9') {
            --uPos;
        }
        // digits only between the brackets; other predicates are not made
        if (uPos == uEnd || uPos == 0 || sPath[uPos - 1] != '[') {
            return nullptr;
        }
        size_t uOpen = uPos - 1;
        int64_t i64Value = 0;
        // Stopping once the value passes INT32_MAX prevents overflow however long the number is:
        // 99999999999 stops at 9999999999 and is refused below.
        for (; uPos < uEnd && i64Value <= INT32_MAX; ++uPos) {
            i64Value = i64Value * 10 + (sPath[uPos] - '0');
        }
        if (i64Value < 1 || i64Value > INT32_MAX) {
            return nullptr;
        }
        if (uOpen > 0 && sPath[uOpen - 1] == ']') {
            return nullptr;
        }
        i64Want = i64Value;
        sPath.resize(uOpen);
    }

    // Looked up without the index, so existing nodes count towards the wanted number. For "a/b[3]"
    // with one b present, i64Want drops from 3 to 2: two are appended and the last, now the third
    // b, is returned.
    xmlXPathObjectPtr pFound = EvalNodeSet(pCtx, sPath.c_str());
    if (!pFound) {
        return nullptr;
    }
    int iCount = NodeCount(pFound);
    if (iCount >= i64Want) {
        xmlNodePtr pNode = pFound->nodesetval->nodeTab[i64Want - 1];
        xmlXPathFreeObject(pFound);
        return pNode;
    }
    xmlXPathFreeObject(pFound);
    i64Want -= iCount;

    // Split off the last step.
    char cLast = sPath.back();
    if (strchr("|()*/", cLast)) {
        return nullptr;
    }
    size_t uSplit = std::string::npos;
    bool bAxis = false;
    // Searches backwards for the start of the last step, a "/" or a "::". A single colon means a
    // prefixed name; that, a wildcard, a union or a parenthesis ends with null.
    for (size_t uPos = sPath.size(); uPos > 0;) {
        char c = sPath[--uPos];
        if (c == '|' || c == '(' || c == ')' || c == '*') {
            return nullptr;
        }
        if (c == '/') {
            uSplit = uPos;
            break;
        }
        if (c == ':') {
            if (uPos == 0 || sPath[uPos - 1] != ':') {
                return nullptr;
            }
            bAxis = true;
            uSplit = uPos - 1;
            break;
        }
    }

    std::string sName;
    bool bAttr = false;
    std::string sParent; // path of the parent, made recursively
    int iParentKind = 0; // 0 context node, 1 document node, 2 sParent
    // A plain step: "b" goes under the context node (kind 0), "/b" under the document (kind 1),
    // "a/b" under the node that "a" yields (kind 2).
    if (!bAxis) {
        std::string sStep = uSplit == std::string::npos ? sPath : sPath.substr(uSplit + 1);
        if (uSplit != std::string::npos) {
            sParent = sPath.substr(0, uSplit);
            iParentKind = sParent.empty() ? 1 : 2;
        }
        bAttr = !sStep.empty() && sStep[0] == '@';
        sName = bAttr ? sStep.substr(1) : sStep;
    } else {
        // A step with an axis. In "a/attribute::x" uSplit is 11, so the name is "x"; walking back
        // stops at 2, which gives the axis "attribute" and, from the "a/" before it, the parent
        // path "a".
        sName = sPath.substr(uSplit + 2);
        size_t uAxis = uSplit;
        while (uAxis > 0 && IsAxisChar(sPath[uAxis - 1])) {
            --uAxis;
        }
        if ((uAxis > 0 && sPath[uAxis - 1] != '/') || uAxis == uSplit) {
            return nullptr;
        }
        std::string sAxisWord = sPath.substr(uAxis, uSplit - uAxis);
        if (sAxisWord == "attribute") {
            bAttr = true;
        } else if (sAxisWord == "child") {
            bAttr = !sName.empty() && sName[0] == '@';
            if (bAttr) {
                sName.erase(0, 1);
            }
        } else {
            return nullptr;
        }
        std::string sBefore = sPath.substr(0, uAxis);
        if (sBefore == "/") {
            iParentKind = 1;
        } else if (!sBefore.empty()) {
            sBefore.pop_back(); // the separating "/"
            sParent = sBefore;
            iParentKind = 2;
        }
    }

    // Check the step before anything is made, so a refused path changes nothing.
    if (sName.empty() || xmlValidateNCName(X(sName.c_str()), 0) != 0) {
        return nullptr;
    }
    // The document cannot carry an attribute, so "/@x" is refused. Recursive calls pass bAllowAttr
    // as false: a missing parent step can become an element, not an attribute.
    if (bAttr && (!bAllowAttr || i64Want != 1 || iParentKind == 1)) {
        return nullptr;
    }
    xmlNodePtr pParent = pCtx->node;
    if (iParentKind == 1) {
        pParent = reinterpret_cast<xmlNodePtr>(pCtx->doc);
        // A document takes one root element. Testing the wanted number here refuses "/a[2]" on an
        // empty document before the first a is appended.
        if (i64Want > 1 || xmlDocGetRootElement(pCtx->doc)) {
            PrintLine(stdout, "xml error: a second root element \"%s\" is refused", sName.c_str());
            return nullptr;
        }
    } else if (iParentKind == 2) {
        // The parent may have an index of its own: "a[2]/b" first asks for "a[2]", which appends
        // an a if there are too few.
        pParent = CreatePath(pCtx, sParent, false);
    }
    if (!pParent) {
        return nullptr;
    }

    if (bAttr) {
        if (pParent->type != XML_ELEMENT_NODE) {
            return nullptr;
        }
        // Made empty; SetValue, the caller that allows attributes, writes the value afterwards.
        xmlAttrPtr pAttr = xmlSetProp(pParent, X(sName.c_str()), X(""));
        if (!pAttr) {
            throw std::bad_alloc();
        }
        return reinterpret_cast<xmlNodePtr>(pAttr);
    }
    xmlNodePtr pNode = nullptr;
    for (int64_t i = 0; i < i64Want; ++i) {
        pNode = AppendNewElement(pParent, sName.c_str());
        if (!pNode) {
            return nullptr;
        }
    }
    return pNode;
}

// The document itself and namespace entries are not tree nodes to free.
bool IsFreeableNode(xmlNodePtr pNode)
{
    return pNode && pNode->type != XML_DOCUMENT_NODE && pNode->type != XML_HTML_DOCUMENT_NODE &&
           pNode->type != XML_NAMESPACE_DECL;
}

// True when pNode is pInner or holds it (an attribute's parent is its element).
bool IsSelfOrAncestor(xmlNodePtr pNode, xmlNodePtr pInner)
{
    for (xmlNodePtr p = pInner; p; p = p->parent) {
        if (p == pNode) {
            return true;
        }
    }
    return false;
}

// Unlinking must come first, because xmlFreeNode does not repair the pointers of the parent and
// siblings. The node's whole subtree is freed with it.
void UnlinkAndFree(xmlNodePtr pNode)
{
    if (!IsFreeableNode(pNode)) {
        return;
    }
    xmlUnlinkNode(pNode);
    xmlFreeNode(pNode);
}

// Saves share one temporary name per target, so they must not overlap.
std::mutex s_saveMutex;

// The target's temporary, "<target>.tmp", opened empty. A crash leaves at
// most this one file, and the next save reuses it. Anything at that name that
// is not a plain file (a link, a FIFO) is removed first, never opened.
int OpenSaveTemp(const std::string& sTemp)
{
    // O_NOFOLLOW makes a link at this name fail with ELOOP, and O_NONBLOCK makes a FIFO without a
    // reader fail with ENXIO instead of hanging the save. Those and EISDIR go on to the removal
    // below; other errors give up.
    const int iFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = open(sTemp.c_str(), iFlags, 0666);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        return fd;
    }
    if (fd >= 0) {
        close(fd);
    } else if (errno != ELOOP && errno != ENXIO && errno != EISDIR) {
        return -1;
    }
    if (unlink(sTemp.c_str()) != 0) {
        return -1;
    }
    // O_EXCL insists on creating the file: if something has taken the name since the unlink, the
    // save fails instead of opening it.
    return open(sTemp.c_str(), iFlags | O_EXCL, 0666);
}

const char* SaveEncoding(xmlDocPtr pDoc)
{
    return pDoc->encoding ? reinterpret_cast<const char*>(pDoc->encoding) : "utf-8";
}

// Bytes written, -1 on failure, 0 when no output buffer could be made.
int32_t WriteDocument(xmlDocPtr pDoc, FILE* pStream)
{
    XmlInstallErrorHandler();
    const char* szEncoding = SaveEncoding(pDoc);
    xmlCharEncodingHandlerPtr pEncoder = xmlFindCharEncodingHandler(szEncoding);
    if (!pEncoder) {
        PrintLine(stdout, "xml error: cannot save in encoding \"%s\"", szEncoding);
        return -1;
    }
    // With no close callback, libxml2 drains its buffer into pStream but leaves the stream open;
    // flushing and closing stay with the caller.
    xmlOutputBufferPtr pOut = xmlOutputBufferCreateIO(XmlWriteCallback, nullptr, pStream, pEncoder);
    if (!pOut) {
        xmlCharEncCloseFunc(pEncoder);
        return 0;
    }
    // Also closes pOut, and the encoder with it. The final 1 asks for indented output.
    return xmlSaveFormatFileTo(pOut, pDoc, szEncoding, 1);
}

// Makes the rename itself last through a power failure. The new file is already in place, so a
// failure here is not reported. "/a.xml" syncs "/", and "a.xml" syncs ".".
void SyncFolderOf(const std::string& sPath)
{
    size_t uSlash = sPath.rfind('/');
    std::string sDir = uSlash == std::string::npos ? "." : (uSlash == 0 ? "/" : sPath.substr(0, uSlash));
    int fd = open(sDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Writes beside the target, flushes to disk and renames over it, so a failed
// or interrupted save leaves the old file whole.
bool SaveFileReplacing(xmlDocPtr pDoc, const char* szPath)
{
    std::string sPath = szPath ? szPath : "";
    if (sPath.empty()) {
        return false;
    }
    // A link is kept: the file it points at is the one replaced, but only a
    // regular file; a device, FIFO or folder must never become one.
    struct stat stLink;
    if (lstat(sPath.c_str(), &stLink) == 0 && S_ISLNK(stLink.st_mode)) {
        char* szReal = realpath(sPath.c_str(), nullptr);
        if (!szReal) {
            Log(LOG_ERR, "Refused to save %s: the link leads nowhere", szPath);
            return false;
        }
        // The temporary name is built from the resolved path, so it lies in the target's real
        // folder, as rename needs both on one file system.
        sPath = szReal;
        free(szReal);
    }
    struct stat stAt;
    if (lstat(sPath.c_str(), &stAt) == 0 && !S_ISREG(stAt.st_mode)) {
        Log(LOG_ERR, "Refused to save %s: %s is not a regular file", szPath, sPath.c_str());
        return false;
    }
    szPath = sPath.c_str();
    std::string sTemp = sPath + ".tmp";
    // Held until the function returns, so another thread saving the same target cannot truncate
    // the temporary between its opening and the rename.
    std::lock_guard<std::mutex> lock(s_saveMutex);
    int fd = OpenSaveTemp(sTemp);
    if (fd < 0) {
        PrintLine(stdout, "xml error: cannot save %s: %s", szPath, strerror(errno));
        return false;
    }
    struct stat stOld;
    // The rename puts a new file in the old one's place, so the old permission bits are copied
    // over; otherwise a save would reset them to the default.
    if (stat(szPath, &stOld) == 0 && S_ISREG(stOld.st_mode)) {
        if (fchmod(fd, stOld.st_mode & 07777) != 0) {
            // keeps the default mode; not a reason to fail the save
        }
    }
    FILE* pFile = fdopen(fd, "wb");
    if (!pFile) {
        close(fd);
        unlink(sTemp.c_str());
        PrintLine(stdout, "xml error: cannot save %s: %s", szPath, strerror(errno));
        return false;
    }
    bool bOk = WriteDocument(pDoc, pFile) > 0;
    // The order matters: fflush moves the stdio buffer into the kernel, fsync moves it on to the
    // disk. Without both before the rename, a crash could leave the target name on incomplete
    // data.
    bOk = bOk && fflush(pFile) == 0 && fsync(fd) == 0;
    int iErr = errno;
    // fclose stands first in the condition so that it runs even when an earlier step failed.
    bOk = fclose(pFile) == 0 && bOk;
    if (bOk && rename(sTemp.c_str(), szPath) != 0) {
        iErr = errno;
        bOk = false;
    }
    if (!bOk) {
        unlink(sTemp.c_str());
        PrintLine(stdout, "xml error: cannot save %s: %s", szPath, strerror(iErr));
        return false;
    }
    SyncFolderOf(sPath);
    return true;
}

// Parses a file of known size through the read callback; closes it.
xpathdoc* LoadOpenFile(FILE* pFile, const char* szPath)
{
    if (!pFile) {
        return nullptr;
    }
    xpathdoc* pDoc = nullptr;
    // The size is found by seeking, so a file that cannot seek gives null. It becomes the read
    // budget: bytes appended during the load are not read.
    if (fseeko(pFile, 0, SEEK_END) == 0) {
        off_t iSize = ftello(pFile);
        if (iSize >= 0 && fseeko(pFile, 0, SEEK_SET) == 0) {
            xmlreadsource src = {pFile, static_cast<uint64_t>(iSize)};
            loadscope scope;
            pDoc = xpathdoc::Attach(xmlReadIO(XmlReadCallback, nullptr, &src, szPath, nullptr, PARSE_OPTIONS));
        }
    }
    fclose(pFile);
    return pDoc;
}

template <typename S, typename C>
S MakeLiteral(const C* pText, const C* pQuote, const C* pApos, const C* pConcat, const C* pPiece, const C* pClose)
{
    // Makes an XPath string literal. XPath 1.0 has no escapes inside one, so the text goes in the
    // kind of quote it does not contain, and text with both kinds is joined by concat().
    S sText(pText);
    bool bQuote = false;
    bool bApos = false;
    for (const C* p = sText.Str(); *p; ++p) {
        bQuote = bQuote || *p == '"';
        bApos = bApos || *p == '\'';
    }
    if (!bQuote) {
        return S(pQuote) + sText.Str() + pQuote;
    }
    if (!bApos) {
        return S(pApos) + sText.Str() + pApos;
    }
    // Cuts at every apostrophe and puts a double-quoted apostrophe between the pieces: a'b"c
    // becomes concat('a',"'",'b"c').
    S sResult(pConcat);
    const C* pStart = sText.Str();
    for (const C* p = pStart; *p; ++p) {
        if (*p == '\'') {
            sResult += S(pStart, static_cast<uint32_t>(p - pStart));
            sResult += pPiece;
            pStart = p + 1;
        }
    }
    sResult += pStart;
    sResult += pClose;
    return sResult;
}

} // namespace

int XmlParseOptions()
{
    return PARSE_OPTIONS;
}

// Cheap to repeat, so code about to use libxml2 calls it first, on whatever thread it runs: the
// library is initialised once per process, the handlers once per thread.
void XmlInstallErrorHandler()
{
    static std::once_flag s_once;
    std::call_once(s_once, [] { xmlInitParser(); });
    // libxml2 keeps its handlers per thread
    thread_local bool t_bInstalled = false;
    if (!t_bInstalled) {
        xmlSetGenericErrorFunc(nullptr, GenericError);
        xmlSetStructuredErrorFunc(nullptr, StructuredError);
        t_bInstalled = true;
    }
}

// The budget bounds what is taken from the stream: with 10 bytes left and iLen 4096 it reads 10,
// and the next call returns 0, which the parser takes as the end of input.
int XmlReadCallback(void* pSource, char* pBuffer, int iLen)
{
    xmlreadsource* pSrc = static_cast<xmlreadsource*>(pSource);
    if (pSrc->u64Remaining == 0 || iLen <= 0) {
        return 0;
    }
    size_t uWant = static_cast<uint64_t>(iLen) < pSrc->u64Remaining ? static_cast<size_t>(iLen)
                                                                    : static_cast<size_t>(pSrc->u64Remaining);
    size_t uRead = fread(pBuffer, 1, uWant, pSrc->pStream);
    pSrc->u64Remaining -= uRead;
    return static_cast<int>(uRead);
}

// A short write counts as a failure: the -1 makes libxml2 mark the output as broken, so a full
// disk fails the save.
int XmlWriteCallback(void* pStream, const char* pBuffer, int iLen)
{
    if (iLen <= 0) {
        return 0;
    }
    size_t uWritten = fwrite(pBuffer, 1, static_cast<size_t>(iLen), static_cast<FILE*>(pStream));
    return uWritten == static_cast<size_t>(iLen) ? iLen : -1;
}

// ---- xpathcontext ----

xpathcontext::xpathcontext(xmlNodePtr pNode)
{
    XmlInstallErrorHandler();
    contextpool* pPool = Pool();
    // A document's own doc member points at itself, so this also serves xpathdoc, which passes its
    // document as the node. A null node gives a context without a document.
    xmlDocPtr pDoc = pNode ? pNode->doc : nullptr;
    m_pCtx = pPool ? pPool->Take(pDoc) : xmlXPathNewContext(pDoc);
    if (!m_pCtx) {
        throw std::bad_alloc();
    }
    m_pCtx->node = pNode;
}

xpathcontext::~xpathcontext()
{
    contextpool* pPool = Pool();
    if (pPool) {
        pPool->Give(m_pCtx);
    } else {
        xmlXPathFreeContext(m_pCtx);
    }
}

xmlXPathObjectPtr xpathcontext::Eval(const char* szExpr)
{
    return EvalAt(m_pCtx, szExpr);
}

void xpathcontext::MoveTo(xmlNodePtr pNode)
{
    m_pCtx->node = pNode;
}

xmlNodePtr xpathcontext::GetNode() const
{
    return m_pCtx->node;
}

// Evaluates twice, as boolean() and then string(), to tell an absent node from an empty one: for
// an empty element b the path "b" gives true and "", for a missing b it gives false. An expression
// whose value is 0 or an empty string also counts as absent. On true the caller frees pResult.
bool xpathcontext::GetString(const xpathstr& sExpr, xmlXPathObjectPtr& pResult)
{
    pResult = nullptr;
    std::string sTest = std::string("boolean(") + sExpr.Str() + ")";
    xmlXPathObjectPtr pBool = Eval(sTest.c_str());
    if (!pBool) {
        PrintLine(stdout, "expr fail");
        return false;
    }
    if (pBool->type != XPATH_BOOLEAN) {
        PrintLine(stdout, "expr type");
        xmlXPathFreeObject(pBool);
        return false;
    }
    bool bPresent = pBool->boolval != 0;
    xmlXPathFreeObject(pBool);
    if (!bPresent) {
        return false;
    }
    // string() of a node set takes the first node in document order, so further matches are
    // ignored.
    std::string sValue = std::string("string(") + sExpr.Str() + ")";
    xmlXPathObjectPtr pString = Eval(sValue.c_str());
    if (!pString) {
        PrintLine(stdout, "expr2 fail");
        return false;
    }
    if (pString->type != XPATH_STRING) {
        PrintLine(stdout, "expr2 type");
        xmlXPathFreeObject(pString);
        return false;
    }
    pResult = pString;
    return true;
}

bool xpathcontext::GetText(const xpathstr& sExpr, wstr& sOut)
{
    sOut = wstr();
    xmlXPathObjectPtr pResult;
    if (!GetString(sExpr, pResult)) {
        return false;
    }
    sOut = wstr::FromUtf8(reinterpret_cast<const char*>(pResult->stringval));
    xmlXPathFreeObject(pResult);
    return true;
}

bool xpathcontext::GetTextA(const xpathstr& sExpr, xpathstr& sOut)
{
    sOut = xpathstr();
    xmlXPathObjectPtr pResult;
    if (!GetString(sExpr, pResult)) {
        return false;
    }
    sOut = xpathstr(reinterpret_cast<const char*>(pResult->stringval));
    xmlXPathFreeObject(pResult);
    return true;
}

// Writes to the first match in document order, or to a node CreatePath makes when nothing matches.
// False when the path can be neither found nor made, or leads to a node that takes no text, such
// as the document.
bool xpathcontext::SetValue(const xpathstr& sExpr, const xpathstr& sValue)
{
    xmlXPathObjectPtr pFound = EvalNodeSet(m_pCtx, sExpr.Str());
    if (!pFound) {
        return false;
    }
    xmlNodePtr pTarget = NodeCount(pFound) > 0 ? pFound->nodesetval->nodeTab[0] : nullptr;
    xmlXPathFreeObject(pFound);
    if (!pTarget) {
        pTarget = CreatePath(m_pCtx, sExpr.Str(), true);
        if (!pTarget) {
            return false;
        }
    }
    switch (pTarget->type) {
    case XML_ATTRIBUTE_NODE:
        if (!pTarget->parent || !xmlSetProp(pTarget->parent, pTarget->name, X(sValue.Str()))) {
            return false;
        }
        return true;
    // On an element this drops the whole content, child elements included, so no other context may
    // still point below it.
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
        // Replace the children, then add the value as literal text so that
        // "&" or "<" are stored as characters, never parsed as markup.
        xmlNodeSetContent(pTarget, X(""));
        xmlNodeAddContent(pTarget, X(sValue.Str()));
        return true;
    default: return false;
    }
}

xpathitt* xpathcontext::Select(const xpathstr& sExpr)
{
    xmlXPathObjectPtr pFound = EvalNodeSet(m_pCtx, sExpr.Str());
    if (!pFound) {
        return nullptr;
    }
    try {
        // The origin node gives the new context its document. The iterator owns pFound once it is
        // constructed; until then a throw has to free it here.
        return new xpathitt(m_pCtx->node ? m_pCtx->node : reinterpret_cast<xmlNodePtr>(m_pCtx->doc), pFound);
    } catch (...) {
        xmlXPathFreeObject(pFound);
        throw;
    }
}

// Not a pure lookup: without a match, CreatePath adds the missing elements to the document. A
// first match that is no element, such as an attribute, gives null.
xpathcontext* xpathcontext::SelectOne(const xpathstr& sExpr)
{
    xmlXPathObjectPtr pFound = EvalNodeSet(m_pCtx, sExpr.Str());
    if (!pFound) {
        return nullptr;
    }
    xmlNodePtr pNode = NodeCount(pFound) > 0 ? pFound->nodesetval->nodeTab[0] : nullptr;
    xmlXPathFreeObject(pFound);
    if (!pNode) {
        pNode = CreatePath(m_pCtx, sExpr.Str(), false);
    }
    if (!pNode || pNode->type != XML_ELEMENT_NODE) {
        return nullptr;
    }
    return new xpathcontext(pNode);
}

bool xpathcontext::Delete(const xpathstr& sExpr)
{
    xmlXPathObjectPtr pFound = EvalNodeSet(m_pCtx, sExpr.Str());
    if (!pFound) {
        return false;
    }
    // Document order, freed from the last: descendants go before their ancestors.
    for (int i = NodeCount(pFound); i-- > 0;) {
        xmlNodePtr& pEntry = pFound->nodesetval->nodeTab[i];
        if (!IsFreeableNode(pEntry)) {
            continue; // namespace entries are the set's own copies
        }
        // This context may stand on the node being freed or below it. Other contexts are not
        // adjusted, so one that points into a deleted subtree must not be used afterwards.
        if (IsSelfOrAncestor(pEntry, m_pCtx->node)) {
            m_pCtx->node = nullptr;
        }
        UnlinkAndFree(pEntry);
        // Freeing the set reads each entry's type.
        pEntry = nullptr;
    }
    xmlXPathFreeObject(pFound);
    return true;
}

// Afterwards the context has no node: AppendElement, SetAttribute and Clone fail until MoveTo
// gives it another. On the document itself nothing happens.
void xpathcontext::DeleteNode()
{
    xmlNodePtr pNode = m_pCtx->node;
    if (!pNode || pNode->type == XML_DOCUMENT_NODE || pNode->type == XML_NAMESPACE_DECL) {
        return;
    }
    UnlinkAndFree(pNode);
    m_pCtx->node = nullptr;
}

xmlNodePtr xpathcontext::AppendElement(const xpathstr& sName, const xpathstr& sText)
{
    xmlNodePtr pParent = m_pCtx->node;
    // xmlValidateName lets a colon through, unlike the NCName test in CreatePath. The parent may
    // be the document, where AppendNewElement refuses a second root.
    if (!pParent || sName.IsEmpty() || xmlValidateName(X(sName.Str()), 0) != 0) {
        return nullptr;
    }
    xmlNodePtr pNode = AppendNewElement(pParent, sName.Str());
    if (pNode && !sText.IsEmpty()) {
        xmlNodeAddContent(pNode, X(sText.Str()));
    }
    return pNode;
}

bool xpathcontext::AddTextChild(const xpathstr& sName, const xpathstr& sText)
{
    return AppendElement(sName, sText) != nullptr;
}

xpathcontext* xpathcontext::AddChild(const xpathstr& sName, const xpathstr& sText)
{
    xmlNodePtr pNode = AppendElement(sName, sText);
    return pNode ? new xpathcontext(pNode) : nullptr;
}

bool xpathcontext::SetAttribute(const xpathstr& sName, const xpathstr& sValue)
{
    xmlNodePtr pNode = m_pCtx->node;
    if (!pNode || pNode->type != XML_ELEMENT_NODE || sName.IsEmpty() || xmlValidateName(X(sName.Str()), 0) != 0) {
        return false;
    }
    return xmlSetProp(pNode, X(sName.Str()), X(sValue.Str())) != nullptr;
}

xpathcontext* xpathcontext::Clone() const
{
    return m_pCtx->node ? new xpathcontext(m_pCtx->node) : nullptr;
}

// ---- xpathitt ----

xpathitt::xpathitt(xmlNodePtr pOrigin, xmlXPathObjectPtr pResult) : xpathcontext(pOrigin), m_pResult(pResult)
{
    MoveTo(GetCount() > 0 ? m_pResult->nodesetval->nodeTab[0] : nullptr);
}

xpathitt::~xpathitt()
{
    xmlXPathFreeObject(m_pResult);
}

int32_t xpathitt::GetCount() const
{
    return NodeCount(m_pResult);
}

void xpathitt::First()
{
    m_iIndex = 0;
    if (GetCount() > 0) {
        MoveTo(m_pResult->nodesetval->nodeTab[0]);
    }
}

// Past the last match the index goes on counting but the context stays on the last node, so the
// end shows in the index against GetCount(), not in GetNode().
void xpathitt::Next()
{
    ++m_iIndex;
    if (m_iIndex >= 0 && m_iIndex < GetCount()) {
        MoveTo(m_pResult->nodesetval->nodeTab[m_iIndex]);
    }
}

// ---- xpathdoc ----

xpathdoc::xpathdoc(xmlDocPtr pDoc) : xpathcontext(reinterpret_cast<xmlNodePtr>(pDoc)), m_pDoc(pDoc) {}

// Runs before the base destructor, which then hands the context to the pool without following its
// pointers into the freed tree.
xpathdoc::~xpathdoc()
{
    xmlFreeDoc(m_pDoc);
}

// Takes ownership at once: whether this returns or throws, the caller must not free pDoc.
xpathdoc* xpathdoc::Attach(xmlDocPtr pDoc)
{
    if (!pDoc) {
        return nullptr;
    }
    try {
        return new xpathdoc(pDoc);
    } catch (...) {
        xmlFreeDoc(pDoc);
        throw;
    }
}

xpathdoc* xpathdoc::Load(const char* szPath)
{
    return szPath ? LoadOpenFile(OpenRegularFile(szPath), szPath) : nullptr;
}

xpathdoc* xpathdoc::LoadW(const wstr& sPath)
{
    ustr sUtf8(sPath);
    return LoadOpenFile(OpenRegularFile(sUtf8.Str()), sUtf8.Str());
}

// Reads at most u64Budget bytes from the current position and leaves the stream open. The parser
// reads in blocks, so pass the document's exact length when other data follows it.
xpathdoc* xpathdoc::LoadStream(FILE* pStream, uint64_t u64Budget)
{
    if (!pStream) {
        return nullptr;
    }
    xmlreadsource src = {pStream, u64Budget};
    loadscope scope;
    return Attach(xmlReadIO(XmlReadCallback, nullptr, &src, nullptr, nullptr, PARSE_OPTIONS));
}

xpathdoc* xpathdoc::LoadMemory(const void* pData, size_t uSize)
{
    // xmlReadMemory takes the length as an int, so a larger block is refused before the cast could
    // change it.
    if (!pData || uSize > static_cast<size_t>(INT_MAX)) {
        return nullptr;
    }
    loadscope scope;
    return Attach(
        xmlReadMemory(static_cast<const char*>(pData), static_cast<int>(uSize), nullptr, nullptr, PARSE_OPTIONS));
}

xpathdoc* xpathdoc::Create(const xpathstr& sRootName)
{
    XmlInstallErrorHandler();
    xmlDocPtr pDoc = xmlNewDoc(X("1.0"));
    if (!pDoc) {
        throw std::bad_alloc();
    }
    xmlNodePtr pRoot = xmlNewDocNode(pDoc, nullptr, X(sRootName.Str()), nullptr);
    if (!pRoot) {
        xmlFreeDoc(pDoc);
        throw std::bad_alloc();
    }
    // From here the root belongs to the document, so a failing Attach frees both.
    xmlDocSetRootElement(pDoc, pRoot);
    return Attach(pDoc);
}

xpathcontext* xpathdoc::GetContext(xmlNodePtr pNode)
{
    return pNode ? new xpathcontext(pNode) : nullptr;
}

bool xpathdoc::Save(const char* szPath)
{
    return SaveFileReplacing(m_pDoc, szPath);
}

bool xpathdoc::SaveW(const wstr& sPath)
{
    ustr sUtf8(sPath);
    return SaveFileReplacing(m_pDoc, sUtf8.Str());
}

int32_t xpathdoc::SaveStream(FILE* pStream)
{
    return pStream ? WriteDocument(m_pDoc, pStream) : -1;
}

// ---- literals ----

wstr XPathLiteral(const wchar_t* pText)
{
    // The join string ends one piece, adds the double-quoted apostrophe and opens the next piece.
    return MakeLiteral<wstr, wchar_t>(pText, L"\"", L"'", L"concat('", L"',\"'\",'", L"')");
}

ustr XPathLiteralA(const char* szText)
{
    return MakeLiteral<ustr, char>(szText, "\"", "'", "concat('", "',\"'\",'", "')");
}
