// Implementation objects of the coordinate values: point, cofactor matrix, quality,
// reference-system kinds, undulation memento, position and rectangle.
//
// Guarantees: every class is a plain value; copy and assignment copy every field and never
// the wrapper link (a copy gets its own wrapper when it is asked for one). A composite
// (quality, position, rectangle) embeds its parts by value; the wrapper a part hands out
// through GetApiObject refers into the composite and dies with it.
// Equality is tolerant for numbers (relative to the larger magnitude: 2^-52 for doubles,
// 2^-23 for floats) and exact for kinds, masks, flags and codes.
// Undefined coordinates are quiet NaNs and are carried unchanged; a NaN equals nothing.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"

namespace ODM {

// One coordinate triple (x, y, z).
class CoordinatePointC : public API::ImplObjectC {
public:
    CoordinatePointC() = default;
    CoordinatePointC(double x, double y, double z) : m_dX(x), m_dY(y), m_dZ(z) {}
    CoordinatePointC(const CoordinatePointC& o) : API::ImplObjectC(o), m_dX(o.m_dX), m_dY(o.m_dY), m_dZ(o.m_dZ) {}
    CoordinatePointC& operator=(const CoordinatePointC& o);
    ~CoordinatePointC() override = default;

    // Creates the SDI::CoordinatePointC wrapper over this object on first call.
    API::BaseC* GetApiObject() override;

    bool operator==(const CoordinatePointC& o) const;

    double getX() const { return m_dX; }
    double getY() const { return m_dY; }
    double getZ() const { return m_dZ; }
    void setX(double v) { m_dX = v; }
    void setY(double v) { m_dY = v; }
    void setZ(double v) { m_dZ = v; }
    void set(double x, double y, double z) {
        m_dX = x;
        m_dY = y;
        m_dZ = z;
    }

    double m_dX = 0.0;
    double m_dY = 0.0;
    double m_dZ = 0.0;
};

// Kinds of the reference system of a coordinate triple: system (0 not set, 1 Cartesian,
// 2 geodetic, 3 grid, 4 heights alone), datum (0 global, 1 local, 2 a third kind of the
// coordinate conversion), height (0 none, 1 ellipsoidal, 2 orthometric).
class CoordinateReferenceSystemC : public API::ImplObjectC {
public:
    CoordinateReferenceSystemC() = default;
    CoordinateReferenceSystemC(uint32_t systemKind, uint32_t datumKind, uint32_t heightKind)
        : m_ulSystemKind(systemKind), m_ulDatumKind(datumKind), m_ulHeightKind(heightKind) {}
    CoordinateReferenceSystemC(const CoordinateReferenceSystemC& o);
    CoordinateReferenceSystemC& operator=(const CoordinateReferenceSystemC& o);
    ~CoordinateReferenceSystemC() override = default;

    API::BaseC* GetApiObject() override;

    // The three kinds exactly equal.
    bool operator==(const CoordinateReferenceSystemC& o) const {
        return m_ulSystemKind == o.m_ulSystemKind && m_ulDatumKind == o.m_ulDatumKind &&
               m_ulHeightKind == o.m_ulHeightKind;
    }

    uint32_t getSystemKind() const { return m_ulSystemKind; }
    uint32_t getDatumKind() const { return m_ulDatumKind; }
    uint32_t getHeightKind() const { return m_ulHeightKind; }
    void setSystemKind(uint32_t v) { m_ulSystemKind = v; }
    void setDatumKind(uint32_t v) { m_ulDatumKind = v; }
    void setHeightKind(uint32_t v) { m_ulHeightKind = v; }

    uint32_t m_ulSystemKind = 0;
    uint32_t m_ulDatumKind = 1;
    uint32_t m_ulHeightKind = 0;
};

// Upper triangle, row by row, of the symmetric 3x3 cofactor matrix of a coordinate triple.
class QMatrixC : public API::ImplObjectC {
public:
    QMatrixC() = default;
    QMatrixC(const QMatrixC& o);
    QMatrixC& operator=(const QMatrixC& o);
    ~QMatrixC() override = default;

    API::BaseC* GetApiObject() override;

    // All six elements equal within 2^-23.
    bool operator==(const QMatrixC& o) const;

