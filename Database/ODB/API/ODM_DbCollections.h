// Collection wrappers: the iterator of every entity with an iterator (40) and the extent of
// every entity with an extent (39), generated from ODM_API_COLLECTION_TABLE.
//
// An iterator wrapper owns its object-layer iterator; an extent's select replaces the storage
// iterator inside it (only on success). An extent wrapper owns its object-layer extent; the
// database must stay open while it is used. References handed out are new wrappers owned by
// the caller.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "ODM_DbDatabase.h"
#include "ODM_DbEntities.h"
#include "ODM_DbFilterBase.h"
#include "ODM_DbRefs.h"
#include "ODM_DbSortCriterion.h"
#include "ODM_Iterator.h"
#include "ODM_d_Extent_EXP.h"
#include "SDI_GPSMeasData.h"

// Rows with an iterator: X(class id, stem, EXT with an extent | NOEXT without).
#define ODM_API_COLLECTION_TABLE(X)                                                        \
    X(2, TechnicalPoint, EXT) X(3, Application, EXT) X(5, PointResult, EXT)               \
    X(6, Vector, EXT) X(7, OTSMeasurement, EXT) X(8, InstrumentInfo, EXT)                  \
    X(9, OTSInstrumentSetup, EXT) X(10, OTSCalibration, EXT) X(11, OTSCorrection, EXT)     \
    X(12, Ellipsoid, EXT) X(13, GeoidModel, EXT) X(14, LGRMModel, EXT)                     \
    X(15, ControlPointPair, EXT) X(16, Transformation, EXT) X(17, TransformationSet, EXT)  \
    X(18, Projection, EXT) X(19, Feature, EXT) X(20, FeatureRelation, EXT)                 \
    X(21, FeatureResult, EXT) X(22, RoadStationing, EXT) X(23, RoadStationEquation, EXT)   \
    X(24, RoadSuperElevation, EXT) X(25, RoadPathStation, EXT) X(26, ImgPanorama, EXT)     \
    X(27, ImgChipWindow, EXT) X(28, ImgInteriorOrientation, EXT)                           \
    X(29, ImgCameraCalibration, EXT) X(30, ImgImage, EXT) X(31, ImgImageInstance, EXT)     \
    X(32, ImgPanoramaInstance, EXT) X(33, Scan, EXT) X(34, ScanDefinition, NOEXT)          \
    X(35, CodeGroup, EXT) X(36, CodeDescriptor, EXT) X(37, CodeInstance, EXT)              \
    X(38, CodeAttributeDescriptor, EXT) X(39, CodeAttributeInstance, EXT)                  \
    X(40, FreeCode, EXT) X(41, GpsReferenceStation, EXT) X(42, JobAttachment, EXT)

namespace ODM {

// The join: exactly the object layer's rows with an iterator, with its extent flags.
struct ApiCollectionRowT {
    uint32_t classId;
    bool hasExtent;
};
inline constexpr ApiCollectionRowT g_aApiCollectionRows[] = {
#define ODM_API_COLLECTION_ROW(id, stem, ext) {id, ODM_API_HAS_##ext},
#define ODM_API_HAS_EXT true
#define ODM_API_HAS_NOEXT false
    ODM_API_COLLECTION_TABLE(ODM_API_COLLECTION_ROW)
#undef ODM_API_COLLECTION_ROW
};
constexpr bool apiCollectionRowsJoinEntityTable() {
    uint32_t n = 0;
    for (const EntityRowT& row : g_aEntityTable) {
        if (!row.hasIterator) {
            if (row.hasExtent) return false;
            continue;
        }
        if (n >= std::size(g_aApiCollectionRows)) return false;
        const ApiCollectionRowT& api = g_aApiCollectionRows[n++];
        if (api.classId != row.classId || api.hasExtent != row.hasExtent) return false;
    }
    return n == std::size(g_aApiCollectionRows);
}
static_assert(apiCollectionRowsJoinEntityTable());

// The abstract filter wrapper of a class id; void for entities without filters.
template <uint32_t Id>
struct ApiFilterOfT {
    using type = void;
};
#define ODM_API_FILTER_OF(id, stem, fstem, lstem) \
    template <>                            \
    struct ApiFilterOfT<id> {              \
        using type = Db##fstem##FilterC;   \
    };
ODM_API_FILTER_TABLE(ODM_API_FILTER_OF)
#undef ODM_API_FILTER_OF

class DbIterator_Ref_BaseC : public API::BaseC {
public:
    static constexpr const char* SOURCE = "ODM_DbIterator_Ref_Base";

    // An untyped iterator that no select fills: every operation raises 20009.
    DbIterator_Ref_BaseC();
    explicit DbIterator_Ref_BaseC(d_Iterator_Ref_BaseC* impl);

    // Flag 1: the last element (for retreat); anything else the first.
    void reset(uint8_t flag = 0);
    bool not_done();
    // 20010 when standing on no element.
    void advance();
    void retreat();
    DbIterator_Ref_BaseC& operator=(const DbIterator_Ref_BaseC& other);

