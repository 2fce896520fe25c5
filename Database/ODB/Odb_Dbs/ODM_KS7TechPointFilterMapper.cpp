/*
 * Translates filter objects into the fields of one KS7_POINTFILTER block. mapFilter has the
 * members of a filter passed to mapOne, which picks a helper by dynamic type; a false answer marks
 * the filter as one the block cannot express. The helpers share the wrapper pointer: blockOf has
 * to run before the wrapper is dereferenced, and lists go into arrays the wrapper owns while the
 * block holds only pointer and count. Several helpers return before blockOf when the filter has
 * nothing to test, so an empty filter creates no wrapper. Bad input ends in fail, which does not
 * return.
 */
#include "ODM_KS7TechPointFilterMapper.h"

#include <cstring>

#include "ODM_DbError.h"
#include "ODM_KS7FilterMapper.h"
#include "ODM_KS7SpatialFilterFields.h"
#include "ODM_TechPointFilters.h"

namespace ODM {

namespace {

using SourceT = KS7TechPointFilterMapperC;
using WrapperT = KS7PointFilterWrapperC;

// Owned arrays of the point block, one slot per pointer list.
enum : size_t { SLOT_IDS = 0, SLOT_RANGES = 1, SLOT_TIMES = 2, SLOT_GROUPS = 3, SLOT_DESCRIPTORS = 4 };

constexpr uint32_t ID_BYTES = 49;  // 48 bytes of UTF-8 and the NUL

[[noreturn]] void fail(int32_t code, uint32_t line) { raiseError(code, "", "", SourceT::SOURCE, line); }

// The UTF-8 form of an id text; 20027 when it needs 49 bytes or more.
void idText(const char16_t* text, char (&out)[ID_BYTES]) {
    // Callers test out[0] for emptiness and copy the whole buffer, so the bytes behind the text
    // must be zero too.
    std::memset(out, 0, sizeof out);
    const PointIdTextT id(text ? text : u"");
    // The first call only measures. 48 bytes still pass and leave room for the NUL; nothing is
    // ever cut off, since a shortened id would select other points.
    if (id.toUtf8(nullptr, 0) >= ID_BYTES) fail(20027, __LINE__);
    id.toUtf8(out, sizeof out);
}

void mapId(const TechPointIdFilterC& f, std::unique_ptr<WrapperT>& w) {
    char text[ID_BYTES];
    idText(f.getComparisonString(), text);
    // An empty id sets no condition.
    if (!text[0]) return;
    KS7_POINTFILTER& b = blockOf(w);
    // A pattern goes inline into the block, while a plain id becomes a selection list of one entry
    // in wrapper memory.
    if (f.getPatternFlag()) {
        std::memcpy(b.idPattern, text, sizeof text);
        return;
    }
    auto* ids = w->allocate<char[ID_BYTES]>(SLOT_IDS, 1);
    std::memcpy(ids[0], text, sizeof text);
    b.selectionIds = ids;
    b.selectionCount = 1;
}

void mapStatus(uint32_t first, uint32_t second, std::unique_ptr<WrapperT>& w) {
    // Both masks are checked before the block is touched, so an invalid second mask cannot leave
    // the include half written.
    const uint32_t include = SourceT::mapTechPointStatusMask(first);
    const uint32_t exclude = SourceT::mapTechPointStatusMask(second);
    if (include) {
        KS7_POINTFILTER& b = blockOf(w);
        b.statusIncMode = 1;
        b.statusIncMask = include;
    }
    if (exclude) {
        KS7_POINTFILTER& b = blockOf(w);
        b.statusExcMode = 2;
        b.statusExcMask = exclude;
    }
}

// A zero mask gives no codes and so no condition. Mask 0x5 gives n = 2 and classA starting with
// 50, 20.
void mapClass(const TechPointCoordinateClassFilterC& f, std::unique_ptr<WrapperT>& w) {
    uint8_t codes[8];
    const uint32_t n = SourceT::mapCoordinateClass(f.getCoordinateClassMask(), codes);
    if (n == 0) return;
    KS7_POINTFILTER& b = blockOf(w);
    std::memcpy(b.classA, codes, n);
    b.classACount = static_cast<uint16_t>(n);
    b.classAMode = 1;
}

void mapRange(const TechPointIdRangeFilterC& f, std::unique_ptr<WrapperT>& w) {
    char start[ID_BYTES], end[ID_BYTES];
    idText(f.getStartPointId(), start);
    idText(f.getEndPointId(), end);
    // One empty end is accepted and stored as an empty string; only a range with both ends empty
    // is dropped.
    if (!start[0] && !end[0]) return;
    KS7_POINTFILTER& b = blockOf(w);
    auto* ranges = w->allocate<char[2][ID_BYTES]>(SLOT_RANGES, 1);
    std::memcpy(ranges[0][0], start, sizeof start);
    std::memcpy(ranges[0][1], end, sizeof end);
    b.idRanges = ranges;
    b.idRangeCount = 1;
}

void mapSystem(const TechPointCoordinateSystemFilterC& f, std::unique_ptr<WrapperT>& w) {
    const CoordinateReferenceSystemC crs = f.getReferenceSystem();
    KS7_POINTFILTER& b = blockOf(w);
    // The three kinds are independent: each is written as a one-entry list with mode 1 unless the
    // filter ignores it.
    if (!f.getIgnoreHeightKind()) {
        b.heightFlags[0] = static_cast<uint8_t>(crs.getHeightKind());
        b.heightFlagCount = 1;
        b.heightFlagMode = 1;
    }
    if (!f.getIgnoreDatumKind()) {
        b.classB[0] = static_cast<uint8_t>(crs.getDatumKind());
        b.classBCount = 1;
        b.classBMode = 1;
    }
    if (!f.getIgnoreSystemKind()) {
        b.positionTypes[0] = static_cast<uint8_t>(crs.getSystemKind());
        b.positionTypeCount = 1;
        b.positionTypeMode = 1;
    }
}

void mapTime(const TechPointTimeRangeFilterC& f, std::unique_ptr<WrapperT>& w) {
    KS7_POINTFILTER& b = blockOf(w);
    auto* times = w->allocate<double[2]>(SLOT_TIMES, 1);
    times[0][0] = f.getFrom();
    times[0][1] = f.getTo();
    b.timeRanges = times;
    b.timeRangeCount = 1;
}

// The primary keys of a reference-list filter into an owned array.
template <class F, class Get>
const uint32_t* keyList(const F& f, std::unique_ptr<WrapperT>& w, size_t slot, uint32_t& count, Get get) {
    // The count goes back through the reference because the caller stores it in the block beside
    // the returned pointer. Callers handle a count of zero themselves and do not come here with
    // it.
    count = static_cast<uint32_t>(f.getCount());
    // Called for its effect alone: the wrapper must exist before allocate is called on it.
    blockOf(w);
    auto* keys = w->allocate<uint32_t>(slot, count);
    for (uint32_t i = 0; i < count; ++i) keys[i] = (f.*get)(i).peekOid().getKey();
    return keys;
}

void mapRectangle(const TechPointRectangleFilterC& f, std::unique_ptr<WrapperT>& w) {
    const uint32_t n = f.getAdditionalRectangleCount();
    if (n > 3) fail(20003, __LINE__);
    KS7_AREASLOT areas[3];
    // The filter's main rectangle is used only when there are no additional ones; otherwise slots
    // 0 to n - 1 hold just the additional rectangles.
    if (n == 0) {
        writeAreaSlot(areas[0], f.getRectangle(), SourceT::SOURCE);
    } else {
        for (uint32_t i = 0; i < n; ++i) {
            RectangleC r;
            f.getAdditionalRectangle(i, &r);
            writeAreaSlot(areas[i], r, SourceT::SOURCE);
        }
    }
    KS7_POINTFILTER& b = blockOf(w);
    for (int i = 0; i < 3; ++i)
        if (areas[i].set) b.areas[i] = areas[i];
}

void mapDistance(const TechPointDistanceSortFilterC& f, std::unique_ptr<WrapperT>& w) {
    KS7_REFERENCEAREA area;
    // Filled in a local first, so that an error raised here leaves wrapper and block as they were.
    writeReferenceArea(area, f.getReferenceSystem(), f.getReferencePoint(), SourceT::SOURCE);
    KS7_POINTFILTER& b = blockOf(w);
    b.reference = area;
    b.areaMode = 1;
}

void mapInstrumentGroups(const TechPointInstrumentGroupFilterC& f, std::unique_ptr<WrapperT>& w) {
    const int32_t n = f.getInstrumentGroupCount();
    if (n == 0) return;
    if (n > 7) fail(20012, __LINE__);
    KS7_POINTFILTER& b = blockOf(w);
    for (int32_t i = 0; i < n; ++i) b.byte12[i] = static_cast<uint8_t>(f.getInstrumentGroup(uint32_t(i)));
    b.byte12Count = static_cast<uint16_t>(n);
    // Filter mode 1 becomes 2 in the block, and every other mode becomes 1.
    b.byte12Mode = f.getMode() == 1 ? 2 : 1;
}

template <class F>
const F* as(const AnyFilterC& f) {
    // Null when the filter is of another class. Classes derived from F match as well, so in mapOne
    // the first fitting branch takes the filter.
    return dynamic_cast<const F*>(&f);
}

// Writes one filter into the block; false when it belongs to the rest list (the
// application filter, and any class of the caller's own).
bool mapOne(const AnyFilterC& filter, std::unique_ptr<WrapperT>& w) {
    if (auto* f = as<TechPointIdFilterC>(filter)) {
        mapId(*f, w);
    } else if (auto* f = as<TechPointStatusFilterC>(filter)) {
        mapStatus(f->getFirstMask(), f->getSecondMask(), w);
    } else if (auto* f = as<TechPointCoordinateClassFilterC>(filter)) {
        mapClass(*f, w);
    } else if (as<TechPointMainPointFilterC>(filter)) {
        KS7_POINTFILTER& b = blockOf(w);
        b.mainPointOnly = 1;
        b.bestPosition = 1;
    } else if (auto* f = as<TechPointIdRangeFilterC>(filter)) {
        mapRange(*f, w);
    } else if (auto* f = as<TechPointCoordinateSystemFilterC>(filter)) {
        mapSystem(*f, w);
    } else if (auto* f = as<TechPointTimeRangeFilterC>(filter)) {
        mapTime(*f, w);
    } else if (auto* f = as<TechPointCodeGroupFilterC>(filter)) {
        // True without writing anything: the empty list counts as handled and must not reach the
        // rest list.
        if (f->getCount() == 0) return true;
        uint32_t n = 0;
        const uint32_t* keys = keyList(*f, w, SLOT_GROUPS, n, &TechPointCodeGroupFilterC::getCodeGroup);
        w->block().groupKeys = keys;
        w->block().groupCount = n;
    } else if (auto* f = as<TechPointCodeDescriptorFilterC>(filter)) {
        if (f->getCount() == 0) return true;
        uint32_t n = 0;
        const uint32_t* keys = keyList(*f, w, SLOT_DESCRIPTORS, n, &TechPointCodeDescriptorFilterC::getCodeDescriptor);
        w->block().descriptorKeys = keys;
        w->block().descriptorCount = n;
    } else if (auto* f = as<TechPointRectangleFilterC>(filter)) {
        mapRectangle(*f, w);
    } else if (auto* f = as<TechPointDistanceSortFilterC>(filter)) {
        mapDistance(*f, w);
    } else if (auto* f = as<TechPointInstrumentGroupFilterC>(filter)) {
        mapInstrumentGroups(*f, w);
    } else {
        return false;
    }
    return true;
}

}  // namespace

uint32_t KS7TechPointFilterMapperC::mapTechPointStatusMask(uint32_t mask) {
    // 0x23F covers bits 0 to 5 and bit 9. So 0x201 is returned unchanged, while 0x40 fails.
    if (mask & ~0x23Fu) fail(20006, __LINE__);
    return mask;
}

uint32_t KS7TechPointFilterMapperC::mapCoordinateClass(uint32_t mask, uint8_t (&codes)[8]) {
    // Indexed by bit number; the codes do not rise with the bits, as bit 0 stands for 50 and bit 1
    // for 15. With higher bits refused below, at most eight codes are written, which fits the
    // caller's array.
    static constexpr uint8_t kCodes[8] = {50, 15, 20, 25, 30, 35, 40, 45};
    if (mask & ~0xFFu) fail(20006, __LINE__);
    uint32_t n = 0;
    for (uint32_t bit = 0; bit < 8; ++bit)
        if (mask & (1u << bit)) codes[n++] = kCodes[bit];
    return n;
}

void KS7TechPointFilterMapperC::mapFilter(const AnyFilterC* filter, std::unique_ptr<KS7PointFilterWrapperC>& wrapper,
                                          std::unique_ptr<AnyFilterC>& rest) {
    // Set by the lambda below as soon as a status filter is seen, even one whose masks are both
    // zero; such a filter therefore turns off the default exclusion of deleted points. A null
    // filter gets no default exclusion either. The default itself can create the wrapper when all
    // the filters went to the rest list.
    bool status = false;
    mapFilterMembers<TechnicalPointC>(filter, wrapper, rest, SOURCE,
                                      [&](const AnyFilterC& f, std::unique_ptr<WrapperT>& w) {
                                          if (as<TechPointStatusFilterC>(f)) status = true;
                                          return mapOne(f, w);
                                      });
    // Without a status filter deleted points (status bit 0x1) are left out.
    if (filter && !status) mapStatus(0, 0x1, wrapper);
}

bool KS7TechPointFilterMapperC::hasSpatialFilter(const AnyFilterC& filter) {
    // A filter made for another class fails the cast and answers false.
    auto* typed = dynamic_cast<const FilterC<TechnicalPointC>*>(&filter);
    return typed && typed->isSpatialFilter();
}

}  // namespace ODM
