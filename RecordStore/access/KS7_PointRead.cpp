// The point reads: the frame of the sequential reads over the combined point record, with
// the point type test, the point transfers, the id range and the point filter.
#include "access/KS7_PointRead.h"

#include "access/KS7_PointFilter.h"
#include "access/KS7_SpatialFind.h"
#include "project/KS7_ProjectTables.h"
#include "records/KS7_Params.h"
#include "records/KS7_Records.h"

#include "Bss_Uti/BSS_UTI_Codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <bitset>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The class choice's memory between the reads of one walk: the point id walked last and the
// class-A values already delivered for it. One per project context; a read from an end
// (modes 3 and 4) starts anew, and another point id forgets the values. recNo, key and
// fileGen: the record it was taken for last (recNo 0: none, or a read moved it on since) and
// the open of table 1 it was read in. A read of a walk from another record (another walk of
// the project read between) or in another open (the context serves a job opened since) takes
// it up anew from the caller's record: its id and class A, the only ones of the id that the
// walk can meet again, since the entries of one id and class A lie side by side along the key.
// The times a memory of the class choice started anew for another id (ClassesSeenT::For).
uint64_t g_classStarts = 0;

// Whether the n bytes at a and at b are the same: ids of up to sixteen bytes as two words
// that overlap (read within the n bytes), longer ones by the C library.
[[gnu::always_inline]] inline bool SameIdBytes(const char* a, const char* b, size_t n) {
    const auto same = [&](auto word) {
        decltype(word) x, y, u, v;
        std::memcpy(&x, a, sizeof x);
        std::memcpy(&y, b, sizeof y);
        std::memcpy(&u, a + n - sizeof u, sizeof u);
        std::memcpy(&v, b + n - sizeof v, sizeof v);
        return ((x ^ y) | (u ^ v)) == 0;
    };
    if (n >= 8 && n <= 16) return same(uint64_t{});
    if (n >= 4 && n < 8) return same(uint32_t{});
    if (n >= 2 && n < 4) return same(uint16_t{});
    if (n == 1) return a[0] == b[0];
    return n == 0 || std::memcmp(a, b, n) == 0;
}

// The id is held in place (at most the key text's bytes).
struct ClassesSeenT {
    std::bitset<256> classA;
    uint32_t recNo = 0, key = 0;
    uint64_t fileGen = 0;
    uint8_t idLength = 0;
    char id[KS7_POINT_KEY_SIZE - 1] = {};
    std::string_view Id() const { return {id, idLength}; }
    // The memory of the id `text` (of at most KS7_POINT_KEY_SIZE - 1 bytes): another id's is
    // given up.
    ClassesSeenT& For(std::string_view text) {
        if (text.size() != idLength || !SameIdBytes(id, text.data(), idLength)) {
            ++g_classStarts;
            // As a new memory: the bytes of id past idLength are never read.
            classA.reset();
            recNo = key = 0;
            fileGen = 0;
            idLength = uint8_t(std::min(text.size(), sizeof id));
            std::memcpy(id, text.data(), idLength);
        }
        return *this;
    }
};
std::map<const KS7_PROJECT*, ClassesSeenT> g_classesSeen;

// The class memory of a read that takes one record per class A of an id: the memory of the
// read's project (looked up at the first need) and the class A chosen for the entry judged
// last.
struct ClassChoiceT {
    const KS7_PROJECT* context = nullptr;
    ClassesSeenT* seen = nullptr;
    uint8_t chosenClassA = 0;
    ClassesSeenT& Seen() {
        if (!seen) seen = &g_classesSeen[context];
        return *seen;
    }
    // Whether the id (idLength bytes) delivered classA already, which becomes the one chosen.
    bool Delivered(const uint8_t* id, size_t idLength, uint8_t classA) {
        chosenClassA = classA;
        return Seen().For(std::string_view(reinterpret_cast<const char*>(id), idLength)).classA.test(classA);
    }
};

// The class run read last and not yet settled (serial 0: none): the filter block and read
// option it was read under, the records of it taken, and the class memory as reads one by
// one would leave it after each (SeenAfter(0) after the read that read the run, SeenAfter(k)
// after its k-th record). The next read of any project settles it first: the memory of its
// project becomes SeenAfter(taken), and the run holds no longer.
// The memory after the read is kept whole; after the k-th record it is told by the records:
// each one's number and class A, and whether the memory started anew since the record before
// (then its id, which the memory holds after it, in ids).
struct ClassRunT {
    uint64_t serial = 0;
    const KS7_PROJECT* context = nullptr;
    KS7_POINTFILTER block{};
    uint16_t option = 0;
    uint64_t changes = 0;   // of the context's filters, when they held block and option last
    bool onePerClass = false;
    uint32_t taken = 0, count = 0;
    ClassesSeenT first;
    struct AfterT {
        uint32_t recNo = 0, idAt = 0;
        uint8_t idLength = 0, classA = 0;
        bool started = false;
    };
    std::vector<AfterT> after;   // after[k - 1]: after the k-th record
    std::string ids;
    uint64_t starts = 0;         // g_classStarts at the record noted last
    uint32_t key = 0;
    uint64_t fileGen = 0;

    // Starts the records' notes, the memory after the read being seen.
    void Begin(const ClassesSeenT& seen, uint32_t capacity, uint32_t onKey, uint64_t inOpen) {
        first = seen;
        after.resize(capacity);
        ids.clear();
        starts = g_classStarts;
        key = onKey;
        fileGen = inOpen;
    }
    // Notes the k-th record (the memory after it being seen, its class A chosen).
    void Note(uint32_t k, const ClassesSeenT& seen, uint8_t classA) {
        AfterT& a = after[k - 1];
        a.recNo = seen.recNo;
        a.classA = classA;
        a.started = g_classStarts != starts;
        starts = g_classStarts;
        if (a.started) {
            a.idAt = uint32_t(ids.size());
            a.idLength = seen.idLength;
            ids.append(seen.id, seen.idLength);
        }
    }
    ClassesSeenT SeenAfter(uint32_t k) const {
        // From the last start at or before the k-th record, each record's class A.
        uint32_t from = k;
        while (from > 0 && !after[from - 1].started) --from;
        ClassesSeenT seen = first;
        if (from > 0) {
            const AfterT& a = after[from - 1];
            seen = ClassesSeenT{};
            seen.idLength = a.idLength;
            std::memcpy(seen.id, ids.data() + a.idAt, a.idLength);
        }
        for (uint32_t j = std::max<uint32_t>(from, 1); j <= k; ++j) seen.classA.set(after[j - 1].classA);
        if (k > 0) {
            seen.recNo = after[k - 1].recNo;
            seen.key = key;
            seen.fileGen = fileGen;
        }
        return seen;
    }
};
ClassRunT g_classRun;
uint64_t g_classRunSerials = 0;

void SettleClassRun() {
    ClassRunT& r = g_classRun;
    if (r.serial == 0) return;
    if (r.onePerClass) g_classesSeen[r.context] = r.SeenAfter(std::min(r.taken, r.count));
    r.serial = 0;
}

// Whether a filter block names no list by pointer and sets no area: what a class run reads
// under is then its bytes and the read option alone.
bool BlockOfValues(const KS7_POINTFILTER& f) {
    if (f.selectionKeys || f.selectionIds || f.idRanges || f.idPointer || f.groupKeys || f.descriptorKeys ||
        f.timeRanges || f.areaMode != 0)
        return false;
    for (const KS7_AREASLOT& a : f.areas)
        if (a.set) return false;
    return true;
}

KS7_PROJECT* Ctx() { return KS7_CurrentContext(); }
KS7_TABLE* T1() { return &Ctx()->tables[1]; }
constexpr int32_t kPointTypes[3] = {6, 7, 28};
uint16_t Bit(int32_t type) { return type == 6 ? KS7_POINT_ABSTRACT : type == 7 ? KS7_POINT_TECHNICAL : 0; }
bool IdKey(uint32_t key) { return key == 1 || key == 5; }

// The key text of the id keys as the transfers into a buffer build it from a combined
// record (text: KS7_POINT_KEY_SIZE bytes): the id part of the record's id with the
// technical part's classes, empty when it would not fit. The bytes behind it are those of
// the record's id, as the buffer's key text keeps them.
// (The key text takes the id up to its first line feed, so the id needs no split first.)
void PointKeyText(const KS7_POINTCOMBI& r, char* text) {
    static_assert(sizeof r.abstractPoint.pointId == KS7_POINT_KEY_SIZE);
    std::memcpy(text, r.abstractPoint.pointId, KS7_POINT_KEY_SIZE);
    text[KS7_POINT_KEY_SIZE - 1] = 0;
    char id[KS7_POINT_KEY_SIZE];
    std::memcpy(id, text, sizeof id);
    KS7_MakePointKey(text, id, r.techPoint.classB, r.techPoint.classA);
}

// Where the first line feed or end of a key text lies at or after from, before limit
// (limit when neither does): sixteen bytes at a time, which reads up to fifteen bytes past
// limit (the caller's text holds them).
size_t StopOfKeyText(const uint8_t* text, size_t from, size_t limit) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n'), end = _mm_setzero_si128();
    for (size_t i = from; i < limit; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const auto hits = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, end))));
        if (hits) return std::min(limit, i + size_t(std::countr_zero(hits)));
    }
    return limit;
#else
    size_t i = from;
    while (i < limit && text[i] != 0 && text[i] != '\n') ++i;
    return i;
#endif
}

// The class parts of the entries a walk meets are few texts, met again and again: the last
// ones parsed are kept by their eight bytes from the line feed, when the parse read no byte
// behind them (the classes are then those bytes' alone, whatever table or filter they came
// from).
struct ClassTailsT {
    static constexpr size_t kKept = 4;
    uint64_t tail[kKept] = {};
    uint8_t classA[kKept] = {}, classB[kKept] = {};
    size_t used = 0, next = 0;
};
thread_local ClassTailsT g_classTails;

// The bytes of a key text the class parse reads (the last compare's sixteen included): the
// first of them as a key buffer holds them, zeros behind the key.
constexpr size_t kClassTextBytes = KS7_POINT_KEY_SIZE - 1 + 16;

