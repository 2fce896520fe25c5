/*
 * Reads and writes registry values by root, key path and value name, opening the key anew for each
 * call. WriteValue creates a missing key through CreateKey and then opens it itself; the bool
 * methods go through ReadValue and WriteValue with a four-byte little-endian number.
 */
#include "Bss_Uti/BSS_UTI_RegistryWrapper.h"

#include "Bss_Err/BSS_ERR_Assert.h"
#include "Bss_Os/BSS_OS_Handle.h"
#include "Bss_Uti/BSS_UTI_Codec.h"

namespace BSS::UTI {

namespace {
const char kSource[] = "BSS_UTI_RegistryWrapper";

// A failed close is only asserted, with the caller's line number; KeyExists and CreateKey do not
// see the result.
void CloseChecked(OS::HKEY key, int line) {
    if (OS::RegCloseKey(key) != OS::kErrorSuccess) BSS::ERR::Assert("0L == lRet", 0, 0, kSource, line);
}
}  // namespace

bool RegistryWrapperC::KeyExists(OS::HKEY root, const StringC& keyPath) {
    OS::HKEY key = nullptr;
    if (OS::RegOpenKeyEx(root, keyPath.c_str(), &key) != OS::kErrorSuccess) return false;
    CloseChecked(key, __LINE__);
    return true;
}

bool RegistryWrapperC::CreateKey(OS::HKEY root, const StringC& keyPath) {
    if (KeyExists(root, keyPath)) return true;
    OS::HKEY key = nullptr;
    if (OS::RegCreateKeyEx(root, keyPath.c_str(), &key) != OS::kErrorSuccess) return false;
    CloseChecked(key, __LINE__);
    return true;
}

bool RegistryWrapperC::ReadValue(OS::HKEY root, const StringC& keyPath, const StringC& valueName,
                                 void* data, uint32_t* size) {
    OS::HKEY raw = nullptr;
    if (OS::RegOpenKeyEx(root, keyPath.c_str(), &raw) != OS::kErrorSuccess) return false;
    // The shared handle takes over the raw key, so the returns below need no close of their own.
    OS::SharedRegKeyT key = OS::SharedHandleTraits<OS::HKEY>::Make(raw);
    return OS::RegQueryValueEx(key.get(), valueName.c_str(), nullptr, data, size) == OS::kErrorSuccess;
}

bool RegistryWrapperC::ReadBool(OS::HKEY root, const StringC& keyPath, const StringC& valueName, bool* out) {
    // Zeroed so that bytes a shorter value does not fill count as 0.
    uint8_t bytes[4] = {0, 0, 0, 0};
    uint32_t size = sizeof bytes;
    if (!ReadValue(root, keyPath, valueName, bytes, &size)) return false;
    // The value type is not checked and any nonzero number is true: bytes 00 01 00 00 decode to
    // 256. On failure *out keeps its old value.
    if (out) *out = DecodeU32(bytes) != 0;
    return true;
}

bool RegistryWrapperC::WriteValue(OS::HKEY root, const StringC& keyPath, const StringC& valueName,
                                  const void* data, uint32_t size, uint32_t type) {
    if (!CreateKey(root, keyPath)) {
        BSS::ERR::Assert("!\"Could not create registry key\"", 0, 0, kSource, __LINE__);
        return false;
    }
    // CreateKey leaves no key open, hence this second open.
    OS::HKEY raw = nullptr;
    if (OS::RegOpenKeyEx(root, keyPath.c_str(), &raw) != OS::kErrorSuccess) {
        BSS::ERR::Assert("!\"Could not open registry key\"", 0, 0, kSource, __LINE__);
        return false;
    }
    OS::SharedRegKeyT key = OS::SharedHandleTraits<OS::HKEY>::Make(raw);
    if (OS::RegSetValueEx(key.get(), valueName.c_str(), type, data, size) != OS::kErrorSuccess) {
        BSS::ERR::Assert("!\"Could not write to registry\"", 0, 0, kSource, __LINE__);
        return false;
    }
    return true;
}

bool RegistryWrapperC::WriteBool(OS::HKEY root, const StringC& keyPath, const StringC& valueName,
                                 const bool* value) {
    uint8_t bytes[4];
    // A null pointer is written as false; true is stored as 01 00 00 00.
    EncodeU32(bytes, value && *value ? 1u : 0u);
    return WriteValue(root, keyPath, valueName, bytes, sizeof bytes, OS::kRegDword);
}

}  // namespace BSS::UTI
