// Key types, field descriptors, compound keys and the stored record image.
//
// Key values are held in their stored form (integers little-endian). Every size taken from
// stored bytes is bounded by what is there; a string without its NUL in time is damage.
#include "table/KS7_Table.h"
#include "table/KS7_TreeProbes.h"

#include "Bss_Uti/BSS_UTI_Codec.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KS7_WIDE_SPAN_MASK 1
#endif

using namespace BSS::UTI;

namespace {

constexpr int32_t kMaxDescriptors = 4096;
constexpr int32_t kMaxCompound = 242;

// Size of a value of a fixed-size key type by the type (0..31), 0 for the others.
constexpr struct KeySizesT {
    int8_t of[32] = {};
    constexpr KeySizesT() {
        of[3] = of[5] = of[6] = of[23] = 4;
        of[4] = of[10] = 2;
        of[7] = 8;
        of[9] = 6;
        of[21] = of[22] = 1;
    }
} kKeySizes;
int32_t FixedSize(uint8_t t) { return t < 32 ? kKeySizes.of[t] : 0; }

int Sign(int64_t v) { return (v > 0) - (v < 0); }

int CompareCounted(const uint8_t* a, const uint8_t* b) {
    int la = a[0], lb = b[0];
    int n = la < lb ? la : lb;
    for (int i = 1; i <= n; ++i)
        if (a[i] != b[i]) return int(a[i]) - int(b[i]);
    return la - lb;
}

int CompareStricmp(const char* a, const char* b) {
    for (;; ++a, ++b) {
        int ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z') ca += 'a' - 'A';
        if (cb >= 'A' && cb <= 'Z') cb += 'a' - 'A';
        if (ca != cb || ca == 0) return ca - cb;
    }
}

// Compares two values of a simple key type (no compound).
[[gnu::always_inline]] inline int CompareSimple(KS7_TABLE* t, uint8_t type, const uint8_t* a, const uint8_t* b) {
    switch (type) {
    case 0: return KS7_StrCmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
    case 1: return CompareStricmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
    case 24:
        return KS7_CompareNatural(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
    case 2: case 8: case 16: case 17: case 18: case 19: case 20: return CompareCounted(a, b);
    case 3: case 5: return Sign(int64_t(DecodeI32(a)) - DecodeI32(b));
    case 4: return Sign(int64_t(DecodeI16(a)) - DecodeI16(b));
    case 10: return Sign(int64_t(DecodeU16(a)) - DecodeU16(b));
    case 21: return Sign(int64_t(DecodeI8(a)) - DecodeI8(b));
    case 22: return Sign(int64_t(a[0]) - b[0]);
    case 23: return Sign(int64_t(DecodeU32(a)) - int64_t(DecodeU32(b)));
    case 6: {
        float x = DecodeF32(a), y = DecodeF32(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case 7: {
        double x = DecodeF64(a), y = DecodeF64(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case 9:
        for (int i = 0; i < 6; ++i)
            if (a[i] != b[i]) return int(a[i]) - int(b[i]);
        return 0;
    default:
        if (t) {
            t->lastStatus = -1;
            t->stickyError = 1;
        }
        return 0;
    }
}

// Size of one segment value inside a compound value, or -1 when it runs past remain bytes.
int32_t SegmentSize(uint8_t type, const uint8_t* v, int32_t remain) {
    return KS7_FieldSizeBounded(type == 8 ? 2 : type, v, remain);
}

int CompareCompound(KS7_TABLE* t, int32_t keyNo, const uint8_t* a, const uint8_t* b) {
    const KS7_SEGMENT* seg = (t && keyNo >= 0 && keyNo < 16) ? t->segments[keyNo] : nullptr;
    if (!seg) return CompareCounted(a, b);
    int32_t ra = a[0], rb = b[0];
    const uint8_t* pa = a + 1;
    const uint8_t* pb = b + 1;
    for (int i = 0; i < 243 && seg[i].type != 31; ++i) {
        if (ra <= 0 || rb <= 0) return 0;
        uint8_t st = seg[i].type;
        // A fixed-size segment (most are) has its size without a walk of the value.
        const int32_t fixed = FixedSize(st);
        int32_t sa, sb;
        if (fixed > 0) {
            sa = fixed <= ra ? fixed : -1;
            sb = fixed <= rb ? fixed : -1;
        } else {
            sa = SegmentSize(st, pa, ra);
            sb = SegmentSize(st, pb, rb);
        }
        int c;
        if (sa < 0 || sb < 0) {
            // A cut value: compare the bytes that are there.
            int32_t n = (ra < rb ? ra : rb);
            c = std::memcmp(pa, pb, size_t(n));
            if (c == 0) return 0;
            c = c < 0 ? -1 : 1;
        } else {
            c = CompareSimple(t, st == 8 ? 2 : st, pa, pb);
        }
        if (c != 0) return seg[i].descending ? -c : c;
        if (sa < 0 || sb < 0) return 0;
        pa += sa;
        pb += sb;
        ra -= sa;
        rb -= sb;
    }
    return 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a digit run as _atoi64 does, saturating.
int64_t ReadRun(const char*& p, int32_t& len) {
    int64_t v = 0;
    len = 0;
    bool sat = false;
    while (IsDigit(*p)) {
        int d = *p - '0';
        // v * 10 + d > INT64_MAX, without a division per digit.
        constexpr int64_t kTenth = INT64_MAX / 10;
        constexpr int kLastDigit = int(INT64_MAX % 10);
        if (!sat && (v > kTenth || (v == kTenth && d > kLastDigit))) sat = true;
        if (!sat) v = v * 10 + d;
        ++p;
        ++len;
    }
    return sat ? INT64_MAX : v;
}

uint8_t Letter(const KS7_FIELD& d) { return d.type & 0x7F; }
bool NeverStored(const KS7_FIELD& d) { return (d.type & 0x80) != 0; }
bool FeedsKey(const KS7_FIELD& d) { return d.keyType != 'N'; }

// Stored size of a value by its field's type letter: the fixed sizes, 0 for a letter
// without a value of its own ('X', 'E', unknown letters), and for a text and a block, whose
// sizes the image tells, kText and kBlock.
constexpr int8_t kText = -1, kBlock = -2;
constexpr struct LetterSizesT {
    int8_t of[128] = {};
    constexpr LetterSizesT() {
        set("CN", 1);
        set("D", 8);
        set("FILP", 4);
        set("HU", 2);
        set("M", 6);
        set("S", kText);
        set("B", kBlock);
    }
    constexpr void set(const char* letters, int8_t size) {
        for (; *letters; ++letters) of[static_cast<unsigned char>(*letters)] = size;
    }
} kLetterSizes;
int32_t LetterSize(uint8_t letter) { return kLetterSizes.of[letter & 0x7F]; }

int32_t ValueSize(const KS7_FIELD& d) { return std::max(LetterSize(d.type), 0); }

// The size bytes at in to v (sizeof(W) <= size <= 2 * sizeof(W)) as two words of W, the
// second over the first's end where they overlap: two loads and two stores, no call.
template <class W>
inline void MoveTwoWords(uint8_t* v, const uint8_t* in, size_t size) {
    W a, b;
    std::memcpy(&a, in, sizeof a);
    std::memcpy(&b, in + size - sizeof b, sizeof b);
    std::memcpy(v, &a, sizeof a);
    std::memcpy(v + size - sizeof b, &b, sizeof b);
}

// The native value of a fixed-size field (size 1, 2, 4, 6 or 8) from its stored bytes:
// integers and reals are stored little-endian, a 6-byte value as it is. On a little-endian
// processor both are the bytes themselves, moved as two (overlapping) words of a constant
// size instead of a call.
inline void MoveFixed(uint8_t* v, const uint8_t* in, int32_t size) {
    if constexpr (std::endian::native == std::endian::little) {
        if (size >= 4) {
            MoveTwoWords<uint32_t>(v, in, size_t(size));
        } else if (size >= 2) {
            uint16_t a;
            std::memcpy(&a, in, 2);
            std::memcpy(v, &a, 2);
        } else if (size == 1) {
            v[0] = in[0];
        }
    } else {
        switch (size) {
        case 2: { const uint16_t x = DecodeU16(in); std::memcpy(v, &x, 2); break; }
        case 4: { const uint32_t x = DecodeU32(in); std::memcpy(v, &x, 4); break; }
        case 8: { const uint64_t x = DecodeU64(in); std::memcpy(v, &x, 8); break; }
        default: std::memcpy(v, in, size_t(size)); break;
        }
    }
}

// Writes a stored text into v (not null), cut to the field and ended by zeros. The first
// `cleared` bytes of v are zero already (a decode plan's mask cleared them), so only what lies
// behind them and behind the stored text is cleared.
inline void PutStoredTextCleared(const KS7_FIELD& f, uint8_t* v, uint32_t cleared, const uint8_t* in,
                                 int32_t storedLen) {
    if (!f.length) return;
    int32_t take = storedLen - 1;
    if (take > f.length - 1) take = f.length - 1;
    if (take >= 4 && take <= 16) {
        // A point id with its classes, the most texts: two words each way, the second over
        // the first's end where they overlap, instead of a call.
        if (take >= 8) MoveTwoWords<uint64_t>(v, in, size_t(take));
        else MoveTwoWords<uint32_t>(v, in, size_t(take));
    } else if (take > 0) {
        std::memcpy(v, in, size_t(take));
    } else {
        take = 0;
    }
    const uint32_t zeroFrom = std::max(uint32_t(take), cleared);
    if (zeroFrom < f.length) std::memset(v + zeroFrom, 0, f.length - zeroFrom);
}

// Writes the value of a stored field (letter size `size`, stored bytes in, storedLen of them)
// into v (null: the field has no value; a block then gets its stored length).
inline void PutStored(KS7_FIELD& f, uint8_t* v, int32_t size, const uint8_t* in, int32_t storedLen) {
    if (size > 0) {
        if (v) MoveFixed(v, in, size);
    } else if (size == kBlock) {
        if (v) {
            // A stored count beyond the field's capacity is cut to the capacity.
            const int32_t take = storedLen < f.length ? storedLen : f.length;
            if (take > 0) std::memcpy(v, in, size_t(take));
            f.length = uint16_t(take);
        } else {
            f.length = uint16_t(storedLen);
        }
    } else if (size == kText && v) {
        PutStoredTextCleared(f, v, 0, in, storedLen);
    }
}

// Sixteen bytes at any address, as one vector.
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
[[gnu::always_inline]] inline Bytes16 SixteenAt(const uint8_t* p) {
    Bytes16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The blocks a list decoded through a decode plan may have.
constexpr int32_t kPlannedBlocks = 8;

#if defined(KS7_WIDE_SPAN_MASK)
// SaveAndKeepMasked thirty-two bytes at a time, for processors with 256-bit integer vectors
// (chosen at run time), for spans of at least thirty-two bytes: the last thirty-two loaded
// before the pass and put after it over the ones before, as below.
template <bool kSave>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void SaveAndKeepMaskedThirtyTwo(
    uint8_t* span, const uint8_t* keep, uint8_t* saved, size_t i) {
    using V = __m256i;
    const V b = _mm256_loadu_si256(reinterpret_cast<const V*>(span + i));
    if constexpr (kSave) _mm256_storeu_si256(reinterpret_cast<V*>(saved + i), b);
    _mm256_storeu_si256(reinterpret_cast<V*>(span + i),
                        _mm256_and_si256(b, _mm256_loadu_si256(reinterpret_cast<const V*>(keep + i))));
}
template <bool kSave>
__attribute__((target("avx2"))) void SaveAndKeepMaskedWide(uint8_t* span, const uint8_t* keep, uint32_t size,
                                                           uint8_t* saved) {
    using V = __m256i;
    const size_t last = size - 32;
    const V tail = _mm256_loadu_si256(reinterpret_cast<const V*>(span + last));
    // Two vectors a turn, then one, at one index into the three (a point's span takes some seven).
    const size_t whole = size & ~size_t(31);
    size_t i = 0;
    for (; i + 64 <= whole; i += 64) {
        SaveAndKeepMaskedThirtyTwo<kSave>(span, keep, saved, i);
        SaveAndKeepMaskedThirtyTwo<kSave>(span, keep, saved, i + 32);
    }
    if (i != whole) SaveAndKeepMaskedThirtyTwo<kSave>(span, keep, saved, i);
    if (size % 32) {
        const V k = _mm256_loadu_si256(reinterpret_cast<const V*>(keep + last));
        if constexpr (kSave) _mm256_storeu_si256(reinterpret_cast<V*>(saved + last), tail);
        _mm256_storeu_si256(reinterpret_cast<V*>(span + last), _mm256_and_si256(tail, k));
    }
}
bool HasWideSpanMask() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
bool g_wideSpanMask = HasWideSpanMask();
#endif

// saved[i] = span[i] (kSave; else saved is not used), then span[i] &= keep[i], for the size
// bytes in one pass, sixteen at a time (the last sixteen, when size is no multiple of
// sixteen, loaded before the pass and put after it over the ones before, so that both keep
// what the span held); thirty-two at a time where the processor has them and the span is as
// long.
template <bool kSave = true>
inline void SaveAndKeepMasked(uint8_t* span, const uint8_t* keep, uint32_t size, uint8_t* saved) {
#if defined(KS7_WIDE_SPAN_MASK)
    if (size >= 32 && g_wideSpanMask) return SaveAndKeepMaskedWide<kSave>(span, keep, size, saved);
#endif
    const auto put = [](uint8_t* p, Bytes16 v) { std::memcpy(p, &v, sizeof v); };
    if (size < 16) {
        for (uint32_t i = 0; i < size; ++i) {
            if constexpr (kSave) saved[i] = span[i];
            span[i] &= keep[i];
        }
        return;
    }
    const auto sixteen = [&](uint32_t i) {
        const Bytes16 b = SixteenAt(span + i);
        if constexpr (kSave) put(saved + i, b);
        put(span + i, b & SixteenAt(keep + i));
    };
    const uint32_t last = size - 16;
    const Bytes16 tail = SixteenAt(span + last);
    // Four vectors a turn where they fit (a point's span is some twenty), then one at a time.
    uint32_t i = 0;
    for (; i + 64 <= size; i += 64) {
        sixteen(i);
        sixteen(i + 16);
        sixteen(i + 32);
        sixteen(i + 48);
    }
    for (; i + 16 <= size; i += 16) sixteen(i);
    if (size % 16) {
        if constexpr (kSave) put(saved + last, tail);
        put(span + last, tail & SixteenAt(keep + last));
    }
}

// Clears the fields [from, to) of a decode that the image does not store. A text is cleared
// whole: callers copy fixed-width texts (a locator's extension) by their size, and a shorter
// stored text must not leave an earlier record's bytes. A block not stored keeps its
// descriptor. Each size is a case of its own, so that each clear is one or two stores.
inline void ClearUnstored(KS7_FIELD* d, int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i) {
        const KS7_FIELD& f = d[i];
        auto* const v = static_cast<uint8_t*>(f.value);
        if (!v) continue;
        switch (LetterSize(f.type)) {
        case 1: v[0] = 0; break;
        case 2: std::memset(v, 0, 2); break;
        case 4: std::memset(v, 0, 4); break;
        case 6: std::memset(v, 0, 6); break;
        case 8: std::memset(v, 0, 8); break;
        case kText:
            if (f.length) std::memset(v, 0, f.length);
            break;
        default: break;
        }
    }
}

// The clears of a decode into a list of fixed shapes, made once for the list as it stands:
// the values of its fixed-size and text fields (the bytes a decode writes, whether the
// image stores the field or not) merged into runs of adjacent bytes. A decode through it
// clears the runs, then writes the stored fields over them: the same bytes as a clear or
// write of each field in turn, since no two of those values share a byte and no block is
// written (the plan is made only for lists whose blocks have no value). The list's
// descriptors are kept whole: a decode takes the plan only while they are unchanged.
struct ClearPlanT {
    static constexpr int32_t kMax = 64;
    int32_t n = -1;   // descriptors; -1: none
    bool usable = false;
    KS7_FIELD fields[kMax];
    struct RunT {
        uint8_t* at;
        uint32_t size;
    };
    RunT runs[kMax];
    int32_t runCount = 0;

    bool Matches(const KS7_FIELD* d, int32_t count) const {
        return n == count && std::memcmp(fields, d, sizeof(KS7_FIELD) * size_t(count)) == 0;
    }
    void Make(const KS7_FIELD* d, int32_t count) {
        ++KS7_TreeCounters().decodePlans;
        n = count;
        std::memcpy(fields, d, sizeof(KS7_FIELD) * size_t(count));
        usable = false;
        runCount = 0;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t size = LetterSize(d[i].type);
            auto* const v = static_cast<uint8_t*>(d[i].value);
            if (!v) continue;
            if (size == kBlock) return;   // a block's value: not for a plan
            const uint32_t bytes = size > 0 ? uint32_t(size) : size == kText ? d[i].length : 0;
            if (bytes) runs[runCount++] = RunT{v, bytes};
        }
        std::sort(runs, runs + runCount, [](const RunT& a, const RunT& b) { return a.at < b.at; });
        int32_t merged = 0;
        for (int32_t i = 0; i < runCount; ++i) {
            if (merged > 0) {
                RunT& last = runs[merged - 1];
                if (runs[i].at < last.at + last.size) return;   // values that share bytes
                if (runs[i].at == last.at + last.size) {
                    last.size += runs[i].size;
                    continue;
                }
            }
            runs[merged++] = runs[i];
        }
        runCount = merged;
        usable = true;
    }
    void Clear() const {
        for (int32_t i = 0; i < runCount; ++i) std::memset(runs[i].at, 0, runs[i].size);
    }
};

// The plans of the lists decoded last on this thread (a read and the record it looks up go
// through two lists at most).
ClearPlanT* PlanFor(const KS7_FIELD* d, int32_t n) {
    if (n < 0 || n > ClearPlanT::kMax) return nullptr;
    thread_local ClearPlanT plans[2];
    thread_local uint32_t next = 0;
    for (ClearPlanT& p : plans)
        if (p.Matches(d, n)) return p.usable ? &p : nullptr;
    ClearPlanT& p = plans[next++ % 2];
    p.Make(d, n);
    return p.usable ? &p : nullptr;
}

bool IsEmpty(const KS7_FIELD& d) {
    if (!d.value) return true;
    const auto* v = static_cast<const uint8_t*>(d.value);
    switch (Letter(d)) {
    case 'B': return d.length < 1;
    case 'C': case 'N': return v[0] == 0;
    case 'D': { double x; std::memcpy(&x, v, 8); return x == 0.0; }
    case 'F': { float x; std::memcpy(&x, v, 4); return x == 0.0f; }
    case 'I': case 'L': case 'P': { int32_t x; std::memcpy(&x, v, 4); return x == 0; }
    case 'H': case 'U': { uint16_t x; std::memcpy(&x, v, 2); return x == 0; }
    case 'M': for (int i = 0; i < 6; ++i) if (v[i]) return false; return true;
    case 'S': return d.length == 0 || v[0] == 0;
    default: return true;
    }
}

// Writes the stored form of a fixed-size value from the caller's native field.
void EncodeFixed(const KS7_FIELD& d, uint8_t* out) {
    const auto* v = static_cast<const uint8_t*>(d.value);
    switch (Letter(d)) {
    case 'C': case 'N': out[0] = v[0]; break;
    case 'D': { double x; std::memcpy(&x, v, 8); EncodeF64(out, x); break; }
    case 'F': { float x; std::memcpy(&x, v, 4); EncodeF32(out, x); break; }
    case 'I': case 'L': case 'P': { int32_t x; std::memcpy(&x, v, 4); EncodeI32(out, x); break; }
    case 'H': case 'U': { uint16_t x; std::memcpy(&x, v, 2); EncodeU16(out, x); break; }
    case 'M': std::memcpy(out, v, 6); break;
    default: break;
    }
}

size_t BoundedStrlen(const void* p, size_t cap) {
    // Key strings are mostly short: a plain loop finds their end before a call would; one of
    // eight to sixteen bytes is tested as two words within them (a little-endian machine),
    // the first eight bytes and the last eight, whose lowest zero flag is the end.
    const auto* s = static_cast<const uint8_t*>(p);
    if constexpr (std::endian::native == std::endian::little) {
        if (cap >= 8 && cap <= 16) {
            constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x80 * kOnes;
            uint64_t w;
            std::memcpy(&w, s, sizeof w);
            if (const uint64_t m = (w - kOnes) & ~w & kHighs) return size_t(std::countr_zero(m) / 8);
            std::memcpy(&w, s + cap - 8, sizeof w);
            const uint64_t m = (w - kOnes) & ~w & kHighs;
            return m ? cap - 8 + size_t(std::countr_zero(m) / 8) : cap;
        }
    }
    size_t head = cap < 16 ? cap : 16;
    for (size_t n = 0; n < head; ++n)
        if (s[n] == 0) return n;
    if (cap == head) return cap;
    const void* z = std::memchr(s + head, 0, cap - head);
    return z ? size_t(static_cast<const uint8_t*>(z) - s) : cap;
}

// BoundedStrlen of a text with at least sixteen bytes readable from s once cap is sixteen or
// more (a stored text within the image, a caller's text of that capacity): its first sixteen
// tested as one vector compare (a point id and its classes end there), the rest as
// BoundedStrlen tests them.
[[gnu::always_inline]] inline size_t StoredTextLength(const uint8_t* s, size_t cap) {
#if defined(__SSE2__)
    if (cap >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const unsigned zeros = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
        if (zeros) return size_t(std::countr_zero(zeros));
    }
#endif
    return BoundedStrlen(s, cap);
}

using ImageMapT = KS7_IMAGEMAP;

// Walks the stored fields of an image in their order, each checked against the descriptors
// (positions ascending and below n, values within the image, a text ending in time), and
// hands each to put(position, offset of its value, its length): 0, or -20 for a damaged
// image (put may have seen the fields before the damage). Positions and lengths are read
// where they lie, each after one check of the bytes left.
// sizeOf(position): the letter size of the field at a position below n.
template <class SizeOfT, class PutT>
int32_t WalkImageSized(const uint8_t* image, int32_t len, int32_t n, SizeOfT&& sizeOf, PutT&& put) {
    if (len < 7) return KS7_ERR_IMAGE;
    int32_t o = 5;   // the next byte to read
    int32_t last = -1;
    // The positions rise and stay below n, so the walk ends within n + 1 headers.
    for (;;) {
        if (len - o < 2) return KS7_ERR_IMAGE;
        const int32_t pos = DecodeU16(image + o);
        o += 2;
        if (pos == 0xFFFF) return 0;
        if (pos <= last || pos >= n) return KS7_ERR_IMAGE;
        last = pos;
        int32_t vlen = sizeOf(pos);
        if (vlen < 0) {   // a text or a block: the image tells its size (fixed sizes are the most)
            if (vlen == kBlock) {
                if (len - o < 2) return KS7_ERR_IMAGE;
                vlen = DecodeU16(image + o);
                o += 2;
            } else {
                const size_t left = size_t(len - o);
                const size_t s = StoredTextLength(image + o, left);
                if (s >= left) return KS7_ERR_IMAGE;
                vlen = int32_t(s + 1);
            }
        }
        if (vlen > len - o) return KS7_ERR_IMAGE;
        put(pos, o, vlen);
        o += vlen;
    }
}

template <class PutT>
int32_t WalkImage(const uint8_t* image, int32_t len, const KS7_FIELD* d, int32_t n, PutT&& put) {
    return WalkImageSized(image, len, n, [d](int32_t pos) { return LetterSize(d[pos].type); }, put);
}

int32_t MapImage(const uint8_t* image, int32_t len, const KS7_FIELD* d, int32_t n, ImageMapT& m) {
    m.off.assign(size_t(n), -1);
    m.len.assign(size_t(n), 0);
    return WalkImage(image, len, d, n, [&](int32_t pos, int32_t at, int32_t vlen) {
        m.off[size_t(pos)] = at;
        m.len[size_t(pos)] = vlen;
    });
}

// The stored fields of an image in position order, as a decode takes them.
struct StoredFieldsT {
    struct FieldT {
        int32_t pos, off, len;
    };
    // Up to 64 stored fields without the heap (every record format of the store).
    FieldT small[64];
    std::vector<FieldT> big;
    FieldT* at = small;
    int32_t count = 0;
    int32_t Map(const uint8_t* image, int32_t len, const KS7_FIELD* d, int32_t n) {
        if (n > int32_t(std::size(small))) {
            big.resize(size_t(n));
            at = big.data();
        }
        return WalkImage(image, len, d, n, [&](int32_t pos, int32_t off, int32_t vlen) {
            at[count++] = FieldT{pos, off, vlen};
        });
    }
};

// Key form of one field value, from either the caller's field or a stored value. A stored
// text's length is the one its image's map gives (the map of an encode or of a walk over the
// image): its bytes up to the first zero and that zero, so the text is not searched again.
int32_t KeyOfValue(const KS7_FIELD& f, const uint8_t* stored, int32_t storedLen, bool fromImage,
                   uint8_t* out, int32_t maxString) {
    uint8_t letter = Letter(f);
    if (letter == 'S') {
        const char* s = fromImage ? reinterpret_cast<const char*>(stored)
                                  : static_cast<const char*>(f.value);
        size_t n = fromImage ? size_t(storedLen > 0 ? storedLen - 1 : 0) : s ? BoundedStrlen(s, f.length) : 0;
        if (int32_t(n) > maxString) n = size_t(maxString);
        if (n) std::memcpy(out, s, n);
        out[n] = 0;
        return int32_t(n + 1);
    }
    if (letter == 'B') {
        const uint8_t* v = fromImage ? stored : static_cast<const uint8_t*>(f.value);
        int32_t n = fromImage ? storedLen : f.length;
        if (n > maxString) n = maxString;
        if (n < 0) n = 0;
        out[0] = uint8_t(n);
        if (n && v) std::memcpy(out + 1, v, size_t(n));
        return n + 1;
    }
    int32_t sz = ValueSize(f);
    if (fromImage)
        std::memcpy(out, stored, size_t(sz));
    else
        EncodeFixed(f, out);
    return sz;
}

// Builds a compound key value from the fields its segments name.
int32_t BuildCompound(KS7_TABLE* t, const KS7_FIELD* d, int32_t n, int32_t keyNo,
                      const ImageMapT* m, const uint8_t* image, uint8_t* out) {
    const KS7_SEGMENT* seg = (keyNo >= 0 && keyNo < 16) ? t->segments[keyNo] : nullptr;
    if (!seg) return KS7_ERR_SEGMENTS;
    int32_t len = 0;
    uint8_t tmp[256];
    for (int i = 0; seg[i].type != 31; ++i) {
        if (i >= 243) return KS7_ERR_SEGMENTS;
        if (seg[i].type > 24) return KS7_ERR_SEGMENTS;
        if (int64_t(seg[i].field) >= n) return KS7_ERR_NO_FIELD;
        const KS7_FIELD& f = d[seg[i].field];
        int32_t maxLen = seg[i].maxLen ? seg[i].maxLen : kMaxCompound;
        int32_t sz;
        if (m && m->off[seg[i].field] < 0) {
            // A field the image does not hold: its segment is the zero value of its size.
            sz = (KS7_IsStringKeyType(seg[i].type) || KS7_IsCountedKeyType(seg[i].type)) ? 1 : FixedSize(seg[i].type);
            if (Letter(f) != 'S' && Letter(f) != 'B' && sz == 0) sz = ValueSize(f);
            if (len + sz >= kMaxCompound) return KS7_ERR_TOO_LONG;
            std::memset(out + 1 + len, 0, size_t(sz));
            len += sz;
            continue;
        }
        if (m && Letter(f) != 'S' && Letter(f) != 'B') {
            // A value of a fixed size: its stored bytes, as KeyOfValue gives them, put in place.
            sz = ValueSize(f);
            if (len + sz >= kMaxCompound) return KS7_ERR_TOO_LONG;
            std::memcpy(out + 1 + len, image + m->off[seg[i].field], size_t(sz));
            len += sz;
            continue;
        }
        if (m) {
            const int32_t off = m->off[seg[i].field];
            sz = KeyOfValue(f, image + off, m->len[seg[i].field], true, tmp, maxLen < 241 ? maxLen : 241);
        } else {
            if (!f.value) return KS7_ERR_NO_FIELD;
            sz = KeyOfValue(f, nullptr, 0, false, tmp, maxLen < 241 ? maxLen : 241);
        }
        if (len + sz >= kMaxCompound) return KS7_ERR_TOO_LONG;
        std::memcpy(out + 1 + len, tmp, size_t(sz));
        len += sz;
    }
    out[0] = uint8_t(len);
    return 0;
}

}  // namespace

int32_t KS7_FieldSize(uint8_t type, const void* value) {
    if (!value) return 0;
    return KS7_FieldSizeBounded(type, static_cast<const uint8_t*>(value), 0x7FFFFFFF);
}

int32_t KS7_FieldSizeBounded(uint8_t type, const uint8_t* v, int32_t limit) {
    if (!v) return 0;
    type &= 31;
    if (limit < 0) return -1;
    if (KS7_IsStringKeyType(type)) {
        size_t n = BoundedStrlen(v, size_t(limit));
        return int32_t(n) < limit ? int32_t(n + 1) : -1;
    }
    if (KS7_IsCountedKeyType(type)) {
        if (limit < 1) return -1;
        int32_t n = v[0] + 1;
        return n <= limit ? n : -1;
    }
    int32_t n = FixedSize(type);
    return n <= limit ? n : -1;
}

int32_t KS7_CompareNatural(const char* a, const char* b) {
    // The texts' common prefix first (keys of one leaf share most of theirs): the walk below
    // passes it in step on both, its runs of digits equal in digits and length. A difference
    // at no digit on either side (a run just before it ends there on both) is decided by its
    // characters as the walk decides it; one inside runs of digits by its first differing
    // digit when both runs are of one length up to 18 digits; else the walk starts at the run.
    size_t i = 0;
    while (a[i] == b[i] && a[i] != 0) ++i;
    if (!IsDigit(a[i]) && !IsDigit(b[i]))
        return int32_t(static_cast<int8_t>(a[i])) - int32_t(static_cast<int8_t>(b[i]));
    size_t run = i;
    while (run > 0 && IsDigit(a[run - 1])) --run;
    if (IsDigit(a[i]) && IsDigit(b[i])) {
        size_t ea = i + 1, eb = i + 1;
        while (IsDigit(a[ea])) ++ea;
        while (IsDigit(b[eb])) ++eb;
        if (ea == eb && ea - run <= 18) return a[i] < b[i] ? -1 : 1;
    }
    a += run;
    b += run;
    for (;;) {
        if (*a == 0) return 0 - int32_t(static_cast<int8_t>(*b));
        if (*b == 0) return int32_t(static_cast<int8_t>(*a)) - int32_t(static_cast<int8_t>(*b));
        if (IsDigit(*a) && IsDigit(*b)) {
            // Runs of one length up to 18 digits cannot saturate: their numeric order is the
            // order of their digits, and equal digits mean equal value and length.
            const char* ea = a;
            const char* eb = b;
            while (IsDigit(*ea)) ++ea;
            while (IsDigit(*eb)) ++eb;
            if (ea - a == eb - b && ea - a <= 18) {
                int c = std::memcmp(a, b, size_t(ea - a));
                if (c != 0) return c < 0 ? -1 : 1;
                a = ea;
                b = eb;
                continue;
            }
            int32_t la, lb;
            int64_t na = ReadRun(a, la), nb = ReadRun(b, lb);
            if (na != nb) return na < nb ? -1 : 1;
            if (la != lb) return la > lb ? -1 : 1;
            continue;
        }
        if (*a != *b) return int32_t(static_cast<int8_t>(*a)) - int32_t(static_cast<int8_t>(*b));
        ++a;
        ++b;
    }
}

int32_t KS7_KeyCompare(KS7_TABLE* t, int32_t keyNo, uint8_t type, const void* a, const void* b) {
    type &= 31;
    const auto* pa = static_cast<const uint8_t*>(a);
    const auto* pb = static_cast<const uint8_t*>(b);
    if (type == 8) return CompareCompound(t, keyNo, pa, pb);
    return CompareSimple(t, type, pa, pb);
}

void KS7_KeySuccessor(KS7_TABLE*, int32_t, uint8_t type, uint8_t* v) {
    type &= 31;
    if (KS7_IsStringKeyType(type)) {
        size_t n = BoundedStrlen(v, 254);
        v[n] = 1;
        v[n + 1] = 0;
        return;
    }
    if (KS7_IsCountedKeyType(type)) {
        if (v[0] < 254) {
            v[v[0] + 1] = 0;
            ++v[0];
        }
        return;
    }
    switch (type) {
    case 3: case 5: { int32_t x = DecodeI32(v); if (x < INT32_MAX) EncodeI32(v, x + 1); break; }
    case 23: { uint32_t x = DecodeU32(v); if (x < UINT32_MAX) EncodeU32(v, x + 1); break; }
    case 4: { int16_t x = DecodeI16(v); if (x < INT16_MAX) EncodeI16(v, int16_t(x + 1)); break; }
    case 10: { uint16_t x = DecodeU16(v); if (x < UINT16_MAX) EncodeU16(v, uint16_t(x + 1)); break; }
    case 21: { int8_t x = DecodeI8(v); if (x < INT8_MAX) EncodeI8(v, int8_t(x + 1)); break; }
    case 22: if (v[0] < 255) ++v[0]; break;
    case 6: EncodeF32(v, DecodeF32(v) + 1.0f); break;
    case 7: EncodeF64(v, DecodeF64(v) + 1.0); break;
    case 9:
        for (int i = 5; i >= 0; --i)
            if (++v[i] != 0) break;
        break;
    default: break;
    }
}

int32_t KS7_DescriptorCount(const KS7_FIELD* d) {
    if (!d) return -1;
    for (int32_t i = 0; i < kMaxDescriptors; ++i)
        if (Letter(d[i]) == 'E') return i;
    return -1;
}

uint16_t KS7_DescriptorSignature(const KS7_FIELD* d) {
    uint16_t h = 0;
    int32_t n = KS7_DescriptorCount(d);
    for (int32_t i = 0; i < n; ++i) {
        h = uint16_t(Letter(d[i]) + h);
        h = uint16_t(2 * h + int8_t(d[i].keyType));
        h = uint16_t(2 * h + int8_t(d[i].dup));
        h = uint16_t(2 * h + int8_t(d[i].keyNo));
        h = uint16_t(2 * h);
    }
    return h;
}

uint16_t KS7_ImageChecksum(const uint8_t* image, int32_t len, bool asSigned) {
    // s = 2 (s + b) in 16 bits doubles every earlier byte's share once per later byte, so a
    // byte followed by 15 or more bytes has shifted out of the word: the sum of the last 16
    // bytes is the sum of them all.
    // The byte j places before the end thus counts 2^j times: with 16 bytes behind offset 4,
    // the last 16 are weighed at once (the first of them by 2^16, nothing).
#if defined(__SSE2__)
    if (len >= 20) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(image + len - 16));
        const __m128i high = asSigned ? _mm_cmpgt_epi8(_mm_setzero_si128(), v) : _mm_setzero_si128();
        const __m128i first = _mm_mullo_epi16(_mm_unpacklo_epi8(v, high),
                                              _mm_setr_epi16(0, short(0x8000), 0x4000, 0x2000, 0x1000, 0x800, 0x400, 0x200));
        const __m128i last = _mm_mullo_epi16(_mm_unpackhi_epi8(v, high), _mm_setr_epi16(0x100, 0x80, 0x40, 0x20, 0x10, 8, 4, 2));
        __m128i sum = _mm_add_epi16(first, last);
        sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 8));
        sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 4));
        sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 2));
        return uint16_t(_mm_cvtsi128_si32(sum));
    }
