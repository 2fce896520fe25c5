#include "GMP_QuadTreeSearch.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define GMP_WIDE_WINDOW_SCAN 1
#endif

#include "GMP_QuadTreeIndex.h"

namespace GMP {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

bool WindowBox(const EnvelopeC& e, double a[4]) {
    if (!e.HasXYBox()) return false;
    a[0] = e.GetMinX();
    a[1] = e.GetMinY();
    a[2] = e.GetMaxX();
    a[3] = e.GetMaxY();
    return true;
}

void RootBox(const QuadTreeNodeC& n, double a[4]) {
    const double h = n.m_dSize / 2;
    a[0] = n.m_dCX - h;
    a[1] = n.m_dCY - h;
    a[2] = n.m_dCX + h;
    a[3] = n.m_dCY + h;
}

// The rectangles among the first n records of a set that meet the window (MeetsT::Test) and
// were not returned before, as BeginRectLeaf takes them: their addresses, in order, from out
// on; returns the count. Only a rectangle held by several leaves (its position in aShared,
// ascending) can have been returned before: the runs between them are tested without a look
// at any mark or leaf count, and without a branch on the test (records of a leaf that the
// window cuts pass or fail at random). The caller has reserved the marks of the set's serials.
template <class MeetsT>
__attribute__((always_inline)) inline size_t ScanRectRuns(const MeetsT& oMeets, const RectRecordT* const pRecs, const size_t n,
                                                          const BlockArrayT<uint32_t>& aShared, const uint32_t* pSerials,
                                                          RectMarksC& oMarks, const void** const out) {
    size_t m = 0;
    const RectRecordT* r = pRecs;
    auto run = [&](const RectRecordT* const e) {
        for (; r < e; ++r) {
            out[m] = r;
            m += static_cast<size_t>(oMeets.Test(r));
        }
    };
    for (const uint32_t s : aShared) {
        if (s >= n) break;
        run(pRecs + s);
        out[m] = r;
        if (oMeets.Test(r)) m += static_cast<size_t>(oMarks.FirstTimeIn(pSerials[s]));
        ++r;
    }
    run(pRecs + n);
    return m;
}

// Writes the addresses of the records [r, pEnd) at out[m] on and fetches the records ahead;
// returns the count with them. Four records (three cache lines) at a time.
inline size_t PutRun(const void** out, size_t m, const RectRecordT* r, const RectRecordT* const pEnd) {
    static_assert(sizeof(RectRecordT) * 4 == 192);
    for (; pEnd - r >= 4; r += 4, m += 4) {
        const char* q = reinterpret_cast<const char*>(r);
        __builtin_prefetch(q);
        __builtin_prefetch(q + 64);
        __builtin_prefetch(q + 128);
        out[m] = r, out[m + 1] = r + 1, out[m + 2] = r + 2, out[m + 3] = r + 3;
    }
    for (; r != pEnd; ++r) {
        __builtin_prefetch(r);
        out[m++] = r;
    }
    return m;
}

#if defined(GMP_WIDE_WINDOW_SCAN)
// The window scans with 256-bit compares, for processors that have them: the same tests as
// the 128-bit ones below (ordered compares, so that a NaN compares false), on two points or
// one whole box at a time.
bool HasWideCompares() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi2");
}
bool g_bWideScan = HasWideCompares();

// Bits 0 and 1 for the axes on which point a[0] lies in [lo, hi], bits 2 and 3 for a[1].
__attribute__((target("avx2"))) inline unsigned PairInside(const PointRecordT* a, __m256d lo, __m256d hi) {
    const __m256d p = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(&a[0].dX)), _mm_loadu_pd(&a[1].dX), 1);
    return static_cast<unsigned>(
        _mm256_movemask_pd(_mm256_and_pd(_mm256_cmp_pd(p, lo, _CMP_GE_OQ), _mm256_cmp_pd(p, hi, _CMP_LE_OQ))));
}

// For each set of four records that pass (bit k: record k), the 32-bit lanes of their four
// addresses packed to the front, in record order.
struct PackTableT {
    alignas(32) int32_t a[16][8];
};
constexpr PackTableT MakePackTable() {
    PackTableT t{};
    for (int k = 0; k < 16; ++k) {
        int p = 0;
        for (int j = 0; j < 4; ++j)
            if (k >> j & 1) {
                t.a[k][2 * p] = 2 * j;
                t.a[k][2 * p + 1] = 2 * j + 1;
                ++p;
            }
    }
    return t;
}
constexpr PackTableT kPackTable = MakePackTable();

// For the compare bits of four points (bits 2k and 2k + 1: point k on each axis), bit k set
// when point k passed on both axes.
struct PassTableT {
    uint8_t a[256];
};
constexpr PassTableT MakePassTable() {
    PassTableT t{};
    for (unsigned m = 0; m < 256; ++m)
        for (unsigned k = 0; k < 4; ++k)
            if ((m >> (2 * k) & 3u) == 3u) t.a[m] = static_cast<uint8_t>(t.a[m] | 1u << k);
    return t;
}
constexpr PassTableT kPassTable = MakePassTable();

