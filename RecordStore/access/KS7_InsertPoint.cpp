// The point inserts: abstract points, technical points joining their abstract point's
// record or getting records of their own, combined points, their spatial-index items and
// the technical-point count of the project information record.
#include "access/KS7_InsertPoint.h"

#include "access/KS7_Delete.h"
#include "access/KS7_MeasurementData.h"
#include "access/KS7_Update.h"
#include "access/KS7_UpdatePoint.h"
#include "project/KS7_GeometryStore.h"
#include "project/KS7_ProjectTables.h"
#include "records/KS7_Params.h"

#include "GMP_QuadTreeIndex.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace {

constexpr uint8_t kNoSlot = 5;

bool ExemptClass(uint8_t classA) { return classA == 35 || classA == 40 || classA == 50; }

// The byte walk for an id longer than the id check lets through (out of line: never taken
// by an insert, which checks its id first).
[[gnu::cold, gnu::noinline]] size_t LongIdSearchText(const char* id, char (&out)[KS7_POINT_KEY_SIZE]) {
    return KS7_PointIdSearchText(id, out, sizeof out);
}

// KS7_PointIdSearchTextOfId, inlined into the id check's look-up.
[[gnu::always_inline]] inline size_t SearchTextOfId(const char (&id)[sizeof KS7_ABSTRACTPOINT::pointId],
                                                    char (&out)[KS7_POINT_KEY_SIZE]) {
    constexpr size_t kWords = 48 / 8;   // the id's bytes before its NUL, whole words
    static_assert(kWords * 8 <= sizeof id && kWords * 8 + 2 <= sizeof out);
    if constexpr (std::endian::native != std::endian::little) return KS7_PointIdSearchText(id, out, sizeof out);
    // The words are copied whole up to the one that holds the first line feed or NUL.
    size_t n = 0;
    for (size_t i = 0; i < kWords; ++i, n += 8) {
        uint64_t w;
        std::memcpy(&w, id + n, sizeof w);
        std::memcpy(out + n, &w, sizeof w);
        if (const uint64_t m = KS7_LineFeedOrZeroFlags(w)) {
            n += size_t(std::countr_zero(m) / 8);
            break;
        }
    }
    // None among the first 48 bytes (n is 48 only then): an id ValidId passed ends there; a
    // longer one (no NUL where ValidId wants it) is walked on as the byte walk does.
    if (n == kWords * 8 && id[n] != 0 && id[n] != '\n') [[unlikely]] {
        n = LongIdSearchText(id, out);
        if (n > sizeof out - 2) __builtin_unreachable();   // the walk leaves room for its line feed
        return n;
    }
    out[n] = '\n';
    out[n + 1] = 0;
    return n;
}

// Does a point record of that id exist? 1 yes, 0 no, or 3334 when the search met damaged
// bytes: a damaged index must not pass for one without the id (the insert would go on and
// store a second point of that id, or write into the damaged tree). textOut (when given)
// gets the search text of the id (KS7_PointIdSearchTextOfId: the id, as KS7_PointIdOf gives
// it for an id ValidId passed, its line feed and a NUL), and *idLength (when given) the id's
// length.
int32_t IdLookup(KS7_TABLE* t, const char (&id)[sizeof KS7_ABSTRACTPOINT::pointId],
                 char (*textOut)[KS7_POINT_KEY_SIZE] = nullptr, size_t* idLength = nullptr) {
    // Search mode 3 stands on the first key not below the search key (a positive answer: a
    // greater key). Key 1 is the record's key text, so the entry tells the id
    // without the record being read; and the insert that follows finds its place for the
    // new key text at the same entry, without a second search. The find goes through the
    // directory of key 1's leaves, which these finds and their inserts keep.
    char own[KS7_POINT_KEY_SIZE];
    char (&probe)[KS7_POINT_KEY_SIZE] = textOut ? *textOut : own;
    const size_t n = SearchTextOfId(id, probe);
    if (idLength) *idLength = n;
    const KS7_DamageWatchT damage;
    const int32_t r = KS7_TblFindListed(t, 1, probe, 'N', 3);
    if (KS7_IsDamageStatus(r) || damage.seen()) return KS7_RC_INVALID;
    // The probe holds no NUL among its n + 1 bytes: a key text that ends before them differs.
    const bool exists = r >= 0 && t->curRecord >= 0 && std::memcmp(t->keyBuf, probe, n + 1) == 0;
    // The insert's point-id entry (key 5) mostly follows its key-1 entry into the leaf where
    // the one before it went: that leaf's bytes are fetched while the record is written.
    if (!exists) KS7_TblPrefetchAfter(t, 1, 5);
    return exists ? 1 : 0;
}

