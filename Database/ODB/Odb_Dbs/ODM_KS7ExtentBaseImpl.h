// The extent frame of the record-store storage: what every storage extent shares (the
// database and project handles, the storage lock and transaction check around each
// operation, the operations built on opening an iterator, and the store errors). Each
// entity's extent adds copying, counting, finding, opening an iterator and its key map.
#pragma once

#include <cstdint>
#include <string>

#include "ODM_KS7IteratorBaseImpl.h"
#include "ODM_d_Extent_EXP.h"

namespace ODM {

class KS7ExtentBaseImplC : public ExtentImplI {
public:
    static constexpr const char* SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7ExtentBaseImpl";
    static constexpr uint32_t LOCK_TIMEOUT = 30000;

    KS7ExtentBaseImplC(DbHandleC* handle, uint16_t projectHandle)
        : m_oHandle(handle), m_usProjectHandle(projectHandle) {}
    KS7ExtentBaseImplC(const KS7ExtentBaseImplC&) = default;
    KS7ExtentBaseImplC& operator=(const KS7ExtentBaseImplC&) = delete;
    ~KS7ExtentBaseImplC() override = default;

    // The fallback: the elements an unfiltered iterator visits.
    uint32_t cardinality() override;
    bool is_empty() override { return cardinality() == 0; }
    // An iterator over all elements in the criterion's order (no filter, no hook).
    void create_iterator(const AnySortCriterionC* criterion, IteratorImplI** result);
    void select(const AnySortCriterionC* criterion, IteratorImplI** result) override {
        create_iterator(criterion, result);
    }
    d_Ref_AnyC select_element(const AnyFilterC* filter, const AnySortCriterionC* criterion,
                              StorageHookI* hook) override;
    bool exists_element(const AnyFilterC* filter, const AnySortCriterionC* criterion, StorageHookI* hook) override;
    void select(const AnyFilterC* filter, const AnySortCriterionC* criterion, IteratorImplI** result,
                StorageHookI* hook) override;
    uint32_t count(const AnyFilterC* filter, const AnySortCriterionC* criterion, StorageHookI* hook) override;

    // A new iterator implementation standing on the first element of the sort order.
    virtual void openIterator(const AnyFilterC* filter, const AnySortCriterionC* criterion, IteratorImplI** result,
                              StorageHookI* hook) = 0;

    DbHandleC* getDbHandle() const { return m_oHandle.get(); }
    uint16_t getProjectHandle() const { return m_usProjectHandle; }

protected:
    void checkTransaction(const char* source, uint32_t line) const {
        checkStorageTransaction(m_oHandle.get(), source, line);
    }
    // The number of records of a record type in the job (a store failure raises with the
    // default code 30000 naming the source).
    uint32_t countRecords(int32_t recordType, const char* source, uint32_t line) const;
    // A store error of the extent: the message, then the reading-access sentence.
    [[noreturn]] static void storeError(int32_t code, const std::string& message, uint32_t line);

private:
    KS7DbHandleRefC m_oHandle;
    uint16_t m_usProjectHandle;
};

}  // namespace ODM
