#include "TBX_BasisData.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#include "conversion/CVT_Converter.h"
#include "transformations/CVT_TransformationSet.h"

namespace TBX {
namespace {

const CVT::TransformationSetC* g_activeSet = nullptr;
ODM::DbDatabaseC* g_database = nullptr;
uint32_t g_recordNumber = 0;

// The fetch result: one 8-byte cell, an f64 or the address of a text field.
uint64_t g_fetchCell = 0;
static_assert(sizeof(double) == sizeof g_fetchCell && sizeof(const char*) == sizeof g_fetchCell);

void storeFetched(double v) { g_fetchCell = std::bit_cast<uint64_t>(v); }
void storeFetched(const void* p) { g_fetchCell = reinterpret_cast<uintptr_t>(p); }

template <class T>
T readField(const void* field) {
    T v;
    std::memcpy(&v, field, sizeof v);
    return v;
}

// The entry index of every number up to the greatest (-1: no variable; 0 for 0), so that a
// look-up is one read.
constexpr auto kEntryOfNumber = [] {
    static_assert(kVariableEntryCount <= 32767);
    std::array<int16_t, kMaxVariableNumber + 1> index{};
    index.fill(-1);
    for (uint32_t i = 0; i < kVariableEntryCount; ++i)
        index[kVariableLayout.specs[i].number] = static_cast<int16_t>(i);
    return index;
}();

// The variables of each group a fill may leave out, as ranges of numbers.
struct GroupRangeT {
    PrintGroupT group;
    uint16_t first, last;
};
using G = PrintGroupT;
constexpr GroupRangeT kGroupRanges[] = {
    // The global position (704-715 and the direction texts 728-729), its cartesian form
    // (730-732), its ellipsoidal height (701) and the quality figures of both global forms.
    {G::GlobalPosition, 415, 415}, {G::GlobalPosition, 701, 701}, {G::GlobalPosition, 704, 715},
    {G::GlobalPosition, 728, 732}, {G::GlobalPosition, 803, 807}, {G::GlobalPosition, 809, 820},
    {G::LocalCartesian, 733, 735},
    // The local geodetic position with its degree, minute and second splits.
    {G::LocalGeodetic, 716, 727},
    // The heights of a point; the undulation 703 is the difference of the two.
    {G::EllipsoidalHeight, 702, 703}, {G::OrthometricHeight, 703, 703}, {G::OrthometricHeight, 1049, 1049},
    // The record date's calendar parts.
    {G::RecordDate, 436, 442},
};
constexpr size_t kGroupCount = static_cast<size_t>(G::RecordDate) + 1;

// Whether the fills compute each group (setPrintedVariables).
std::array<bool, kGroupCount> g_printsGroup = [] {
    std::array<bool, kGroupCount> all{};
    all.fill(true);
    return all;
}();

}  // namespace

void BasisDataC::setPrintedVariables(const std::vector<uint16_t>* numbers) {
    g_printsGroup.fill(true);
    if (!numbers) return;
    std::vector<const uint8_t*> printed;
    for (const uint16_t n : *numbers) {
        const VariableEntryT* e = findVariableEntry(n);
        if (!e) continue;           // no variable: prints the default text
        if (!e->flag) return;       // the table is not bound yet: nothing can be told apart
        printed.push_back(e->flag);
    }
    std::sort(printed.begin(), printed.end());
    // A group is printed when one of its variables keeps its validity where a printed one does.
    g_printsGroup.fill(false);
    for (const GroupRangeT& r : kGroupRanges)
        for (uint32_t n = r.first; n <= r.last; ++n)
            if (const VariableEntryT* e = findVariableEntry(n); e && e->flag &&
                std::binary_search(printed.begin(), printed.end(), static_cast<const uint8_t*>(e->flag)))
                g_printsGroup[static_cast<size_t>(r.group)] = true;
}

bool BasisDataC::prints(PrintGroupT group) { return g_printsGroup[static_cast<size_t>(group)]; }

int32_t compareVariableNumbers(const void* a, const void* b) {
    uint32_t na = 0, nb = 0;
    std::memcpy(&na, a, sizeof na);
    std::memcpy(&nb, b, sizeof nb);
    return static_cast<int32_t>(na - nb);
}

const VariableEntryT* findVariableEntry(uint32_t number) {
    if (number > kMaxVariableNumber || kEntryOfNumber[number] < 0) return nullptr;
    return VariableIDC::acquire().getEntries() + kEntryOfNumber[number];
}

// --- construction --------------------------------------------------------------------------

BasisDataC::BasisDataC()
    : m_values(&VariableValuesC::acquire()),
      m_flags(&VariableFlagsC::acquire()),
      m_table(&VariableIDC::acquire()) {}

BasisDataC::~BasisDataC() {
    m_values = nullptr;
    m_flags = nullptr;
    m_table = nullptr;
}

// --- per record ----------------------------------------------------------------------------

void BasisDataC::clearFlags() { m_flags->clearAll(); }

void BasisDataC::fillRecordNumber() { put<311>(static_cast<int32_t>(g_recordNumber)); }

void BasisDataC::fillBlockCount(uint32_t count) { put<312>(static_cast<int32_t>(count)); }

void BasisDataC::advanceRecordCounter() {
    ++g_recordNumber;
    fillRecordNumber();
}

// --- job context ---------------------------------------------------------------------------

void BasisDataC::resetCounters() {
    g_activeSet = nullptr;
    g_database = nullptr;
    g_recordNumber = 1;
}

int32_t BasisDataC::setJob(const CVT::TransformationSetC* set) {
    g_activeSet = set;
    if (set) getConverter().SetTransformationSet(*set);
    return 0;
}

int32_t BasisDataC::setDatabase(ODM::DbDatabaseC* database) {
    g_database = database;
    return 0;
}

const CVT::TransformationSetC* BasisDataC::getJob() { return g_activeSet; }
ODM::DbDatabaseC* BasisDataC::getDatabase() { return g_database; }
uint32_t BasisDataC::getRecordNumber() { return g_recordNumber; }

CVT::ConverterC& BasisDataC::getConverter() {
    // Never destroyed: nothing at exit may find it gone, whatever the order of destruction.
    static CVT::ConverterC* converter = new CVT::ConverterC;
    return *converter;
}

CVT::ConverterImplC& BasisDataC::getConverterEngine() {
    static CVT::ConverterImplC* engine = getConverter().GetImpl();
    return *engine;
}

// --- reading -------------------------------------------------------------------------------

uint32_t BasisDataC::fetchVariable(const uint16_t* number) {
    if (!number) return kVariableMissing;
    const VariableEntryT* e = findVariableEntry(*number);
    if (!e || !e->flag || !e->value || *e->flag == 0) return kVariableMissing;
    switch (e->type) {
        case kTypeU16: storeFetched(static_cast<double>(readField<uint16_t>(e->value))); break;
        case kTypeI16: storeFetched(static_cast<double>(readField<int16_t>(e->value))); break;
        case kTypeU32:
        case kTypeU32Alias: storeFetched(static_cast<double>(readField<uint32_t>(e->value))); break;
        case kTypeI32:
        case kTypeI32Alias: storeFetched(static_cast<double>(readField<int32_t>(e->value))); break;
        case kTypeF64: storeFetched(readField<double>(e->value)); break;
        case kTypeF32: storeFetched(static_cast<double>(readField<float>(e->value))); break;
        case kTypeText:
        case kTypeTextAlias: storeFetched(static_cast<const void*>(e->value)); break;
        default: storeFetched(0.0); return kVariableMissing;
    }
    return 0;
}

double BasisDataC::getFetchedNumber() { return std::bit_cast<double>(g_fetchCell); }

const char* BasisDataC::getFetchedText() {
    return reinterpret_cast<const char*>(static_cast<uintptr_t>(g_fetchCell));
}

// --- writing -------------------------------------------------------------------------------

void BasisDataC::copyText(char* out, std::string_view text, uint32_t size) {
    if (size == 0) return;
    const size_t n = text.size() < size - 1u ? text.size() : size - 1u;
    if (n != 0) std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

bool BasisDataC::arrayElement(TextArrayT array, uint32_t index, char*& field, uint8_t*& flag) {
    if (index >= kTextArrayLength) return false;
    const int32_t first = variableIndex(array.def().first);
    const int32_t element = variableIndex(textArrayElementNumber(array.def(), index));
    // The layout keeps each array contiguous in element order (checked at compile time).
    field = reinterpret_cast<char*>(m_values->data() + kVariableLayout.specs[first].offset +
                                    index * kArrayTextSize);
    flag = &m_flags->data()[element - 1];
    return true;
}

bool BasisDataC::invalidateAt(TextArrayT array, uint32_t index) {
    char* field = nullptr;
    uint8_t* flag = nullptr;
    if (!arrayElement(array, index, field, flag)) return false;
    *flag = 0;
    return true;
}

bool BasisDataC::isValidAt(TextArrayT array, uint32_t index) {
    char* field = nullptr;
    uint8_t* flag = nullptr;
    return arrayElement(array, index, field, flag) && *flag != 0;
}

void BasisDataC::putUnnumberedText(std::u16string_view text) {
    toNarrow(reinterpret_cast<char*>(m_values->data() + kVariableLayout.unnumberedOffset), text,
             kUnnumberedTextSize);
    m_flags->data()[VariableFlagsC::kUnnumberedFlag] = 1;
}

}  // namespace TBX