#endif
    uint16_t s = 0;
    for (int32_t i = std::max(4, len - 16); i < len; ++i) {
        int32_t b = asSigned ? int32_t(int8_t(image[i])) : int32_t(image[i]);
        s = uint16_t(2 * (s + b));
    }
    return s;
}

namespace {
// The type letters a descriptor may carry (bit 7 masked).
constexpr struct LettersT {
    bool ok[128] = {};
    constexpr LettersT() {
        for (const char* c = "ESBMXICNHULPFD"; *c; ++c) ok[uint8_t(*c)] = true;
    }
} kLetters;
}  // namespace

namespace {
// The rules of a write on one field's capacity and value: what a key or an image can hold,
// and a text that ends within its capacity.
int32_t LengthRule(const KS7_FIELD& f) {
    if (f.length > KS7_MAX_RECORD || (FeedsKey(f) && f.length > kMaxCompound)) return KS7_ERR_FIELD_LEN;
    if (Letter(f) == 'S' && f.value && f.length > 0 && BoundedStrlen(f.value, f.length) >= f.length)
        return KS7_ERR_TOO_LONG;
    return 0;
}
}  // namespace

int32_t KS7_ValidateFields(KS7_TABLE* t, const KS7_FIELD* d, bool lengthRules) {
    uint16_t signature;
    return KS7_ValidateFieldsSigned(t, d, lengthRules, &signature);
}

