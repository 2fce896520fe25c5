/*
 * Stores one polar coordinate system and eight grid points inside the callback given to
 * writeJobInOneTransaction, and prints the stored numbers as manifest lines. The constants feed
 * both the setters and the "system" lines, so a changed constant changes the two together. The
 * points are given by distance and direction from the pole and become northing and easting only in
 * the loop.
 */
#include "sample/SamplePolar.h"

#include <cmath>
#include <string>

#include "ODM_DbConnection.h"
#include "ODM_DbDatabase.h"
#include "ODM_DbEntities.h"
#include "ODM_DbParameters.h"
#include "ODM_DbRefAny.h"
#include "ODM_Transaction.h"
#include "SDI_Position.h"
#include "sample/SampleJob.h"
#include "sample/SampleManifest.h"

namespace SAMPLE {

namespace {

constexpr const char* kJob = "Polar";
// The flattening itself is stored, not its inverse: kF is about 0.0033428.
constexpr double kA = 6377397.155, kF = 1 / 299.1528128;
// One value serves as false easting and false northing, so the pole lies at 2000000, 2000000 on
// the grid.
constexpr double kK0 = 0.994, kFalse = 2000000.0;
// The shift keeps the polar axis on the polar axis (no translation across it), so that a point
// near the local pole is near the WGS84 pole too, on both sides of the datum step.
constexpr double kTx = 0, kTy = 0, kTz = 418.2, kScale = 1.0000067;

// Distances from the pole on the grid (metres) and the direction of each (degrees from grid
// north), with the ellipsoidal height of the point.
struct PolarPointT {
    const char16_t* id;
    double distance, direction, height;
};
// Doubles near 2000000 are about 2.3e-10 apart, so even the 1e-5 of N1 survives the addition of
// the false origin. The direction of N0 has no effect, as its distance is 0.
const PolarPointT kPoints[] = {
    {u"N0", 0, 0, 0},         {u"N1", 1e-5, 30, 125.5},   {u"N2", 2e-5, 200, -40.25},
    {u"N3", 1e-2, 95, 2500},  {u"N4", 1, 310, 0.125},     {u"N5", 250, 45, 812.75},
    {u"N6", 50000, 160, 60.5}, {u"N7", 3e-3, 270, 1e4},
};

}  // namespace

void writePolarJob(ODM::DbConnectionC& connection, std::FILE* manifest) {
    // Captured by reference in the callback below, so it has to outlive that call.
    const ManifestLinesC line(manifest, kJob);
    writeJobInOneTransaction(connection, kJob, [&](ODM::DbDatabaseC& db, ODM::d_TransactionC&) {
        ODM::DbEllipsoidC* ellipsoid = ODM::DbEllipsoidC::create(db);
        ellipsoid->setName(u"Bessel 1841");
        ellipsoid->setSemiMajorAxis(kA);
        ellipsoid->setFlattening(kF);
        ODM::DbProjectionC* projection = ODM::DbProjectionC::create(db);
        projection->setName(u"Polar stereographic N");
        ODM::DbPolarStereographicPrjParamC polar;
        polar.setFalseEasting(kFalse);
        polar.setFalseNorthing(kFalse);
        // Angles go in as radians: acos(-1) is pi, so this is the pole at 90 degrees.
        polar.setLatitudeOfOrigin(std::acos(-1.0) / 2);
        polar.setCentralMeridian(0);
        polar.setScaleFactor(kK0);
        projection->setProjectionParam(polar);
        ODM::DbTransformationC* shift = ODM::DbTransformationC::create(db);
        shift->setName(u"WGS84 to local");
        ODM::DbHelmert3dTrfParamC helmert;
        helmert.setTranslationX(kTx);
        helmert.setTranslationY(kTy);
        helmert.setTranslationZ(kTz);
        helmert.setScaleFactor(kScale);
        helmert.setNoRotationCenter(1);
        shift->setTransformationParam(&helmert);
        ODM::DbTransformationSetC* set = ODM::DbTransformationSetC::create(db);
        set->setName(u"Polar");
        set->setKind(1);
        set->setEllipsoid(ODM::DbEllipsoidRefC(ellipsoid));
        set->setProjection(ODM::DbProjectionRefC(projection));
        set->setTransformation1(ODM::DbTransformationRefC(shift));
        line("system", 0, "a", kA);
        line("system", 0, "f", kF);
        line("system", 0, "k0", kK0);
        line("system", 0, "fe", kFalse);
        line("system", 0, "fn", kFalse);
        line("system", 0, "tx", kTx);
        line("system", 0, "ty", kTy);
        line("system", 0, "tz", kTz);
        line("system", 0, "scale", kScale);

        uint64_t index = 0;
        for (const PolarPointT& p : kPoints) {
            const double w = p.direction * std::acos(-1.0) / 180;
            SDI::PositionC pos;
            pos.GetCRS().SetSystemKind(3);
            pos.GetCRS().SetDatumKind(1);
            pos.GetCRS().SetHeightKind(1);
            // The direction counts from grid north, so the cosine belongs to the northing x and
            // the sine to the easting y. N5 (250 m at 45 degrees) gets 2000176.7767 for both; N6
            // (50 km at 160 degrees) gets x 1953015.37 and y 2017101.01.
            const double x = kFalse + p.distance * std::cos(w), y = kFalse + p.distance * std::sin(w);
            pos.GetCoordinatePoint().SetX(x);
            pos.GetCoordinatePoint().SetY(y);
            pos.GetCoordinatePoint().SetZ(p.height);
            ODM::DbAbstractPointC* abstract = ODM::DbAbstractPointC::create(db);
            abstract->setPointId(p.id);
            ODM::DbTechnicalPointC* t = ODM::DbTechnicalPointC::create(db);
            t->setAbstractPoint(ODM::DbAbstractPointRefC(abstract));
            t->setPosition(pos);
            // A day has 86400 seconds, so the points are one second apart: N7, with index 7, lies
            // seven seconds after N0.
            t->setDoubleAttr(61010.5 + static_cast<double>(index) / 86400);
            t->setCoordinateClass(35);
            std::string id;
            // Narrowing unit by unit keeps the text only for ASCII ids, as in kPoints.
            for (const char16_t* c = p.id; *c; ++c) id += static_cast<char>(*c);
            line("point", index, "id", id);
            line("point", index, "x", x);
            line("point", index, "y", y);
            line("point", index, "z", p.height);
            ++index;
        }
    });
}

}  // namespace SAMPLE
