// The filter mappers of applications, point results, total-station measurements, images and
// image instances: their object-layer filters are evaluated only by the record store,
// through the entity's small filter block. A filter none of them knows is refused with 20001.
#pragma once

#include <memory>

#include "ODM_FilterBase_EXP.h"
#include "ODM_KS7FilterWrapper.h"

namespace ODM {

class KS7PointResultFilterMapperC {
public:
    static constexpr const char* SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7PointResultFilterMapper";
    static void mapFilter(const AnyFilterC* filter, std::unique_ptr<KS7PointResultFilterWrapperC>& wrapper,
                          std::unique_ptr<AnyFilterC>& rest);
    // One filter (a list member or a single filter) into the block: false when the filter
    // is not one of the entity's, which the list walk then refuses.
    static bool mapSingleFilter(const AnyFilterC& filter, std::unique_ptr<KS7PointResultFilterWrapperC>& wrapper);
    // Bits 0x1 and 0x2; 20006 for any other.
    static uint16_t mapPointResultStatusMask(uint32_t mask);
};

class KS7FeatureResultFilterMapperC {
public:
    static constexpr const char* SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7FeatureResultFilterMapper";
    static void mapFilter(const AnyFilterC* filter, std::unique_ptr<KS7FeatureResultFilterWrapperC>& wrapper,
                          std::unique_ptr<AnyFilterC>& rest);
    // Bits 0x1 and 0x2; 20006 for any other.
    static uint16_t mapFeatureResultStatusMask(uint32_t mask);
};

class KS7ApplicationFilterMapperC {
public:
    static constexpr const char* SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7ApplicationFilterMapper";
    static void mapFilter(const AnyFilterC* filter, std::unique_ptr<KS7ApplicationFilterWrapperC>& wrapper,
                          std::unique_ptr<AnyFilterC>& rest);
    // One filter (a list member or a single filter) into the block: false when the filter
    // is not one of the entity's, which the list walk then refuses.
    static bool mapSingleFilter(const AnyFilterC& filter, std::unique_ptr<KS7ApplicationFilterWrapperC>& wrapper);
    // The domain kinds (0-3) of a mask in bit order; 20006 for a bit above 0x8.
    static uint16_t mapApplDomainKind(uint32_t mask, uint8_t (&values)[4]);
};

class KS7OTSMeasurementFilterMapperC {
public:
    static constexpr const char* SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7OTSMeasurementFilterMapper";
    static void mapFilter(const AnyFilterC* filter, std::unique_ptr<KS7OTSMeasurementFilterWrapperC>& wrapper,
                          std::unique_ptr<AnyFilterC>& rest);
    // One filter (a list member or a single filter) into the block: false when the filter
    // is not one of the entity's, which the list walk then refuses.
    static bool mapSingleFilter(const AnyFilterC& filter, std::unique_ptr<KS7OTSMeasurementFilterWrapperC>& wrapper);
};

class KS7ImgImageFilterMapperC {
public:
    static constexpr const char* SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7ImgImageFilterMapper";
    static void mapFilter(const AnyFilterC* filter, std::unique_ptr<KS7ImgImageFilterWrapperC>& wrapper,
                          std::unique_ptr<AnyFilterC>& rest);
};

class KS7ImgImageInstFilterMapperC {
public:
    static constexpr const char* SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7ImgImageInstFilterMapper";
    static void mapFilter(const AnyFilterC* filter, std::unique_ptr<KS7ImgImageInstFilterWrapperC>& wrapper,
                          std::unique_ptr<AnyFilterC>& rest);
};

}  // namespace ODM
