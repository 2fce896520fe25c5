// Filter wrappers: DbAnyFilterC, the root of every filter and filter-list wrapper;
// DbAnyFilterListC over the untyped member list; and the abstract entity filter wrapper
// Db<E>FilterC of each entity with filters, generated from ODM_API_FILTER_TABLE.
//
// A wrapper and its filter own each other (deleting the wrapper deletes the filter). A
// non-owning list holds the callers' filters: they must outlive the list.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "ODM_DbApiTable.h"
#include "ODM_DbRefAny.h"
#include "ODM_FilterBase_EXP.h"
#include "ODM_Applications.h"
#include "ODM_Codes.h"
#include "ODM_FeatureLinks.h"
#include "ODM_Features.h"
#include "ODM_Images.h"
#include "ODM_OTS.h"
#include "ODM_Points.h"
#include "ODM_Projection.h"
#include "ODM_Results.h"
#include "ODM_Scans.h"
#include "ODM_Transformations.h"

// The entities with filters: X(class id, stem, filter stem, list stem); the abstract wrapper
// is Db<filter stem>FilterC (source "ODM_Db<filter stem>Filter"), the filter list
// Db<list stem>FilterListC (source "ODM_Db<list stem>FilterList"). Two depart from the
// stem: image instances (ImgImageInst) and the abstract scan-definition filter
// (ScanDefinitionBase, since DbScanDefinitionFilterC is the scan filter by definition).
#define ODM_API_FILTER_TABLE(X) \
    X(2, TechnicalPoint, TechnicalPoint, TechnicalPoint) \
    X(3, Application, Application, Application) \
    X(5, PointResult, PointResult, PointResult) \
    X(7, OTSMeasurement, OTSMeasurement, OTSMeasurement) \
    X(15, ControlPointPair, ControlPointPair, ControlPointPair) \
    X(16, Transformation, Transformation, Transformation) \
    X(18, Projection, Projection, Projection) \
    X(19, Feature, Feature, Feature) \
    X(20, FeatureRelation, FeatureRelation, FeatureRelation) \
    X(21, FeatureResult, FeatureResult, FeatureResult) \
    X(30, ImgImage, ImgImage, ImgImage) \
    X(31, ImgImageInstance, ImgImageInst, ImgImageInst) \
    X(33, Scan, Scan, Scan) \
    X(34, ScanDefinition, ScanDefinitionBase, ScanDefinition) \
    X(36, CodeDescriptor, CodeDescriptor, CodeDescriptor) \
    X(37, CodeInstance, CodeInstance, CodeInstance) \
    X(38, CodeAttributeDescriptor, CodeAttributeDescriptor, CodeAttributeDescriptor) \
    X(39, CodeAttributeInstance, CodeAttributeInstance, CodeAttributeInstance) \
    X(40, FreeCode, FreeCode, FreeCode)

namespace ODM {

// The join: exactly the object layer's rows with a filter code, in order.
inline constexpr uint32_t g_aApiFilterIds[] = {
#define ODM_API_FILTER_ID(id, stem, fstem, lstem) id,
    ODM_API_FILTER_TABLE(ODM_API_FILTER_ID)
#undef ODM_API_FILTER_ID
};
constexpr bool apiFilterRowsJoinEntityTable() {
    uint32_t n = 0;
    for (const EntityRowT& row : g_aEntityTable) {
        if (row.filterCode < 0) continue;
        if (n >= std::size(g_aApiFilterIds) || g_aApiFilterIds[n] != row.classId) return false;
        ++n;
    }
    return n == std::size(g_aApiFilterIds);
}
static_assert(apiFilterRowsJoinEntityTable());

class DbAnyFilterC : public API::BaseC {
public:
    static constexpr const char* SOURCE = "ODM_DbFilterBase";

    // The implementation may be null: the derived wrapper attaches its own.
    explicit DbAnyFilterC(AnyFilterC* impl);
    ~DbAnyFilterC() override = default;

