// Sample applications of the station set-up results block: a set-up of type 10073 with its
// computed results (a negative orientation correction, a point count of -1) and two point
// results (the backsight with an east residual, a known point without), a set-up of type
// 10076 (no lines of its own), a hidden-point application without measurements and a
// measured reference plane with a point of each pass.
#include <memory>
#include <numbers>

#include "SampleApps.h"
#include "SampleOts.h"

namespace {

using namespace SAMPLE;

// -(1 deg 2' 54.2") in radians.
constexpr double kOrientationCorrection = -0.01829783795243611;

SampleSetT make() {
    SampleSetT s;
    s.points = {
        {u"BS", 7000.25, 8000.5, 70.125, 61013.25, 0},
        {u"K2", 7010.25, 8010.5, 71.375, 61013.375, 0},
        {u"STN", 7005.125, 8005.375, 70.625, 61013.0625, 0},
        {u"SA1", 7020.25, 8030.5, 72.125, 61013.8125, 0},
        {u"SA2", 7030.25, 8020.5, 73.125, 61013.828125, 0},
    };
    // The set-up on "STN" of the resection, with its instrument, correction and calibration.
    auto ots = std::make_shared<OtsC>("TS16", "1234567");
    const int resection = ots->setup({.station = 2, .instrumentHeight = 1.625f, .time = 61013.0625,
                                      .orientationCorrection = kOrientationCorrection, .method = 2,
                                      .temperature = 12.5, .pressure = 1013.25,
                                      .calibration = {61012.5, 0.0001, -0.0002, 0.00015, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}});
    s.extra = ots->writer();
    constexpr double pi = std::numbers::pi;
    const std::vector<EntryT> results = {
        {"_STP_SolutnType", wide(u"Resection")},
        {"_STP_StdDevEast", f64(0.0031)},
        {"_STP_PointCount", i16(-1)},
        {"_STP_Del_OriCorr", f64(kOrientationCorrection)},
        {"_STP_CalcScale", f64(1.0000125)},
    };
    s.applications.push_back(
        application(10073, packVersion(4, 1), u"Setup R", 61013.125)
            .withSecond(results)
            .withDecoration(ots->measured(
                resection, {face(0, 1, 0.625, 1.5, 7.0625, 61013.15625).averaged(0.0006, 3),
                            face(0, 2, 0.625 + pi, 2 * pi - 1.5, 7.0625, 61013.1640625).twoFace(0.00002, -0.00001, 0.0004)}))
            .withPoint("Backsight", 0,
                       std::vector<EntryT>{{"_STP_DeltEast", f64(0.0125)}, {"_STP_DeltNorth", f64(-0.0045)},
                                           {"_STP_SourceRef", point(1)}})
            .withPoint("Known", 1, std::vector<EntryT>{{"_STP_DeltNorth", f64(0.0025)}}));
    s.applications.push_back(application(10076, packVersion(4, 1), u"Setup none", 61013.5).withSecond(results));
    // An orientation (10071) with one measurement and a backsight: set-up line, one joined
    // line of measurement and results, end line.
    const int orientation = ots->setup({.station = 2, .instrumentHeight = 1.375f, .time = 61013.53125});
    s.applications.push_back(
        application(10071, packVersion(4, 1), u"Setup O", 61013.53125)
            .withSecond({{"_STP_SolutnType", wide(u"Orientation")}, {"_STP_StdDevEast", f64(0.0042)}})
            .withDecoration(ots->measured(orientation, {face(0, 1, 2.375, 1.5625, 7.125, 61013.546875)}))
            .withPoint("Backsight", 0, std::vector<EntryT>{{"_STP_DeltEast", f64(0.0035)}}));
    // A 10072 with one measurement and two point results: the second call joins measurement,
    // first point and results; the third joins the second point and the end line (its id).
    s.applications.push_back(
        application(10072, packVersion(4, 1), u"Setup J", 61013.5625)
            .withSecond({{"_STP_SolutnType", wide(u"Joined")}, {"_STP_StdDevEast", f64(0.0052)}})
            .withDecoration(ots->measured(orientation, {face(1, 1, 2.875, 1.5625, 7.25, 61013.578125)}))
            .withPoint("Backsight", 0, std::vector<EntryT>{{"_STP_DeltEast", f64(0.0015)}})
            .withPoint("Known", 1, std::vector<EntryT>{{"_STP_DeltEast", f64(-0.0025)}}));
    s.applications.push_back(application(10160, packVersion(4, 1), u"Hidden none", 61013.625));
    // Hidden points: a measurement without results first (no line, not the header's), then
    // those whose results hold the reflector count; the third reflector's id prints only
    // with 3 reflectors.
    const auto hidden = [&](uint16_t reflectors, const char16_t* rod) {
        return std::vector<EntryT>{{"_OHPNoOfRefl", u16(reflectors)},
                                   {"_OHPRodLength", f64(1.25)},
                                   {"_OHPDistR1R2", f64(0.5)},
                                   {"_OHPPtIdHdPt", wide(rod)},
                                   {"_OHPPtIdAux1", wide(u"R1")},
                                   {"_OHPPtIdAux2", wide(u"R2")},
                                   {"_OHPPtIdAux3", wide(u"R3")}};
    };
    s.applications.push_back(
        application(10160, packVersion(4, 1), u"Hidden 2", 61013.6875)
            .withDecoration(ots->measured(
                resection, {face(1, 1, 0.25, 1.5625, 10.5, 61013.6875),
                            face(1, 1, 0.375, 1.5625, 10.625, 61013.703125).withResult("HiddenPtResults", hidden(2, u"HP2")),
                            face(0, 1, 0.5, 1.5625, 10.75, 61013.71875)})));
    s.applications.push_back(
        application(10160, packVersion(4, 1), u"Hidden 3", 61013.71875)
            .withDecoration(ots->measured(
                resection, {face(1, 1, 0.25, 1.5625, 10.5, 61013.734375).withResult("HiddenPtResults", hidden(3, u"HP3")),
                            face(0, 2, 3.5, 4.6875, 10.5, 61013.75).withResult("HiddenPtResults", hidden(3, u"HP3b"))})));
    // Sets of angles on SA1 and SA2, faces 1 and 2 each (the first of each point makes the
    // application the point's own, so its mean line shows that measurement); per point the
    // set result, means and residuals of some roles, a role of another case (no line) and a
    // computed point of key 0 (no line); then one application without measurements.
    const auto setResult = [](double single, double mean, uint16_t points, uint16_t sets) {
        return std::vector<EntryT>{{"_SingleError", f64(single)}, {"_MeanError", f64(mean)},
                                   {"_ActivePoints", u16(points)}, {"_ActiveSets", u16(sets)}};
    };
    const auto residual = [](double r, double mean, uint16_t set) {
        return std::vector<EntryT>{{"_Residual", f64(r)}, {"_MeanObs", f64(mean)}, {"_CurrentSet", u16(set)}};
    };
    const auto average = [](double v) { return std::vector<EntryT>{{"_Average", f64(v)}}; };
    auto sets = application(10090, packVersion(4, 1), u"Sets 2", 61013.8125)
                    .withDecoration(ots->measured(
                        resection, {face(3, 1, 0.875, 1.5315, 25.5, 61013.84375).owningTarget(),
                                    face(3, 2, 0.875 + pi, 2 * pi - 1.5315, 25.5, 61013.8515625),
                                    face(4, 1, 1.125, 1.5945, 25.25, 61013.859375).owningTarget(),
                                    face(4, 2, 1.125 + pi, 2 * pi - 1.5945, 25.25, 61013.8671875)}));
    for (int target : {3, 4}) {
        const double k = target == 3 ? 1.0 : 2.0;
        sets.withPoint("HzSetResult", target, setResult(0.0000625 * k, 0.0000325 * k, 2, 2))
            .withPoint("HzSetMean", target, average(0.875 * k))
            .withPoint("HzSetResidl", target, residual(0.0000125 * k, 0.8750125 * k, 1))
            .withPoint("hzsetmean", target, average(0.5))
            .withPoint("VSetMean", target, average(1.5315 + 0.0625 * (k - 1.0)))
            .withPoint("DistSetResidl", target, residual(-0.00025 * k, 25.5 - 0.25 * (k - 1.0), 2))
            .withPoint("ComputePnt", target, std::vector<EntryT>{{"_CompPointId", u32(0)}});
    }
    s.applications.push_back(sets);
    s.applications.push_back(application(10090, packVersion(4, 1), u"Sets none", 61013.875)
                                 .withPoint("HzSetMean", 3, average(0.25))
                                 .withPoint("DistSetResidl", 4, residual(0.0005, 25.25, 1)));
    // A measured plane: "Other" prints in the first pass, "measured" in the second.
    const std::vector<EntryT> deviations = {{"_DeltaDFromPlane", f64(0.0275)}, {"_DeltaD", f64(-0.0125)}};
    s.applications.push_back(application(10036, packVersion(4, 1), u"Plane M", 61013.75)
                                 .withFirst({{"_PlaneID", wide(u"Wall north")}, {"_StdDev", f64(0.0015)}})
                                 .withPoint("measured", 0, deviations)
                                 .withPoint("Other", 1, deviations));
    // A scanned plane: "Other" and "Compare point" print in the first pass, then the scan
    // area, then "measured" (with its point's own measurement) and the polygon point (it has
    // no technical point, so the first pass passes it over); one without point results
    // prints its plane and scan-area lines only.
    const std::vector<EntryT> scanArea = {{"_PlaneID", wide(u"Facade")}, {"_StdDev", f64(0.0025)},
                                          {"_Perimeter1E", f64(7001.5)}, {"_Perimeter1N", f64(8002.25)}};
    s.applications.push_back(
        application(10037, packVersion(4, 1), u"Scan S", 61013.90625)
            .withFirst(scanArea)
            .withPoint("Other", 1, std::vector<EntryT>{{"_DeltaDFromPlane", f64(0.0175)}, {"_Counter", u32(3)}})
            .withPoint("measured", 3, std::vector<EntryT>{{"_DeltaD", f64(-0.0075)}, {"_Counter", u32(7)}})
            .withPoint("Compare point", 0, std::vector<EntryT>{{"_DeltaDFromPlane", f64(-0.0025)}})
            .withPoint("Polygon point", -1, std::vector<EntryT>{{"_PeriPntCounter", u32(1)}, {"_PeriPntE", f64(7003.25)}}));
    s.applications.push_back(application(10037, packVersion(4, 1), u"Scan none", 61013.9375).withFirst(scanArea));
    return s;
}

const RegisterSetT kSet("station_line", make);

}  // namespace