// Is record number key used by any record of table 1? 0 no, KS7_RC_TAKEN yes, or 3334 when
// the record's bytes are damaged: a damaged slot must not pass for a free one.
int32_t NumberInTable1(KS7_TABLE* t, uint32_t key) {
    if (key > uint32_t(INT32_MAX)) return KS7_RC_TAKEN;
    const KS7_DamageWatchT damage;
    t->curRecord = int32_t(key);
    const int32_t r = KS7_TblRefreshCurrent(t);
    t->curRecord = -1;
    if (KS7_IsDamageStatus(r) || damage.seen()) return KS7_RC_INVALID;
    return r == 0 ? int32_t(KS7_RC_TAKEN) : 0;
}

// Record numbers of table 1 known to be free without a search. The greatest record number
// (one descent down the records' right edge) makes every number above it known free, and
// each combined insert at one of them makes only the numbers above it known (the counter
// hands them out in order; those below it are searched for again). What is known holds for
// the open, update count and structure of table 1 it was stamped with. Any other change of
// the table forgets it: another write of this process (a count of its own), another
// process's write (seen by the change check of the read bracket the test runs in), a
// rollback or a dropped cache (a structure change).
struct FreshNumbersT {
    const KS7_TABLE* table = nullptr;
    KS7_TBLSTAMP stamp = {};
    int64_t from = 0, to = 0;   // [from, to): free
    uint32_t hits = 0;          // numbers taken from what was known since the last search
    uint32_t wasted = 0;        // searches in a row whose knowledge went before any use
    uint32_t skip = 0;          // misses to pass before the next search
};
thread_local FreshNumbersT g_fresh;

thread_local KS7_FRESHSTATS g_freshStats;

bool FreshHolds(const FreshNumbersT& f, const KS7_TABLE* t) { return f.table == t && KS7_TblStampHolds(*t, f.stamp); }

void FreshStamp(FreshNumbersT& f, const KS7_TABLE* t) {
    f.table = t;
    f.stamp = KS7_TblStampOf(*t);
}

// Is record number key of table 1 known free? Asked inside a read bracket, so that a change
// by another handle since the stamp is seen (and forgets what was known) first.
bool KnownFree(KS7_TABLE* t, uint32_t key) {
    FreshNumbersT& f = g_fresh;
    if (f.table != t || key < f.from || key >= f.to) return false;
    if (KS7_TblBeginRead(t) != 0) return false;
    const bool holds = FreshHolds(f, t);
    if (KS7_TblEndRead(t) != 0 || !holds) return false;
    ++g_freshStats.knownFree;
    return true;
}

// After a search found number key free: learns the numbers above the greatest record as
// free. A search whose knowledge was lost unused makes the next ones wait for more misses
// (a table that changes between every insert costs no second descent per insert).
void LearnFresh(KS7_TABLE* t) {
    FreshNumbersT& f = g_fresh;
    if (FreshHolds(f, t)) return;   // known as it is: the number only lay outside
    if (f.table == t && f.hits == 0 && f.stamp.fileGen == t->fileGen) {
        if (f.skip > 0) {
            --f.skip;
            return;
        }
        f.wasted = std::min<uint32_t>(f.wasted + 1, 6);
    } else {
        f.wasted = 0;
    }
    // A positioning along the record numbers would give up a record lock held through them.
    if (t->keyLock[KS7_KEY_RECORDS] == 'L') return;
    f = FreshNumbersT{nullptr, {}, 0, 0, 0, f.wasted, (1u << f.wasted) - 1};
    const KS7_TBLARGS args = KS7_TblSaveArgs(*t);
    const int32_t cur = t->curRecord;
    t->keyNo = KS7_KEY_RECORDS;
    t->keyPtr = nullptr;
    t->dataPtr = nullptr;
    t->dataLen = 0;
    const KS7_DamageWatchT damage;
    const int32_t r = KS7_TblKeyLast(t);
    const int64_t greatest = r == 0 ? int64_t(t->recNo) : 0;
    KS7_TblRestoreArgs(*t, args);
    t->curRecord = cur;
    ++g_freshStats.searches;
    if ((r != 0 && r != KS7_ERR_NOT_FOUND) || damage.seen() || greatest < 0) return;
    f.from = greatest + 1;
    f.to = int64_t(INT32_MAX) + 1;
    FreshStamp(f, t);
}

