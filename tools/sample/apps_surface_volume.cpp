// Sample applications of the surface and volume blocks: a surface with point results (one
// without a technical point), one with point results but no results of its own, one without
// point results; volumes with and without results; the second pair's surface and volume.
#include "SampleApps.h"

namespace {

using namespace SAMPLE;

// Builds the set in one pass: points first, since the point results below name them by position,
// then eight applications whose times rise in the order they are added. Keep both orders in step
// when inserting one, because a volume without results depends on the volume that comes before it.
SampleSetT make() {
    SampleSetT s;
    // The position in this list is the index given to withPoint: 0 is T1, 1 is T2, 2 is T3. Append
    // new points at the end, or every index below shifts.
    s.points = {
        {u"T1", 5000.25, 6000.5, 50.125, 61012.25, 0},
        {u"T2", 5010.25, 6010.5, 51.375, 61012.375, 0},
        {u"T3", 5020.75, 6020.25, 52.625, 61012.5, 0},
    };
    // Shared by "Surface A" and "Surface no points", so a change here alters both. The elevations
    // match the lowest and highest points above (T1 at 50.125, T3 at 52.625), and the total of 30
    // points is 24 surface plus 6 boundary points. The name holds a character outside ASCII, so it
    // needs wide text.
    const std::vector<EntryT> summary = {
        {"_S_V_SurfaceName", wide(u"Ground surface \u0101 north of the old quarry")},
        {"_S_V_NoTriangles", u32(42)},
        {"_S_V_TotalPts", u32(30)},
        {"_S_V_SurfacePts", u32(24)},
        {"_S_V_BoundaryPts", i32(6)},  // another kind than the count's: missing
        {"_S_V_MinElev", f64(50.125)},
        {"_S_V_MaxElev", f64(52.625)},
        {"_S_V_LongSide2D", f64(28.2841796875)},
        {"_S_V_LongSide3D", f64(28.3876953125)},
        {"_S_V_Area2D", f64(1234.5673828125)},
        {"_S_V_Area3D", f64(1240.1279296875)},
        {"_S_V_Perimeter2D", f64(140.0615234375)},
        {"_S_V_Perimeter3D", f64(141.2001953125)},
    };
    // Index -1 stands for no technical point. That entry sits between T1 and T2 on purpose of
    // order: T2 and T3 follow it, so they are reached only by going on past the entry without a
    // point.
    s.applications.push_back(application(16003, packVersion(5, 2), u"Surface A", 61012.125)
                                 .withSecond(summary)
                                 .withPoint("SurfPt", 0)
                                 .withPoint("Boundary", -1)
                                 .withPoint("SurfPt", 1)
                                 .withPoint("SurfPt", 2));
    // Has no withSecond call, so the point result on T1 is all it carries; T1 is also used by
    // "Surface A".
    s.applications.push_back(application(16003, packVersion(5, 2), u"Surface no results", 61012.625)
                                 .withPoint("SurfPt", 0));
    s.applications.push_back(application(16003, packVersion(5, 2), u"Surface no points", 61012.6875)
                                 .withSecond(summary));
    // The figures agree with each other: fill 120.2548828125 less cut 80.1279296875 gives the
    // total 40.126953125, and the cut and fill areas add up to the 2D and 3D areas of the surface
    // summary. The fractions are multiples of 1/1024, which a double holds exactly.
    s.applications.push_back(application(16004, packVersion(5, 3), u"Volume A", 61012.75)
                                 .withSecond({
                                     {"_S_V_Method", wide(u"Surface to surface")},
                                     {"_S_V_Surface1", wide(u"Ground")},
                                     {"_S_V_Surface2", wide(u"Design")},
                                     {"_S_V_RefPointID", wide(u"R1")},
                                     {"_S_V_RefHeight", f64(48.5)},
                                     {"_S_V_VolumeFill", f64(120.2548828125)},
                                     {"_S_V_VolumeCut", f64(80.1279296875)},
                                     {"_S_V_VolumeTotal", f64(40.1269531250)},
                                     {"_S_V_Area2DCut", f64(600.2548828125)},
                                     {"_S_V_Area2DFill", f64(634.3125)},
                                     {"_S_V_Area2DTotal", f64(1234.5673828125)},
                                     {"_S_V_Area3DCut", f64(603.0009765625)},
                                     {"_S_V_Area3DFill", f64(637.1269531250)},
                                     {"_S_V_Area3DTotal", f64(1240.1279296875)},
                                     {"_S_V_Perimeter2D", f64(140.0615234375)},
                                     {"_S_V_Perimeter3D", f64(141.2001953125)},
                                     {"_S_V_AvgThicknes", f64(0.0322265625)},
                                 }));
    // Without results: the line prints under the last volume's id with nothing valid.
    s.applications.push_back(application(16004, packVersion(5, 3), u"Volume none", 61012.8125));
    // This type uses the _V_P_ key prefix instead of _S_V_. Cut exceeds fill here, so the total is
    // negative: 10.2548828125 - 20.1279296875 = -9.873046875. There is no second surface and no
    // split of the areas into cut and fill.
    s.applications.push_back(application(10311, packVersion(6, 1), u"Volumes plus", 61012.875)
                                 .withSecond({
                                     {"_V_P_Method", wide(u"To height")},
                                     {"_V_P_Surface1", wide(u"Ground")},
                                     {"_V_P_RefPointID", wide(u"R2")},
                                     {"_V_P_RefHeight", f64(49.25)},
                                     {"_V_P_VolumeFill", f64(10.2548828125)},
                                     {"_V_P_VolumeCut", f64(20.1279296875)},
                                     {"_V_P_VolumeTotal", f64(-9.873046875)},
                                     {"_V_P_Area2DTotal", f64(500.2548828125)},
                                     {"_V_P_Area3DTotal", f64(505.0009765625)},
                                     {"_V_P_Perimeter2D", f64(90.0615234375)},
                                     {"_V_P_Perimeter3D", f64(91.2001953125)},
                                     {"_V_P_AvgThicknes", f64(0.0205078125)},
                                 }));
    // Both results hold _S_V_SurfaceName with different texts, so the output shows which of the
    // two was read. The boundary count and the long sides are left out.
    s.applications.push_back(application(10312, packVersion(6, 1), u"Surfaces plus", 61012.9375)
                                 .withFirst({{"_S_V_SurfaceName", wide(u"Header name")}})
                                 .withSecond({
                                     {"_S_V_SurfaceName", wide(u"Plus surface")},
                                     {"_S_V_NoTriangles", u32(12)},
                                     {"_S_V_TotalPts", u32(10)},
                                     {"_S_V_SurfacePts", u32(8)},
                                     {"_S_V_MinElev", f64(40.125)},
                                     {"_S_V_MaxElev", f64(44.625)},
                                     {"_S_V_Area2D", f64(300.2548828125)},
                                     {"_S_V_Area3D", f64(302.0009765625)},
                                     {"_S_V_Perimeter2D", f64(70.0615234375)},
                                     {"_S_V_Perimeter3D", f64(71.2001953125)},
                                 }));
    // Without results: its line prints under the header's id.
    s.applications.push_back(application(10312, packVersion(6, 1), u"Surfaces plus none", 61012.96875));
    // The extra hook stays unset, as no application here has measurements or an instrument set-up.
    return s;
}

// Constructed during static initialisation, which hands over the set's name and the builder. The
// unnamed namespace lets other sample files use the names make and kSet too.
const RegisterSetT kSet("surface_volume", make);

}  // namespace
