// Variable-length members: the load of a record with its members into the record buffer
// and the releases of the members a caller received.
#include "access/KS7_Access.h"
#include "access/KS7_FeatureRead.h"
#include "records/KS7_Records.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// The record types with access rows that a load serves (0..68).
constexpr int32_t kLoadTypes = 69;

// A blob member of a buffer or caller structure: its u16 length and pointer.
uint16_t& LengthAt(void* base, const KS7_FORMATROW& r) {
    return *reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(base) + r.lengthOffset);
}
uint8_t*& PointerAt(void* base, const KS7_FORMATROW& r) {
    return *reinterpret_cast<uint8_t**>(static_cast<uint8_t*>(base) + r.offset);
}
bool IsMember(const KS7_FORMATROW& r) { return r.letter == 'B' && r.offset != KS7_NO_MEMBER; }
// A member that reaches callers (inside the caller's part of the buffer).
bool IsCallerMember(const KS7_ACCESSTYPE& a, const KS7_FORMATROW& r) {
    return IsMember(r) && r.offset < a.callerSize;
}

void FreeMember(void* base, const KS7_FORMATROW& r) {
    std::free(PointerAt(base, r));
    PointerAt(base, r) = nullptr;
    LengthAt(base, r) = 0;
}

// The positions of a type's member rows, in row order: a load visits those, not every row
// of its format (a point has 41 rows and two members). Formats are constant, so the list of
// a type is made once.
const std::vector<int32_t>& MemberRows(int32_t type, const KS7_ACCESSTYPE& a) {
    static std::vector<int32_t> rows[kLoadTypes];
    static bool made[kLoadTypes] = {};
    std::vector<int32_t>& m = rows[type];
    if (!made[type]) {
        m.clear();
        for (int32_t i = 0; i < a.n; ++i)
            if (IsMember(a.rows[i])) m.push_back(i);
        made[type] = true;
    }
    return m;
}

// The decode plan of a type's record format over its buffer, made from its list (members
// cleared) at the type's first load and kept for good: the format fixes where each value
// lies in the buffer, so the plan holds for the buffer of every context (a read checks one
// value of its list against it). Null when the format's list does not suit a plan.
// Once made, a read takes the plan with one load that orders it after its making.
const KS7_DECODEPLAN* DecodePlan(int32_t type, const KS7_FIELD* list, const void* buf) {
    static std::unique_ptr<KS7_DECODEPLAN> plans[kLoadTypes];
    static std::atomic<const KS7_DECODEPLAN*> ready[kLoadTypes];
    static std::once_flag made[kLoadTypes];
    if (const KS7_DECODEPLAN* plan = ready[type].load(std::memory_order_acquire)) return plan;
    std::call_once(made[type], [&] {
        auto plan = std::make_unique<KS7_DECODEPLAN>();
        KS7_DecodePlanMake(list, KS7_DescriptorCount(list), buf, plan.get());
        if (plan->usable) plans[type] = std::move(plan);
        ready[type].store(plans[type].get(), std::memory_order_release);
    });
    return plans[type].get();
}

}  // namespace

namespace {

// The type's access row, table, list and member rows for a load, the members' descriptors
// cleared (no value, no length): status 0 or 3353.
struct LoadT {
    const KS7_ACCESSTYPE* a = nullptr;
    KS7_TABLE* t = nullptr;
    KS7_FIELD* list = nullptr;
    const std::vector<int32_t>* members = nullptr;
    uint16_t status = KS7_RC_BAD_PARAM;
    LoadT() = default;
    explicit LoadT(int32_t type) {
        a = KS7_AccessType(type);
        if (type < 6 || type >= kLoadTypes || !a) return;
        t = KS7_TableOfTypeHandle(type);
        list = KS7_FieldList(type);
        if (!t || !list) return;
        members = &MemberRows(type, *a);
        if (members->size() > KS7_MEMBER_ROWS_MAX) return;
        ClearMembers();
        status = 0;
    }
    void ClearMembers() const {
        for (const int32_t i : *members) {
            list[i].value = nullptr;
            list[i].length = 0;
        }
    }
};

// The load of a type in the current context, kept from the one before for the same context
// and type: its row, list and member rows are the type's, and its table a member of the
// context, except for the coordinate systems (the context chooses their table) and the code
// lists (a selection binds their lists afresh), which are looked up at every load. One per
// thread; the members' descriptors are cleared at every load.
LoadT LoadOf(int32_t type) {
    struct KeptT {
        const KS7_PROJECT* context = nullptr;
        int32_t type = -1;
        LoadT load;
    };
    thread_local KeptT kept;
    const KS7_PROJECT* c = KS7_CurrentContext();
    if (c && kept.context == c && kept.type == type) {
        kept.load.ClearMembers();
        return kept.load;
    }
    kept.load = LoadT(type);
    const bool fixed = c && kept.load.status == 0 && !KS7_IsCoordSysType(type) && !KS7_IsCodeListType(type);
    kept.context = fixed ? c : nullptr;
    kept.type = type;
    return kept.load;
}

}  // namespace

