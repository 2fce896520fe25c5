// The path map: where the folders of a field device lie on this machine (device root,
// storage devices, the maker's application folder), directory search, disk space, clearing
// read-only and creating chains of folders; and the facade to the one process-wide mapper.
//
// Paths are the system's: "\" separates (so does "/"), a leading drive ("C:") has no
// meaning here and is dropped before any file-system call, and wide names are UTF-8 on the
// file system. Existing folders are found without regard to case.
//
// Status codes: 0 success; 0x2000002 a required argument is null; 0x2000004 a character
// conversion failed; 0x200001a the operating system refused the operation; 0x200001b the
// device, volume or entry is not available. Nothing throws.
#pragma once

#include "Bss_Os/BSS_OS_Registry.h"
#include "Bss_Uti/BSS_UTI_String.h"

#include <cstdint>
#include <string>

namespace BSS::UTI {
// The root folder of a drive letter: "E" gives "E:\".
std::string DriveRoot(char letter);
}  // namespace BSS::UTI

namespace BSS::HAL {

inline constexpr int32_t kStatusOk = 0;
inline constexpr int32_t kStatusNullArgument = 0x2000002;
inline constexpr int32_t kStatusConversion = 0x2000004;
inline constexpr int32_t kStatusRefused = 0x200001a;
inline constexpr int32_t kStatusNotAvailable = 0x200001b;

// Storage devices.
enum DeviceT : uint32_t {
    DEVICE_INTERNAL = 0,
    DEVICE_CF_CARD = 1,
    DEVICE_RAM_DISK = 2,
    DEVICE_SD_CARD = 4,
    DEVICE_USB = 5,
    DEVICE_VOLATILE_RAM = 6,
    DEVICE_NONE = 7,
};

// Windows file attributes reported in FindDataC.
inline constexpr uint32_t kAttrReadOnly = 0x01;
inline constexpr uint32_t kAttrDirectory = 0x10;
inline constexpr uint32_t kAttrArchive = 0x20;

// A time of the file system (UTC), with the fields of a Windows system time, from which the
// date module builds its calendar dates (DateTimeC::FromSystemTime).
struct FileTimeT {
    uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milliseconds = 0;
    uint16_t dayOfWeek = 0;  // Sunday 0
};

// One directory entry, filled by FindFirst and FindNext.
struct FindDataC {
    char name[1292] = {};          // Latin-1 ("ANSI"), always terminated
    char16_t wideName[260] = {};   // UTF-16, always terminated
    uint32_t attributes = 0;
    uint32_t size = 0;             // low 32 bits of the file size
    bool extensionCheck = false;   // set by FindFirst (see FindFirst)
    FileTimeT lastWritten;
    FileTimeT created;             // the birth time where the file system keeps one, else the last change
};

class FindSearchC;
using FindHandleT = FindSearchC*;
inline constexpr FindHandleT kInvalidFindHandle = nullptr;

class PathMapI {
public:
    virtual ~PathMapI() = default;
    virtual void SetUsbDrive(char letter) = 0;
    virtual bool IsUsbDriveSet() const = 0;
    virtual void ReservedHook(uint32_t a, uint32_t b, uint32_t c) = 0;
    virtual void SetDeviceEnabled(uint32_t device, bool enabled) = 0;
    virtual bool IsDeviceEnabled(uint32_t device) = 0;
    virtual void SetRootPath(const char* path) = 0;
    virtual std::string& GetRootPath(std::string& out) const = 0;
    virtual int32_t GetDeviceFolderName(uint32_t device, std::string& out) const = 0;
    virtual std::string& GetApplicationPath(std::string& out) const = 0;
    virtual std::string& GetTempName(std::string& out) const = 0;
    virtual int32_t CreateDirectoryChain(const UTI::StringC& path) = 0;
    // The drive part (letter and colon, or empty) into a buffer of at least 3 characters.
    virtual int32_t GetDrive(const char* path, char* drive) const = 0;
    virtual int32_t MakeWritable(const char16_t* path) = 0;
    virtual int32_t MakeWritable(const char* path) = 0;
    // Starts a search for a pattern ("folder\*.frt"; "*" and "?" match, case is ignored).
    // The caller closes the search with PathMap::FindClose.
    virtual int32_t FindFirst(const char16_t* pattern, FindHandleT* search, FindDataC* out) = 0;
    virtual int32_t FindFirst(const char* pattern, FindHandleT* search, FindDataC* out) = 0;
    virtual int32_t FindNext(FindHandleT* search, FindDataC* out) = 0;
    virtual uint64_t GetTotalSpace(const char* path) = 0;
    virtual uint64_t GetFreeSpace(const char* path) = 0;
    virtual int32_t GetDiskSpace(const char* path, uint64_t* total, uint64_t* free) = 0;
    virtual void SetProductName(const char* name) = 0;
    virtual void SetTempName(const char* name) = 0;
};

class PathMapCommonWinPC : public PathMapI {
public:
    PathMapCommonWinPC();

    void SetUsbDrive(char letter) override;
    bool IsUsbDriveSet() const override { return m_usbSet; }
    void ReservedHook(uint32_t, uint32_t, uint32_t) override {}
    void SetDeviceEnabled(uint32_t device, bool enabled) override;
    bool IsDeviceEnabled(uint32_t device) override;
    void SetRootPath(const char* path) override;
    std::string& GetRootPath(std::string& out) const override { return out = m_root; }
    int32_t GetDeviceFolderName(uint32_t device, std::string& out) const override;
    std::string& GetApplicationPath(std::string& out) const override;
    std::string& GetTempName(std::string& out) const override { return out = m_tempName; }
    int32_t CreateDirectoryChain(const UTI::StringC& path) override;
    int32_t GetDrive(const char* path, char* drive) const override;
    int32_t MakeWritable(const char16_t* path) override;
    int32_t MakeWritable(const char* path) override;
    int32_t FindFirst(const char16_t* pattern, FindHandleT* search, FindDataC* out) override;
    int32_t FindFirst(const char* pattern, FindHandleT* search, FindDataC* out) override;
    int32_t FindNext(FindHandleT* search, FindDataC* out) override;
    uint64_t GetTotalSpace(const char* path) override;
    uint64_t GetFreeSpace(const char* path) override;
    int32_t GetDiskSpace(const char* path, uint64_t* total, uint64_t* free) override;
    void SetProductName(const char* name) override;
    void SetTempName(const char* name) override;
    virtual const char* GetMakerName() const { return "Vorla Kelvaro"; }
    virtual void CreateStandardFolders();

private:
    std::string m_root;
    std::string m_product = "Quarzonix Orla";
    std::string m_tempName = "Temp";
    bool m_usbSet = false;
    std::string m_usbRoot = "USB Memory Device";
};

// The static facade.
class PathMap {
public:
    // The process-wide mapper (built on first use, alive until exit).
    static PathMapI* getPathMapperInternal();
    static bool IsDeviceEnabled(uint32_t device);
    // Creates every folder of the path (mkdir -p). A last component with an extension is
    // taken for a file name and not created. Paths of 0 or 261 and more units are refused.
    static int32_t CreateDirectoryChain(const char16_t* path);
    static void FindClose(FindHandleT search);

    // Where the device configuration lives: a registry root key and a key path (the values
    // are under keyPath + "\Configuration"). Unset (null root) in the system: every
    // accepted device counts as enabled and nothing is written.
    static void SetDeviceConfiguration(OS::HKEY root, const UTI::StringC& keyPath);
};

}  // namespace BSS::HAL
