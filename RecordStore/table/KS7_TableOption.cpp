/*
 * Keeps one atomic word, so concurrent sets and reads never tear.
 */
#include "table/KS7_TableOption.h"

#include <atomic>

namespace {
std::atomic<uint32_t> g_tableOption{0};
}  // namespace

// Relaxed order: a reader seeing the word may not see earlier writes.
void KS7_SetTableOption(uint32_t word) { g_tableOption.store(word, std::memory_order_relaxed); }
uint32_t KS7_TableOption() { return g_tableOption.load(std::memory_order_relaxed); }
