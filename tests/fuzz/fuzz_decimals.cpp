// Decimal texts from settings and edit fields: parsing never misbehaves,
// and every formatted price parses back to itself.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/price.h"
#include "runtime/strutil.h"

// Splits the input into a ten-byte header of numbers and a text, then runs the text through the
// parsers and the numbers through formatting and arithmetic. Parse results of the text are
// ignored; only the round trip of the header's 64-bit value can abort.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize < 10) {
        return 0;
    }
    // Gives -25 to 25: byte 0 becomes -25, byte 50 becomes 25, and byte 51 starts again at -25.
    int32_t iDecimals = static_cast<int32_t>(pData[0] % 51) - 25;
    int32_t iShown = static_cast<int32_t>(pData[1] % 32) - 1;
    int64_t i64Value;
    memcpy(&i64Value, pData + 2, sizeof(i64Value));

    std::vector<wchar_t> vcText;
    for (size_t u = 10; u < uSize; ++u) {
        vcText.push_back(static_cast<wchar_t>(pData[u]));
    }
    // The parsers get no length, so the text needs this terminator.
    vcText.push_back(0);

    errno = 0;
    price::ParseDecimals(vcText.data(), iDecimals);
    price Parsed;
    price::Parse(Parsed, vcText.data());
    int32_t iLong;
    uint32_t uLong;
    double dValue;
    float fValue;
    strutil::ParseLong(vcText.data(), iLong);
    strutil::ParseULong(vcText.data(), uLong);
    strutil::ParseDouble(vcText.data(), dValue);
    strutil::ParseFloat(vcText.data(), fValue);
    strutil::ParseTimeOfDay(vcText.data());

    price Amount;
    Amount.SetScaled(i64Value, price::DECIMALS);
    price Back;
    if (!price::Parse(Back, Amount.ToWStr().Str()) || !(Back == Amount)) {
        abort();
    }
    price::Format(i64Value, iDecimals, iShown);
    // The remainder keeps the sign, so iShown -1 gives -7, 18 gives 12 and 19 gives -6.
    Amount.Round(iShown % 19 - 6);
    Amount.RoundUp(iShown % 19 - 6);
    Amount.MulDouble(static_cast<double>(iDecimals) / 3);
    // The divisor can be negative or zero; a first byte of 25 gives zero.
    Amount.DivInt(iDecimals);
    return 0;
}
