// The record-level point filter, its small list tests, and the best position among the
// records of one point id.
#include "access/KS7_Filters.h"
#include "access/KS7_PointFilter.h"
#include "access/KS7_PointRead.h"

#include "project/KS7_ProjectTables.h"
#include "records/KS7_Params.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>

namespace {

KS7_PROJECT* Ctx() { return KS7_CurrentContext(); }
const KS7_POINTFILTER& Block() { return Ctx()->filters.point; }
bool On() { return Ctx()->filters.readOption[7] != 0; }
constexpr uint16_t NO = KS7_RC_RECORD_NOT_FOUND;

// The lists of the point block of filters f (the current context's, looked up once by the
// caller).
uint16_t ListU8(const KS7_FILTERS& f, uint32_t mode, uint32_t count, const uint8_t* values, uint32_t capacity,
                uint8_t v) {
    if (f.readOption[7] == 0 || count == 0) return 0;
    return KS7_InList(mode, count, values, 1, capacity, v);
}
uint16_t PositionTypeList(const KS7_FILTERS& f, uint8_t v) {
    return ListU8(f, f.point.positionTypeMode, f.point.positionTypeCount, f.point.positionTypes, 5, v);
}
uint16_t HeightFlagList(const KS7_FILTERS& f, uint8_t v) {
    return ListU8(f, f.point.heightFlagMode, f.point.heightFlagCount, f.point.heightFlags, 3, v);
}
uint16_t Byte12List(const KS7_FILTERS& f, uint8_t v) {
    return ListU8(f, f.point.byte12Mode, f.point.byte12Count, f.point.byte12, 7, v);
}
uint16_t Byte30List(const KS7_FILTERS& f, uint8_t v) {
    return ListU8(f, f.point.byte30Mode, f.point.byte30Count, f.point.byte30, 11, v);
}
uint16_t ClassBList(const KS7_FILTERS& f, uint8_t v) {
    return ListU8(f, f.point.classBMode, f.point.classBCount, f.point.classB, 4, v);
}
uint16_t ClassAList(const KS7_FILTERS& f, uint8_t v) {
    return ListU8(f, f.point.classAMode, f.point.classACount, f.point.classA, 10, v);
}

int IdCompare(const char* a, const char* b) {
    return Ctx()->projectMode == 5 ? KS7_CompareNatural(a, b) : std::strcmp(a, b);
}

// Where table 1 stands along an index: the current record and the key value of its entry.
// The index's own cursor holds the value of the entry it stands on; the table's key buffer
// only that of the last entry any index delivered (a record load through the record-number
// index leaves its empty key there).
struct PlaceOnKeyT {
    int32_t key;
    int32_t recNo;
    uint8_t value[sizeof KS7_TABLE::keyBuf];
    PlaceOnKeyT(const KS7_TABLE* t, int32_t k) : key(k), recNo(t->curRecord) {
        const KS7_CURSOR* c = k >= 1 && k < int32_t(std::size(t->cursors)) ? t->cursors[k].get() : nullptr;
        const bool on = c && c->relation == KS7_CURSOR::ON && !c->deleted && c->keyNoOn == k && c->recNo == recNo;
        static_assert(sizeof value <= sizeof c->key);
        std::memcpy(value, on ? c->key : t->keyBuf, sizeof value);
    }
};

// Puts table 1 back on the saved place: on the entry of the key's cursor when the cursor
// still stands there (checked against its leaf, no descent); else, as entries of one key
// value are ordered by record number, one descent finds the saved (value, record) entry. Only when the saved value
// does not lead to the record does it walk on from the first key not less than it (a walk
// per read, which made a main-point read quadratic while the value came from a key buffer
// that the record load had overwritten).
void Reposition(KS7_TABLE* t, const PlaceOnKeyT& place) {
    const int32_t key = place.key, recNo = place.recNo;
    if (recNo < 0) return;
    if (key == KS7_KEY_RECORDS || key <= 0) {
        KS7_PutOnRecord(t, recNo);
        return;
    }
    if (KS7_PutOnCursor(t, key, recNo) == 0 || KS7_PutOnEntry(t, key, place.value, recNo) == 0) return;
    int32_t s = KS7_TblFind(t, key, place.value, 'N', 3);
    for (int guard = 0; (s == 0 || s == KS7_FOUND_GREATER_KEY) && t->recNo != recNo && guard < (1 << 24); ++guard)
        s = KS7_TblStep(t, key, 1);
}

}  // namespace

