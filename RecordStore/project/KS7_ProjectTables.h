// Record store: the tables of a project by number, their file names, the stored format
// versions, the table info of the custom header, the version table and record counts.
#pragma once

#include "project/KS7_Context.h"

#include <cstdint>
#include <string>

// The file of table n of the current context ("" for a number without a file): the
// project's "X%02d" files, "TRFSET.DAT" for 19, the id registry for 21; 16 and 24 name
// the geometry file X24.
std::string KS7_TableFileName(int32_t table);
// The X16 name (table 16's record file beside the geometry file).
std::string KS7_FeatureTableFileName();

uint16_t KS7_OpenTable(int32_t table);
// Opens table n for a lookup: 0 when open; `none` (the lookup's "no record" code) when the
// table's file does not exist or the project's entry does not list the table, as such a
// table holds no record; else the open's own failure, so a damaged or unreadable table of
// the project is never taken for an empty one.
uint16_t KS7_OpenTableForLookup(int32_t table, uint16_t none);
uint16_t KS7_CreateTable(int32_t table);
uint16_t KS7_RetryOpenReadOnly(int32_t table, const char* path, const KS7_INDEXDEF* defs,
                               uint16_t result);
void KS7_ClearTableBuffers(int32_t table);
// kind: 0 project file, 1 table files, 5 code list, 6 table 18, 7 file of the base name,
// 8 TRFSET.DAT. 0, 3346 (no readable file), 3353 (bad kind).
uint16_t KS7_ReadStoredVersion(int32_t kind, const char* baseName, const char* subFolder,
                               uint8_t* version40);
uint16_t KS7_CopyDatabaseFiles(int32_t kind, const char* name, const char* targetFolder);
// Write mode of the security level (0, 1, 2 -> 3, 1, 0) on one open table.
uint16_t KS7_SetTableSecurityLevel(KS7_TABLE* t, int32_t level);

// ---------------------------------------------------------------------------------------
// Table info of the custom header.
struct KS7_TABLEINFO {
    uint8_t version[4] = {};
    uint32_t unused = 0;
    uint32_t word[2] = {};
    char text[24] = {};
    double created = 0.0;
    uint16_t projectId = 0;
    uint32_t counts[7] = {};
};
struct KS7_CODELISTINFO {
    uint8_t version[4] = {};
    uint32_t mark = 0x0A0B0C0Eu;
    uint32_t word = 0;
    uint32_t counts[3] = {};
    double created = 0.0;
    char text1[97] = {};
    char text2[99] = {};
    uint32_t tail[2] = {};
};
constexpr uint32_t KS7_CODELIST_MARK = 0x0A0B0C0Eu;

// Encoders and decoders of the two forms (tested on their own); Decode reads at most len
// bytes (capped at 243) and cuts each text at its field.
int32_t KS7_EncodeTableInfo(const KS7_TABLEINFO& info, uint8_t* out, int32_t size);
void KS7_DecodeTableInfo(const uint8_t* bytes, int32_t len, KS7_TABLEINFO* info);
int32_t KS7_EncodeCodeListInfo(const KS7_CODELISTINFO& info, uint8_t* out, int32_t size);
void KS7_DecodeCodeListInfo(const uint8_t* bytes, int32_t len, KS7_CODELISTINFO* info);

// form 1: KS7_TABLEINFO, form 0: KS7_CODELISTINFO.
uint16_t KS7_WriteTableInfo(KS7_TABLE* t, const void* info, int32_t form);
uint16_t KS7_ReadTableInfo(KS7_TABLE* t, void* info, int32_t form);
// A table info filled from a version record, the local time and the project id.
void KS7_MakeTableInfo(int32_t versionRecord, uint16_t projectId, KS7_TABLEINFO* info);

uint16_t KS7_RegisterTypeVersion(int32_t type);
uint16_t KS7_GetNumRec(uint16_t handle, int32_t type, uint32_t* count);

struct KS7_DATEFIELDS {
    uint16_t year, month, day, hour, minute, second, hundredths;
};
uint16_t KS7_DateTimeToMJD(const KS7_DATEFIELDS* fields, double* mjd);
uint16_t KS7_MJDToDateTimeFields(double mjd, KS7_DATEFIELDS* fields);
uint16_t KS7_TmToMJD(const struct tm* tm, double* mjd);
