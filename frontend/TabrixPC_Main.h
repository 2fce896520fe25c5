// The program's entry: options, mode selection, the checks of each mode and the exit code.
#pragma once

#include <cstdint>

int32_t TabrixPCMain(int32_t argc, char** argv);
