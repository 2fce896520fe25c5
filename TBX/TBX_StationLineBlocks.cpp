// The application blocks of station set-up results, sets of angles, hidden point, reference planes, reference lines, line stake-out: one row per block in kRows.
#include "TBX_ApplicationFamilies.h"

namespace TBX {
namespace {

constexpr BlockFamilyRowT kRows[] = {
    {kApplicationSwitchCount, nullptr},  // none yet
};

}  // namespace

std::unique_ptr<ApplicationBasisC> makeStationLineBlock(ApplicationSwitchT row, uint32_t type) {
    return makeFromFamily(kRows, row, type);
}

}  // namespace TBX
