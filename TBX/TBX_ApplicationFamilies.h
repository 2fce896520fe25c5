// The application blocks, family by family. Each family makes its blocks in its own source
// file (a table of {row, maker}); the application iterator asks the families in the order of
// kBlockFamilies and keeps a stand-in without lines for a row that no family serves yet.
//
// Adding blocks: fill the family's table in its own file (TBX_<Family>Blocks.cpp), nothing
// here. A new family: one declaration and one entry of kBlockFamilies.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "TBX_ApplicationBasis.h"
#include "TBX_ApplicationIteratorTable.h"

namespace TBX {

// The block of a row for one application type, or null when the family does not serve the row.
using BlockMakerT = std::unique_ptr<ApplicationBasisC> (*)(ApplicationSwitchT row, uint32_t type);

struct BlockFamilyRowT {
    ApplicationSwitchT row;
    BlockMakerT make;
};

// The makers of a table row: a block made without arguments, or for its application type.
template <class BlockT>
std::unique_ptr<ApplicationBasisC> makeBlock(ApplicationSwitchT, uint32_t) {
    return std::make_unique<BlockT>();
}
template <class BlockT>
std::unique_ptr<ApplicationBasisC> makeTypedBlock(ApplicationSwitchT, uint32_t type) {
    return std::make_unique<BlockT>(type);
}

// The maker of a family's table: the first row of the table for `row`.
std::unique_ptr<ApplicationBasisC> makeFromFamily(std::span<const BlockFamilyRowT> table,
                                                  ApplicationSwitchT row, uint32_t type);

// One maker per family (each in its own file).
// Stake-out points, check recorded point, check and adjust (TBX_StakeCheckBlocks.cpp).
std::unique_ptr<ApplicationBasisC> makeStakeCheckBlock(ApplicationSwitchT row, uint32_t type);
// Surface and volume results (TBX_SurfaceVolumeBlocks.cpp).
std::unique_ptr<ApplicationBasisC> makeSurfaceVolumeBlock(ApplicationSwitchT row, uint32_t type);
// Station set-up results, sets of angles, hidden point, reference planes
// (TBX_StationLineBlocks.cpp).
std::unique_ptr<ApplicationBasisC> makeStationLineBlock(ApplicationSwitchT row, uint32_t type);
// Reference lines and line stake-out (TBX_ReferenceLineBlocks.cpp).
std::unique_ptr<ApplicationBasisC> makeReferenceLineBlock(ApplicationSwitchT row, uint32_t type);
// COGO, roads and rails (TBX_CogoRoadBlocks.cpp).
std::unique_ptr<ApplicationBasisC> makeCogoRoadBlock(ApplicationSwitchT row, uint32_t type);
// Traverse (TBX_TraverseBlocks.cpp).
std::unique_ptr<ApplicationBasisC> makeTraverseBlock(ApplicationSwitchT row, uint32_t type);

inline constexpr BlockMakerT kBlockFamilies[] = {
    makeStakeCheckBlock, makeSurfaceVolumeBlock, makeStationLineBlock, makeReferenceLineBlock,
    makeCogoRoadBlock, makeTraverseBlock,
};

// A row that no family serves: its applications print header and footer only.
class StandInApplicationC : public ApplicationBasisC {
public:
    using ApplicationBasisC::ApplicationBasisC;
    void first(const ODM::DbApplicationRefC& application) override {
        m_application = application;
        m_end = true;
    }
    void next() override { m_end = true; }
};

}  // namespace TBX
