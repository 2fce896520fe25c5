// The extent rows: one per class whose storage extent exists. Each row fills the columns
// that ODM_KS7ExtentFrame.h reads (record type, key maps, key fields, record-store calls,
// search record, filter use and names); the classes of an entity are the frame's templates
// over its row, under the entity's own names.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

#include "ODM_KS7ExtentFrame.h"
#include "ODM_KS7MapperFrame.h"
#include "ODM_KS7TechPointFilterMapper.h"
#include "access/KS7_FindByName.h"
#include "access/KS7_PointRead.h"

namespace ODM {

// The coordinate-system types of table 18 (or, for project handle 0, the work folder's
// transformation-set database): the coordinate-system find, the plain read.
template <uint32_t ClassId, class Record, int32_t Type>
struct KS7CoordSysRowT : KS7ExtentRowBaseC {
    using RecordT = Record;
    using MapperRowT = KS7MapperRowT<ClassId>;
    static constexpr uint32_t CLASS_ID = ClassId;
    static constexpr int32_t RECORD_TYPE = Type;
    static constexpr bool COUNT_BY_WALK = true;

    static uint32_t find(uint16_t handle, Record* record, KS7_POSITION* pos, uint32_t selector, uint32_t mode,
                         uint32_t) {
        return KS7_FindCoordSys(Type, handle, record, pos, selector, mode);
    }
    static uint32_t read(uint16_t handle, Record* record, KS7_POSITION* pos, uint32_t sequence, uint32_t allowance) {
        return KS7_ReadRecord(Type, handle, record, pos, sequence, allowance);
    }
    static uint32_t primaryKey(const Record& record) { return record.key; }
    static void keyRecord(KS7StorageC& storage, const d_ObjectC& object, Record& record) {
        MapperRowT::writeRecord(storage,
                                const_cast<typename MapperRowT::EntityT&>(
                                    static_cast<const typename MapperRowT::EntityT&>(object)),
                                record);
    }
    template <class Impl>
    static void makeCurrent(Impl& impl, const Record& record, bool /*found*/) {
        impl.current(ClassId, record);
    }
};

// A coordinate-system entity with two orders: primary key (every kind but 1) and name.
template <uint32_t ClassId, class Record, int32_t Type, uint32_t KeySelector, uint32_t NameSelector>
struct KS7NamedCoordSysRowT : KS7CoordSysRowT<ClassId, Record, Type> {
    static constexpr uint32_t storeKey(uint32_t kind) { return kind == 1 ? NameSelector : KeySelector; }
    static constexpr uint32_t findKey(uint32_t kind) { return storeKey(kind); }
    static bool sameKey(uint32_t selector, const Record& a, const Record& b) {
        if (selector == KeySelector) return a.key == b.key;
        if (selector == NameSelector) return std::strncmp(a.name, b.name, sizeof a.name) == 0;
        return false;
    }
};

// A plain row over a record type with a primary-key find and read (the project's tables).
template <uint32_t ClassId, class Record, int32_t Type>
struct KS7PlainRowT : KS7ExtentRowBaseC {
    using RecordT = Record;
    using MapperRowT = KS7MapperRowT<ClassId>;
    static constexpr uint32_t CLASS_ID = ClassId;
    static constexpr int32_t RECORD_TYPE = Type;
    static uint32_t find(uint16_t handle, Record* record, KS7_POSITION* pos, uint32_t selector, uint32_t mode,
                         uint32_t allowance) {
        return KS7_FindRecord(Type, handle, record, pos, selector, mode, allowance);
    }
    static uint32_t read(uint16_t handle, Record* record, KS7_POSITION* pos, uint32_t sequence, uint32_t allowance) {
        return KS7_ReadRecord(Type, handle, record, pos, sequence, allowance);
    }
    static uint32_t primaryKey(const Record& record) { return record.key; }
    static void keyRecord(KS7StorageC& storage, const d_ObjectC& object, Record& record) {
        MapperRowT::writeRecord(storage,
                                const_cast<typename MapperRowT::EntityT&>(
                                    static_cast<const typename MapperRowT::EntityT&>(object)),
                                record);
    }
    template <class Impl>
    static void makeCurrent(Impl& impl, const Record& record, bool) {
        impl.current(ClassId, record);
    }
};

struct KS7EllipsoidRowC : KS7NamedCoordSysRowT<12, KS7_ELLIPSOID, 23, 27, 28> {
    ODM_KS7_EXTENT_NAMES(Ellipsoid)
};
struct KS7GeoidModelRowC : KS7NamedCoordSysRowT<13, KS7_GEOIDMODEL, 32, 52, 53> {
    ODM_KS7_EXTENT_NAMES(GeoidModel)
};
struct KS7LGRMModelRowC : KS7NamedCoordSysRowT<14, KS7_LGRMMODEL, 40, 57, 58> {
    ODM_KS7_EXTENT_NAMES(LGRMModel)
};

// Projections and transformations have filters no store block expresses: each loaded object
// is tested (the try-lock asked on the 9th, 19th ... record of a step); their find takes no
// lock of its own. Transformation sets ignore filters.
struct KS7ProjectionRowC : KS7NamedCoordSysRowT<18, KS7_PROJECTION, 22, 30, 31> {
    ODM_KS7_EXTENT_NAMES(Projection)
    static constexpr KS7FilterUseT FILTERS = KS7FilterUseT::REST;
    static constexpr uint32_t TRY_LOCK_PERIOD = 10;
    static constexpr bool FIND_LOCKS = false;
};
struct KS7TransformationRowC : KS7NamedCoordSysRowT<16, KS7_TRANSFORMATION, 21, 33, 34> {
    ODM_KS7_EXTENT_NAMES(Transformation)
    static constexpr KS7FilterUseT FILTERS = KS7FilterUseT::REST;
    static constexpr uint32_t TRY_LOCK_PERIOD = 10;
    static constexpr bool FIND_LOCKS = false;
};
struct KS7TransformationSetRowC : KS7NamedCoordSysRowT<17, KS7_TRANSFORMATIONSET, 20, 36, 37> {
    ODM_KS7_EXTENT_NAMES(TransformationSet)
};

using KS7ProjectionExtentImplC = KS7ExtentImplT<KS7ProjectionRowC>;
using KS7ProjectionIteratorImplC = KS7IteratorImplT<KS7ProjectionRowC>;
using KS7ProjectionFilteredIteratorImplC = KS7FilteredIteratorImplT<KS7ProjectionRowC>;
using KS7ProjectionIteratorC = KS7RecordIteratorT<KS7ProjectionRowC>;
using KS7TransformationExtentImplC = KS7ExtentImplT<KS7TransformationRowC>;
using KS7TransformationIteratorImplC = KS7IteratorImplT<KS7TransformationRowC>;
using KS7TransformationFilteredIteratorImplC = KS7FilteredIteratorImplT<KS7TransformationRowC>;
using KS7TransformationIteratorC = KS7RecordIteratorT<KS7TransformationRowC>;
using KS7TransformationSetExtentImplC = KS7ExtentImplT<KS7TransformationSetRowC>;
using KS7TransformationSetIteratorImplC = KS7IteratorImplT<KS7TransformationSetRowC>;
using KS7TransformationSetIteratorC = KS7RecordIteratorT<KS7TransformationSetRowC>;

using KS7EllipsoidExtentImplC = KS7ExtentImplT<KS7EllipsoidRowC>;
using KS7EllipsoidIteratorImplC = KS7IteratorImplT<KS7EllipsoidRowC>;
using KS7EllipsoidIteratorC = KS7RecordIteratorT<KS7EllipsoidRowC>;
using KS7GeoidModelExtentImplC = KS7ExtentImplT<KS7GeoidModelRowC>;
using KS7GeoidModelIteratorImplC = KS7IteratorImplT<KS7GeoidModelRowC>;
using KS7GeoidModelIteratorC = KS7RecordIteratorT<KS7GeoidModelRowC>;
using KS7LGRMModelExtentImplC = KS7ExtentImplT<KS7LGRMModelRowC>;
using KS7LGRMModelIteratorImplC = KS7IteratorImplT<KS7LGRMModelRowC>;
using KS7LGRMModelIteratorC = KS7RecordIteratorT<KS7LGRMModelRowC>;

// Technical points: the combined point record (abstract part, then technical part) read as
// type 28; records without a technical part are passed over. The point filter block and a
// rest list come from the technical-point filter mapper.
struct KS7TechPointRowC : KS7ExtentRowBaseC {
    using RecordT = KS7_POINTCOMBI;
    using WrapperT = KS7PointFilterWrapperC;
    static constexpr uint32_t CLASS_ID = 2;
    static constexpr int32_t RECORD_TYPE = 7;
    static constexpr int32_t FILTER_TYPE = 28;
    static constexpr uint32_t SPATIAL_KIND = 4;
    static constexpr KS7FilterUseT FILTERS = KS7FilterUseT::MAPPER;
    static constexpr bool FIND_LOCKS = false;
    static constexpr const char* EXTENT_SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7TechPointExtentImpl";
    static constexpr const char* ITERATOR_SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7PointCoordIterator";
    static constexpr const char* MSG_SELECT_INDEX = "KS7TechPointExtentImplC::selectIndex\n";
    static constexpr const char* MSG_MOVE = "KS7TechPointIteratorImplC::moveIterator(SequenceEnum nSeq)\n";
    static constexpr const char* MSG_FIND = "KS7TechPointIteratorImplC::FW_find\n";

