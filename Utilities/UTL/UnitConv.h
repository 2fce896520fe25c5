// Conversion of SI values (metres, square metres, cubic metres, radians, MJD dates) into the
// units they are printed in. Products are taken left to right in double precision.
//
// Failures are reported by assertion and the operation goes on: an unknown DegToDMS mode
// leaves the seconds unrounded; a date outside [EarliestDate, LatestDate] (or NaN) leaves the
// outputs of the date conversions unwritten. Nothing throws.
#pragma once

#include <cstdint>

namespace UTL {

double MetreToFoot(double m);
double MetreToUsFoot(double m);
double MetreToUsMile(double m);
double SqMetreToSqFoot(double a);
double SqMetreToUsSqFoot(double a);
double SqMetreToAcre(double a);
double SqMetreToUsAcre(double a);
double SqMetreToHectare(double a);
double CubicMetreToCubicFoot(double v);
double CubicMetreToUsCubicFoot(double v);
double CubicMetreToUsCubicYard(double v);

// (|degrees| + minutes / 60 + max(seconds, 0) / 3600) x pi / 180, negated when sign < 0.
double DMSToRad(int32_t sign, int32_t degrees, int32_t minutes, double seconds);

// Degrees-minutes-seconds rounding modes of DegToDMS.
enum DmsModeE : int32_t {
    DMS_EXACT = 0,       // no rounding (carry by the decimals argument)
    DMS_5_SECONDS = 1,
    DMS_10_SECONDS = 2,
    DMS_MINUTES = 3,
    DMS_DEGREES = 4,
    DMS_TENTH_SECOND = 5,
    DMS_SECONDS = 6,
};

// Splits an angle into sign, degrees, minutes and seconds, rounded by mode; seconds that
// round to 60 at the decimals used carry into the minutes (and minutes into the degrees;
// degrees never wrap here). Negative decimals (in mode 0) skip the carry. An angle that is
// not finite or beyond the 32-bit degree range gives 0 degrees, 0 minutes, 0 seconds.
void DegToDMS(double degrees, int32_t& sign, int32_t& deg, int32_t& min, double& sec,
              int32_t decimals, int32_t mode);
void RadToDMS(double radians, int32_t& sign, int32_t& deg, int32_t& min, double& sec,
              int32_t decimals, int32_t mode);
// RadToDMS, then the seconds rounded half away from zero; 60 s carries into the minutes,
// 60 min into the degrees, and 360 degrees become 0.
void RadToDMSInt(double radians, int32_t& sign, int32_t& deg, int32_t& min, int32_t& sec,
                 int32_t decimals, int32_t mode);

// Packs as D.MMSSsss (12 degrees 34 minutes 56.7 seconds is 12.34567); seconds within 1e-9
// of 60 count as 60 and carry.
double PackDMS(int32_t sign, int32_t degrees, int32_t minutes, double seconds);
double RadToPackedDMS(double radians, int32_t decimals);

// MJD rounded to the whole second, as a calendar date (hundredths dropped).
void DoubleToDateTime(double date, int32_t& year, int32_t& month, int32_t& day, int32_t& hour,
                      int32_t& minute, int32_t& second);
// MJD as a calendar date with unrounded seconds.
void DoubleToDateTimeSec(double date, int32_t& year, int32_t& month, int32_t& day,
                         int32_t& hour, int32_t& minute, double& seconds);

// MJD of 1000-01-01 00:00 (-313698) and of 9999-12-31 00:00 (2973483).
double EarliestDate();
double LatestDate();

}  // namespace UTL
