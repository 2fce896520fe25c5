/*
 * Connects the object layer to the KS7 record store: a storage connects to a work folder, opens
 * one database in it, and then serves mappers, primary keys, transactions, sizes and parameters
 * for it. The order is connect, open, beginTransaction, commit or abort, close, disconnect, and a
 * call out of turn is mostly answered by a raised code. Storages share the store's work folder and
 * its project handles, so methods select their own folder before folder-based calls, and a
 * process-wide registry records which storage holds which database with what access. A factory
 * registers itself by name and creates the storages.
 */
#include "ODM_KS7Storage.h"
#include "ODM_GpsRawRecordWriter.h"
#include "table/KS7_Table.h"
#include "table/KS7_TableOption.h"

#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>


#include "Bss_Os/BSS_OS_Sync.h"
#include "Bss_Uti/BSS_UTI_FixedWString.h"
#include "ODM_Database.h"
#include "ODM_Object.h"
#include "ODM_DbError.h"
#include "ODM_KS7Storage_GetRet.h"
#include "ODM_KS7GPSMeasDataContainer.h"
#include "ODM_KS7MapperFrame.h"
#include "access/KS7_Find.h"
#include "access/KS7_Insert.h"
#include "access/KS7_MeasurementData.h"
#include "project/KS7_Projects.h"
#include "project/KS7_SharedTable.h"