// The classes of a point-id entry's key text (kClassTextBytes bytes of a key buffer), as
// KS7_SplitPointKey gives them from the text's first KS7_POINT_KEY_SIZE - 1 bytes, read in
// place: no copy of the text is cut. The length of the text's id part (up to its first line
// feed).
size_t ClassesOfEntry(const uint8_t* key, uint8_t* classB, uint8_t* classA) {
    constexpr size_t n = KS7_POINT_KEY_SIZE - 1;
    static_assert(n + 16 <= kClassTextBytes && kClassTextBytes <= sizeof KS7_TABLE::keyBuf,
                  "the last compare reads within the buffer");
    *classB = 0;
    *classA = 0;
    const size_t lf = StopOfKeyText(key, 0, n);
    if (lf == n || key[lf] == 0) return lf;
    uint64_t tail;
    std::memcpy(&tail, key + lf, sizeof tail);
    const bool keepable = lf + sizeof tail <= n;
    ClassTailsT& kept = g_classTails;
    if (keepable)
        for (size_t i = 0; i < kept.used; ++i)
            if (kept.tail[i] == tail) {
                *classA = kept.classA[i];
                *classB = kept.classB[i];
                return lf;
            }
    ++KS7_PointReadCounters().classTailsParsed;
    const size_t mid = lf + 1;
    const size_t end = StopOfKeyText(key, mid, n);
    if (end - mid > 4) return lf;   // not a key text of this store: no classes
    unsigned a = 0;
    for (size_t i = mid; i < end; ++i)
        if (key[i] >= '0' && key[i] <= '9') a = a * 10 + unsigned(key[i] - '0');
    *classA = uint8_t(a);
    if (end + 1 < n && key[end] == '\n' && key[end + 1] >= '0' && key[end + 1] <= '9')
        *classB = uint8_t(key[end + 1] - '0');
    if (keepable && end + 1 < lf + sizeof tail) {
        const size_t at = kept.used < ClassTailsT::kKept ? kept.used++ : kept.next++ % ClassTailsT::kKept;
        kept.tail[at] = tail;
        kept.classA[at] = *classA;
        kept.classB[at] = *classB;
    }
    return lf;
}

// The bytes from the line feed of a point-id entry's key text (ks bytes at key, its end
// included, as a step hands it over; padded: zeros lie behind them, as in a key buffer),
// zeros behind, when ClassesOfEntry would take its classes from those eight bytes alone and
// they hold the whole rest of the text: then the classes are the tail's, whatever entry it
// came from. False for any other text (the full parse answers it).
[[gnu::always_inline]] inline bool TailOfEntry(const uint8_t* key, int32_t ks, bool padded, uint64_t* tail) {
    constexpr int32_t n = KS7_POINT_KEY_SIZE - 1;
    if (ks < 2 || ks > n || key[ks - 1] != 0) return false;
    // The first line feed or end: eight bytes at a time within the key's (or, padded, its
    // buffer's) bytes, the last eight of them when a word would cross its end.
    int32_t lf = -1;
    if (std::endian::native == std::endian::little && (padded || ks >= 8)) {
        const auto stops = [&](int32_t at) {
            uint64_t w;
            std::memcpy(&w, key + at, sizeof w);
            return KS7_LineFeedOrZeroFlags(w);
        };
        int32_t at = 0;
        for (; at + 8 <= ks; at += 8)
            if (const uint64_t m = stops(at)) {
                lf = at + std::countr_zero(m) / 8;
                break;
            }
        if (lf < 0 && at < ks) {
            const int32_t from = padded ? at : ks - 8;
            if (const uint64_t m = stops(from)) lf = from + std::countr_zero(m) / 8;
        }
        if (lf < 0) return false;
    } else {
        lf = 0;
        while (lf < ks - 1 && key[lf] != '\n' && key[lf] != 0) ++lf;
    }
    if (lf >= ks - 1 || key[lf] != '\n' || lf + 8 > n || ks - lf > 8) return false;
    if (padded) {
        std::memcpy(tail, key + lf, sizeof *tail);
    } else if (std::endian::native == std::endian::little && ks >= 8) {
        // The eight bytes that end with the key's, moved down to start at the line feed.
        uint64_t w;
        std::memcpy(&w, key + ks - 8, sizeof w);
        *tail = w >> (8 * (8 - (ks - lf)));
    } else {
        *tail = 0;
        std::memcpy(tail, key + lf, size_t(ks - lf));
    }
    return true;
}

// What the verdicts of the class lists on a class value read of a filter block (the point
// types' read option, each list's mode, count and values): two blocks equal in these give
// every value the same verdicts.
struct ClassListsT {
    uint16_t option = 0, countA = 0, countB = 0;
    uint32_t modeA = 0, modeB = 0;
    uint8_t a[sizeof KS7_POINTFILTER::classA] = {}, b[sizeof KS7_POINTFILTER::classB] = {};
    bool operator==(const ClassListsT&) const = default;
};
ClassListsT ClassListsOf(const KS7_FILTERS& f) {
    ClassListsT l;
    l.option = f.readOption[7];
    l.countA = f.point.classACount;
    l.countB = f.point.classBCount;
    l.modeA = f.point.classAMode;
    l.modeB = f.point.classBMode;
    std::memcpy(l.a, f.point.classA, sizeof l.a);
    std::memcpy(l.b, f.point.classB, sizeof l.b);
    return l;
}

// The tails (TailOfEntry) whose classes the class lists refused, kept from read to read
// while the lists are the same (a tail's classes are its own, whatever table or entry it
// came from); the oldest gives way to a new one.
// sight[i]: tail[i] where the passing step may pass its entries on sight (KS7_PASSTAILS: its
// first byte the line feed, no zero before its last byte), else 0, which passes none.
struct RefusedTailsT {
    static constexpr uint32_t kKept = 8;
    ClassListsT lists;
    uint64_t tail[kKept] = {}, sight[kKept] = {};
    uint32_t used = 0, next = 0;
    uint64_t version = KS7_NewPassTailsVersion();   // of sight and used (KS7_PASSTAILS)
    bool Has(uint64_t v) const {
        for (uint32_t i = 0; i < used; ++i)
            if (tail[i] == v) return true;
        return false;
    }
    void Add(uint64_t v) {
        const uint32_t at = used < kKept ? used++ : next++ % kKept;
        tail[at] = v;
        const int32_t size = KS7_PassTailSize(v);
        bool onSight = (v & 0xFF) == '\n' && size >= 2 && size <= 8;
        for (int32_t i = 0; onSight && i < size - 1; ++i) onSight = ((v >> (8 * i)) & 0xFF) != 0;
        sight[at] = onSight ? v : 0;
        version = KS7_NewPassTailsVersion();
    }
    // The tails kept for the lists of f (none when they changed).
    RefusedTailsT& For(const KS7_FILTERS& f) {
        const ClassListsT now = ClassListsOf(f);
        if (!(now == lists)) {
            lists = now;
            used = next = 0;
            version = KS7_NewPassTailsVersion();
        }
        return *this;
    }
};
thread_local RefusedTailsT g_refusedTails;   // per thread, as the reads of a thread go in turn

// The judge a class walk's passing step calls for each entry: an entry whose tail
// (TailOfEntry) the read's lists refused before (refused) is passed on it alone, while the scan
// limit's budget lasts, and one whose tail they accepted before in this read (acceptedTails)
// is judged on it alone (Accepted); any other goes to judge, which judges the whole text (and
// keeps the tail of a text the lists refuse in refused, of one they accept in acceptedTails).
struct PassTailT {
    RefusedTailsT* refused = nullptr;
    const uint8_t* keyBuf = nullptr;   // the table's key buffer: its keys have zeros behind
    uint64_t budget = 0;
    uint64_t* passes = nullptr;
    bool (*judge)(void* ctx, const uint8_t* key, int32_t ks, uint64_t tail, bool keyed) = nullptr;
    void* judgeCtx = nullptr;
    // The entry judged last was taken on its key text (judge sets it): not one the scan
    // limit stopped at. takenA, takenB: its classes, which the lists accepted.
    bool accepted = false;
    uint8_t takenA = 0, takenB = 0;
    // The refused tails whose entries the step passes without a call (as Pass would).
    KS7_PASSTAILS onSight;
    // The tails (TailOfEntry) whose classes the lists accepted in this read, with their
    // classes (A, B): an entry of such a tail is taken on it alone, its id ending at the tail.
    struct AcceptedTailsT {
        uint64_t tail[4] = {};
        uint8_t classes[4][2] = {};
        uint32_t used = 0, next = 0;
        const uint8_t* Find(uint64_t v) const {
            for (uint32_t i = 0; i < used; ++i)
                if (tail[i] == v) return classes[i];
            return nullptr;
        }
        void Add(uint64_t v, uint8_t a, uint8_t b) {
            const uint32_t at = used < 4 ? used++ : next++ % 4;
            tail[at] = v;
            classes[at][0] = a;
            classes[at][1] = b;
        }
    } acceptedTails;
    // One record per class A of an id (the read's onePerClass), by the read's class memory.
    bool onePerClass = false;
    ClassChoiceT* choice = nullptr;

    // Whether the entry of id (idLength bytes) whose classes (classA, classB) the lists
    // accepted is passed: it is taken (accepted set) unless the id delivered the value already
    // under onePerClass; a pass counts in passes while the budget lasts (false when it is
    // spent: the scan limit stops at the entry).
    bool Accepted(const uint8_t* id, size_t idLength, uint8_t classA, uint8_t classB) {
        if (onePerClass && choice->Delivered(id, idLength, classA)) return Passed();
        takenA = classA;
        takenB = classB;
        return accepted = true, false;
    }
    // A pass of an entry judged refused: counted while the budget lasts, else false.
    bool Passed() {
        if (budget && *passes + 1 > budget) return false;
        ++*passes;
        return true;
    }

    static bool Pass(void* ctx, const uint8_t* key, int32_t ks) {
        PassTailT& p = *static_cast<PassTailT*>(ctx);
        p.accepted = false;
        if (std::endian::native != std::endian::little || key == p.keyBuf || uint32_t(ks - 8) > 8u) [[unlikely]]
            return Other(p, key, ks);
        // Most texts of a walk (8 to 16 bytes in place): TailOfEntry in two words, the first
        // eight bytes of the key and its last eight.
        uint64_t head, last;
        std::memcpy(&head, key, sizeof head);
        std::memcpy(&last, key + ks - 8, sizeof last);
        const uint64_t m = KS7_LineFeedOrZeroFlags(head);
        // Bytes [ks - 8, 8) hold no stop where the first word holds none.
        const int32_t lf =
            m ? std::countr_zero(m) / 8 : ks - 8 + std::countr_zero(KS7_LineFeedOrZeroFlags(last) | (uint64_t(1) << 63)) / 8;
        if ((last >> 56) != 0 || lf >= ks - 1 || key[lf] != '\n' || ks - lf > 8 || lf + 8 > KS7_POINT_KEY_SIZE - 1)
            [[unlikely]]
            return p.judge(p.judgeCtx, key, ks, 0, false);
        return Tail(p, key, ks, last >> (8 * (8 - (ks - lf))));
    }

private:
    // The entry of tail (TailOfEntry): passed when the lists refused the tail before, judged
    // on it alone when they accepted it before.
    [[gnu::always_inline]] static bool Tail(PassTailT& p, const uint8_t* key, int32_t ks, uint64_t tail) {
        if (p.refused->Has(tail)) return p.Passed();
        if (const uint8_t* known = p.acceptedTails.Find(tail))
            return p.Accepted(key, size_t(ks - KS7_PassTailSize(tail)), known[0], known[1]);
        return p.judge(p.judgeCtx, key, ks, tail, true);
    }
    // Pass of any other key: its tail found byte by byte, or none.
    [[gnu::noinline]] static bool Other(PassTailT& p, const uint8_t* key, int32_t ks) {
        uint64_t tail = 0;
        if (!TailOfEntry(key, ks, key == p.keyBuf, &tail)) return p.judge(p.judgeCtx, key, ks, 0, false);
        return Tail(p, key, ks, tail);
    }
};

