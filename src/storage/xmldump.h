// One document serialised into memory as the library writes it: UTF-8,
// not indented, starting with the XML declaration, followed by a NUL; or
// its canonical form (no declaration, attributes sorted, empty elements
// written out) for comparing documents. The bytes are the library's own
// allocation and go back to it.
#pragma once

#include <cstdint>
#include <memory>

#include "storage/xpathdoc.h"

class xmldump
{
public:
    xmldump() = default;
    xmldump(const xmldump&) = delete;
    xmldump& operator=(const xmldump&) = delete;

    // Replaces what is held; false (nothing held) when the dump is empty.
    bool Dump(const xpathdoc& doc);
    bool DumpCanonical(const xpathdoc& doc);
    void Release()
    {
        m_pText.reset();
        m_uLen = 0;
    }
    bool IsHeld() const { return m_pText != nullptr; }
    // The text and its terminating NUL.
    const uint8_t* Bytes() const { return m_pText.get(); }
    uint32_t SizeWithNul() const { return m_pText ? m_uLen + 1 : 0; }
    // The text alone ("" when nothing is held).
    const char* Text() const { return m_pText ? reinterpret_cast<const char*>(m_pText.get()) : ""; }
    uint32_t Length() const { return m_uLen; }

private:
    // Holds the library's text (null or empty: nothing held).
    bool Take(uint8_t* pText, int iLen);

    struct libraryfree {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t, libraryfree> m_pText;
    uint32_t m_uLen = 0;
};
