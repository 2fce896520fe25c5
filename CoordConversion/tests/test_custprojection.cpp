// The customized projection: selector dispatch, derived selectors, the grids built on the
// general projections (Malayan, Danish) and the wrapper's copy semantics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "ProjOracle.h"
#include "conversion/CVT_Error.h"
#include "projections/CVT_CustProjection.h"
#include "projections/CVT_DanishGrids.h"
#include "projections/CVT_MalayanGrid.h"
#include "projections/CVT_ProjectionParam.h"

namespace {

using oracle::kDeg;

CVT::CustProjectionC Make(int32_t selector) {
    CVT::CustomizedPrjParamC rec;
    rec.SetCustomizedType(selector);
    return CVT::CustProjectionC(rec);
}

std::string Text20(const char* d) { return std::string(CVT::GetErrorText(20)) + d; }
std::string Text21(const char* d) { return std::string(CVT::GetErrorText(21)) + d; }

TEST(CustProjection, SelectorsWithoutAGridFail) {
    for (int32_t s : {0, 5, -1, 18}) {
        const CVT::CustProjectionC p = Make(s);
        double a = 7, b = 7;
        try {
            p.Geo2Grid(0.8, 0.1, a, b);
            ADD_FAILURE() << s;
        } catch (const CVT::ErrorC& e) {
            EXPECT_EQ(e.GetId(), 20u);
            EXPECT_EQ(std::string(e.what()), Text20("Wrong Customized Projection Type"));
        }
        EXPECT_EQ(a, 0.0);
        EXPECT_EQ(b, 0.0);
        EXPECT_THROW(p.Grid2Geo(1e5, 1e5, a, b), CVT::ErrorC) << s;
    }
}

TEST(CustProjection, SwissLV95IsLV03PlusOffsets) {
    const auto lv03 = Make(1), lv95 = Make(8);
    double n1, e1, n8, e8;
    lv03.Geo2Grid(46.9 * kDeg, 7.9 * kDeg, n1, e1);
    lv95.Geo2Grid(46.9 * kDeg, 7.9 * kDeg, n8, e8);
    EXPECT_EQ(n8, n1 + 1000000);
    EXPECT_EQ(e8, e1 + 2000000);
    double la1, lo1, la8, lo8;
    lv03.Grid2Geo(200000, 600000, la1, lo1);
    lv95.Grid2Geo(1200000, 2600000, la8, lo8);
    EXPECT_EQ(la1, la8);
    EXPECT_EQ(lo1, lo8);
    try {
        lv95.Grid2Geo(1200000, 2300000, la8, lo8);
        ADD_FAILURE();
    } catch (const CVT::ErrorC& e) {
        EXPECT_EQ(e.GetId(), 21u);
        EXPECT_EQ(std::string(e.what()), Text21("Outside of Swiss projection"));
    }
    // The failure leaves the object usable.
    lv95.Grid2Geo(1200000, 2600000, la8, lo8);
    EXPECT_EQ(la1, la8);
}

TEST(CustProjection, DanishWorkedValuesAndReversedAxes) {
    double a, b;
    Make(9).Geo2Grid(55.1 * kDeg, 14.9 * kDeg, a, b);
    EXPECT_NEAR(a, 48630.016, 1e-3);
    EXPECT_NEAR(b, 49386.250, 1e-3);
    double ra, rb;
    Make(14).Geo2Grid(55.1 * kDeg, 14.9 * kDeg, ra, rb);
    EXPECT_EQ(ra, a);
    EXPECT_EQ(rb, -b);
    double lat, lon, lat14, lon14;
    Make(9).Grid2Geo(a, b, lat, lon);
    Make(14).Grid2Geo(a, -b, lat14, lon14);
    EXPECT_EQ(lat, lat14);
    EXPECT_EQ(lon, lon14);
    EXPECT_NEAR(lat, 55.1 * kDeg, 2e-9);  // the polynomial pair agrees to millimetres
    EXPECT_NEAR(lon, 14.9 * kDeg, 2e-9);

    // Jylland: the incomplete table gives the worked value only to decimetres.
    Make(10).Geo2Grid(56 * kDeg, 10 * kDeg, a, b);
    std::printf("[ agreement ] Jylland via UTM, truncated table: off by %.3g m\n",
                std::hypot(a - 174388.983, b - 233494.207));
    EXPECT_NEAR(a, 174388.983, 1.0);
    EXPECT_NEAR(b, 233494.207, 1.0);
    Make(15).Geo2Grid(56 * kDeg, 10 * kDeg, ra, rb);
    EXPECT_EQ(rb, -b);
}

TEST(CustProjection, DanishAreaTestsAreStrict) {
    double lat, lon;
    try {
        Make(9).Grid2Geo(150000, 50000, lat, lon);
        ADD_FAILURE();
    } catch (const CVT::ErrorC& e) {
        EXPECT_EQ(std::string(e.what()), Text21("Outside of Bornholm projection"));
    }
    // The inverse's area is the forward's: the forward's box maps no point farther north on
    // the local grid than 142.8 km, so a grid point there is no point's.
    try {
        Make(9).Grid2Geo(149999.999, 50000, lat, lon);
        ADD_FAILURE();
    } catch (const CVT::ErrorC& e) {
        EXPECT_EQ(std::string(e.what()), Text21("Outside of Bornholm projection"));
    }
    // Sjelland's polynomial folds over farther than 190 km east or west of its centre (west of
    // about 8.8 degrees east; in the east the UTM zone's width ends first).
    for (double lonD : {8.0, 8.7}) {
        try {
            Make(11).Geo2Grid(55.5 * kDeg, lonD * kDeg, lat, lon);
            ADD_FAILURE() << lonD;
        } catch (const CVT::ErrorC& e) {
            EXPECT_EQ(std::string(e.what()), Text21("Outside of Sjelland projection: beyond the reach of its "
                                                    "polynomial, 190 km east or west of its centre"));
        }
    }
    try {
        Make(11).Geo2Grid(58 * kDeg, 12 * kDeg, lat, lon);  // UTM north beyond 6400000
        ADD_FAILURE();
    } catch (const CVT::ErrorC& e) {
        EXPECT_EQ(std::string(e.what()), Text21("Outside of Sjelland projection"));
    }
}

TEST(CustProjection, MalayanAgreesWithProjAndItsWorkedValue) {
    const auto p = Make(3);
    double n, e, lat, lon;
    p.Geo2Grid(3 * kDeg, 102 * kDeg, n, e);
    EXPECT_NEAR(n, 331263.446, 1e-3);
    EXPECT_NEAR(e, 444267.106, 1e-3);
    p.Grid2Geo(n, e, lat, lon);
    EXPECT_NEAR(lat, 3 * kDeg, 1e-12);
    EXPECT_NEAR(lon, 102 * kDeg, 1e-12);
    EXPECT_NO_THROW(p.Grid2Geo(900000, 800000, lat, lon));

    // RectifyType 0 makes the angle gamma0; RectifyFlag 1 rotates by the derived azimuth.
    const double f = 1 / 300.8017, e2 = 2 * f - f * f, phiC = 4 * kDeg;
    const double B = std::sqrt(1 + e2 * std::pow(std::cos(phiC), 4) / (1 - e2));
    const double D = B * std::sqrt(1 - e2) / (std::cos(phiC) * std::sqrt(1 - e2 * std::sin(phiC) * std::sin(phiC)));
    const double alphaC = std::asin(D * std::sin(323.130102354156 * kDeg)) / kDeg;
    char def[400];
    std::snprintf(def, sizeof def,
                  "+proj=omerc +no_uoff +lat_0=4 +lonc=102.25 +alpha=%.15f +gamma=%.15f +k=0.99984 "
                  "+x_0=804671.299784 +y_0=0 +a=6377304.063181056 +rf=300.8017",
                  alphaC, alphaC);
    oracle::ProjC pj(def);
    oracle::BoxSamplerC box(3, 1, 7, 99.6, 104.4);
    double worst = 0;
    for (int i = 0; i < 200; ++i) {
        double la, lo, x, y;
        box.Next(la, lo);
        p.Geo2Grid(la, lo, n, e);
        pj.Forward(la, lo, x, y);
        worst = std::max(worst, std::hypot(n - y, e - x));
    }
    std::printf("[ agreement ] Malayan RSO forward %.3g m\n", worst);
    EXPECT_LT(worst, 1e-6);
}

TEST(CustProjection, HoldsItsOwnCopyOfTheRecord) {
    CVT::CustomizedPrjParamC rec;
    rec.SetCustomizedType(1);
    CVT::CustProjectionC p(rec);
    rec.SetCustomizedType(5);  // later changes to the record do not reach the object
    double n, e;
    EXPECT_NO_THROW(p.Geo2Grid(46.9 * kDeg, 7.9 * kDeg, n, e));

    CVT::CustProjectionC copy(p);
    CVT::CustProjectionC other = Make(2);
    other = copy;
    double n2, e2;
    other.Geo2Grid(46.9 * kDeg, 7.9 * kDeg, n2, e2);
    EXPECT_EQ(n, n2);
    EXPECT_EQ(e, e2);

    auto* impl = new CVT::CustProjectionImplC(*rec.GetImpl());
    API::BaseC* w = impl->GetApiObject();
    EXPECT_EQ(w, impl->GetApiObject());
    delete w;  // the wrapper takes its implementation with it
}

}  // namespace
