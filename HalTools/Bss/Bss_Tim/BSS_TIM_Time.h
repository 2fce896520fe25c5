// Date and time: GPS week times, Modified Julian Dates (MJD), calendar dates, the three time
// bases (GPS, UTC, local) and the current time.
//
// Conversions between GPS time and UTC use the table of leap seconds (GPS - UTC is 18 s since
// 2017-01-01). Local time comes from the C runtime's time-zone rules (TZ, else the system's
// zone): every conversion uses the offset in force at the instant converted, so a summer date
// converted in winter gets its summer offset.
//
// GPS week 0 began at MJD 44244 (1980-01-06). Week numbers are 16-bit and wrap modulo 65536.
// No operation throws.
#pragma once

#include <cstdint>

namespace BSS::HAL {
struct FileTimeT;
}

namespace BSS::TSK {
class CriticalSectionC;
}

namespace BSS::TIM {

using TimeBaseT = uint32_t;
inline constexpr TimeBaseT TIMEBASE_GPS = 0;
inline constexpr TimeBaseT TIMEBASE_UTC = 1;
inline constexpr TimeBaseT TIMEBASE_LOCAL = 2;

inline constexpr uint32_t kMsPerWeek = 604800000u;
inline constexpr int32_t kGpsEpochMjd = 44244;

// A GPS week time: week number and milliseconds of the week (0 .. 604,799,999 once normalised).
class WeekTimeC {
public:
    WeekTimeC() = default;
    // Milliseconds of a week or more carry into the week.
    WeekTimeC(uint16_t week, uint32_t ms);
    WeekTimeC(const WeekTimeC& o);
    WeekTimeC& operator=(const WeekTimeC& o) = default;

    uint16_t GetWeek() const { return m_usWeek; }
    uint32_t GetMs() const { return m_ulMs; }

    bool operator<(const WeekTimeC& o) const;
    bool operator<=(const WeekTimeC& o) const;
    bool operator>(const WeekTimeC& o) const;
    bool operator==(const WeekTimeC& o) const = default;
    WeekTimeC& operator+=(const WeekTimeC& o);

    // Whole weeks of the argument go to the week first, the rest to the milliseconds with a
    // carry (AddMs) or a borrow (SubMs) of one week.
    void AddMs(uint32_t ms);
    void SubMs(uint32_t ms);

    // GPS time to UTC and back by the leap-second table. A GPS time inside an inserted leap
    // second gives the UTC instant at its end (UTC cannot name 23:59:60).
    void GpsToUtc();
    void UtcToGps();
    // Local time to UTC with the local offset in force at that local time.
    void LocalToUtc();

    // Milliseconds since the GPS epoch (week 0, 0 ms), and back (weeks modulo 65536;
    // instants before the epoch wrap to the top weeks).
    int64_t TotalMs() const;
    static WeekTimeC FromTotalMs(int64_t ms);

private:
    void Normalise();

    uint16_t m_usWeek = 0;
    uint32_t m_ulMs = 0;
};

class DateTimeC;

// A Modified Julian Date in days (time of day as fraction) and its time base.
class MjdC {
public:
    MjdC() = default;
    // 44244 + 7 x week + ms / 1000 / 86400, time base GPS.
    explicit MjdC(const WeekTimeC& wt);
    // FromDateTime; the time base is the date's.
    explicit MjdC(const DateTimeC& dt);
    // Time base UTC.
    explicit MjdC(double mjd);
    MjdC(double mjd, TimeBaseT base) : m_dMjd(mjd), m_eTimeBase(base) {}

    double GetMjd() const { return m_dMjd; }
    TimeBaseT GetTimeBase() const { return m_eTimeBase; }
    void SetMjd(double mjd) { m_dMjd = mjd; }
    void SetTimeBase(TimeBaseT base) { m_eTimeBase = base; }

    void FromDateTime(const DateTimeC& dt);
    // The week time of this MJD, rounded to the millisecond.
    WeekTimeC GetWeekTime() const;

    // Converts into the target base; true with no change when already in it, false with no
    // change for an unknown base or target.
    bool toTimeBase(TimeBaseT target);

    // GPS or local to UTC, rounded to the millisecond through the week time.
    void ToUtc();
    // UTC or local to GPS, rounded to the millisecond through the week time.
    void ToGps();
    // UTC to local and back, with the offset in force at the instant (no rounding).
    void UtcToLocal();
    void LocalToUtc();

private:
    void SetFromWeekTime(const WeekTimeC& wt);

