// Where the sample jobs' grid points lie, with PROJ as the oracle and nothing taken from the
// writer's manifest: the job "Sample" and a --points job are converted with a format that prints
// every grid point's stored X and Y and its latitude and longitude on the job's set (WGS84 / UTM
// zone 32 north); PROJ's EPSG:32632 forward of that latitude and longitude gives back the
// printed X as the northing and Y as the easting within 1 mm, and the point lies in the area
// PROJ gives for the zone. A writer that stored easting and northing the other way round puts
// its points thousands of kilometres from the zone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <proj.h>

#include "E2E_Child.h"
#include "E2E_Files.h"

namespace {

using E2E::readAll;

// Every record that holds a grid point in the sample (plain points, annotated points of
// types 140 and 141, line and area vertices): a kind letter, the id (277), the stored grid X
// and Y (1048, 1047) and the WGS84 latitude and longitude in radians (704, 705).
constexpr const char* kFormat =
    "@t:FRT\n@i:SYS7400\nGrid points with their latitude and longitude\nfree\nfree\nfree\nfree\n"
    "@l:System 7400_Field\n#W R\n#L M\n#T C\n#P T\n&W 1.0\n&L 1.0\n&T 1.0\n&P 1.0\n@Dd--\n@Df-.-\n@Ds?\n"
    "$1114000\"P %s %.4f %.4f %.12f %.12f\x12\"0080000027700800001048008000010470080000070400800000705\n"
    "$11B4000\"S %s %.4f %.4f %.12f %.12f\x12\"0080000027700800001048008000010470080000070400800000705\n"
    "$11B5000\"S %s %.4f %.4f %.12f %.12f\x12\"0080000027700800001048008000010470080000070400800000705\n"
    "$1137000\"L %s %.4f %.4f %.12f %.12f\x12\"0080000027700800001048008000010470080000070400800000705\n"
    "$1172000\"A %s %.4f %.4f %.12f %.12f\x12\"0080000027700800001048008000010470080000070400800000705\n";

struct PrintedT {
    std::string kind, id;
    double x = 0, y = 0, latitude = 0, longitude = 0;
};

// Writes the sample folder (extra arguments to the writer), converts "Sample" with the format
// and answers the printed records; an empty list with a failure reported.
std::vector<PrintedT> Convert(const std::vector<std::string>& writerArguments, const E2E::TempFolderT& folder) {
    std::vector<std::string> writer = {TABRIX_SAMPLE_JOB, folder.path};
    writer.insert(writer.end(), writerArguments.begin(), writerArguments.end());
    const std::string console = folder.path + "/console.txt";
    const E2E::ChildEndT w = E2E::runChild(writer, console, {"", 300, 0, {}});
    if (w.code != 0) {
        ADD_FAILURE() << "TabrixSampleJob: " << w.code << " " << readAll(console);
        return {};
    }
    const std::string format = folder.path + "/positions.frt", output = folder.path + "/positions.txt";
    std::ofstream(format, std::ios::binary) << kFormat;
    const E2E::ChildEndT c = E2E::runChild(
        {TABRIXPC_BINARY, "/p", folder.path + "/JOX", "/j", "Sample", "/f", format, "/o", output}, console);
    if (c.code != 0) {
        ADD_FAILURE() << "TabrixPC: " << c.code << " " << readAll(console);
        return {};
    }
    std::vector<PrintedT> out;
    std::istringstream lines(readAll(output));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        PrintedT p;
        std::string x, y, latitude, longitude;
        if (!(words >> p.kind >> p.id >> x >> y >> latitude >> longitude)) {
            ADD_FAILURE() << "a line of less than six fields: " << line;
            continue;
        }
        char* end = nullptr;
        for (auto [text, value] : {std::pair{&x, &p.x}, std::pair{&y, &p.y}, std::pair{&latitude, &p.latitude},
                                   std::pair{&longitude, &p.longitude}}) {
            *value = std::strtod(text->c_str(), &end);
            if (*end != 0) ADD_FAILURE() << "not a number: " << *text << " in " << line;
        }
        out.push_back(p);
    }
    return out;
}

