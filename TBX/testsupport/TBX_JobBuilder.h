// Test job builder: writes a small job through the database API and opens it for reading as
// the conversion does (a read transaction begun with 0, 1), with the block base bound to it.
//
// The storage is one parameter: the object layer's in-memory test storage (which also lets a
// test make a storage call fail, TestBackendC::injectFault) or the record-store storage
// "Vorla_StoreKS7" on real job files in a private mkdtemp folder. Both are reached through
// DbConnectionC, DbDatabaseC and DbTransactionC under the storage name "Vorla_StoreKS7".
//
// Use: construct; beginWrite(); make objects with the helpers (each returns the object's
// wrapper, owned by the object); checkpoint(); take references (ref()); commit(); then
// beginRead() ... endRead() around the fills. The total-station classes have no API wrappers,
// so their helpers make object-layer objects.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GMP_Geometry.h"

#include "ODM_DbCollections.h"
#include "ODM_DbConnection.h"
#include "ODM_DbDatabase.h"
#include "ODM_DbEntities.h"
#include "ODM_DbTransaction.h"
#include "ODM_OTS.h"
#include "ODM_Transaction.h"

namespace ODM::TEST {
class TestStorageEnvC;
}

namespace TBX::TEST {

enum class StorageKindT { Memory, RecordStore };

class JobBuilderC {
public:
    static constexpr const char* JOB = "JOB";

    explicit JobBuilderC(StorageKindT kind = StorageKindT::Memory);
    ~JobBuilderC();
    JobBuilderC(const JobBuilderC&) = delete;
    JobBuilderC& operator=(const JobBuilderC&) = delete;

    StorageKindT kind() const { return m_eKind; }
    ODM::DbDatabaseC& database() { return *m_poDatabase; }
    ODM::d_DatabaseC& databaseImpl() { return *ODM::databaseImplOf(*m_poDatabase); }
    const std::string& folder() const { return m_strFolder; }

    // --- writing ---
    void beginWrite();
    void checkpoint();
    void commit();

    ODM::DbJobC* job(const char16_t* name, const char16_t* creator, const char16_t* comment,
                     double date);
    ODM::DbApplicationC* application();
    // An application of the type (types below 15000 are given at construction), with its own
    // id and number like the one above.
    ODM::DbApplicationC* application(uint32_t type);
    ODM::DbAbstractPointC* abstractPoint(const char16_t* id);
    // A technical point of the abstract point at a position (system kind, datum kind, height
    // kind; x, y, z), of coordinate class 50 unless given.
    ODM::DbTechnicalPointC* technicalPoint(ODM::DbAbstractPointC* abstract,
                                           const SDI::PositionC& position, double time,
                                           uint32_t coordinateClass = 50);
    ODM::DbCodeGroupC* codeGroup(const char16_t* name);
    ODM::DbCodeDescriptorC* codeDescriptor(const char16_t* code, const char16_t* description,
                                           ODM::DbCodeGroupC* group);
    ODM::DbCodeAttributeDescriptorC* attributeDescriptor(ODM::DbCodeDescriptorC* code,
                                                         const char16_t* name);
    // A code instance of the descriptor on an owner (abstract point, free code or feature).
    template <class OwnerW>
    ODM::DbCodeInstanceC* codeInstance(ODM::DbCodeDescriptorC* code, OwnerW* owner, double time) {
        ODM::DbCodeInstanceC* c = ODM::DbCodeInstanceC::create(database());
        if (code) c->setCodeDescriptor(ODM::DbCodeDescriptorRefC(code));
        c->setParent(typename OwnerW::RefC(owner));
        c->setTime(time);
        return c;
    }
    ODM::DbCodeAttributeInstanceC* attributeValue(ODM::DbCodeInstanceC* instance,
                                                  ODM::DbCodeAttributeDescriptorC* descriptor,
                                                  const ODM::DbVariantC& value);
    ODM::DbFreeCodeC* freeCode(double time);
    ODM::DbJobAttachmentC* attachment(const char16_t* name);
    // A feature with its id, two times and geometry (the builder keeps a reference until it
    // is stored; null for none).
    ODM::DbFeatureC* feature(const char16_t* id, double firstTime, double secondTime,
                             GMP::GeometryC* geometry);
    ODM::DbImgImageC* image(const SDI::ImgImageC& data);
    // An instance of the image placed on a feature or a technical point.
    template <class OwnerW>
    ODM::DbImgImageInstanceC* placeImage(ODM::DbImgImageC* image, OwnerW* owner) {
        ODM::DbImgImageInstanceC* i = ODM::DbImgImageInstanceC::create(database());
        i->setImage(ODM::DbImgImageRefC(image));
        i->setOwner(typename OwnerW::RefC(owner));
        return i;
    }

    ODM::InstrumentInfoC* instrumentInfo(const char* type, const char* serial);
    ODM::OTSInstrumentSetupC* setup(const ODM::OTSSetupDataC& data, ODM::DbTechnicalPointC* station,
                                    ODM::InstrumentInfoC* info);
    ODM::OTSCorrectionC* correction(const ODM::OTSCorrectionDataC& data);
    ODM::OTSCalibrationC* calibration(const ODM::OTSCalibrationDataC& data);
    ODM::OTSMeasurementC* measurement(ODM::DbTechnicalPointC* point, ODM::DbApplicationC* app,
                                      ODM::OTSInstrumentSetupC* setup,
                                      ODM::OTSCorrectionC* correction,
                                      const ODM::OTSMeasDataC& data);

    // A reference to a wrapper's or an object-layer object's object (after checkpoint).
    template <class W>
    typename W::RefC ref(W* wrapper) const {
        return typename W::RefC(wrapper);
    }
    template <class RefW, class Obj>
    static RefW ref(Obj* object) {
        return RefW(new ODM::d_RefC<Obj>(object));
    }

    // References to the objects made, then commit and beginRead: the usual end of writing.
    template <class W>
    std::vector<typename W::RefC> commitAndRead(const std::vector<W*>& made) {
        checkpoint();
        std::vector<typename W::RefC> refs;
        for (W* w : made) refs.push_back(ref(w));
        commit();
        beginRead();
        return refs;
    }

    // --- reading ---
    // Begins the conversion's read transaction (0, 1) and binds the block base to the
    // database (no transformation set: bindSet).
    void beginRead();
    void endRead();

private:
    void openMemory();
    void openRecordStore();

    StorageKindT m_eKind;
    std::string m_strFolder;
    std::unique_ptr<ODM::TEST::TestStorageEnvC> m_poEnv;
    std::unique_ptr<ODM::DbConnectionC> m_poConnection;
    std::unique_ptr<ODM::DbDatabaseC> m_poDatabase;
    std::unique_ptr<ODM::d_TransactionC> m_poWrite;
    std::unique_ptr<ODM::DbTransactionC> m_poRead;
    int32_t m_lAccess = 2;  // the job is open for writing first
    uint32_t m_ulApplications = 0;
    // Features written in the open write transaction and their geometries.
    std::vector<std::pair<ODM::DbFeatureC*, GMP::RefPtrC<GMP::GeometryC>>> m_vecGeometries;
};

// A position value: system, datum and height kind and the three coordinates.
SDI::PositionC makePosition(uint32_t systemKind, uint32_t datumKind, uint32_t heightKind,
                            double x, double y, double z);

// A block test on a built job: the controller's output devices are dropped before and after
// the test, so no block prints into a device another test left.
class JobBlockTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    JobBuilderC job;
};

}  // namespace TBX::TEST