    d_Iterator_Ref_BaseC* GetImpl() const { return m_oChecked.get(impl, SOURCE, __LINE__); }
    void SetImpl(API::ImplObjectC* p) override {
        if (p != impl) m_oChecked.forget();
        API::BaseC::SetImpl(p);
    }

protected:
    DbIterator_Ref_BaseC(const DbIterator_Ref_BaseC& other) : API::BaseC(other) {}

private:
    CheckedImplT<d_Iterator_Ref_BaseC> m_oChecked;
};

// The iterator wrapper Self of entity Obj, handing out references of type Ref.
template <class Self, class Obj, class Ref>
class DbIteratorT : public DbIterator_Ref_BaseC {
public:
    using ImplT = d_IteratorC<d_RefC<Obj>>;
    static constexpr uint32_t CLASS_ID = ImplT::CLASS_ID;

    DbIteratorT() : DbIterator_Ref_BaseC(new ImplT()) {}
    explicit DbIteratorT(ImplT* impl) : DbIterator_Ref_BaseC(impl) {}
    // Independent, at the same position; 20003 from an unfilled or foreign iterator.
    DbIteratorT(const DbIteratorT& other) : DbIterator_Ref_BaseC(other) {
        const ImplT& from = *other.typedImpl();
        SetImpl(new ImplT(from));
    }
    Self& operator=(const Self& other) {
        if (&other == this) return self();
        const ImplT* from = other.typedImpl();
        ImplT* to = typedImpl();
        if (from != to) {
            if (!from->getImpl()) raiseError(20003, "", "", Self::SOURCE, __LINE__);
            *to = *from;
        }
        return self();
    }

    // A new reference to the current element; 20009 unfilled, 20010 past the end.
    Ref get_element() { return Ref(new d_RefC<Obj>(typedImpl()->get_element())); }
    // Stores the current element into ref, then advances; false when there was none.
    bool next(Ref& ref) {
        ImplT* it = typedImpl();
        d_Ref_AnyC* target = ref.DbRefAnyC::GetImpl();
        d_RefC<Obj> element;
        if (!it->next(element)) return false;
        *target = static_cast<const d_Ref_AnyC&>(element);
        return true;
    }

    ImplT* GetImpl() const { return typedImpl(); }

protected:
    ImplT* typedImpl() const { return checkedImpl<ImplT>(impl, Self::SOURCE, __LINE__); }

private:
    Self& self() { return static_cast<Self&>(*this); }
};

class DbExtentBaseC : public API::BaseC {
public:
    static constexpr const char* SOURCE = "ODM_DbExtentBase";

    explicit DbExtentBaseC(API::ImplObjectC* impl) : API::BaseC(impl) {}
    uint32_t cardinality() const;
    bool is_empty() const;
    d_Extent_BaseC* GetImpl() const;

protected:
    DbExtentBaseC(const DbExtentBaseC& other) : API::BaseC(other) {}
    // 30018 for a database that is not open (the object layer would use a null storage).
    static d_DatabaseC* openDatabaseOf(DbDatabaseC& database, const char* source);
};

// The extent wrapper Self of entity Obj; Filter is the entity's abstract filter wrapper
// (void: the entity has none, and the filter-taking operations are left out).
template <class Self, class Obj, class Ref, class Iter, class Sort, class Filter>
class DbExtentT : public DbExtentBaseC {
public:
    using ImplT = d_ExtentC<Obj>;
    static constexpr uint32_t CLASS_ID = ImplT::CLASS_ID;
    static constexpr bool HAS_FILTER = !std::is_void_v<Filter>;
    // The filter parameter; without filters the operations taking one do not exist.
    using FilterArgT = std::conditional_t<HAS_FILTER, Filter, DbAnyFilterC>;

    DbExtentT(DbDatabaseC& database, bool flag)
        : DbExtentBaseC(new ImplT(openDatabaseOf(database, Self::SOURCE), flag)) {}
    explicit DbExtentT(API::ImplObjectC* impl) : DbExtentBaseC(impl) {}
    DbExtentT(const DbExtentT& other) : DbExtentBaseC(other) {
        const ImplT& from = *other.GetImpl();
        SetImpl(new ImplT(from));
    }
    Self& operator=(const Self& other) {
        if (&other != this) {
            const ImplT& from = *other.GetImpl();
            *GetImpl() = from;
        }
        return static_cast<Self&>(*this);
    }

    void select(const Sort* sort, Iter& iterator) {
        const auto* criterion = sort ? sort->GetImpl() : nullptr;
        auto* it = iterator.GetImpl();
        GetImpl()->select(criterion, *it);
    }

