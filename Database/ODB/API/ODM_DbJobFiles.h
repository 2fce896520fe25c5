// The files of a job database, one at a time: the database's own files (kind 1), its geoid
// and LGRM model files (kind 2), its attachment files (kind 4) and what else the storage
// lists (kind 8). File names are handed out as stored; the enumerator opens none of them.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "ODM_JobFileEnumerator.h"

namespace ODM {

class DbConnectionC;

// One file: its kind and its narrow path (at most 240 bytes).
class DbFileInfoC : public API::BaseC {
public:
    using ImplT = JobFileEnumeratorC::FileInfoC;

    DbFileInfoC() : API::BaseC(new ImplT()) {}
    explicit DbFileInfoC(ImplT* impl) : API::BaseC(impl) {}
    DbFileInfoC(const DbFileInfoC& other) : API::BaseC(other) { SetImpl(new ImplT(*info(other))); }
    // Copies the kind and the whole path buffer.
    DbFileInfoC& operator=(const DbFileInfoC& other) {
        if (&other != this) *info(*this) = *info(other);
        return *this;
    }

    const char* getFileName() const { return info(*this)->m_szFileName; }
    uint8_t getKind() const { return info(*this)->m_ucKind; }

    // The file information behind impl, or null; raises nothing.
    static ImplT* GetImpl(API::ImplObjectC* impl) { return dynamic_cast<ImplT*>(impl); }

private:
    // Every constructor gives the wrapper its file information: no type test.
    static ImplT* info(const DbFileInfoC& w) { return static_cast<ImplT*>(w.impl); }
};

class DbJobFileEnumeratorC : public API::BaseC {
public:
    static constexpr const char* SOURCE = "ODM_DbJobFileEnumerator";

    DbJobFileEnumeratorC();
    explicit DbJobFileEnumeratorC(JobFileEnumeratorC* impl);
    DbJobFileEnumeratorC(const DbJobFileEnumeratorC&) = delete;
    DbJobFileEnumeratorC& operator=(const DbJobFileEnumeratorC&) = delete;

    // 20033 for null, 20034 for a connection another database uses.
    void setConnection(DbConnectionC* connection);
    uint8_t getKindMask() const { return GetImpl()->getFileKinds(); }
    // Starts a walk over the files of the kinds in the mask (tried 1, 2, 4, 8). 20003 for a null
    // name or a connection without storage, 20042 for a name with a path or pattern part,
    // 30016 while the database is open, 20048 inside a transaction (models, attachments).
    bool getFirst(DbFileInfoC& info, const char* databaseName, uint8_t kinds);
    // 20011 when no walk is active (before the first, after the end).
    bool getNext(DbFileInfoC& info);

    JobFileEnumeratorC* GetImpl() const;
};

}  // namespace ODM
