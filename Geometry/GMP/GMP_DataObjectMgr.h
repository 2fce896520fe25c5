// Data-object managers: a family of data objects of one kind in one data file, found again
// from its header object, whose children they are, with a cache of the objects in memory.
//
// Stored header (content of the header object): the derived manager's fields first, then
// u16 version 1 and u32 object count (Save/LoadHeader of each derived class).
//
// The cache keeps what the manager's limit allows (CacheLimitT):
// - by bytes (the default): every object it reads or adds, and whatever a derived manager
//   keeps beside them (the parsed sets of the quad tree), up to a bound of bytes. An object
//   it adds gets its id from an empty record and is written once, when it leaves the cache
//   or the manager is saved.
// - seven objects: the seven used last, each object written as it is added (the manager as
//   it was first built, kept as a setting).
//
// What the cache guarantees: an entry that leaves is saved first when it is modified, and
// the operation that needed the room fails (the entry stays) when that save fails. The
// entry with the smallest use stamp leaves first. Nothing a manager holds is ever read
// from the file again while it stays in the cache.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "GMP_DataFile.h"
#include "GMP_Types.h"

namespace GMP {

enum class CacheModeT : uint8_t { kBytes = 0, kSevenObjects = 1 };

// 32 MiB per manager holds an index of 10^5 points or rectangles whole with room to spare
// (about 7 MiB of point sets and their parsed records; 6 MiB of rectangle records and
// 12 MiB of parsed rectangle sets).
inline constexpr uint64_t kDefaultCacheBytes = 32ull << 20;

struct CacheLimitT {
    CacheModeT eMode = CacheModeT::kBytes;
    uint64_t ullBytes = kDefaultCacheBytes;  // kBytes: the bound of one manager
    bool operator==(const CacheLimitT&) const = default;
};
inline constexpr CacheLimitT kSevenObjectCache{CacheModeT::kSevenObjects, 0};

// The limit that managers take when they are built; process-wide, one thread.
CacheLimitT& DefaultCacheLimit();

template <class T>
class DataObjectMgrC {
public:
    struct _DATAOBJECTMGRHDR {
        virtual ~_DATAOBJECTMGRHDR() = default;
        virtual uint32_t GetStoredSize() const { return 6; }
        uint16_t usVersion = 1;
        uint32_t ulObjectCount = 0;
    };

    DataObjectMgrC(DataFileC* pFile, int32_t lHeaderId)
        : m_oHeaderObject(pFile, lHeaderId), m_pFile(pFile), m_oLimit(DefaultCacheLimit()) {
        m_aCache.reserve(kSevenObjects);
        m_oHeaderObject.Seek(0, 0);
        if (m_oHeaderObject.WriteU16(m_oHeader.usVersion) >= 0 &&
            m_oHeaderObject.WriteU32(m_oHeader.ulObjectCount) >= 0)
            m_bDirty = 1;
        m_bDirty = 0;
    }
    DataObjectMgrC(const DataObjectMgrC&) = delete;
    DataObjectMgrC& operator=(const DataObjectMgrC&) = delete;
    virtual ~DataObjectMgrC() = default;

    virtual StatusT SetDataFile(DataFileC* pFile) {
        m_oHeaderObject.AttachFile(pFile);
        m_pFile = pFile;
        return S_OK;
    }
    virtual bool IsDirty() const { return m_bDirty != 0; }
    virtual bool SetDirty(bool b) {
        m_bDirty = b ? 1 : 0;
        return b;
    }

    // The limit of the cache from now on; a smaller one takes effect at the next entry.
    virtual void SetCacheLimit(const CacheLimitT& oLimit) { m_oLimit = oLimit; }
    const CacheLimitT& GetCacheLimit() const { return m_oLimit; }
    bool KeepsBytes() const { return m_oLimit.eMode == CacheModeT::kBytes; }

    virtual StatusT Load(int32_t lHeaderId, DataFileC* pFile) {
        if (m_oHeaderObject.Load(lHeaderId, pFile) < 0 || m_oHeaderObject.GetLength() == 0) return E_FAIL;
        ClearCache();
        m_pFile = m_oHeaderObject.GetFile();
        m_oHeaderObject.Seek(0, 0);
        StatusT hr = LoadHeader();
        if (hr < 0) return hr;
        m_bDirty = 0;
        return S_OK;
    }

