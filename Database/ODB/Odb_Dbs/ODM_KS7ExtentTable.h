// The extent rows: one per class whose storage extent exists. Each row fills the columns
// that ODM_KS7ExtentFrame.h reads (record type, key maps, key fields, record-store calls,
// search record, filter use and names); the classes of an entity are the frame's templates
// over its row, under the entity's own names.
#pragma once

#include <cstdint>
#include <cstring>

#include "ODM_KS7ExtentFrame.h"
#include "ODM_KS7MapperFrame.h"
#include "access/KS7_FindByName.h"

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
    static void makeCurrent(Impl& impl, const Record& record) {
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

struct KS7EllipsoidRowC : KS7NamedCoordSysRowT<12, KS7_ELLIPSOID, 23, 27, 28> {
    ODM_KS7_EXTENT_NAMES(Ellipsoid)
};
struct KS7GeoidModelRowC : KS7NamedCoordSysRowT<13, KS7_GEOIDMODEL, 32, 52, 53> {
    ODM_KS7_EXTENT_NAMES(GeoidModel)
};
struct KS7LGRMModelRowC : KS7NamedCoordSysRowT<14, KS7_LGRMMODEL, 40, 57, 58> {
    ODM_KS7_EXTENT_NAMES(LGRMModel)
};

using KS7EllipsoidExtentImplC = KS7ExtentImplT<KS7EllipsoidRowC>;
using KS7EllipsoidIteratorImplC = KS7IteratorImplT<KS7EllipsoidRowC>;
using KS7EllipsoidIteratorC = KS7RecordIteratorT<KS7EllipsoidRowC>;
using KS7GeoidModelExtentImplC = KS7ExtentImplT<KS7GeoidModelRowC>;
using KS7GeoidModelIteratorImplC = KS7IteratorImplT<KS7GeoidModelRowC>;
using KS7GeoidModelIteratorC = KS7RecordIteratorT<KS7GeoidModelRowC>;
using KS7LGRMModelExtentImplC = KS7ExtentImplT<KS7LGRMModelRowC>;
using KS7LGRMModelIteratorImplC = KS7IteratorImplT<KS7LGRMModelRowC>;
using KS7LGRMModelIteratorC = KS7RecordIteratorT<KS7LGRMModelRowC>;

// X(class id, row): the classes whose extent the class mappers create.
#define ODM_KS7_EXTENT_TABLE(X) \
    X(12, KS7EllipsoidRowC)     \
    X(13, KS7GeoidModelRowC)    \
    X(14, KS7LGRMModelRowC)

}  // namespace ODM
