// Primary-key reservation, the validators of callers' structures, the transaction hooks
// and the stored-version query.
#include "access/KS7_Insert.h"

#include "project/KS7_ProjectTables.h"
#include "table/KS7_FileSys.h"

#include <cstddef>
#include <cstring>
#include <utility>

namespace {

// First number a reservation refuses.
constexpr int32_t kKeyLimit = 0x7FFFFFFE;

// Record types that draw keys, and from which table (the catalogue's, one of the
// reservation table): every type of 6..68 but these.
bool HasReservation(int32_t type) {
    if (type < 6 || type > 68) return false;
    switch (type) {
    case 8: case 10: case 13: case 16: case 18: case 19: case 24: case 25: case 26: case 27:
    case 29: case 30: case 31: case 34: case 35: case 37: case 38: case 39: case 51: case 58:
    case 59:
        return false;
    default:
        return true;
    }
}

int32_t TableForKeys(const KS7_PROJECT* c, int32_t type) {
    if (KS7_IsCodeListType(type)) return int32_t(c->codeListTable);
    return KS7_TableOfType(type, int32_t(c->coordTable));
}

// Takes the table's next record number into *key: 0, 3367, or a table-layer failure
// (nothing handed out).
int32_t TakeNumber(KS7_TABLE* t, uint32_t* key) {
    // Past the limit the counter cannot move on: the refused number is the counter's.
    if (t->nextRecNo > kKeyLimit) {
        *key = uint32_t(t->nextRecNo);
        return KS7_RC_NO_KEYS;
    }
    int32_t s = KS7_TblNextRecordNumber(t);
    if (s != 0) return s < 0 ? s : -s;
    *key = uint32_t(t->recNo);
    return t->recNo >= kKeyLimit ? int32_t(KS7_RC_NO_KEYS) : 0;
}

// ---------------------------------------------------------------------------------------
// Validator checks, in the order they run.
enum class CHECK : uint8_t {
    TEXT,       // a NUL-terminated text inside the member
    NAME,       // as TEXT, and not empty
    U32_MAX,    // u32 member at most `limit`
    U32_ORDER,  // u32 member not above the u32 at `other`
    F64_ORDER,  // f64 member not above the f64 at `other`
};
struct CHECKROW {
    uint8_t type;
    CHECK kind;
    size_t offset;
    size_t size;       // array length of a text member
    size_t other = 0;  // offset of the second member of an order check
    uint32_t limit = 0;
};

#define KS7_TEXT(type, S, m) CHECKROW{type, CHECK::TEXT, offsetof(S, m), sizeof(std::declval<S&>().m)}
#define KS7_NAME(type, S, m) CHECKROW{type, CHECK::NAME, offsetof(S, m), sizeof(std::declval<S&>().m)}
#define KS7_MAXIMUM(type, S, m, n) CHECKROW{type, CHECK::U32_MAX, offsetof(S, m), 4, 0, n}
#define KS7_ORDER_U32(type, S, a, b) CHECKROW{type, CHECK::U32_ORDER, offsetof(S, a), 4, offsetof(S, b)}
#define KS7_ORDER_F64(type, S, a, b) CHECKROW{type, CHECK::F64_ORDER, offsetof(S, a), 8, offsetof(S, b)}

const CHECKROW kChecks[] = {
    KS7_NAME(9, KS7_FEATURE, id),
    KS7_NAME(12, KS7_FEATURERESULT, roleName),
    KS7_NAME(14, KS7_CODEGROUP, name),
    KS7_NAME(15, KS7_CODEDESCRIPTOR, name),
    KS7_TEXT(15, KS7_CODEDESCRIPTOR, text5),
    KS7_NAME(17, KS7_CODEATTRIBUTEDESCRIPTOR, name),
    KS7_NAME(20, KS7_TRANSFORMATIONSET, name),
    KS7_NAME(21, KS7_TRANSFORMATION, name),
    KS7_NAME(22, KS7_PROJECTION, name),
    KS7_NAME(23, KS7_ELLIPSOID, name),
    KS7_NAME(32, KS7_GEOIDMODEL, name),
    KS7_TEXT(32, KS7_GEOIDMODEL, fileName),
    KS7_NAME(36, KS7_CONTROLPOINTPAIR, point2.id),
    KS7_NAME(36, KS7_CONTROLPOINTPAIR, point1.id),
    KS7_NAME(40, KS7_LGRMMODEL, name),
    KS7_TEXT(40, KS7_LGRMMODEL, fileName),
    KS7_TEXT(40, KS7_LGRMMODEL, sourceFileName),
    KS7_NAME(41, KS7_POINTRESULT, roleName),
    KS7_NAME(42, KS7_APPLICATION, applId),
    KS7_NAME(43, KS7_VECTOR, vectorId),
    KS7_TEXT(45, KS7_INSTRUMENTINFO, field2),
    KS7_TEXT(45, KS7_INSTRUMENTINFO, field3),
    KS7_TEXT(45, KS7_INSTRUMENTINFO, field4),
    KS7_TEXT(45, KS7_INSTRUMENTINFO, field5),
    KS7_TEXT(45, KS7_INSTRUMENTINFO, field7),
    KS7_TEXT(48, KS7_OTSMEASUREMENT, field24),
    KS7_TEXT(54, KS7_GPSREFERENCESTATION, antennaName),
    KS7_TEXT(55, KS7_JOBATTACHMENT, fileName),
    KS7_TEXT(55, KS7_JOBATTACHMENT, name),
    KS7_TEXT(60, KS7_IMGPANORAMA, panoramaId),
    KS7_NAME(64, KS7_IMGIMAGE, fileName),
    KS7_TEXT(64, KS7_IMGIMAGE, description),
    KS7_TEXT(64, KS7_IMGIMAGE, fileExtension),
    KS7_TEXT(67, KS7_SCAN, description),
    KS7_TEXT(67, KS7_SCAN, scanName),
    KS7_TEXT(67, KS7_SCAN, fileName),
    KS7_MAXIMUM(67, KS7_SCAN, field11, 2),
    KS7_ORDER_U32(67, KS7_SCAN, field13, field14),
    KS7_ORDER_U32(67, KS7_SCAN, field15, field16),
    KS7_ORDER_F64(67, KS7_SCAN, field17, field18),
    KS7_ORDER_F64(67, KS7_SCAN, field19, field20),
    KS7_ORDER_F64(67, KS7_SCAN, field21, field22),
    KS7_ORDER_F64(67, KS7_SCAN, field23, field24),
    KS7_MAXIMUM(68, KS7_SCANDEFINITION, field0, 4),
};
#undef KS7_TEXT
#undef KS7_NAME
#undef KS7_MAXIMUM
#undef KS7_ORDER_U32
#undef KS7_ORDER_F64

template <class T>
T At(const void* record, size_t offset) {
    T v;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof v);
    return v;
}

