// File-system, time and copy helpers of the record store's low layer.
//
// Paths are the system's own ("\" separates; "/" too); each helper turns them into native
// paths before any call and finds existing names without regard to case. Names found on
// disk are handed back in at most 241 bytes. Nothing here prints, except the table copy.
#pragma once

#include "table/KS7_Table.h"

#include <cstdint>

// A raw file handle of the helpers: a descriptor, -1 when invalid.
using KS7_FILE = int;
constexpr KS7_FILE KS7_INVALID_FILE = -1;

constexpr int32_t KS7_FOUND_NAME_MAX = 241;

struct KS7_FOUNDFILE {
    char name[KS7_FOUND_NAME_MAX + 1];
    uint32_t isFolder;
};

struct KS7_DATETIME {
    uint16_t year;
    uint32_t month, day, hour, minute, second, hundredths, weekday;
};

KS7_FILE KS7_FileOpen(const char* path, const char* mode);
int32_t KS7_FileRead(KS7_FILE f, void* buf, uint32_t n);
int32_t KS7_FileWrite(KS7_FILE f, const void* buf, uint32_t n);
int32_t KS7_FileSeek(KS7_FILE f, int64_t offset);
int32_t KS7_FileClose(KS7_FILE f);
int32_t KS7_CopyFile(const char* source, const char* destination);
int32_t KS7_RemoveFile(const char* path);
int32_t KS7_RenameFile(const char* oldPath, const char* newPath);
int32_t KS7_FileSize(const char* path, uint32_t* size);
// The size of an open file (the one a handle reads, whatever its name names meanwhile).
int32_t KS7_FileSizeOpen(KS7_FILE f, uint32_t* size);
// Pattern: a folder and a last component with the wildcards '*' and '?' (ASCII case ignored).
int32_t KS7_FindFirstFile(const char* pattern, KS7_FOUNDFILE* found);
int32_t KS7_FindNextFile(KS7_FOUNDFILE* found);
// folder ends with a separator and has room for "*.*" behind it (appended in place).
int32_t KS7_FindFirstDir(char* folder, char* nameOut);
int32_t KS7_FindNextDir(char* nameOut);
int32_t KS7_MakeDirs(const char* path);

double KS7_GetLocalTimeMJD();
void KS7_DateToMJD(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                   int32_t second, int32_t hundredths, double* out);
void KS7_MJDToDateTime(double mjd, KS7_DATETIME* out);

int32_t KS7_CopyDatabase(KS7_TABLE* source, int32_t unused, KS7_TABLE* destination);
// Resets the process-wide counter of KS7_CopyDatabase (0 at start).
void KS7_CopyDatabaseResetCounter();

int32_t KS7_CreateTableOfProject(int32_t tableNo, KS7_TABLE* t, const char* name, uint8_t* buf,
                                 uint32_t size, uint8_t sharing, int32_t kind,
                                 const KS7_INDEXDEF* defs, bool synced = true);
int32_t KS7_OpenTableOfProject(int32_t tableNo, KS7_TABLE* t, const char* name, uint8_t* buf,
                               uint32_t size, uint8_t sharing, int32_t access,
                               const KS7_INDEXDEF* defs);
int32_t KS7_CloseTableOfProject(int32_t tableNo, KS7_TABLE* t);