    // Saves the header object (a new object when it has no id) and every modified cached
    // object into the file; *plId receives the header object's id.
    virtual StatusT Save(DataFileC* pFile, int32_t* plId) {
        m_oHeaderObject.Seek(0, 0);
        StatusT hr = SaveHeader();
        if (hr < 0) return hr;
        if (pFile && m_oHeaderObject.GetId() == 0 && !m_oHeaderObject.GetState()) {
            m_oHeaderObject.AttachFile(pFile);
            if (!m_pFile) m_pFile = pFile;
        }
        const bool bOwn = !pFile || pFile->GetState() == m_oHeaderObject.GetState();
        const int32_t lZero = 0;
        hr = bOwn ? m_oHeaderObject.Save(nullptr, nullptr) : m_oHeaderObject.Save(pFile, &lZero);
        if (hr < 0) return hr;
        for (auto& e : m_aCache)
            if (e.pObject->IsModified() && e.pObject->Save(nullptr, nullptr) < 0) return E_FAIL;
        if (plId) *plId = m_oHeaderObject.GetId();
        m_bDirty = 0;
        return S_OK;
    }

    virtual StatusT Destroy() {
        m_bDirty = 0;
        ClearCache();
        m_oHeader.ulObjectCount = 0;
        if (m_oHeaderObject.GetId() <= 0) return S_OK;
        return m_oHeaderObject.Delete(true);
    }

    virtual StatusT SaveHeader() {
        StatusT hr = m_oHeaderObject.WriteU16(m_oHeader.usVersion);
        if (hr >= 0) hr = m_oHeaderObject.WriteU32(m_oHeader.ulObjectCount);
        if (hr < 0) return hr;
        m_bDirty = 1;
        return S_OK;
    }

    virtual StatusT LoadHeader() {
        uint16_t usVersion = 0;
        uint32_t ulCount = 0;
        StatusT hr = m_oHeaderObject.ReadU16(usVersion);
        if (hr >= 0) hr = m_oHeaderObject.ReadU32(ulCount);
        if (hr < 0) return hr;
        if (usVersion != 1) return E_FAIL;
        m_oHeader.usVersion = usVersion;
        m_oHeader.ulObjectCount = ulCount;
        return S_OK;
    }

    virtual uint32_t GetObjectCount() const { return m_oHeader.ulObjectCount; }

    virtual StatusT AddObject(T& oObject) { return Add(oObject, false); }
    // As AddObject, but the cache takes over the object's content instead of copying it;
    // the object keeps its id and is left without content.
    StatusT AdoptObject(T& oObject) { return Add(oObject, true); }

    // The cached object of the id, loaded when it is not cached; null when it cannot be had.
    // The pointer is valid only until the next call that may replace a cache entry (any
    // GetObject, AddObject, or an operation of a derived manager that calls them).
    virtual T* GetObject(int32_t lId) {
        if (lId <= 0) return nullptr;
        if (EntryT* e = Lookup(lId)) {
            e->ulStamp = NextStamp();
            return e->pObject.get();
        }
        if (!m_pFile) return nullptr;
        size_t i;
        if (!KeepsBytes() && m_aCache.size() >= kSevenObjects) {
            // The least recently used entry is reset and loaded again.
            i = LeastRecent(m_aCache.size());
            EntryT& e = m_aCache[i];
            if (e.pObject->IsModified() && e.pObject->Save(nullptr, nullptr) < 0) return nullptr;
            Unindex(i);
            e.ulStamp = NextStamp();
            T* p = e.pObject.get();
            p->SetId(0);
            p->AttachFile(m_pFile);
            p->Clear();
            p->SetModified(false);
        } else {
            std::unique_ptr<T> o(new (std::nothrow) T(m_pFile, 0));
            if (!o) return nullptr;
            Append(std::move(o));
            i = m_aCache.size() - 1;
        }
        T* p = m_aCache[i].pObject.get();
        if (p->Load(lId, m_pFile) < 0 || !Accept(*p)) {
            p->SetId(0);
            p->SetModified(false);
            // Kept by bytes, a failed entry leaves; seven objects keep it, reset.
            if (KeepsBytes()) RemoveAt(i);
            return nullptr;
        }
        m_oIndex[lId] = i;
        OnCached(*p);
        // When no room can be made (a modified entry fails to save) the cache stays above
        // its bound until the next entry; the object is returned all the same.
        Trim(i);
        return m_aCache[m_oIndex[lId]].pObject.get();
    }

