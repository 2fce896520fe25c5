// Total-station data for the sample applications: an instrument, its set-ups on stored
// points (each with its correction and calibration) and measurements of faces 1 and 2 that
// belong to an application, with a manifest line for everything stored.
//
// Describe everything in the set's maker, let the set's extra hook write the instrument and
// the set-ups (after the set's points are stored), and let each application's decoration
// give it its set-up and measurements:
//
//   SAMPLE::SampleSetT make() {
//       SAMPLE::SampleSetT s;
//       s.points = {{u"ST", 100.0, 200.0, 10.0, 61013.0, 0}, {u"T1", 110.0, 210.0, 11.0, 61013.1, 0}};
//       auto ots = std::make_shared<SAMPLE::OtsC>();          // instrument "TS16" "1234567"
//       const int st = ots->setup({.station = 0, .instrumentHeight = 1.5f});
//       s.extra = ots->writer();
//       s.applications.push_back(
//           SAMPLE::application(10073, SAMPLE::packVersion(4, 1), u"Setup", 61013.2)
//               .withDecoration(ots->measured(st, {SAMPLE::face(1, 1, 0.5, 1.5, 12.5).averaged(0.0006, 3),
//                                                  SAMPLE::face(1, 2, 0.5 + kPi, 2 * kPi - 1.5, 12.5)})));
//       return s;
//   }
//
// A set-up needs a stored station and the instrument (the store refuses a set-up without
// either, 40005); a measurement needs its application, set-up, correction, calibration and
// target point. The writer gives them all. Points count in the set's own points.
//
// Manifest lines (the job's name first; indices are unique in the run, not always from 0;
// reals as hex floats; a point as its index in the job's points):
//   Apps otsinstrument <i> type|serial <text>
//   Apps otssetup <s> instrument|station|height|time|orientation|method <value>
//   Apps otssetup <s> temperature|pressure|ppm1|ppm2|ppm3|ppm4 <value>    (its correction)
//   Apps otssetup <s> calibration<k> <value>             (k 1-10, value 1 is the time)
//   Apps otsmeas <m> app|setup|target|face|time|hz|v|distance|mask|targetheight <value>
//   Apps otsmeas <m> resulttype <type or "-">, owntarget <0 or 1>
//   Apps otsmeas1 <m> <key> <value>                     (as "Apps app1": "<kind>:<value>")
//   Apps otsapp <a> setup <s>                            (the application's set-up)
// Measurements are stored in the order given; "app" is the application's manifest index.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SampleApps.h"

namespace SAMPLE {

struct OtsSetupT {
    int station = 0;  // the set's point
    float instrumentHeight = 0.0f;
    double time = 0.0;
    double orientationCorrection = 0.0;  // radians
    uint8_t method = 0;
    // Its correction: temperature (deg C), pressure (hPa) and the four ppm values.
    double temperature = 12.5;
    double pressure = 1013.25;
    std::array<float, 4> ppm{};
    // Its calibration's ten values (the first is the calibration's time).
    std::array<double, 10> calibration{};
};

struct OtsMeasurementT {
    int target = -1;  // the set's point (-1 is refused: the store needs a target)
    uint32_t face = 1;
    double time = 0.0;
    // Validity bits 1, 2 and 4 say which of these hold (face() sets all three).
    uint32_t mask = 0;
    double hz = 0.0, v = 0.0;  // radians
    double distance = 0.0;     // slope distance (metres)
    float targetHeight = 0.0f;
    // The measurement's generic result ("DistAvgMeasResults", "TwoFaceMeasResults"); none
    // when the type is empty.
    std::string resultType;
    std::vector<EntryT> result;
    // Also make the application the target point's own (the point is stored already; it is
    // updated at the commit), so that point lines find this measurement.
    bool ownTarget = false;

    OtsMeasurementT& withResult(std::string type, std::vector<EntryT> entries) {
        resultType = std::move(type);
        result = std::move(entries);
        return *this;
    }
    // The distance-averaging result ("DistAvgMeasResults": "_AvgDistStdDev", "_AvgDistCount")
    // that the set-up results' measurement lines read.
    OtsMeasurementT& averaged(double stdDev, int16_t count) {
        return withResult("DistAvgMeasResults", {{"_AvgDistStdDev", f64(stdDev)}, {"_AvgDistCount", i16(count)}});
    }
    // The two-face result ("TwoFaceMeasResults": face I minus face II of the horizontal and
    // vertical angle and the slope distance) that the total-station records and traverse read.
    OtsMeasurementT& twoFace(double hz, double v, double distance) {
        return withResult("TwoFaceMeasResults",
                          {{"_DeltaHzI-II", f64(hz)}, {"_DeltaVI-II", f64(v)}, {"_DeltaSDistI-II", f64(distance)}});
    }
    OtsMeasurementT& owningTarget() {
        ownTarget = true;
        return *this;
    }
};

// A measurement of one face with angles and slope distance (validity 1 | 2 | 4).
OtsMeasurementT face(int target, uint32_t face, double hz, double v, double distance, double time = 0.0);

class OtsC : public std::enable_shared_from_this<OtsC> {
public:
    explicit OtsC(std::string instrumentType = "TS16", std::string serial = "1234567")
        : m_type(std::move(instrumentType)), m_serial(std::move(serial)) {}

    // Describes a set-up; its number for measured() and setupOnly().
    int setup(const OtsSetupT& s) {
        m_setups.push_back(s);
        return static_cast<int>(m_setups.size()) - 1;
    }
    // The extra hook of the set: writes the instrument and every set-up described so far.
    // (Keep the set's own extra work in a lambda that calls this one first.)
    std::function<void(ExtraContextT&)> writer();
    // Decorations: the application gets the set-up (and the instrument); measured() also
    // stores the measurements with the set-up's correction and calibration.
    std::function<void(ODM::DbApplicationC&)> setupOnly(int setup);
    std::function<void(ODM::DbApplicationC&)> measured(int setup, std::vector<OtsMeasurementT> measurements);

    // The same without the "Apps" writer (another sample job): write() once the points are
    // stored (a context of the job's database, its points, its manifest writer and the
    // points' first job index), then apply() to each application with its manifest index.
    void write(ExtraContextT& context);
    void apply(ODM::DbApplicationC& app, uint64_t manifestIndex, int setup,
               const std::vector<OtsMeasurementT>& measurements);

private:

    struct StoredT;
    std::string m_type, m_serial;
    std::vector<OtsSetupT> m_setups;
    std::shared_ptr<StoredT> m_stored;
};

}  // namespace SAMPLE
