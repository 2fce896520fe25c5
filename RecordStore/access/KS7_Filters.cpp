// Read options and filter blocks: installation with its checks, clearing, and the record
// tests of the filtered types other than points and features.
#include "access/KS7_Filters.h"

#include "project/KS7_ProjectTables.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// Fetched from the current context at each use, so options and blocks belong to that context and
// are not shared between contexts.
KS7_FILTERS& Filters() { return KS7_CurrentContext()->filters; }
// Types 6 and 28 have no option of their own: setting the option of type 28 writes entry 7, and
// reading type 6 returns that same entry.
int32_t OptionType(int32_t type) { return type == 6 || type == 28 ? 7 : type; }
// Modes are 0 (criterion off), 1 and 2; in Paired below these mean equal and not equal.
bool Mode(uint32_t m) { return m <= 2; }

// Type 15 needs the codelist selected, the other types the project. A nonzero result must stop the
// caller before it touches the filters.
uint16_t Select(int32_t type, uint16_t handle) {
    if (type == 15) {
        uint16_t found = 0;
        return KS7_SelectCodelist(handle, &found);
    }
    return KS7_SelectProject(handle);
}

// Installation checks by block.
bool Check(const KS7_POINTFILTER& b) {
    // A selection may come as keys or as ids, so it is refused only when a count is given and both
    // lists are missing.
    if (b.selectionCount && !b.selectionKeys && !b.selectionIds) return false;
    if (b.descriptorCount && !b.descriptorKeys) return false;
    if (b.idRangeCount && !b.idRanges) return false;
    for (uint32_t m : {b.flagsIncMode, b.flagsExcMode, b.flags9IncMode, b.flags9ExcMode, b.statusIncMode,
                       b.statusExcMode, b.classBMode})
        if (!Mode(m)) return false;
    if (b.classBMode == 0 && b.classB[1] != 0) return false;
    // These counts matter only while their mode is on: a positionTypeCount of 6 is refused with
    // mode 1 but accepted with mode 0.
    if (b.positionTypeMode && b.positionTypeCount > 5) return false;
    if (b.heightFlagMode && b.heightFlagCount > 3) return false;
    if (b.byte12Mode && b.byte12Count > 7) return false;
    if (b.byte30Mode && b.byte30Count > 11) return false;
    return true;
}
// For this and the following blocks only the modes are checked at installation; list counts are
// handed to KS7_InList when a record is tested.
bool Check(const KS7_APPLICATIONFILTER& b) { return Mode(b.keyMode) && Mode(b.kindMode); }
bool Check(const KS7_RESULTFILTER& b) { return Mode(b.kindIncMode) && Mode(b.kindExcMode); }
bool Check(const KS7_OTSMEASUREMENTFILTER& b) { return Mode(b.statusIncMode) && Mode(b.statusExcMode); }
bool Check(const KS7_CODEDESCRIPTORFILTER& b) { return Mode(b.groupMode) && Mode(b.kindMode); }
bool Check(const KS7_FEATUREFILTER& b) {
    return Mode(b.flagsIncMode) && Mode(b.flagsExcMode) && Mode(b.geometryTypeMode) && Mode(b.byteMode);
}
bool Check(const KS7_IMAGEFILTER& b) { return Mode(b.field4Mode) && Mode(b.field5Mode); }
// The last three blocks have nothing to check, but the installation macro calls Check for each
// block type, so the overloads must exist.
bool Check(const KS7_IMAGEINSTANCEFILTER&) { return true; }
bool Check(const KS7_SCANFILTER&) { return true; }
bool Check(const KS7_SCANDEFINITIONFILTER&) { return true; }

}  // namespace

// ---------------------------------------------------------------------------------------
namespace {
// A criterion of 0 means no restriction, so a filter cannot ask for the value 0 itself. Criterion
// 5 passes 5 and rejects 7.
uint16_t Value(uint32_t criterion, uint32_t value) {
    return criterion == 0 || criterion == value ? 0 : KS7_RC_RECORD_NOT_FOUND;
}
// The mode switches the criterion on here, so 0 is an ordinary value: mode 1 with criterion 0
// passes only 0, mode 2 passes everything but 0.
uint16_t Paired(uint32_t mode, uint32_t criterion, uint32_t value) {
    if (mode == 1) return criterion == value ? 0 : KS7_RC_RECORD_NOT_FOUND;
    if (mode == 2) return criterion != value ? 0 : KS7_RC_RECORD_NOT_FOUND;
    return 0;
}
bool On(int32_t type) { return Filters().readOption[OptionType(type)] != 0; }
}  // namespace