    // Introspection for owners and tests.
    DataObjectC& GetHeaderObject() { return m_oHeaderObject; }
    DataFileC* GetDataFile() const { return m_pFile; }
    size_t GetCachedCount() const { return m_aCache.size(); }
    bool IsCached(int32_t lId) const { return Find(lId) != nullptr; }
    // The cached object of the id without a use stamp or a load (null when not cached).
    const T* PeekCached(int32_t lId) const {
        const EntryT* e = Find(lId);
        return e ? e->pObject.get() : nullptr;
    }
    uint32_t GetCacheStamp(int32_t lId) const {
        const EntryT* e = Find(lId);
        return e ? e->ulStamp : 0;
    }
    // The bytes the cache holds: its objects, and what a derived manager keeps beside them.
    uint64_t GetCachedBytes() const { return ObjectBytes() + ExtraBytes(); }

protected:
    static constexpr size_t kSevenObjects = 7;

    struct EntryT {
        uint32_t ulStamp;
        std::unique_ptr<T> pObject;
    };

    // A derived manager checks a freshly loaded object here (false: refused, not returned).
    virtual bool Accept(T&) { return true; }
    // Called for every object that enters the cache or is returned from it.
    virtual void OnCached(T&) {}
    // What a derived manager keeps beside the objects under the same bound: its bytes, the
    // stamp of its least recently used part (false when it keeps nothing), dropping that
    // part, and forgetting all of it when the cache is emptied.
    virtual uint64_t ExtraBytes() const { return 0; }
    virtual bool OldestExtra(uint32_t&) const { return false; }
    virtual void DropOldestExtra() {}
    virtual void OnCacheCleared() {}

    uint32_t NextStamp() { return ++m_ulUseCounter; }
    // The cache entry of the id when Find's first two looks find it, without a use stamp
    // (null when they miss: the caller asks GetCachedObject); Stamp gives it the stamp
    // GetCachedObject would. Inline and without a call, for a per-item fast path.
    __attribute__((always_inline)) EntryT* RecentEntry(int32_t lId) {
        return lId > 0 ? const_cast<EntryT*>(FindRecent(lId)) : nullptr;
    }
    void Stamp(EntryT& e) { e.ulStamp = NextStamp(); }
    // The cache entry of the id without a use stamp or a load (null when not cached), for a
    // caller that stamps it later, in the order its uses would.
    EntryT* PeekEntry(int32_t lId) { return const_cast<EntryT*>(Find(lId)); }
    // GetObject for an object in the cache, inline (the same use stamp): null when the id is
    // not found there, and the caller asks GetObject.
    T* GetCachedObject(int32_t lId) {
        if (lId <= 0) return nullptr;
        const EntryT* e = Find(lId);
        if (!e) return nullptr;
        const_cast<EntryT*>(e)->ulStamp = NextStamp();
        return e->pObject.get();
    }