// Record number key went to a record inserted just now; stamp: whether what is known held
// right before the insert (nothing else changed table 1 since).
void TakeFresh(KS7_TABLE* t, uint32_t key, bool stamp) {
    FreshNumbersT& f = g_fresh;
    if (!stamp || f.table != t) return;   // the stamp no longer holds: nothing is trusted
    if (key >= f.from && key < f.to) {
        f.from = int64_t(key) + 1;
        ++f.hits;
        f.wasted = 0;
    }
    FreshStamp(f, t);
}

bool ValidId(const char* id) {
    size_t n = ::strnlen(id, 54);
    return n > 0 && n <= 48;
}

int32_t ReadyIndex(uint8_t slot) { return KS7_ReadySpatialIndex(slot); }


// Adds one to (or takes one from) the technical-point count of the project information
// record `word5`.
int32_t CountTechPoint(uint16_t word5, int32_t step = 1) {
    if (word5 == 0) return 0;
    KS7_PROJECT* c = KS7_CurrentContext();
    if (KS7_OpenTable(0) != 0) return 0;
    KS7_TABLE* t = &c->tables[0];
    t->curRecord = word5;
    if (KS7_TblReadCurrent(t, KS7_FieldList(5)) != 0) return 0;
    if (step > 0)
        ++c->projectInfo.field5;
    else if (c->projectInfo.field5 > 0)
        --c->projectInfo.field5;
    t->curRecord = word5;
    return KS7_UpdateRecord(0, KS7_FieldList(5));
}

// Raw observations go to the store callback.
bool WantsMeasurement(const KS7_TECHPOINT& tp, const void* measurementData) {
    return measurementData != nullptr || tp.byte30 == 6;
}
bool HasLocator(const KS7_TECHPOINT& tp) { return tp.value32 != 0 && tp.code33[0] != 0; }

// The common start of the technical and combined inserts: selection, version, table 1,
// the index slot and the locator check.
int32_t StartPoint(uint16_t handle, const KS7_TECHPOINT& tp, uint8_t* slot) {
    uint16_t r = KS7_SelectProject(handle);
    if (r != 0) return r;
    if ((r = KS7_RegisterTypeVersion(28)) != 0) return r;
    if (KS7_OpenTable(1) != 0 && (r = KS7_CreateTable(1)) != 0) return r;
    *slot = kNoSlot;
    if (KS7_CurrentContext()->pointOption == 1) {
        *slot = KS7_PointIndexSlot(&tp);
        int32_t q = ReadyIndex(*slot);
        if (q != 0) return q;
    }
    // A point that names stored observations: the check callback must know them.
    if (HasLocator(tp)) return KS7_CheckMeasurementLocator(tp.key, nullptr, tp);
    return 0;
}

// Item first, then the write; the item goes again when the write fails, so the index never
// names a record that does not exist.
template <class Write>
int32_t WriteWithItem(uint8_t slot, uint32_t itemId, const KS7_TECHPOINT& tp, Write write) {
    if (slot != kNoSlot) {
        int32_t q = KS7_InsertPointItem(slot, itemId, tp.coordY, tp.coordX);
        if (q != 0) return q;
    }
    int32_t w = write();
    if (w != 0 && slot != kNoSlot) KS7_RemovePointItem(slot, itemId, tp.coordY, tp.coordX);
    return w;
}

}  // namespace

namespace {
// The member blocks of the point format (its rows of blobs the buffer holds), found once.
struct PointBlocksT {
    int32_t at[4] = {};
    int32_t n = 0;
    constexpr PointBlocksT() {
        for (int32_t i = 0; i < int32_t(std::size(KS7_FORMAT_POINT)); ++i)
            if (KS7_FORMAT_POINT[i].letter == 'B' && KS7_FORMAT_POINT[i].offset != KS7_NO_MEMBER) at[n++] = i;
    }
};
constexpr PointBlocksT kPointBlocks;
}  // namespace

