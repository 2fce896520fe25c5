// The application blocks of the traverse: one row per block in kRows.
#include "TBX_ApplicationFamilies.h"

namespace TBX {
namespace {

constexpr BlockFamilyRowT kRows[] = {
    {kApplicationSwitchCount, nullptr},  // none yet
};

}  // namespace

std::unique_ptr<ApplicationBasisC> makeTraverseBlock(ApplicationSwitchT row, uint32_t type) {
    return makeFromFamily(kRows, row, type);
}

}  // namespace TBX