// The time key (3) is the record's time field alone.
static_assert(KS7_FORMAT_POINT[7].keyNo == 3 && KS7_FORMAT_POINT[7].letter == 'D' &&
              KS7_FORMAT_POINT[7].offset == offsetof(KS7_POINTBUFFER, time));

// The key value of a combined record on key (out: 256 bytes), as a buffer the record is
// transferred into gives it.
bool BuildPointKeyValue(const KS7_POINTCOMBI& r, int32_t type, uint32_t key, uint8_t* out) {
    KS7_ZeroBytes(out, 256);   // the C library's fill, not an inlined string instruction
    switch (key) {
    case KS7_KEY_RECORDS: {
        const uint32_t k = type == 7 ? r.techPoint.key : r.abstractPoint.key;
        std::memcpy(out, &k, 4);
        return true;
    }
    case 1: {
        // The key text itself, its end and the bytes behind it zero (a text that would not
        // fit leaves the value empty).
        char id[KS7_POINT_KEY_SIZE];
        std::memcpy(id, r.abstractPoint.pointId, sizeof id);
        id[sizeof id - 1] = 0;
        KS7_MakePointKey(reinterpret_cast<char*>(out), id, r.techPoint.classB, r.techPoint.classA);
        return true;
    }
    case 5:   // key 5 holds the key text too (fed by no descriptor)
        PointKeyText(r, reinterpret_cast<char*>(out));
        return true;
    case 3:
        BSS::UTI::EncodeF64(out, r.techPoint.time);
        return true;
    case 4: {
        // The compound key of its descriptor, from a buffer of this read's own.
        static KS7_POINTBUFFER b;
        static KS7_FIELD list[std::size(KS7_FORMAT_POINT) + 1];
        static const bool built =
            (KS7_BuildFieldList(KS7_FORMAT_POINT, int32_t(std::size(KS7_FORMAT_POINT)), &b, list), true);
        (void)built;
        KS7_ABSTRACTPOINT ap = r.abstractPoint;
        KS7_TECHPOINT tp = r.techPoint;
        KS7_TransferAbstractPointPart(&ap, &b, 1);
        KS7_TransferTechPointPart(&tp, &b, 1);
        b.dataBlock = nullptr;
        b.dataBlockLength = 0;
        return KS7_KeyFromRecord(T1(), list, 39, out) == 0;
    }
    default: return false;
    }
}

// The value of an id key depends on the record's id bytes and classes alone: the one built
// last is kept with them, since a walk builds it at the end of a read and again from the
// same record at the start of the next.
struct IdKeyValueT {
    uint32_t key = 0;   // 0: none kept
    uint8_t classA = 0, classB = 0;
    char id[KS7_POINT_KEY_SIZE] = {};
    uint8_t value[256] = {};
};
thread_local IdKeyValueT g_idKeyValue;   // per thread: reads of other threads build their own

// Keeps value (256 bytes) as the value of id key `key` of record r.
void KeepIdKeyValue(const KS7_POINTCOMBI& r, uint32_t key, const uint8_t* value) {
    IdKeyValueT& kept = g_idKeyValue;
    static_assert(sizeof kept.id == sizeof r.abstractPoint.pointId);
    kept.key = key;
    kept.classA = r.techPoint.classA;
    kept.classB = r.techPoint.classB;
    // The id moved inline (a few words); the value by the C library's routines, not by
    // inlined string instructions.
    std::memcpy(kept.id, r.abstractPoint.pointId, sizeof kept.id);
    if (value != kept.value) KS7_CopyBytes(kept.value, value, sizeof kept.value);
}

// The kept value of id key `key` for record r (256 bytes), built when another is kept; valid
// until the next build.
const uint8_t* IdKeyValue(const KS7_POINTCOMBI& r, int32_t type, uint32_t key) {
    IdKeyValueT& kept = g_idKeyValue;
    if (kept.key != key || kept.classA != r.techPoint.classA || kept.classB != r.techPoint.classB ||
        std::memcmp(kept.id, r.abstractPoint.pointId, sizeof kept.id) != 0) {
        BuildPointKeyValue(r, type, key, kept.value);
        KeepIdKeyValue(r, key, kept.value);
        ++KS7_PointReadCounters().keyValuesBuilt;
    }
    return kept.value;
}

bool PointKeyValue(const KS7_POINTCOMBI& r, int32_t type, uint32_t key, uint8_t* out) {
    if (!IdKey(key)) return BuildPointKeyValue(r, type, key, out);
    std::memcpy(out, IdKeyValue(r, type, key), 256);
    return true;
}

// Puts table 1 on the caller's record along key; 0, 3334 when it is gone, 3347 for a key
// points cannot restore by.
uint32_t RestorePoint(int32_t type, const KS7_POINTCOMBI& r, const KS7_POSITION* pos) {
    KS7_PROJECT* c = Ctx();
    if (pos->recNo == 0) {
        if (pos->keyNo)
            for (int32_t t : kPointTypes) c->readKeys[t] = pos->keyNo;
        return 0;
    }
    KS7_POSITIONBLOCK& block = c->positions[28];
    KS7_TABLE* const t1 = &c->tables[1];
    // A walk's next read: the block still stands on the caller's record with the value the
    // record gives the key, as the read before left it; the value is neither built nor
    // copied again. That value is told cheaply along the id keys (the value kept with its
    // id and classes; a technical point, which carries no id, has the block's own value
    // stand in) and along the record numbers (the number itself).
    const bool onIt = block.recNo == pos->recNo && block.keyNo == pos->keyNo && t1->curRecord == int32_t(pos->recNo);
    const uint32_t number = type == 7 ? r.techPoint.key : r.abstractPoint.key;
    const auto valueKept = [&] {
        if (IdKey(pos->keyNo))
            return type == 7 || std::memcmp(block.key, IdKeyValue(r, type, pos->keyNo), sizeof block.key) == 0;
        return pos->keyNo == KS7_KEY_RECORDS && std::memcmp(block.key, &number, sizeof number) == 0;
    };
    if (onIt && valueKept()) {
        ++KS7_PointReadCounters().restoresKept;
        for (int32_t t : kPointTypes) c->readKeys[t] = pos->keyNo;
        return 0;
    }
    uint8_t kv[256];
    if (!PointKeyValue(r, type, pos->keyNo, kv)) return KS7_RC_RECORD_NOT_FOUND;
    // A technical point carries no id: along the id keys its saved key value stands in.
    if (type == 7 && IdKey(pos->keyNo) && block.recNo == pos->recNo) std::memcpy(kv, block.key, sizeof kv);
    bool current = onIt;
    if (current && pos->keyNo == 3) {
        double x, y;
        std::memcpy(&x, block.key, 8);
        std::memcpy(&y, kv, 8);
        current = std::fabs(x - y) < 1e-6;
    } else if (current && IdKey(pos->keyNo)) {
        current = std::strncmp(reinterpret_cast<char*>(block.key), reinterpret_cast<char*>(kv),
                               strnlen(reinterpret_cast<char*>(kv), 255)) == 0;
    } else if (current) {
        current = std::memcmp(block.key, kv, pos->keyNo == 4 ? size_t(kv[0]) + 1 : 4) == 0;
    }
    if (!current) {
        int32_t s;
        if (pos->keyNo == KS7_KEY_RECORDS) {
            s = KS7_PutOnRecord(T1(), int32_t(pos->recNo));
        } else {
            s = KS7_TblFind(T1(), pos->keyNo, kv, 'N', 3);
            while ((s == 0 || s == KS7_FOUND_GREATER_KEY) && uint32_t(T1()->recNo) != pos->recNo)
                s = KS7_TblStep(T1(), pos->keyNo, 1);
            if (s == KS7_FOUND_GREATER_KEY) s = 0;
        }
        if (s != 0 || uint32_t(T1()->curRecord) != pos->recNo) return KS7_RC_INVALID;
    }
    block.recNo = pos->recNo;
    block.keyNo = pos->keyNo;
    std::memcpy(block.key, kv, sizeof block.key);
    for (int32_t t : kPointTypes) c->readKeys[t] = pos->keyNo;
    return 0;
}

// The id of the current index entry of a point-id key.
bool CurrentIdIs(const char* id) {
    const char* k = reinterpret_cast<const char*>(T1()->keyBuf);
    int32_t n = KS7_StrLenToNewline(k);
    return size_t(n) == std::strlen(id) && std::strncmp(k, id, size_t(n)) == 0;
}

void FreeTech(KS7_POINTCOMBI& r) {
    std::free(r.techPoint.dataBlock);
    r.techPoint.dataBlock = nullptr;
    r.techPoint.dataBlockLength = 0;
    Ctx()->point.dataBlock = nullptr;
    Ctx()->point.dataBlockLength = 0;
}

// The record loaded into the point buffer, into the caller's combined record (its
// technical part, record number and block when it has one; an abstract point none). Inline,
// so that a run's take of each record makes no call for it.
[[gnu::always_inline]] inline void TakeLoadedPoint(int32_t type, KS7_POINTCOMBI& got) {
    KS7_PROJECT* c = Ctx();
    KS7_TransferAbstractPointOut(&got.abstractPoint, &c->point);
    if (c->point.flags & KS7_POINT_TECHNICAL) {
        KS7_TransferTechPointOut(&got.techPoint, &c->point);
        got.techPoint.key = uint32_t(c->tables[1].curRecord);
    } else {
        // A block stored with a record that has no technical part reaches no caller.
        std::free(c->point.dataBlock);
        c->point.dataBlock = nullptr;
        c->point.dataBlockLength = 0;
        got.techPoint = KS7_TECHPOINT{};
    }
    if (type == 6) FreeTech(got);   // an abstract point has no member
}

// The bytes of a combined record that TakeLoadedPoint of a point with a technical part does
// not write: the technical part's spare and the padding between members (of a point without
// one the technical part is written whole). kWritten lists every member it writes, by place;
// the rest of the record is moved as the 8-byte words that hold it.
struct SpanT {
    size_t at, size;
};
#define KS7_COMBI_SPAN(part, member) \
    SpanT{offsetof(KS7_POINTCOMBI, part) + offsetof(decltype(KS7_POINTCOMBI::part), member), \
          sizeof(decltype(KS7_POINTCOMBI::part)::member)}
