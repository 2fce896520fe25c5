// Accessor tables and members of the GNSS vector and reference-station wrappers.
#pragma once

#include <cstdint>

#include "ODM_DbAccessors.h"
#include "ODM_Points.h"
#include "ODM_Stations.h"
#include "SDI_GPSMeasData.h"

// Object-layer name: the byte attribute is the vector's Number.
#define ODM_DB_VECTOR_ACCESSORS(A)                              \
    A(WTEXT, , VectorId, VectorId)                              \
    A(REF, TechnicalPoint, FirstPoint, FirstPoint)              \
    A(REF, TechnicalPoint, SecondPoint, SecondPoint)            \
    A(VAL, uint32_t, Kind, Kind)                                \
    A(VAL, double, FirstValue, FirstValue)                      \
    A(VAL, uint32_t, ByteAttribute, Number)                     \
    A(VAL, float, FloatValue1, FloatValue1)                     \
    A(VAL, float, FloatValue2, FloatValue2)                     \
    A(VAL, float, FloatValue3, FloatValue3)                     \
    A(VAL, double, SecondValue, SecondValue)                    \
    A(VAL, double, ThirdValue, ThirdValue)                      \
    A(VAL, double, FourthValue, FourthValue)

// 20027 over 16 units from the value constructor; equality in the object layer's order.
#define ODM_DB_VECTOR_EXTRA                                                             \
    explicit DbVectorC(const char16_t* vectorId) : DbEntityT(new VectorC(vectorId)) {} \
    bool isEqual(const DbVectorC& other, bool withRefs) const {                         \
        const VectorC* o = other.GetImpl();                                             \
        return GetImpl()->isEqual(*o, withRefs);                                        \
    }                                                                                   \
    bool hasFirstPoint() const { return GetImpl()->hasFirstPoint(); }                   \
    bool hasSecondPoint() const { return GetImpl()->hasSecondPoint(); }                 \
    bool hasKind() const { return GetImpl()->hasKind(); }

// Object-layer names: kind, integer, byte and second integer are its First, Second, Third
// and Fourth values, the coordinate its Position, the float attribute its SecondFloat. The
// flags are a byte: each 32-bit mask acts with its low 8 bits.
#define ODM_DB_GPS_REFERENCE_STATION_ACCESSORS(A)                               \
    A(VAL, uint16_t, Kind, FirstValue)                                          \
    A(VAL, uint32_t, IntAttr, SecondValue)                                      \
    A(SDI, CoordinateReferenceSystemC, CoordinateReferenceSystem, CoordinateReferenceSystem) \
    A(SDI, CoordinatePointC, Coordinate, Position)                              \
    A(VAL, float, AntennaHeight, AntennaHeight)                                 \
    A(VAL, float, FloatAttr, SecondFloat)                                       \
    A(WTEXT, , AntennaName, AntennaName)                                        \
    A(VAL, uint8_t, ByteAttr, ThirdValue)                                       \
    A(VAL, uint8_t, AntennaHeightFlag, AntennaHeightFlag)                       \
    A(MASK8OF32, uint32_t, Flags, Flags)                                        \
    A(VAL, uint32_t, IntAttr2, FourthValue)                                     \
    A(REF, TechnicalPoint, TechnicalPoint, TechnicalPoint)

#define ODM_API_ACC_MASK8OF32(T, W, O)                                              \
    T get##W() const { return this->GetImpl()->get##O(); }                          \
    void set##W(T setBits, T clearBits) {                                           \
        this->GetImpl()->set##O(static_cast<uint8_t>(setBits & 0xFFu), static_cast<uint8_t>(clearBits & 0xFFu)); \
    }

// The exchange with the reference-station value. The object layer's import marks nothing,
// so a stored station is marked first (20047 outside a transaction) and the change is
// written at commit.
#define ODM_DB_GPS_REFERENCE_STATION_EXTRA                                           \
    void getRefStationData(::SDI::GPSRefStationDataC& out) const {                   \
        auto* value = out.GetImpl();                                                 \
        if (!value) raiseGetImplError(SOURCE, __LINE__);                             \
        GetImpl()->getData(*value);                                                  \
    }                                                                                \
    void setRefStationData(const ::SDI::GPSRefStationDataC& in) {                    \
        const auto& value = ::ODM::sdiValueOf(in);                                   \
        GpsReferenceStationC* station = GetImpl();                                   \
        station->mark_modified();                                                    \
        station->setData(value);                                                     \
    }