// Stores the addresses at of the records that passed (bit j: record j) packed from out on,
// four addresses in all; returns the count that passed.
__attribute__((target("avx2,popcnt"))) inline size_t PutPacked(const void** out, __m256i at, unsigned k) {
    const __m256i lanes = _mm256_load_si256(reinterpret_cast<const __m256i*>(kPackTable.a[k]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permutevar8x32_epi32(at, lanes));
    return static_cast<size_t>(_mm_popcnt_u32(k));
}

// The points of [r, pEnd) in the window (x0, y0, x1, y1): the addresses of those that passed,
// in order, from out on; out has room for three more than the points. Returns the count.
// Eight points at a time, then four: the addresses of each four are packed by the passing
// ones (found through a table, not a bit-extract instruction, which is slow on some
// processors that have the wide compares) and stored together.
__attribute__((target("avx2,popcnt"))) size_t ScanPointsWide(const PointRecordT* r, const PointRecordT* const pEnd,
                                                             const double w[4], const void** const out) {
    static_assert(sizeof(PointRecordT) == 32 && sizeof(void*) == 8);
    const __m256d lo = _mm256_setr_pd(w[0], w[1], w[0], w[1]), hi = _mm256_setr_pd(w[2], w[3], w[2], w[3]);
    // The addresses of the next four points, and the step to the four after them.
    __m256i at = _mm256_add_epi64(_mm256_set1_epi64x(static_cast<long long>(reinterpret_cast<uintptr_t>(r))),
                                  _mm256_setr_epi64x(0, 32, 64, 96));
    const __m256i next = _mm256_set1_epi64x(4 * 32);
    size_t n = 0;
    for (; pEnd - r >= 8; r += 8) {
        const unsigned m0 = PairInside(r, lo, hi) | PairInside(r + 2, lo, hi) << 4;
        const unsigned m1 = PairInside(r + 4, lo, hi) | PairInside(r + 6, lo, hi) << 4;
        n += PutPacked(out + n, at, kPassTable.a[m0]);
        at = _mm256_add_epi64(at, next);
        n += PutPacked(out + n, at, kPassTable.a[m1]);
        at = _mm256_add_epi64(at, next);
    }
    if (pEnd - r >= 4) {
        const unsigned m = PairInside(r, lo, hi) | PairInside(r + 2, lo, hi) << 4;
        n += PutPacked(out + n, at, kPassTable.a[m]);
        r += 4;
    }
    const __m128d lo2 = _mm256_castpd256_pd128(lo), hi2 = _mm256_castpd256_pd128(hi);
    for (; r != pEnd; ++r) {
        const __m128d p = _mm_loadu_pd(&r->dX);
        out[n] = r;
        n += static_cast<size_t>(_mm_movemask_pd(_mm_and_pd(_mm_cmp_pd(p, lo2, _CMP_GE_OQ), _mm_cmp_pd(p, hi2, _CMP_LE_OQ))) == 3);
    }
    return n;
}

// Whether a box meets the window, with 256-bit compares: a box is apart when its minimum
// lies above the window's maximum or its maximum below the window's minimum; the maximum's
// sign is turned so that one greater-than compare tests all four sides (ordered, so that a
// NaN compares false, not apart).
struct WideMeetsT {
    __m256d sign, limit;
    __attribute__((target("avx2"))) explicit WideMeetsT(const double w[4])
        : sign(_mm256_setr_pd(0.0, 0.0, -0.0, -0.0)), limit(_mm256_xor_pd(_mm256_setr_pd(w[2], w[3], w[0], w[1]), sign)) {}
    // All ones in the element of each side on which the box lies apart.
    __attribute__((target("avx2"))) __m256d Sides(const RectRecordT* q) const {
        return _mm256_cmp_pd(_mm256_xor_pd(_mm256_loadu_pd(&q->dMinX), sign), limit, _CMP_GT_OQ);
    }
    __attribute__((target("avx2"))) bool Test(const RectRecordT* q) const { return _mm256_movemask_pd(Sides(q)) == 0; }
};

// ScanRectRuns with the wide test, everything it calls taken into it (so that the wide test
// is inlined where the wide compares are allowed): for sets with few shared rectangles,
// whose runs are long (see kFewShared).
__attribute__((target("avx2"), flatten)) size_t ScanRectRunsWide(const RectRecordT* pRecs, size_t n,
                                                                  const BlockArrayT<uint32_t>& aShared, const uint32_t* pSerials,
                                                                  const double w[4], RectMarksC& oMarks, const void** const out) {
    return ScanRectRuns(WideMeetsT(w), pRecs, n, aShared, pSerials, oMarks, out);
}

// Bit k set for each of the four boxes from r on that lies apart from the window (WideMeetsT):
// the four compares folded into one mask without a test per box.
__attribute__((target("avx2"))) inline unsigned FourApart(const WideMeetsT& o, const RectRecordT* r) {
    const __m256d c0 = o.Sides(r), c1 = o.Sides(r + 1), c2 = o.Sides(r + 2), c3 = o.Sides(r + 3);
    // Sides 0|1 and 2|3 of boxes 0 and 1, then of boxes 2 and 3; then all four sides of each.
    const __m256d t0 = _mm256_or_pd(_mm256_unpacklo_pd(c0, c1), _mm256_unpackhi_pd(c0, c1));
    const __m256d t1 = _mm256_or_pd(_mm256_unpacklo_pd(c2, c3), _mm256_unpackhi_pd(c2, c3));
    return static_cast<unsigned>(_mm256_movemask_pd(
        _mm256_or_pd(_mm256_permute2f128_pd(t0, t1, 0x20), _mm256_permute2f128_pd(t0, t1, 0x31))));
}

// The addresses of the records of ulGroups fours from pRecs on that have their bit in aPass
// (a byte per four), packed from out on (room for three more); with kFetch each four's
// records fetched ahead. Returns the count.
template <bool kFetch>
__attribute__((target("avx2,popcnt"), always_inline)) inline size_t PutPassed(const RectRecordT* pRecs, size_t ulGroups,
                                                                             const uint8_t* aPass, const void** const out) {
    __m256i at = _mm256_add_epi64(_mm256_set1_epi64x(static_cast<long long>(reinterpret_cast<uintptr_t>(pRecs))),
                                  _mm256_setr_epi64x(0, 48, 96, 144));
    const __m256i next = _mm256_set1_epi64x(4 * 48);
    size_t m = 0;
    for (size_t g = 0; g < ulGroups; ++g) {
        if constexpr (kFetch) {
            const char* q = reinterpret_cast<const char*>(pRecs + 4 * g);
            __builtin_prefetch(q);
            __builtin_prefetch(q + 64);
            __builtin_prefetch(q + 128);
        }
        m += PutPacked(out + m, at, aPass[g]);
        at = _mm256_add_epi64(at, next);
    }
    return m;
}

// What ScanRectRuns hands out, with the wide test and without a branch on any record. Three
// passes: the test of every record, four at a time, into one byte of pass bits per four (bit
// k: record k of the four meets the window); the shared rectangles, each marked when it
// passed and its bit cleared when it was returned before; then the addresses of each four
// packed by their bits, as the point scan packs them. No loop ends at a random record (the
// runs between shared rectangles did). The first n of the set's ulSize records are tested.
// out has room for three more than the records; aPass for a byte per four records and one
// more; aMet for the shared positions.
__attribute__((target("avx2,popcnt,bmi2"), flatten)) size_t ScanRectsWide(const RectRecordT* pRecs, size_t n, size_t ulSize,
                                                                       const BlockArrayT<uint32_t>& aShared, const uint32_t* pSerials,
                                                                       const double w[4], RectMarksC& oMarks, uint8_t* aPass,
                                                                       uint32_t* aMet, const void** const out) {
    static_assert(sizeof(RectRecordT) == 48 && sizeof(void*) == 8);
    const WideMeetsT oMeets(w);
    const size_t ulFours = n >> 2, ulGroups = (n + 3) >> 2;
    for (size_t g = 0; g < ulFours; ++g) aPass[g] = static_cast<uint8_t>(~FourApart(oMeets, pRecs + 4 * g) & 15u);
    if (ulFours != ulGroups) {
        unsigned k = 0;
        for (size_t i = 4 * ulFours; i < n; ++i) k |= unsigned(oMeets.Test(pRecs + i)) << (i & 3);
        aPass[ulFours] = static_cast<uint8_t>(k);
    }
    // The shared rectangles that passed (those before the first record not read: all of them
    // when each was read), listed without a branch on the test, are marked.
    const uint32_t* const pShared = aShared.begin();
    const uint32_t* const pSharedEnd =
        n == ulSize ? aShared.end() : std::lower_bound(pShared, aShared.end(), static_cast<uint32_t>(n));
    size_t c = 0;
    for (const uint32_t* p = pShared; p != pSharedEnd; ++p) {
        const uint32_t s = *p;
        aMet[c] = s;
        c += aPass[s >> 2] >> (s & 3) & 1u;
    }
    oMarks.MeetEach(aMet, aMet + c, pSerials, aPass);
    return PutPassed<false>(pRecs, ulGroups, aPass, out);
}

// What the whole take of a set (every record meets the window) hands out, as ScanRectsWide
// does it: every pass bit set, the shared rectangles marked and those returned before left
// out without a branch on any, the records fetched ahead for the hand-out as PutRun does.
// aPass has room for a byte per four records, rounded up to a multiple of eight.
__attribute__((target("avx2,popcnt,bmi2"), flatten)) size_t TakeRectsWide(const RectRecordT* pRecs, size_t n,
                                                                       const BlockArrayT<uint32_t>& aShared, const uint32_t* pSerials,
                                                                       RectMarksC& oMarks, uint8_t* aPass, const void** const out) {
    const size_t ulFours = n >> 2, ulGroups = (n + 3) >> 2;
    constexpr uint64_t kAll = 0x0F0F0F0F0F0F0F0Full;
    for (size_t g = 0; g < ulFours; g += 8) std::memcpy(aPass + g, &kAll, sizeof kAll);
    if (ulFours != ulGroups) aPass[ulFours] = static_cast<uint8_t>((1u << (n & 3)) - 1);
    oMarks.MeetEach(aShared.begin(), aShared.end(), pSerials, aPass);
    return PutPassed<true>(pRecs, ulGroups, aPass, out);
}
#endif

// Whether a box meets the window, with 128-bit compares where there are any: apart when a
// maximum lies below the window's minimum or a minimum above its maximum, both axes in one
// comparison; a NaN compares false (not apart), as in the plain test.
struct NarrowMeetsT {
#if defined(__SSE2__)
    __m128d lo, hi;
    explicit NarrowMeetsT(const double w[4]) : lo(_mm_set_pd(w[1], w[0])), hi(_mm_set_pd(w[3], w[2])) {}
    bool Test(const RectRecordT* r) const {
        static_assert(offsetof(RectRecordT, dMinY) == offsetof(RectRecordT, dMinX) + sizeof(double) &&
                      offsetof(RectRecordT, dMaxY) == offsetof(RectRecordT, dMaxX) + sizeof(double));
        const __m128d apart = _mm_or_pd(_mm_cmplt_pd(_mm_loadu_pd(&r->dMaxX), lo), _mm_cmplt_pd(hi, _mm_loadu_pd(&r->dMinX)));
        return _mm_movemask_pd(apart) == 0;
    }
#else
    double x0, y0, x1, y1;
    explicit NarrowMeetsT(const double w[4]) : x0(w[0]), y0(w[1]), x1(w[2]), y1(w[3]) {}
    bool Test(const RectRecordT* r) const {
        return !(r->dMaxX < x0) & !(r->dMinX > x1) & !(r->dMaxY < y0) & !(r->dMinY > y1);
    }
#endif
};

// Whether a set whose records all meet the window is taken whole (see SetWholeSetTake).
bool g_bWholeSets = true;
// Whether a window walk fetches its rectangle leaves' sets ahead (see SetLeafPrefetch).
bool g_bLeafPrefetch = true;

}  // namespace