void KS7_BindPointBlocks(KS7_FIELD* list, const KS7_TECHPOINT* tp) {
    for (int32_t k = 0; k < kPointBlocks.n; ++k) {
        const int32_t i = kPointBlocks.at[k];
        bool data = KS7_FORMAT_POINT[i].offset == offsetof(KS7_POINTBUFFER, dataBlock);
        list[i].value = data && tp && tp->dataBlockLength ? tp->dataBlock : nullptr;
        list[i].length = data && tp && tp->dataBlock ? tp->dataBlockLength : 0;
    }
}
void KS7_ClearPointBlocks(KS7_FIELD* list) {
    KS7_POINTBUFFER& b = KS7_CurrentContext()->point;
    KS7_BindPointBlocks(list, nullptr);
    b.dataBlock = nullptr;
    b.dataBlockLength = 0;
}

void KS7_PointIdOf(const char* keyText, char* out, size_t size) {
    KS7_CopyBounded(out, size, keyText);
    if (char* lf = std::strchr(out, '\n')) *lf = 0;
}

size_t KS7_PointIdSearchText(const char* keyText, char* out, size_t size) {
    // The id part in one pass: up to the first line feed or NUL, and at most size - 2 bytes.
    size_t n = 0;
    if (keyText)
        for (const size_t most = size - 2; n < most && keyText[n] != 0 && keyText[n] != '\n'; ++n) out[n] = keyText[n];
    out[n] = '\n';
    out[n + 1] = 0;
    return n;
}

size_t KS7_PointIdSearchTextOfId(const char (&id)[sizeof KS7_ABSTRACTPOINT::pointId], char (&out)[KS7_POINT_KEY_SIZE]) {
    return SearchTextOfId(id, out);
}

KS7_FRESHSTATS& KS7_FreshNumberCounters() { return g_freshStats; }

int32_t KS7_ReadySpatialIndex(uint8_t slot) {
    if (slot == kNoSlot) return 0;
    if (KS7_LoadSpatialIndex(slot) == 0) return 0;
    uint16_t r = KS7_CreateSpatialIndex(slot);
    if (r != 0) return r;
    return KS7_LoadSpatialIndex(slot);
}

uint8_t KS7_FeatureIndexSlot(const uint32_t* kind, const uint32_t* subKind) {
    if (!kind || !subKind) return kNoSlot;
    if (*kind == 2 && *subKind == 0) return 0;
    if (*kind == 3 && *subKind == 1) return 1;
    if (*kind == 3 && *subKind == 2) return 2;
    return kNoSlot;
}

uint8_t KS7_PointIndexSlot(const KS7_TECHPOINT* p) {
    if (!p || p->classA == 50) return kNoSlot;
    // The position type is the kind, classB the sub-kind, as for features.
    const uint32_t kind = p->positionType, subKind = p->classB;
    return KS7_FeatureIndexSlot(&kind, &subKind);
}

int32_t KS7_InsertPointItem(int32_t slot, uint32_t recNo, double y, double x) {
    GMP::QuadTreeIndexC* tree = KS7_SpatialIndex(slot);
    if (!tree) return KS7_RC_INVALID;
    GMP::QuadTreePointC item(y, x);
    item.m_ulKey1 = recNo;
    GMP::StatusT s = tree->Insert(item);
    if (s == GMP::S_OK) return 0;
    return s == GMP::GMP_E_CELLTOOSMALL ? 3370 : KS7_RC_INVALID;
}

void KS7_RemovePointItem(int32_t slot, uint32_t recNo, double y, double x) {
    GMP::QuadTreeIndexC* tree = KS7_SpatialIndex(slot);
    if (!tree) return;
    GMP::QuadTreePointC item(y, x);
    item.m_ulKey1 = recNo;
    tree->Remove(item);
}

