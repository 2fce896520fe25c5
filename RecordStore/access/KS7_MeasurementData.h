// Record store, record layer: GNSS raw-data records (read through a reader the storage
// adapter registers) and the free project name.
#pragma once

#include "access/KS7_Access.h"

// Where a raw record lies: its byte offset and its file's extension (at most 6 characters).
struct KS7_MDBLOCATOR {
    uint32_t offset = 0;
    char extension[7] = {};
};

// The request handed to the callbacks.
struct KS7_MDBREQUEST {
    uint8_t reserved[53] = {};   // u32 record number, then the point id from byte 4
    char extension[7] = {};
    uint32_t offset = 0;
    // The project file stem; its last four bytes are the flag word (byte 241: 5 for a
    // technical point whose byte30 is 6; bit 0 of the u32 at 240: drop the stored data),
    // so the stem itself holds at most 239 characters.
    char stem[244] = {};
};
constexpr int32_t KS7_MDB_STEM_MAX = 239;
constexpr int32_t KS7_MDB_FLAGS_OFFSET = 240;

// The three callback words: 0 store, 1 raw-record reader, 2 check. Null: none.
using KS7_MDBREADER = int32_t (*)(void* output, const KS7_MDBREQUEST* request);
// The store callback: keeps the caller's measurement data and answers (0) the extension and
// byte offset it stored them under in the request.
using KS7_MDBWRITER = int32_t (*)(const void* context, const void* data, KS7_MDBREQUEST* request);
void KS7_SetCallbackWords(void* const* words);
void* const* KS7_CallbackWords();

// Builds the stem of the current context: folder, sub-folder and '\' in the sub-folder
// layout, base name; a final '.' dropped. 0, or 3346 when it does not fit.
uint16_t KS7_BuildProjectStem(char* stem);
// Copies a stored extension with bounds: 0, or 3346 for one that is longer than 6, not
// terminated within 7 bytes, or holds '/', '\' or "..".
uint16_t KS7_CopyExtension(char* out, const char* stored, int32_t storedSize);

// Hands a technical point's new measurement data to the store callback: the request holds
// the record number and the point id (up to its first line feed), byte 241 of the stem
// field 5 for position type 6, an empty stem. On 0 the answered locator goes into *tp (not
// for position type 6). 0, or 3334 (no store callback, it failed, or the project is open
// for reading only).
int32_t KS7_StoreMeasurementData(const void* context, const void* data, uint32_t recNo, const char* pointId,
                                 KS7_TECHPOINT* tp);
// Asks the check callback whether the technical point's locator names stored data: 0, or
// 3334 (no check callback, no stem, or it refused).
int32_t KS7_CheckMeasurementLocator(uint32_t recNo, const char* pointId, const KS7_TECHPOINT& tp);

uint16_t KS7_ReadMDBRecord(uint16_t handle, const KS7_MDBLOCATOR* locator, void* output);
// PRJ0001..PRJ0999: the first without a project file. 0, 3328, 3343 (sub-folder name).
uint16_t KS7_FindFreeProjectName(KS7_JOB* entry);