    void select(const FilterArgT* filter, const Sort* sort, Iter& iterator, StorageHookI* cancel = nullptr)
        requires HAS_FILTER
    {
        const FilterC<Obj>* f = filter ? filter->GetImpl() : nullptr;
        const auto* criterion = sort ? sort->GetImpl() : nullptr;
        auto* it = iterator.GetImpl();
        GetImpl()->select(f, criterion, *it, cancel);
    }
    Ref select_element(const FilterArgT* filter, const Sort* sort, StorageHookI* cancel = nullptr)
        requires HAS_FILTER
    {
        const FilterC<Obj>* f = filter ? filter->GetImpl() : nullptr;
        const auto* criterion = sort ? sort->GetImpl() : nullptr;
        return Ref(new d_RefC<Obj>(GetImpl()->select_element(f, criterion, cancel)));
    }
    bool exists_element(const FilterArgT* filter, const Sort* sort, StorageHookI* cancel = nullptr)
        requires HAS_FILTER
    {
        const FilterC<Obj>* f = filter ? filter->GetImpl() : nullptr;
        const auto* criterion = sort ? sort->GetImpl() : nullptr;
        return GetImpl()->exists_element(f, criterion, cancel);
    }
    uint32_t count(const FilterArgT* filter, const Sort* sort, StorageHookI* cancel = nullptr)
        requires HAS_FILTER
    {
        const FilterC<Obj>* f = filter ? filter->GetImpl() : nullptr;
        const auto* criterion = sort ? sort->GetImpl() : nullptr;
        return GetImpl()->count(f, criterion, cancel);
    }

    // Positions a filled iterator on the stored object matching the pattern under the find
    // criterion's index (then in the order criterion's order); false leaves it unchanged.
    template <class Pattern>
    bool find(Iter& iterator, Pattern& pattern, const Sort* findCriterion, uint32_t findMode,
              const Sort* orderCriterion = nullptr) {
        const auto* fc = findCriterion ? findCriterion->GetImpl() : nullptr;
        const auto* oc = orderCriterion ? orderCriterion->GetImpl() : nullptr;
        auto* it = iterator.GetImpl();
        ImplT* extent = GetImpl();
        const Obj* object = pattern.GetImpl();
        return extent->find(*it, object, fc, static_cast<int32_t>(findMode), oc);
    }

    // The reference of a kept key; nothing is read. Key 0: a null reference.
    Ref at(uint32_t key) const {
        if (key == 0) return Ref();
        return Ref(new d_RefC<Obj>(GetImpl()->getRefByKey(key)));
    }

    // Reference stations: the station that GNSS data name, by the key of the data's first
    // station entry (none: a null reference). The data's implementation is fetched first.
    Ref at(const ::SDI::GPSMeasDataC& data) const
        requires(CLASS_ID == classIdOf<GpsReferenceStationC>())
    {
        const ::SDI::GPSMeasDataImplC* gnss = data.GetImpl();
        if (!gnss) raiseError(20003, "", "", Self::SOURCE, __LINE__);
        ::SDI::GPSMeasDataImplC::RefStationT station;
        if (!gnss->GetRefStation(station, 0)) station.ulKey = 0;
        return at(station.ulKey);
    }

    ImplT* GetImpl() const { return checkedImpl<ImplT>(impl, Self::SOURCE, __LINE__); }
};

#define ODM_API_DECLARE_ITERATOR(id, stem, ext)                                                   \
    class Db##stem##IteratorC : public DbIteratorT<Db##stem##IteratorC, stem##C, Db##stem##RefC> { \
    public:                                                                                       \
        static constexpr const char* SOURCE = "ODM_Db" #stem "Iterator";                          \
        using DbIteratorT::DbIteratorT;                                                           \
        Db##stem##IteratorC(const Db##stem##IteratorC&) = default;                                \
        Db##stem##IteratorC& operator=(const Db##stem##IteratorC& o) { return DbIteratorT::operator=(o); } \
    };
ODM_API_COLLECTION_TABLE(ODM_API_DECLARE_ITERATOR)
#undef ODM_API_DECLARE_ITERATOR

#define ODM_API_DECLARE_EXTENT_NOEXT(id, stem)
#define ODM_API_DECLARE_EXTENT_EXT(id, stem)                                                       \
    class Db##stem##ExtentC                                                                        \
        : public DbExtentT<Db##stem##ExtentC, stem##C, Db##stem##RefC, Db##stem##IteratorC,        \
                           Db##stem##SortCriterionC, ApiFilterOfT<id>::type> {                     \
    public:                                                                                        \
        static constexpr const char* SOURCE = "ODM_Db" #stem "Extent";                             \
        using DbExtentT::DbExtentT;                                                                \
        Db##stem##ExtentC(const Db##stem##ExtentC&) = default;                                     \
        Db##stem##ExtentC& operator=(const Db##stem##ExtentC& o) { return DbExtentT::operator=(o); } \
    };
#define ODM_API_DECLARE_EXTENT(id, stem, ext) ODM_API_DECLARE_EXTENT_##ext(id, stem)
ODM_API_COLLECTION_TABLE(ODM_API_DECLARE_EXTENT)
#undef ODM_API_DECLARE_EXTENT

}  // namespace ODM
