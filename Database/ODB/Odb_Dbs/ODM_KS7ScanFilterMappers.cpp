/*
 * Turns the object-layer filters of scans and scan definitions into the fields of one store filter
 * block. Both mapFilter methods hand a callback to mapFilterMembers; the callback finds the
 * filter's class by dynamic_cast, writes value and mode through blockOf, and answers whether it
 * knew the class. States and definition types first pass through a code mapping, which raises
 * 20006 for a value outside its table.
 */
#include "ODM_KS7ScanFilterMappers.h"

#include "ODM_DbError.h"
#include "ODM_KS7FilterMapper.h"
#include "ODM_Scans.h"

namespace ODM {

namespace {

// The mode word of a criterion: 2 excludes the value, 1 keeps only it.
uint32_t modeOf(uint8_t flag) { return flag ? 2u : 1u; }

bool mapScan(const AnyFilterC& filter, std::unique_ptr<KS7ScanFilterWrapperC>& w) {
    if (auto* f = dynamic_cast<const ScanDefinitionFilterC*>(&filter)) {
        // A key of 0 names no definition: no criterion.
        if (const uint32_t key = f->getScanDefinitionKey()) {
            KS7_SCANFILTER& b = blockOf(w);
            b.field0 = key;
            b.field0Mode = modeOf(f->getModeFlag());
        }
    } else if (auto* f = dynamic_cast<const InstrumentSetupFilterC*>(&filter)) {
        if (const uint32_t key = f->getInstrumentSetupKey()) {
            KS7_SCANFILTER& b = blockOf(w);
            b.field1 = key;
            b.field1Mode = modeOf(f->getModeFlag());
        }
    } else if (auto* f = dynamic_cast<const ScanStateFilterC*>(&filter)) {
        // A mapped state is always a criterion, state 0 too.
        const uint32_t code = KS7ScanFilterMapperC::mapScanState(f->getScanState());
        KS7_SCANFILTER& b = blockOf(w);
        b.field11 = code;
        b.field11Mode = modeOf(f->getModeFlag());
    } else {
        // False says that the filter's class has no field in this block; a known filter that adds
        // no criterion, such as one with key 0, still answers true.
        return false;
    }
    return true;
}

bool mapScanDefinition(const AnyFilterC& filter, std::unique_ptr<KS7ScanDefinitionFilterWrapperC>& w) {
    auto* f = dynamic_cast<const ScanDefinitionTypeFilterC*>(&filter);
    if (!f) return false;
    // The type is mapped before blockOf is called, so a type that raises leaves w untouched.
    const uint32_t code = KS7ScanDefinitionFilterMapperC::mapScanDefinitionType(f->getScanDefinitionType());
    KS7_SCANDEFINITIONFILTER& b = blockOf(w);
    b.field0 = code;
    b.mode = modeOf(f->getModeFlag());
    return true;
}

}  // namespace

uint32_t KS7ScanFilterMapperC::mapScanState(uint32_t state) {
    switch (state) {
        case 0: return 0;
        case 2: return 1;
        case 4: return 2;
        default: raiseError(20006, "", "", SOURCE, __LINE__);
    }
}

void KS7ScanFilterMapperC::mapFilter(const AnyFilterC* filter, std::unique_ptr<KS7ScanFilterWrapperC>& wrapper,
                                     std::unique_ptr<AnyFilterC>& rest) {
    mapFilterMembers<void>(filter, wrapper, rest, SOURCE, &mapScan);
}

uint32_t KS7ScanDefinitionFilterMapperC::mapScanDefinitionType(uint32_t type) {
    if (type == 0) return 0;
    // The loop starts at bit 1, so type 1 reaches the error just as 3 and 64 do. Type 8 equals 1
    // << 3 and gives 3.
    for (uint32_t bit = 1; bit <= 5; ++bit)
        if (type == (1u << bit)) return bit;
    raiseError(20006, "", "", SOURCE, __LINE__);
}

void KS7ScanDefinitionFilterMapperC::mapFilter(const AnyFilterC* filter,
                                               std::unique_ptr<KS7ScanDefinitionFilterWrapperC>& wrapper,
                                               std::unique_ptr<AnyFilterC>& rest) {
    mapFilterMembers<void>(filter, wrapper, rest, SOURCE, &mapScanDefinition);
}

}  // namespace ODM