int32_t KS7_ValidateFieldsSigned(KS7_TABLE* t, const KS7_FIELD* d, bool lengthRules, uint16_t* signature) {
    int32_t n = KS7_DescriptorCount(d);
    if (n < 0) return KS7_ERR_FIELD_TYPE;
    uint16_t h = 0;
    for (int32_t i = 0; i < n; ++i) {
        const KS7_FIELD& f = d[i];
        uint8_t l = Letter(f);
        // The signature of KS7_DescriptorSignature, in the same walk.
        h = uint16_t(l + h);
        h = uint16_t(2 * h + int8_t(f.keyType));
        h = uint16_t(2 * h + int8_t(f.dup));
        h = uint16_t(2 * h + int8_t(f.keyNo));
        h = uint16_t(2 * h);
        bool ok = kLetters.ok[l];
        if ((l == 'C' || l == 'N' || l == 'P') && NeverStored(f)) ok = false;
        if (!ok) return KS7_ERR_FIELD_TYPE;
        // A key number without a key type (22 and above) matches no key type byte.
        bool known = f.keyNo < sizeof t->keyTypes;
        uint8_t kt = known ? t->keyTypes[f.keyNo] : 0;
        if (!((known && f.keyType == kt) || f.keyType == 'N' || f.keyType == 'E' ||
              (known && f.keyType == 'S' && kt == 0)))
            return KS7_ERR_KEY_TYPE;
        if (f.dup != 'D' && f.dup != 'U' && f.dup != 'N') return KS7_ERR_DUP_LETTER;
        if (lengthRules)
            if (int32_t r = LengthRule(f); r != 0) return r;
        if (f.keyNo > 15) return KS7_ERR_KEY_NO;
    }
    *signature = h;
    return 0;
}

