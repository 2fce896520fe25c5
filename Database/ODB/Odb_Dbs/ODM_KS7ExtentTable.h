// The extent rows: one per class whose storage extent exists. Each row fills the columns
// that ODM_KS7ExtentFrame.h reads (record type, key maps, key fields, record-store calls,
// search record, filter use and names); the classes of an entity are the frame's templates
// over its row, under the entity's own names.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

#include "ODM_FeatureLinks.h"
#include "ODM_KS7ExtentFrame.h"
#include "ODM_KS7MapperFrame.h"
#include "ODM_KS7CodeDescriptorFilterMapper.h"
#include "ODM_KS7FeatureFilterMapper.h"
#include "ODM_KS7ResultFilterMappers.h"
#include "ODM_KS7TechPointFilterMapper.h"
#include "access/KS7_FeatureRead.h"
#include "access/KS7_FindByName.h"
#include "access/KS7_PointRead.h"

namespace ODM {

// The coordinate-system types of table 18 (or, for project handle 0, the work folder's
// transformation-set database): the coordinate-system find, the plain read.
template <uint32_t ClassId, class Record, int32_t Type>
struct KS7CoordSysRowT : KS7ExtentRowBaseC {
    using RecordT = Record;
    using MapperRowT = KS7MapperRowT<ClassId>;
    // The row structs hold no state. The frame takes a row as a template argument, so a constant
    // or function declared in a derived row hides the one of the same name here or in
    // KS7ExtentRowBaseC. Nothing is virtual: a misspelled name does not override anything, it
    // leaves the inherited one in use.
    static constexpr uint32_t CLASS_ID = ClassId;
    static constexpr int32_t RECORD_TYPE = Type;
    // Declared on this base, so the coordinate-system rows below and the control-point pairs
    // inherit it; KS7PlainRowT does not declare it and keeps what KS7ExtentRowBaseC gives.
    static constexpr bool COUNT_BY_WALK = true;

    // The last parameter, the allowance that KS7PlainRowT hands on, is left unnamed because
    // KS7_FindCoordSys has no place for it. It stays in the signature so that this find can be
    // called with the same arguments as the other rows' find.
    static uint32_t find(uint16_t handle, Record* record, KS7_POSITION* pos, uint32_t selector, uint32_t mode,
                         uint32_t) {
        return KS7_FindCoordSys(Type, handle, record, pos, selector, mode);
    }
    // Unlike the find, the read goes through the general KS7_ReadRecord and does hand the
    // allowance on.
    static uint32_t read(uint16_t handle, Record* record, KS7_POSITION* pos, uint32_t sequence, uint32_t allowance) {
        return KS7_ReadRecord(Type, handle, record, pos, sequence, allowance);
    }
    static uint32_t primaryKey(const Record& record) { return record.key; }
    // Fills the search record by running the entity through the class mapper's writer, so a key
    // field has the same form in a probe as in a stored record. The downcast is unchecked: the
    // object must really be the EntityT of this class id. The const is cast off because the writer
    // is given a non-const entity; the caller's object is still the one it works on.
    static void keyRecord(KS7StorageC& storage, const d_ObjectC& object, Record& record) {
        MapperRowT::writeRecord(storage,
                                const_cast<typename MapperRowT::EntityT&>(
                                    static_cast<const typename MapperRowT::EntityT&>(object)),
                                record);
    }
    template <class Impl>
    static void makeCurrent(Impl& impl, const Record& record, bool /*found*/) {
        // Found and read records are treated alike, as both hold the complete record. The
        // technical-point row below differs here: its found record is handed on as one part.
        impl.current(ClassId, record);
    }
};

// A coordinate-system entity with two orders: primary key (every kind but 1) and name.
template <uint32_t ClassId, class Record, int32_t Type, uint32_t KeySelector, uint32_t NameSelector>
struct KS7NamedCoordSysRowT : KS7CoordSysRowT<ClassId, Record, Type> {
    // Kinds other than 1 fall back to the primary key instead of failing. For ellipsoids
    // (selectors 27 and 28) kind 1 gives 28, while kinds 0, 2 and 9 give 27.
    static constexpr uint32_t storeKey(uint32_t kind) { return kind == 1 ? NameSelector : KeySelector; }
    // The selector is a store key, the result of storeKey, not a sort kind. Passing kind 1 itself
    // matches neither branch and gives false.
    static bool sameKey(uint32_t selector, const Record& a, const Record& b) {
        if (selector == KeySelector) return a.key == b.key;
        // The compare ends at the first null character or at the array's size, whichever comes
        // first. A name that fills its array without a terminator is therefore handled, and bytes
        // behind a terminator do not make two names differ.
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
    // In contrast to the coordinate-system find, the allowance is passed through, and the record
    // type tells the shared store call which table and layout to use. The Record argument and Type
    // of a row must therefore describe the same record.
    static uint32_t find(uint16_t handle, Record* record, KS7_POSITION* pos, uint32_t selector, uint32_t mode,
                         uint32_t allowance) {
        return KS7_FindRecord(Type, handle, record, pos, selector, mode, allowance);
    }
    static uint32_t read(uint16_t handle, Record* record, KS7_POSITION* pos, uint32_t sequence, uint32_t allowance) {
        return KS7_ReadRecord(Type, handle, record, pos, sequence, allowance);
    }
    static uint32_t primaryKey(const Record& record) { return record.key; }
    // A search needs the key fields alone: the variable-length member the writer allocated
    // goes before the find, which replaces the record with the found one and its member.
    static void keyRecord(KS7StorageC& storage, const d_ObjectC& object, Record& record) {
        // The downcast trusts that the object belongs to this row's class id. The writer sets the
        // record from the entity, so the fields that sameKey compares later come from the same
        // mapping that stores them.
        MapperRowT::writeRecord(storage,
                                const_cast<typename MapperRowT::EntityT&>(
                                    static_cast<const typename MapperRowT::EntityT&>(object)),
                                record);
        // The flag is tested at compile time, so a mapper row without MAP_BLOB needs no
        // releaseWritten. This must come after writeRecord, which does the allocating, and before
        // the record is used for a find.
        if constexpr ((MapperRowT::FLAGS & MAP_BLOB) != 0) MapperRowT::releaseWritten(record);
    }
    template <class Impl>
    static void makeCurrent(Impl& impl, const Record& record, bool) {
        // The third argument, which tells a found record from a read one, is ignored: both are
        // complete records of the class and take the same way into the implementation.
        impl.current(ClassId, record);
    }
};

// The arguments run class id, record, record type, key selector, name selector. For ellipsoids
// that means class 12, type 23, key order on 27 and name order on 28. Swapping the last two still
// compiles but exchanges the two orders.
struct KS7EllipsoidRowC : KS7NamedCoordSysRowT<12, KS7_ELLIPSOID, 23, 27, 28> {
    ODM_KS7_EXTENT_NAMES(Ellipsoid)
};
// Class ids, record types and key selectors are separate number ranges: here class 13, type 32,
// and keys 52 and 53. Type 32 has nothing to do with the KS7ImgPanoramaInstanceRowC class id 32
// further down.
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
// Takes both orders from the base (33 by key, 34 by name) and redeclares the three constants that
// projections also redeclare. Key 33 appears again in the control-point pair row, where it selects
// a different field; a selector has its meaning only together with the row's record type.
struct KS7TransformationRowC : KS7NamedCoordSysRowT<16, KS7_TRANSFORMATION, 21, 33, 34> {
    ODM_KS7_EXTENT_NAMES(Transformation)
    static constexpr KS7FilterUseT FILTERS = KS7FilterUseT::REST;
    static constexpr uint32_t TRY_LOCK_PERIOD = 10;
    static constexpr bool FIND_LOCKS = false;
};
// Declares no FILTERS, TRY_LOCK_PERIOD or FIND_LOCKS of its own, so unlike projections and
// transformations it keeps the values inherited from KS7ExtentRowBaseC.
struct KS7TransformationSetRowC : KS7NamedCoordSysRowT<17, KS7_TRANSFORMATIONSET, 20, 36, 37> {
    ODM_KS7_EXTENT_NAMES(TransformationSet)
};

// Control-point pairs: below their transformation (key 33 orders by its key's text).
struct KS7ControlPointPairRowC : KS7CoordSysRowT<15, KS7_CONTROLPOINTPAIR, 36> {
    // The names are written out because this row uses neither of the name macros. The source names
    // end without an extension and without a line break, while the MSG texts carry their own line
    // break at the end.
    static constexpr const char* EXTENT_SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7ControlPointPairExtentImpl";
    static constexpr const char* ITERATOR_SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7ControlPointPairIterator";
    static constexpr const char* MSG_SELECT_INDEX = "KS7ControlPointPairExtentImplC::selectIndex\n";
    static constexpr const char* MSG_MOVE = "KS7ControlPointPairIteratorImplC::moveIterator(SequenceEnumT)\n";
    static constexpr const char* MSG_FIND = "KS7ControlPointPairIteratorImplC::FW_find\n";
    static constexpr const char* MSG_FILTERED_FIND = "KS7ControlPointPairFilteredIteratorImplC::FW_find\n";
    static constexpr KS7FilterUseT FILTERS = KS7FilterUseT::PARENT;
    // The parent filter's type is 402 and the list's is 400, two apart. KS7ChildRowT derives the
    // list type as the parent type less one, which would give 401 here, so this row states both
    // numbers itself.
    static constexpr uint32_t PARENT_FILTER_TYPE = 402;
    static constexpr uint32_t LIST_TYPE = 400;
    static constexpr uint32_t PARENT_KEY = 33;
    // The sort kind and PARENT_KEY describe one order and must stay in step: storeKey(1) is 33,
    // the value of PARENT_KEY. If they parted, the walk would run in one order while the parent's
    // run was sought in another.
    static constexpr uint32_t PARENT_SORT_KIND = 1;
    // Key 33 is compared by ownerKey alone and parentProbe fills that field, so the probe holds
    // the full key. Free codes, whose parent key has a second part, begin with mode 3 instead.
    static constexpr uint32_t FIRST_FIND_MODE = 1;
    static constexpr bool FIND_LOCKS = false;
    static constexpr uint32_t storeKey(uint32_t kind) { return kind == 1 ? 33 : 54; }
    // Under key 33 the pairs of one transformation count as the same key, so equality there marks
    // a run of records, not one record. Under key 54 it means the same pair.
    static bool sameKey(uint32_t selector, const RecordT& a, const RecordT& b) {
        if (selector == 54) return a.key == b.key;
        if (selector == 33) return a.ownerKey == b.ownerKey;
        return false;
    }
    // A null transformation positions on key 0.
    static void parentProbe(KS7StorageC&, const AnyFilterC& parent, RecordT& record, bool) {
        // Writes ownerKey and leaves the other fields as the caller had them. The cast needs a
        // filter of type 402. The flag for the last record is ignored, since the first and last
        // pair of a transformation share this key.
        record.ownerKey = static_cast<const CtrlPntPairParentFilterC&>(parent).getTransformation().getKey();
    }
};

using KS7ControlPointPairExtentImplC = KS7ExtentImplT<KS7ControlPointPairRowC>;
using KS7ControlPointPairFilteredIteratorImplC = KS7ParentFilteredIteratorImplT<KS7ControlPointPairRowC>;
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
    // In the other rows with FilterUse MAPPER, FILTER_TYPE equals RECORD_TYPE. Here they differ:
    // the record type is 7, while the filter block is applied to the combined record, type 28.
    // Setting one from the other would break the match between the block and what is read.
    static constexpr int32_t RECORD_TYPE = 7;
    static constexpr int32_t FILTER_TYPE = 28;
    // Must agree with storeKey, which turns kind 4 into store key 8. Features use kind 6 for their
    // spatial order and arrive at the same store key 8.
    static constexpr uint32_t SPATIAL_KIND = 4;
    static constexpr const char* SPATIAL_NAME = "spatial";
    static constexpr KS7FilterUseT FILTERS = KS7FilterUseT::MAPPER;
    static constexpr bool FIND_LOCKS = false;
    static constexpr const char* EXTENT_SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7TechPointExtentImpl";
    static constexpr const char* ITERATOR_SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7PointCoordIterator";
    static constexpr const char* MSG_SELECT_INDEX = "KS7TechPointExtentImplC::selectIndex\n";
    static constexpr const char* MSG_MOVE = "KS7TechPointIteratorImplC::moveIterator(SequenceEnum nSeq)\n";
    static constexpr const char* MSG_FIND = "KS7TechPointIteratorImplC::FW_find\n";

