/*
 * Builds a small database job of points with fixed values and echoes their attributes to a
 * manifest, so that a converter's output can be compared with known input. The job is filled
 * inside one transaction: the coordinate system comes first, then the points of a constant table,
 * then one more point that also gets GNSS data. Each stored value and its manifest line are taken
 * from the same constant, and reals are printed as hex floats, so a comparison needs no tolerance
 * for printing. Point numbers exist only in the manifest and follow the order of storing.
 */
#include "sample/SampleCoords.h"

#include <cinttypes>
#include <stdexcept>

#include "ODM_DbConnection.h"
#include "ODM_DbDatabase.h"
#include "ODM_DbEntities.h"
#include "ODM_DbParameters.h"
#include "ODM_DbRefAny.h"
#include "ODM_Transaction.h"
#include "SDI_Position.h"
#include "sample/SampleGnss.h"
#include "sample/SampleJob.h"
#include "sample/SampleManifest.h"

namespace SAMPLE {
namespace {

constexpr const char* kJob = "Coords";

// One point of the job: its reference system, coordinates as stored and quality.
struct CoordsPointT {
    // Keep ids to ASCII and zero-terminated: storePoint() narrows them unit by unit for the
    // manifest.
    const char16_t* id;
    uint32_t system, datum, heightKind;
    double x, y, z;
    double time;
    float scale;
    // C2 has mask 3 and a zero zz term, while C1 and C3 have mask 7 and a full diagonal, so the
    // mask must change together with the matrix.
    uint8_t mask;
    float q[6];  // xx, xy, xz, yy, yz, zz
};

// Grid points in the zone (X northing, Y easting), one with an ellipsoidal and one with an
// orthometric height; a WGS84 geodetic point (radians); a quality without a height component.
const CoordsPointT kCoordsPoints[] = {
    {u"C1", 3, 1, 1, 5401234.5678125, 512345.1234375, 312.3456875, 61010.41000115, 1.5f, 7,
     {4.0e-6f, 1.0e-7f, -2.0e-7f, 9.0e-6f, 3.0e-7f, 2.5e-5f}},
    {u"C2", 3, 1, 2, 5333333.3333125, 487654.3210625, 98.7654375, 61010.41100115, 2.0f, 3,
     {1.6e-5f, 0.0f, 0.0f, 3.6e-5f, 0.0f, 0.0f}},
    {u"C3", 2, 0, 1, 0.8435677290625, 0.1621235610625, 405.1234375, 61010.41200115, 1.0f, 7,
     {2.25e-6f, 0.0f, 0.0f, 6.25e-6f, 0.0f, 1.21e-4f}},
};


// Copies the values as they stand, with no change of unit or axis order, so x, y and z must
// already suit the given system. The scale goes in beside the matrix and is not multiplied into
// it.
SDI::PositionC positionOf(const CoordsPointT& p) {
    SDI::PositionC pos;
    pos.GetCRS().SetSystemKind(p.system);
    pos.GetCRS().SetDatumKind(p.datum);
    pos.GetCRS().SetHeightKind(p.heightKind);
    pos.GetCoordinatePoint().SetX(p.x);
    pos.GetCoordinatePoint().SetY(p.y);
    pos.GetCoordinatePoint().SetZ(p.z);
    ODM::CoordinateQualityC& quality = *pos.GetCoordinateQuality().GetImpl();
    quality.setScaleFactor(p.scale);
    quality.getQMatrix().set(p.q[0], p.q[1], p.q[2], p.q[3], p.q[4], p.q[5]);
    quality.setComponentMask(p.mask);
    return pos;
}

// Needs an open job with a running transaction. The returned point lets the caller attach more
// data before the commit; index goes only to the manifest.
ODM::DbTechnicalPointC* storePoint(ODM::DbDatabaseC& db, std::FILE* manifest, uint64_t index, const CoordsPointT& p) {
    const ManifestLinesC line(manifest, kJob);
    ODM::DbAbstractPointC* abstract = ODM::DbAbstractPointC::create(db);
    abstract->setPointId(p.id);
    ODM::DbTechnicalPointC* t = ODM::DbTechnicalPointC::create(db);
    t->setAbstractPoint(ODM::DbAbstractPointRefC(abstract));
    t->setPosition(positionOf(p));
    t->setDoubleAttr(p.time);
    t->setCoordinateClass(35);
    std::string id;
    for (const char16_t* c = p.id; *c; ++c) id += static_cast<char>(*c);
    line("point", index, "id", id.c_str());
    // The braces choose the integer overload: a bare uint32_t converts equally well to double and
    // uint64_t, and the call would be ambiguous.
    line("point", index, "system", uint64_t{p.system});
    line("point", index, "datum", uint64_t{p.datum});
    line("point", index, "heightkind", uint64_t{p.heightKind});
    line("point", index, "x", p.x);
    line("point", index, "y", p.y);
    line("point", index, "z", p.z);
    line("point", index, "time", p.time);
    line("point", index, "scale", static_cast<double>(p.scale));
    line("point", index, "mask", uint64_t{p.mask});
    const char* names[] = {"qxx", "qxy", "qxz", "qyy", "qyz", "qzz"};
    // The names must stay in the order of q, the upper triangle row by row; q[3], for example, is
    // written as qyy.
    for (int k = 0; k < 6; ++k) line("point", index, names[k], static_cast<double>(p.q[k]));
    return t;
}

}  // namespace

void writeUtm32System(ODM::DbDatabaseC& db, std::FILE* manifest, const char* job) {
    const ManifestLinesC line(manifest, job);
    // The flattening is about 0.00335281. The same doubles go to the database and the manifest, so
    // both carry the same rounding.
    constexpr double a = 6378137.0, f = 1 / 298.257223563;
    ODM::DbEllipsoidC* ellipsoid = ODM::DbEllipsoidC::create(db);
    ellipsoid->setName(u"WGS84");
    ellipsoid->setSemiMajorAxis(a);
    ellipsoid->setFlattening(f);
    ODM::DbProjectionC* projection = ODM::DbProjectionC::create(db);
    projection->setName(u"UTM 32 N");
    ODM::DbUtmPrjParamC utm;
    utm.setZoneNumber(32);
    utm.setHemisphere(0);
    projection->setProjectionParam(utm);
    // Stored kind 1: a set with local Cartesian and local geodetic values.
    constexpr uint32_t kSetKind = 1;
    // The set refers to the ellipsoid and the projection, so both are created before it.
    ODM::DbTransformationSetC* set = ODM::DbTransformationSetC::create(db);
    set->setName(u"UTM 32 N");
    set->setKind(kSetKind);
    set->setEllipsoid(ODM::DbEllipsoidRefC(ellipsoid));
    set->setProjection(ODM::DbProjectionRefC(projection));
    line("system", 0, "ellipsoid", "WGS84");
    line("system", 0, "a", a);
    line("system", 0, "f", f);
    line("system", 0, "zone", uint64_t{32});
    line("system", 0, "kind", uint64_t{kSetKind});
}

void writeCoordsJob(ODM::DbConnectionC& connection, std::FILE* manifest) {
    const ManifestLinesC line(manifest, kJob);
    writeJobInOneTransaction(connection, kJob, [&](ODM::DbDatabaseC& db, ODM::d_TransactionC&) {
        writeUtm32System(db, manifest, kJob);

        // The table's points take 0, 1 and 2, which leaves 3 for the GNSS point below.
        uint64_t index = 0;
        for (const CoordsPointT& p : kCoordsPoints) storePoint(db, manifest, index++, p);
        // A GNSS point (a grid point with ellipsoidal height) with a vertical antenna height and
        // its dilutions (HDOP, VDOP and TDOP in tenths).
        const CoordsPointT gnss{u"G1", 3, 1, 1, 5367890.1234375, 534567.8765625, 287.4321875, 61010.41300115, 1.0f, 0,
                                {}};
        // storePoint() runs first as an argument, so the point's own lines precede its antenna and
        // dilution lines under the same index. The dilutions 13, 21 and 17 mean 1.3, 2.1 and 1.7;
        // the times are milliseconds, a start 123.456 s into the week and a duration of 5 s.
        attachGnss(*storePoint(db, manifest, index, gnss), {1.6250625f, 13, 21, 17, 123456, 5000}, line, index);
    });
}

}  // namespace SAMPLE
