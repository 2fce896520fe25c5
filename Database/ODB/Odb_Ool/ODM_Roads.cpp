/*
 * Storage constructors of the four road entities: each hands its arguments to the attributes in
 * the order of the entity's table and takes the stored id last, once the object is filled. No
 * value is checked or converted.
 */
#include "ODM_Roads.h"

namespace ODM {

// The 16-bit number is the second attribute here, but the first in the station equation below;
// swapped arguments would convert silently.
RoadStationingC::RoadStationingC(const ObjectIdC& id, const d_RefC<FeatureC>& first, const d_RefC<FeatureC>& second,
                                 int32_t a1, uint16_t a2, int32_t a3, int32_t a4) {
    takeFirstFeature(first);
    takeSecondFeature(second);
    takeFirstAttribute(a1);
    takeSecondAttribute(a2);
    takeThirdAttribute(a3);
    takeFourthAttribute(a4);
    takeStoredId(id);
}

RoadStationEquationC::RoadStationEquationC(const ObjectIdC& id, const d_RefC<FeatureC>& feature, uint16_t a1,
                                           int32_t a2, int32_t a3) {
    takeFeature(feature);
    takeFirstAttribute(a1);
    takeSecondAttribute(a2);
    takeThirdAttribute(a3);
    takeStoredId(id);
}

// The four doubles are told apart by position alone.
RoadSuperElevationC::RoadSuperElevationC(const ObjectIdC& id, const d_RefC<FeatureC>& feature, double v1, double v2,
                                         double v3, double v4) {
    takeFeature(feature);
    takeFirstValue(v1);
    takeSecondValue(v2);
    takeThirdValue(v3);
    takeFourthValue(v4);
    takeStoredId(id);
}

RoadPathStationC::RoadPathStationC(const ObjectIdC& id, const d_RefC<FeatureC>& feature, int32_t attribute,
                                   double v1, double v2) {
    takeFeature(feature);
    takeAttribute(attribute);
    takeFirstValue(v1);
    takeSecondValue(v2);
    takeStoredId(id);
}

}  // namespace ODM