#define KS7_TECH_SPAN(member) KS7_COMBI_SPAN(techPoint, member)
constexpr SpanT kWritten[] = {
    KS7_COMBI_SPAN(abstractPoint, key), KS7_COMBI_SPAN(abstractPoint, pointId), KS7_COMBI_SPAN(abstractPoint, flags),
    KS7_TECH_SPAN(key), KS7_TECH_SPAN(abstractPointKey), KS7_TECH_SPAN(applicationKey), KS7_TECH_SPAN(word5),
    KS7_TECH_SPAN(value32), KS7_TECH_SPAN(code33), KS7_TECH_SPAN(status), KS7_TECH_SPAN(flags9),
    KS7_TECH_SPAN(classA), KS7_TECH_SPAN(byte30), KS7_TECH_SPAN(byte11), KS7_TECH_SPAN(byte13),
    KS7_TECH_SPAN(byte31), KS7_TECH_SPAN(byte12), KS7_TECH_SPAN(classB), KS7_TECH_SPAN(positionType),
    KS7_TECH_SPAN(heightFlag), KS7_TECH_SPAN(word6), KS7_TECH_SPAN(time), KS7_TECH_SPAN(coordY),
    KS7_TECH_SPAN(coordX), KS7_TECH_SPAN(coordZ), KS7_TECH_SPAN(float20), KS7_TECH_SPAN(byte21),
    KS7_TECH_SPAN(byte34), KS7_TECH_SPAN(value35), KS7_TECH_SPAN(value36), KS7_TECH_SPAN(value37),
    KS7_TECH_SPAN(byte22), KS7_TECH_SPAN(quality1), KS7_TECH_SPAN(quality2), KS7_TECH_SPAN(quality3),
    KS7_TECH_SPAN(quality4), KS7_TECH_SPAN(quality5), KS7_TECH_SPAN(quality6), KS7_TECH_SPAN(quality7),
    KS7_TECH_SPAN(dataBlockLength), KS7_TECH_SPAN(dataBlock)};
#undef KS7_TECH_SPAN
#undef KS7_COMBI_SPAN
static_assert(sizeof(KS7_POINTCOMBI) % 8 == 0);
constexpr size_t kCombiWords = sizeof(KS7_POINTCOMBI) / 8;
// Whether word w holds a byte no member of kWritten covers.
constexpr bool UnwrittenWord(size_t w) {
    for (size_t b = w * 8; b < w * 8 + 8; ++b) {
        bool covered = false;
        for (const SpanT& s : kWritten) covered = covered || (b >= s.at && b < s.at + s.size);
        if (!covered) return true;
    }
    return false;
}
constexpr size_t kUnwrittenWords = [] {
    size_t n = 0;
    for (size_t w = 0; w < kCombiWords; ++w) n += UnwrittenWord(w);
    return n;
}();
constexpr auto kUnwritten = [] {
    std::array<uint8_t, kUnwrittenWords> at{};
    size_t n = 0;
    for (size_t w = 0; w < kCombiWords; ++w)
        if (UnwrittenWord(w)) at[n++] = uint8_t(w);
    return at;
}();
static_assert(kUnwrittenWords < kCombiWords / 2, "most of the record is written by the take");

// A run's record as a copy of the one before (got, before: not the same) where the take of
// the loaded record then writes it: the words of what it does not write are moved.
template <size_t... I>
[[gnu::always_inline]] inline void CopyUnwritten(KS7_POINTCOMBI& got, const KS7_POINTCOMBI& before,
                                                 std::index_sequence<I...>) {
    auto* const to = reinterpret_cast<uint8_t*>(&got);
    const auto* const from = reinterpret_cast<const uint8_t*>(&before);
    uint64_t w[sizeof...(I)];
    ((std::memcpy(&w[I], from + 8 * kUnwritten[I], 8)), ...);
    ((std::memcpy(to + 8 * kUnwritten[I], &w[I], 8)), ...);
}
[[gnu::always_inline]] inline void CopyUnwritten(KS7_POINTCOMBI& got, const KS7_POINTCOMBI& before) {
    CopyUnwritten(got, before, std::make_index_sequence<kUnwrittenWords>());
}

// A read that delivers nothing: the blocks name no record, table 1 goes back to the
// caller's record (record and pos as the caller gave them), and the answer is 3334 for
// damage met on the way, else 3346.
uint32_t NothingRead(int32_t type, bool damaged, const KS7_DamageWatchT& damage, const KS7_POINTCOMBI& record,
                     const KS7_POSITION& pos) {
    KS7_PROJECT* c = Ctx();
    damaged = damaged || KS7_IsDamageStatus(T1()->lastStatus) || damage.seen();
    for (int32_t pt : kPointTypes) c->positions[pt].recNo = 0;
    RestorePoint(type, record, &pos);
    return damaged ? KS7_RC_INVALID : KS7_RC_NO_RECORD;
}

// A read that delivered record recNo along key: the blocks of the three types and their
// read keys change together, the key value into each, and pos names the record. entry
// (may be null): the point-id entry of key 1 or 5 the step stood on, for a record with a
// technical part (its key text: the id part with the technical part's classes, zeros
// behind), which is key 1's value; key 5's value keeps the id's bytes behind its text,
// which are taken from the record. A record without a technical part has its value built
// with classes 0, whatever its key text holds.
void TakePosition(const KS7_POINTCOMBI& record, int32_t type, uint32_t key, uint32_t mode, uint32_t recNo,
                  bool spatial, const uint8_t* entry, KS7_POSITION* pos) {
    KS7_PROJECT* c = Ctx();
    uint8_t* const kv = c->positions[28].key;
    static_assert(sizeof c->positions[28].key == 256);
    if (spatial) {
        std::memset(kv, 0, 256);
        std::memcpy(kv, &recNo, 4);
    } else if (entry) {
        if (entry != kv) KS7_CopyBytes(kv, entry, 256);
        if (key == 5) {
            // Key 5's value keeps the record id's bytes behind the text (PointKeyText).
            constexpr size_t n = KS7_POINT_KEY_SIZE - 1;
            const size_t behind = strnlen(reinterpret_cast<const char*>(kv), n) + 1;
            if (behind < n) std::memcpy(kv + behind, record.abstractPoint.pointId + behind, n - behind);
        }
        KeepIdKeyValue(record, key, kv);
    } else {
        PointKeyValue(record, type, key, kv);
    }
    for (int32_t pt : kPointTypes) {
        KS7_POSITIONBLOCK& b = c->positions[pt];
        b.recNo = recNo;
        b.keyNo = uint16_t(key);
        b.direction = mode;
        if (pt != 28) std::memcpy(b.key, kv, sizeof b.key);
        c->readKeys[pt] = key;
    }
    pos->recNo = recNo;
    pos->keyNo = uint16_t(key);
}

}  // namespace

static_assert(std::is_trivially_destructible_v<KS7_POINTBUFFER> && std::is_trivially_copyable_v<KS7_POINTBUFFER>);

KS7_POINTREADSTATS& KS7_PointReadCounters() {
    static KS7_POINTREADSTATS counters;
    return counters;
}

KS7_PointLoadsC::SlotT* KS7_PointLoadsC::Find(int32_t recNo) {
    const KS7_TABLE* t = T1();
    for (uint32_t i = 0; i < used_; ++i)
        if (At(i).recNo == recNo && At(i).fileGen == t->fileGen && At(i).structVersion == t->structVersion)
            return &At(i);
    return nullptr;
}

const KS7_POINTBUFFER* KS7_PointLoadsC::Decoded(int32_t recNo) {
    const SlotT* slot = recNo >= 0 ? Find(recNo) : nullptr;
    return slot ? &slot->buffer : nullptr;
}

uint16_t KS7_PointLoadsC::Load() {
    const uint16_t* lengths;
    return Load(&lengths);
}

uint16_t KS7_PointLoadsC::Load(const uint16_t** lengths) {
    KS7_TABLE* t = T1();
    KS7_PROJECT* c = Ctx();
    if (const SlotT* slot = t->curRecord >= 0 ? Find(t->curRecord) : nullptr) {
        // The buffer as the load left it; what no load writes stays.
        const uint32_t techPointKey = c->point.techPointKey;
        c->point = slot->buffer;
        c->point.techPointKey = techPointKey;
        *lengths = slot->lengths;
        // Reached again, through an entry that may name it wrongly (a record-number byte
        // changed into another record's): the check of a read.
        return KS7_KeptRecordHoldsEntryKey(28);
    }
    if (run_) {
        std::memset(unkept_, 0, sizeof unkept_);
        *lengths = unkept_;
        return run_->Load(unkept_);
    }
    uint16_t loaded[KS7_MEMBER_ROWS_MAX] = {};
    const uint16_t r = KS7_LoadRecordFields(28, loaded);
    if (r != 0) return r;
    SlotT* slot = used_ < kSlots ? new (&At(used_++)) SlotT : &At(next_++ % kSlots);
    ++KS7_PointReadCounters().loadsKept;
    slot->recNo = t->curRecord;
    slot->fileGen = t->fileGen;
    slot->structVersion = t->structVersion;
    std::memcpy(slot->lengths, loaded, sizeof loaded);
    slot->buffer = c->point;
    *lengths = slot->lengths;
    return 0;
}

void KS7_PointLoadsC::NoteEntry(int32_t key, const KS7_TABLE& t) {
    if (!IdKey(uint32_t(key))) return;   // the keys whose entry gives a read its key value
    entryKey_ = key;
    entryRecNo_ = t.curRecord;
    KS7_CopyBytes(entry_[entryAt_], t.keyBuf, sizeof entry_[entryAt_]);   // the C library's copy of 256 bytes
}

uint16_t KS7_PointLoadsC::LoadWithMembers() {
    const uint16_t* lengths = nullptr;
    if (const uint16_t r = Load(&lengths)) return r;
    return KS7_LoadRecordMembers(28, lengths);
}

uint16_t KS7_StepPointOfType(int32_t mode, int32_t type, KS7_PointLoadsC* loads) {
    uint16_t r = KS7_StepRecordOfType(T1(), mode, 28);
    if (r != 0) return r;
    KS7_TABLE* t = T1();
    const int32_t key = int32_t(Ctx()->readKeys[28]);
    if (loads) loads->NoteEntry(key, *t);
    const uint16_t bit = Bit(type);
    if (!bit) return 0;
    const int32_t step = mode == 1 || mode == 3 ? 1 : 2;
    for (;;) {
        // The load reads through the record-number index, which leaves its empty key in
        // the key buffer; the entry's key text is kept for the id and class tests.
        uint8_t entry[sizeof t->keyBuf];
        std::memcpy(entry, t->keyBuf, sizeof entry);
        const uint16_t loaded = loads ? loads->Load() : KS7_LoadRecordBuffer(nullptr, 28, 0);
        std::memcpy(t->keyBuf, entry, sizeof entry);
        if (loaded != 0) return KS7_RC_NO_RECORD;
        if (Ctx()->point.flags & bit) return 0;
        if (KS7_TblStep(t, key, step) != 0) return KS7_RC_NO_RECORD;
        if (loads) loads->NoteEntry(key, *t);
    }
}

