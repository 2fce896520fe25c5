// The format variables at run time: the variable table, the value record and the flag record.
//
// The rows of TBX_VariableList.h are expanded here at compile time into `kVariableLayout`:
// 1,394 entries sorted by number (entry 0 = number 0, type 0, never bound), each with its type,
// the size of its field and the field's offset in the value record. From the same layout:
//
//   - the entry array of the variable table (`VariableEntryT`: number, value pointer, flag
//     pointer, type), one static array for the process; the records bind its pointers;
//   - the value record: one zeroed buffer holding every field in ascending order of number
//     (naturally aligned), except that the twelve arrays of 20 texts are laid out in element
//     order, followed by the unnumbered 33-byte text;
//   - the flag record: one validity byte per variable (entry i has byte i - 1) and one for
//     the unnumbered text.
//
// Guarantees: the layout is checked at compile time (1,393 variables numbered 5 to 2271,
// strictly ascending, no number twice, every text array contiguous in element order). While a
// record exists, every entry points into it; destroying a record clears the entries'
// pointers into it, so a lookup between two conversions finds no value instead of freed
// memory. A validity byte is 0 or 1.
//
// Writers do not use this header directly: they write through the accessors of
// TBX::BasisDataC (TBX_BasisData.h), which are checked against this layout at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "TBX_VariableList.h"

namespace TBX {

// Static description of one variable (or of entry 0).
struct VariableSpecT {
    uint32_t number = 0;
    uint32_t type = 0;
    uint32_t size = 0;    // bytes of the field; a TEXT holds size - 1 characters and a 0
    uint32_t offset = 0;  // of the field in the value record's buffer
};

// One of the twelve arrays of 20 texts of 33 bytes, named by the number of its element 1.
// The pair 1648 (values) / 1668 (names) numbers its elements in the lexicographic order of
// the element numbers written in decimal; the others number element k as first + k - 1.
struct TextArrayDefT {
    uint16_t first;
    bool lexical;
};

inline constexpr uint32_t kTextArrayLength = 20;
inline constexpr uint32_t kArrayTextSize = 33;
inline constexpr uint32_t kUnnumberedTextSize = 33;
inline constexpr uint32_t kMaxVariableNumber = 2271;

inline constexpr TextArrayDefT kTextArrays[] = {
    {1001, false}, {1021, false},  // free code: values, names
    {1051, false}, {1071, false},  // point code
    {1111, false}, {1131, false},  // line code
    {1170, false}, {1191, false},  // area code (1190 lies between the two)
    {1648, true},  {1668, true},   // OTS station code
    {1875, false}, {1895, false},  // station set-up result code
};

namespace variables_detail {

// Fails the constant evaluation (a compile error) when the table is inconsistent.
constexpr void require(bool ok, const char* /*what*/) {
    if (!ok) throw "inconsistent format variable table";
}

constexpr uint32_t countVariables() {
    uint32_t n = 0;
    for (const VariableRunT& r : kVariableRuns) n += r.last - r.first + 1u;
    return n;
}

// Decimal text of 1..20 compared as strings.
constexpr bool decimalLess(uint32_t a, uint32_t b) {
    char sa[3] = {}, sb[3] = {};
    auto put = [](uint32_t v, char* s) {
        if (v >= 10) {
            s[0] = static_cast<char>('0' + v / 10);
            s[1] = static_cast<char>('0' + v % 10);
        } else {
            s[0] = static_cast<char>('0' + v);
        }
    };
    put(a, sa);
    put(b, sb);
    for (int i = 0; i < 3; ++i) {
        if (sa[i] != sb[i]) return sa[i] < sb[i];
    }
    return false;
}

}  // namespace variables_detail

// Number of element `index` (0 to 19, index 0 being element 1) of an array.
constexpr uint32_t textArrayElementNumber(const TextArrayDefT& array, uint32_t index) {
    if (!array.lexical) return array.first + index;
    uint32_t rank = 0;  // how many element numbers sort before index + 1 as decimal text
    for (uint32_t k = 1; k <= kTextArrayLength; ++k) {
        if (variables_detail::decimalLess(k, index + 1)) ++rank;
    }
    return array.first + rank;
}

// Index in kTextArrays of the array whose element 1 is `first`, or -1.
constexpr int32_t findTextArray(uint32_t first) {
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kTextArrays)); ++i) {
        if (kTextArrays[i].first == first) return i;
    }
    return -1;
}

