// Jobs on projections other than the sample's UTM zone, converted by TabrixPC as a user runs
// it, with PROJ as the oracle: a table of coordinate systems (a Cassini-Soldner zone whose
// central meridian lies 40' west of the antimeridian, a Mercator and a Lambert grid across it,
// a polar Lambert cone with points on the meridians of its apex, a polar stereographic one
// about the pole, an oblique Mercator of azimuth 90). Each job holds geodetic points (WGS84 on
// the set's ellipsoid, no datum transformation) and grid points at PROJ's projection of the
// same places; a format prints every point's grid X and Y and its latitude and longitude. The
// grid printed for a geodetic point is PROJ's within 1 mm, the position printed for a grid
// point lies within 1 mm of the place on the ground.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <proj.h>

#include "E2E_Child.h"
#include "E2E_Files.h"
#include "ODM_DbConnection.h"
#include "ODM_DbDatabase.h"
#include "ODM_DbEntities.h"
#include "ODM_DbParameters.h"
#include "ODM_DbRefAny.h"
#include "ODM_KS7Storage.h"
#include "ODM_Transaction.h"
#include "SDI_Position.h"

namespace {

namespace fs = std::filesystem;

constexpr double kPi = 3.141592653589793;
constexpr double kDeg = kPi / 180;
constexpr double kA = 6378137.0, kF = 1 / 298.257223563;

using E2E::readAll;

std::string Num(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

// Per point: id (277), grid X and Y (1048, 1047), WGS84 latitude and longitude in radians (704, 705).
constexpr const char* kFormat =
    "@t:FRT\n@i:SYS7400\nGrid and geodetic values of every point\nfree\nfree\nfree\nfree\n"
    "@l:System 7400_Field\n#W R\n#L M\n#T C\n#P T\n&W 1.0\n&L 1.0\n&T 1.0\n&P 1.0\n@Dd--\n@Df-.-\n@Ds?\n"
    "$1114000\"%s %.5f %.5f %.13f %.13f\x12\"0080000027700800001048008000010470080000070400800000705\n";

struct PlaceT {
    double lat, lon;  // degrees
};

struct SystemT {
    const char* name;
    std::function<void(ODM::DbProjectionC&)> projection;
    std::string proj;
    std::vector<PlaceT> places;
    // The grid's own northing of every place, where PROJ's is not the oracle (NaN: PROJ's).
    double northing = NAN;
};

template <class P>
void Set(ODM::DbProjectionC& projection, const std::function<void(P&)>& fill) {
    P p;
    fill(p);
    projection.setProjectionParam(p);
}

// The meridian 90 / n degrees east (sign 1) or west (-1) of the central one of a cone on
// parallels p1 and p2 (WGS84), n by its closed form: the grid row through the apex.
double ApexMeridian(double p1, double p2, double lon0, int sign) {
    const double e = std::sqrt(kF * (2 - kF));
    const auto m = [&](double p) { return std::cos(p * kDeg) / std::sqrt(1 - e * e * std::pow(std::sin(p * kDeg), 2)); };
    const auto t = [&](double p) {
        const double es = e * std::sin(p * kDeg);
        return std::tan(kPi / 4 - p * kDeg / 2) / std::pow((1 - es) / (1 + es), e / 2);
    };
    const double n = (std::log(m(p1)) - std::log(m(p2))) / (std::log(t(p1)) - std::log(t(p2)));
    return std::remainder(lon0 + sign * 90 / n, 360.0);
}

const std::vector<SystemT>& Systems() {
    static const std::vector<SystemT> kSystems = {
        {"Cassini 16.25 S 179 20 E",
         [](ODM::DbProjectionC& pr) {
             Set<ODM::DbCassiniSoldnerPrjParamC>(pr, [](auto& p) {
                 p.setFalseEasting(2000000);
                 p.setFalseNorthing(4000000);
                 p.setLatitudeOfOrigin(-16.25 * kDeg);
                 p.setCentralMeridian((179 + 20.0 / 60) * kDeg);
             });
         },
         "+proj=cass +lat_0=-16.25 +lon_0=" + Num(179 + 20.0 / 60) + " +x_0=2000000 +y_0=4000000",
         {{-16.1, -179.95}, {-17.0, -179.5}, {-16.5, -179.9999}, {-15.8, 179.9}, {-18.2, -179.2}}},
        {"Mercator 175 E",
         [](ODM::DbProjectionC& pr) {
             Set<ODM::DbMercatorPrjParamC>(pr, [](auto& p) {
                 p.setFalseEasting(500000);
                 p.setCentralMeridian(175 * kDeg);
             });
         },
         "+proj=merc +lon_0=175 +x_0=500000",
         {{0, -179}, {-40.5, -175.25}, {60, 179.999}, {-85, -170}}},
        {"Lambert 60 70 N 179 W",
         [](ODM::DbProjectionC& pr) {
             Set<ODM::DbLambert2PrjParamC>(pr, [](auto& p) {
                 p.setFalseEasting(400000);
                 p.setLatitudeOfOrigin(65 * kDeg);
                 p.setCentralMeridian(-179 * kDeg);
                 p.setFirstStandardParallel(60 * kDeg);
                 p.setSecondStandardParallel(70 * kDeg);
             });
         },
         "+proj=lcc +lat_1=60 +lat_2=70 +lat_0=65 +lon_0=-179 +x_0=400000",
         {{64, 178}, {66, 175.5}, {71, -178}, {58, 170}}},
        // A polar cone whose apex meridians lie inside its zone: points on them, 1e-7 degrees
        // from the apex, and the pole given on another meridian.
        {"Lambert polar 70 80 N, apex meridians",
         [](ODM::DbProjectionC& pr) {
             Set<ODM::DbLambert2PrjParamC>(pr, [](auto& p) {
                 p.setFalseEasting(3000000);
                 p.setFalseNorthing(3000000);
                 p.setLatitudeOfOrigin(90 * kDeg);
                 p.setCentralMeridian(-40 * kDeg);
                 p.setFirstStandardParallel(70 * kDeg);
                 p.setSecondStandardParallel(80 * kDeg);
             });
         },
         "+proj=lcc +lat_1=70 +lat_2=80 +lat_0=90 +lon_0=-40 +x_0=3000000 +y_0=3000000",
         {{75, ApexMeridian(70, 80, -40, 1)},
          {60, ApexMeridian(70, 80, -40, -1)},
          {89.5, ApexMeridian(70, 80, -40, 1)},
          {89.9999999, ApexMeridian(70, 80, -40, -1)},
          {45, ApexMeridian(70, 80, -40, -1)},
          {90, 123}}},
        {"stereographic north pole",
         [](ODM::DbProjectionC& pr) {
             Set<ODM::DbPolarStereographicPrjParamC>(pr, [](auto& p) {
                 p.setFalseEasting(2000000);
                 p.setFalseNorthing(2000000);
                 p.setLatitudeOfOrigin(90 * kDeg);
                 p.setCentralMeridian(0);
                 p.setScaleFactor(0.994);
             });
         },
         "+proj=stere +lat_0=90 +lon_0=0 +k_0=0.994 +x_0=2000000 +y_0=2000000",
         {{89.9999999, 179.99}, {89.99999, -179.99}, {89.5, 45}, {85, -120}}},
        // An oblique Mercator whose central line runs east at its centre, with places on the
        // centre's meridian: that meridian crosses the central line square at the centre, so
        // its places have the false northing (the centre was 0.34 m off it). PROJ's easting is
        // the oracle; its northing is not (its arc sine of the natural origin's distance from
        // the centre keeps half its digits at this azimuth, and it is 0.34 m off the same way).
        {"oblique Mercator azimuth 90",
         [](ODM::DbProjectionC& pr) {
             Set<ODM::DbObliqueMercatorPrjParamC>(pr, [](auto& p) {
                 p.setFalseEasting(300000);
                 p.setFalseNorthing(1000000);
                 p.setLatitudeOfOrigin(10 * kDeg);
                 p.setCentralMeridian(10 * kDeg);
                 p.setAngle(90 * kDeg);
                 p.setScaleFactor(1);
                 p.setObliqueMercatorType(1);
             });
         },
         "+proj=omerc +lat_0=10 +lonc=10 +alpha=90 +gamma=0 +k_0=1 +x_0=300000 +y_0=1000000",
         {{10, 10}, {14, 10}, {6, 10}, {35, 10}, {-30, 10}},
         1000000},
    };
    return kSystems;
}

SDI::PositionC Position(uint32_t system, uint32_t datum, double x, double y) {
    SDI::PositionC pos;
    pos.GetCRS().SetSystemKind(system);
    pos.GetCRS().SetDatumKind(datum);
    pos.GetCRS().SetHeightKind(1);
    pos.GetCoordinatePoint().SetX(x);
    pos.GetCoordinatePoint().SetY(y);
    pos.GetCoordinatePoint().SetZ(10);
    return pos;
}

void StorePoint(ODM::DbDatabaseC& db, const std::u16string& id, const SDI::PositionC& position) {
    ODM::DbAbstractPointC* abstract = ODM::DbAbstractPointC::create(db);
    abstract->setPointId(id.c_str());
    ODM::DbTechnicalPointC* t = ODM::DbTechnicalPointC::create(db);
    t->setAbstractPoint(ODM::DbAbstractPointRefC(abstract));
    t->setPosition(position);
    t->setCoordinateClass(35);
}

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The job "Grid": the system's set (WGS84, stored kind 1) and per place a geodetic point "Gn"
// and a grid point "Pn" at PROJ's (northing, easting).
void WriteJob(const std::string& jobs, const SystemT& s, const std::vector<std::pair<double, double>>& grid) {
    ODM::ensureApiWrappersRegistered();
    ODM::KS7StorageFactoryC::ensureRegistered();
    ODM::DbConnectionC connection;
    ASSERT_TRUE(connection.selectStorage("Vorla_StoreKS7"));
    connection.connect(jobs.c_str());
    connection.createDatabase("Grid");
    {
        ODM::DbDatabaseC db;
        db.setConnection(&connection);
        db.open("Grid", 2);
        auto transaction = std::make_unique<ODM::d_TransactionC>();
        transaction->begin();
        ODM::DbEllipsoidC* ellipsoid = ODM::DbEllipsoidC::create(db);
        ellipsoid->setName(u"WGS84");
        ellipsoid->setSemiMajorAxis(kA);
        ellipsoid->setFlattening(kF);
        ODM::DbProjectionC* projection = ODM::DbProjectionC::create(db);
        projection->setName(u"Zone");
        s.projection(*projection);
        ODM::DbTransformationSetC* set = ODM::DbTransformationSetC::create(db);
        set->setName(u"Zone");
        set->setKind(1);
        set->setEllipsoid(ODM::DbEllipsoidRefC(ellipsoid));
        set->setProjection(ODM::DbProjectionRefC(projection));
        for (size_t i = 0; i < s.places.size(); ++i) {
            StorePoint(db, Wide("G" + std::to_string(i)), Position(2, 0, s.places[i].lat * kDeg, s.places[i].lon * kDeg));
            StorePoint(db, Wide("P" + std::to_string(i)), Position(3, 1, grid[i].first, grid[i].second));
        }
        transaction->commit();
        transaction.reset();
        db.close();
    }
    connection.disconnect();
}

struct PrintedT {
    double x = 0, y = 0, lat = 0, lon = 0;
};

double Ground(double lat1, double lon1, double lat2, double lon2) {
    const double e2 = kF * (2 - kF), s = std::sin((lat1 + lat2) / 2), w = 1 - e2 * s * s;
    const double m = kA * (1 - e2) / (w * std::sqrt(w)), n = kA / std::sqrt(w);
    return std::hypot((lat1 - lat2) * m, std::remainder(lon1 - lon2, 2 * kPi) * n * std::cos((lat1 + lat2) / 2));
}

// A job of system s with its places and these grid points, converted by TabrixPC in a fresh
// folder with kFormat: the exit code, what it printed on its console and the output file.
struct RunT {
    int code = -1;
    std::string console, output;
};

RunT ConvertJob(const char* folderName, const SystemT& s, const std::vector<std::pair<double, double>>& grid) {
    E2E::TempFolderT folder(folderName);
    if (folder.path.empty()) return {-1, "no temporary folder", ""};
    const std::string jobs = folder.path + "/JOX";
    fs::create_directory(jobs);
    WriteJob(jobs, s, grid);
    const std::string format = folder.path + "/grid.frt", output = folder.path + "/grid.txt",
                      console = folder.path + "/console.txt";
    std::ofstream(format, std::ios::binary) << kFormat;
    const E2E::ChildEndT c =
        E2E::runChild({TABRIXPC_BINARY, "/p", jobs, "/j", "Grid", "/f", format, "/o", output}, console);
    return {c.code, readAll(console), readAll(output)};
}

class ProjectedJobs : public testing::TestWithParam<size_t> {};

TEST_P(ProjectedJobs, ConvertWithinAMillimetreOfProj) {
    const SystemT& s = Systems()[GetParam()];
    SCOPED_TRACE(s.name);
    PJ_CONTEXT* ctx = proj_context_create();
    PJ* pj = proj_create(ctx, (s.proj + " +ellps=WGS84").c_str());
    ASSERT_NE(pj, nullptr);
    std::vector<std::pair<double, double>> grid;  // PROJ's (northing, easting)
    for (const PlaceT& p : s.places) {
        const PJ_COORD c = proj_trans(pj, PJ_FWD, proj_coord(p.lon * kDeg, p.lat * kDeg, 0, 0));
        grid.emplace_back(std::isnan(s.northing) ? c.xy.y : s.northing, c.xy.x);
    }
    proj_destroy(pj);
    proj_context_destroy(ctx);

    const RunT run = ConvertJob("tabrix_e2e_projected", s, grid);
    ASSERT_EQ(run.code, 0) << run.console;
    EXPECT_NE(run.console.find("Conversion OK"), std::string::npos) << run.console;

    std::map<std::string, PrintedT> printed;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string id;
        PrintedT p;
        if (words >> id >> p.x >> p.y >> p.lat >> p.lon) printed[id] = p;
    }
    ASSERT_EQ(printed.size(), 2 * s.places.size()) << run.output;
    for (size_t i = 0; i < s.places.size(); ++i) {
        SCOPED_TRACE(testing::Message() << s.places[i].lat << " " << s.places[i].lon);
        const double lat = s.places[i].lat * kDeg, lon = s.places[i].lon * kDeg;
        const PrintedT& g = printed["G" + std::to_string(i)];
        const PrintedT& p = printed["P" + std::to_string(i)];
        // The geodetic point's grid values: PROJ's projection of it.
        EXPECT_LE(std::hypot(g.x - grid[i].first, g.y - grid[i].second), 1e-3) << g.x << " " << g.y;
        // The grid point's position: the place PROJ projected.
        EXPECT_LE(Ground(p.lat, p.lon, lat, lon), 1e-3) << p.lat / kDeg << " " << p.lon / kDeg;
        EXPECT_LE(std::fabs(p.lon), kPi);
    }
}

// Points a system refuses (a Cassini-Soldner zone reaches 10 degrees from its central
// meridian) beside points it converts: the refused values print as the format's missing
// value, the run ends with 0 as before, and standard error names each distinct cause once
// with the number of values it left out (a place's grid refused by the forward, a grid
// point's position by the inverse, each counted once whatever systems it was asked in).
TEST(ProjectedJobsRefused, EachCauseNamedOnceWithItsValues) {
    SystemT s = Systems()[0];
    // Places G0 to G4 and grid points P0 to P4; G1, G2 lie 29 and 39 degrees east of the
    // central meridian, P1 to P3 some 3,500 km from it.
    s.places = {{-16.1, -179.95}, {-16.5, -150.0}, {-17.0, -140.0}, {-16.2, -179.9}, {-16.25, 179.4}};
    const std::vector<std::pair<double, double>> grid = {
        {4011000, 2060000}, {4100000, 5500000}, {3900000, 6100000}, {4000000, -1900000}, {4000000, 2000000}};
    const std::set<std::string> refused = {"G1", "G2", "P1", "P2", "P3"};
    const RunT run = ConvertJob("tabrix_e2e_refused", s, grid);
    const std::string& text = run.console;
    ASSERT_EQ(run.code, 0) << text;
    EXPECT_NE(text.find("Conversion OK"), std::string::npos) << text;
    // The refused points print the missing value where they were refused, the others none.
    std::istringstream lines(run.output);
    size_t points = 0;
    for (std::string line; std::getline(lines, line);) {
        const std::string id = line.substr(0, line.find(' '));
        if (id.size() != 2) continue;
        ++points;
        EXPECT_EQ(line.find("-.-") != std::string::npos, refused.count(id) == 1) << line;
    }
    EXPECT_EQ(points, 10u) << run.output;
    // Each cause once, with its count.
    const std::string outside = "Invalid Cassini-Soldner Coordinates: farther than 10 degrees from the central meridian";
    const std::string noPoint =
        "Invalid Cassini-Soldner Coordinates: no point within 10 degrees of the central meridian maps onto them";
    for (const auto& [cause, values] : {std::pair{outside, 2}, std::pair{noPoint, 3}}) {
        const std::string named = cause + ": " + std::to_string(values) + " values of job Grid\n";
        const size_t at = text.find(named);
        EXPECT_NE(at, std::string::npos) << named << " in " << text;
        EXPECT_EQ(text.find(cause, at + named.size()), std::string::npos) << text;
        EXPECT_EQ(text.rfind("TabrixPC: values left out: ", at), text.rfind("TabrixPC: ", at)) << text;
    }
    size_t causes = 0;
    for (size_t at = text.find("values left out"); at != std::string::npos; at = text.find("values left out", at + 1))
        ++causes;
    EXPECT_EQ(causes, 2u) << text;
}

INSTANTIATE_TEST_SUITE_P(Systems, ProjectedJobs, testing::Range<size_t>(0, Systems().size()), [](const auto& info) {
    std::string n = Systems()[info.param].name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

}  // namespace
