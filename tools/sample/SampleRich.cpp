/*
 * Adds points, total-station records, a GNSS point and a job attachment to a database that the
 * caller passes in, and prints manifest lines beside them. The point writers all go through
 * storePoint, which creates the entities and prints the point's lines from the same table row.
 * Each point writer takes a manifest index and answers the next free one, so calls are chained by
 * passing the answer on. Attribute descriptors, the columns of a row's values and the manifest
 * keys are matched by position alone.
 */
#include "sample/SampleRich.h"

#include <cinttypes>
#include <memory>
#include <string>
#include <vector>

#include "ODM_DbCodes.h"
#include "ODM_DbDatabase.h"
#include "ODM_DbEntities.h"
#include "ODM_DbGenericResult.h"
#include "ODM_DbRefAny.h"
#include "ODM_DbVariant.h"
#include "SDI_Position.h"
#include "sample/SampleGnss.h"
#include "sample/SampleManifest.h"
#include "sample/SampleOts.h"

namespace SAMPLE {
namespace {

constexpr const char* kJob = "Sample";

// A null pointer gives an empty string. Each UTF-16 unit outside ASCII becomes one '?', so a
// character stored as a surrogate pair gives two.
std::string narrow(const char16_t* s) {
    std::string out;
    for (; s && *s; ++s) out.push_back(*s < 0x80 ? static_cast<char>(*s) : '?');
    return out;
}

// One further point: id, reference system kind (3 grid, 2 WGS84 geodetic), class, source
// flag, coordinates as stored (a grid point's northing X and easting Y, a geodetic point's
// latitude and longitude in radians), time, status mask, annotations and whether it is coded.
struct PointKindT {
    const char16_t* id;
    uint32_t system;
    uint32_t coordinateClass;
    uint32_t sourceFlag;
    double x, y, z;
    // Also serves as the time of the code instance when the point is coded.
    double time;
    // With 0 the attribute is not set at all, though the manifest still prints a 0.
    uint32_t status;
    // The position is the annotation slot handed to the accessor; null leaves the slot untouched.
    const char16_t* annotations[5] = {};
    // Takes effect only if the caller also passes a code descriptor.
    bool coded = false;
    // Values of the code's attributes (by the attribute's position; tag 0: none).
    struct { uint32_t tag; double number; const char16_t* text; } values[3] = {};
};

// The code's three attribute descriptors.
const char16_t* const kAttributeNames[] = {u"HEIGHT", u"SPECIES", u"HEALTHY"};

// A 40-character annotation prints whole where 128 fit (index 0) and as its first 32
// characters where 32 do (index 4).
const PointKindT kPointKinds[] = {
    {u"3001", 3, 35, 1, 5401274.7500375, 512385.2500625, 316.2500625, 61010.37916787, 0,
     {u"Annotation of forty characters, exactly.", nullptr, nullptr, nullptr,
      u"Annotation of forty characters, exactly."}, false},
    {u"3002", 3, 35, 3, 5401284.6250625, 512395.3750375, 317.3750875, 61010.38020955, 0, {}, false},
    {u"3003", 3, 50, 0, 5401294.8750125, 512405.1250875, 318.6250375, 61010.38125123, 512, {}, true,
     {{8, 12.3456875, nullptr}, {9, 0, u"Quercus robur"}, {11, 1, nullptr}}},
    {u"3004", 2, 50, 0, 0.8435677290625, 0.1621235610625, 405.1234375, 61010.38229291, 0, {}, false},
    {u"3005", 3, 50, 3, 5401304.1250875, 512415.2500375, 319.0000625, 61010.38333459, 1, {}, false},
    {u"3006", 3, 35, 0, 5401307.3750625, 512418.6250375, 319.2500875, 61010.38385001, 0, {}, true,
     {{5, -42, nullptr}, {0, 0, nullptr}, {0, 0, nullptr}}},
};

// Builds the value in the C++ type that goes with the tag: 5 a 32-bit integer (-42 for point
// 3006), 8 a double, 9 a text. Any other tag ends as 11 with a truth value, so tag 0 has to be
// filtered out before the call, as storePoint does.
ODM::DbVariantC variantOf(uint32_t tag, double number, const char16_t* text) {
    switch (tag) {
        case 5: return ODM::DbVariantC(5, static_cast<int32_t>(number), 0u);
        case 8: return ODM::DbVariantC(8, number, 0u);
        case 9: return ODM::DbVariantC(9, text);
        default: return ODM::DbVariantC(11, number != 0);
    }
}

// Creates the abstract point with the id and the technical point with the measured content, and
// links them. The technical point is the answer, so that writeSampleOts and writeSampleGnss can
// attach further records to it.
ODM::DbTechnicalPointC* storePoint(ODM::DbDatabaseC& db, std::FILE* manifest, uint64_t index, const PointKindT& p,
                                   ODM::DbCodeDescriptorC* code, const char16_t* codeId,
                                   const std::vector<ODM::DbCodeAttributeDescriptorC*>& attributes) {
    const ManifestLinesC line(manifest, kJob);
    ODM::DbAbstractPointC* a = ODM::DbAbstractPointC::create(db);
    a->setPointId(p.id);
    ODM::DbTechnicalPointC* t = ODM::DbTechnicalPointC::create(db);
    t->setAbstractPoint(ODM::DbAbstractPointRefC(a));
    SDI::PositionC position;
    position.GetCRS().SetSystemKind(p.system);
    // Datum and height kind follow from the system kind: 2 gives a global datum and ellipsoidal
    // heights, any other value a local datum and orthometric heights. Point 3004 is the row with
    // 2; its 0.84357 and 0.16212 radians are about 48.333 and 9.289 degrees.
    position.GetCRS().SetDatumKind(p.system == 2 ? SDI::CoordinateReferenceSystemC::GD_Global
                                                 : SDI::CoordinateReferenceSystemC::GD_Local);
    position.GetCRS().SetHeightKind(p.system == 2 ? SDI::CoordinateReferenceSystemC::HK_Ellipsoidal
                                                  : SDI::CoordinateReferenceSystemC::HK_Orthometric);
    position.GetCoordinatePoint().SetX(p.x);
    position.GetCoordinatePoint().SetY(p.y);
    position.GetCoordinatePoint().SetZ(p.z);
    // Set before the position is handed to the point, so that setPosition gets it complete.
    position.GetImpl()->setSourceFlag(p.sourceFlag);
    t->setPosition(position);
    t->setDoubleAttr(p.time);
    t->setCoordinateClass(p.coordinateClass);
    if (p.status) t->setIntAttr(p.status, 0);
    line("point", index, "id", narrow(p.id));
    line("point", index, "class", uint64_t{p.coordinateClass});
    line("point", index, "north", p.x);
    line("point", index, "east", p.y);
    line("point", index, "height", p.z);
    line("point", index, "time", p.time);
    line("point", index, "status", uint64_t{p.status});
    line("point", index, "source", uint64_t{p.sourceFlag});
    line("point", index, "system", uint64_t{p.system});
    // Slots 0 and 4 decide whether an accessor is attached, the two slots that the table fills; of
    // the rows here only 3001 has them.
    if (p.annotations[0] || p.annotations[4]) {
        ODM::DbTechnicalPointGenResultAccessorC accessor;
        accessor.attach(*t);
        for (uint32_t k = 0; k < 5; ++k) {
            if (!p.annotations[k]) continue;
            accessor.SetPointAnnotation(k, p.annotations[k], 0);
            // The manifest gets the whole text for every filled slot, also for slot 4, where the
            // print is shorter.
            line("point", index, ("an" + std::to_string(k)).c_str(), narrow(p.annotations[k]));
        }
    }
    // The total-station and GNSS writers pass a null descriptor and so never get here. The code
    // instance hangs on the abstract point, not on the technical one.
    if (p.coded && code) {
        ODM::DbCodeInstanceC* c = ODM::DbCodeInstanceC::create(db);
        c->setCodeDescriptor(ODM::DbCodeDescriptorRefC(code));
        c->setParent(ODM::DbAbstractPointRefC(a));
        c->setTime(p.time);
        line("point", index, "code", narrow(codeId));
        // Column k of the row belongs to descriptor k. Both lengths bound the loop, so fewer
        // descriptors than columns just leave the rest of the columns unused.
        for (size_t k = 0; k < attributes.size() && k < std::size(p.values); ++k) {
            const auto& v = p.values[k];
            // For 3006 this leaves a single attribute instance, the -42 at position 0.
            if (v.tag == 0) continue;
            ODM::DbCodeAttributeInstanceC* value = ODM::DbCodeAttributeInstanceC::create(db);
            value->setCodeInstance(ODM::DbCodeInstanceRefC(c));
            value->setCodeAttributeDescriptor(ODM::DbCodeAttributeDescriptorRefC(attributes[k]));
            value->setValue(variantOf(v.tag, v.number, v.text));
            // Point 3003 prints "attr0tag" 8 with "attr0" 12.3456875, then "attr1tag" 9 with
            // "attr1" and the species text.
            const std::string key = "attr" + std::to_string(k);
            line("point", index, (key + "tag").c_str(), uint64_t{v.tag});
            // Tags 5 and 11 are printed from the row's double too, so the truth value of 3003
            // appears as the number 1.
            if (v.tag == 9) line("point", index, key.c_str(), narrow(v.text));
            else line("point", index, key.c_str(), v.number);
        }
    }
    return t;
}

// The total-station points: a station and two targets (values away from rounding ties at the
// printed decimals), the first measured in both faces
// (face 1 with distance averaging first), the second in face 2 only with two-face results.
const PointKindT kOtsPoints[] = {
    {u"4001", 3, 35, 0, 5401314.2500375, 512425.5000625, 320.1250625, 61010.38437627, 0, {}, false},
    {u"4002", 3, 35, 0, 5401324.3750625, 512435.7500375, 321.2500375, 61010.38541795, 0, {}, false},
    {u"4003", 3, 35, 0, 5401334.5000375, 512445.8750625, 322.3750625, 61010.38645963, 0, {}, false},
};

}  // namespace

// Makes the attribute descriptors first and then stores the rows of kPointKinds. With a null
// `code` the six points are still written, but without descriptors, "codeattr" lines or code
// instances; a first index of 10 answers 16 either way.
uint64_t writeSamplePointKinds(ODM::DbDatabaseC& db, std::FILE* manifest, uint64_t firstIndex,
                               ODM::DbCodeDescriptorC* code, const char16_t* codeId) {
    const ManifestLinesC line(manifest, kJob);
    uint64_t index = firstIndex;
    std::vector<ODM::DbCodeAttributeDescriptorC*> attributes;
    if (code)
        for (size_t k = 0; k < std::size(kAttributeNames); ++k) {
            // Made before the points because storePoint refers to them. The order of the vector is
            // the order of kAttributeNames, which the columns of `values` rely on.
            ODM::DbCodeAttributeDescriptorC* a = ODM::DbCodeAttributeDescriptorC::create(db);
            a->setAttrDescrName(kAttributeNames[k]);
            a->setCodeDescriptor(ODM::DbCodeDescriptorRefC(code));
            attributes.push_back(a);
            // Numbered from 0 by the attribute's own position, independent of the point index.
            line("codeattr", k, "name", narrow(kAttributeNames[k]));
        }
    for (const PointKindT& p : kPointKinds) storePoint(db, manifest, index++, p, code, codeId, attributes);

    return index;
}

// Stores the three points first, since the set-up, the application result and the measurements all
// work on them, then the set-up, and last the measurements on their application.
uint64_t writeSampleOts(ODM::DbDatabaseC& db, std::FILE* manifest, uint64_t firstIndex) {
    std::vector<ODM::DbTechnicalPointC*> points;
    uint64_t index = firstIndex;
    // The position in `points` counts from 0 whatever `firstIndex` is: 4001 is 0, 4002 is 1 and
    // 4003 is 2.
    for (const PointKindT& p : kOtsPoints) points.push_back(storePoint(db, manifest, index++, p, nullptr, nullptr, {}));

    auto ots = std::make_shared<OtsC>("TS16", "7654321");
    OtsSetupT setup;
    // Position in `points`, hence 4001.
    setup.station = 0;
    setup.instrumentHeight = 1.5625f;
    setup.time = 61010.38490001;
    setup.orientationCorrection = 0.0125;
    setup.method = 1;
    setup.ppm = {1.5f, 0.25f, 0.0f, 0.0f};
    setup.calibration = {61010.3, 0.001, 0.002, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    // The number answered here ties the measurements below to this set-up.
    const int st = ots->setup(setup);
    const ManifestLinesC line(manifest, kJob);
    // Bundles the database, the stored points and a sink for manifest lines. The lambda holds its
    // own copy of `line` and turns the attribute's string into the C string that it takes.
    ExtraContextT context{db, points,
                          [line](const char* kind, uint64_t i, const std::string& attr, const std::string& value) {
                              line(kind, i, attr.c_str(), value);
                          },
                          static_cast<int>(firstIndex)};
    // writer() gives a callable, which is run at once, before the application and its measurements
    // are made.
    ots->writer()(context);

    constexpr double pi = 3.14159265358979323846;
    ODM::DbApplicationC* app =
        ODM::DbApplicationC::create(db, ODM::DbApplicationC(u"Measure", 0, 10007));
    app->setDoubleAttr(61010.38500001);
    storeResult(app->getGenericResult("ApplRes"), {{"_Task", wide(u"Measure")}}, points);
    // The first argument of face is the target's position in `points`, the second the face. Face 2
    // readings are the face 1 direction plus pi and 2 pi minus the zenith angle: for 4002,
    // 0.7853172913 becomes about 3.92691 and 1.5012348713 about 4.78195. measured answers a
    // callable that is applied to the application.
    ots->measured(st, {face(1, 1, 0.7853172913, 1.5012348713, 14.1234291731, 61010.38541795)
                           .withResult("DistAvgMeasResults", {{"_AvgDistStdDev", f64(0.0008129173)},
                                                              {"_AvgDistCount", i16(3)}})
                           .owningTarget(),
                       face(1, 2, 0.7853172913 + pi, 2 * pi - 1.5012348713, 14.1236729127, 61010.38545001),
                       face(2, 2, 1.2345618731 + pi, 2 * pi - 1.4567812379, 22.4567129317, 61010.38645963)
                           .withResult("TwoFaceMeasResults", {{"_DeltaHzI-II", f64(0.0000126917)},
                                                              {"_DeltaVI-II", f64(-0.0000372913)},
                                                              {"_DeltaSDistI-II", f64(0.0006872917)}})
                           .owningTarget()})(*app);
    return index;
}

// Writes a single uncoded point, so the answer is simply `index` + 1.
uint64_t writeSampleGnss(ODM::DbDatabaseC& db, std::FILE* manifest, uint64_t index) {
    const ManifestLinesC line(manifest, kJob);
    const PointKindT gnss{u"5001", 3, 35, 0, 5401360.6250375, 512470.3750625, 325.1250625, 61010.38660001, 0, {}, false};
    // attachGnss gets the same `line` and `index`, so its lines stand under the same point number.
    attachGnss(*storePoint(db, manifest, index, gnss, nullptr, nullptr, {}), {1.7500625f, 9, 14, 11, 133456, 7000},
               line, index);
    return index + 1;
}

void writeSampleAttachment(ODM::DbDatabaseC& db, std::FILE* manifest) {
    const ManifestLinesC line(manifest, kJob);
    ODM::DbJobAttachmentC* a = ODM::DbJobAttachmentC::create(db);
    a->setName(u"AVG_METHOD");
    // The manifest's "weighted" 1 below is written by hand for this true, so the two have to be
    // changed together.
    a->getGenericResult("AVG_METHOD")->setVariant("AVG_USE_WEIGHT", ODM::DbVariantC(11, true));
    line("attachment", 0, "name", std::string("AVG_METHOD"));
    line("attachment", 0, "weighted", uint64_t{1});
}

}  // namespace SAMPLE
