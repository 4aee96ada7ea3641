// A growable UTF-32 text buffer, and a reader that appends a whole text
// file to it as UTF-8, UTF-16 (either order) or Latin-1, chosen by the
// caller or detected from a byte-order mark and the bytes of the file's start.
// Running out of memory is reported as false; the buffer stays valid.
#pragma once

#include <cstdint>

class textbuf
{
public:
    // Encodings for ReadFile; any value not listed reads Latin-1.
    enum {
        ENC_DETECT = 0,
        ENC_UTF8 = 1,
        ENC_LATIN1 = 2,
        ENC_UTF16BE = 3,
        ENC_UTF16LE = 4,
    };
    // Bytes read from the file at a time.
    static constexpr uint32_t READ_BLOCK_CNT = 8192;

    textbuf() { Init(); }
    ~textbuf() { Free(); }
    textbuf(const textbuf&) = delete;
    textbuf& operator=(const textbuf&) = delete;

    // No array, capacity and length 0; releases nothing (Clear does).
    void Init();
    void Free();
    void Clear();
    // Capacity above n.
    bool Reserve(uint32_t uCount);
    bool Append(const wchar_t* pText);
    // A 0 character is accepted and dropped.
    bool AppendChar(wchar_t cChar);
    // Appends the decoded file; false when it cannot be opened or read, or
    // when growing fails (what was appended so far stays).
    bool ReadFile(const char* szPath, int iMode);

    // The text; an empty text while there is no array.
    const wchar_t* GetText() const { return m_pText ? m_pText : L""; }
    uint32_t GetLength() const { return m_uLength; }
    uint32_t GetCapacity() const { return m_uCapacity; }

    // One character at the read position, which advances. Each may look up
    // to 4 bytes ahead.
    static wchar_t DecodeLatin1(const unsigned char*& pPos);
    static wchar_t DecodeUtf8(const unsigned char*& pPos);
    static wchar_t DecodeUtf16BE(const unsigned char*& pPos);
    static wchar_t DecodeUtf16LE(const unsigned char*& pPos);

private:
    // Room for uNeeded characters and the terminator.
    bool Grow(uint64_t u64Needed);

    wchar_t* m_pText;
    uint32_t m_uCapacity;
    uint32_t m_uLength;
};