uint16_t KS7_TestApplication(const KS7_APPLICATION& r, bool keyOnly) {
    if (!On(42)) return 0;
    const auto& b = Filters().application;
    // Despite its name, a nonzero result of KS7_InList means that the record is rejected. The same
    // holds for the other tests here.
    if (KS7_InList(b.keyMode, b.keyCount, b.keys, 4, 64, r.applKind)) return KS7_RC_RECORD_NOT_FOUND;
    if (!keyOnly && KS7_InList(b.kindMode, b.kindCount, b.kinds, 1, 6, r.domainKind)) return KS7_RC_RECORD_NOT_FOUND;
    return 0;
}

// `part` picks the criteria: 1 the owner key, 2 the application key, 3 the role name, 0 all of
// them and the status masks as well. The masks are therefore not applied in a partial test.
uint16_t KS7_TestResult(int32_t type, uint32_t applicationKey, uint32_t ownerKey, const char* roleName,
                        uint16_t status, int32_t part) {
    if (!On(type)) return 0;
    const KS7_RESULTFILTER& b = type == 41 ? Filters().pointResult : Filters().featureResult;
    if ((part == 0 || part == 2) && Value(b.applicationKey, applicationKey)) return KS7_RC_RECORD_NOT_FOUND;
    if ((part == 0 || part == 1) && Value(b.ownerKey, ownerKey)) return KS7_RC_RECORD_NOT_FOUND;
    if ((part == 0 || part == 3) && b.roleName[0] && strncmp(b.roleName, roleName, sizeof b.roleName) != 0)
        return KS7_RC_RECORD_NOT_FOUND;
    if (part == 0) return KS7_TestMasks(b.kindIncMode, b.kindIncMask, b.kindExcMode, b.kindExcMask, status);
    return 0;
}

// Part 1 looks at field4 and part 2 at field0; only part 0 tests both and then the status masks.
uint16_t KS7_TestOtsMeasurement(const KS7_OTSMEASUREMENT& r, int32_t part) {
    if (!On(48)) return 0;
    const auto& b = Filters().otsMeasurement;
    if ((part == 0 || part == 2) && Value(b.field0, r.field0)) return KS7_RC_RECORD_NOT_FOUND;
    if ((part == 0 || part == 1) && Value(b.field4, r.field4)) return KS7_RC_RECORD_NOT_FOUND;
    if (part == 0) return KS7_TestMasks(b.statusIncMode, b.statusIncMask, b.statusExcMode, b.statusExcMask, r.field5);
    return 0;
}

uint16_t KS7_TestCodeDescriptor(const KS7_CODEDESCRIPTOR& r, bool withList, bool withKind) {
    if (!On(15)) return 0;
    const KS7_CODEDESCRIPTORFILTER& b = Filters().codeDescriptor;
    // Without a key list the group test is skipped whatever its mode, so a null list rejects
    // nothing.
    if (withList && b.groupKeys && KS7_InList(b.groupMode, b.groupCount, b.groupKeys, 4, b.groupCount, r.groupKey))
        return KS7_RC_RECORD_NOT_FOUND;
    if (withKind && KS7_InList(b.kindMode, b.kindCount, b.kinds, 1, 8, r.codeKind)) return KS7_RC_RECORD_NOT_FOUND;
    return 0;
}

uint16_t KS7_TestImage(const KS7_IMGIMAGE& r) {
    if (!On(64)) return 0;
    const auto& b = Filters().image;
    if (KS7_InList(b.field4Mode, b.field4Count, b.field4, 2, 3, r.field4)) return KS7_RC_RECORD_NOT_FOUND;
    if (KS7_InList(b.field5Mode, b.field5Count, b.field5, 2, 5, r.field5)) return KS7_RC_RECORD_NOT_FOUND;
    // Mode 1 wants an image for which table 5 has an entry under its key, mode 2 one without. If
    // the table cannot be opened the image counts as having none, so mode 1 rejects and mode 2
    // passes.
    if (b.instanceMode == 1 || b.instanceMode == 2) {
        bool has = false;
        if (KS7_OpenTable(5) == 0) {
            uint32_t key = r.key;
            has = KS7_TblFind(&KS7_CurrentContext()->tables[5], 2, &key, 5, 1) == 0;
        }
        if (has != (b.instanceMode == 1)) return KS7_RC_RECORD_NOT_FOUND;
    }
    return 0;
}

uint16_t KS7_TestImageInstance(const KS7_IMGIMAGEINSTANCE& r) {
    if (!On(65)) return 0;
    const auto& b = Filters().imageInstance;
    // Both fields must match exactly. There is no mode and no value for "any", so a block of zeros
    // passes only records with zeros in both.
    return r.field2 == b.field2 && r.field0 == b.field0 ? 0 : KS7_RC_RECORD_NOT_FOUND;
}

