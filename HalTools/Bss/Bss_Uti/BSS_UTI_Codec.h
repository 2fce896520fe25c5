// Little-endian fixed-width codec: the one place where stored and exchanged byte layouts
// are encoded and decoded. Layouts are written field by field through these helpers; no
// struct is ever copied to or from bytes as a whole.
//
// Writers: EncodeXxx(dst, v) stores at a pointer the caller has sized; PutXxx(buf, v)
// appends to a byte vector. Readers: DecodeXxx(src) reads at a pointer the caller has
// checked; ByteReaderC reads sequentially over (pointer, limit) and fails instead of
// reading past the limit.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace BSS::UTI {

namespace detail {
// A value of type T in little-endian byte order from the processor's and back: the bytes
// themselves on a little-endian processor (one load or store of a fixed size), swapped on
// a big-endian one.
template <class T>
inline T LittleEndian(T v) {
    static_assert(sizeof(T) == 4 || sizeof(T) == 8);
    if constexpr (std::endian::native == std::endian::little) return v;
    else if constexpr (sizeof(T) == 4) return __builtin_bswap32(v);
    else return __builtin_bswap64(v);
}
}  // namespace detail

inline void EncodeU8(uint8_t* d, uint8_t v) { d[0] = v; }
inline void EncodeU16(uint8_t* d, uint16_t v) {
    d[0] = static_cast<uint8_t>(v);
    d[1] = static_cast<uint8_t>(v >> 8);
}
inline void EncodeU32(uint8_t* d, uint32_t v) {
    v = detail::LittleEndian(v);
    std::memcpy(d, &v, sizeof v);
}
inline void EncodeU64(uint8_t* d, uint64_t v) {
    v = detail::LittleEndian(v);
    std::memcpy(d, &v, sizeof v);
}
inline void EncodeI8(uint8_t* d, int8_t v) { d[0] = static_cast<uint8_t>(v); }
inline void EncodeI16(uint8_t* d, int16_t v) { EncodeU16(d, static_cast<uint16_t>(v)); }
inline void EncodeI32(uint8_t* d, int32_t v) { EncodeU32(d, static_cast<uint32_t>(v)); }
inline void EncodeI64(uint8_t* d, int64_t v) { EncodeU64(d, static_cast<uint64_t>(v)); }
inline void EncodeF32(uint8_t* d, float v) {
    uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    EncodeU32(d, u);
}
inline void EncodeF64(uint8_t* d, double v) {
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    EncodeU64(d, u);
}

inline uint8_t DecodeU8(const uint8_t* s) { return s[0]; }
inline uint16_t DecodeU16(const uint8_t* s) {
    return static_cast<uint16_t>(s[0] | (static_cast<uint16_t>(s[1]) << 8));
}
inline uint32_t DecodeU32(const uint8_t* s) {
    uint32_t v;
    std::memcpy(&v, s, sizeof v);
    return detail::LittleEndian(v);
}
inline uint64_t DecodeU64(const uint8_t* s) {
    uint64_t v;
    std::memcpy(&v, s, sizeof v);
    return detail::LittleEndian(v);
}
inline int8_t DecodeI8(const uint8_t* s) { return static_cast<int8_t>(s[0]); }
inline int16_t DecodeI16(const uint8_t* s) { return static_cast<int16_t>(DecodeU16(s)); }
inline int32_t DecodeI32(const uint8_t* s) { return static_cast<int32_t>(DecodeU32(s)); }
inline int64_t DecodeI64(const uint8_t* s) { return static_cast<int64_t>(DecodeU64(s)); }
inline float DecodeF32(const uint8_t* s) {
    uint32_t u = DecodeU32(s);
    float v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}
