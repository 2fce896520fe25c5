// Unit constants shared by every module. The reciprocals are 1.0 divided by the listed
// value, computed once per including module.
#pragma once

namespace UnitConst {

inline constexpr double PI = 3.14159265358979323846;
// US survey miles per kilometre (1 US survey mile = 1.609347219 km).
inline const double MILE_KM = 1.0 / 1.609347219;
// Acres per square metre (1 international acre = 4046.8564224 m2).
inline const double ACRE_M2 = 1.0 / 4046.8564224;
// US survey acres per square metre (1 US survey acre = 4046.872612 m2).
inline const double US_ACRE_M2 = 1.0 / 4046.872612;
// The flattening of WGS84, 1 / 298.257223563 (named after the inverse flattening it comes from).
inline const double WGS84_INV_FLATTENING = 1.0 / 298.257223563;

// Feet per metre: literals, not derived from the foot's definition.
inline constexpr double FOOT_PER_M = 3.280839895;
inline constexpr double US_FOOT_PER_M = 3.28083333333;

}  // namespace UnitConst
