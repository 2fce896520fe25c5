/*
 * Keeps whole databases in process memory and serves them through the storage interface, so the
 * object layer can run without a real store. One shared backend holds records by folder, database
 * name, class id and key, together with a call log, injectable faults and filter predicates;
 * storages, mappers, extents and iterators all work on that state. A storage call as a rule logs
 * itself first, which is also where an injected fault is raised, and then checks its own
 * preconditions. An extent turns a filter and a sort order into a list of keys, an iterator walks
 * that list, and objects are rebuilt by cloning stored records. A storage must be connected before
 * it is opened, and extents need an active transaction.
 */
#include "testsupport/ODM_TestStorage.h"
#include "testsupport/ODM_TestEntities.h"

#include <cstring>
#include <ctime>

#include "ODM_DbError.h"
#include "GMP_Geometry.h"
#include "ODM_Applications.h"
#include "ODM_Entity.h"
#include "ODM_FeatureLinks.h"
#include "ODM_Results.h"
#include "ODM_Points.h"
#include "ODM_FilterBase_EXP.h"
#include "ODM_Iterator.h"
#include "ODM_SortCriterion.h"
#include "ODM_Transaction.h"
#include "ODM_d_Extent_EXP.h"

#include <algorithm>

// The test storage stands below the object layer: its errors name it as their source.
#define ODM_RAISE(code, extra) ::ODM::raiseError((code), (extra), "", "ODM_TestStorage", __LINE__)

