/*
 * Builds a job in either of two storages, fills it with linked objects and reopens it for reading,
 * so that a test works on data it made itself. The constructor creates the job and leaves it open
 * for writing. beginWrite starts the transaction in which the helpers create objects, commit ends
 * it, and beginRead reopens the job with read access and binds BasisDataC to it. The builder keeps
 * the access mode, the application counter and the pending feature geometries between these calls.
 * Its destructor takes things down in dependency order: transactions, database, connection, then
 * the storage.
 */
#include "TBX_JobBuilder.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <unistd.h>

#include "ODM_Images.h"
#include "ODM_KS7Storage.h"
#include "TBX_BasisData.h"
#include "TBX_Controller.h"
#include "testsupport/ODM_TestStorage.h"

namespace TBX::TEST {
namespace {

// Access modes of an open job: the conversion reads (1); writing needs 2.
constexpr int32_t kReadAccess = 1;
constexpr int32_t kWriteAccess = 2;

// mkdtemp overwrites the six X characters in place, so the pattern has to be a writable string,
// and that same string then holds the real folder name: stem "tbx_job" under /tmp gives
// /tmp/tbx_job_ and six generated characters.
std::string makeTempFolder(const char* stem) {
    std::string pattern = (std::filesystem::temp_directory_path() / stem).string() + "_XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// The record store keeps its project list, id registry and shared table in the runtime
// folder: each test program gets a private one, removed at exit by the process that made it.
struct PrivateRuntimeFolderT {
    std::string path;
    pid_t owner = 0;
    PrivateRuntimeFolderT() {
        path = makeTempFolder("tbx_run");
        owner = ::getpid();
        ::setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
    }
    ~PrivateRuntimeFolderT() {
        // A forked child that exits normally runs this destructor too. Without the comparison it
        // would delete the folder while the parent still works in it.
        if (::getpid() != owner) return;
        // The error_code overload reports a failed removal in ec instead of throwing; an exception
        // leaving a destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// The static is built on the first call and does nothing on later ones, so the builders of one
// process share one runtime folder, and it lasts until the program exits.
void ensurePrivateRuntimeFolder() { static const PrivateRuntimeFolderT folder; }

}  // namespace

SDI::PositionC makePosition(uint32_t systemKind, uint32_t datumKind, uint32_t heightKind,
                            double x, double y, double z) {
    SDI::PositionC p;
    p.GetCRS().SetSystemKind(systemKind);
    p.GetCRS().SetDatumKind(datumKind);
    p.GetCRS().SetHeightKind(heightKind);
    p.GetCoordinatePoint().SetX(x);
    p.GetCoordinatePoint().SetY(y);
    p.GetCoordinatePoint().SetZ(z);
    return p;
}

// Both open functions open the job with access 2, which is also the initial value of m_lAccess;
// the two must agree, or the first beginWrite would misjudge the mode the job is in.
JobBuilderC::JobBuilderC(StorageKindT kind) : m_eKind(kind) {
    ODM::ensureApiWrappersRegistered();
    BasisDataC::resetCounters();
    if (kind == StorageKindT::Memory) openMemory();
    else openRecordStore();
}

JobBuilderC::~JobBuilderC() {
    // BasisDataC holds a plain pointer to the database freed below, so it is unbound before
    // anything else goes.
    BasisDataC::setDatabase(nullptr);
    // A transaction is still active here if a test stopped before endRead or commit. It is aborted
    // while its database still exists.
    if (m_poRead && m_poRead->isActive()) m_poRead->abort();
    m_poRead.reset();
    if (m_poWrite && m_poWrite->isActive()) m_poWrite->abort();
    m_poWrite.reset();
    m_poDatabase.reset();
    m_poConnection.reset();
    // Set for the in-memory storage only, where openMemory unregistered the record-store factory.
    // The test storage goes first, because both answer to the same storage name; the factory is
    // then registered again for whoever comes next.
    if (m_poEnv) {
        m_poEnv.reset();
        ODM::KS7StorageFactoryC::ensureRegistered();
    }
    // Empty for the in-memory storage, which has no folder to remove.
    if (!m_strFolder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_strFolder, ec);
    }
}

void JobBuilderC::openMemory() {
    // The test storage takes the storage name while the builder lives.
    if (ODM::KS7StorageFactoryC* f = ODM::KS7StorageFactoryC::getInstance(); f && f->isRegistered())
        f->unregisterFactory();
    m_poEnv = std::make_unique<ODM::TEST::TestStorageEnvC>();
    // The storage's own evaluation of the image-instance owner filter (false in memory).
    ODM::TEST::TestBackendC::instance().storagePredicates()[1504] = [](const ODM::AnyFilterC& filter,
                                                                       const ODM::d_ObjectC& object) {
        const auto* f = dynamic_cast<const ODM::ImgInstOwnerFilterC*>(&filter);
        const auto* i = dynamic_cast<const ODM::ImgImageInstanceC*>(&object);
        // Owner kind and key must both match, so an instance on another kind of owner is not taken
        // for a match because of an equal key. A filter or object of another class makes its cast
        // null and the answer false.
        return f && i && i->getOwnerKind() == f->getOwnerKind() && i->getOwner().getKey() == f->getOwnerKey();
    };
    // And of the measurement's technical-point filter.
    ODM::TEST::TestBackendC::instance().storagePredicates()[302] = [](const ODM::AnyFilterC& filter,
                                                                      const ODM::d_ObjectC& object) {
        const auto* f = dynamic_cast<const ODM::OTSMeasTechPointFilterC*>(&filter);
        const auto* m = dynamic_cast<const ODM::OTSMeasurementC*>(&object);
        return f && m && m->getTechnicalPoint().getKey() == f->getTechnicalPoint().getKey();
    };
    m_strFolder.clear();
    // From here on the calls are those of openRecordStore; only the argument of connect differs,
    // "mem" here and the job folder there.
    m_poConnection = std::make_unique<ODM::DbConnectionC>();
    m_poConnection->selectStorage("Vorla_StoreKS7");
    m_poConnection->connect("mem");
    m_poConnection->createDatabase(JOB);
    m_poDatabase = std::make_unique<ODM::DbDatabaseC>();
    // The database gets a plain pointer to the connection, so the connection has to outlive it;
    // the destructor resets the database first for this reason.
    m_poDatabase->setConnection(m_poConnection.get());
    m_poDatabase->open(JOB, kWriteAccess);
}

void JobBuilderC::openRecordStore() {
    ensurePrivateRuntimeFolder();
    ODM::KS7StorageFactoryC::ensureRegistered();
    // Each builder gets a folder of its own, so several can hold a job under the same name JOB
    // without meeting.
    m_strFolder = makeTempFolder("tbx_job");
    m_poConnection = std::make_unique<ODM::DbConnectionC>();
    m_poConnection->selectStorage("Vorla_StoreKS7");
    m_poConnection->connect(m_strFolder.c_str());
    m_poConnection->createDatabase(JOB);
    m_poDatabase = std::make_unique<ODM::DbDatabaseC>();
    m_poDatabase->setConnection(m_poConnection.get());
    m_poDatabase->open(JOB, kWriteAccess);
}

// --- writing -------------------------------------------------------------------------------

void JobBuilderC::beginWrite() {
    // Changing the access mode takes a close and an open. Right after construction the mode is
    // already 2 and the job stays open; after beginRead it is 1 and the job is reopened. A read
    // transaction is not ended here, so endRead comes first.
    if (m_lAccess != kWriteAccess) {
        m_poDatabase->close();
        m_poDatabase->open(JOB, kWriteAccess);
        m_lAccess = kWriteAccess;
    }
    m_poWrite = std::make_unique<ODM::d_TransactionC>();
    m_poWrite->begin();
}

// Needs a beginWrite without a commit since, because m_poWrite is null otherwise.
void JobBuilderC::checkpoint() { m_poWrite->checkpoint(); }

void JobBuilderC::commit() {
    // The in-memory storage keeps feature geometry beside its records, by key.
    if (m_eKind == StorageKindT::Memory && !m_vecGeometries.empty()) {
        // The loop files each geometry under its feature's key, and the keys are read only after
        // this checkpoint. Features made without a geometry are in the list with a null one and
        // are skipped.
        m_poWrite->checkpoint();
        for (const auto& [feature, geometry] : m_vecGeometries)
            if (geometry)
                ODM::TEST::TestBackendC::instance().seedFeatureGeometry(
                    feature->GetImpl()->getOid().getKey(), geometry.Get());
    }
    // Emptied for both storages, so that a later commit does not go through the features of this
    // transaction again.
    m_vecGeometries.clear();
    m_poWrite->commit();
    m_poWrite.reset();
}

ODM::DbJobC* JobBuilderC::job(const char16_t* name, const char16_t* creator,
                              const char16_t* comment, double date) {
    // A job file holds its job from its creation on: the record store's is updated, the
    // in-memory storage's made.
    ODM::DbJobC* j = m_eKind == StorageKindT::RecordStore ? database().getJob().operator->()
                                                          : ODM::DbJobC::create(database());
    j->setName(name);
    j->setCreator(creator);
    j->setComment(comment);
    j->setDate(date);
    return j;
}

ODM::DbApplicationC* JobBuilderC::application() {
    ODM::DbApplicationC* a = ODM::DbApplicationC::create(database());
    // A stored application is found by its id and number: each gets its own.
    ODM::ApplicationC* object = a->GetImpl();
    // The counter is raised before the remainder is taken: the first application is APP1, the
    // tenth APP0, the eleventh APP1 again. Ids therefore repeat after ten, and the full counter
    // set as the number below keeps the pairs distinct.
    const std::u16string id = u"APP" + std::u16string(1, static_cast<char16_t>(u'0' + ++m_ulApplications % 10));
    object->setApplId(id.c_str());
    object->setApplNumber(m_ulApplications);
    object->setTime(1.0);
    return a;
}

// The type goes in through a transient object that create receives. The counter is shared with the
// other overload, so a call after one application() makes APP2 with number 2.
ODM::DbApplicationC* JobBuilderC::application(uint32_t type) {
    const std::u16string id = u"APP" + std::u16string(1, static_cast<char16_t>(u'0' + ++m_ulApplications % 10));
    const ODM::DbApplicationC transient(id.c_str(), 0, type);
    ODM::DbApplicationC* a = ODM::DbApplicationC::create(database(), transient);
    a->setVersion(m_ulApplications);
    a->setDoubleAttr(1.0);
    return a;
}

ODM::DbAbstractPointC* JobBuilderC::abstractPoint(const char16_t* id) {
    ODM::DbAbstractPointC* a = ODM::DbAbstractPointC::create(database());
    a->setPointId(id);
    return a;
}

ODM::DbTechnicalPointC* JobBuilderC::technicalPoint(ODM::DbAbstractPointC* abstract,
                                                    const SDI::PositionC& position, double time,
                                                    uint32_t coordinateClass) {
    ODM::DbTechnicalPointC* t = ODM::DbTechnicalPointC::create(database());
    // A null abstract point leaves the technical point unlinked.
    if (abstract) t->setAbstractPoint(ODM::DbAbstractPointRefC(abstract));
    t->setPosition(position);
    t->setDoubleAttr(time);
    t->setCoordinateClass(coordinateClass);
    return t;
}

ODM::DbCodeGroupC* JobBuilderC::codeGroup(const char16_t* name) {
    ODM::DbCodeGroupC* g = ODM::DbCodeGroupC::create(database());
    g->setName(name);
    return g;
}

ODM::DbCodeDescriptorC* JobBuilderC::codeDescriptor(const char16_t* code,
                                                    const char16_t* description,
                                                    ODM::DbCodeGroupC* group) {
    ODM::DbCodeDescriptorC* d = ODM::DbCodeDescriptorC::create(database());
    d->setCodeId(code);
    d->setDescription(description);
    // The group is optional; null makes a descriptor outside any group.
    if (group) d->setCodeGroup(ODM::DbCodeGroupRefC(group));
    return d;
}

ODM::DbCodeAttributeDescriptorC* JobBuilderC::attributeDescriptor(ODM::DbCodeDescriptorC* code,
                                                                  const char16_t* name) {
    ODM::DbCodeAttributeDescriptorC* a = ODM::DbCodeAttributeDescriptorC::create(database());
    a->setAttrDescrName(name);
    a->setCodeDescriptor(ODM::DbCodeDescriptorRefC(code));
    return a;
}

ODM::DbCodeAttributeInstanceC* JobBuilderC::attributeValue(
    ODM::DbCodeInstanceC* instance, ODM::DbCodeAttributeDescriptorC* descriptor,
    const ODM::DbVariantC& value) {
    ODM::DbCodeAttributeInstanceC* a = ODM::DbCodeAttributeInstanceC::create(database());
    a->setCodeInstance(ODM::DbCodeInstanceRefC(instance));
    // The descriptor may be null, which gives a value without one; the owning code instance is
    // linked unconditionally.
    if (descriptor) a->setCodeAttributeDescriptor(ODM::DbCodeAttributeDescriptorRefC(descriptor));
    a->setValue(value);
    return a;
}

ODM::DbFreeCodeC* JobBuilderC::freeCode(double time) {
    ODM::DbFreeCodeC* f = ODM::DbFreeCodeC::create(database());
    f->setTime(time);
    return f;
}

ODM::DbJobAttachmentC* JobBuilderC::attachment(const char16_t* name) {
    ODM::DbJobAttachmentC* a = ODM::DbJobAttachmentC::create(database());
    a->setName(name);
    return a;
}

ODM::DbFeatureC* JobBuilderC::feature(const char16_t* id, double firstTime, double secondTime,
                                      GMP::GeometryC* geometry) {
    ODM::DbFeatureC* f = ODM::DbFeatureC::create(database());
    f->setId(id);
    f->setDoubleAttr1(firstTime);
    f->setDoubleAttr2(secondTime);
    if (geometry) {
        f->setGeometryType(geometry->GetType());
        f->setGeometry(geometry);
    }
    // Recorded for either storage, though only the in-memory commit uses the entry. The plain
    // feature pointer has to stay valid until then, while the geometry is held by a counted
    // reference.
    m_vecGeometries.emplace_back(f, GMP::RefPtrC<GMP::GeometryC>(geometry));
    return f;
}

ODM::DbImgImageC* JobBuilderC::image(const SDI::ImgImageC& data) {
    ODM::DbImgImageC* i = ODM::DbImgImageC::create(database());
    i->setImage(data);
    return i;
}

ODM::InstrumentInfoC* JobBuilderC::instrumentInfo(const char* type, const char* serial) {
    // The database is an argument to the class's own operator new, which creates the object in
    // that database, as create(database()) does for the wrapped classes.
    auto* i = new (&databaseImpl()) ODM::InstrumentInfoC();
    ODM::InstrumentInfoDataC data;
    data.m_wstrInstrumentType = type;
    data.m_wstrInstrumentSerialNum = serial;
    i->setInstrumentInfoData(data);
    return i;
}

ODM::OTSInstrumentSetupC* JobBuilderC::setup(const ODM::OTSSetupDataC& data,
                                             ODM::DbTechnicalPointC* station,
                                             ODM::InstrumentInfoC* info) {
    auto* s = new (&databaseImpl()) ODM::OTSInstrumentSetupC();
    s->setSetupData(data);
    // The station is a wrapper, so the reference is made to the object behind it; info is an
    // object-layer object already. Null for either leaves that link unset.
    if (station) s->setStationPoint(ODM::d_RefC<ODM::TechnicalPointC>(station->GetImpl()));
    if (info) s->setInstrumentInfo(ODM::d_RefC<ODM::InstrumentInfoC>(info));
    return s;
}

ODM::OTSCorrectionC* JobBuilderC::correction(const ODM::OTSCorrectionDataC& data) {
    auto* c = new (&databaseImpl()) ODM::OTSCorrectionC();
    c->setCorrectionData(data);
    return c;
}

// No instrument information is linked here; the caller adds it, as calibrationAt does.
ODM::OTSCalibrationC* JobBuilderC::calibration(const ODM::OTSCalibrationDataC& data) {
    auto* c = new (&databaseImpl()) ODM::OTSCalibrationC();
    c->setCalibrationData(data);
    return c;
}

ODM::OTSMeasurementC* JobBuilderC::measurement(ODM::DbTechnicalPointC* point,
                                               ODM::DbApplicationC* app,
                                               ODM::OTSInstrumentSetupC* setup,
                                               ODM::OTSCorrectionC* correction,
                                               const ODM::OTSMeasDataC& data) {
    auto* m = new (&databaseImpl()) ODM::OTSMeasurementC();
    // Each of the four links is optional, so a test can make a measurement that lacks its point,
    // application, setup or correction.
    if (point) m->setTechnicalPoint(ODM::d_RefC<ODM::TechnicalPointC>(point->GetImpl()));
    if (app) m->setApplication(ODM::d_RefC<ODM::ApplicationC>(app->GetImpl()));
    if (setup) m->setOTSInstrumentSetup(ODM::d_RefC<ODM::OTSInstrumentSetupC>(setup));
    if (correction) m->setOTSCorrection(ODM::d_RefC<ODM::OTSCorrectionC>(correction));
    m->setMeasData(data);
    return m;
}

// --- reading -------------------------------------------------------------------------------

void JobBuilderC::beginRead() {
    // Opened again for reading, as the conversion opens a job.
    if (m_lAccess != kReadAccess) {
        // Write work has to be committed by now, since the database is closed under it.
        m_poDatabase->close();
        m_poDatabase->open(JOB, kReadAccess);
        m_lAccess = kReadAccess;
    }
    m_poRead = std::make_unique<ODM::DbTransactionC>();
    m_poRead->begin(false, true);
    // The binding outlasts endRead; the destructor removes it.
    BasisDataC::setDatabase(m_poDatabase.get());
}

// May be called without a beginRead or twice, since a null transaction is skipped; TearDown relies
// on that. Abort is enough because reading leaves nothing to store.
void JobBuilderC::endRead() {
    if (m_poRead && m_poRead->isActive()) m_poRead->abort();
    m_poRead.reset();
}

// The fixture's job member is already constructed when this runs, with the default in-memory
// storage.
void JobBlockTest::SetUp() { ControllerC::deleteDeviceHolder(); }

void JobBlockTest::TearDown() {
    // Only the read transaction ends here. The job itself goes with the fixture, after TearDown.
    job.endRead();
    ControllerC::deleteDeviceHolder();
}

}  // namespace TBX::TEST
