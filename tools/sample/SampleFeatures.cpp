/*
 * Stores one line feature and one area feature, each on four points of its own, and records
 * points, attributes, segments and vertex links in the manifest. The work takes two passes,
 * because a geometry refers to its vertices by database keys: the first pass creates the points, a
 * checkpoint follows, and the second builds the geometries from those keys. Two parallel tables
 * carry the point objects and their manifest indices from one pass to the other. The caller
 * supplies the running transaction and does the final commit, and the geometries are kept
 * referenced beyond the return for that reason.
 */
#include "sample/SampleFeatures.h"

#include <cinttypes>
#include <stdexcept>
#include <string>
#include <vector>

#include "GMP_CircularArc.h"
#include "GMP_Line.h"
#include "GMP_Polyline.h"
#include "GMP_Ring.h"
#include "GMP_SpatialReference.h"
#include "ODM_DbDatabase.h"
#include "ODM_DbEntities.h"
#include "ODM_DbRefAny.h"
#include "ODM_Transaction.h"
#include "SDI_DisplayAttributes.h"
#include "SDI_Position.h"
#include "sample/SampleManifest.h"
#include "sample/SampleApps.h"

namespace SAMPLE {
namespace {

constexpr const char* kJob = "Sample";


// The id is plain ASCII, since it is widened character by character when the point is stored.
struct VertexT {
    const char* id;
    double x, y, z;  // grid X (northing), Y (easting) and height
    double time;
};

// id and name hold the same text in two encodings, one for the database and one for the manifest,
// so change them together. Both passes rely on exactly four vertices, listed in walk order.
struct FeatureT {
    const char16_t* id;
    const char* name;
    bool area;
    double time1, time2;
    uint32_t color, fill;
    uint16_t style, width, pattern;
    VertexT vertices[4];
};

// The line: V1-V2 straight, V2-V4 an arc through V3 (definition mode 4). The area: the
// ring A1-A2-A3-A4-A1. Coordinates within 12 significant digits and away from rounding ties.
const FeatureT kFeatures[] = {
    {u"L1", "L1", false, 61010.38700001, 61010.38900001, 0x00ff8000u, 0, 1, 3, 0,
     {{"V1", 5401400.2345625, 512500.1234375, 330.1250375, 61010.38710001},
      {"V2", 5401410.4567125, 512520.3456875, 331.2500625, 61010.38750001},
      {"V3", 5401425.0000625, 512530.0000375, 332.3750375, 61010.38800001},
      {"V4", 5401440.7500375, 512527.5000625, 333.5000625, 61010.38850001}}},
    {u"A1", "A1", true, 61010.39000001, 61010.39200001, 0x000000ffu, 0x00c0c0c0u, 2, 5, 4,
     {{"A1", 5401500.1250625, 512600.2500375, 340.0000375, 61010.39010001},
      {"A2", 5401503.3750375, 512650.5000625, 340.5000625, 61010.39050001},
      {"A3", 5401533.6312625, 512647.7500375, 341.0000375, 61010.39100001},
      {"A4", 5401529.8750375, 512598.1250625, 341.5000625, 61010.39150001}}},
};

// Vertices, segments and containers all take their reference from here, so the parts of a geometry
// agree on it.
GMP::RefPtrC<GMP::SpatialReferenceC> projected() {
    return GMP::GetSharedSpatialReference(GMP::SpatialReferenceC::PROJECTED);
}

// A geometry point has the position's Y (easting) as its x and the position's X (northing) as
// its y (the store links vertices to points so; a geometry that differs is refreshed from the
// points).
GMP::Point3DC vertexPoint(uint32_t key, const VertexT& v) {
    // The axes swap here: V1, with northing 5401400.2345625 and easting 512500.1234375, becomes x
    // 512500.1234375 and y 5401400.2345625. The key set as the id ties the geometry point to its
    // stored technical point.
    GMP::Point3DC p(projected());
    p.SetXYZ(v.y, v.x, v.z);
    p.SetId(key);
    return p;
}

// Turns a non-zero geometry status into an exception naming the step, so a failed construction
// stops the writing instead of storing a partial shape.
void check(GMP::StatusT status, const char* what) {
    if (status != 0) throw std::runtime_error(std::string("sample geometry: ") + what);
}

GMP::RefPtrC<GMP::SegmentC> straight(const GMP::Point3DC& a, const GMP::Point3DC& b) {
    GMP::RefPtrC<GMP::LineC> l(new GMP::LineC(projected()));
    check(l->SetPoints(a, b), "line");
    return l;
}

// The geometries stay referenced until the commit has stored them.
std::vector<GMP::RefPtrC<GMP::GeometryC>>& keptGeometries() {
    // One list serves the whole process. Entries are only added, so geometries from repeated calls
    // stay alive until the program ends.
    static std::vector<GMP::RefPtrC<GMP::GeometryC>> kept;
    return kept;
}

}  // namespace

// Needs an open job and a begun transaction. With eight vertices in the table, a firstIndex of 5
// uses the indices 5 to 12 and returns 13.
uint64_t writeSampleFeatures(ODM::DbDatabaseC& db, ODM::d_TransactionC& transaction, std::FILE* manifest,
                             uint64_t firstIndex) {
    const ManifestLinesC line(manifest, kJob);
    uint64_t index = firstIndex;
    // Both tables are addressed by feature, then by vertex, in the order of kFeatures; the second
    // pass depends on that match.
    std::vector<std::vector<ODM::DbTechnicalPointC*>> points(std::size(kFeatures));
    std::vector<std::vector<uint64_t>> indices(std::size(kFeatures));
    for (size_t f = 0; f < std::size(kFeatures); ++f)
        for (const VertexT& v : kFeatures[f].vertices) {
            ODM::DbAbstractPointC* a = ODM::DbAbstractPointC::create(db);
            std::u16string id(v.id, v.id + std::char_traits<char>::length(v.id));
            a->setPointId(id.c_str());
            ODM::DbTechnicalPointC* t = ODM::DbTechnicalPointC::create(db);
            t->setAbstractPoint(ODM::DbAbstractPointRefC(a));
            // Northing goes first here, unlike in vertexPoint(), which puts easting first.
            t->setPosition(gridPosition(v.x, v.y, v.z));
            t->setDoubleAttr(v.time);
            t->setCoordinateClass(35);
            line("point", index, "id", v.id);
            line("point", index, "class", uint64_t{35});
            line("point", index, "north", v.x);
            line("point", index, "east", v.y);
            line("point", index, "height", v.z);
            line("point", index, "time", v.time);
            line("point", index, "status", uint64_t{0});
            line("point", index, "vertex", uint64_t{1});
            points[f].push_back(t);
            indices[f].push_back(index++);
        }
    // The geometry names the vertices by their technical points' keys.
    transaction.checkpoint();
    // Runs on across the features: the line's vertices get 0 to 3 and the area's 4 to 7.
    uint64_t vertex = 0;
    for (size_t f = 0; f < std::size(kFeatures); ++f) {
        const FeatureT& spec = kFeatures[f];
        GMP::Point3DC p[4];
        for (int k = 0; k < 4; ++k)
            p[k] = vertexPoint(points[f][static_cast<size_t>(k)]->GetImpl()->getOid().getKey(), spec.vertices[k]);
        GMP::RefPtrC<GMP::GeometryC> geometry;
        if (!spec.area) {
            GMP::RefPtrC<GMP::Polyline3DC> polyline(new GMP::Polyline3DC());
            polyline->SetSpatialReference(projected());
            // Segments go in walk order: the straight one ends at p[1], where the arc begins.
            check(polyline->AppendSegment(straight(p[0], p[1]).Get()), "append line");
            GMP::RefPtrC<GMP::CircularArcC> arc(new GMP::CircularArcC(projected()));
            // The arguments are start, through point and end, matching "arc 1 2 3" in the
            // manifest.
            check(arc->SetByThreePoints(p[1], p[2], p[3]), "arc");
            check(polyline->AppendSegment(arc.Get()), "append arc");
            geometry = polyline;
        } else {
            GMP::RefPtrC<GMP::RingC> ring(new GMP::RingC(projected()));
            // The modulo closes the ring: for k = 3 the end is p[0], so the last segment runs from
            // A4 back to A1.
            for (int k = 0; k < 4; ++k) check(ring->AppendSegment(straight(p[k], p[(k + 1) % 4]).Get()), "ring");
            GMP::RefPtrC<GMP::Area2DC> area(new GMP::Area2DC(projected()));
            check(area->AddRing(ring), "area");
            geometry = area;
        }
        ODM::DbFeatureC* feature = ODM::DbFeatureC::create(db);
        feature->setId(spec.id);
        // Lines are features of type 1: the conversion walks only those as lines.
        feature->setFeatureType(spec.area ? 0 : 1);
        feature->setDoubleAttr1(spec.time1);
        feature->setDoubleAttr2(spec.time2);
        // Taken from the geometry itself, so the stored type follows whichever branch built it.
        feature->setGeometryType(geometry->GetType());
        feature->setGeometry(geometry.Get());
        ODM::DisplayAttributesC display;
        display.setLineColor(spec.color);
        display.setLineStyle(spec.style);
        display.setLineWidth(spec.width);
        display.setFillColor(spec.fill);
        display.setFillPattern(spec.pattern);
        feature->setDisplayAttributes(SDI::DisplayAttributesC(display));
        line("feature", f, "id", spec.name);
        line("feature", f, "kind", spec.area ? "area" : "line");
        // Repeats the choice made for setFeatureType() above; the two must change together.
        line("feature", f, "type", uint64_t{spec.area ? 0u : 1u});
        line("feature", f, "time1", spec.time1);
        line("feature", f, "time2", spec.time2);
        line("feature", f, "color", uint64_t{spec.color});
        line("feature", f, "style", uint64_t{spec.style});
        line("feature", f, "width", uint64_t{spec.width});
        line("feature", f, "fill", uint64_t{spec.fill});
        line("feature", f, "pattern", uint64_t{spec.pattern});
        // The segments by the positions of their vertices in the feature.
        const char* segments[] = {"line 0 1", "arc 1 2 3"};
        // These texts are written by hand, not read from the geometry, so a change to the segments
        // built above must be repeated here.
        const char* ring[] = {"line 0 1", "line 1 2", "line 2 3", "line 3 0"};
        const size_t count = spec.area ? std::size(ring) : std::size(segments);
        for (size_t k = 0; k < count; ++k)
            line("feature", f, ("segment" + std::to_string(k)).c_str(), spec.area ? ring[k] : segments[k]);
        // Each vertex gets two lines under one number, which is why only the second call
        // increments it. With firstIndex 5, V3 is vertex 2 and point 7.
        for (uint64_t i : indices[f]) {
            line("vertex", vertex, "feature", uint64_t{f});
            line("vertex", vertex++, "point", i);
        }
        // The local pointer goes out of scope with this pass, while the commit comes later in the
        // caller.
        keptGeometries().push_back(geometry);
    }
    return index;
}

}  // namespace SAMPLE
