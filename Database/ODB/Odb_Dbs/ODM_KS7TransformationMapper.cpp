// Datum transformations (class 16) as KS7_TRANSFORMATION records (type 21): the name, the
// value, the status byte and the 128-byte parameter area laid out by the kind
// (ODM_KS7ParamArea.h); a hybrid's two transformations are stored as their keys. A failed
// add is a constraint error whatever the store's code (the row's MAP_CONSTRAINT_ADD).
#include <memory>

#include "ODM_KS7FieldCodec.h"
#include "ODM_KS7MapperFrame.h"
#include "ODM_KS7ParamArea.h"

namespace ODM {

namespace {
using RowT = KS7MapperRowT<16>;
constexpr codec::TextNameT kName{RowT::SOURCE, "TransformationC::m_wstrName"};
constexpr uint32_t kLastKind = 6;
constexpr uint32_t kNameCharacters = 32;

// By kind: the first double's offset, then the other fields in the class's field order.
using codec::AreaSlotKindT;
constexpr codec::AreaLayoutT kLayouts[kLastKind + 1] = {
    {},
    {8, {{0, 2}, {2, 1}, {88, 1}}},  // Helmert 3D: codes, ten doubles, no-centre flag
    {8, {{0, 2}, {56, 1}}},          // Helmert 2D
    {0, {}},                         // affine 2D: eight doubles
    {8, {{0, 2}, {2, 1}}},           // approximation 1D
    {0, {{0, 4, AreaSlotKindT::REFERENCE}, {4, 4, AreaSlotKindT::REFERENCE}, {8, 1}}},  // hybrid 3D
    {8, {{0, 1}, {120, 4}, {124, 4}}},  // affine collocation 3D: code, fourteen doubles, two integers
};

void writeParams(const TransformationParamC& param, uint8_t* area) {
    switch (param.getKind()) {
#define ODM_X_PACK(code, cls, FIELDS, EXTRA) \
    case code: codec::packArea(static_cast<const cls&>(param), area, kLayouts[code]); return;
        ODM_TRANSFORMATION_PARAMS(ODM_X_PACK)
#undef ODM_X_PACK
    default:
        raiseError(20006,
                   "TransformationC::getTransformationKind() returns invalid type!" + std::to_string(param.getKind()) +
                       "\n",
                   "", RowT::SOURCE, __LINE__);
    }
}

std::unique_ptr<TransformationParamC> readParams(KS7StorageC& storage, uint32_t kind, const uint8_t* area) {
    switch (kind) {
#define ODM_X_UNPACK(code, cls, FIELDS, EXTRA)                                           \
    case code: {                                                                         \
        auto param = std::make_unique<cls>();                                            \
        codec::unpackArea(storage, *param, area, kLayouts[code], "", RowT::SOURCE);      \
        return param;                                                                    \
    }
        ODM_TRANSFORMATION_PARAMS(ODM_X_UNPACK)
#undef ODM_X_UNPACK
    default:
        raiseError(20006, "rTrfStruct.eTrfType has invalid value " + std::to_string(kind) + "\n", "", RowT::SOURCE,
                   __LINE__);
    }
}
}  // namespace

void RowT::writeRecord(KS7StorageC&, TransformationC& transformation, KS7_TRANSFORMATION& record) {
    char name[sizeof record.name] = {};
    codec::putWText(name, transformation.getName(), kNameCharacters, kName);
    // A hybrid's transformations created in the same transaction give their keys first.
    transformation.prepareReferences();
    const TransformationParamC* param = transformation.getTransformationParam();
    // The parameters into a scratch area first: a bad kind leaves the record untouched.
    alignas(8) uint8_t area[sizeof record.parameters] = {};
    if (param) writeParams(*param, area);
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.key = transformation.peekOid().getKey();
    std::memcpy(record.name, name, sizeof name);
    codec::putInt(record.byte4, transformation.getStatus());
    record.stamp = transformation.getValue();
    codec::putInt(record.kind, param ? param->getKind() : 0);
    std::memcpy(record.parameters, area, sizeof area);
}

TransformationC* RowT::readRecord(KS7StorageC& storage, const KS7_TRANSFORMATION& record, const ObjectIdC& id) {
    const auto name = codec::getWText<kNameCharacters>(record.name, kName);
    const std::unique_ptr<TransformationParamC> param = readParams(storage, record.kind, record.parameters);
    return new TransformationC(id, name.c_str(), record.stamp, codec::getInt<uint32_t>(record.byte4), param.get());
}

ExtentImplI* RowT::createExtent(KS7StorageC&) { return nullptr; }

}  // namespace ODM