    // A new wrapper over a copy of the filter, owned by the caller (null where none is made).
    virtual DbAnyFilterC* clone() const = 0;

    uint32_t getFilterType() const;
    bool isList() const;
    bool isFilterList() const { return isList(); }

    // Copies type id and list flag between filters of one type id; 20005 between different
    // ones (a concrete filter keeps the type id of its class), 20003 when a side has none.
    DbAnyFilterC& operator=(const DbAnyFilterC& other);

    AnyFilterC* GetImpl() const;

protected:
    DbAnyFilterC(const DbAnyFilterC& other) : API::BaseC(other) {}
};

class DbAnyFilterListC : public DbAnyFilterC {
public:
    static constexpr const char* SOURCE = "ODM_DbFilterBase";

    // An empty, non-owning list (type id 0, list flag set).
    DbAnyFilterListC();
    explicit DbAnyFilterListC(AnyFilterListC* impl);

    // Null: the untyped list makes no copy of itself.
    DbAnyFilterC* clone() const override;
    // Null does nothing; an owning list appends a copy. 20003 when a side has no filter;
    // 20023 for the list itself or a list that holds it (its walk would never end).
    void append(DbAnyFilterC* filter);
    // Resets the walk; the first member's wrapper, null for an empty list or a member without
    // a filter wrapper.
    DbAnyFilterC* getFirst();
    // The object layer's list assignment (cursor, ownership flag, members). A non-owning
    // list then shares the source's filters, which the caller keeps alive.
    DbAnyFilterListC& operator=(const DbAnyFilterListC& other);

    AnyFilterListC* GetImpl() const;
};

// Whether `candidate` is `list` or a filter list holding it at any depth.
bool filterListReaches(const AnyFilterC* candidate, const AnyFilterC* list);

// The abstract entity filter wrapper Self over FilterC<Obj>; Self declares SOURCE.
template <class Self, class Obj>
class DbEntityFilterT : public DbAnyFilterC {
public:
    using ObjectT = Obj;
    using ImplT = FilterC<Obj>;
    static constexpr uint32_t CLASS_ID = EntityTraitsC<Obj>::classId;

    ImplT* GetImpl() const { return checkedImpl<ImplT>(impl, Self::SOURCE, __LINE__); }

protected:
    DbEntityFilterT() : DbAnyFilterC(nullptr) {}
    explicit DbEntityFilterT(ImplT* impl) : DbAnyFilterC(impl) {}
    DbEntityFilterT(const DbEntityFilterT& other) : DbAnyFilterC(other) {}
    DbEntityFilterT& operator=(const DbEntityFilterT& other) {
        DbAnyFilterC::operator=(other);
        return *this;
    }
};

#define ODM_API_DECLARE_ENTITY_FILTER(id, stem, fstem, lstem)                                 \
    class Db##fstem##FilterC : public DbEntityFilterT<Db##fstem##FilterC, stem##C> {      \
    public:                                                                              \
        static constexpr const char* SOURCE = "ODM_Db" #fstem "Filter";                  \
        Db##fstem##FilterC() = default;                                                  \
        explicit Db##fstem##FilterC(ImplT* impl) : DbEntityFilterT(impl) {}              \
                                                                                         \
    protected:                                                                           \
        Db##fstem##FilterC(const Db##fstem##FilterC& other) : DbEntityFilterT(other) {}  \
        Db##fstem##FilterC& operator=(const Db##fstem##FilterC& other) = default;        \
    };
ODM_API_FILTER_TABLE(ODM_API_DECLARE_ENTITY_FILTER)
#undef ODM_API_DECLARE_ENTITY_FILTER

// A concrete filter Self of one kind (the object-layer filter Impl) in the family whose
// abstract wrapper is Base; its 20003 names the family's source. Self adds the kind's
// constructors (each makes its own Impl) and accessors.
template <class Self, class Base, class Impl>
class DbFilterT : public Base {
public:
    using KindT = Impl;
    static constexpr uint32_t FILTER_TYPE = Impl::FILTER_TYPE;

