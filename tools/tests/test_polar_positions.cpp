// Grid points near the north pole through TabrixPC, with a datum shift: the job "Polar"
// (TabrixSampleJob --polar: Bessel 1841, polar stereographic with k0 0.994 at the pole, a
// Helmert shift from WGS84 along the polar axis as transformation 1, so that the points lie
// as near the WGS84 axis as the local one) is converted with a format that prints every
// point's stored grid values, its WGS84 latitude, longitude and ellipsoidal height and its
// WGS84 Cartesian coordinates. PROJ's pipeline (inverse stereographic, Bessel Cartesian, the
// inverse Helmert shift, WGS84 geodetic) gives each printed value within 1 mm on the ground
// and in height, from on the pole out to 50 km from it. The closed form lost the height near
// the axis (decimetres to metres within a centimetre of it).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <unistd.h>

#include <proj.h>

#include "E2E_Child.h"

namespace {

namespace fs = std::filesystem;

struct FolderT {
    std::string path;
    explicit FolderT(const char* stem) {
        std::string p = (fs::temp_directory_path() / (std::string(stem) + "_XXXXXX")).string();
        if (mkdtemp(p.data())) path = p;
    }
    ~FolderT() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Per point: id (277), grid X and Y (1048, 1047), the ellipsoidal height (702), WGS84 latitude and longitude in radians
// (704, 705), WGS84 ellipsoidal height (701), WGS84 Cartesian X, Y, Z (730 to 732).
constexpr const char* kFormat =
    "@t:FRT\n@i:SYS7400\nPolar points\nfree\nfree\nfree\nfree\n"
    "@l:System 7400_Field\n#W R\n#L M\n#T C\n#P T\n&W 1.0\n&L 1.0\n&T 1.0\n&P 1.0\n@Dd--\n@Df-.-\n@Ds?\n"
    "$1114000\"%s %.6f %.6f %.6f %.15f %.15f %.6f %.6f %.6f %.6f\x12\""
    "0080000027700800001048008000010470080000070200800000704008000007050080000070100800000730"
    "0080000073100800000732\n";

// The job's figures (tools/sample/SamplePolar.cpp): the pole's grid point, the shift.
const char* const kPipeline =
    "+proj=pipeline +step +inv +proj=stere +lat_0=90 +lon_0=0 +k_0=0.994 +x_0=2000000 +y_0=2000000 "
    "+a=6377397.155 +rf=299.1528128 +step +proj=cart +a=6377397.155 +rf=299.1528128 "
    "+step +inv +proj=helmert +x=0 +y=0 +z=418.2 +s=6.7 +step +inv +proj=cart +ellps=WGS84";

TEST(PolarPositions, NearThePoleWithinAMillimetreOfProj) {
    FolderT folder("tabrix_e2e_polar");
    ASSERT_FALSE(folder.path.empty());
    const std::string console = folder.path + "/console.txt";
    const E2E::ChildEndT w = E2E::runChild({TABRIX_SAMPLE_JOB, folder.path, "--polar"}, console, {"", 300, 0, {}});
    ASSERT_EQ(w.code, 0) << ReadAll(console);
    const std::string format = folder.path + "/polar.frt", output = folder.path + "/polar.txt";
    std::ofstream(format, std::ios::binary) << kFormat;
    const E2E::ChildEndT c = E2E::runChild(
        {TABRIXPC_BINARY, "/p", folder.path + "/JOX", "/j", "Polar", "/f", format, "/o", output}, console);
    ASSERT_EQ(c.code, 0) << ReadAll(console);

    PJ_CONTEXT* ctx = proj_context_create();
    PJ* pj = proj_create(ctx, kPipeline);
    ASSERT_NE(pj, nullptr);
    std::istringstream lines(ReadAll(output));
    int points = 0;
    double worstGround = 0, worstHeight = 0, worstXyz = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string id;
        double x, y, hLocal, lat, lon, h, X, Y, Z;
        ASSERT_TRUE(words >> id >> x >> y >> hLocal >> lat >> lon >> h >> X >> Y >> Z) << line;
        SCOPED_TRACE(id);
        ++points;
        // PROJ's stere takes (easting, northing).
        const PJ_COORD g = proj_trans(pj, PJ_FWD, proj_coord(y, x, hLocal, 0));
        const double plon = g.lpz.lam, plat = g.lpz.phi, ph = g.lpz.z;
        const double ground =
            std::hypot(lat - plat, std::remainder(lon - plon, 2 * M_PI) * std::cos(plat)) * 6.36e6;
        worstGround = std::max(worstGround, ground);
        worstHeight = std::max(worstHeight, std::fabs(h - ph));
        EXPECT_LE(ground, 1e-3) << lat << " " << lon << " beside " << plat << " " << plon;
        EXPECT_LE(std::fabs(h - ph), 1e-3) << h << " beside " << ph;
        // The WGS84 Cartesian point of PROJ's geodetic one.
        PJ* cart = proj_create(ctx, "+proj=cart +ellps=WGS84");
        const PJ_COORD k = proj_trans(cart, PJ_FWD, proj_coord(plon, plat, ph, 0));
        proj_destroy(cart);
        const double off = std::sqrt((X - k.xyz.x) * (X - k.xyz.x) + (Y - k.xyz.y) * (Y - k.xyz.y) +
                                     (Z - k.xyz.z) * (Z - k.xyz.z));
        worstXyz = std::max(worstXyz, off);
        EXPECT_LE(off, 1e-3);
    }
    proj_destroy(pj);
    proj_context_destroy(ctx);
    EXPECT_EQ(points, 8);
    std::printf("[ polar ] %d points: ground %.3g mm, height %.3g mm, Cartesian %.3g mm from PROJ\n", points,
                worstGround * 1e3, worstHeight * 1e3, worstXyz * 1e3);
}

}  // namespace