namespace ODM::TEST {

// Both constructors raise the count, so a clone kept as a stored record counts just like an object
// the test made itself.
int TestItemC::s_iLive = 0;

// ---------------------------------------------------------------------------------------
// Backend

TestBackendC& TestBackendC::instance() {
    // Built on first use and shared by every storage in the process, so its content carries over
    // from one test to the next until reset() runs.
    static TestBackendC s_oBackend;
    return s_oBackend;
}

// Returns the backend to its starting state. The predicate map is emptied and the three standard
// predicates are put back, so one that a test replaced or added does not survive.
void TestBackendC::reset() {
    m_mapFolders.clear();
    m_vecLog.clear();
    m_vecFaults.clear();
    m_setUnknown.clear();
    m_setNoExtent.clear();
    m_mapPredicates.clear();
    editSelection = nullptr;
    // The feature results of an application (filter 1403, answered false in memory): by the
    // application's key, as the storage selects them.
    m_mapPredicates[1403] = [](const AnyFilterC& f, const d_ObjectC& o) {
        // Keys are compared, not object addresses, because a rebuilt record is a different object
        // from the one the filter was made with. The cast of the filter below relies on type 1403
        // being used by FeatureResParentFilterC alone.
        auto* result = dynamic_cast<const FeatureResultC*>(&o);
        if (!result) return f.meets_condition(&o);  // test classes answer themselves
        return result->getApplication().getKey() ==
                             static_cast<const FeatureResParentFilterC&>(f).getApplication().getKey();
    };
    // The point results of an application (filter 203), likewise.
    m_mapPredicates[203] = [](const AnyFilterC& f, const d_ObjectC& o) {
        auto* result = dynamic_cast<const PointResultC*>(&o);
        if (!result) return f.meets_condition(&o);  // test classes answer themselves
        return result->getApplication().getKey() ==
                             static_cast<const PointResParentFilterC&>(f).getApplication().getKey();
    };
    // The application-type list (filter 101): listed types pass, or with mode 1 (the store's
    // only excluding mode) every other type; an empty list restricts nothing.
    m_mapPredicates[101] = [](const AnyFilterC& f, const d_ObjectC& o) {
        auto* application = dynamic_cast<const ApplicationC*>(&o);
        if (!application) return f.meets_condition(&o);
        const auto& types = static_cast<const ApplTypeFilterC&>(f);
        if (types.getApplTypeCount() == 0) return true;
        bool listed = false;
        for (uint32_t n = 0; n < types.getApplTypeCount() && !listed; ++n)
            listed = types.getApplType(n) == application->getApplType();
        // The mode turns the answer round. With type 3 listed and mode 1, an application of type 3
        // gives true != true and fails, while type 5 gives false != true and passes; with mode 0
        // the two results swap.
        return listed != (types.getModeFlag() == 1);
    };
    // Without this hook sortValueOf() orders by key.
    sortValue = nullptr;
    makeGpsContainers = false;
    gpsContainersMade = 0;
    // The map owns one reference for each geometry that is not null, so these must be released
    // before the entries are cleared.
    for (auto& kv : m_mapGeometries)
        if (kv.second) kv.second->Release();
    m_mapGeometries.clear();
    geometryLoads = 0;
}

// The backend takes its own reference and the caller keeps its own. A null geometry leaves an
// empty slot, which reads the same as a key that was never seeded.
void TestBackendC::seedFeatureGeometry(uint32_t key, GMP::GeometryC* geometry) {
    // The new reference is taken before the old one is released, so seeding the same geometry
    // again under its key cannot drop its last reference in between.
    if (geometry) geometry->AddRef();
    GMP::GeometryC*& slot = m_mapGeometries[key];
    if (slot) slot->Release();
    slot = geometry;
}

// Hands out a borrowed pointer without adding a reference; loadGeometry() adds the one its caller
// receives.
GMP::GeometryC* TestBackendC::featureGeometry(uint32_t key) const {
    auto it = m_mapGeometries.find(key);
    return it == m_mapGeometries.end() ? nullptr : it->second;
}

void TestBackendC::createDatabase(const std::string& folder, const std::string& name) {
    // The index operators create the folder and the database where missing; a database that exists
    // keeps its records.
    m_mapFolders[folder][name];
}

// Looks up with find() so that asking for a name never creates it. The result points at the
// backend's own entry, and writing through it changes the stored database.
TestDatabaseC* TestBackendC::findDatabase(const std::string& folder, const std::string& name) {
    auto f = m_mapFolders.find(folder);
    if (f == m_mapFolders.end()) return nullptr;
    auto d = f->second.find(name);
    return d == f->second.end() ? nullptr : &d->second;
}

// Stores a record directly, with no log entry, fault or transaction check, and creates the
// database if needed. Keys come from one counter per database, so two seeds of different classes
// get consecutive keys, not the same one.
uint32_t TestBackendC::seed(const std::string& folder, const std::string& name,
                            const d_ObjectC& prototype) {
    TestDatabaseC& db = m_mapFolders[folder][name];
    const uint32_t key = db.nextKey++;
    db.records[prototype.getClassId()][key] = makeRecord(prototype);
    return key;
}

// A record is a clone, so later changes to the live object do not reach it. For entities each
// reference is reduced to its object id, so that the record does not hold on to objects loaded by
// a test.
RecordPtrT TestBackendC::makeRecord(const d_ObjectC& object) {
    RecordPtrT record(object.clone());
    if (auto* e = dynamic_cast<EntityBaseC*>(record.get()))
        e->visitReferences([](d_Ref_AnyC& r) { r = d_Ref_AnyC(r.getOid()); });
    return record;
}

// Decides in three steps: a filter list passes when all its members pass, with nested lists
// handled by recursion and an empty list passing; otherwise a predicate registered for the filter
// type answers; otherwise the filter itself does.
bool TestBackendC::passes(const AnyFilterC& filter, const d_ObjectC& object) const {
    const AnyFilterListC* list = dynamic_cast<const AnyFilterListC*>(&filter);
    // Typed filter lists are not AnyFilterListC objects themselves but expose one, which is walked
    // in the same way.
    if (!list)
        if (auto* typed = dynamic_cast<const FilterListMembersI*>(&filter)) list = &typed->memberList();
    if (list) {
        auto& walk = const_cast<AnyFilterListC&>(*list);
        for (AnyFilterC* f = walk.first(); f; f = walk.next())
            if (!passes(*f, object)) return false;
        return true;
    }
    // An entry holding an empty function counts as no predicate, so the filter's own condition is
    // used.
    auto p = m_mapPredicates.find(filter.getFilterType());
    if (p != m_mapPredicates.end() && p->second) return p->second(filter, object);
    return filter.meets_condition(&object);
}

// Counts what is stored at this moment, including records written in a transaction that is still
// open. A missing database or class gives 0.
size_t TestBackendC::recordCount(const std::string& folder, const std::string& name,
                                 uint32_t classId) {
    TestDatabaseC* db = findDatabase(folder, name);
    if (!db) return 0;
    auto it = db->records.find(classId);
    return it == db->records.end() ? 0 : it->second.size();
}

std::vector<std::string> TestBackendC::databaseNames(const std::string& folder) const {
    std::vector<std::string> v;
    auto f = m_mapFolders.find(folder);
    if (f != m_mapFolders.end())
        for (auto& kv : f->second) v.push_back(kv.first);
    return v;
}

// An empty database name matches every database. A positive times is the number of calls that
// fail, a negative one makes the fault permanent, and 0 never fires.
void TestBackendC::injectFault(const std::string& op, const std::string& db, int32_t code, int times) {
    m_vecFaults.push_back({op, db, code, times});
}

// The call is logged before faults are searched, so a failing call still shows in the log. The
// first matching fault in order of injection is raised, at most one per call; with times 2 it
// fires twice and is removed on the second hit.
void TestBackendC::record(const std::string& op, const std::string& db) {
    m_vecLog.push_back(op + "@" + db);
    for (auto it = m_vecFaults.begin(); it != m_vecFaults.end(); ++it) {
        if (it->op == op && (it->db.empty() || it->db == db) && it->times != 0) {
            // Copied out because the erase below destroys the entry before the code is raised.
            const int32_t code = it->code;
            if (it->times > 0 && --it->times == 0) m_vecFaults.erase(it);
            ODM_RAISE(code, "injected fault\n");
        }
    }
}

// ---------------------------------------------------------------------------------------
// Mapper

namespace {
// Only finding, geometry loading and extents do real work here. Key reservation and the
// single-object writes are empty because TestStorageC::commitUnitOfWork() assigns keys and writes
// the records itself.
class TestMapperC : public ClassMapperI, public FeatureGeometryLoaderI {
public:
    // The counter is raised after the log call, so a load stopped by an injected fault is not
    // counted, whereas a load that finds no geometry is.
    GMP::GeometryC* loadGeometry(const ObjectIdC& id) override {
        TestBackendC& b = TestBackendC::instance();
        b.record("loadFeatureGeometry", m_poStorage->label());
        ++b.geometryLoads;
        GMP::GeometryC* g = b.featureGeometry(id.getKey());
        if (g) g->AddRef();  // the caller's reference
        return g;
    }
    TestMapperC(TestStorageC* s, uint32_t cid) : m_poStorage(s), m_ulClassId(cid) {}
    int32_t reservePrimaryKeys(uint32_t) override { return 0; }
    ObjectIdC getReservedObjectId() override { return ObjectIdC(); }
    void releaseReservedKey(ObjectIdC) override {}
    void Add(d_ObjectC*) override {}
    // Each call gives a new object built from the record, and a missing record raises 30002
    // instead of returning null.
    d_ObjectC* Find(const ObjectIdC& id) override {
        TestBackendC::instance().record("Find", m_poStorage->label());
        d_ObjectC* o = m_poStorage->rebuild(id.getClassId(), id.getKey());
        if (!o) ODM_RAISE(30002, "");
        return o;
    }
    void Update(d_ObjectC*) override {}
    void DelByKey(ObjectIdC) override {}
    void resetState() override {}
    ExtentImplI* createExtentImpl() override;
    uint32_t getClassId() override { return m_ulClassId; }

private:
    TestStorageC* m_poStorage;
    uint32_t m_ulClassId;
};
}  // namespace

// ---------------------------------------------------------------------------------------
// Storage

TestStorageC::TestStorageC() = default;

TestStorageC::~TestStorageC() = default;

// With no database open the log name is "-". The name is set only late in open(), so that call is
// logged as "open@-" and a fault for it must name "-" or leave the database empty.
void TestStorageC::call(const char* op) {
    TestBackendC::instance().record(op, m_strDbName.empty() ? std::string("-") : m_strDbName);
}

void TestStorageC::requireConnected() const {
    if (!m_bConnected) ODM_RAISE(20038, "");
}

// Accepts 1 to 96 characters; a null name counts as length 0 and raises the same error.
void TestStorageC::checkName(const char* name) const {
    const size_t n = name ? std::strlen(name) : 0;
    if (n == 0 || n > 96) ODM_RAISE(20042, "");
}

// All checks come before the members change, so a refused connect leaves the earlier connection
// state as it was.
void TestStorageC::connect(const char* address) {
    call("connect");
    if (m_bConnected) ODM_RAISE(20035, "");
    if (!address || !*address) ODM_RAISE(20036, "");
    m_strAddress = address;
    m_bConnected = true;
}

void TestStorageC::disconnect() {
    call("disconnect");
    // Must come before the address is cleared, since close() needs it to find the database whose
    // open transaction it takes back.
    if (m_ulOpenHandle) close();
    m_strAddress.clear();
    m_bConnected = false;
}

// Works in place and needs a buffer of at least 64 bytes: up to 51 characters of the name, an
// underscore, an 11-character stamp such as 0314_092653, and the terminator.
void TestStorageC::makeUniqueName(char* name) {
    call("makeUniqueName");
    requireConnected();
    if (std::strlen(name) > 51) name[51] = '\0';
    std::time_t now = std::time(nullptr);
    std::tm lt{};
    localtime_r(&now, &lt);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%m%d_%H%M%S", &lt);
    std::strcat(name, "_");
    std::strcat(name, stamp);
}

void TestStorageC::copyCodeListByInfo(const DatabaseInfoC& s, const char* sf,
                                      const DatabaseInfoC& t, const char* tf) {
    // Leaves two log entries, this one and that of copyCodeList(), and a fault set on either name
    // stops the call.
    call("copyCodeListByInfo");
    copyCodeList(s.m_szDatabaseName, sf, t.m_szDatabaseName, tf);
}

void TestStorageC::copyCodeList(const char*, const char*, const char*, const char*) {
    call("copyCodeList");
    requireConnected();
}

// Logged under both names as well; the checks on connection, name and duplicates are made by
// createDatabase().
void TestStorageC::createDatabaseFromInfo(DatabaseInfoC& info) {
    call("createDatabaseFromInfo");
    createDatabase(info.m_szDatabaseName);
}

void TestStorageC::createDatabase(const char* name) {
    call("createDatabase");
    requireConnected();
    checkName(name);
    if (TestBackendC::instance().findDatabase(m_strAddress, name)) ODM_RAISE(30014, "");
    TestBackendC::instance().createDatabase(m_strAddress, name);
}

void TestStorageC::removeDatabase(const char* name) {
    call("removeDatabase");
    requireConnected();
    checkName(name);
    if (m_strDbName == name) ODM_RAISE(30016, "");
    if (!TestBackendC::instance().findDatabase(m_strAddress, name)) ODM_RAISE(30015, "");
}

// True only for the database this storage has open itself; one that exists or is open elsewhere
// gives false.
bool TestStorageC::checkDatabase(const char* name) {
    call("checkDatabase");
    return m_ulOpenHandle && m_strDbName == (name ? name : "");
}

// Nothing is stored until every check has passed, so a failed open leaves the storage connected
// and without a database.
void TestStorageC::open(const char* name, int32_t access, DbHandleC** handleSlot) {
    call("open");
    requireConnected();
    if (m_ulOpenHandle) ODM_RAISE(20040, "");
    checkName(name);
    if (!TestBackendC::instance().findDatabase(m_strAddress, name)) ODM_RAISE(30015, "");
    // Shared by all storages, so two open databases never get the same number at the start of a
    // run; it begins above 0 because 0 marks a closed storage.
    static uint32_t s_ulNextHandle = 100;
    m_strDbName = name;
    m_lAccess = access;
    m_ulOpenHandle = s_ulNextHandle++;
    m_oHandle.reset(handleSlot ? *handleSlot : nullptr);
}

void TestStorageC::close() {
    call("close");
    if (!m_ulOpenHandle) ODM_RAISE(20039, "");
    // Closing inside a transaction discards its changes by copying the journal back. This needs
    // the database name, which is therefore cleared last.
    if (m_bTransaction) {
        TestDatabaseC* db = TestBackendC::instance().findDatabase(m_strAddress, m_strDbName);
        if (db) *db = m_oJournal;
        m_bTransaction = false;
    }
    m_ulOpenHandle = 0;
    m_lAccess = 0;
    m_oHandle.reset();
    m_strDbName.clear();
}

// Knows only the name "JOB"; any other name gives a null id. The key is that of the first stored
// job record, or 1 when there is none, so an id comes back even without a record behind it.
ObjectIdC TestStorageC::lookupObject(const char* name) {
    call("lookupObject");
    if (!name || !*name) ODM_RAISE(20028, "");
    TestDatabaseC* db = openDatabase();
    if (std::strcmp(name, "JOB") != 0) return ObjectIdC();
    auto it = db->records.find(CID_JOB);
    uint32_t key = (it == db->records.end() || it->second.empty()) ? 1 : it->second.begin()->first;
    return ObjectIdC(m_oHandle.get(), CID_JOB, key);
}

uint32_t TestStorageC::getSizeOfOpenDatabase(const char*) { call("getSizeOfOpenDatabase"); return 1; }
uint32_t TestStorageC::getSize() { call("getSize"); openDatabase(); return 2; }
uint32_t TestStorageC::getSizeOfDatabase(const char*) { call("getSizeOfDatabase"); return 3; }
uint32_t TestStorageC::getSizeOfCodeList(const char*) { call("getSizeOfCodeList"); return 4; }
bool TestStorageC::getFileOfDatabase(const char* name, DbFileInfoRecordC& info, bool next) {
    call("getFileOfDatabase");
    // Refuses the database this storage has open. The check goes through checkDatabase() and so
    // adds a log entry of its own.
    if (checkDatabase(name)) ODM_RAISE(30016, "");
    TestDatabaseC* db = TestBackendC::instance().findDatabase(m_strAddress, name ? name : "");
    // A call without next starts again at the first file. For two files the calls false, true,
    // true reach index 0, 1 and 2, and the last one returns false.
    m_uFileCursor = next ? m_uFileCursor + 1 : 0;
    if (!db || m_uFileCursor >= db->files.size()) return false;
    info.m_ucKind = 1;
    std::memset(info.m_szFileName, 0, sizeof info.m_szFileName);
    std::strncpy(info.m_szFileName, db->files[m_uFileCursor].c_str(), DbFileInfoRecordC::MAX_FILE_NAME);
    return true;
}

// Takes a snapshot of the folder's names, so a database created during the listing appears only
// after the next first call. An empty folder gives false at once.
bool TestStorageC::getFirstDatabaseInfo(DatabaseInfoC& info) {
    call("getFirstDatabaseInfo");
    requireConnected();
    m_vecInfoNames.clear();
    m_uInfoCursor = 0;
    m_vecInfoNames = TestBackendC::instance().databaseNames(m_strAddress);
    return getNextDatabaseInfo(info);
}

// Leaves info untouched at the end of the list and writes no log entry, so a whole listing shows
// as one call.
bool TestStorageC::getNextDatabaseInfo(DatabaseInfoC& info) {
    if (m_uInfoCursor >= m_vecInfoNames.size()) return false;
    std::strncpy(info.m_szDatabaseName, m_vecInfoNames[m_uInfoCursor++].c_str(), DatabaseInfoC::MAX_DB_NAME);
    return true;
}

void TestStorageC::releaseFolderProjects(bool) { call("releaseFolderProjects"); }
void TestStorageC::createIndexFiles(const DatabaseInfoC&, int32_t) { call("createIndexFiles"); }
void TestStorageC::createGlobalIndexFiles(int32_t) { call("createGlobalIndexFiles"); }

// The flag value is ignored. Only with check set does the call require a connection and no open
// database.
void TestStorageC::setEngineFlag(int32_t, bool check) {
    call("setEngineFlag");
    if (check) {
        requireConnected();
        if (m_ulOpenHandle) ODM_RAISE(20040, "");
    }
}

// An unknown class is reported by a null result, not an error. The mapper keeps a pointer to this
// storage and must go back through releaseClassMapper(), which deletes it, before the storage
// ends.
ClassMapperI* TestStorageC::createClassMapper(uint32_t classId) {
    call("createClassMapper");
    openDatabase();
    if (TestBackendC::instance().unknownClasses().count(classId)) return nullptr;
    return new TestMapperC(this, classId);
}

void TestStorageC::releaseClassMapper(ClassMapperI* mapper) {
    call("releaseClassMapper");
    delete mapper;
}

// The two log names let a test tell the modes apart. The read-only mode needs just an open
// database and takes no journal, so a commit after it alone raises 20050.
void TestStorageC::beginTransaction(uint8_t allowDirtyReadOnly) {
    call(allowDirtyReadOnly ? "beginTransaction(1)" : "beginTransaction(0)");
    TestDatabaseC* db = openDatabase();
    if (allowDirtyReadOnly) return;
    // A second begin on the same thread joins the running transaction: the journal stays as it was
    // and a single commit ends both. Another thread gets 20048.
    if (m_bTransaction) {
        if (m_ulTransactionThread != currentThreadId()) ODM_RAISE(20048, "");
        return;
    }
    // The journal is a copy of the whole database entry, key counter included, so an abort also
    // gives back the keys used since. Writes put new records into the map and do not alter stored
    // ones, which keeps the journal's records intact.
    m_oJournal = *db;
    m_bTransaction = true;
    m_ulTransactionThread = currentThreadId();
}

// Changes are already in the database when they are written, so committing only has to drop the
// journal.
void TestStorageC::commitTransaction() {
    call("commitTransaction");
    if (!m_bTransaction) ODM_RAISE(20050, "");
    m_bTransaction = false;
    m_oJournal = TestDatabaseC();
}

// Without a transaction this does nothing, whereas commitTransaction() raises an error in that
// case.
void TestStorageC::abortTransaction() {
    call("abortTransaction");
    if (!m_bTransaction) return;
    if (TestDatabaseC* db = TestBackendC::instance().findDatabase(m_strAddress, m_strDbName))
        *db = m_oJournal;
    m_bTransaction = false;
    m_oJournal = TestDatabaseC();
}

// Makes the present state the new point of return and keeps the transaction open; a later abort
// goes back only to here.
void TestStorageC::checkpointTransaction() {
    call("checkpointTransaction");
    if (!m_bTransaction) ODM_RAISE(20047, "");
    m_oJournal = *openDatabase();
}

void TestStorageC::preCommit() { call("preCommit"); }

// Writes new objects, then changed ones, then deletions, so an object that is both changed and
// deleted ends up deleted. The records are visible at once and stay reversible through the journal
// until the transaction ends.
void TestStorageC::commitUnitOfWork(UnitOfWorkC* unit, uint8_t trackChanges) {
    call("commitUnitOfWork");
    TestDatabaseC* db = openDatabase();
    if (!m_bTransaction) ODM_RAISE(20047, "");
    if (!unit) ODM_RAISE(20003, "");
    // Every new object gets its key before any object is converted to its record, so a
    // reference to a new object written later in the unit finds its key (as the storage
    // adapter reserves the keys of a unit first).
    for (d_ObjectC* o : unit->m_vecNew)
        if (o) o->setOid(ObjectIdC(m_oHandle.get(), o->getClassId(), db->nextKey++));
    // An object is marked clean only after its record is in place, so an error on the way leaves
    // it unmarked.
    for (d_ObjectC* o : unit->m_vecNew) {
        if (!o) continue;
        o->prepareReferences();
        db->records[o->getClassId()][o->peekOid().getKey()] = TestBackendC::makeRecord(*o);
        o->markClean();
        if (trackChanges) unit->m_vecWrittenNew.push_back(o->getOid());
    }
    // A changed object keeps its key, and its new record replaces the old one under it.
    for (d_ObjectC* o : unit->m_vecChanged) {
        if (!o) continue;
        o->prepareReferences();
        db->records[o->getClassId()][o->peekOid().getKey()] = TestBackendC::makeRecord(*o);
        o->markClean();
        if (trackChanges) unit->m_vecWrittenChanged.push_back(o->getOid());
    }
    // May be null when no object-layer transaction is running; then the records are still deleted
    // and only the clearing of loaded references is left out.
    d_TransactionC* t = d_TransactionC::current();
    for (const ObjectIdC& id : unit->m_vecDeleted) {
        db->records[id.getClassId()].erase(id.getKey());
        if (trackChanges) unit->m_vecWrittenDeleted.push_back(id);
        // Loaded objects drop their references to the deleted object.
        if (t) t->clearReferencesTo(d_Ref_AnyC(id));
    }
}

// Returns to the journal, that is to the state at the begin or the last checkpoint. The
// transaction stays open, and the unit itself is only checked for null, not changed.
void TestStorageC::rollbackUnitOfWork(UnitOfWorkC* unit, uint8_t) {
    call("rollbackUnitOfWork");
    TestDatabaseC* db = openDatabase();
    if (!m_bTransaction) ODM_RAISE(20047, "");
    if (!unit) ODM_RAISE(20003, "");
    *db = m_oJournal;
}

// Only SecurityLevel has an effect, with HIGH or MEDIUM as its values and 20007 for others. Other
// names and a null value are ignored without an error.
void TestStorageC::setParameter(const char16_t* name, const char16_t* value) {
    call("setParameter");
    if (name && std::u16string(name) == u"SecurityLevel" && value) {
        std::u16string v(value);
        if (v != u"HIGH" && v != u"MEDIUM") ODM_RAISE(20007, "");
        m_wstrSecurity = v;
    }
}

const char16_t* TestStorageC::getParameter(const char16_t*) {
    call("getParameter");
    // Points into the member string, so the result holds only until the level is set again.
    return m_wstrSecurity.c_str();
}

void TestStorageC::closeAllProjectFiles() { call("closeAllProjectFiles"); }

// A null result means that the storage makes no container of its own. The counter shows a test how
// many were made.
GPSMeasDataContainerC* TestStorageC::newGpsMeasDataContainer(const SDI::GPSMeasDataImplC* data) {
    call("newGpsMeasDataContainer");
    auto& b = TestBackendC::instance();
    if (!b.makeGpsContainers) return nullptr;
    ++b.gpsContainersMade;
    return new TestGpsContainerC(data);
}

// The common gate for work on records. It raises 20039 when nothing is open and also when the
// backend no longer has the database, for example after a reset() while a storage was still open.
TestDatabaseC* TestStorageC::openDatabase() {
    if (!m_ulOpenHandle) ODM_RAISE(20039, "");
    TestDatabaseC* db = TestBackendC::instance().findDatabase(m_strAddress, m_strDbName);
    if (!db) ODM_RAISE(20039, "");
    return db;
}

// The caller owns the result and frees it with d_ObjectC::destroy(). Being a clone, it can be
// changed without touching the record, and its id carries this storage's own handle. A missing
// class or key gives null.
d_ObjectC* TestStorageC::rebuild(uint32_t classId, uint32_t key) {
    TestDatabaseC* db = openDatabase();
    auto c = db->records.find(classId);
    if (c == db->records.end()) return nullptr;
    auto r = c->second.find(key);
    if (r == c->second.end() || !r->second) return nullptr;
    d_ObjectC* o = r->second->clone();
    if (o) o->takeStoredId(ObjectIdC(m_oHandle.get(), classId, key));
    return o;
}

// Asks the object layer's current transaction, not m_bTransaction, so reading also works when the
// storage was begun read-only and has no journal.
void TestStorageC::requireActiveTransaction() const {
    d_TransactionC* t = d_TransactionC::current();
    if (!t || !t->isActive()) ODM_RAISE(20047, "Can only be called from within an active transaction.\n");
}

// ---------------------------------------------------------------------------------------
// Extents and iterators over the records of one class

namespace {

// Kind 0 or an unset hook gives the key as a double, so a list without a criterion comes out in
// key order.
SortValueT sortValueOf(const d_ObjectC& o, uint32_t kind) {
    auto& f = TestBackendC::instance().sortValue;
    return (f && kind != 0) ? f(o, kind) : SortValueT(static_cast<double>(o.peekOid().getKey()));
}

// A null criterion gives kind 0 and direction 0, which is ascending key order.
struct OrderT {
    uint32_t kind = 0, direction = 0;
    explicit OrderT(const AnySortCriterionC* c = nullptr) {
        if (c) {
            kind = c->getSortKind();
            direction = c->getDirection();
        }
    }
    bool operator==(const OrderT& o) const { return kind == o.kind && direction == o.direction; }
};

// Holds a fixed list of keys, so records stored after the selection do not appear. A clone copies
// the position too and then moves independently.
class TestIteratorImplC : public IteratorImplI {
public:
    TestIteratorImplC(TestStorageC* s, uint32_t cid, std::vector<uint32_t> keys, OrderT order)
        : m_poStorage(s), m_ulClassId(cid), m_vecKeys(std::move(keys)), m_oOrder(order),
          m_oHandle(s->getDbHandle()) {}
    IteratorImplI* clone() override { return new TestIteratorImplC(*this); }
    void reset(int32_t position) override {
        m_poStorage->requireActiveTransaction();
        // Position 1 starts at the last key. On an empty list that gives -1 and otherwise 0, and
        // not_done() is false for both.
        m_lPos = position == 1 ? static_cast<int64_t>(m_vecKeys.size()) - 1 : 0;
    }
    bool not_done() override { return m_lPos >= 0 && m_lPos < static_cast<int64_t>(m_vecKeys.size()); }
    void advance() override {
        m_poStorage->requireActiveTransaction();
        // Once the position has left the list, neither direction moves it. With three keys,
        // advancing from index 2 gives 3, and stepBack() then does nothing until reset() or a
        // successful find().
        if (not_done()) ++m_lPos;
    }
    void stepBack() override {
        m_poStorage->requireActiveTransaction();
        if (not_done()) --m_lPos;
    }
    void get_element(d_Ref_AnyC& element) override {
        // Builds the reference from the key alone without reading the record; past the end the
        // caller's element stays unchanged.
        if (not_done()) element = d_Ref_AnyC(ObjectIdC(m_oHandle.get(), m_ulClassId, m_vecKeys[m_lPos]));
    }