uint16_t KS7_FindTechPointOfClass(const char* pointId, uint8_t classB, uint8_t classA) {
    (void)classB;   // it only seeds the first try, which the loop covers
    if (!pointId) return KS7_RC_RECORD_NOT_FOUND;
    if (uint16_t open = KS7_OpenTableForLookup(1, KS7_RC_RECORD_NOT_FOUND)) return open;
    KS7_PROJECT* c = KS7_CurrentContext();
    KS7_TABLE* t = &c->tables[1];
    for (uint8_t cb = 0; cb <= 3; ++cb) {
        char key[KS7_POINT_KEY_SIZE];
        if (KS7_MakePointKey(key, pointId, cb, classA) != 0) continue;
        if (KS7_TblFind(t, 1, key, 'N', 1) != 0) continue;
        if (KS7_LoadRecordBuffer(nullptr, 28, 0) != 0) continue;
        uint32_t owner = c->point.abstractPointKey;
        for (int32_t guard = 0; guard < 1 << 20; ++guard) {
            if (KS7_LoadRecordBuffer(nullptr, 28, 0) == 0 && (c->point.flags & KS7_POINT_TECHNICAL)) {
                if (c->point.abstractPointKey != owner) break;
                if ((c->point.status & 1) == 0 && c->point.classA == classA) return 0;
            }
            if (KS7_TblStep(t, 1, 1) != 0) break;
        }
    }
    return KS7_RC_RECORD_NOT_FOUND;
}

int32_t KS7_AddAbstractPoint(uint16_t handle, KS7_ABSTRACTPOINT* ap) {
    if (!ap) return KS7_RC_NULL;
    uint16_t r = KS7_SelectProject(handle);
    if (r != 0) return r;
    if ((r = KS7_RegisterTypeVersion(28)) != 0) return r;
    if (KS7_OpenTable(1) != 0 && (r = KS7_CreateTable(1)) != 0) return r;
    KS7_PROJECT* c = KS7_CurrentContext();
    KS7_TABLE* t = &c->tables[1];
    uint32_t key = ap->key;
    if (key != 0)
        if (const int32_t n = NumberInTable1(t, key)) return n;
    if (!ValidId(ap->pointId)) return KS7_RC_INVALID;
    // An id that exists already is kept as it is: nothing is stored and the key stays.
    if (int32_t e = IdLookup(t, ap->pointId); e != 0) return e == 1 ? 0 : e;
    if (KS7_CheckReferences(6, ap, 1) != 0) return KS7_RC_RELATIONS;
    KS7_ABSTRACTPOINT local = *ap;
    local.flags = uint16_t((ap->flags & ~(KS7_POINT_DELETED | KS7_POINT_ABSTRACT | KS7_POINT_TECHNICAL)) |
                           KS7_POINT_ABSTRACT);
    if (KS7_MakePointKey(local.pointId, ap->pointId, 0, 0) != 0) return KS7_RC_INVALID;
    c->point = KS7_POINTBUFFER{};
    KS7_TransferAbstractPointPart(&local, &c->point, 1);
    KS7_FIELD* list = KS7_FieldList(28);
    t->recKind = 0;
    if (key != 0) t->requestedRecNo = int32_t(key);
    KS7_BindPointBlocks(list, nullptr);
    int32_t w = KS7_InsertRecord(1, list);
    t->requestedRecNo = -1;
    if (w != 0) return w;
    c->point.key = uint32_t(t->curRecord);
    ap->key = c->point.key;
    ap->flags = local.flags;
    return 0;
}