int32_t KS7_CheckFieldLengths(const KS7_FIELD* d, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        if (int32_t r = LengthRule(d[i]); r != 0) return r;
    return 0;
}

void KS7_FieldLengthMasks(const KS7_FIELD* d, int32_t n, uint64_t* keys, uint64_t* texts) {
    *keys = *texts = 0;
    for (int32_t i = 0; i < n && i < 64; ++i) {
        if (FeedsKey(d[i])) *keys |= uint64_t(1) << i;
        if (Letter(d[i]) == 'S') *texts |= uint64_t(1) << i;
    }
}

int32_t KS7_CheckFieldLengthsMasked(const KS7_FIELD* d, int32_t n, uint64_t keys, uint64_t texts) {
    // The capacities' bits together, four fields a turn (no branch but the loop's): no
    // capacity is above them, so bits within the greatest record's size clear every field.
    uint32_t bits = 0;
    int32_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Each descriptor's first eight bytes as one word, its capacity in bits 32-47: one
        // load and one OR a field.
        static_assert(offsetof(KS7_FIELD, length) == 4 && sizeof(KS7_FIELD::length) == 2);
        const auto head = [d](int32_t j) {
            uint64_t w;
            std::memcpy(&w, &d[j], sizeof w);
            return w;
        };
        uint64_t words = 0;
        for (; i + 4 <= n; i += 4) words |= head(i) | head(i + 1) | head(i + 2) | head(i + 3);
        for (; i < n; ++i) words |= head(i);
        bits = uint32_t(words >> 32) & 0xFFFFu;
    } else {
        for (; i + 4 <= n; i += 4) bits |= uint32_t(d[i].length | d[i + 1].length | d[i + 2].length | d[i + 3].length);
        for (; i < n; ++i) bits |= d[i].length;
    }
    uint32_t broken = uint32_t(bits > uint32_t(KS7_MAX_RECORD));
    for (uint64_t m = keys; m != 0; m &= m - 1) broken |= uint32_t(d[__builtin_ctzll(m)].length > kMaxCompound);
    for (uint64_t m = texts; m != 0 && broken == 0; m &= m - 1) {
        const KS7_FIELD& f = d[__builtin_ctzll(m)];
        if (f.value && f.length > 0 && StoredTextLength(static_cast<const uint8_t*>(f.value), f.length) >= f.length)
            broken = 1;
    }
    // A rule broken: the status of the first field that breaks one, as the walk finds it.
    return broken != 0 ? KS7_CheckFieldLengths(d, n) : 0;
}

int32_t KS7_RecordEncode(KS7_TABLE*, uint8_t* image, const KS7_FIELD* d, uint8_t kind,
                         uint32_t size) {
    const int32_t n = KS7_DescriptorCount(d);
    return n < 0 ? -1 : KS7_RecordEncodeKnown(image, d, n, KS7_DescriptorSignature(d), kind, size);
}

namespace {
// The start of an encode of n fields into size bytes: room for the head and the end mark,
// and the map (when given) of fields that went nowhere.
bool EncodeStart(int32_t n, uint32_t size, KS7_IMAGEMAP* map) {
    if (n < 0 || n > 0xFFFE || size < 7) return false;
    if (map) {
        map->off.assign(size_t(n), -1);
        map->len.assign(size_t(n), 0);
    }
    return true;
}

// Where the value of field i went (as MapImage finds it in the image).
inline void Mapped(KS7_IMAGEMAP* map, int32_t i, uint32_t at, uint32_t vlen) {
    if (!map) return;
    map->off[size_t(i)] = int32_t(at);
    map->len[size_t(i)] = int32_t(vlen);
}

// A compound key's field i at o of image (size bytes): its number alone. False when the
// image lacks room.
inline bool EncodeCompound(uint8_t* image, uint32_t& o, uint32_t size, int32_t i, KS7_IMAGEMAP* map) {
    if (uint64_t(o) + 2 + 2 > size) return false;
    EncodeU16(image + o, uint16_t(i));
    o += 2;
    Mapped(map, i, o, 0);
    return true;
}

// Field i (f, of type letter l other than 'X') at o of image (size bytes): its number, a
// block's length, its value. False when the image lacks room.
inline bool EncodeValue(uint8_t* image, uint32_t& o, uint32_t size, const KS7_FIELD& f, int32_t i, uint8_t l,
                        KS7_IMAGEMAP* map) {
    uint32_t vlen;
    if (l == 'B')
        vlen = f.value ? f.length : 0;
    else if (l == 'S')
        vlen = f.value ? uint32_t(StoredTextLength(static_cast<const uint8_t*>(f.value), f.length ? f.length - 1 : 0)) + 1
                       : 1;
    else
        vlen = uint32_t(ValueSize(f));
    if (uint64_t(o) + (2 + (l == 'B' ? 2 : 0) + vlen) + 2 > size) return false;
    EncodeU16(image + o, uint16_t(i));
    o += 2;
    if (l == 'B') {   // a block's value follows its length
        EncodeU16(image + o, uint16_t(vlen));
        o += 2;
    }
    Mapped(map, i, o, vlen);
    if (l == 'B') {
        if (vlen) std::memcpy(image + o, f.value, vlen);
    } else if (l == 'S') {
        if (vlen > 1) std::memcpy(image + o, f.value, vlen - 1);
        image[o + vlen - 1] = 0;
    } else if (f.value) {
        EncodeFixed(f, image + o);
    } else {
        std::memset(image + o, 0, vlen);
    }
    o += vlen;
    return true;
}

// The end of an encode at o: the end mark, the signature, the kind and the checksum. The
// image's length.
int32_t EncodeEnd(uint8_t* image, uint32_t o, uint16_t signature, uint8_t kind) {
    EncodeU16(image + o, 0xFFFF);
    o += 2;
    EncodeU16(image + 0, signature);
    image[4] = kind;
    EncodeU16(image + 2, KS7_ImageChecksum(image, int32_t(o), true));
    return int32_t(o);
}
}  // namespace

namespace {
// Whether an image holds field f (with its value, or as a compound key's number).
bool ImageHolds(const KS7_FIELD& f) {
    if (NeverStored(f)) return false;
    return Letter(f) == 'X' ? FeedsKey(f) : FeedsKey(f) || !IsEmpty(f);
}

// The encode of the n fields of d into image (size bytes); with held, the value of field
// heldField (a block, the last field the image holds) is left out of it and named in *held,
// and the bytes behind it (the end mark) lie at its offset. The length of the whole image.
int32_t EncodeFields(uint8_t* image, const KS7_FIELD* d, int32_t n, uint16_t signature, uint8_t kind,
                     uint32_t size, KS7_IMAGEMAP* map, int32_t heldField = -1, KS7_HELDVALUE* held = nullptr) {
    if (!EncodeStart(n, size, map)) return -1;
    uint32_t o = 5;
    for (int32_t i = 0; i < n; ++i) {
        const KS7_FIELD& f = d[i];
        if (NeverStored(f)) continue;
        const uint8_t l = Letter(f);
        const bool key = FeedsKey(f);
        if (l == 'X') {
            if (key && !EncodeCompound(image, o, size, i, map)) return -1;
            continue;
        }
        if (!key && IsEmpty(f)) continue;
        if (i == heldField) {
            // EncodeValue's block, its value named instead of copied (the same room asked).
            const uint32_t vlen = f.length;
            if (uint64_t(o) + 2 + 2 + vlen + 2 > size) return -1;
            EncodeU16(image + o, uint16_t(i));
            EncodeU16(image + o + 2, uint16_t(vlen));
            o += 4;
            Mapped(map, i, o, vlen);
            *held = KS7_HELDVALUE{static_cast<const uint8_t*>(f.value), int32_t(o), int32_t(vlen)};
            break;   // the last field the image holds
        }
        if (!EncodeValue(image, o, size, f, i, l, map)) return -1;
    }
    if (!held || !held->bytes) return EncodeEnd(image, o, signature, kind);
    // The end mark behind the value, then the head; the checksum weighs the image's last 16
    // bytes (the value's last 14 and the end mark).
    const uint32_t at = uint32_t(held->at), len = uint32_t(held->len);
    EncodeU16(image + at, 0xFFFF);
    EncodeU16(image + 0, signature);
    image[4] = kind;
    uint8_t last[20];
    std::memcpy(last + 4, held->bytes + len - 14, 14);
    EncodeU16(last + 18, 0xFFFF);
    EncodeU16(image + 2, KS7_ImageChecksum(last, int32_t(sizeof last), true));
    return int32_t(at + len + 2);
}

// The last of the n fields d that the image holds, where it is a block value long enough to
// be held out of the image; else -1.
int32_t LongLastBlock(const KS7_FIELD* d, int32_t n) {
    int32_t last = n;
    while (last-- > 0 && !ImageHolds(d[last])) {
    }
    return last >= 0 && d[last].value && Letter(d[last]) == 'B' && int32_t(d[last].length) >= KS7_HELD_VALUE_MIN
               ? last
               : -1;
}
}  // namespace

int32_t KS7_RecordEncodeKnown(uint8_t* image, const KS7_FIELD* d, int32_t n, uint16_t signature,
                              uint8_t kind, uint32_t size, KS7_IMAGEMAP* map) {
    return EncodeFields(image, d, n, signature, kind, size, map);
}