uint16_t KS7_InPositionTypeList(uint8_t v) { return PositionTypeList(Ctx()->filters, v); }
uint16_t KS7_InHeightFlagList(uint8_t v) { return HeightFlagList(Ctx()->filters, v); }
uint16_t KS7_InByte12List(uint8_t v) { return Byte12List(Ctx()->filters, v); }
uint16_t KS7_InByte30List(uint8_t v) { return Byte30List(Ctx()->filters, v); }
uint16_t KS7_TestPointClassB(uint8_t v) { return ClassBList(Ctx()->filters, v); }
uint16_t KS7_TestPointClassA(uint8_t v) { return ClassAList(Ctx()->filters, v); }

uint16_t KS7_InTimeRanges(uint16_t count, const double (*ranges)[2], double value) {
    if (!ranges) return KS7_RC_NULL;
    for (uint16_t i = 0; i < count; ++i)
        if (ranges[i][0] <= value && value <= ranges[i][1]) return 0;
    return NO;
}

KS7_POINTTESTS KS7_PointTestsOf() {
    const KS7_FILTERS& filters = Ctx()->filters;
    const KS7_POINTFILTER& b = filters.point;
    KS7_POINTTESTS on;
    on.on = filters.readOption[7] != 0;
    on.lists = b.positionTypeCount || b.heightFlagCount || b.byte12Count || b.byte30Count || b.timeRangeCount;
    on.codes = (b.descriptorCount && b.descriptorKeys) || (b.groupCount && b.groupKeys);
    for (const KS7_AREASLOT& a : b.areas) on.areas = on.areas || a.set;
    return on;
}