int32_t KS7_AddPointCombi(uint16_t handle, KS7_POINTCOMBI* rec, const void* measurementData,
                          const void* measurementContext) {
    if (!rec) return KS7_RC_NULL;
    KS7_ABSTRACTPOINT& A = rec->abstractPoint;
    KS7_TECHPOINT& T = rec->techPoint;
    uint8_t slot;
    int32_t q = StartPoint(handle, T, &slot);
    if (q != 0) return q;
    KS7_PROJECT* c = KS7_CurrentContext();
    KS7_TABLE* t = &c->tables[1];
    uint32_t key = A.key ? A.key : T.key;
    // A number known free (drawn from the counter above every record in this run of inserts)
    // needs no search; the search leaves no record current, and neither does this.
    if (key != 0 && KnownFree(t, key)) {
        t->curRecord = -1;
    } else if (key != 0) {
        if (const int32_t n = NumberInTable1(t, key)) return n;
        LearnFresh(t);
    }
    if (!ValidId(A.pointId)) return KS7_RC_INVALID;
    // The lookup gives the id its key text is made of (its search text: the id and its line
    // feed) and the id's length; the id alone is made of them where it is asked for.
    char text[KS7_POINT_KEY_SIZE];
    size_t idLength = 0;
    if (int32_t e = IdLookup(t, A.pointId, &text, &idLength); e != 0) return e == 1 ? int32_t(KS7_RC_TAKEN) : e;
    char id[KS7_POINT_KEY_SIZE];
    const auto idOf = [&]() -> const char* {
        std::memcpy(id, text, idLength);
        id[idLength] = 0;
        return id;
    };
    if (KS7_CheckReferences(28, rec, 1) != 0) return KS7_RC_RELATIONS;
    if (key == 0) {
        if ((q = KS7_TblNextRecordNumber(t)) != 0) return q < 0 ? q : -q;
        key = uint32_t(t->recNo);
    } else if (!ExemptClass(T.classA) && KS7_FindTechPointOfClass(idOf(), T.classB, T.classA) == 0) {
        return KS7_RC_TAKEN;
    }
    // The observations go to the store once the point is sure to be written, under the
    // record number it gets.
    if (WantsMeasurement(T, measurementData) &&
        (q = KS7_StoreMeasurementData(measurementContext, measurementData, key, idOf(), &T)) != 0)
        return q;
    KS7_ABSTRACTPOINT a = A;
    a.flags = uint16_t((A.flags & ~KS7_POINT_DELETED) | KS7_POINT_ABSTRACT | KS7_POINT_TECHNICAL);
    if (KS7_MakePointKeyOfId(a.pointId, text, idLength, T.classB, T.classA) != 0) return KS7_RC_INVALID;
    static_assert(std::is_trivially_copyable_v<KS7_POINTBUFFER>);
    KS7_ZeroBytes(&c->point, sizeof c->point);   // as KS7_POINTBUFFER{}: every member's zero
    KS7_TransferAbstractPointPart(&a, &c->point, 1);
    // The key text was just made of the id and T's classes: it is not rebuilt. The record
    // names itself as the technical and the abstract point (the caller's T is not copied for
    // its two keys).
    KS7_TransferTechPointMembers(&T, &c->point);
    c->point.techPointKey = key;
    c->point.abstractPointKey = key;
    KS7_FIELD* list = KS7_FieldList(28);
    t->recKind = 0;
    KS7_BindPointBlocks(list, &T);
    int32_t w = WriteWithItem(slot, key, T, [&] {
        t->requestedRecNo = int32_t(key);
        const bool stamped = FreshHolds(g_fresh, t);
        int32_t s = KS7_InsertRecord(1, list);
        t->requestedRecNo = -1;
        if (s == 0) TakeFresh(t, key, stamped);
        return s;
    });
    KS7_ClearPointBlocks(list);
    if (w != 0) return w;
    uint32_t stored = uint32_t(t->curRecord);
    c->point.key = stored;
    c->point.techPointKey = stored;
    A.key = stored;
    A.flags = a.flags;
    T.key = stored;
    T.abstractPointKey = stored;
    return CountTechPoint(c->point.word5);
}