inline constexpr uint32_t kVariableCount = variables_detail::countVariables();
inline constexpr uint32_t kVariableEntryCount = kVariableCount + 1;  // with entry 0

struct VariableLayoutT {
    std::array<VariableSpecT, kVariableEntryCount> specs{};
    uint32_t unnumberedOffset = 0;  // of the unnumbered text
    uint32_t valueBytes = 0;        // size of the value record's buffer
};

namespace variables_detail {

constexpr uint32_t fieldSize(const VariableRunT& r) {
    switch (r.type) {
        case kTypeU16:
        case kTypeI16: return 2;
        case kTypeU32:
        case kTypeI32: return 4;
        case kTypeF64: return 8;
        case kTypeText: return r.textSize;
        default: require(false, "type code"); return 0;
    }
}

constexpr VariableLayoutT buildLayout() {
    VariableLayoutT out{};
    // The runs by number: one slot per possible number, so duplicates are seen and the
    // entries come out sorted without a sort.
    std::array<VariableSpecT, kMaxVariableNumber + 1> byNumber{};
    for (const VariableRunT& r : kVariableRuns) {
        require(r.first <= r.last && r.last <= kMaxVariableNumber, "run");
        require(r.type != kTypeText || r.textSize >= 2, "text size");
        require(r.type == kTypeText || r.textSize == 0, "text size of a number");
        for (uint32_t n = r.first; n <= r.last; ++n) {
            require(byNumber[n].type == 0, "number used twice");
            byNumber[n] = {n, r.type, fieldSize(r), 0};
        }
    }
    require(byNumber[0].type == 0, "number 0 is the sentinel");
    uint32_t count = 1;
    for (const VariableSpecT& s : byNumber) {
        if (s.type != 0) out.specs[count++] = s;
    }
    require(count == kVariableEntryCount, "count");

    // Offsets: ascending numbers, each text array placed whole in element order where its
    // element 1 comes up (the lexical pair's elements are not in numeric order).
    std::array<bool, kMaxVariableNumber + 1> placed{};
    uint32_t cursor = 0;
    auto place = [&](uint32_t number) {
        VariableSpecT& s = byNumber[number];
        require(s.type != 0 && !placed[number], "array element");
        const uint32_t align = s.type == kTypeText ? 1u : s.size;
        cursor = (cursor + align - 1) / align * align;
        s.offset = cursor;
        cursor += s.size;
        placed[number] = true;
    };
    for (uint32_t n = 1; n <= kMaxVariableNumber; ++n) {
        if (byNumber[n].type == 0 || placed[n]) continue;
        if (const int32_t a = findTextArray(n); a >= 0) {
            for (uint32_t i = 0; i < kTextArrayLength; ++i) {
                place(textArrayElementNumber(kTextArrays[a], i));
            }
        } else {
            place(n);
        }
    }
    out.unnumberedOffset = cursor;
    out.valueBytes = (cursor + kUnnumberedTextSize + 7u) / 8u * 8u;
    for (uint32_t i = 1; i < kVariableEntryCount; ++i) {
        out.specs[i].offset = byNumber[out.specs[i].number].offset;
    }
    return out;
}

}  // namespace variables_detail

inline constexpr VariableLayoutT kVariableLayout = variables_detail::buildLayout();

// Index of `number` in the entry array (entry 0 for 0), or -1 when it is no variable.
constexpr int32_t variableIndex(uint32_t number) {
    uint32_t lo = 0, hi = kVariableEntryCount;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const uint32_t m = kVariableLayout.specs[mid].number;
        if (m == number) return static_cast<int32_t>(mid);
        if (m < number) lo = mid + 1;
        else hi = mid;
    }
    return -1;
}

constexpr bool isFormatVariable(uint32_t number) {
    return number != 0 && variableIndex(number) > 0;
}

