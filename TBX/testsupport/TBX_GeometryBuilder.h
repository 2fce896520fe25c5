// Geometry for the tests of the line and area blocks and walkers: points with a vertex id
// (the technical point's key), straight segments, polylines and single-ring areas, all in the
// shared projected reference.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "GMP_Line.h"
#include "GMP_Polyline.h"
#include "GMP_Ring.h"
#include "GMP_SpatialReference.h"

namespace TBX::TEST {

inline GMP::RefPtrC<GMP::SpatialReferenceC> projected() {
    return GMP::GetSharedSpatialReference(GMP::SpatialReferenceC::PROJECTED);
}

// A point at (x, y[, z]) whose vertex id is `key` (0: none).
inline GMP::Point3DC vertexAt(uint32_t key, double x, double y, double z = GMP::kUndefined) {
    GMP::Point3DC p(projected());
    p.SetXYZ(x, y, z);
    p.SetId(key);
    return p;
}

inline GMP::RefPtrC<GMP::SegmentC> straight(const GMP::Point3DC& a, const GMP::Point3DC& b) {
    GMP::RefPtrC<GMP::LineC> l(new GMP::LineC(projected()));
    EXPECT_EQ(l->SetPoints(a, b), 0);
    return l;
}

inline GMP::RefPtrC<GMP::Polyline2DC> polylineOf(const std::vector<GMP::RefPtrC<GMP::SegmentC>>& segments) {
    GMP::RefPtrC<GMP::Polyline2DC> p(new GMP::Polyline2DC(projected()));
    for (const auto& s : segments) EXPECT_EQ(p->AppendSegment(s.Get()), 0);
    return p;
}

inline GMP::RefPtrC<GMP::Area2DC> areaOf(const std::vector<GMP::RefPtrC<GMP::SegmentC>>& ring) {
    GMP::RefPtrC<GMP::RingC> r(new GMP::RingC(projected()));
    for (const auto& s : ring) EXPECT_EQ(r->AppendSegment(s.Get()), 0);
    GMP::RefPtrC<GMP::Area2DC> a(new GMP::Area2DC(projected()));
    EXPECT_EQ(a->AddRing(r), 0);
    return a;
}

}  // namespace TBX::TEST