bool SetLeafPrefetch(bool bPrefetch) {
    const bool bWas = g_bLeafPrefetch;
    g_bLeafPrefetch = bPrefetch;
    return bWas;
}

bool SetWholeSetTake(bool bWhole) {
    const bool bWas = g_bWholeSets;
    g_bWholeSets = bWhole;
    return bWas;
}

bool SetWideWindowScan(bool bWide) {
#if defined(GMP_WIDE_WINDOW_SCAN)
    g_bWideScan = bWide && HasWideCompares();
    return g_bWideScan;
#else
    (void)bWide;
    return false;
#endif
}

struct QuadTreeSearchC::BodyT {
    double dRadius = 0;
    std::vector<PointLeafIteratorC> aCandidates;
    RefPtrC<QuadTreeNodeManagerC> pPointNodes;
    RefPtrC<PointObjectSetMgrC> pPointSets;
    // The window walk over the leaves: the current leaf's parsed records (kept by the set
    // manager between searches, held here while the walk is on the leaf), the addresses of
    // those it hands out, in set order, and the next one. Every record in the list is a hit:
    // the window test, and for rectangles the test for one returned before, are made when
    // the walk enters the leaf.
    // The hits themselves are handed out through the search's cursor (pHits) into aInWindow,
    // which only grows: a leaf writes over what the one before left in it.
    PointObjectSetMgrC::RecordsT pLeafPoints;
    RectObjectSetMgrC::RecordsT pLeafRects;
    std::vector<const void*> aInWindow;
    // The wide rectangle scan's pass bits, a byte per four records (see ScanRectsWide).
    std::vector<uint8_t> aPass;
    std::vector<uint32_t> aMet;
    QuadTreeSearchC::HitsT* pHits = nullptr;
    bool bWindow = false;
    double aWindow[4] = {};
    // The box the rectangle walk tests against: the window, or without one the whole plane
    // (no box lies apart from it, not even one with a NaN). Set with the window.
    double aRectWindow[4] = {};
    CollectScratchT oScratch;
    std::vector<SetKeyT> aPointLeaves;
    QuadTreePointC oPoint;
    RefPtrC<QuadTreeNodeManagerC> pRectNodes;
    RefPtrC<RectObjectSetMgrC> pRectSets;
    std::vector<SetKeyT> aRectLeaves;
    QuadTreeRectC oRect;
    // The rectangles this search has returned: its own, so that searches over one index
    // walked side by side do not clear or set each other's marks.
    RectMarksC oMarks;
    QuadTreeSearchC::ScanCountsT oCounts;
    uint32_t ulState = 0;
    Point3DC oQuery;
    bool bQuery = false;
    double dQX = kUndefined, dQY = kUndefined;
    // The window's box as the start took it (bStartWindow: it has one).
    bool bStartWindow = false;
    double aStartWindow[4] = {};
    int32_t lLeaf = -1;
    // Nearest search: the half size of the square searched so far, and the root's square.
    double dOuterHalf = 0;
    double aRoot[4] = {};
    bool bCovered = false;
};