namespace {

// KS7_StepPointOfType forward for combined points (whose records carry no type tag to
// test: every entry is one of them), passing the entries pass takes on the key text
// (KS7_TblStepPassing, on across the leaves): *passedLast as there.
[[gnu::always_inline]] inline uint16_t StepPointPassing(KS7_PointLoadsC& loads,
                                                        bool (*pass)(void*, const uint8_t*, int32_t), void* ctx,
                                                        bool* passedLast, const KS7_PASSTAILS* tails = nullptr,
                                                        bool inRead = false) {
    KS7_TABLE* t = T1();
    const int32_t key = int32_t(Ctx()->readKeys[28]);
    if (KS7_TblStepPassing(t, key, pass, ctx, passedLast, tails, inRead, true) != 0) return KS7_RC_RECORD_NOT_FOUND;
    loads.NoteEntry(key, *t);
    return 0;
}

// The plain walk: the next or previous point from the caller's record along a key, with
// the point filter off (no id range, main point, class choice or test, so that no record
// met is refused and the scan limit has nothing to count).
bool PlainWalk(const KS7_PROJECT& c, const KS7_POSITION& pos, uint32_t mode) {
    return (mode == 1 || mode == 2) && pos.recNo != 0 && pos.keyNo != KS7_KEY_SPATIAL &&
           c.filters.readOption[7] == 0;
}

// Whether no other process can write table 1 while it is open: a run read ahead then
// stays what the walk's reads would deliver until this process writes the table.
bool RunsHold(const KS7_TABLE& t) { return t.mode == 'E' || t.soleWriter; }

// The run behind a plain walk's read of a combined point (first, table 1 on it along key):
// the records stepped to and loaded as the walk's next reads would, in one bracket of the
// table, each into a copy of the one before (what no transfer writes stays as the walk
// leaves it). A record that does not step or load ends the run. The context's blocks then
// name the run's last record (the first's when the run is empty: they are left to the read).
class RunReaderC final : public KS7_RecordRunI {
public:
    RunReaderC(const KS7_POINTCOMBI& first, uint32_t key, KS7_POINTRUN& run) : before_(&first), key_(key), run_(run) {}

    bool Take(const uint16_t* lengths) override {
        // A record without a stored member (the most) has nothing more to load: the lengths
        // are tested here as one word, without the call that would find so.
        static_assert(KS7_MEMBER_ROWS_MAX * sizeof(uint16_t) == sizeof(uint64_t));
        uint64_t stored;
        std::memcpy(&stored, lengths, sizeof stored);
        if (stored != 0)
            if (const uint16_t loaded = KS7_LoadRecordMembers(28, lengths); loaded != 0) {
                Stopped(loaded);
                return false;
            }
        KS7_POINTCOMBI& got = run_.records[run_.count];
        if (&got != before_) CopyUnwritten(got, *before_);
        TakeLoadedPoint(28, got);
        run_.positions[run_.count] = KS7_POSITION{uint32_t(T1()->curRecord), uint16_t(key_)};
        before_ = &got;
        ++KS7_PointReadCounters().runReads;
        blockBytes_ += got.techPoint.dataBlockLength;
        return ++run_.count < run_.capacity && blockBytes_ < KS7_RUN_BLOCK_BYTES;
    }
    uint64_t BlockBytes() const { return blockBytes_; }
    // The point-id entries the steps stand on, by turns: the last record's is kept while
    // the step behind it writes the other.
    uint8_t* EntryKey() override { return key_ == 1 ? entries_[run_.count & 1] : nullptr; }
    void Stopped(uint16_t status) override { stop_ = status; }
    const uint8_t* LastEntry() const { return entries_[(run_.count - 1) & 1]; }
    uint16_t Stop() const { return stop_; }

private:
    const KS7_POINTCOMBI* before_;
    uint32_t key_;
    KS7_POINTRUN& run_;
    uint16_t stop_ = 0;
    uint64_t blockBytes_ = 0;
    uint8_t entries_[2][sizeof KS7_TABLE::keyBuf];
};

// A run that ended at a record its walk's next read would meet and fail on: the walk's read
// from the run's last record (after), along key in mode, while the table stays as the run
// read it. The run's steps left the table's cursor on that record, so that read finds its
// own record again from the tree; where damage keeps the tree from finding it (a read one by
// one goes on from the cursor and meets the damage), the read answers as the step would have.
struct RunStopT {
    const KS7_PROJECT* context = nullptr;
    uint32_t after = 0, key = 0, mode = 0;
    uint16_t status = 0;
    KS7_POINTRUN read;   // the run, for its stamp of the table (KS7_PointRunHolds)
};
thread_local RunStopT g_runStop;

void NoteRunBlockBytes(uint64_t bytes) {
    uint64_t& most = KS7_PointReadCounters().runBlockBytesMost;
    most = std::max(most, bytes);
}

// Whether table 1 is still as the run read it: the same open, update counter and structure.
bool TableAsRunRead(const KS7_TABLE& t, const KS7_POINTRUN& run) { return KS7_TblStampHolds(t, run.stamp); }

// The stop the walk's read from pos in mode meets (status 0: none); taken once.
uint16_t TakeRunStop(const KS7_POSITION& pos, uint32_t mode) {
    if (g_runStop.status == 0) return 0;
    const RunStopT s = g_runStop;
    g_runStop = {};
    const bool holds = s.context == Ctx() && s.after == pos.recNo && s.key == pos.keyNo && s.mode == mode &&
                       TableAsRunRead(*T1(), s.read);
    return holds ? s.status : uint16_t(0);
}

void ReadRun(const KS7_POINTCOMBI& first, uint32_t firstRecNo, uint32_t key, uint32_t mode, KS7_POINTRUN& run) {
    KS7_TABLE* t = T1();
    run.count = 0;
    if (!run.records || !run.positions || run.capacity == 0 || !RunsHold(*t)) return;
    run.stamp = KS7_TblStampOf(*t);
    RunReaderC reader(first, key, run);
    if (KS7_StepAndLoadRecordRun(28, int32_t(key), int32_t(mode), reader) != 0) {
        // Not read as the reads one by one would have been: dropped.
        for (uint32_t i = 0; i < run.count; ++i) FreeTech(run.records[i]);
        run.count = 0;
    } else if (reader.Stop() != 0) {
        g_runStop = RunStopT{Ctx(), run.count ? run.positions[run.count - 1].recNo : firstRecNo, key, mode,
                             reader.Stop(), run};
    }
    NoteRunBlockBytes(reader.BlockBytes());
    if (run.count == 0) return;
    const uint32_t last = run.count - 1;
    const KS7_POINTCOMBI& r = run.records[last];
    TakePosition(r, 28, key, mode, run.positions[last].recNo, false,
                 key == 1 && (r.abstractPoint.flags & KS7_POINT_TECHNICAL) ? reader.LastEntry() : nullptr,
                 &run.positions[last]);
}

// The plain walk's read: the caller's record and position are written only once the next
// record is loaded, so a read that meets the end or damage gives nothing back but the point
// buffer (saved before the first load). A combined point (type 28) takes every record: its
// step loads nothing, and its one load is not kept for a second look.
uint32_t ReadPlainWalk(int32_t type, KS7_POINTCOMBI* record, KS7_POSITION* pos, uint32_t mode, KS7_POINTRUN* run) {
    KS7_PROJECT* c = Ctx();
    KS7_TABLE* t = &c->tables[1];
    ++KS7_PointReadCounters().plainWalks;
    const KS7_DamageWatchT damage;
    t->lastStatus = 0;
    const uint16_t stop = TakeRunStop(*pos, mode);
    if (RestorePoint(type, *record, pos) != 0)
        return NothingRead(type, stop == KS7_RC_INVALID, damage, *record, *pos);
    const uint32_t key = c->readKeys[28];
    const KS7_POINTBUFFER keptBuffer = c->point;
    auto fail = [&](bool damaged) {
        c->point = keptBuffer;
        return NothingRead(type, damaged, damage, *record, *pos);
    };
    const uint8_t* entry = nullptr;
    uint16_t loaded;
    if (type == 28) {
        // One read of the table steps along the key and decodes the record the step
        // delivered (a record-number entry is the record: decoded where the step found it).
        // The point-id entry's key is the value the read gives key 1: it goes into the
        // combined record's block as the step leaves it, before the load replaces the key
        // buffer.
        uint16_t lengths[KS7_MEMBER_ROWS_MAX] = {};
        bool stepped;
        uint8_t* const entryKey = key == 1 ? c->positions[28].key : nullptr;
        static_assert(sizeof c->positions[28].key == sizeof t->keyBuf);
        loaded = KS7_StepAndLoadRecordFields(28, int32_t(key), int32_t(mode), lengths, &stepped, entryKey);
        if (!stepped) return fail(false);
        entry = entryKey;
        if (loaded == 0) loaded = KS7_LoadRecordMembers(28, lengths);
    } else {
        // The type test loads the records it passes; the one taken is not decoded again.
        KS7_PointLoadsC loads;
        if (KS7_StepPointOfType(int32_t(mode), type, &loads) != 0) return fail(false);
        loaded = type == 6 ? loads.Load() : loads.LoadWithMembers();
        if (loaded == 0 && key == 1 && (c->point.flags & KS7_POINT_TECHNICAL)) {
            // Copied out of the loads, which end with this scope.
            if (const uint8_t* noted = loads.EntryOf(1, t->curRecord)) {
                KS7_CopyBytes(c->positions[28].key, noted, sizeof c->positions[28].key);
                entry = c->positions[28].key;
            }
        }
    }
    if (loaded != 0) return fail(loaded == KS7_RC_INVALID);
    TakeLoadedPoint(type, *record);
    const auto recNo = uint32_t(t->curRecord);
    if (run && type == 28) ReadRun(*record, recNo, key, mode, *run);
    if (run && run->count) {
        *pos = KS7_POSITION{recNo, uint16_t(key)};   // the run's last record has the blocks
        return 0;
    }
    TakePosition(*record, type, key, mode, recNo, false,
                 (record->abstractPoint.flags & KS7_POINT_TECHNICAL) ? entry : nullptr, pos);
    return 0;
}

}  // namespace

