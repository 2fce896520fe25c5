#include "ODM_JobFileEnumerator.h"

#include <cstring>
#include <exception>
#include <string_view>

#include "Bss_Dbg/BSS_DBG_LogFile.h"
#include "ODM_DbError.h"
#include "ODM_ErrorSources.h"
#include "ODM_GeodeticModels.h"
#include "ODM_Stations.h"
#include "ODM_Transaction.h"
#include "ODM_d_Extent_EXP.h"

namespace ODM {

void JobFileEnumeratorC::FileInfoC::setFileName(const char* name) {
    std::memset(m_szFileName, 0, sizeof m_szFileName);
    if (name) std::memcpy(m_szFileName, name, strnlen(name, MAX_FILE_NAME));
}

// Created on first need and kept between walks, so that later walks reuse the iterators.
struct JobFileEnumeratorC::WalkT {
    d_TransactionC transaction;
    std::unique_ptr<d_ExtentC<GeoidModelC>> geoids;
    std::unique_ptr<d_ExtentC<LGRMModelC>> lgrms;
    std::unique_ptr<d_ExtentC<JobAttachmentC>> attachments;
    d_IteratorC<d_RefC<GeoidModelC>> geoidIt;
    d_IteratorC<d_RefC<LGRMModelC>> lgrmIt;
    d_IteratorC<d_RefC<JobAttachmentC>> attachmentIt;
};

JobFileEnumeratorC::JobFileEnumeratorC() = default;

namespace {
BSS::DBG::DbgLogFileC& enumeratorLog() {
    static BSS::DBG::DbgLogFileC* s_poLog = new BSS::DBG::DbgLogFileC("ODM_JobFileEnumerator");
    return *s_poLog;
}

// Runs one step of the destructor: what it raises is logged, never passed on.
template <class F>
void loggedStep(const char* step, F&& f) noexcept {
    try {
        f();
    } catch (const DbErrorC& e) {
        enumeratorLog().Log("JobFileEnumeratorC::~JobFileEnumeratorC: %s failed with %d: %s\n", step, e.getCode(),
                            e.getText().c_str());
    } catch (const std::exception& e) {
        enumeratorLog().Log("JobFileEnumeratorC::~JobFileEnumeratorC: %s failed: %s\n", step, e.what());
    } catch (...) {
        enumeratorLog().Log("JobFileEnumeratorC::~JobFileEnumeratorC: %s failed\n", step);
    }
}
}  // namespace

// Ends a walk that rests inside the models or attachments (its transaction committed, its
// database closed); a failure is logged and the database still closed.
JobFileEnumeratorC::~JobFileEnumeratorC() {
    loggedStep("ending the walk", [this] { endWalk(); });
    m_poWalk.reset();
    if (m_bOpen) {
        m_bOpen = false;
        loggedStep("closing the database", [this] { m_oDatabase.close(); });
    }
}

void JobFileEnumeratorC::setConnection(ConnectionC* connection) {
    m_poConnection = connection;
    m_oDatabase.setConnection(connection);
}

bool JobFileEnumeratorC::open(FileInfoC* info, const char* databaseName, uint8_t kinds) {
    if (!databaseName) ODM_RAISE_FROM(JOB_FILE_ENUMERATOR, 20003, "Nullpointer to database name.\n");
    // A walk resting inside kind 2 or 4 holds the database open; it ends first, so that the
    // new walk neither finds that database open nor walks it for another name.
    endWalk();
    m_strName = databaseName;
    m_poStorage = m_poConnection ? m_poConnection->getStorage() : nullptr;
    if (!m_poStorage) ODM_RAISE_FROM(JOB_FILE_ENUMERATOR, 20003, "Nullpointer to storage.\n");
    // The name comes from outside and becomes the storage's "<name>.*" listing: a name that
    // reaches another folder or widens the pattern is refused before anything is listed.
    const std::string_view name(databaseName);
    if (name.find_first_of("/\\*?") != std::string_view::npos || name.find("..") != std::string_view::npos)
        ODM_RAISE_FROM(JOB_FILE_ENUMERATOR, 20042, std::string("Invalid database name: '") + databaseName + "'\n");
    if (m_poStorage->checkDatabase(databaseName))
        ODM_RAISE_FROM(JOB_FILE_ENUMERATOR, 30016, std::string("Database is already open: '") + databaseName + "'\n");
    m_ucKinds = kinds;
    for (uint8_t kind : {KIND_DATABASE, KIND_MODELS, KIND_ATTACHMENTS, KIND_RESERVED})
        if (firstOrNext(kind, info, false)) {
            m_ucKind = kind;
            m_bActive = true;
            return true;
        }
    return false;
}

bool JobFileEnumeratorC::next(FileInfoC* info) {
    if (!m_bActive) ODM_RAISE_FROM(JOB_FILE_ENUMERATOR, 20011, "The JobFileEnumerator is not active.\n");
    m_bActive = false;
    if (firstOrNext(m_ucKind, info, true)) {
        m_bActive = true;
        return true;
    }
    for (uint8_t kind = static_cast<uint8_t>(m_ucKind << 1); kind != 0 && kind <= KIND_RESERVED;
         kind = static_cast<uint8_t>(kind << 1))
        if (firstOrNext(kind, info, false)) {
            m_ucKind = kind;
            m_bActive = true;
            return true;
        }
    m_ucKind = 0;
    return false;
}

bool JobFileEnumeratorC::firstOrNext(uint8_t kind, FileInfoC* info, bool next) {
    if (!(m_ucKinds & kind)) return false;
    switch (kind) {
    case KIND_DATABASE:
    case KIND_RESERVED: return fromStorage(kind, info, next);
    case KIND_MODELS: return models(info, next);
    case KIND_ATTACHMENTS: return attachments(info, next);
    default: return false;
    }
}

bool JobFileEnumeratorC::fromStorage(uint8_t kind, FileInfoC* info, bool next) {
    if (!m_poStorage) ODM_RAISE_FROM(JOB_FILE_ENUMERATOR, 20003, "Nullpointer to storage.\n");
    if (!info) ODM_RAISE_FROM(JOB_FILE_ENUMERATOR, 20003, "");
    return kind == KIND_DATABASE ? m_poStorage->getFileOfDatabase(m_strName.c_str(), *info, next)
                                 : m_poStorage->queryReserved(m_strName.c_str(), *info, next);
}

void JobFileEnumeratorC::beginWalkTransaction() {
    if (!m_poWalk) m_poWalk = std::make_unique<WalkT>();
    if (!m_poWalk->transaction.isActive()) m_poWalk->transaction.begin(false, true);
}

void JobFileEnumeratorC::openOwnDatabase() {
    if (m_bOpen) return;
    m_oDatabase.open(m_strName.c_str(), 1);
    m_bOpen = true;
}

void JobFileEnumeratorC::endKind() {
    if (m_poWalk && m_poWalk->transaction.isActive()) m_poWalk->transaction.commit();
    if (m_bOpen) {
        m_bOpen = false;
        m_oDatabase.close();
    }
}

void JobFileEnumeratorC::endWalk() {
    m_bActive = false;
    m_ucKind = 0;
    endKind();
}

namespace {

// Selects all objects into the iterator on the first use, else puts it back to its start.
template <class T>
void startIterator(std::unique_ptr<d_ExtentC<T>>& extent, d_IteratorC<d_RefC<T>>& iterator, d_DatabaseC& db) {
    if (!extent) {
        extent = std::make_unique<d_ExtentC<T>>(&db, true);
        extent->select(static_cast<const SortCriterionC<T>*>(nullptr), iterator);
    } else {
        iterator.reset();
    }
}

// The next model with a file name; models without one are passed over.
template <class T>
bool nextModelFile(d_IteratorC<d_RefC<T>>& iterator, JobFileEnumeratorC::FileInfoC* info) {
    for (; iterator.not_done(); iterator.advance()) {
        const d_RefC<T> model = iterator.get_element();
        if (model.is_null() || !*model->getFileName()) continue;
        info->setFileName(model->getFileName());
        info->m_ucKind = JobFileEnumeratorC::KIND_MODELS;
        iterator.advance();
        return true;
    }
    return false;
}

}  // namespace

bool JobFileEnumeratorC::models(FileInfoC* info, bool next) {
    if (!info) ODM_RAISE_FROM(JOB_FILE_ENUMERATOR, 20003, "");
    beginWalkTransaction();
    WalkT& w = *m_poWalk;
    if (!next) {
        openOwnDatabase();
        startIterator(w.geoids, w.geoidIt, m_oDatabase);
        startIterator(w.lgrms, w.lgrmIt, m_oDatabase);
    }
    if (nextModelFile(w.geoidIt, info) || nextModelFile(w.lgrmIt, info)) {
        w.transaction.commit();
        return true;
    }
    endKind();
    return false;
}

bool JobFileEnumeratorC::attachments(FileInfoC* info, bool next) {
    if (!info) ODM_RAISE_FROM(JOB_FILE_ENUMERATOR, 20003, "");
    beginWalkTransaction();
    WalkT& w = *m_poWalk;
    if (!next) {
        openOwnDatabase();
        startIterator(w.attachments, w.attachmentIt, m_oDatabase);
    }
    for (; w.attachmentIt.not_done(); w.attachmentIt.advance()) {
        const d_RefC<JobAttachmentC> a = w.attachmentIt.get_element();
        if (a.is_null()) continue;
        const uint32_t type = a->getFirstValue();
        // A type-1 attachment without a file name is passed over, like a model without one,
        // rather than handed out under the previous file's name.
        if (type == 1 && !*a->getText()) continue;
        if (type != 1 && type != 2) continue;
        info->setFileName(type == 1 ? a->getText() : nullptr);
        info->m_ucKind = KIND_ATTACHMENTS;
        w.attachmentIt.advance();
        w.transaction.commit();
        return true;
    }
    endKind();
    return false;
}

bool ConnectionC::walkJobFiles(const char* name) {
    // Only a connected storage has an address to connect the second one to.
    connectedStorage();
    ConnectionC temporary;
    temporary.m_poFactory = m_poFactory;
    temporary.connect(getAddress());
    JobFileEnumeratorC walk;
    walk.setConnection(&temporary);
    JobFileEnumeratorC::FileInfoC info;
    if (!walk.open(&info, name, JobFileEnumeratorC::KIND_DATABASE)) return false;
    walk.next(&info);
    return true;
}

}  // namespace ODM
