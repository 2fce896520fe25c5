// The filter mappers of scans and scan definitions: their object-layer filters are
// evaluated only by the record store, through the scan block (definition key, set-up key,
// state, each with its mode) and the scan-definition block (definition type and mode). A
// filter neither block expresses is refused with 20001.
#pragma once

#include <cstdint>
#include <memory>

#include "ODM_FilterBase_EXP.h"
#include "ODM_KS7FilterWrapper.h"

namespace ODM {

class KS7ScanFilterMapperC {
public:
    static constexpr const char* SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7ScanFilterMapper";
    // A filter (1601 definition key, 1602 set-up key, 1603 state) or a list of them into one
    // block; nothing to test leaves no wrapper. An error leaves neither.
    static void mapFilter(const AnyFilterC* filter, std::unique_ptr<KS7ScanFilterWrapperC>& wrapper,
                          std::unique_ptr<AnyFilterC>& rest);
    // The stored code of a scan state: 0, 2, 4 -> 0, 1, 2; 20006 for any other.
    static uint32_t mapScanState(uint32_t state);
};

class KS7ScanDefinitionFilterMapperC {
public:
    static constexpr const char* SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7ScanDefinitionFilterMapper";
    // A definition-type filter (1701) or a list of them into one block.
    static void mapFilter(const AnyFilterC* filter, std::unique_ptr<KS7ScanDefinitionFilterWrapperC>& wrapper,
                          std::unique_ptr<AnyFilterC>& rest);
    // The stored code of a definition type: 0 -> 0 and each single bit 2 to 32 -> its bit
    // number (2 -> 1 ... 32 -> 5); 20006 for any other value (1 and 3 too).
    static uint32_t mapScanDefinitionType(uint32_t type);
};

}  // namespace ODM
