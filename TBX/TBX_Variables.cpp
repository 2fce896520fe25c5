/*
 * Ties one static entry array to the memory of the value record and the flag record. Constructing
 * either record first acquires the table, then writes the record's field addresses into the shared
 * entries; destroying it sets them back to null. The three process-wide objects come into being on
 * their first acquire, while instance only looks and may return null.
 */
#include "TBX_Variables.h"

#include <cstring>

namespace TBX {
namespace {

// Entry i takes its number and type from specs[i], so an index from variableIndex fits this array
// too.
constexpr std::array<VariableEntryT, kVariableEntryCount> makeEntries() {
    std::array<VariableEntryT, kVariableEntryCount> e{};
    for (uint32_t i = 0; i < kVariableEntryCount; ++i) {
        e[i] = {kVariableLayout.specs[i].number, nullptr, nullptr, kVariableLayout.specs[i].type};
    }
    return e;
}

// The one entry array of the process: initialised data, never freed.
constinit std::array<VariableEntryT, kVariableEntryCount> g_entries = makeEntries();

// The process-wide object of one kind: null at start, made on first use, deleted by teardown.
template <class T>
struct ProcessWide {
    static inline T* object = nullptr;
    static T& acquire() {
        if (!object) object = new T;
        return *object;
    }
    static void destroy() {
        T* o = object;
        object = nullptr;  // cleared first: the destructor may look for its kind
        delete o;
    }
};

}  // namespace

// --- table ---------------------------------------------------------------------------------

VariableIDC::VariableIDC() : m_entries(g_entries.data()), m_count(kVariableEntryCount) {}

// Drops only this object's pointer. The array is static, and each record holds its own copy of the
// address.
VariableIDC::~VariableIDC() { m_entries = nullptr; }

VariableIDC* VariableIDC::instance() { return ProcessWide<VariableIDC>::object; }
VariableIDC& VariableIDC::acquire() { return ProcessWide<VariableIDC>::acquire(); }
void VariableIDC::destroyInstance() { ProcessWide<VariableIDC>::destroy(); }

// --- value record --------------------------------------------------------------------------

VariableValuesC::VariableValuesC()
    : m_table(&VariableIDC::acquire()), m_entries(m_table->getEntries()) {
    bindValuePointers();
}

// If another record has been bound since, entry 1 points there and the newer bindings must stay.
VariableValuesC::~VariableValuesC() {
    // Binding sets every entry at once, so entry 1 tells whether they point here.
    if (g_entries[1].value != m_data + kVariableLayout.specs[1].offset) return;
    for (VariableEntryT& e : g_entries) e.value = nullptr;
}

// Entry order and field order can differ: 1649 directly follows 1648 in the array, but is element
// 10, so its field starts 9 * 33 = 297 bytes after that of 1648.
void VariableValuesC::bindValuePointers() {
    for (uint32_t i = 1; i < kVariableEntryCount; ++i) {
        m_entries[i].value = m_data + kVariableLayout.specs[i].offset;
    }
}

VariableValuesC* VariableValuesC::instance() { return ProcessWide<VariableValuesC>::object; }
VariableValuesC& VariableValuesC::acquire() { return ProcessWide<VariableValuesC>::acquire(); }
void VariableValuesC::destroyInstance() { ProcessWide<VariableValuesC>::destroy(); }

// --- flag record ---------------------------------------------------------------------------

VariableFlagsC::VariableFlagsC()
    : m_table(&VariableIDC::acquire()), m_entries(m_table->getEntries()) {
    bindFlagPointers();
    clearAll();
}

VariableFlagsC::~VariableFlagsC() {
    if (g_entries[1].flag != &m_flags[0]) return;
    for (VariableEntryT& e : g_entries) e.flag = nullptr;
}

// Entry 1 gets byte 0 and entry 1393 byte 1392; byte 1393 has no entry.
void VariableFlagsC::bindFlagPointers() {
    for (uint32_t i = 1; i < kVariableEntryCount; ++i) m_entries[i].flag = &m_flags[i - 1];
}

// m_flags is an array member, so sizeof gives all 1,394 bytes, not the size of a pointer.
void VariableFlagsC::clearAll() { std::memset(m_flags, 0, sizeof m_flags); }

VariableFlagsC* VariableFlagsC::instance() { return ProcessWide<VariableFlagsC>::object; }
VariableFlagsC& VariableFlagsC::acquire() { return ProcessWide<VariableFlagsC>::acquire(); }
void VariableFlagsC::destroyInstance() { ProcessWide<VariableFlagsC>::destroy(); }

}  // namespace TBX
