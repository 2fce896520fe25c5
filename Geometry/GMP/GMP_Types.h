// Status codes, the undefined coordinate value and the geometry type codes of the library.
//
// Every operation that can fail returns a 32-bit status in the COM manner: zero or positive
// is success, negative is failure. Callers test the sign only.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace GMP {

using StatusT = int32_t;

inline constexpr StatusT S_OK = 0;
inline constexpr StatusT E_FAIL = static_cast<int32_t>(0x80004005u);
inline constexpr StatusT E_INVALIDARG = static_cast<int32_t>(0x80070057u);
inline constexpr StatusT E_POINTER = static_cast<int32_t>(0x80004003u);
inline constexpr StatusT E_UNEXPECTED = static_cast<int32_t>(0x8000FFFFu);
inline constexpr StatusT E_NOTIMPL = static_cast<int32_t>(0x80004001u);
inline constexpr StatusT E_OUTOFMEMORY = static_cast<int32_t>(0x8007000Eu);

inline constexpr StatusT GMP_E_NOSPACE = static_cast<int32_t>(0x80140200u);
inline constexpr StatusT GMP_E_TYPEMISMATCH = static_cast<int32_t>(0x80140201u);
inline constexpr StatusT GMP_E_OUTOFRANGE = static_cast<int32_t>(0x80140202u);
inline constexpr StatusT GMP_E_RADIUSTOOSMALL = static_cast<int32_t>(0x80140203u);
inline constexpr StatusT GMP_E_NOXEXTENT = static_cast<int32_t>(0x80140204u);
inline constexpr StatusT GMP_E_OUTSIDECIRCLE = static_cast<int32_t>(0x80140206u);
inline constexpr StatusT GMP_E_RADIUSMISMATCH = static_cast<int32_t>(0x80140207u);
inline constexpr StatusT GMP_E_NOCONVERGENCE = static_cast<int32_t>(0x80140208u);
inline constexpr StatusT GMP_E_NOTCLOSED = static_cast<int32_t>(0x80140209u);
inline constexpr StatusT GMP_E_PARALLEL = static_cast<int32_t>(0x8014020Cu);
inline constexpr StatusT GMP_E_EMPTY = static_cast<int32_t>(0x8014020Du);
inline constexpr StatusT GMP_E_NOINTERSECTION = static_cast<int32_t>(0x8014020Fu);
inline constexpr StatusT GMP_E_SRMISMATCH = static_cast<int32_t>(0x80140210u);
inline constexpr StatusT GMP_E_NOTPROJECTED = static_cast<int32_t>(0x80140211u);
inline constexpr StatusT GMP_E_COLLINEAR = static_cast<int32_t>(0x80140212u);
inline constexpr StatusT GMP_E_CELLTOOSMALL = static_cast<int32_t>(0x80140215u);
inline constexpr StatusT GMP_E_NONUNIFORMSCALE = static_cast<int32_t>(0x80140216u);

inline bool Succeeded(StatusT s) { return s >= 0; }
inline bool Failed(StatusT s) { return s < 0; }

// The undefined value is the quiet NaN. It is never compared with ==; IsUndefined tells it.
inline constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();
inline double GetUndefinedValue() { return kUndefined; }
inline bool IsUndefined(double v) { return std::isnan(v); }

// Geometry type codes; the segment codes also serve as item types of stored segments.
enum GeometryTypeT : uint32_t {
    GMP_POINT3D = 1,
    GMP_MULTIPOINT = 2,
    GMP_ENVELOPE = 3,
    GMP_POLYLINE2D = 4,
    GMP_POLYLINE3D = 5,
    GMP_AREA2D = 6,
    GMP_LINE = 8,
    GMP_CIRCULARARC = 9,
    GMP_CLOTHOID = 10,
    GMP_PARABOLA2 = 11,
    GMP_PARABOLA3 = 12,
    GMP_MULTIPOINTCURVE = 13,
    GMP_TERRAINMODEL = 15,
    GMP_PATH = 16,
    GMP_RING = 17,
    GMP_BLOSS = 19,
};

}  // namespace GMP

namespace GMP {

// The capacity of one data object of a data file, in bytes: the most that one stored
// record kept in a single data object may take.
inline constexpr uint32_t kDataObjectMaxSize = 30000;

}  // namespace GMP
