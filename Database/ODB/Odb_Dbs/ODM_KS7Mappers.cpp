/*
 * Builds, from the mapper table, a list pairing each class id with a function that creates its
 * mapper, and looks that list up by id. A frame mapper keeps a reference to its storage, so the
 * storage must outlive it.
 */
#include "ODM_KS7MapperFrame.h"

namespace ODM {

namespace {

template <uint32_t ClassId>
ClassMapperI* makeMapper(KS7StorageC& storage) {
    // The branch not taken is discarded at compile time, so only rows flagged MAP_OWN_MAPPER need
    // a makeMapper definition.
    if constexpr ((KS7MapperRowT<ClassId>::FLAGS & MAP_OWN_MAPPER) != 0)
        return KS7MapperRowT<ClassId>::makeMapper(storage);
    else
        return new KS7MapperC<ClassId>(storage);
}

struct MakerRowT {
    uint32_t classId;
    KS7StorageC::MapperMakerT maker;
};

#define ODM_KS7_X_MAKER(ID_, Entity, Middle, Record, TYPE_, SELECTOR_, FLAGS_) {ID_, &makeMapper<ID_>},
constexpr MakerRowT kMakers[] = {ODM_KS7_MAPPER_TABLE(ODM_KS7_X_MAKER)};
#undef ODM_KS7_X_MAKER

}  // namespace

KS7StorageC::MapperMakerT defaultMapperMaker(uint32_t classId) {
    for (const MakerRowT& row : kMakers)
        if (row.classId == classId) return row.maker;
    return nullptr;
}

}  // namespace ODM
