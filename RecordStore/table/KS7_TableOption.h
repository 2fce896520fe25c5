// The process-wide table option word that the storage adapter passes through (0: none).
// The store keeps it for the tables it opens afterwards; no table file's layout or
// behaviour depends on it.
#pragma once

#include <cstdint>

void KS7_SetTableOption(uint32_t word);
uint32_t KS7_TableOption();