namespace {

// KS7_TestPointRecord under the block whose parts are `on`.
uint16_t TestPoint(int32_t type, const void* record, const KS7_POINTTESTS& on) {
    const KS7_FILTERS& filters = Ctx()->filters;
    if (!on.on || !record) return 0;
    const KS7_POINTFILTER& b = filters.point;
    const bool abstract = type == 6 || type == 28;
    const bool technical = type == 7 || type == 28;
    const KS7_ABSTRACTPOINT* ap = type == 6 ? static_cast<const KS7_ABSTRACTPOINT*>(record)
                                            : &static_cast<const KS7_POINTCOMBI*>(record)->abstractPoint;
    const KS7_TECHPOINT* tp = technical ? &static_cast<const KS7_POINTCOMBI*>(record)->techPoint : nullptr;
    const char* id = ap->pointId;
    // 1-3: selection, id ranges, pattern.
    bool idOk = true;
    if (b.selectionCount) {
        bool in = false;
        uint32_t key = type == 7 ? tp->key : ap->key;
        for (uint16_t i = 0; i < b.selectionCount && !in; ++i) {
            if (b.selectionKeys)
                in = b.selectionKeys[i] == key;
            else if (abstract && b.selectionIds)
                in = strncmp(b.selectionIds[i], id, 49) == 0;
        }
        if (!in) return NO;
    }
    if (abstract && b.idRangeCount && b.idRanges) {
        bool in = false;
        for (uint16_t i = 0; i < b.idRangeCount && !in; ++i) {
            char lo[49], hi[49];
            std::memcpy(lo, b.idRanges[i][0], 49);
            std::memcpy(hi, b.idRanges[i][1], 49);
            lo[48] = hi[48] = 0;
            in = IdCompare(id, lo) >= 0 && (!hi[0] || IdCompare(id, hi) <= 0);
        }
        idOk = in;
    }
    if (idOk && abstract && b.idPattern[0]) {
        char pattern[52];
        std::memcpy(pattern, b.idPattern, sizeof pattern);
        pattern[51] = 0;
        idOk = KS7_MatchIdPattern(pattern, id) == 0;
    }
    if (!idOk) {
        // 4: a class-30 record passes when the key text of its id, class 30 and its class B
        // is found on key 1 (table 1 and the point buffer are put back).
        if (!technical || tp->classA != 30) return NO;
        KS7_PROJECT* c = Ctx();
        KS7_TABLE* t = &c->tables[1];
        char key[KS7_POINT_KEY_SIZE];
        if (KS7_MakePointKey(key, id, tp->classB, 30) != 0) return NO;
        KS7_POINTBUFFER saved = c->point;
        const PlaceOnKeyT place(t, int32_t(c->readKeys[type]));
        bool found = KS7_TblFind(t, 1, key, 'N', 1) == 0 && KS7_LoadRecordBuffer(nullptr, 28, 0) == 0;
        c->point = saved;
        Reposition(t, place);
        if (!found) return NO;
    }
    // 6: masks.
    if (abstract && KS7_TestMasks(b.flagsIncMode, b.flagsIncMask, b.flagsExcMode, b.flagsExcMask, ap->flags))
        return NO;
    if (technical) {
        if (KS7_TestMasks(b.flags9IncMode, b.flags9IncMask, b.flags9ExcMode, b.flags9ExcMask, tp->flags9)) return NO;
        if (KS7_TestMasks(b.statusIncMode, b.statusIncMask, b.statusExcMode, b.statusExcMask, tp->status)) return NO;
        // 7, 8: class lists, then the other lists and the time ranges.
        if (!b.mainPointOnly && !(on.classA == tp->classA && on.classB == tp->classB) &&
            (ClassBList(filters, tp->classB) || ClassAList(filters, tp->classA)))
            return NO;
        if (on.lists) {
            if (PositionTypeList(filters, tp->positionType) || HeightFlagList(filters, tp->heightFlag) ||
                Byte12List(filters, tp->byte12) || Byte30List(filters, tp->byte30))
                return NO;
            if (b.timeRangeCount && KS7_InTimeRanges(b.timeRangeCount, b.timeRanges, tp->time)) return NO;
        }
    }
    // 5: code lists, on the code instances of the abstract point: the one a technical point
    // belongs to, else (a combined record without a technical part) the record's own. Every
    // test must hold, so this table walk comes after the cheap field tests of 6-8.
    if (on.codes) {
        const uint32_t owner = type == 6 ? ap->key : type == 7 || tp->abstractPointKey ? tp->abstractPointKey : ap->key;
        if (const uint16_t r =
                KS7_TestCodeLists(1, owner, b.groupCount, b.groupKeys, b.descriptorCount, b.descriptorKeys))
            return r == KS7_RC_INVALID ? r : uint16_t(NO);
    }
    // 9: a spatial find delivered it; type 6 has no coordinates. 10 passes without an area.
    if (!on.areas) return 0;
    uint32_t readKey = Ctx()->readKeys[type];
    if (readKey == 9 || type == 6) return 0;
    // 10: area slots.
    bool anySet = false;
    for (const KS7_AREASLOT& s : b.areas) {
        if (!s.set) continue;
        anySet = true;
        if (s.kind != tp->positionType || s.subKind != tp->classB || tp->classA == 50) continue;
        bool indexed = readKey == 1 || readKey == 3 || readKey == 4 || readKey == 5 || readKey == 19;
        if (!indexed) return 0;
        double xl = std::fmin(s.x1, s.x2), xh = std::fmax(s.x1, s.x2);
        double yl = std::fmin(s.y1, s.y2), yh = std::fmax(s.y1, s.y2);
        if (xl <= tp->coordY && tp->coordY <= xh && yl <= tp->coordX && tp->coordX <= yh) return 0;
    }
    return anySet ? NO : 0;
}

}  // namespace

