/*
 * Translates feature filters into fields of one filter block and leaves the filters it cannot
 * express to a rest list. mapFilter passes mapOne to mapFilterMembers as the callback for single
 * filters; mapOne picks a helper by dynamic type, and its false result sends the filter to the
 * rest list. The block is reached through blockOf only once there is something to write, so a
 * filter with nothing to say does not touch the wrapper. Values the block cannot hold raise an
 * error instead of being dropped.
 */
#include "ODM_KS7FeatureFilterMapper.h"

#include "ODM_DbError.h"
#include "ODM_Features.h"
#include "ODM_KS7FilterMapper.h"
#include "ODM_KS7SpatialFilterFields.h"

namespace ODM {

namespace {

using SourceT = KS7FeatureFilterMapperC;
using WrapperT = KS7FeatureFilterWrapperC;

// Owned arrays of the feature block.
enum : size_t { SLOT_GROUPS = 0, SLOT_DESCRIPTORS = 1 };

[[noreturn]] void fail(int32_t code, uint32_t line) { raiseError(code, "", "", SourceT::SOURCE, line); }

void mapStatus(const FeatureStatusFilterC& f, std::unique_ptr<WrapperT>& w) {
    // Both masks are checked before the block is touched, so an unsupported bit in either one
    // raises 20006 with neither half written.
    const uint32_t include = SourceT::mapFeatureStatusMask(f.getFirstMask());
    const uint32_t exclude = SourceT::mapFeatureStatusMask(f.getSecondMask());
    if (include) {
        KS7_FEATUREFILTER& b = blockOf(w);
        b.flagsIncMode = 1;
        b.flagsIncMask = include;
    }
    if (exclude) {
        KS7_FEATUREFILTER& b = blockOf(w);
        b.flagsExcMode = 2;
        b.flagsExcMask = exclude;
    }
}

void mapGeometryTypes(const FeatureGeometryTypeFilterC& f, std::unique_ptr<WrapperT>& w) {
    uint32_t codes[20];
    const uint32_t n = SourceT::mapGeometryType(f.getGeometryTypeMask(), codes);
    if (n == 0) return;
    KS7_FEATUREFILTER& b = blockOf(w);
    for (uint32_t i = 0; i < n; ++i) b.geometryTypes[i] = codes[i];
    b.geometryTypeCount = static_cast<uint16_t>(n);
    // Only a mode flag of exactly 1 gives mode 2; every other value gives mode 1. The feature type
    // filter follows the same rule.
    b.geometryTypeMode = f.getModeFlag() == 1 ? 2 : 1;
}

void mapFeatureTypes(const FeatureTypeFilterC& f, std::unique_ptr<WrapperT>& w) {
    const uint32_t n = f.getFeatureTypeCount();
    if (n == 0) return;
    // The limit is tested before the block is written: 16 types are accepted, 17 raise 20012.
    if (n > SourceT::MAX_FEATURE_TYPES) fail(20012, __LINE__);
    KS7_FEATUREFILTER& b = blockOf(w);
    for (uint32_t i = 0; i < n; ++i) b.bytes[i] = static_cast<uint8_t>(f.getFeatureType(i));
    b.byteCount = static_cast<uint16_t>(n);
    b.byteMode = f.getModeFlag() == 1 ? 2 : 1;
}

// The primary keys of a reference-list filter, in list order, into an owned array.
template <class F, class Get>
const uint32_t* keyList(const F& f, uint32_t count, std::unique_ptr<WrapperT>& w, size_t slot, Get get) {
    // Called for its effect alone: the wrapper must exist before w is dereferenced on the next
    // line. The array belongs to the wrapper, so the returned pointer must not outlive it.
    blockOf(w);
    auto* keys = w->allocate<uint32_t>(slot, count);
    // peekOid reads the key from the reference itself, so the referenced objects need not be
    // loaded here.
    for (uint32_t i = 0; i < count; ++i) keys[i] = (f.*get)(i).peekOid().getKey();
    return keys;
}

template <class F>
const F* as(const AnyFilterC& f) {
    return dynamic_cast<const F*>(&f);
}

// Writes one filter into the block; false when it belongs to the rest list.
bool mapOne(const AnyFilterC& filter, std::unique_ptr<WrapperT>& w) {
    if (auto* f = as<FeatureStatusFilterC>(filter)) {
        mapStatus(*f, w);
    } else if (auto* f = as<FeatureGeometryTypeFilterC>(filter)) {
        mapGeometryTypes(*f, w);
    } else if (auto* f = as<FeatureTypeFilterC>(filter)) {
        mapFeatureTypes(*f, w);
    } else if (auto* f = as<FeatureRectangleFilterC>(filter)) {
        KS7_AREASLOT slot;
        // The slot is filled in a local first, so an error raised for the rectangle leaves the
        // block as it was.
        writeAreaSlot(slot, f->getRectangle(), SourceT::SOURCE);
        blockOf(w).areas[0] = slot;
    } else if (auto* f = as<FeatureCodeGroupFilterC>(filter)) {
        // An empty list writes nothing, yet the filter still counts as mapped and stays out of the
        // rest list.
        if (const uint32_t n = f->getCodeGroupCount()) {
            const uint32_t* keys = keyList(*f, n, w, SLOT_GROUPS, &FeatureCodeGroupFilterC::getCodeGroup);
            w->block().groupKeys = keys;
            w->block().groupCount = n;
        }
    } else if (auto* f = as<FeatureCodeDescriptorFilterC>(filter)) {
        if (const uint32_t n = f->getCodeDescriptorCount()) {
            const uint32_t* keys =
                keyList(*f, n, w, SLOT_DESCRIPTORS, &FeatureCodeDescriptorFilterC::getCodeDescriptor);
            w->block().descriptorKeys = keys;
            w->block().descriptorCount = n;
        }
    } else if (auto* f = as<FeatureDistanceSortFilterC>(filter)) {
        KS7_REFERENCEAREA area;
        writeReferenceArea(area, f->getCoordinateReferenceSystem(), f->getReferencePoint(), SourceT::SOURCE);
        KS7_FEATUREFILTER& b = blockOf(w);
        b.reference = area;
        b.areaMode = 1;
    } else {
        return false;
    }
    return true;
}

}  // namespace

uint32_t KS7FeatureFilterMapperC::mapFeatureStatusMask(uint32_t mask) {
    // Bits pass through unchanged or not at all: 0x6 lies within 0xEE86 and is returned as it is,
    // while 0x1 does not and raises 20006.
    if (mask & ~0xEE86u) fail(20006, __LINE__);
    return mask;
}

uint32_t KS7FeatureFilterMapperC::mapGeometryType(uint32_t mask, uint32_t (&codes)[20]) {
    // Bits 0x1 ... 0x20000 in order; codes 13 and 18 have no bit.
    static constexpr uint32_t kCodes[18] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16, 17, 19};
    if (mask & ~0x3FFFFu) fail(20006, __LINE__);
    uint32_t n = 0;
    // The code is looked up, not computed, because the numbering skips values. Mask 0x3001 has
    // bits 0, 12 and 13 set, which gives codes 0, 12 and 14 and a count of 3. At most 18 entries
    // are written, so the array of 20 cannot overflow.
    for (uint32_t bit = 0; bit < 18; ++bit)
        if (mask & (1u << bit)) codes[n++] = kCodes[bit];
    return n;
}

void KS7FeatureFilterMapperC::mapFilter(const AnyFilterC* filter, std::unique_ptr<KS7FeatureFilterWrapperC>& wrapper,
                                        std::unique_ptr<AnyFilterC>& rest) {
    mapFilterMembers<FeatureC>(filter, wrapper, rest, SOURCE, mapOne);
}

bool KS7FeatureFilterMapperC::hasSpatialFilter(const AnyFilterC& filter) {
    auto spatial = [](const AnyFilterC& f) { return as<FeatureRectangleFilterC>(f) || as<FeatureDistanceSortFilterC>(f); };
    if (!filter.isFilterList()) return spatial(filter);
    const auto* list = dynamic_cast<const FilterListMembersI*>(&filter);
    // A filter that calls itself a list but does not offer the member interface is reported as
    // having no spatial filter.
    if (!list) return false;
    // The cast is needed because first and next move the list's own position, so this walk must
    // not be nested inside another walk of the same list.
    auto& members = const_cast<AnyFilterListC&>(list->memberList());
    for (AnyFilterC* f = members.first(); f; f = members.next())
        if (spatial(*f)) return true;
    return false;
}

}  // namespace ODM
