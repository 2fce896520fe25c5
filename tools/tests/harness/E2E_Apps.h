// The harness of the application blocks: the sample job "Apps" (TabrixSampleJob --apps),
// written once per test program, its applications as the manifest describes them, the
// conversion with one of the format files samples/formats/apps/<name>.frt, and a small line
// formatter of its own (C-locale printf of the stored value times the unit factor, texts
// narrowed and cut, the format's missing texts) to build the expected lines.
//
//   const auto apps = E2E::AppsSampleC::get().applications({10005});
//   const E2E::ConvertedT out = E2E::AppsSampleC::get().convert("stake_check");
//   E2E::LineC line;
//   line.lit("P ").num(E2E::realOf(r, "_Azimuth"), "%.4f", E2E::UnitT::Gon).lit(" ").text(...);
//   EXPECT_EQ(out.lines[k], line.str());
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "E2E_Expected.h"

namespace E2E {

// The units of the format items, converted as the converter converts (its own constants and
// order of operations): metres and radians as stored, feet, gon, square feet.
enum class UnitT { Stored, Foot, Gon, SqFoot };
double converted(double v, UnitT unit);

// One stored generic-result value (see tools/sample/SampleApps.h for the kinds).
struct StoredValueT {
    uint32_t kind = 0;
    double real = 0.0;
    int64_t integer = 0;
    std::string bytes;     // kind 10
    std::u16string wide;   // kind 9
};

using StoredResultT = std::optional<std::map<std::string, StoredValueT>>;

struct StoredPointResultT {
    std::string role;
    int point = -1;
    StoredResultT result;
};

// A total-station set-up as tools/sample/SampleOts.h writes it (station: the point's index).
struct StoredOtsSetupT {
    uint64_t index = 0;
    int station = -1;
    double height = 0.0, time = 0.0, orientation = 0.0;
    uint32_t method = 0;
    double temperature = 0.0, pressure = 0.0;
    double ppm[4] = {};
    double calibration[10] = {};
    std::string instrumentType, serial;
};

// A total-station measurement of an application, in the order stored.
struct StoredOtsMeasurementT {
    uint64_t index = 0;
    uint64_t app = 0;  // the application's manifest index
    uint64_t setup = 0;
    int target = -1;
    uint32_t face = 0, mask = 0;
    double time = 0.0, hz = 0.0, v = 0.0, distance = 0.0, targetHeight = 0.0;
    std::string resultType;  // "" for none
    bool ownTarget = false;
    StoredResultT result;
};

struct StoredApplicationT {
    uint64_t index = 0;
    std::string set;
    uint32_t type = 0;
    uint32_t version = 0;
    std::u16string id;
    double time = 0.0;
    uint32_t fourth = 0;
    StoredResultT first, second;
    std::vector<StoredPointResultT> points;
    std::optional<StoredOtsSetupT> setup;          // its set-up (and instrument), if any
    std::vector<StoredOtsMeasurementT> measurements;
};

// The result of the manifest lines "<kind> <index> <key> <value>" of job "Apps" (none when
// `exists` is false): for the objects a sample set writes itself.
StoredResultT resultOf(const ManifestC& m, const char* kind, uint64_t index, bool exists);

// A value of a result with exactly the kind, or none (absent, another kind, no result).
std::optional<double> realOf(const StoredResultT& r, const std::string& key, uint32_t kind = 8);
std::optional<int64_t> integerOf(const StoredResultT& r, const std::string& key, uint32_t kind);
// A wide text (kind 9) narrowed as the converter narrows it (above 255 a blank), cut to
// capacity - 1; a narrow text (kind 10) cut to capacity - 1.
std::optional<std::string> wideTextOf(const StoredResultT& r, const std::string& key, uint32_t capacity);
std::optional<std::string> narrowTextOf(const StoredResultT& r, const std::string& key, uint32_t capacity);
std::string narrowed(const std::u16string& s, uint32_t capacity);

struct ConvertedT {
    int code = -1;
    std::string console;
    std::string output;
    std::vector<std::string> lines;  // the output split at CR LF
};

class AppsSampleC {
public:
    static AppsSampleC& get();
    // The writer's exit code and console.
    int writerCode() const { return m_writerCode; }
    const std::string& writerConsole() const { return m_writerConsole; }
    const ManifestC& manifest() const { return m_manifest; }
    // The job folder (JOX) of "Apps".
    std::string jobs() const { return m_folder + "/JOX"; }
    // The applications of the given types, in the order written (the database's order).
    std::vector<StoredApplicationT> applications(const std::set<uint32_t>& types) const;
    // Every total-station measurement of the job, in the order stored.
    std::vector<StoredOtsMeasurementT> measurements() const;
    // The measurement a point's own application holds for it, as point lines find it: the
    // point's application is the one a measurement marked "owntarget" gave it; of that
    // application's measurements of the point, the first by time. None without.
    std::optional<StoredOtsMeasurementT> ownMeasurement(int point) const;
    // A point of the job by its index.
    StoredObjectT point(int index) const;
    // Converts the job "Apps" with samples/formats/apps/<name>.frt.
    ConvertedT convert(const std::string& formatName) const;
    // "" when the sample was written and its conversion with the format gives exactly the
    // expected lines; else the writer's or converter's exit code and console, or the
    // differing lines (lineDifferences).
    std::string differences(const std::string& formatName, const std::vector<std::string>& expected) const;

    ~AppsSampleC();
    AppsSampleC(const AppsSampleC&) = delete;
    AppsSampleC& operator=(const AppsSampleC&) = delete;

private:
    AppsSampleC();
    std::string m_folder;  // removed at exit
    int m_writerCode = -1;
    std::string m_writerConsole;
    ManifestC m_manifest;
};

// "" when the lines are equal, else each differing line as "line <n>: <actual> | <expected>"
// ("<none>" beyond the end of either).
std::string lineDifferences(const std::vector<std::string>& actual, const std::vector<std::string>& expected);

// The value negated; nothing stays nothing.
inline std::optional<double> negated(std::optional<double> v) {
    return v ? std::optional<double>(-*v) : std::nullopt;
}

// Days (MJD) into the date variables: year, month, day, hour, minute, seconds.
struct DateT {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double seconds = 0.0;
};
DateT dateOf(double mjd);

// One expected line: literals, numbers and texts, the missing text where a value is none.
class LineC {
public:
    explicit LineC(std::string missingNumber = "-f-", std::string missingText = "-s-")
        : m_missingNumber(std::move(missingNumber)), m_missingText(std::move(missingText)) {}
    LineC& lit(const std::string& s) {
        m_line += s;
        return *this;
    }
    LineC& num(std::optional<double> v, const char* format, UnitT unit = UnitT::Stored);
    LineC& text(const std::optional<std::string>& s);
    // The date variables 439 437 436 442 441 440 of a time as "%.0f-%.0f-%.0f %.0f:%.0f:%.1f"
    // print them (each the missing text without a time).
    LineC& date(std::optional<double> mjd);
    std::string str() const { return m_line; }

private:
    std::string m_line;
    std::string m_missingNumber, m_missingText;
};

}  // namespace E2E