    // Sort kinds map to store keys without a pattern: 1 to 6, 2 to 41, 3 to 74, 4 to 8, and the
    // rest, 0 included, to the primary key 7. A new kind needs a branch here and a matching case
    // in sameKey.
    static constexpr uint32_t storeKey(uint32_t kind) {
        return kind == 1 ? 6 : kind == 2 ? 41 : kind == 3 ? 74 : kind == 4 ? 8 : 7;
    }
    // Technical points use the point calls, which fill both parts of the KS7_POINTCOMBI, not the
    // typed KS7_FindRecord. The type constants above are for that reason not passed here.
    static uint32_t find(uint16_t handle, RecordT* record, KS7_POSITION* pos, uint32_t selector, uint32_t mode,
                         uint32_t allowance) {
        return KS7_FindPointCoord(handle, record, pos, selector, mode, allowance);
    }
    static uint32_t read(uint16_t handle, RecordT* record, KS7_POSITION* pos, uint32_t sequence,
                         uint32_t allowance) {
        return KS7_ReadPointCoord(handle, record, pos, sequence, allowance);
    }
    // A plain walk reads the records behind the one it reaches ahead, this many at a time.
    static constexpr uint32_t RUN_CAPACITY = 128;
    // Takes the same position, sequence and allowance as read and adds the run as an output, so
    // the caller gets the record it steps to together with what was read ahead.
    static uint32_t readRun(uint16_t handle, RecordT* record, KS7_POSITION* pos, uint32_t sequence,
                            uint32_t allowance, KS7_POINTRUN* run) {
        return KS7_ReadPointCombiRun(handle, record, pos, sequence, allowance, run);
    }
    // A plain run's check is taken inline (in the step itself); a class walk's run is counted
    // by the store.
    [[gnu::always_inline]] static bool runHolds(uint16_t handle, const KS7_POINTRUN& run) {
        return run.classRun == 0 ? KS7_PointRunHolds(handle, run) : KS7_TakeFromPointRun(handle, run);
    }
    // The record's key: the technical part's, else (a record without one) the abstract part's.
    static uint32_t primaryKey(const RecordT& r) { return r.techPoint.key ? r.techPoint.key : r.abstractPoint.key; }
    // Says whether two records are equal in the order named by a store key. For key 74,
    // application 5 at time 10.0 and application 5 at time 10.5 differ, although their application
    // is the same. Key 8, the spatial order, has no case and gives false even for a record
    // compared with itself.
    static bool sameKey(uint32_t selector, const RecordT& a, const RecordT& b) {
        switch (selector) {
            // The limit of 49 is a literal, not the array's size as in the other rows, so it must
            // be looked at again if the length of pointId changes.
            case 6: return std::strncmp(a.abstractPoint.pointId, b.abstractPoint.pointId, 49) == 0;
            // Compares the technical part alone. Two records without a technical part would both
            // carry key 0 and count as equal, which is why primaryKey falls back to the abstract
            // part and the walk tests reachable.
            case 7: return a.techPoint.key == b.techPoint.key;
            // Times are compared exactly, without a tolerance: two values that differ in the last
            // bit are different keys.
            case 41: return a.techPoint.time == b.techPoint.time;
            case 74: return a.techPoint.applicationKey == b.techPoint.applicationKey && a.techPoint.time == b.techPoint.time;
            default: return false;
        }
    }
    // The test reads a flag in the abstract part, not techPoint.key, so the answer does not depend
    // on the contents of a technical part that may be absent.
    static bool reachable(const RecordT& r) { return (r.abstractPoint.flags & KS7_POINT_TECHNICAL) != 0; }
    // Frees the variable-length members of the combined record in one call. It is meant for a
    // record that is not handed on; after makeCurrent has passed a loan along, ownership is a
    // matter for the implementation.
    static void releaseMembers(uint16_t handle, RecordT& r) { KS7_FreeBlobPointCombi(handle, &r); }
    // The technical part from the point, the abstract part when its reference resolves.
    static void keyRecord(KS7StorageC& storage, const d_ObjectC& object, RecordT& record);
    using MapperT = KS7TechPointFilterMapperC;
    static bool hasSpatialFilter(const AnyFilterC& filter) { return MapperT::hasSpatialFilter(filter); }
    // A read record is cached whole under the technical point, a found one as its technical
    // part. The abstract point's find takes its part from a whole record of both parts under
    // the same key (ODM_KS7AbstractPointMapper.cpp). A record taken from a run read ahead
    // comes with the run's loan.
    template <class Impl>
    static void makeCurrent(Impl& impl, const RecordT& record, bool found, KS7CacheLoanC* loan = nullptr) {
        // The found branch uses techPoint.key directly instead of primaryKey, so it relies on the
        // find having delivered a technical part. It stores just the size of that part, and a loan
        // passed with a found record is not used.
        if (found) impl.setCurrent(CLASS_ID, record.techPoint.key, &record.techPoint, sizeof record.techPoint);
        else impl.currentPoint(CLASS_ID, record, loan);
    }
};

using KS7TechPointExtentImplC = KS7ExtentImplT<KS7TechPointRowC>;
using KS7TechPointIteratorImplC = KS7IteratorImplT<KS7TechPointRowC>;
using KS7TechPointFilteredIteratorImplC = KS7FilteredIteratorImplT<KS7TechPointRowC>;
using KS7PointCoordIteratorC = KS7RecordIteratorT<KS7TechPointRowC>;
using KS7FilteredPointCoordIteratorC = KS7FilteredRecordIteratorT<KS7TechPointRowC>;

// Features: the record layer's KS7_FEATURE, whose copies duplicate the blob and the geometry
// holder but whose destructor leaves the blob. The frame's copies are this owning record, so
// every copy the iterators make (the key record, the cursor's record, a read record) frees
// its own blob; the record cache keeps a deep copy of its own.
struct KS7FeatureRecordC : KS7_FEATURE {
    KS7FeatureRecordC() = default;
    // Copying runs the base's copy, which duplicates the blob and the geometry holder. Declaring
    // the copies also keeps the compiler from adding moves, so returning or passing a temporary
    // copies as well, and two records do not end up freeing the same blob.
    KS7FeatureRecordC(const KS7FeatureRecordC&) = default;
    KS7FeatureRecordC& operator=(const KS7FeatureRecordC&) = default;
    // The body runs before the base's destructor, while the pointers are still in place. Since the
    // base leaves the blob alone, it is freed once, here.
    ~KS7FeatureRecordC() { KS7_ReleaseFeatureBlock(this); }
};
// The derived record may add behaviour but no data. A virtual function or a further member would
// as a rule change the size and stop the build at this line, before a byte copy of the wrong
// length could be made.
static_assert(sizeof(KS7FeatureRecordC) == sizeof(KS7_FEATURE), "the cache copies it as a KS7_FEATURE");

// Features are read in their application's order on key 124 (application, first value),
// in key 125's (geometry type, feature type, id) and by id and values; kind 6 is spatial.
struct KS7FeatureRowC : KS7ExtentRowBaseC {
    using RecordT = KS7FeatureRecordC;
    using MapperRowT = KS7MapperRowT<19>;
    static constexpr const char* EXTENT_SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7FeatureExtentImpl";
    static constexpr const char* ITERATOR_SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7FeatureIterator";
    static constexpr const char* MSG_SELECT_INDEX = "KS7FeatureExtentImplC::selectIndex\n";
    static constexpr const char* MSG_MOVE = "KS7FeatureIteratorImplC::moveIterator(SequenceEnumT)\n";
    static constexpr const char* MSG_FIND = "KS7FeatureIteratorImplC::FW_find\n";
    static constexpr uint32_t CLASS_ID = 19;
    // Record type and FILTER_TYPE are both 9 for features, unlike technical points, because the
    // filter block works on the very record that is read.
    static constexpr int32_t RECORD_TYPE = 9;
    using WrapperT = KS7FeatureFilterWrapperC;
    static constexpr int32_t FILTER_TYPE = 9;
    static constexpr uint32_t SPATIAL_KIND = 6;
    static constexpr const char* SPATIAL_NAME = "SC_SPATIAL";
    static constexpr KS7FilterUseT FILTERS = KS7FilterUseT::MAPPER;
    static constexpr bool FIND_LOCKS = false;
    // Kinds 1 to 5 map by adding 120, so kind 1 gives 121 and kind 5 gives 125. Kind 6 leaves the
    // pattern and gives the spatial key 8. Kind 0 and values above 6 give the primary key 120.
    static constexpr uint32_t storeKey(uint32_t kind) {
        return kind >= 1 && kind <= 5 ? 120 + kind : kind == 6 ? 8 : 120;
    }
    // A find works on the same key as the walk of that sort kind: findKey(4) is 124, just like
    // storeKey(4). Delegating keeps the two from drifting apart when a kind is added.
    static constexpr uint32_t findKey(uint32_t kind) { return storeKey(kind); }
    // Features have their own find and read calls, so no record type is passed. The pointer to the
    // owning record converts to a pointer to its KS7_FEATURE base, and a blob delivered into it is
    // freed by the record's destructor.
    static uint32_t find(uint16_t handle, RecordT* record, KS7_POSITION* pos, uint32_t selector, uint32_t mode,
                         uint32_t allowance) {
        return KS7_FindFeature(handle, record, pos, selector, mode, allowance);
    }
    static uint32_t read(uint16_t handle, RecordT* record, KS7_POSITION* pos, uint32_t sequence,
                         uint32_t allowance) {
        return KS7_ReadFeature(handle, record, pos, sequence, allowance);
    }
    static uint32_t primaryKey(const RecordT& r) { return r.key; }
    // Each case compares the fields that make up that store key. The spatial key 8 has no case and
    // gives false, so a spatial walk cannot use key equality to recognise where it stood.
    static bool sameKey(uint32_t selector, const RecordT& a, const RecordT& b) {
        switch (selector) {
            case 120: return a.key == b.key;
            case 121: return std::strncmp(a.id, b.id, sizeof a.id) == 0;
            case 122: return a.value1 == b.value1;
            case 123: return a.value2 == b.value2;
            // Both parts must match: two features of application 3 with first values 1.0 and 2.0
            // lie in the same application's stretch of the order but have different keys.
            case 124: return a.applicationKey == b.applicationKey && a.value1 == b.value1;
            case 125:
                // The full key has three parts, so this is stricter than inPart. Features of the
                // same geometry and feature type with ids A and B differ here, yet both belong to
                // the part that inPart accepts.
                return a.geometryType == b.geometryType && a.byteAttribute == b.byteAttribute &&
                       std::strncmp(a.id, b.id, sizeof a.id) == 0;
            default: return false;
        }
    }
    // The release comes first because it needs the record's pointers; clearing first would lose
    // them and leak the blob. The cleared record can then be filled again or destroyed.
    static void clearRecord(RecordT& r) {
        KS7_ReleaseFeatureBlock(&r);
        r.clear();
    }
    static void releaseMembers(uint16_t, RecordT& r) { KS7_ReleaseFeatureBlock(&r); }
    // A block that admits exactly one geometry type (and at most one feature type) reads
    // only that part of key 125 (geometry type, feature type, id). Exclusion lists narrow
    // nothing.
    static constexpr uint32_t NARROW_KEY = 125;
    // Returns false, leaving the record untouched, when the block does not name exactly one
    // geometry type. Otherwise the geometry type is put in the probe. With geometry type 2 and one
    // byte value 5 the part is (2, 5); with two byte values it is (2) alone, and byteAttribute
    // stays as the caller set it, so the caller should start from a cleared record.
    static bool narrowKey(const KS7_FEATUREFILTER& b, RecordT& r) {
        if (b.geometryTypeMode != 1 || b.geometryTypeCount != 1) return false;
        r.geometryType = b.geometryTypes[0];
        if (b.byteMode == 1 && b.byteCount == 1) r.byteAttribute = b.bytes[0];
        return true;
    }
    // Tells whether a walk on key 125 is still inside the part chosen by narrowKey. It reads
    // geometryTypes[0] without testing the count, so it may be asked only for a block that
    // narrowKey accepted. The byte condition repeats narrowKey's test reversed: where no single
    // byte value was set, it does not restrict the part.
    static bool inPart(const KS7_FEATUREFILTER& b, const RecordT& r) {
        return r.geometryType == b.geometryTypes[0] &&
               (b.byteMode != 1 || b.byteCount != 1 || r.byteAttribute == b.bytes[0]);
    }
    using MapperT = KS7FeatureFilterMapperC;
    static bool hasSpatialFilter(const AnyFilterC& filter) { return MapperT::hasSpatialFilter(filter); }
    // The filtered implementation knows the sort kind (an application filter walks key 124).
    static KS7IteratorBaseImplC* makeFilteredImpl(DbHandleC* handle, uint32_t direction, StorageHookI* hook,
                                                  uint32_t kind, AnyFilterC* rest);
    // Nothing is released after the write, in contrast to KS7PlainRowT. A blob the writer puts in
    // the record belongs to the KS7FeatureRecordC and goes when that record is destroyed or
    // released. The cast requires that the object is a FeatureC.
    static void keyRecord(KS7StorageC& storage, const d_ObjectC& object, RecordT& record) {
        MapperRowT::writeRecord(storage, const_cast<FeatureC&>(static_cast<const FeatureC&>(object)), record);
    }
    template <class Impl>
    static void makeCurrent(Impl& impl, const RecordT& record, bool) {
        // Passes the complete feature for found and read records alike. The caller's record keeps
        // its own blob and still frees it afterwards.
        impl.current(CLASS_ID, record);
    }
};

using KS7FeatureExtentImplC = KS7ExtentImplT<KS7FeatureRowC>;
using KS7FeatureIteratorImplC = KS7IteratorImplT<KS7FeatureRowC>;
using KS7FeatureIteratorC = KS7RecordIteratorT<KS7FeatureRowC>;
using KS7FilteredFeatureIteratorC = KS7FilteredRecordIteratorT<KS7FeatureRowC>;

// Free codes: below their application (key 49 holds the application and the time).
struct KS7FreeCodeRowC : KS7PlainRowT<40, KS7_FREECODE, 33> {
    static constexpr KS7FilterUseT FILTERS = KS7FilterUseT::PARENT;
    static constexpr uint32_t PARENT_FILTER_TYPE = 1102;
    static constexpr uint32_t LIST_TYPE = 1100;
    static constexpr uint32_t PARENT_KEY = 49;
    // Kind 2 gives store key 49, the same as PARENT_KEY, so the parent's run lies in the order
    // being walked. The filter type 1102 and the list type 1100 are again two apart.
    static constexpr uint32_t PARENT_SORT_KIND = 2;
    static constexpr uint32_t FIRST_FIND_MODE = 3;  // the key also holds the time
    static constexpr const char* EXTENT_SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7FreeCodeExtentImpl";
    static constexpr const char* ITERATOR_SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7FreeCodeIterator";
    static constexpr const char* MSG_SELECT_INDEX = "KS7FreeCodeExtentImplC::selectIndex\n";
    static constexpr const char* MSG_MOVE = "KS7FreeCodeIteratorImplC::moveIterator\n";
    static constexpr const char* MSG_FIND = "KS7FreeCodeIteratorImplC::FW_find()\n";
    static constexpr const char* MSG_FILTERED_FIND = "KS7FreeCodeFilteredIteratorImplC::FW_find\n";

