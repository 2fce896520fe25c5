// The class-mapper frame: one template over a row of the mapper table. It carries every
// slot of ClassMapperI (checks, record-store calls, the cache lookup of Find, the key
// reserve) and leaves to the row's mapper source only the record conversions
// (writeRecord, readRecord) and the extent.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "ODM_DbError.h"
#include "ODM_KS7FieldCodec.h"
#include "ODM_KS7Extents.h"
#include "ODM_KS7MapperTable.h"
#include "ODM_KS7Storage.h"
#include "ODM_KS7Storage_GetRet.h"
#include "ODM_MapperChecker.h"
#include "ODM_NamedMutex.h"
#include "ODM_Object.h"
#include "access/KS7_Access.h"
#include "access/KS7_Delete.h"
#include "access/KS7_Filters.h"
#include "access/KS7_Find.h"
#include "access/KS7_FindByName.h"
#include "access/KS7_Insert.h"
#include "access/KS7_Update.h"

namespace ODM {

// The row of a class id: its constants and the mapper source's three functions.
template <uint32_t ClassId>
struct KS7MapperRowT;

#define ODM_KS7_X_ROW(ID_, Entity, Middle, Record, TYPE_, SELECTOR_, FLAGS_)                            \
    template <>                                                                                     \
    struct KS7MapperRowT<ID_> {                                                                      \
        using EntityT = Entity;                                                                     \
        using RecordT = Record;                                                                     \
        static constexpr uint32_t CLASS_ID = ID_;                                                    \
        static constexpr int32_t RECORD_TYPE = TYPE_;                                                \
        static constexpr uint32_t SELECTOR = SELECTOR_;                                              \
        static constexpr uint32_t FLAGS = FLAGS_;                                                    \
        static constexpr const char* SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7" #Middle "Mapper"; \
        /* Clears the record and fills it from the entity (conversion errors before any call). */ \
        static void writeRecord(KS7StorageC& storage, Entity& entity, Record& record);             \
        /* A new entity of the record, with the caller's id. */                                     \
        static Entity* readRecord(KS7StorageC& storage, const Record& record, const ObjectIdC& id); \
        /* The extent of the class, or null while there is none. */                                \
        static ExtentImplI* createExtent(KS7StorageC& storage);                                    \
        /* Rows flagged MAP_OWN_ACCESS: the record access after the frame's checks. */             \
        static void add(KS7StorageC& storage, Entity& entity);                                     \
        static d_ObjectC* find(KS7StorageC& storage, const ObjectIdC& id);                          \
        static void update(KS7StorageC& storage, Entity& entity);                                  \
        static void delByKey(KS7StorageC& storage, const ObjectIdC& id);                            \
        /* Rows flagged MAP_BLOB: frees the variable-length member that writeRecord allocated. */ \
        static void releaseWritten(Record& record);                                                 \
        /* Rows flagged MAP_BEFORE_STORE: the step between writeRecord and the store call. */       \
        static void beforeStore(KS7StorageC& storage, Entity& entity, Record& record);             \
        /* Rows flagged MAP_OWN_MAPPER: the mapper of the class. */                                 \
        static ClassMapperI* makeMapper(KS7StorageC& storage);                                     \
    };
ODM_KS7_MAPPER_TABLE(ODM_KS7_X_ROW)
#undef ODM_KS7_X_ROW

template <uint32_t ClassId>
class KS7MapperC : public ClassMapperI {
public:
    using RowT = KS7MapperRowT<ClassId>;
    using EntityT = typename RowT::EntityT;
    using RecordT = typename RowT::RecordT;
    static constexpr uint32_t LOCK_TIMEOUT = 30000;

    explicit KS7MapperC(KS7StorageC& storage) : m_oStorage(storage) {}

    int32_t reservePrimaryKeys(uint32_t count) override {
        if constexpr ((RowT::FLAGS & MAP_NO_KEYS) != 0) notImplemented(__LINE__);
        checkWritable();
        // The reserve counts in 16 bits; a larger count is refused rather than wrapped.
        if (count > 0xFFFF) raiseError(20003, "", "", RowT::SOURCE, __LINE__);
        m_oStorage.reservePrimaryKeys(static_cast<int32_t>(ClassId), static_cast<uint16_t>(count));
        return 0;
    }
    ObjectIdC getReservedObjectId() override {
        if constexpr ((RowT::FLAGS & MAP_NO_KEYS) != 0) notImplemented(__LINE__);
        checkWritable();
        const uint32_t key = m_oStorage.getReservedPrimaryKey(static_cast<int32_t>(ClassId));
        return codec::objectIdOf(m_oStorage, ClassId, key);
    }
    void releaseReservedKey(ObjectIdC id) override {
        if constexpr ((RowT::FLAGS & MAP_NO_KEYS) != 0) return;
        if (id.getClassId() == ClassId && id.getKey() != 0)
            m_oStorage.releaseReservedPrimaryKey(static_cast<int32_t>(ClassId), id.getKey());
    }

