// Writes the seeds of the segment-part fuzzer into the folder given as the argument: part
// images of every stored kind that is built here, and manager records with children, each
// behind the byte that picks its reader.
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "GMP_CircularArc.h"
#include "GMP_Line.h"
#include "GMP_MultipointCurve.h"
#include "GMP_Parabola2.h"
#include "GMP_Polyline.h"
#include "GMP_Ring.h"
#include "GMP_SegmentsPart.h"
#include "GMP_SegmentsPartManager.h"
#include "GMP_SpatialReference.h"

namespace {

using namespace GMP;

RefPtrC<SpatialReferenceC> Proj() { return GetSharedSpatialReference(SpatialReferenceC::PROJECTED); }

Point3DC P(double x, double y, double z = kUndefined) {
    Point3DC p(Proj());
    p.SetXYZ(x, y, z);
    return p;
}

// The buffer is one byte longer than the record, so that the kind byte can stand in front of it. A
// length of 0 skips the read and gives a file with the kind byte alone.
bool Put(const std::string& path, uint8_t kind, StreamC& s, uint32_t length) {
    std::vector<uint8_t> b(length + 1);
    b[0] = kind;
    // The stream is read from its start wherever its position was, so the same record can be put
    // out more than once, as main does for kinds 1 and 2.
    s.Seek(0, 0);
    if (length && s.Read(b.data() + 1, length) < 0) return false;
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return bool(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string dir = argv[1];
    SegmentsPartC part;
    part.SetSpatialReference(Proj());
    LineC l(Proj());
    // The four segments join end to end: line to (10, 0), arc to (20, 0), curve to (30, 5),
    // parabola to (60, 6).
    l.SetPoints(P(0, 0, 5), P(10, 0, 6));
    CircularArcC a(Proj());
    // The chord is 10 long, so a radius of 5 makes a half circle.
    a.SetByRadius(P(10, 0), P(20, 0), 5, 1);
    MultipointCurveC m(Proj());
    m.SetStartPoint(P(20, 0));
    m.SetEndPoint(P(30, 5));
    const Point3DC inner[2] = {P(22, 3), P(27, 1)};
    m.AddPoints(2, inner);
    Parabola2C q(Proj());
    q.SetStartPoint(P(30, 5));
    q.SetEndPoint(P(60, 6));
    // The slopes -0.01 and 0.03 go in as angles. The length 30 set below is the x distance from 30
    // to 60.
    q.SetGradeAngles(std::atan(-0.01), std::atan(0.03));
    q.SetStoredLength(30.0);
    for (SegmentC* s : std::vector<SegmentC*>{&l, &a, &m, &q})
        if (part.AddSegment(*s) < 0) return 1;
    // The part is itself the stream here, so its own bytes are written without a Save.
    if (!Put(dir + "/part_four_kinds.bin", 0, part, part.GetLength())) return 1;
    SegmentsPartC one;
    one.SetSpatialReference(Proj());
    if (one.AddSegment(l) < 0 || !Put(dir + "/part_line.bin", 0, one, one.GetLength())) return 1;

    SegmentsPartManagerC manager;
    manager.SetSpatialReference(Proj());
    // Three levels: the root holds the four-segment part, the child the single line, and the
    // grandchild no part at all.
    RefPtrC<SegmentsPartManagerC> child, grandchild;
    manager.CreateChild(child);
    child->CreateChild(grandchild);
    if (manager.AppendPart(part) < 0 || child->AppendPart(one) < 0) return 1;
    StreamC record(1 << 16);
    if (manager.Save(record, true, true) < 0) return 1;
    if (!Put(dir + "/manager_tree.bin", 1, record, record.GetLength())) return 1;
    if (!Put(dir + "/bound_manager_tree.bin", 2, record, record.GetLength())) return 1;
    RefPtrC<Polyline2DC> line(new Polyline2DC(Proj()));
    for (SegmentC* s : std::vector<SegmentC*>{&l, &a, &m, &q}) line->AppendSegment(s);
    LineC apart(Proj());
    // This line starts away from (60, 6), where the parabola ends, so it cannot continue the first
    // path.
    apart.SetPoints(P(100, 100), P(110, 100));
    line->AppendSegment(&apart);
    StreamC form(1 << 16);
    if (line->WriteSegments(form) < 0 || !Put(dir + "/polyline_two_paths.bin", 3, form, form.GetLength()))
        return 1;
    RefPtrC<Area2DC> area(new Area2DC(Proj()));
    // The first corner is repeated at the end, so side i can run from corner i to i + 1 without
    // wrapping round.
    const double sq[5][2] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
        LineC side(Proj());
        side.SetPoints(P(sq[i][0], sq[i][1]), P(sq[i + 1][0], sq[i + 1][1]));
        area->AppendSegment(&side);
    }
    RefPtrC<RingC> hole(new RingC(Proj()));
    hole->SetKind(1);
    hole->AppendSegment(&a);
    // The hole is added to the area's first ring, not to the area.
    Area2DC::GetRing(*area, 0)->AddRing(hole);
    StreamC areaForm(1 << 16);
    if (area->WriteSegments(areaForm) < 0 || !Put(dir + "/area_with_hole.bin", 4, areaForm, areaForm.GetLength()))
        return 1;
    return manager.Clear() < 0 ? 1 : 0;
}
