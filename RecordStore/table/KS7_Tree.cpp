// Index trees: node layout, search, insertion with splits, deletion, cursors and steps.
//
// Entries order by key number, key value (by the key's type), record number and part
// number. An internal entry's child holds the entries above it up to the next entry; the
// leftmost child those below the first entry. A split leaves the last kept entry in the old
// node and puts a copy of it, pointing at the new node, into the parent, so the last entry
// of every internal node that has a right sibling equals the parent's separator behind it.
//
// A cursor remembers the identity of the entry it stands on (or the search point it stands
// before) and the leaf position as a hint; the hint is checked before every use, so a cursor
// survives splits, deletes and changes by other handles by finding its entry again.
//
// Descents from the root are the cost that repeats: a step moves from its cursor's leaf,
// an insert goes into its key's cursor leaf when that leaf provably holds its place (and
// changes it where it lies in the cache), an entry that follows its record's entry of
// another key goes where the follower of a record beside it went, a find that an insert
// follows looks its leaf up in a directory of the tree's leaves by their first entries, and
// a record is read through its slot (the leaf its key-19 entry was met in) or beside the
// cursor of key 19. Each such hint is a block number checked against the leaf's bytes:
// a wrong or outdated one costs a descent, never a wrong answer.
#include "table/KS7_Journal.h"
#include "table/KS7_Table.h"
#include "table/KS7_TreeProbes.h"

#include "Bss_Uti/BSS_UTI_Codec.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <utility>
#include <vector>

using namespace BSS::UTI;

