// Public wrappers of the coordinate values (implementations in ODM_Position.h).
//
// Every wrapper owns exactly one implementation of its own class: its constructors create
// it (from an implementation pointer the wrapper adopts that object and the two own each
// other; from an implementation value it holds a copy), a copy creates a fresh one and copies the values, assignment
// copies values, never pointers. GetImpl is a checked downcast (null on a mismatch); the
// other operations forward to the implementation directly.
//
// The part getters of a composite (SDI::PositionC::GetCRS, GetCoordinatePoint, ...) return
// the part's own wrapper: it refers into the composite, lives as long as the composite, must
// not be deleted, and writing through it changes the composite.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "ODM_Position.h"

namespace SDI {

class CoordinatePointC : public API::BaseC {
public:
    CoordinatePointC();
    CoordinatePointC(double x, double y, double z);
    // Adopts the implementation (null: a fresh default one).
    explicit CoordinatePointC(ODM::CoordinatePointC* impl);
    // Holds a copy of the value.
    explicit CoordinatePointC(const ODM::CoordinatePointC& value);
    CoordinatePointC(const CoordinatePointC& o);
    CoordinatePointC& operator=(const CoordinatePointC& o);
    ~CoordinatePointC() override = default;

    ODM::CoordinatePointC* GetImpl();
    const ODM::CoordinatePointC* GetImpl() const;

    double GetX() const { return Impl().m_dX; }
    double GetY() const { return Impl().m_dY; }
    double GetZ() const { return Impl().m_dZ; }
    void SetX(double v) { Impl().m_dX = v; }
    void SetY(double v) { Impl().m_dY = v; }
    void SetZ(double v) { Impl().m_dZ = v; }

private:
    ODM::CoordinatePointC& Impl() const { return *static_cast<ODM::CoordinatePointC*>(impl); }
};

class CoordinateReferenceSystemC : public API::BaseC {
public:
    enum CoordSystemKindT : uint32_t {
        CS_Undefined = 0,
        CS_Cartesian = 1,
        CS_Geodetic = 2,
        CS_Grid = 3,
        CS_HeightOnly = 4,
    };
    enum GeodeticDatumKindT : uint32_t {
        GD_Global = 0,
        GD_Local = 1,
        GD_Secondary = 2,
    };
    enum HeightKindT : uint32_t {
        HK_None = 0,
        HK_Ellipsoidal = 1,
        HK_Orthometric = 2,
    };

    // Kinds (0, 1, 0).
    CoordinateReferenceSystemC();
    CoordinateReferenceSystemC(uint32_t systemKind, uint32_t datumKind, uint32_t heightKind);
    explicit CoordinateReferenceSystemC(ODM::CoordinateReferenceSystemC* impl);
    // Holds a copy of the value.
    explicit CoordinateReferenceSystemC(const ODM::CoordinateReferenceSystemC& value);
    CoordinateReferenceSystemC(const CoordinateReferenceSystemC& o);
    CoordinateReferenceSystemC& operator=(const CoordinateReferenceSystemC& o);
    ~CoordinateReferenceSystemC() override = default;

    // All three kinds equal.
    bool operator==(const CoordinateReferenceSystemC& o) const;

    ODM::CoordinateReferenceSystemC* GetImpl();
    const ODM::CoordinateReferenceSystemC* GetImpl() const;

    CoordSystemKindT GetSystemKind() const {
        return static_cast<CoordSystemKindT>(Impl().m_ulSystemKind);
    }
    GeodeticDatumKindT GetDatumKind() const {
        return static_cast<GeodeticDatumKindT>(Impl().m_ulDatumKind);
    }
    HeightKindT GetHeightKind() const { return static_cast<HeightKindT>(Impl().m_ulHeightKind); }
    void SetSystemKind(uint32_t v) { Impl().m_ulSystemKind = v; }
    void SetDatumKind(uint32_t v) { Impl().m_ulDatumKind = v; }
    void SetHeightKind(uint32_t v) { Impl().m_ulHeightKind = v; }

private:
    ODM::CoordinateReferenceSystemC& Impl() const {
        return *static_cast<ODM::CoordinateReferenceSystemC*>(impl);
    }
};

// Short name under which the geometry and math code refer to the reference-system kinds.
using CrsC = CoordinateReferenceSystemC;

class QMatrixC : public API::BaseC {
public:
    QMatrixC();
    explicit QMatrixC(ODM::QMatrixC* impl);
    // Holds a copy of the value.
    explicit QMatrixC(const ODM::QMatrixC& value);
    QMatrixC(const QMatrixC& o);
    QMatrixC& operator=(const QMatrixC& o);
    ~QMatrixC() override = default;

    ODM::QMatrixC* GetImpl();
    const ODM::QMatrixC* GetImpl() const;

    float GetQxx() const { return Impl().m_fQxx; }
    float GetQxy() const { return Impl().m_fQxy; }
    float GetQxz() const { return Impl().m_fQxz; }
    float GetQyy() const { return Impl().m_fQyy; }
    float GetQyz() const { return Impl().m_fQyz; }
    float GetQzz() const { return Impl().m_fQzz; }

private:
    ODM::QMatrixC& Impl() const { return *static_cast<ODM::QMatrixC*>(impl); }
};

class CoordinateQualityC : public API::BaseC {
public:
    CoordinateQualityC();
    explicit CoordinateQualityC(ODM::CoordinateQualityC* impl);
    // Holds a copy of the value.
    explicit CoordinateQualityC(const ODM::CoordinateQualityC& value);
    CoordinateQualityC(const CoordinateQualityC& o);
    CoordinateQualityC& operator=(const CoordinateQualityC& o);
    ~CoordinateQualityC() override = default;