int32_t KS7_AddTechPoint(uint16_t handle, KS7_TECHPOINT* T, const void* measurementData,
                         const void* measurementContext) {
    if (!T) return KS7_RC_NULL;
    uint8_t slot;
    int32_t q = StartPoint(handle, *T, &slot);
    if (q != 0) return q;
    KS7_PROJECT* c = KS7_CurrentContext();
    KS7_TABLE* t = &c->tables[1];
    uint32_t key = T->key;
    if (key != 0 && key != T->abstractPointKey)
        if (const int32_t n = NumberInTable1(t, key)) return n;
    if (KS7_CheckReferences(7, T, 1) != 0) return KS7_RC_RELATIONS;
    // The abstract point's record and its id.
    t->curRecord = int32_t(T->abstractPointKey);
    if (KS7_LoadRecordBuffer(nullptr, 28, 0) != 0) return KS7_RC_RELATIONS;
    char id[KS7_POINT_KEY_SIZE];
    KS7_PointIdOf(c->point.pointKeyText, id, sizeof id);
    const bool own = (c->point.flags & KS7_POINT_TECHNICAL) != 0;
    if (!ExemptClass(T->classA) && KS7_FindTechPointOfClass(id, T->classB, T->classA) == 0) return KS7_RC_TAKEN;
    // The class test loads the id's records into the point buffer: the abstract point's
    // record is loaded again.
    t->curRecord = int32_t(T->abstractPointKey);
    if (KS7_LoadRecordBuffer(nullptr, 28, 0) != 0) return KS7_RC_RELATIONS;
    // The observations of a record of its own go under the record number it gets; those of
    // a point joining its abstract point's record under that record's number.
    uint32_t n = own ? key : T->abstractPointKey;
    if (own && n == 0) {
        if ((q = KS7_TblNextRecordNumber(t)) != 0) return q < 0 ? q : -q;
        n = uint32_t(t->recNo);
    }
    if (WantsMeasurement(*T, measurementData) &&
        (q = KS7_StoreMeasurementData(measurementContext, measurementData, n, id, T)) != 0)
        return q;
    KS7_FIELD* list = KS7_FieldList(28);
    KS7_TECHPOINT tp = *T;
    int32_t w;
    if (own) {
        // A record of its own: the technical half with the abstract point's id.
        KS7_ABSTRACTPOINT local{};
        KS7_CopyBounded(local.pointId, sizeof local.pointId, id);
        local.flags = KS7_POINT_TECHNICAL;
        tp.key = n;
        c->point = KS7_POINTBUFFER{};
        KS7_TransferAbstractPointPart(&local, &c->point, 1);
        if (KS7_TransferTechPointPart(&tp, &c->point, 1) != 0) return KS7_RC_INVALID;
        c->point.key = 0;
        t->recKind = 0;
        KS7_BindPointBlocks(list, &tp);
        w = WriteWithItem(slot, n, tp, [&] {
            t->requestedRecNo = int32_t(n);
            int32_t s = KS7_InsertRecord(1, list);
            t->requestedRecNo = -1;
            return s;
        });
        KS7_ClearPointBlocks(list);
        if (w != 0) return w;
        c->point.key = uint32_t(t->curRecord);
        c->point.techPointKey = uint32_t(t->curRecord);
        T->key = uint32_t(t->curRecord);
    } else {
        // The technical point joins its abstract point's record.
        KS7_ABSTRACTPOINT local{};
        KS7_TransferAbstractPointPart(&local, &c->point, 2);
        local.flags = uint16_t(local.flags | KS7_POINT_TECHNICAL);
        KS7_CopyBounded(local.pointId, sizeof local.pointId, id);
        tp.key = T->abstractPointKey;
        KS7_TransferAbstractPointPart(&local, &c->point, 1);
        if (KS7_TransferTechPointPart(&tp, &c->point, 1) != 0) return KS7_RC_INVALID;
        c->point.key = tp.key;
        KS7_BindPointBlocks(list, &tp);
        w = WriteWithItem(slot, tp.key, tp, [&] {
            t->curRecord = int32_t(tp.key);
            t->recKind = 0;
            return KS7_UpdatePointRecord();
        });
        KS7_ClearPointBlocks(list);
        if (w != 0) return w;
        T->key = tp.key;
    }
    return CountTechPoint(c->point.word5);
}

namespace {

// The opening of the point deletes: the project selected and the stored point of the
// type found by key (loaded into the point buffer). 0, 3351, 3347 or the selection's failure.
template <class P>
int32_t SelectAndFindPoint(uint16_t handle, int32_t type, const P* record, uint32_t* key) {
    if (!record) return KS7_RC_NULL;
    uint16_t r = KS7_SelectProject(handle);
    if (r != 0) return r;
    *key = record->key;
    return KS7_FindByKey(uint32_t(type), key) != 0 ? int32_t(KS7_RC_RECORD_NOT_FOUND) : 0;
}

}  // namespace