namespace {

// The member rows of a load laid out for its tail (KS7_MEMBERSLOTS).
KS7_MEMBERSLOTS RunMembers(const LoadT& l) {
    KS7_MEMBERSLOTS m;
    for (const int32_t i : *l.members)
        m.at[m.count++] = KS7_MEMBERSLOTS::MemberT{l.a->rows[i].offset, l.a->rows[i].lengthOffset, &l.list[i]};
    return m;
}

// What a load makes of the table read's answer r into buf: 0, 3346 or 3334. The buffer's
// pointers are not owners: the previous record's members belong to whoever received that
// record. The decode measured the stored lengths (given in lengths when not null).
uint16_t RunLoadTail(const LoadT& l, const KS7_MEMBERSLOTS& m, void* buf, int32_t r, uint16_t* lengths) {
    if (r == KS7_ERR_NO_CURRENT) return KS7_RC_NO_RECORD;
    if (r != 0) return KS7_RC_INVALID;
    auto* const base = static_cast<uint8_t*>(buf);
    for (size_t k = 0; k < m.count; ++k) {
        const KS7_MEMBERSLOTS::MemberT& e = m.at[k];
        std::memset(base + e.pointer, 0, sizeof(void*));
        std::memset(base + e.length, 0, sizeof(uint16_t));
        if (lengths) lengths[k] = e.field->length;
        e.field->length = 0;
    }
    l.a->setKey(buf, uint32_t(l.t->curRecord));
    return 0;
}

// The same of a single load.
uint16_t LoadTail(const LoadT& l, void* buf, int32_t r, uint16_t* lengths) {
    return RunLoadTail(l, RunMembers(l), buf, r, lengths);
}

// KS7_LoadRecordFields with the table read read(table, list, plan or null, buffer).
template <class ReadT>
uint16_t LoadFields(int32_t type, uint16_t* lengths, ReadT&& read) {
    const LoadT l = LoadOf(type);   // a copy: the read may load another type
    if (l.status != 0) return l.status;
    void* buf = l.a->buffer(KS7_CurrentContext());
    return LoadTail(l, buf, read(l.t, l.list, DecodePlan(type, l.list, buf), buf), lengths);
}

}  // namespace

uint16_t KS7_LoadRecordFields(int32_t type, uint16_t* lengths) {
    return LoadFields(type, lengths, [](KS7_TABLE* t, KS7_FIELD* list, const KS7_DECODEPLAN* plan, void* buf) {
        return plan ? KS7_TblReadCurrentPlanned(t, list, plan, buf) : KS7_TblReadCurrent(t, list, true);
    });
}

uint16_t KS7_KeptRecordHoldsEntryKey(int32_t type) {
    const LoadT l = LoadOf(type);
    if (l.status != 0) return l.status;
    return KS7_TblEntryKeyHeld(l.t, l.list) == 0 ? uint16_t(0) : uint16_t(KS7_RC_INVALID);
}

uint16_t KS7_FieldLoadsC::Load(uint16_t* lengths) {
    KS7_PROJECT* const c = KS7_CurrentContext();
    if (!c || c != context_) {
        const LoadT l = LoadOf(type_);
        if (!c || l.status != 0 || KS7_IsCoordSysType(type_) || KS7_IsCodeListType(type_))
            return KS7_LoadRecordFields(type_, lengths);
        context_ = c;
        a_ = l.a;
        t_ = l.t;
        list_ = l.list;
        buf_ = l.a->buffer(c);
        plan_ = DecodePlan(type_, l.list, buf_);
        slots_ = RunMembers(l);
        checked_ = KS7_VIEWEDSTEPS{};
    }
    // The tail reads the load's access type and table; its members are the slots'.
    LoadT l;
    l.a = a_;
    l.t = t_;
    slots_.Clear();
    // The shapes of the images the plans of this thread's loads decoded (the records of one
    // table share a few; an image of none is decoded by its headers and adds its shape).
    thread_local KS7_DECODESHAPES shapes;
    const int32_t r = plan_ ? KS7_TblReadCurrentPlanned(t_, list_, plan_, buf_, checked_, inRead_, &shapes)
                            : KS7_TblReadCurrent(t_, list_, true);
    return RunLoadTail(l, slots_, buf_, r, lengths);
}

