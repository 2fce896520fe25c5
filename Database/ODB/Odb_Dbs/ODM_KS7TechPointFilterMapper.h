// The technical-point filter mapper: turns a technical-point filter or filter list into the
// point filter block that the record store tests while it reads, and a rest list of the
// filters it cannot express (the application filter and any other), which the filtered
// iterator implementation tests on each loaded point.
#pragma once

#include <memory>

#include "ODM_FilterBase_EXP.h"
#include "ODM_KS7FilterWrapper.h"

namespace ODM {

class KS7TechPointFilterMapperC {
public:
    static constexpr const char* SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7TechPointFilterMapper";

    // Both outs are emptied first; each is set only when something went there. Without a
    // status filter, deleted points (status bit 0x1) are excluded. A mapping error leaves
    // both empty.
    static void mapFilter(const AnyFilterC* filter, std::unique_ptr<KS7PointFilterWrapperC>& wrapper,
                          std::unique_ptr<AnyFilterC>& rest);
    // True when the filter is a rectangle or distance-sort filter or a list holding one.
    static bool hasSpatialFilter(const AnyFilterC& filter);

    // Status bits the store tests (0x23F); 20006 for any other.
    static uint32_t mapTechPointStatusMask(uint32_t mask);
    // The class codes of a coordinate-class mask, in bit order; answers their count.
    static uint32_t mapCoordinateClass(uint32_t mask, uint8_t (&codes)[8]);
};

}  // namespace ODM