    void Add(d_ObjectC* object) override {
        if constexpr ((RowT::FLAGS & MAP_NO_KEYS) != 0) notImplemented(__LINE__);
        if (!m_oStorage.isWritable() || !object || object->peekOid().getClassId() != ClassId)
            MapperCheckerC::checkAdd("", m_oStorage, ClassId, object);
        if constexpr ((RowT::FLAGS & MAP_OWN_ACCESS) != 0) {
            RowT::add(m_oStorage, entityOf(object));
        } else {
            RecordHolderT record;
            record.owner = RecordHolderT::OwnerT::WRITER;
            RowT::writeRecord(m_oStorage, entityOf(object), record.value);
            if constexpr ((RowT::FLAGS & MAP_BEFORE_STORE) != 0)
                RowT::beforeStore(m_oStorage, entityOf(object), record.value);
            const int32_t rc = KS7_AddRecord(RowT::RECORD_TYPE, handle(), &record.value);
            if (rc == 0) return;
            if constexpr ((RowT::FLAGS & MAP_CONSTRAINT_ADD) != 0)
                KS7ReturnCodeTextC::throwConstraintError(rc, "KS7_Add()", 40001, RowT::SOURCE, __LINE__);
            else
                KS7ReturnCodeTextC::throwError(rc, "KS7_Add()", 40001, RowT::SOURCE, __LINE__, object->peekOid());
        }
    }

    // With the storage mutex made and an id the checker passes, the find goes on at once;
    // anything else takes the lock and the checks first, in a frame of their own.
    d_ObjectC* Find(const ObjectIdC& id) override {
        if (!g_poStorageMutex || id.getClassId() != ClassId || id.isNull() || m_oStorage.getOpenDatabaseHandle() == 0)
            return findChecked(id);
        return findPassed(id);
    }

    void Update(d_ObjectC* object) override {
        MapperCheckerC::checkUpdate("", m_oStorage, ClassId, object);
        if constexpr ((RowT::FLAGS & MAP_OWN_ACCESS) != 0) {
            RowT::update(m_oStorage, entityOf(object));
        } else {
            RecordHolderT record;
            record.owner = RecordHolderT::OwnerT::WRITER;
            RowT::writeRecord(m_oStorage, entityOf(object), record.value);
            if constexpr ((RowT::FLAGS & MAP_BEFORE_STORE) != 0)
                RowT::beforeStore(m_oStorage, entityOf(object), record.value);
            const int32_t rc = KS7_UpdateRecordOfType(RowT::RECORD_TYPE, handle(), &record.value);
            if (rc != 0)
                KS7ReturnCodeTextC::throwError(rc, "KS7_Update()", 40002, RowT::SOURCE, __LINE__,
                                               object->peekOid());
        }
    }

    void DelByKey(ObjectIdC id) override {
        if constexpr ((RowT::FLAGS & MAP_NO_KEYS) != 0) notImplemented(__LINE__);
        MapperCheckerC::checkDelByKey("", m_oStorage, ClassId, id);
        if constexpr ((RowT::FLAGS & MAP_OWN_ACCESS) != 0) {
            RowT::delByKey(m_oStorage, id);
        } else {
            RecordT record{};
            std::memset(static_cast<void*>(&record), 0, sizeof record);
            record.key = id.getKey();
            const int32_t rc = KS7_DelByKeyRecord(RowT::RECORD_TYPE, handle(), &record);
            if (rc != 0)
                KS7ReturnCodeTextC::throwError(rc, "KS7_DelByKey()", 40003, RowT::SOURCE, __LINE__, id);
        }
    }

    void resetState() override {}

    ExtentImplI* createExtentImpl() override {
        ObjectLayerLockC lock(getStorageMutex(), LOCK_TIMEOUT);
        if (ExtentImplI* extent = makeStorageExtent(m_oStorage, ClassId)) return extent;
        return RowT::createExtent(m_oStorage);
    }

