// The feature geometry buffer: writing a geometry object into the holder's buffer, and
// the holder's fill after a record read.
#pragma once

#include "records/KS7_FeatureGeometry.h"

#include <cstdint>

// Replaces the buffer by the geometry's stored form: the object block, then for polylines
// and areas a flag byte and a segment section per curve (the main curve; for a 3D
// polyline also its height curve), then the spare zero bytes. A curve whose manager is
// given is written as that manager's block (flag 1), the others inline (flag 0). No
// geometry: no buffer. 0; 3334 (no persistent form, a refused kind, too long for 65,535
// bytes, a write failure); 3354.
uint16_t KS7_WriteFeatureGeometry(const GMP::RefPtrC<GMP::GeometryC>& geometry,
                                  const GMP::RefPtrC<GMP::SegmentsPartManagerC>& segmentParts,
                                  const GMP::RefPtrC<GMP::SegmentsPartManagerC>& segmentParts2,
                                  uint16_t* length, uint8_t** buffer);

// What a record read does to the holder: the stored geometry bytes become its buffer (none
// when n is 0), the current project's path and name are copied, the decoded object is
// dropped and the project's geometry data file is referenced. 0 or 3354.
uint16_t KS7_FillFeatureGeometryHolder(KS7_FEATURE& feature, const uint8_t* bytes, uint16_t n);

// The point-link refresh of a decoded geometry (vertices linked to point records take the
// points' current coordinates). The record layer, which reads points, registers it; the
// geometry read calls it for features whose bit 2 is set (or for every feature while the
// refresh-all flag is set). Result: negative on failure.
using KS7_GEOMETRYREFRESHER = int32_t (*)(uint16_t handle, const GMP::RefPtrC<GMP::GeometryC>& geometry);
void KS7_SetGeometryRefresher(KS7_GEOMETRYREFRESHER refresher);
