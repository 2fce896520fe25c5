// The feature filter mapper: turns a feature filter or filter list into the feature filter
// block the record store tests while it reads (status, geometry types, feature types, the
// first rectangle, code groups and descriptors, the distance sort), and a rest list of the
// filters it cannot express (the application filter and any other), which the filtered
// iterator implementation tests on each loaded feature.
#pragma once

#include <cstdint>
#include <memory>

#include "ODM_FilterBase_EXP.h"
#include "ODM_KS7FilterWrapper.h"

namespace ODM {

class KS7FeatureFilterMapperC {
public:
    static constexpr const char* SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7FeatureFilterMapper";
    static constexpr uint32_t MAX_FEATURE_TYPES = 16;

    // Both outs are emptied first; each is set only when something went there. There is
    // no default status filter. A mapping error leaves both empty.
    static void mapFilter(const AnyFilterC* filter, std::unique_ptr<KS7FeatureFilterWrapperC>& wrapper,
                          std::unique_ptr<AnyFilterC>& rest);
    // True when the filter is a rectangle or distance-sort filter or a list holding one.
    static bool hasSpatialFilter(const AnyFilterC& filter);

    // Status bits the store tests (0xEE86); 20006 for any other.
    static uint32_t mapFeatureStatusMask(uint32_t mask);
    // The geometry type codes of a geometry-type mask, in bit order; answers their count.
    // 20006 for a bit above 0x20000.
    static uint32_t mapGeometryType(uint32_t mask, uint32_t (&codes)[20]);
};

}  // namespace ODM
