// The storage extent of a class, for the class mappers' createExtentImpl.
#pragma once

#include <cstdint>

namespace ODM {

class ExtentImplI;
class KS7StorageC;

// A new extent on the storage's open database, or null for a class without an extent row.
ExtentImplI* makeStorageExtent(KS7StorageC& storage, uint32_t classId);

}  // namespace ODM