uint16_t KS7_StepAndLoadRecordFields(int32_t type, int32_t key, int32_t mode, uint16_t* lengths, bool* stepped,
                                     uint8_t* entryKey) {
    *stepped = false;
    return LoadFields(type, lengths, [&](KS7_TABLE* t, KS7_FIELD* list, const KS7_DECODEPLAN* plan, void* buf) {
        return KS7_TblStepReadPlanned(t, key, mode, list, plan, buf, stepped, entryKey);
    });
}

uint16_t KS7_StepAndLoadRecordRun(int32_t type, int32_t key, int32_t mode, KS7_RecordRunI& run) {
    const LoadT l(type);
    if (l.status != 0) return l.status;
    void* buf = l.a->buffer(KS7_CurrentContext());
    const KS7_DECODEPLAN* plan = DecodePlan(type, l.list, buf);
    if (!KS7_TblBeginStepReads(l.t)) return KS7_RC_NO_RECORD;
    // Forward along the record numbers, the steps within a viewed leaf set the cursor once,
    // when they settle: before a record's members are loaded (which reads the table), before
    // a step of the general way, and at the run's end. Nothing else between them calls the
    // table.
    const bool deferred = key == KS7_KEY_RECORDS && mode == 1 && !run.EntryKey();
    const KS7_MEMBERSLOTS members = RunMembers(l);
    KS7_VIEWEDSTEPS steps;
    KS7_DECODESHAPES shapes;
    for (;;) {
        uint16_t lengths[KS7_MEMBER_ROWS_MAX] = {};
        bool stepped;
        int32_t r;
        KS7_RECORDREF at;
        if (deferred && KS7_TblStepViewedRecordDeferred(l.t, steps, &at)) {
            KS7_TREESTATS& n = KS7_TreeCounters();
            ++n.stepReads;
            ++n.viewedStepReads;
            stepped = true;
            r = KS7_TblReadAtStep(l.t, l.list, plan, buf, at, &steps, &shapes);
        } else {
            KS7_TblSettleViewedSteps(l.t, steps);
            r = KS7_TblStepReadInBracket(l.t, key, mode, l.list, plan, buf, &stepped, run.EntryKey());
        }
        if (!stepped) break;
        if (const uint16_t loaded = RunLoadTail(l, members, buf, r, lengths); loaded != 0) {
            run.Stopped(loaded);
            break;
        }
        uint16_t stored = 0;
        for (const uint16_t n : lengths) stored |= n;
        if (stored != 0) KS7_TblSettleViewedSteps(l.t, steps);
        if (!run.Take(lengths)) break;
    }
    KS7_TblSettleViewedSteps(l.t, steps);
    return KS7_TblEndRead(l.t) == 0 ? uint16_t(0) : uint16_t(KS7_RC_INVALID);
}