namespace {

// Begins the window walk on point leaf i.
StatusT BeginPointLeaf(QuadTreeSearchC::BodyT& b, size_t i) {
    *b.pHits = QuadTreeSearchC::HitsT();
    if (b.pPointSets->GetRecords(b.aPointLeaves[i], b.pLeafPoints) < 0) return E_FAIL;
    // The window test of every record without a branch on its outcome (records of a leaf
    // that the window cuts pass or fail at random), writing each record's address and
    // keeping it when it passed.
    const PointObjectSetMgrC::SetT& a = *b.pLeafPoints;
    const PointRecordT* const pRecs = a.data();
    const PointRecordT* const pEnd = pRecs + a.size();
    const double x0 = b.aWindow[0], y0 = b.aWindow[1], x1 = b.aWindow[2], y1 = b.aWindow[3];
    // Room for the wide scan's last store of four addresses.
    if (b.aInWindow.size() < a.size() + 4) b.aInWindow.resize(a.size() + 4);
    const void** const out = b.aInWindow.data();
    size_t n = 0;
    // Point sets are always tested record by record: taken whole, with their records fetched
    // ahead, they took more instructions than the wide test of eight points a turn.
    ++b.oCounts.ullSets;
    b.oCounts.ullTested += a.size();
#if defined(GMP_WIDE_WINDOW_SCAN)
    if (g_bWideScan) {
        n = ScanPointsWide(pRecs, pEnd, b.aWindow, out);
        *b.pHits = QuadTreeSearchC::HitsT::Points(&b.oPoint, b.aInWindow.data(), b.aInWindow.data() + n);
        return S_OK;
    }
#endif
#if defined(__SSE2__)
    // Both coordinates in one comparison; a NaN compares false, as in the plain test.
    static_assert(offsetof(PointRecordT, dY) == offsetof(PointRecordT, dX) + sizeof(double));
    const __m128d lo = _mm_set_pd(y0, x0), hi = _mm_set_pd(y1, x1);
    for (const PointRecordT* r = pRecs; r != pEnd; ++r) {
        const __m128d p = _mm_loadu_pd(&r->dX);
        out[n] = r;
        n += static_cast<size_t>(_mm_movemask_pd(_mm_and_pd(_mm_cmpge_pd(p, lo), _mm_cmple_pd(p, hi))) == 3);
    }
#else
    for (const PointRecordT* r = pRecs; r != pEnd; ++r) {
        out[n] = r;
        n += static_cast<size_t>((r->dX >= x0) & (r->dX <= x1) & (r->dY >= y0) & (r->dY <= y1));
    }
#endif
    *b.pHits = QuadTreeSearchC::HitsT::Points(&b.oPoint, b.aInWindow.data(), b.aInWindow.data() + n);
    return S_OK;
}

// The rectangle leaves whose sets a walk fetches ahead together: the first ones when it
// begins, and the next ones each time it is halfway through those, so that what it fetches
// stays near what it reads.
constexpr size_t kPrefetchLeaves = 32;
void PrefetchRectLeaves(QuadTreeSearchC::BodyT& b, size_t i) {
    if (i < b.aRectLeaves.size())
        b.pRectSets->PrefetchRecords(b.aRectLeaves.data() + i, std::min(kPrefetchLeaves, b.aRectLeaves.size() - i));
}

// Whether a set has so few shared rectangles (fewer than one in kFewShared records) that the
// wide walk takes it in runs between them, with fewer instructions, rather than by pass bits,
// which end no loop at a random record: a branch missed at the end of a run, or on a shared
// rectangle's mark or test, costs more than the bits' work on a few records, not on many.
constexpr size_t kFewShared = 16;
inline bool FewShared(const RectObjectSetMgrC::SetT& a) { return a.aShared.size() * kFewShared < a.size(); }

// Begins the walk on rectangle leaf i: the list of the rectangles that meet the window
// (every one without a window) and were not returned by an earlier leaf of this search. A
// rectangle that could not be read ends the leaf before it, as the leaf iterator does; the
// rectangles after it are neither returned nor marked. One pass over the records: each is
// read once, for the window test, the mark of a rectangle held by several leaves (told
// apart by the stored rectangle, not only by its keys: two rectangles with equal keys are
// two items and each comes back) and its place in the list.
__attribute__((always_inline)) inline StatusT BeginRectLeafIn(QuadTreeSearchC::BodyT& b, size_t i) {
    // The hits are set anew below; nothing reads them before.
    if (b.pRectSets->GetRecords(b.aRectLeaves[i], b.pLeafRects) < 0) {
        *b.pHits = QuadTreeSearchC::HitsT();
        return E_FAIL;
    }
    if (g_bLeafPrefetch && i % kPrefetchLeaves == kPrefetchLeaves / 2) PrefetchRectLeaves(b, i + kPrefetchLeaves / 2);
    const RectObjectSetMgrC::SetT& a = *b.pLeafRects;
    const RectRecordT* const pRecs = a.data();
    const uint32_t* const pSerials = a.aSerials.data();
    // Room for the wide scan's last store of four addresses.
    if (b.aInWindow.size() < a.size() + 4) b.aInWindow.resize(a.size() + 4);
    const void** const out = b.aInWindow.data();
    RectMarksC& oMarks = b.oMarks;
    oMarks.Reserve(a.ulSerialEnd);
    size_t m = 0;
    ++b.oCounts.ullSets;
    const double* const wAll = b.aRectWindow;
    if (g_bWholeSets && a.WithinWindow(wAll)) {
        // Every record meets the window: all of them in order, less the shared rectangles
        // returned before (found through their serials, without a test of any box).
        ++b.oCounts.ullWholeSets;
        // The records are fetched ahead for the hand-out, as the test of each would have: a
        // set taken whole is first read when its hits are handed out, and a fetch of each
        // record there waits far longer than fetches of the whole set issued at once.
        // A run ends only before a shared rectangle returned before.
#if defined(GMP_WIDE_WINDOW_SCAN)
        if (g_bWideScan && !FewShared(a)) {
            if (b.aPass.size() < (a.size() >> 2) + 8) b.aPass.resize((a.size() >> 2) + 8);
            m = TakeRectsWide(pRecs, a.size(), a.aShared, pSerials, oMarks, b.aPass.data(), out);
            *b.pHits = QuadTreeSearchC::HitsT::Rects(&b.oRect, b.aInWindow.data(), b.aInWindow.data() + m);
            return S_OK;
        }
#endif
        const RectRecordT* r = pRecs;
        for (const uint32_t s : a.aShared) {
            if (oMarks.FirstTimeIn(pSerials[s])) continue;
            m = PutRun(out, m, r, pRecs + s);
            r = pRecs + s + 1;
        }
        m = PutRun(out, m, r, pRecs + a.size());
        *b.pHits = QuadTreeSearchC::HitsT::Rects(&b.oRect, b.aInWindow.data(), b.aInWindow.data() + m);
        return S_OK;
    }
    // The records before the first one not read are tested.
    b.oCounts.ullTested += a.ulReadCount;
#if defined(GMP_WIDE_WINDOW_SCAN)
    if (g_bWideScan) {
        if (FewShared(a)) {
            m = ScanRectRunsWide(pRecs, a.ulReadCount, a.aShared, pSerials, wAll, oMarks, out);
            *b.pHits = QuadTreeSearchC::HitsT::Rects(&b.oRect, b.aInWindow.data(), b.aInWindow.data() + m);
            return S_OK;
        }
        if (b.aPass.size() <= a.ulReadCount >> 2) b.aPass.resize((a.ulReadCount >> 2) + 1);
        if (b.aMet.size() < a.aShared.size()) b.aMet.resize(a.aShared.size());
        m = ScanRectsWide(pRecs, a.ulReadCount, a.size(), a.aShared, pSerials, wAll, oMarks, b.aPass.data(), b.aMet.data(), out);
        *b.pHits = QuadTreeSearchC::HitsT::Rects(&b.oRect, b.aInWindow.data(), b.aInWindow.data() + m);
        return S_OK;
    }
#endif
    m = ScanRectRuns(NarrowMeetsT(wAll), pRecs, a.ulReadCount, a.aShared, pSerials, oMarks, out);
    *b.pHits = QuadTreeSearchC::HitsT::Rects(&b.oRect, b.aInWindow.data(), b.aInWindow.data() + m);
    return S_OK;
}

// BeginRectLeafIn in one place for the walk's other turns (its start, the turn from points to
// rectangles, the steps of a walk that hands out new items); the step of a walk that refills
// its own item, taken once per leaf of nearly every search, has it in place.
__attribute__((noinline)) StatusT BeginRectLeaf(QuadTreeSearchC::BodyT& b, size_t i) { return BeginRectLeafIn(b, i); }

}  // namespace