    uint32_t getClassId() override { return ClassId; }
    void onTransactionEnd() override {}

private:
    [[noreturn]] static void notImplemented(int line) { raiseError(20001, "", "", RowT::SOURCE, line); }

    // Find under the lock: the checker raises what fails (a find that passes builds none of
    // its texts).
    [[gnu::noinline, gnu::cold]] d_ObjectC* findChecked(const ObjectIdC& id) {
        ObjectLayerLockC lock(getStorageMutex(), LOCK_TIMEOUT);
        if (id.getClassId() != ClassId || id.isNull() || m_oStorage.getOpenDatabaseHandle() == 0)
            MapperCheckerC::checkFind("", m_oStorage, ClassId, id);
        return findPassed(id);
    }
    d_ObjectC* findPassed(const ObjectIdC& id) {
        if constexpr ((RowT::FLAGS & MAP_OWN_ACCESS) != 0) return RowT::find(m_oStorage, id);
        else return findRecord(id);
    }
    void checkWritable() {
        if (!m_oStorage.isWritable()) MapperCheckerC::checkWritable("", m_oStorage);
    }

    // The frame's own find: the cache entry of the record's size, else the store.
    d_ObjectC* findRecord(const ObjectIdC& id) {
        RecordHolderT record;
        if (const KS7StorageCacheEntryC* cached = m_oStorage.getCache().find(id)) {
            if (cached->getSize() != sizeof(RecordT))
                MapperCheckerC::refuseCachedSize(id, RowT::SOURCE, __LINE__, (RowT::FLAGS & MAP_SHORT_CACHE) == 0);
            // The cached copy keeps its members: the entry, not this record, releases them.
            std::memcpy(static_cast<void*>(&record.value), cached->getData(), sizeof(RecordT));
        } else {
            record.value.key = id.getKey();
            if ((RowT::FLAGS & MAP_WORK_DB) && handle() == 0) m_oStorage.selectWorkDatabase();
            if (RowT::FLAGS & MAP_READ_OPTION) KS7_SetReadOption(RowT::RECORD_TYPE, handle(), 0);
            KS7_POSITION position{};
            // The coordinate-system types have their own find (project or work database).
            const uint32_t rc =
                (RowT::FLAGS & MAP_WORK_DB)
                    ? KS7_FindCoordSys(RowT::RECORD_TYPE, handle(), &record.value, &position, RowT::SELECTOR, 1)
                    : KS7_FindRecord(RowT::RECORD_TYPE, handle(), &record.value, &position, RowT::SELECTOR, 1, 0);
            if (rc != 0)
                KS7ReturnCodeTextC::throwError(static_cast<int32_t>(rc), "KS7_Find()", 30002, RowT::SOURCE,
                                               __LINE__, id);
            record.owner = RecordHolderT::OwnerT::STORE;
            record.storeHandle = handle();
        }
        try {
            return RowT::readRecord(m_oStorage, record.value, id);
        } catch (const DbErrorC& e) {
            throw DbErrorC(e);  // a plain database error, whatever kind the reader raised
        }
    }

    // A cleared record; a variable-length member that the writer allocated or the store
    // handed out is released however the operation ends.
    // A copy from the cache owns nothing: its members stay the entry's.
    struct RecordHolderT {
        enum class OwnerT { NONE, WRITER, STORE };
        RecordT value{};
        OwnerT owner = OwnerT::NONE;
        uint16_t storeHandle = 0;
        RecordHolderT() { std::memset(static_cast<void*>(&value), 0, sizeof value); }
        ~RecordHolderT() {
            if constexpr ((RowT::FLAGS & MAP_BLOB) != 0) {
                if (owner == OwnerT::STORE) KS7_FreeBlobOfType(storeHandle, RowT::RECORD_TYPE, &value);
                else if (owner == OwnerT::WRITER) RowT::releaseWritten(value);
            }
        }
        RecordHolderT(const RecordHolderT&) = delete;
        RecordHolderT& operator=(const RecordHolderT&) = delete;
    };

    uint16_t handle() const { return static_cast<uint16_t>(m_oStorage.getProjectHandle()); }
    static EntityT& entityOf(d_ObjectC* object) { return *static_cast<EntityT*>(object); }

    KS7StorageC& m_oStorage;
};

// The mapper maker of a class id from the table, or null for a class without a row.
KS7StorageC::MapperMakerT defaultMapperMaker(uint32_t classId);

}  // namespace ODM
