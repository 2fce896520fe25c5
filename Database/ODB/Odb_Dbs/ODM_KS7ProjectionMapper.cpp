// Projections (class 18) as KS7_PROJECTION records (type 22): the name, the value, the status
// byte and the 80-byte parameter area laid out by the type code. Doubles lie one after the
// other from the area's start; the integer fields of a type sit at the offsets of its
// layout (ODM_KS7ParamArea.h). The record layer packs the area itself.
#include <memory>

#include "ODM_KS7FieldCodec.h"
#include "ODM_KS7MapperFrame.h"
#include "ODM_KS7ParamArea.h"
#include "ODM_Projection.h"

namespace ODM {

namespace {
using RowT = KS7MapperRowT<18>;
constexpr codec::TextNameT kName{RowT::SOURCE, "ProjectionC::m_wstrName"};
constexpr uint32_t kLastType = 12;
constexpr uint32_t kNameCharacters = 255;  // the reader's bound; the entity refuses more than 32

// By type code: doubles from offset 0, then the integer fields in the class's field order.
using codec::AreaSlotKindT;
constexpr codec::AreaLayoutT kLayouts[kLastType + 1] = {
    {}, {}, {0, {{0, 2}, {2, 1}}}, {}, {0, {{0, 2}}}, {0, {{48, 1}}}, {}, {}, {}, {},
    {0, {{49, 1}, {48, 1, AreaSlotKindT::FLAG}}},  // variant, then rectify type (stored first)
    {}, {},
};
constexpr const char* kBadRectifyType = "rRsoStruct.eRectifyType has invalid value ";

void writeParams(const ProjectionParamC& param, uint8_t* area) {
    switch (param.getKind()) {
#define ODM_X_PACK(code, cls, FIELDS, EXTRA) \
    case code: codec::packArea(static_cast<const cls&>(param), area, kLayouts[code]); return;
        ODM_PROJECTION_PARAMS(ODM_X_PACK)
#undef ODM_X_PACK
    default:
        raiseError(20006,
                   "ProjectionC::m_pPrjParam->m_PrjKind has invalid value " + std::to_string(param.getKind()) + "\n",
                   "", RowT::SOURCE, __LINE__);
    }
}

std::unique_ptr<ProjectionParamC> readParams(KS7StorageC& storage, uint32_t type, const uint8_t* area) {
    switch (type) {
#define ODM_X_UNPACK(code, cls, FIELDS, EXTRA)                                                     \
    case code: {                                                                                   \
        auto param = std::make_unique<cls>();                                                      \
        codec::unpackArea(storage, *param, area, kLayouts[code], kBadRectifyType, RowT::SOURCE); \
        return param;                                                                              \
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
    const std::unique_ptr<ProjectionParamC> param = readParams(storage, record.kind, record.parameters);
    return new ProjectionC(id, name.c_str(), record.stamp, codec::getInt<uint32_t>(record.byte4), param.get());
}

ExtentImplI* RowT::createExtent(KS7StorageC&) { return nullptr; }

}  // namespace ODM
