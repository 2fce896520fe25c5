// Expected outputs of the sample conversions, computed from the sample job's manifest by a
// formatter of their own (C-locale snprintf of the stored values, the format's missing texts,
// CR LF), independent of the converter's print engine.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace E2E {

// One stored object of a job: its attributes by name, values as the manifest writes them.
struct StoredObjectT {
    std::string kind;
    uint64_t index = 0;
    std::map<std::string, std::string> attributes;

    bool has(const std::string& name) const { return attributes.count(name) != 0; }
    const std::string& text(const std::string& name) const;
    double number(const std::string& name) const;  // hex floats read back exactly
    uint64_t integer(const std::string& name) const;
};

// The manifest of a sample folder: the objects of each job in the order written.
class ManifestC {
public:
    static ManifestC read(const std::string& path);

    std::vector<std::string> jobs() const;
    std::vector<StoredObjectT> objects(const std::string& job, const std::string& kind) const;

private:
    std::map<std::string, std::vector<StoredObjectT>> m_mapJobs;
    std::vector<std::string> m_vecJobOrder;
};

// The record type of a stored point when the format has lines for 140 or 141 (`sourceTypes`):
// 141 for source flag 1 and class 35 or 50, 140 for source flag 3 and class 35 or 40, else 14;
// 14 for every point otherwise.
int pointRecordType(const StoredObjectT& point, bool sourceTypes);

// The first measurement (by time) of a point of "Sample" that the point block prints: one of
// the application that the point belongs to (a measurement that made the point its own).
std::optional<StoredObjectT> firstMeasurement(const ManifestC& manifest, const StoredObjectT& point);

// The GNSS values of a point as "%.4f %.3f %.3f %.3f %.3f %.3f" print them: the vertical
// antenna height (1044) and GDOP, PDOP, HDOP, VDOP, TDOP (429-433) from the stored tenths
// of HDOP, VDOP and TDOP; each "-.-" for a point without GNSS data.
std::string gnssValues(const StoredObjectT& point);

// Hours, minutes and seconds of a record time (a Modified Julian Date).
struct TimeOfDayT {
    int hours = 0, minutes = 0;
    double seconds = 0.0;
};
TimeOfDayT timeOfDay(double mjd);

// The expected bytes of samples/formats/sample_v1.frt for the job "Sample": the job line;
// the visible points that are no vertices (by record type), the free codes and the line and
// area vertices merged in time order, each group with its header and footer.
// With `byId` (/s 1, database order): the points by id, then the line and area vertices,
// then the free codes (a free code after a vertex opens no group: the area's footer is not
// printed).
std::string expectedSampleV1(const ManifestC& manifest, bool byId = false);

// The expected bytes of samples/formats/points_v1.frt for the job "Sample": one line per
// visible point of record type 14 in time order (id, grid values, code).
std::string expectedPointsV1(const ManifestC& manifest);

// The expected bytes of samples/formats/sample_v2.frt (version 2) for the job "Sample": the
// points by time (/s 0) or by id (/s 1).
std::string expectedSampleV2(const ManifestC& manifest, bool byId);

// The civil date (year, month, day) of a Modified Julian Day number.
void civilFromMjd(int64_t mjd, int& year, int& month, int& day);

// The points of a job that the point section prints: not hidden (status bit 1), by time;
// the vertices of features too unless the format walks the features (then they are not
// points of the point section).
std::vector<StoredObjectT> visiblePointsByTime(const ManifestC& manifest, const std::string& job,
                                               bool withVertices = true);

}  // namespace E2E