namespace {

// KS7_ReadPoint, with the run a plain walk of combined points reads ahead (may be null) and
// the records the caller decoded before in this read (given, may be null), which are not
// decoded again.
uint32_t ReadPoint(int32_t type, uint16_t handle, KS7_POINTCOMBI* record, KS7_POSITION* pos, uint32_t mode,
                   uint32_t scanLimit, KS7_POINTRUN* run, KS7_PointLoadsC* given = nullptr) {
    if (run) run->count = 0, run->classRun = 0;
    if (type != 6 && type != 7 && type != 28) return KS7_RC_BAD_PARAM;
    if (!record || !pos) return KS7_RC_NULL;
    if (mode > 4) return KS7_RC_BAD_PARAM;
    uint16_t sel = KS7_SelectProject(handle);
    if (sel != 0) return sel;
    KS7_PROJECT* c = Ctx();
    // A class run read before is settled: its project's class memory as the records taken of
    // it left it.
    SettleClassRun();
    // Registered once per open, and table 1 open: a walk's reads find both so and go on.
    if (c->versionRegistered[28] != 1) KS7_RegisterTypeVersion(28);
    if (c->tables[1].state != 'O')
        if (uint16_t open = KS7_OpenTableForLookup(1, KS7_RC_NO_RECORD)) return open;
    if (PlainWalk(*c, *pos, mode)) return ReadPlainWalk(type, record, pos, mode, run);
    KS7_TABLE* t = T1();
    const KS7_POINTCOMBI kept = *record;
    const KS7_POSITION keptPos = *pos;
    const KS7_POINTBUFFER keptBuffer = c->point;
    // A record or index block that does not decode ends the read as damage (3334), never as
    // the end of the points: a damaged table must not read as a short one.
    bool damaged = false;
    const KS7_DamageWatchT damage;
    t->lastStatus = 0;
    auto fail = [&]() -> uint32_t {
        if (mode == 1 || mode == 2) c->point = keptBuffer;
        *record = kept;
        *pos = keptPos;
        return NothingRead(type, damaged, damage, kept, keptPos);
    };
    const bool spatial = pos->keyNo == KS7_KEY_SPATIAL;
    if (spatial) {
        for (int32_t pt : kPointTypes) c->readKeys[pt] = KS7_KEY_SPATIAL;
    } else if (RestorePoint(type, *record, pos) != 0) {
        return fail();
    }
    const uint32_t key = c->readKeys[28];
    const KS7_POINTFILTER& f = c->filters.point;
    const bool optionOn = c->filters.readOption[7] != 0;
    const bool idRange = optionOn && f.idRangeMode == 1 && f.idPointer && IdKey(key);
    // The main-point flag: a point id is read once, as its main record.
    const bool mainPoint = optionOn && f.mainPointOnly && type != 6;
    // Along the point-id keys the class lists choose the technical points on the key text
    // (id, class A, class B) before any is loaded: a record is taken when both lists accept
    // its classes. With an inclusion list on class A (mode 1) a point id gives at most one
    // record per listed value: a class-A value already delivered for the id is passed, so
    // an id yields n records of n different values at most.
    const bool classChoice = optionOn && !f.mainPointOnly && (type == 7 || type == 28) && IdKey(key) &&
                             (f.classACount != 0 || f.classBCount != 0);
    const bool onePerClass = classChoice && f.classAMode == 1 && f.classACount != 0;
    // A choice on the key text passes most records unread: the steps ask memory for none ahead.
    struct PassingT {
        KS7_TABLE* t;
        uint8_t was;
        ~PassingT() { t->stepsPassRecords = was; }
    } passing{t, t->stepsPassRecords};
    t->stepsPassRecords = classChoice;
    // Looked up only where the choice needs it; a read from an end starts anew.
    ClassChoiceT choice{c};
    if (mode == 3 || mode == 4) {
        if (auto it = g_classesSeen.find(c); it != g_classesSeen.end()) it->second = ClassesSeenT{};
    } else if (onePerClass && (mode == 1 || mode == 2) && pos->recNo != 0) {
        ClassesSeenT& seen = choice.Seen();
        if (seen.recNo != pos->recNo || seen.key != key || seen.fileGen != t->fileGen) {
            // The caller's key value (the position block's, as the restore left it).
            uint8_t classA = 0, classB = 0;
            const uint8_t* value = c->positions[28].key;
            const size_t idLength = ClassesOfEntry(value, &classB, &classA);
            seen = ClassesSeenT{};
            seen.For(std::string_view(reinterpret_cast<const char*>(value), idLength));
            seen.recNo = pos->recNo;
            seen.key = key;
            seen.fileGen = t->fileGen;
            seen.classA.set(classA);
        }
    }
    // The chosen class A taken for its id, in the memory of the record recNo of this key and open.
    auto TakeSeen = [&](uint32_t recNo) __attribute__((always_inline)) {
        ClassesSeenT& seen = choice.Seen();
        seen.classA[choice.chosenClassA] = true;   // a byte: within the bits, no check
        seen.recNo = recNo;
        seen.key = key;
        seen.fileGen = t->fileGen;
    };
    // The class lists' verdict on each value met, tested once per read (the block stays as
    // it is while the read runs, and a scan meets few values): two bits a value (tested,
    // refused), which a read clears in a few words.
    struct VerdictsT {
        uint64_t tested[4] = {}, refused[4] = {};
    } verdictA, verdictB;
    auto refusedBy = [](VerdictsT& verdicts, uint8_t value, uint16_t (*test)(uint8_t)) {
        const uint64_t bit = uint64_t(1) << (value & 63);
        uint64_t& tested = verdicts.tested[value >> 6];
        uint64_t& refused = verdicts.refused[value >> 6];
        if (!(tested & bit)) {
            tested |= bit;
            if (test(value) != 0) refused |= bit;
            ++KS7_PointReadCounters().classListTests;
        }
        return (refused & bit) != 0;
    };
    // Whether the class lists refuse the classes of a key text as the key buffer holds it
    // (kClassTextBytes bytes of it read); *classA, *classB and *idLength as ClassesOfEntry
    // gives them.
    auto ListsRefuse = [&](const uint8_t* key, uint8_t* classA, uint8_t* classB, size_t* idLength) {
        *idLength = ClassesOfEntry(key, classB, classA);
        ++KS7_PointReadCounters().classTextsJudged;
        return refusedBy(verdictA, *classA, KS7_TestPointClassA) || refusedBy(verdictB, *classB, KS7_TestPointClassB);
    };
    // key: the key text as the key buffer holds it (kClassTextBytes bytes of it read).
    auto ClassesRejected = [&](const uint8_t* key) {
        uint8_t classA = 0, classB = 0;
        size_t idLength = 0;
        if (ListsRefuse(key, &classA, &classB, &idLength)) return true;
        return onePerClass && choice.Delivered(key, idLength, classA);
    };
    const uint64_t budget = scanLimit ? uint64_t(scanLimit) * 100 : 0;
    uint64_t passes = 0;
    // The parts of the block the records are tested against (the block stays as it is).
    const KS7_POINTTESTS tests = KS7_PointTestsOf();
    KS7_POINTTESTS testsOfTaken = tests;   // of a record taken on its key text (examine's judged)
    uint32_t status = 0;
    // Every record this read decodes, decoded once.
    KS7_PointLoadsC own;
    KS7_PointLoadsC& loads = given ? *given : own;
    // Where examine builds the record and what it gives back for one not accepted: the
    // caller's record, or in a class run the run's next record and the one before it.
    KS7_POINTCOMBI* out = record;
    const KS7_POINTCOMBI* keptRecord = &kept;
    // Loads the current record into the caller's combined record and tests it: 0 accepted
    // (in *record), 3347 rejected, 3346 the load failed. The record is built where the
    // caller gets it; a record not accepted gives the caller's back (kept: *record holds
    // it until the one accepted). judged: the record was taken on a key text of classes
    // the lists accepted (testsOfTaken names them), which a record of those classes is not
    // tested on again.
    auto examine = [&](bool judged = false) -> uint16_t {
        // An abstract point has no member: its record's block is not loaded.
        if (const uint16_t loaded = type == 6 ? loads.Load() : loads.LoadWithMembers()) {
            damaged = damaged || loaded == KS7_RC_INVALID;
            return KS7_RC_NO_RECORD;
        }
        KS7_POINTCOMBI& got = *out;
        auto refused = [&](uint16_t code) {
            FreeTech(got);
            got = *keptRecord;
            return code;
        };
        TakeLoadedPoint(type, got);
        uint16_t test = KS7_TestPointCoord(type, got, judged ? testsOfTaken : tests);
        if (test == KS7_RC_INVALID) {
            // Codes that cannot be read: the point is neither passed nor rejected.
            damaged = true;
            return refused(KS7_RC_NO_RECORD);
        }
        const bool limit = test != 0 && budget && ++passes > budget;
        if (test == 0 || limit) {
            if (limit) status = KS7_RC_SCAN_LIMIT;
            return uint16_t(0);
        }
        return refused(KS7_RC_RECORD_NOT_FOUND);
    };
    bool seenTaken = false;   // the delivered record's class A is taken for its id already
    // Set by a class run that stayed empty: the delivered record's number and entry (else the
    // table's current ones).
    bool runTried = false;
    uint32_t deliveredRecNo = 0;
    uint8_t firstEntry[sizeof t->keyBuf];
    const uint8_t* delivered = nullptr;
    KS7_SPATIALWALK walk;
    if (spatial) {
        // The results of the position's group of searches, one record per result.
        if (!walk.Start(*pos)) return fail();
        for (bool restart = mode == 3;; restart = false) {
            uint32_t item = 0;
            int32_t kind = 0;
            if (walk.Next(restart, &item, &kind) != 0) return fail();
            if (item > uint32_t(INT32_MAX) || KS7_PutOnRecord(t, int32_t(item)) != 0) return fail();
            const uint16_t r = examine();
            if (r == KS7_RC_NO_RECORD) return fail();
            if (r == 0) break;
            if (mode == 0) return fail();
        }
    } else {
        const int32_t skip = mode == 3 ? 1 : mode == 4 ? 2 : int32_t(mode);
        // Forward with a class choice only (no id range to stay in, records of one type), the
        // entries rejected on their key text are passed within the step, each judged once as
        // the loop judges it: a rejection that the scan limit does not take is passed.
        const KS7_RECORDTYPE* combined = KS7_RecordType(28);
        const bool untagged = !combined || combined->tag == KS7_NO_TAG || combined->tag == 0;
        const bool passAlong =
            classChoice && !mainPoint && skip == 1 && type == 28 && !(idRange && f.idRangeCheck == 0) && untagged;
        // The class texts the lists refused, by their bytes from the line feed: an entry whose
        // text is one of them is passed on those bytes alone (the classes are theirs, and the
        // verdicts the lists'), without a copy of its key, a parse or a verdict lookup. Most
        // entries a class walk meets are such.
        PassTailT passTail;
        // The step hands over the entries' keys where they lie: a text whose tail the lists
        // judged before is judged on the tail (PassTailT); any other is judged from a copy of
        // its first bytes with zeros behind, as the key buffer would hold them.
        auto judgeText = [&](const uint8_t* key, int32_t ks, uint64_t tail, bool keyed) {
            if (const uint8_t* known = keyed ? passTail.acceptedTails.Find(tail) : nullptr)
                return passTail.Accepted(key, size_t(ks - KS7_PassTailSize(tail)), known[0], known[1]);
            uint8_t text[kClassTextBytes];
            const uint8_t* judged = key;
            if (key != t->keyBuf) {
                std::memset(text, 0, sizeof text);
                const size_t n = ks > 0 ? std::min(size_t(ks), sizeof text) : 0;
                if (n >= 8 && n <= 16) {
                    // Most key texts: two words that overlap, read within the key's bytes.
                    std::memcpy(text, key, 8);
                    std::memcpy(text + n - 8, key + n - 8, 8);
                } else {
                    std::memcpy(text, key, n);
                }
                judged = text;
            }
            uint8_t classA = 0, classB = 0;
            size_t idLength = 0;
            if (!ListsRefuse(judged, &classA, &classB, &idLength)) {
                if (keyed) passTail.acceptedTails.Add(tail, classA, classB);
                // Passed only when the id delivered the value already (ClassesRejected).
                return passTail.Accepted(judged, idLength, classA, classB);
            }
            if (keyed) passTail.refused->Add(tail);
            return passTail.Passed();
        };
        passTail.onePerClass = onePerClass;
        passTail.choice = &choice;
        passTail.refused = &g_refusedTails.For(c->filters);
        passTail.keyBuf = t->keyBuf;
        passTail.budget = budget;
        passTail.passes = &passes;
        passTail.judgeCtx = &judgeText;
        passTail.judge = [](void* ctx, const uint8_t* key, int32_t ks, uint64_t tail, bool keyed) {
            return (*static_cast<decltype(judgeText)*>(ctx))(key, ks, tail, keyed);
        };
        passTail.onSight =
            KS7_PASSTAILS{passTail.refused->sight, &passTail.refused->used, uint8_t('\n'), budget, &passes,
                          &passTail.refused->version};
        // examine of the entry the judge took on its key text, of the classes it took.
        const auto examineTaken = [&] {
            testsOfTaken.classA = passTail.takenA;
            testsOfTaken.classB = passTail.takenB;
            return examine(true);
        };
        bool passedLast = false;   // the entry the walk stands on was passed by the step
        if ((mode == 3 || mode == 4) && idRange) {
            int32_t s = KS7_TblFind(t, int32_t(key), f.idPointer, 'N', 3);
            if (s != 0 && s != KS7_FOUND_GREATER_KEY) return fail();
            if (!CurrentIdIs(f.idPointer)) return fail();
            if (mode == 4) {
                while (KS7_TblStep(t, int32_t(key), 1) == 0 && CurrentIdIs(f.idPointer)) {
                }
                if (KS7_TblStep(t, int32_t(key), 2) != 0 || !CurrentIdIs(f.idPointer)) return fail();
            }
            if (Bit(type) && (loads.Load() != 0 || !(c->point.flags & Bit(type))) &&
                KS7_StepPointOfType(mode == 3 ? 1 : 2, type, &loads) != 0)
                return fail();
        } else if (mode == 0) {
            if (t->curRecord < 0) return fail();
        } else if (mainPoint && IdKey(key) && (mode == 1 || mode == 2)) {
            // The caller's point id was read: its other records are not main records.
            if (KS7_StepPointOfType(int32_t(mode), type, &loads) != 0) return fail();
            // The id read last: the caller's, or for a technical point (which carries none)
            // the key text its position block kept.
            char previous[KS7_POINT_KEY_SIZE] = {};
            if (type == 7)
                std::memcpy(previous, c->positions[28].key, sizeof previous - 1);
            else
                std::memcpy(previous, kept.abstractPoint.pointId,
                            std::min(sizeof previous, sizeof kept.abstractPoint.pointId) - 1);
            previous[KS7_StrLenToNewline(previous)] = 0;
            while (CurrentIdIs(previous))
                if (KS7_StepPointOfType(int32_t(mode), type, &loads) != 0) return fail();
        } else if (passAlong && mode == 1) {
            // The read's first step passes the rejected entries too, as the loop's steps do.
            if (StepPointPassing(loads, &PassTailT::Pass, &passTail, &passedLast, &passTail.onSight) != 0) return fail();
        } else if (KS7_StepPointOfType(int32_t(mode), type, &loads) != 0) {
            return fail();
        }
        // With an id range the read stays within the records of the pattern's id.
        if (idRange && f.idRangeCheck == 0 && !CurrentIdIs(f.idPointer)) return fail();
        for (;;) {
            uint16_t r;
            if (passedLast) {
                r = KS7_RC_RECORD_NOT_FOUND;
            } else if (mainPoint) {
                // One record per point id: the id's main record (its best point).
                char id[KS7_POINT_KEY_SIZE] = {};
                int32_t holder = -1;   // the record the id was read from, whose entry the id's must hold
                if (IdKey(key)) {
                    std::memcpy(id, t->keyBuf, sizeof id - 1);
                    id[KS7_StrLenToNewline(id)] = 0;
                } else if (const uint16_t loaded = loads.Load(); loaded == 0) {
                    std::memcpy(id, c->point.pointKeyText, sizeof id - 1);
                    id[KS7_StrLenToNewline(id)] = 0;
                    holder = t->curRecord;   // its key text is its entry of key 1
                } else if (loaded == KS7_RC_INVALID) {
                    damaged = true;
                    return fail();
                }
                KS7_POINTCOMBI best;
                const int32_t here = t->curRecord;
                const uint16_t bestRead =
                    id[0] ? KS7_ReadBestPoint(handle, id, &best, &loads, holder) : uint16_t(KS7_RC_RECORD_NOT_FOUND);
                if (bestRead == KS7_RC_INVALID) {
                    damaged = true;
                    return fail();
                }
                const bool found = bestRead == 0;
                if (found && IdKey(key)) {
                    // Delivered from its own record; the id's other entries are passed.
                    if (KS7_PutOnRecord(t, int32_t(best.abstractPoint.key)) != 0) return fail();
                    r = examine();
                } else if (found && int32_t(best.abstractPoint.key) == here) {
                    r = examine();
                } else {
                    r = KS7_RC_RECORD_NOT_FOUND;
                    if (!found && IdKey(key)) {
                        if (skip == 0) return fail();
                        while (CurrentIdIs(id))
                            if (KS7_StepPointOfType(skip, type, &loads) != 0) return fail();
                        continue;
                    }
                }
            } else if (passAlong && passTail.accepted) {
                // The step stands on the entry its judge took on the key text, as the test
                // below would take it.
                passTail.accepted = false;
                r = examineTaken();
            } else if (classChoice && ClassesRejected(t->keyBuf)) {
                // Rejected on the key text: loaded only when it is the one the scan limit
                // hands out.
                r = budget && passes + 1 > budget ? examine() : (++passes, uint16_t(KS7_RC_RECORD_NOT_FOUND));
            } else {
                r = examine();
            }
            if (r == KS7_RC_NO_RECORD) return fail();
            if (r == 0) break;
            if (passAlong) {
                if (StepPointPassing(loads, &PassTailT::Pass, &passTail, &passedLast, &passTail.onSight) != 0) return fail();
            } else if (skip == 0 || KS7_StepPointOfType(skip, type, &loads) != 0) {
                return fail();
            }
            if (idRange && f.idRangeCheck == 0 && !CurrentIdIs(f.idPointer)) return fail();
        }
        // A class walk forward reads the run behind the record delivered: the records its
        // next reads would deliver, each as the read from the one before would (a budget of
        // its own, the record before given back for one not accepted), until the run is full
        // or a read would not end in a record delivered without a word. That read is left to
        // the walk: the point buffer and class memory go back to what the run's last record
        // left, and the walk's own read from it meets what stopped the run.
        if (run && passAlong && mode == 1 && !idRange && status == 0 && run->records && run->positions &&
            run->capacity && RunsHold(*t) && BlockOfValues(f)) {
            seenTaken = true;
            ClassRunT& cr = g_classRun;
            if (onePerClass) {
                TakeSeen(uint32_t(t->curRecord));
                cr.Begin(choice.Seen(), run->capacity, key, t->fileGen);
            }
            run->stamp = KS7_TblStampOf(*t);
            const auto firstRecNo = uint32_t(t->curRecord);
            // The delivered record's entry, for its position should the run stay empty (its
            // steps move the table on).
            if (const uint8_t* noted = (c->point.flags & KS7_POINT_TECHNICAL) ? loads.EntryOf(int32_t(key), t->curRecord)
                                                                             : nullptr) {
                KS7_CopyBytes(firstEntry, noted, sizeof firstEntry);
                delivered = firstEntry;
            }
            deliveredRecNo = firstRecNo;
            runTried = true;
            // The last record's entry, kept in the loads (KeepEntry).
            const uint8_t* lastEntry = nullptr;
            uint64_t blockBytes = 0;
            uint32_t n = 0;
            // The run's steps and loads within one read bracket of the table, where no other
            // process writes it; each record of the run is loaded once, after those the read kept.
            const bool inRead = t->mode == 'E' && KS7_TblBeginStepReads(t);
            KS7_FieldLoadsC runLoads(28, inRead);
            // The loads leave the run and the bracket closes on every way out of it, an
            // exception (an allocation of the classes seen) too.
            struct RunEndT {
                KS7_PointLoadsC& loads;
                KS7_TABLE* t;   // the table whose bracket the run holds (null: none)
                void End() {
                    loads.InRun(nullptr);
                    if (t) KS7_TblEndRead(std::exchange(t, nullptr));
                }
                ~RunEndT() { End(); }
            } runEnd{loads, inRead ? t : nullptr};
            loads.InRun(&runLoads);
            // The point buffer as the record before left it, to go back to where the run stops.
            KS7_POINTBUFFER bufferBefore;
            for (const KS7_POINTCOMBI* before = record; n < run->capacity && blockBytes < KS7_RUN_BLOCK_BYTES; ++n) {
                // A record the walk does not accept is the one before again, whole (examine).
                KS7_POINTCOMBI& got = run->records[n];
                if (&got != before) CopyUnwritten(got, *before);
                out = &got;
                keptRecord = before;
                KS7_CopyBytes(&bufferBefore, &c->point, sizeof bufferBefore);
                passes = 0;
                choice.chosenClassA = 0;
                passTail.accepted = false;
                bool read =
                    StepPointPassing(loads, &PassTailT::Pass, &passTail, &passedLast, &passTail.onSight, inRead) == 0;
                while (read) {
                    uint16_t r;
                    if (passedLast) {
                        r = KS7_RC_RECORD_NOT_FOUND;
                    } else if (passTail.accepted) {
                        passTail.accepted = false;
                        r = examineTaken();
                    } else if (ClassesRejected(t->keyBuf)) {
                        r = budget && passes + 1 > budget ? examine() : (++passes, uint16_t(KS7_RC_RECORD_NOT_FOUND));
                    } else {
                        r = examine();
                    }
                    if (r == 0) break;
                    read = r != KS7_RC_NO_RECORD &&
                           StepPointPassing(loads, &PassTailT::Pass, &passTail, &passedLast, &passTail.onSight,
                                            inRead) == 0;
                }
                if (!read || status != 0) {
                    if (read) FreeTech(got);   // delivered at the scan limit: left to the walk's read
                    status = 0;
                    c->point = bufferBefore;
                    if (onePerClass) choice.Seen() = cr.SeenAfter(n);
                    break;
                }
                if (onePerClass) {
                    TakeSeen(uint32_t(t->curRecord));
                    cr.Note(n + 1, choice.Seen(), choice.chosenClassA);
                }
                const auto recNo = uint32_t(t->curRecord);
                run->positions[n] = KS7_POSITION{recNo, uint16_t(key)};
                lastEntry = (c->point.flags & KS7_POINT_TECHNICAL) ? loads.KeepEntry(int32_t(key), t->curRecord) : nullptr;
                ++KS7_PointReadCounters().classRunReads;
                blockBytes += got.techPoint.dataBlockLength;
                before = &got;
            }
            // A failure within the bracket ended the run before the record that met it, which
            // the walk's own read from the run's last record meets again in a bracket of its own.
            runEnd.End();
            NoteRunBlockBytes(blockBytes);
            run->count = n;
            if (n != 0) {
                cr.serial = ++g_classRunSerials;
                cr.context = c;
                cr.block = f;
                cr.option = c->filters.readOption[7];
                cr.changes = c->filters.changes;
                cr.onePerClass = onePerClass;
                cr.taken = 0;
                cr.count = n;
                run->classRun = cr.serial;
                TakePosition(run->records[n - 1], type, key, mode, run->positions[n - 1].recNo, false,
                             lastEntry, &run->positions[n - 1]);
                *pos = KS7_POSITION{firstRecNo, uint16_t(key)};   // the run's last record has the blocks
                return 0;
            }
        }
    }
    // The delivered record's class A (from its key text) is now taken for its id.
    if (onePerClass && !seenTaken) TakeSeen(spatial ? 0u : uint32_t(t->curRecord));
    // Success.
    if (runTried) {
        TakePosition(*record, type, key, mode, deliveredRecNo, false, delivered, pos);
        return status;
    }
    const uint32_t recNo = spatial ? walk.Position() : uint32_t(t->curRecord);
    TakePosition(*record, type, key, mode, recNo, spatial,
                 !spatial && IdKey(key) && (c->point.flags & KS7_POINT_TECHNICAL)
                     ? loads.EntryOf(int32_t(key), t->curRecord)
                     : nullptr,
                 pos);
    return status;
}

}  // namespace

