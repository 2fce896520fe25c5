// Object streams: the byte format of every stored variant and generic-result block.
//
// Little-endian, no padding. Numbers take their width; a boolean is the character "1" or "0";
// a narrow text is a u16 count and the bytes, a wide text a u16 count and UTF-16 code units,
// neither with a terminator. Every byte goes through the project's codec.
//
// OutStreamC appends to an owned buffer (1024 bytes, grown in steps of 1024) or to a caller's
// buffer (a value that does not fit is dropped whole). InStreamC reads through a StreamBufC
// window over a caller's buffer and raises 30006 instead of reading past its end.
#pragma once

#include <cstdint>
#include <string>

namespace ODM {

class StreamBufC {
public:
    StreamBufC(const uint8_t* buffer, uint32_t size)
        : m_pBegin(buffer), m_pEnd(buffer ? buffer + size : nullptr), m_pCursor(buffer) {}
    virtual ~StreamBufC() = default;
    virtual bool isValid() const {
        return m_pBegin && m_pEnd && m_pCursor && m_pBegin <= m_pCursor && m_pCursor <= m_pEnd;
    }
    virtual int32_t pbackfail() { return -1; }

    const uint8_t* getBegin() const { return m_pBegin; }
    int32_t tell() const { return m_pCursor ? static_cast<int32_t>(m_pCursor - m_pBegin) : 0; }
    uint32_t remaining() const {
        return (m_pCursor && m_pEnd > m_pCursor) ? static_cast<uint32_t>(m_pEnd - m_pCursor) : 0;
    }
    int32_t sbumpc() {
        if (!m_pCursor || m_pCursor >= m_pEnd) return -1;
        return *m_pCursor++;
    }
    int32_t sgetc() const {
        if (!m_pCursor || m_pCursor >= m_pEnd) return -1;
        return *m_pCursor;
    }
    uint32_t sgetn(uint8_t* dst, uint32_t n);
    int32_t sputbackc(uint8_t byte) {
        if (m_pCursor && m_pCursor > m_pBegin && m_pCursor[-1] == byte) {
            --m_pCursor;
            return byte;
        }
        return pbackfail();
    }
    const uint8_t* cursor() const { return m_pCursor; }
    void advance(uint32_t n) {
        if (m_pCursor) m_pCursor += (n < remaining() ? n : remaining());
    }

private:
    const uint8_t* m_pBegin;
    const uint8_t* m_pEnd;
    const uint8_t* m_pCursor;
};

class InStreamC {
public:
    InStreamC(const uint8_t* buffer, uint32_t size) : m_oBuf(buffer, size) {}
    virtual ~InStreamC() = default;
    virtual bool good() const { return m_oBuf.isValid(); }
    StreamBufC* rdbuf() { return &m_oBuf; }
    int32_t lastCount() const { return m_lLastCount; }

    int32_t get();
    int32_t peek();

    InStreamC& get(char& v);
    InStreamC& get(uint8_t& v);
    InStreamC& get(int8_t& v);
    InStreamC& get(int16_t& v);
    InStreamC& get(uint16_t& v);
    InStreamC& get(int32_t& v);
    InStreamC& get(uint32_t& v);
    InStreamC& get(float& v);
    InStreamC& get(double& v);
    InStreamC& get(bool& v);
    InStreamC& get(std::string& v);
    // A new buffer of n + 1 code units that the caller frees with delete[].
    InStreamC& get(char16_t*& v);
    template <class T>
    InStreamC& operator>>(T& v) { return get(v); }

    // Exactly n bytes (units) and a terminating NUL at position n.
    void read(char* buffer, uint16_t n);
    void read(char16_t* buffer, uint16_t n);

    bool peek(bool& v);
    bool peek(uint16_t& v);
    bool peek(uint32_t& v);
    bool peek(uint64_t& v);
    bool peek(std::u16string& v);

private:
    const uint8_t* takeOrRaise(uint32_t n, const char* extra);
    StreamBufC m_oBuf;
    int32_t m_lLastCount = -1;
};

class OutStreamC {
public:
    static constexpr int32_t GROWTH = 1024;
    OutStreamC();
    // Writes into the caller's buffer; the size must fit in a signed 32-bit number.
    OutStreamC(uint8_t* buffer, int64_t size);
    virtual ~OutStreamC();
    OutStreamC(const OutStreamC&) = delete;
    OutStreamC& operator=(const OutStreamC&) = delete;

    OutStreamC& put(char v);
    OutStreamC& put(uint8_t v);
    OutStreamC& put(int8_t v);
    OutStreamC& put(int16_t v);
    OutStreamC& put(uint16_t v);
    OutStreamC& put(int32_t v);
    OutStreamC& put(uint32_t v);
    OutStreamC& put(float v);
    OutStreamC& put(double v);
    OutStreamC& put(bool v);
    OutStreamC& put(const char* text);
    OutStreamC& put(const std::string& text);
    OutStreamC& put(const char16_t* text);
    OutStreamC& put(const std::u16string& text);
    template <class T>
    OutStreamC& operator<<(const T& v) { return put(v); }
    OutStreamC& write(const void* bytes, uint32_t n);

    const uint8_t* getBuffer() const { return m_pBuffer; }
    int32_t getPosition() const { return m_lPosition; }
    int32_t getCapacity() const { return m_lCapacity; }

private:
    void append(const uint8_t* bytes, uint32_t n);
    void putCount(size_t n);

    uint8_t* m_pBuffer;
    int32_t m_lPosition = 0;
    int32_t m_lCapacity;
    uint8_t m_ucOwnsBuffer;
};

}  // namespace ODM