class ZoneC {
public:
    ZoneC() {
        m_poContext = proj_context_create();
        // EPSG:4326 takes latitude, longitude in degrees; EPSG:32632 gives easting, northing.
        m_poTransform = proj_create_crs_to_crs(m_poContext, "EPSG:4326", "EPSG:32632", nullptr);
        PJ* crs = proj_create(m_poContext, "EPSG:32632");
        m_bArea = crs && proj_get_area_of_use(m_poContext, crs, &m_dWest, &m_dSouth, &m_dEast, &m_dNorth, nullptr);
        proj_destroy(crs);
    }
    ~ZoneC() {
        proj_destroy(m_poTransform);
        proj_context_destroy(m_poContext);
    }
    bool ready() const { return m_poTransform && m_bArea; }

    // Checks one printed record: in the zone's area, and the forward of its latitude and
    // longitude is its X (northing) and Y (easting) within 1 mm.
    void check(const PrintedT& p) const {
        SCOPED_TRACE(p.kind + " " + p.id);
        const double deg = 180.0 / std::numbers::pi;
        const double latitude = p.latitude * deg, longitude = p.longitude * deg;
        EXPECT_TRUE(latitude >= m_dSouth && latitude <= m_dNorth && longitude >= m_dWest && longitude <= m_dEast)
            << latitude << " " << longitude << " outside the zone's area " << m_dSouth << ".." << m_dNorth << " N, "
            << m_dWest << ".." << m_dEast << " E";
        const PJ_COORD g = proj_trans(m_poTransform, PJ_FWD, proj_coord(latitude, longitude, 0, 0));
        EXPECT_NEAR(p.x, g.enu.n, 1e-3) << "X is not the northing of the converted position";
        EXPECT_NEAR(p.y, g.enu.e, 1e-3) << "Y is not the easting of the converted position";
    }

private:
    PJ_CONTEXT* m_poContext = nullptr;
    PJ* m_poTransform = nullptr;
    bool m_bArea = false;
    double m_dWest = 0, m_dSouth = 0, m_dEast = 0, m_dNorth = 0;
};

// The job "Sample": its plain, annotated and geodetic points and the vertices of its line and
// area (a geodetic point's X and Y are the job's projection of it).
TEST(SamplePositions, SampleJobPointsLieInTheZoneAsPROJPlacesThem) {
    const ZoneC zone;
    ASSERT_TRUE(zone.ready()) << "PROJ has no EPSG:32632 (proj.db)";
    E2E::TempFolderT folder("tabrix_e2e_positions");
    const std::vector<PrintedT> printed = Convert({}, folder);
    size_t kinds[4] = {};
    for (const PrintedT& p : printed) {
        zone.check(p);
        ++kinds[p.kind == "P" ? 0 : p.kind == "S" ? 1 : p.kind == "L" ? 2 : 3];
    }
    // Plain points, the two annotated ones, the line's four vertices and the area's four.
    EXPECT_GE(kinds[0], 8u);
    EXPECT_EQ(kinds[1], 2u);
    EXPECT_EQ(kinds[2], 4u);
    EXPECT_EQ(kinds[3], 4u);
}

// A --points job: every generated point, the first and last of them among them.
TEST(SamplePositions, GeneratedPointsLieInTheZoneAsPROJPlacesThem) {
    const ZoneC zone;
    ASSERT_TRUE(zone.ready()) << "PROJ has no EPSG:32632 (proj.db)";
    E2E::TempFolderT folder("tabrix_e2e_positions");
    const std::vector<PrintedT> printed = Convert({"--points", "1200"}, folder);
    size_t generated = 0;
    for (const PrintedT& p : printed) {
        zone.check(p);
        generated += p.id.rfind("P", 0) == 0 && p.id.size() > 1 && p.id[1] >= '1' && p.id[1] <= '9';
    }
    EXPECT_EQ(generated, 1200u);
}

}  // namespace