uint32_t KS7_ReadPoint(int32_t type, uint16_t handle, KS7_POINTCOMBI* record, KS7_POSITION* pos, uint32_t mode,
                       uint32_t scanLimit) {
    return ReadPoint(type, handle, record, pos, mode, scanLimit, nullptr);
}

uint32_t KS7_ReadPointCombi(uint16_t handle, KS7_POINTCOMBI* record, KS7_POSITION* pos, uint32_t mode,
                            uint32_t scanLimit) {
    return ReadPoint(28, handle, record, pos, mode, scanLimit, nullptr);
}

uint32_t KS7_ReadPointCombiRun(uint16_t handle, KS7_POINTCOMBI* record, KS7_POSITION* pos, uint32_t mode,
                               uint32_t scanLimit, KS7_POINTRUN* run) {
    return ReadPoint(28, handle, record, pos, mode, scanLimit, run);
}

bool KS7_TakeFromPointRun(uint16_t handle, const KS7_POINTRUN& run) {
    if (!KS7_PointRunHolds(handle, run)) return false;
    if (run.classRun == 0) return true;
    ClassRunT& cr = g_classRun;
    const KS7_PROJECT* c = Ctx();
    if (cr.serial != run.classRun || cr.context != c || cr.taken >= cr.count) return false;
    // Filters written since they were compared last are compared again.
    if (c->filters.changes != cr.changes) {
        if (c->filters.readOption[7] != cr.option ||
            std::memcmp(static_cast<const void*>(&c->filters.point), static_cast<const void*>(&cr.block),
                        sizeof cr.block) != 0)
            return false;
        cr.changes = c->filters.changes;
    }
    ++cr.taken;
    return true;
}

