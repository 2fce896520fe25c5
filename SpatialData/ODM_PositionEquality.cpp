// Value equality of the coordinate values: tolerant for numbers, exact for kinds and codes.
#include <cmath>

#include "MAT_Compare.h"
#include "ODM_Position.h"

namespace ODM {

namespace {

// Machine epsilons of double and float: the relative tolerance of value equality.
constexpr double kEpsDouble = 0x1p-52;
constexpr float kEpsFloat = 0x1p-23f;

// The tolerant comparison answers "equal" whenever a NaN is involved (no ordering holds);
// an undefined coordinate must differ from every defined one, and equal another undefined
// one so that a value equals its own copy.
bool SameDouble(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return MAT::CompareDouble(a, b, kEpsDouble) == 0;
}
bool SameFloat(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return MAT::CompareFloat(a, b, kEpsFloat) == 0;
}

}  // namespace

bool CoordinatePointC::operator==(const CoordinatePointC& o) const {
    return SameDouble(m_dX, o.m_dX) && SameDouble(m_dY, o.m_dY) && SameDouble(m_dZ, o.m_dZ);
}

bool QMatrixC::operator==(const QMatrixC& o) const {
    return SameFloat(m_fQxx, o.m_fQxx) && SameFloat(m_fQxy, o.m_fQxy) &&
           SameFloat(m_fQxz, o.m_fQxz) && SameFloat(m_fQyy, o.m_fQyy) &&
           SameFloat(m_fQyz, o.m_fQyz) && SameFloat(m_fQzz, o.m_fQzz);
}

bool CoordinateQualityC::operator==(const CoordinateQualityC& o) const {
    return m_ucComponentMask == o.m_ucComponentMask &&
           SameFloat(m_fScaleFactor, o.m_fScaleFactor) && m_oQMatrix == o.m_oQMatrix;
}

bool UndulationMementoC::operator==(const UndulationMementoC& o) const {
    return m_ucValid == o.m_ucValid && m_ulDatumKind == o.m_ulDatumKind &&
           SameFloat(m_fUndulation, o.m_fUndulation);
}

bool PositionC::operator==(const PositionC& o) const {
    if (m_ulCoordClass != o.m_ulCoordClass || m_ulPositionType != o.m_ulPositionType ||
        m_ulSourceKind != o.m_ulSourceKind || m_ulReserve != o.m_ulReserve ||
        m_ulSourceFlag != o.m_ulSourceFlag)
        return false;
    return m_oCrs == o.m_oCrs && m_oUndulation == o.m_oUndulation && m_oPoint == o.m_oPoint &&
           m_oQuality == o.m_oQuality;
}

}  // namespace ODM