    ODM::CoordinateQualityC* GetImpl();
    const ODM::CoordinateQualityC* GetImpl() const;

    float GetScaleFactor() const { return Impl().m_fScaleFactor; }
    // A new matrix, a copy of the embedded one.
    QMatrixC GetQMatrix() const;
    // Bit value 1 x, 2 y, 4 z: the components the matrix holds.
    uint8_t GetComponentMask() const { return Impl().m_ucComponentMask; }

private:
    ODM::CoordinateQualityC& Impl() const { return *static_cast<ODM::CoordinateQualityC*>(impl); }
};

class UndulationMementoC : public API::BaseC {
public:
    UndulationMementoC();
    explicit UndulationMementoC(ODM::UndulationMementoC* impl);
    // Holds a copy of the value.
    explicit UndulationMementoC(const ODM::UndulationMementoC& value);
    UndulationMementoC(const UndulationMementoC& o);
    UndulationMementoC& operator=(const UndulationMementoC& o);
    ~UndulationMementoC() override = default;

    ODM::UndulationMementoC* GetImpl();
    const ODM::UndulationMementoC* GetImpl() const;

    float GetUndulation() const { return Impl().m_fUndulation; }
    uint32_t GetDatumKind() const { return Impl().m_ulDatumKind; }
    bool IsValid() const { return Impl().m_ucValid != 0; }

private:
    ODM::UndulationMementoC& Impl() const { return *static_cast<ODM::UndulationMementoC*>(impl); }
};

class PositionC : public API::BaseC {
public:
    // Coordinate classes; the point block prints them as "CTRL", "ADJ", "REF", "AVGE",
    // "MEAS", "NAV", "EST" and "NONE".
    enum CoordClassT : uint32_t {
        CC_Control = 15,
        CC_Adjusted = 20,
        CC_Reference = 25,
        CC_Averaged = 30,
        CC_Measured = 35,
        CC_Navigated = 40,
        CC_Estimated = 45,
        CC_None = 50,
    };
    enum PositionTypeT : uint32_t {
        PT_None = 0,
        PT_OTS = 1,
        PT_CodeOnly = 2,
        PT_Float = 3,
        PT_Fixed = 4,
        PT_Level = 5,
        PT_HiddenPoint = 6,
        PT_Cogo = 7,
        PT_FixedHeight = 8,
        PT_FixedPosition = 9,
        PT_FixedPosHeight = 10,
        PT_FixedAlt = 11,  // printed as PT_Fixed
    };
    // Kinds of CalculateCQ.
    enum QualityKindT : uint16_t { CQ_Height = 1, CQ_Position = 2, CQ_3D = 3 };

    // All parts at their defaults, coordinate class 50.
    PositionC();
    // Copies the four parts; coordinate class 50, the other codes 0.
    PositionC(const CoordinateReferenceSystemC& crs, const CoordinatePointC& point,
              const CoordinateQualityC& quality, const UndulationMementoC& undulation);
    explicit PositionC(ODM::PositionC* impl);
    // Holds a copy of the value.
    explicit PositionC(const ODM::PositionC& value);
    PositionC(const PositionC& o);
    PositionC& operator=(const PositionC& o);
    ~PositionC() override = default;

    ODM::PositionC* GetImpl();
    const ODM::PositionC* GetImpl() const;

    CoordinateReferenceSystemC& GetCRS();
    const CoordinateReferenceSystemC& GetCRS() const;
    CoordinatePointC& GetCoordinatePoint();
    const CoordinatePointC& GetCoordinatePoint() const;
    CoordinateQualityC& GetCoordinateQuality();
    const CoordinateQualityC& GetCoordinateQuality() const;
    UndulationMementoC& GetUndulationMemento();
    const UndulationMementoC& GetUndulationMemento() const;

    uint32_t GetCoordinateClass() const { return Impl().m_ulCoordClass; }
    uint32_t GetPositionType() const { return Impl().m_ulPositionType; }
    uint32_t GetSourceFlag() const { return Impl().m_ulSourceFlag; }
    uint32_t GetSourceKind() const { return Impl().m_ulSourceKind; }

    // 3, 2, 1 or 0 from the reference-system kinds.
    int16_t GetDimension() const;
    // Quality figure of a kind (CQ_Height, CQ_Position, CQ_3D): out = scale factor times the
    // root of the cofactor sum; false with out 0 when the kind is another or the quality
    // lacks the components it needs.
    bool CalculateCQ(uint16_t kind, float& out) const;

private:
    ODM::PositionC& Impl() const { return *static_cast<ODM::PositionC*>(impl); }
};

class RectangleC : public API::BaseC {
public:
    RectangleC();
    explicit RectangleC(ODM::RectangleC* impl);
    // Holds a copy of the value.
    explicit RectangleC(const ODM::RectangleC& value);
    RectangleC(const RectangleC& o);
    RectangleC& operator=(const RectangleC& o);
    ~RectangleC() override = default;

    ODM::RectangleC* GetImpl();
    const ODM::RectangleC* GetImpl() const;

private:
    ODM::RectangleC& Impl() const { return *static_cast<ODM::RectangleC*>(impl); }
};

}  // namespace SDI
