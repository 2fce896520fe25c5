#include "ODM_KS7ResultFilterMappers.h"

#include <cstring>

#include "ODM_Applications.h"
#include "ODM_DbError.h"
#include "ODM_KS7FilterMapper.h"
#include "ODM_OTS.h"
#include "ODM_Results.h"

namespace ODM {

namespace {

constexpr uint8_t NO_DOMAIN = 99;  // a kind outside 0-3: nothing passes
// Total-station status bits a mask may name: 0x2, 0x4 and 0x20 to 0x4000.
constexpr uint32_t OTS_STATUS_BITS = 0x7FE6;

template <class F>
const F* as(const AnyFilterC& f) {
    return dynamic_cast<const F*>(&f);
}

bool mapPointResult(const AnyFilterC& filter, std::unique_ptr<KS7PointResultFilterWrapperC>& w) {
    if (auto* f = as<PointResRolenameFilterC>(filter)) {
        // An empty name still makes the block (it then tests nothing).
        KS7_RESULTFILTER& b = blockOf(w);
        std::strncpy(b.roleName, f->getRoleName() ? f->getRoleName() : "", sizeof b.roleName - 1);
    } else if (auto* f = as<PointResStatusFilterC>(filter)) {
        const uint16_t include = KS7PointResultFilterMapperC::mapPointResultStatusMask(f->getFirstMask());
        const uint16_t exclude = KS7PointResultFilterMapperC::mapPointResultStatusMask(f->getSecondMask());
        if (include) {
            blockOf(w).kindIncMask = include;
            w->block().kindIncMode = 1;
        }
        if (exclude) {
            blockOf(w).kindExcMask = exclude;
            w->block().kindExcMode = 2;
        }
    } else if (auto* f = as<PointResParentFilterC>(filter)) {
        const uint32_t key = f->getApplication().getKey();
        if (key) blockOf(w).applicationKey = key;
    } else {
        return false;
    }
    return true;
}

bool mapApplication(const AnyFilterC& filter, std::unique_ptr<KS7ApplicationFilterWrapperC>& w) {
    if (auto* f = as<ApplTypeFilterC>(filter)) {
        const uint32_t n = f->getApplTypeCount();
        if (n == 0) return true;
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
            KS7_APPLICATIONFILTER& b = blockOf(w);
            b.kindMode = 1;
            b.kinds[0] = NO_DOMAIN;
            b.kindCount = 1;
            return true;
        }
        KS7_APPLICATIONFILTER& b = blockOf(w);
        for (uint16_t i = 0; i < n; ++i) b.kinds[i] = values[i];
        b.kindCount = n;
        b.kindMode = f->getModeFlag() == 1 ? 2 : 1;
    } else {
        return false;
    }
    return true;
}

uint32_t otsMask(uint32_t mask) {
    if (mask & ~OTS_STATUS_BITS) raiseError(20006, "", "", KS7OTSMeasurementFilterMapperC::SOURCE, __LINE__);
    return mask;
}

bool mapOTSMeasurement(const AnyFilterC& filter, std::unique_ptr<KS7OTSMeasurementFilterWrapperC>& w) {
    if (auto* f = as<OTSMeasStatusFilterC>(filter)) {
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
        if (classId != 0 && classId != 3) raiseError(20005, "", "", KS7OTSMeasurementFilterMapperC::SOURCE, __LINE__);
        if (parent.getKey()) blockOf(w).field0 = parent.getKey();
    } else {
        return false;
    }
    return true;
}

}  // namespace

uint16_t KS7PointResultFilterMapperC::mapPointResultStatusMask(uint32_t mask) {
    if (mask & ~0x3u) raiseError(20006, "", "", SOURCE, __LINE__);
    return static_cast<uint16_t>(mask);
}

void KS7PointResultFilterMapperC::mapFilter(const AnyFilterC* filter,
                                            std::unique_ptr<KS7PointResultFilterWrapperC>& wrapper,
                                            std::unique_ptr<AnyFilterC>& rest) {
    mapFilterMembers<void>(filter, wrapper, rest, SOURCE, &mapPointResult);
}

uint16_t KS7ApplicationFilterMapperC::mapApplDomainKind(uint32_t mask, uint8_t (&values)[4]) {
    for (uint8_t& v : values) v = 0;
    uint16_t n = 0;
    for (uint8_t k = 0; k < 4; ++k)
        if (mask & (1u << k)) values[n++] = k;
    if (mask & ~0xFu) raiseError(20006, "", "", SOURCE, __LINE__);
    return n;
}

void KS7ApplicationFilterMapperC::mapFilter(const AnyFilterC* filter,
                                            std::unique_ptr<KS7ApplicationFilterWrapperC>& wrapper,
                                            std::unique_ptr<AnyFilterC>& rest) {
    mapFilterMembers<void>(filter, wrapper, rest, SOURCE, &mapApplication);
}

void KS7OTSMeasurementFilterMapperC::mapFilter(const AnyFilterC* filter,
                                               std::unique_ptr<KS7OTSMeasurementFilterWrapperC>& wrapper,
                                               std::unique_ptr<AnyFilterC>& rest) {
    mapFilterMembers<void>(filter, wrapper, rest, SOURCE, &mapOTSMeasurement);
}

}  // namespace ODM