    float getQxx() const { return m_fQxx; }
    float getQxy() const { return m_fQxy; }
    float getQxz() const { return m_fQxz; }
    float getQyy() const { return m_fQyy; }
    float getQyz() const { return m_fQyz; }
    float getQzz() const { return m_fQzz; }
    void setQxx(float v) { m_fQxx = v; }
    void setQxy(float v) { m_fQxy = v; }
    void setQxz(float v) { m_fQxz = v; }
    void setQyy(float v) { m_fQyy = v; }
    void setQyz(float v) { m_fQyz = v; }
    void setQzz(float v) { m_fQzz = v; }
    // Sets all six in storage order.
    void set(float qxx, float qxy, float qxz, float qyy, float qyz, float qzz) {
        m_fQxx = qxx;
        m_fQxy = qxy;
        m_fQxz = qxz;
        m_fQyy = qyy;
        m_fQyz = qyz;
        m_fQzz = qzz;
    }

    float m_fQxx = 0.0f;
    float m_fQxy = 0.0f;
    float m_fQxz = 0.0f;
    float m_fQyy = 0.0f;
    float m_fQyz = 0.0f;
    float m_fQzz = 0.0f;
};

// Accuracy of a coordinate triple: scale factor, cofactor matrix and the mask of the
// components the matrix holds (bit value 1 x, 2 y, 4 z).
class CoordinateQualityC : public API::ImplObjectC {
public:
    enum : uint8_t { COMPONENT_X = 1, COMPONENT_Y = 2, COMPONENT_Z = 4 };

    CoordinateQualityC() = default;
    CoordinateQualityC(float scaleFactor, const QMatrixC& q, uint8_t componentMask);
    CoordinateQualityC(const CoordinateQualityC& o);
    CoordinateQualityC& operator=(const CoordinateQualityC& o);
    ~CoordinateQualityC() override = default;

    API::BaseC* GetApiObject() override;

    // Same mask exactly, scale factor within 2^-23, matrices equal.
    bool operator==(const CoordinateQualityC& o) const;

    float getScaleFactor() const { return m_fScaleFactor; }
    void setScaleFactor(float v) { m_fScaleFactor = v; }
    const QMatrixC& getQMatrix() const { return m_oQMatrix; }
    QMatrixC& getQMatrix() { return m_oQMatrix; }
    void setQMatrix(const QMatrixC& q) { m_oQMatrix = q; }
    uint8_t getComponentMask() const { return m_ucComponentMask; }
    void setComponentMask(uint8_t v) { m_ucComponentMask = v; }

    float m_fScaleFactor = 0.0f;
    QMatrixC m_oQMatrix;
    uint8_t m_ucComponentMask = 0;
};

// The geoid undulation that the coordinate conversion applied to, or found for, the height
// of a position: N (ellipsoidal height = orthometric height + N), the datum kind of the
// system it belongs to, and a valid flag.
class UndulationMementoC : public API::ImplObjectC {
public:
    UndulationMementoC() = default;
    UndulationMementoC(float undulation, uint32_t datumKind, uint8_t valid)
        : m_fUndulation(undulation), m_ulDatumKind(datumKind), m_ucValid(valid) {}
    UndulationMementoC(const UndulationMementoC& o);
    UndulationMementoC& operator=(const UndulationMementoC& o);
    ~UndulationMementoC() override = default;

    API::BaseC* GetApiObject() override;

    // Valid flag and datum kind exactly equal, undulation within 2^-23.
    bool operator==(const UndulationMementoC& o) const;

    float getUndulation() const { return m_fUndulation; }
    uint32_t getDatumKind() const { return m_ulDatumKind; }
    uint8_t getValid() const { return m_ucValid; }
    bool isValid() const { return m_ucValid != 0; }
    void setUndulation(float v) { m_fUndulation = v; }
    void setDatumKind(uint32_t v) { m_ulDatumKind = v; }
    void setValid(uint8_t v) { m_ucValid = v; }

    float m_fUndulation = 0.0f;
    uint32_t m_ulDatumKind = 0;
    uint8_t m_ucValid = 0;
};

// A complete position: reference system, point, quality, undulation memento and five codes
// (coordinate class, default 50; position type; source flag; source kind; a reserve word
// that is only carried, copied and compared).
class PositionC : public API::ImplObjectC {
public:
    static constexpr uint32_t DEFAULT_COORD_CLASS = 50;

    PositionC() = default;
    // Mind the order of the codes: source flag comes before position type here, while the
    // members lie the other way round.
    PositionC(const CoordinateReferenceSystemC& crs, const CoordinatePointC& point,
              const CoordinateQualityC& quality, const UndulationMementoC& undulation,
              uint32_t coordClass, uint32_t sourceFlag, uint32_t positionType,
              uint32_t sourceKind, uint32_t reserve);
    PositionC(const PositionC& o);
    PositionC& operator=(const PositionC& o);
    ~PositionC() override = default;