namespace ODM {

namespace {

constexpr uint32_t LOCK_TIMEOUT = 30000;
constexpr uint32_t CLASS_COUNT = 42;
constexpr uint32_t JOB_CLASS = 4;

// Counts the living storages: the first one initialises the record store and the last one shuts it
// down.
uint16_t g_usInstances = 0;
// The last name handed out and its repeat count are shared by all storages of the process, so two
// storages asking in the same second still get different names.
char g_szLastUniqueName[128] = {};
uint8_t g_ucRepeat = 0;
// Indexed directly by class id, hence the extra element; slot 0 stays empty because setMapperMaker
// takes ids from 1.
KS7StorageC::MapperMakerT g_aMapperMakers[CLASS_COUNT + 1] = {};

// The index is the level number passed to and read from the store: HIGH is 0, MEDIUM 1, LOW 2.
// Reordering the texts would change the level that is set.
const char16_t* const kSecurityLevels[3] = {u"HIGH", u"MEDIUM", u"LOW"};

// Both are macros so that __LINE__ names the place of the raise and not a helper function.
#define RAISE(code, extra) raiseError((code), (extra), "", KS7StorageC::SOURCE, __LINE__)
#define STORE_FAILURE(rc, context, fallback) \
    KS7ReturnCodeTextC::throwError((rc), (context), (fallback), KS7StorageC::SOURCE, __LINE__)

// Methods that hold this lock call others that take it again (close calls abortTransaction,
// commitTransaction calls checkpointTransaction), so the mutex must let the same thread in more
// than once.
struct StorageLockT {
    StorageLockT() : lock(getStorageMutex(), LOCK_TIMEOUT) {}
    ObjectLayerLockC lock;
};

std::string quoted(const char* label, const char* value) {
    return std::string("parameter:\n") + label + "        = '" + (value ? value : "") + "'\n";
}

// Narrows to 32 bits and leaves a blank after the number, so 42 gives "42 "; the error texts are
// put together with that blank in them.
std::string formatD(int64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "%d ", static_cast<int32_t>(v));
    return b;
}

// A UTF-16 name as narrow ASCII; any other unit makes it unequal to every known name.
std::string narrowName(const char16_t* w) {
    std::string s;
    if (!w) return s;
    for (; *w; ++w) s += (*w < 0x80) ? static_cast<char>(*w) : '\x7f';
    return s;
}

// A null text equals nothing, not even another null. The loop stops at the first difference or at
// the end of a, so "LOW" against "LOWER" stops at the terminator and 'E' and is unequal.
bool sameWide(const char16_t* a, const char16_t* b) {
    if (!a || !b) return false;
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// A job record naming the project in its project-name (base-name) field; the name check
// bounds names to the field's 64 bytes.
void fillJobName(KS7_JOB& job, const char* name) {
    KS7_ClearJob(&job);
    KS7_CopyBounded(job.baseName, sizeof job.baseName, name);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Construction and lifecycle.

namespace {
// The store's process attachment (its shared table of open projects and its named
// mutexes) is made before the first initialisation, and released at exit. A failed one is
// tried again by the next storage; meanwhile the store's answers name its cause
// (KS7_SharedTableFailure, in the text of the code a refused open gives).
void attachStoreProcess() {
    static bool attached = false;
    static const bool released = std::atexit([] { KS7_InitProcess(false); }) == 0;
    (void)released;
    if (!attached) attached = KS7_InitProcess(true);
}
}  // namespace

// The process attachment comes before KS7_Init, which runs for the first storage alone. The
// callback words are filled by both installers before they are handed to the store.
KS7StorageC::KS7StorageC() : m_poCache(new KS7StorageCacheC()) {
    attachStoreProcess();
    if (++g_usInstances == 1) KS7_Init(0);
    // The record store calls its readers through the connection's callback words: the GNSS
    // raw-record reader, once installed, is the second; the raw-record writer stores the
    // measurement data of new points (first) and checks stored locators (third).
    ConnectionC::installRawReader();
    GpsRawRecordWriterC::install(ReaderCallbackHolderC::instance()->m_apWords);
    KS7_SetCallbackWords(ReaderCallbackHolderC::instance()->m_apWords);
}

// The steps run from the inside out, transaction, database, connection, and have a try block each,
// so that a DbErrorC from one neither leaves the destructor nor keeps the next from running. The
// mappers go before KS7_Exit, while the store is still initialised.
KS7StorageC::~KS7StorageC() {
    try {
        if (m_bTransaction) abortTransaction();
    } catch (const DbErrorC&) {
    }
    try {
        if (m_lAccess != 0) close();
    } catch (const DbErrorC&) {
    }
    try {
        if (m_bConnected) disconnect();
    } catch (const DbErrorC&) {
    }
    m_pCommitOrder.reset();
    deleteClassMappers();
    if (g_usInstances > 0 && --g_usInstances == 0) KS7_Exit();
    releaseDbHandle();
}

// Gives back the one reference this storage holds; the pointer is cleared so that a second call
// does nothing.
void KS7StorageC::releaseDbHandle() {
    if (m_poDbHandle) m_poDbHandle->release();
    m_poDbHandle = nullptr;
}

// A null name counts as empty, and the shorter of the two length limits decides. "a/b" and ".."
// are refused with 20042, while "a..b" passes, because the dot names are compared as a whole.
void KS7StorageC::checkName(const char* name) const {
    const size_t n = name ? std::strlen(name) : 0;
    if (n == 0 || n > static_cast<size_t>(MAX_DB_NAME) || n > static_cast<size_t>(MAX_BASE_NAME))
        RAISE(20042, quoted("DB-Name", name));
    // A name is one file-name component inside the folder: no separator, not "." or "..".
    if (std::strpbrk(name, "/\\") || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        RAISE(20042, quoted("DB-Name", name));
}

// The address must start with '/' and have 2 to 239 characters. The storage counts as connected
// only after the store has accepted the folder, so a failed call can be repeated.
void KS7StorageC::connect(const char* address) {
    StorageLockT lock;
    const size_t n = address ? std::strlen(address) : 0;
    if (n < 2 || n > 239 || address[0] != '/') RAISE(20036, quoted("Address", address));
    if (m_bConnected) RAISE(20035, std::string("Already connected to ") + address + "\n");
    char buffer[241] = {};
    KS7_CopyBounded(buffer, sizeof buffer, address);
    // Trailing separators are cut but the first character stays: "/data/db//" becomes "/data/db",
    // and "//" becomes "/".
    for (size_t len = std::strlen(buffer); len > 1 && (buffer[len - 1] == '/' || buffer[len - 1] == '\\');)
        buffer[--len] = '\0';
    // The folder is read back, so m_strWorkFolder holds the store's own spelling.
    // selectWorkDatabase compares against that text and would otherwise set the folder again on
    // each call.
    uint16_t rc = KS7_SetWorkDB(buffer);
    if (rc == 0) rc = KS7_GetWorkDB(buffer);
    if (rc != 0) STORE_FAILURE(rc, "KS7_SetWorkDB()", 20037);
    m_strWorkFolder = buffer;
    m_bConnected = true;
}

// An open database is closed first, and a DbErrorC from that does not stop the disconnect. Calling
// it while not connected changes nothing.
void KS7StorageC::disconnect() {
    StorageLockT lock;
    if (m_lAccess != 0) {
        try {
            close();
        } catch (const DbErrorC&) {
        }
    }
    if (m_bConnected) {
        m_strWorkFolder.clear();
        m_strDatabaseName.clear();
        m_strDatabaseKey.clear();
        m_bConnected = false;
    }
}

// Builds the name from the text passed in, cut to 51 characters, and a month-day and time stamp,
// and writes it back in place. The buffer must have room for the longest result, 65 bytes, however
// short the text is; an empty text gives the bare stamp.
void KS7StorageC::makeUniqueName(char* name) {
    StorageLockT lock;
    if (!m_bConnected) RAISE(20038, "");
    if (!name) RAISE(20003, "parameter:\nchar*        = NULL\n");
    selectWorkDatabase();
    std::tm now{};
    KS7_Now(&now);
    char stamp[16] = {};
    std::strftime(stamp, sizeof stamp, "%m%d_%H%M%S", &now);
    std::string result(name, strnlen(name, 51));
    if (!result.empty()) result += "_";
    result += stamp;
    // Comparing over the length of the new name ignores a letter added last time. For "site" at
    // 10:15:30 on 12 March the first call gives site_0312_101530, the second finds it and adds
    // 'a', the third still matches the first 16 characters and adds 'b'. A new second or another
    // text sets the count back to 0.
    if (g_szLastUniqueName[0] != '\0' && std::strncmp(g_szLastUniqueName, result.c_str(), result.size()) == 0) {
        ++g_ucRepeat;
        result += static_cast<char>('a' + g_ucRepeat - 1);
    } else {
        g_ucRepeat = 0;
    }
    KS7_CopyBounded(g_szLastUniqueName, sizeof g_szLastUniqueName, result.c_str());
    std::memcpy(name, result.c_str(), result.size() + 1);  // at most 51 + 1 + 11 + 1 + NUL
}

void KS7StorageC::copyCodeListByInfo(const DatabaseInfoC& source, const char* sourceFolder,
                                     const DatabaseInfoC& target, const char* targetFolder) {
    auto withSubFolder = [](const char* folder, const DatabaseInfoC& info) {
        char buffer[241] = {};
        KS7_CopyBounded(buffer, sizeof buffer, folder);
        // No separator is put between folder and sub-folder, so the folder must end with one.
        if (info.m_aucFlags[2]) {
            // A sub-folder that does not fit leaves the folder without it.
            const std::string sub = std::string(info.m_szSubFolderName) + "\\";
            // The strict comparison keeps a byte for the terminator: at most 240 characters fit
            // into the 241 bytes.
            if (std::strlen(buffer) + sub.size() < sizeof buffer) std::strcat(buffer, sub.c_str());
        }
        return std::string(buffer);
    };
    const std::string s = withSubFolder(sourceFolder, source);
    const std::string t = withSubFolder(targetFolder, target);
    copyCodeList(source.m_szDatabaseName, s.c_str(), target.m_szDatabaseName, t.c_str());
}

void KS7StorageC::copyCodeList(const char* sourceName, const char* sourceFolder, const char* targetName,
                               const char* targetFolder) {
    StorageLockT lock;
    if (!m_bConnected) RAISE(20038, "");
    // Just the length of the two names is tested here, not their characters as in checkName; the
    // folders go to the store as they are passed.
    auto badName = [](const char* n) {
        const size_t l = n ? std::strlen(n) : 0;
        return l == 0 || l > static_cast<size_t>(MAX_DB_NAME);
    };
    if (badName(sourceName) || badName(targetName)) RAISE(20042, "");
    selectWorkDatabase();
    // The store takes the target first.
    const uint16_t rc = KS7_CopyCodelist(targetName, targetFolder, sourceName, sourceFolder);
    // These store codes have object-layer codes of their own, raised without text; any other code
    // goes through the general translation with 30000 as fallback.
    switch (rc) {
    case 0: return;
    case 3330: RAISE(20040, "");
    case 3346: RAISE(30001, "");
    case 3352: RAISE(20044, "");
    case 3357: RAISE(30015, "");
    case 3369: RAISE(30024, "");
    default: STORE_FAILURE(rc, "KS7_CopyCodelist() failed!\n", 30000);
    }
}

namespace {

// Fills what a new project needs beyond its name: the present time and, in the head of each
// rectangle, a coordinate system. createDatabaseFromInfo adds its own numbers afterwards, so this
// must run first, as fillJobName clears the whole record.
void fillNewJob(KS7_JOB& job, const char* name) {
    fillJobName(job, name);
    job.attrJ = KS7_Now(nullptr);
    // The default coordinate reference system packed as datum kind, system kind, height kind.
    for (auto& r : job.rects) {
        r.head[0] = 1;
        r.head[1] = 0;
        r.head[2] = 0;
    }
}

}  // namespace

void KS7StorageC::createDatabase(const char* name) {
    StorageLockT lock;
    checkName(name);
    if (!m_bConnected) RAISE(20038, std::string("Cannot create database '") + name + "'\n");
    selectWorkDatabase();
    KS7_JOB job;
    fillNewJob(job, name);
    const uint16_t rc = KS7_Create(&job);
    if (rc != 0) STORE_FAILURE(rc, "KS7_Create( Project )", 30020);
}

void KS7StorageC::createDatabaseFromInfo(DatabaseInfoC& info) {
    StorageLockT lock;
    const char* name = info.m_szDatabaseName;
    checkName(name);
    if (!m_bConnected) RAISE(20038, std::string("Cannot create database '") + name + "'\n");
    selectWorkDatabase();
    KS7_JOB job;
    fillNewJob(job, name);
    job.attrB = static_cast<uint16_t>(info.m_ulNumber1);
    job.attrC = static_cast<uint16_t>(info.m_ulNumber2);
    job.subFolderFlag = info.m_aucFlags[2] ? 1 : 0;
    const uint16_t rc = KS7_Create(&job);
    if (rc != 0) STORE_FAILURE(rc, "KS7_Create( Project )", 30020);
    // Flag and sub-folder name are copied back from the job after the create, so that info
    // describes the project as it was made and not as it was asked for.
    info.m_aucFlags[2] = job.subFolderFlag ? 1 : 0;
    KS7_CopyBounded(info.m_szSubFolderName, sizeof info.m_szSubFolderName, job.subFolderName);
}

void KS7StorageC::removeDatabase(const char* name) {
    StorageLockT lock;
    KS7StorageRegistryC* registry = KS7StorageRegistryC::getInstance();
    checkName(name);
    if (!m_bConnected) RAISE(20038, std::string("Cannot remove database '") + name + "'\n");
    // Asking with access 3 makes the registry answer 1 for a database that any storage has open,
    // this one included, whatever its access; so an open database is not removed.
    if (registry->checkAccess(this, makeDatabaseKey(name), 3) == 1)
        RAISE(30016, std::string("Cannot remove open database '") + name + "'\n");
    selectWorkDatabase();
    // The global transformation set lives in the work database and has no job record, so it is
    // removed by a call of its own and the job steps are skipped.
    if (std::strcmp(name, GLOBAL_TRAFO_SET) == 0) {
        const uint16_t rc = KS7_RemoveWorkDbTrafoSet(0);
        if (rc != 0) STORE_FAILURE(rc, "KS7_Remove( 0 )", 30021);
        return;
    }
    KS7_JOB job;
    fillJobName(job, name);
    KS7_ReadJob(&job, 1, 1);
    const uint16_t rc = KS7_Remove(&job, 0);
    if (rc != 0) STORE_FAILURE(rc, "KS7_Remove( Project )", 30021);
}

bool KS7StorageC::checkDatabase(const char* name) {
    StorageLockT lock;
    KS7StorageRegistryC* registry = KS7StorageRegistryC::getInstance();
    checkName(name);
    if (!m_bConnected) RAISE(20038, std::string("Cannot check database'") + name + "'\n");
    // True means that some storage of this process, perhaps this one, has the database open. It
    // does not tell whether the database exists.
    return registry->checkAccess(this, makeDatabaseKey(name), 3) == 1;
}

// Access 1 reads, 2 writes and may share the project with other storages, 3 wants it alone. The
// registry decides first whether the name is refused, shared or opened anew; the storage is then
// registered, and the security level is set last, because setParameter demands an open storage.
void KS7StorageC::open(const char* name, int32_t access, DbHandleC** handleSlot) {
    StorageLockT lock;
    KS7StorageRegistryC* registry = KS7StorageRegistryC::getInstance();
    checkName(name);
    if (!m_bConnected) RAISE(20038, std::string("Cannot open database '") + name + "'\n");
    if (m_lAccess != 0) RAISE(20040, std::string("Cannot open database '") + name + "'\n");
    if (access == 0) RAISE(20043, "parameter:\nAccessStatus        = 'AS_Not_Open'\n");
    // A database of its own: damage met in files of another one, and a write that failed in
    // one (a read-only run writes its geometry scratch file outside any transaction), are
    // not named in its errors.
    KS7_ClearLastDamagedFile();
    KS7_ClearWriteFailure();
    selectWorkDatabase();
    m_strDatabaseName = name;
    // The key is set while m_lAccess is still 0, and getDatabaseKey would clear it in that state;
    // until m_lAccess is set, this method must use the member directly.
    m_strDatabaseKey = makeDatabaseKey(name);
    KS7_JOB job;
    fillJobName(job, name);
    const bool trafoSet = std::strcmp(name, GLOBAL_TRAFO_SET) == 0;
    uint32_t rc = 0;
    switch (registry->checkAccess(this, m_strDatabaseKey, access)) {
    case 1:
        m_strDatabaseName.clear();
        m_strDatabaseKey.clear();
        m_sProjectHandle = -1;
        RAISE(30016, std::string("The database'") + name + "' was already opened by an other task.\n");
    case 2:
        // The project is already open, so its handle is taken from the registry and not opened a
        // second time. The job is still read, because m_ulJobKey comes from its id.
        m_sProjectHandle = static_cast<int16_t>(registry->findProjectHandle(m_strDatabaseKey));
        if (!trafoSet) rc = KS7_ReadJob(&job, 1, 1);
        // A writer sharing a project another storage opened for reading lets it write.
        if (rc == 0 && !trafoSet && access != 1)
            rc = KS7_AllowProjectWrites(static_cast<uint16_t>(m_sProjectHandle));
        break;
    default:
        if (trafoSet) {
            // Handle 0 stands for the work database. No project is opened for it, and methods that
            // find this handle select the work folder before they call the store.
            m_sProjectHandle = 0;
        } else {
            rc = KS7_ReadJob(&job, 1, 1);
            if (rc == 0) {
                // Starting with 0xFFFF means that a handle the store does not fill in becomes -1,
                // the value of a closed storage.
                uint16_t handle = 0xFFFF;
                // Read-only access opens the project for reading: its files stay unchanged.
                rc = access == 1 ? KS7_OpenForReading(&job, &handle, 69) : KS7_Open(&job, &handle, 69);
                m_sProjectHandle = static_cast<int16_t>(handle);
            }
        }
        break;
    }
    // Name, key and handle were set before the outcome was known and are taken back here.
    // m_lAccess is still 0 and the registry has no entry yet, so nothing else needs undoing.
    if (rc != 0) {
        m_strDatabaseName.clear();
        m_strDatabaseKey.clear();
        m_sProjectHandle = -1;
        if (rc == 3347) RAISE(30015, "KS7_Open( Project )");
        STORE_FAILURE(static_cast<int32_t>(rc), "KS7_Open( Project )", 30018);
    }
    // Registered once the project is open; from here on close is what undoes the open, by removing
    // the entry and, for the last user, closing the project.
    registry->registerStorage(this, m_strDatabaseKey, access, static_cast<uint16_t>(m_sProjectHandle));
    m_ulJobKey = trafoSet ? 0 : job.id;
    m_lAccess = access;
    releaseDbHandle();
    // The storage takes its own reference, which releaseDbHandle gives back later; the caller
    // keeps the one it had. Without a handle the member stays null.
    if (handleSlot && *handleSlot) {
        m_poDbHandle = *handleSlot;
        m_poDbHandle->addRef();
    }
    // A failed open leaves the storage closed: one whose level cannot be set is closed
    // again before the error goes on.
    try {
        setParameter(u"SecurityLevel", u"HIGH");
    } catch (const DbErrorC&) {
        try {
            close();
        } catch (const DbErrorC&) {
        }
        m_strDatabaseKey.clear();
        throw;
    }
}

// Ends the transaction, drops mappers and cached records, closes the project unless another
// storage uses it, and then resets the state. The order matters, because abort and cache release
// still need an open project. On a storage that is not open the project steps are skipped.
void KS7StorageC::close() {
    StorageLockT lock;
    KS7StorageRegistryC* registry = KS7StorageRegistryC::getInstance();
    m_ulJobKey = 0;
    if (m_bTransaction) {
        try {
            abortTransaction();
        } catch (const DbErrorC&) {
        }
    }
    deleteClassMappers();
    // Cached records release their members through the store: while the project is open.
    m_poCache->clear();
    if (m_lAccess != 0) {
        uint16_t rc = 0;
        // Asked while m_lAccess is still set, because the registry calls getDatabaseKey, which
        // empties the key of a closed storage and would then find no other user.
        const bool shared = registry->isOpenByOtherStorage(this);
        // Storages of one database share the handle, so closing the project here while another
        // still uses it would pull it away from that one.
        if (!shared) {
            try {
                if (m_sProjectHandle == 0) selectWorkDatabase();
                rc = KS7_Close(static_cast<uint16_t>(m_sProjectHandle));
            } catch (const DbErrorC&) {
                // When the work folder cannot be selected the failure counts as 0, so that the
                // storage is still taken out of the registry and its state reset.
                rc = 0;
            }
        }
        if (!registry->unregisterStorage(this) || rc != 0) STORE_FAILURE(rc, "KS7_Close()", 30019);
        // The last writer of a project that others still read leaves it read-only again (the
        // writer's open had let it write, KS7_AllowProjectWrites).
        if (shared && m_lAccess != 1 && m_sProjectHandle > 0 && registry->getStrongestAccess(m_strDatabaseKey) == 1)
            KS7_ForbidProjectWrites(static_cast<uint16_t>(m_sProjectHandle));
    }
    // The key is not cleared here; getDatabaseKey drops it the next time it is asked, as m_lAccess
    // is 0 by then.
    m_strDatabaseName.clear();
    m_lAccess = 0;
    m_sProjectHandle = -1;
}

ObjectIdC KS7StorageC::lookupObject(const char* name) {
    StorageLockT lock;
    ObjectIdC id;
    if (!name || !*name) RAISE(20028, quoted("Name", name));
    if (m_lAccess == 0)
        RAISE(20039, std::string("Cannot look for registered persistent object '") + name + "'\n");
    // "JOB" is the one name known, and its id is made from the key read at open without asking the
    // store. Another name gives a default-constructed id and no error.
    if (std::strcmp(name, "JOB") == 0) id = ObjectIdC(m_poDbHandle, JOB_CLASS, m_ulJobKey);
    return id;
}

// ---------------------------------------------------------------------------------------
// Database information and sizes.

void KS7StorageC::checkConnected(const std::string& text) const {
    if (!m_bConnected) RAISE(20038, text);
}

void KS7StorageC::checkClosed() const {
    if (m_lAccess != 0) RAISE(20040, "");
}

uint32_t KS7StorageC::openProjectSize(uint16_t handle) {
    uint32_t size = 0;
    const uint16_t rc = KS7_GetSizeOfOpenProject(handle, &size, 0);
    if (rc != 0) STORE_FAILURE(rc, "KS7_GetSizeOfOpenProject()", 20045);
    return size;
}

uint32_t KS7StorageC::getSize() {
    StorageLockT lock;
    checkConnected("Cannot get size of database '" + m_strDatabaseName + "'\n");
    selectWorkDatabase();
    if (KS7StorageRegistryC::getInstance()->checkAccess(this, getDatabaseKey(), 3) != 1)
        RAISE(20039, "Cannot get size of a closed database using this function.\n");
    return openProjectSize(static_cast<uint16_t>(m_sProjectHandle));
}

uint32_t KS7StorageC::getSizeOfOpenDatabase(const char* name) {
    StorageLockT lock;
    checkName(name);
    checkConnected("Cannot get size of database '" + m_strDatabaseName + "'\n");
    selectWorkDatabase();
    // Any storage of the process may have the database open. The search goes by the key made from
    // this storage's folder, so a database of the same name in another folder is not found.
    const uint16_t handle = KS7StorageRegistryC::getInstance()->findProjectHandle(makeDatabaseKey(name));
    if (handle == 0xFFFF) RAISE(20039, "Cannot get size of a closed database using this function.\n");
    return openProjectSize(handle);
}

// Shared front part of the two size queries for closed databases: it checks name, connection and
// registry, and leaves a job record that carries the project name.
void KS7StorageC::closedDatabaseJob(const char* name, KS7_JOB& job) {
    checkName(name);
    checkConnected("Cannot get size of database '" + m_strDatabaseName + "'\n");
    selectWorkDatabase();
    if (KS7StorageRegistryC::getInstance()->checkAccess(this, makeDatabaseKey(name), 3) == 1)
        RAISE(30016, std::string("Cannot get size of database while database is open using this function.\n"
                                 "database'") + name);
    fillJobName(job, name);
}

uint32_t KS7StorageC::getSizeOfDatabase(const char* name) {
    StorageLockT lock;
    KS7_JOB job;
    closedDatabaseJob(name, job);
    uint32_t size = 0;
    const uint16_t rc = KS7_GetSizeOfProject(&job, &size, 0);
    if (rc != 0) STORE_FAILURE(rc, "KS7_GetSizeOfProject()", 20045);
    return size;
}

uint32_t KS7StorageC::getSizeOfCodeList(const char* name) {
    StorageLockT lock;
    KS7_JOB job;
    closedDatabaseJob(name, job);
    uint32_t size = 0;
    const uint16_t rc = KS7_GetSizeOfCodelist(&job, &size);
    // A project without this file simply counts as size 0.
    if (rc == 3334) return 0;
    // The store answers 3331 both for a name outside its project list and for a listed
    // database without a code-list file: only the first is an error.
    if (rc == 3331) {
        KS7_JOB listed;
        fillJobName(listed, name);
        // A listed database ends here with size 0. For an unlisted one rc still holds 3331 and is
        // raised below.
        if (KS7_ReadJob(&listed, 1, 1) == 0) return 0;
    }
    if (rc != 0) STORE_FAILURE(rc, "KS7_GetSizeOfCodelist()", 20045);
    return size;
}

// One file of the database per call; after the last one the call answers false, which
// ends the caller's walk (the next call starts again with the first file). The project's
// own sub-folder flag chooses between the sub-folder and the flat layout.
bool KS7StorageC::getFileOfDatabase(const char* name, DbFileInfoRecordC& info, bool) {
    StorageLockT lock;
    checkName(name);
    checkConnected("Cannot get file of database '" + m_strDatabaseName + "'\n");
    selectWorkDatabase();
    // Emptied before the job is read, so the false answers below leave no file name from an
    // earlier call.
    std::memset(info.m_szFileName, 0, sizeof info.m_szFileName);
    if (KS7StorageRegistryC::getInstance()->checkAccess(this, makeDatabaseKey(name), 3) == 1)
        RAISE(30016, std::string("Cannot get file of a database while database is open - \ndatabase'") + name +
                         "' was already opened by an other task.\n");
    KS7_JOB job;
    fillJobName(job, name);
    if (KS7_ReadJob(&job, 1, 1) != 0) return false;
    uint8_t findData[KS7_FINDDATA_SIZE] = {};
    // The file name stands at the start of the find data, which is why the buffer is read as text
    // further down.
    const uint16_t rc = job.subFolderFlag ? KS7_GetSizeOfProjectSubdir(&job, findData, 0)
                                          : KS7_GetSizeOfProjectFlat(&job, findData, 0);
    if (rc != 0) return false;
    info.m_ucKind = 1;
    KS7_CopyBounded(info.m_szFileName, sizeof info.m_szFileName, reinterpret_cast<const char*>(findData));
    return true;
}

bool KS7StorageC::queryReserved(const char*, DbFileInfoRecordC&, bool) { return false; }

namespace {

// One job text into a wide field of `capacity` units: 20027 over 255 characters, 30009
// for bad UTF-8; at most `fieldSize - 1` bytes of the field are read.
void convertJobText(const char* field, size_t fieldSize, char16_t* out, uint32_t capacity) {
    BSS::FixedWStringC<255> text;
    int32_t limit = static_cast<int32_t>(fieldSize - 1);
    const int32_t rc = text.fromUtf8(field, &limit);
    if (rc == -1) RAISE(20027, "");
    if (rc != 0) RAISE(30009, "");
    const uint32_t n = text.length() < capacity ? text.length() : capacity;
    std::memcpy(out, text.c_str(), n * sizeof(char16_t));
    out[n] = 0;
}

}  // namespace

void KS7StorageC::fillDatabaseInfo(const KS7_JOB& job, DatabaseInfoC& info) {
    StorageLockT lock;
    // The fields are zeroed because the two narrow names are copied without their terminator; it
    // is the zeros behind them that end the text.
    std::memset(info.m_szDatabaseName, 0, sizeof info.m_szDatabaseName);
    std::memset(info.m_wszJobName, 0, sizeof info.m_wszJobName);
    std::memset(info.m_wszCreator, 0, sizeof info.m_wszCreator);
    std::memset(info.m_wszComment, 0, sizeof info.m_wszComment);
    std::memset(info.m_szSubFolderName, 0, sizeof info.m_szSubFolderName);
    std::memcpy(info.m_szDatabaseName, job.baseName, strnlen(job.baseName, DatabaseInfoC::MAX_DB_NAME));
    convertJobText(job.name, sizeof job.name, info.m_wszJobName, DatabaseInfoC::MAX_JOB_NAME);
    convertJobText(job.creator, sizeof job.creator, info.m_wszCreator, DatabaseInfoC::MAX_CREATOR);
    convertJobText(job.comment, sizeof job.comment, info.m_wszComment, DatabaseInfoC::MAX_COMMENT);
    info.m_dDate = job.attrJ;
    info.m_ulNumber1 = job.attrB;
    info.m_ulNumber2 = job.attrC;
    // Tells how the database is open at this moment: 0 for not at all, else the strongest access
    // any storage of this process has on it.
    info.m_ulNumber3 = static_cast<uint32_t>(
        KS7StorageRegistryC::getInstance()->getStrongestAccess(makeDatabaseKey(info.m_szDatabaseName)));
    info.m_aucFlags[0] = job.formatDiffers ? 1 : 0;
    info.m_aucFlags[1] = job.versionDiffers ? 1 : 0;
    info.m_aucFlags[2] = job.subFolderFlag ? 1 : 0;
    std::memcpy(info.m_szSubFolderName, job.subFolderName,
                strnlen(job.subFolderName, DatabaseInfoC::MAX_SUBFOLDER));
}

bool KS7StorageC::getFirstDatabaseInfo(DatabaseInfoC& info) {
    StorageLockT lock;
    checkConnected("Cannot get database info from storage.\n");
    KS7_JOB job;
    KS7_ClearJob(&job);
    selectWorkDatabase();
    const uint32_t rc = KS7_Read(&job, 3);
    // These two codes mean that there is nothing to list and are answered with false; other
    // failures are raised.
    if (rc == 3346 || rc == 3347) return false;
    if (rc != 0) STORE_FAILURE(static_cast<int32_t>(rc), "KS7_Read( Prj, FIRST )", 30022);
    fillDatabaseInfo(job, info);
    m_bEnumerating = true;
    return true;
}

// Continues the walk started by getFirstDatabaseInfo; without a preceding successful read it
// raises 20011.
bool KS7StorageC::getNextDatabaseInfo(DatabaseInfoC& info) {
    StorageLockT lock;
    if (!m_bEnumerating) RAISE(20011, "");
    checkConnected("Cannot get database info from storage.\n");
    // Cleared before the read and set again after success, so once the list has ended or a read
    // has failed the walk must start anew with getFirstDatabaseInfo.
    m_bEnumerating = false;
    selectWorkDatabase();
    KS7_JOB job;
    KS7_ClearJob(&job);
    const uint32_t rc = KS7_Read(&job, 1);
    if (rc == 3346 || rc == 3347) return false;
    if (rc != 0) STORE_FAILURE(static_cast<int32_t>(rc), "KS7_Read( Project, KS7_NEXT )", 30022);
    fillDatabaseInfo(job, info);
    m_bEnumerating = true;
    return true;
}

void KS7StorageC::releaseFolderProjects(bool reload) {
    StorageLockT lock;
    KS7_RefreshProjectList(reload ? 1 : 0);
}

// The record store has no index-file builder: the checks run, then 20001.
void KS7StorageC::createIndexFiles(const DatabaseInfoC& info, int32_t) {
    StorageLockT lock;
    checkConnected("");
    const size_t n = strnlen(info.m_szDatabaseName, sizeof info.m_szDatabaseName);
    if (n == 0 || n > static_cast<size_t>(MAX_DB_NAME)) RAISE(20042, "");
    checkClosed();
    selectWorkDatabase();
    if (info.m_ulNumber1 != 1) RAISE(20042, "");
    RAISE(20001, "KS7_CreateIndexFiles()\n");
}

void KS7StorageC::createGlobalIndexFiles(int32_t) {
    StorageLockT lock;
    checkConnected("");
    checkClosed();
    selectWorkDatabase();
    RAISE(20001, "KS7_CreateIndexFiles()\n");
}

// With check false the option is set in any state; with check true the storage must be connected
// and have no database open. The option is the store's own and not kept per storage.
void KS7StorageC::setEngineFlag(int32_t value, bool check) {
    StorageLockT lock;
    if (check) {
        checkConnected("");
        checkClosed();
    }
    KS7_SetTableOption(static_cast<uint32_t>(value));
}

uint32_t KS7StorageC::getTableOption() { return KS7_TableOption(); }

void KS7StorageC::closeAllProjectFiles() {
    StorageLockT lock;
    checkConnected("");
    selectWorkDatabase();
    const uint16_t rc = KS7_CloseAllPrjFiles(static_cast<uint16_t>(m_sProjectHandle));
    if (rc != 0) STORE_FAILURE(rc, "KS7_CloseAllPrjFiles(short) did not return KS7_OK!", 30000);
}

uint32_t KS7StorageC::getTrafoSetSize(const d_Ref_AnyC& set) {
    StorageLockT lock;
    checkConnected("");
    selectWorkDatabase();
    // A null reference asks for all sets together: the flag is then 1 and the key 0.
    const bool all = set.is_null();
    const uint32_t key = all ? 0 : set.getKey();
    if (KS7StorageRegistryC::getInstance()->checkAccess(this, getDatabaseKey(), 3) != 1) RAISE(20039, "");
    uint32_t size = 0;
    const uint16_t rc = KS7_GetSizeOfTrafoSet(static_cast<uint16_t>(m_sProjectHandle), &size, all ? 1 : 0, key);
    if (rc == 3346) RAISE(20013, "");
    if (rc == 3334) RAISE(30000, "");
    if (rc != 0) STORE_FAILURE(rc, "KS7_GetSizeOfTrafoSet()", 30000);
    return size;
}

// ---------------------------------------------------------------------------------------
// Primary-key reserve.

// Asked for every key a commit takes (checkKeyAccess answers the usual case inline): the
// text is made only for a failure. Its extra text names the operation ("reserve", "get
// reserved", "get").
void KS7StorageC::checkKeyAccessOther(const char* operation, int32_t classId) const {
    const std::string text = std::string("Cannot ") + operation + " pkey for class id " + formatD(classId) + "\n";
    if (m_lAccess == 0) RAISE(20039, text);
    if (m_lAccess == 1) RAISE(20041, text);
    if (!m_bTransaction) RAISE(20047, text);
}

KS7StorageC::KeyReserveT& KS7StorageC::searchKeyReserve(int32_t classId) {
    ++m_ullKeyReserveSearches;
    KeyReserveT& r = m_mapKeyReserve[classId];
    // The address of the entry is remembered for class ids 0 to 63 to spare later searches.
    // Entries must therefore keep their place as long as the remembered addresses are in use.
    if (classId >= 0 && classId < 64) m_aKeyReserveOf[static_cast<size_t>(classId)] = &r;
    return r;
}

// Fills the reserve of a class up to count and does not add count to it: with 4 keys present and
// count 10, 6 are drawn.
void KS7StorageC::reservePrimaryKeys(int32_t classId, uint16_t count) {
    StorageLockT lock;
    checkKeyAccess("reserve", classId);
    KeyReserveT& r = keyReserveOf(classId);
    // Keys given back can make the reserve hold more than a count: it then holds enough.
    const size_t length = r.keys.size();
    if (length >= count) return;
    // Points draw their keys in one run from the combined record's table; anything out of
    // the ordinary (the run would reach the last key, a failure) is left to the single
    // draws below, which tell it as they always have.
    uint32_t first = 0;
    // Classes 1 and 2 have separate reserves but draw from the same record type, 28, as
    // getNewPrimaryKey does, so a key is not given to both.
    if (classId >= 1 && classId <= 2 &&
        KS7_ReserveKeys(static_cast<uint16_t>(m_sProjectHandle), 28, static_cast<uint32_t>(count - length), &first) == 0) {
        r.members.insertRun(first, static_cast<uint32_t>(count - length), [&r](uint32_t key) { r.keys.push_back(key); });
        return;
    }
    for (size_t i = length; i < count; ++i) {
        const uint32_t key = getNewPrimaryKey(classId);
        // The queue keeps the order and the member set tells whether a key is already in it. They
        // must change together, or a key could be handed out twice or be refused for good.
        if (r.members.insert(key)) r.keys.push_back(key);
    }
}

// Takes the oldest reserved key. An empty reserve is no error: a fresh key is then drawn from the
// store.
uint32_t KS7StorageC::getReservedPrimaryKey(int32_t classId) {
    StorageLockT lock;
    checkKeyAccess("get reserved", classId);
    KeyReserveT& r = keyReserveOf(classId);
    if (!r.keys.empty()) {
        const uint32_t key = r.keys.front();
        r.keys.pop_front();
        r.members.erase(key);
        // 0 is not a key; such an entry is thrown away and a new key drawn in its place.
        if (key != 0) return key;
    }
    return getNewPrimaryKey(classId);
}

// Puts an unused key at the end of the queue, to be taken again later. A key that is already there
// is ignored, so giving one back twice does no harm.
void KS7StorageC::releaseReservedPrimaryKey(int32_t classId, uint32_t key) {
    StorageLockT lock;
    KeyReserveT& r = keyReserveOf(classId);
    if (r.members.insert(key)) r.keys.push_back(key);
}

std::vector<uint32_t> KS7StorageC::reservedKeys(int32_t classId) const {
    // Looks up with find, because the index operator would add an empty entry and cannot be used
    // in a const method.
    auto it = m_mapKeyReserve.find(classId);
    return it == m_mapKeyReserve.end() ? std::vector<uint32_t>()
                                       : std::vector<uint32_t>(it->second.keys.begin(), it->second.keys.end());
}

uint32_t KS7StorageC::getNewPrimaryKey(int32_t classId) {
    StorageLockT lock;
    checkKeyAccess("get", classId);
    // Ids from 1 to 42 are accepted except the job class 4, whose key comes from the opened
    // project.
    if (classId < 1 || classId > static_cast<int32_t>(CLASS_COUNT) || classId == static_cast<int32_t>(JOB_CLASS))
        RAISE(10003, "Cannot get pkey for class id " + formatD(classId) + "\n");
    // Abstract and technical points draw from the combined point record's table.
    const int32_t type = classId <= 2 ? 28 : KS7StorageCacheEntryC::recordTypeOfClass(static_cast<uint32_t>(classId));
    const uint16_t handle = static_cast<uint16_t>(m_sProjectHandle);
    uint32_t key = 0;
    // A type without a case below leaves this value in place and so ends in the failure branch
    // instead of returning key 0.
    int32_t rc = 5;
    switch (type) {
// One case for each record type in the table: the store draws into a zeroed record, and the key is
// taken from its first four bytes. This holds only as long as the key is the first member of these
// structures.
#define KS7_X_DRAW_KEY(Name, recordType, Struct)    \
    case recordType: {                             \
        Struct record{};                           \
        rc = KS7_GetPrimaryKey##Name(handle, &record); \
        std::memcpy(&key, &record, sizeof key);    \
        break;                                     \
    }
        KS7_PRIMARY_KEY_OPERATIONS(KS7_X_DRAW_KEY)
#undef KS7_X_DRAW_KEY
    default: break;
    }
    if (rc != 0) STORE_FAILURE(rc, "KS7_GetPrimaryKey()", 10004);
    return key;
}

// ---------------------------------------------------------------------------------------
// The GNSS container slot (the unit-of-work slots are in ODM_KS7Storage_UoW.cpp).

GPSMeasDataContainerC* KS7StorageC::newGpsMeasDataContainer(const SDI::GPSMeasDataImplC* data) {
    return new KS7GPSMeasDataContainerC(m_poDbHandle, nullptr, data);
}

// ---------------------------------------------------------------------------------------
// Class mappers and transactions.

void KS7StorageC::setMapperMaker(uint32_t classId, MapperMakerT maker) {
    if (classId >= 1 && classId <= CLASS_COUNT) g_aMapperMakers[classId] = maker;
}

ClassMapperI* KS7StorageC::createClassMapper(uint32_t classId) {
    StorageLockT lock;
    if (m_lAccess == 0) RAISE(20039, "");
    const int32_t id = static_cast<int32_t>(classId);
    auto it = m_mapMappers.find(id);
    // One mapper is kept per class and handed out again. The map owns it, so the pointer is good
    // until deleteClassMappers runs, which close does.
    if (it != m_mapMappers.end()) return it->second.get();
    // An installed maker goes before the default one; when neither exists the class is refused
    // with 10003.
    MapperMakerT maker = (classId >= 1 && classId <= CLASS_COUNT) ? g_aMapperMakers[classId] : nullptr;
    if (!maker) maker = defaultMapperMaker(classId);
    if (!maker) RAISE(10003, std::string("Cannot create class mapper of type ") + formatD(id) + "\n");
    ClassMapperI* mapper = maker(*this);
    if (!mapper) RAISE(10001, "");
    m_mapMappers[id].reset(mapper);
    return mapper;
}

void KS7StorageC::beginTransaction(uint8_t allowDirtyReadOnly) {
    StorageLockT lock;
    if (m_lAccess == 0) RAISE(20039, "");
    // Dirty reading needs no transaction: the call succeeds without starting one, so methods that
    // demand a transaction still raise.
    if (allowDirtyReadOnly == 1) return;
    const uint32_t task = BSS::OS::CurrentThreadId();
    if (!m_bTransaction) {
        // A second hold on the storage mutex that outlives this call. It keeps other threads out
        // of the storage methods until commit or abort releases it.
        m_poTransactionLock = std::make_unique<ObjectLayerLockC>(getStorageMutex(), LOCK_TIMEOUT);
        m_ulTransactionTask = task;
        m_bTransaction = true;
        // Keys and records left from before are dropped, so the transaction starts with what the
        // store holds now.
        clearKeyReserves();
        m_poCache->clear();
        if (m_sProjectHandle == 0) selectWorkDatabase();
        checkHook(KS7_OnStartTransaction(transactionProject(), task), "KS7_OnStartTransaction(): cannot start Tx in Task ");
        return;
    }
    // A repeated begin by the same thread is accepted but not counted, so the first commit ends
    // the transaction for both.
    if (task == m_ulTransactionTask) return;
    RAISE(20048, std::string("A concurring task (") + formatD(m_ulTransactionTask) +
                     ") has already started a transaction.\n");
}

// Hands the work so far to the store's checkpoint hook and goes on with the transaction still
// running. Cached records and pending points are dropped, so later reads come from the store.
void KS7StorageC::checkpointTransaction() {
    StorageLockT lock;
    if (m_lAccess == 0) RAISE(20039, "");
    if (!m_bTransaction) RAISE(20047, "");
    m_poCache->clear();
    m_oPendingPoints.clear();
    if (m_sProjectHandle == 0) selectWorkDatabase();
    checkHook(KS7_OnCheckPointTransaction(transactionProject(), m_ulTransactionTask), "KS7_OnCheckPointTransaction(): cannot checkpoint Tx in Task ");
}

void KS7StorageC::writtenOut() {
    StorageLockT lock;
    m_poCache->clear();
    m_oPendingPoints.clear();
}

// Checkpoints first and then commits. If either hook raises, the flag and the lock stay as they
// are, so the caller still has a transaction to abort.
void KS7StorageC::commitTransaction() {
    checkpointTransaction();
    if (m_sProjectHandle == 0) selectWorkDatabase();
    checkHook(KS7_OnCommitTransaction(transactionProject(), m_ulTransactionTask), "KS7_OnCommitTransaction(): cannot commit Tx in Task ");
    m_bTransaction = false;
    m_poTransactionLock.reset();
}

// May be called without a transaction: the caches are then emptied and the hook is skipped,
// leaving rc at 0.
void KS7StorageC::abortTransaction() {
    StorageLockT lock;
    m_poCache->clear();
    m_oPendingPoints.clear();
    uint16_t rc = 0;
    if (m_bTransaction) {
        if (m_sProjectHandle == 0) selectWorkDatabase();
        rc = KS7_OnAbortTransaction(transactionProject(), m_ulTransactionTask);
    }
    // The transaction ends whatever the hook answers: a storage left inside it could never
    // start another one.
    m_poTransactionLock.reset();
    m_bTransaction = false;
    checkHook(rc, "KS7_OnAbortTransaction(): cannot abort Tx in Task ");
}

uint16_t KS7StorageC::transactionProject() const {
    // The record store guards the files of a job this storage writes; a storage opened for
    // reading, and the work database (handle 0), have nothing to guard.
    return m_lAccess == 2 && m_sProjectHandle > 0 ? static_cast<uint16_t>(m_sProjectHandle) : 0;
}

// Code 0 passes silently; any other is raised as 20050 with the task, the code and the text of
// writeFailure.
void KS7StorageC::checkHook(uint16_t rc, const char* text) const {
    if (rc != 0)
        RAISE(20050, text + formatD(static_cast<int32_t>(m_ulTransactionTask)) + ". ErrorCode = " + formatD(rc) + "\n" +
                         KS7ReturnCodeTextC::writeFailure());
}

// ---------------------------------------------------------------------------------------
// Parameters.

void KS7StorageC::setParameter(const char16_t* name, const char16_t* value) {
    StorageLockT lock;
    const std::string n = narrowName(name);
    if (n.empty()) RAISE(20016, "parameter:\nParameterName        = ''\n");
    if (n != "SecurityLevel")
        RAISE(20007, std::string("parameter:\nParameterName        = '") + n + "' (is invalid)\n");
    if (m_lAccess == 0) RAISE(20039, "");
    int32_t level = -1;
    for (int32_t i = 0; i < 3; ++i)
        if (sameWide(value, kSecurityLevels[i])) level = i;
    if (level < 0)
        RAISE(20007, std::string("parameter:\nParameterName        = '") + n +
                         "' (value of this parameter is invalid)\n");
    if (m_sProjectHandle == 0) selectWorkDatabase();
    const uint16_t rc = KS7_SetSecurityLevel(static_cast<uint16_t>(m_sProjectHandle), level);
    if (rc != 0)
        RAISE(30008, std::string("KS7_SetSecurityLevel() returns ") + formatD(rc) + "(cannot set security level)\n");
}

const char16_t* KS7StorageC::getParameter(const char16_t* name) {
    StorageLockT lock;
    const std::string n = narrowName(name);
    if (n.empty()) RAISE(20016, "parameter:\nParameterName        = ''\n");
    // An unknown name answers null here, where setParameter raises. The texts returned are
    // constants that the caller must not free.
    if (n != "SecurityLevel") return nullptr;
    if (m_lAccess == 0) RAISE(20039, "");
    if (m_sProjectHandle == 0) selectWorkDatabase();
    int32_t level = -1;
    if (KS7_GetSecurityLevel(static_cast<uint16_t>(m_sProjectHandle), &level) != 0) return nullptr;
    return level >= 0 && level < 3 ? kSecurityLevels[level] : nullptr;
}

// ---------------------------------------------------------------------------------------
// Database key, work database, accessors.

std::string KS7StorageC::replaceByComma(std::string text, char c) {
    for (char& ch : text)
        if (ch == c) ch = ',';
    return text;
}

// Makes the text by which the registry recognises a database. Name "Job1" in folder "/data/db"
// gives "Job1@,DATA,DB" followed by the storage name in brackets. Both kinds of slash become
// commas and the folder is put in capitals, so spellings of one folder meet in one key; the name
// keeps its case.
std::string KS7StorageC::makeDatabaseKey(const char* name) {
    StorageLockT lock;
    const std::string namePart = replaceByComma(replaceByComma(name ? name : "", '/'), '\\');
    std::string folder = replaceByComma(replaceByComma(m_strWorkFolder, '/'), '\\');
    for (char& ch : folder)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    while (!folder.empty() && folder.back() == ',') folder.pop_back();
    return namePart + "@" + folder + "(" + DEFAULT_STORAGE_NAME + ")";
}

std::string KS7StorageC::getDatabaseKey() {
    StorageLockT lock;
    if (m_lAccess == 0) m_strDatabaseKey.clear();
    return m_strDatabaseKey;
}

// The store has a single work folder for all storages, and another one may have changed it since
// the last call. It is set again only when it differs; a storage that is not connected leaves it
// alone.
void KS7StorageC::selectWorkDatabase() {
    if (!m_bConnected) return;
    char buffer[260] = {};
    uint16_t rc = KS7_GetWorkDB(buffer);
    if (rc == 0 && m_strWorkFolder == buffer) return;
    if (rc == 0) {
        KS7_CopyBounded(buffer, sizeof buffer, m_strWorkFolder.c_str());
        rc = KS7_SetWorkDB(buffer);
        if (rc == 0) return;
    }
    STORE_FAILURE(rc, "call to KS7_GetWorkDB() or to KS7_SetWorkDB() fails.\n", 20037);
}

DbHandleC* KS7StorageC::getDbHandle() {
    // The reference added here belongs to the caller, who must release it. The result is null when
    // open was given no handle.
    if (m_poDbHandle) m_poDbHandle->addRef();
    return m_poDbHandle;
}

void KS7StorageC::deleteClassMappers() {
    StorageLockT lock;
    // Pointers handed out by createClassMapper are invalid after this.
    m_mapMappers.clear();
}

// ---------------------------------------------------------------------------------------
// Factory.

namespace {
KS7StorageFactoryC* g_poFactory = nullptr;
}

// The instance is published even if registering fails, so that ensureRegistered can try again
// later.
KS7StorageFactoryC::KS7StorageFactoryC() {
    m_bInitialised = false;
    m_bInitialised = registerFactory();
    g_poFactory = this;
}

KS7StorageFactoryC::~KS7StorageFactoryC() {
    // Asking hasInstance first keeps the destructor from creating the registry anew when that has
    // already gone at exit.
    if (StorageFactoryRegistryC::hasInstance()) {
        StorageFactoryRegistryC* r = StorageFactoryRegistryC::getInstance();
        if (r && r->removeFactory(DEFAULT_STORAGE_NAME)) m_bInitialised = false;
    } else {
        m_bInitialised = false;
    }
    g_poFactory = nullptr;
}

StorageI* KS7StorageFactoryC::createStorage() {
    if (!m_bInitialised) return nullptr;
    // Null also stands for lack of memory for the storage object itself; an exception from its
    // constructor still reaches the caller.
    return new (std::nothrow) KS7StorageC();
}

bool KS7StorageFactoryC::registerFactory() {
    if (!StorageFactoryRegistryC::getInstance()->addFactory(DEFAULT_STORAGE_NAME, this)) return false;
    m_bInitialised = true;
    return true;
}

bool KS7StorageFactoryC::unregisterFactory() {
    if (StorageFactoryRegistryC::hasInstance()) {
        StorageFactoryRegistryC* r = StorageFactoryRegistryC::getInstance();
        if (!r || !r->removeFactory(DEFAULT_STORAGE_NAME)) return false;
    }
    m_bInitialised = false;
    return true;
}

bool KS7StorageFactoryC::isRegistered() {
    StorageFactoryRegistryC* r = StorageFactoryRegistryC::getInstance();
    // Asks the registry and brings the flag up to date as well, so createStorage refuses once
    // another factory has taken the name.
    m_bInitialised = r && r->findFactory(DEFAULT_STORAGE_NAME) == this;
    return m_bInitialised;
}

KS7StorageFactoryC* KS7StorageFactoryC::getInstance() { return g_poFactory; }

void KS7StorageFactoryC::ensureRegistered() {
    // Does nothing when no factory object exists; it repairs a lost registration but does not
    // create a factory.
    if (g_poFactory && !g_poFactory->isRegistered()) g_poFactory->registerFactory();
}


// ---------------------------------------------------------------------------------------
// Registry of open storages.

namespace {
KS7StorageRegistryC* g_poRegistry = nullptr;
// The registry has its own mutex. checkAccess holds it while getStrongestAccess takes it again, so
// it too must admit the same thread repeatedly.
struct RegistryLockT {
    RegistryLockT() : lock(getKS7StorageRegistryMutex(), LOCK_TIMEOUT) {}
    ObjectLayerLockC lock;
};
}  // namespace

KS7StorageRegistryC* KS7StorageRegistryC::getInstance() {
    if (!g_poRegistry) {
        RegistryLockT lock;
        if (!g_poRegistry) {
            static KS7StorageRegistryC registry;  // released at exit
            g_poRegistry = &registry;
        }
    }
    return g_poRegistry;
}

void KS7StorageRegistryC::registerStorage(KS7StorageC* storage, const std::string& key, int32_t access,
                                          uint16_t handle) {
    RegistryLockT lock;
    // A storage has one entry at most, since it is the map key; registering it again replaces the
    // old entry.
    m_mapEntries[storage] = EntryT{key, access, handle};
}

bool KS7StorageRegistryC::unregisterStorage(KS7StorageC* storage) {
    RegistryLockT lock;
    return m_mapEntries.erase(storage) != 0;
}

// Access 3 wins at once and 2 is kept against a later 1, so entries 1, 2, 1 give 2. The answer 0
// means that nobody has the database open.
int32_t KS7StorageRegistryC::getStrongestAccess(const std::string& key) {
    RegistryLockT lock;
    int32_t result = 0;
    for (const auto& [storage, e] : m_mapEntries) {
        if (e.key != key || e.access < 1 || e.access > 3) continue;
        if (e.access == 3) return 3;
        result = result == 2 ? 2 : e.access;
    }
    return result;
}

// Answers 0 for a database nobody has open, 2 for one that may be shared and 1 for a refusal.
// Shared means that it is open with 1 or 2 and 1 or 2 is requested. The storage argument is not
// looked at, so a storage's own entry counts as well.
int32_t KS7StorageRegistryC::checkAccess(KS7StorageC*, const std::string& key, int32_t requested) {
    RegistryLockT lock;
    if (key.empty() || requested == 0) return 1;
    switch (getStrongestAccess(key)) {
    case 1:
    case 2: return requested == 3 ? 1 : 2;
    case 3: return 1;
    default: return 0;
    }
}

uint16_t KS7StorageRegistryC::findProjectHandle(const std::string& key) {
    RegistryLockT lock;
    for (const auto& [storage, e] : m_mapEntries)
        if (e.key == key && e.access != 0) return e.handle;
    // The value for "not open"; callers must test for it before using the result as a handle.
    return 0xFFFF;
}

bool KS7StorageRegistryC::isOpenByOtherStorage(KS7StorageC* storage) {
    RegistryLockT lock;
    // Takes the storage lock inside the registry lock. The caller should already hold the storage
    // lock, as close does, so that the two are always taken in the same order.
    const std::string key = storage->getDatabaseKey();
    for (const auto& [other, e] : m_mapEntries)
        if (other != storage && e.key == key && e.access != 0) return true;
    return false;
}

}  // namespace ODM
