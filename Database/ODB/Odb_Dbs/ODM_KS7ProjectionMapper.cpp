// Projections (class 18) as KS7_PROJECTION records (type 22): the name, the value, the status
// byte and the 80-byte parameter area laid out by the type code. Doubles lie one after the
// other from the area's start in the parameter class's field order; the integer fields of a
// type sit at the offsets of its slot table. The record layer packs the area itself.
#include <memory>
#include <type_traits>

#include "ODM_KS7FieldCodec.h"
#include "ODM_KS7MapperFrame.h"
#include "ODM_Projection.h"

namespace ODM {

namespace {
using RowT = KS7MapperRowT<18>;
constexpr codec::TextNameT kName{RowT::SOURCE, "ProjectionC::m_wstrName"};
constexpr uint32_t kLastType = 12;
constexpr uint32_t kNameCharacters = 255;  // the reader's bound; the entity refuses more than 32

// An integer field of a parameter class in the area: offset, width in bytes, and whether it
// is stored as 0/1 (the rectify type).
struct IntSlotT {
    uint8_t offset;
    uint8_t width;
    bool flag;
};
struct IntSlotsT {
    IntSlotT slot[2];
};
// By type code, the integer fields in the class's field order.
constexpr IntSlotsT kIntSlots[kLastType + 1] = {
    {}, {}, {{{0, 2, false}, {2, 1, false}}}, {}, {{{0, 2, false}}}, {{{48, 1, false}}}, {}, {}, {}, {},
    {{{49, 1, false}, {48, 1, true}}},  // variant, then rectify type
    {}, {},
};

template <class P>
void packParams(const P& param, uint8_t* area, const IntSlotsT& ints) {
    size_t doubles = 0, integers = 0;
    P::visitFields([&](const char*, auto get, auto) {
        const auto value = (param.*get)();
        using V = std::decay_t<decltype(value)>;
        if constexpr (std::is_floating_point_v<V>) {
            const double d = value;
            std::memcpy(area + 8 * doubles++, &d, sizeof d);
        } else {
            const IntSlotT& s = ints.slot[integers++];
            // Little-endian low bytes, as the record layer moves them.
            const uint64_t bits = s.flag ? (value != 0 ? 1u : 0u) : static_cast<uint64_t>(value);
            std::memcpy(area + s.offset, &bits, s.width);
        }
    });
}

template <class P>
void unpackParams(P& param, const uint8_t* area, const IntSlotsT& ints) {
    size_t doubles = 0, integers = 0;
    P::visitFields([&](const char*, auto get, auto set) {
        using V = std::decay_t<decltype((param.*get)())>;
        if constexpr (std::is_floating_point_v<V>) {
            double d = 0;
            std::memcpy(&d, area + 8 * doubles++, sizeof d);
            (param.*set)(static_cast<V>(d));
        } else {
            const IntSlotT& s = ints.slot[integers++];
            uint64_t bits = 0;  // zero-extended
            std::memcpy(&bits, area + s.offset, s.width);
            if (s.flag && bits > 1)
                raiseError(20006, "rRsoStruct.eRectifyType has invalid value " + std::to_string(bits) + "\n", "",
                           RowT::SOURCE, __LINE__);
            (param.*set)(static_cast<V>(bits));
        }
    });
}

void writeParams(const ProjectionParamC& param, uint8_t* area) {
    switch (param.getKind()) {
#define ODM_X_PACK(code, cls, FIELDS, EXTRA) \
    case code: packParams(static_cast<const cls&>(param), area, kIntSlots[code]); return;
        ODM_PROJECTION_PARAMS(ODM_X_PACK)
#undef ODM_X_PACK
    default:
        raiseError(20006,
                   "ProjectionC::m_pPrjParam->m_PrjKind has invalid value " + std::to_string(param.getKind()) + "\n",
                   "", RowT::SOURCE, __LINE__);
    }
}

std::unique_ptr<ProjectionParamC> readParams(uint32_t type, const uint8_t* area) {
    switch (type) {
#define ODM_X_UNPACK(code, cls, FIELDS, EXTRA)       \
    case code: {                                     \
        auto param = std::make_unique<cls>();        \
        unpackParams(*param, area, kIntSlots[code]); \
        return param;                                \
    }
        ODM_PROJECTION_PARAMS(ODM_X_UNPACK)
#undef ODM_X_UNPACK
    default:
        raiseError(20006, "rProjStruct.ePrjType has invalid value " + std::to_string(type) + "\n", "", RowT::SOURCE,
                   __LINE__);
    }
}
}  // namespace

void RowT::writeRecord(KS7StorageC&, ProjectionC& projection, KS7_PROJECTION& record) {
    char name[sizeof record.name] = {};
    codec::putWText(name, projection.getName(), ProjectionC::MAX_NAME_LENGTH, kName);
    const ProjectionParamC* param = projection.getProjectionParam();
    // The parameters into a scratch area first: a bad type leaves the record untouched.
    alignas(8) uint8_t area[sizeof record.parameters] = {};
    if (param) writeParams(*param, area);
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.key = projection.peekOid().getKey();
    std::memcpy(record.name, name, sizeof name);
    codec::putInt(record.kind, param ? param->getKind() : 0);
    std::memcpy(record.parameters, area, sizeof area);
    codec::putInt(record.byte4, projection.getStatus());
    record.stamp = projection.getValue();
}

ProjectionC* RowT::readRecord(KS7StorageC& storage, const KS7_PROJECTION& record, const ObjectIdC&) {
    // The id from the storage's handle and the record's own key.
    const ObjectIdC id = codec::objectIdOf(storage, CLASS_ID, record.key);
    const auto name = codec::getWText<kNameCharacters>(record.name, kName);
    const std::unique_ptr<ProjectionParamC> param = readParams(record.kind, record.parameters);
    return new ProjectionC(id, name.c_str(), record.stamp, codec::getInt<uint32_t>(record.byte4), param.get());
}

ExtentImplI* RowT::createExtent(KS7StorageC&) { return nullptr; }

}  // namespace ODM
