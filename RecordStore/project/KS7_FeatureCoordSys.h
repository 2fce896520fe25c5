// Stored coordinate-system records to coordinate-conversion objects (ellipsoid,
// projection with its parameter record, geoid model, LGRM model), and the completion of a
// decoded feature geometry's spatial reference from the current project's records.
#pragma once

#include "records/KS7_CoordSysRecords.h"

#include "grids/CVT_GridModels.h"
#include "projections/CVT_Ellipsoid.h"
#include "projections/CVT_ProjectionParam.h"

#include <cstdint>

namespace GMP {
class GeometryC;
}

// True when the record counts as present. Nothing changes for a record of key 0; a record
// that is absent for another reason may have set some properties (see the record format's rules).
bool KS7_MakeEllipsoid(const KS7_ELLIPSOID& rec, CVT::EllipsoidC& out);
bool KS7_MakeProjection(const KS7_PROJECTION& rec, CVT::ProjectionC& out);
bool KS7_MakeGeoidModel(const KS7_GEOIDMODEL& rec, CVT::GeoidModelC& out);
bool KS7_MakeLGRMModel(const KS7_LGRMMODEL& rec, CVT::LGRMModelC& out);

// The parameter block (ten 8-byte slots) into one parameter record; null is ignored.
#define KS7_X_DECLARE_PARAMS(Stem, Code, FIELDS) \
    void KS7_SetProjectionParams(const uint8_t* block, CVT::Stem##C* param);
CVT_PROJECTION_KINDS(KS7_X_DECLARE_PARAMS)
#undef KS7_X_DECLARE_PARAMS

// 8-bit name to UTF-16, one code unit per byte (out holds n units with the NUL).
void KS7_WidenName(const char* name, char16_t* out, int32_t n);

// Completes the spatial reference of a decoded geometry from the current context's
// ellipsoid, projection, geoid and LGRM buffers: 0, 3334 or 3354. The geometry is given a
// fresh reference whenever it changes, never the process-wide one changed in place.
uint16_t KS7_CompleteFeatureReference(GMP::GeometryC& geometry);
