/*
 * Implements copying, wrapper access and a few queries for the value objects that make up a
 * position: reference system, point, quality with its matrix, and undulation. PositionC and
 * RectangleC hold their parts by value, so copying one runs down through the copy operations of
 * each part. GetApiObject gives out the SDI counterpart of an object, creating it on first
 * request. getQuality and getDimension derive their answers from the stored parts on each call and
 * keep nothing.
 */
#include "ODM_Position.h"

#include <cmath>

#include "SDI_Position.h"

namespace ODM {

namespace {

// A part's wrapper is created once and then kept as the owner.
template <class WrapperT, class ImplT>
API::BaseC* WrapperOf(ImplT* self) {
    // The result of new is not stored here: the return below depends on the wrapper's constructor
    // having set owner. Later calls find owner set and return the same object.
    if (!self->owner) new WrapperT(self);  // the wrapper links itself as owner
    return self->owner;
}

}  // namespace

// --- CoordinatePointC

CoordinatePointC& CoordinatePointC::operator=(const CoordinatePointC& o) {
    // Assignment replaces the coordinates only and leaves owner alone, so a target that already
    // has a wrapper keeps it.
    if (this != &o) {
        m_dX = o.m_dX;
        m_dY = o.m_dY;
        m_dZ = o.m_dZ;
    }
    return *this;
}

// The SDI qualifier is essential: inside this namespace the bare name would mean the
// implementation class itself, not its wrapper.
API::BaseC* CoordinatePointC::GetApiObject() { return WrapperOf<SDI::CoordinatePointC>(this); }


// --- CoordinateReferenceSystemC

CoordinateReferenceSystemC::CoordinateReferenceSystemC(const CoordinateReferenceSystemC& o)
    : API::ImplObjectC(o),
      m_ulSystemKind(o.m_ulSystemKind),
      m_ulDatumKind(o.m_ulDatumKind),
      m_ulHeightKind(o.m_ulHeightKind) {}

CoordinateReferenceSystemC& CoordinateReferenceSystemC::operator=(
    const CoordinateReferenceSystemC& o) {
    if (this != &o) {
        m_ulSystemKind = o.m_ulSystemKind;
        m_ulDatumKind = o.m_ulDatumKind;
        m_ulHeightKind = o.m_ulHeightKind;
    }
    return *this;
}

API::BaseC* CoordinateReferenceSystemC::GetApiObject() {
    return WrapperOf<SDI::CoordinateReferenceSystemC>(this);
}


// --- QMatrixC

QMatrixC::QMatrixC(const QMatrixC& o)
    : API::ImplObjectC(o),
      m_fQxx(o.m_fQxx),
      m_fQxy(o.m_fQxy),
      m_fQxz(o.m_fQxz),
      m_fQyy(o.m_fQyy),
      m_fQyz(o.m_fQyz),
      m_fQzz(o.m_fQzz) {}

QMatrixC& QMatrixC::operator=(const QMatrixC& o) {
    // The arguments are positional, the upper triangle row by row: xx, xy, xz, yy, yz, zz. The
    // order has to agree with set.
    if (this != &o) set(o.m_fQxx, o.m_fQxy, o.m_fQxz, o.m_fQyy, o.m_fQyz, o.m_fQzz);
    return *this;
}

API::BaseC* QMatrixC::GetApiObject() { return WrapperOf<SDI::QMatrixC>(this); }


// --- CoordinateQualityC

CoordinateQualityC::CoordinateQualityC(float scaleFactor, const QMatrixC& q,
                                       uint8_t componentMask)
    : m_fScaleFactor(scaleFactor), m_oQMatrix(q), m_ucComponentMask(componentMask) {}

// The base is named explicitly because a handwritten copy constructor would otherwise
// default-construct it.
CoordinateQualityC::CoordinateQualityC(const CoordinateQualityC& o)
    : API::ImplObjectC(o),
      m_fScaleFactor(o.m_fScaleFactor),
      m_oQMatrix(o.m_oQMatrix),
      m_ucComponentMask(o.m_ucComponentMask) {}

CoordinateQualityC& CoordinateQualityC::operator=(const CoordinateQualityC& o) {
    if (this != &o) {
        m_fScaleFactor = o.m_fScaleFactor;
        m_oQMatrix = o.m_oQMatrix;
        m_ucComponentMask = o.m_ucComponentMask;
    }
    return *this;
}

API::BaseC* CoordinateQualityC::GetApiObject() {
    return WrapperOf<SDI::CoordinateQualityC>(this);
}


// --- UndulationMementoC

UndulationMementoC::UndulationMementoC(const UndulationMementoC& o)
    : API::ImplObjectC(o),
      m_fUndulation(o.m_fUndulation),
      m_ulDatumKind(o.m_ulDatumKind),
      m_ucValid(o.m_ucValid) {}

UndulationMementoC& UndulationMementoC::operator=(const UndulationMementoC& o) {
    // The value, its datum kind and its validity mark are copied together, so a value is not left
    // paired with the mark of another.
    if (this != &o) {
        m_fUndulation = o.m_fUndulation;
        m_ulDatumKind = o.m_ulDatumKind;
        m_ucValid = o.m_ucValid;
    }
    return *this;
}

API::BaseC* UndulationMementoC::GetApiObject() {
    return WrapperOf<SDI::UndulationMementoC>(this);
}


// --- PositionC

PositionC::PositionC(const CoordinateReferenceSystemC& crs, const CoordinatePointC& point,
                     const CoordinateQualityC& quality, const UndulationMementoC& undulation,
                     uint32_t coordClass, uint32_t sourceFlag, uint32_t positionType,
                     uint32_t sourceKind, uint32_t reserve)
    : m_oCrs(crs),
      m_oPoint(point),
      m_oQuality(quality),
      m_oUndulation(undulation),
      m_ulCoordClass(coordClass),
      m_ulPositionType(positionType),
      m_ulSourceFlag(sourceFlag),
      m_ulSourceKind(sourceKind),
      m_ulReserve(reserve) {}

PositionC::PositionC(const PositionC& o)
    : API::ImplObjectC(o),
      m_oCrs(o.m_oCrs),
      m_oPoint(o.m_oPoint),
      m_oQuality(o.m_oQuality),
      m_oUndulation(o.m_oUndulation),
      m_ulCoordClass(o.m_ulCoordClass),
      m_ulPositionType(o.m_ulPositionType),
      m_ulSourceFlag(o.m_ulSourceFlag),
      m_ulSourceKind(o.m_ulSourceKind),
      m_ulReserve(o.m_ulReserve) {}

// The parts are assigned in place and keep their addresses. A new field has to be added here as
// well as to both constructors above, or copies silently lose it.
PositionC& PositionC::operator=(const PositionC& o) {
    if (this != &o) {
        m_oCrs = o.m_oCrs;
        m_oPoint = o.m_oPoint;
        m_oQuality = o.m_oQuality;
        m_oUndulation = o.m_oUndulation;
        m_ulCoordClass = o.m_ulCoordClass;
        m_ulPositionType = o.m_ulPositionType;
        m_ulSourceFlag = o.m_ulSourceFlag;
        m_ulSourceKind = o.m_ulSourceKind;
        m_ulReserve = o.m_ulReserve;
    }
    return *this;
}

API::BaseC* PositionC::GetApiObject() { return WrapperOf<SDI::PositionC>(this); }


// Only the low 16 bits of kind choose the measure, so 0x10002 acts as 2. Kind 1 takes z, 2 takes x
// and y, 3 takes all three; the off-diagonal terms are not used. With Qxx = 9, Qyy = 16, Qzz = 144
// and scale 0.5 the results are 6, 2.5 and 6.5. Each refusal returns false with result at 0.
bool PositionC::getQuality(uint32_t kind, float& result) const {
    result = 0.0f;
    const uint8_t mask = m_oQuality.m_ucComponentMask;
    const bool cartesian = m_oCrs.m_ulSystemKind == 1;
    const QMatrixC& q = m_oQuality.m_oQMatrix;
    const float scale = m_oQuality.m_fScaleFactor;
    // Sums in float in the stored order; root in double, rounded back to float.
    switch (kind & 0xFFFFu) {
    case 1: {
        if (!(mask & CoordinateQualityC::COMPONENT_Z) || cartesian) return false;
        const float root = static_cast<float>(std::sqrt(static_cast<double>(q.m_fQzz)));
        result = root * scale;
        return true;
    }
    case 2: {
        const uint8_t need = CoordinateQualityC::COMPONENT_X | CoordinateQualityC::COMPONENT_Y;
        // Every needed bit must be set; a mask with x but not y is refused. Kind 3 below has no
        // cartesian test, since it does not separate height from plan.
        if ((mask & need) != need || cartesian) return false;
        const float sum = q.m_fQyy + q.m_fQxx;
        const float root = static_cast<float>(std::sqrt(static_cast<double>(sum)));
        result = root * scale;
        return true;
    }
    case 3: {
        const uint8_t need = CoordinateQualityC::COMPONENT_X | CoordinateQualityC::COMPONENT_Y |
                             CoordinateQualityC::COMPONENT_Z;
        if ((mask & need) != need) return false;
        // Float addition depends on its order, so regrouping can change the result: yy = 16777216,
        // xx = 1 and zz = 1 sum to 16777216 here, but adding the two ones first would give
        // 16777218.
        float sum = q.m_fQyy + q.m_fQxx;
        sum = sum + q.m_fQzz;
        const float root = static_cast<float>(std::sqrt(static_cast<double>(sum)));
        result = root * scale;
        return true;
    }
    default:
        return false;
    }
}

// Counts the coordinates from the reference system alone, without looking at the quality mask.
// System kind 1 has three whatever the height kind; 2 and 3 have two, plus one if a height kind is
// set; 4 has just the height, so 1 or 0. Unknown kinds count as 0.
int16_t PositionC::getDimension() const {
    const uint32_t height = m_oCrs.m_ulHeightKind;
    switch (m_oCrs.m_ulSystemKind) {
    case 1:
        return 3;
    case 2:
    case 3:
        return height != 0 ? 3 : 2;
    case 4:
        return height != 0 ? 1 : 0;
    default:
        return 0;
    }
}

// --- RectangleC

RectangleC::RectangleC(const CoordinateReferenceSystemC& crs, const CoordinatePointC& first,
                       const CoordinatePointC& second)
    : m_oCrs(crs), m_oFirst(first), m_oSecond(second) {}

RectangleC::RectangleC(const RectangleC& o)
    : API::ImplObjectC(o), m_oCrs(o.m_oCrs), m_oFirst(o.m_oFirst), m_oSecond(o.m_oSecond) {}

// Both points are read in the one reference system, so all three are replaced together. The points
// are copied as they stand and not sorted, so the first need not be the smaller.
RectangleC& RectangleC::operator=(const RectangleC& o) {
    if (this != &o) {
        m_oCrs = o.m_oCrs;
        m_oFirst = o.m_oFirst;
        m_oSecond = o.m_oSecond;
    }
    return *this;
}

API::BaseC* RectangleC::GetApiObject() { return WrapperOf<SDI::RectangleC>(this); }

}  // namespace ODM