QuadTreeSearchC::QuadTreeSearchC() = default;
QuadTreeSearchC::~QuadTreeSearchC() = default;

StatusT QuadTreeSearchC::Create(QuadTreeSearchC& h) {
    h.m_oHits = HitsT();
    h.m_pBody.reset(new (std::nothrow) BodyT);
    if (!h.m_pBody) return E_OUTOFMEMORY;
    h.m_pBody->pHits = &h.m_oHits;
    return S_OK;
}

QuadTreeSearchC::ScanCountsT QuadTreeSearchC::GetScanCounts() const {
    return m_pBody ? m_pBody->oCounts : ScanCountsT();
}

void QuadTreeSearchC::Delete(QuadTreeSearchC& h) {
    h.m_oHits = HitsT();
    h.m_pBody.reset();
}

StatusT QuadTreeSearchC::Start(uint32_t ulMask, const EnvelopeC& oWindow, const Point3DC* pQuery,
                               const RefPtrC<QuadTreeNodeManagerC>& pPointNodes,
                               const RefPtrC<PointObjectSetMgrC>& pPointSets,
                               const RefPtrC<QuadTreeNodeManagerC>& pRectNodes,
                               const RefPtrC<RectObjectSetMgrC>& pRectSets) {
    if (!m_pBody) return E_FAIL;
    if (ulMask > 31) return E_INVALIDARG;
    BodyT& b = *m_pBody;
    // Nothing of an earlier search is handed out after a start, even one that fails.
    m_oHits = HitsT();
    b.ulState = 0;
    b.aPointLeaves.clear();
    b.aRectLeaves.clear();
    // The managers of the trees taken part are held (kept when the search before held the
    // same ones), the others let go; a start that fails holds those of the trees before the
    // one that failed.
    auto hold = [](auto& pMine, const auto& pGiven) {
        if (pMine.Get() != pGiven.Get()) pMine = pGiven;
    };
    auto fail = [&](bool bPoints) {
        if (bPoints) {
            b.pPointNodes.Reset();
            b.pPointSets.Reset();
        }
        b.pRectNodes.Reset();
        b.pRectSets.Reset();
        return E_FAIL;
    };
    b.bQuery = pQuery && pQuery->HasXY();
    double w[4] = {};
    const bool bWindow = WindowBox(oWindow, w);
    if (ulMask & 1u) {
        if (!pPointNodes || !pPointSets) return fail(true);
        if (!b.bQuery) {
            uint32_t ulRoot;
            if (pPointNodes->GetRootIndex(&ulRoot) < 0) return fail(true);
            if (!bWindow || CollectWindowLeaves(*pPointNodes, ulRoot, w, b.aPointLeaves, b.oScratch) < 0)
                return fail(true);
        }
        hold(b.pPointNodes, pPointNodes);
        hold(b.pPointSets, pPointSets);
    } else {
        b.pPointNodes.Reset();
        b.pPointSets.Reset();
    }
    if (ulMask & 30u) {
        if (!pRectNodes || !pRectSets) return fail(false);
        if (!b.bQuery) {
            uint32_t ulRoot;
            if (pRectNodes->GetRootIndex(&ulRoot) < 0) return fail(false);
            if (!bWindow || CollectWindowLeaves(*pRectNodes, ulRoot, w, b.aRectLeaves, b.oScratch) < 0)
                return fail(false);
        }
        hold(b.pRectNodes, pRectNodes);
        hold(b.pRectSets, pRectSets);
    } else {
        b.pRectNodes.Reset();
        b.pRectSets.Reset();
    }
    // The window's box is all that the walks read of it.
    b.bStartWindow = bWindow;
    std::copy(w, w + 4, b.aStartWindow);
    // The query point is read by the nearest search only.
    if (pQuery) b.oQuery = *pQuery;
    b.dQX = b.bQuery ? pQuery->GetX() : kUndefined;
    b.dQY = b.bQuery ? pQuery->GetY() : kUndefined;
    return First();
}

