// Static operations on registry keys under a root key (Bss_Os/BSS_OS_Registry.h: a file
// store of the project's own). Every key opened for a value operation is held in a shared
// handle, so it is closed on every path out. Failures are reported through the bool
// results (and, for writes, an assertion); nothing throws.
#pragma once

#include "Bss_Os/BSS_OS_Registry.h"
#include "Bss_Uti/BSS_UTI_String.h"

#include <cstdint>

namespace BSS::UTI {

class RegistryWrapperC {
public:
    static bool KeyExists(OS::HKEY root, const StringC& keyPath);
    // True when the key exists or was created (with any missing key above it).
    static bool CreateKey(OS::HKEY root, const StringC& keyPath);
    // Reads the value's bytes into data; *size gives the room and receives the length.
    static bool ReadValue(OS::HKEY root, const StringC& keyPath, const StringC& valueName,
                          void* data, uint32_t* size);
    // A 4-byte number; *out = number not 0.
    static bool ReadBool(OS::HKEY root, const StringC& keyPath, const StringC& valueName, bool* out);
    static bool WriteValue(OS::HKEY root, const StringC& keyPath, const StringC& valueName,
                           const void* data, uint32_t size, uint32_t type);
    // A 4-byte 0 or 1 of type REG_DWORD (4).
    static bool WriteBool(OS::HKEY root, const StringC& keyPath, const StringC& valueName,
                          const bool* value);
};

}  // namespace BSS::UTI
