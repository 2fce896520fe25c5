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
            .withDecoration(ots->measured(resection, {face(0, 1, 0.625, 1.5, 7.0625, 61013.15625),
                                                      face(0, 2, 0.625 + pi, 2 * pi - 1.5, 7.0625, 61013.1640625)}))
            .withPoint("Backsight", 0, std::vector<EntryT>{{"_STP_DeltEast", f64(0.0125)}, {"_STP_DeltNorth", f64(-0.0045)}})
            .withPoint("Known", 1, std::vector<EntryT>{{"_STP_DeltNorth", f64(0.0025)}}));
    s.applications.push_back(application(10076, packVersion(4, 1), u"Setup none", 61013.5).withSecond(results));
    s.applications.push_back(application(10160, packVersion(4, 1), u"Hidden none", 61013.625));
    // A measured plane: "Other" prints in the first pass, "measured" in the second.
    const std::vector<EntryT> deviations = {{"_DeltaDFromPlane", f64(0.0275)}, {"_DeltaD", f64(-0.0125)}};
    s.applications.push_back(application(10036, packVersion(4, 1), u"Plane M", 61013.75)
                                 .withFirst({{"_PlaneID", wide(u"Wall north")}, {"_StdDev", f64(0.0015)}})
                                 .withPoint("measured", 0, deviations)
                                 .withPoint("Other", 1, deviations));
    return s;
}

const RegisterSetT kSet("station_line", make);

}  // namespace
