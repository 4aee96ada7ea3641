// Hardware keys for the simulator: presses and releases key 1 to 6 by
// writing the value file of its GPIO line, as the board description names
// it (a pressed key reads 0).
//   simkey BOARD.xml KEY tap [MS]   press, hold MS (default 200), release
//   simkey BOARD.xml KEY press
//   simkey BOARD.xml KEY release
// The program's GPIO worker reads the lines every 50 ms and the keys are
// debounced for 25 ms, so a tap shorter than about 100 ms may go unseen.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <string>
#include <unistd.h>

namespace {

constexpr int KEY_COUNT = 6;
// Key k is line "Button" + KEY_BUTTONS[k - 1]: the GPIO layer's key map
// (key bit i is button line BUTTON_MAP[i]) counted from 1.
constexpr int KEY_BUTTONS[KEY_COUNT] = {1, 4, 6, 3, 5, 2};
constexpr unsigned TAP_MS = 200;
constexpr unsigned MAX_MS = 60000;

int Usage()
{
    fprintf(stderr, "usage: simkey BOARD.xml KEY (tap [MS] | press | release), KEY 1 to %d\n", KEY_COUNT);
    return 2;
}

// The value file of the line, or "" when the description has none.
std::string ValuePath(const char* szBoard, int iButton)
{
    std::string sPath;
    xmlDocPtr pDoc = xmlReadFile(szBoard, nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!pDoc) {
        return sPath;
    }
    std::string sExpr = "string(/system/gpiolist/gpio[name='Button" + std::to_string(iButton) + "']/value)";
    xmlXPathContextPtr pCtx = xmlXPathNewContext(pDoc);
    xmlXPathObjectPtr pObj =
        pCtx ? xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(sExpr.c_str()), pCtx) : nullptr;
    if (pObj && pObj->type == XPATH_STRING && pObj->stringval) {
        sPath = reinterpret_cast<const char*>(pObj->stringval);
    }
    xmlXPathFreeObject(pObj);
    xmlXPathFreeContext(pCtx);
    xmlFreeDoc(pDoc);
    return sPath;
}

// Overwrites the level in place: the reader keeps the file open and reads
// its first byte, so the file is neither replaced nor left empty.
bool WriteLevel(const std::string& sPath, bool bPressed)
{
    int fd = open(sPath.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        perror(sPath.c_str());
        return false;
    }
    const char* szLevel = bPressed ? "0\n" : "1\n";
    bool bOk = pwrite(fd, szLevel, 2, 0) == 2 && ftruncate(fd, 2) == 0;
    if (!bOk) {
        perror(sPath.c_str());
    }
    close(fd);
    return bOk;
}

bool ParseNumber(const char* szText, long lMin, long lMax, long& lValue)
{
    char* pEnd = nullptr;
    lValue = strtol(szText, &pEnd, 10);
    return pEnd != szText && *pEnd == 0 && lValue >= lMin && lValue <= lMax;
}

} // namespace

int main(int iArgc, char** ppArgv)
{
    long lKey = 0;
    if (iArgc < 4 || !ParseNumber(ppArgv[2], 1, KEY_COUNT, lKey)) {
        return Usage();
    }
    std::string sAction = ppArgv[3];
    long lHoldMs = TAP_MS;
    bool bArgsOk = sAction == "tap" ? iArgc == 4 || (iArgc == 5 && ParseNumber(ppArgv[4], 1, MAX_MS, lHoldMs))
                                    : iArgc == 4 && (sAction == "press" || sAction == "release");
    if (!bArgsOk) {
        return Usage();
    }
    std::string sPath = ValuePath(ppArgv[1], KEY_BUTTONS[lKey - 1]);
    if (sPath.empty()) {
        fprintf(stderr, "simkey: %s names no value file for Button%d\n", ppArgv[1], KEY_BUTTONS[lKey - 1]);
        return 1;
    }
    if (sAction == "release") {
        return WriteLevel(sPath, false) ? 0 : 1;
    }
    if (!WriteLevel(sPath, true)) {
        return 1;
    }
    if (sAction == "tap") {
        usleep(static_cast<useconds_t>(lHoldMs) * 1000);
        return WriteLevel(sPath, false) ? 0 : 1;
    }
    return 0;
}
