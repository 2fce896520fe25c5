#include "TBX_Variables.h"

#include <cstring>

namespace TBX {
namespace {

constexpr std::array<VariableEntryT, kVariableEntryCount> makeEntries() {
    std::array<VariableEntryT, kVariableEntryCount> e{};
    for (uint32_t i = 0; i < kVariableEntryCount; ++i) {
        e[i] = {kVariableLayout.specs[i].number, nullptr, nullptr, kVariableLayout.specs[i].type};
    }
    return e;
}

// The one entry array of the process: initialised data, never freed.
constinit std::array<VariableEntryT, kVariableEntryCount> g_entries = makeEntries();

VariableIDC* g_table = nullptr;
VariableValuesC* g_values = nullptr;
VariableFlagsC* g_flags = nullptr;

}  // namespace

// --- table ---------------------------------------------------------------------------------

VariableIDC::VariableIDC() : m_entries(g_entries.data()), m_count(kVariableEntryCount) {}

VariableIDC::~VariableIDC() { m_entries = nullptr; }

VariableIDC* VariableIDC::instance() { return g_table; }

VariableIDC& VariableIDC::acquire() {
    if (!g_table) g_table = new VariableIDC;
    return *g_table;
}

void VariableIDC::destroyInstance() {
    VariableIDC* t = g_table;
    g_table = nullptr;
    delete t;
}

// --- value record --------------------------------------------------------------------------

VariableValuesC::VariableValuesC()
    : m_table(&VariableIDC::acquire()), m_entries(m_table->getEntries()) {
    bindValuePointers();
}

VariableValuesC::~VariableValuesC() {
    // Binding sets every entry at once, so entry 1 tells whether they point here.
    if (g_entries[1].value != m_data + kVariableLayout.specs[1].offset) return;
    for (VariableEntryT& e : g_entries) e.value = nullptr;
}

void VariableValuesC::bindValuePointers() {
    for (uint32_t i = 1; i < kVariableEntryCount; ++i) {
        m_entries[i].value = m_data + kVariableLayout.specs[i].offset;
    }
}

VariableValuesC* VariableValuesC::instance() { return g_values; }

VariableValuesC& VariableValuesC::acquire() {
    if (!g_values) g_values = new VariableValuesC;
    return *g_values;
}

void VariableValuesC::destroyInstance() {
    VariableValuesC* v = g_values;
    g_values = nullptr;
    delete v;
}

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

void VariableFlagsC::bindFlagPointers() {
    for (uint32_t i = 1; i < kVariableEntryCount; ++i) m_entries[i].flag = &m_flags[i - 1];
}

void VariableFlagsC::clearAll() { std::memset(m_flags, 0, sizeof m_flags); }

VariableFlagsC* VariableFlagsC::instance() { return g_flags; }

VariableFlagsC& VariableFlagsC::acquire() {
    if (!g_flags) g_flags = new VariableFlagsC;
    return *g_flags;
}

void VariableFlagsC::destroyInstance() {
    VariableFlagsC* f = g_flags;
    g_flags = nullptr;
    delete f;
}

}  // namespace TBX
