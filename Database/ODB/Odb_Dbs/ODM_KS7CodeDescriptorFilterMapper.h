// The code-descriptor filter mapper: the intended-use (701) and code-group (702) filters
// into the code-descriptor block that the record store applies while it reads code
// descriptors. The object layer's own test of these filters answers false, so they work
// only through this block.
#pragma once

#include <cstdint>
#include <memory>

#include "ODM_FilterBase_EXP.h"
#include "ODM_KS7FilterWrapper.h"

namespace ODM {

class KS7CodeDescriptorFilterMapperC {
public:
    static constexpr const char* SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7CodeDescriptorFilterMapper";

    // The wrapper when a field of the block was written, else empty. A filter of any other
    // type cannot be tested here (the object layer defines none): 20001, nothing left behind.
    static void mapFilter(const AnyFilterC* filter, std::unique_ptr<KS7CodeDescriptorFilterWrapperC>& wrapper,
                          std::unique_ptr<AnyFilterC>& rest);
    // One filter (a list member or a single filter) into the block: false when it is
    // neither 701 nor 702, which the list walk then refuses.
    static bool mapSingleFilter(const AnyFilterC& filter, std::unique_ptr<KS7CodeDescriptorFilterWrapperC>& wrapper);
    // The kinds (0-6) of an intended-use mask in bit order; 20006 for a bit above 0x40.
    static uint32_t mapIntendedUseKind(uint32_t mask, uint8_t (&values)[7]);
};

}  // namespace ODM