bool Passes(const CHECKROW& c, const void* record) {
    const char* p = static_cast<const char*>(record) + c.offset;
    switch (c.kind) {
    case CHECK::NAME:
        if (p[0] == 0) return false;
        [[fallthrough]];
    case CHECK::TEXT:
        return ::strnlen(p, c.size) < c.size;
    case CHECK::U32_MAX:
        return At<uint32_t>(record, c.offset) <= c.limit;
    case CHECK::U32_ORDER:
        return At<uint32_t>(record, c.offset) <= At<uint32_t>(record, c.other);
    case CHECK::F64_ORDER:
        return !(At<double>(record, c.offset) > At<double>(record, c.other));
    }
    return false;
}

}  // namespace

uint16_t KS7_ValidateRecord(int32_t type, const void* record) {
    if (!record) return KS7_RC_NULL;
    for (const CHECKROW& c : kChecks)
        if (c.type == type && !Passes(c, record)) return KS7_RC_INVALID;
    return 0;
}

uint16_t KS7_CheckKindValue(uint8_t value, uint8_t kind) {
    return (kind == 3 || kind == 4) && value == 0 ? KS7_RC_INVALID : 0;
}

int32_t KS7_ReserveKey(uint16_t handle, int32_t type, void* record) {
    if (!record) return KS7_RC_NULL;
    uint16_t r;
    if (KS7_IsCoordSysType(type))
        r = KS7_SelectProjectOrWorkDb(handle);
    else if (type == 14)
        r = KS7_SelectCodelist(handle, nullptr);
    else
        r = KS7_SelectProject(handle);
    if (r != 0) return r;
    if (!HasReservation(type)) return KS7_RC_BAD_PARAM;
    KS7_PROJECT* c = KS7_CurrentContext();
    int32_t n = TableForKeys(c, type);
    if (n < 0 || n >= 24) return KS7_RC_BAD_PARAM;
    if (KS7_OpenTable(n) != 0 && (r = KS7_CreateTable(n)) != 0) return r;
    KS7_TABLE* t = &c->tables[n];
    auto* key = static_cast<uint32_t*>(record);
    if (type == 7) {
        auto* tp = static_cast<KS7_TECHPOINT*>(record);
        if (tp->abstractPointKey != 0) {
            // A technical point joins an abstract point that holds none yet in its record.
            t->curRecord = tp->abstractPointKey > uint32_t(INT32_MAX) ? -1 : int32_t(tp->abstractPointKey);
            uint16_t load = t->curRecord < 0 ? uint16_t(KS7_RC_NO_RECORD) : KS7_LoadRecordBuffer(nullptr, 28, 0);
            // A record that cannot be loaded gives no key: none is taken for it.
            if (load != 0) return load;
            if ((c->point.flags & KS7_POINT_TECHNICAL) == 0) {
                *key = tp->abstractPointKey;
                return 0;
            }
        }
    }
    return TakeNumber(t, key);
}