uint16_t KS7_TestPointRecord(int32_t type, int32_t readType, const void* record) {
    (void)readType;
    if (Ctx()->filters.readOption[7] == 0 || !record) return 0;
    return TestPoint(type, record, KS7_PointTestsOf());
}

uint16_t KS7_TestPointCoord(int32_t type, const KS7_POINTCOMBI& record) {
    return KS7_TestPointCoord(type, record, KS7_PointTestsOf());
}

uint16_t KS7_TestPointCoord(int32_t type, const KS7_POINTCOMBI& record, const KS7_POINTTESTS& tests) {
    return TestPoint(type, type == 6 ? static_cast<const void*>(&record.abstractPoint) : static_cast<const void*>(&record),
                     tests);
}

// ---------------------------------------------------------------------------------------
int32_t KS7_IsLiveTechPointOfClass(uint8_t value, const KS7_TECHPOINT& point) {
    return point.classA == value && !(point.status & 1u) && int32_t(point.status) >= 0 ? 1 : 0;
}

int32_t KS7_PositionClass(uint8_t positionType, uint8_t heightFlag) {
    switch (positionType) {
    case 1: return 3;
    case 2:
    case 3: return heightFlag ? 3 : 2;
    case 4: return heightFlag ? 1 : 0;
    default: return 0;
    }
}

uint16_t KS7_PositionQuality(int32_t cls, const KS7_TECHPOINT& r, float* quality) {
    // quality1 is the scale factor; quality2..7 are xx, xy, xz, yy, yz, zz.
    const bool xx = r.status & 2u, yy = r.status & 4u, zz = r.status & 16u;
    const bool kindOk = r.byte21 != 1;
    float v;
    if (cls == 1 && zz && kindOk)
        v = std::sqrt(r.quality7) * r.quality1;
    else if (cls == 2 && xx && yy && kindOk)
        v = std::sqrt(r.quality2 + r.quality5) * r.quality1;
    else if (cls == 3 && xx && yy && zz)
        v = std::sqrt(r.quality2 + r.quality5 + r.quality7) * r.quality1;
    else
        return 3362;
    if (quality) *quality = v;
    return 0;
}

void KS7_BestPointPickC::Add(const KS7_POINTCOMBI& candidate) {
    const KS7_TECHPOINT& t = candidate.techPoint;
    if (!KS7_IsLiveTechPointOfClass(classByte_ == '#' ? t.classA : classByte_, t)) return;
    const int32_t cls = KS7_PositionClass(t.positionType, t.heightFlag);
    ClassT& c = classes_[cls];
    ++c.count;
    float q;
    if (KS7_PositionQuality(cls, t, &q) == 0) {
        c.quality = true;
        if (!c.byQualitySet || q < c.bestQuality) {
            c.byQuality = candidate;
            c.bestQuality = q;
            c.byQualitySet = true;
        }
    }
    if (!c.byTimeSet || t.time > c.latest) {
        c.byTime = candidate;
        c.latest = t.time;
        c.byTimeSet = true;
    }
}

uint16_t KS7_BestPointPickC::Pick(KS7_POINTCOMBI* best) const {
    // The highest class with a candidate; in it the smallest quality when one has a quality
    // value, else the latest time.
    for (int32_t cls = 3; cls >= 0; --cls) {
        const ClassT& c = classes_[cls];
        if (c.count == 0) continue;
        *best = c.quality ? c.byQuality : c.byTime;
        return 0;
    }
    return KS7_RC_NO_RECORD;
}

uint16_t KS7_SelectBestPointResult(const KS7_POINTCOMBI* list, int32_t count, uint8_t classByte,
                                   KS7_POINTCOMBI* best) {
    if (!list || !best) return KS7_RC_NULL;
    KS7_BestPointPickC pick(classByte);
    for (int32_t i = 0; i < count; ++i) pick.Add(list[i]);
    return pick.Pick(best);
}