// ---------------------------------------------------------------------------------------
namespace {

// Key of a point selector for a type, 0 when the type does not accept it.
uint32_t PointKeyOfSelector(int32_t type, uint32_t selector) {
    switch (selector) {
    case 6: return type == 7 ? 0 : (Ctx()->projectMode == 5 ? 5 : 1);
    case 7: return KS7_KEY_RECORDS;
    case 8: return type == 6 ? 0 : 9;
    case 41: return type == 6 ? 0 : 3;
    case 74: return type == 6 ? 0 : 4;
    default: return 0;
    }
}

}  // namespace

uint32_t KS7_FindPoint(int32_t type, uint16_t handle, KS7_POINTCOMBI* record, KS7_POSITION* pos, uint32_t selector,
                       uint32_t mode, uint32_t scanLimit) {
    if (type != 6 && type != 7 && type != 28) return KS7_RC_BAD_PARAM;
    if (!record || !pos) return KS7_RC_NULL;
    // A point the find cannot reach for damaged bytes is damage (3334), not "no such key".
    const KS7_DamageWatchT damage;
    uint16_t sel = KS7_SelectProject(handle);
    if (sel != 0) return sel;
    KS7_PROJECT* c = Ctx();
    KS7_RegisterTypeVersion(28);
    if (uint16_t open = KS7_OpenTableForLookup(1, KS7_RC_RECORD_NOT_FOUND)) return open;
    KS7_TABLE* t = T1();
    const uint32_t remembered = c->readKeys[28];
    const uint32_t key = PointKeyOfSelector(type, selector);
    if (!key) return KS7_RC_BAD_SELECTOR;
    if (mode < 1 || mode > 5) return KS7_RC_BAD_PARAM;
    if (key == KS7_KEY_SPATIAL) {
        // With the read option on, the spatial search needs an area (or area mode 1);
        // without one the find runs by record number.
        const KS7_POINTFILTER& f = c->filters.point;
        bool anyArea = f.areaMode == 1;
        for (const KS7_AREASLOT& a : f.areas) anyArea = anyArea || a.set;
        if (c->filters.readOption[7] == 0 || anyArea) return KS7_SpatialFind(type, pos);
        return KS7_FindPoint(type, handle, record, pos, 7, mode, scanLimit);
    }
    for (int32_t pt : kPointTypes) c->readKeys[pt] = key;
    pos->keyNo = uint16_t(key);
    auto nothing = [&]() -> uint32_t {
        for (int32_t pt : kPointTypes) c->readKeys[pt] = remembered;
        pos->recNo = 0;
        c->positions[28].recNo = 0;
        return damage.miss(uint32_t(KS7_RC_RECORD_NOT_FOUND));
    };
    char id[49] = {};
    bool loaded = false;   // the point buffer holds the current record
    // The record the type test decodes is the one the read below delivers: decoded once.
    KS7_PointLoadsC loads;
    if (selector == 6) {
        // The caller's id is cut to 48 characters; the stored key is the id, a line feed
        // and the classes, so entries compare on their id part.
        record->abstractPoint.pointId[48] = 0;
        std::memcpy(id, record->abstractPoint.pointId, 48);
        int32_t m = mode == 1 || mode == 5 ? 3 : int32_t(mode);
        int32_t s = KS7_TblFind(t, int32_t(key), id, 'N', m);
        auto onId = [&] { return s >= 0 && std::strchr(reinterpret_cast<char*>(t->keyBuf), '\n') && CurrentIdIs(id); };
        if (mode == 5 && !onId()) s = KS7_TblFind(t, int32_t(key), id, 'N', 4);
        if (mode == 2)
            while (s >= 0 && CurrentIdIs(id)) s = KS7_TblStep(t, int32_t(key), 1);
        if (s < 0 || !std::strchr(reinterpret_cast<char*>(t->keyBuf), '\n')) return nothing();
        if (mode == 1 && !CurrentIdIs(id)) return nothing();
    } else if (key == KS7_KEY_RECORDS) {
        uint32_t recNo = type == 7 ? record->techPoint.key : record->abstractPoint.key;
        if (recNo > uint32_t(INT32_MAX) || KS7_PutOnRecord(t, int32_t(recNo)) != 0 || loads.Load() != 0)
            return nothing();
        loaded = true;
    } else {
        uint8_t kv[256];
        if (!PointKeyValue(*record, type, key, kv)) return nothing();
        if (KS7_TblFind(t, int32_t(key), kv, 'N', int32_t(mode)) < 0) return nothing();
    }
    // A record of the type: step on to one that carries the type's part.
    if (Bit(type) && ((!loaded && loads.Load() != 0) || !(c->point.flags & Bit(type)))) {
        if (key == KS7_KEY_RECORDS || KS7_StepPointOfType(mode >= 4 ? 2 : 1, type) != 0) return nothing();
    }
    const int32_t asked = t->curRecord;
    KS7_POSITION here{0, uint16_t(key)};
    uint32_t r = ReadPoint(type, handle, record, &here, 0, scanLimit, nullptr, &loads);
    if (r != 0 && r != KS7_RC_SCAN_LIMIT) {
        if (mode == 1 && key == KS7_KEY_RECORDS) return nothing();
        here = {0, uint16_t(key)};
        r = KS7_ReadPoint(type, handle, record, &here, mode >= 4 ? 2 : 1, scanLimit);
        // In mode 1 a record of another id is not the one asked for.
        if (r == 0 && mode == 1 && selector == 6 && std::strcmp(record->abstractPoint.pointId, id) != 0) {
            KS7_FreeBlobPointCombi(handle, record);
            return nothing();
        }
    }
    if (r != 0 && r != KS7_RC_SCAN_LIMIT) return nothing();
    if (key == KS7_KEY_RECORDS && int32_t(here.recNo) != asked) {
        KS7_FreeBlobPointCombi(handle, record);
        return nothing();
    }
    *pos = here;
    return r;
}

uint32_t KS7_FindPointCombi(uint16_t handle, KS7_POINTCOMBI* record, KS7_POSITION* pos, uint32_t selector,
                            uint32_t mode, uint32_t scanLimit) {
    return KS7_FindPoint(28, handle, record, pos, selector, mode, scanLimit);
}

// The part operations run the combined one on a record holding the caller's part.
namespace {
template <auto Member, class Part, class Op>
uint32_t ThroughCombi(Part* record, Op op) {
    if (!record) return KS7_RC_NULL;
    KS7_POINTCOMBI c;
    c.*Member = *record;
    uint32_t r = op(c);
    *record = c.*Member;
    return r;
}
}  // namespace

uint32_t KS7_ReadAbstractPoint(uint16_t handle, KS7_ABSTRACTPOINT* record, KS7_POSITION* pos, uint32_t mode,
                               uint32_t scanLimit) {
    return ThroughCombi<&KS7_POINTCOMBI::abstractPoint>(
        record, [&](KS7_POINTCOMBI& c) { return KS7_ReadPoint(6, handle, &c, pos, mode, scanLimit); });
}
uint32_t KS7_ReadTechPoint(uint16_t handle, KS7_TECHPOINT* record, KS7_POSITION* pos, uint32_t mode,
                           uint32_t scanLimit) {
    return ThroughCombi<&KS7_POINTCOMBI::techPoint>(
        record, [&](KS7_POINTCOMBI& c) { return KS7_ReadPoint(7, handle, &c, pos, mode, scanLimit); });
}
uint32_t KS7_FindAbstractPoint(uint16_t handle, KS7_ABSTRACTPOINT* record, KS7_POSITION* pos, uint32_t selector,
                               uint32_t mode, uint32_t scanLimit) {
    return ThroughCombi<&KS7_POINTCOMBI::abstractPoint>(
        record, [&](KS7_POINTCOMBI& c) { return KS7_FindPoint(6, handle, &c, pos, selector, mode, scanLimit); });
}
uint32_t KS7_FindTechPoint(uint16_t handle, KS7_TECHPOINT* record, KS7_POSITION* pos, uint32_t selector,
                           uint32_t mode, uint32_t scanLimit) {
    return ThroughCombi<&KS7_POINTCOMBI::techPoint>(
        record, [&](KS7_POINTCOMBI& c) { return KS7_FindPoint(7, handle, &c, pos, selector, mode, scanLimit); });
}
