// Filters and filter lists.
//
// A filter states one condition on the objects of one entity class; a filter list combines
// filters of one class (at most one filter of each filter type) and accepts an object when
// every member does. The filter type of a concrete filter is its entity code plus its
// ordinal; a list carries the bare entity code and the list flag. The storage translates
// the members it knows into record-store filter blocks and applies the others in memory.
#pragma once

#include <cstdint>
#include <list>

#include "Bss_Hal/API_Base.h"
#include "ODM_DbError.h"
#include "ODM_EntityTable.h"
#include "ODM_ErrorSources.h"
#include "ODM_Object.h"
#include "ODM_WrapperFactory.h"

namespace ODM {

class AnyFilterC : public API::ImplObjectC {
public:
    AnyFilterC() = default;
    AnyFilterC(const AnyFilterC& o)
        : API::ImplObjectC(), m_ulFilterType(o.m_ulFilterType), m_ucIsList(o.m_ucIsList) {}
    AnyFilterC& operator=(const AnyFilterC& o) {
        m_ulFilterType = o.m_ulFilterType;
        m_ucIsList = o.m_ucIsList;
        return *this;
    }
    ~AnyFilterC() override = default;

    virtual bool meets_condition(const d_ObjectC* object) const = 0;  // slot 2
    virtual AnyFilterC* clone() const = 0;                            // slot 3

    uint32_t getFilterType() const { return m_ulFilterType; }
    bool isFilterList() const { return m_ucIsList != 0; }

    // Returns when the object is of the class; 20003 for none, 20005 for another class.
    static void checkObjectClass(const d_ObjectC* object, uint32_t classId) {
        if (!object) ODM_RAISE_FROM(FILTER_BASE_EXP, 20003, "");
        if (object->getClassId() != classId) ODM_RAISE_FROM(FILTER_BASE_EXP, 20005, "");
    }

protected:
    AnyFilterC(uint32_t type, bool isList) : m_ulFilterType(type), m_ucIsList(isList ? 1 : 0) {}
    uint32_t m_ulFilterType = 0;
    uint8_t m_ucIsList = 0;
};

template <class T>
class FilterC : public AnyFilterC {
public:
    static constexpr uint32_t CLASS_ID = EntityTraitsC<T>::classId;
    static_assert(EntityTraitsC<T>::filterCode >= 0, "the entity has no filters");

    bool meets_condition(const d_ObjectC* object) const override {
        checkObjectClass(object, CLASS_ID);
        return meets_condition(static_cast<const T*>(object));
    }
    virtual bool meets_condition(const T* object) const = 0;  // slot 4
    virtual bool isSpatialFilter() const { return false; }    // slot 5

protected:
    FilterC() = default;
    FilterC(uint32_t type, bool isList) : AnyFilterC(type, isList) {}
    FilterC(const FilterC&) = default;
    FilterC& operator=(const FilterC&) = default;
};

// The member list of a filter list: owning (holds clones it deletes) or not.
class AnyFilterListC : public AnyFilterC {
public:
    explicit AnyFilterListC(bool owning) : AnyFilterC(0, true), m_ucOwning(owning ? 1 : 0) {
        m_itCursor = m_lstMembers.end();
    }
    AnyFilterListC(const AnyFilterListC& o) : AnyFilterC(0, true), m_ucOwning(o.m_ucOwning) {
        copyMembers(o);
    }
    AnyFilterListC& operator=(const AnyFilterListC& o) {
        if (&o == this) return *this;
        clear();
        m_ucOwning = o.m_ucOwning;
        copyMembers(o);
        return *this;
    }
    ~AnyFilterListC() override { clear(); }

    void append(AnyFilterC* filter) {
        if (!filter) ODM_RAISE_FROM(FILTER_BASE_EXP, 20014, "");
        AnyFilterC* member = m_ucOwning ? filter->clone() : filter;
        // A filter without a copy of its own (an untyped member list) cannot join an owning
        // list: a null member would break every later walk.
        if (!member) ODM_RAISE_FROM(FILTER_BASE_EXP, 20003, "");
        m_lstMembers.push_back(member);
    }
    AnyFilterC* first() {
        m_itCursor = m_lstMembers.begin();
        return m_itCursor == m_lstMembers.end() ? nullptr : *m_itCursor;
    }
    AnyFilterC* next() {
        if (m_itCursor == m_lstMembers.end()) return nullptr;
        if (++m_itCursor == m_lstMembers.end()) return nullptr;
        return *m_itCursor;
    }
    void clear() {
        if (m_ucOwning)
            for (AnyFilterC* f : m_lstMembers) delete f;
        m_lstMembers.clear();
        m_itCursor = m_lstMembers.end();
    }
    bool ownsFilters() const { return m_ucOwning != 0; }
    size_t size() const { return m_lstMembers.size(); }

