// Sample applications of the road blocks: one application per road type with a first
// generic result and three point results, a slope whose first point is deleted, a layer
// whose points are all deleted, a cross slope without point results; element-type codes 11,
// 14 and 17, slope types 3, 4 and -1, offset directions 2 and 3, grades stored as zenith
// angles, and values of the wrong kind.
#include "SampleApps.h"

namespace {

using namespace SAMPLE;

// The road values every point result carries (k: the point's place in its application).
std::vector<EntryT> road(int k, std::vector<EntryT> own) {
    // The values step with k so that a mixed-up point shows: k 0 gives chainage 100.25, code 11
    // and height difference 0.0625; k 1 gives 110.25, 17 and 0.125; k 2 gives 120.25, 14 and
    // 0.1875. A k above 2 would repeat code 14.
    std::vector<EntryT> e = {
        {"_CurrentChainage", f64(100.25 + 10.0 * k)},
        {"_CLineType", ch(static_cast<uint8_t>(k == 0 ? 11 : k == 1 ? 17 : 14))},
        {"_CentreLineGrade", f64(1.5 + 0.015625 * k)},
        {"_DeltaHeight", f64(0.0625 * (k + 1))},
    };
    // The design easting beside the first point's own (RD1 lies at 6000.5 east).
    if (k == 0) e.push_back({"_CurrDesEast", f64(6000.4375)});
    // The three places cover three cases of this key: a double at k 0, no entry at k 1, and a text
    // at k 2.
    if (k == 2) e.push_back({"_CurrDesEast", narrow("6020.4375")});  // another kind: missing
    // The caller's entries follow the shared ones; no caller in this set repeats a shared key.
    e.insert(e.end(), own.begin(), own.end());
    return e;
}

// Builds one application with its first generic result and one point result per entry of `points`,
// which holds indexes into the set's point list. `own` goes by place, not by point index: own[0]
// belongs to points[0], whichever point that is.
ApplicationSpecT three(uint32_t type, const char16_t* id, double time, std::vector<EntryT> first,
                       const std::vector<std::vector<EntryT>>& own, std::vector<int> points = {0, 1, 2}) {
    ApplicationSpecT a = application(type, packVersion(2, 35), id, time).withFirst(std::move(first));
    // `own` must have at least as many entries as `points`, since own[k] is read unchecked; a
    // point without values of its own needs an empty {}. With points {3, 0, 1}, RX1 gets road(0)
    // and chainage 100.25, while RD1 gets road(1) and 110.25.
    for (size_t k = 0; k < points.size(); ++k)
        a.withPoint("RoadPt", points[k], road(static_cast<int>(k), own[k]));
    return a;
}

// The applications are pushed in rising time order, from 61020.0625 to 61020.46875; a new one
// should take a time between its neighbours to keep that.
SampleSetT make() {
    SampleSetT s;
    // The applications name these points by position: 0 to 2 are the good ones, 3 to 5 the deleted
    // ones. Add new points at the end, or the index lists below shift.
    s.points = {  // north (grid X), east (grid Y), height
        {u"RD1", 5000.25, 6000.5, 300.125, 61020.25, 0},
        {u"RD2", 5010.25, 6010.5, 301.125, 61020.375, 0},
        {u"RD3", 5020.25, 6020.5, 302.125, 61020.5, 0},
        {u"RX1", 5030.25, 6030.5, 303.125, 61020.625, 1},  // deleted
        {u"RX2", 5040.25, 6040.5, 304.125, 61020.75, 1},   // deleted
        {u"RX3", 5050.25, 6050.5, 305.125, 61020.875, 1},  // deleted
    };
    const std::vector<EntryT> job = {{"_RoadJobName", wide(u"Main road")}, {"_LayerName", wide(u"Top layer")}};
    // Puts the job and layer names in front of an application's own values. It copies `job` on
    // each call, so the shared list stays unchanged.
    auto with = [&](std::vector<EntryT> own) {
        std::vector<EntryT> e = job;
        e.insert(e.end(), own.begin(), own.end());
        return e;
    };
    s.applications.push_back(three(10041, u"Stringline", 61020.0625,
                                   with({{"_StringlineName", wide(u"SL left")}, {"_StringlineTask", wide(u"Stake")}}),
                                   {{{"_StrlineName", wide(u"SL 1")}, {"_OffsetStrline", f64(1.25)},
                                     {"_OffDirMethod", ch(2)}, {"_CoordClass", narrow("Control")}},
                                    {{"_OffsetStrline", f64(-0.75)}, {"_OffDirMethod", ch(3)}},
                                    {{"_StrlineName", wide(u"SL 3")}, {"_OffDirMethod", ch(0)}}}));
    // The two empty lists keep `own` at three entries; those points carry the shared road values
    // alone.
    s.applications.push_back(three(10048, u"Stringline 2", 61020.09375,
                                   with({{"_StringlineName", wide(u"SL right")}}),
                                   {{{"_StrlineName", wide(u"SL 4")}, {"_OffDirMethod", ch(1)}}, {}, {}}));
    // The second point stores its name under the application's key, _RStrlineName, where the first
    // uses _RtStrlineName, so a reader that mixes the two keys shows up.
    s.applications.push_back(three(10042, u"Cross slope", 61020.125,
                                   with({{"_RStrlineName", wide(u"Right app")}, {"_XSlopeTask", wide(u"Check")}}),
                                   {{{"_RtStrlineName", wide(u"Right pt")}, {"_XSlopeRatio", f64(1.53125)},
                                     {"_2nd_Lin_Def_Hos", f64(2.5)}},
                                    {{"_RStrlineName", wide(u"Not the point key")}, {"_2nd_Lin_Def_Vos", f64(0.25)}},
                                    {{"_XSlopeRatio", f64(-0.5)}}}));
    s.applications.push_back(application(10042, packVersion(2, 35), u"Cross slope empty", 61020.140625)
                                 .withFirst(with({})));
    // ch(255) is the byte form of slope type -1.
    s.applications.push_back(three(10043, u"Slope", 61020.15625,
                                   with({{"_HingeName", wide(u"Hinge A")}, {"_SlopeTask", wide(u"Stake")}}),
                                   {{{"_SlopeType", ch(3)}, {"_CurrentRatio", f64(1.25)}, {"dRefOffset", f64(0.375)},
                                     {"_OffDirMethod", ch(2)}},
                                    {{"_SlopeType", ch(4)}, {"_CurrentRatio", f64(4.75)}},
                                    {{"_SlopeType", ch(255)}, {"_OffDirMethod", ch(3)}}}));
    // Slope type 0 goes to the deleted RX1, type 1 to RD1 and type 2 to RD2, so the type printed
    // tells which point was taken.
    s.applications.push_back(three(10043, u"Slope first deleted", 61020.1875,
                                   with({{"_HingeName", wide(u"Hinge B")}}),
                                   {{{"_SlopeType", ch(0)}}, {{"_SlopeType", ch(1)}}, {{"_SlopeType", ch(2)}}},
                                   {3, 0, 1}));
    // The second point's _FlowRatio has the same number as the first's, but as a float instead of
    // a double.
    s.applications.push_back(three(10044, u"DTM", 61020.21875,
                                   with({{"_DTM_JobName", wide(u"Terrain")}, {"_DTMTask", wide(u"Check")}}),
                                   {{{"_FlowRatio", f64(1.0)}, {"_2nd_DTM_FlRat", f64(1.0)}},
                                    {{"_DTMDelHgt", f64(-0.125)}, {"_FlowRatio", f32(1.0f)}},
                                    {{"_DTMDelHgt", f64(0.1875)}, {"_2nd_DTM_FlRat", f64(-0.25)}}}));
    s.applications.push_back(three(10045, u"Layer all deleted", 61020.25,
                                   with({{"_LayerTask", wide(u"Layer")}}),
                                   {{{"_LayerHeightDiff", f64(0.5)}}, {}, {}}, {3, 4, 5}));
    // The points hold the right ratio alone, then both ratios, then a text in place of the left
    // one.
    s.applications.push_back(three(10046, u"Crown", 61020.28125,
                                   with({{"_MStrlineName", wide(u"Crown line")}, {"_CrownTask", wide(u"Crown")}}),
                                   {{{"_RXSlopeRatio", f64(1.5625)}, {"_HeightDiffCrown", f64(0.0313)}},
                                    {{"_LXSlopeRatio", f64(1.59375)}, {"_RXSlopeRatio", f64(1.5)}},
                                    {{"_LXSlopeRatio", narrow("flat")}}}));
    // The tunnel programs: every one stores the jumbo corrections, only stake face reads them.
    const std::vector<EntryT> tunnel = with({{"_TunnelJobName", wide(u"Tunnel 7")},
                                             {"_ShiftTunnelTask", wide(u"Shift")},
                                             {"_ShiftTunnel", f64(0.4375)}});
    // The second and third points each leave out some keys, so values missing beside stored ones
    // are covered too.
    const std::vector<std::vector<EntryT>> tunnelPoints = {
        {{"_JumboHzAngCorr", f64(0.015625)}, {"_ScanMode", wide(u"Grid")}, {"_ActDistAlogProf", f64(3.25)},
         {"_ReflectorRad", f64(0.0625)}, {"_DistAlongProf", f64(1.75)}, {"_ProfileOffset", f64(0.21875)}},
        {{"_JumboHzAngCorr", f64(-0.0313)}, {"_ActDistAlogProf", f64(6.5)}},
        {{"_ScanMode", wide(u"Line")}, {"_DistAlongProf", f64(2.75)}},
    };
    // The four tunnel applications share the same values and points, so apart from id and time
    // their output can differ only through the type.
    s.applications.push_back(three(10131, u"Tunnel scan", 61020.3125, tunnel, tunnelPoints));
    s.applications.push_back(three(10132, u"Tunnel check", 61020.34375, tunnel, tunnelPoints));
    s.applications.push_back(three(10133, u"Tunnel profile", 61020.375, tunnel, tunnelPoints));
    s.applications.push_back(three(10134, u"Tunnel face", 61020.40625, tunnel, tunnelPoints));
    // Rails: the task and rail values come with the points; the stake block's first point is
    // deleted, so its first line moves on to the second.
    const std::vector<EntryT> rail = {{"_RailJobName", wide(u"Line 4")}};
    // The first point's cant values agree: 0.1125 - 0.115 = -0.0025. The second stores _ActCant as
    // a text, and the third has no task.
    const std::vector<std::vector<EntryT>> railPoints = {
        {{"_RailTask", wide(u"Check rails")}, {"_SelectedRail", wide(u"Left")}, {"_HDiffSltdRail", f64(0.0078)},
         {"_ActCant", f64(0.1125)}, {"_ActCantDiff", f64(-0.0025)}, {"_DefMeasCant", f64(0.115)},
         {"_CoordClass", narrow("Measured")}, {"_ChainCLMethod", wide(u"Square")}},
        {{"_RailTask", wide(u"Second task")}, {"_DefMeasCant", f64(0.0875)}, {"_ActCant", narrow("0.1")}},
        {{"_SelectedRail", wide(u"Right")}, {"_ActCantDiff", f64(0.0015)}},
    };
    s.applications.push_back(three(12051, u"Rail check", 61020.4375, rail, railPoints));
    // Here "Check rails" and "Left" fall on the deleted RX1, "Second task" on RD1 and "Right" on
    // RD2.
    s.applications.push_back(three(12052, u"Rail stake", 61020.46875, rail, railPoints, {3, 0, 1}));
    return s;
}

// This namespace-scope object is constructed during static initialization; it is handed the
// function `make`, not a finished set.
const RegisterSetT kSet("road", make);

}  // namespace
