/*
 * Converts metric lengths, areas and volumes to other units, angles between radians and degrees,
 * minutes and seconds, and day-number dates to calendar fields. Angles leaving radians pass
 * through DegToDMS, which splits, rounds and carries; RadToDMS, RadToDMSInt and RadToPackedDMS add
 * their own scaling or output form. The two date functions accept values from EarliestDate to
 * LatestDate and otherwise assert and leave their outputs untouched, so callers should initialise
 * them.
 */
#include "UnitConv.h"

#include <cmath>

#include "Bss_Err/BSS_ERR_Assert.h"
#include "Bss_Tim/BSS_TIM_Time.h"
#include "MAT_Compare.h"
#include "UnitConst.h"

namespace UTL {

namespace {

double RadToDegFactor() {
    static const double f = 180.0 / UnitConst::PI;
    return f;
}
double DegToRadFactor() {
    static const double f = UnitConst::PI / 180.0;
    return f;
}

// Through a signed 16-bit integer, as the rounding modes demand.
double Trunc16(double x) { return static_cast<double>(static_cast<int16_t>(static_cast<int32_t>(x))); }

// NaN fails both comparisons and so counts as out of bounds.
bool InBounds(double value) { return value >= EarliestDate() && value <= LatestDate(); }

}  // namespace

double MetreToFoot(double m) { return m * UnitConst::FOOT_PER_M; }
double MetreToUsFoot(double m) { return m * UnitConst::US_FOOT_PER_M; }
double MetreToUsMile(double m) { return m / 1000.0 * UnitConst::MILE_KM; }
double SqMetreToSqFoot(double a) { return a * UnitConst::FOOT_PER_M * UnitConst::FOOT_PER_M; }
double SqMetreToUsSqFoot(double a) {
    return a * UnitConst::US_FOOT_PER_M * UnitConst::US_FOOT_PER_M;
}
double SqMetreToAcre(double a) { return a * UnitConst::ACRE_M2; }
double SqMetreToUsAcre(double a) { return a * UnitConst::US_ACRE_M2; }
double SqMetreToHectare(double a) { return a / 10000.0; }
double CubicMetreToCubicFoot(double v) {
    return v * UnitConst::FOOT_PER_M * UnitConst::FOOT_PER_M * UnitConst::FOOT_PER_M;
}
double CubicMetreToUsCubicFoot(double v) {
    return v * UnitConst::US_FOOT_PER_M * UnitConst::US_FOOT_PER_M * UnitConst::US_FOOT_PER_M;
}
double CubicMetreToUsCubicYard(double v) {
    // A cubic yard is 3 x 3 x 3 = 27 cubic feet.
    return v * UnitConst::US_FOOT_PER_M * UnitConst::US_FOOT_PER_M * UnitConst::US_FOOT_PER_M /
           27.0;
}

// The direction comes from sign alone, and a sign on degrees is dropped; this way minus 0 degrees
// 30 minutes can be expressed. Sign -1 with 10, 30, 0 gives -10.5 degrees in radians.
double DMSToRad(int32_t sign, int32_t degrees, int32_t minutes, double seconds) {
    const double s = seconds < 0.0 ? 0.0 : seconds;
    const double r = (std::fabs(static_cast<double>(degrees)) + minutes / 60.0 + s / 3600.0) *
                     DegToRadFactor();
    return sign < 0 ? -r : r;
}

void DegToDMS(double degrees, int32_t& sign, int32_t& deg, int32_t& min, double& sec,
              int32_t decimals, int32_t mode) {
    sign = degrees < 0.0 ? -1 : 1;
    const double a = std::fabs(degrees);
    if (!(a < 2147483647.0)) {  // NaN, infinite or beyond the integer degrees
        deg = 0;
        min = 0;
        sec = 0.0;
        return;
    }
    double d = std::trunc(a);
    int32_t D = static_cast<int32_t>(d);
    int32_t M = static_cast<int32_t>(std::trunc((a - d) * 60.0));
    double S = ((a - d) * 60.0 - M) * 60.0;
    if (S < 0.0) S = 0.0;

    switch (mode) {
    case DMS_EXACT:
        break;
    case DMS_5_SECONDS:
        // Rounds to the nearest multiple of 5: 57.6 gives 60.1 / 5, cut to 12, so 60. The carry
        // below turns that into a full minute.
        S = Trunc16((2.5 + S) / 5.0) * 5.0;
        break;
    case DMS_10_SECONDS:
        S = Trunc16((S + 5.0) / 10.0) * 10.0;
        break;
    case DMS_MINUTES:
        // The minute carries into the degree here, since the later carry looks only at seconds: 10
        // 59 30 becomes 11 0 0.
        if (S >= 30.0) M += 1;
        S = 0.0;
        if (M >= 60) {
            M = 0;
            D += 1;
        }
        break;
    case DMS_DEGREES:
        S = 0.0;
        if (M >= 30) D += 1;
        M = 0;
        break;
    case DMS_TENTH_SECOND:
        S = Trunc16((0.05 + S) / 0.1) * 0.1;
        break;
    case DMS_SECONDS:
        S = Trunc16(S + 0.5);
        break;
    default:
        BSS_ASSERT(false);
        break;
    }

    // The number of decimals the seconds will be shown with. In exact mode a negative count
    // switches the carry off.
    const int32_t carryDecimals = mode == DMS_EXACT ? decimals : (mode == DMS_TENTH_SECOND ? 1 : 0);
    if (carryDecimals >= 0) {
        // Carries when the seconds would print as 60: with 2 decimals, 59.996 + 0.005 exceeds 60,
        // so they become 0 and the minute goes up. The limit lies a hair under 60 so that a sum of
        // just 60 carries too. Seconds that do not carry keep their value, and degrees may reach
        // 360.
        if (0.5 * std::pow(10.0, -carryDecimals) + S > 60.0 - 60.0 * 0x1p-52) {
            S = 0.0;
            M += 1;
            if (M >= 60) {
                M = 0;
                D += 1;
            }
        }
    }
    deg = D;
    min = M;
    sec = S;
}

void RadToDMS(double radians, int32_t& sign, int32_t& deg, int32_t& min, double& sec,
              int32_t decimals, int32_t mode) {
    DegToDMS(radians * RadToDegFactor(), sign, deg, min, sec, decimals, mode);
}

void RadToDMSInt(double radians, int32_t& sign, int32_t& deg, int32_t& min, int32_t& sec,
                 int32_t decimals, int32_t mode) {
    double s = 0.0;
    RadToDMS(radians, sign, deg, min, s, decimals, mode);
    // Rounding to an integer can produce a new 60, for example from 59.7 with 3 decimals, which
    // DegToDMS had no cause to carry. So the carry is repeated here, up to the degrees, where 360
    // becomes 0.
    sec = roundToInt(s);
    if (sec == 60) {
        sec = 0;
        min += 1;
    }
    if (min > 59) {
        min = 0;
        deg += 1;
    }
    if (deg > 359) deg = 0;
}

double PackDMS(int32_t sign, int32_t degrees, int32_t minutes, double seconds) {
    // Carries in double, so that no integer overflows on absurd inputs.
    double s = seconds < 0.0 ? 0.0 : seconds;
    double m = minutes;
    double d = std::fabs(static_cast<double>(degrees));
    // Seconds within 1e-9 of 60 are taken as 60, so that noise just below it carries into the
    // minute instead of being packed as .0060.
    if (std::fabs(s - 60.0) < 1e-9) s = 60.0;
    if (s >= 60.0) {
        m += std::floor(s / 60.0);
        s = std::fmod(s, 60.0);
    }
    if (m >= 60.0) {
        d += std::floor(m / 60.0);
        m = std::fmod(m, 60.0);
    }
    // Minutes fill the first two decimals and seconds the next: 12 34 56 packs to 12.3456.
    const double r = d + m / 100.0 + s / 10000.0;
    return sign < 0 ? -r : r;
}

double RadToPackedDMS(double radians, int32_t decimals) {
    int32_t sign = 1, deg = 0, min = 0;
    double sec = 0.0;
    // The decimals only decide the carry; the packed seconds are not rounded to them.
    DegToDMS(radians * RadToDegFactor(), sign, deg, min, sec, decimals, DMS_EXACT);
    return PackDMS(sign, deg, min, sec);
}

double EarliestDate() {
    static const double d =
        BSS::TIM::MjdC(BSS::TIM::DateTimeC(1000, 1, 1, 0, 0, 0, 0, BSS::TIM::TIMEBASE_UTC)).GetMjd();
    return d;
}

double LatestDate() {
    // This is the start of 31 December 9999, so later times on that day are out of bounds.
    static const double d =
        BSS::TIM::MjdC(BSS::TIM::DateTimeC(9999, 12, 31, 0, 0, 0, 0, BSS::TIM::TIMEBASE_UTC)).GetMjd();
    return d;
}

void DoubleToDateTime(double date, int32_t& year, int32_t& month, int32_t& day, int32_t& hour,
                      int32_t& minute, int32_t& second) {
    // Rounds to whole seconds before splitting, so that 23:59:59.6 moves on to midnight of the
    // next day and never shows a second 60. The bounds are checked on the rounded value.
    const double s = date * 86400.0;
    double whole = std::floor(s);
    if (std::fmod(s, 1.0) >= 0.5) whole += 1.0;
    const double value = whole / 86400.0;
    if (!InBounds(value)) {
        BSS_ASSERT(false);
        return;
    }
    const BSS::TIM::DateTimeC dt{BSS::TIM::MjdC(value)};
    year = dt.GetYear();
    month = dt.GetMonth();
    day = dt.GetDay();
    hour = dt.GetHour();
    minute = dt.GetMinute();
    second = dt.GetSecond();
}

void DoubleToDateTimeSec(double date, int32_t& year, int32_t& month, int32_t& day,
                         int32_t& hour, int32_t& minute, double& seconds) {
    if (!InBounds(date)) {
        BSS_ASSERT(false);
        return;
    }
    // The fraction of the day counts from midnight also before MJD 0, so that dates before
    // 1858-11-17 get their own day and a non-negative time of day.
    const double f = date - std::floor(date);
    int32_t yr = 0, mo = 0, dd = 0;
    BSS::TIM::CalendarDateOfDay(date, f, yr, mo, dd);

    // Hours, minutes and seconds are peeled off one fraction without rounding: 0.5001 is 43208.64
    // s, giving 12 h, 0 min and 8.64 s.
    const int32_t h = static_cast<int32_t>(std::trunc(f * 86400.0 / 3600.0));
    const double r = f * 86400.0 - h * 3600.0;
    const int32_t mi = static_cast<int32_t>(std::trunc(r / 60.0));
    year = yr;
    month = mo;
    day = dd;
    hour = h;
    minute = mi;
    seconds = r - mi * 60.0;
}

}  // namespace UTL
