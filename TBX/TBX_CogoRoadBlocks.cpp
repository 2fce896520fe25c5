// The application blocks of COGO, roads and rails: one row per block in kRows.
#include "TBX_ApplicationFamilies.h"

namespace TBX {
namespace {

constexpr BlockFamilyRowT kRows[] = {
    {kApplicationSwitchCount, nullptr},  // none yet
};

}  // namespace

std::unique_ptr<ApplicationBasisC> makeCogoRoadBlock(ApplicationSwitchT row, uint32_t type) {
    return makeFromFamily(kRows, row, type);
}

}  // namespace TBX