    // Kind 1 orders by time alone (48) and kind 2 by application and time (49); other kinds use
    // the primary key 47.
    static constexpr uint32_t storeKey(uint32_t kind) { return kind == 1 ? 48 : kind == 2 ? 49 : 47; }
    // Key 48 treats two free codes of different applications as equal when their times agree; key
    // 49 separates them by field0, the application that parentProbe writes.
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
    static void parentProbe(KS7StorageC&, const AnyFilterC& parent, RecordT& record, bool last) {
        record.field0 = static_cast<const FreeCodeApplicationFilterC&>(parent).getApplication().getKey();
        // lowest() is needed here, not min(): for double, min() is the smallest positive normal
        // value, and a start there would skip time 0 as well as negative times. For application 7
        // the first probe is (7, about -1.8e308) and the last is (7, about 1.8e308), which
        // encloses the finite times between them.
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
    // Key 151 is not unique: stations of the same kind count as equal in that order, whereas key
    // 150 separates them.
    static bool sameKey(uint32_t selector, const RecordT& a, const RecordT& b) {
        if (selector == 150) return a.key == b.key;
        if (selector == 151) return a.field2 == b.field2;
        return false;
    }
};

// Job attachments: primary key (160) or name (161); their store errors carry no operation
// text of their own.
struct KS7JobAttachmentRowC : KS7PlainRowT<42, KS7_JOBATTACHMENT, 55> {
    static constexpr const char* EXTENT_SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7JobAttachmentExtentImpl";
    static constexpr const char* ITERATOR_SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7JobAttachmentIterator";
    static constexpr const char* MSG_SELECT_INDEX = "";
    static constexpr const char* MSG_MOVE = "";
    static constexpr const char* MSG_FIND = "";
    static constexpr uint32_t storeKey(uint32_t kind) { return kind == 1 ? 161 : 160; }
    // In name order two attachments with the same name compare as equal even if their primary keys
    // differ, so key equality alone does not identify the record. The compare is limited to the
    // array's size and also stops at a terminator.
    static bool sameKey(uint32_t selector, const RecordT& a, const RecordT& b) {
        if (selector == 160) return a.key == b.key;
        if (selector == 161) return std::strncmp(a.name, b.name, sizeof a.name) == 0;
        return false;
    }
    // Attachments have a release call of their own, so this row derives from KS7PlainRowT and
    // declares the release itself instead of using KS7MemberRowT.
    static void releaseMembers(uint16_t handle, RecordT& r) { KS7_FreeBlobJobAttachment(handle, &r); }
};

using KS7JobAttachmentExtentImplC = KS7ExtentImplT<KS7JobAttachmentRowC>;

using KS7GpsReferenceStationExtentImplC = KS7ExtentImplT<KS7GpsReferenceStationRowC>;
using KS7GpsReferenceStationIteratorImplC = KS7IteratorImplT<KS7GpsReferenceStationRowC>;
using KS7GpsReferenceStationIteratorC = KS7RecordIteratorT<KS7GpsReferenceStationRowC>;

// A row whose records carry variable-length members (released when not handed on).
template <uint32_t ClassId, class Record, int32_t Type>
struct KS7MemberRowT : KS7PlainRowT<ClassId, Record, Type> {
    // The record type selects how the members are freed, so it must be the type of the Record
    // argument. Rows that derive from this one inherit the release; a row built directly on
    // KS7PlainRowT gets the one of KS7ExtentRowBaseC.
    static void releaseMembers(uint16_t handle, Record& r) { KS7_FreeBlobOfType(handle, Type, &r); }
};

// One key for every sort kind; filters ignored (instruments, set-ups, calibrations,
// corrections).
template <uint32_t ClassId, class Record, int32_t Type, uint32_t Key, class Base = KS7PlainRowT<ClassId, Record, Type>>
struct KS7SingleKeyRowT : Base {
    // The sort kind is ignored, so asking for another order gives the same walk by primary key and
    // not an error.
    static constexpr uint32_t storeKey(uint32_t) { return Key; }
    // The selector is checked too: with Key 69, two records of equal key are the same under
    // selector 69 and different under any other.
    static bool sameKey(uint32_t selector, const Record& a, const Record& b) { return selector == Key && a.key == b.key; }
};

// The name is turned into text and joined to its neighbours, as are Move and Find, which must be
// string literals. InstrumentInfo with "(SequenceEnum)" and "()" gives a move text of
// KS7InstrumentInfoIteratorImplC::moveIterator(SequenceEnum) plus a line break. An argument may be
// an empty literal but cannot be left out, or the joining fails to compile for lack of a macro
// argument.
#define ODM_KS7_RESULT_NAMES(Name, Move, Find)                                                            \
    static constexpr const char* EXTENT_SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7" #Name "ExtentImpl";     \
    static constexpr const char* ITERATOR_SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7" #Name "Iterator";      \
    static constexpr const char* MSG_SELECT_INDEX = "KS7" #Name "ExtentImplC::selectIndex\n";              \
    static constexpr const char* MSG_MOVE = "KS7" #Name "IteratorImplC::moveIterator" Move "\n";          \
    static constexpr const char* MSG_FIND = "KS7" #Name "IteratorImplC::FW_find" Find "\n";

// The arguments are class 8, record type 45 and the one store key 69. The key goes last, behind
// the record type; both are plain numbers, so an exchange would not be caught by the compiler.
struct KS7InstrumentInfoRowC : KS7SingleKeyRowT<8, KS7_INSTRUMENTINFO, 45, 69> {
    ODM_KS7_RESULT_NAMES(InstrumentInfo, "(SequenceEnum)", "()")
};
struct KS7OTSInstrumentSetupRowC : KS7SingleKeyRowT<9, KS7_OTSINSTRUMENTSETUP, 46, 70> {
    ODM_KS7_RESULT_NAMES(OTSInstrumentSetup, "(SequenceEnumT)", "()")
};
// The base is named so that the record's members are released. KS7SingleKeyRowT uses its own class
// id and type just to form the default base; CLASS_ID and RECORD_TYPE come from the base actually
// given. The values 10 and 47 are thus repeated, and the inner ones count.
struct KS7OTSCalibrationRowC
    : KS7SingleKeyRowT<10, KS7_OTSCALIBRATION, 47, 71, KS7MemberRowT<10, KS7_OTSCALIBRATION, 47>> {
    ODM_KS7_RESULT_NAMES(OTSCalibration, "(SequenceEnumT)", "()")
};
// Uses the default base, so corrections, like instruments and set-ups but unlike calibrations,
// have no release call declared in their row chain here.
struct KS7OTSCorrectionRowC : KS7SingleKeyRowT<11, KS7_OTSCORRECTION, 44, 67> {
    ODM_KS7_RESULT_NAMES(OTSCorrection, "(SequenceEnumT)", "()")
};

// Applications: the application block (types, domain kinds).
struct KS7ApplicationRowC : KS7MemberRowT<3, KS7_APPLICATION, 42> {
    using WrapperT = KS7ApplicationFilterWrapperC;
    ODM_KS7_RESULT_NAMES(Application, "(SequenceEnumT)", "()")
    static constexpr int32_t FILTER_TYPE = 42;
    static constexpr KS7FilterUseT FILTERS = KS7FilterUseT::MAPPER;
    // Kind 1 gives 60 (type), kind 2 gives 61 (time), and the other kinds give the primary key 59.
    // The numbers are not in kind order, so the mapping cannot be replaced by an addition.
    static constexpr uint32_t storeKey(uint32_t kind) { return kind == 1 ? 60 : kind == 2 ? 61 : 59; }
    static bool sameKey(uint32_t selector, const RecordT& a, const RecordT& b) {
        switch (selector) {
            case 59: return a.key == b.key;
            case 60: return a.applKind == b.applKind;  // the application type
            // The time is compared alone and exactly: applications with an identical time stamp
            // count as equal under key 61, whatever their type.
            case 61: return a.time == b.time;
            default: return false;
        }
    }
    using MapperT = KS7ApplicationFilterMapperC;
};

// Point results: the result block (application, role name, status masks).
struct KS7PointResultRowC : KS7MemberRowT<5, KS7_POINTRESULT, 41> {
    using WrapperT = KS7PointResultFilterWrapperC;
    ODM_KS7_RESULT_NAMES(PointResult, "(SequenceEnum)", "()")
    static constexpr int32_t FILTER_TYPE = 41;
    static constexpr KS7FilterUseT FILTERS = KS7FilterUseT::MAPPER;
    // Kind 3 selects key 74, which also occurs for technical points, feature results and
    // total-station measurements. In those rows too it compares an application and a time, but
    // each on the fields of its own record.
    static constexpr uint32_t storeKey(uint32_t kind) { return kind == 1 ? 63 : kind == 2 ? 64 : kind == 3 ? 74 : 62; }
    static bool sameKey(uint32_t selector, const RecordT& a, const RecordT& b) {
        switch (selector) {
            case 62: return a.key == b.key;
            case 63: return a.pointKey == b.pointKey;
            case 64:
                // Three parts form key 64: results of one application and role but of different
                // kind are different keys. The cheap number compares come first, so the role names
                // are looked at only when both agree.
                return a.applicationKey == b.applicationKey && a.kind == b.kind &&
                       std::strncmp(a.roleName, b.roleName, sizeof a.roleName) == 0;
            case 74: return a.applicationKey == b.applicationKey && a.time == b.time;
            default: return false;
        }
    }
    using MapperT = KS7PointResultFilterMapperC;
};

// Feature relations: by first feature and relation kind (128) or by second feature (127);
// their filters are tested on each loaded relation. A parent filter names one side of the
// link: the walk jumps to that feature's run in the side's order and ends behind it.
struct KS7FeatureRelationRowC : KS7MemberRowT<20, KS7_FEATURERELATION, 11> {
    ODM_KS7_RESULT_NAMES(FeatureRelation, "(SequenceEnumT)", "")
    static constexpr const char* MSG_FILTERED_FIND = "KS7FeatureRelationFilteredIteratorImplC::FW_find\n";
    static constexpr KS7FilterUseT FILTERS = KS7FilterUseT::PARENT;
    static constexpr uint32_t PARENT_FILTER_TYPE = 1301;
    static constexpr uint32_t LIST_TYPE = 1300;
    static constexpr bool FIND_LOCKS = false;
    // Flag set: the first feature's run of key 128 (sort kind 1), sought at or after the
    // lowest relation kind; flag clear: the second feature's run of key 127 (sort kind 2).
    static KS7ParentSideT parentSide(const AnyFilterC& parent) {
        // The end decides the whole plan of the walk. End 1 gives sort kind 1, key 128 and find
        // mode 3; another end gives sort kind 2, key 127 and mode 1. Mode 3 is needed for key 128
        // because the relation kind follows the feature in it; key 127 holds the feature alone and
        // the probe is complete. The first two numbers must agree with storeKey.
        const bool first = static_cast<const FeatureRelationParentFilterC&>(parent).getEnd() == 1;
        return {first ? 1u : 2u, first ? 128u : 127u, first ? 3u : 1u};
    }
    // Key 128 orders the relation kind as a signed value: the run of a feature spans the
    // signed extremes, so the probes take those (every kind, 0xFFFFFFFF too, is inside).
    static void parentProbe(KS7StorageC&, const AnyFilterC& parent, RecordT& record, bool last) {
        const auto& f = static_cast<const FeatureRelationParentFilterC&>(parent);
        // Must split the cases in the same way as parentSide, otherwise the probe would fill the
        // fields of one key while the find searches on the other.
        if (f.getEnd() == 1) {
            record.field0 = f.getFeature().getKey();
            // As unsigned bit patterns the first probe holds 0x80000000 and the last 0x7FFFFFFF. A
            // kind stored as 0xFFFFFFFF is -1 when read as signed and so lies between them. Using
            // 0 and 0xFFFFFFFF as limits would mean 0 and -1 in the signed order, and the range
            // would be upside down.
            record.field2 = static_cast<uint32_t>(last ? std::numeric_limits<int32_t>::max()
                                                       : std::numeric_limits<int32_t>::min());
        } else {
            // Key 127 is compared by field1 alone, so first and last relation use the same probe
            // and the flag is not needed. The other fields stay as the caller left them.
            record.field1 = f.getFeature().getKey();
        }
    }
    // Kinds 1 and 2 go to 128 and 127, in falling order; other kinds go to the primary key 126.
    // parentSide relies on these pairs.
    static constexpr uint32_t storeKey(uint32_t kind) { return kind == 1 ? 128 : kind == 2 ? 127 : 126; }
    static constexpr uint32_t findKey(uint32_t kind) { return storeKey(kind); }
    static bool sameKey(uint32_t selector, const RecordT& a, const RecordT& b) {
        switch (selector) {
            case 126: return a.key == b.key;
            case 127: return a.field1 == b.field1;
            // Two relations of the same first feature but of different kind are different keys
            // here. The end of a feature's run therefore cannot be recognised by this test alone;
            // it has to come from the first feature or the probes.
            case 128: return a.field0 == b.field0 && a.field2 == b.field2;
            default: return false;
        }
    }
};

// Feature results: the result block (application, role name, status masks).
struct KS7FeatureResultRowC : KS7MemberRowT<21, KS7_FEATURERESULT, 12> {
    using WrapperT = KS7FeatureResultFilterWrapperC;
    ODM_KS7_RESULT_NAMES(FeatureResult, "(SequenceEnumT)", "")
    static constexpr int32_t FILTER_TYPE = 12;
    static constexpr KS7FilterUseT FILTERS = KS7FilterUseT::MAPPER;
    static constexpr bool FIND_LOCKS = false;
    // The kinds are numbered differently from point results: here kind 2 is application and time
    // (74) and kind 3 the feature (131), while there kind 2 is the role order and kind 3 is 74. Do
    // not carry a kind number from one row to the other.
    static constexpr uint32_t storeKey(uint32_t kind) { return kind == 1 ? 132 : kind == 2 ? 74 : kind == 3 ? 131 : 130; }
    static constexpr uint32_t findKey(uint32_t kind) { return storeKey(kind); }
    static bool sameKey(uint32_t selector, const RecordT& a, const RecordT& b) {
        switch (selector) {
            case 130: return a.key == b.key;
            case 131: return a.featureKey == b.featureKey;
            case 132:
                // The role key has two parts, application and role name; unlike the point results'
                // key 64 there is no result kind in it.
                return a.applicationKey == b.applicationKey &&
                       std::strncmp(a.roleName, b.roleName, sizeof a.roleName) == 0;
            case 74: return a.applicationKey == b.applicationKey && a.time == b.time;
            default: return false;
        }
    }
    using MapperT = KS7FeatureResultFilterMapperC;
};

// Total-station measurements (application 4, technical point 20, status 24, time 32) and
// vectors (their id).
struct KS7OTSMeasurementRowC : KS7MemberRowT<7, KS7_OTSMEASUREMENT, 48> {
    using WrapperT = KS7OTSMeasurementFilterWrapperC;
    ODM_KS7_RESULT_NAMES(OTSMeasurement, "(SequenceEnumT)", "")
    static constexpr int32_t FILTER_TYPE = 48;
    static constexpr KS7FilterUseT FILTERS = KS7FilterUseT::MAPPER;
    // Kind 1 gives 73, kind 2 gives 74, and other kinds give the primary key 72.
    static constexpr uint32_t storeKey(uint32_t kind) { return kind == 1 ? 73 : kind == 2 ? 74 : 72; }
    static bool sameKey(uint32_t selector, const RecordT& a, const RecordT& b) {
        switch (selector) {
            case 72: return a.key == b.key;
            case 73: return a.field4 == b.field4;
            // Both fields must agree. Measurements that share field0 but differ in field6 are
            // neighbours in this order, not the same key.
            case 74: return a.field0 == b.field0 && a.field6 == b.field6;
            default: return false;
        }
    }
    using MapperT = KS7OTSMeasurementFilterMapperC;
};
struct KS7VectorRowC : KS7PlainRowT<6, KS7_VECTOR, 43> {
    ODM_KS7_RESULT_NAMES(Vector, "", "()")
    static constexpr uint32_t storeKey(uint32_t kind) { return kind == 1 ? 66 : 65; }
    // Ids need not be unique under key 66: vectors with equal ids compare as equal there, while
    // key 65 tells them apart.
    static bool sameKey(uint32_t selector, const RecordT& a, const RecordT& b) {
        if (selector == 65) return a.key == b.key;
        if (selector == 66) return std::strncmp(a.vectorId, b.vectorId, sizeof a.vectorId) == 0;
        return false;
    }
};

using KS7ApplicationExtentImplC = KS7ExtentImplT<KS7ApplicationRowC>;
using KS7FilteredApplicationIteratorC = KS7FilteredRecordIteratorT<KS7ApplicationRowC>;
using KS7PointResultExtentImplC = KS7ExtentImplT<KS7PointResultRowC>;
using KS7FeatureRelationExtentImplC = KS7ExtentImplT<KS7FeatureRelationRowC>;
using KS7FeatureRelationIteratorC = KS7RecordIteratorT<KS7FeatureRelationRowC>;
using KS7FeatureRelationIteratorImplC = KS7IteratorImplT<KS7FeatureRelationRowC>;
using KS7FeatureRelationFilteredIteratorImplC = KS7ParentFilteredIteratorImplT<KS7FeatureRelationRowC>;
using KS7FeatureResultExtentImplC = KS7ExtentImplT<KS7FeatureResultRowC>;
using KS7FeatureResultIteratorC = KS7RecordIteratorT<KS7FeatureResultRowC>;
using KS7FilteredFeatureResultIteratorC = KS7FilteredRecordIteratorT<KS7FeatureResultRowC>;
using KS7FeatureResultIteratorImplC = KS7IteratorImplT<KS7FeatureResultRowC>;
using KS7FilteredPointResultIteratorC = KS7FilteredRecordIteratorT<KS7PointResultRowC>;
using KS7OTSMeasurementExtentImplC = KS7ExtentImplT<KS7OTSMeasurementRowC>;
using KS7VectorExtentImplC = KS7ExtentImplT<KS7VectorRowC>;
using KS7InstrumentInfoExtentImplC = KS7ExtentImplT<KS7InstrumentInfoRowC>;
using KS7OTSInstrumentSetupExtentImplC = KS7ExtentImplT<KS7OTSInstrumentSetupRowC>;
using KS7OTSCalibrationExtentImplC = KS7ExtentImplT<KS7OTSCalibrationRowC>;
using KS7OTSCorrectionExtentImplC = KS7ExtentImplT<KS7OTSCorrectionRowC>;

// Image geometry without filters: panoramas (their id), chip windows (one key), interior
// orientations and panorama instances (their referenced record), camera calibrations (the
// 16-bit camera value the key takes from the low-order bytes of the record's field2).
struct KS7ImgPanoramaRowC : KS7PlainRowT<26, KS7_IMGPANORAMA, 60> {
    ODM_KS7_EXTENT_NAMES(ImgPanorama)
    static constexpr uint32_t storeKey(uint32_t kind) { return kind == 1 ? 166 : 165; }
    // The id compare is bounded by the array, so an id that fills it completely is still compared
    // within its own record.
    static bool sameKey(uint32_t selector, const RecordT& a, const RecordT& b) {
        if (selector == 165) return a.key == b.key;
        if (selector == 166) return std::strncmp(a.panoramaId, b.panoramaId, sizeof a.panoramaId) == 0;
        return false;
    }
};
struct KS7ImgChipWindowRowC : KS7SingleKeyRowT<27, KS7_IMGCHIPWINDOW, 61, 167> {
    ODM_KS7_EXTENT_NAMES(ImgChipWindow)
};
struct KS7ImgInteriorOrientationRowC : KS7PlainRowT<28, KS7_IMGINTERIORORIENTATION, 62> {
    ODM_KS7_EXTENT_NAMES(ImgInteriorOrientation)
    static constexpr uint32_t storeKey(uint32_t kind) { return kind == 1 ? 169 : 168; }
    static bool sameKey(uint32_t selector, const RecordT& a, const RecordT& b) {
        if (selector == 168) return a.key == b.key;
        // field0 is a reference to another record, so several orientations may share a value and
        // then form one run under key 169.
        if (selector == 169) return a.field0 == b.field0;
        return false;
    }
};
struct KS7ImgCameraCalibrationRowC : KS7MemberRowT<29, KS7_IMGCAMERACALIBRATION, 63> {
    ODM_KS7_EXTENT_NAMES(ImgCameraCalibration)
    static constexpr uint32_t storeKey(uint32_t kind) { return kind == 1 ? 171 : 170; }
    static bool sameKey(uint32_t selector, const RecordT& a, const RecordT& b) {
        if (selector == 170) return a.key == b.key;
        // Compares the first two bytes in memory, not the whole field, because the key holds 16
        // bits. On a little-endian machine 0x10005 and 0x20005 both begin with the bytes 05 00 and
        // count as the same key; a plain compare of field2 would call them different and disagree
        // with the store's order.
        if (selector == 171) return std::memcmp(&a.field2, &b.field2, sizeof(uint16_t)) == 0;
        return false;
    }
};
struct KS7ImgPanoramaInstanceRowC : KS7PlainRowT<32, KS7_IMGPANORAMAINSTANCE, 66> {
    ODM_KS7_EXTENT_NAMES(ImgPanoramaInstance)
    static constexpr uint32_t storeKey(uint32_t kind) { return kind == 1 ? 179 : 178; }
    static bool sameKey(uint32_t selector, const RecordT& a, const RecordT& b) {
        if (selector == 178) return a.key == b.key;
        // The three fields together form key 179. Leaving one out would merge neighbouring records
        // into one key and could make a walk take a different record for the one it stood on.
        if (selector == 179) return a.field0 == b.field0 && a.field3 == b.field3 && a.field4 == b.field4;
        return false;
    }
};

// Images (kind, camera type, linked instances in the image block) and image instances
// (their owner in the instance block).
struct KS7ImgImageRowC : KS7MemberRowT<30, KS7_IMGIMAGE, 64> {
    // Among the rows here, images and image instances are the ones that declare this constant; the
    // others keep the value of KS7ExtentRowBaseC.
    static constexpr bool SWITCHES_READ_OPTION = true;
    using WrapperT = KS7ImgImageFilterWrapperC;
    ODM_KS7_EXTENT_NAMES(ImgImage)
    static constexpr int32_t FILTER_TYPE = 64;
    static constexpr KS7FilterUseT FILTERS = KS7FilterUseT::MAPPER;
    // Kind 1 orders by the stamp (173), kind 2 by file name (174), and other kinds by primary key
    // (172).
    static constexpr uint32_t storeKey(uint32_t kind) { return kind == 1 ? 173 : kind == 2 ? 174 : 172; }
    static bool sameKey(uint32_t selector, const RecordT& a, const RecordT& b) {
        switch (selector) {
            case 172: return a.key == b.key;
            case 173: return a.field18 == b.field18;  // the time stamp
            // File names are compared byte by byte, so names that differ in letter case are
            // different keys here.
            case 174: return std::strncmp(a.fileName, b.fileName, sizeof a.fileName) == 0;
            default: return false;
        }
    }
    using MapperT = KS7ImgImageFilterMapperC;
};
struct KS7ImgImageInstanceRowC : KS7PlainRowT<31, KS7_IMGIMAGEINSTANCE, 65> {
    static constexpr bool SWITCHES_READ_OPTION = true;
    using WrapperT = KS7ImgImageInstFilterWrapperC;
    ODM_KS7_EXTENT_NAMES(ImgImageInstance)
    static constexpr int32_t FILTER_TYPE = 65;
    static constexpr KS7FilterUseT FILTERS = KS7FilterUseT::MAPPER;
    static constexpr uint32_t storeKey(uint32_t kind) { return kind == 1 ? 176 : kind == 2 ? 177 : 175; }
    static bool sameKey(uint32_t selector, const RecordT& a, const RecordT& b) {
        switch (selector) {
            case 175: return a.key == b.key;
            // The kind is needed beside the key, since owners of different kinds can have the same
            // key number: (1, 20) and (2, 20) are two owners.
            case 176: return a.field0 == b.field0 && a.field2 == b.field2;  // owner kind and key
            case 177: return a.field4 == b.field4;                          // the image
            default: return false;
        }
    }
    using MapperT = KS7ImgImageInstFilterMapperC;
};

// The code list: code groups (filters ignored) and code descriptors (the code-descriptor
// block); code instances and code attributes below their parents.
#define ODM_KS7_CODE_NAMES(Name, Move, Find)                                                              \
    static constexpr const char* EXTENT_SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7" #Name "ExtentImpl";     \
    static constexpr const char* ITERATOR_SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7" #Name "Iterator";      \
    static constexpr const char* MSG_SELECT_INDEX = "KS7" #Name "ExtentImplC::selectIndex\n";              \
    static constexpr const char* MSG_MOVE = "KS7" #Name "IteratorImplC::moveIterator" Move "\n";          \
    static constexpr const char* MSG_FIND = "KS7" #Name "IteratorImplC::FW_find" Find "\n";               \
    static constexpr const char* MSG_FILTERED_FIND = "KS7" #Name "FilteredIteratorImplC::FW_find\n";

struct KS7CodeGroupRowC : KS7PlainRowT<35, KS7_CODEGROUP, 14> {
    ODM_KS7_CODE_NAMES(CodeGroup, "", "()")
    static constexpr uint32_t storeKey(uint32_t kind) { return kind == 1 ? 21 : 20; }
    // Group names are compared only under key 21. A selector that belongs to another row, such as
    // 23, falls through to false.
    static bool sameKey(uint32_t selector, const RecordT& a, const RecordT& b) {
        if (selector == 20) return a.key == b.key;
        if (selector == 21) return std::strncmp(a.name, b.name, sizeof a.name) == 0;
        return false;
    }
};

struct KS7CodeDescriptorRowC : KS7PlainRowT<36, KS7_CODEDESCRIPTOR, 15> {
    using WrapperT = KS7CodeDescriptorFilterWrapperC;
    ODM_KS7_CODE_NAMES(CodeDescriptor, "(SequenceEnum)", "()")
    static constexpr int32_t FILTER_TYPE = 15;
    static constexpr KS7FilterUseT FILTERS = KS7FilterUseT::MAPPER;
    static constexpr uint32_t storeKey(uint32_t kind) {
        // Kinds 1 to 4 give 23 to 26, but kind 5 jumps to 110, so the mapping is not an addition
        // of 22. Kind 0 and values above 5 give the primary key 22.
        return kind == 1 ? 23 : kind == 2 ? 24 : kind == 3 ? 25 : kind == 4 ? 26 : kind == 5 ? 110 : 22;
    }
    // Keys 25, 26 and 110 are not unique: descriptors with the same value4, use kind or group
    // share a key and form a run. For a group with key 8, its descriptors all compare as equal
    // under 110.
    static bool sameKey(uint32_t selector, const RecordT& a, const RecordT& b) {
        switch (selector) {
            case 22: return a.key == b.key;
            case 23: return std::strncmp(a.name, b.name, sizeof a.name) == 0;
            case 24: return std::strncmp(a.text5, b.text5, sizeof a.text5) == 0;
            case 25: return a.value4 == b.value4;
            case 26: return a.useKind == b.useKind;
            case 110: return a.groupKey == b.groupKey;
            default: return false;
        }
    }
    using MapperT = KS7CodeDescriptorFilterMapperC;
};

struct KS7CodeInstanceRowC : KS7PlainRowT<37, KS7_CODEINSTANCE, 49> {
    ODM_KS7_CODE_NAMES(CodeInstance, "", "()")
    static constexpr KS7FilterUseT FILTERS = KS7FilterUseT::PARENT;
    static constexpr uint32_t PARENT_FILTER_TYPE = 901;
    static constexpr uint32_t LIST_TYPE = 900;
    static constexpr uint32_t PARENT_KEY = 82;
    // Kind 2 maps to store key 82, which is PARENT_KEY; storeKey and these two constants have to
    // change together.
    static constexpr uint32_t PARENT_SORT_KIND = 2;
    static constexpr uint32_t FIRST_FIND_MODE = 1;
    static constexpr uint32_t storeKey(uint32_t kind) { return kind == 1 ? 81 : kind == 2 ? 82 : kind == 3 ? 83 : 80; }
    static bool sameKey(uint32_t selector, const RecordT& a, const RecordT& b) {
        switch (selector) {
            case 80: return a.key == b.key;
            case 81: return a.field3 == b.field3;
            // A parent is named by kind and key together. Parents (1, 5) and (2, 5) have separate
            // runs, even though the key number is the same.
            case 82: return a.parentKind == b.parentKind && a.parentKey == b.parentKey;
            case 83: return a.value4 == b.value4;
            default: return false;
        }
    }
    static void parentProbe(KS7StorageC&, const AnyFilterC& parent, RecordT& record, bool) {
        const auto& f = static_cast<const CodeInstParentFilterC&>(parent);
        // The parent kind is narrowed to the one byte the probe's cast allows, so a value above
        // 255 would lose its high bits: 0x105 would search for kind 5. Both parts of key 82 are
        // set, which lets the first find use mode 1 and makes the flag for the last record
        // unnecessary.
        record.parentKind = static_cast<uint8_t>(f.getParentKind());
        record.parentKey = f.getParentKey();
    }
    // The filter judges the stored pair itself, in the order kind, then key, so the rule for a
    // match stays in the filter class and is not repeated in the row.
    static bool parentMeets(const AnyFilterC& parent, const RecordT& record) {
        return static_cast<const CodeInstParentFilterC&>(parent).meetsStored(record.parentKind, record.parentKey);
    }
};

// The entities whose parent is one reference (found on the parent key in mode 1).
template <uint32_t ClassId, class Record, int32_t Type, uint32_t KeySelector, uint32_t ParentSelector,
          uint32_t ParentFilter, auto ParentField>
struct KS7ChildRowT : KS7PlainRowT<ClassId, Record, Type> {
    static constexpr KS7FilterUseT FILTERS = KS7FilterUseT::PARENT;
    static constexpr uint32_t PARENT_FILTER_TYPE = ParentFilter;
    // The list type is taken as one less than the parent filter's type: 801 gives 800 and 1001
    // gives 1000. An entity whose numbers do not lie side by side has to declare its own
    // LIST_TYPE.
    static constexpr uint32_t LIST_TYPE = ParentFilter - 1;
    static constexpr uint32_t PARENT_KEY = ParentSelector;
    static constexpr uint32_t PARENT_SORT_KIND = 1;
    static constexpr uint32_t FIRST_FIND_MODE = 1;
    static constexpr bool FIND_LOCKS = false;
    // Kind 1 is the parent order and agrees with PARENT_SORT_KIND and PARENT_KEY above, whatever
    // selectors a row passes in. Other kinds walk by primary key.
    static constexpr uint32_t storeKey(uint32_t kind) { return kind == 1 ? ParentSelector : KeySelector; }
    static bool sameKey(uint32_t selector, const Record& a, const Record& b) {
        if (selector == KeySelector) return a.key == b.key;
        // ParentField is a pointer to a member given as a template argument, so the field is fixed
        // at compile time for each row. Records with the same parent compare as equal, which makes
        // the children of one parent a single run.
        if (selector == ParentSelector) return a.*ParentField == b.*ParentField;
        return false;
    }
    // Declared here because the base, KS7PlainRowT, has no release of its own; both child entities
    // below thus free their members by record type.
    static void releaseMembers(uint16_t handle, Record& r) { KS7_FreeBlobOfType(handle, Type, &r); }
};

// The arguments after the record type are key selector 90, parent selector 91, parent filter type
// 801 and the field that holds the parent's key. The template supplies no parentProbe, since the
// filter class and its getter differ by entity; a row must add one.
struct KS7CodeAttributeDescriptorRowC
    : KS7ChildRowT<38, KS7_CODEATTRIBUTEDESCRIPTOR, 17, 90, 91, 801, &KS7_CODEATTRIBUTEDESCRIPTOR::descriptorKey> {
    ODM_KS7_CODE_NAMES(CodeAttributeDescriptor, "(SequenceEnumT)", "")
    static void parentProbe(KS7StorageC&, const AnyFilterC& parent, RecordT& record, bool) {
        // Must write the same field that is passed as ParentField, descriptorKey here. If they
        // differed, the find would search with one field while sameKey compared another, and the
        // run's end would be misjudged.
        record.descriptorKey = static_cast<const CodeAttributeDescriptorParentFilterC&>(parent).getCodeDescriptor().getKey();
    }
};
struct KS7CodeAttributeInstanceRowC
    : KS7ChildRowT<39, KS7_CODEATTRIBUTEINSTANCE, 50, 100, 101, 1001, &KS7_CODEATTRIBUTEINSTANCE::field0> {
    ODM_KS7_CODE_NAMES(CodeAttributeInstance, "(SequenceEnumT)", "")
    static void parentProbe(KS7StorageC&, const AnyFilterC& parent, RecordT& record, bool) {
        // Here the parent is the code instance and its key goes into field0, the member named in
        // the row's template arguments. As that is the full parent key, first and last attribute
        // use the same probe.
        record.field0 = static_cast<const CodeAttributeInstanceParentFilterC&>(parent).getCodeInstance().getKey();
    }
};

using KS7CodeGroupExtentImplC = KS7ExtentImplT<KS7CodeGroupRowC>;
using KS7CodeDescriptorExtentImplC = KS7ExtentImplT<KS7CodeDescriptorRowC>;
using KS7FilteredCodeDescriptorIteratorC = KS7FilteredRecordIteratorT<KS7CodeDescriptorRowC>;
using KS7CodeInstanceExtentImplC = KS7ExtentImplT<KS7CodeInstanceRowC>;
using KS7CodeInstanceFilteredIteratorImplC = KS7ParentFilteredIteratorImplT<KS7CodeInstanceRowC>;
using KS7CodeAttributeDescriptorExtentImplC = KS7ExtentImplT<KS7CodeAttributeDescriptorRowC>;
using KS7CodeAttributeInstanceExtentImplC = KS7ExtentImplT<KS7CodeAttributeInstanceRowC>;

// X(class id, row): the classes whose extent the class mappers create.
#define ODM_KS7_EXTENT_TABLE(X) \
    X(2, KS7TechPointRowC)      \
    X(3, KS7ApplicationRowC)    \
    X(5, KS7PointResultRowC)    \
    X(6, KS7VectorRowC)         \
    X(7, KS7OTSMeasurementRowC) \
    X(8, KS7InstrumentInfoRowC) \
    X(9, KS7OTSInstrumentSetupRowC) \
    X(10, KS7OTSCalibrationRowC) \
    X(11, KS7OTSCorrectionRowC) \
    X(12, KS7EllipsoidRowC)     \
    X(13, KS7GeoidModelRowC)    \
    X(14, KS7LGRMModelRowC)     \
    X(15, KS7ControlPointPairRowC) \
    X(16, KS7TransformationRowC) \
    X(17, KS7TransformationSetRowC) \
    X(18, KS7ProjectionRowC)    \
    X(19, KS7FeatureRowC)       \
    X(20, KS7FeatureRelationRowC) \
    X(21, KS7FeatureResultRowC) \
    X(26, KS7ImgPanoramaRowC)   \
    X(27, KS7ImgChipWindowRowC) \
    X(28, KS7ImgInteriorOrientationRowC) \
    X(29, KS7ImgCameraCalibrationRowC) \
    X(30, KS7ImgImageRowC)      \
    X(31, KS7ImgImageInstanceRowC) \
    X(32, KS7ImgPanoramaInstanceRowC) \
    X(35, KS7CodeGroupRowC)     \
    X(36, KS7CodeDescriptorRowC) \
    X(37, KS7CodeInstanceRowC)  \
    X(38, KS7CodeAttributeDescriptorRowC) \
    X(39, KS7CodeAttributeInstanceRowC) \
    X(40, KS7FreeCodeRowC)      \
    X(41, KS7GpsReferenceStationRowC) \
    X(42, KS7JobAttachmentRowC)

}  // namespace ODM