int32_t KS7_RecordEncodeHeld(KS7_TABLE*, uint8_t* image, const KS7_FIELD* d, uint8_t kind, uint32_t size,
                             KS7_HELDVALUE* held) {
    *held = KS7_HELDVALUE{};
    const int32_t n = KS7_DescriptorCount(d);
    if (n < 0) return -1;
    const int32_t last = LongLastBlock(d, n);
    // A value within the image's buffer is copied as before (the encode writes around it).
    const auto* v = last >= 0 ? static_cast<const uint8_t*>(d[last].value) : nullptr;
    const bool hold = v && (v + d[last].length <= image || v >= image + size);
    return EncodeFields(image, d, n, KS7_DescriptorSignature(d), kind, size, nullptr, hold ? last : -1,
                        hold ? held : nullptr);
}

int32_t KS7_RecordEncodeHeldPlanned(KS7_TABLE* t, uint8_t* image, const KS7_FIELD* d, const KS7_INSERTPLAN& plan,
                                    uint16_t signature, uint8_t kind, uint32_t size, KS7_HELDVALUE* held,
                                    KS7_IMAGEMAP* map, bool* mapped) {
    if (mapped) *mapped = false;
    // A long last block may be held out of the image: the encode that decides it.
    if (!plan.encodes || LongLastBlock(d, plan.n) >= 0) return KS7_RecordEncodeHeld(t, image, d, kind, size, held);
    *held = KS7_HELDVALUE{};
    const int32_t len = KS7_RecordEncodePlanned(image, d, plan, signature, kind, size, map);
    if (mapped) *mapped = map && len >= 0;
    return len;
}

namespace {
// How a field of type letter l that feeds no key is told to hold a value (IsEmpty's cases).
KS7_HELDTEST HeldTestOf(uint8_t l) {
    switch (l) {
    case 'C': case 'N': return KS7_HELD_BYTES1;
    case 'H': case 'U': return KS7_HELD_BYTES2;
    case 'I': case 'L': case 'P': return KS7_HELD_BYTES4;
    case 'M': return KS7_HELD_BYTES6;
    case 'F': return KS7_HELD_REAL4;
    case 'D': return KS7_HELD_REAL8;
    case 'S': return KS7_HELD_TEXT;
    case 'B': return KS7_HELD_BLOCK;
    default: return KS7_HELD_OTHER;
    }
}

template <class T>
T LoadAs(const void* v) {
    T x;
    std::memcpy(&x, v, sizeof x);
    return x;
}

// The steps of plan whose fields in d hold a value, as bits (with those always stored): each
// group of fields told one way is one tight walk.
uint64_t StepsHeld(const KS7_FIELD* d, const KS7_INSERTPLAN& plan) {
    uint64_t put = plan.always;
    const auto walk = [&](KS7_HELDTEST test, auto holds) {
        // The descriptors by their offsets: no scaling of an index on each.
        const auto* const base = reinterpret_cast<const uint8_t*>(d);
        for (const KS7_INSERTPLAN::HeldT& h : plan.held[test]) {
            const KS7_FIELD& f = *reinterpret_cast<const KS7_FIELD*>(base + h.at);
            if (f.value && holds(f, static_cast<const uint8_t*>(f.value))) put |= uint64_t(1) << h.step;
        }
    };
    using F = const KS7_FIELD&;
    using V = const uint8_t*;
    walk(KS7_HELD_BYTES1, [](F, V v) { return v[0] != 0; });
    walk(KS7_HELD_BYTES2, [](F, V v) { return LoadAs<uint16_t>(v) != 0; });
    walk(KS7_HELD_BYTES4, [](F, V v) { return LoadAs<uint32_t>(v) != 0; });
    walk(KS7_HELD_BYTES6, [](F, V v) { return (LoadAs<uint32_t>(v) | LoadAs<uint16_t>(v + 4)) != 0; });
    // A real that compares unequal to zero (a NaN among them, a zero of either sign not): a
    // bit set but the sign.
    walk(KS7_HELD_REAL4, [](F, V v) { return (LoadAs<uint32_t>(v) << 1) != 0; });
    walk(KS7_HELD_REAL8, [](F, V v) { return (LoadAs<uint64_t>(v) << 1) != 0; });
    walk(KS7_HELD_TEXT, [](F f, V v) { return f.length != 0 && v[0] != 0; });
    walk(KS7_HELD_BLOCK, [](F f, V) { return f.length >= 1; });
    walk(KS7_HELD_OTHER, [](F f, V) { return !IsEmpty(f); });
    return put;
}
}  // namespace

namespace {
// The build of the key value of field i of the n fields d (one that feeds a key of a number 1
// and above), as KeyFromMap builds it, from the table's segment lists when given.
KS7_INSERTPLAN::KeyBuildT KeyBuildOf(const KS7_FIELD* d, int32_t n, int32_t i, const KS7_SEGMENT* const* segments,
                                     std::vector<KS7_INSERTPLAN::KeySegT>& segs) {
    const KS7_FIELD& f = d[i];
    const uint8_t l = Letter(f);
    KS7_INSERTPLAN::KeyBuildT b{uint16_t(i), f.keyNo, KS7_INSERTPLAN::KEY_GENERAL, 0, 0, 0, nullptr};
    if (l == 'S') {
        b.kind = KS7_INSERTPLAN::KEY_TEXT;
    } else if (l == 'B') {
        b.kind = KS7_INSERTPLAN::KEY_BLOCK;
    } else if (l != 'X') {
        b.size = uint8_t(ValueSize(f));
        if (b.size > 0) b.kind = KS7_INSERTPLAN::KEY_FIXED;
    } else if (segments && f.keyNo < 16 && segments[f.keyNo]) {
        // BuildCompound's segments of fixed sizes, when none can fail: each a known type of a
        // field of the list neither a text nor a block, and all of them, at their most, short
        // of the longest compound value.
        const KS7_SEGMENT* seg = segments[f.keyNo];
        const size_t first = segs.size();
        int32_t most = 0;
        int32_t k = 0;
        for (; seg[k].type != 31; ++k) {
            if (k >= 243 || seg[k].type > 24 || int64_t(seg[k].field) >= n) break;
            const KS7_FIELD& sf = d[seg[k].field];
            if (Letter(sf) == 'S' || Letter(sf) == 'B') break;
            const uint8_t t = seg[k].type;
            int32_t absent = KS7_IsStringKeyType(t) || KS7_IsCountedKeyType(t) ? 1 : FixedSize(t);
            if (absent == 0) absent = ValueSize(sf);
            const int32_t present = ValueSize(sf);
            most += std::max(absent, present);
            segs.push_back({uint16_t(seg[k].field), uint8_t(present), uint8_t(absent)});
        }
        // The plan names its segments by 16-bit places: a list whose compounds hold more
        // segments than those name together builds the rest the general way.
        if (seg[k].type == 31 && most < kMaxCompound && segs.size() <= 0xFFFF) {
            b.kind = KS7_INSERTPLAN::KEY_COMPOUND;
            b.segFirst = uint16_t(first);
            b.segCount = uint16_t(k);
            b.segments = seg;
        } else {
            segs.resize(first);
        }
    }
    return b;
}
}  // namespace