    double m_dMjd = 0.0;
    TimeBaseT m_eTimeBase = TIMEBASE_UTC;
};

// A calendar date with time of day. Weekday 1 Sunday .. 7 Saturday, 0 when not set.
class DateTimeC {
public:
    DateTimeC() = default;
    DateTimeC(uint16_t year, uint8_t month, uint8_t day, uint8_t hour = 0, uint8_t minute = 0,
              uint8_t second = 0, uint8_t hundredths = 0, TimeBaseT base = TIMEBASE_LOCAL);
    explicit DateTimeC(const MjdC& mjd);

    uint16_t GetYear() const { return m_usYear; }
    uint8_t GetMonth() const { return m_ucMonth; }
    uint8_t GetDay() const { return m_ucDay; }
    uint8_t GetHour() const { return m_ucHour; }
    uint8_t GetMinute() const { return m_ucMinute; }
    uint8_t GetSecond() const { return m_ucSecond; }
    uint8_t GetHundredths() const { return m_ucHundredths; }
    uint8_t GetWeekday() const { return m_ucWeekday; }
    TimeBaseT GetTimeBase() const { return m_eTimeBase; }
    void SetTimeBase(TimeBaseT base) { m_eTimeBase = base; }
    void SetWeekday(uint8_t weekday) { m_ucWeekday = weekday; }

    // Rounds to the hundredth of a second (half away from zero), carrying into the next day;
    // an MJD of 0 or less gives all date and time fields 0.
    void FromMjd(const MjdC& mjd);
    // Fields of a file-system time; weekday = day of week (Sunday 0) + 1, hundredths =
    // milliseconds / 10. The time base stays as it is.
    void FromSystemTime(const BSS::HAL::FileTimeT& st);

    bool operator==(const DateTimeC& o) const = default;

private:
    uint16_t m_usYear = 0;
    uint8_t m_ucMonth = 0;
    uint8_t m_ucDay = 0;
    uint8_t m_ucHour = 0;
    uint8_t m_ucMinute = 0;
    uint8_t m_ucSecond = 0;
    uint8_t m_ucHundredths = 0;
    uint8_t m_ucWeekday = 0;
    TimeBaseT m_eTimeBase = TIMEBASE_LOCAL;
};

// Year, month and day of an MJD (fraction of the day ignored).
void CalendarDateOfMjd(double mjd, uint16_t& year, uint8_t& month, uint8_t& day);

// The same calendar arithmetic with the fraction of the day given by the caller: the day is
// that of mjd + 1 - fraction, and the fraction is added back before the day is truncated.
// CalendarDateOfMjd passes the C runtime's remainder (negative before MJD 0); a caller that
// wants a time of day counted from midnight also before MJD 0 passes mjd - floor(mjd).
void CalendarDateOfDay(double mjd, double fraction, int32_t& year, int32_t& month, int32_t& day);

// The system clock (UTC) plus the clock correction; weekday 0. Its time base is UTC: the
// clock of this platform keeps UTC.
DateTimeC SystemNow();
// The current UTC time, rounded to the millisecond, then to the hundredth.
DateTimeC UtcNow();
// Milliseconds since 1970-01-01 UTC, modulo 2^32.
uint32_t MillisecondsNow();

// Correction added to the system clock by SystemNow, in units of 100 ns (0 unless set).
int64_t GetClockCorrection();
void SetClockCorrection(int64_t hundredNs);

// GPS - UTC in seconds in force at a UTC instant given as an MJD.
int32_t GpsMinusUtcSeconds(double mjdUtc);

// Local time = UTC + offset. LocalOffsetMinutes is the offset in force now; the other two
// give it, in seconds, at a UTC instant or at a local time (both as MJD). For a local time
// in a daylight-saving gap the offset before the change is taken; for one that occurs twice,
// the earlier instant's offset.
int16_t LocalOffsetMinutes();
int32_t LocalOffsetSecondsAtUtc(double mjdUtc);
int32_t LocalOffsetSecondsAtLocal(double mjdLocal);

// The lock around the leap-second conversions.
BSS::TSK::CriticalSectionC& TimeLock();

}  // namespace BSS::TIM
