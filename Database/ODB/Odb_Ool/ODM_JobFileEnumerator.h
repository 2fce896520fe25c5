// The files that make up one job database, one at a time: the database's own files as the
// storage names them (kind 1), the job's geoid and LGRM model files (kind 2), its attachment
// files (kind 4) and a further kind the storage may offer (kind 8), walked in that order for
// the kinds of a bit mask.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Bss_Hal/API_Base.h"
#include "ODM_Database.h"
#include "ODM_Storage.h"
#include "ODM_WrapperFactory.h"

namespace ODM {

class d_TransactionC;

class JobFileEnumeratorC : public API::ImplObjectC {
public:
    enum KindT : uint8_t { KIND_DATABASE = 1, KIND_MODELS = 2, KIND_ATTACHMENTS = 4, KIND_RESERVED = 8 };

    // One file: its kind and a NUL-terminated narrow name of at most 240 bytes.
    struct FileInfoC : API::ImplObjectC, DbFileInfoRecordC {
        FileInfoC() = default;
        FileInfoC(const FileInfoC& o) : API::ImplObjectC(), DbFileInfoRecordC(o) {}
        FileInfoC& operator=(const FileInfoC& o) {
            DbFileInfoRecordC::operator=(o);
            return *this;
        }
        ~FileInfoC() override = default;
        API::BaseC* GetApiObject() override { return getOrCreateWrapper(this, WrapperKindT::CORE, WRAP_FILE_INFO); }
        // A bounded copy of the name (at most 240 bytes); null clears it.
        void setFileName(const char* name);
    };

    JobFileEnumeratorC();
    ~JobFileEnumeratorC() override;
    JobFileEnumeratorC(const JobFileEnumeratorC&) = delete;
    JobFileEnumeratorC& operator=(const JobFileEnumeratorC&) = delete;
    API::BaseC* GetApiObject() override {
        return getOrCreateWrapper(this, WrapperKindT::CORE, WRAP_JOB_FILE_ENUMERATOR);
    }

    void setConnection(ConnectionC* connection);
    uint8_t getFileKinds() const { return m_ucKinds; }
    // Starts a walk (ending any earlier one) and fills info with the first file; false when
    // no kind of the mask has one.
    bool open(FileInfoC* info, const char* databaseName, uint8_t kinds);
    // The next file; 20011 when no walk is active.
    bool next(FileInfoC* info);

private:
    struct WalkT;  // the owned transaction, extents and iterators

    bool firstOrNext(uint8_t kind, FileInfoC* info, bool next);
    bool fromStorage(uint8_t kind, FileInfoC* info, bool next);
    bool models(FileInfoC* info, bool next);
    bool attachments(FileInfoC* info, bool next);
    void beginWalkTransaction();
    void openOwnDatabase();
    // Commits the walk's transaction and closes the own database: the kind is exhausted.
    void endKind();
    // Ends a walk resting inside kind 2 or 4 (the own database open).
    void endWalk();

    std::string m_strName;
    ConnectionC* m_poConnection = nullptr;
    d_DatabaseC m_oDatabase;
    StorageI* m_poStorage = nullptr;
    uint8_t m_ucKinds = 1;
    uint8_t m_ucKind = 0;
    bool m_bActive = false;
    bool m_bOpen = false;  // the own database is open
    std::unique_ptr<WalkT> m_poWalk;
};

}  // namespace ODM