uint16_t KS7_ReadBestPoint(uint16_t handle, const char* pointId, KS7_POINTCOMBI* point, KS7_PointLoadsC* loads,
                           int32_t holder) {
    if (!pointId || !point) return KS7_RC_NULL;
    // A read that hands in its loads has selected the project already.
    if (!loads)
        if (const uint16_t r = KS7_SelectProject(handle)) return r;
    if (KS7_OpenTable(1) != 0) return NO;
    KS7_PROJECT* c = Ctx();
    KS7_TABLE* t = &c->tables[1];
    const bool bestOn = On() && Block().bestPosition;
    *point = KS7_POINTCOMBI{};
    const PlaceOnKeyT place(t, int32_t(c->readKeys[28]));
    KS7_POINTBUFFER savedBuffer = c->point;
    char key[KS7_POINT_KEY_SIZE];
    if (KS7_MakePointKey(key, pointId, 0, 0) != 0) return NO;
    const size_t idLen = std::strlen(key) - 4;   // the id before "\n0\n0"
    // The first candidate goes to *point; from a second one on (with the best position) the
    // pick takes them as they come.
    int32_t candidates = 0;
    std::optional<KS7_BestPointPickC> pick;
    bool damaged = false;
    bool metHolder = false;
    int32_t s = KS7_TblFind(t, 1, key, 'N', 3);
    for (int guard = 0; (s == 0 || s == KS7_FOUND_GREATER_KEY) && guard < (1 << 20); ++guard) {
        char stored[KS7_POINT_KEY_SIZE];
        std::memcpy(stored, t->keyBuf, sizeof stored);
        stored[sizeof stored - 1] = 0;
        if (KS7_StrLenToNewline(stored) != int32_t(idLen) || std::strncmp(stored, pointId, idLen) != 0) break;
        metHolder = metHolder || t->recNo == holder;
        uint8_t cb, ca;
        KS7_SplitPointKey(stored, &cb, &ca);
        const bool classesPass = KS7_TestPointClassA(ca) == 0 && KS7_TestPointClassB(cb) == 0;
        const uint16_t loaded =
            !classesPass ? uint16_t(NO) : loads ? loads->Load() : KS7_LoadRecordBuffer(nullptr, 28, 0);
        if (loaded == KS7_RC_INVALID) {
            damaged = true;
            break;
        }
        if (classesPass && loaded == 0 && !(c->point.flags & KS7_POINT_DELETED)) {
            KS7_POINTCOMBI p;
            KS7_TransferAbstractPointPart(&p.abstractPoint, &c->point, 2);
            KS7_TransferTechPointPart(&p.techPoint, &c->point, 2);
            p.techPoint.key = p.abstractPoint.key;
            const uint16_t test = KS7_TestPointRecord(28, 28, &p);
            if (test == 0) {
                if (candidates == 0) {
                    *point = p;
                } else if (bestOn) {
                    if (!pick) pick.emplace(uint8_t('#')).Add(*point);
                    pick->Add(p);
                }
                ++candidates;
            }
            damaged = damaged || test == KS7_RC_INVALID;
        }
        s = KS7_TblStep(t, 1, 1);
    }
    damaged = damaged || KS7_IsDamageStatus(s);
    if (holder >= 0 && !metHolder && !damaged) {
        // The holder's id has no entry of its record: its entry's key names another id.
        damaged = true;
        KS7_NoteDamage(t);
    }
    c->point = savedBuffer;
    Reposition(t, place);
    // Damage on the way is not "no such point": the caller must not skip the point.
    if (damaged || candidates == 0) {
        *point = KS7_POINTCOMBI{};
        return damaged ? uint16_t(KS7_RC_INVALID) : NO;
    }
    if (candidates == 1 || !bestOn || pick->Pick(point) == 0) return 0;
    *point = KS7_POINTCOMBI{};
    return NO;
}