namespace {

constexpr int32_t kBufSize = KS7_BLOCK_SIZE + KS7_NODE_SPARE;
constexpr int32_t kMaxOverflowEntries = KS7_NODE_MAX_ENTRIES + 1;
// The longest key a separator can hold: an internal entry's size byte counts its key and ten
// bytes more. A leaf entry with a longer key (damage: no write makes one) cannot be raised.
constexpr int32_t kMaxSeparatorKey = 255 - 10;
constexpr uint16_t kFreeLevel = 0xFFFF;

struct NodeT {
    struct NoInitT {};
    uint8_t b[kBufSize];
    NodeT() { std::memset(b, 0, sizeof b); }
    explicit NodeT(NoInitT) {}   // for places: every use loads a block first
    int32_t leftmost() const { return DecodeI32(b + 0); }
    int32_t right() const { return DecodeI32(b + 4); }
    int32_t left() const { return DecodeI32(b + 8); }
    uint16_t level() const { return DecodeU16(b + 12); }
    int16_t count() const { return DecodeI16(b + 14); }
    int16_t freeBytes() const { return DecodeI16(b + 16); }
    void setLeftmost(int32_t v) { EncodeI32(b + 0, v); }
    void setRight(int32_t v) { EncodeI32(b + 4, v); }
    void setLeft(int32_t v) { EncodeI32(b + 8, v); }
    void setLevel(uint16_t v) { EncodeU16(b + 12, v); }
    void setCount(int32_t v) { EncodeI16(b + 14, int16_t(v)); }
    void setFree(int32_t v) { EncodeI16(b + 16, int16_t(v)); }
    void initEmpty(uint16_t level) {
        std::memset(b, 0, sizeof b);
        setLeftmost(0);
        setRight(-1);
        setLeft(-1);
        setLevel(level);
        setCount(0);
        setFree(KS7_NODE_SPACE);
    }
};

// Parsed entry offsets of one node; off[count] = end of the entries.
using LayoutT = KS7_NODELAYOUT;
static_assert(sizeof(LayoutT::off) / sizeof(int32_t) == kMaxOverflowEntries + 1);

// A search point of a key of type 0 (or 24) whose text has no NUL among its first eight
// bytes, with those bytes as a word (on); else off. A key text of an entry whose word differs
// from the point's orders as the words do under type 0: the first byte that differs lies
// before the end of either text, or is the end of the entry's (a NUL in the entry's text
// before it would be a byte the point's text shares, and it has none). Only equal words need
// the byte compare.
// A text of type 0 that ends within its first eight bytes (n bytes, 0 < n < 8) is a probe
// too: its word holds its n bytes and the NUL, and the mask keeps those n + 1 bytes of an
// entry's word. Masked words that differ order the texts as the first byte that differs
// does (the point's bytes before it are no NUL, so neither text ended there, and the
// point's NUL is below any byte the entry's text goes on with); equal ones tell equal texts.
struct TextProbeT {
    bool on = false;
    bool natural = false;   // type 24: the words decide where NaturalByWords says so
    uint64_t word = 0;
    uint64_t mask = ~uint64_t(0);
};

struct SearchT {
    int32_t keyNo;
    const uint8_t* key;
    int32_t recNo;
    int32_t part;       // 0..127; 128 = behind every part of the record
    int32_t override;   // -1 below every key of keyNo, 1 above, 0 none
    // TextProbe of this point made once by its maker (the entry writer, whose key text stays
    // as it is through the write), for the searches of its leaves and the check of the place
    // found; none: each search makes it.
    const TextProbeT* probe = nullptr;
};

int32_t TreeRoot(const KS7_TABLE* t, int32_t tree) {
    return tree == 0 ? t->rootBlock : int32_t(t->treeRoots[tree]);
}
int32_t TreeHeight(const KS7_TABLE* t, int32_t tree) {
    return tree == 0 ? t->treeHeight : int32_t(t->treeHeights[tree]);
}
void SetTree(KS7_TABLE* t, int32_t tree, int32_t root, int32_t height) {
    if (tree == 0) {
        t->rootBlock = root;
        t->treeHeight = height;
    } else {
        t->treeRoots[tree] = uint32_t(root);
        t->treeHeights[tree] = uint8_t(height);
    }
}

uint8_t KeyTypeOf(const KS7_TABLE* t, int32_t keyNo) {
    return (keyNo >= 0 && keyNo < 22) ? t->keyTypes[keyNo] : 0;
}

constexpr uint64_t kByteOnes = 0x0101010101010101ull, kByteHighs = 0x80 * kByteOnes;

// Bit 7 of each zero byte of w: the lowest flagged byte of a little-endian word is its first
// zero (higher flags may be false).
[[gnu::always_inline]] inline uint64_t ZeroFlags(uint64_t w) { return (w - kByteOnes) & ~w & kByteHighs; }

// The size of a zero-ended text within its first n bytes (8 to 16; a little-endian
// machine), its zero included, or -1: two words within them, the first eight bytes and the
// last eight.
[[gnu::always_inline]] inline int32_t ZeroEndedSize(const uint8_t* v, int32_t n) {
    uint64_t w;
    std::memcpy(&w, v, sizeof w);
    if (const uint64_t m = ZeroFlags(w)) return std::countr_zero(m) / 8 + 1;
    // [n - 8, 8) holds no zero: the lowest flag of the last eight bytes is the end.
    std::memcpy(&w, v + n - 8, sizeof w);
    const uint64_t m = ZeroFlags(w);
    return m ? n - 8 + std::countr_zero(m) / 8 + 1 : -1;
}

// KS7_FieldSizeBounded of a key other than a string that ends within its first 16 bytes: a
// counted value (a compound key's among them) is its count byte and that many bytes, without
// the general call. Out of line, so that KeySize's inlined body stays the string's.
[[gnu::noinline]] int32_t OtherKeySize(uint8_t type, const uint8_t* v, int32_t limit) {
    const uint8_t kt = type & 31;
    if (limit >= 1 && v && KS7_IsCountedKeyType(kt)) {
        const int32_t n = v[0] + 1;
        return n <= limit ? n : -1;
    }
    return KS7_FieldSizeBounded(type, v, limit);
}

// KS7_FieldSizeBounded with the common case inlined: a string key that ends within its
// first 16 bytes (the entries of records and free numbers hold an empty one). Every node
// load checks each entry's key size, so the call per entry is worth saving.
inline int32_t KeySize(uint8_t type, const uint8_t* v, int32_t limit) {
    uint8_t kt = type & 31;
    if (limit >= 0 && KS7_IsStringKeyType(kt)) {
        int32_t head = limit < 16 ? limit : 16;
        for (int32_t i = 0; i < head; ++i)
            if (v[i] == 0) return i + 1;
        if (head == limit) return -1;
    }
    return OtherKeySize(type, v, limit);
}

// Checks the entries of a node and records their offsets. overflow: one entry more than fits
// is allowed (a node being split).
int32_t Parse(const KS7_TABLE* t, const uint8_t* n, LayoutT& lay, bool overflow = false) {
    int32_t count = DecodeI16(n + 14);
    int32_t freeB = DecodeI16(n + 16);
    uint16_t level = DecodeU16(n + 12);
    int32_t maxCount = KS7_NODE_MAX_ENTRIES + (overflow ? 1 : 0);
    int32_t maxUsed = KS7_NODE_SPACE + (overflow ? KS7_NODE_SPARE : 0);
    int32_t used = KS7_NODE_SPACE - freeB;
    if (level == kFreeLevel || count < 0 || count > maxCount || used < 0 || used > maxUsed)
        return KS7_ERR_NODE;
    int32_t end = KS7_NODE_HEADER + used;
    int32_t o = KS7_NODE_HEADER;
    for (int32_t i = 0; i < count; ++i) {
        lay.off[i] = o;
        if (o + 1 > end) return KS7_ERR_NODE;
        int32_t L = n[o];
        if (L < 6 || o + 1 + L > end) return KS7_ERR_NODE;
        int32_t k = n[o + 1];
        if (k > 21) return KS7_ERR_NODE;
        int32_t room = level == 0 ? L - 6 : L - 10;
        if (room < 0) return KS7_ERR_NODE;
        int32_t ks = KeySize(KeyTypeOf(t, k), n + o + 7, room);
        if (ks < 0 || (level != 0 && ks != room)) return KS7_ERR_NODE;
        o += L + 1;
    }
    if (o != end) return KS7_ERR_NODE;
    lay.count = count;
    lay.off[count] = end;
    return 0;
}

inline int32_t EntryKeySize(const KS7_TABLE* t, const uint8_t* e) {
    const int32_t L = e[0];
    const uint8_t type = KeyTypeOf(t, e[1]), kt = type & 31;
    if (kt == 0 || kt == 1 || kt == 24) {
        // The empty text of the records' and free numbers' entries, which walks step over.
        if (L - 6 >= 1 && e[7] == 0) return 1;
        // The key's first bytes lie within the entry: read a word at a time.
        if (std::endian::native == std::endian::little && L - 6 >= 8) {
            const int32_t head = std::min(L - 6, 16);
            if (const int32_t n = ZeroEndedSize(e + 7, head); n > 0) return n;
            if (head == L - 6) return -1;
        }
    }
    return KeySize(type, e + 7, L - 6);
}
int32_t EntryChild(const uint8_t* e) { return DecodeI32(e + 1 + e[0] - 4); }
int32_t EntryRec(const uint8_t* e) { return DecodeI32(e + 3); }

int Sign(int32_t v) { return (v > 0) - (v < 0); }

// Compares an entry with a search point: sign of (entry - point). *keyOnly gets the result of
// key number and key value alone. Inlined: the binary searches of every node visit call it
// several times, and most calls end at the key number or the record number.
[[gnu::always_inline]] inline int Compare(KS7_TABLE* t, const uint8_t* e, const SearchT& s,
                                          int* keyOnly) {
    int32_t k = e[1];
    int c;
    if (k != s.keyNo) {
        c = k < s.keyNo ? -1 : 1;
        if (keyOnly) *keyOnly = c;
        return c;
    }
    uint8_t type = KeyTypeOf(t, k);
    uint8_t kt = type & 31;
    if (s.override != 0)
        c = -s.override;
    else if ((kt == 0 || kt == 1 || kt == 24) && e[7] == 0 && s.key[0] == 0)
        c = 0;   // two empty strings (the keys of records and free numbers)
    else if (kt == 0)
        c = Sign(KS7_StrCmp(reinterpret_cast<const char*>(e + 7), reinterpret_cast<const char*>(s.key)));
    else
        c = Sign(KS7_KeyCompare(t, k, type, e + 7, s.key));
    if (keyOnly) *keyOnly = c;
    if (c != 0) return c;
    int32_t r = EntryRec(e);
    if (r != s.recNo) return r < s.recNo ? -1 : 1;
    int32_t p = e[2] & 0x7F;
    if (p != s.part) return p < s.part ? -1 : 1;
    return 0;
}

// The first eight bytes of a key text as one number, the first byte highest.
inline uint64_t TextWord(const uint8_t* v) {
    uint64_t w;
    std::memcpy(&w, v, sizeof w);
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    return w;
}

// The probe of a text of type 0 of n bytes (0 < n < 8), read up to its NUL.
[[gnu::noinline]] TextProbeT ShortTextProbe(const uint8_t* key, int32_t n) {
    uint64_t word = 0;
    for (int32_t i = 0; i < n; ++i) word = word << 8 | key[i];
    return {true, false, word << (64 - 8 * n), ~uint64_t(0) << (56 - 8 * n)};
}

inline TextProbeT TextProbe(const KS7_TABLE* t, const SearchT& s) {
    if (s.probe) return *s.probe;
    const uint8_t kt = KeyTypeOf(t, s.keyNo) & 31;
    if (s.override != 0 || (kt != 0 && kt != 24)) return {};
    for (int32_t i = 0; i < 8; ++i)
        if (s.key[i] == 0) return kt == 0 && i > 0 ? ShortTextProbe(s.key, i) : TextProbeT{};
    return {true, kt == 24, TextWord(s.key)};
}

inline bool NaturalDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The order of texts a (an entry's) and b (the point's, no NUL among its first eight bytes)
// under key type 24 from their words wa != wb, where it is their byte order: -1 or 1, else
// 0 (the texts are compared in full). The natural order walks both texts alike up to the
// first byte j that differs (the runs of digits before it are equal); there it compares the
// bytes as signed characters unless both lie in runs of digits, whose numbers it compares.
// The byte order holds when both bytes are below 128 and either neither byte continues a
// run of digits that the bytes before j began (each side compares bytes), or both lie in
// runs of one length of at most 18 digits (compared digit by digit).
// The runs of digits are told from the words, all eight bytes at once.

// Bit 7 of each byte of the big-endian word w that is a decimal digit (the sums are of bytes
// below 128, so no carry crosses into the next byte).
inline uint64_t DigitFlags(uint64_t w) {
    const uint64_t y = w & ~kByteHighs;
    return (y + 0x50 * kByteOnes) & ~(y + 0x46 * kByteOnes) & ~w & kByteHighs;
}

// Where the run of digits of text v (its word's digit flags given) that reaches from byte
// `from` (1-8) on ends: the first byte from there that is no digit.
inline int32_t DigitRunEnd(const uint8_t* v, uint64_t flags, int32_t from) {
    if (from < 8) {
        const uint64_t gaps = ~(flags << (8 * from)) & (kByteHighs << (8 * from));
        if (gaps != 0) return from + (__builtin_clzll(gaps) >> 3);
    }
    int32_t e = 8;   // the text ends in a NUL, which no digit is
    while (NaturalDigit(v[e])) ++e;
    return e;
}

inline int NaturalByWords(const uint8_t* a, const uint8_t* b, uint64_t wa, uint64_t wb) {
    const int32_t j = __builtin_clzll(wa ^ wb) >> 3;
    const uint8_t ca = a[j], cb = b[j];
    if ((ca | cb) & 0x80) return 0;
    const bool da = NaturalDigit(ca), db = NaturalDigit(cb);
    if (da && db) {
        // The run's start: the first of the digits just before j (shifted down, the flags of
        // bytes j-1, j-2, ... 0 lie in the low bytes in that order).
        const uint64_t fa = DigitFlags(wa);
        int32_t start = j;
        if (j > 0) {
            const uint64_t gaps = ~(fa >> (64 - 8 * j)) & (kByteHighs >> (64 - 8 * j));
            start = gaps == 0 ? 0 : j - (__builtin_ctzll(gaps) >> 3);
        }
        const int32_t ea = DigitRunEnd(a, fa, j + 1), eb = DigitRunEnd(b, DigitFlags(wb), j + 1);
        if (ea != eb || ea - start > 18) return 0;
    } else if ((da || db) && j > 0 && NaturalDigit(a[j - 1])) {
        return 0;
    }
    return wa < wb ? -1 : 1;
}

// Compare(t, e, s, keyOnly) with the words of probe compared first; `room`: the entry's
// bytes hold its eight text bytes (the key text may end before them: its bytes behind are
// read, never used). Words that decide tell keys that differ: *keyOnly is the answer.
[[gnu::always_inline]] inline int CompareProbed(KS7_TABLE* t, const uint8_t* e, const SearchT& s,
                                                const TextProbeT& probe, bool room, int* keyOnly = nullptr) {
    if (probe.on && room && e[1] == s.keyNo) {
        const uint64_t w = TextWord(e + 7) & probe.mask;
        if (w != probe.word) {
            const int c = !probe.natural ? (w < probe.word ? -1 : 1) : NaturalByWords(e + 7, s.key, w, probe.word);
            if (c != 0) {
                if (keyOnly) *keyOnly = c;
                return c;
            }
        }
    }
    return Compare(t, e, s, keyOnly);
}

// The entry at offset `off` of a node block leaves eight text bytes within the block.
inline bool TextRoom(int32_t off) { return off + 7 + 8 <= int32_t(KS7_BLOCK_SIZE); }

// CompareProbed at entry i of node n.
[[gnu::always_inline]] inline int CompareAt(KS7_TABLE* t, const uint8_t* n, const LayoutT& lay, int32_t i,
                                            const SearchT& s, const TextProbeT& probe) {
    const int32_t off = lay.off[i];
    return CompareProbed(t, n + off, s, probe, TextRoom(off));
}

// Compare(t, e, s) < 0, out of the loop below: the entries whose words do not decide.
[[gnu::noinline]] bool BelowInFull(KS7_TABLE* t, const uint8_t* e, const SearchT& s) {
    return Compare(t, e, s, nullptr) < 0;
}

// Bisect (below) for a probe of a text of type 0: the words of the key's entries decide
// where they differ from the probe's, the others are compared whole. A function of its own,
// so that the loop holds the probe in registers.
[[gnu::noinline]] int32_t BisectWords(KS7_TABLE* t, const uint8_t* n, const LayoutT& lay, const SearchT& s, int32_t lo, int32_t hi,
                                      const TextProbeT& probe) {
    const uint64_t word = probe.word, mask = probe.mask;
    const int32_t k = s.keyNo;
    uint32_t l = uint32_t(lo), h = uint32_t(hi);
    while (l < h) {
        const uint32_t mid = (l + h) >> 1;
        const int32_t off = lay.off[mid];
        const uint8_t* e = n + off;
        bool below;
        if (e[1] == k && TextRoom(off)) {
            const uint64_t w = TextWord(e + 7) & mask;
            below = w != word ? w < word : BelowInFull(t, e, s);
        } else {
            below = BelowInFull(t, e, s);
        }
        if (below)
            l = mid + 1;
        else
            h = mid;
    }
    return int32_t(l);
}

// Bisect (below) for any other search point: its entries compared, by the probe's words first.
[[gnu::noinline]] int32_t BisectEntries(KS7_TABLE* t, const uint8_t* n, const LayoutT& lay, const SearchT& s,
                                        int32_t lo, int32_t hi, const TextProbeT& probe) {
    while (lo < hi) {
        const int32_t mid = (lo + hi) / 2;
        if (CompareAt(t, n, lay, mid, s, probe) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// First position whose entry is not below s, searched within [lo, hi) (entries below lo are
// below s, those from hi on are not). Inlined: the search it hands on to is its caller's call.
[[gnu::always_inline]] inline int32_t Bisect(KS7_TABLE* t, const uint8_t* n, const LayoutT& lay, const SearchT& s,
                                             int32_t lo, int32_t hi, const TextProbeT& probe) {
    if (probe.on && !probe.natural) return BisectWords(t, n, lay, s, lo, hi, probe);
    return BisectEntries(t, n, lay, s, lo, hi, probe);
}

// First position whose entry is not below s.
int32_t LowerBound(KS7_TABLE* t, const uint8_t* n, const LayoutT& lay, const SearchT& s) {
    if (lay.count == 0) return 0;
    const TextProbeT probe = TextProbe(t, s);
    if (CompareAt(t, n, lay, lay.count - 1, s, probe) < 0) return lay.count;
    return Bisect(t, n, lay, s, 0, lay.count - 1, probe);
}

// The same, searched outwards from position `near` (where a search of a nearby value ended):
// finds of rising values land at or just beyond it in a few comparisons.
int32_t LowerBoundNear(KS7_TABLE* t, const uint8_t* n, const LayoutT& lay, const SearchT& s, int32_t near) {
    const int32_t count = lay.count;
    if (near < 0 || near >= count) return LowerBound(t, n, lay, s);
    const TextProbeT text = TextProbe(t, s);
    int32_t lo, hi;
    if (CompareAt(t, n, lay, near, s, text) < 0) {
        lo = near + 1;   // forwards, in steps that double
        hi = count;
        for (int32_t step = 1; lo + step - 1 < count; step *= 2) {
            const int32_t probe = lo + step - 1;
            if (CompareAt(t, n, lay, probe, s, text) >= 0) {
                hi = probe;
                break;
            }
            lo = probe + 1;
        }
    } else {
        hi = near;   // backwards, in steps that double
        lo = 0;
        for (int32_t step = 1; hi - step >= 0; step *= 2) {
            const int32_t probe = hi - step;
            if (CompareAt(t, n, lay, probe, s, text) < 0) {
                lo = probe + 1;
                break;
            }
            hi = probe;
        }
    }
    // A find next to the one before mostly ends here, the place met by the steps alone.
    return lo < hi ? Bisect(t, n, lay, s, lo, hi, text) : lo;
}

// The most blocks a walk can meet: a link count read from the file never lets it go on
// beyond the blocks the file holds.
int32_t Cap(const KS7_TABLE* t) {
    int64_t n = std::min<int64_t>(std::max(t->blocksUsed, 1), std::max<int64_t>(t->fileBlocks, 1));
    return int32_t(n) + 1;
}

// Copies the bytes of a block into a node and clears its spare room.
void LoadBytes(NodeT& n, const uint8_t* src) {
    KS7_CopyBytes(n.b, src, KS7_BLOCK_SIZE);
    std::memset(n.b + KS7_BLOCK_SIZE, 0, KS7_NODE_SPARE);
}

int32_t GetNode(KS7_TABLE* t, int32_t block, NodeT& n) {
    std::memset(n.b + KS7_BLOCK_SIZE, 0, KS7_NODE_SPARE);
    return KS7_BlockGet(t, n.b, block);
}

// Whether the values of key k hold a real (a key of a real type, or a compound with a real
// segment). Reals compare a value that is no number (NaN) equal to every value, which is no
// order: an entry that went in beside a NaN entry was compared with it alone, and once that
// entry is gone its neighbours may stand in any order of their numbers. Their entries are
// told by the key number alone; a changed key byte of one is told where its record is read
// through it (the record must hold the entry's key).
bool KeyHoldsReals(const KS7_TABLE* t, int32_t k) {
    const uint8_t kt = KeyTypeOf(t, k) & 31;
    if (kt == 6 || kt == 7) return true;
    if (kt != 8 || k >= 16 || !t->segments[k]) return false;
    const KS7_SEGMENT* seg = t->segments[k];
    for (int32_t i = 0; i < 243 && seg[i].type != 31; ++i)
        if (seg[i].type == 6 || seg[i].type == 7) return true;
    return false;
}

// Whether the entries of a node parsed into lay ascend: each one is above the one before it
// (by key, record number and part). A search bisects a node and a walk takes its entries in
// turn, so an entry out of its place (a key byte changed) would make a find answer "not
// found" or a walk deliver a record out of its order where the node is damaged; an entry
// equal to the one before it names one record twice under one key (a record-number byte
// changed into its neighbour's), which a walk would deliver twice. One comparison per entry, made where a
// node's layout is made (once per load of its bytes into the cache, not per search); the
// values of keys that hold reals are not compared (KeyHoldsReals).
bool EntriesAscend(KS7_TABLE* t, const uint8_t* n, const LayoutT& lay) {
    int32_t realsOf = -1;   // the key number KeyHoldsReals last answered for, and its answer
    bool reals = false;
    // A leaf's entry of a field's key or of a record names a record, numbered from 1: one
    // below names none (a record-number byte changed), which a find or step would take for
    // no entry or the end of its key. No key has the number 0: an entry of it is one whose
    // key-number byte changed, which would leave its key without it unseen.
    if (DecodeU16(n + 12) == 0)
        for (int32_t i = 0; i < lay.count; ++i)
            if (const uint8_t* e = n + lay.off[i];
                e[1] == 0 || ((e[1] <= 15 || e[1] == KS7_KEY_RECORDS) && EntryRec(e) < 1))
                return false;
    for (int32_t i = 1; i < lay.count; ++i) {
        const uint8_t* before = n + lay.off[i - 1];
        const uint8_t* e = n + lay.off[i];
        if (e[1] != before[1]) {
            if (e[1] < before[1]) return false;
            continue;
        }
        if (realsOf != e[1]) {
            realsOf = e[1];
            reals = KeyHoldsReals(t, realsOf);
        }
        if (reals) continue;
        const SearchT s{before[1], before + 7, EntryRec(before), before[2] & 0x7F, 0};
        if (Compare(t, e, s, nullptr) <= 0) return false;
    }
    return true;
}

// The parser of the nodes the cache keeps: the entries' sizes and keys (Parse) and their order.
int32_t ParseNode(const KS7_TABLE* t, const uint8_t* n, LayoutT& lay) {
    const int32_t r = Parse(t, n, lay);
    if (r != 0) return r;
    return EntriesAscend(const_cast<KS7_TABLE*>(t), n, lay) ? 0 : KS7_ERR_NODE;
}

void CopyLayout(LayoutT& to, const LayoutT& from) {
    to.count = from.count;
    std::memcpy(to.off, from.off, sizeof(int32_t) * size_t(from.count + 1));
}

// Cached bytes of block with their checked layout, which the cache keeps per load of the
// block: *lay is nullptr when the entries are bad.
const uint8_t* PeekNode(KS7_TABLE* t, int32_t block, int32_t* r, const LayoutT** lay,
                        uint64_t* stamp = nullptr) {
    return KS7_BlockPeekParsed(t, block, r, ParseNode, lay, stamp);
}
// PeekNode for a reader of the bytes before its next cache call: a block not cached is
// viewed in the store of images beneath the cache (KS7_BlockViewParsed).
const uint8_t* ViewNode(KS7_TABLE* t, int32_t block, int32_t* r, const LayoutT** lay, uint64_t* stamp) {
    return KS7_BlockViewParsed(t, block, r, ParseNode, lay, stamp);
}

// ViewNode for a walk that streams blocks in file order (KS7_BlockStreamParsed): the same
// parse and checks of the node's bytes, wherever they lie.
const uint8_t* StreamNode(KS7_TABLE* t, int32_t block, int32_t* r, const LayoutT** lay) {
    return KS7_BlockStreamParsed(t, block, r, ParseNode, lay);
}

// GetNode and the node's layout: 0 (*ok false when its entries are bad) or the read status.
int32_t GetNodeParsed(KS7_TABLE* t, int32_t block, NodeT& n, LayoutT& lay, bool* ok) {
    int32_t r;
    const LayoutT* l;
    const uint8_t* src = PeekNode(t, block, &r, &l);
    *ok = false;
    if (!src) return r;
    LoadBytes(n, src);
    if (l) {
        CopyLayout(lay, *l);
        *ok = true;
    }
    return 0;
}
int32_t PutNode(KS7_TABLE* t, const NodeT& n, int32_t block) {
    return KS7_BlockPut(t, n.b, block);
}

// A place in a leaf.
// A find or step that only reads may leave its leaf in the cache: view then points at the
// cached bytes (valid until the next cache call) instead of a copy in node. A step into
// another leaf copies that leaf into node and drops the view.
struct PlaceT {
    int32_t leaf = -1;
    int32_t pos = 0;
    const uint8_t* view = nullptr;
    uint64_t stamp = 0;   // cache stamp of the viewed bytes (meaningful while view is set)
    NodeT node{NodeT::NoInitT{}};
    LayoutT lay;
    bool valid() const { return leaf >= 0 && pos >= 0 && pos < lay.count; }
    const uint8_t* bytes() const { return view ? view : node.b; }
    const uint8_t* entry() const { return bytes() + lay.off[pos]; }
};

// An entry reached in another leaf must lie beyond the one left: a sibling chain that runs
// back (a cycle, a crossed link) is damage, not an endless walk.
bool Beyond(KS7_TABLE* t, const uint8_t* reached, const uint8_t* left, int dir) {
    SearchT s{left[1], left + 7, EntryRec(left), left[2] & 0x7F, 0};
    return Compare(t, reached, s, nullptr) * dir > 0;
}

// A separator of an internal node: the entry copied, or none (the open end of a range).
struct BoundT {
    uint8_t e[256 + 8];
    bool set = false;
    void take(const uint8_t* entry) {
        KS7_CopyBytes(e, entry, size_t(entry[0]) + 1);
        set = true;
    }
};

// Whether the entries of a node reached from its parent lie in the range the parent gives
// it, (lo, hi] (the separators on either side of the child pointer followed): a node whose
// entries lie elsewhere is another node's bytes in its place (blocks swapped or copied), and
// a search or walk there would answer "not found" or skip entries where the file is damaged.
bool WithinSeparators(KS7_TABLE* t, const uint8_t* n, const LayoutT& lay, const BoundT& lo, const BoundT& hi) {
    if (lay.count == 0) return true;
    if (lo.set && !Beyond(t, n + lay.off[0], lo.e, 1)) return false;
    if (hi.set) {
        const uint8_t* last = n + lay.off[lay.count - 1];
        SearchT s{hi.e[1], hi.e + 7, EntryRec(hi.e), hi.e[2] & 0x7F, 0};
        if (Compare(t, last, s, nullptr) > 0) return false;
    }
    return true;
}

// Whether the entries of a node are of keys that live in the tree it was reached in: key
// numbers sort first, so the first and the last entry tell. A root has no separators to
// hold it in place, and the child at either end of a level has one only on one side: a
// block of another tree swapped into such a place holds keys of that other tree.
bool OfTree(const KS7_TABLE* t, const uint8_t* n, const LayoutT& lay, int32_t tree) {
    return lay.count == 0 || (KS7_TreeOfKey(t, n[lay.off[0] + 1]) == tree &&
                              KS7_TreeOfKey(t, n[lay.off[lay.count - 1] + 1]) == tree);
}

// A split of a node of tree: the structure changes, and the kept path of that tree alone
// goes stale (KeepTreePath).
void NoteSplit(KS7_TABLE* t, int32_t tree) {
    ++t->structVersion;
    ++t->splits;
    if (tree >= 0 && tree < int32_t(std::size(t->treeSplits))) ++t->treeSplits[tree];
}

// Keeps path[] as the path of its tree, in use until that tree splits or structVersion grows
// by anything other than a split. last: the leaf reached may be the tree's last (false when
// it has a right sibling, which a leaf never loses).
void KeepTreePath(KS7_TABLE* t, bool last = true) {
    const int32_t tree = t->pathTree;
    if (tree < 0 || tree >= int32_t(std::size(t->keptPaths))) return;
    KS7_TABLE::KeptPathT& kept = t->keptPaths[tree];
    std::memcpy(kept.path, t->path, sizeof kept.path);
    kept.epoch = t->structVersion - t->splits;
    kept.shape = t->treeSplits[tree];
    kept.keyNo = t->lastSearchKey;
    kept.last = last;
}

// path[] as the path tree's last search of keyNo kept, while it holds and may lead to the
// tree's last leaf (the one place the kept path serves): false otherwise. The other trees'
// splits and searches since leave it as it was.
bool TakeTreePath(KS7_TABLE* t, int32_t tree, int32_t keyNo) {
    if (tree < 0 || tree >= int32_t(std::size(t->keptPaths))) return false;
    const KS7_TABLE::KeptPathT& kept = t->keptPaths[tree];
    if (!kept.last || kept.keyNo != keyNo || kept.epoch != t->structVersion - t->splits ||
        kept.shape != t->treeSplits[tree])
        return false;
    std::memcpy(t->path, kept.path, sizeof t->path);
    t->pathTree = tree;
    t->pathVersion = t->structVersion;
    t->lastSearchKey = keyNo;
    return true;
}

// Descends tree to the leaf where s belongs; p.pos is the insertion position (may be the end).
// asView: p views the cached leaf instead of copying it. Each node reached from its parent
// must hold entries within the parent's separators, and a node reached by a right link must
// name the node it was reached from as its left one: anything else is damage (-30).
int32_t Descend(KS7_TABLE* t, int32_t tree, const SearchT& s, PlaceT& p, bool shortcut,
                bool asView = false) {
    p.view = nullptr;
    int32_t root = TreeRoot(t, tree);
    int32_t height = TreeHeight(t, tree);
    if (height < 1 || height > KS7_MAX_LEVELS || (tree != 0 && root == 0)) return KS7_ERR_NODE;
    t->curTree = tree;
    // A search behind the last entry of the tree's last leaf, which the path of the tree's
    // last search reached (the next of ascending keys), takes that leaf without a descent.
    if (shortcut && ((t->lastSearchKey == s.keyNo && t->pathTree == tree && t->pathVersion == t->structVersion) ||
                     TakeTreePath(t, tree, s.keyNo))) {
        int32_t r;
        const LayoutT* l;
        const uint8_t* n = PeekNode(t, t->path[0], &r, &l);
        if (n && l && DecodeU16(n + 12) == 0 && DecodeI32(n + 4) == -1 && l->count > 0 &&
            Compare(t, n + l->off[l->count - 1], s, nullptr) < 0) {
            LoadBytes(p.node, n);
            CopyLayout(p.lay, *l);
            p.leaf = t->path[0];
            p.pos = p.lay.count;
            return 0;
        }
    }
    KS7_TREESTATS& counters = KS7_TreeCounters();
    ++counters.descents;
    if (s.keyNo >= 0 && s.keyNo < 23) ++counters.keyDescents[s.keyNo];
    int32_t block = root;
    int32_t expect = height - 1;
    int32_t hops = 0;
    BoundT lo, hi;
    for (;;) {
        int32_t r;
        const LayoutT* layp;
        uint64_t stamp;
        // A node just above the leaves (not the root) is viewed where it lies: there are
        // about as many of them as leaves over the entries of one, so that in a tree larger
        // than the cache a find meets one again only after the cache has let it go; copied
        // into the cache, each would push out a node of the levels above, which every find
        // meets. Its bytes are read before the next cache call (the bounds are copied).
        const uint8_t* n = expect == 1 && expect < height - 1 ? ViewNode(t, block, &r, &layp, &stamp)
                                                              : PeekNode(t, block, &r, &layp, &stamp);
        if (!n) return r;
        if (DecodeU16(n + 12) != expect) return KS7_ERR_NODE;
        if (layp && (!WithinSeparators(t, n, *layp, lo, hi) || !OfTree(t, n, *layp, tree))) return KS7_ERR_NODE;
        if (expect == 0) {
            if (asView) {
                p.view = n;
                p.stamp = stamp;
            } else
                LoadBytes(p.node, n);
            if (!layp) return KS7_ERR_NODE;
            CopyLayout(p.lay, *layp);
            break;
        }
        if (!layp) return KS7_ERR_NODE;
        const LayoutT& lay = *layp;
        int32_t pos = LowerBound(t, n, lay, s);
        int32_t right = DecodeI32(n + 4);
        if (pos == lay.count && lay.count > 0 && right != -1) {
            if (++hops > Cap(t)) return KS7_ERR_NODE;
            uint8_t last[256 + 8];
            std::memcpy(last, n + lay.off[lay.count - 1], size_t(n[lay.off[lay.count - 1]]) + 1);
            const LayoutT* rl;
            const uint8_t* rn = PeekNode(t, right, &r, &rl);
            if (!rn) return r;
            if (DecodeU16(rn + 12) != expect || !rl || DecodeI32(rn + 8) != block) return KS7_ERR_NODE;
            if (rl->count > 0 && !Beyond(t, rn + rl->off[0], last, 1)) return KS7_ERR_NODE;
            block = right;
            continue;
        }
        t->path[expect] = block;
        // The child's range: above the separator before the pointer, up to the one after it;
        // before the first separator and past the last the parent's own bounds hold.
        if (pos > 0) lo.take(n + lay.off[pos - 1]);
        if (pos < lay.count) hi.take(n + lay.off[pos]);
        block = pos == 0 ? DecodeI32(n + 0) : EntryChild(n + lay.off[pos - 1]);
        --expect;
    }
    t->path[0] = block;
    t->lastSearchKey = s.keyNo;
    t->pathTree = tree;
    t->pathVersion = t->structVersion;
    KeepTreePath(t, DecodeI32(p.bytes() + 4) == -1);
    p.leaf = block;
    p.pos = LowerBound(t, p.bytes(), p.lay, s);
    return 0;
}

// Whether the bytes src a view gave (layout l) are a leaf level node that names leaf from as
// its left one: the leaf a walk from there steps into, else another node's bytes.
inline bool LeafRightOf(const uint8_t* src, const LayoutT* l, int32_t from) {
    return DecodeU16(src + 12) == 0 && l && DecodeI32(src + 8) == from;
}

// p moved onto leaf next, whose bytes src (layout l, stamp) a view gave: 0, or damage when
// it is no leaf level node naming p's leaf as its left one, or its first entry does not lie
// beyond left (the last entry met before, null: none).
int32_t OntoNextLeaf(KS7_TABLE* t, PlaceT& p, int32_t next, const uint8_t* src, const LayoutT* l, uint64_t stamp,
                     const uint8_t* left) {
    if (!LeafRightOf(src, l, p.leaf)) return KS7_ERR_NODE;
    p.view = src;
    p.stamp = stamp;
    CopyLayout(p.lay, *l);
    p.leaf = next;
    p.pos = 0;
    if (p.lay.count > 0 && left && !Beyond(t, p.entry(), left, 1)) return KS7_ERR_NODE;
    return 0;
}

// Moves p to the next entry (into the next non-empty leaf). 1 when there is none. asView:
// a leaf reached is viewed in the cache, not copied (callers that only read, and read p
// before their next cache call).
int32_t Forward(KS7_TABLE* t, PlaceT& p, bool asView = false) {
    uint8_t left[256 + 8];
    const bool have = p.pos >= 0 && p.pos < p.lay.count;
    // The entry left is kept only when the walk leaves its leaf (the bytes stay in place
    // until the next cache call).
    if (have && p.pos + 1 >= p.lay.count) std::memcpy(left, p.entry(), size_t(p.entry()[0]) + 1);
    ++p.pos;
    int32_t hops = 0;
    while (p.pos >= p.lay.count) {
        int32_t next = DecodeI32(p.bytes() + 4);
        if (next == -1) return 1;
        if (++hops > Cap(t)) return KS7_ERR_NODE;
        if (asView) {
            int32_t r;
            const LayoutT* l;
            uint64_t stamp;
            const uint8_t* src = PeekNode(t, next, &r, &l, &stamp);
            if (!src) return r;
            if ((r = OntoNextLeaf(t, p, next, src, l, stamp, have ? left : nullptr)) != 0) return r;
            continue;
        }
        bool ok;
        const int32_t from = p.leaf;
        int32_t r = GetNodeParsed(t, next, p.node, p.lay, &ok);
        if (r != 0) return r;
        p.view = nullptr;
        // The next leaf names the one left as its left one, else it is another node's bytes.
        if (p.node.level() != 0 || !ok || p.node.left() != from) return KS7_ERR_NODE;
        p.leaf = next;
        p.pos = 0;
        if (p.lay.count > 0 && have && !Beyond(t, p.entry(), left, 1)) return KS7_ERR_NODE;
    }
    return 0;
}

// Moves p to the previous entry (into the previous non-empty leaf). 1 when there is none.
int32_t Backward(KS7_TABLE* t, PlaceT& p) {
    uint8_t right[256 + 8];
    bool have = p.pos >= 0 && p.pos < p.lay.count;
    if (have) std::memcpy(right, p.entry(), size_t(p.entry()[0]) + 1);
    --p.pos;
    int32_t hops = 0;
    while (p.pos < 0) {
        int32_t prev = DecodeI32(p.bytes() + 8);
        if (prev == -1) return 1;
        if (++hops > Cap(t)) return KS7_ERR_NODE;
        bool ok;
        const int32_t from = p.leaf;
        int32_t r = GetNodeParsed(t, prev, p.node, p.lay, &ok);
        if (r != 0) return r;
        p.view = nullptr;
        if (p.node.level() != 0 || !ok || p.node.right() != from) return KS7_ERR_NODE;
        p.leaf = prev;
        p.pos = p.lay.count - 1;
        if (p.pos >= 0 && have && !Beyond(t, p.entry(), right, -1)) return KS7_ERR_NODE;
    }
    return 0;
}

// The first entry not below s: 0 and p on it, 1 when none, or an error.
int32_t SeekGE(KS7_TABLE* t, int32_t tree, const SearchT& s, PlaceT& p, bool asView = false) {
    int32_t r = Descend(t, tree, s, p, false, asView);
    if (r != 0) return r;
    if (p.pos < p.lay.count) return 0;
    p.pos = p.lay.count - 1;
    return Forward(t, p, asView);
}

bool SameRecord(KS7_TABLE* t, const uint8_t* a, const uint8_t* b) {
    if (a[1] != b[1] || EntryRec(a) != EntryRec(b)) return false;
    return KS7_KeyCompare(t, a[1], KeyTypeOf(t, a[1]), a + 7, b + 7) == 0;
}

// Moves p back to the first part of the record before it: 0 and p on it, 1 when none. A
// later part passed on the way must be preceded by a part of its own record, down to its
// part 0: a record whose first part is missing (its part byte damaged) is damage (-12), not
// a record the walk passes over.
int32_t BackToFirstPart(KS7_TABLE* t, PlaceT& p) {
    uint8_t later[256 + 8];
    bool pending = false;
    for (int32_t n = 0; n <= KS7_MAX_PARTS + 1; ++n) {
        const int32_t r = Backward(t, p);
        if (r != 0) return r > 0 && pending ? KS7_ERR_PARTS : r;
        const uint8_t* e = p.entry();
        if (pending && !SameRecord(t, e, later)) return KS7_ERR_PARTS;
        if ((e[2] & 0x7F) == 0) return 0;
        std::memcpy(later, e, size_t(e[0]) + 1);
        pending = true;
    }
    return KS7_ERR_PARTS;
}

// The first part of the last record below s: 0 and p on it, 1 when none.
int32_t SeekPrevRecord(KS7_TABLE* t, int32_t tree, const SearchT& s, PlaceT& p) {
    int32_t r = Descend(t, tree, s, p, false);
    if (r != 0) return r;
    return BackToFirstPart(t, p);
}

static_assert(sizeof(KS7_CURSOR::key) == 256 && sizeof(KS7_TABLE::keyBuf) == 256);

// Puts the ks bytes of a key value (none when ks <= 0) into a cursor's 256-byte key, the
// rest zero: only the bytes a longer key before left are cleared.
void CursorKey(KS7_CURSOR* c, const uint8_t* from, int32_t ks) {
    constexpr int32_t kKeyBytes = sizeof c->key;
    const int32_t n = ks > 0 ? std::min(ks, kKeyBytes) : 0;
    if (n > 0) KS7_CopyBytes(c->key, from, size_t(n));
    if (c->keyUsed > n) KS7_ZeroBytes(c->key + n, size_t(c->keyUsed - n));
    c->keyUsed = uint16_t(n);
}

// The cursor of key k made (out of line: the look-up of one made stays small).
[[gnu::noinline]] void MakeCursor(KS7_TABLE* t, int32_t k) { t->cursors[k] = std::make_unique<KS7_CURSOR>(); }

KS7_CURSOR* CursorOf(KS7_TABLE* t, int32_t k) {
    if (!t->cursors[k]) [[unlikely]] MakeCursor(t, k);
    return t->cursors[k].get();
}

// The cursor on entry e (key size ks), found at pos in leaf, from leaf bytes of the given
// cache stamp (0: a copy).
void CursorOnEntry(KS7_CURSOR* c, const uint8_t* e, int32_t ks, int32_t leaf, int32_t pos,
                   uint64_t stamp) {
    CursorKey(c, e + 7, ks);
    c->relation = KS7_CURSOR::ON;
    c->recNo = EntryRec(e);
    c->part = e[2];
    c->override = 0;
    c->leaf = leaf;
    c->pos = pos;
    c->keyNoOn = e[1];
    c->deleted = false;
    c->stale = false;
    c->leafStamp = stamp;
}

// ks: the key size of the entry p stands on (EntryKeySize).
void CursorOn(KS7_CURSOR* c, const PlaceT& p, int32_t ks) {
    CursorOnEntry(c, p.entry(), ks, p.leaf, p.pos, p.view ? p.stamp : 0);
}

void CursorOn(KS7_TABLE* t, KS7_CURSOR* c, const PlaceT& p) {
    CursorOn(c, p, EntryKeySize(t, p.entry()));
}

// The cursor stands before the first entry not below s (no current entry).
void CursorBefore(KS7_TABLE* t, KS7_CURSOR* c, const SearchT& s) {
    uint8_t key[256] = {};
    if (s.key && s.override == 0) {
        int32_t ks = KS7_FieldSizeBounded(KeyTypeOf(t, s.keyNo), s.key, 255);
        if (ks > 0) std::memcpy(key, s.key, size_t(ks));
    }
    std::memcpy(c->key, key, sizeof key);
    c->keyUsed = sizeof c->key;
    c->relation = KS7_CURSOR::BEFORE;
    c->recNo = s.recNo;
    c->part = uint8_t(s.part);
    c->override = s.override;
    c->leaf = -1;
    c->pos = -1;
    c->keyNoOn = -1;
    c->deleted = false;
    c->stale = false;
    c->leafStamp = 0;
}

SearchT BeforePoint(int32_t k, const KS7_CURSOR* c) {
    return SearchT{k, c->key, c->recNo, c->part, c->override};
}

// Whether a key's comparison of a value with itself may be left out: 0 and without side
// effect for the string keys alone (others may mark the table, as an unknown type does).
bool SelfCompareIsPure(const KS7_TABLE* t, int32_t k) {
    const uint8_t kt = KeyTypeOf(t, k) & 31;
    return kt == 0 || kt == 1 || kt == 24;
}

// The leaf bytes the cursor was put on from are still in the cache unchanged (same stamp),
// so the entry at its position is the one it was put on: its key need not be compared again
// where that comparison is pure; the other fields are still checked.
bool SameBytes(KS7_TABLE* t, int32_t k, const KS7_CURSOR* c, uint64_t stamp, const uint8_t* e) {
    if (c->leafStamp == 0 || stamp != c->leafStamp || !SelfCompareIsPure(t, k)) return false;
    return e[1] == k && c->keyNoOn == k && EntryRec(e) == c->recNo &&
           (e[2] & 0x7F) == (c->part & 0x7F);
}

// Puts p back on the entry the cursor stands on; 1 when it no longer exists. asView: p may
// view the cached leaf (callers that only read).
int32_t Refind(KS7_TABLE* t, int32_t k, KS7_CURSOR* c, PlaceT& p, bool asView = false) {
    SearchT s{k, c->key, c->recNo, c->part & 0x7F, 0};
    p.view = nullptr;
    if (!c->stale && c->leaf >= 0 && c->leaf < t->blocksUsed) {
        if (asView) {
            int32_t r;
            const LayoutT* l;
            uint64_t stamp;
            const uint8_t* src = PeekNode(t, c->leaf, &r, &l, &stamp);
            if (src && DecodeU16(src + 12) == 0 && l && c->pos >= 0 && c->pos < l->count &&
                (SameBytes(t, k, c, stamp, src + l->off[c->pos]) ||
                 Compare(t, src + l->off[c->pos], s, nullptr) == 0)) {
                p.view = src;
                p.stamp = stamp;
                CopyLayout(p.lay, *l);
                p.leaf = c->leaf;
                p.pos = c->pos;
                return 0;
            }
        } else {
            bool ok;
            if (GetNodeParsed(t, c->leaf, p.node, p.lay, &ok) == 0 && p.node.level() == 0 && ok &&
                c->pos >= 0 && c->pos < p.lay.count &&
                Compare(t, p.node.b + p.lay.off[c->pos], s, nullptr) == 0) {
                p.leaf = c->leaf;
                p.pos = c->pos;
                return 0;
            }
        }
    }
    int32_t r = SeekGE(t, KS7_TreeOfKey(t, k), s, p, asView);
    if (r != 0) return r;
    return Compare(t, p.entry(), s, nullptr) == 0 ? 0 : 1;
}

// The layout of cursor c's own that its view does not use (a view of a leaf where it lies
// is laid out in it), made at the first need; null when no memory can be had.
LayoutT* SpareOwnLayout(const KS7_CURSOR* c) {
    if (!c->ownLayouts) {
        try {
            c->ownLayouts.reset(new KS7_VIEWLAYOUTS);   // laid out before use: not cleared
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    LayoutT* const two = c->ownLayouts->lay;
    return c->viewLayout == &two[0] ? &two[1] : &two[0];
}

// The bytes of the leaf cursor c stands in where the clean image beneath the cache holds them
// at the cursor's stamp, the block not cached (its copy there given up since): *lay the
// layout the cursor's view laid them out in, else (the view was of the copy) a layout of its
// own they are laid out in now. Null otherwise.
const uint8_t* ImageOfCursorLeaf(KS7_TABLE* t, const KS7_CURSOR* c, const LayoutT** lay) {
    const LayoutT* const two = c->ownLayouts ? c->ownLayouts->lay : nullptr;
    const bool laidOut = two && (c->viewLayout == &two[0] || c->viewLayout == &two[1]) && c->viewLeaf == c->leaf &&
                         c->viewStamp == c->leafStamp;
    LayoutT* const into = laidOut ? nullptr : SpareOwnLayout(c);
    if (!laidOut && !into) return nullptr;
    int32_t r;
    uint64_t stamp;
    const uint8_t* src = KS7_BlockImageView(t, c->leaf, c->leafStamp, into, &stamp, &r);
    if (src) *lay = laidOut ? c->viewLayout : into;
    return src;
}

// The leaf bytes the cursor of key k was put on from, while the cache still holds them (their
// stamp), or the clean image beneath it does (ImageOfCursorLeaf), and the cursor stands on a
// first part of its record there: the entry at its position is the one it was put on. Null
// otherwise, and for a key whose comparison the step must make.
const uint8_t* KeptLeaf(KS7_TABLE* t, int32_t k, const KS7_CURSOR* c, const LayoutT** lay) {
    if (c->relation != KS7_CURSOR::ON || c->deleted || c->stale || c->leafStamp == 0 || c->leaf < 0 ||
        c->leaf >= t->blocksUsed || c->keyNoOn != k || (c->part & 0x7F) != 0 || !SelfCompareIsPure(t, k))
        return nullptr;
    const uint8_t* src = KS7_BlockPeekStamped(t, c->leaf, c->leafStamp, lay);
    if (!src) src = ImageOfCursorLeaf(t, c, lay);
    if (!src || DecodeU16(src + 12) != 0 || c->pos < 0 || c->pos >= (*lay)->count) return nullptr;
    const uint8_t* e = src + (*lay)->off[c->pos];
    return e[1] == k && EntryRec(e) == c->recNo && (e[2] & 0x7F) == 0 ? src : nullptr;
}

// Puts p on position pos of the kept leaf src (layout l, the cursor's stamp).
void OnKeptLeaf(const KS7_CURSOR* c, const uint8_t* src, const LayoutT& l, int32_t pos, PlaceT& p) {
    p.view = src;
    p.stamp = c->leafStamp;
    CopyLayout(p.lay, l);
    p.leaf = c->leaf;
    p.pos = pos;
}

// Walks the parts of the record from its first part at start on, delivering their data.
int32_t ReadParts(KS7_TABLE* t, const PlaceT& start, uint8_t* out, int32_t size) {
    PlaceT p = start;
    uint8_t first[256 + 8];
    std::memcpy(first, p.entry(), size_t(p.entry()[0]) + 1);
    int32_t total = 0, delivered = 0;
    for (int32_t part = 0;; ++part) {
        const uint8_t* e = p.entry();
        if (part >= KS7_MAX_PARTS || (e[2] & 0x7F) != part || !SameRecord(t, e, first))
            return KS7_ERR_PARTS;
        int32_t ks = EntryKeySize(t, e);
        int32_t dl = e[0] - 6 - ks;
        if (ks < 0 || dl < 0) return KS7_ERR_NODE;
        int32_t take = std::min(dl, size - delivered);
        if (take > 0) {
            std::memcpy(out + delivered, e + 7 + ks, size_t(take));
            delivered += take;
        }
        total += dl;
        if (e[2] & 0x80) break;
        int32_t r = Forward(t, p);
        if (r != 0) return r > 0 ? KS7_ERR_PARTS : r;
    }
    t->dataRead = total;
    t->dataLen = delivered;
    return 0;
}

// Reads the data of the record whose first part p stands on into the caller's buffer; ks is
// the key size of that entry.
int32_t ReadData(KS7_TABLE* t, const PlaceT& start, int32_t ks) {
    t->dataRead = 0;
    if (!t->dataPtr || t->dataLen <= 0) {
        t->dataLen = 0;
        return 0;
    }
    int32_t size = t->dataLen;
    auto* out = static_cast<uint8_t*>(t->dataPtr);
    const uint8_t* e = start.entry();
    if (e[2] != 0x80) return ReadParts(t, start, out, size);
    // A record of one part: the checks of the walk's first step, without copying the place.
    if (!SameRecord(t, e, e)) return KS7_ERR_PARTS;
    int32_t dl = e[0] - 6 - ks;
    if (ks < 0 || dl < 0) return KS7_ERR_NODE;
    int32_t take = std::min(dl, size);
    if (take > 0) std::memcpy(out, e + 7 + ks, size_t(take));
    t->dataRead = dl;
    t->dataLen = take > 0 ? take : 0;
    return 0;
}

KS7_RECORDSLOT* SlotOfGrown(KS7_TABLE* t, int32_t n, bool create);

// The slot of record n, or null. create: the slots grow with the table's record numbers (at
// most KS7_RECORD_SLOTS_MAX), and a slot held by another record is taken over. The slot
// record n holds already is found inline (a walk's steps ask for each record's); the rest
// goes out of line.
inline KS7_RECORDSLOT* SlotOf(KS7_TABLE* t, int32_t n, bool create) {
    const auto& v = t->recordSlots;
    if (n > 0 && t->recordSlotsGen == t->fileGen && !v.empty()) {
        KS7_RECORDSLOT& slot = t->recordSlots[uint32_t(n) & (v.size() - 1)];
        if (slot.recNo == n) return &slot;
    }
    return SlotOfGrown(t, n, create);
}

// A record-number entry's key text is empty: one that is not is no exact entry of its record
// (damage), which the general way reports as such.
bool EmptyKeyed(const uint8_t* e) { return e[7] == 0; }

// The record-number entry e is a whole record, of one part, whose image may be read where it lies.
bool OnePartRecordEntry(const uint8_t* e) { return e[1] == KS7_KEY_RECORDS && e[2] == 0x80 && EmptyKeyed(e); }

// Notes where a record's image was met. A check of the image elsewhere (a damaged tree may
// hold a record number twice) does not vouch for these bytes, nor does an entry kept there.
inline void MoveSlot(KS7_RECORDSLOT& slot, int32_t leaf, int32_t pos) {
    if (slot.leaf != leaf || slot.pos != pos) {
        slot.checkedAt = 0;
        slot.viewed = 0;
    }
    slot.leaf = leaf;
    slot.pos = pos;
}

// Lets go of the entries t's slots keep (the images' bytes changed since they were kept).
void ForgetViews(KS7_TABLE* t) {
    std::vector<KS7_RECORDSLOT>& v = t->recordSlots;
    if (t->viewsUnlisted) {
        for (KS7_RECORDSLOT& slot : v) slot.viewed = 0;
    } else {
        for (const uint32_t i : t->viewedSlots)
            if (i < v.size()) v[i].viewed = 0;
    }
    t->viewedSlots.clear();
    t->viewsUnlisted = false;
}

// Keeps in slot (one of t's) its record's entry e, found at the slot's position in the bytes
// src of the clean image of the slot's leaf, of cache stamp `stamp` (the checksum the slot
// keeps may be theirs).
void KeepView(KS7_TABLE* t, KS7_RECORDSLOT& slot, const uint8_t* src, const uint8_t* e, uint64_t stamp) {
    const uint64_t changed = KS7_ImagesChangedAt(t);
    if (changed == UINT64_MAX) return;
    if (changed > t->viewsAt) {
        ForgetViews(t);
        t->viewsAt = KS7_ImageChangesNow();
    }
    const ptrdiff_t off = e - src;
    if (slot.pos < 0 || off < 0 || off >= KS7_BLOCK_SIZE) return;
    if (!slot.viewed) {
        std::vector<uint32_t>& listed = t->viewedSlots;
        if (!t->viewsUnlisted && listed.size() < KS7_VIEWED_SLOTS_LISTED) {
            try {
                if (listed.capacity() == 0) listed.reserve(KS7_VIEWED_SLOTS_LISTED);
                listed.push_back(uint32_t(&slot - t->recordSlots.data()));
            } catch (const std::bad_alloc&) {
                t->viewsUnlisted = true;
            }
        } else {
            t->viewsUnlisted = true;
        }
    }
    slot.viewOff = uint64_t(off);
    slot.viewPos = uint64_t(slot.pos) & 15;
    slot.viewed = 1;
    slot.viewChecked = slot.checkedAt != 0 && stamp <= slot.checkedAt;
}

// The image of the one-part record whose record-number entry e (key size ks) a step delivered
// from the cached bytes p views, into *out as KS7_TblRecordImage gives it, with the handle as
// that read leaves it (the cursor and key buffer already stand on the entry); nothing for an
// entry of more parts or of copied bytes.
// e: the entry at (leaf, pos) of leaf bytes viewed in the cache at stamp (none: not viewed).
void ImageAtStep(KS7_TABLE* t, bool viewed, uint64_t stamp, int32_t leaf, int32_t pos, const uint8_t* e, int32_t ks,
                 KS7_RECORDREF* out) {
    const int32_t dl = e[0] - 6 - ks;
    if (!OnePartRecordEntry(e) || !viewed || ks < 0 || dl < 0) return;
    out->image = e + 7 + ks;
    out->len = dl;
    out->stamp = stamp;
    t->dataRead = dl;
    t->cmpAll = t->cmpKey = 0;
    if (KS7_RECORDSLOT* slot = SlotOf(t, EntryRec(e), true)) {
        MoveSlot(*slot, leaf, pos);
        out->slot = slot;
    }
    KS7_TREESTATS& n = KS7_TreeCounters();
    ++n.recordPlaces;
    ++n.recordsAtCursor;
    ++n.imagesAtStep;
}

// Entry e at (leaf, pos), of leaf bytes viewed at stamp (0: copied), becomes the current one
// of cursor c and of the handle: its key size.
[[gnu::always_inline]] inline int32_t OnEntry(KS7_TABLE* t, KS7_CURSOR* c, const uint8_t* e, int32_t leaf, int32_t pos,
                                             uint64_t stamp) {
    const int32_t ks = EntryKeySize(t, e);
    CursorOnEntry(c, e, ks, leaf, pos, stamp);
    std::memcpy(t->keyBuf, c->key, sizeof t->keyBuf);
    t->recNo = EntryRec(e);
    t->partNo = e[2];
    t->foundKeyNo = e[1];
    if (e[1] >= 1 && e[1] <= 15 && t->updateDepth == 0) {
        t->indexedRecord = t->recNo;
        t->indexedAt = t->updateCount;
        t->indexedKey = e[1];
    }
    return ks;
}

// The found entry becomes the current one of the handle; its data is read.
int32_t Deliver(KS7_TABLE* t, int32_t k, const PlaceT& p) {
    const uint8_t* e = p.entry();
    const int32_t ks = OnEntry(t, CursorOf(t, k), e, p.leaf, p.pos, p.view ? p.stamp : 0);
    const int32_t r = ReadData(t, p, ks);
    if (r == 0 && t->stepImage && k == KS7_KEY_RECORDS)
        ImageAtStep(t, p.view != nullptr, p.stamp, p.leaf, p.pos, e, ks, t->stepImage);
    return r;
}

// validated: the caller knows the table open (a record insert's writes of its entries).
int32_t CheckArgs(KS7_TABLE* t, bool validated = false) {
    if (!validated && KS7_TblValidate(t) != 'O') return KS7_ERR_NOT_OPEN;
    if (t->keyNo < 1 || t->keyNo > 20) return KS7_ERR_BAD_ARG;
    return 0;
}

// Operations on one key value also need that value.
int32_t CheckKeyArgs(KS7_TABLE* t, bool validated = false) {
    int32_t r = CheckArgs(t, validated);
    if (r == 0 && !t->keyPtr) r = KS7_ERR_BAD_ARG;
    return r;
}

// Positioning operations release a record lock held through the same key number.
int32_t ReleaseLock(KS7_TABLE* t, int32_t k) {
    if (t->internalOp || t->keyLock[k] != 'L') return 0;
    int32_t saveNo = t->keyNo, saveRec = t->recNo;
    const void* saveKey = t->keyPtr;
    void* saveData = t->dataPtr;
    int32_t saveLen = t->dataLen;
    int32_t r = KS7_TblUnlockKey(t, k);
    if (k == KS7_KEY_RECORDS) t->lockedRecord = -1;
    t->keyNo = saveNo;
    t->recNo = saveRec;
    t->keyPtr = saveKey;
    t->dataPtr = saveData;
    t->dataLen = saveLen;
    return r == 0 ? 0 : KS7_ERR_UNLOCK;
}

// The end of an operation's bracket (update or read): its status, or the bracket's failure.
// nested: the caller holds the bracket, and the end answers as a nested close would (the
// table's sticky error), releasing nothing.
int32_t Finish(KS7_TABLE* t, int32_t r, bool update, bool nested = false) {
    const int32_t e = nested ? t->stickyError : update ? KS7_TblEndUpdate(t) : KS7_TblEndRead(t);
    if (r == 0 && e != 0) r = e;
    t->lastStatus = KS7_NoteStatus(t, r);
    return r;
}

// Takes a block for a split: the head of the free list, else the next block of the file.
int32_t TakeBlock(KS7_TABLE* t, int32_t* out) {
    if (t->freeBlock != -1) {
        int32_t b = t->freeBlock;
        if (b < 0 || b >= t->blocksUsed) return KS7_ERR_SPLIT_BLOCK;
        int32_t r;
        const uint8_t* n = KS7_BlockPeek(t, b, &r);
        if (!n) return r;
        if (DecodeU16(n + 12) != kFreeLevel) return KS7_ERR_NODE;
        t->freeBlock = DecodeI32(n + 4);
        *out = b;
        return 0;
    }
    if (t->blocksUsed >= t->blocksInFile) {
        int32_t r = KS7_ExtendFile(t, 1);
        if (r != 0) return r;
    }
    *out = t->blocksUsed++;
    return 0;
}

// The leaf entry e passes the checks the node parser makes of each entry.
bool EntryParses(const KS7_TABLE* t, const uint8_t* e) {
    int32_t L = e[0], k = e[1];
    return L >= 6 && k <= 21 && KeySize(KeyTypeOf(t, k), e + 7, L - 6) >= 0;
}
// EntryParses, counted: the check before a put of an entry that may not parse.
bool LeafEntryOk(const KS7_TABLE* t, const uint8_t* e) {
    ++KS7_TreeCounters().entryChecks;
    return EntryParses(t, e);
}

// Puts entry e (size bytes) at position pos of node n, whose entries lay gives: the entries
// from pos on move up by size, the count and the free bytes follow. lay is left as it was.
void PutEntry(uint8_t* n, const LayoutT& lay, int32_t pos, const uint8_t* e, int32_t size) {
    const int32_t from = lay.off[pos], end = lay.off[lay.count];
    // An entry put behind the last (ascending keys, the common case) moves nothing.
    if (end > from) std::memmove(n + from + size, n + from, size_t(end - from));
    KS7_CopyBytes(n + from, e, size_t(size));
    EncodeI16(n + 14, int16_t(DecodeI16(n + 14) + 1));
    EncodeI16(n + 16, int16_t(DecodeI16(n + 16) - size));
}

// The layout after PutEntry of size bytes at pos, which follows from the checked one: the
// offsets pos..count move up one place, size more, from the top down: eight at a time, each
// group loaded whole before it is stored one place higher (which the compiler widens), then
// the rest one by one.
void LayoutAfterPut(LayoutT& lay, int32_t pos, int32_t size) {
    int32_t* const off = lay.off;
    int32_t i = lay.count;
    if (pos == i) {   // behind the last entry (ascending keys): the end offset alone moves
        off[i + 1] = off[i] + size;
        ++lay.count;
        return;
    }
    for (; i - 7 >= pos; i -= 8) {
        int32_t group[8];
        std::memcpy(group, off + i - 7, sizeof group);
        for (int32_t& o : group) o += size;
        std::memcpy(off + i - 6, group, sizeof group);
    }
    for (; i >= pos; --i) off[i + 1] = off[i] + size;
    ++lay.count;   // off[pos], the new entry's, is the one its place had
}

void ListLeaf(KS7_TABLE* t, int32_t tree, int32_t leaf, const uint8_t* first);
// Whether a leaf's listing can hold a first entry of size bytes (ListLeaf lists no other).
constexpr bool Listable(size_t size) { return size <= sizeof(KS7_LISTEDLEAF::first); }

// Where an inserted entry lies once the insert (and any split) is done: its leaf and its
// position there. parent: after a split of the leaf alone, the parent that took the new
// separator (the path to either half is then the path recorded to the leaf split), else -1.
struct EntryAtT {
    int32_t leaf = -1, pos = -1;
    int32_t parent = -1;
};

// Where the separator sep of a split of child goes in its parent n: 0 behind the leftmost
// pointer, i + 1 behind entry i, -1 when no pointer of n leads to child, or when sep does not
// lie beside that pointer's separator as the child's entries do. The children of a sound
// node are distinct; its entries are looked at from the last, where the split of the last
// child (entries added in ascending order) finds it at once. A damaged parent may name the
// child twice, and the descent followed the one pointer whose range holds the child's
// entries: one found from the last lies right of it (the leftmost one, looked at first, left
// of it), so the separator on that side tells, and the insert ends as damage instead of
// putting sep out of order.
int32_t SeparatorPlace(KS7_TABLE* t, const uint8_t* n, const LayoutT& lay, int32_t child, const uint8_t* sep) {
    if (DecodeI32(n + 0) == child) return lay.count == 0 || Beyond(t, n + lay.off[0], sep, 1) ? 0 : -1;
    for (int32_t i = lay.count; i-- > 0;)
        if (EntryChild(n + lay.off[i]) == child) return Beyond(t, sep, n + lay.off[i], 1) ? i + 1 : -1;
    return -1;
}

// The separator sep of a split of child put into its parent (of the given level) where the
// parent lies in the cache, when it fits there without a split: 0, a status, or 1 (nothing
// done: the caller copies the parent and splits it as needed).
struct SeparatorPutT {
    KS7_TABLE* t;
    int32_t child;
    const uint8_t* sep;
    int32_t size;
};
int32_t PutSeparator(uint8_t* n, KS7_NODELAYOUT& lay, void* context) {
    const SeparatorPutT& put = *static_cast<const SeparatorPutT*>(context);
    if (lay.count >= KS7_NODE_MAX_ENTRIES || DecodeI16(n + 16) - put.size < 0) return 1;
    const int32_t ins = SeparatorPlace(put.t, n, lay, put.child, put.sep);
    if (ins < 0) return 1;
    PutEntry(n, lay, ins, put.sep, put.size);
    LayoutAfterPut(lay, ins, put.size);
    return 0;
}
int32_t SeparatorInPlace(KS7_TABLE* t, int32_t parent, int32_t level, int32_t child, const uint8_t* sep) {
    int32_t r;
    const LayoutT* l;
    uint64_t stamp;
    const uint8_t* n = PeekNode(t, parent, &r, &l, &stamp);
    if (!n) return r < 0 ? r : 1;   // a failed read ends the insert, as the copying path's would
    if (!l || DecodeU16(n + 12) != level) return 1;
    SeparatorPutT put{t, child, sep, sep[0] + 1};
    return KS7_BlockEditParsed(t, parent, stamp, PutSeparator, &put);
}

// The left link of block set to left where the block lies in the cache with its layout,
// which the link leaves as it is: 0, a status, or 1 (nothing done: the caller copies the
// node out and puts it back).
int32_t SetLeftLink(uint8_t* n, KS7_NODELAYOUT&, void* context) {
    EncodeI32(n + 8, *static_cast<const int32_t*>(context));
    return 0;
}
int32_t LeftLinkInPlace(KS7_TABLE* t, int32_t block, int32_t left) {
    int32_t r;
    const LayoutT* l;
    uint64_t stamp;
    const uint8_t* n = PeekNode(t, block, &r, &l, &stamp);
    if (!n) return r < 0 ? r : 1;   // a failed read ends the insert, as the copying path's would
    if (!l) return 1;
    return KS7_BlockEditParsed(t, block, stamp, SetLeftLink, &left);
}

// The left link of block set to left: in place where it can be, else in a copy put back
// (which leaves the block's layout as it was).
int32_t PutLeftLink(KS7_TABLE* t, int32_t block, int32_t left) {
    int32_t r = LeftLinkInPlace(t, block, left);
    if (r <= 0) return r;
    NodeT rn{NodeT::NoInitT{}};   // used only when the load filled it
    LayoutT rl;
    bool parsed;
    r = GetNodeParsed(t, block, rn, rl, &parsed);
    if (r != 0) return r;
    rn.setLeft(left);
    return KS7_BlockPutParsed(t, rn.b, block, parsed ? &rl : nullptr);
}

// A left link a run of splits owes: block's left link is to become left. Splits of one leaf
// after another in a row, each taking the place of the one before as the left neighbour of
// the same block, set that link once, when the run ends, instead of at every split.
struct LeftLinkT {
    int32_t block = -1, left = -1;
    // Sets the link owed, if any; 0 or a status.
    int32_t settle(KS7_TABLE* t) {
        if (block < 0) return 0;
        const int32_t b = block;
        block = -1;
        return PutLeftLink(t, b, left);
    }
};

// The separator sep of a split whose old node ends in entry last and whose new node is fresh:
// last as an internal entry pointing at fresh. False where last's key cannot be read or is
// too long for a separator (damage).
bool MakeSeparator(const KS7_TABLE* t, const uint8_t* last, int32_t fresh, uint8_t* sep) {
    const int32_t ks = EntryKeySize(t, last);
    if (ks < 0 || ks > kMaxSeparatorKey) return false;
    sep[0] = uint8_t(ks + 10);
    std::memcpy(sep + 1, last + 1, size_t(6 + ks));
    EncodeI32(sep + 7 + ks, fresh);
    return true;
}

// The separator sep of a split of block (at level) taken by the level above: a new root
// above block when it was the root, else its parent (the path recorded), in place where it
// fits there. 0 when that ends the insert (*status its status); 1 when node and lay hold a
// copy of the parent with sep put in (layKnown: lay is its layout as it stands), which the
// caller puts or splits further; *overLaid: the copy overflows, and lay is its layout (the
// split that follows needs no parse). *at (when given, level 0) gets the parent that took sep.
int32_t RaiseSeparator(KS7_TABLE* t, int32_t tree, int32_t level, int32_t block, const uint8_t* sep, NodeT& node,
                       LayoutT& lay, bool& layKnown, bool* overLaid, EntryAtT* at, int32_t* status) {
    int32_t& r = *status;
    const int32_t sepSize = sep[0] + 1;
    if (block == TreeRoot(t, tree)) {
        int32_t height = TreeHeight(t, tree);
        if (height >= KS7_MAX_LEVELS) return r = KS7_ERR_NODE, 0;
        int32_t rootBlock;
        r = TakeBlock(t, &rootBlock);
        if (r != 0) return 0;
        NodeT root{NodeT::NoInitT{}};
        root.initEmpty(uint16_t(level + 1));
        root.setLeftmost(block);
        std::memcpy(root.b + KS7_NODE_HEADER, sep, size_t(sepSize));
        root.setCount(1);
        root.setFree(KS7_NODE_SPACE - sepSize);
        SetTree(t, tree, rootBlock, height + 1);
        r = PutNode(t, root, rootBlock);
        return 0;
    }
    int32_t parent = t->path[level + 1];
    if (r = SeparatorInPlace(t, parent, level + 1, block, sep); r <= 0) {
        if (r == 0 && at && level == 0) at->parent = parent;
        return 0;
    }
    bool parsed;
    r = GetNodeParsed(t, parent, node, lay, &parsed);
    if (r != 0) return 0;
    if (node.level() != level + 1 || !parsed) return r = KS7_ERR_NODE, 0;
    const int32_t ins = SeparatorPlace(t, node.b, lay, block, sep);
    if (ins < 0) return r = KS7_ERR_NODE, 0;
    PutEntry(node.b, lay, ins, sep, sepSize);
    // The layout follows from the parsed one and sep, also for a copy that overflows: the
    // parse held at most KS7_NODE_MAX_ENTRIES, and a layout has room for one more.
    layKnown = node.freeBytes() >= 0 && lay.count < KS7_NODE_MAX_ENTRIES;
    LayoutAfterPut(lay, ins, sepSize);
    *overLaid = node.freeBytes() < 0;
    r = 0;
    return 1;
}

// Splits node (block, at level, an entry put at pos there) upwards while it overflows, then
// puts it; InsertEntry's splits (at, hold and owed as there; pos counts at level 0 only).
// overflowLaid: lay is the layout of the node that overflows; layKnown: of node as it stands.
int32_t SplitUpward(KS7_TABLE* t, int32_t tree, NodeT& node, LayoutT& lay, int32_t block, int32_t level, int32_t pos,
                    bool overflowLaid, bool layKnown, EntryAtT* at, PlaceT* hold, LeftLinkT* owed) {
    int32_t r = 0;
    for (int32_t guard = 0; node.freeBytes() < 0; ++guard) {
        if (guard > KS7_MAX_LEVELS) return KS7_ERR_NODE;
        if (!overflowLaid && Parse(t, node.b, lay, true) != 0) return KS7_ERR_NODE;
        overflowLaid = false;
        int32_t limit = node.right() == -1 ? KS7_NODE_SPACE : KS7_NODE_SPACE / 2;
        int32_t keep = 0, kept = 0;
        while (keep < lay.count) {
            int32_t sz = lay.off[keep + 1] - lay.off[keep];
            if (kept + sz >= limit) break;
            kept += sz;
            ++keep;
        }
        if (keep == 0) {
            keep = 1;
            kept = lay.off[1] - lay.off[0];
        }
        if (keep >= lay.count) return KS7_ERR_NODE;
        int32_t fresh;
        r = TakeBlock(t, &fresh);
        if (r != 0) return r;
        if (level == 0 && at && pos >= keep) *at = EntryAtT{fresh, pos - keep};
        // The new right half; every byte of it is set: the header, the entries moved and zeros
        // behind them. It is made here and copied into *hold below, not made there through a
        // reference that picks one of the two buffers: g++ 12 with whole-program optimisation
        // gave such a local node and movedLay one stack slot (the node's address reached only
        // the pick), and movedLay's offsets overwrote the new leaf's links.
        const bool holdLeft = level == 0 && hold && at && at->leaf == block && at->pos + 1 < keep;
        NodeT nn{NodeT::NoInitT{}};
        std::memset(nn.b, 0, KS7_NODE_HEADER);
        nn.setLevel(node.level());
        const uint8_t* last = node.b + lay.off[keep - 1];
        nn.setLeftmost(level > 0 ? EntryChild(last) : 0);
        nn.setRight(node.right());
        nn.setLeft(block);
        int32_t moved = lay.off[lay.count] - lay.off[keep];
        std::memcpy(nn.b + KS7_NODE_HEADER, node.b + lay.off[keep], size_t(moved));
        std::memset(nn.b + KS7_NODE_HEADER + moved, 0, size_t(kBufSize - KS7_NODE_HEADER - moved));
        nn.setCount(lay.count - keep);
        nn.setFree(KS7_NODE_SPACE - moved);
        int32_t oldRight = node.right();
        if (oldRight != -1) {
            // A leaf's right sibling whose left link the caller owes already (or none yet)
            // gets it when the caller settles it; any other now.
            if (level == 0 && owed && (owed->block < 0 || owed->block == oldRight))
                *owed = LeftLinkT{oldRight, fresh};
            else if ((r = PutLeftLink(t, oldRight, fresh)) != 0)
                return r;
        }
        // Separator: the old node's last entry as an internal entry pointing at the new node.
        uint8_t sep[256 + 16];
        if (!MakeSeparator(t, last, fresh, sep)) return KS7_ERR_NODE;
        node.setRight(fresh);
        node.setCount(keep);
        node.setFree(KS7_NODE_SPACE - kept);
        std::memset(node.b + KS7_NODE_HEADER + kept, 0, size_t(kBufSize - KS7_NODE_HEADER - kept));
        // The layouts of both halves follow from the one parsed above.
        LayoutT movedLay;
        movedLay.count = lay.count - keep;
        for (int32_t i = 0; i <= movedLay.count; ++i) movedLay.off[i] = lay.off[keep + i] - lay.off[keep] + KS7_NODE_HEADER;
        lay.count = keep;
        if (level == 0 && hold && at) {
            // The half where an entry right behind the new one belongs stays out of the cache,
            // copied into *hold; the other one is done with.
            if (holdLeft)
                std::memcpy(hold->node.b, node.b, sizeof node.b);
            else
                std::memcpy(hold->node.b, nn.b, sizeof nn.b);
            CopyLayout(hold->lay, holdLeft ? lay : movedLay);
            hold->leaf = holdLeft ? block : fresh;
            hold->pos = holdLeft ? at->pos + 1 : at->leaf == fresh ? at->pos + 1 : 0;
            hold->view = nullptr;
            r = holdLeft ? KS7_BlockPutFinal(t, nn.b, fresh, &movedLay) : KS7_BlockPutFinal(t, node.b, block, &lay);
        } else {
            r = KS7_BlockPutParsed(t, nn.b, fresh, &movedLay);
            if (r == 0) r = KS7_BlockPutParsed(t, node.b, block, &lay);
        }
        if (r != 0) return r;
        NoteSplit(t, tree);
        // The new leaf of a listed tree is listed by its first entry.
        if (level == 0 && t->listedTree == tree && t->listedGen == t->fileGen)
            ListLeaf(t, tree, fresh, nn.b + KS7_NODE_HEADER);
        if (RaiseSeparator(t, tree, level, block, sep, node, lay, layKnown, &overflowLaid, at, &r) == 0) return r;
        block = t->path[level + 1];
        ++level;
    }
    if (at && level == 1) at->parent = block;
    return KS7_BlockPutParsed(t, node.b, block, layKnown ? &lay : nullptr);
}

// Inserts the entry bytes e (size L + 1) in the leaf where it belongs and splits upwards.
// descended: p already holds the leaf place a descent for s gave (a copy of the leaf, the
// path recorded), and nothing has changed the tree since. *at (when given) gets the leaf and
// position of the new entry: the place p found, or after a split of that leaf the half that
// took the entry. hold (when given, with at, and an entry behind the new one in p's leaf):
// a split of the leaf puts only the half where an entry right behind the new one belongs
// into the cache, and copies the other into *hold (its leaf and that place): the half that
// holds an entry behind the new one, else the right half at its start. The caller puts it
// into the cache later; no split, and hold->leaf stays as it was.
int32_t InsertEntry(KS7_TABLE* t, int32_t tree, const uint8_t* e, const SearchT& s, PlaceT& p,
                    bool descended, EntryAtT* at = nullptr, PlaceT* hold = nullptr, LeftLinkT* owed = nullptr) {
    int32_t size = e[0] + 1;
    if (!descended) {
        int32_t r = Descend(t, tree, s, p, true);
        if (r != 0) return r;
    }
    NodeT& node = p.node;
    PutEntry(node.b, p.lay, p.pos, e, size);
    int32_t block = p.leaf;
    if (at) *at = EntryAtT{block, p.pos};
    if (node.freeBytes() >= 0 && p.lay.count < KS7_NODE_MAX_ENTRIES && LeafEntryOk(t, e)) {
        LayoutAfterPut(p.lay, p.pos, size);
        return KS7_BlockPutParsed(t, node.b, block, &p.lay);
    }
    LayoutT lay;
    // The leaf that overflows: its layout follows from the one it had and the entry put (as
    // the fast path above takes it), without a parse of every entry again.
    bool overflowLaid = node.freeBytes() < 0 && LeafEntryOk(t, e);
    if (overflowLaid) {
        CopyLayout(lay, p.lay);
        LayoutAfterPut(lay, p.pos, size);
    }
    return SplitUpward(t, tree, node, lay, block, 0, p.pos, overflowLaid, false, at, hold, owed);
}

// Removes the record whose first part p stands on, with all its parts.
int32_t DeleteAt(KS7_TABLE* t, PlaceT& p) {
    uint8_t id[256 + 8];
    std::memcpy(id, p.entry(), size_t(p.entry()[0]) + 1);
    int32_t removed = 0;
    for (int32_t hops = 0; hops <= Cap(t); ++hops) {
        NodeT& n = p.node;
        int32_t from = p.pos;
        int32_t to = from;
        bool last = false;
        while (to < p.lay.count && SameRecord(t, n.b + p.lay.off[to], id)) {
            last = (n.b[p.lay.off[to] + 2] & 0x80) != 0;
            ++to;
            ++removed;
            if (last) break;
        }
        if (to > from) {
            int32_t a = p.lay.off[from], b = p.lay.off[to], end = p.lay.off[p.lay.count];
            std::memmove(n.b + a, n.b + b, size_t(end - b));
            std::memset(n.b + end - (b - a), 0, size_t(b - a));
            n.setCount(n.count() - (to - from));
            n.setFree(n.freeBytes() + (b - a));
            // The entries behind the removed ones move up by their bytes, so the layout of
            // the parsed leaf follows without a parse; it goes into the cache with the bytes,
            // so that the next look at the leaf need not parse it either.
            const int32_t gone = to - from;
            for (int32_t i = to; i <= p.lay.count; ++i) p.lay.off[i - gone] = p.lay.off[i] - (b - a);
            p.lay.count -= gone;
            int32_t r = KS7_BlockPutParsed(t, n.b, p.leaf, &p.lay);
            if (r != 0) return r;
        }
        if (last || removed > KS7_MAX_PARTS) return 0;
        if (to < p.lay.count) return 0;   // the next entry is another record
        int32_t next = n.right();
        if (next == -1) return 0;
        int32_t r = GetNode(t, next, n);
        if (r != 0) return r;
        if (n.level() != 0 || Parse(t, n.b, p.lay) != 0) return KS7_ERR_NODE;
        p.leaf = next;
        p.pos = 0;
    }
    return KS7_ERR_NODE;
}

void CursorDeleted(KS7_TABLE* t, int32_t k, const uint8_t* id) {
    KS7_CURSOR* c = CursorOf(t, k);
    int32_t ks = EntryKeySize(t, id);
    CursorKey(c, id + 7, ks);
    c->relation = KS7_CURSOR::ON;
    c->recNo = EntryRec(id);
    c->part = 0;
    c->override = 0;
    c->keyNoOn = id[1];
    c->deleted = true;
    c->leaf = -1;
    c->pos = -1;
}

// --- Record slots

const uint8_t kEmptyKey[1] = {0};

// SlotOf beyond the slot record n holds already.
KS7_RECORDSLOT* SlotOfGrown(KS7_TABLE* t, int32_t n, bool create) {
    if (n <= 0) return nullptr;
    auto& v = t->recordSlots;
    if (t->recordSlotsGen != t->fileGen) {
        v.clear();
        t->recordSlotsHeld = 0;
        t->recordSlotsGen = t->fileGen;
        t->viewedSlots.clear();
        t->viewsUnlisted = false;
    }
    if (!v.empty()) {
        KS7_RECORDSLOT& slot = v[uint32_t(n) & (v.size() - 1)];
        if (slot.recNo == n) return &slot;
    }
    if (create) {
        const uint64_t highest = uint64_t(std::max(n, t->nextRecNo));
        size_t want = v.empty() ? 64 : v.size();
        while (want < highest && want < KS7_RECORD_SLOTS_MAX) want <<= 1;
        if (want != v.size()) {
            std::vector<KS7_RECORDSLOT> grown;
            try {
                grown.resize(want);
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
            uint32_t held = 0;
            for (const KS7_RECORDSLOT& o : v)
                if (o.recNo > 0) {
                    KS7_RECORDSLOT& to = grown[uint32_t(o.recNo) & (want - 1)];
                    if (to.recNo <= 0) ++held;
                    to = o;
                    to.viewed = 0;   // the list names the slots where they were
                }
            v.swap(grown);
            t->recordSlotsHeld = held;
            t->viewedSlots.clear();
            t->viewsUnlisted = false;
        }
    }
    if (v.empty()) return nullptr;
    KS7_RECORDSLOT& slot = v[uint32_t(n) & (v.size() - 1)];
    if (slot.recNo == n) return &slot;
    if (!create) return nullptr;
    if (slot.recNo <= 0) ++t->recordSlotsHeld;
    slot = KS7_RECORDSLOT{};
    slot.recNo = n;
    return &slot;
}

// Every record whose first part lies in the leaf gets the leaf in its slot.
void NoteLeafRecords(KS7_TABLE* t, int32_t leaf, const uint8_t* bytes, const LayoutT& lay) {
    for (int32_t i = 0; i < lay.count; ++i) {
        const uint8_t* e = bytes + lay.off[i];
        if (e[1] != KS7_KEY_RECORDS || (e[2] & 0x7F) != 0) continue;
        if (KS7_RECORDSLOT* slot = SlotOf(t, EntryRec(e), true)) MoveSlot(*slot, leaf, i);
    }
}

// Every record below the record tree's node `block` (one level above the leaves) whose slot
// is empty gets the child it lies in: the separators on either side of a child's pointer
// bound the numbers of the records whose first part lies there, (left, right]. Its position
// is the one its number gives in a child of one-part records without gaps (the record behind
// the left separator first). A walk along another key meets the records below one such node
// in no order; each then finds its leaf and entry from its slot (checked there, as every
// slot is) instead of descending or searching the leaf.
// A child whose range is wider than a leaf holds (records deleted between) or whose slots
// are taken already is left alone, so a node noted again costs a look per child.
void NoteChildRecords(KS7_TABLE* t, int32_t block) {
    int32_t r;
    const LayoutT* l;
    uint64_t stamp;
    // Read before the next cache call: viewed where it lies, not copied into the cache.
    const uint8_t* n = ViewNode(t, block, &r, &l, &stamp);
    if (!n || !l || DecodeU16(n + 12) != 1 || l->count < 2) return;
    const uint8_t* last = n + l->off[l->count - 1];
    if (last[1] != KS7_KEY_RECORDS || !SlotOf(t, EntryRec(last), true)) return;   // sizes the slots
    std::vector<KS7_RECORDSLOT>& v = t->recordSlots;
    // Nearly every slot holds a record (a table of more records than slots, read at random):
    // hardly a child could note one, and the look at each child's first slot is spared.
    if (t->recordSlotsHeld >= v.size() - v.size() / 32) return;
    const uint32_t mask = uint32_t(v.size() - 1);
    int32_t noted = 0;
    for (int32_t j = 1; j < l->count; ++j) {
        const uint8_t* a = n + l->off[j - 1];
        const uint8_t* b = n + l->off[j];
        if (a[1] != KS7_KEY_RECORDS || b[1] != KS7_KEY_RECORDS) continue;
        const int32_t lo = EntryRec(a), hi = EntryRec(b), child = EntryChild(a);
        if (lo < 0 || hi <= lo || hi - lo > KS7_NODE_MAX_ENTRIES || child < 0 || child >= t->blocksUsed) continue;
        if (v[uint32_t(lo + 1) & mask].recNo > 0) continue;
        for (int32_t m = lo + 1; m <= hi; ++m) {
            KS7_RECORDSLOT& slot = v[uint32_t(m) & mask];
            if (slot.recNo > 0) continue;
            // Written whole, as its two words (no check noted yet).
            slot = KS7_RECORDSLOT{m, child, 0, m - lo - 1};
            ++noted;
        }
    }
    t->recordSlotsHeld += uint32_t(noted);
    KS7_TreeCounters().childSlotsNoted += uint64_t(noted);
}

// The position of record s.recNo's first part in a leaf of the record numbers whose records
// from its first entry on have one part each and no gap in their numbers; -1 where that
// position lies outside the leaf or s is no record entry (the caller compares the entry there).
int32_t DenseRecordPlace(const uint8_t* src, const LayoutT& l, const SearchT& s) {
    if (s.keyNo != KS7_KEY_RECORDS || s.part != 0 || l.count == 0) return -1;
    const uint8_t* first = src + l.off[0];
    if (first[1] != KS7_KEY_RECORDS) return -1;
    const int64_t d = int64_t(s.recNo) - EntryRec(first);
    return d >= 0 && d < l.count ? int32_t(d) : -1;
}

// Looks for the entry s in the cached leaf `leaf`: 1 and p viewing it, 2 when s lies behind
// the leaf's last entry (*right gets its right sibling when s may lie there, else -1), 0
// otherwise (not a leaf, not there).
// hint: the position s was met at before; the entry there is taken when it is s, else the
// leaf is searched.
int32_t EntryInLeaf(KS7_TABLE* t, int32_t leaf, const SearchT& s, PlaceT& p, int32_t* right,
                    int32_t hint = -1) {
    if (leaf < 0 || leaf >= t->blocksUsed) return 0;
    int32_t r;
    const LayoutT* l;
    uint64_t stamp;
    // The records of a walk along another key lie in leaves met in no order: viewed where
    // they lie, not copied into the cache.
    const uint8_t* src = ViewNode(t, leaf, &r, &l, &stamp);
    if (!src || !l || DecodeU16(src + 12) != 0) return 0;
    const bool atHint = hint >= 0 && hint < l->count && Compare(t, src + l->off[hint], s, nullptr) == 0;
    // Else the place the record's number gives: the one-part records of a leaf mostly follow
    // one another without a gap, so that a record lies as far behind the leaf's first entry
    // as its number is behind that entry's (a slot noted from the parent names no position).
    int32_t pos = atHint ? hint : DenseRecordPlace(src, *l, s);
    if (atHint) {
        ++KS7_TreeCounters().recordHints;
    } else if (pos >= 0 && Compare(t, src + l->off[pos], s, nullptr) == 0) {
        ++KS7_TreeCounters().recordsAtNumber;
    } else {
        pos = LowerBound(t, src, *l, s);
    }
    if (pos >= l->count) {
        // The right sibling holds the records just behind this leaf's last one (a walk in
        // record order); a record further on lies elsewhere (a find at random), and a look
        // there would read an unrelated leaf.
        if (right && l->count > 0)
            *right = int64_t(s.recNo) - EntryRec(src + l->off[l->count - 1]) <= l->count ? DecodeI32(src + 4) : -1;
        return l->count > 0 ? 2 : 0;
    }
    if (Compare(t, src + l->off[pos], s, nullptr) != 0) return 0;
    p.view = src;
    p.stamp = stamp;
    CopyLayout(p.lay, *l);
    p.leaf = leaf;
    p.pos = pos;
    return 1;
}

// --- Inserts at a known leaf

// Places p (viewing the cached leaf) in leaf, when that leaf holds the place of s and, for
// an insert, takes `size` more bytes without a split (a split needs the path of a descent;
// size < 0: a find, which needs no room). The place is the leaf's when s falls between two
// of its entries, or before its first entry with no leaf to the left, or behind its last one
// with none to the right: entries order across the whole leaf level. Any block may be named:
// one that is no leaf of key k's tree, or no longer holds the place, is refused. *beside
// (when given) gets the sibling on the side where s lies beyond the entries of key k of a
// leaf with room, else -1.
// near: the position of an entry the place is expected at or just behind (the entry of
// the cursor), compared before the leaf is searched. sameBytes (when not 0): the leaf is
// taken only while it holds the bytes of that cache stamp, which a checked descent or step
// reached, so it is known to be a leaf of k's tree.
// cameFrom (a find only, size < 0): the leaf whose entries all lie below s and whose right
// sibling this leaf is; before this leaf's first entry is then the find's place too when
// this leaf's left link names cameFrom (the first entry not below s is this one, wherever a
// descent would have ended). *besideRight (when given): *beside is the right sibling.
bool PlaceInLeaf(KS7_TABLE* t, int32_t k, const SearchT& s, int32_t size, int32_t leaf, PlaceT& p,
                 int32_t* beside = nullptr, int32_t near = -1, uint64_t sameBytes = 0, int32_t cameFrom = -1,
                 bool* besideRight = nullptr) {
    if (beside) *beside = -1;
    if (leaf < 0 || leaf >= t->blocksUsed) return false;
    int32_t r;
    const LayoutT* l;
    uint64_t stamp;
    // The leaf is viewed where it lies (the finds and inserts that call this read it before
    // their next cache call); an insert's edit changes a leaf not cached in its kept image
    // (KS7_BlockEditParsed).
    const uint8_t* src = ViewNode(t, leaf, &r, &l, &stamp);
    if (!src || !l || DecodeU16(src + 12) != 0 || (sameBytes != 0 && stamp != sameBytes)) return false;
    const int32_t count = l->count;
    if (count == 0) return false;
    if (size >= 0 && (count >= KS7_NODE_MAX_ENTRIES || DecodeI16(src + 16) - size < 0)) return false;
    const int32_t pos = LowerBoundNear(t, src, *l, s, near);
    const int32_t left = DecodeI32(src + 8), right = DecodeI32(src + 4);
    const bool inside = pos > 0 && pos < count;
    const bool first = pos == 0 && (left == -1 || (size < 0 && cameFrom >= 0 && left == cameFrom));
    const bool last = pos == count && right == -1;
    // A neighbour of the place carries key k: the leaf is one of k's tree.
    const bool ofKey = sameBytes != 0 || (pos < count && src[l->off[pos] + 1] == k) ||
                       (pos > 0 && src[l->off[pos - 1] + 1] == k);
    if (!ofKey) return false;
    if (!inside && !first && !last) {
        if (beside) *beside = pos == 0 ? left : right;
        if (besideRight) *besideRight = pos != 0;
        return false;
    }
    p.view = src;
    p.stamp = stamp;
    CopyLayout(p.lay, *l);
    p.leaf = leaf;
    p.pos = pos;
    KS7_TREESTATS& counted = KS7_TreeCounters();
    ++(size >= 0 ? counted.cursorPlaces : sameBytes != 0 ? counted.leafFinds : counted.listedFinds);
    return true;
}

// --- The leaf directory of the finds before inserts

constexpr size_t kListedMax = 1u << 16;   // leaves listed at most: 3.7 MB

// The point of the search order where entry e lies.
SearchT EntryPoint(const uint8_t* e) { return SearchT{e[1], e + 7, EntryRec(e), e[2] & 0x7F, 0}; }

// The search word of the entry `first` (KS7_LISTEDWORD): its eight key bytes are read
// whole (a listing holds them), those from the first NUL on cleared.
inline KS7_LISTEDWORD ListedWord(const uint8_t* first) {
    uint64_t raw;
    std::memcpy(&raw, first + 7, sizeof raw);
    uint64_t w = TextWord(first + 7);
    if constexpr (std::endian::native == std::endian::little) {
        // The lowest flagged byte of the little-endian word is the first NUL: the bytes from
        // it on are the low ones of the big-endian word.
        if (const uint64_t zeros = ZeroFlags(raw); zeros != 0) {
            const int32_t at = __builtin_ctzll(zeros) >> 3;
            w &= at == 0 ? 0 : ~uint64_t(0) << (64 - 8 * at);
        }
    } else {
        for (int32_t i = 0; i < 8; ++i)
            if (first[7 + i] == 0) {
                w &= i == 0 ? 0 : ~uint64_t(0) << (64 - 8 * i);
                break;
            }
    }
    return KS7_LISTEDWORD{w, first[1]};
}

// The directory's listings in key order: listing i is the kept one that order[i] numbers,
// words[i] its search word. A new listing is kept behind the others and its number put into
// place, so that the listings themselves never move (a leaf's split lists one more leaf: in
// a large tree the move of the listings behind it, not of their numbers, would cost more
// than the split).
struct DirectoryT {
    std::vector<KS7_LISTEDLEAF>& kept;
    std::vector<uint32_t>& order;
    std::vector<KS7_LISTEDWORD>& words;
    size_t size() const { return order.size(); }
    KS7_LISTEDLEAF& operator[](size_t i) const { return kept[order[i]]; }
    // Lists `listed` at place i of the order (nothing when memory is lacking).
    void insert(size_t i, const KS7_LISTEDLEAF& listed) const {
        try {
            kept.push_back(listed);
            order.insert(order.begin() + std::ptrdiff_t(i), uint32_t(kept.size() - 1));
            words.insert(words.begin() + std::ptrdiff_t(i), ListedWord(listed.first));
        } catch (const std::bad_alloc&) {
            if (order.size() > words.size()) order.erase(order.begin() + std::ptrdiff_t(i));
            if (kept.size() > order.size()) kept.pop_back();
        }
    }
    // Drops the listing at place i of the order: the last one kept takes its room.
    void erase(size_t i) const {
        const uint32_t gone = order[i], last = uint32_t(kept.size() - 1);
        order.erase(order.begin() + std::ptrdiff_t(i));
        words.erase(words.begin() + std::ptrdiff_t(i));
        if (gone != last) {
            kept[gone] = kept[last];
            *std::find(order.begin(), order.end(), last) = gone;
        }
        kept.pop_back();
    }
};

// The directory of tree for the current open (emptied when it belonged to another).
DirectoryT Directory(KS7_TABLE* t, int32_t tree) {
    if (t->listedGen != t->fileGen || t->listedTree != tree) {
        t->listedLeaves.clear();
        t->listedOrder.clear();
        t->listedWords.clear();
        t->listedGen = t->fileGen;
        t->listedTree = tree;
    }
    return DirectoryT{t->listedLeaves, t->listedOrder, t->listedWords};
}

// Lists leaf of tree by its first entry (when it is short enough to keep).
void ListLeaf(KS7_TABLE* t, int32_t tree, int32_t leaf, const uint8_t* first) {
    const size_t size = size_t(first[0]) + 1;
    if (!Listable(size)) return;
    const DirectoryT dir = Directory(t, tree);
    const SearchT at = EntryPoint(first);
    size_t lo = 0, hi = dir.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (Compare(t, dir[mid].first, at, nullptr) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < dir.size() && Compare(t, dir[lo].first, at, nullptr) == 0) {
        dir[lo].leaf = leaf;
        return;
    }
    if (dir.size() >= kListedMax) return;
    KS7_LISTEDLEAF listed{};   // the bytes behind the entry are read by text words (never used)
    std::memcpy(listed.first, first, size);
    listed.leaf = leaf;
    dir.insert(lo, listed);
}

// The listing i of the leaf p stands in takes the leaf's first entry as it is now (an entry
// put before the first one lowers it; the order of the list stays).
void Relist(KS7_TABLE* t, size_t i, const PlaceT& p) {
    const uint8_t* first = p.bytes() + p.lay.off[0];
    const size_t size = size_t(first[0]) + 1;
    if (size > sizeof(KS7_LISTEDLEAF::first)) return;
    // The listing's bytes in one copy of fixed size where the block holds them (the bytes
    // behind the entry are never used).
    KS7_LISTEDLEAF& listed = t->listedLeaves[t->listedOrder[i]];
    if (p.lay.off[0] + sizeof listed.first <= KS7_BLOCK_SIZE)
        std::memcpy(listed.first, first, sizeof listed.first);
    else
        std::memcpy(listed.first, first, size);
    t->listedWords[i] = ListedWord(listed.first);
}

// PlaceInLeaf (size as there) at the leaf the directory of tree lists for s (the last whose
// first entry is not above it), or at the sibling beside it where s lies beyond its entries;
// not when the leaf listed is `tried` (the caller tried it already). A find (size < 0) drops
// a listing that names no leaf of the key.
bool PlaceListed(KS7_TABLE* t, int32_t tree, const SearchT& s, int32_t size, PlaceT& p, int32_t tried = -1) {
    const DirectoryT dir = Directory(t, tree);
    const TextProbeT probe = TextProbe(t, s);
    static_assert(7 + 8 <= sizeof(KS7_LISTEDLEAF::first), "a listed entry holds eight text bytes");
    // A find of a key next to the last one's: while finds in a row take one listing, the next
    // tries the leaf listed there first, from the position of the key's cursor in it, when
    // the cursor stands in that leaf (its bytes are checked as any listed leaf's). A place
    // before the leaf's first entry is left to the search, which may list another leaf.
    const KS7_CURSOR* c = t->cursors[s.keyNo].get();
    const int32_t cursorLeaf = c && !c->stale ? c->leaf : -1;
    const size_t last = t->listedAt;
    if (size < 0 && t->listedAgain && cursorLeaf >= 0 && last < dir.size() && dir[last].leaf == cursorLeaf &&
        PlaceInLeaf(t, s.keyNo, s, size, cursorLeaf, p, nullptr, c->pos) && p.pos > 0) {
        Relist(t, last, p);
        ++KS7_TreeCounters().nearFinds;
        return true;
    }
    size_t lo = 0, hi = dir.size();
    if (probe.on && !probe.natural) {
        // A text of type 0: the search words order the listings as their entries do, up to
        // the words' equal ones, whose entries are compared.
        // The halving takes no branch on the answer (the listings a find of keys in no order
        // meets would mispredict half the steps): a listing's entry is compared only where
        // its word equals the probe's.
        const int32_t k = s.keyNo;
        const KS7_LISTEDWORD* words = dir.words.data();
        const auto below = [&](size_t i) -> size_t {
            const KS7_LISTEDWORD& w = words[i];
            const uint64_t masked = w.word & probe.mask;
            if (w.keyNo == k && masked == probe.word) [[unlikely]]
                return CompareProbed(t, dir[i].first, s, probe, true) <= 0;
            return size_t(w.keyNo < k) | (size_t(w.keyNo == k) & size_t(masked < probe.word));
        };
        // The steps are those of the plain halving below (a directory that went out of order,
        // its listings stale, answers as it did); the words either answer leads to next are
        // asked for while this one is compared.
        const size_t last = hi - 1;
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            __builtin_prefetch(words + (lo + mid) / 2);
            __builtin_prefetch(words + std::min((mid + 1 + hi) / 2, last));
            const size_t toHigher = size_t(0) - below(mid);
            lo += (mid + 1 - lo) & toHigher;
            hi = mid + ((hi - mid) & toHigher);
        }
    } else {
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (CompareProbed(t, dir[mid].first, s, probe, true) <= 0)
                lo = mid + 1;
            else
                hi = mid;
        }
    }
    if (size < 0) {
        t->listedAgain = lo - 1 == last;
        t->listedAt = lo - 1;
    }
    if (lo == 0 || dir[lo - 1].leaf == tried) return false;
    // The leaf listed lies mostly outside the processor's caches (keys in no order): its
    // image's head, offsets and bytes are asked for at once, so that the search in it and the
    // insert's move of the entries behind its place do not wait for each line in turn.
    KS7_ImagePrefetch(t, dir[lo - 1].leaf, true);
    int32_t beside;
    bool right = false;
    if (PlaceInLeaf(t, s.keyNo, s, size, dir[lo - 1].leaf, p, &beside, dir[lo - 1].leaf == cursorLeaf ? c->pos : -1, 0,
                    -1, &right)) {
        Relist(t, lo - 1, p);
        return true;
    }
    // A find whose point lies behind the listed leaf's last entry and before its right
    // sibling's first takes that first entry without a descent.
    if (beside >= 0 &&
        PlaceInLeaf(t, s.keyNo, s, size, beside, p, nullptr, -1, 0, size < 0 && right ? dir[lo - 1].leaf : -1)) {
        if (lo < dir.size() && dir[lo].leaf == beside)
            Relist(t, lo, p);
        else
            ListLeaf(t, tree, beside, p.bytes() + p.lay.off[0]);
        return true;
    }
    if (beside < 0 && size < 0) dir.erase(lo - 1);
    return false;
}

// SeekGE (viewing the leaf) for a find of key k whose answer an insert follows: at the place
// the directory gives when a leaf provably holds it; else the tree is descended, and the leaf
// reached is listed.
int32_t SeekListed(KS7_TABLE* t, int32_t tree, const SearchT& s, PlaceT& p) {
    if (PlaceListed(t, tree, s, -1, p)) return p.pos < p.lay.count ? 0 : 1;
    int32_t r = Descend(t, tree, s, p, false, true);
    if (r != 0) return r;
    if (p.lay.count > 0) ListLeaf(t, tree, p.leaf, p.bytes() + p.lay.off[0]);
    if (p.pos < p.lay.count) return 0;
    p.pos = p.lay.count - 1;
    return Forward(t, p, true);
}

// Puts entry e into the leaf where it lies in the cache, at the place p views there (as
// PlaceInLeaf found it, with room for e). Should those bytes have changed since, e's place is
// found again by a descent.
struct PutInPlaceT {
    const uint8_t* e;
    int32_t pos, size;
};
int32_t PutInPlace(uint8_t* n, KS7_NODELAYOUT& lay, void* context) {
    const PutInPlaceT& put = *static_cast<const PutInPlaceT*>(context);
    if (put.pos > lay.count || lay.count >= KS7_NODE_MAX_ENTRIES || DecodeI16(n + 16) - put.size < 0)
        return 1;
    PutEntry(n, lay, put.pos, put.e, put.size);
    LayoutAfterPut(lay, put.pos, put.size);
    return 0;
}
// e is the entry writer's (PartsT::make): it parses (EntryParses) by its making (a key number
// of 1-20, a key whose KeySize the writer took, then data behind it), so neither this nor
// PutBehind checks it again.
int32_t PutAtPlace(KS7_TABLE* t, int32_t tree, const uint8_t* e, const SearchT& s, const PlaceT& p,
                   EntryAtT* at) {
    PutInPlaceT put{e, p.pos, e[0] + 1};
    assert(EntryParses(t, e));
    const int32_t r = KS7_BlockEditParsed(t, p.leaf, p.stamp, PutInPlace, &put);
    if (r == 0 && at) *at = EntryAtT{p.leaf, p.pos};
    if (r <= 0) return r;
    PlaceT q;
    return InsertEntry(t, tree, e, s, q, false, at);
}

// Puts entry e (size bytes) just behind position pos of a leaf whose bytes the caller knows
// by their stamp (behind the key's last entry, in front of the entry a find stood at, at the
// place a follow hint names): when a neighbour carries the key, s lies above the entry at
// pos and below the next one (or there is none, nor a leaf to the right), and the leaf has
// room. unique: neither neighbour may have the key value of s. 1 (nothing changed) otherwise.
struct PutBehindT {
    KS7_TABLE* t;
    const uint8_t* e;
    const SearchT* s;
    int32_t pos, size;
    bool unique;
};
int32_t PutBehind(uint8_t* n, KS7_NODELAYOUT& lay, void* context) {
    const PutBehindT& put = *static_cast<const PutBehindT*>(context);
    const int32_t at = put.pos + 1, count = lay.count;
    if (DecodeU16(n + 12) != 0 || put.pos < 0 || at > count || count >= KS7_NODE_MAX_ENTRIES ||
        DecodeI16(n + 16) - put.size < 0)
        return 1;
    // A neighbour of the place carries the key: the leaf is one of the key's tree (bytes that
    // a stamp names are those of a leaf the key's entries went into).
    const uint8_t k = uint8_t(put.s->keyNo);
    if (n[lay.off[put.pos] + 1] != k && (at >= count || n[lay.off[at] + 1] != k)) return 1;
    int keyOnly = 1;
    // The words of texts compared first: the probe the writer made for s.
    assert(put.s->probe);
    const TextProbeT& probe = *put.s->probe;
    const auto compare = [&](int32_t i) {
        const int32_t off = lay.off[i];
        return CompareProbed(put.t, n + off, *put.s, probe, TextRoom(off), &keyOnly);
    };
    if (compare(put.pos) >= 0 || (put.unique && keyOnly == 0)) return 1;
    if (at < count) {
        if (compare(at) <= 0 || (put.unique && keyOnly == 0)) return 1;
    } else if (DecodeI32(n + 4) != -1) {
        return 1;
    }
    assert(EntryParses(put.t, put.e));   // made by the entry writer (PutAtPlace)
    PutEntry(n, lay, at, put.e, put.size);
    LayoutAfterPut(lay, at, put.size);
    return 0;
}

// PlaceInLeaf at a hint (a leaf and the position expected there), or else at the leaf's
// sibling on the side where the place lies (the hint named the leaf beside the one that
// holds it).
bool PlaceNear(KS7_TABLE* t, int32_t k, const SearchT& s, int32_t size, const KS7_FOLLOWHINT& hint,
               PlaceT& p) {
    int32_t beside;
    return PlaceInLeaf(t, k, s, size, hint.leaf, p, &beside, hint.pos) ||
           (beside >= 0 && PlaceInLeaf(t, k, s, size, beside, p));
}

// The leaf of the cursor of key k, -1 none.
int32_t CursorLeaf(const KS7_TABLE* t, int32_t k) {
    const KS7_CURSOR* c = t->cursors[k].get();
    return c && !c->stale ? c->leaf : -1;
}

// PlaceInLeaf at the leaf the cursor of key k stands on (or, after a find that met no
// entry, the leaf it ended in).
bool PlaceAtCursor(KS7_TABLE* t, int32_t k, const SearchT& s, int32_t size, PlaceT& p) {
    const KS7_CURSOR* c = t->cursors[k].get();
    if (!c || c->stale || c->relation == KS7_CURSOR::NONE || c->deleted) return false;
    return PlaceInLeaf(t, k, s, size, c->leaf, p, nullptr, c->pos);
}

}  // namespace

int32_t KS7_NaturalOrderOfWords(const char* a, const char* b) {
    const auto* x = reinterpret_cast<const uint8_t*>(a);
    const auto* y = reinterpret_cast<const uint8_t*>(b);
    const uint64_t wa = TextWord(x), wb = TextWord(y);
    return wa == wb ? 0 : NaturalByWords(x, y, wa, wb);
}

KS7_TREESTATS g_ks7TreeCounters;

namespace {
void ReleaseRunOf(const KS7_TABLE* t);
}

void KS7_ForgetRecordSlots(KS7_TABLE* t) {
    ReleaseRunOf(t);
    t->recordSlots.clear();
    t->recordSlots.shrink_to_fit();
    t->recordSlotsHeld = 0;
    t->viewedSlots.clear();   // (they named slots of the ones let go)
    t->viewsUnlisted = false;
    t->followLeaves.clear();
    t->followLeaves.shrink_to_fit();
    t->listedLeaves.clear();
    t->listedLeaves.shrink_to_fit();
    t->listedOrder.clear();
    t->listedOrder.shrink_to_fit();
    t->listedWords.clear();
    t->listedWords.shrink_to_fit();
}

namespace {
// --- Runs of records gathered ahead of a walk along another key
//
// A walk along a key other than the records' meets its records' leaves in no order: past
// the store of images each record costs a descent and a read of its leaf from the file.
// Once such a walk has read a number of records in a row, the record numbers of the next
// entries of its key are taken from its leaves, sorted, and the records' one-part images
// copied out of the leaves of the records in file order, each leaf visited once a run (a
// descent only where the next record lies far beyond): the walk's reads then take their
// images from the run in key order. A run serves while the table is as it was gathered (its
// open, update counter, structure version and block changes) and no other process can
// write it; a record the run has not (several parts, not met, past its memory) takes the
// general way. One run for the process (one thread uses the store); it holds at most
// KS7_RECORD_RUN_BYTES, and at most a quarter of the image store's bound.
struct RunT {
    struct ItemT {
        int32_t recNo;
        int32_t leaf;
        int32_t pos;
        int32_t off;   // of the entry in bytes, -1: not gathered
    };
    const KS7_TABLE* table = nullptr;
    uint64_t gen = 0;
    uint32_t updates = 0, version = 0;
    uint64_t changes = 0;
    int32_t keyNo = -1;
    std::vector<ItemT> items;     // in the walk's order
    std::vector<uint8_t> bytes;   // the gathered entries
    size_t next = 0;              // the item the walk's next read is expected at
    uint32_t window = 0;          // items of the next gather
    uint32_t entryBytes = 0;      // mean bytes of an entry the walk's last run gathered, 0 none
    // The walk seen so far: the leaf and position of the key's cursor at the last read, and
    // how many reads in a row stood each behind the one before.
    const KS7_TABLE* walkTable = nullptr;
    int32_t walkLeaf = -1, walkPos = -1;
    uint32_t streak = 0;
};
RunT& Run() {
    static RunT* run = new RunT;   // never destroyed: a table closed at exit still finds it
    return *run;
}

constexpr uint32_t kRunStreak = 32;          // reads in a row before a run is gathered
constexpr uint32_t kRunFirstWindow = 512;    // items of the first run of a walk
constexpr size_t kRunBeside = 2;             // items before and after the next one a read may take
constexpr int32_t kRunGapLeaves = 8;         // leaves ahead beyond which the next record is sought anew

// The bytes a run's item takes with its entry: the entries of the walk's last run with an
// eighth more for those longer than their mean (48 before any is met), so that the items of
// a run find room for their entries within the run's bound and none takes the general way.
uint64_t RunItemBytes(const RunT& run) {
    const uint64_t entry = run.entryBytes ? uint64_t(run.entryBytes) + run.entryBytes / 8 : 48;
    return sizeof(RunT::ItemT) + std::max<uint64_t>(entry, 48);
}

bool RunHolds(const RunT& run, const KS7_TABLE* t) {
    return run.table == t && run.gen == t->fileGen && run.updates == t->updateCount &&
           run.version == t->structVersion && run.changes == t->blockChanges;
}

void DropRun(RunT& run) {
    run.table = nullptr;
    run.items.clear();
    run.bytes.clear();
    run.next = 0;
}

// The run of t goes, with its memory (t closed, or changed under it).
void ReleaseRunOf(const KS7_TABLE* t) {
    RunT& run = Run();
    if (run.walkTable == t) run.walkTable = nullptr;
    if (run.table != t) return;
    DropRun(run);
    std::vector<RunT::ItemT>().swap(run.items);
    std::vector<uint8_t>().swap(run.bytes);
    run.window = 0;
    run.streak = 0;
    run.walkTable = nullptr;
}

// The leaf after the viewed leaf of p (its right sibling) viewed: 0, 1 at the end of the
// leaf level, or damage (the checks of Forward).
int32_t ViewNextLeaf(KS7_TABLE* t, PlaceT& p, bool stream = false) {
    const int32_t next = DecodeI32(p.bytes() + 4);
    if (next == -1) return 1;
    uint8_t left[256 + 8];
    const bool have = p.lay.count > 0;
    if (have) std::memcpy(left, p.bytes() + p.lay.off[p.lay.count - 1], size_t(p.bytes()[p.lay.off[p.lay.count - 1]]) + 1);
    int32_t r;
    const LayoutT* l;
    uint64_t stamp = 0;
    const uint8_t* src = stream ? StreamNode(t, next, &r, &l) : ViewNode(t, next, &r, &l, &stamp);
    if (!src) return r;
    return OntoNextLeaf(t, p, next, src, l, stamp, have ? left : nullptr);
}

// Gathers the run of the walk along key k from the entry the cursor c stands on (record n):
// true when the run holds that record first.
bool GatherRun(KS7_TABLE* t, int32_t k, const KS7_CURSOR* c, int32_t n) {
    RunT& run = Run();
    const bool sameWalk = run.table == t && run.gen == t->fileGen && run.keyNo == k;
    const uint32_t window = sameWalk && run.window ? run.window : kRunFirstWindow;
    DropRun(run);
    const uint64_t budget = std::min<uint64_t>(KS7_RECORD_RUN_BYTES, KS7_ImageStoreBound() / 4);
    if (!sameWalk) run.entryBytes = 0;
    const size_t most = std::min<size_t>(window, budget / RunItemBytes(run));
    if (most < 2) return false;
    // The record numbers of the key's entries from the cursor's on, in the walk's order.
    PlaceT p;
    int32_t r;
    const LayoutT* l;
    uint64_t stamp;
    const uint8_t* src = ViewNode(t, c->leaf, &r, &l, &stamp);
    if (!src || !l || DecodeU16(src + 12) != 0 || c->pos < 0 || c->pos >= l->count) return false;
    p.view = src;
    p.stamp = stamp;
    CopyLayout(p.lay, *l);
    p.leaf = c->leaf;
    p.pos = c->pos;
    if (p.entry()[1] != k || EntryRec(p.entry()) != n) return false;
    int32_t hops = 0;   // leaves moved to along their links: never more than the file holds
    try {
        // The vectors kept from the runs before count against this run's bound: one larger
        // than this run may hold goes (a run of longer entries leaves its bytes large, and
        // one of shorter entries after it takes more items).
        if (run.items.capacity() > most) std::vector<RunT::ItemT>().swap(run.items);
        run.items.reserve(most);
        for (;;) {
            const uint8_t* e = p.entry();
            if (e[1] != k) break;
            if ((e[2] & 0x7F) == 0) run.items.push_back({EntryRec(e), -1, -1, -1});
            if (run.items.size() >= most) break;
            if (++p.pos < p.lay.count) continue;
            // The end, or damage (the walk's own step meets it and answers for it).
            if (++hops > Cap(t) || (r = ViewNextLeaf(t, p)) != 0) break;
            if (p.lay.count == 0) break;
        }
        // The records in file order of their leaves: by record number.
        std::vector<uint64_t> order(run.items.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = uint64_t(uint32_t(run.items[i].recNo)) << 32 | i;
        std::sort(order.begin(), order.end());
        const uint64_t room = budget - run.items.capacity() * sizeof(RunT::ItemT);
        if (run.bytes.capacity() > room) std::vector<uint8_t>().swap(run.bytes);
        run.bytes.reserve(std::min<uint64_t>(room, run.items.size() * (RunItemBytes(run) - sizeof(RunT::ItemT))));
        const int32_t tree = KS7_TreeOfKey(t, KS7_KEY_RECORDS);
        bool placed = false;
        hops = 0;
        for (size_t j = 0; j < order.size();) {
            const int32_t want = int32_t(order[j] >> 32);
            // Sought anew where the next record lies more leaves ahead than a walk over them
            // is worth (leaves of as many entries as this one).
            bool seek = !placed;
            if (placed && p.lay.count > 0) {
                const uint8_t* last = p.bytes() + p.lay.off[p.lay.count - 1];
                seek = last[1] == KS7_KEY_RECORDS && int64_t(want) - EntryRec(last) > int64_t(kRunGapLeaves) * p.lay.count;
            }
            if (seek) {
                SearchT s{KS7_KEY_RECORDS, kEmptyKey, want, 0, 0};
                KS7_BlockStreamEnd();
                if (SeekGE(t, tree, s, p, true) != 0) break;
                placed = true;
            }
            if (p.pos >= p.lay.count) {
                if (++hops > Cap(t) || ViewNextLeaf(t, p, true) != 0) break;
                continue;
            }
            const uint8_t* e = p.entry();
            if (e[1] != KS7_KEY_RECORDS) break;
            const int32_t at = EntryRec(e);
            if (at < want) {
                ++p.pos;
                continue;
            }
            if (at == want && OnePartRecordEntry(e) && run.bytes.size() + e[0] + 1 <= room) {
                RunT::ItemT& item = run.items[uint32_t(order[j])];
                item.leaf = p.leaf;
                item.pos = p.pos;
                item.off = int32_t(run.bytes.size());
                // Grown within the run's bound (the vector's own growth would double past it).
                if (run.bytes.size() + e[0] + 1 > run.bytes.capacity())
                    run.bytes.reserve(size_t(std::min<uint64_t>(room, uint64_t(run.bytes.capacity()) * 2 + 512)));
                run.bytes.insert(run.bytes.end(), e, e + e[0] + 1);
            }
            ++j;
        }
    } catch (const std::bad_alloc&) {
        KS7_BlockStreamEnd();
        DropRun(run);
        return false;
    }
    KS7_BlockStreamEnd();
    run.table = t;
    run.gen = t->fileGen;
    run.updates = t->updateCount;
    run.version = t->structVersion;
    run.changes = t->blockChanges;
    run.keyNo = k;
    size_t gathered = 0;
    for (const RunT::ItemT& item : run.items) gathered += item.off >= 0;
    if (gathered) run.entryBytes = uint32_t(std::min<size_t>(run.bytes.size() / gathered, UINT32_MAX));
    // Runs that seek their records double; once a run walks the leaves of the records (a
    // read of them all, whatever it gathers), the next one takes all it may.
    const size_t doubled = size_t(window) * 2;
    run.window = uint32_t(std::min<size_t>(doubled > size_t(t->blocksUsed) / 16 ? SIZE_MAX : doubled,
                                           budget / RunItemBytes(run)));
    run.next = 0;
    ++KS7_TreeCounters().recordRuns;
    return !run.items.empty() && run.items[0].recNo == n;
}

}  // namespace

uint64_t KS7_RecordRunBytes() {
    const RunT& run = Run();
    return run.items.capacity() * sizeof(RunT::ItemT) + run.bytes.capacity();
}

namespace {
// Record n from the run of a walk along another key, leaving the handle as RecordImage does
// (its cursor of key 19 on the record, from a copy): true, or false (nothing done) when the
// run does not hold it. The read along the walk's cursor gathers a run first once the walk
// has read enough records in a row from a table no other process can write, whose blocks
// exceed what the image store keeps beside other tables.
bool RecordFromRun(KS7_TABLE* t, int32_t n, KS7_RECORDREF* out) {
    RunT& run = Run();
    // Without a run of its own, only a walk over a table past the store that no other
    // process writes is followed (the walk of another table keeps its run meanwhile).
    if (run.table != t && ((t->mode != 'E' && !t->soleWriter) || t->keyNo < 1 || t->keyNo > 17 ||
                           uint64_t(t->blocksUsed) * KS7_BLOCK_SIZE <= KS7_ImageStoreBound() / 2))
        return false;
    const int32_t k = t->keyNo;
    const KS7_CURSOR* c = k >= 1 && k <= 17 ? t->cursors[k].get() : nullptr;
    const bool walking = c && c->relation == KS7_CURSOR::ON && !c->deleted && !c->stale && c->keyNoOn == k &&
                         c->recNo == n && c->leaf >= 0 && (t->mode == 'E' || t->soleWriter);
    if (run.table == t && !RunHolds(run, t)) DropRun(run);
    // The record expected next, or one beside it: read again, or a record of an entry next
    // to the walk's (the other records of a point id) read with it.
    size_t i = SIZE_MAX;
    if (run.table == t) {
        const size_t from = run.next > kRunBeside ? run.next - kRunBeside : 0;
        const size_t to = std::min(run.items.size(), run.next + kRunBeside + 1);
        for (size_t j = from; j < to; ++j)
            if (run.items[j].recNo == n) {
                i = j;
                break;
            }
    }
    if (walking) {
        // The walk: the cursor's place right behind the one before, in the same table.
        const bool onward = run.walkTable == t && (c->leaf == run.walkLeaf ? c->pos == run.walkPos + 1 : c->pos == 0);
        run.streak = onward ? run.streak + 1 : 1;
        run.walkTable = t;
        run.walkLeaf = c->leaf;
        run.walkPos = c->pos;
        if (i == SIZE_MAX && run.streak >= kRunStreak &&
            uint64_t(t->blocksUsed) * KS7_BLOCK_SIZE > KS7_ImageStoreBound() / 2 && GatherRun(t, k, c, n))
            i = 0;
    }
    if (i == SIZE_MAX || run.items[i].off < 0) {
        if (i != SIZE_MAX) run.next = std::max(run.next, i + 1);
        return false;
    }
    const RunT::ItemT& item = run.items[i];
    run.next = std::max(run.next, i + 1);
    if (i + 4 < run.items.size() && run.items[i + 4].off >= 0) __builtin_prefetch(run.bytes.data() + run.items[i + 4].off);
    const uint8_t* e = run.bytes.data() + item.off;
    const int32_t ks = EntryKeySize(t, e);
    const int32_t dl = e[0] - 6 - ks;
    if (ks < 0 || dl < 0) return false;
    KS7_CURSOR* rc = CursorOf(t, KS7_KEY_RECORDS);
    CursorOnEntry(rc, e, ks, item.leaf, item.pos, 0);
    std::memcpy(t->keyBuf, rc->key, sizeof t->keyBuf);
    t->partNo = e[2];
    t->foundKeyNo = e[1];
    t->cmpAll = t->cmpKey = 0;
    t->dataRead = dl;
    out->image = e + 7 + ks;
    out->len = dl;
    out->stamp = UINT64_MAX;   // a copy: its checksum is checked at each read
    out->slot = nullptr;
    ++KS7_TreeCounters().recordsFromRun;
    return true;
}

}  // namespace

namespace {
// The buffer of this thread that a read given none gathers a record's parts in (size bytes).
uint8_t* PartsBuffer(uint32_t size) {
    thread_local std::vector<uint8_t> parts;
    if (parts.size() < size) parts.resize(size);
    return parts.data();
}

// KS7_TblRecordImage within the read bracket of its caller: its status, before the bracket's end.
int32_t RecordImage(KS7_TABLE* t, int32_t n, uint8_t* buf, uint32_t size, KS7_RECORDREF* out) {
    if (RecordFromRun(t, n, out)) return 0;
    int32_t r;
    const int32_t k = KS7_KEY_RECORDS;
    SearchT s{k, kEmptyKey, n, 0, 0};
    PlaceT p;
    // Its slot's leaf, else the cursor's leaf or the one right of it (records read in
    // record order), else a descent.
    bool placed = false;
    // The record the cursor stands on in its kept leaf (a walk along the record numbers).
    if (const KS7_CURSOR* c = t->cursors[k].get(); c && c->recNo == n) {
        const LayoutT* l;
        if (const uint8_t* src = KeptLeaf(t, k, c, &l); src && EmptyKeyed(src + l->off[c->pos])) {
            OnKeptLeaf(c, src, *l, c->pos, p);
            placed = true;
            ++KS7_TreeCounters().recordsAtCursor;
        }
    }
    KS7_RECORDSLOT* const known = SlotOf(t, n, false);
    // A record of one part at its slot's position in bytes held with their layout: taken
    // there, no layout laid out or copied (a walk along another key meets its records' leaves
    // in no order, each view of another one laid out anew otherwise).
    const uint8_t* atSlot = nullptr;
    uint64_t slotStamp = 0;
    // The entry the slot keeps, while it holds: found there before, its table's images
    // unchanged since. Its stamp is not looked up: the image is given one no older than its
    // bytes' (the stamp of its check where those bytes passed it, else the last one given out,
    // which has them checked), its cursor none.
    bool keptView = false, inImage = false;
    const uint8_t* slotBytes = nullptr;
    if (!placed && known && known->leaf >= 0 && known->leaf < t->blocksUsed) {
        if (known->ViewHere()) {
            if (const uint8_t* src = KS7_ImageBytesMapped(t, known->leaf, t->viewsAt)) {
                const uint8_t* e = src + known->viewOff;
                if (EntryRec(e) == n && OnePartRecordEntry(e)) {
                    atSlot = e;
                    slotStamp = known->viewChecked ? known->checkedAt : KS7_BlockStampNow();
                    keptView = placed = true;
                    KS7_TREESTATS& counts = KS7_TreeCounters();
                    ++counts.recordHints;
                    ++counts.recordsAtSlot;
                    ++counts.recordsAtView;
                    KS7_BlockCountKeptView();
                }
            }
        }
        if (!placed) {
            int32_t off = 0;
            const uint8_t* src = KS7_BlockEntryAt(t, known->leaf, int32_t(known->pos), &off, &slotStamp, &inImage);
            const uint8_t* e = src ? src + off : nullptr;
            if (e && DecodeU16(src + 12) == 0 && EntryRec(e) == n && OnePartRecordEntry(e)) {
                atSlot = e;
                slotBytes = src;
                placed = true;
                ++KS7_TreeCounters().recordHints;
                ++KS7_TreeCounters().recordsAtSlot;
            }
        }
    }
    if (!placed && known && known->leaf >= 0) placed = EntryInLeaf(t, known->leaf, s, p, nullptr, known->pos) == 1;
    if (const KS7_CURSOR* c = t->cursors[k].get(); !placed && c && !c->stale && c->leaf >= 0) {
        int32_t right = -1;
        int32_t at = EntryInLeaf(t, c->leaf, s, p, &right);
        if (at == 2 && right != -1) at = EntryInLeaf(t, right, s, p, nullptr);
        placed = at == 1;
    }
    bool exact = placed;
    if (placed) {
        ++KS7_TreeCounters().recordPlaces;
    } else {
        r = SeekGE(t, KS7_TreeOfKey(t, k), s, p, true);
        if (r < 0) return r;
        if (r == 1 || p.entry()[1] != k) {
            CursorBefore(t, CursorOf(t, k), s);
            return KS7_ERR_NOT_FOUND;
        }
        int keyOnly = 0;
        exact = Compare(t, p.entry(), s, &keyOnly) == 0;
        // The record's entries without a part 0: its first part's byte is damaged.
        if (!exact && EntryRec(p.entry()) == n && (p.entry()[2] & 0x7F) != 0) return KS7_ERR_PARTS;
        t->cmpAll = exact ? 0 : 1;
        t->cmpKey = keyOnly;
        if (exact) {
            NoteLeafRecords(t, p.leaf, p.bytes(), p.lay);
            if (TreeHeight(t, KS7_TreeOfKey(t, k)) >= 2) NoteChildRecords(t, t->path[1]);
        }
    }
    if (placed) t->cmpAll = t->cmpKey = 0;
    // The handle as a find of the entry leaves it.
    const uint8_t* e = atSlot ? atSlot : p.entry();
    const int32_t ks = EntryKeySize(t, e);
    const int32_t leaf = atSlot ? known->leaf : p.leaf, at = atSlot ? int32_t(known->pos) : p.pos;
    // A copied leaf has no stamp.
    uint64_t newest = atSlot ? slotStamp : p.view ? p.stamp : UINT64_MAX;
    KS7_CURSOR* c = CursorOf(t, k);
    CursorOnEntry(c, e, ks, leaf, at, keptView || newest == UINT64_MAX ? 0 : newest);
    std::memcpy(t->keyBuf, c->key, sizeof t->keyBuf);
    t->partNo = e[2];
    t->foundKeyNo = e[1];
    int32_t total = 0;
    if (ks < 0) return KS7_ERR_NODE;
    if (e[2] == 0x80 && (atSlot || p.view)) {
        // One part: the image stays where it is.
        const int32_t dl = e[0] - 6 - ks;
        if (dl < 0) return KS7_ERR_NODE;
        out->image = e + 7 + ks;
        total = dl;
    } else {
        if (!buf && size > 0) buf = PartsBuffer(size);
        uint8_t first[256 + 8];
        std::memcpy(first, e, size_t(e[0]) + 1);
        int32_t delivered = 0;
        for (int32_t part = 0;; ++part) {
            const uint8_t* pe = p.entry();
            if (part >= KS7_MAX_PARTS || (pe[2] & 0x7F) != part || !SameRecord(t, pe, first))
                return KS7_ERR_PARTS;
            const int32_t pks = EntryKeySize(t, pe);
            const int32_t dl = pe[0] - 6 - pks;
            if (pks < 0 || dl < 0) return KS7_ERR_NODE;
            const int32_t take = std::min<int64_t>(dl, int64_t(size) - delivered);
            if (take > 0) {
                std::memcpy(buf + delivered, pe + 7 + pks, size_t(take));
                delivered += take;
            }
            total += dl;
            if (pe[2] & 0x80) break;
            r = Forward(t, p, true);
            if (r != 0) return r > 0 ? KS7_ERR_PARTS : r;
            newest = std::max(newest, p.view ? p.stamp : UINT64_MAX);
        }
        out->image = buf;
    }
    t->dataRead = total;
    out->len = total;
    out->stamp = newest;
    if (!exact) return t->cmpKey == 0 ? 1 : 2;
    // A record placed through its slot keeps that slot (only a descent's note of its leaf's
    // records may grow the slots and move them).
    if (KS7_RECORDSLOT* slot = placed && known ? known : SlotOf(t, n, true)) {
        MoveSlot(*slot, leaf, at);
        // The entry found at the slot's position in a clean image, checked as a whole record
        // there, is kept for the next read.
        if (slotBytes && inImage) KeepView(t, *slot, slotBytes, atSlot, slotStamp);
        out->slot = slot;
    }
    return 0;
}
}  // namespace

namespace {
// The answer of an image lookup of record n: a record that an index entry read just now (no
// update, rollback or change by another handle since, in this file) named must be there, and
// its absence is damage of the index (-30).
int32_t IndexedImage(const KS7_TABLE* t, int32_t n, int32_t r) {
    const bool missing = r > 0 || r == KS7_ERR_NOT_FOUND;
    return missing && KS7_KeyThatNamed(t, n) != 0 ? KS7_ERR_NODE : r;
}
}  // namespace

int32_t KS7_TblRecordImage(KS7_TABLE* t, int32_t n, uint8_t* buf, uint32_t size, KS7_RECORDREF* out) {
    *out = KS7_RECORDREF{};
    if (KS7_TblValidate(t) != 'O') return t->lastStatus = KS7_ERR_NOT_OPEN;
    const int32_t r = KS7_TblBeginRead(t);
    if (r != 0) return t->lastStatus = r;
    return Finish(t, IndexedImage(t, n, RecordImage(t, n, buf, size, out)), false);
}

int32_t KS7_TblRecordImageInRead(KS7_TABLE* t, int32_t n, uint8_t* buf, uint32_t size, KS7_RECORDREF* out) {
    *out = KS7_RECORDREF{};
    return Finish(t, IndexedImage(t, n, RecordImage(t, n, buf, size, out)), false, true);
}

int32_t KS7_TreeOfKey(const KS7_TABLE* t, int32_t keyNo) {
    if (keyNo < 1 || keyNo > 22 || keyNo == KS7_KEY_FREE_RECNOS || keyNo == KS7_KEY_LOCKS)
        return 0;
    return t->keyTree[keyNo];
}

void KS7_MarkCursorsStale(KS7_TABLE* t) {
    for (auto& c : t->cursors)
        if (c) {
            c->stale = true;
            c->priorFindLeaf = -1;   // a place of the tree before
        }
    ++t->structVersion;
    // The places of the keys' last entries: a key given another tree takes its next entry
    // there, though the leaf its last one went into still holds the same bytes.
    for (auto& put : t->putAt) put = KS7_TABLE::PutAtT{};
    for (auto& del : t->deleteAt) del = KS7_TABLE::PutAtT{};
    KS7_ForgetRecordSlots(t);   // a tree mapping or the file changed under them
    t->indexedRecord = KS7_NO_INDEXED_RECORD;      // and the entries read before it may name other records
}

int32_t KS7_ExtendFile(KS7_TABLE* t, int32_t blocks) {
    // More blocks in use than in the file is a damaged header: filling the gap would write
    // as many zero blocks as it claims (up to terabytes).
    if (t->blocksUsed > t->blocksInFile) return KS7_ERR_NODE;
    int64_t freeNow = int64_t(t->blocksInFile) - t->blocksUsed;
    if (freeNow >= blocks) return 0;
    int64_t add = std::max<int64_t>(blocks - freeNow, t->growBlocks > 0 ? t->growBlocks : 1);
    if (int64_t(t->blocksInFile) + add > 0x7FFFFFF0) return KS7_ERR_WRITE;
    if (t->writeMode == 4) {
        int32_t r = KS7_WriteMarker(t);
        if (r != 0) return r;
    }
    static const uint8_t zero[KS7_BLOCK_SIZE * 8] = {};
    int64_t off = KS7_FIRST_BLOCK_OFFSET + int64_t(KS7_BLOCK_SIZE) * t->blocksInFile;
    int64_t bytes = add * KS7_BLOCK_SIZE;
    while (bytes > 0) {
        uint32_t n = uint32_t(std::min<int64_t>(bytes, sizeof zero));
        if (KS7_IoWriteZeros(t, off, zero, n) != 0) return KS7_ERR_WRITE;
        off += n;
        bytes -= n;
    }
    t->blocksInFile += int32_t(add);
    t->fileBlocks = std::max<int64_t>(t->fileBlocks, t->blocksInFile);
    t->extended = 1;
    if (t->mode == 'E' && t->writeMode >= 1 && t->writeMode <= 3) {
        if (KS7_IoFlush(t) != 0) return KS7_ERR_WRITE;
        t->extended = 0;
        int32_t r = KS7_TblWriteHeader(t);
        if (r != 0) return r;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// Key-level operations.

namespace {

// The place of a find in the leaf that the key's cursor was last put on from, while that
// leaf's bytes are the ones it was put on from. Finds of rising values (each point's codes
// in turn) stay in one leaf.
bool FindInLeaf(KS7_TABLE* t, int32_t leaf, uint64_t leafStamp, int32_t near, const SearchT& s, PlaceT& p) {
    return leafStamp != 0 && PlaceInLeaf(t, s.keyNo, s, -1, leaf, p, nullptr, near, leafStamp);
}

// The same in the leaf of the cursor, else in the leaf of the find before.
bool FindInCursorLeaf(KS7_TABLE* t, int32_t k, const SearchT& s, PlaceT& p) {
    const KS7_CURSOR* c = t->cursors[k].get();
    if (!c || c->stale || c->relation == KS7_CURSOR::NONE) return false;
    return FindInLeaf(t, c->leaf, c->leafStamp, c->pos, s, p) ||
           (c->priorFindLeaf != c->leaf &&
            FindInLeaf(t, c->priorFindLeaf, c->priorFindStamp, c->priorFindPos, s, p));
}

// listed: the find goes through the leaf directory (KS7_TblKeyFindListed). held: the caller
// validated the table and holds a read bracket, which a bracket of the find's own would only
// count a level deeper (KS7_TblKeyFindHeld).
int32_t KeyFind(KS7_TABLE* t, bool listed, bool held = false) {
    int32_t r = CheckKeyArgs(t, held);
    if (r != 0) return t->lastStatus = r;
    int32_t k = t->keyNo;
    if ((r = ReleaseLock(t, k)) != 0) return t->lastStatus = r;
    if (!held && (r = KS7_TblBeginRead(t)) != 0) return t->lastStatus = r;
    SearchT s{k, static_cast<const uint8_t*>(t->keyPtr), t->recNo, 0, 0};
    // The searches of the find share one probe.
    const TextProbeT probe = TextProbe(t, s);
    s.probe = &probe;
    PlaceT p;
    // Nothing below calls the cache before the entry is delivered: the leaf is viewed.
    const int32_t tree = KS7_TreeOfKey(t, k);
    if (!listed && FindInCursorLeaf(t, k, s, p))
        r = p.pos < p.lay.count ? 0 : 1;
    else
        r = listed ? SeekListed(t, tree, s, p) : SeekGE(t, tree, s, p, true);
    if (r < 0) return Finish(t, r, false, held);
    KS7_CURSOR* c = CursorOf(t, k);
    // The place this find leaves is kept for the finds after it, when it is another leaf's.
    if (c->leaf != p.leaf && c->leafStamp != 0 && !c->stale) {
        c->priorFindLeaf = c->leaf;
        c->priorFindStamp = c->leafStamp;
        c->priorFindPos = c->pos;
    }
    if (r == 1 || p.entry()[1] != k) {
        CursorBefore(t, c, s);
        // Where s would go: a hint for an insert of s that follows, and for the next find.
        c->leaf = p.leaf;
        c->pos = p.pos;
        c->leafStamp = p.view ? p.stamp : 0;
        return Finish(t, KS7_ERR_NOT_FOUND, false, held);
    }
    int keyOnly = 0;
    int all = CompareProbed(t, p.entry(), s, probe, TextRoom(p.lay.off[p.pos]), &keyOnly);
    t->cmpAll = all;
    t->cmpKey = keyOnly;
    r = Deliver(t, k, p);
    if (r == 0) r = all == 0 ? 0 : (keyOnly == 0 ? 1 : 2);
    return Finish(t, r, false, held);
}
}  // namespace

int32_t KS7_TblKeyFind(KS7_TABLE* t) { return KeyFind(t, false); }

int32_t KS7_TblKeyFindListed(KS7_TABLE* t) { return KeyFind(t, true); }

int32_t KS7_TblKeyFindHeld(KS7_TABLE* t, bool listed) { return KeyFind(t, listed, true); }

namespace {

int32_t StepFirstLast(KS7_TABLE* t, int32_t k, bool last) {
    SearchT s{k, nullptr, 0, 0, last ? 1 : -1};
    PlaceT p;
    int32_t r = last ? SeekPrevRecord(t, KS7_TreeOfKey(t, k), s, p)
                     : SeekGE(t, KS7_TreeOfKey(t, k), s, p, true);
    if (r < 0) return r;
    if (r == 1 || p.entry()[1] != k) {
        CursorBefore(t, CursorOf(t, k), s);
        return KS7_ERR_NOT_FOUND;
    }
    return Deliver(t, k, p);
}

// A walk along another key than the records' reads next the records of the entries after
// its place, whose leaves it meets in no order. Memory is asked for them a few steps ahead,
// one stage a step: the record slot of the third entry on, the place in the index of kept
// images of the second one's leaf (its slot asked for a step before), and the image of the
// next one's leaf (its place asked for a step before). Hints only: the read checks all.
// (The place: the leaf's bytes, their layout and the position.)
void PrefetchAhead(KS7_TABLE* t, const uint8_t* bytes, const LayoutT& lay, int32_t i) {
    const auto& v = t->recordSlots;
    if (v.empty() || t->recordSlotsGen != t->fileGen) return;
    const uint32_t mask = uint32_t(v.size() - 1);
    const auto recAt = [&](int32_t at) { return EntryRec(bytes + lay.off[at]); };
    const auto leafOf = [&](int32_t n) {
        const KS7_RECORDSLOT& slot = v[uint32_t(n) & mask];
        return slot.recNo == n ? slot.leaf : -1;
    };
    if (i + 3 < lay.count) __builtin_prefetch(&v[uint32_t(recAt(i + 3)) & mask]);
    if (i + 2 < lay.count) KS7_ImagePrefetch(t, leafOf(recAt(i + 2)), false);
    if (i + 1 < lay.count) KS7_ImagePrefetch(t, leafOf(recAt(i + 1)), true);
}
void PrefetchAhead(KS7_TABLE* t, const PlaceT& p) { PrefetchAhead(t, p.bytes(), p.lay, p.pos); }

// Puts p on the entry after the cursor's, from its kept leaf, when the cursor's record has
// one part: the step neither finds the cursor's entry again nor compares keys. True with *r
// the step's status (0, 1 behind the last entry, or an error); false when the step takes the
// general way (p is then set anew).
bool NextFromKeptLeaf(KS7_TABLE* t, int32_t k, const KS7_CURSOR* c, PlaceT& p, int32_t* r) {
    const LayoutT* l;
    const uint8_t* src = KeptLeaf(t, k, c, &l);
    if (!src || src[l->off[c->pos] + 2] != 0x80) return false;
    OnKeptLeaf(c, src, *l, c->pos, p);
    *r = Forward(t, p, true);
    // The next entry belongs to another record (one of the same would be damage, which the
    // general way meets as it always has).
    if (*r == 0 && p.entry()[1] == k && EntryRec(p.entry()) == c->recNo) return false;
    ++KS7_TreeCounters().stepsFromKeptLeaf;
    return true;
}

// The view of cursor c set on the bytes src (layout l) of leaf at stamp, which the cache
// held when it had given out the stamps up to at (KS7_BlockStampNow).
inline void TakeView(KS7_CURSOR* c, const uint8_t* src, const LayoutT* l, int32_t leaf, uint64_t stamp, uint64_t at) {
    c->view = src;
    c->viewLayout = l;
    c->viewLeaf = leaf;
    c->viewStamp = stamp;
    c->viewAt = at;
}

// The step to the next entry of the leaf the cursor stands in, taken from the leaf's cached
// bytes and layout as a step before looked them up while the cache has given out no stamp
// since (no block loaded, written or given up): a walk's entries lie side by side, and each
// step would otherwise look its leaf up and copy its layout again. Delivers the entry as
// Deliver does one of a one-part record read without data (asking memory for the records
// ahead as the general step does along another key than the records'). False (nothing
// done) where the step goes the general way: another leaf, another key, a record of
// several parts, a cache that changed, data asked for. ViewLeaf: the view of the cursor's
// leaf is set up (false: the general way); lookUp false: only a view that holds is taken.
[[gnu::always_inline]] inline bool ViewLeaf(KS7_TABLE* t, int32_t k, KS7_CURSOR* c, bool lookUp = true) {
    if (t->dataPtr || c->part != 0x80) return false;
    const uint64_t now = KS7_BlockStampNow();
    if (!c->view || c->viewAt != now || c->viewLeaf != c->leaf || c->viewStamp != c->leafStamp) {
        if (!lookUp) return false;
        const LayoutT* l;
        const uint8_t* src = KeptLeaf(t, k, c, &l);   // the cursor's own checks, the lookup
        if (!src) return false;
        TakeView(c, src, l, c->leaf, c->leafStamp, now);
    } else if (c->relation != KS7_CURSOR::ON || c->deleted || c->stale || c->keyNoOn != k) {
        return false;
    }
    return true;
}

// The entry at pos of the leaf cursor c views (ViewLeaf), when a step from the entry before
// it (of record recNo) takes it from the view: one of key k, of a one-part record, not of
// recNo's. Null where the step goes the general way.
[[gnu::always_inline]] inline const uint8_t* ViewedEntry(const uint8_t* view, const KS7_NODELAYOUT& lay, int32_t k,
                                                       int32_t pos, int32_t recNo) {
    if (pos < 0 || pos >= lay.count) return nullptr;
    const uint8_t* e = view + lay.off[pos];
    if (e[1] != k || e[2] != 0x80 || EntryRec(e) == recNo) return nullptr;
    return e;
}
[[gnu::always_inline]] inline const uint8_t* ViewedEntry(const KS7_CURSOR* c, int32_t k, int32_t pos, int32_t recNo) {
    return ViewedEntry(c->view, *c->viewLayout, k, pos, recNo);
}

// The step onto entry e at pos of the viewed leaf, as NextInViewedLeaf delivers it (the
// view may stand on the leaf right of the cursor's, ViewRightLeaf).
[[gnu::always_inline]] inline void StepOntoViewed(KS7_TABLE* t, int32_t k, KS7_CURSOR* c, const uint8_t* e, int32_t pos) {
    ++KS7_TreeCounters().stepsFromKeptLeaf;
    if (k != KS7_KEY_RECORDS && !t->stepsPassRecords) PrefetchAhead(t, c->view, *c->viewLayout, pos);
    const int32_t ks = OnEntry(t, c, e, c->viewLeaf, pos, c->viewStamp);
    t->dataRead = 0;
    t->dataLen = 0;
    if (t->stepImage && k == KS7_KEY_RECORDS) ImageAtStep(t, true, c->leafStamp, c->leaf, pos, e, ks, t->stepImage);
}

// The view of cursor c (ViewLeaf), which stands on the last entry of its leaf, moved onto the
// leaf right of it as the general step's move there checks it: a leaf that names the
// cursor's as its left one, whose first entry lies beyond the cursor's and is one a step
// from it takes (ViewedEntry). The cursor stays where it is until a step onto an entry of
// the view (StepOntoViewed). 1: moved; 0: not (the general way, nothing changed but the
// cache); below 0: the status of the read of that leaf, which the general way answers too.
int32_t ViewRightLeaf(KS7_TABLE* t, int32_t k, KS7_CURSOR* c) {
    const LayoutT& lay = *c->viewLayout;
    const int32_t next = DecodeI32(c->view + 4);
    if (c->pos + 1 != lay.count || next == -1 || next == c->viewLeaf || c->leaf >= t->blocksUsed ||
        !SelfCompareIsPure(t, k))
        return 0;
    uint8_t left[256 + 8];   // the cursor's entry: the peek may give its bytes up
    const uint8_t* e = c->view + lay.off[c->pos];
    std::memcpy(left, e, size_t(e[0]) + 1);
    int32_t r = 0;
    const LayoutT* l = nullptr;
    uint64_t stamp = 0;
    // A leaf the cache does not hold is viewed in its clean image, laid out in the cursor's
    // layout beside the one it views (KeptLeaf finds it again by its stamp); else peeked.
    const uint8_t* src = nullptr;
    if (LayoutT* own = SpareOwnLayout(c)) {
        src = KS7_BlockImageView(t, next, 0, own, &stamp, &r);
        if (r < 0) return r;
        l = own;
    }
    if (!src) src = PeekNode(t, next, &r, &l, &stamp);
    if (!src) return r < 0 ? r : 0;
    if (!LeafRightOf(src, l, c->viewLeaf) || l->count <= 0 || stamp == 0 || !Beyond(t, src + l->off[0], left, 1) ||
        !ViewedEntry(src, *l, k, 0, c->recNo))
        return 0;
    ++KS7_TreeCounters().passingLeafSteps;
    TakeView(c, src, l, next, stamp, KS7_BlockStampNow());
    return 1;
}

bool NextInViewedLeaf(KS7_TABLE* t, int32_t k, KS7_CURSOR* c, int32_t* r) {
    if (!ViewLeaf(t, k, c)) return false;
    const int32_t pos = c->pos + 1;
    const uint8_t* e = ViewedEntry(c, k, pos, c->recNo);
    if (!e) return false;
    StepOntoViewed(t, k, c, e, pos);
    *r = 0;
    return true;
}

int32_t StepNext(KS7_TABLE* t, int32_t k) {
    KS7_CURSOR* c = CursorOf(t, k);
    if (c->relation == KS7_CURSOR::NONE) return StepFirstLast(t, k, false);
    if (int32_t r; NextInViewedLeaf(t, k, c, &r)) return r;
    PlaceT p;
    int32_t r = 1;
    bool done = false;
    if (NextFromKeptLeaf(t, k, c, p, &r)) {
        if (r < 0) return r;
        done = true;
    } else if (c->relation == KS7_CURSOR::ON && !c->deleted) {
        ++KS7_TreeCounters().cursorRefinds;
        r = Refind(t, k, c, p, true);
        if (r < 0) return r;
        if (r == 0) {
            uint8_t id[256 + 8];
            std::memcpy(id, p.entry(), size_t(p.entry()[0]) + 1);
            for (int32_t n = 0;; ++n) {
                if (n > KS7_MAX_PARTS + 1) return KS7_ERR_PARTS;
                r = Forward(t, p, true);   // read only, up to the delivery
                if (r != 0 || !SameRecord(t, p.entry(), id)) break;
            }
            done = true;
        }
    }
    SearchT s = c->relation == KS7_CURSOR::ON ? SearchT{k, c->key, c->recNo, 128, 0}
                                              : BeforePoint(k, c);
    if (!done) r = SeekGE(t, KS7_TreeOfKey(t, k), s, p, true);
    if (r < 0) return r;
    if (r == 1 || p.entry()[1] != k) {
        // Stays behind the last record: Next answers -1 again, Previous finds it.
        uint8_t key[256];
        std::memcpy(key, c->key, sizeof key);
        s.key = key;
        CursorBefore(t, c, s);
        return KS7_ERR_NOT_FOUND;
    }
    if (k != KS7_KEY_RECORDS && !t->stepsPassRecords) PrefetchAhead(t, p);
    return Deliver(t, k, p);
}

int32_t StepPrev(KS7_TABLE* t, int32_t k) {
    KS7_CURSOR* c = CursorOf(t, k);
    if (c->relation == KS7_CURSOR::NONE) return KS7_ERR_NOT_FOUND;
    PlaceT p;
    int32_t r = 1;
    bool done = false;
    if (c->relation == KS7_CURSOR::ON && !c->deleted) {
        r = Refind(t, k, c, p, true);
        if (r < 0) return r;
        if (r == 0) {
            r = BackToFirstPart(t, p);
            done = true;
        }
    }
    if (!done) {
        SearchT s = c->relation == KS7_CURSOR::ON ? SearchT{k, c->key, c->recNo, 0, 0}
                                                  : BeforePoint(k, c);
        r = SeekPrevRecord(t, KS7_TreeOfKey(t, k), s, p);
    }
    if (r < 0) return r;
    if (r == 1 || p.entry()[1] != k) {
        // Stands before the first record: Next finds it.
        CursorBefore(t, c, SearchT{k, nullptr, 0, 0, -1});
        c->recNo = -1;
        return KS7_ERR_NOT_FOUND;
    }
    return Deliver(t, k, p);
}

}  // namespace

namespace {
// The four key steps share their checks: arguments, the record lock of the handle, the read
// bracket; then one step on the current key. validated: as CheckArgs.
// inRead: the caller holds the read bracket of a table no other process writes, which the
// step then neither opens nor closes (it answers the bracket's error as a nested close would).
template <class StepT>
int32_t KeyStep(KS7_TABLE* t, StepT step, bool validated = false, bool inRead = false) {
    int32_t r = CheckArgs(t, validated);
    if (r != 0) return t->lastStatus = r;
    int32_t k = t->keyNo;
    if ((r = ReleaseLock(t, k)) != 0) return t->lastStatus = r;
    if (!inRead && (r = KS7_TblBeginRead(t)) != 0) return t->lastStatus = r;
    return Finish(t, step(t, k), false, inRead);
}
}  // namespace

int32_t KS7_TblKeyFirst(KS7_TABLE* t) {
    return KeyStep(t, [](KS7_TABLE* tt, int32_t k) { return StepFirstLast(tt, k, false); });
}

int32_t KS7_TblKeyLast(KS7_TABLE* t) {
    return KeyStep(t, [](KS7_TABLE* tt, int32_t k) { return StepFirstLast(tt, k, true); });
}

int32_t KS7_TblKeyNext(KS7_TABLE* t) { return KeyStep(t, StepNext); }

int32_t KS7_TblKeyNextInRead(KS7_TABLE* t) {
    // The caller's bracket holds the table (no other process writes an exclusive one): a
    // nested bracket would only count its depth, and its end answer the sticky error.
    if (t->readDepth == 0 || t->mode != 'E') return KS7_TblKeyNext(t);
    int32_t r = CheckArgs(t, true);
    if (r != 0) return t->lastStatus = r;
    const int32_t k = t->keyNo;
    if ((r = ReleaseLock(t, k)) != 0) return t->lastStatus = r;
    return Finish(t, StepNext(t, k), false, true);
}

int32_t KS7_TblKeyPrev(KS7_TABLE* t) { return KeyStep(t, StepPrev); }

namespace {
// The entry cursor k of t stands on, else null.
const KS7_CURSOR* CursorOnEntryOf(const KS7_TABLE* t, int32_t k) {
    if (k < 1 || k > 21) return nullptr;
    const KS7_CURSOR* c = t->cursors[k].get();
    if (!c || c->relation != KS7_CURSOR::ON || c->deleted || c->keyNoOn != k) return nullptr;
    return c;
}
}  // namespace

void KS7_TblMarkWalk(KS7_TABLE* t, int32_t keyNo, int32_t recNo) {
    const KS7_CURSOR* c = CursorOnEntryOf(t, keyNo);
    if (recNo >= 0 && (!c || c->recNo != recNo)) return;
    t->walkKey = c ? keyNo : -1;
    t->walkRecord = c ? c->recNo : -1;
    if (c) std::memcpy(t->walkValue, c->key, sizeof t->walkValue);
}

bool KS7_TblWalkAdvanced(KS7_TABLE* t, int32_t keyNo, int32_t recNo, int32_t direction) {
    if (t->walkKey != keyNo || t->walkRecord != recNo || recNo < 0) return true;
    const KS7_CURSOR* c = CursorOnEntryOf(t, keyNo);
    if (!c) return true;
    if (c->recNo == recNo) return false;
    if (keyNo != KS7_KEY_RECORDS && KeyHoldsReals(t, keyNo)) return true;
    int order = 0;
    if (keyNo != KS7_KEY_RECORDS) {
        // The order of the entries' values as a search compares them (Compare).
        const uint8_t type = KeyTypeOf(t, keyNo), kt = type & 31;
        if ((kt == 0 || kt == 1 || kt == 24) && c->key[0] == 0 && t->walkValue[0] == 0)
            order = 0;
        else if (kt == 0)
            order = Sign(KS7_StrCmp(reinterpret_cast<const char*>(c->key), reinterpret_cast<const char*>(t->walkValue)));
        else
            order = Sign(KS7_KeyCompare(t, keyNo, type, c->key, t->walkValue));
    }
    if (order == 0) order = c->recNo < recNo ? -1 : 1;
    return order == (direction < 0 ? -1 : 1);
}

namespace {
// The records key's cursor, its leaf viewed, when a step along the record numbers may go the
// short way; else null, for what KS7_TblKeyNextInRead would do otherwise: a step of its own
// bracket, a lock to give back, the bracket's error to answer, a first step.
KS7_CURSOR* ViewedRecordsCursor(KS7_TABLE* t) {
    constexpr int32_t k = KS7_KEY_RECORDS;
    if (t->readDepth == 0 || t->mode != 'E' || t->stickyError != 0) return nullptr;
    if (!t->internalOp && t->keyLock[k] == 'L') return nullptr;
    KS7_CURSOR* c = t->cursors[k].get();
    if (!c || c->relation == KS7_CURSOR::NONE) return nullptr;
    t->keyNo = k;
    t->dataPtr = nullptr;
    t->dataLen = 0;
    return ViewLeaf(t, k, c) ? c : nullptr;
}
}  // namespace

namespace {
// Whether entry e of a viewed leaf is one a deferred step takes: of a one-part record, its
// image within the entry (key size ks).
[[gnu::always_inline]] inline bool DeferredEntry(const KS7_TABLE* t, const uint8_t* e, int32_t* ks) {
    if (!e || !OnePartRecordEntry(e)) return false;
    *ks = EntryKeySize(t, e);
    return *ks >= 0 && e[0] - 6 - *ks >= 0;
}

// The deferred steps w, their view (cursor c) at the end of its leaf, moved onto the next leaf
// as Forward takes a viewed walk there: the next leaf peeked once with its layout, a leaf that
// names the one left as its left one and whose first entry lies beyond that leaf's last one
// (of record prev) and is one the steps take. The view then stands on it (viewLeaf, viewStamp)
// and the steps go on there. False where the step goes the general way: no next leaf, an empty
// one, a peek that fails, bytes that are no such leaf, an entry of another kind. The steps so
// far then settle on the last entry as copied before the peek, which may give its bytes up.
bool ViewNextLeaf(KS7_TABLE* t, KS7_CURSOR* c, KS7_VIEWEDSTEPS& w, int32_t prev) {
    const LayoutT& lay = *c->viewLayout;
    const int32_t next = DecodeI32(c->view + 4);
    if (lay.count <= 0 || next == -1 || next == c->viewLeaf) return false;
    uint8_t left[256 + 8];
    const uint8_t* last = c->view + lay.off[lay.count - 1];
    std::memcpy(left, last, size_t(last[0]) + 1);
    int32_t r, ks;
    const LayoutT* l;
    uint64_t stamp;
    // Viewed where it lies: a leaf the cache does not hold is not copied into it (the steps
    // read it before any other cache call); the settling puts the last one there.
    const uint8_t* src = ViewNode(t, next, &r, &l, &stamp);
    w.movedOn = true;
    if (!src || !LeafRightOf(src, l, c->viewLeaf) || l->count <= 0 || stamp == 0 ||
        !Beyond(t, src + l->off[0], left, 1) || !DeferredEntry(t, ViewedEntry(src, *l, KS7_KEY_RECORDS, 0, prev), &ks)) {
        w.entry = left;
        KS7_TblSettleViewedSteps(t, w);
        return false;
    }
    ++KS7_TreeCounters().viewedLeafSteps;
    TakeView(c, src, l, next, stamp, KS7_BlockStampNow());
    return true;
}
}  // namespace

bool KS7_TblStepViewedRecordDeferred(KS7_TABLE* t, KS7_VIEWEDSTEPS& w, KS7_RECORDREF* at) {
    constexpr int32_t k = KS7_KEY_RECORDS;
    KS7_CURSOR* c = w.cursor;
    int32_t pos, prev;
    if (!c) {
        // The checks of KS7_TblStepViewedRecord, and a record lock the read would give back.
        if (t->lockedRecord >= 0 || !(c = ViewedRecordsCursor(t))) return false;
        pos = c->pos + 1;
        prev = c->recNo;
    } else {
        // The view holds while the cache has given out no stamp since the steps began.
        if (KS7_BlockStampNow() != c->viewAt) return false;
        pos = w.pos + 1;
        prev = EntryRec(w.entry);
        // A step behind the viewed leaf's last entry goes on in the next leaf, once a step of
        // the run stood in the leaf left (the cursor's own checks were made for the first).
        if (pos == c->viewLayout->count) {
            if (!ViewNextLeaf(t, c, w, prev)) return false;
            pos = 0;
        }
    }
    const uint8_t* e = ViewedEntry(c, k, pos, prev);
    int32_t ks;
    if (!DeferredEntry(t, e, &ks)) return false;
    const int32_t dl = e[0] - 6 - ks;
    // The step's image and record slot, as ImageAtStep gives them; the cursor and the handle
    // wait for the settling.
    const int32_t recNo = EntryRec(e);
    *at = KS7_RECORDREF{e + 7 + ks, dl, c->viewStamp, nullptr};
    if (KS7_RECORDSLOT* slot = SlotOf(t, recNo, true)) {
        MoveSlot(*slot, c->viewLeaf, pos);
        at->slot = slot;
    }
    KS7_TREESTATS& n = KS7_TreeCounters();
    ++n.stepsFromKeptLeaf;
    ++n.recordPlaces;
    ++n.recordsAtCursor;
    ++n.imagesAtStep;
    w.cursor = c;
    w.entry = e;
    w.pos = pos;
    t->recNo = recNo;
    t->curRecord = recNo;
    return true;
}

namespace {
// The cursor c, just settled on the leaf deferred steps went on into, which they viewed where
// it lay (the clean image beneath the cache, whose layout the next view of another image
// replaces): the leaf is put into the cache and the cursor's view and stamp are of its bytes
// there, where its entry stands at its place as in the leaf viewed (the same bytes). Else the
// cursor keeps no view and its stamp names no cached bytes: its next step finds its entry the
// general way.
void CacheSettledLeaf(KS7_TABLE* t, KS7_CURSOR* c, int32_t viewedCount) {
    c->view = nullptr;
    int32_t r;
    const LayoutT* l;
    uint64_t stamp;
    const uint8_t* src = PeekNode(t, c->leaf, &r, &l, &stamp);
    if (!src || !l || stamp == 0 || l->count != viewedCount || c->pos < 0 || c->pos >= l->count) return;
    const uint8_t* e = src + l->off[c->pos];
    if (!OnePartRecordEntry(e) || EntryRec(e) != c->recNo) return;
    c->leafStamp = stamp;
    TakeView(c, src, l, c->leaf, stamp, KS7_BlockStampNow());
}
}  // namespace

void KS7_TblSettleViewedSteps(KS7_TABLE* t, KS7_VIEWEDSTEPS& w) {
    KS7_CURSOR* c = w.cursor;
    if (!c) return;
    const uint8_t* e = w.entry;
    const int32_t viewedCount = c->viewLayout ? c->viewLayout->count : -1;
    // The leaf the steps viewed last (the cursor's own unless they went on into the next).
    const int32_t ks = OnEntry(t, c, e, c->viewLeaf, w.pos, c->viewStamp);
    t->dataLen = 0;
    t->dataRead = e[0] - 6 - ks;
    t->cmpAll = t->cmpKey = 0;
    t->lastStatus = 0;
    t->curRecord = t->recNo;
    const bool movedOn = w.movedOn;
    w = KS7_VIEWEDSTEPS{};
    if (movedOn) CacheSettledLeaf(t, c, viewedCount);
}

bool KS7_TblStepViewedRecord(KS7_TABLE* t, KS7_RECORDREF* at) {
    constexpr int32_t k = KS7_KEY_RECORDS;
    KS7_CURSOR* c = ViewedRecordsCursor(t);
    if (!c) return false;
    const int32_t pos = c->pos + 1;
    const uint8_t* e = ViewedEntry(c, k, pos, c->recNo);
    if (!e) return false;
    t->stepImage = at;
    StepOntoViewed(t, k, c, e, pos);
    t->stepImage = nullptr;
    t->lastStatus = 0;   // Finish of a step that answered 0 with no error kept
    t->curRecord = t->recNo;
    return true;
}

namespace {
// EntryKeySize of a leaf entry a passing step hands over: a string key's end is sought eight
// bytes at a time within the entry's key bytes (the last eight of them, which the entry's
// seven-byte head lies before, where a word would cross their end).
[[gnu::always_inline]] inline int32_t PassedKeySize(const KS7_TABLE* t, const uint8_t* e) {
    const int32_t limit = int32_t(e[0]) - 6;
    const uint8_t kt = KeyTypeOf(t, e[1]) & 31;
    if (std::endian::native != std::endian::little || limit < 1 || limit > 16 || !(kt == 0 || kt == 1 || kt == 24))
        return EntryKeySize(t, e);
    const uint8_t* v = e + 7;
    if (limit >= 8) return ZeroEndedSize(v, limit);
    uint64_t w;
    // The key's bytes moved down over the head's, zeros above them.
    std::memcpy(&w, v + limit - 8, sizeof w);
    w >>= 8 * (8 - limit);
    const int32_t at = std::countr_zero(ZeroFlags(w) | (uint64_t(1) << 63)) / 8;
    return at < limit ? at + 1 : -1;
}
}  // namespace

namespace {
// Bit 7 of each byte of the little-endian word w that is below 11 (a zero or a line feed
// among them) or is stop: no byte is flagged when none is (a false flag lies above a true
// one only).
[[gnu::always_inline]] inline uint64_t LowOrStopFlags(uint64_t w, uint64_t stops) {
    const uint64_t low = (w - 11 * kByteOnes) & ~w & kByteHighs;
    if (stops == 0) return low;   // a stop below 11 is among them
    return ZeroFlags(w ^ stops) | low;
}

// The tails of a KS7_PASSTAILS as the step compares them: each one's bytes in place at the top
// of the key's last eight (mask, value), and its size.
struct SightT {
    struct TailT {
        uint64_t mask, value;
        int32_t size;
    } tail[8] = {};
    uint32_t count = 0;
    uint64_t stops = 0;   // the stop byte in each byte (0: a stop below 11)
    void Take(const KS7_PASSTAILS& q) {
        count = 0;
        stops = q.stop < 11 ? 0 : kByteOnes * q.stop;
        for (uint32_t i = 0, n = std::min<uint32_t>(*q.count, 8); i < n; ++i) {
            const uint64_t v = q.tail[i];
            const int32_t size = KS7_PassTailSize(v);
            if (size < 2 || size > 8) continue;
            const int32_t shift = 64 - 8 * size;
            tail[count++] = TailT{~uint64_t(0) << shift, v << shift, size};
        }
    }
};

// Whether an entry that ends in tail holds no byte below 11 (a control character or a zero)
// nor a stop (stopBytes, as SightT keeps them) before it: its key and data take limit bytes
// (8 to 16), the first eight of them head and the last eight word. Before the tail,
// [0, limit - size): the first eight bytes, and past them the first 8 - size bytes of the
// last eight (which reach from limit - 8 on).
[[gnu::always_inline]] inline bool ClearBeforeTail(const SightT::TailT& tail, int32_t limit, uint64_t head,
                                                   uint64_t word, uint64_t stopBytes) {
    const int32_t before = limit - tail.size;
    uint64_t stops = LowOrStopFlags(head, stopBytes);
    if (before < 8) stops &= (uint64_t(1) << (8 * before)) - 1;
    else if (before > 8) stops |= LowOrStopFlags(word, stopBytes) & ~tail.mask;
    return stops == 0;
}

// The tail of sight that the last eight key bytes `word` of an entry end in (none: null).
// One: sight holds one tail.
template <bool One>
[[gnu::always_inline]] inline const SightT::TailT* TailOf(const SightT& sight, uint64_t word) {
    if constexpr (One) return (word & sight.tail[0].mask) == sight.tail[0].value ? &sight.tail[0] : nullptr;
    for (uint32_t i = 0; i < sight.count; ++i)
        if ((word & sight.tail[i].mask) == sight.tail[i].value) return &sight.tail[i];
    return nullptr;
}

// Whether the tails of sight pass the leaf entry `next` on sight behind an entry of record
// prevRec: one of one part of the key (kindAndPart: bytes 1 and 2 of such an entry) and of
// another record (its number into nextRec), whose key and data take 8 to 16 bytes and end in
// a tail with no byte below 11 nor a stop (stopBytes) before it. Its bytes, prevRec and the
// tails decide it alone.
template <bool One>
[[gnu::always_inline]] inline bool PassedOnSight(const SightT& sight, const uint8_t* next, uint32_t kindAndPart,
                                                 int32_t prevRec, uint64_t stopBytes, int32_t& nextRec) {
    uint32_t head4;   // the size, key, part and the record number's lowest byte
    std::memcpy(&head4, next, sizeof head4);
    nextRec = EntryRec(next);
    if (((head4 >> 8) & 0xFFFF) != kindAndPart || nextRec == prevRec) return false;
    const int32_t limit = int32_t(head4 & 0xFF) - 6;   // the key's bytes and the data's
    if (uint32_t(limit - 8) > 8u) return false;
    uint64_t word;
    std::memcpy(&word, next + 7 + limit - 8, sizeof word);
    const SightT::TailT* tail = TailOf<One>(sight, word);
    if (!tail) return false;
    uint64_t head;
    std::memcpy(&head, next + 7, sizeof head);
    return ClearBeforeTail(*tail, limit, head, word, stopBytes);
}

// The end of a run of entries passed behind pos in a leaf of layout lay, at most room of them.
inline int32_t RunEnd(const KS7_NODELAYOUT& lay, int32_t pos, uint64_t room) {
    return room >= uint64_t(lay.count) ? lay.count : int32_t(std::min<uint64_t>(lay.count, pos + 1 + room));
}

// Passes the entries of the view (lay) behind pos that a step from the one before takes
// (ViewedEntry) and the tails pass on sight, at most room of them: pos, recNo
// and last move onto the last of them. The number passed. No judge is called in between, so
// that the tails stay as taken. Stops: the tails' stop byte is one of its own (not below 11);
// One: sight holds one tail.
template <bool Stops, bool One>
[[gnu::noinline]] uint64_t PassOnSightRun(const SightT& sight, const uint8_t* view, const KS7_NODELAYOUT& lay,
                                          int32_t k, int32_t& pos, int32_t& recNo, const uint8_t*& last,
                                          uint64_t room) {
    const int32_t* const off = lay.off;
    const int32_t end = RunEnd(lay, pos, room);
    const uint64_t stopBytes = Stops ? sight.stops : 0;
    const uint32_t kindAndPart = uint32_t(k) | 0x8000u;   // bytes 1 and 2 of an entry of one part
    int32_t at = pos, rec = recNo;
    for (; at + 1 < end; ++at) {
        int32_t nextRec;
        if (!PassedOnSight<One>(sight, view + off[at + 1], kindAndPart, rec, stopBytes, nextRec)) break;
        rec = nextRec;
    }
    const uint64_t n = uint64_t(at - pos);
    if (n != 0) {
        last = view + off[at];
        pos = at;
        recNo = rec;
    }
    return n;
}

// The entries of a leaf's bytes that a passing step's tails pass on sight, a bit each
// (PassedOnSight behind the entry before it; never entry 0, whose entry before lies in
// another leaf), kept so that a walk meeting the bytes again under the same tails passes
// their runs by a scan of the bits. The bytes are named by their cache stamp (an equal stamp
// names the same bytes and layout), the tails by the serial they were taken under.
struct SieveT {
    const KS7_TABLE* table = nullptr;
    uint64_t stamp = 0, tails = 0;
    int32_t leaf = -1, k = -1;
    uint64_t bits[(KS7_NODE_MAX_ENTRIES + 2 + 63) / 64] = {};
};
constexpr uint32_t kSieves = 4096;   // leaves kept, by their block number: 224 KB a thread

// The serial of the tails of sight: a new one whenever they differ from those met last.
uint64_t SightSerial(const SightT& sight) {
    thread_local SightT last;
    thread_local uint64_t serial = 0;
    bool same = serial != 0 && last.count == sight.count && last.stops == sight.stops;
    for (uint32_t i = 0; same && i < sight.count; ++i)
        same = last.tail[i].mask == sight.tail[i].mask && last.tail[i].value == sight.tail[i].value &&
               last.tail[i].size == sight.tail[i].size;
    if (!same) {
        last = sight;
        ++serial;
    }
    return serial;
}

// The tails of the KS7_PASSTAILS a passing step met last as it took them (SightT), with their
// serial (SightSerial): the steps of a walk meet the same tails again and again, and a step
// whose tails hold the words and stop of those taken last uses them as they are.
struct SightKeptT {
    SightT sight;
    uint64_t serial = 0;
    uint64_t raw[8] = {};
    uint32_t rawCount = 0;
    uint8_t stop = 0;
    bool taken = false;
    uint64_t version = 0;   // the tails' version they were taken at (0: none given)
};
thread_local constinit SightKeptT t_sightKept;
// The tails of q taken anew (n of them: those SightT takes).
[[gnu::noinline]] const SightKeptT& TakeSightAnew(const KS7_PASSTAILS& q, uint32_t n) {
    SightKeptT& kept = t_sightKept;
    kept.sight.Take(q);
    kept.serial = SightSerial(kept.sight);
    std::copy(q.tail, q.tail + n, kept.raw);
    kept.rawCount = n;
    kept.stop = q.stop;
    kept.taken = true;
    kept.version = q.version ? *q.version : 0;
    return kept;
}
[[gnu::always_inline]] inline const SightKeptT& TakeSight(const KS7_PASSTAILS& q) {
    const SightKeptT& kept = t_sightKept;
    // Versions are never given twice: the same one names the same tails.
    if (q.version && kept.taken && kept.version == *q.version && kept.stop == q.stop) return kept;
    const uint32_t n = std::min<uint32_t>(*q.count, 8);
    bool same = kept.taken && kept.rawCount == n && kept.stop == q.stop;
    for (uint32_t i = 0; same && i < n; ++i) same = kept.raw[i] == q.tail[i];
    return same ? kept : TakeSightAnew(q, n);
}

// Marks the entries of the view (lay) of key k that the tails of sight pass on sight.
template <bool One>
[[gnu::noinline]] void FillSieve(SieveT& s, const SightT& sight, const uint8_t* view, const KS7_NODELAYOUT& lay,
                                 int32_t k) {
    const uint32_t kindAndPart = uint32_t(k) | 0x8000u;
    for (int32_t j = 1; j < lay.count; ++j) {
        int32_t rec;
        if (PassedOnSight<One>(sight, view + lay.off[j], kindAndPart, EntryRec(view + lay.off[j - 1]), sight.stops,
                               rec))
            s.bits[j >> 6] |= uint64_t(1) << (j & 63);
    }
}

// The marks of the leaf `leaf` whose bytes view (lay) has stamp, under the tails of sight
// (of serial tails): those kept, or made now. Null when no room for them can be had.
[[gnu::always_inline]] inline const SieveT* SieveOf(const KS7_TABLE* t, const SightT& sight, uint64_t tails,
                                                    const uint8_t* view, const KS7_NODELAYOUT& lay, int32_t leaf,
                                                    uint64_t stamp, int32_t k) {
    thread_local std::unique_ptr<SieveT[]> sieves;
    if (!sieves) sieves.reset(new (std::nothrow) SieveT[kSieves]);
    if (!sieves) return nullptr;
    SieveT& s = sieves[(uint32_t(leaf) * 2654435761u) >> 20 & (kSieves - 1)];
    if (s.table == t && s.stamp == stamp && s.leaf == leaf && s.k == k && s.tails == tails) return &s;
    s = SieveT{t, stamp, tails, leaf, k, {}};
    if (sight.count == 1)
        FillSieve<true>(s, sight, view, lay, k);
    else
        FillSieve<false>(s, sight, view, lay, k);
    ++KS7_TreeCounters().sieveFills;
    return &s;
}

// PassOnSightRun by the marks of the leaf: the entries behind pos up to the first one not
// marked, at most room of them.
[[gnu::always_inline]] inline uint64_t PassBySieve(const SieveT& s, const uint8_t* view, const KS7_NODELAYOUT& lay,
                                                   int32_t& pos, int32_t& recNo, const uint8_t*& last, uint64_t room) {
    const int32_t end = RunEnd(lay, pos, room);
    int32_t stop = pos + 1;
    while (stop < end) {
        // Bits past the leaf's entries are clear: a scan ends within the words.
        if (const uint64_t open = ~s.bits[stop >> 6] >> (stop & 63)) {
            stop += std::countr_zero(open);
            break;
        }
        stop = (stop | 63) + 1;
    }
    stop = std::min(stop, end);
    const uint64_t n = uint64_t(stop - 1 - pos);
    if (n != 0) {
        pos = stop - 1;
        last = view + lay.off[pos];
        recNo = EntryRec(last);
    }
    ++KS7_TreeCounters().sieveRuns;
    return n;
}

// PassBySieve by the marks SieveOf gives the leaf, in one call; UINT64_MAX (nothing done)
// when no marks can be had.
[[gnu::noinline]] uint64_t PassByMarks(const KS7_TABLE* t, const SightKeptT& kept, const uint8_t* view,
                                       const KS7_NODELAYOUT& lay, int32_t leaf, uint64_t stamp, int32_t k,
                                       int32_t& pos, int32_t& recNo, const uint8_t*& last, uint64_t room) {
    const SieveT* sieve = SieveOf(t, kept.sight, kept.serial, view, lay, leaf, stamp, k);
    return sieve ? PassBySieve(*sieve, view, lay, pos, recNo, last, room) : UINT64_MAX;
}

// PassOnSightRun while the tails' budget lasts, the entries passed counted in their passes.
// The view holds leaf `leaf` at cache stamp (0: none known): its marks pass the entries from
// an entry of the view the walk stands on.
[[gnu::always_inline]] inline uint64_t PassOnSight(const KS7_TABLE* t, const KS7_PASSTAILS& q, const SightKeptT& kept,
                                                   const uint8_t* view, const KS7_NODELAYOUT& lay, int32_t leaf,
                                                   uint64_t stamp, int32_t k, int32_t& pos, int32_t& recNo,
                                                   const uint8_t*& last) {
    const SightT& sight = kept.sight;
    uint64_t room = !q.budget ? UINT64_MAX : q.budget > *q.passes ? q.budget - *q.passes : 0;
    if (room == 0 || sight.count == 0 || pos + 1 < 0) return 0;
    const auto run = [&](uint64_t most) {
        if (sight.stops)
            return sight.count == 1 ? PassOnSightRun<true, true>(sight, view, lay, k, pos, recNo, last, most)
                                    : PassOnSightRun<true, false>(sight, view, lay, k, pos, recNo, last, most);
        return sight.count == 1 ? PassOnSightRun<false, true>(sight, view, lay, k, pos, recNo, last, most)
                                : PassOnSightRun<false, false>(sight, view, lay, k, pos, recNo, last, most);
    };
    uint64_t n = 0;
    if (pos == -1) {
        // The first entry of a leaf, which the marks leave out: passed on sight alone (as
        // PassOnSightRun passes one), the marks pass those behind it.
        int32_t rec = 0;
        const uint32_t kindAndPart = uint32_t(k) | 0x8000u;
        if (lay.count > 0 &&
            (sight.count == 1 ? PassedOnSight<true>(sight, view + lay.off[0], kindAndPart, recNo, sight.stops, rec)
                              : PassedOnSight<false>(sight, view + lay.off[0], kindAndPart, recNo, sight.stops, rec))) {
            n = 1;
            pos = 0;
            recNo = rec;
            last = view + lay.off[0];
        }
        if (room != UINT64_MAX) room -= n;
        if (n == 0 || room == 0) {
            *q.passes += n;
            return n;
        }
    }
    const uint64_t marked = stamp != 0 && pos >= 0 && pos < lay.count && EntryRec(view + lay.off[pos]) == recNo
                                ? PassByMarks(t, kept, view, lay, leaf, stamp, k, pos, recNo, last, room)
                                : UINT64_MAX;
    n += marked != UINT64_MAX ? marked : run(room);
    *q.passes += n;
    return n;
}
}  // namespace

uint64_t KS7_NewPassTailsVersion() {
    static std::atomic<uint64_t> last{0};
    return ++last;
}

int32_t KS7_TblKeyNextPassing(KS7_TABLE* t, bool (*pass)(void* ctx, const uint8_t* key, int32_t ks), void* ctx,
                              bool* passedLast, const KS7_PASSTAILS* tails, bool validated, bool inRead,
                              bool acrossLeaves) {
    *passedLast = false;
    // The caller's bracket holds the table only where no other process writes it.
    inRead = inRead && t->readDepth > 0 && t->mode == 'E';
    return KeyStep(t, [&](KS7_TABLE* tt, int32_t k) {
        KS7_CURSOR* c = CursorOf(tt, k);
        KS7_TREESTATS& n = KS7_TreeCounters();
        const bool records = k == KS7_KEY_RECORDS && tt->stepImage;
        // The step's own entry is judged in place as the ones after it are where the leaf the
        // cursor views holds it (the step onto it waits for the one that ends the steps), or
        // where the leaf right of it holds it when the cursor stands on its leaf's last entry.
        const bool viewed = !records && c->relation != KS7_CURSOR::NONE && ViewLeaf(tt, k, c, false);
        bool inView = viewed && ViewedEntry(c, k, c->pos + 1, c->recNo);
        bool intoRight = false;
        if (viewed && !inView) {
            const int32_t r = ViewRightLeaf(tt, k, c);
            if (r < 0) return r;
            inView = intoRight = r == 1;
        }
        if (!inView) {
            int32_t r = StepNext(tt, k);
            if (r != 0 || !pass(ctx, tt->keyBuf, c->keyUsed)) return r;
            // Each entry passed is followed by the next one of the leaf its cursor views, as a
            // step of its own would deliver it; out of that leaf the caller steps on. The
            // entries are judged where they lie: only the one taken, or the last one passed,
            // becomes the cursor's and the handle's.
            if (records) {
                // Each step along the record numbers places the image of its record.
                do {
                    ++n.entriesPassed;
                    if (!NextInViewedLeaf(tt, k, c, &r)) {
                        *passedLast = true;
                        return 0;
                    }
                } while (pass(ctx, tt->keyBuf, c->keyUsed));
                return 0;
            }
            ++n.entriesPassed;
        }
        *passedLast = true;
        if (!inView && !ViewLeaf(tt, k, c)) return 0;
        const uint8_t* last = nullptr;   // the last entry passed in the view (none: the cursor's)
        // The place in the view of the entry judged last (-1: before the first, the cursor's
        // entry in the leaf left).
        int32_t pos = intoRight ? -1 : c->pos, recNo = c->recNo;
        const uint8_t kt = KeyTypeOf(tt, k) & 31;
        const KS7_PASSTAILS* onSight =
            tails && tails->count && tails->tail && tails->passes && std::endian::native == std::endian::little &&
                    (kt == 0 || kt == 1 || kt == 24)
                ? tails
                : nullptr;
        const SightKeptT* sight = onSight ? &TakeSight(*onSight) : nullptr;
        for (;;) {
            // The view as ViewedEntry reads it (pass calls nothing that moves it).
            const uint8_t* const view = c->view;
            const KS7_NODELAYOUT& lay = *c->viewLayout;
            uint64_t passedHere = 0;
            for (;;) {
                // The entries the tails pass on sight, in a loop of their own; then one for the judge.
                if (onSight)
                    passedHere +=
                        PassOnSight(tt, *onSight, *sight, view, lay, c->viewLeaf, c->viewStamp, k, pos, recNo, last);
                const uint8_t* e = ViewedEntry(view, lay, k, pos + 1, recNo);
                if (!e) break;
                ++pos;
                if (!pass(ctx, e + 7, PassedKeySize(tt, e))) {
                    n.entriesPassed += passedHere;
                    n.stepsFromKeptLeaf += passedHere;
                    *passedLast = false;
                    StepOntoViewed(tt, k, c, e, pos);
                    return 0;
                }
                ++passedHere;
                if (onSight) sight = &TakeSight(*onSight);   // the judge may have changed them
                last = e;
                recNo = EntryRec(e);
            }
            n.entriesPassed += passedHere;
            n.stepsFromKeptLeaf += passedHere;
            if (last) {
                --n.stepsFromKeptLeaf;   // counted again by the step onto it
                StepOntoViewed(tt, k, c, last, pos);
            }
            // On into the leaf right of the one left, as the next passing step would go from the
            // last entry passed: where it does not (the general way), the caller steps on.
            if (!acrossLeaves || !last || pos + 1 != lay.count || !ViewLeaf(tt, k, c, false)) return 0;
            const int32_t r = ViewRightLeaf(tt, k, c);
            if (r != 1) return r < 0 ? r : 0;
            last = nullptr;
            pos = -1;
            recNo = c->recNo;
        }
    }, validated, inRead);
}

int32_t KS7_TblKeyCurrent(KS7_TABLE* t) {
    int32_t r = CheckArgs(t);
    if (r != 0) return t->lastStatus = r;
    int32_t k = t->keyNo;
    if ((r = KS7_TblBeginRead(t)) != 0) return t->lastStatus = r;
    KS7_CURSOR* c = CursorOf(t, k);
    if (c->relation != KS7_CURSOR::ON || c->deleted || c->keyNoOn != k)
        return Finish(t, KS7_ERR_NOT_FOUND, false);
    PlaceT p;
    r = Refind(t, k, c, p, true);
    if (r == 1) r = KS7_ERR_NOT_FOUND;
    if (r == 0) r = Deliver(t, k, p);
    return Finish(t, r, false);
}

namespace {

// Whether the entry before place p (p.pos - 1, or the last of the leaves to the left) has
// the key value of s.
bool SameKeyBefore(KS7_TABLE* t, const PlaceT& p, const SearchT& s, int32_t* status) {
    *status = 0;
    int keyOnly = 1;
    if (p.pos > 0) {
        Compare(t, p.bytes() + p.lay.off[p.pos - 1], s, &keyOnly);
        return keyOnly == 0;
    }
    PlaceT before = p;
    before.pos = 0;
    int32_t r = Backward(t, before);
    if (r != 0) {
        if (r < 0) *status = r;
        return false;
    }
    Compare(t, before.entry(), s, &keyOnly);
    return keyOnly == 0;
}

// The file holds `blocks` blocks beyond those in use: EnsureBlocks has nothing to do.
bool BlocksAhead(const KS7_TABLE* t, int32_t blocks) {
    return t->blocksUsed <= t->blocksInFile && int64_t(t->blocksInFile) - t->blocksUsed >= blocks;
}

// KS7_ExtendFile, answered without the call when the file holds the blocks already.
int32_t EnsureBlocks(KS7_TABLE* t, int32_t blocks) {
    return BlocksAhead(t, blocks) ? 0 : KS7_ExtendFile(t, blocks);
}

bool t_partByPart = false;   // KS7_SetPartByPartWrites

// The parts of a record being written: part's entry is its header, the key and its slice
// of the data.
struct PartsT {
    int32_t k, ks, recNo, per, len, parts;
    const uint8_t* key;
    const uint8_t* data;
    KS7_HELDVALUE held;   // the bytes of data held apart (none: data holds all)
    int32_t size(int32_t part) const { return 7 + ks + std::max(0, std::min(per, len - part * per)); }
    // size(part) for the writes of a record of many parts: every part before the last holds
    // per bytes of the data (parts is len / per rounded up), only the last one's share is
    // worked out.
    int32_t sizeOfMany(int32_t part) const { return part < parts - 1 ? 7 + ks + per : size(part); }
    SearchT point(int32_t part) const { return SearchT{k, key, recNo, part, 0}; }
    [[gnu::always_inline]] void make(int32_t part, uint8_t* e) const {
        const int32_t from = part * per;
        const int32_t dl = std::max(0, std::min(per, len - from));
        e[0] = uint8_t(6 + ks + dl);
        e[1] = uint8_t(k);
        e[2] = uint8_t(part | (part == parts - 1 ? 0x80 : 0));
        EncodeI32(e + 3, recNo);
        if (ks > 1)
            KS7_CopyBytes(e + 7, key, size_t(ks));
        else if (ks == 1)   // an empty text's zero, the key of the data objects' records: no call
            e[7] = key[0];
        if (dl <= 0) return;
        // Mostly the slice lies wholly in one of the two sources: one copy, without copy's
        // cases.
        uint8_t* const to = e + 7 + ks;
        if (!held.bytes || from + dl <= held.at)
            KS7_CopyBytes(to, data + from, size_t(dl));
        else if (from >= held.at && from + dl <= held.at + held.len)
            KS7_CopyBytes(to, held.bytes + (from - held.at), size_t(dl));
        else
            copy(to, from, dl);
    }
    // Bytes [from, from + n) of the data, from data and the value held apart. Apart from
    // make, whose usual single copy then saves and restores no registers.
    __attribute__((noinline)) void copy(uint8_t* to, int32_t from, int32_t n) const {
        if (!held.bytes) {
            std::memcpy(to, data + from, size_t(n));
            return;
        }
        const int32_t end = from + n, valueEnd = held.at + held.len;
        if (from < held.at) {
            const int32_t m = std::min(end, held.at) - from;
            std::memcpy(to, data + from, size_t(m));
            to += m;
            from += m;
        }
        if (from < end && from < valueEnd) {
            const int32_t m = std::min(end, valueEnd) - from;
            std::memcpy(to, held.bytes + (from - held.at), size_t(m));
            to += m;
            from += m;
        }
        if (from < end) std::memcpy(to, data + (from - held.len), size_t(end - from));
    }
};

// Entries (total bytes, n of them, sizes[i] each) put at position pos of a cached leaf, as
// that many PutEntry calls at pos, pos + 1, ... give, with the layout that follows.
struct PutRunT {
    const uint8_t* bytes;
    const int32_t* sizes;
    int32_t pos, n, total;
};
int32_t PutRunInPlace(uint8_t* n, KS7_NODELAYOUT& lay, void* context) {
    const PutRunT& put = *static_cast<const PutRunT*>(context);
    if (put.pos > lay.count || lay.count + put.n > KS7_NODE_MAX_ENTRIES || DecodeI16(n + 16) - put.total < 0)
        return 1;
    const int32_t from = lay.off[put.pos], end = lay.off[lay.count];
    std::memmove(n + from + put.total, n + from, size_t(end - from));
    std::memcpy(n + from, put.bytes, size_t(put.total));
    EncodeI16(n + 14, int16_t(DecodeI16(n + 14) + put.n));
    EncodeI16(n + 16, int16_t(DecodeI16(n + 16) - put.total));
    for (int32_t i = lay.count; i >= put.pos; --i) lay.off[i + put.n] = lay.off[i] + put.total;
    for (int32_t i = 0, o = from; i < put.n; o += put.sizes[i], ++i) lay.off[put.pos + i] = o;
    lay.count += put.n;
    return 0;
}

// After an insert that split only its leaf, the path recorded to the leaf leads to the half
// that took the entry too (the parent holds both): it stays in use for the next split.
void KeepPath(KS7_TABLE* t, const EntryAtT& at) {
    if (at.parent < 0 || t->path[1] != at.parent) return;
    t->path[0] = at.leaf;
    t->pathVersion = t->structVersion;
    KeepTreePath(t);
}

// The separators after leaf and after its right sibling in the parent the path recorded to
// leaf (where the entry below s, which leaf holds, led): false when the path is outdated or
// leaf's pointer is the last of its parent (the separator lies higher up). *after stays unset
// when the sibling's pointer is the parent's last. *siblingHere: the parent is the sibling's
// too (the last entry of an internal node with a right neighbour points at the child that
// the neighbour holds as its leftmost, so a sibling behind it belongs to the neighbour).
bool SeparatorsAfter(KS7_TABLE* t, int32_t tree, int32_t leaf, int32_t right, const SearchT& below,
                     BoundT& sep, BoundT& after, bool* siblingHere) {
    if (t->pathTree != tree || t->pathVersion != t->structVersion || t->path[0] != leaf || TreeHeight(t, tree) < 2)
        return false;
    int32_t r;
    const LayoutT* pl;
    const uint8_t* pn = PeekNode(t, t->path[1], &r, &pl);
    if (!pn || !pl || DecodeU16(pn + 12) != 1) return false;
    const int32_t i = LowerBound(t, pn, *pl, below);
    if ((i == 0 ? DecodeI32(pn + 0) : EntryChild(pn + pl->off[i - 1])) != leaf) return false;
    if (i >= pl->count || EntryChild(pn + pl->off[i]) != right) return false;
    sep.take(pn + pl->off[i]);
    if (i + 1 < pl->count) after.take(pn + pl->off[i + 1]);
    *siblingHere = i + 1 < pl->count || DecodeI32(pn + 4) == -1;
    return true;
}

// Writes parts part, part + 1, ... of a record behind part - 1, which the last write left
// at last, without a descent. A part belongs right behind the part before it (nothing lies
// between two parts of one record): in that part's leaf where an entry follows it there,
// else where the parent's separator after the leaf sends it, that leaf or the next, whose
// range the next separator closes (none after the tree's last leaf). The parts that fit
// are put into the cached leaf in one change; when the next one does not fit, it is
// inserted there with its split, through the path recorded to the leaf while no split has
// changed it since. *put gets the parts written (0: none, the caller inserts the part with
// a descent), last where the last of them lies. The tree ends as part-by-part inserts
// leave it.
int32_t PartsBehind(KS7_TABLE* t, int32_t tree, const PartsT& rec, int32_t part, EntryAtT& last,
                    int32_t* put) {
    *put = 0;
    if (last.leaf < 0) return 0;
    int32_t r;
    const LayoutT* l;
    uint64_t stamp;
    int32_t leaf = last.leaf, pos = last.pos + 1;
    const uint8_t* n = PeekNode(t, leaf, &r, &l, &stamp);
    if (!n || !l || DecodeU16(n + 12) != 0 || last.pos < 0 || last.pos >= l->count) return 0;
    if (Compare(t, n + l->off[last.pos], rec.point(part - 1), nullptr) != 0) return 0;
    BoundT bound;   // the place's upper end: every part written there lies at or below it
    if (pos < l->count) {
        bound.take(n + l->off[pos]);
    } else if (const int32_t right = DecodeI32(n + 4); right != -1) {
        BoundT sep, after;
        bool siblingHere;
        if (!SeparatorsAfter(t, tree, leaf, right, rec.point(part - 1), sep, after, &siblingHere)) return 0;
        if (Compare(t, sep.e, rec.point(part), nullptr) >= 0) {
            bound = sep;
            n = PeekNode(t, leaf, &r, &l, &stamp);   // the parent's peek may have moved it
            if (!n || !l || DecodeU16(n + 12) != 0 || l->count != pos) return 0;
        } else {
            n = PeekNode(t, right, &r, &l, &stamp);
            if (!n || !l || DecodeU16(n + 12) != 0 || DecodeI32(n + 8) != leaf) return 0;
            if (l->count > 0)
                bound.take(n + l->off[0]);
            else if (DecodeI32(n + 4) != -1) {
                if (!after.set) return 0;
                bound = after;
            }
            if (siblingHere) t->path[0] = right;   // the path leads to the sibling too
            leaf = right;
            pos = 0;
        }
    }
    const int32_t count = l->count, freeB = DecodeI16(n + 16);
    int32_t m = 0, total = 0;
    int32_t sizes[KS7_NODE_MAX_ENTRIES];
    while (part + m < rec.parts && count + m < KS7_NODE_MAX_ENTRIES) {
        const int32_t sz = rec.size(part + m);
        if (freeB - total - sz < 0) break;
        sizes[m++] = sz;
        total += sz;
    }
    if (bound.set && Compare(t, bound.e, rec.point(m > 0 ? part + m - 1 : part), nullptr) < 0) return 0;
    if (m > 0) {
        uint8_t run[KS7_NODE_SPACE];
        for (int32_t i = 0, o = 0; i < m; o += sizes[i], ++i) {
            rec.make(part + i, run + o);
            if (!LeafEntryOk(t, run + o)) return 0;
        }
        PutRunT edit{run, sizes, pos, m, total};
        r = KS7_BlockEditParsed(t, leaf, stamp, PutRunInPlace, &edit);
        if (r != 0) return r < 0 ? r : 0;
        last = EntryAtT{leaf, pos + m - 1};
        *put = m;
        return 0;
    }
    if (t->pathTree != tree || t->pathVersion != t->structVersion || t->path[0] != leaf) return 0;
    PlaceT q;
    LoadBytes(q.node, n);
    CopyLayout(q.lay, *l);
    q.leaf = leaf;
    q.pos = pos;
    uint8_t e[256 + 8];
    rec.make(part, e);
    r = InsertEntry(t, tree, e, rec.point(part), q, true, &last);
    if (r != 0) return r;
    KeepPath(t, last);
    *put = 1;
    return 0;
}

// The separators of a run of leaf splits that a parent takes in place, one behind the other,
// put into it at once: as many SeparatorInPlace calls in a row leave it (each after the one
// before, which points at the leaf the next one splits). Nothing else reads or changes the
// parent until the run is put.
struct SeparatorRunT {
    int32_t parent = -1, child = -1;   // the parent; the child the last separator points at
    int32_t pos = 0, n = 0, total = 0;   // where the first goes; how many; their bytes
    int32_t room = 0, count = 0;   // the parent's free bytes and entries with the run put
    uint8_t bytes[KS7_NODE_SPACE];
    int32_t sizes[KS7_NODE_MAX_ENTRIES];
    // Takes sep, of a split of child under the parent the path records at level 1, when
    // it goes in place behind the run's last one (or starts a run there): true, else
    // false (the caller puts the run and raises sep itself).
    bool take(KS7_TABLE* t, int32_t leaf, const uint8_t* sep) {
        const int32_t size = sep[0] + 1;
        if (n > 0) {
            if (t->path[1] != parent || leaf != child || room - size < 0 || count >= KS7_NODE_MAX_ENTRIES ||
                total + size > KS7_NODE_SPACE || !Beyond(t, sep, bytes + total - sizes[n - 1], 1))
                return false;
        } else {
            int32_t r;
            const LayoutT* l;
            const uint8_t* p = PeekNode(t, t->path[1], &r, &l);
            if (!p || !l || DecodeU16(p + 12) != 1) return false;
            if (l->count >= KS7_NODE_MAX_ENTRIES || DecodeI16(p + 16) - size < 0) return false;
            const int32_t ins = SeparatorPlace(t, p, *l, leaf, sep);
            if (ins < 0) return false;
            parent = t->path[1];
            pos = ins;
            room = DecodeI16(p + 16);
            count = l->count;
        }
        std::memcpy(bytes + total, sep, size_t(size));
        sizes[n++] = size;
        total += size;
        room -= size;
        ++count;
        child = EntryChild(sep);
        return true;
    }
    // The run put into the parent: 0 or a status.
    int32_t put(KS7_TABLE* t) {
        if (n == 0) return 0;
        const int32_t block = parent;
        PutRunT edit{bytes, sizes, pos, n, total};
        n = total = 0;
        int32_t r;
        const LayoutT* l;
        uint64_t stamp;
        const uint8_t* p = PeekNode(t, block, &r, &l, &stamp);
        if (!p) return r < 0 ? r : KS7_ERR_NODE;
        if (!l || DecodeU16(p + 12) != 1) return KS7_ERR_NODE;
        if ((r = KS7_BlockEditParsed(t, block, stamp, PutRunInPlace, &edit)) <= 0) return r;
        // Not in place: into a copy, put back (as SeparatorInPlace's callers do).
        NodeT copy{NodeT::NoInitT{}};
        LayoutT lay;
        bool parsed;
        if ((r = GetNodeParsed(t, block, copy, lay, &parsed)) != 0) return r;
        if (!parsed || PutRunInPlace(copy.b, lay, &edit) != 0) return KS7_ERR_NODE;
        return KS7_BlockPutParsed(t, copy.b, block, &lay);
    }
};

// Writes parts part, part + 1, ... of a record of a table in deferred write mode, where part
// - 1 lies at last, not last in its leaf: each further part goes right behind the one before,
// in front of the entry that follows it, in that leaf or, after a split, in the half where
// that entry's place lies. That leaf is held in a copy from part to part, and reaches the
// cache only when a split leaves it behind or the run ends: a part costs no peek, edit or
// put of its own. *put gets the parts written (0: none, the caller writes the part), last
// where the last of them lies. Nothing reaches the file before the run ends (no update's end
// syncs in this write mode), and the tree ends as the part-by-part inserts leave it.
//
// The parts put since the held leaf was last laid out are kept apart (pending, made where
// they go only when the leaf is put or split by InsertEntry): a split that leaves the new
// part in the right half, as the run's splits mostly do, is made here as InsertEntry makes
// it, with the left half made once from the held entries and the parts kept apart, the right
// half staying held without its parts moved, and the separator taken upwards as InsertEntry
// takes it. Its blocks, their bytes and the order of the writes are those of InsertEntry.
int32_t PartsHeld(KS7_TABLE* t, int32_t tree, const PartsT& rec, int32_t part, EntryAtT& last, int32_t* put) {
    *put = 0;
    if (t->writeMode != 0 || t->mode != 'E' || KS7_JournalFileOf(t) || last.leaf < 0 || TreeHeight(t, tree) < 2)
        return 0;
    int32_t r;
    const LayoutT* l;
    const uint8_t* n = PeekNode(t, last.leaf, &r, &l);
    if (!n || !l || DecodeU16(n + 12) != 0 || last.pos < 0 || last.pos + 1 >= l->count) return 0;
    if (Compare(t, n + l->off[last.pos], rec.point(part - 1), nullptr) != 0) return 0;
    // The entry behind part - 1 lies above every part left: they all go in front of it.
    if (Compare(t, n + l->off[last.pos + 1], rec.point(rec.parts - 1), nullptr) <= 0) return 0;
    if (t->pathTree != tree || t->pathVersion != t->structVersion || t->path[0] != last.leaf) {
        // The path to the leaf is outdated (a split of the parent took the last separator).
        // Where the part splits the leaf at once, the descent that its insert would make
        // finds the path anew, and the parts go on here; else they go without it.
        if (DecodeI16(n + 16) - rec.sizeOfMany(part) >= 0 && l->count < KS7_NODE_MAX_ENTRIES) return 0;
        PlaceT q;
        if (Descend(t, tree, rec.point(part), q, false, true) != 0 || q.leaf != last.leaf || q.pos != last.pos + 1)
            return 0;
        if (t->pathTree != tree || t->pathVersion != t->structVersion || t->path[0] != last.leaf) return 0;
        n = PeekNode(t, last.leaf, &r, &l);   // the descent's peeks may have moved it
        if (!n || !l || DecodeU16(n + 12) != 0 || last.pos + 1 >= l->count) return 0;
    }
    PlaceT held[2];
    PlaceT* c = &held[0];
    LoadBytes(c->node, n);
    CopyLayout(c->lay, *l);
    c->leaf = last.leaf;
    c->pos = last.pos + 1;
    bool dirty = false;   // *c (with the parts kept apart) differs from the cache's bytes of its leaf
    // The bytes of *c from cZero on are known to be zeros (kBufSize: none known), so that a
    // split that leaves its entries where they lie zeroes nothing again.
    int32_t cZero = kBufSize;
    // The left half of a split, made anew for each split in the same buffer: its bytes from
    // leftZero on are zeros (kBufSize: none known), and a split zeroes only what the last
    // left half used beyond its own entries.
    NodeT left{NodeT::NoInitT{}};
    int32_t leftZero = kBufSize;
    // The left link of the block right of the held leaf, set once when the run ends: each
    // split of the held leaf gives that block a new left neighbour.
    LeftLinkT owed;
    // The separators of the splits made here that the parent takes in place, put into it
    // before anything else reads it.
    SeparatorRunT seps;
    // Parts first, first + 1, ... (pending of them, pendBytes bytes) belong at c->pos.
    int32_t first = part, pending = 0, pendBytes = 0;
    // Every part but the last has the same size and key: one check of each kind stands for all.
    uint8_t e[256 + 8];
    rec.make(0, e);
    const bool fullOk = LeafEntryOk(t, e);
    rec.make(rec.parts - 1, e);
    const bool lastOk = LeafEntryOk(t, e);
    // The parts kept apart laid into *c: 0 or a status.
    const auto layOut = [&]() -> int32_t {
        if (pending == 0) return 0;
        uint8_t run[KS7_NODE_SPACE];
        int32_t sizes[KS7_NODE_MAX_ENTRIES];
        for (int32_t i = 0, o = 0; i < pending; o += sizes[i], ++i) {
            sizes[i] = rec.sizeOfMany(first + i);
            rec.make(first + i, run + o);
        }
        PutRunT edit{run, sizes, c->pos, pending, pendBytes};
        if (PutRunInPlace(c->node.b, c->lay, &edit) != 0) return KS7_ERR_NODE;
        // The entries grew at their end only: what lay beyond the new end is as it was.
        cZero = std::max(cZero, c->lay.off[c->lay.count]);
        c->pos += pending;
        first += pending;
        pending = pendBytes = 0;
        return 0;
    };
    // *c put into the cache (a run that ends, or fails after its split's puts).
    const auto putHeld = [&]() -> int32_t {
        const int32_t f = layOut();
        return f != 0 ? f : KS7_BlockPutParsed(t, c->node.b, c->leaf, &c->lay);
    };
    for (;;) {
        const int32_t size = rec.sizeOfMany(part);
        if (c->pos >= c->lay.count || !(part == rec.parts - 1 ? lastOk : fullOk)) break;
        if (c->node.freeBytes() - pendBytes - size >= 0 && c->lay.count + pending < KS7_NODE_MAX_ENTRIES) {
            ++pending;
            pendBytes += size;
            last = EntryAtT{c->leaf, c->pos + pending - 1};
            dirty = true;
        } else {
            if (t->pathTree != tree || t->pathVersion != t->structVersion || t->path[0] != c->leaf) break;
            // The overflowing leaf as InsertEntry would see it: the held entries before c->pos,
            // the parts kept apart, the new part, the held entries from c->pos on.
            const int32_t np = c->pos, at0 = np + pending, count = c->lay.count + pending + 1;
            const auto sizeAt = [&](int32_t i) {
                if (i < np) return c->lay.off[i + 1] - c->lay.off[i];
                if (i < at0) return rec.sizeOfMany(first + i - np);
                if (i == at0) return size;
                return c->lay.off[i - pending] - c->lay.off[i - pending - 1];
            };
            const int32_t limit = c->node.right() == -1 ? KS7_NODE_SPACE : KS7_NODE_SPACE / 2;
            int32_t keep = 0, kept = 0;
            while (keep < count) {
                const int32_t sz = sizeAt(keep);
                if (kept + sz >= limit) break;
                kept += sz;
                ++keep;
            }
            if (keep == 0) keep = 1;
            const bool overflows = c->node.freeBytes() - pendBytes - size < 0;   // (not by count alone)
            if (overflows && keep < count && keep <= at0 && c->lay.off[0] == KS7_NODE_HEADER) {
                // The new part goes to the right half, which stays held.
                int32_t fresh;
                const auto failBefore = [&](int32_t status) {
                    seps.put(t);
                    if (dirty) putHeld();
                    owed.settle(t);
                    return status;
                };
                if ((r = TakeBlock(t, &fresh)) != 0) return failBefore(r);
                const int32_t block = c->leaf, oldRight = c->node.right();
                if (oldRight != -1) {
                    if (owed.block < 0 || owed.block == oldRight)
                        owed = LeftLinkT{oldRight, fresh};
                    else if ((r = PutLeftLink(t, oldRight, fresh)) != 0)
                        return failBefore(r);
                }
                // The left half: the held entries before the cut and the parts kept apart
                // before it, made in place.
                LayoutT leftLay;
                const int32_t fromHeld = std::min(keep, np), fromPending = keep - fromHeld;
                std::memcpy(left.b, c->node.b, size_t(c->lay.off[fromHeld]));
                for (int32_t i = 0; i <= fromHeld; ++i) leftLay.off[i] = c->lay.off[i];
                for (int32_t i = 0, o = c->lay.off[fromHeld]; i < fromPending; ++i) {
                    rec.make(first + i, left.b + o);
                    o += left.b[o] + 1;   // the entry's size
                    leftLay.off[fromHeld + i + 1] = o;
                }
                leftLay.count = keep;
                const int32_t leftBytes = leftLay.off[keep] - KS7_NODE_HEADER;
                left.setRight(fresh);
                left.setCount(keep);
                left.setFree(KS7_NODE_SPACE - leftBytes);
                if (const int32_t end = KS7_NODE_HEADER + leftBytes; leftZero > end) {
                    std::memset(left.b + end, 0, size_t(leftZero - end));
                    leftZero = end;
                }
                uint8_t sep[256 + 16];
                if (!MakeSeparator(t, left.b + leftLay.off[keep - 1], fresh, sep)) return failBefore(KS7_ERR_NODE);
                // The right half, held: the held entries from the cut on move to its start,
                // the parts behind the cut and the new one stay apart. With no held entry
                // before the cut (the run's usual split) they lie there already, their layout
                // stays, and the zeros behind them are those the last split left.
                const uint16_t level = c->node.level();
                const int32_t from = c->lay.off[fromHeld], moved = c->lay.off[c->lay.count] - from;
                const int32_t end = KS7_NODE_HEADER + moved;
                if (fromHeld > 0) {
                    std::memmove(c->node.b + KS7_NODE_HEADER, c->node.b + from, size_t(moved));
                    cZero = kBufSize;
                }
                if (cZero > end) {
                    std::memset(c->node.b + end, 0, size_t(cZero - end));
                    cZero = end;
                }
                // Every byte of the header is set here.
                static_assert(KS7_NODE_HEADER == 18);
                c->node.setLevel(level);
                c->node.setLeftmost(0);
                c->node.setRight(oldRight);
                c->node.setLeft(block);
                c->node.setCount(c->lay.count - fromHeld);
                c->node.setFree(KS7_NODE_SPACE - moved);
                if (fromHeld > 0) {
                    c->lay.count -= fromHeld;
                    for (int32_t i = 0; i <= c->lay.count; ++i)
                        c->lay.off[i] = c->lay.off[fromHeld + i] - from + KS7_NODE_HEADER;
                }
                c->leaf = fresh;
                c->pos = np - fromHeld;
                c->view = nullptr;
                first += fromPending;
                pending += 1 - fromPending;
                pendBytes += size;
                pendBytes -= leftLay.off[keep] - leftLay.off[fromHeld];   // the parts laid into the left half
                dirty = true;
                EntryAtT at{fresh, at0 - keep};
                const auto failAfter = [&](int32_t status) {
                    seps.put(t);
                    putHeld();
                    owed.settle(t);
                    return status;
                };
                if ((r = KS7_BlockPutFinal(t, left.b, block, &leftLay)) != 0) return failAfter(r);
                // The held half is the next split's left one, its image the next one kept.
                KS7_ImagePrefetchKeep(t, fresh);
                NoteSplit(t, tree);
                if (t->listedTree == tree && t->listedGen == t->fileGen) {
                    if (c->pos > 0) {
                        ListLeaf(t, tree, fresh, c->node.b + KS7_NODE_HEADER);
                    } else if (Listable(size_t(rec.sizeOfMany(first)))) {   // (made only to be listed)
                        rec.make(first, e);
                        ListLeaf(t, tree, fresh, e);
                    }
                }
                bool layKnown = false, overLaid = false;
                if (seps.take(t, block, sep)) {
                    at.parent = seps.parent;
                } else {
                    leftZero = kBufSize;   // the buffer may take the parent's bytes
                    if ((r = seps.put(t)) == 0 &&
                        RaiseSeparator(t, tree, 0, block, sep, left, leftLay, layKnown, &overLaid, &at, &r) != 0)
                        r = SplitUpward(t, tree, left, leftLay, t->path[1], 1, 0, overLaid, layKnown, &at, nullptr,
                                        nullptr);
                }
                if (r != 0) return failAfter(r);
                last = at;
                // The parent that took the separator holds both halves: the path leads to either.
                if (at.parent >= 0 && t->path[1] == at.parent) {
                    t->path[0] = fresh;
                    t->pathVersion = t->structVersion;
                    KeepTreePath(t);
                }
            } else {
                if ((r = seps.put(t)) != 0 || (r = layOut()) != 0) break;
                cZero = kBufSize;   // the insert below changes *c or holds the other place
                rec.make(part, e);
                PlaceT* h = c == &held[0] ? &held[1] : &held[0];
                h->leaf = -1;
                // A split that fails leaves the cache as the part-by-part writes would: the
                // parts before when it failed before its puts, else the half held as well.
                PlaceT before;
                if (dirty) {
                    LoadBytes(before.node, c->node.b);
                    CopyLayout(before.lay, c->lay);
                }
                EntryAtT at;
                r = InsertEntry(t, tree, e, rec.point(part), *c, true, &at, h, &owed);
                if (r != 0) {
                    if (h->leaf >= 0)
                        KS7_BlockPutParsed(t, h->node.b, h->leaf, &h->lay);
                    else if (dirty)
                        KS7_BlockPutParsed(t, before.node.b, c->leaf, &before.lay);
                    owed.settle(t);
                    return r;
                }
                last = at;
                first = part + 1;
                if (h->leaf < 0) {   // no split: the leaf went into the cache whole
                    KeepPath(t, last);
                    ++*put;
                    ++KS7_TreeCounters().heldParts;
                    return owed.settle(t);
                }
                // The parent that took the separator holds both halves: the path leads to either.
                if (at.parent >= 0 && t->path[1] == at.parent) {
                    t->path[0] = h->leaf;
                    t->pathVersion = t->structVersion;
                    KeepTreePath(t);
                }
                c = h;
                dirty = true;
            }
        }
        ++*put;
        ++KS7_TreeCounters().heldParts;
        if (++part >= rec.parts) break;
        if ((r = EnsureBlocks(t, TreeHeight(t, tree) + 1)) != 0) break;
    }
    if (const int32_t f = seps.put(t); r == 0) r = f;
    if (dirty) {
        const int32_t f = putHeld();
        if (r == 0) r = f;
    }
    const int32_t f = owed.settle(t);
    return r != 0 ? r : f;
}

// The entry writer's first try for one part in a record insert's prepared bracket (mode 4):
// the place just behind the key's last entry, in the leaf bytes that entry went into
// (ascending keys), tried before the setup of a search. PUT: written there, *status the
// write's end; FAILED: the try failed, *status the write's end; REFUSED: the place did not
// take it (nothing changed but the blocks of a split ensured); NOT_TRIED: the writer decides
// alone (no such place kept, a lock to give up, a value held apart, arguments it refuses).
enum class BehindLastT : uint8_t { PUT, FAILED, REFUSED, NOT_TRIED };
BehindLastT PutBehindLast(KS7_TABLE* t, bool unique, int32_t* status) {
    // No place kept (the key's entries come in no order) is the common answer: asked first.
    const int32_t k = t->keyNo;
    if (k < 1 || k > 20 || t->putAt[k].stamp == 0) return BehindLastT::NOT_TRIED;
    if (!t->keyPtr || t->access != 2 || (!t->internalOp && t->keyLock[k] == 'L') || t->dataHeld.bytes)
        return BehindLastT::NOT_TRIED;
    KS7_TABLE::PutAtT& lastPut = t->putAt[k];
    const auto* key = static_cast<const uint8_t*>(t->keyPtr);
    const int32_t ks = KeySize(KeyTypeOf(t, k), key, 255);
    if (ks < 0 || ks >= 243) return BehindLastT::NOT_TRIED;
    const int32_t len = t->dataPtr && t->dataLen > 0 ? t->dataLen : 0, per = 244 - ks;
    if (len > per) return BehindLastT::NOT_TRIED;   // more than one part
    t->dataHeld = KS7_HELDVALUE{};
    const int32_t tree = KS7_TreeOfKey(t, k);
    // Of the header's fields only the file's blocks may change here (the blocks of a split
    // ensured): the put itself changes the leaf's bytes alone.
    const int32_t hdrFile = t->blocksInFile;
    const uint32_t versionBefore = t->structVersion;
    if (const int32_t r = EnsureBlocks(t, TreeHeight(t, tree) + 1); r != 0) {
        *status = Finish(t, r, true, true);
        return BehindLastT::FAILED;
    }
    SearchT s{k, key, t->recNo, 0, 0};
    const TextProbeT probe = TextProbe(t, s);
    s.probe = &probe;
    const PartsT rec{k, ks, t->recNo, per, len, 1, key, static_cast<const uint8_t*>(t->dataPtr), KS7_HELDVALUE{}};
    uint8_t e[256 + 8];
    rec.make(0, e);
    PutBehindT put{t, e, &s, lastPut.pos, e[0] + 1, unique};
    const int32_t q = KS7_BlockEditParsed(t, lastPut.leaf, lastPut.stamp, PutBehind, &put);
    if (q > 0) return BehindLastT::REFUSED;
    if (q < 0) {
        *status = Finish(t, q, true, true);
        return BehindLastT::FAILED;
    }
    ++KS7_TreeCounters().putsBehind;
    // The cursor, the key's last place and the header as the writer leaves them after a put
    // behind the key's last entry.
    const EntryAtT at{lastPut.leaf, lastPut.pos + 1};
    CursorOnEntry(CursorOf(t, k), e, ks, at.leaf, at.pos, 0);
    const bool inPlace = t->structVersion == versionBefore;
    lastPut = KS7_TABLE::PutAtT{at.leaf, at.pos, inPlace ? KS7_BlockStampNow() : 0};
    *status = Finish(t, t->blocksInFile != hdrFile ? KS7_HeaderChanged(t) : 0, true, true);
    return BehindLastT::PUT;
}

// A rewrite (mode 5) of a one-part record whose entry keeps its size: the new entry e goes
// over the old one's bytes where the record's slot places it, in the leaf bytes viewed just
// before (the leaf is neither searched nor reshaped). 0 and *at, 1 where the slot names no
// such entry (nothing changed), or a failure.
int32_t RewriteRecordInPlace(KS7_TABLE* t, const SearchT& s, const uint8_t* e, EntryAtT* at) {
    const KS7_RECORDSLOT* slot = SlotOf(t, s.recNo, false);
    if (!slot || slot->leaf < 0 || slot->leaf >= t->blocksUsed || slot->pos < 0) return 1;
    int32_t r;
    const LayoutT* l;
    uint64_t stamp;
    const uint8_t* src = ViewNode(t, slot->leaf, &r, &l, &stamp);
    const int32_t pos = int32_t(slot->pos);
    if (!src || !l || DecodeU16(src + 12) != 0 || pos >= l->count) return 1;
    const uint8_t* old = src + l->off[pos];
    if (!OnePartRecordEntry(old) || old[0] != e[0] || Compare(t, old, s, nullptr) != 0) return 1;
    struct OverT {
        int32_t pos;
        const uint8_t* e;
    } over{pos, e};
    const KS7_NODEEDIT write = [](uint8_t* n, KS7_NODELAYOUT& lay, void* context) {
        const auto* o = static_cast<const OverT*>(context);
        std::memcpy(n + lay.off[o->pos], o->e, size_t(o->e[0]) + 1);
        return int32_t(0);
    };
    const int32_t leaf = slot->leaf;
    const int32_t q = KS7_BlockEditParsed(t, leaf, stamp, write, &over);
    if (q == 0) *at = EntryAtT{leaf, pos};
    return q;
}

// The entry writer. unique (mode 4 only): -1 when any entry with the key value exists. The
// search for the new entry finds that too: entries of one value lie together in record
// order, so one of them is the entry at or the entry before the insertion point. (The
// search is for the entry itself, not for the value with record 0: a separator may keep a
// value whose entries are gone, and the place of the value with record 0 may then lie in
// the leaf before the new entry's.)
// validated: the caller found the table open.
int32_t WriteEntryImpl(KS7_TABLE* t, int32_t mode, bool unique, const KS7_FOLLOWHINT& hint = {},
                       bool validated = false) {
    // Most entries of a record insert go behind their key's last one: that try comes first.
    // The file's blocks as this write found them: a try refused may have ensured the blocks
    // of a split, which the header then tells at the write's end.
    const int32_t fileBefore = t->blocksInFile;
    bool triedBehind = false;
    if (mode == 4 && t->writesPrepared != 0) {
        int32_t status = 0;
        const BehindLastT tried = PutBehindLast(t, unique, &status);
        if (tried == BehindLastT::PUT || tried == BehindLastT::FAILED) return status;
        triedBehind = tried == BehindLastT::REFUSED;
    }
    // The value held apart serves this write alone: taken here, it is never left behind for a
    // later write of the handle, whatever way this one ends.
    const KS7_HELDVALUE held = std::exchange(t->dataHeld, KS7_HELDVALUE{});
    // The writes of one record insert share its setup: the insert validated the table and
    // holds the update bracket (with the update lock of a shared table).
    const bool prepared = t->writesPrepared != 0;
    int32_t r = CheckKeyArgs(t, prepared || validated);
    if (r != 0) return t->lastStatus = r;
    if (t->access != 2) return t->lastStatus = KS7_ERR_READ_ONLY;
    int32_t k = t->keyNo;
    if (mode >= 1 && mode <= 4 && (r = ReleaseLock(t, k)) != 0) return t->lastStatus = r;
    const auto* key = static_cast<const uint8_t*>(t->keyPtr);
    uint8_t type = KeyTypeOf(t, k);
    int32_t ks = KeySize(type, key, 255);
    if (ks < 0 || ks >= 243) return t->lastStatus = KS7_ERR_BAD_ARG;
    int32_t len = t->dataPtr ? t->dataLen : 0;
    if (len < 0) len = 0;
    int32_t per = 244 - ks;
    int32_t parts = len == 0 ? 1 : (len + per - 1) / per;
    if (parts > KS7_MAX_PARTS) return t->lastStatus = KS7_ERR_BAD_ARG;
    if (!prepared) {
        ++KS7_TreeCounters().writeSetups;
        if ((r = KS7_TblBeginUpdate(t)) != 0) return t->lastStatus = r;
    }
    int32_t tree = KS7_TreeOfKey(t, k);
    int32_t recNo = t->recNo;
    int32_t hdrUsed = t->blocksUsed, hdrFile = fileBefore, hdrFree = t->freeBlock;
    int32_t hdrRoot = TreeRoot(t, tree), hdrHeight = TreeHeight(t, tree);
    SearchT s{k, key, recNo, 0, 0};
    const PartsT rec{k, ks, recNo, per, len, parts, key, static_cast<const uint8_t*>(t->dataPtr),
                     t->dataPtr ? held : KS7_HELDVALUE{}};
    uint8_t e[256 + 8];
    EntryAtT at, last;
    KS7_TABLE::PutAtT& lastPut = t->putAt[k];
    const uint32_t versionBefore = t->structVersion;
    if (mode == 5 && parts == 1 && k == KS7_KEY_RECORDS) {
        rec.make(0, e);
        const int32_t q = RewriteRecordInPlace(t, s, e, &at);
        if (q == 0) {
            ++KS7_TreeCounters().recordsInPlace;
            CursorOnEntry(CursorOf(t, k), e, ks, at.leaf, at.pos, 0);
        }
        if (q <= 0) return Finish(t, q, true, prepared);
    }
    // An insert of one part first tries the place just behind the key's last entry, in the
    // leaf bytes that entry went into (ascending keys: the leaf is neither searched nor copied).
    bool behind = false, named = false;
    // The searches of s and the checks of the places tried share one probe.
    const TextProbeT probe = TextProbe(t, s);
    s.probe = &probe;
    // An insert of one part tries, before any search, the places that leaf bytes known by
    // their cache stamp name: the edit refuses bytes that changed since, and the entry goes
    // in only between the entry named and the one after it, in that leaf, with room (the
    // leaf is neither searched nor copied). First the place just behind the key's last entry
    // (ascending keys); then the place in front of the entry the key's cursor stands at, in
    // the bytes a find viewed there (a find of the key's value just before, as a test for its
    // existence); then the place the follow hint names in the bytes its last entry went into.
    if (mode == 4 && parts == 1) {
        bool made = false;   // the blocks of a split ensured and e made, before the first try
        // 0 put behind entry `before`, > 0 not (nothing changed), < 0 a failure.
        const auto putBehind = [&](int32_t leaf, int32_t before, uint64_t stamp) {
            PutBehindT put{t, e, &s, before, e[0] + 1, unique};
            const int32_t q = KS7_BlockEditParsed(t, leaf, stamp, PutBehind, &put);
            if (q == 0) at = EntryAtT{leaf, before + 1};
            return q;
        };
        const auto make = [&] {
            made = true;
            if ((r = EnsureBlocks(t, TreeHeight(t, tree) + 1)) != 0) return false;
            rec.make(0, e);
            return true;
        };
        KS7_TREESTATS& counted = KS7_TreeCounters();
        if (lastPut.stamp != 0 && !triedBehind) {
            if (!make()) return Finish(t, r, true, prepared);
            if ((r = putBehind(lastPut.leaf, lastPut.pos, lastPut.stamp)) == 0) {
                behind = true;
                ++counted.putsBehind;
            }
        }
        // The places a find or a follow hint named are tried only while the file holds the
        // blocks of a split (as it mostly does), e made: an insert refused after them (its
        // entry or its unique value there) then extends nothing, as one that searched would not.
        const auto ready = [&] {
            if (made) return true;
            if (!BlocksAhead(t, TreeHeight(t, tree) + 1)) return false;
            made = true;
            rec.make(0, e);
            return true;
        };
        const KS7_CURSOR* c = r >= 0 && !behind ? t->cursors[k].get() : nullptr;
        if (c && c->relation != KS7_CURSOR::NONE && !c->stale && !c->deleted && c->leafStamp != 0 && c->leaf >= 0 &&
            c->pos > 0 && ready()) {
            if ((r = putBehind(c->leaf, c->pos - 1, c->leafStamp)) == 0) {
                behind = named = true;
                ++counted.cursorPuts;
            }
        }
        if (r >= 0 && !behind && hint.stamp != 0 && hint.leaf >= 0 && hint.pos > 0 && ready()) {
            if ((r = putBehind(hint.leaf, hint.pos - 1, hint.stamp)) == 0) {
                behind = named = true;
                ++counted.followPuts;
            }
        }
        if (r < 0) return Finish(t, r, true, prepared);
        r = 0;
    }
    // The leaf where s belongs, as the existence check found it: the first part goes there
    // when nothing was deleted in between.
    PlaceT p;
    bool descended = false, hinted = false;
    if (mode != 3 && !behind) {
        // An insert of one part first tries the leaf it was given, then the leaf of its
        // key's cursor (ascending keys, a find just before), then the leaf the directory of
        // its tree lists; else SeekGE, keeping the descent's place apart from the step
        // beyond its leaf. The inserts into the first tree of this open that one descended
        // list the leaves their descents reach.
        const int32_t size = 7 + ks + len;
        const bool listed = t->listedGen == t->fileGen && t->listedTree == tree;
        hinted = mode == 4 && parts == 1 &&
                 ((hint.leaf >= 0 && PlaceNear(t, k, s, size, hint, p)) || PlaceAtCursor(t, k, s, size, p) ||
                  (listed && PlaceListed(t, tree, s, size, p, CursorLeaf(t, k))));
        r = hinted ? 0 : Descend(t, tree, s, p, true);
        if (r < 0) return Finish(t, r, true, prepared);
        if (!hinted && mode == 4 && p.lay.count > 0 && (listed || t->listedGen != t->fileGen))
            ListLeaf(t, tree, p.leaf, p.node.b + p.lay.off[0]);
        PlaceT beyond;
        PlaceT* ge = &p;
        if (r == 0 && p.pos >= p.lay.count) {
            if (hinted) {
                r = 1;   // behind the last entry of the key's tree
            } else {
                // The walk on reads the leaf left from p's bytes, and copies the next one
                // into beyond's own.
                beyond.view = p.bytes();
                beyond.stamp = p.stamp;
                CopyLayout(beyond.lay, p.lay);
                beyond.leaf = p.leaf;
                beyond.pos = beyond.lay.count - 1;
                r = Forward(t, beyond);
                if (r < 0) return Finish(t, r, true, prepared);
                ge = &beyond;
            }
        }
        int keyOnly = 1;
        bool exists = r == 0 && CompareProbed(t, ge->entry(), s, TextProbe(t, s),
                                              TextRoom(ge->lay.off[ge->pos]), &keyOnly) == 0;
        r = 0;
        if (unique) {
            exists = exists || keyOnly == 0;
            if (!exists) exists = SameKeyBefore(t, p, s, &r);
            if (r < 0) return Finish(t, r, true, prepared);
        }
        if (exists) {
            if (mode == 4) return Finish(t, KS7_ERR_NOT_FOUND, true, prepared);
            if (!t->internalOp && mode != 5 && (r = KS7_CheckForeignLock(t, k, key, recNo)) != 0)
                return Finish(t, r, true, prepared);
            r = DeleteAt(t, *ge);
            if (r != 0) return Finish(t, r, true, prepared);
        } else if (mode == 1 || mode == 5) {
            return Finish(t, KS7_ERR_NOT_FOUND, true, prepared);
        } else {
            descended = true;
        }
    }
    for (int32_t part = 0; part < parts && r == 0 && !behind;) {
        r = EnsureBlocks(t, TreeHeight(t, tree) + 1);
        if (r != 0) break;
        // The parts after the first go behind it, leaf by leaf (the fallback inserts each
        // part with its own descent).
        int32_t put = 0;
        if (part > 0 && !t_partByPart &&
            ((r = PartsHeld(t, tree, rec, part, last, &put)) != 0 || put > 0 ||
             (r = PartsBehind(t, tree, rec, part, last, &put)) != 0 || put > 0)) {
            part += put;
            continue;
        }
        rec.make(part, e);
        SearchT ps = rec.point(part);
        EntryAtT* first = part == 0 ? &at : &last;
        if (part == 0 && descended && hinted) {
            r = PutAtPlace(t, tree, e, ps, p, first);
        } else if (part == 0 && descended) {
            r = InsertEntry(t, tree, e, ps, p, true, first);
        } else {
            PlaceT q;
            r = InsertEntry(t, tree, e, ps, q, false, first);
        }
        if (part == 0) last = at;
        if (r == 0) KeepPath(t, last);
        ++part;
    }
    if (r == 0 && parts == 1) {
        // The cursor stands where a new search for the one part would: on it, where the
        // insert put it.
        CursorOnEntry(CursorOf(t, k), e, ks, at.leaf, at.pos, 0);
        // An insert without a split leaves the entry where it was put, in bytes of the last
        // stamp given out (should another block have taken a stamp since, the stamp matches
        // nothing and the next insert searches). The next insert tries the place behind it
        // only while the key's entries come in ascending order, this one just behind the one
        // before: inserts of keys in no order do not try in vain.
        const bool inPlace = mode == 4 && at.leaf >= 0 && t->structVersion == versionBefore;
        const bool ascending = (behind && !named) || (at.leaf == lastPut.leaf && at.pos == lastPut.pos + 1);
        uint64_t stamp = inPlace && ascending ? KS7_BlockStampNow() : 0;
        // An entry that the place behind the key's last one refused and that went in by a
        // split mostly lies last in the right half, where the next entry of ascending keys
        // goes: the place is kept under the stamp of that leaf's bytes now (the put behind
        // it checks the order and the room again).
        if (mode == 4 && at.leaf >= 0 && triedBehind && t->structVersion != versionBefore)
            stamp = KS7_BlockStampOf(t, at.leaf);
        lastPut = KS7_TABLE::PutAtT{at.leaf, at.pos, stamp};
    } else if (r == 0) {
        PlaceT q;
        int32_t f = SeekGE(t, tree, s, q);
        if (f == 0 && Compare(t, q.entry(), s, nullptr) == 0) CursorOn(t, CursorOf(t, k), q);
    }
    if (t->blocksUsed != hdrUsed || t->blocksInFile != hdrFile || t->freeBlock != hdrFree ||
        TreeRoot(t, tree) != hdrRoot || TreeHeight(t, tree) != hdrHeight) {
        int32_t h = KS7_HeaderChanged(t);
        if (r == 0) r = h;
    }
    return Finish(t, r, true, prepared);
}

}  // namespace

int32_t KS7_WriteEntry(KS7_TABLE* t, int32_t mode) { return WriteEntryImpl(t, mode, false); }

void KS7_SetPartByPartWrites(bool on) { t_partByPart = on; }

int32_t KS7_TblAddKey(KS7_TABLE* t) { return KS7_WriteEntry(t, 4); }

namespace {
// The follow hints of keyNo after leadKey, when the table keeps them (for this open).
bool FollowsKept(const KS7_TABLE* t, int32_t leadKey, int32_t keyNo) {
    return t->followGen == t->fileGen && t->followPair == (leadKey << 8 | (keyNo & 0xFF));
}
}  // namespace

void KS7_TblPrefetchAfter(KS7_TABLE* t, int32_t leadKey, int32_t keyNo) {
    const KS7_CURSOR* c = leadKey >= 1 && leadKey <= 21 ? t->cursors[leadKey].get() : nullptr;
    if (!c || c->stale || c->leaf < 0 || !FollowsKept(t, leadKey, keyNo)) return;
    if (size_t(c->leaf) < t->followLeaves.size()) KS7_ImagePrefetch(t, t->followLeaves[size_t(c->leaf)].leaf, true);
}

int32_t KS7_TblAddKeyAfter(KS7_TABLE* t, int32_t leadKey) {
    if (!t->writesPrepared && KS7_TblValidate(t) != 'O') return t->lastStatus = KS7_ERR_NOT_OPEN;
    // The place of the record's entry of the lead key, when that key's cursor stands on it.
    const KS7_CURSOR* c = leadKey >= 1 && leadKey <= 21 ? t->cursors[leadKey].get() : nullptr;
    if (!(c && c->relation == KS7_CURSOR::ON && !c->stale && !c->deleted && c->keyNoOn == leadKey &&
          c->recNo == t->recNo && c->leaf >= 0 && uint32_t(c->leaf) < KS7_FOLLOW_LEAVES_MAX))
        c = nullptr;
    std::vector<KS7_FOLLOWHINT>& follow = t->followLeaves;
    const int32_t pair = leadKey << 8 | (t->keyNo & 0xFF);
    if (!FollowsKept(t, leadKey, t->keyNo)) {
        follow.clear();
        t->followGen = t->fileGen;
        t->followPair = pair;
    }
    const int32_t lead = c ? c->leaf : -1, leadPos = c ? c->pos : 0;
    // The position expected is the lead entry's, shifted as it was for the last follower.
    KS7_FOLLOWHINT hint;
    if (c && size_t(lead) < follow.size())
        hint = {follow[size_t(lead)].leaf, leadPos + follow[size_t(lead)].pos, follow[size_t(lead)].stamp};
    // A lead leaf with no follower noted yet is mostly the right half of a split: its
    // followers mostly go where those of the leaf to its left went (or beside that leaf),
    // which the hint then names, without a position. A wrong leaf is refused as any hint's.
    if (c && hint.leaf < 0) {
        int32_t r;
        const LayoutT* l;
        uint64_t stamp;
        const uint8_t* src = ViewNode(t, lead, &r, &l, &stamp);
        const int32_t left = src && l && DecodeU16(src + 12) == 0 ? DecodeI32(src + 8) : -1;
        if (left >= 0 && size_t(left) < follow.size() && follow[size_t(left)].leaf >= 0) {
            hint = {follow[size_t(left)].leaf, -1};
            ++KS7_TreeCounters().followBorrows;
        }
    }
    const uint32_t versionBefore = t->structVersion;
    const int32_t r = WriteEntryImpl(t, 4, false, hint, true);
    if (r != 0 || !c) return r;
    // Without a split the entry lies in the bytes of the last stamp given out (should another
    // block have taken one since, it names no bytes and the hint's place is not tried).
    const uint64_t stamp = t->structVersion == versionBefore ? KS7_BlockStampNow() : 0;
    if (size_t(lead) >= follow.size()) {
        try {
            follow.resize(std::min<size_t>(std::max<size_t>(size_t(lead) + 1, 2 * follow.size()),
                                           KS7_FOLLOW_LEAVES_MAX));
        } catch (const std::bad_alloc&) {
            return r;   // no hint: the next insert descends
        }
    }
    const KS7_CURSOR* placed = t->cursors[t->keyNo].get();
    follow[size_t(lead)] = {placed->leaf, placed->pos - leadPos, stamp};
    return r;
}

int32_t KS7_TblAddKeyWhereDeleted(KS7_TABLE* t, bool unique) {
    const int32_t k = t->keyNo;
    const bool placed = t->access == 2 && k >= 0 && k < int32_t(std::size(t->deleteAt)) && t->deleteAt[k].stamp != 0;
    if (!placed) return unique ? KS7_TblAddUniqueKey(t) : KS7_TblAddKey(t);
    const KS7_TABLE::PutAtT& at = t->deleteAt[k];
    return WriteEntryImpl(t, 4, unique, KS7_FOLLOWHINT{at.leaf, at.pos, at.stamp});
}

int32_t KS7_TblAddUniqueKey(KS7_TABLE* t) {
    int32_t r = CheckKeyArgs(t);
    if (r != 0) return t->lastStatus = r;
    // One search finds an entry of the value or the insertion point.
    if (t->access == 2) return WriteEntryImpl(t, 4, true, {}, true);
    // Read-only: an existing value answers -1 before the writer refuses the table.
    if ((r = KS7_TblBeginUpdate(t)) != 0) return t->lastStatus = r;
    int32_t k = t->keyNo;
    SearchT s{k, static_cast<const uint8_t*>(t->keyPtr), 0, 0, 0};
    PlaceT p;
    r = SeekGE(t, KS7_TreeOfKey(t, k), s, p);
    if (r < 0) return Finish(t, r, true);
    int keyOnly = 1;
    if (r == 0) Compare(t, p.entry(), s, &keyOnly);
    if (r == 0 && keyOnly == 0) return Finish(t, KS7_ERR_NOT_FOUND, true);
    return Finish(t, KS7_WriteEntry(t, 4), true);
}

namespace {
// The delete of entry s (one part) in the leaf where the key's last delete left off, while
// that leaf holds the bytes the delete left (a leaf of the key's tree then) and s is one of
// its entries: the entry goes from the leaf's bytes in place, its layout moved up behind it
// (the leaf is neither searched from the root nor copied). 0 (id gets the entry, *leaf and
// *pos its place), 1 where the leaf does not hold s so (nothing changed), or a failure.
struct CutT {
    KS7_TABLE* t;
    const SearchT* s;
    int32_t near;
    int32_t pos = -1;
    uint8_t* id;
};
int32_t CutEntry(uint8_t* n, KS7_NODELAYOUT& lay, void* context) {
    CutT& cut = *static_cast<CutT*>(context);
    const int32_t count = lay.count;
    if (DecodeU16(n + 12) != 0 || count == 0) return 1;
    const int32_t pos = LowerBoundNear(cut.t, n, lay, *cut.s, cut.near);
    if (pos >= count || Compare(cut.t, n + lay.off[pos], *cut.s, nullptr) != 0) return 1;
    const uint8_t* e = n + lay.off[pos];
    if ((e[2] & 0x80) == 0) return 1;   // a record of more parts: the general way
    const int32_t a = lay.off[pos], b = lay.off[pos + 1], end = lay.off[count], size = b - a;
    std::memcpy(cut.id, e, size_t(e[0]) + 1);
    std::memmove(n + a, n + b, size_t(end - b));
    std::memset(n + end - size, 0, size_t(size));
    EncodeI16(n + 14, int16_t(count - 1));
    EncodeI16(n + 16, int16_t(DecodeI16(n + 16) + size));
    for (int32_t i = pos + 1; i <= count; ++i) lay.off[i - 1] = lay.off[i] - size;
    lay.count = count - 1;
    cut.pos = pos;
    return 0;
}
int32_t DeleteWhereLastLeftOff(KS7_TABLE* t, const SearchT& s, uint8_t* id, int32_t* leaf, int32_t* pos) {
    const KS7_TABLE::PutAtT& at = t->deleteAt[s.keyNo];
    if (at.stamp == 0 || at.leaf < 0 || at.leaf >= t->blocksUsed) return 1;
    CutT cut{t, &s, at.pos, -1, id};
    const int32_t q = KS7_BlockEditParsed(t, at.leaf, at.stamp, CutEntry, &cut);
    if (q != 0) return q;
    *leaf = at.leaf;
    *pos = cut.pos;
    ++KS7_TreeCounters().placedDeletes;
    return 0;
}
}  // namespace

int32_t KS7_TblDeleteKey(KS7_TABLE* t) {
    // The deletes of a record's rewrite share its validation and its update bracket.
    const bool prepared = t->writesPrepared != 0;
    int32_t r = CheckKeyArgs(t, prepared);
    if (r != 0) return t->lastStatus = r;
    if (t->access != 2) return t->lastStatus = KS7_ERR_READ_ONLY;
    int32_t k = t->keyNo;
    if ((r = ReleaseLock(t, k)) != 0) return t->lastStatus = r;
    if (!prepared && (r = KS7_TblBeginUpdate(t)) != 0) return t->lastStatus = r;
    SearchT s{k, static_cast<const uint8_t*>(t->keyPtr), t->recNo, 0, 0};
    uint8_t id[256 + 8];
    int32_t leaf = -1, pos = -1;
    // A delete under another handle's lock on the entry takes the general way, which
    // answers the lock after the entry's existence.
    const int32_t foreign = t->internalOp ? 0 : KS7_CheckForeignLock(t, k, s.key, s.recNo);
    if (foreign == 0) {
        r = DeleteWhereLastLeftOff(t, s, id, &leaf, &pos);
        if (r < 0) return Finish(t, r, true, prepared);
        if (r == 0) {
            CursorDeleted(t, k, id);
            t->deleteAt[k] = KS7_TABLE::PutAtT{leaf, pos, KS7_BlockStampOf(t, leaf)};
            return Finish(t, 0, true, prepared);
        }
    }
    PlaceT p;
    r = SeekGE(t, KS7_TreeOfKey(t, k), s, p);
    if (r < 0) return Finish(t, r, true, prepared);
    if (r == 1 || Compare(t, p.entry(), s, nullptr) != 0) return Finish(t, KS7_ERR_NOT_FOUND, true, prepared);
    if (foreign != 0) return Finish(t, foreign, true, prepared);
    std::memcpy(id, p.entry(), size_t(p.entry()[0]) + 1);
    const uint32_t versionBefore = t->structVersion;
    r = DeleteAt(t, p);
    if (r == 0) CursorDeleted(t, k, id);
    // The entry after the one deleted now stands at its position (in the last leaf the delete
    // edited), where the next delete of a rising value looks first.
    t->deleteAt[k] = r == 0 && t->structVersion == versionBefore
                         ? KS7_TABLE::PutAtT{p.leaf, p.pos, KS7_BlockStampOf(t, p.leaf)}
                         : KS7_TABLE::PutAtT{};
    return Finish(t, r, true, prepared);
}

int32_t KS7_TblKeyDelete(KS7_TABLE* t) {
    int32_t r = CheckArgs(t);
    if (r != 0) return t->lastStatus = r;
    if (t->access != 2) return t->lastStatus = KS7_ERR_READ_ONLY;
    int32_t k = t->keyNo;
    KS7_CURSOR* c = CursorOf(t, k);
    if (c->relation != KS7_CURSOR::ON || c->deleted || c->keyNoOn != k)
        return t->lastStatus = KS7_ERR_NO_CURRENT;
    if ((r = KS7_TblBeginUpdate(t)) != 0) return t->lastStatus = r;
    PlaceT p;
    r = Refind(t, k, c, p);
    if (r == 1) r = KS7_ERR_NO_CURRENT;
    if (r == 0 && !t->internalOp) r = KS7_CheckForeignLock(t, k, c->key, c->recNo);
    if (r == 0) {
        uint8_t id[256 + 8];
        std::memcpy(id, p.entry(), size_t(p.entry()[0]) + 1);
        r = DeleteAt(t, p);
        if (r == 0) CursorDeleted(t, k, id);
    }
    return Finish(t, r, true);
}

int32_t KS7_TblReplaceData(KS7_TABLE* t) { return KS7_WriteEntry(t, 1); }

int32_t KS7_TblRewriteCurrent(KS7_TABLE* t) {
    int32_t r = CheckArgs(t);
    if (r != 0) return t->lastStatus = r;
    KS7_CURSOR* c = CursorOf(t, t->keyNo);
    if (c->relation != KS7_CURSOR::ON || c->deleted || c->keyNoOn != t->keyNo)
        return t->lastStatus = KS7_ERR_NO_CURRENT;
    uint8_t key[256];
    std::memcpy(key, c->key, sizeof key);
    const void* saveKey = t->keyPtr;
    t->keyPtr = key;
    t->recNo = c->recNo;
    r = KS7_WriteEntry(t, 1);
    t->keyPtr = saveKey;
    return r;
}

// ---------------------------------------------------------------------------------------
// Trees of their own for keys, and dropping them.

int32_t KS7_TblAssignKeyTree(KS7_TABLE* t, int32_t keyNo, int32_t tree) {
    if (KS7_TblValidate(t) != 'O') return KS7_ERR_NOT_OPEN;
    if (tree < 1 || tree > 20 || keyNo < 1 || keyNo > 22) return KS7_ERR_BAD_ARG;
    if (t->access != 2) return KS7_ERR_READ_ONLY;
    int32_t r = KS7_TblBeginUpdate(t);
    if (r != 0) return r;
    if (t->treeRoots[tree] == 0) {
        // The free list first; only a block from the end of the file may extend it.
        int32_t b = -1;
        r = TakeBlock(t, &b);
        if (r == 0) {
            NodeT n;
            n.initEmpty(0);
            r = PutNode(t, n, b);
        }
        if (r == 0) SetTree(t, tree, b, 1);
    }
    // The header is written at once and names the new root (its write takes the root to the
    // file before it).
    if (r == 0) {
        t->keyTree[keyNo] = uint8_t(tree);
        KS7_MarkCursorsStale(t);
        r = KS7_TblWriteHeader(t);
    }
    int32_t e = KS7_TblEndUpdate(t);
    return r != 0 ? r : e;
}

int32_t KS7_TblDropTree(KS7_TABLE* t, int32_t tree) {
    if (KS7_TblValidate(t) != 'O') return KS7_ERR_NOT_OPEN;
    if (tree < 1 || tree > 20) return KS7_ERR_BAD_ARG;
    if (t->access != 2) return KS7_ERR_READ_ONLY;
    int32_t r = KS7_TblBeginUpdate(t);
    if (r != 0) return r;
    int32_t root = int32_t(t->treeRoots[tree]);
    int32_t height = t->treeHeights[tree];
    std::vector<int32_t> firsts;
    if (root != 0) {
        int32_t b = root;
        for (int32_t lv = 0; lv < std::max(height, 1) && lv < KS7_MAX_LEVELS; ++lv) {
            NodeT n;
            if (GetNode(t, b, n) != 0) {
                t->dropErrorBlock = b;
                t->dropErrorCode = lv == 0 ? KS7_ERR_DROP_ROOT : KS7_ERR_DROP_LEVEL;
                break;
            }
            firsts.push_back(b);
            if (n.level() == 0 || n.level() == kFreeLevel) break;
            b = n.leftmost();
        }
    }
    for (int32_t first : firsts) {
        int32_t b = first;
        for (int32_t hops = 0; b != -1 && hops <= Cap(t); ++hops) {
            NodeT n;
            if (GetNode(t, b, n) != 0) {
                t->dropErrorBlock = b;
                t->dropErrorCode = KS7_ERR_DROP_LEVEL;
                break;
            }
            if (n.level() == kFreeLevel) break;
            int32_t next = n.right();
            n.initEmpty(kFreeLevel);
            n.setLeftmost(-1);
            n.setLeft(-1);
            n.setRight(t->freeBlock);
            n.setCount(0);
            n.setFree(0);
            r = PutNode(t, n, b);
            if (r != 0) break;
            t->freeBlock = b;
            b = next;
        }
        if (r != 0) break;
    }
    // The blocks freed are the tree's no more, also when a write failed on the way: no path
    // kept, cursor or place may lead to them (the free list hands them to other trees).
    KS7_MarkCursorsStale(t);
    if (r == 0) {
        SetTree(t, tree, 0, 0);
        for (int k = 1; k <= 22; ++k)
            if (t->keyTree[k] == tree) t->keyTree[k] = 0;
        r = KS7_HeaderChanged(t);
    }
    int32_t e = KS7_TblEndUpdate(t);
    return r != 0 ? r : e;
}

// ---------------------------------------------------------------------------------------
// Tree checker.

namespace {

struct CheckerT {
    KS7_TABLE* t;
    KS7_CHECKREPORT* rep;
    std::vector<uint8_t> seen;
    int32_t fail(int32_t code, int32_t block, const char* what) {
        rep->status = code;
        rep->block = block;
        std::snprintf(rep->message, sizeof rep->message, "block %d: %s", block, what);
        return code;
    }
    bool mark(int32_t b) {
        if (b < 0 || size_t(b) >= seen.size() || seen[size_t(b)]) return false;
        seen[size_t(b)] = 1;
        return true;
    }

    // Walks one level from its first node along the right links; checks order across the
    // level and returns the first child of the level below.
    int32_t checkTree(int32_t tree) {
        int32_t root = TreeRoot(t, tree), height = TreeHeight(t, tree);
        if (tree != 0 && root == 0) return 0;
        if (height < 1 || height > KS7_MAX_LEVELS) return fail(KS7_ERR_NODE, root, "bad height");
        int32_t first = root;
        for (int32_t level = height - 1; level >= 0; --level) {
            int32_t b = first, prevB = -1, next = -1;
            uint8_t prevEntry[256 + 8];
            bool havePrev = false;
            for (int32_t hops = 0; b != -1; ++hops) {
                if (hops > t->blocksUsed) return fail(KS7_ERR_NODE, b, "sibling cycle");
                if (!mark(b)) return fail(KS7_ERR_NODE, b, "block used twice or out of range");
                NodeT n;
                int32_t r = GetNode(t, b, n);
                if (r != 0) return fail(r, b, "cannot read");
                LayoutT lay;
                if (n.level() != level) return fail(KS7_ERR_NODE, b, "wrong level");
                if (Parse(t, n.b, lay) != 0) return fail(KS7_ERR_NODE, b, "bad entries");
                if (n.left() != prevB) return fail(KS7_ERR_NODE, b, "left link");
                for (int32_t i = lay.off[lay.count]; i < int32_t(KS7_BLOCK_SIZE); ++i)
                    if (n.b[i] != 0) return fail(KS7_ERR_NODE, b, "tail not zero");
                if (level > 0 && next == -1) next = n.leftmost();
                if (level == 0 && n.leftmost() != 0) return fail(KS7_ERR_NODE, b, "leaf child");
                for (int32_t i = 0; i < lay.count; ++i) {
                    const uint8_t* e = n.b + lay.off[i];
                    // The values of a key that holds reals have no order to check (KeyHoldsReals).
                    if (havePrev && !(e[1] == prevEntry[1] && KeyHoldsReals(t, e[1]))) {
                        int32_t ks = EntryKeySize(t, prevEntry);
                        SearchT s{prevEntry[1], prevEntry + 7, EntryRec(prevEntry),
                                  prevEntry[2] & 0x7F, 0};
                        (void)ks;
                        int c = Compare(t, e, s, nullptr);
                        // Internal levels repeat a node's last entry at the start of nothing;
                        // order must be strict within and across nodes.
                        if (c <= 0) return fail(KS7_ERR_NODE, b, "entries out of order");
                    }
                    std::memcpy(prevEntry, e, size_t(e[0]) + 1);
                    havePrev = true;
                    if (level == 0 && e[1] <= 22 && (e[2] & 0x7F) == 0) ++rep->entries[e[1]];
                    if (level > 0) {
                        int32_t c = EntryChild(e);
                        if (c < 0 || c >= t->blocksUsed) return fail(KS7_ERR_NODE, b, "child");
                    }
                }
                ++rep->blocksInTrees;
                prevB = b;
                b = n.right();
            }
            if (level > 0) {
                if (next < 0 || next >= t->blocksUsed) return fail(KS7_ERR_NODE, first, "child");
                first = next;
            }
        }
        return 0;
    }

    // Every child pointer of an internal node points one level down, and the keys of a
    // child lie between its separators.
    int32_t checkChildren(int32_t tree) {
        int32_t root = TreeRoot(t, tree), height = TreeHeight(t, tree);
        if ((tree != 0 && root == 0) || height <= 1) return 0;
        std::vector<int32_t> stack{root};
        std::vector<uint8_t> visited(seen.size(), 0);
        while (!stack.empty()) {
            int32_t b = stack.back();
            stack.pop_back();
            if (b < 0 || size_t(b) >= visited.size() || visited[size_t(b)]) continue;
            visited[size_t(b)] = 1;
            NodeT n;
            LayoutT lay;
            if (GetNode(t, b, n) != 0 || Parse(t, n.b, lay) != 0) return fail(KS7_ERR_NODE, b, "node");
            if (n.level() == 0) continue;
            for (int32_t i = -1; i < lay.count; ++i) {
                int32_t c = i < 0 ? n.leftmost() : EntryChild(n.b + lay.off[i]);
                NodeT cn;
                LayoutT cl;
                if (GetNode(t, c, cn) != 0 || Parse(t, cn.b, cl) != 0)
                    return fail(KS7_ERR_NODE, c, "child node");
                if (cn.level() + 1 != n.level()) return fail(KS7_ERR_NODE, c, "child level");
                if (cl.count > 0) {
                    const uint8_t* lo = cn.b + cl.off[0];
                    const uint8_t* hi = cn.b + cl.off[cl.count - 1];
                    if (i >= 0) {
                        const uint8_t* sep = n.b + lay.off[i];
                        SearchT s{sep[1], sep + 7, EntryRec(sep), sep[2] & 0x7F, 0};
                        if (Compare(t, lo, s, nullptr) <= 0)
                            return fail(KS7_ERR_NODE, c, "child below its separator");
                    }
                    if (i + 1 < lay.count) {
                        const uint8_t* sep = n.b + lay.off[i + 1];
                        SearchT s{sep[1], sep + 7, EntryRec(sep), sep[2] & 0x7F, 0};
                        if (Compare(t, hi, s, nullptr) > 0)
                            return fail(KS7_ERR_NODE, c, "child above its separator");
                    }
                }
                stack.push_back(c);
            }
        }
        return 0;
    }

    int32_t checkFree() {
        int32_t b = t->freeBlock;
        for (int32_t hops = 0; b != -1; ++hops) {
            if (hops > t->blocksUsed) return fail(KS7_ERR_NODE, b, "free list cycle");
            if (!mark(b)) return fail(KS7_ERR_NODE, b, "free block used twice or out of range");
            NodeT n;
            if (GetNode(t, b, n) != 0) return fail(KS7_ERR_NODE, b, "free block unreadable");
            if (n.level() != kFreeLevel) return fail(KS7_ERR_NODE, b, "free block not marked");
            ++rep->blocksFree;
            b = n.right();
        }
        return 0;
    }
};

}  // namespace

int32_t KS7_TblCheck(KS7_TABLE* t, KS7_CHECKREPORT* report) {
    KS7_CHECKREPORT local;
    KS7_CHECKREPORT* rep = report ? report : &local;
    *rep = KS7_CHECKREPORT{};
    if (KS7_TblValidate(t) != 'O') return rep->status = KS7_ERR_NOT_OPEN;
    int32_t r = KS7_TblBeginRead(t);
    if (r != 0) return rep->status = r;
    bool inFile = t->blocksUsed >= 1 && t->blocksUsed <= t->blocksInFile &&
                  int64_t(t->blocksUsed) <= t->fileBlocks;
    CheckerT c{t, rep, std::vector<uint8_t>(inFile ? size_t(t->blocksUsed) : 0, 0)};
    if (!inFile) r = c.fail(KS7_ERR_NODE, t->blocksUsed, "blocks in use outside the file");
    for (int32_t tree = 0; tree <= 20 && r == 0; ++tree) {
        bool dup = false;
        for (int32_t o = 0; o < tree; ++o)
            if (tree != 0 && o != 0 && t->treeRoots[o] == t->treeRoots[tree]) dup = true;
        if (dup && t->treeRoots[tree] != 0) r = c.fail(KS7_ERR_NODE, int32_t(t->treeRoots[tree]), "shared root");
        if (r == 0) r = c.checkTree(tree);
        if (r == 0) r = c.checkChildren(tree);
    }
    if (r == 0) r = c.checkFree();
    if (r == 0 && rep->entries[KS7_KEY_FREE_RECNOS] != uint64_t(std::max(t->freeRecNos, 0)))
        r = c.fail(KS7_ERR_NODE, -1, "free record numbers count");
    KS7_TblEndRead(t);
    return rep->status = r;
}
