// The test storage's sort values of the all-objects walk: sort kinds 2 and 3 of measurements,
// point results, free codes and feature results are their times; anything else its key.
#pragma once

#include "ODM_FeatureLinks.h"
#include "ODM_OTS.h"
#include "ODM_Results.h"

namespace ODM::TEST {

inline double timeSortValue(const d_ObjectC& o, uint32_t kind) {
    if (kind != 2 && kind != 3) return o.peekOid().getKey();
    if (auto* m = dynamic_cast<const OTSMeasurementC*>(&o)) return m->getMeasData().GetTime();
    if (auto* p = dynamic_cast<const PointResultC*>(&o)) return p->getTime();
    if (auto* f = dynamic_cast<const FreeCodeC*>(&o)) return f->getTime();
    if (auto* r = dynamic_cast<const FeatureResultC*>(&o)) return r->getTime();
    return o.peekOid().getKey();
}

}  // namespace ODM::TEST
