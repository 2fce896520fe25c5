// The application blocks of COGO, roads and rails: one row per block in kRows.
#include "TBX_ApplicationFamilies.h"
#include "TBX_CogoBlocks.h"

namespace TBX {
namespace {

constexpr BlockFamilyRowT kRows[] = {
    {kApplicationSwitchCount, nullptr},  // none yet
};

}  // namespace

std::unique_ptr<ApplicationBasisC> makeCogoRoadBlock(ApplicationSwitchT row, uint32_t type) {
    if (std::unique_ptr<ApplicationBasisC> cogo = makeCogoBlock(row, type)) return cogo;
    return makeFromFamily(kRows, row, type);
}

}  // namespace TBX