uint16_t KS7_TestScan(const KS7_SCAN& r) {
    if (!On(67)) return 0;
    const auto& b = Filters().scan;
    if (Paired(b.field0Mode, b.field0, r.field0) || Paired(b.field1Mode, b.field1, r.field1) ||
        Paired(b.field11Mode, b.field11, r.field11))
        return KS7_RC_RECORD_NOT_FOUND;
    return 0;
}

uint16_t KS7_TestScanDefinition(const KS7_SCANDEFINITION& r) {
    if (!On(68)) return 0;
    const auto& b = Filters().scanDefinition;
    return Paired(b.mode, b.field0, r.field0);
}

// ---------------------------------------------------------------------------------------
uint16_t KS7_SetReadOption(int32_t type, uint16_t handle, uint16_t option) {
    // The change counter moves only when the selection succeeded and the option was written, even
    // if the new value equals the old one.
    uint16_t r = Select(type, handle);
    if (r == 0) {
        Filters().readOption[OptionType(type)] = option;
        ++Filters().changes;
    }
    return r;
}

uint16_t KS7_GetReadOption(int32_t type, uint16_t handle, uint16_t* out) {
    uint16_t r = Select(type, handle);
    if (r == 0 && out) *out = Filters().readOption[OptionType(type)];
    return r;
}

namespace {
// One counter for all contexts, unlike `changes`, which is kept with each context's filters. It
// counts accepted blocks only, not clearing or option changes.
std::atomic<uint64_t> g_filterInstalls{0};
}  // namespace

// The acquire load pairs with the release increment at installation: a reader that sees the new
// count also sees what the installing thread wrote before it.
uint64_t KS7_FilterInstalls() { return g_filterInstalls.load(std::memory_order_acquire); }

// Resets the block to its defaults but leaves the read option as it is. The codelist is selected
// here for every type.
uint16_t KS7_ClearFilter(uint16_t handle, int32_t type) {
    uint16_t found = 0;
    uint16_t r = KS7_SelectCodelist(handle, &found);
    if (r != 0) return r;
    switch (OptionType(type)) {
#define KS7_X_CLEAR(code, Block, member, Name) \
    case code: Filters().member = Block{}; ++Filters().changes; return 0;
        // Each row of the block list becomes one case. A type from 1 to 80 without a block gives
        // KS7_RC_NOT_PROVIDED, any other KS7_RC_BAD_PARAM.
        KS7_FILTER_BLOCKS(KS7_X_CLEAR)
#undef KS7_X_CLEAR
    default: return type >= 1 && type <= 80 ? KS7_RC_NOT_PROVIDED : KS7_RC_BAD_PARAM;
    }
}

// Installing also switches the read option on. This and the change count come before the block is
// checked, so a null or refused block returns KS7_RC_INVALID with the option on and the earlier
// block still in force.
#define KS7_X_FILTER_OPS(code, Block, member, Name)                                    \
    uint16_t KS7_SetFilter##Name(uint16_t handle, const Block* block) {                \
        uint16_t r = Select(code, handle);                                             \
        if (r != 0) return r;                                                          \
        Filters().readOption[code] = 1;                                                \
        ++Filters().changes;                                                           \
        if (!block || !Check(*block)) return KS7_RC_INVALID;                           \
        Filters().member = *block;                                                     \
        g_filterInstalls.fetch_add(1, std::memory_order_release);                      \
        return 0;                                                                      \
    }                                                                                  \
    uint16_t KS7_GetFilter##Name(uint16_t handle, Block* block) {                      \
        uint16_t r = Select(code, handle);                                             \
        if (r == 0 && block) *block = Filters().member;                                \
        return r;                                                                      \
    }                                                                                  \
    uint16_t KS7_SetReadOption##Name(uint16_t handle, uint16_t option) {               \
        return KS7_SetReadOption(code, handle, option);                                \
    }                                                                                  \
    uint16_t KS7_GetReadOption##Name(uint16_t handle, uint16_t* option) {              \
        return KS7_GetReadOption(code, handle, option);                                \
    }
// Generates four functions for each row: set and get the filter, set and get its read option. A
// new block type needs its row and a matching Check overload.
KS7_FILTER_BLOCKS(KS7_X_FILTER_OPS)
#undef KS7_X_FILTER_OPS

uint16_t KS7_SetReadOptionTechPoint(uint16_t handle, uint16_t option) { return KS7_SetReadOption(7, handle, option); }
// Uses entry 7, the one that types 6 and 28 share, so a change made through any of them shows
// here.
uint16_t KS7_GetReadOptionTechPoint(uint16_t handle, uint16_t* option) { return KS7_GetReadOption(7, handle, option); }