    static constexpr uint32_t storeKey(uint32_t kind) {
        return kind == 1 ? 6 : kind == 2 ? 41 : kind == 3 ? 74 : kind == 4 ? 8 : 7;
    }
    static constexpr uint32_t findKey(uint32_t kind) { return storeKey(kind); }
    static uint32_t find(uint16_t handle, RecordT* record, KS7_POSITION* pos, uint32_t selector, uint32_t mode,
                         uint32_t allowance) {
        return KS7_FindPoint(28, handle, record, pos, selector, mode, allowance);
    }
    static uint32_t read(uint16_t handle, RecordT* record, KS7_POSITION* pos, uint32_t sequence,
                         uint32_t allowance) {
        return KS7_ReadPoint(28, handle, record, pos, sequence, allowance);
    }
    // The record's key: the technical part's, else (a record without one) the abstract part's.
    static uint32_t primaryKey(const RecordT& r) { return r.techPoint.key ? r.techPoint.key : r.abstractPoint.key; }
    static bool sameKey(uint32_t selector, const RecordT& a, const RecordT& b) {
        switch (selector) {
            case 6: return std::strncmp(a.abstractPoint.pointId, b.abstractPoint.pointId, 49) == 0;
            case 7: return a.techPoint.key == b.techPoint.key;
            case 41: return a.techPoint.time == b.techPoint.time;
            case 74: return a.techPoint.applicationKey == b.techPoint.applicationKey && a.techPoint.time == b.techPoint.time;
            default: return false;
        }
    }
    static bool reachable(const RecordT& r) { return (r.abstractPoint.flags & KS7_POINT_TECHNICAL) != 0; }
    static void releaseMembers(uint16_t handle, RecordT& r) { KS7_FreeBlobPointCombi(handle, &r); }
    // The technical part from the point, the abstract part when its reference resolves.
    static void keyRecord(KS7StorageC& storage, const d_ObjectC& object, RecordT& record);
    static void mapFilter(const AnyFilterC* filter, std::unique_ptr<WrapperT>& wrapper,
                          std::unique_ptr<AnyFilterC>& rest) {
        KS7TechPointFilterMapperC::mapFilter(filter, wrapper, rest);
    }
    static bool hasSpatialFilter(const AnyFilterC& filter) { return KS7TechPointFilterMapperC::hasSpatialFilter(filter); }
    // A read record is cached whole under the technical point and, when it carries both
    // parts, under the abstract point too; a found one as its technical part.
    template <class Impl>
    static void makeCurrent(Impl& impl, const RecordT& record, bool found) {
        if (found) {
            impl.setCurrent(CLASS_ID, record.techPoint.key, &record.techPoint, sizeof record.techPoint);
            return;
        }
        impl.current(CLASS_ID, record);
        constexpr uint16_t both = KS7_POINT_TECHNICAL | KS7_POINT_ABSTRACT;
        if ((record.abstractPoint.flags & both) == both) impl.cacheAlso(1, record.techPoint.key, record);
    }
};

using KS7TechPointExtentImplC = KS7ExtentImplT<KS7TechPointRowC>;
using KS7TechPointIteratorImplC = KS7IteratorImplT<KS7TechPointRowC>;
using KS7TechPointFilteredIteratorImplC = KS7FilteredIteratorImplT<KS7TechPointRowC>;
using KS7PointCoordIteratorC = KS7RecordIteratorT<KS7TechPointRowC>;
using KS7FilteredPointCoordIteratorC = KS7FilteredRecordIteratorT<KS7TechPointRowC>;

// Free codes: below their application (key 49 holds the application and the time).
struct KS7FreeCodeRowC : KS7PlainRowT<40, KS7_FREECODE, 33> {
    static constexpr KS7FilterUseT FILTERS = KS7FilterUseT::PARENT;
    static constexpr uint32_t PARENT_FILTER_TYPE = 1102;
    static constexpr uint32_t LIST_TYPE = 1100;
    static constexpr uint32_t PARENT_KEY = 49;
    static constexpr uint32_t PARENT_SORT_KIND = 2;
    static constexpr uint32_t FIRST_FIND_MODE = 3;  // the key also holds the time
    static constexpr const char* EXTENT_SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7FreeCodeExtentImpl";
    static constexpr const char* ITERATOR_SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7FreeCodeIterator";
    static constexpr const char* MSG_SELECT_INDEX = "KS7FreeCodeExtentImplC::selectIndex\n";
    static constexpr const char* MSG_MOVE = "KS7FreeCodeIteratorImplC::moveIterator\n";
    static constexpr const char* MSG_FIND = "KS7FreeCodeIteratorImplC::FW_find()\n";
    static constexpr const char* MSG_FILTERED_FIND = "KS7FreeCodeFilteredIteratorImplC::FW_find\n";