    explicit DbFilterT(Impl* impl) : Base(impl) {}
    DbFilterT(const DbFilterT& other) : Base(other) {
        const Impl& from = *other.GetImpl();
        this->SetImpl(new Impl(from));
    }
    // Copies into this wrapper's own filter (Self's implicit assignment comes here).
    DbFilterT& operator=(const DbFilterT& other) {
        if (&other != this) {
            const Impl& from = *other.GetImpl();
            *GetImpl() = from;
        }
        return *this;
    }
    // A copy the caller owns.
    Base* clone() const override { return new Self(static_cast<Impl*>(GetImpl()->clone())); }

    Impl* GetImpl() const { return checkedImpl<Impl>(this->impl, Base::SOURCE, __LINE__); }

protected:
    DbFilterT() = default;
};

// The filter list Self of an entity, an AND of filters of different kinds, over the object
// layer's FilterListC<T, E>. Owning lists hold clones of what is appended; a non-owning list
// (the converter's) holds the callers' filters, which must outlive it, and so does a copy or
// assignment of one (it shares the pointers).
template <class Self, class Base>
class DbFilterListT : public Base {
public:
    using ObjectT = typename Base::ObjectT;
    using ImplT = EntityFilterListC<ObjectT>;

    explicit DbFilterListT(bool owning) { this->SetImpl(new ImplT(owning)); }
    explicit DbFilterListT(ImplT* impl) : Base(impl) {}
    DbFilterListT(const DbFilterListT& other) : Base(other) {
        const ImplT& from = *other.GetImpl();
        this->SetImpl(new ImplT(from));
    }
    Self& operator=(const Self& other) {
        if (&other != this) {
            const ImplT& from = *other.GetImpl();
            *GetImpl() = from;
        }
        return static_cast<Self&>(*this);
    }

    // Always an owning list of clones of every member; the caller owns it.
    Base* clone() const override { return new Self(static_cast<ImplT*>(GetImpl()->clone())); }

    // Null is ignored; a list of the entity merges member by member (earlier members stay
    // when one fails); a kind already present raises 20023. Resets the walk.
    void appendFilter(const Base* filter) {
        if (!filter) return;
        FilterC<ObjectT>* member = const_cast<FilterC<ObjectT>*>(filter->GetImpl());
        ImplT* list = GetImpl();
        if (filterListReaches(member, list)) raiseError(20023, "", "", Self::SOURCE, __LINE__);
        list->appendFilter(member);
    }
    // The member's wrapper (it belongs to the member), or null at the end.
    Base* first() { return wrapperOf(GetImpl()->members().first()); }
    Base* next() { return wrapperOf(GetImpl()->members().next()); }

    ImplT* GetImpl() const { return checkedImpl<ImplT>(this->impl, Self::SOURCE, __LINE__); }

private:
    static Base* wrapperOf(AnyFilterC* f) { return f ? dynamic_cast<Base*>(f->GetApiObject()) : nullptr; }
};

#define ODM_API_DECLARE_FILTER_LIST(id, stem, fstem, lstem)                                       \
    class Db##lstem##FilterListC : public DbFilterListT<Db##lstem##FilterListC, Db##fstem##FilterC> { \
    public:                                                                                       \
        static constexpr const char* SOURCE = "ODM_Db" #lstem "FilterList";                       \
        using DbFilterListT::DbFilterListT;                                                       \
        Db##lstem##FilterListC(const Db##lstem##FilterListC&) = default;                          \
        Db##lstem##FilterListC& operator=(const Db##lstem##FilterListC& o) {                      \
            return DbFilterListT::operator=(o);                                                   \
        }                                                                                         \
    };
ODM_API_FILTER_TABLE(ODM_API_DECLARE_FILTER_LIST)
#undef ODM_API_DECLARE_FILTER_LIST

}  // namespace ODM