inline double DecodeF64(const uint8_t* s) {
    uint64_t u = DecodeU64(s);
    double v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

// Appending writers.
using ByteVectorT = std::vector<uint8_t>;
namespace detail {
inline uint8_t* Grow(ByteVectorT& b, std::size_t n) {
    b.resize(b.size() + n);
    return b.data() + b.size() - n;
}
}  // namespace detail
inline void PutU8(ByteVectorT& b, uint8_t v) { b.push_back(v); }
inline void PutU16(ByteVectorT& b, uint16_t v) { EncodeU16(detail::Grow(b, 2), v); }
inline void PutU32(ByteVectorT& b, uint32_t v) { EncodeU32(detail::Grow(b, 4), v); }
inline void PutU64(ByteVectorT& b, uint64_t v) { EncodeU64(detail::Grow(b, 8), v); }
inline void PutI8(ByteVectorT& b, int8_t v) { b.push_back(static_cast<uint8_t>(v)); }
inline void PutI16(ByteVectorT& b, int16_t v) { EncodeI16(detail::Grow(b, 2), v); }
inline void PutI32(ByteVectorT& b, int32_t v) { EncodeI32(detail::Grow(b, 4), v); }
inline void PutI64(ByteVectorT& b, int64_t v) { EncodeI64(detail::Grow(b, 8), v); }
inline void PutF32(ByteVectorT& b, float v) { EncodeF32(detail::Grow(b, 4), v); }
inline void PutF64(ByteVectorT& b, double v) { EncodeF64(detail::Grow(b, 8), v); }
inline void PutBytes(ByteVectorT& b, const void* p, std::size_t n) {
    if (n) std::memcpy(detail::Grow(b, n), p, n);
}
// UTF-16 code units, each as a little-endian u16.
inline void PutUtf16(ByteVectorT& b, const char16_t* s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) PutU16(b, static_cast<uint16_t>(s[i]));
}

// Sequential bounded reader. Every read checks the remaining size first; after a failed
// read the reader stays failed and returns zeros, so a layout can be decoded in one pass
// and checked once with ok().
class ByteReaderC {
public:
    ByteReaderC(const uint8_t* data, std::size_t size) : m_p(data), m_end(data + size) {}
    ByteReaderC(const ByteVectorT& v) : ByteReaderC(v.data(), v.size()) {}

    bool ok() const { return m_ok; }
    std::size_t remaining() const { return static_cast<std::size_t>(m_end - m_p); }
    const uint8_t* position() const { return m_p; }

    bool skip(std::size_t n) { return take(n) != nullptr; }
    uint8_t u8() { auto p = take(1); return p ? DecodeU8(p) : 0; }
    uint16_t u16() { auto p = take(2); return p ? DecodeU16(p) : 0; }
    uint32_t u32() { auto p = take(4); return p ? DecodeU32(p) : 0; }
    uint64_t u64() { auto p = take(8); return p ? DecodeU64(p) : 0; }
    int8_t i8() { auto p = take(1); return p ? DecodeI8(p) : 0; }
    int16_t i16() { auto p = take(2); return p ? DecodeI16(p) : 0; }
    int32_t i32() { auto p = take(4); return p ? DecodeI32(p) : 0; }
    int64_t i64() { auto p = take(8); return p ? DecodeI64(p) : 0; }
    float f32() { auto p = take(4); return p ? DecodeF32(p) : 0.0f; }
    double f64() { auto p = take(8); return p ? DecodeF64(p) : 0.0; }
    // Copies n bytes into dst; fails (copying nothing) when fewer remain.
    bool bytes(void* dst, std::size_t n) {
        auto p = take(n);
        if (p && n) std::memcpy(dst, p, n);
        return p != nullptr;
    }
    // Reads n UTF-16 units.
    bool utf16(char16_t* dst, std::size_t n) {
        if (!take_check(n * 2)) return false;
        for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<char16_t>(u16());
        return true;
    }

private:
    bool take_check(std::size_t n) {
        if (!m_ok || n > remaining()) { m_ok = false; return false; }
        return true;
    }
    const uint8_t* take(std::size_t n) {
        if (!take_check(n)) return nullptr;
        const uint8_t* p = m_p;
        m_p += n;
        return p;
    }
    const uint8_t* m_p;
    const uint8_t* m_end;
    bool m_ok = true;
};

}  // namespace BSS::UTI