    bool meets_condition(const d_ObjectC* object) const override {
        if (!object) ODM_RAISE_FROM(FILTER_BASE_EXP, 20003, "AnyFilterListC::meets_condition\n");
        auto* self = const_cast<AnyFilterListC*>(this);  // the cursor is shared by every walk
        for (AnyFilterC* f = self->first(); f; f = self->next())
            if (!f->meets_condition(object)) return false;
        return true;
    }
    AnyFilterC* clone() const override { return nullptr; }

private:
    void copyMembers(const AnyFilterListC& o) {
        for (AnyFilterC* f : o.m_lstMembers) {
            AnyFilterC* c = m_ucOwning ? f->clone() : f;
            if (c) m_lstMembers.push_back(c);
        }
        m_itCursor = m_lstMembers.end();
    }
    std::list<AnyFilterC*> m_lstMembers;
    std::list<AnyFilterC*>::iterator m_itCursor;
    uint8_t m_ucOwning;
};

// The members of a typed filter list, for storages that walk them one by one.
class FilterListMembersI {
public:
    virtual ~FilterListMembersI() = default;
    virtual const AnyFilterListC& memberList() const = 0;
};

template <class T, uint32_t E>
class FilterListC : public FilterC<T>, public FilterListMembersI {
public:
    static constexpr uint32_t CLASS_ID = EntityTraitsC<T>::classId;
    static constexpr uint32_t ENTITY_CODE = E;

    explicit FilterListC(bool owning = true) : FilterC<T>(E, true), m_oList(owning) {}
    FilterListC(const FilterListC& o) : FilterC<T>(o), m_oList(o.m_oList) {}
    FilterListC& operator=(const FilterListC& o) {
        if (&o != this) {
            FilterC<T>::operator=(o);
            m_oList = o.m_oList;
        }
        return *this;
    }

    API::BaseC* GetApiObject() override {
        return getOrCreateWrapper(this, WrapperKindT::FILTER_LIST, CLASS_ID);
    }

    using FilterC<T>::meets_condition;
    bool meets_condition(const T* object) const override {
        return m_oList.meets_condition(static_cast<const d_ObjectC*>(object));
    }
    bool isSpatialFilter() const override {
        auto& l = const_cast<AnyFilterListC&>(m_oList);
        for (AnyFilterC* f = l.first(); f; f = l.next())
            if (static_cast<FilterC<T>*>(f)->isSpatialFilter()) return true;
        return false;
    }
    AnyFilterC* clone() const override {
        auto* c = new FilterListC(true);
        try {
            c->appendFilter(const_cast<FilterListC*>(this));
        } catch (...) {
            delete c;
            throw;
        }
        return c;
    }

    FilterC<T>* appendFilter(FilterC<T>* filter) {
        if (!filter)
            ODM_RAISE_FROM(FILTER_BASE_EXP, 20014, "FilterListC<T,E>::appendFilter\nParameter: FilterC<T>* = NULL was passed.\n");
        // A filter of the list's own type is a list of the same entity: its members go
        // through these rules one by one. The checked cast keeps any other object out of
        // that path.
        FilterListC* list = filter->getFilterType() == E && filter->isFilterList()
                                ? dynamic_cast<FilterListC*>(filter)
                                : nullptr;
        if (list) {
            appendFilterList(list);
        } else {
            for (AnyFilterC* f = m_oList.first(); f; f = m_oList.next())
                if (f->getFilterType() == filter->getFilterType())
                    ODM_RAISE_FROM(FILTER_BASE_EXP, 20023, "FilterListC<T,E>::appendFilter\n"
                                     "Only one filter ptr of each type can be stored in filter list!\n");
            m_oList.append(filter);
        }
        return static_cast<FilterC<T>*>(m_oList.first());
    }

    void appendFilterList(FilterListC* list) {
        if (!list) ODM_RAISE_FROM(FILTER_BASE_EXP, 20014, "FilterListC<T,E>::appendFilter\nParameter: FilterC<T>* = NULL was passed.\n");
        // Walk a snapshot: appending a list to itself must not see its own new members.
        std::list<FilterC<T>*> members;
        for (AnyFilterC* f = list->m_oList.first(); f; f = list->m_oList.next())
            members.push_back(static_cast<FilterC<T>*>(f));
        for (FilterC<T>* f : members) appendFilter(f);
    }

    AnyFilterListC& members() { return m_oList; }
    const AnyFilterListC& members() const { return m_oList; }
    const AnyFilterListC& memberList() const override { return m_oList; }

private:
    AnyFilterListC m_oList;
};

// The filter list of an entity class with its table's entity code.
template <class T>
using EntityFilterListC = FilterListC<T, static_cast<uint32_t>(EntityTraitsC<T>::filterCode)>;

inline API::BaseC* createFilterListWrapper(uint32_t classId, AnyFilterC* list) {
    WrapperFactoryT f = findWrapperFactory(WrapperKindT::FILTER_LIST, classId);
    return f ? f(list) : nullptr;
}

}  // namespace ODM