    TestStorageC* m_poStorage;
    uint32_t m_ulClassId;
    std::vector<uint32_t> m_vecKeys;
    OrderT m_oOrder;
    DbHandleHoldC m_oHandle;
    int64_t m_lPos = 0;
};

// Every query goes through selection(), so filters, order, the transaction check and the edit hook
// apply in the same way to counting, testing and iterating.
class TestExtentImplC : public ExtentImplI {
public:
    TestExtentImplC(TestStorageC* s, uint32_t cid) : m_poStorage(s), m_ulClassId(cid) {}
    ExtentImplI* clone() override { return new TestExtentImplC(*this); }
    uint32_t cardinality() override {
        TestBackendC::instance().record("cardinality", m_poStorage->label());
        return static_cast<uint32_t>(selection(nullptr, OrderT()).size());
    }
    // Shows in the log as a cardinality call, and a fault set on that name reaches it.
    bool is_empty() override { return cardinality() == 0; }
    void select(const AnySortCriterionC* c, IteratorImplI** result) override { select(nullptr, c, result, nullptr); }
    d_Ref_AnyC select_element(const AnyFilterC* f, const AnySortCriterionC* c, StorageHookI*) override {
        auto keys = selection(f, OrderT(c));
        if (keys.empty()) return d_Ref_AnyC();
        return d_Ref_AnyC(ObjectIdC(m_poStorage->getDbHandle(), m_ulClassId, keys.front()));
    }
    bool exists_element(const AnyFilterC* f, const AnySortCriterionC* c, StorageHookI*) override {
        return !selection(f, OrderT(c)).empty();
    }
    void select(const AnyFilterC* f, const AnySortCriterionC* c, IteratorImplI** result, StorageHookI*) override {
        TestBackendC::instance().record("select", m_poStorage->label());
        *result = new TestIteratorImplC(m_poStorage, m_ulClassId, selection(f, OrderT(c)), OrderT(c));
    }
    // Searches only the keys the iterator already has, so its earlier filter still holds. Mode 6
    // looks for the object's own key; other modes take the first equal sort value, so looking for
    // 7 in 5, 7, 7 stops at index 1.
    bool find(IteratorImplI* iterator, const d_ObjectC* object, const AnySortCriterionC* c, int32_t mode) override {
        TestBackendC::instance().record("find", m_poStorage->label());
        m_poStorage->requireActiveTransaction();
        auto* it = dynamic_cast<TestIteratorImplC*>(iterator);
        if (!it || !object) return false;
        const OrderT order(c);
        std::vector<uint32_t> keys = it->m_vecKeys;
        // Sorting is done on a copy, and the iterator takes over list, order and position only on
        // a hit; a failed search leaves it where it was.
        if (!(order == it->m_oOrder)) sortKeys(keys, order);
        const SortValueT wanted = sortValueOf(*object, order.kind);
        for (size_t i = 0; i < keys.size(); ++i) {
            d_ObjectC* o = m_poStorage->rebuild(m_ulClassId, keys[i]);
            const bool hit = o && (mode == 6 ? keys[i] == object->peekOid().getKey()
                                             : sortValueOf(*o, order.kind) == wanted);
            d_ObjectC::destroy(o);
            if (hit) {
                it->m_vecKeys = keys;
                it->m_oOrder = order;
                it->m_lPos = static_cast<int64_t>(i);
                return true;
            }
        }
        return false;
    }
    uint32_t count(const AnyFilterC* f, const AnySortCriterionC* c, StorageHookI*) override {
        return static_cast<uint32_t>(selection(f, OrderT(c)).size());
    }

private:
    void sortKeys(std::vector<uint32_t>& keys, const OrderT& order) {
        std::vector<std::pair<SortValueT, uint32_t>> v;
        for (uint32_t k : keys) {
            d_ObjectC* o = m_poStorage->rebuild(m_ulClassId, k);
            SortValueT value = 0.0;
            try {
                if (o) value = sortValueOf(*o, order.kind);
            } catch (...) {
                // The object is held by a plain pointer, so it must be destroyed here when the
                // sort hook throws.
                d_ObjectC::destroy(o);
                throw;
            }
            d_ObjectC::destroy(o);
            v.emplace_back(value, k);
        }
        // Pairs compare by value and then by key, so equal values come in key order. Descending
        // reverses the whole list, ties included: keys 1, 2, 3 with values 5, 5, 7 become 3, 2, 1.
        std::stable_sort(v.begin(), v.end());
        if (order.direction == 1) std::reverse(v.begin(), v.end());
        keys.clear();
        for (auto& p : v) keys.push_back(p.second);
    }
    std::vector<uint32_t> selection(const AnyFilterC* f, const OrderT& order) {
        m_poStorage->requireActiveTransaction();
        TestDatabaseC* db = m_poStorage->openDatabase();
        std::vector<uint32_t> keys;
        auto c = db->records.find(m_ulClassId);
        if (c != db->records.end())
            for (auto& kv : c->second) {
                // Objects are rebuilt for the filter only when there is one; each is destroyed
                // before the next, also when the filter throws.
                if (f) {
                    d_ObjectC* o = m_poStorage->rebuild(m_ulClassId, kv.first);
                    bool pass = false;
                    try {
                        pass = o && TestBackendC::instance().passes(*f, *o);
                    } catch (...) {
                        d_ObjectC::destroy(o);
                        throw;
                    }
                    d_ObjectC::destroy(o);
                    if (!pass) continue;
                }
                keys.push_back(kv.first);
            }
        sortKeys(keys, order);
        // Runs after filtering and sorting, so whatever a test does to the list here is exactly
        // what the caller gets.
        if (const auto& edit = TestBackendC::instance().editSelection) edit(m_ulClassId, keys);
        return keys;
    }
    TestStorageC* m_poStorage;
    uint32_t m_ulClassId;
};

}  // namespace

// Null tells the caller that the class has no extent: abstract points, the job, and classes a test
// has marked so.
ExtentImplI* TestMapperC::createExtentImpl() {
    if (m_ulClassId == CID_ABSTRACT_POINT || m_ulClassId == CID_JOB ||
        TestBackendC::instance().noExtentClasses().count(m_ulClassId))
        return nullptr;
    return new TestExtentImplC(m_poStorage, m_ulClassId);
}

// ---------------------------------------------------------------------------------------

bool TestStorageFactoryC::registerFactory() {
    return StorageFactoryRegistryC::getInstance()->addFactory(DEFAULT_STORAGE_NAME, this);
}

bool TestStorageFactoryC::unregisterFactory() {
    // The check avoids asking for the registry during teardown when none exists; the result is
    // true either way.
    if (StorageFactoryRegistryC::hasInstance())
        StorageFactoryRegistryC::getInstance()->removeFactory(DEFAULT_STORAGE_NAME);
    return true;
}

// The reset comes first so that storages made through the factory start on an empty backend with
// the standard predicates in place.
TestStorageEnvC::TestStorageEnvC() {
    TestBackendC::instance().reset();
    m_oFactory.registerFactory();
}

TestStorageEnvC::~TestStorageEnvC() {
    // Taken out of the registry before the backend is emptied, the reverse of the setup order.
    m_oFactory.unregisterFactory();
    TestBackendC::instance().reset();
}

TestDbC::TestDbC(const char* name, bool create) {
    // Done directly on the backend, so it leaves no log entry. Without create the database must
    // already exist in folder "mem", for instance through seed(), or the storage's open() raises
    // 30015.
    if (create) TestBackendC::instance().createDatabase("mem", name);
    connection.selectStorage(nullptr);
    connection.connect("mem");
    database = new d_DatabaseC(name);
    database->setConnection(&connection);
    database->open(name, 1);
}

// Deleted in the destructor body, while the connection member it was given a pointer to still
// exists.
TestDbC::~TestDbC() { delete database; }

}  // namespace ODM::TEST