    // A cached object changed since it was loaded or saved.
    bool CacheModified() const {
        for (auto& e : m_aCache)
            if (e.pObject->IsModified()) return true;
        return false;
    }
    // The entry with the smallest stamp other than entry `skip`.
    size_t LeastRecent(size_t skip) const {
        size_t best = m_aCache.size();
        for (size_t i = 0; i < m_aCache.size(); ++i)
            if (i != skip && (best == m_aCache.size() || m_aCache[i].ulStamp < m_aCache[best].ulStamp)) best = i;
        return best;
    }
    // AddObject's work; with bAdopt the cached copy takes over the object's content.
    StatusT Add(T& oObject, bool bAdopt) {
        if (m_oHeaderObject.GetId() == 0) {
            if (!m_oHeaderObject.GetState() && m_pFile) m_oHeaderObject.AttachFile(m_pFile);
            if (m_oHeaderObject.Save(nullptr, nullptr) < 0) return E_FAIL;
        }
        // Kept by bytes, the new object only takes its id now: its content is written
        // once, when it leaves the cache or the manager is saved.
        if (oObject.GetId() == 0 &&
            (KeepsBytes() ? oObject.ReserveRecord() : oObject.Save(nullptr, nullptr)) < 0)
            return E_FAIL;
        StatusT hr = m_oHeaderObject.AddChild(oObject.GetId());
        if (hr < 0) return hr;
        const bool bModified = oObject.IsModified();
        if (!KeepsBytes() && bModified && oObject.Save(nullptr, nullptr) < 0) return E_FAIL;
        if (MakeRoom() < 0) return E_FAIL;
        std::unique_ptr<T> p(bAdopt ? new (std::nothrow) T(std::move(oObject)) : new (std::nothrow) T(oObject));
        if (!p) return E_FAIL;
        if (KeepsBytes()) p->SetModified(bModified);
        OnCached(*p);
        Append(std::move(p));
        ++m_oHeader.ulObjectCount;
        return Trim(m_aCache.size() - 1);
    }

    // Puts a copy of the object into the cache in place of a cached copy with the same id.
    StatusT StoreInCache(T& oObject) {
        if (!KeepsBytes() && oObject.IsModified() && oObject.Save(nullptr, nullptr) < 0) return E_FAIL;
        const bool bModified = oObject.IsModified();
        for (size_t i = 0; i < m_aCache.size(); ++i)
            if (m_aCache[i].pObject->GetId() == oObject.GetId()) {
                RemoveAt(i);
                break;
            }
        if (MakeRoom() < 0) return E_FAIL;
        std::unique_ptr<T> p(new (std::nothrow) T(oObject));
        if (!p) return E_FAIL;
        if (KeepsBytes()) p->SetModified(bModified);
        OnCached(*p);
        Append(std::move(p));
        return Trim(m_aCache.size() - 1);
    }
    // Deletes the object's data object and drops it from the cache.
    StatusT RemoveFromFamily(T& oObject) {
        const int32_t lId = oObject.GetId();
        if (oObject.Delete(false) < 0) return E_FAIL;
        for (size_t i = 0; i < m_aCache.size(); ++i)
            if (m_aCache[i].pObject->GetId() == lId) {
                RemoveAt(i);
                break;
            }
        if (m_oHeader.ulObjectCount) --m_oHeader.ulObjectCount;
        return S_OK;
    }
    // Gives the bound back room by dropping least recently used parts (objects saved first
    // when modified); entry `keep` stays. E_FAIL when a modified object could not be saved.
    StatusT Trim(size_t keep) {
        if (!KeepsBytes()) return S_OK;
        uint64_t ullObjects = ObjectBytes();
        while (ullObjects + ExtraBytes() > m_oLimit.ullBytes) {
            const size_t i = LeastRecent(keep);
            uint32_t ulExtra = 0;
            if (OldestExtra(ulExtra) && (i == m_aCache.size() || ulExtra < m_aCache[i].ulStamp)) {
                DropOldestExtra();
                continue;
            }
            if (i == m_aCache.size()) break;
            T& o = *m_aCache[i].pObject;
            if (o.IsModified() && o.Save(nullptr, nullptr) < 0) return E_FAIL;
            ullObjects -= EntryBytes(o);
            RemoveAt(i);
            if (keep == m_aCache.size()) keep = i;  // the last entry moved into the gap
        }
        return S_OK;
    }
    // Seven objects: the least recently used entry leaves (saved when modified) before a
    // new one comes in.
    StatusT MakeRoom() {
        if (KeepsBytes() || m_aCache.size() < kSevenObjects) return S_OK;
        const size_t i = LeastRecent(m_aCache.size());
        if (m_aCache[i].pObject->IsModified() && m_aCache[i].pObject->Save(nullptr, nullptr) < 0) return E_FAIL;
        RemoveAt(i);
        return S_OK;
    }
    void ClearCache() {
        m_aCache.clear();
        m_aCache.reserve(kSevenObjects);
        m_oIndex.clear();
        OnCacheCleared();
    }

