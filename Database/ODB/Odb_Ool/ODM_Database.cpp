/*
 * Connects database objects to exchangeable storage back ends. A connection picks a factory by
 * name, lets it create one storage object and owns that object; a database borrows the pointer
 * between open and close and forwards its work to it. Connection and database point at each other,
 * so each clears the other's link when it goes away. Every database also has a reference-counted
 * handle in a process-wide registry, keyed by the object's address, which records its state. The
 * usual order is selectStorage, connect, setConnection, open, close, disconnect.
 */
#include "ODM_Database.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ODM_DbError.h"
#include "ODM_ErrorSources.h"
#include "ODM_Storage.h"
#include "ODM_WrapperFactory.h"

namespace ODM {

// ---------------------------------------------------------------------------------------
// Database information and events

namespace {
// While this is null, new info objects get a layout flag of 0.
DatabaseInfoC::LayoutFlagSourceT s_pfnLayoutFlag = nullptr;
}

void DatabaseInfoC::setLayoutFlagSource(LayoutFlagSourceT f) { s_pfnLayoutFlag = f; }

DatabaseInfoC::DatabaseInfoC()
    : m_szDatabaseName{}, m_wszJobName{}, m_wszCreator{}, m_wszComment{}, m_dDate(0),
      m_ulNumber1(0), m_ulNumber2(0), m_ulNumber3(0), m_aucFlags{}, m_szSubFolderName{} {
    // Any nonzero result is reduced to 1, so a source returning 4 stores 1. The source is asked
    // once per constructed object; changing it later does not affect existing ones.
    m_aucFlags[2] = s_pfnLayoutFlag ? static_cast<uint8_t>(s_pfnLayoutFlag() != 0) : 0;
}

API::BaseC* DatabaseInfoC::GetApiObject() {
    return getOrCreateWrapper(this, WrapperKindT::CORE, WRAP_DATABASE_INFO);
}

API::BaseC* DatabaseEventC::GetApiObject() {
    return getOrCreateWrapper(this, WrapperKindT::CORE, WRAP_DATABASE_EVENT);
}

// The holder is a function-local static, built on the first call and shared by all callers, who
// must not delete it.
ReaderCallbackHolderC* ReaderCallbackHolderC::instance() {
    static ReaderCallbackHolderC s_oHolder;
    return &s_oHolder;
}

// ---------------------------------------------------------------------------------------
// Database registry

namespace {
DatabaseRegistryC* s_poDbRegistry = nullptr;
// Runs at process exit. The list holds raw pointers, so purge(false) deletes the handles, whatever
// their use count, before the registry itself goes.
void freeDbRegistry() {
    if (s_poDbRegistry) s_poDbRegistry->purge(false);
    delete s_poDbRegistry;
    s_poDbRegistry = nullptr;
}
}  // namespace

DatabaseRegistryC* DatabaseRegistryC::instance() {
    // The lock covers both the test and the creation, so two threads cannot each build a registry
    // or register the exit handler twice.
    ObjectLayerLockC guard(getDbRegistryMutex(), 30000);
    if (!s_poDbRegistry) {
        s_poDbRegistry = new DatabaseRegistryC();
        std::atexit(freeDbRegistry);
    }
    return s_poDbRegistry;
}

// Returns the handle for a key, creating it on first use, and adds one reference that the caller
// must release. Registering a live key again returns the same handle with its old id and name; the
// new name is ignored.
DbHandleC* DatabaseRegistryC::registerDatabase(uintptr_t key, const std::string& name) {
    ObjectLayerLockC guard(getDbRegistryMutex(), 30000);
    DbHandleC* h = find(key);
    if (!h) {
        ++m_usCounter;
        h = new DbHandleC(key, m_usCounter, name);
        m_lstRecords.push_back(h);
    }
    h->addRef();
    return h;
}

// Takes no lock itself; registerDatabase and setState call it with the registry mutex held. Gone
// records are skipped because a key is an object address, and a new database may be allocated
// where a destroyed one was.
DbHandleC* DatabaseRegistryC::find(uintptr_t key) const {
    for (DbHandleC* h : m_lstRecords)
        if (!h->isGone() && h->getKey() == key) return h;
    return nullptr;
}

DbHandleC* DatabaseRegistryC::findById(uint32_t id) const {
    for (DbHandleC* h : m_lstRecords)
        if (!h->isGone() && h->getId() == id) return h;
    return nullptr;
}

// Returns the state just set, or 0 if no live record has this key.
int32_t DatabaseRegistryC::setState(uintptr_t key, int32_t state) {
    ObjectLayerLockC guard(getDbRegistryMutex(), 30000);
    DbHandleC* h = find(key);
    if (!h) return 0;
    h->setState(state);
    return state;
}

void DatabaseRegistryC::markGone(uintptr_t key) { setState(key, DbHandleC::STATE_GONE); }

// With onlyUnused set, records that still have references stay in the list for a later purge;
// otherwise all are deleted. Pointers to deleted handles become invalid.
void DatabaseRegistryC::purge(bool onlyUnused) {
    ObjectLayerLockC guard(getDbRegistryMutex(), 30000);
    for (auto it = m_lstRecords.begin(); it != m_lstRecords.end();) {
        if (!onlyUnused || (*it)->getUseCount() == 0) {
            delete *it;
            // erase returns the following element, so the iterator is advanced here only by the
            // assignment.
            it = m_lstRecords.erase(it);
        } else {
            ++it;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Connection

namespace {
void* s_pvRawReader = nullptr;
}

// The database is closed first because it uses the storage deleted below. Passing true also makes
// it forget this connection, so its own destructor will not call back into a destroyed object.
ConnectionC::~ConnectionC() {
    if (m_poDatabase) {
        m_poDatabase->closeQuietly(true);
        m_poDatabase = nullptr;
    }
    if (m_poStorage) {
        try {
            m_poStorage->setEngineFlag(0, false);
        } catch (const DbErrorC&) {
        }
        delete m_poStorage;
        m_poStorage = nullptr;
    }
}

API::BaseC* ConnectionC::GetApiObject() {
    return getOrCreateWrapper(this, WrapperKindT::CORE, WRAP_CONNECTION);
}

// Chooses the factory that connect will use; a null or empty name selects DEFAULT_STORAGE_NAME. On
// false the factory pointer is null, and a following connect raises 20032.
bool ConnectionC::selectStorage(const char* name) {
    const char* n = (name && *name) ? name : DEFAULT_STORAGE_NAME;
    // Asking hasInstance first avoids creating an empty registry just to search it.
    if (!StorageFactoryRegistryC::hasInstance()) {
        m_poFactory = nullptr;
        return false;
    }
    m_poFactory = StorageFactoryRegistryC::getInstance()->findFactory(n);
    return m_poFactory != nullptr;
}

// Needs a factory from selectStorage and no existing storage; a second connect without disconnect
// raises 20035.
void ConnectionC::connect(const char* address) {
    if (!m_poFactory) ODM_RAISE_FROM(CONNECTION, 20032, "The pointer to the specific storage factory is NULL\n");
    if (m_poStorage) ODM_RAISE_FROM(CONNECTION, 20035, "");
    StorageI* s = m_poFactory->createStorage();
    if (!s) ODM_RAISE_FROM(CONNECTION, 20032, "The pointer to the specific storage factory is NULL\n");
    m_poStorage = s;
    try {
        s->connect(address);
    } catch (const DbErrorC& e) {
        // A DbErrorC while connecting removes the new storage, leaving the connection as it was
        // before the call, so connect can be tried again.
        m_poStorage = nullptr;
        delete s;
        rethrowAsDbError(e);
    }
}

void ConnectionC::disconnect() {
    ObjectLayerLockC guard(getTransactionMutex(), 30000);
    if (!m_poStorage) return;
    // The database must let go of its borrowed storage pointer before the storage is deleted.
    if (m_poDatabase) m_poDatabase->closeQuietly();
    StorageI* s = m_poStorage;
    // Cleared before the call that may throw, so the connection never keeps a pointer to the
    // deleted storage. On failure the storage is still deleted and the exception passed on.
    m_poStorage = nullptr;
    try {
        s->disconnect();
    } catch (...) {
        delete s;
        throw;
    }
    delete s;
}

// Needs only a storage object, connected or not. connectedStorage is the stricter check; both
// raise 20038 when they fail.
StorageI* ConnectionC::anyStorage() {
    if (!m_poStorage) ODM_RAISE_FROM(CONNECTION, 20038, "");
    return m_poStorage;
}

StorageI* ConnectionC::connectedStorage() {
    if (!m_poStorage || !m_poStorage->isConnected()) ODM_RAISE_FROM(CONNECTION, 20038, "");
    return m_poStorage;
}

uint32_t ConnectionC::getStorageVersion() { return connectedStorage()->getVersion(); }

void ConnectionC::makeUniqueName(char* name) {
    // Arguments are checked before the connection, so a null name gives 20003 even when nothing is
    // connected.
    if (!name) ODM_RAISE_FROM(CONNECTION, 20003, "");
    connectedStorage()->makeUniqueName(name);
}

void ConnectionC::copyCodeList(const char* sn, const char* sf, const char* tn, const char* tf) {
    if (!sn || !sf || !tn || !tf) ODM_RAISE_FROM(CONNECTION, 20003, "");
    connectedStorage()->copyCodeList(sn, sf, tn, tf);
}

void ConnectionC::copyCodeListByInfo(const DatabaseInfoC* s, const char* sf,
                                     const DatabaseInfoC* t, const char* tf) {
    if (!s || !sf || !t || !tf) ODM_RAISE_FROM(CONNECTION, 20003, "");
    connectedStorage()->copyCodeListByInfo(*s, sf, *t, tf);
}

void ConnectionC::createDatabase(const char* name) { connectedStorage()->createDatabase(name); }
void ConnectionC::createDatabaseFromInfo(DatabaseInfoC& info) {
    connectedStorage()->createDatabaseFromInfo(info);
}
void ConnectionC::removeDatabase(const char* name) { connectedStorage()->removeDatabase(name); }
bool ConnectionC::checkDatabase(const char* name) { return connectedStorage()->checkDatabase(name); }
bool ConnectionC::getFirstDatabaseInfo(DatabaseInfoC& info) {
    return connectedStorage()->getFirstDatabaseInfo(info);
}
bool ConnectionC::getNextDatabaseInfo(DatabaseInfoC& info) {
    return connectedStorage()->getNextDatabaseInfo(info);
}
void ConnectionC::releaseFolderProjects(bool flag) { anyStorage()->releaseFolderProjects(flag); }
uint32_t ConnectionC::getSizeOfCodeList(const char* name) {
    return connectedStorage()->getSizeOfCodeList(name);
}
uint32_t ConnectionC::getSizeOfDatabase(const char* name) {
    StorageI* s = connectedStorage();
    if (s->checkDatabase(name)) return s->getSizeOfOpenDatabase(name);
    return s->getSizeOfDatabase(name);
}
// Returns null when not connected, instead of raising 20038 as the forwarding methods do.
const char* ConnectionC::getAddress() {
    if (!m_poStorage || !m_poStorage->isConnected()) return nullptr;
    return m_poStorage->getAddress();
}
const char* ConnectionC::getGlobalTrafoSetName() { return anyStorage()->getGlobalTrafoSetName(); }
bool ConnectionC::isConnected() { return m_poStorage && m_poStorage->isConnected(); }
void ConnectionC::createIndexFiles(const DatabaseInfoC& info, int32_t second) {
    anyStorage()->createIndexFiles(info, second);
}
void ConnectionC::createGlobalIndexFiles(int32_t a) { anyStorage()->createGlobalIndexFiles(a); }
void ConnectionC::setEngineFlag(int32_t value) { anyStorage()->setEngineFlag(value, true); }

void ConnectionC::setRawReaderFunction(void* reader) { s_pvRawReader = reader; }

// Returns the first filled slot, tried in the order 1, 0, 2, and changes nothing in that case. If
// all are empty, it stores the configured reader in slot 1 and returns null. With a non-null
// reader R set, the first call on empty slots returns null and the next returns R.
void* ConnectionC::installRawReader() {
    ReaderCallbackHolderC* h = ReaderCallbackHolderC::instance();
    if (h->m_apWords[1]) return h->m_apWords[1];
    if (h->m_apWords[0]) return h->m_apWords[0];
    if (h->m_apWords[2]) return h->m_apWords[2];
    h->m_apWords[1] = s_pvRawReader;
    h->m_apWords[0] = nullptr;
    h->m_apWords[2] = nullptr;
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Database

d_DatabaseC::d_DatabaseC() { registerSelf(); }

d_DatabaseC::d_DatabaseC(const char* name) : m_strName(name ? name : "") { registerSelf(); }

// Uses the object's address as the registry key, so the record belongs to this very object. The
// reference gained here is released in the destructor.
void d_DatabaseC::registerSelf() {
    DatabaseRegistryC* r = DatabaseRegistryC::instance();
    if (r) m_poHandle = r->registerDatabase(reinterpret_cast<uintptr_t>(this), m_strName);
}

d_DatabaseC::~d_DatabaseC() {
    closeQuietly();
    if (!m_vecObservers.empty()) {
        // Works on a copy, so an observer that removes itself during notify does not disturb the
        // loop. Exceptions from one observer do not keep the others from being told.
        std::vector<DatabaseObserverI*> observers = m_vecObservers;
        for (DatabaseObserverI* o : observers) {
            DatabaseEventC ev;
            ev.m_lKind = DatabaseEventC::DATABASE_DESTROYED;
            ev.m_poDatabase = this;
            try {
                o->notify(ev);
            } catch (...) {
            }
        }
    }
    // Already null if the connection was destroyed first, since its destructor calls
    // closeQuietly(true).
    if (m_poConnection) {
        m_poConnection->setDatabase(nullptr);
        m_poConnection = nullptr;
    }
    // The order matters: our reference is released first, the record is then marked gone, and
    // purge(true) deletes it if no one else holds a reference. A handle still held elsewhere stays
    // valid but is no longer found by key.
    if (m_poHandle) m_poHandle->release();
    try {
        DatabaseRegistryC* r = DatabaseRegistryC::instance();
        r->markGone(reinterpret_cast<uintptr_t>(this));
        r->purge(true);
    } catch (...) {
    }
    m_poHandle = nullptr;
}

API::BaseC* d_DatabaseC::GetApiObject() {
    return getOrCreateWrapper(this, WrapperKindT::CORE, WRAP_DATABASE);
}

// The low 12 bits carry the revision and the fixed upper part is 0x04000000. Revision 3 therefore
// gives 0x04000003; if the text cannot be parsed, the result is 0x04000000.
uint32_t d_DatabaseC::getVersion() {
    static const char* const s_pszRevision = "$Revision: 3 $";
    int rev = 0;
    if (std::sscanf(s_pszRevision, "$Revision: %d $", &rev) != 1) rev = 0;
    return (static_cast<uint32_t>(rev) & 0x0FFFu) | 0x04000000u;
}

// Both checks come before any change, so a rejected connection leaves the present one attached.
// The old connection's back link is cleared before the new pair is linked.
void d_DatabaseC::setConnection(ConnectionC* connection) {
    if (!connection) ODM_RAISE_FROM(D_DATABASE, 20033, "The connection object is a NULL pointer.\n");
    if (connection->isUsed()) ODM_RAISE_FROM(D_DATABASE, 20034, "");
    if (m_poConnection) m_poConnection->setDatabase(nullptr);
    connection->setDatabase(this);
    m_poConnection = connection;
}

void d_DatabaseC::open(const char* name, int32_t access) {
    if (!m_poConnection) ODM_RAISE_FROM(D_DATABASE, 20038, "The database has no valid connection.\n");
    // The storage is borrowed: the connection owns and deletes it.
    m_poStorage = m_poConnection->getStorage();
    if (!m_poStorage) ODM_RAISE_FROM(D_DATABASE, 20038, "The connection has no valid storage.\n");
    // The handle is passed by address, so the storage can replace it.
    m_poStorage->open(name, access, &m_poHandle);
    DatabaseRegistryC::instance()->setState(reinterpret_cast<uintptr_t>(this), DbHandleC::STATE_OPEN);
}

// If the storage throws, the state and the storage pointer stay as they were; closeQuietly is the
// variant that lets go regardless.
void d_DatabaseC::close() {
    if (!m_poStorage) ODM_RAISE_FROM(D_DATABASE, 20038, "The connection has no valid storage.\n");
    m_poStorage->close();
    DatabaseRegistryC::instance()->setState(reinterpret_cast<uintptr_t>(this), DbHandleC::STATE_CLOSED);
    m_poStorage = nullptr;
}

void d_DatabaseC::closeQuietly(bool alsoForgetConnection) {
    try {
        if (m_poStorage) close();
    } catch (const DbErrorC&) {
    } catch (...) {
    }
    // Reached with the state still open when close failed before recording it, so the handle is
    // corrected directly.
    if (m_poHandle && m_poHandle->getState() == DbHandleC::STATE_OPEN)
        m_poHandle->setState(DbHandleC::STATE_CLOSED);
    m_poStorage = nullptr;
    if (alsoForgetConnection) m_poConnection = nullptr;
}

void d_DatabaseC::set_object_name(const d_Ref_AnyC&, const char*) {
    ODM_RAISE_FROM(D_DATABASE, 20001, "d_DatabaseC::set_object_name()\n");
}

// Gate for the forwarding methods: raises 20038, with extra as message text, unless open has set a
// storage.
StorageI* d_DatabaseC::requireStorage(const char* extra) {
    if (!m_poStorage) ODM_RAISE_FROM(D_DATABASE, 20038, extra);
    return m_poStorage;
}

d_Ref_AnyC d_DatabaseC::lookup_object(const char* name) {
    StorageI* s = requireStorage("The connection has no valid storage.\n");
    return d_Ref_AnyC(s->lookupObject(name));
}

uint32_t d_DatabaseC::getSize() {
    return requireStorage("The connection has no valid storage.\n")->getSize();
}
void d_DatabaseC::closeAllProjectFiles() { requireStorage("")->closeAllProjectFiles(); }
uint32_t d_DatabaseC::getSizeOfTrafoSet(const d_Ref_AnyC& ref) {
    return requireStorage("")->getSizeOfTrafoSet(ref);
}
void d_DatabaseC::setParameter(const char16_t* name, const char16_t* value) {
    requireStorage("The connection has no valid storage.\n")->setParameter(name, value);
}
const char16_t* d_DatabaseC::getParameter(const char16_t* name) {
    return requireStorage("")->getParameter(name);
}
GPSMeasDataContainerC* d_DatabaseC::newGpsMeasDataContainer(const SDI::GPSMeasDataImplC* data) {
    return requireStorage("")->newGpsMeasDataContainer(data);
}

// Null means either that no storage is set or that it raised a DbErrorC; callers cannot tell these
// apart.
const char* d_DatabaseC::getDatabaseName() {
    if (!m_poStorage) return nullptr;
    try {
        return m_poStorage->getDatabaseName();
    } catch (const DbErrorC&) {
        return nullptr;
    }
}

uint32_t d_DatabaseC::getStorageHandle() {
    if (!m_poStorage) return 0;
    try {
        return m_poStorage->getOpenDatabaseHandle();
    } catch (const DbErrorC&) {
        return 0;
    }
}

// Stores the bare pointer without taking ownership, so an observer must stay alive until it is
// removed or the database is destroyed. Null and already registered observers return false.
bool d_DatabaseC::addObserver(DatabaseObserverI* observer) {
    if (!observer) return false;
    ObjectLayerLockC guard(getTransactionMutex(), 30000);
    if (std::find(m_vecObservers.begin(), m_vecObservers.end(), observer) != m_vecObservers.end())
        return false;
    // Grows in steps of eight: with 8 observers and capacity 8, room for at least 16 is reserved.
    if (m_vecObservers.size() == m_vecObservers.capacity()) m_vecObservers.reserve(m_vecObservers.size() + 8);
    m_vecObservers.push_back(observer);
    return true;
}

bool d_DatabaseC::removeObserver(DatabaseObserverI* observer) {
    ObjectLayerLockC guard(getTransactionMutex(), 30000);
    auto it = std::find(m_vecObservers.begin(), m_vecObservers.end(), observer);
    if (it == m_vecObservers.end()) return false;
    m_vecObservers.erase(it);
    return true;
}

// Callers can list observers by counting up from 0 until false is returned. Removing one shifts
// later observers down by an index.
bool d_DatabaseC::getObserver(uint32_t index, DatabaseObserverI** out) const {
    if (!out || index >= m_vecObservers.size()) return false;
    *out = m_vecObservers[index];
    return true;
}

// Adds a reference for the caller, who must release it; otherwise purge(true) never drops the
// record. May return null.
DbHandleC* d_DatabaseC::getDbHandle() const {
    if (m_poHandle) m_poHandle->addRef();
    return m_poHandle;
}

// ---------------------------------------------------------------------------------------
// Storage-factory registry

const char* const DEFAULT_STORAGE_NAME = "Vorla_StoreKS7";

namespace {
StorageFactoryRegistryC* s_poFactoryRegistry = nullptr;
}

StorageFactoryRegistryC* StorageFactoryRegistryC::getInstance() {
    if (!s_poFactoryRegistry) s_poFactoryRegistry = new StorageFactoryRegistryC();
    return s_poFactoryRegistry;
}

bool StorageFactoryRegistryC::hasInstance() { return s_poFactoryRegistry != nullptr; }

void StorageFactoryRegistryC::destroyInstance() {
    delete s_poFactoryRegistry;
    s_poFactoryRegistry = nullptr;
}

bool StorageFactoryRegistryC::addFactory(std::string name, AbstractStorageFactoryI* factory) {
    if (name.empty() || !factory) return false;
    // emplace keeps an existing entry, so a duplicate name returns false and the first factory
    // stays registered.
    return m_mapFactories.emplace(std::move(name), factory).second;
}

// Returns true even if the name was not registered. Removing the last factory destroys the
// registry, so callers must not keep using an old pointer and should call getInstance again.
bool StorageFactoryRegistryC::removeFactory(const std::string& name) {
    m_mapFactories.erase(name);
    // The cursor may point at the erased entry, so a running enumeration ends here and must
    // restart with getFirstFactory.
    m_bCursorValid = false;
    if (m_mapFactories.empty()) destroyInstance();
    return true;
}

AbstractStorageFactoryI* StorageFactoryRegistryC::findFactory(const char* name) {
    ObjectLayerLockC guard(getStorageFactoryMutex(), 30000);
    if (!name) return nullptr;
    auto it = m_mapFactories.find(name);
    return it == m_mapFactories.end() ? nullptr : it->second;
}

// Starts an enumeration. The cursor lives in the registry, so there is one enumeration at a time
// and a new call restarts it for everyone.
AbstractStorageFactoryI* StorageFactoryRegistryC::getFirstFactory(std::string& name) {
    ObjectLayerLockC guard(getStorageFactoryMutex(), 30000);
    if (m_mapFactories.empty()) return nullptr;
    m_itCursor = m_mapFactories.begin();
    m_bCursorValid = true;
    name = m_itCursor->first;
    return m_itCursor->second;
}

AbstractStorageFactoryI* StorageFactoryRegistryC::getNextFactory(std::string& name) {
    ObjectLayerLockC guard(getStorageFactoryMutex(), 30000);
    if (!m_bCursorValid) return nullptr;
    // With two factories, getFirstFactory gives one, the next call the other, and the one after
    // that null. The cursor is then invalid, which keeps later calls from stepping past the end;
    // name is left unchanged on null.
    if (++m_itCursor == m_mapFactories.end()) {
        m_bCursorValid = false;
        return nullptr;
    }
    name = m_itCursor->first;
    return m_itCursor->second;
}

}  // namespace ODM