StatusT QuadTreeSearchC::First() {
    const StatusT hr = Begin();
    // A start that fails hands out nothing, not even the hits of a leaf it entered.
    if (hr < 0 && m_pBody) {
        m_oHits = HitsT();
        m_pBody->ulState = 0;
    }
    return hr;
}

StatusT QuadTreeSearchC::Begin() {
    if (!m_pBody) return E_FAIL;
    BodyT& b = *m_pBody;
    b.lLeaf = -1;
    b.ulState = 0;
    m_oHits = HitsT();
    b.pLeafPoints.reset();
    b.pLeafRects.reset();
    b.bWindow = b.bStartWindow;
    std::copy(b.aStartWindow, b.aStartWindow + 4, b.aWindow);
    const double aPlane[4] = {-kInf, -kInf, kInf, kInf};
    std::copy(b.bWindow ? b.aWindow : aPlane, (b.bWindow ? b.aWindow : aPlane) + 4, b.aRectWindow);
    if (b.pPointSets) {
        if (!b.bQuery && !b.aPointLeaves.empty()) {
            if (!b.bWindow || BeginPointLeaf(b, 0) < 0) return E_FAIL;
            b.ulState = 1;
        } else if (b.bQuery) {
            b.aCandidates.clear();
            uint32_t ulRoot;
            const QuadTreeNodeC* pRoot =
                b.pPointNodes->GetRootIndex(&ulRoot) >= 0 ? b.pPointNodes->GetNodeAt(ulRoot) : nullptr;
            if (!pRoot || !std::isfinite(pRoot->m_dSize) || pRoot->m_dSize < 0) return E_FAIL;
            RootBox(*pRoot, b.aRoot);
            const double dx = std::max({b.aRoot[0] - b.dQX, b.dQX - b.aRoot[2], 0.0});
            const double dy = std::max({b.aRoot[1] - b.dQY, b.dQY - b.aRoot[3], 0.0});
            const double r = (dx > 0 || dy > 0) ? std::max(dx, dy) + 1e-10 : 0.0;
            b.bCovered = false;
            b.dRadius = -kInf;
            if (Expand(r, -1) < 0) return E_FAIL;
            b.ulState = 1;
        }
    }
    if (b.pRectSets && !b.aRectLeaves.empty()) {
        // The rectangle leaves come after the point leaves: the first one is entered here
        // only when the walk starts on it, else when the points are done.
        b.oMarks.Clear();
        if (b.bQuery) return E_FAIL;
        if (g_bLeafPrefetch) PrefetchRectLeaves(b, 0);
        if (b.ulState == 0) {
            if (BeginRectLeaf(b, 0) < 0) return E_FAIL;
            b.ulState = 30;
        } else {
            // Only its records are fetched now, so that a leaf that cannot be read fails the
            // start as well.
            RectObjectSetMgrC::RecordsT pFirst;
            if (b.pRectSets->GetRecords(b.aRectLeaves[0], pFirst) < 0) return E_FAIL;
        }
    }
    b.lLeaf = 0;
    return S_OK;
}

