#include "sample/SampleRich.h"

#include <cinttypes>
#include <string>

#include "ODM_DbCodes.h"
#include "ODM_DbDatabase.h"
#include "ODM_DbEntities.h"
#include "ODM_DbGenericResult.h"
#include "ODM_DbRefAny.h"
#include "ODM_DbVariant.h"
#include "SDI_Position.h"

namespace SAMPLE {
namespace {

constexpr const char* kJob = "Sample";

std::string narrow(const char16_t* s) {
    std::string out;
    for (; s && *s; ++s) out.push_back(*s < 0x80 ? static_cast<char>(*s) : '?');
    return out;
}

void line(std::FILE* f, const char* kind, uint64_t i, const char* attr, double v) {
    std::fprintf(f, "%s %s %" PRIu64 " %s %a\n", kJob, kind, i, attr, v);
}
void line(std::FILE* f, const char* kind, uint64_t i, const char* attr, uint64_t v) {
    std::fprintf(f, "%s %s %" PRIu64 " %s %" PRIu64 "\n", kJob, kind, i, attr, v);
}
void line(std::FILE* f, const char* kind, uint64_t i, const char* attr, const std::string& v) {
    std::fprintf(f, "%s %s %" PRIu64 " %s %s\n", kJob, kind, i, attr, v.c_str());
}

// One further point: id, reference system kind (3 grid, 2 WGS84 geodetic), class, source
// flag, coordinates as stored, time, status mask, annotations and whether it is coded.
struct PointKindT {
    const char16_t* id;
    uint32_t system;
    uint32_t coordinateClass;
    uint32_t sourceFlag;
    double x, y, z;
    double time;
    uint32_t status;
    const char16_t* annotations[5];
    bool coded;
};

// A 40-character annotation prints whole where 128 fit (index 0) and as its first 32
// characters where 32 do (index 4).
const PointKindT kPointKinds[] = {
    {u"3001", 3, 35, 1, 512385.2500625, 5401274.7500375, 316.2500625, 61010.37916787, 0,
     {u"Annotation of forty characters, exactly.", nullptr, nullptr, nullptr,
      u"Annotation of forty characters, exactly."}, false},
    {u"3002", 3, 35, 3, 512395.3750375, 5401284.6250625, 317.3750875, 61010.38020955, 0, {}, false},
    {u"3003", 3, 50, 0, 512405.1250875, 5401294.8750125, 318.6250375, 61010.38125123, 512, {}, true},
    {u"3004", 2, 50, 0, 0.8435677290625, 0.1621235610625, 405.1234375, 61010.38229291, 0, {}, false},
    {u"3005", 3, 50, 3, 512415.2500375, 5401304.1250875, 319.0000625, 61010.38333459, 1, {}, false},
};

}  // namespace

uint64_t writeSamplePointKinds(ODM::DbDatabaseC& db, std::FILE* manifest, uint64_t firstIndex,
                           ODM::DbCodeDescriptorC* code, const char16_t* codeId) {
    uint64_t index = firstIndex;
    for (const PointKindT& p : kPointKinds) {
        ODM::DbAbstractPointC* a = ODM::DbAbstractPointC::create(db);
        a->setPointId(p.id);
        ODM::DbTechnicalPointC* t = ODM::DbTechnicalPointC::create(db);
        t->setAbstractPoint(ODM::DbAbstractPointRefC(a));
        SDI::PositionC position;
        position.GetCRS().SetSystemKind(p.system);
        position.GetCRS().SetDatumKind(p.system == 2 ? SDI::CoordinateReferenceSystemC::GD_Global
                                                     : SDI::CoordinateReferenceSystemC::GD_Local);
        position.GetCRS().SetHeightKind(p.system == 2 ? SDI::CoordinateReferenceSystemC::HK_Ellipsoidal
                                                      : SDI::CoordinateReferenceSystemC::HK_Orthometric);
        position.GetCoordinatePoint().SetX(p.x);
        position.GetCoordinatePoint().SetY(p.y);
        position.GetCoordinatePoint().SetZ(p.z);
        position.GetImpl()->setSourceFlag(p.sourceFlag);
        t->setPosition(position);
        t->setDoubleAttr(p.time);
        t->setCoordinateClass(p.coordinateClass);
        if (p.status) t->setIntAttr(p.status, 0);
        line(manifest, "point", index, "id", narrow(p.id));
        line(manifest, "point", index, "class", uint64_t{p.coordinateClass});
        line(manifest, "point", index, "east", p.x);
        line(manifest, "point", index, "north", p.y);
        line(manifest, "point", index, "height", p.z);
        line(manifest, "point", index, "time", p.time);
        line(manifest, "point", index, "status", uint64_t{p.status});
        line(manifest, "point", index, "source", uint64_t{p.sourceFlag});
        line(manifest, "point", index, "system", uint64_t{p.system});
        if (p.annotations[0]) {
            ODM::DbTechnicalPointGenResultAccessorC accessor;
            accessor.attach(*t);
            for (uint32_t k = 0; k < 5; ++k) {
                if (!p.annotations[k]) continue;
                accessor.SetPointAnnotation(k, p.annotations[k], 0);
                line(manifest, "point", index, ("an" + std::to_string(k)).c_str(), narrow(p.annotations[k]));
            }
        }
        if (p.coded && code) {
            ODM::DbCodeInstanceC* c = ODM::DbCodeInstanceC::create(db);
            c->setCodeDescriptor(ODM::DbCodeDescriptorRefC(code));
            c->setParent(ODM::DbAbstractPointRefC(a));
            c->setTime(p.time);
            line(manifest, "point", index, "code", narrow(codeId));
        }
        ++index;
    }
    return index;
}

void writeSampleAttachment(ODM::DbDatabaseC& db, std::FILE* manifest) {
    ODM::DbJobAttachmentC* a = ODM::DbJobAttachmentC::create(db);
    a->setName(u"AVG_METHOD");
    a->getGenericResult("AVG_METHOD")->setVariant("AVG_USE_WEIGHT", ODM::DbVariantC(11, true));
    line(manifest, "attachment", 0, "name", std::string("AVG_METHOD"));
    line(manifest, "attachment", 0, "weighted", uint64_t{1});
}

}  // namespace SAMPLE