    DataObjectC m_oHeaderObject;
    std::vector<EntryT> m_aCache;
    DataFileC* m_pFile = nullptr;
    uint32_t m_ulUseCounter = 0;
    uint8_t m_bDirty = 0;
    _DATAOBJECTMGRHDR m_oHeader;

private:
    const EntryT* Find(int32_t lId) const {
        if (const EntryT* e = FindRecent(lId)) return e;
        return FindIndexed(lId);
    }
    // Find's first two looks, inline where the cache is looked up per item.
    __attribute__((always_inline)) const EntryT* FindRecent(int32_t lId) const {
        // The entry found last, checked as any: runs of calls on one object skip the hash.
        if (lId > 0 && lId == m_lLastFound && m_ulLastFound < m_aCache.size() &&
            m_aCache[m_ulLastFound].pObject->GetId() == lId)
            return &m_aCache[m_ulLastFound];
        // Then the entry last found for an id of the same low bits, checked the same way:
        // lookups that go from one object to another at random mostly skip the hash's
        // scattered nodes.
        RecentT& r = m_aRecent[static_cast<uint32_t>(lId) % kRecent];
        if (lId > 0 && r.lId == lId && r.ulIndex < m_aCache.size() && m_aCache[r.ulIndex].pObject->GetId() == lId) {
            m_lLastFound = lId;
            m_ulLastFound = r.ulIndex;
            return &m_aCache[r.ulIndex];
        }
        return nullptr;
    }
    // Find in the hash, where the first two looks missed.
    __attribute__((noinline)) const EntryT* FindIndexed(int32_t lId) const {
        RecentT& r = m_aRecent[static_cast<uint32_t>(lId) % kRecent];
        auto it = m_oIndex.find(lId);
        if (it == m_oIndex.end() || it->second >= m_aCache.size()) return nullptr;
        const EntryT& e = m_aCache[it->second];
        if (e.pObject->GetId() != lId) return nullptr;
        m_lLastFound = lId;
        m_ulLastFound = it->second;
        r.lId = lId;
        r.ulIndex = static_cast<uint32_t>(it->second);
        return &e;
    }
    EntryT* Lookup(int32_t lId) {
        if (const EntryT* e = Find(lId)) return const_cast<EntryT*>(e);
        // An id the index does not know (an object whose id changed in the cache).
        for (size_t i = 0; i < m_aCache.size(); ++i)
            if (m_aCache[i].pObject->GetId() == lId) {
                m_oIndex[lId] = i;
                return &m_aCache[i];
            }
        return nullptr;
    }
    void Append(std::unique_ptr<T> p) {
        const int32_t lId = p->GetId();
        m_aCache.push_back({NextStamp(), std::move(p)});
        if (lId > 0) m_oIndex[lId] = m_aCache.size() - 1;
    }
    void Unindex(size_t i) {
        auto it = m_oIndex.find(m_aCache[i].pObject->GetId());
        if (it != m_oIndex.end() && it->second == i) m_oIndex.erase(it);
    }
    // Removes entry i; the last entry takes its place.
    void RemoveAt(size_t i) {
        Unindex(i);
        if (i + 1 != m_aCache.size()) {
            const size_t last = m_aCache.size() - 1;
            Unindex(last);
            m_aCache[i] = std::move(m_aCache[last]);
            const int32_t lId = m_aCache[i].pObject->GetId();
            if (lId > 0) m_oIndex[lId] = i;
        }
        m_aCache.pop_back();
    }
    static uint64_t EntryBytes(const T& o) { return sizeof(T) + o.GetAllocated(); }
    uint64_t ObjectBytes() const {
        uint64_t n = 0;
        for (const auto& e : m_aCache) n += EntryBytes(*e.pObject);
        return n;
    }

    std::unordered_map<int32_t, size_t> m_oIndex;
    struct RecentT {
        int32_t lId = 0;
        uint32_t ulIndex = 0;
    };
    static constexpr uint32_t kRecent = 512;
    mutable RecentT m_aRecent[kRecent];
    mutable int32_t m_lLastFound = 0;
    mutable size_t m_ulLastFound = static_cast<size_t>(-1);
    CacheLimitT m_oLimit;
};

}  // namespace GMP