uint16_t KS7_LoadRecordMembers(int32_t type, const uint16_t* lengths) {
    // A record without a stored member has nothing more to load.
    uint16_t stored = 0;
    for (size_t k = 0; k < KS7_MEMBER_ROWS_MAX; ++k) stored |= lengths[k];
    if (stored == 0) return 0;
    const LoadT l(type);
    if (l.status != 0) return l.status;
    const KS7_ACCESSTYPE* a = l.a;
    KS7_FIELD* list = l.list;
    const std::vector<int32_t>& members = *l.members;
    // Buffer-only blocks are measured, not allocated: no caller would release them.
    bool any = false;
    size_t k = 0;
    for (const int32_t i : members) {
        const KS7_FORMATROW& row = a->rows[i];
        const uint16_t len = lengths[k++];
        if (!IsCallerMember(*a, row) || len == 0) continue;
        auto* p = static_cast<uint8_t*>(std::malloc(len));
        if (!p) {
            for (const int32_t j : members)
                if (list[j].value) {
                    std::free(list[j].value);
                    list[j].value = nullptr;
                    list[j].length = 0;
                }
            return KS7_RC_NO_MEMORY;
        }
        list[i].value = p;
        list[i].length = len;
        any = true;
    }
    if (!any) return 0;
    // The second decode takes the members alone: every other field stood aside (its
    // descriptor as the first decode left it, value withheld), so the fields decoded before
    // are neither decoded nor changed again.
    KS7_FIELD others[KS7_FIELDS_MAX];
    const bool aside = a->n <= int32_t(std::size(others));
    if (aside) {
        std::memcpy(others, list, sizeof(KS7_FIELD) * size_t(a->n));
        for (int32_t i = 0; i < a->n; ++i)
            if (!IsMember(a->rows[i])) list[i].value = nullptr;
    }
    // Its values are the blocks just allocated: nothing is planned for them.
    const int32_t r = KS7_TblReadCurrentPlanned(l.t, list, nullptr, nullptr);
    if (aside)
        for (int32_t i = 0; i < a->n; ++i)
            if (!IsMember(a->rows[i])) list[i] = others[i];
    void* buf = a->buffer(KS7_CurrentContext());
    for (const int32_t i : members) {
        const KS7_FORMATROW& row = a->rows[i];
        if (!list[i].value) continue;
        auto* p = static_cast<uint8_t*>(list[i].value);
        // The second decode reports the length it stored (cut to the buffer at most).
        if (r != 0 || list[i].length == 0) {
            std::free(p);
        } else {
            PointerAt(buf, row) = p;
            LengthAt(buf, row) = list[i].length;
        }
        list[i].value = nullptr;
        list[i].length = 0;
    }
    if (r != 0) return r == KS7_ERR_NO_CURRENT ? KS7_RC_NO_RECORD : KS7_RC_INVALID;
    a->setKey(buf, uint32_t(l.t->curRecord));
    return 0;
}

uint16_t KS7_LoadRecordBuffer(void* record, int32_t type, uint16_t loadMembers) {
    (void)record;
    // The context's feature owns its block and its geometry buffer.
    if (type == 9) return KS7_LoadFeatureRecord(loadMembers);
    uint16_t lengths[KS7_MEMBER_ROWS_MAX] = {};
    const uint16_t r = KS7_LoadRecordFields(type, lengths);
    if (r != 0 || loadMembers != 1) return r;
    return KS7_LoadRecordMembers(type, lengths);
}

namespace {

// The release over the caller members of a type, in field order: a member after the first
// that is absent makes the answer 3334; an absent first member answers 3334 at once.
uint16_t ReleaseCallerMembers(const KS7_ACCESSTYPE& a, void* record) {
    void* buf = a.buffer(KS7_CurrentContext());
    int32_t idx[4];
    int32_t count = 0;
    for (int32_t i = 0; i < a.n && count < 4; ++i)
        if (IsCallerMember(a, a.rows[i])) idx[count++] = i;
    auto release = [&](const KS7_FORMATROW& row) {
        if (!PointerAt(record, row) || !LengthAt(record, row)) return false;
        if (record != buf) {
            PointerAt(buf, row) = nullptr;
            LengthAt(buf, row) = 0;
        }
        FreeMember(record, row);
        return true;
    };
    uint16_t result = 0;
    for (int32_t k = count - 1; k >= 1; --k)
        if (!release(a.rows[idx[k]])) result = KS7_RC_INVALID;
    if (count == 0 || !release(a.rows[idx[0]])) return KS7_RC_INVALID;
    return result;
}

// The one block of a point structure (technical point or combined record).
uint16_t ReleasePointBlock(uint16_t& length, uint8_t*& data) {
    if (!data || !length) return KS7_RC_INVALID;
    KS7_POINTBUFFER& b = KS7_CurrentContext()->point;
    if (&b.dataBlock != &data) b.dataBlock = nullptr, b.dataBlockLength = 0;
    std::free(data);
    data = nullptr;
    length = 0;
    return 0;
}

// The members a caller received, freed when their project is gone: its buffers went with
// it, so no buffer's copy of the pointers is touched.
void FreeWithoutProject(int32_t type, void* record) {
    if (!record) return;
    if (type == 7 || type == 28) {
        KS7_TECHPOINT& p = type == 7 ? *static_cast<KS7_TECHPOINT*>(record)
                                     : static_cast<KS7_POINTCOMBI*>(record)->techPoint;
        std::free(p.dataBlock);
        p.dataBlock = nullptr;
        p.dataBlockLength = 0;
        return;
    }
    const KS7_ACCESSTYPE* a = KS7_AccessType(type);
    if (!a || type == 6 || type == 9 || type == 56 || type == 57) return;
    for (int32_t i = 0; i < a->n; ++i)
        if (IsCallerMember(*a, a->rows[i])) FreeMember(record, a->rows[i]);
}

}  // namespace