// Collects the leaves that meet the square of the outer half size around the query point
// and not the inner one, begins a candidate iterator on each, and sets the radius up to
// which the search is complete.
StatusT QuadTreeSearchC::Expand(double dOuter, double dInner) {
    BodyT& b = *m_pBody;
    uint32_t ulRoot;
    if (!b.pPointNodes || !b.pPointSets || b.pPointNodes->GetRootIndex(&ulRoot) < 0) return E_FAIL;
    const double outer[4] = {b.dQX - dOuter, b.dQY - dOuter, b.dQX + dOuter, b.dQY + dOuter};
    const double inner[4] = {b.dQX - dInner, b.dQY - dInner, b.dQX + dInner, b.dQY + dInner};
    std::vector<_ITEMID> aLeaves;
    double dGap = kUndefined;
    if (CollectLeaves(*b.pPointNodes, ulRoot, outer, dInner >= 0 ? inner : nullptr, aLeaves, &dGap) < 0)
        return E_FAIL;
    EnvelopeC oNone;
    for (const _ITEMID& leaf : aLeaves) {
        PointLeafIteratorC it;
        if (it.Begin(oNone, b.oQuery, leaf, b.pPointSets.Get()) < 0) return E_FAIL;
        double d;
        if (it.PeekDistance(d)) b.aCandidates.push_back(std::move(it));
    }
    b.dOuterHalf = dOuter;
    b.bCovered = outer[0] <= b.aRoot[0] && outer[1] <= b.aRoot[1] && outer[2] >= b.aRoot[2] && outer[3] >= b.aRoot[3];
    // Complete up to the outer half size plus the least reach of a collected square beyond
    // it; everything once the whole root is inside.
    if (b.bCovered)
        b.dRadius = kInf;
    else
        b.dRadius = dOuter + (IsUndefined(dGap) ? 0.0 : dGap) - 1e-10;
    return S_OK;
}

StatusT QuadTreeSearchC::NextPoint(QuadTreePointC& oPoint) {
    BodyT& b = *m_pBody;
    for (int guard = 0; guard < 100000; ++guard) {
        size_t best = b.aCandidates.size();
        double dBest = kInf;
        for (size_t i = 0; i < b.aCandidates.size(); ++i) {
            double d;
            if (b.aCandidates[i].PeekDistance(d) && d < dBest) {
                dBest = d;
                best = i;
            }
        }
        if (best < b.aCandidates.size() && (dBest <= b.dRadius || b.bCovered)) {
            double d;
            if (b.aCandidates[best].Next(oPoint, d) < 0) return E_FAIL;
            if (!b.aCandidates[best].PeekDistance(d)) b.aCandidates.erase(b.aCandidates.begin() + std::ptrdiff_t(best));
            return S_OK;
        }
        if (b.bCovered) return E_FAIL;
        // Widen: at least to the best candidate's distance, and always by a step that the
        // coordinates can show, so that every round grows the square.
        const double dFloor = 1e-10 + 1e-13 * (std::fabs(b.dQX) + std::fabs(b.dQY) + b.dOuterHalf);
        double dNew = std::max(b.dOuterHalf + dFloor, b.dRadius + dFloor);
        if (best < b.aCandidates.size())
            dNew = std::max(dNew, dBest);
        else
            dNew = std::max(dNew, 2 * b.dOuterHalf);  // nothing yet: widen faster
        if (Expand(dNew, b.dOuterHalf) < 0) return E_FAIL;
    }
    return E_FAIL;
}