bool KS7_InsertPlanFor(KS7_INSERTPLAN& plan, const KS7_FIELD* d, int32_t n, const KS7_SEGMENT* const* segments) {
    if (plan.list == d && plan.n == n) return true;
    plan.list = nullptr;
    if (n < 0 || n > 0xFFFE) return false;
    try {
        plan.keyed.clear();
        plan.keyBuilds.clear();
        plan.keySegs.clear();
        plan.typed = 0;
        plan.steps.clear();
        plan.always = 0;
        plan.fixedMost = 5 + 2;
        plan.sized.clear();
        for (std::vector<KS7_INSERTPLAN::HeldT>& h : plan.held) h.clear();
        for (int32_t i = 0; i < n; ++i) {
            const KS7_FIELD& f = d[i];
            const uint8_t l = Letter(f);
            const bool key = FeedsKey(f);
            if (key) ++plan.typed;
            if (key && f.keyNo >= 1) {
                plan.keyed.push_back(uint16_t(i));
                plan.keyBuilds.push_back(KeyBuildOf(d, n, i, segments, plan.keySegs));
            }
            // The fields an image may hold, as the encode walks them.
            if (NeverStored(f) || (l == 'X' && !key)) continue;
            const size_t step = plan.steps.size();
            const int32_t fixed = l == 'X' ? 0 : LetterSize(l);
            plan.steps.push_back({uint16_t(i), l, l == 'X', uint8_t(fixed > 0 ? fixed : 0)});
            if (fixed >= 0)
                plan.fixedMost += 2 + uint32_t(fixed);
            else
                plan.sized.push_back(uint16_t(i));
            if (step >= 64) continue;
            if (key)
                plan.always |= uint64_t(1) << step;
            else
                plan.held[HeldTestOf(l)].push_back({uint32_t(i) * uint32_t(sizeof(KS7_FIELD)), uint8_t(step)});
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    ++KS7_TreeCounters().insertPlans;
    plan.encodes = plan.steps.size() <= 64;
    plan.list = d;
    plan.n = n;
    return true;
}

namespace {
// The fixed-size value of `size` bytes (1, 2, 4, 6 or 8) at v as the low bytes of one word,
// read with loads of those bytes alone.
inline uint64_t LoadFixed(const uint8_t* v, uint32_t size) {
    switch (size) {
    case 1: return v[0];
    case 2: return LoadAs<uint16_t>(v);
    case 4: return LoadAs<uint32_t>(v);
    case 6: return LoadAs<uint32_t>(v) | uint64_t(LoadAs<uint16_t>(v + 4)) << 32;
    default: return LoadAs<uint64_t>(v);
    }
}

// KS7_RecordEncodePlanned of the steps `put` into an image whose room the plan's bound has
// shown for every step and eight bytes more: no step's room is checked again, and a value of
// a fixed size is stored as one word behind its number (the stored form of a fixed-size value
// is its native bytes on a little-endian machine; the bytes behind its size are overwritten
// by the next step or lie behind the image). The image's length before its end mark.
uint32_t EncodeBound(uint8_t* image, const KS7_FIELD* d, const KS7_INSERTPLAN& plan, uint64_t put, KS7_IMAGEMAP* map) {
    uint32_t o = 5;
    // The steps and the map's columns taken once, and of each step its field and size before
    // the image's bytes are stored: stores of bytes may change any word, so that each would be
    // read again.
    const KS7_INSERTPLAN::StepT* const steps = plan.steps.data();
    int32_t* const offs = map ? &map->off[0] : nullptr;
    int32_t* const lens = map ? &map->len[0] : nullptr;
    // Mapped, through the columns taken once.
    const auto mapped = [offs, lens](uint16_t field, uint32_t at, uint8_t size) {
        if (!offs) return;
        offs[field] = int32_t(at);
        lens[field] = size;
    };
    for (; put != 0; put &= put - 1) {
        const KS7_INSERTPLAN::StepT& s = steps[std::countr_zero(put)];
        const uint16_t field = s.field;
        const uint8_t size = s.size;
        const KS7_FIELD& f = d[field];
        if (size != 0) {
            // A value that is none: a key's, stored as zeros.
            const uint64_t w = f.value ? LoadFixed(static_cast<const uint8_t*>(f.value), size) : 0;
            EncodeU16(image + o, field);
            std::memcpy(image + o + 2, &w, sizeof w);
            mapped(field, o + 2, size);
            o += 2 + size;
        } else if (s.compound) {
            EncodeU16(image + o, field);
            o += 2;
            mapped(field, o, 0);
        } else {
            EncodeValue(image, o, UINT32_MAX, f, field, s.letter, map);
        }
    }
    return o;
}
}  // namespace

int32_t KS7_RecordEncodePlanned(uint8_t* image, const KS7_FIELD* d, const KS7_INSERTPLAN& plan, uint16_t signature,
                                uint8_t kind, uint32_t size, KS7_IMAGEMAP* map) {
    if (!plan.encodes || !EncodeStart(plan.n, size, map)) return -1;
    ++KS7_TreeCounters().plannedEncodes;
    if constexpr (std::endian::native == std::endian::little) {
        // A text takes at most its capacity with its end (one byte for none), a block its
        // length with the length's two bytes: with its number, four bytes and its capacity.
        uint64_t most = plan.fixedMost + 8;
        for (const uint16_t i : plan.sized) most += 4 + uint64_t(d[i].length) + 1;
        if (most <= size) {
            ++KS7_TreeCounters().boundEncodes;
            return EncodeEnd(image, EncodeBound(image, d, plan, StepsHeld(d, plan), map), signature, kind);
        }
    }
    uint32_t o = 5;
    for (uint64_t put = StepsHeld(d, plan); put != 0; put &= put - 1) {
        const KS7_INSERTPLAN::StepT& s = plan.steps[size_t(std::countr_zero(put))];
        const bool room = s.compound ? EncodeCompound(image, o, size, s.field, map)
                                     : EncodeValue(image, o, size, d[s.field], s.field, s.letter, map);
        if (!room) return -1;
    }
    return EncodeEnd(image, o, signature, kind);
}

bool KS7_SetWideSpanMask(bool wide) {
#if defined(KS7_WIDE_SPAN_MASK)
    g_wideSpanMask = wide && HasWideSpanMask();
    return g_wideSpanMask;
#else
    (void)wide;
    return false;
#endif
}

int32_t KS7_ImageChecksumCheck(const uint8_t* image, int32_t len) {
    if (len < 5) {
        if (len >= 4 && DecodeU16(image + 2) == 0) return 0;
        return len < 4 ? KS7_ERR_IMAGE : KS7_ERR_CHECKSUM;
    }
    ++KS7_TreeCounters().imageChecks;
    uint16_t stored = DecodeU16(image + 2);
    if (stored != KS7_ImageChecksum(image, len, true) &&
        stored != KS7_ImageChecksum(image, len, false))
        return KS7_ERR_CHECKSUM;
    return 0;
}

namespace {
// signature: the descriptors' signature when the caller has it, else -1.
int32_t SignatureCheck(KS7_TABLE* t, const uint8_t* image, int32_t len, const KS7_FIELD* d,
                       int32_t signature = -1) {
    if (len >= 5 && t && t->checkFields && d &&
        DecodeU16(image) != (signature >= 0 ? uint16_t(signature) : KS7_DescriptorSignature(d)))
        return KS7_ERR_IMAGE;
    return 0;
}
}  // namespace

int32_t KS7_RecordCheck(KS7_TABLE* t, const uint8_t* image, int32_t len, const KS7_FIELD* d) {
    int32_t r = KS7_ImageChecksumCheck(image, len);
    return r != 0 ? r : SignatureCheck(t, image, len, d);
}

int32_t KS7_RecordDecode(const uint8_t* image, KS7_FIELD* d, KS7_TABLE* t, int32_t len) {
    return KS7_RecordDecodeChecked(image, d, t, len, false);
}

int32_t KS7_RecordDecodeChecked(const uint8_t* image, KS7_FIELD* d, KS7_TABLE* t, int32_t len,
                                bool checksumGood, int32_t signature, int32_t count, bool fixedShapes) {
    int32_t r = checksumGood && len >= 5 ? SignatureCheck(t, image, len, d, signature)
                                         : KS7_RecordCheck(t, image, len, d);
    if (r != 0) return r;
    const int32_t n = count >= 0 ? count : KS7_DescriptorCount(d);
    if (n < 0) return KS7_ERR_IMAGE;
    if (len < 5) return 0;
    ++KS7_TreeCounters().recordDecodes;
    // Map first, so that a damaged image leaves the caller's fields as they were.
    StoredFieldsT m;
    r = m.Map(image, len, d, n);
    if (r != 0) return r;
    if (t) t->recKind = image[4];
    // One pass over the stored fields: the fields before each one that the image does not
    // store are cleared as a run, then the stored one is decoded. Fixed-size values are moved
    // and cleared by their constant sizes (most fields of a record are not stored and only
    // cleared, so those take the short path).
    // A list of fixed shapes has its values cleared by the runs of its plan, before the
    // stored fields are written over them.
    const ClearPlanT* const plan = fixedShapes ? PlanFor(d, n) : nullptr;
    if (plan) plan->Clear();
    int32_t from = 0;
    for (const StoredFieldsT::FieldT* next = m.at; next != m.at + m.count; ++next) {
        if (!plan) ClearUnstored(d, from, next->pos);
        from = next->pos + 1;
        KS7_FIELD& f = d[next->pos];
        PutStored(f, static_cast<uint8_t*>(f.value), LetterSize(f.type), image + next->off, next->len);
    }
    if (!plan) ClearUnstored(d, from, n);
    return 0;
}

void KS7_DecodePlanMake(const KS7_FIELD* d, int32_t n, const void* base, KS7_DECODEPLAN* plan) {
    using PlanT = KS7_DECODEPLAN;
    *plan = PlanT{};
    plan->n = n;
    if (n < 0 || n > PlanT::kMax || !base) return;
    const auto b = reinterpret_cast<uintptr_t>(base);
    uint32_t from = PlanT::kSpan, to = 0;
    int32_t blocks = 0;
    std::fill(std::begin(plan->keep), std::end(plan->keep), uint8_t(0xFF));
    for (int32_t i = 0; i < n; ++i) {
        const int32_t size = LetterSize(d[i].type);
        const auto v = reinterpret_cast<uintptr_t>(d[i].value);
        plan->fields[i].size = int8_t(size);
        if (size == kBlock) {
            if (v || ++blocks > kPlannedBlocks) return;   // a block's value: not for a plan
            continue;
        }
        const uint32_t bytes = size > 0 ? uint32_t(size) : size == kText ? d[i].length : 0;
        if (!v || bytes == 0) continue;
        if (bytes > PlanT::kSpan || v < b || v - b > PlanT::kSpan - bytes) return;   // outside the buffer's span
        const auto off = uint32_t(v - b);
        for (uint32_t k = off; k < off + bytes; ++k) {
            if (plan->keep[k] == 0) return;   // values that share bytes
            plan->keep[k] = 0;
        }
        plan->fields[i] = PlanT::FieldT{uint16_t(off), uint16_t(bytes), int8_t(size), true,
                                        uint8_t(size > 0 ? size : 0)};
        if (plan->probe < 0) plan->probe = i;
        from = std::min(from, off);
        to = std::max(to, off + bytes);
    }
    plan->from = from < to ? from : 0;
    plan->to = from < to ? to : 0;
    plan->usable = true;
}

namespace {
using ShapeT = KS7_DECODESHAPES::ShapeT;
// The sizes of the moves of a shape, in the order of their groups.
constexpr int32_t kShapeMoveSizes[5] = {8, 6, 4, 2, 1};

// Where the tail of an image begins that the shapes of plan describe (behind a text that
// leads, else behind the kind), *text the position of that text (-1: none): 0 where no
// shape can describe the image (a leading text that does not end within it).
[[gnu::always_inline]] inline int32_t ShapeTailStart(const uint8_t* image, int32_t len, const KS7_DECODEPLAN& plan,
                                                    int32_t* text) {
    const uint32_t lead = DecodeU16(image + 5);
    *text = -1;
    if (lead >= uint32_t(plan.n) || plan.fields[lead].size != kText) return 5;
    const size_t left = size_t(len - 7);
    const size_t s = StoredTextLength(image + 7, left);
    if (s >= left) return 0;
    *text = int32_t(lead);
    return int32_t(7 + s + 1);
}

// The shape among shapes of the image (len at least 16) whose tail begins at start behind
// the text at position text (-1: none), or null.
[[gnu::always_inline]] inline const ShapeT* ShapeOfImage(const uint8_t* image, int32_t len, int32_t start,
                                                        int32_t text, const KS7_DECODESHAPES& shapes) {
    const uint8_t* const tail = image + start;
    const auto size = uint32_t(len - start);
    const int32_t count = int32_t(std::min<uint32_t>(shapes.kept, KS7_DECODESHAPES::kShapes));
    for (int32_t k = 0; k < count; ++k) {
        const ShapeT& s = shapes.shape[k];
        if (s.tail != size || s.text != text) continue;
        const auto differ = [&](uint32_t at, uint32_t from) {
            return (SixteenAt(tail + from) ^ SixteenAt(s.pattern + at)) & SixteenAt(s.mask + at);
        };
        Bytes16 any = differ(0, 0);
        uint32_t at = 16;
        for (; at < 16u * s.vectors; at += 16) any |= differ(at, at);
        if (size % 16) any |= differ(at, size - 16);
        uint64_t halves[2];
        std::memcpy(halves, &any, sizeof halves);
        if ((halves[0] | halves[1]) == 0) return &s;
    }
    return nullptr;
}

// Keeps the shape of an image the plan decoded (its tail from start, behind the text at
// position text, -1: none), when the shape is one the shapes can keep: every field behind
// the text of a fixed size and the end mark the image's last two bytes.
void KeepShape(const uint8_t* image, int32_t len, int32_t start, int32_t text, const KS7_DECODEPLAN& plan,
               KS7_DECODESHAPES& shapes) {
    const auto size = uint32_t(len - start);
    if (size < 16 || size > KS7_DECODESHAPES::kTail) return;
    const uint8_t* const tail = image + start;
    uint8_t pattern[KS7_DECODESHAPES::kTail] = {}, mask[KS7_DECODESHAPES::kTail] = {};
    ShapeT::MoveT moves[5][KS7_DECODESHAPES::kTail / 3];
    uint8_t counts[5] = {};
    for (uint32_t o = 0;;) {
        if (size - o < 2) return;
        const uint32_t pos = DecodeU16(tail + o);
        pattern[o] = tail[o];
        pattern[o + 1] = tail[o + 1];
        mask[o] = mask[o + 1] = 0xFF;
        o += 2;
        if (pos == 0xFFFF) {
            if (o != size) return;   // bytes behind the end mark
            break;
        }
        const KS7_DECODEPLAN::FieldT& f = plan.fields[pos];   // the decode checked pos
        if (f.size < 0) return;
        if (f.fixed) {
            const auto g = size_t(std::find(std::begin(kShapeMoveSizes), std::end(kShapeMoveSizes), f.fixed) -
                                  std::begin(kShapeMoveSizes));
            if (g == std::size(kShapeMoveSizes)) return;
            moves[g][counts[g]++] = ShapeT::MoveT{uint8_t(o), f.off};
        }
        o += uint32_t(f.size);
    }
    ShapeT& s = shapes.shape[shapes.kept++ % KS7_DECODESHAPES::kShapes];
    s.tail = uint16_t(size);
    s.text = int16_t(text);
    s.vectors = uint8_t(size / 16);
    const uint32_t whole = 16 * s.vectors;
    std::memcpy(s.pattern, pattern, whole);
    std::memcpy(s.mask, mask, whole);
    if (size % 16) {
        std::memcpy(s.pattern + whole, pattern + size - 16, 16);
        std::memcpy(s.mask + whole, mask + size - 16, 16);
    }
    size_t m = 0;
    for (size_t g = 0; g < std::size(counts); ++g) {
        s.moves[g] = counts[g];
        for (uint8_t k = 0; k < counts[g]; ++k) s.move[m++] = moves[g][k];
    }
}

// The moves of shape s from the tail of an image into the values at base: each group of one
// size, so that each move is of a constant size.
[[gnu::always_inline]] inline void MoveShaped(const ShapeT& s, const uint8_t* tail, uint8_t* values) {
    const ShapeT::MoveT* m = s.move;
    const auto group = [&]<int32_t kSize>(uint8_t count) {
        for (const ShapeT::MoveT* const end = m + count; m != end; ++m) MoveFixed(values + m->off, tail + m->at, kSize);
    };
    group.template operator()<8>(s.moves[0]);
    group.template operator()<6>(s.moves[1]);
    group.template operator()<4>(s.moves[2]);
    group.template operator()<2>(s.moves[3]);
    group.template operator()<1>(s.moves[4]);
}
}  // namespace

namespace {
// The planned decode's walk of the image's headers (signature checked, len at least 5); an
// image that decodes adds its shape to shapes (may be null) when tailStart (ShapeTailStart's,
// 0: none) is given.
[[gnu::always_inline]] inline int32_t DecodePlannedWalk(const uint8_t* image, KS7_FIELD* d, KS7_TABLE* t,
                                                        int32_t len, const KS7_DECODEPLAN& plan, void* base,
                                                        KS7_DECODESHAPES* shapes, int32_t tailStart, int32_t text) {
    int32_t r;
    // The span's values are cleared where they lie (the bytes between them kept) and the
    // stored values written over them as the walk meets them; a damaged image puts the span
    // back as it was. (Written in place, the values are read back as they were written,
    // not through wider copies of bytes just stored, which the processor would stall on.)
    uint8_t* const span = static_cast<uint8_t*>(base) + plan.from;
    const uint32_t size = plan.to - plan.from;
    alignas(16) uint8_t before[KS7_DECODEPLAN::kSpan];
    SaveAndKeepMasked(span, plan.keep + plan.from, size, before);
    struct BlockT {
        int32_t pos, len;
    } blocks[kPlannedBlocks];
    int32_t blockCount = 0;
    // The walk of WalkImageSized, with the sizes and places of the plan (one look a field).
    // While a header and the largest fixed value fit in the bytes left, the fixed-size fields
    // with a value (the most) go through a short loop: the tests of the position (below n,
    // which the end mark fails too, and above the last), one test of the field's fixed size
    // and no test of the length. Any other header is left where it lies to the general steps
    // behind it.
    r = [&]() -> int32_t {
        if (len < 7) return KS7_ERR_IMAGE;
        const uint32_t n = uint32_t(plan.n);
        uint32_t next = 0;   // the lowest position the next header may name
        int32_t o = 5;
        uint8_t* const values = static_cast<uint8_t*>(base);
        const KS7_DECODEPLAN::FieldT* const fields = plan.fields;
        for (;;) {
            for (const int32_t fastEnd = len - 10; o <= fastEnd;) {
                const uint32_t pos = DecodeU16(image + o);
                if (pos >= n || pos < next) break;
                const KS7_DECODEPLAN::FieldT& f = fields[pos];
                const int32_t size = f.fixed;
                if (size == 0) break;
                next = pos + 1;
                MoveFixed(values + f.off, image + o + 2, size);
                o += 2 + size;
            }
            if (len - o < 2) return KS7_ERR_IMAGE;
            const uint32_t pos = DecodeU16(image + o);
            o += 2;
            if (pos - next >= n - next) return pos == 0xFFFF ? 0 : KS7_ERR_IMAGE;
            next = pos + 1;
            const KS7_DECODEPLAN::FieldT f = fields[pos];
            uint8_t* const v = values + f.off;
            if (f.size > 0) {
                if (f.size > len - o) return KS7_ERR_IMAGE;
                if (f.valued) MoveFixed(v, image + o, f.size);
                o += f.size;
                continue;
            }
            int32_t vlen = f.size;
            if (vlen == kBlock) {
                if (len - o < 2) return KS7_ERR_IMAGE;
                vlen = DecodeU16(image + o);
                o += 2;
            } else if (vlen == kText) {
                const size_t left = size_t(len - o);
                const size_t s = StoredTextLength(image + o, left);
                if (s >= left) return KS7_ERR_IMAGE;
                vlen = int32_t(s + 1);
            }
            if (vlen > len - o) return KS7_ERR_IMAGE;
            if (f.size == kBlock)
                blocks[blockCount++] = BlockT{int32_t(pos), vlen};   // at most the list's blocks
            else if (f.size == kText && f.valued)
                PutStoredTextCleared(d[pos], v, f.bytes, image + o, vlen);
            o += vlen;
        }
    }();
    if (r != 0) {
        if (size) std::memcpy(span, before, size);
        return r;
    }
    if (t) t->recKind = image[4];
    for (int32_t i = 0; i < blockCount; ++i) d[blocks[i].pos].length = uint16_t(blocks[i].len);
    if (shapes && tailStart != 0 && blockCount == 0) KeepShape(image, len, tailStart, text, plan, *shapes);
    return 0;
}

// The walk of a shaped decode, apart from it so that its frame (the span's copy) is not set up
// for an image of a shape kept.
[[gnu::noinline]] int32_t DecodeUnshaped(const uint8_t* image, KS7_FIELD* d, KS7_TABLE* t, int32_t len,
                                         const KS7_DECODEPLAN& plan, void* base, KS7_DECODESHAPES& shapes,
                                         int32_t tailStart, int32_t text) {
    return DecodePlannedWalk(image, d, t, len, plan, base, &shapes, tailStart, text);
}

// The checks of KS7_RecordDecodePlanned before its walk: 0 to go on, 1 for an image of fewer
// than five bytes that passed, else the failure.
[[gnu::always_inline]] inline int32_t PlannedDecodeStart(const uint8_t* image, KS7_FIELD* d, KS7_TABLE* t,
                                                         int32_t len, int32_t signature) {
    const int32_t r = len >= 5 ? SignatureCheck(t, image, len, d, signature) : KS7_RecordCheck(t, image, len, d);
    if (r != 0) return r;
    if (len < 5) return 1;
    ++KS7_TreeCounters().recordDecodes;
    ++KS7_TreeCounters().plannedDecodes;
    return 0;
}
}  // namespace

int32_t KS7_RecordDecodePlanned(const uint8_t* image, KS7_FIELD* d, KS7_TABLE* t, int32_t len, int32_t signature,
                                const KS7_DECODEPLAN& plan, void* base) {
    if (const int32_t r = PlannedDecodeStart(image, d, t, len, signature); r != 0) return r == 1 ? 0 : r;
    return DecodePlannedWalk(image, d, t, len, plan, base, nullptr, 0, -1);
}

int32_t KS7_RecordDecodePlanned(const uint8_t* image, KS7_FIELD* d, KS7_TABLE* t, int32_t len, int32_t signature,
                                const KS7_DECODEPLAN& plan, void* base, KS7_DECODESHAPES& shapes) {
    if (const int32_t r = PlannedDecodeStart(image, d, t, len, signature); r != 0) return r == 1 ? 0 : r;
    // An image of a shape met before is checked whole against it, then its values are moved
    // where the shape puts them over the span cleared as the walk clears it: nothing to put back.
    int32_t tailStart = 0, text = -1;
    if (len >= 16) {
        if (shapes.plan != &plan) {
            shapes.plan = &plan;
            shapes.kept = 0;
        }
        tailStart = ShapeTailStart(image, len, plan, &text);
        if (tailStart != 0)
            if (const ShapeT* s = ShapeOfImage(image, len, tailStart, text, shapes)) {
                ++KS7_TreeCounters().shapedDecodes;
                uint8_t* const values = static_cast<uint8_t*>(base);
                SaveAndKeepMasked<false>(values + plan.from, plan.keep + plan.from, plan.to - plan.from, nullptr);
                if (text >= 0 && plan.fields[text].valued)
                    PutStoredTextCleared(d[text], values + plan.fields[text].off, plan.fields[text].bytes, image + 7,
                                         tailStart - 7);
                MoveShaped(*s, image + tailStart, values);
                if (t) t->recKind = image[4];
                return 0;
            }
    }
    return DecodeUnshaped(image, d, t, len, plan, base, shapes, tailStart, text);
}

int32_t KS7_KeyFromRecord(KS7_TABLE* t, const KS7_FIELD* d, int32_t pos, uint8_t* out) {
    return KS7_KeyFromRecordOfCount(t, d, KS7_DescriptorCount(d), pos, out);
}

int32_t KS7_KeyFromRecordOfCount(KS7_TABLE* t, const KS7_FIELD* d, int32_t n, int32_t pos, uint8_t* out) {
    if (n < 0 || pos < 0 || pos >= n) return KS7_ERR_NO_FIELD;
    const KS7_FIELD& f = d[pos];
    if (Letter(f) == 'X') return BuildCompound(t, d, n, f.keyNo, nullptr, nullptr, out);
    if (!f.value) return KS7_ERR_NO_FIELD;
    KeyOfValue(f, nullptr, 0, false, out, 241);
    return 0;
}

namespace {
// KS7_KeyFromImage over an image already mapped. *used (when given) gets how many bytes of
// out the key value was written to (a build that fails may have written any of them).
int32_t KeyFromMap(KS7_TABLE* t, const KS7_FIELD* d, int32_t n, int32_t pos, const uint8_t* image,
                   const ImageMapT& m, uint8_t* out, int32_t* used = nullptr) {
    int32_t r;
    const KS7_FIELD& f = d[pos];
    if (Letter(f) == 'X') {
        r = BuildCompound(t, d, n, f.keyNo, &m, image, out);
        if (used) *used = r != 0 ? 256 : out[0] + 1;
        return r != 0 ? r : (m.off[pos] < 0 ? 1 : 0);
    }
    if (m.off[pos] < 0) {
        std::memset(out, 0, 8);
        if (used) *used = 8;
        return 1;
    }
    const int32_t size = KeyOfValue(f, image + m.off[pos], m.len[pos], true, out, 241);
    if (used) *used = size;
    return 0;
}
}  // namespace

int32_t KS7_ImageHoldsKey(KS7_TABLE* t, const KS7_FIELD* d, const uint8_t* image, int32_t len, int32_t keyNo,
                          const uint8_t* key) {
    const int32_t n = KS7_DescriptorCount(d);
    if (n < 0 || keyNo < 1 || keyNo > 15) return -1;
    ImageMapT m;
    if (MapImage(image, len, d, n, m) != 0) return -1;
    // The entries of a record are those of its stored fields that feed a key (as the adds
    // of its keys make them).
    for (int32_t i = 0; i < n; ++i) {
        const KS7_FIELD& f = d[i];
        if (m.off[i] < 0 || !FeedsKey(f) || f.keyNo != keyNo) continue;
        uint8_t built[256] = {};
        if (KeyFromMap(t, d, n, i, image, m, built) < 0) return -1;
        if (KS7_KeyCompare(t, keyNo, t->keyTypes[keyNo], built, key) == 0) return 1;
    }
    return 0;
}

int32_t KS7_RecordEntriesPresent(KS7_TABLE* t, const KS7_FIELD* d, const uint8_t* image, int32_t len,
                                 int32_t recNo) {
    const int32_t n = KS7_DescriptorCount(d);
    if (n < 0) return -1;
    ImageMapT m;
    if (MapImage(image, len, d, n, m) != 0) return 0;
    const KS7_TBLARGS saved = KS7_TblSaveArgs(*t);
    int32_t present = 1;
    for (int32_t i = 0; i < n && present == 1; ++i) {
        const KS7_FIELD& f = d[i];
        if (m.off[i] < 0 || !FeedsKey(f) || f.keyNo < 1 || f.keyNo > 15) continue;
        uint8_t key[256] = {};
        if (KeyFromMap(t, d, n, i, image, m, key) < 0) continue;
        t->keyNo = f.keyNo;
        t->keyPtr = key;
        t->recNo = recNo;
        t->dataPtr = nullptr;
        t->dataLen = 0;
        const int32_t r = KS7_TblKeyFind(t);
        if (r != 0) present = KS7_IsDamageStatus(r) ? -1 : 0;
    }
    KS7_TblRestoreArgs(*t, saved);
    return present;
}

int32_t KS7_KeyFromImage(KS7_TABLE* t, const KS7_FIELD* d, int32_t pos, const uint8_t* image,
                         int32_t len, uint8_t* out) {
    int32_t n = KS7_DescriptorCount(d);
    if (n < 0 || pos < 0 || pos >= n) return KS7_ERR_NO_FIELD;
    ImageMapT m;
    int32_t r = MapImage(image, len, d, n, m);
    if (r != 0) return r;
    return KeyFromMap(t, d, n, pos, image, m, out);
}

namespace {

// The table's arguments of an add of key, the value of f for record recNo, an entry without data.
void SetAddArgs(KS7_TABLE* t, const KS7_FIELD& f, const uint8_t* key, int32_t recNo) {
    t->keyNo = f.keyNo;
    t->keyPtr = key;
    t->recNo = recNo;
    t->dataPtr = nullptr;
    t->dataLen = 0;
}

int32_t AddKey(KS7_TABLE* t, const KS7_FIELD& f, const uint8_t* key, int32_t recNo) {
    SetAddArgs(t, f, key, recNo);
    return f.dup == 'D' ? KS7_TblAddKey(t) : KS7_TblAddUniqueKey(t);
}

// AddKey of a record's new value of f just after RemoveKey took its old one.
int32_t AddKeyWhereDeleted(KS7_TABLE* t, const KS7_FIELD& f, const uint8_t* key, int32_t recNo) {
    SetAddArgs(t, f, key, recNo);
    return KS7_TblAddKeyWhereDeleted(t, f.dup != 'D');
}

int32_t RemoveKey(KS7_TABLE* t, const KS7_FIELD& f, const uint8_t* key, int32_t recNo) {
    t->keyNo = f.keyNo;
    t->keyPtr = key;
    t->recNo = recNo;
    return KS7_TblDeleteKey(t);
}

}  // namespace

int32_t KS7_RecordMap(const uint8_t* image, int32_t len, const KS7_FIELD* d, int32_t n, KS7_IMAGEMAP& map) {
    return MapImage(image, len, d, n, map);
}

int32_t KS7_RecordAddKeys(KS7_TABLE* t, const KS7_FIELD* d, const uint8_t* image, int32_t len,
                          int32_t recNo) {
    return KS7_RecordAddKeysKnown(t, d, KS7_DescriptorCount(d), image, len, recNo);
}

namespace {
// The size bytes (at most 8) at in to out, as they are, without a call.
inline void CopyShort(uint8_t* out, const uint8_t* in, uint32_t size) {
    if (size >= 4)
        MoveTwoWords<uint32_t>(out, in, size);
    else if (size >= 2)
        MoveTwoWords<uint16_t>(out, in, size);
    else if (size == 1)
        out[0] = in[0];
}

// KeyFromMap of field b.field of a plan's key build b (its value stored: the map gives it)
// into out, whose bytes are zero.
int32_t KeyFromPlan(KS7_TABLE* t, const KS7_FIELD* d, int32_t n, const KS7_INSERTPLAN& plan,
                    const KS7_INSERTPLAN::KeyBuildT& b, const uint8_t* image, const ImageMapT& m, uint8_t* out,
                    int32_t* used) {
    const int32_t off = m.off[b.field];
    switch (b.kind) {
    case KS7_INSERTPLAN::KEY_FIXED:
        CopyShort(out, image + off, b.size);
        *used = b.size;
        return 0;
    case KS7_INSERTPLAN::KEY_TEXT:
    case KS7_INSERTPLAN::KEY_BLOCK:
        *used = KeyOfValue(d[b.field], image + off, m.len[b.field], true, out, 241);
        return 0;
    case KS7_INSERTPLAN::KEY_COMPOUND:
        if (t->segments[b.keyNo] == b.segments) {
            ++KS7_TreeCounters().plannedCompounds;
            int32_t len = 0;
            for (const KS7_INSERTPLAN::KeySegT* s = &plan.keySegs[b.segFirst], *end = s + b.segCount; s != end; ++s) {
                const int32_t at = m.off[s->field];
                // The buffer's bytes behind the value built are zero: an absent segment's are
                // in place already.
                if (at < 0) {
                    len += s->absent;
                } else {
                    CopyShort(out + 1 + len, image + at, s->present);
                    len += s->present;
                }
            }
            out[0] = uint8_t(len);
            *used = len + 1;
            return 0;
        }
        break;
    default:
        break;
    }
    return KeyFromMap(t, d, n, b.field, image, m, out, used);
}

// The key entries of record recNo from its image (mapped by m) for the fields at[0..count)
// of the n fields d, or all n fields when at is none (the builds of plan's keyed fields when
// given); on failure the entries added before the failing one go again.
int32_t AddKeysOf(KS7_TABLE* t, const KS7_FIELD* d, int32_t n, const uint8_t* image, const ImageMapT& m,
                  int32_t recNo, const uint16_t* at, int32_t count, const KS7_INSERTPLAN* plan = nullptr) {
    const KS7_TBLARGS saved = KS7_TblSaveArgs(*t);
    const auto field = [at](int32_t j) { return at ? int32_t(at[j]) : j; };
    const auto feeds = [&](int32_t i) { return m.off[i] >= 0 && FeedsKey(d[i]) && d[i].keyNo >= 1; };
    // A key value is read up to the end its key type gives it, which for a field of another
    // kind may lie behind the value built: the bytes behind are zero. The buffer is cleared
    // once, and after each build only the bytes that build wrote.
    uint8_t key[256];
    KS7_ZeroBytes(key, sizeof key);
    int32_t used = 0;
    const auto build = [&](int32_t j) {
        // Whole words (the buffer is 256 bytes, a multiple of them).
        for (int32_t at = 0; at < used; at += 8) std::memset(key + at, 0, 8);
        return plan ? KeyFromPlan(t, d, n, *plan, plan->keyBuilds[size_t(j)], image, m, key, &used)
                    : KeyFromMap(t, d, n, field(j), image, m, key, &used);
    };
    int32_t r = 0;
    int32_t failed = count;
    for (int32_t j = 0; j < count && r == 0; ++j) {
        const int32_t i = field(j);
        if (!feeds(i)) continue;
        r = build(j);
        if (r > 0) r = 0;
        if (r == 0) r = AddKey(t, d[i], key, recNo);
        if (r != 0) failed = j;
    }
    for (int32_t j = 0; r != 0 && j < failed; ++j)
        if (const int32_t i = field(j); feeds(i) && build(j) >= 0) RemoveKey(t, d[i], key, recNo);
    KS7_TblRestoreArgs(*t, saved);
    return r;
}
}  // namespace

int32_t KS7_RecordAddKeysKnown(KS7_TABLE* t, const KS7_FIELD* d, int32_t n, const uint8_t* image,
                               int32_t len, int32_t recNo, const KS7_IMAGEMAP* map) {
    if (n < 0) return KS7_ERR_FIELD_TYPE;
    ImageMapT own;
    int32_t r = map ? 0 : MapImage(image, len, d, n, own);
    if (r != 0) return r;
    return AddKeysOf(t, d, n, image, map ? *map : own, recNo, nullptr, n);
}

int32_t KS7_RecordAddKeysPlanned(KS7_TABLE* t, const KS7_FIELD* d, const KS7_INSERTPLAN& plan,
                                 const uint8_t* image, int32_t recNo, const KS7_IMAGEMAP& map) {
    return AddKeysOf(t, d, plan.n, image, map, recNo, plan.keyed.data(), int32_t(plan.keyed.size()), &plan);
}

int32_t KS7_RecordRemoveKeys(KS7_TABLE* t, const KS7_FIELD* d, const uint8_t* image, int32_t len,
                             int32_t recNo) {
    int32_t n = KS7_DescriptorCount(d);
    if (n < 0) return KS7_ERR_FIELD_TYPE;
    ImageMapT m;
    int32_t r = MapImage(image, len, d, n, m);
    if (r != 0) return r;
    const KS7_TBLARGS saved = KS7_TblSaveArgs(*t);
    for (int32_t i = 0; i < n; ++i) {
        const KS7_FIELD& f = d[i];
        if (m.off[i] < 0 || !FeedsKey(f) || f.keyNo < 1) continue;
        uint8_t key[256] = {};
        if (KeyFromMap(t, d, n, i, image, m, key) < 0) continue;
        int32_t e = RemoveKey(t, f, key, recNo);
        if (e != 0 && e != KS7_ERR_NOT_FOUND && r == 0) r = e;   // missing entries pass
    }
    KS7_TblRestoreArgs(*t, saved);
    return r;
}

int32_t KS7_RecordUpdateKeys(KS7_TABLE* t, const KS7_FIELD* d, const uint8_t* oldImage,
                             int32_t oldLen, int32_t recNo) {
    return KS7_RecordUpdateKeysKnown(t, d, KS7_DescriptorCount(d), oldImage, oldLen, recNo);
}

int32_t KS7_RecordUpdateKeysKnown(KS7_TABLE* t, const KS7_FIELD* d, int32_t n, const uint8_t* oldImage,
                                  int32_t oldLen, int32_t recNo, const KS7_INSERTPLAN* plan,
                                  const uint8_t* newImage, const KS7_IMAGEMAP* newMap) {
    if (n < 0) return KS7_ERR_FIELD_TYPE;
    ImageMapT m;
    int32_t r = MapImage(oldImage, oldLen, d, n, m);
    if (r != 0) return r;
    const KS7_TBLARGS saved = KS7_TblSaveArgs(*t);
    // The old and new key values of field i: 0, or the failure of the new value's build. The
    // values depend on the list and the old image alone, so that an undo builds them again
    // instead of keeping a copy of each change.
    struct ChangeT {
        bool storedNow, hadOld, changed;
        uint8_t oldKey[256], newKey[256];
    } c;
    // The key builds of the plan's keyed fields, in their order (j), read the values from the
    // images as the inserts' key entries were built.
    const bool mappedNew = plan && newImage && newMap;
    const auto build = [&](int32_t j, int32_t i) -> int32_t {
        const KS7_FIELD& f = d[i];
        std::memset(c.oldKey, 0, sizeof c.oldKey);
        std::memset(c.newKey, 0, sizeof c.newKey);
        // Key fields are always stored (bit 7 excepted); one without a value has the zero
        // value of its type, as the image encoder writes it.
        c.storedNow = !NeverStored(f);
        int32_t used = 0;
        if (c.storedNow && mappedNew && newMap->off[i] >= 0) {
            if (KeyFromPlan(t, d, n, *plan, plan->keyBuilds[size_t(j)], newImage, *newMap, c.newKey, &used) < 0)
                return KS7_ERR_BAD_ARG;
        } else if (c.storedNow && (Letter(f) == 'X' || f.value)) {
            if (const int32_t k = KS7_KeyFromRecordOfCount(t, d, n, i, c.newKey)) return k;
        }
        c.hadOld = m.off[i] >= 0;
        if (c.hadOld && (plan ? KeyFromPlan(t, d, n, *plan, plan->keyBuilds[size_t(j)], oldImage, m, c.oldKey, &used)
                              : KeyFromMap(t, d, n, i, oldImage, m, c.oldKey)) < 0)
            c.hadOld = false;
        const uint8_t kt = t->keyTypes[f.keyNo];
        const int32_t so = KS7_FieldSizeBounded(kt, c.oldKey, 256);
        const int32_t sn = KS7_FieldSizeBounded(kt, c.newKey, 256);
        c.changed = !(c.hadOld && c.storedNow && so == sn && so >= 0 &&
                      std::memcmp(c.oldKey, c.newKey, size_t(so)) == 0);
        return 0;
    };
    // The fields visited: the keyed ones given, else every field that feeds a key.
    const uint16_t* const keyed = plan ? plan->keyed.data() : nullptr;
    const int32_t steps = plan ? int32_t(plan->keyed.size()) : n;
    const auto field = [&](int32_t j) { return keyed ? int32_t(keyed[j]) : j; };
    const auto feeds = [&](int32_t i) { return FeedsKey(d[i]) && d[i].keyNo >= 1; };
    int32_t failed = steps;
    for (int32_t j = 0; j < steps && r == 0; ++j) {
        const int32_t i = field(j);
        if (!feeds(i)) continue;
        const KS7_FIELD& f = d[i];
        if ((r = build(j, i)) != 0) {
            failed = j;
            break;
        }
        if (!c.changed) continue;
        if (c.hadOld && (r = RemoveKey(t, f, c.oldKey, recNo)) != 0) {
            failed = j;
            break;
        }
        if (c.storedNow) {
            r = c.hadOld ? AddKeyWhereDeleted(t, f, c.newKey, recNo) : AddKey(t, f, c.newKey, recNo);
            if (r != 0) {
                if (c.hadOld) AddKey(t, f, c.oldKey, recNo);
                failed = j;
            }
        }
    }
    if (r != 0) {
        // Changes made so far are changed back.
        for (int32_t j = failed - 1; j >= 0; --j) {
            const int32_t i = field(j);
            if (!feeds(i) || build(j, i) != 0 || !c.changed) continue;
            if (c.storedNow) RemoveKey(t, d[i], c.newKey, recNo);
            if (c.hadOld) AddKey(t, d[i], c.oldKey, recNo);
        }
    }
    KS7_TblRestoreArgs(*t, saved);
    return r;
}