uint16_t KS7_FreeBlobOfType(uint16_t handle, int32_t type, void* record) {
    uint16_t r = KS7_SelectProject(handle);
    // A project closed under the holder of the record (a storage's record cache): the
    // members are still the holder's and are freed all the same; the answer stays.
    if (handle != 0 && (r == KS7_RC_NO_PROJECT || r == KS7_RC_NOT_INITIALISED)) FreeWithoutProject(type, record);
    if (r != 0) return r;
    if (type == 56 || type == 57) return 0;   // their block stays in the record buffer
    if (type == 9) return KS7_ReleaseFeatureBlock(static_cast<KS7_FEATURE*>(record));
    const KS7_ACCESSTYPE* a = KS7_AccessType(type);
    if (!a || !record) return KS7_RC_INVALID;
    if (type == 7) {
        auto* p = static_cast<KS7_TECHPOINT*>(record);
        return ReleasePointBlock(p->dataBlockLength, p->dataBlock);
    }
    if (type == 28) {
        auto* p = static_cast<KS7_POINTCOMBI*>(record);
        return ReleasePointBlock(p->techPoint.dataBlockLength, p->techPoint.dataBlock);
    }
    if (type == 6) return KS7_RC_INVALID;
    return ReleaseCallerMembers(*a, record);
}

int32_t KS7_ReleaseMembersOfType(uint16_t handle, int32_t type, void* record, uint16_t noSelect) {
    if (!noSelect) {
        uint16_t r = KS7_SelectProject(handle);
        if (r != 0) return r;
    }
    if (type < 7 || type > 68) return KS7_RC_BAD_PARAM;
    switch (type) {
    case 7:
    case 28:
    case 11: case 12: case 41: case 42: case 47: case 48: case 50: case 55: case 67: case 68:
        break;
    case 63:
    case 64: {
        // Answer 0 as before, but free what the record holds: a filtered image read
        // releases its rejected records here.
        const KS7_ACCESSTYPE* a = KS7_AccessType(type);
        if (a && record) ReleaseCallerMembers(*a, record);
        return 0;
    }
    case 56:
    case 57:
        return 0;
    case 9:
        return KS7_ReleaseFeatureBlock(static_cast<KS7_FEATURE*>(record));
    case 17:
        return KS7_RC_NOT_PROVIDED;   // the code-list release is not here
    default:
        return KS7_RC_INVALID;
    }
    if (!record) return KS7_RC_INVALID;
    if (type == 7) {
        auto* p = static_cast<KS7_TECHPOINT*>(record);
        return ReleasePointBlock(p->dataBlockLength, p->dataBlock);
    }
    if (type == 28) {
        auto* p = static_cast<KS7_POINTCOMBI*>(record);
        return ReleasePointBlock(p->techPoint.dataBlockLength, p->techPoint.dataBlock);
    }
    return ReleaseCallerMembers(*KS7_AccessType(type), record);
}

#define KS7_X_FREE(Name, type, Struct) \
    uint16_t KS7_FreeBlob##Name(uint16_t handle, Struct* record) { return KS7_FreeBlobOfType(handle, type, record); }
KS7_X_FREE(TechPoint, 7, KS7_TECHPOINT)
KS7_X_FREE(PointCombi, 28, KS7_POINTCOMBI)
KS7_X_FREE(FeatureRelation, 11, KS7_FEATURERELATION)
KS7_X_FREE(CodeAttributeInstance, 50, KS7_CODEATTRIBUTEINSTANCE)
KS7_X_FREE(FeatureResult, 12, KS7_FEATURERESULT)
KS7_X_FREE(PointResult, 41, KS7_POINTRESULT)
KS7_X_FREE(Application, 42, KS7_APPLICATION)
KS7_X_FREE(OTSCalibration, 47, KS7_OTSCALIBRATION)
KS7_X_FREE(OTSMeasurement, 48, KS7_OTSMEASUREMENT)
KS7_X_FREE(JobAttachment, 55, KS7_JOBATTACHMENT)
KS7_X_FREE(RoadSuperElevation, 56, KS7_ROADSUPERELEVATION)
KS7_X_FREE(RoadPathStation, 57, KS7_ROADPATHSTATION)
KS7_X_FREE(ImgCameraCalibration, 63, KS7_IMGCAMERACALIBRATION)
KS7_X_FREE(ImgImage, 64, KS7_IMGIMAGE)
KS7_X_FREE(Scan, 67, KS7_SCAN)
KS7_X_FREE(ScanDefinition, 68, KS7_SCANDEFINITION)
#undef KS7_X_FREE