int32_t KS7_DelByKeyTechPoint(uint16_t handle, KS7_TECHPOINT* T) {
    uint32_t key = 0;
    if (int32_t r = SelectAndFindPoint(handle, 7, T, &key); r != 0) return r;
    KS7_PROJECT* c = KS7_CurrentContext();
    // The item is looked up at the stored position.
    T->coordY = c->point.coordY;
    T->coordX = c->point.coordX;
    T->coordZ = c->point.coordZ;
    uint32_t keyOnly[1] = {key};
    if (int32_t q = KS7_CheckRelationsBeforeDelete(7, keyOnly, 2); q != 0) return q;
    KS7_TABLE* t = &c->tables[1];
    t->curRecord = int32_t(key);
    if (KS7_LoadRecordBuffer(nullptr, 28, 0) != 0) return KS7_RC_INVALID;
    KS7_TECHPOINT stored{};
    KS7_TransferTechPointPart(&stored, &c->point, 2);
    const uint16_t word5 = c->point.word5;
    uint8_t slot = kNoSlot;
    if (c->pointOption == 1) {
        slot = KS7_PointIndexSlot(&stored);
        if (int32_t q = ReadyIndex(slot); q != 0) return q;
        if (slot != kNoSlot) {
            GMP::QuadTreeIndexC* tree = KS7_SpatialIndex(slot);
            GMP::QuadTreePointC item(T->coordY, T->coordX);
            item.m_ulKey1 = key;
            if (!tree || tree->Remove(item) != GMP::S_OK) return KS7_RC_INVALID;
        }
    }
    // The record goes, or only its technical half when it also holds the abstract point.
    KS7_FIELD* list = KS7_FieldList(28);
    int32_t w;
    t->curRecord = int32_t(key);
    if (c->point.flags & KS7_POINT_ABSTRACT) {
        char id[KS7_POINT_KEY_SIZE];
        KS7_PointIdOf(c->point.pointKeyText, id, sizeof id);
        c->point.flags = uint16_t(c->point.flags & ~KS7_POINT_TECHNICAL);
        w = KS7_MakePointKey(c->point.pointKeyText, id, 0, 0);
        KS7_BindPointBlocks(list, nullptr);
        if (w == 0) w = KS7_UpdatePointRecord();
        KS7_ClearPointBlocks(list);
    } else {
        w = KS7_DeleteRecord(1, list);
    }
    if (w != 0) {
        // The index never names a position the record does not hold: the item goes back.
        if (slot != kNoSlot) KS7_InsertPointItem(slot, key, T->coordY, T->coordX);
        return KS7_RC_INVALID;
    }
    // A stored measurement-data locator would be handed to the reader for dropping; the
    // reader answers no output to such a request, so the removal stands and the count is
    // kept in either case.
    return CountTechPoint(word5, -1);
}

int32_t KS7_DelByKeyAbstractPoint(uint16_t handle, KS7_ABSTRACTPOINT* A) {
    uint32_t key = 0;
    if (int32_t r = SelectAndFindPoint(handle, 6, A, &key); r != 0) return r;
    KS7_PROJECT* c = KS7_CurrentContext();
    KS7_TransferAbstractPointPart(A, &c->point, 2);
    uint32_t keyOnly[1] = {key};
    if (int32_t q = KS7_CheckRelationsBeforeDelete(6, keyOnly, 2); q != 0) return q;
    c->tables[1].curRecord = int32_t(key);
    return KS7_DeleteRecord(1, KS7_FieldList(28)) == 0 ? 0 : int32_t(KS7_RC_INVALID);
}

int32_t KS7_DeleteAbstractPoint(uint16_t handle, KS7_ABSTRACTPOINT* A) {
    uint32_t key = 0;
    if (int32_t r = SelectAndFindPoint(handle, 6, A, &key); r != 0) return r;
    KS7_PROJECT* c = KS7_CurrentContext();
    uint32_t keyOnly[1] = {key};
    // Mode 1: logically deleted technical points no longer hold the abstract point.
    if (int32_t q = KS7_CheckRelationsBeforeDelete(6, keyOnly, 1); q != 0) return q;
    if (KS7_FindByKey(6, &key) != 0) return KS7_RC_RECORD_NOT_FOUND;   // the check moved table 1
    // The stored point stays with its deleted bit, in every record that carries it.
    int32_t w = KS7_RewriteAbstractPointFlags(key, uint16_t(c->point.flags | KS7_POINT_DELETED));
    if (w == 0) A->flags |= KS7_POINT_DELETED;
    return w;
}

int32_t KS7_DeleteTechnicalPoint(uint16_t handle, KS7_TECHPOINT* T) {
    uint32_t key = 0;
    if (int32_t r = SelectAndFindPoint(handle, 7, T, &key); r != 0) return r;
    int32_t w = KS7_RewriteTechPointStatus(key, KS7_CurrentContext()->point.status | 1);
    if (w == 0) T->status |= 1;
    return w;
}

int32_t KS7_DelByKeyPoint(uint16_t handle, uint32_t type, void* record) {
    switch (type) {
    case 6: return KS7_DelByKeyAbstractPoint(handle, static_cast<KS7_ABSTRACTPOINT*>(record));
    case 7: return KS7_DelByKeyTechPoint(handle, static_cast<KS7_TECHPOINT*>(record));
    case 28: return 0;
    default: return KS7_RC_BAD_PARAM;
    }
}
