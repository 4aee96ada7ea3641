// Hardware keys and sold-out sensors for the simulator: presses and
// releases key 1 to 6, or switches sold-out input SO1 to SO10 on (its
// supply out) or off, by writing the value file of its GPIO line, as the
// board description names it (a pressed key and an input that is on read 0).
//   simkey BOARD.xml KEY tap [MS]   press, hold MS (default 200), release
//   simkey BOARD.xml KEY press
//   simkey BOARD.xml KEY release
//   simkey BOARD.xml SOn on|off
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
constexpr int SO_COUNT = 10;
// Key k is line "Button" + KEY_BUTTONS[k - 1]: the GPIO layer's key map
// (key bit i is button line BUTTON_MAP[i]) counted from 1.
constexpr int KEY_BUTTONS[KEY_COUNT] = {1, 4, 6, 3, 5, 2};
constexpr unsigned TAP_MS = 200;
constexpr unsigned MAX_MS = 60000;

int Usage()
{
    fprintf(stderr,
            "usage: simkey BOARD.xml KEY (tap [MS] | press | release), KEY 1 to %d\n"
            "       simkey BOARD.xml SOn (on | off), n 1 to %d\n",
            KEY_COUNT, SO_COUNT);
    return 2;
}

// The value file of the line, or "" when the description has none.
std::string ValuePath(const char* szBoard, const std::string& sLine)
{
    std::string sPath;
    xmlDocPtr pDoc = xmlReadFile(szBoard, nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!pDoc) {
        return sPath;
    }
    std::string sExpr = "string(/system/gpiolist/gpio[name='" + sLine + "']/value)";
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
// its first byte, so the file is neither replaced nor left empty. Low is
// a pressed key or an input that is on.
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

// "SOn on|off": the input's line low while it is on.
int SwitchInput(const char* szBoard, const char* szInput, const char* szState)
{
    long lInput = 0;
    const std::string sState = szState;
    if (strncmp(szInput, "SO", 2) != 0 || !ParseNumber(szInput + 2, 1, SO_COUNT, lInput) ||
        (sState != "on" && sState != "off")) {
        return Usage();
    }
    const std::string sLine = "SO" + std::to_string(lInput);
    const std::string sPath = ValuePath(szBoard, sLine);
    if (sPath.empty()) {
        fprintf(stderr, "simkey: %s names no value file for %s\n", szBoard, sLine.c_str());
        return 1;
    }
    return WriteLevel(sPath, sState == "on") ? 0 : 1;
}

} // namespace

int main(int iArgc, char** ppArgv)
{
    if (iArgc == 4 && strncmp(ppArgv[2], "SO", 2) == 0) {
        return SwitchInput(ppArgv[1], ppArgv[2], ppArgv[3]);
    }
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
    std::string sPath = ValuePath(ppArgv[1], "Button" + std::to_string(KEY_BUTTONS[lKey - 1]));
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