namespace variables_detail {
constexpr bool textArraysContiguous() {
    for (const TextArrayDefT& a : kTextArrays) {
        const int32_t base = variableIndex(a.first);
        if (base <= 0) return false;
        const uint32_t start = kVariableLayout.specs[base].offset;
        for (uint32_t i = 0; i < kTextArrayLength; ++i) {
            const int32_t e = variableIndex(textArrayElementNumber(a, i));
            if (e <= 0) return false;
            const VariableSpecT& s = kVariableLayout.specs[e];
            if (s.type != kTypeText || s.size != kArrayTextSize) return false;
            if (s.offset != start + i * kArrayTextSize) return false;
        }
    }
    return true;
}
}  // namespace variables_detail

static_assert(kVariableEntryCount == 1394, "1,393 variables and the sentinel");
static_assert(kVariableLayout.specs[1].number == 5 &&
              kVariableLayout.specs[kVariableCount].number == 2271);
static_assert(variables_detail::textArraysContiguous(), "text arrays in element order");
static_assert(textArrayElementNumber(kTextArrays[8], 1) == 1659 &&
              textArrayElementNumber(kTextArrays[8], 9) == 1649 &&
              textArrayElementNumber(kTextArrays[8], 19) == 1660);

// One entry of the variable table. The value and flag pointers are null until a record binds
// them (never for entry 0) and again after the record is destroyed.
struct VariableEntryT {
    uint32_t number;
    void* value;
    uint8_t* flag;
    uint32_t type;
};

class VariableValuesC;
class VariableFlagsC;

// The variable table: refers to the process's one entry array of kVariableEntryCount entries.
class VariableIDC {
public:
    VariableIDC();
    virtual ~VariableIDC();
    VariableIDC(const VariableIDC&) = delete;
    VariableIDC& operator=(const VariableIDC&) = delete;

    uint32_t getCount() const { return m_count; }
    // The entry array (entry 0 first); null after destruction.
    VariableEntryT* getEntries() const { return m_entries; }

    // The process-wide table object: the existing one, or null / a new one.
    static VariableIDC* instance();
    static VariableIDC& acquire();
    // Destroys the process-wide table object and clears the pointer.
    static void destroyInstance();

private:
    VariableEntryT* m_entries;
    uint32_t m_count;
};

// The value record: every variable's field in one zeroed buffer (see the layout above).
class VariableValuesC {
public:
    // Takes the process-wide table (creating it), zeroes the fields and binds the entries.
    VariableValuesC();
    // Clears the entries' value pointers that point into this record.
    ~VariableValuesC();
    VariableValuesC(const VariableValuesC&) = delete;
    VariableValuesC& operator=(const VariableValuesC&) = delete;

    // Stores into every entry 1 to 1,393 the address of its field in this record.
    void bindValuePointers();

    unsigned char* data() { return m_data; }
    const unsigned char* data() const { return m_data; }
    static constexpr size_t size() { return kVariableLayout.valueBytes; }

    static VariableValuesC* instance();
    static VariableValuesC& acquire();
    static void destroyInstance();

private:
    VariableIDC* m_table;
    VariableEntryT* m_entries;
    alignas(8) unsigned char m_data[kVariableLayout.valueBytes] = {};
};

// The flag record: the validity byte of entry i is byte i - 1; the last byte belongs to the
// unnumbered text.
class VariableFlagsC {
public:
    static constexpr uint32_t kUnnumberedFlag = kVariableCount;

    // Takes the process-wide table (creating it), binds the entries and clears every byte.
    VariableFlagsC();
    // Clears the entries' flag pointers that point into this record.
    ~VariableFlagsC();
    VariableFlagsC(const VariableFlagsC&) = delete;
    VariableFlagsC& operator=(const VariableFlagsC&) = delete;

    void bindFlagPointers();
    // Every variable (and the unnumbered text) becomes invalid; values stay.
    void clearAll();

    uint8_t* data() { return m_flags; }
    const uint8_t* data() const { return m_flags; }
    static constexpr size_t size() { return kVariableCount + 1; }

    static VariableFlagsC* instance();
    static VariableFlagsC& acquire();
    static void destroyInstance();

private:
    VariableIDC* m_table;
    VariableEntryT* m_entries;
    uint8_t m_flags[kVariableCount + 1] = {};
};

}  // namespace TBX