__attribute__((always_inline)) inline StatusT QuadTreeSearchC::NextItem(RefPtrC<QuadTreeObjectC>& pItem, bool bReuse) {
    BodyT& b = *m_pBody;
    HitsT& h = m_oHits;
    for (int guard = 0; guard < 1 << 30; ++guard) {
        if ((b.ulState == 1 && !b.bQuery) || b.ulState == 30) {
            // The window walks: the records of the kept parsed sets are tested in place, and a
            // reused item is filled in place, so that a hit builds and allocates nothing.
            if (h.pNext != h.pEnd) {
                const void* pRecord = *h.pNext++;
                if (h.Points()) {
                    QuadTreePointC* p = bReuse ? &b.oPoint : new QuadTreePointC;
                    static_cast<const PointRecordT*>(pRecord)->CopyTo(*p);
                    if (pItem.Get() != p) pItem = p;
                } else {
                    QuadTreeRectC* p = bReuse ? &b.oRect : new QuadTreeRectC;
                    static_cast<const RectRecordT*>(pRecord)->CopyTo(*p);
                    if (pItem.Get() != p) pItem = p;
                }
                return S_OK;
            }
            const bool bPoints = b.ulState == 1;
            const size_t ulLeaves = bPoints ? b.aPointLeaves.size() : b.aRectLeaves.size();
            if (b.lLeaf + 1 < static_cast<int32_t>(ulLeaves)) {
                ++b.lLeaf;
                if ((bPoints ? BeginPointLeaf(b, size_t(b.lLeaf)) : BeginRectLeaf(b, size_t(b.lLeaf))) < 0)
                    return E_FAIL;
                continue;
            }
            h = HitsT();
            b.pLeafPoints.reset();
            b.pLeafRects.reset();
            if (bPoints && b.pRectSets && !b.aRectLeaves.empty()) {
                b.ulState = 30;
                b.lLeaf = 0;
                if (BeginRectLeaf(b, 0) < 0) return E_FAIL;
                continue;
            }
            return E_FAIL;
        }
        if (b.ulState == 1) {
            QuadTreePointC oOwn;
            QuadTreePointC& p = bReuse ? b.oPoint : oOwn;
            if (NextPoint(p) < 0) return E_FAIL;
            pItem = bReuse ? &b.oPoint : new QuadTreePointC(p);
            return S_OK;
        }
        return E_FAIL;
    }
    return E_FAIL;
}

StatusT QuadTreeSearchC::NextStep(RefPtrC<QuadTreeObjectC>& pItem, bool bReuse) {
    // A reused item handed out by the window walk stays referenced while the walk fills it
    // again.
    const bool bKeep = bReuse && m_oHits.pItem && pItem.Get() == m_oHits.pItem;
    if (!bKeep) pItem.Reset();
    if (!m_pBody) return E_FAIL;
    BodyT& b = *m_pBody;
    if (bKeep && b.ulState == 30 && pItem.Get() == static_cast<QuadTreeObjectC*>(&b.oRect)) {
        // The rectangle walk on to its next leaf with hits, straight from one leaf to the next:
        // what NextItem does there, without its turns through the walk's states. (With the
        // walk's own item kept, Next comes here only past the current leaf's hits.)
        HitsT& h = m_oHits;
        while (b.lLeaf + 1 < static_cast<int32_t>(b.aRectLeaves.size())) {
            ++b.lLeaf;
            if (BeginRectLeafIn(b, size_t(b.lLeaf)) < 0) {
                pItem.Reset();
                return E_FAIL;
            }
            if (h.pNext != h.pEnd) {
                static_cast<const RectRecordT*>(*h.pNext++)->CopyTo(b.oRect);
                return S_OK;
            }
        }
    }
    const StatusT hr = NextItem(pItem, bReuse);
    if (hr < 0) pItem.Reset();
    return hr;
}

// ---------------------------------------------------------------------------------------
// The index's start operations

StatusT QuadTreeIndexC::Search(uint32_t ulMask, const EnvelopeC& oWindow, QuadTreeSearchC& oSearch) {
    if (!oSearch.HasBody()) return E_FAIL;
    if (ulMask > 31) return E_INVALIDARG;
    if (!m_pBody) return E_FAIL;
    BodyT& b = *m_pBody;
    bool bAny = false;
    // A tree without extent gets its root on the extent, so that its one leaf (child 1)
    // covers exactly that square; its flag stays clear.
    auto place = [&](QuadTreeNodeManagerC& n, bool bExtent, auto tree) {
        uint32_t ulRoot;
        if (n.GetRootIndex(&ulRoot) < 0) return;
        if (!bExtent) {
            EnvelopeC e;
            if (TreeExtent(tree, e) >= 0) {
                QuadTreeNodeC r(*n.GetNodeAt(ulRoot));
                r.InitFromPoint(e.GetSizeX(), e.GetMinX(), e.GetMinY());
                n.SetNode(ulRoot, r);
            }
        }
        bAny = true;
    };
    if (ulMask & 1u) place(*b.pPointNodes, b.bPointExtent != 0, b.PointTree());
    if (ulMask & 30u) place(*b.pRectNodes, b.bRectExtent != 0, b.RectTree());
    if (!bAny) return E_FAIL;
    // A tree without a root takes no part.
    uint32_t ulRoot;
    uint32_t ulUse = ulMask;
    if (b.pPointNodes->GetRootIndex(&ulRoot) < 0) ulUse &= ~1u;
    if (b.pRectNodes->GetRootIndex(&ulRoot) < 0) ulUse &= ~30u;
    return oSearch.Start(ulUse, oWindow, nullptr, b.pPointNodes, b.pPointSets, b.pRectNodes, b.pRectSets);
}

StatusT QuadTreeIndexC::SearchNearest(uint32_t ulMask, const EnvelopeC& oWindow, const Point3DC& oQuery,
                                      QuadTreeSearchC& oSearch) {
    if (!oSearch.HasBody()) return E_FAIL;
    if (!oWindow.IsEmpty()) return E_NOTIMPL;
    if (ulMask > 31) return E_INVALIDARG;
    if (!m_pBody || !oQuery.HasXY()) return E_FAIL;
    BodyT& b = *m_pBody;
    uint32_t ulRoot;
    if (b.pPointNodes->GetRootIndex(&ulRoot) >= 0 && !b.bPointExtent) {
        EnvelopeC e;
        if (GetExtent(e) >= 0) {
            QuadTreeNodeC r(*b.pPointNodes->GetNodeAt(ulRoot));
            r.InitFromEnvelope(e);
            b.pPointNodes->SetNode(ulRoot, r);
        }
    }
    return oSearch.Start(ulMask & 1u, oWindow, &oQuery, b.pPointNodes, b.pPointSets, b.pRectNodes, b.pRectSets);
}

}  // namespace GMP
