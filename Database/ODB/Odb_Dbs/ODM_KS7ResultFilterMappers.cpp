/*
 * Translates object-layer filters into the small filter blocks that the record store evaluates.
 * Each mapFilter hands its filter to mapFilterMembers together with the entity's single-filter
 * function, which finds the filter's class by dynamic cast, checks its values and writes them into
 * the block. Such a function returns true for a filter it knows, even one that adds no condition,
 * and false for a foreign one; values out of range raise an error. The block is made by blockOf on
 * first use, so a filter that tests nothing mostly leaves the wrapper empty. In the mode fields 1
 * stands for including and 2 for excluding.
 */
#include "ODM_KS7ResultFilterMappers.h"

#include <cstring>

#include "ODM_Applications.h"
#include "ODM_DbError.h"
#include "ODM_FeatureLinks.h"
#include "ODM_Images.h"
#include "ODM_KS7FilterMapper.h"
#include "ODM_OTS.h"
#include "ODM_Results.h"

namespace ODM {

namespace {

constexpr uint8_t NO_DOMAIN = 99;  // a kind outside 0-3: nothing passes
// Total-station status bits a mask may name: 0x2, 0x4 and 0x20 to 0x4000.
constexpr uint32_t OTS_STATUS_BITS = 0x7FE6;

// The pointer form of the cast gives null instead of throwing, which lets the mappers try one
// class after the other. An object of a derived class matches too, so the first fitting branch
// wins.
template <class F>
const F* as(const AnyFilterC& f) {
    return dynamic_cast<const F*>(&f);
}

// The result block of point and feature results: role name, status masks, application.
template <class Role, class Status, class Parent, class WrapperT, uint16_t (*MapMask)(uint32_t)>
bool mapResult(const AnyFilterC& filter, std::unique_ptr<WrapperT>& w) {
    if (auto* f = as<Role>(filter)) {
        // An empty name still makes the block (it then tests nothing).
        KS7_RESULTFILTER& b = blockOf(w);
        // At most 16 characters, the rest of the 16 zero; the last byte stays the terminator.
        const char* name = f->getRoleName() ? f->getRoleName() : "";
        // A longer name is cut, not refused: 20 characters give n = 16. The bound also keeps the
        // scan from running past what is copied.
        const size_t n = strnlen(name, sizeof b.roleName - 1);
        std::memset(b.roleName, 0, sizeof b.roleName - 1);
        std::memcpy(b.roleName, name, n);
    } else if (auto* f = as<Status>(filter)) {
        // Both masks are checked before either is written, so a bad bit in the second raises with
        // the block still unchanged. First mask 0x1 and second mask 0x2 give kindIncMask 1 with
        // mode 1 and kindExcMask 2 with mode 2.
        const uint16_t include = MapMask(f->getFirstMask());
        const uint16_t exclude = MapMask(f->getSecondMask());
        // A zero mask sets neither mask nor mode. The mask is assigned, not merged, so a later
        // status filter on the same block replaces it. The blockOf call has to come first, since w
        // may be empty until then.
        if (include) {
            blockOf(w).kindIncMask = include;
            w->block().kindIncMode = 1;
        }
        if (exclude) {
            blockOf(w).kindExcMask = exclude;
            w->block().kindExcMode = 2;
        }
    } else if (auto* f = as<Parent>(filter)) {
        // Key 0 adds no condition, and the filter still counts as handled.
        const uint32_t key = f->getApplication().getKey();
        if (key) blockOf(w).applicationKey = key;
    } else {
        return false;
    }
    return true;
}
// One template serves both result entities. The mask function is a template argument so that a bad
// bit is reported under the entity's own SOURCE.
constexpr auto mapPointResult = &mapResult<PointResRolenameFilterC, PointResStatusFilterC, PointResParentFilterC,
                                           KS7PointResultFilterWrapperC,
                                           &KS7PointResultFilterMapperC::mapPointResultStatusMask>;
constexpr auto mapFeatureResult =
    &mapResult<FeatureResRolenameFilterC, FeatureResStatusFilterC, FeatureResParentFilterC,
               KS7FeatureResultFilterWrapperC, &KS7FeatureResultFilterMapperC::mapFeatureResultStatusMask>;

// Application filters: a list of types or a mask of domain kinds. A mode flag of 1 excludes what
// is named, any other value includes it.
bool mapApplication(const AnyFilterC& filter, std::unique_ptr<KS7ApplicationFilterWrapperC>& w) {
    if (auto* f = as<ApplTypeFilterC>(filter)) {
        const uint32_t n = f->getApplTypeCount();
        if (n == 0) return true;
        // Checked before blockOf, so an oversized list neither makes a block nor copies a key.
        if (n > 64) raiseError(20012, "", "", KS7ApplicationFilterMapperC::SOURCE, __LINE__);
        KS7_APPLICATIONFILTER& b = blockOf(w);
        for (uint32_t i = 0; i < n; ++i) b.keys[i] = f->getApplType(i);
        b.keyCount = static_cast<uint16_t>(n);
        b.keyMode = f->getModeFlag() == 1 ? 2 : 1;
    } else if (auto* f = as<ApplDomainFilterC>(filter)) {
        const uint32_t mask = f->getDomainKinds();
        if (mask == 0) return true;
        uint8_t values[4];
        const uint16_t n = KS7ApplicationFilterMapperC::mapApplDomainKind(mask, values);
        if (n == 4) {
            // Every kind named: excluding all passes nothing, including all passes all.
            if (f->getModeFlag() != 1) return true;
            // An include list whose single entry matches no kind: mask 0xF with mode flag 1 gives
            // kinds {99}, count 1, mode 1.
            KS7_APPLICATIONFILTER& b = blockOf(w);
            b.kindMode = 1;
            b.kinds[0] = NO_DOMAIN;
            b.kindCount = 1;
            return true;
        }
        // One to three kinds are listed as they are: mask 0x5 with mode flag 1 gives kinds {0, 2},
        // count 2, mode 2.
        KS7_APPLICATIONFILTER& b = blockOf(w);
        for (uint16_t i = 0; i < n; ++i) b.kinds[i] = values[i];
        b.kindCount = n;
        b.kindMode = f->getModeFlag() == 1 ? 2 : 1;
    } else {
        return false;
    }
    return true;
}

// Passes a status mask through unchanged or raises 20006 if it holds any bit outside
// OTS_STATUS_BITS. 0x21 is refused because of its bit 0x1, although 0x20 alone is accepted.
uint32_t otsMask(uint32_t mask) {
    if (mask & ~OTS_STATUS_BITS) raiseError(20006, "", "", KS7OTSMeasurementFilterMapperC::SOURCE, __LINE__);
    return mask;
}

bool mapOTSMeasurement(const AnyFilterC& filter, std::unique_ptr<KS7OTSMeasurementFilterWrapperC>& w) {
    if (auto* f = as<OTSMeasStatusFilterC>(filter)) {
        // As with the result masks, both are checked before the block is touched, and a zero mask
        // adds no condition.
        const uint32_t include = otsMask(f->getFirstMask());
        const uint32_t exclude = otsMask(f->getSecondMask());
        if (include) {
            blockOf(w).statusIncMask = include;
            w->block().statusIncMode = 1;
        }
        if (exclude) {
            blockOf(w).statusExcMask = exclude;
            w->block().statusExcMode = 2;
        }
    } else if (auto* f = as<OTSMeasTechPointFilterC>(filter)) {
        const uint32_t key = f->getTechnicalPoint().getKey();
        if (key) blockOf(w).field4 = key;
    } else if (auto* f = as<OTSMeasParentFilterC>(filter)) {
        const d_Ref_AnyC parent = f->getParent();
        const uint32_t classId = parent.peekOid().getClassId();
        // The class is checked before the key, so a parent of another class raises even when its
        // key is 0. Class 0 is accepted like class 3, and the key then decides whether there is a
        // condition.
        if (classId != 0 && classId != 3) raiseError(20005, "", "", KS7OTSMeasurementFilterMapperC::SOURCE, __LINE__);
        if (parent.getKey()) blockOf(w).field0 = parent.getKey();
    } else {
        return false;
    }
    return true;
}

// Mask bits in test order and the values they stand for.
struct BitValueT {
    uint32_t bit;
    uint16_t value;
};
// Bit 0x01 is not in this table, so mapBits refuses it for image kinds.
constexpr BitValueT kImageKinds[] = {{0x02, 0}, {0x04, 1}, {0x08, 2}, {0x10, 3}};
// The order of the rows is the order of the values in the block: a full mask 0x0F gives 0, 2, 3,
// 1.
constexpr BitValueT kCameraTypes[] = {{0x01, 0}, {0x04, 2}, {0x08, 3}, {0x02, 1}};

// Collects the values of the set bits in table order, then clears every known bit from its own
// copy of the mask; anything left over raises 20006. With kCameraTypes, mask 0x06 gives values {2,
// 1} and returns 2. The count cannot exceed N, the size of both arrays.
template <size_t N>
uint16_t mapBits(uint32_t mask, const BitValueT (&map)[N], uint16_t (&values)[N]) {
    uint16_t n = 0;
    for (const BitValueT& b : map)
        if (mask & b.bit) values[n++] = b.value;
    for (const BitValueT& b : map) mask &= ~b.bit;
    if (mask) raiseError(20006, "", "", KS7ImgImageFilterMapperC::SOURCE, __LINE__);
    return n;
}

bool mapImage(const AnyFilterC& filter, std::unique_ptr<KS7ImgImageFilterWrapperC>& w) {
    if (auto* f = as<ImgImageKindFilterC>(filter)) {
        if (f->getImageKinds() == 0) return true;
        uint16_t values[4] = {};
        const uint16_t n = mapBits(f->getImageKinds(), kImageKinds, values);
        if (n == 4) {
            // Every kind named: excluding all passes nothing, including all passes all.
            if (f->getModeFlag() != 1) return true;
            // The same device as NO_DOMAIN: 99 is none of the values 0-3 in kImageKinds, so an
            // include list holding only it passes no image.
            KS7_IMAGEFILTER& b = blockOf(w);
            b.field4Mode = 1;
            b.field4[0] = 99;
            b.field4Count = 1;
            return true;
        }
        KS7_IMAGEFILTER& b = blockOf(w);
        for (uint16_t i = 0; i < n; ++i) b.field4[i] = values[i];
        b.field4Count = n;
        b.field4Mode = f->getModeFlag() == 1 ? 2 : 1;
    } else if (auto* f = as<ImgCameraTypeFilterC>(filter)) {
        if (f->getCameraTypes() == 0) return true;
        uint16_t values[4] = {};
        const uint16_t n = mapBits(f->getCameraTypes(), kCameraTypes, values);
        // A full mask has no branch of its own here; all four values are written with count 4 and
        // the mode of the flag.
        KS7_IMAGEFILTER& b = blockOf(w);
        for (uint16_t i = 0; i < n; ++i) b.field5[i] = values[i];
        b.field5Count = n;
        b.field5Mode = f->getModeFlag() == 1 ? 2 : 1;
    } else if (auto* f = as<ImgLinkedInfoFilterC>(filter)) {
        if (f->getLinkedInfo() > 2) raiseError(20006, "", "", KS7ImgImageFilterMapperC::SOURCE, __LINE__);
        blockOf(w).instanceMode = f->getLinkedInfo();  // 0 makes an all-zero block: it clears
    } else {
        return false;
    }
    return true;
}

// Knows a single filter class. Unlike the other mappers it has no value that means no condition:
// kind and key are written even when they are 0. The range check comes first, so narrowing the
// kind to a byte loses nothing.
bool mapImageInstance(const AnyFilterC& filter, std::unique_ptr<KS7ImgImageInstFilterWrapperC>& w) {
    auto* f = as<ImgInstOwnerFilterC>(filter);
    if (!f) return false;
    if (f->getOwnerKind() > 3) raiseError(20006, "", "", KS7ImgImageInstFilterMapperC::SOURCE, __LINE__);
    KS7_IMAGEINSTANCEFILTER& b = blockOf(w);
    b.field0 = static_cast<uint8_t>(f->getOwnerKind());
    b.field2 = f->getOwnerKey();
    return true;
}

}  // namespace

void KS7ImgImageFilterMapperC::mapFilter(const AnyFilterC* filter, std::unique_ptr<KS7ImgImageFilterWrapperC>& wrapper,
                                         std::unique_ptr<AnyFilterC>& rest) {
    mapFilterMembers<void>(filter, wrapper, rest, SOURCE, &mapImage);
}

void KS7ImgImageInstFilterMapperC::mapFilter(const AnyFilterC* filter,
                                             std::unique_ptr<KS7ImgImageInstFilterWrapperC>& wrapper,
                                             std::unique_ptr<AnyFilterC>& rest) {
    mapFilterMembers<void>(filter, wrapper, rest, SOURCE, &mapImageInstance);
}

// Only the two low bits survive the check, so the narrowing to 16 bits cannot drop any.
uint16_t KS7PointResultFilterMapperC::mapPointResultStatusMask(uint32_t mask) {
    if (mask & ~0x3u) raiseError(20006, "", "", SOURCE, __LINE__);
    return static_cast<uint16_t>(mask);
}

bool KS7PointResultFilterMapperC::mapSingleFilter(const AnyFilterC& filter,
                                                  std::unique_ptr<KS7PointResultFilterWrapperC>& wrapper) {
    return mapPointResult(filter, wrapper);
}

void KS7PointResultFilterMapperC::mapFilter(const AnyFilterC* filter,
                                            std::unique_ptr<KS7PointResultFilterWrapperC>& wrapper,
                                            std::unique_ptr<AnyFilterC>& rest) {
    // The public mapSingleFilter is the callback, so a direct call and the list walk map a filter
    // in the same way.
    mapFilterMembers<void>(filter, wrapper, rest, SOURCE, &mapSingleFilter);
}

uint16_t KS7FeatureResultFilterMapperC::mapFeatureResultStatusMask(uint32_t mask) {
    if (mask & ~0x3u) raiseError(20006, "", "", SOURCE, __LINE__);
    return static_cast<uint16_t>(mask);
}

void KS7FeatureResultFilterMapperC::mapFilter(const AnyFilterC* filter,
                                              std::unique_ptr<KS7FeatureResultFilterWrapperC>& wrapper,
                                              std::unique_ptr<AnyFilterC>& rest) {
    mapFilterMembers<void>(filter, wrapper, rest, SOURCE, mapFeatureResult);
}

// Bit k stands for kind k: mask 0xA gives values {1, 3, 0, 0} and returns 2. The unused entries
// are zeroed, so only the returned count tells a real kind 0 from filler. The check for higher
// bits comes after the loop, so values may already be filled when it raises.
uint16_t KS7ApplicationFilterMapperC::mapApplDomainKind(uint32_t mask, uint8_t (&values)[4]) {
    for (uint8_t& v : values) v = 0;
    uint16_t n = 0;
    for (uint8_t k = 0; k < 4; ++k)
        if (mask & (1u << k)) values[n++] = k;
    if (mask & ~0xFu) raiseError(20006, "", "", SOURCE, __LINE__);
    return n;
}

bool KS7ApplicationFilterMapperC::mapSingleFilter(const AnyFilterC& filter,
                                                  std::unique_ptr<KS7ApplicationFilterWrapperC>& wrapper) {
    return mapApplication(filter, wrapper);
}

void KS7ApplicationFilterMapperC::mapFilter(const AnyFilterC* filter,
                                            std::unique_ptr<KS7ApplicationFilterWrapperC>& wrapper,
                                            std::unique_ptr<AnyFilterC>& rest) {
    mapFilterMembers<void>(filter, wrapper, rest, SOURCE, &mapSingleFilter);
}

bool KS7OTSMeasurementFilterMapperC::mapSingleFilter(const AnyFilterC& filter,
                                                     std::unique_ptr<KS7OTSMeasurementFilterWrapperC>& wrapper) {
    return mapOTSMeasurement(filter, wrapper);
}

void KS7OTSMeasurementFilterMapperC::mapFilter(const AnyFilterC* filter,
                                               std::unique_ptr<KS7OTSMeasurementFilterWrapperC>& wrapper,
                                               std::unique_ptr<AnyFilterC>& rest) {
    mapFilterMembers<void>(filter, wrapper, rest, SOURCE, &mapSingleFilter);
}

}  // namespace ODM
