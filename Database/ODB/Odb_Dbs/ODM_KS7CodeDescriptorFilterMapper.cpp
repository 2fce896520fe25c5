/*
 * Turns the two code-descriptor filters into fields of one block held by a wrapper. The list walk
 * hands each filter to mapSingleFilter, mapOne finds its type, and mapGroups or mapIntendedUse
 * writes the fields for it. The wrapper stays empty until the first write, so a filter that
 * restricts nothing adds no block. A filter's mode flag 1 means exclude; in the block, mode 2
 * excludes the listed values and mode 1 admits them alone.
 */
#include "ODM_KS7CodeDescriptorFilterMapper.h"

#include "ODM_Codes.h"
#include "ODM_DbError.h"
#include "ODM_KS7FilterMapper.h"

namespace ODM {

namespace {

using WrapperT = KS7CodeDescriptorFilterWrapperC;
constexpr uint8_t NO_KIND = 99;  // a kind outside 0-6: nothing passes

[[noreturn]] void fail(int32_t code, uint32_t line) {
    raiseError(code, "", "", KS7CodeDescriptorFilterMapperC::SOURCE, line);
}

void mapGroups(const CodeDescrGroupFilterC& f, std::unique_ptr<WrapperT>& w) {
    const uint32_t n = f.getCodeGroupCount();
    if (n == 0) return;
    // This comes before the allocation because w may still be empty, and the keys are allocated
    // from the wrapper.
    KS7_CODEDESCRIPTORFILTER& b = blockOf(w);
    auto* keys = w->allocate<uint32_t>(0, n);
    for (uint32_t i = 0; i < n; ++i) keys[i] = f.getCodeGroup(i).peekOid().getKey();
    b.groupCount = n;
    b.groupKeys = keys;
    b.groupMode = f.getModeFlag() == 1 ? 2 : 1;
}

void mapIntendedUse(const CodeDescrIntendedUseFilterC& f, std::unique_ptr<WrapperT>& w) {
    const uint32_t mask = f.getIntendedUseKinds();
    if (mask == 0) return;
    uint8_t values[7];
    const uint32_t n = KS7CodeDescriptorFilterMapperC::mapIntendedUseKind(mask, values);
    if (n == 7) {
        // Every kind named: excluding all of them passes nothing, including all passes all.
        if (f.getModeFlag() != 1) return;
        KS7_CODEDESCRIPTORFILTER& b = blockOf(w);
        b.kindMode = 1;
        b.kinds[0] = NO_KIND;
        b.kindCount = 1;
        return;
    }
    // Here n is 1 to 6: an empty mask and the full one have returned above, and a bit outside the
    // seven kinds has raised before the block is touched.
    KS7_CODEDESCRIPTORFILTER& b = blockOf(w);
    for (uint32_t i = 0; i < n; ++i) b.kinds[i] = values[i];
    b.kindCount = n;
    b.kindMode = f.getModeFlag() == 1 ? 2 : 1;
}

bool mapOne(const AnyFilterC& filter, std::unique_ptr<WrapperT>& w) {
    // True means only that the type is known; the wrapper may still be empty, as after a group
    // filter without groups.
    if (auto* g = dynamic_cast<const CodeDescrGroupFilterC*>(&filter)) mapGroups(*g, w);
    else if (auto* u = dynamic_cast<const CodeDescrIntendedUseFilterC*>(&filter)) mapIntendedUse(*u, w);
    else return false;
    return true;
}

}  // namespace

// Mask 0x05 gives values 0 and 2 and returns 2; the unused places stay 0, which is also a valid
// kind, so read no further than the count.
uint32_t KS7CodeDescriptorFilterMapperC::mapIntendedUseKind(uint32_t mask, uint8_t (&values)[7]) {
    for (uint8_t& v : values) v = 0;
    uint32_t n = 0;
    for (uint8_t k = 0; k < 7; ++k)
        if (mask & (1u << k)) values[n++] = k;
    if (mask & ~0x7Fu) fail(20006, __LINE__);
    return n;
}

bool KS7CodeDescriptorFilterMapperC::mapSingleFilter(const AnyFilterC& filter, std::unique_ptr<WrapperT>& wrapper) {
    return mapOne(filter, wrapper);
}

void KS7CodeDescriptorFilterMapperC::mapFilter(const AnyFilterC* filter, std::unique_ptr<WrapperT>& wrapper,
                                               std::unique_ptr<AnyFilterC>& rest) {
    mapFilterMembers<void>(filter, wrapper, rest, SOURCE, &mapSingleFilter);
}

}  // namespace ODM
