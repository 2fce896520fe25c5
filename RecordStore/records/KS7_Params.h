// Record store, record layer: the packed parameter blobs of transformation and projection
// records, the point key text, the code-list names and the point transfers.
#pragma once

#include "records/KS7_Formats.h"

#include <cstdint>

// ---------------------------------------------------------------------------------------
// Parameter blobs. The parameter area of a record holds the kind's fields at their natural
// alignment (a u16 at 0, a u8 at 2, f64 from 8 ...); the blob packs them little-endian
// without gaps. The rows of a kind give encode, decode and size.
constexpr int32_t KS7_TRANSFORMATION_PARAMS_SIZE = 128;   // bytes of the parameter area
constexpr int32_t KS7_PROJECTION_PARAMS_SIZE = 80;

// Packed size of a kind, or -1 for a kind without a layout.
int32_t KS7_TransformationParamsSize(int32_t kind);
int32_t KS7_ProjectionParamsSize(int32_t kind);
// Allocates (malloc) and fills *blob, *length; 0, 3353 (kind), 3354 (memory), 3351.
uint16_t KS7_EncodeTransformationParams(const void* params, uint8_t** blob, uint16_t* length, int32_t kind);
uint16_t KS7_EncodeProjectionParams(const void* params, uint8_t** blob, uint16_t* length, int32_t kind);
// Unpacks a stored blob of length bytes into the parameter area: 0; 3334 when the blob is
// shorter than the kind's size (params untouched); 3353 for a kind without a layout.
uint16_t KS7_DecodeTransformationParams(void* params, const uint8_t* blob, uint16_t length, int32_t kind);
uint16_t KS7_DecodeProjectionParams(void* params, const uint8_t* blob, uint16_t length, int32_t kind);

// ---------------------------------------------------------------------------------------
// Point key text: id (cut at its first line feed), LF, classA, LF, classB.
constexpr int32_t KS7_POINT_KEY_SIZE = 54;
// Builds into out (KS7_POINT_KEY_SIZE bytes): 0, or 3334 when the text would not fit
// (out is then empty; nothing is cut).
uint16_t KS7_MakePointKey(char* out, const char* id, uint8_t classB, uint8_t classA);
// Key texts made by KS7_MakePointKey on this thread so far (a count for the cost tests).
uint64_t KS7_PointKeyBuilds();
// Cuts key at its first line feed in place and gives the classes; a key without line
// feeds, or a middle part of more than four characters, leaves both at 0.
void KS7_SplitPointKey(char* key, uint8_t* classB, uint8_t* classA);

// Code-list names: "3name" (group), "5name" (attribute descriptor), "4name\n<group><kind>"
// (descriptor). 0, or 3334 when the name does not fit size bytes.
uint16_t KS7_MakeCodeListName(char* out, int32_t size, int32_t kind, const char* name, uint32_t groupKey,
                              uint8_t codeKind);
// Strips the kind digit; a descriptor name is cut at its line feed and its last character
// gives the code kind. 0, or 3334 for a name without the digit.
uint16_t KS7_SplitCodeListName(const char* stored, char* name, int32_t size, int32_t* kind, uint8_t* codeKind);

// ---------------------------------------------------------------------------------------
// Point transfers (direction 1: structure to buffer, 2: buffer to structure). The technical
// part rebuilds the key text: 3334 when the id and classes do not fit it (the write then
// refuses the record).
uint16_t KS7_TransferTechPointPart(KS7_TECHPOINT* record, KS7_POINTBUFFER* buffer, int32_t direction);
// Direction 1 without the key text's rebuild: for a buffer whose key text was made from
// the same id and classes (KS7_MakePointKey with record's classB and classA), which the
// rebuild would give again byte for byte.
void KS7_TransferTechPointMembers(const KS7_TECHPOINT* record, KS7_POINTBUFFER* buffer);
void KS7_TransferAbstractPointPart(KS7_ABSTRACTPOINT* record, KS7_POINTBUFFER* buffer, int32_t direction);