    static constexpr uint32_t storeKey(uint32_t kind) { return kind == 1 ? 48 : kind == 2 ? 49 : 47; }
    static constexpr uint32_t findKey(uint32_t kind) { return storeKey(kind); }
    static bool sameKey(uint32_t selector, const RecordT& a, const RecordT& b) {
        switch (selector) {
            case 47: return a.key == b.key;
            case 48: return a.time == b.time;
            case 49: return a.field0 == b.field0 && a.time == b.time;
            default: return false;
        }
    }
    // The application's first record: from the lowest finite time, so that free codes of a
    // negative time are not passed over; its last: from the largest.
    static void parentProbe(const AnyFilterC& parent, RecordT& record, bool last) {
        record.field0 = static_cast<const FreeCodeApplicationFilterC&>(parent).getApplication().getKey();
        record.time = last ? std::numeric_limits<double>::max() : std::numeric_limits<double>::lowest();
    }
};

using KS7FreeCodeExtentImplC = KS7ExtentImplT<KS7FreeCodeRowC>;
using KS7FreeCodeIteratorImplC = KS7IteratorImplT<KS7FreeCodeRowC>;
using KS7FreeCodeFilteredIteratorImplC = KS7ParentFilteredIteratorImplT<KS7FreeCodeRowC>;
using KS7FreeCodeIteratorC = KS7RecordIteratorT<KS7FreeCodeRowC>;

// GNSS reference stations: primary key (150) or their 16-bit kind (151).
struct KS7GpsReferenceStationRowC : KS7PlainRowT<41, KS7_GPSREFERENCESTATION, 54> {
    static constexpr const char* EXTENT_SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7GpsReferenceStationExtentImpl";
    static constexpr const char* ITERATOR_SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7GpsReferenceStationIterator";
    static constexpr const char* MSG_SELECT_INDEX = "KS7GpsReferenceStationExtentImplC::selectIndex\n";
    static constexpr const char* MSG_MOVE = "KS7GpsReferenceStationIteratorImplC::moveIterator\n";
    static constexpr const char* MSG_FIND = "KS7GpsReferenceStationIteratorImplC::FW_find()\n";
    static constexpr uint32_t storeKey(uint32_t kind) { return kind == 1 ? 151 : 150; }
    static constexpr uint32_t findKey(uint32_t kind) { return storeKey(kind); }
    static bool sameKey(uint32_t selector, const RecordT& a, const RecordT& b) {
        if (selector == 150) return a.key == b.key;
        if (selector == 151) return a.field2 == b.field2;
        return false;
    }
};

using KS7GpsReferenceStationExtentImplC = KS7ExtentImplT<KS7GpsReferenceStationRowC>;
using KS7GpsReferenceStationIteratorImplC = KS7IteratorImplT<KS7GpsReferenceStationRowC>;
using KS7GpsReferenceStationIteratorC = KS7RecordIteratorT<KS7GpsReferenceStationRowC>;

// X(class id, row): the classes whose extent the class mappers create.
#define ODM_KS7_EXTENT_TABLE(X) \
    X(2, KS7TechPointRowC)      \
    X(12, KS7EllipsoidRowC)     \
    X(13, KS7GeoidModelRowC)    \
    X(14, KS7LGRMModelRowC)     \
    X(16, KS7TransformationRowC) \
    X(17, KS7TransformationSetRowC) \
    X(18, KS7ProjectionRowC)    \
    X(40, KS7FreeCodeRowC)      \
    X(41, KS7GpsReferenceStationRowC)

}  // namespace ODM
