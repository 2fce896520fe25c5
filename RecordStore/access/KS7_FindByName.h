// Record store, record layer: the name lookup and the finds of the coordinate-system types
// (transformation sets 20, transformations 21, projections 22, ellipsoids 23, geoid models
// 32, control-point pairs 36, LGRM models 40).
#pragma once

#include "access/KS7_Access.h"
#include "records/KS7_CodeRecords.h"
#include "records/KS7_CoordSysRecords.h"

// Reads the current record of the type's table into its record buffer; transformations and
// projections decode their parameter area. 0, or 3334.
uint16_t KS7_ReadCoordSysRecord(int32_t type);

// Looks a record up on the name key (key 1) of its table in a search mode. Coordinate-
// system types: the name (the owner key's decimal text for control-point pairs), the first
// record of the type from the entry reached on (exact mode: among the entries of that name;
// backwards in modes 4 and 5). Code-list types: the kind digit and the name; only the entry
// reached counts, code descriptors match the caller's code kind and step by mode. 0 with the record in the type's buffer; 3347 nothing; 3334 a failed read or search;
// 5 for a type without a name lookup here, 3353 outside 1..80.
uint16_t KS7_FindByName(uint32_t type, void* record, uint32_t mode);

// The code-list types' names live only in their key texts: the caller's name of a code
// group, descriptor or attribute descriptor, and the name (with a descriptor's code kind)
// filled from the key text of a record buffer.
const char* KS7_CodeListCallerName(int32_t type, const void* record);
void KS7_CodeListNameToCaller(int32_t type, const void* buffer, void* record);

// The find of one coordinate-system type in the project (or, for handle 0, the work
// database): by record number, by name, or by name and stamp (the first record of the name
// in key order with the caller's stamp). Sets the read keys of the type and of type 40 and
// the position block of type 40. 0; 3337 a selector of another type; 3347 nothing found
// (in every mode); the selection's or the table opening's failure.
uint32_t KS7_FindCoordSys(int32_t type, uint16_t handle, void* record, KS7_POSITION* pos, uint32_t selector,
                          uint32_t mode);

#define KS7_COORDSYS_FINDS(X)                 \
    X(TransformationSet, 20, KS7_TRANSFORMATIONSET) \
    X(Transformation, 21, KS7_TRANSFORMATION)       \
    X(Projection, 22, KS7_PROJECTION)               \
    X(Ellipsoid, 23, KS7_ELLIPSOID)                 \
    X(GeoidModel, 32, KS7_GEOIDMODEL)               \
    X(ControlPointPair, 36, KS7_CONTROLPOINTPAIR)   \
    X(LGRMModel, 40, KS7_LGRMMODEL)
#define KS7_X_DECLARE_COORDSYS_FIND(Name, type, Struct)                                          \
    inline uint32_t KS7_Find##Name(uint16_t handle, Struct* record, KS7_POSITION* pos, uint32_t selector, \
                                   uint32_t mode) {                                              \
        return KS7_FindCoordSys(type, handle, record, pos, selector, mode);                      \
    }
KS7_COORDSYS_FINDS(KS7_X_DECLARE_COORDSYS_FIND)
#undef KS7_X_DECLARE_COORDSYS_FIND
