// Data-object managers: a family of data objects of one kind in one data file, found again
// from its header object, whose children they are, with a cache of the 7 objects used last.
//
// Stored header (content of the header object): the derived manager's fields first, then
// u16 version 1 and u32 object count (Save/LoadHeader of each derived class).
//
// What the cache guarantees: an entry that leaves is saved first when it is modified, and
// the operation that needed the room fails (the entry stays) when that save fails. The
// entry with the smallest use stamp leaves first (the first in list order on ties).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "GMP_DataFile.h"
#include "GMP_Types.h"

namespace GMP {

template <class T>
class DataObjectMgrC {
public:
    struct _DATAOBJECTMGRHDR {
        virtual ~_DATAOBJECTMGRHDR() = default;
        virtual uint32_t GetStoredSize() const { return 6; }
        uint16_t usVersion = 1;
        uint32_t ulObjectCount = 0;
    };

    DataObjectMgrC(DataFileC* pFile, int32_t lHeaderId) : m_oHeaderObject(pFile, lHeaderId), m_pFile(pFile) {
        m_aCache.reserve(kCacheCapacity);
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

    virtual StatusT Load(int32_t lHeaderId, DataFileC* pFile) {
        if (m_oHeaderObject.Load(lHeaderId, pFile) < 0 || m_oHeaderObject.GetLength() == 0) return E_FAIL;
        m_aCache.clear();
        m_aCache.reserve(kCacheCapacity);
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
        m_aCache.clear();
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

    virtual StatusT AddObject(T& oObject) {
        if (m_oHeaderObject.GetId() == 0) {
            if (!m_oHeaderObject.GetState() && m_pFile) m_oHeaderObject.AttachFile(m_pFile);
            if (m_oHeaderObject.Save(nullptr, nullptr) < 0) return E_FAIL;
        }
        if (oObject.GetId() == 0 && oObject.Save(nullptr, nullptr) < 0) return E_FAIL;
        StatusT hr = m_oHeaderObject.AddChild(oObject.GetId());
        if (hr < 0) return hr;
        if (oObject.IsModified() && oObject.Save(nullptr, nullptr) < 0) return E_FAIL;
        if (m_aCache.size() >= kCacheCapacity) {
            const size_t i = LeastRecent();
            if (m_aCache[i].pObject->IsModified() && m_aCache[i].pObject->Save(nullptr, nullptr) < 0)
                return E_FAIL;
            m_aCache.erase(m_aCache.begin() + static_cast<std::ptrdiff_t>(i));
        }
        std::unique_ptr<T> p(new (std::nothrow) T(oObject));
        if (!p) return E_FAIL;
        OnCached(*p);
        m_aCache.push_back({++m_ulUseCounter, std::move(p)});
        ++m_oHeader.ulObjectCount;
        return S_OK;
    }

    // The cached object of the id, loaded when it is not cached; null when it cannot be had.
    // The pointer is valid only until the next call that may replace a cache entry (any
    // GetObject, AddObject, or an operation of a derived manager that calls them).
    virtual T* GetObject(int32_t lId) {
        if (lId <= 0) return nullptr;
        for (auto& e : m_aCache) {
            if (e.pObject->GetId() == lId) {
                e.ulStamp = ++m_ulUseCounter;
                return e.pObject.get();
            }
        }
        if (!m_pFile) return nullptr;
        T* p;
        if (m_aCache.size() < kCacheCapacity) {
            std::unique_ptr<T> o(new (std::nothrow) T(m_pFile, 0));
            if (!o) return nullptr;
            m_aCache.push_back({++m_ulUseCounter, std::move(o)});
            p = m_aCache.back().pObject.get();
        } else {
            auto& e = m_aCache[LeastRecent()];
            if (e.pObject->IsModified() && e.pObject->Save(nullptr, nullptr) < 0) return nullptr;
            e.ulStamp = ++m_ulUseCounter;
            p = e.pObject.get();
            p->SetId(0);
            p->AttachFile(m_pFile);
            p->Clear();
            p->SetModified(false);
        }
        if (p->Load(lId, m_pFile) < 0 || !Accept(*p)) {
            p->SetId(0);
            p->SetModified(false);
            return nullptr;
        }
        OnCached(*p);
        return p;
    }

    // Introspection for owners and tests.
    DataObjectC& GetHeaderObject() { return m_oHeaderObject; }
    DataFileC* GetDataFile() const { return m_pFile; }
    size_t GetCachedCount() const { return m_aCache.size(); }
    bool IsCached(int32_t lId) const {
        for (auto& e : m_aCache)
            if (e.pObject->GetId() == lId) return true;
        return false;
    }
    uint32_t GetCacheStamp(int32_t lId) const {
        for (auto& e : m_aCache)
            if (e.pObject->GetId() == lId) return e.ulStamp;
        return 0;
    }

protected:
    static constexpr size_t kCacheCapacity = 7;

    struct EntryT {
        uint32_t ulStamp;
        std::unique_ptr<T> pObject;
    };

    // A derived manager checks a freshly loaded object here (false: refused, not returned).
    virtual bool Accept(T&) { return true; }
    // Called for every object that enters the cache or is returned from it.
    virtual void OnCached(T&) {}

    // A cached object changed since it was loaded or saved.
    bool CacheModified() const {
        for (auto& e : m_aCache)
            if (e.pObject->IsModified()) return true;
        return false;
    }
    size_t LeastRecent() const {
        size_t best = 0;
        for (size_t i = 1; i < m_aCache.size(); ++i)
            if (m_aCache[i].ulStamp < m_aCache[best].ulStamp) best = i;
        return best;
    }
    // Puts a copy of the object into the cache in place of a cached copy with the same id.
    StatusT StoreInCache(T& oObject) {
        if (oObject.IsModified() && oObject.Save(nullptr, nullptr) < 0) return E_FAIL;
        for (size_t i = 0; i < m_aCache.size(); ++i)
            if (m_aCache[i].pObject->GetId() == oObject.GetId()) {
                m_aCache.erase(m_aCache.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        if (m_aCache.size() >= kCacheCapacity) {
            const size_t i = LeastRecent();
            if (m_aCache[i].pObject->IsModified() && m_aCache[i].pObject->Save(nullptr, nullptr) < 0)
                return E_FAIL;
            m_aCache.erase(m_aCache.begin() + static_cast<std::ptrdiff_t>(i));
        }
        std::unique_ptr<T> p(new (std::nothrow) T(oObject));
        if (!p) return E_FAIL;
        OnCached(*p);
        m_aCache.push_back({++m_ulUseCounter, std::move(p)});
        return S_OK;
    }
    // Deletes the object's data object and drops it from the cache.
    StatusT RemoveFromFamily(T& oObject) {
        const int32_t lId = oObject.GetId();
        if (oObject.Delete(false) < 0) return E_FAIL;
        for (size_t i = 0; i < m_aCache.size(); ++i)
            if (m_aCache[i].pObject->GetId() == lId) {
                m_aCache.erase(m_aCache.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        if (m_oHeader.ulObjectCount) --m_oHeader.ulObjectCount;
        return S_OK;
    }

    DataObjectC m_oHeaderObject;
    std::vector<EntryT> m_aCache;
    DataFileC* m_pFile = nullptr;
    uint32_t m_ulCacheCapacity = kCacheCapacity;
    uint32_t m_ulUseCounter = 0;
    uint8_t m_bDirty = 0;
    _DATAOBJECTMGRHDR m_oHeader;
};

}  // namespace GMP