int32_t KS7_ReserveKeys(uint16_t handle, int32_t type, uint32_t count, uint32_t* first) {
    if (!first) return KS7_RC_NULL;
    *first = 0;
    // A technical point may join its abstract point's record (no number of its own): one
    // at a time. So are the types of other selections.
    if (count == 0 || type == 7 || type == 14 || KS7_IsCoordSysType(type) || !HasReservation(type))
        return KS7_RC_BAD_PARAM;
    uint16_t r = KS7_SelectProject(handle);
    if (r != 0) return r;
    KS7_PROJECT* c = KS7_CurrentContext();
    const int32_t n = TableForKeys(c, type);
    if (n < 0 || n >= 24) return KS7_RC_BAD_PARAM;
    if (KS7_OpenTable(n) != 0 && (r = KS7_CreateTable(n)) != 0) return r;
    KS7_TABLE* t = &c->tables[n];
    // Every number of the run below the limit, as one reservation after the other would
    // hand them out; the run's end is the counter's next value.
    const int64_t next = t->nextRecNo;
    if (next <= 0 || next + int64_t(count) > kKeyLimit) return KS7_RC_NO_KEYS;
    const int32_t s = KS7_TblSetNextRecNo(t, int32_t(next + count));
    if (s != 0) {
        t->nextRecNo = int32_t(next);   // nothing handed out
        return s < 0 ? s : -s;
    }
    t->recNo = int32_t(next + count - 1);
    *first = uint32_t(next);
    return 0;
}

uint16_t KS7_GetStoredVersion(uint16_t handle, uint32_t kind, uint8_t* version40) {
    uint16_t r;
    if (kind == 1 || kind == 5 || kind == 6) {
        r = KS7_SelectProject(handle);
    } else if (kind == 8) {
        KS7_PROJECT* w = nullptr;
        r = KS7_FindWorkDbContext(&w);
        if (r == 0 && w) KS7_MakeCurrent(w);
    } else {
        return KS7_RC_BAD_PARAM;
    }
    if (r != 0) return r;
    const KS7_PROJECT* c = KS7_CurrentContext();
    return KS7_ReadStoredVersion(int32_t(kind), c->baseName, c->subFolderName, version40);
}

uint16_t KS7_GetProjectTimeStamp(uint16_t handle, double* out) {
    uint16_t r = KS7_SelectProject(handle);
    if (r != 0) return r;
    if (out) *out = KS7_CurrentContext()->entry.timeStamp;
    return 0;
}

double KS7_Now(struct tm* tm) {
    double now = KS7_GetLocalTimeMJD();
    if (tm) {
        time_t s = time(nullptr);
        localtime_r(&s, tm);
    }
    return now;
}