    API::BaseC* GetApiObject() override;

    // First the five codes exactly, then reference system, memento, point and quality.
    bool operator==(const PositionC& o) const;

    // Quality figure of a kind (low 16 bits used): 1 height, 2 position, 3 three-dimensional.
    // Sets result to 0 first; false (result 0) when the kind is another or the quality lacks
    // the components the kind needs. Single-precision arithmetic, as stored.
    bool getQuality(uint32_t kind, float& result) const;
    // Dimension code from the reference-system kinds: 3, 2, 1 or 0.
    int16_t getDimension() const;

    const CoordinateReferenceSystemC& getCRS() const { return m_oCrs; }
    CoordinateReferenceSystemC& getCRS() { return m_oCrs; }
    const CoordinatePointC& getCoordinatePoint() const { return m_oPoint; }
    CoordinatePointC& getCoordinatePoint() { return m_oPoint; }
    const CoordinateQualityC& getCoordinateQuality() const { return m_oQuality; }
    CoordinateQualityC& getCoordinateQuality() { return m_oQuality; }
    const UndulationMementoC& getUndulationMemento() const { return m_oUndulation; }
    UndulationMementoC& getUndulationMemento() { return m_oUndulation; }
    void setCRS(const CoordinateReferenceSystemC& v) { m_oCrs = v; }
    void setCoordinatePoint(const CoordinatePointC& v) { m_oPoint = v; }
    void setCoordinateQuality(const CoordinateQualityC& v) { m_oQuality = v; }
    void setUndulationMemento(const UndulationMementoC& v) { m_oUndulation = v; }

    uint32_t getCoordinateClass() const { return m_ulCoordClass; }
    uint32_t getPositionType() const { return m_ulPositionType; }
    uint32_t getSourceFlag() const { return m_ulSourceFlag; }
    uint32_t getSourceKind() const { return m_ulSourceKind; }
    uint32_t getReserve() const { return m_ulReserve; }
    void setCoordinateClass(uint32_t v) { m_ulCoordClass = v; }
    void setPositionType(uint32_t v) { m_ulPositionType = v; }
    void setSourceFlag(uint32_t v) { m_ulSourceFlag = v; }
    void setSourceKind(uint32_t v) { m_ulSourceKind = v; }
    void setReserve(uint32_t v) { m_ulReserve = v; }

    CoordinateReferenceSystemC m_oCrs;
    CoordinatePointC m_oPoint;
    CoordinateQualityC m_oQuality;
    UndulationMementoC m_oUndulation;
    uint32_t m_ulCoordClass = DEFAULT_COORD_CLASS;
    uint32_t m_ulPositionType = 0;
    uint32_t m_ulSourceFlag = 0;
    uint32_t m_ulSourceKind = 0;
    uint32_t m_ulReserve = 0;
};

// An axis-parallel rectangle in a reference system (the area of the rectangle filters and
// of the job).
class RectangleC : public API::ImplObjectC {
public:
    RectangleC() = default;
    RectangleC(const CoordinateReferenceSystemC& crs, const CoordinatePointC& first,
               const CoordinatePointC& second);
    RectangleC(const RectangleC& o);
    RectangleC& operator=(const RectangleC& o);
    ~RectangleC() override = default;

    API::BaseC* GetApiObject() override;

    const CoordinateReferenceSystemC& getCRS() const { return m_oCrs; }
    CoordinateReferenceSystemC& getCRS() { return m_oCrs; }
    const CoordinatePointC& getFirstCorner() const { return m_oFirst; }
    CoordinatePointC& getFirstCorner() { return m_oFirst; }
    const CoordinatePointC& getSecondCorner() const { return m_oSecond; }
    CoordinatePointC& getSecondCorner() { return m_oSecond; }
    void setCRS(const CoordinateReferenceSystemC& v) { m_oCrs = v; }
    void setFirstCorner(const CoordinatePointC& v) { m_oFirst = v; }
    void setSecondCorner(const CoordinatePointC& v) { m_oSecond = v; }

    CoordinateReferenceSystemC m_oCrs;
    CoordinatePointC m_oFirst;
    CoordinatePointC m_oSecond;
};

}  // namespace ODM
