// Filter shapes shared by the entities: typed filters that answer their wrapper by type;
// parent filters (the children whose reference to their parent has the same object id as the
// filter's reference: handle, class id and key; cached pointers play no part); and filters of
// one value and a mode flag that take effect in the storage only (false in memory).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ODM_ErrorSources.h"
#include "ODM_FilterBase_EXP.h"
#include "ODM_d_Ref.h"

namespace ODM {

// A filter of the filter type on entity T that answers its wrapper by type.
template <class T, uint32_t TYPE>
class TypedFilterC : public FilterC<T> {
public:
    static constexpr uint32_t FILTER_TYPE = TYPE;
    API::BaseC* GetApiObject() override { return getOrCreateWrapper(this, WrapperKindT::FILTER, TYPE); }

protected:
    TypedFilterC() : FilterC<T>(TYPE, false) {}
    TypedFilterC(const TypedFilterC&) = default;
    TypedFilterC& operator=(const TypedFilterC&) = default;
};

// The growable list of references some filters of entity FILTERED hold (room for four at
// construction), with the indexed getter of the filters (20031 at or past the count).
template <class R, uint32_t FILTERED>
class RefListC {
public:
    RefListC() { m_vecRefs.reserve(4); }
    void add(const d_RefC<R>& r) { m_vecRefs.push_back(r); }
    uint32_t size() const { return static_cast<uint32_t>(m_vecRefs.size()); }
    d_RefC<R> at(uint32_t index) const {
        if (index >= m_vecRefs.size()) ODM_RAISE_AT(filterSource(FILTERED), 20031, "");
        return m_vecRefs[index];
    }
    void clear() { m_vecRefs.clear(); }

private:
    std::vector<d_RefC<R>> m_vecRefs;
};

// REF reads the child's reference to its parent (a member function of T returning d_RefC<P>).
template <class T, class P, uint32_t TYPE, d_RefC<P> (T::*REF)() const>
class RefParentFilterC : public TypedFilterC<T, TYPE> {
public:
    d_RefC<P> getParentRef() const { return m_oParent; }
    void setParentRef(const d_RefC<P>& r) { m_oParent = r; }

    using FilterC<T>::meets_condition;
    bool meets_condition(const T* child) const override {
        if (!child) ODM_RAISE_AT(filterSource(FilterC<T>::CLASS_ID), 20003, std::string(m_pszName) + "::meets_condition\n");
        return (child->*REF)().peekOid() == m_oParent.peekOid();
    }

protected:
    RefParentFilterC(const d_RefC<P>& parent, const char* name) : m_oParent(parent), m_pszName(name) {}
    RefParentFilterC(const RefParentFilterC&) = default;
    RefParentFilterC& operator=(const RefParentFilterC&) = default;

private:
    d_RefC<P> m_oParent;
    const char* m_pszName;
};

// One 32-bit value and a mode flag (1 inverts the storage's condition).
template <class T, uint32_t TYPE>
class StorageValueFilterC : public TypedFilterC<T, TYPE> {
public:
    uint8_t getModeFlag() const { return m_ucMode; }
    void setModeFlag(uint8_t m) { m_ucMode = m; }
    using FilterC<T>::meets_condition;
    bool meets_condition(const T*) const override { return false; }

protected:
    StorageValueFilterC(uint32_t value, uint8_t mode) : m_ulValue(value), m_ucMode(mode) {}
    StorageValueFilterC(const StorageValueFilterC&) = default;
    StorageValueFilterC& operator=(const StorageValueFilterC&) = default;
    uint32_t m_ulValue;
    uint8_t m_ucMode;
};

#define ODM_STORAGE_VALUE_FILTER(cls, T, type, acc)                                        \
    class cls : public StorageValueFilterC<T, type> {                                      \
    public:                                                                                \
        cls(uint32_t value = 0, uint8_t mode = 0) : StorageValueFilterC(value, mode) {}    \
        uint32_t get##acc() const { return m_ulValue; }                                    \
        void set##acc(uint32_t v) { m_ulValue = v; }                                       \
        AnyFilterC* clone() const override { return new cls(*this); }                     \
    };

// Two 32-bit masks for the storage's status conditions (false in memory).
template <class T, uint32_t TYPE>
class MaskPairFilterC : public TypedFilterC<T, TYPE> {
public:
    MaskPairFilterC(uint32_t first = 0, uint32_t second = 0) : m_ulFirst(first), m_ulSecond(second) {}
    uint32_t getFirstMask() const { return m_ulFirst; }
    void setFirstMask(uint32_t m) { m_ulFirst = m; }
    uint32_t getSecondMask() const { return m_ulSecond; }
    void setSecondMask(uint32_t m) { m_ulSecond = m; }
    using FilterC<T>::meets_condition;
    bool meets_condition(const T*) const override { return false; }

private:
    uint32_t m_ulFirst, m_ulSecond;
};

// One typed reference for the storage's condition (false in memory), with its getter and
// setter named by acc; no database check.
#define ODM_STORAGE_REF_FILTER(cls, T, type, R, acc)                                           \
    class cls : public TypedFilterC<T, type> {                                                 \
    public:                                                                                    \
        explicit cls(const d_RefC<R>& r = d_RefC<R>()) : m_oRef(r) {}                          \
        d_RefC<R> get##acc() const { return m_oRef; }                                          \
        void set##acc(const d_RefC<R>& r) { m_oRef = r; }                                      \
        using FilterC<T>::meets_condition;                                                     \
        bool meets_condition(const T*) const override { return false; }                        \
        AnyFilterC* clone() const override { return new cls(*this); }                          \
                                                                                               \
    private:                                                                                   \
        d_RefC<R> m_oRef;                                                                      \
    };

}  // namespace ODM
