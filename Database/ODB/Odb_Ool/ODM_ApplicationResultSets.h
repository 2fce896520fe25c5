// The three result sets of an application: its point results, feature results and total-
// station measurements. The parent filters and the entities come with the entity classes.
#pragma once

#include "ODM_ResultSet.h"

namespace ODM {

class PointResParentFilterC;
class FeatureResParentFilterC;
class OTSMeasParentFilterC;

using PointResultSetC =
    ChildResultSetC<PointResultC, ApplicationC, PointResParentFilterC, 2, WRAP_POINT_RESULT_SET>;
using FeatureResultSetC =
    ChildResultSetC<FeatureResultC, ApplicationC, FeatureResParentFilterC, 1, WRAP_FEATURE_RESULT_SET>;
using OTSMeasurementSetC =
    ChildResultSetC<OTSMeasurementC, ApplicationC, OTSMeasParentFilterC, 2, WRAP_OTS_MEASUREMENT_SET>;

}  // namespace ODM
