/*
 * Converts instants between GPS week times, Modified Julian Dates and calendar dates, and between
 * the GPS, UTC and local bases. WeekTimeC does the leap-second and week arithmetic in whole
 * milliseconds; MjdC goes through it for steps that involve GPS and tracks which base its value is
 * in; DateTimeC splits an MJD into fields. Local offsets come from localtime_r, and a local time
 * is resolved by trying candidate offsets. The current time is read from the system clock, and
 * SystemNow adds a shared atomic correction to it.
 */
#include "Bss_Tim/BSS_TIM_Time.h"

#include <cfenv>
#include <cmath>
#include <ctime>
#include <atomic>

#include "Bss_Hal/BSS_HAL_PathMap.h"
#include "Bss_Tsk/BSS_TSK_Mutex.h"

namespace BSS::TIM {

namespace {

constexpr int64_t kMsPerWeek64 = kMsPerWeek;
constexpr int64_t kMsPerDay = 86400000;
// MJD of 1970-01-01, the origin of the C runtime's time.
constexpr int32_t kUnixEpochMjd = 40587;

// GPS - UTC from the UTC day (MJD, 00:00) on which it took effect: each entry follows an
// inserted leap second at the end of the previous day. Before the first entry it is 0.
struct LeapEntry {
    int32_t mjd;
    int32_t gpsMinusUtc;
};
// Entries must stay in ascending order, since the lookups scan from the last one down and take the
// first that matches.
constexpr LeapEntry kLeapTable[] = {
    {44786, 1},   // 1981-07-01
    {45151, 2},   // 1982-07-01
    {45516, 3},   // 1983-07-01
    {46247, 4},   // 1985-07-01
    {47161, 5},   // 1988-01-01
    {47892, 6},   // 1990-01-01
    {48257, 7},   // 1991-01-01
    {48804, 8},   // 1992-07-01
    {49169, 9},   // 1993-07-01
    {49534, 10},  // 1994-07-01
    {50083, 11},  // 1996-01-01
    {50630, 12},  // 1997-07-01
    {51179, 13},  // 1999-01-01
    {53736, 14},  // 2006-01-01
    {54832, 15},  // 2009-01-01
    {56109, 16},  // 2012-07-01
    {57204, 17},  // 2015-07-01
    {57754, 18},  // 2017-01-01
};
constexpr int kLeapCount = static_cast<int>(sizeof(kLeapTable) / sizeof(kLeapTable[0]));

// The UTC instant of an entry, in milliseconds since the GPS epoch.
int64_t EntryMs(int i) { return (int64_t{kLeapTable[i].mjd} - kGpsEpochMjd) * kMsPerDay; }

// Rounds towards minus infinity, where C++ division truncates: -1 / 604800000 gives quotient 0
// with a remainder, and the differing signs take it to -1. With a positive divisor, the remainder
// a caller derives is then never negative.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Offset (seconds east of UTC) of the C runtime's zone at a time_t.
int32_t OffsetAt(int64_t t) {
    time_t tt = static_cast<time_t>(t);
    struct tm tmv {};
    if (localtime_r(&tt, &tmv) == nullptr) return 0;
    return static_cast<int32_t>(tmv.tm_gmtoff);
}

// Seconds since 1970 of an MJD, whole seconds towards minus infinity; far out-of-range
// values are clamped so that the C runtime is never asked about absurd years.
int64_t MjdToUnixSeconds(double mjd) {
    double s = (mjd - kUnixEpochMjd) * 86400.0;
    // Written as a negated comparison so that NaN also lands on the lower clamp and never reaches
    // the integer cast, which would be undefined for it.
    if (!(s > -1e13)) s = -1e13;
    if (s > 1e13) s = 1e13;
    return static_cast<int64_t>(std::floor(s));
}

// Offset in force at a local time L (seconds since 1970 as if it were UTC): the offsets o
// with L - o mapping back to o are the valid ones; of several (a time that occurs twice)
// the largest, i.e. the earlier instant; of none (a time skipped by a change) the smallest,
// the offset before the change.
int32_t OffsetAtLocal(int64_t local) {
    const int32_t o0 = OffsetAt(local);
    // The guesses are the offset with the local time read as UTC, the one after correcting by it,
    // and those a day either side, which catch both offsets around a change.
    const int32_t cand[] = {o0, OffsetAt(local - o0), OffsetAt(local - 86400),
                            OffsetAt(local + 86400)};
    bool haveValid = false;
    int32_t best = 0;
    int32_t smallest = cand[0];
    for (int32_t c : cand) {
        if (c < smallest) smallest = c;
        // With +1 h changing to +2 h at 01:00 UTC, local 02:30 is skipped: 3600 leads to 01:30
        // UTC, where 7200 holds, and 7200 leads to 00:30 UTC, where 3600 holds. Neither is valid,
        // so the smallest, 3600, is returned.
        if (OffsetAt(local - c) == c && (!haveValid || c > best)) {
            best = c;
            haveValid = true;
        }
    }
    return haveValid ? best : smallest;
}

// Restores the caller's rounding mode on every path.
class RoundToNearestC {
public:
    RoundToNearestC() : m_mode(std::fegetround()) { std::fesetround(FE_TONEAREST); }
    ~RoundToNearestC() { std::fesetround(m_mode); }
    RoundToNearestC(const RoundToNearestC&) = delete;
    RoundToNearestC& operator=(const RoundToNearestC&) = delete;

private:
    int m_mode;
};

std::atomic<int64_t> g_clockCorrection{0};

}  // namespace

BSS::TSK::CriticalSectionC& TimeLock() {
    static BSS::TSK::CriticalSectionC* lock = new BSS::TSK::CriticalSectionC();  // alive until exit
    return *lock;
}

// ---- WeekTimeC ------------------------------------------------------------------------------

WeekTimeC::WeekTimeC(uint16_t week, uint32_t ms) : m_usWeek(week), m_ulMs(ms) { Normalise(); }

// Normalises like the constructor above, so m_ulMs stays below one week, which the comparisons,
// AddMs and SubMs rely on.
WeekTimeC::WeekTimeC(const WeekTimeC& o) : m_usWeek(o.m_usWeek), m_ulMs(o.m_ulMs) { Normalise(); }

void WeekTimeC::Normalise() {
    if (m_ulMs >= kMsPerWeek) {
        // The week count is 16-bit and wraps, so week 65535 plus one carried week becomes week 0.
        // A 32-bit m_ulMs holds at most 7 whole weeks.
        m_usWeek = static_cast<uint16_t>(m_usWeek + m_ulMs / kMsPerWeek);
        m_ulMs %= kMsPerWeek;
    }
}

bool WeekTimeC::operator<(const WeekTimeC& o) const {
    return m_usWeek < o.m_usWeek || (m_usWeek == o.m_usWeek && m_ulMs < o.m_ulMs);
}
bool WeekTimeC::operator<=(const WeekTimeC& o) const { return !(o < *this); }
bool WeekTimeC::operator>(const WeekTimeC& o) const { return o < *this; }

WeekTimeC& WeekTimeC::operator+=(const WeekTimeC& o) {
    m_usWeek = static_cast<uint16_t>(m_usWeek + o.m_usWeek);
    // Both parts are below one week once normalised, so the sum fits in 32 bits.
    m_ulMs = m_ulMs % kMsPerWeek + o.m_ulMs % kMsPerWeek;
    Normalise();
    return *this;
}

void WeekTimeC::AddMs(uint32_t ms) {
    m_usWeek = static_cast<uint16_t>(m_usWeek + ms / kMsPerWeek);
    m_ulMs += ms % kMsPerWeek;
    if (m_ulMs >= kMsPerWeek) {
        m_ulMs -= kMsPerWeek;
        m_usWeek = static_cast<uint16_t>(m_usWeek + 1);
    }
}

void WeekTimeC::SubMs(uint32_t ms) {
    m_usWeek = static_cast<uint16_t>(m_usWeek - ms / kMsPerWeek);
    const uint32_t rest = ms % kMsPerWeek;
    if (m_ulMs < rest) {
        // Adds the borrowed week before subtracting, so the unsigned value does not go below zero:
        // 0 ms less 1 gives 604,799,999 and the week before.
        m_ulMs = m_ulMs + kMsPerWeek - rest;
        m_usWeek = static_cast<uint16_t>(m_usWeek - 1);
    } else {
        m_ulMs -= rest;
    }
}

int64_t WeekTimeC::TotalMs() const { return int64_t{m_usWeek} * kMsPerWeek64 + m_ulMs; }

WeekTimeC WeekTimeC::FromTotalMs(int64_t ms) {
    // For -1 ms the floor gives week -1 and rest 604,799,999; the mask below turns the week into
    // 65535.
    const int64_t week = FloorDiv(ms, kMsPerWeek64);
    const int64_t rest = ms - week * kMsPerWeek64;
    return WeekTimeC(static_cast<uint16_t>(week & 0xFFFF), static_cast<uint32_t>(rest));
}

void WeekTimeC::UtcToGps() {
    BSS::TSK::GuardC guard(TimeLock());
    const int64_t t = TotalMs();
    int32_t leap = 0;
    // Newest first, so the first entry at or before t is the one in force. Before 1981-07-01 none
    // matches and the offset stays 0.
    for (int i = kLeapCount - 1; i >= 0; --i) {
        if (t >= EntryMs(i)) {
            leap = kLeapTable[i].gpsMinusUtc;
            break;
        }
    }
    *this = FromTotalMs(t + int64_t{leap} * 1000);
}

void WeekTimeC::GpsToUtc() {
    BSS::TSK::GuardC guard(TimeLock());
    const int64_t t = TotalMs();
    // The table is in UTC, so each entry is moved onto the GPS scale. For 2017-01-01 the offset
    // goes from 17 s to 18 s: GPS times from c + 18 s lose 18 s, those from c + 17 s up to c + 18
    // s give c, and earlier ones go on to the previous entry. Before the first entry nothing
    // changes.
    for (int i = kLeapCount - 1; i >= 0; --i) {
        const int64_t c = EntryMs(i);
        const int64_t after = int64_t{kLeapTable[i].gpsMinusUtc} * 1000;
        const int64_t before = (i > 0 ? int64_t{kLeapTable[i - 1].gpsMinusUtc} : 0) * 1000;
        if (t >= c + after) {
            *this = FromTotalMs(t - after);
            return;
        }
        if (t >= c + before) {  // inside the inserted second
            *this = FromTotalMs(c);
            return;
        }
    }
}

void WeekTimeC::LocalToUtc() {
    // Moves the origin from the GPS epoch to 1970, 3657 days or 315,964,800 s earlier, which is
    // the scale OffsetAtLocal works in.
    const int64_t local = FloorDiv(TotalMs(), 1000) + (int64_t{kGpsEpochMjd} - kUnixEpochMjd) * 86400;
    const int32_t offset = OffsetAtLocal(local);
    *this = FromTotalMs(TotalMs() - int64_t{offset} * 1000);
}

// ---- MjdC -----------------------------------------------------------------------------------

MjdC::MjdC(const WeekTimeC& wt) : m_eTimeBase(TIMEBASE_GPS) { SetFromWeekTime(wt); }

MjdC::MjdC(const DateTimeC& dt) { FromDateTime(dt); }

MjdC::MjdC(double mjd) : m_dMjd(mjd), m_eTimeBase(TIMEBASE_UTC) {}

void MjdC::SetFromWeekTime(const WeekTimeC& wt) {
    m_dMjd = 7.0 * wt.GetWeek() + kGpsEpochMjd + static_cast<double>(wt.GetMs()) / 1000.0 / 86400.0;
}

void MjdC::FromDateTime(const DateTimeC& dt) {
    // The day of the month and the time of day together, in days. The fields are not checked: hour
    // 24 simply counts as the next midnight.
    const double f = dt.GetHour() / 24.0 + dt.GetDay() + dt.GetMinute() / 1440.0 +
                     dt.GetSecond() / 86400.0 + dt.GetHundredths() / 8640000.0;
    int32_t y = static_cast<int16_t>(dt.GetYear());
    int32_t m = dt.GetMonth();
    // January and February count as months 13 and 14 of the year before, which puts the leap day
    // at the end of the counted year.
    if (m < 3) {
        y = static_cast<int16_t>(y - 1);
        m += 12;
    }
    const int32_t c = y / 100;
    // The Gregorian correction for century years. For 1980-01-06, y is 1979 and m is 13: b is 4 -
    // 19 + 2 = -13, days is 722829 - 679006 + 428 = 44251, and 44251 + 6 - 13 gives 44244, the GPS
    // epoch.
    const int32_t b = c / 4 - c + 2;
    const int64_t days = static_cast<int64_t>(std::trunc(365.25 * y)) - 679006 +
                         static_cast<int64_t>(std::trunc(30.6001 * (m + 1)));
    m_dMjd = static_cast<double>(days) + f + b;
    m_eTimeBase = dt.GetTimeBase();
}

WeekTimeC MjdC::GetWeekTime() const {
    const double d = m_dMjd - kGpsEpochMjd;
    if (!std::isfinite(d)) return WeekTimeC();
    // Clamp to the range of the 16-bit week count, so the integer casts stay defined.
    const double dd = std::fmax(-7.0 * 65536.0, std::fmin(d, 7.0 * 65536.0));
    const double week = std::trunc(dd / 7.0);
    const int64_t ms = static_cast<int64_t>(std::trunc((dd - 7.0 * week) * 86400.0 * 1000.0 + 0.5));
    return WeekTimeC::FromTotalMs(static_cast<int64_t>(week) * kMsPerWeek64 + ms);
}

bool MjdC::toTimeBase(TimeBaseT target) {
    if (target == m_eTimeBase) return true;
    switch (m_eTimeBase) {
    case TIMEBASE_GPS:
        if (target == TIMEBASE_UTC) {
            ToUtc();
            return true;
        }
        // Goes through UTC, because local offsets are looked up by UTC instant.
        if (target == TIMEBASE_LOCAL) {
            ToUtc();
            UtcToLocal();
            return true;
        }
        return false;
    case TIMEBASE_UTC:
        if (target == TIMEBASE_GPS) {
            ToGps();
            return true;
        }
        if (target == TIMEBASE_LOCAL) {
            UtcToLocal();
            return true;
        }
        return false;
    case TIMEBASE_LOCAL:
        if (target == TIMEBASE_UTC) {
            LocalToUtc();
            return true;
        }
        if (target == TIMEBASE_GPS) {
            LocalToUtc();
            ToGps();
            return true;
        }
        return false;
    default:
        return false;
    }
}

// The conversion happens on a WeekTimeC, so a value already in UTC keeps its base but is still
// rounded to the millisecond.
void MjdC::ToUtc() {
    WeekTimeC wt = GetWeekTime();
    if (m_eTimeBase == TIMEBASE_GPS) {
        wt.GpsToUtc();
        m_eTimeBase = TIMEBASE_UTC;
    } else if (m_eTimeBase == TIMEBASE_LOCAL) {
        wt.LocalToUtc();
        m_eTimeBase = TIMEBASE_UTC;
    }
    SetFromWeekTime(wt);
}

void MjdC::ToGps() {
    WeekTimeC wt = GetWeekTime();
    // Setting the base to UTC here makes the next test true, so a local time takes both steps.
    if (m_eTimeBase == TIMEBASE_LOCAL) {
        wt.LocalToUtc();
        m_eTimeBase = TIMEBASE_UTC;
    }
    if (m_eTimeBase == TIMEBASE_UTC) {
        wt.UtcToGps();
        m_eTimeBase = TIMEBASE_GPS;
    }
    SetFromWeekTime(wt);
}

void MjdC::UtcToLocal() {
    m_dMjd = m_dMjd + LocalOffsetSecondsAtUtc(m_dMjd) / 86400.0;
    m_eTimeBase = TIMEBASE_LOCAL;
}

void MjdC::LocalToUtc() {
    m_dMjd = m_dMjd - LocalOffsetSecondsAtLocal(m_dMjd) / 86400.0;
    m_eTimeBase = TIMEBASE_UTC;
}

// ---- DateTimeC ------------------------------------------------------------------------------

DateTimeC::DateTimeC(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
                     uint8_t second, uint8_t hundredths, TimeBaseT base)
    : m_usYear(year), m_ucMonth(month), m_ucDay(day), m_ucHour(hour), m_ucMinute(minute),
      m_ucSecond(second), m_ucHundredths(hundredths), m_eTimeBase(base) {}

DateTimeC::DateTimeC(const MjdC& mjd) { FromMjd(mjd); }

// Inverse of the day arithmetic in FromDateTime, with years starting in March. For mjd 44244 and
// fraction 0, z is 2444245, alpha 15, a 723263, y 1979, d 434 and e 14, so the month is 13 and the
// day 434 - 428 = 6. Month 13 then becomes January and the year 1980.
void CalendarDateOfDay(double mjd, double fraction, int32_t& year, int32_t& month, int32_t& day) {
    const double f = fraction;
    const double z = mjd + 1.0 - f + 2400000.0;
    const double alpha = std::trunc((z - 1867216.25) / 36524.25);
    const double a = z - 1720995.0 + 1.0 + alpha - std::trunc(alpha / 4.0);
    const double y = std::trunc((a - 122.1) / 365.25);
    const double yd = 365.25 * y;
    const double d = a - (yd - std::fmod(yd, 1.0));
    const double e = std::trunc(d / 30.6001);
    int32_t mo = static_cast<int32_t>(e) - 1;
    int32_t yr = static_cast<int32_t>(y);
    day = static_cast<int32_t>(std::trunc(d - std::trunc(30.6001 * e) + f));
    if (mo > 12) mo -= 12;
    if (mo < 3) yr += 1;
    month = mo;
    year = yr;
}

void CalendarDateOfMjd(double mjd, uint16_t& year, uint8_t& month, uint8_t& day) {
    int32_t y = 0, m = 0, d = 0;
    CalendarDateOfDay(mjd, std::fmod(mjd, 1.0), y, m, d);
    year = static_cast<uint16_t>(y);
    month = static_cast<uint8_t>(m);
    day = static_cast<uint8_t>(d);
}

void DateTimeC::FromMjd(const MjdC& mjd) {
    RoundToNearestC rounding;
    m_eTimeBase = mjd.GetTimeBase();
    const double v = mjd.GetMjd();
    // Also refuses NaN and values past any calendar the fields can hold.
    if (!(v > 0.0) || !(v < 2.0e7)) {
        m_usYear = 0;
        m_ucMonth = m_ucDay = m_ucHour = m_ucMinute = m_ucSecond = m_ucHundredths = 0;
        m_ucWeekday = 0;
        return;
    }
    const double f = std::fmod(v, 1.0);
    const double i = v - f;
    // Hundredths of a second since midnight, rounded before any field is split off. At
    // 23:59:59.996 h reaches 8640000, h / 8640000 carries one day into n, and the time fields
    // below come out 0.
    const int64_t h = static_cast<int64_t>(std::floor(f * 8640000.0 + 0.5));
    const double n = i + static_cast<double>(h / 8640000);
    CalendarDateOfMjd(n, m_usYear, m_ucMonth, m_ucDay);
    // MJD 44244 was a Sunday: (44244 + 3) mod 7 is 0, which gives weekday 1.
    m_ucWeekday = static_cast<uint8_t>(static_cast<int32_t>(std::trunc(std::fmod(n + 3.0, 7.0))) + 1);
    m_ucHundredths = static_cast<uint8_t>(h % 100);
    const int64_t s = static_cast<int64_t>(std::trunc(static_cast<double>(h) * 0.01));
    m_ucSecond = static_cast<uint8_t>(s % 60);
    const int64_t mi = s / 60;
    m_ucMinute = static_cast<uint8_t>(mi % 60);
    m_ucHour = static_cast<uint8_t>((mi / 60) % 24);
}

void DateTimeC::FromSystemTime(const BSS::HAL::FileTimeT& st) {
    m_usYear = st.year;
    m_ucMonth = static_cast<uint8_t>(st.month);
    m_ucDay = static_cast<uint8_t>(st.day);
    m_ucHour = static_cast<uint8_t>(st.hour);
    m_ucMinute = static_cast<uint8_t>(st.minute);
    m_ucSecond = static_cast<uint8_t>(st.second);
    m_ucWeekday = static_cast<uint8_t>(st.dayOfWeek + 1);
    m_ucHundredths = static_cast<uint8_t>(st.milliseconds / 10);
}

// ---- Current time ---------------------------------------------------------------------------

int64_t GetClockCorrection() { return g_clockCorrection.load(); }
void SetClockCorrection(int64_t hundredNs) { g_clockCorrection.store(hundredNs); }

DateTimeC SystemNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // In 100 ns units, as a file time would be, with the correction added.
    const int64_t ticks = int64_t{ts.tv_sec} * 10000000 + ts.tv_nsec / 100 + GetClockCorrection();
    // The floor keeps the milliseconds in 0 to 999 also when a negative correction takes the time
    // before 1970.
    const int64_t sec = FloorDiv(ticks, 10000000);
    const int64_t ms = (ticks - sec * 10000000) / 10000;
    time_t tt = static_cast<time_t>(sec);
    struct tm tmv {};
    gmtime_r(&tt, &tmv);
    return DateTimeC(static_cast<uint16_t>(tmv.tm_year + 1900), static_cast<uint8_t>(tmv.tm_mon + 1),
                     static_cast<uint8_t>(tmv.tm_mday), static_cast<uint8_t>(tmv.tm_hour),
                     static_cast<uint8_t>(tmv.tm_min), static_cast<uint8_t>(tmv.tm_sec),
                     static_cast<uint8_t>(ms / 10), TIMEBASE_UTC);
}

DateTimeC UtcNow() {
    // The clock keeps UTC already: no leap seconds to take off. The value goes through the
    // week time, so it is rounded to the millisecond.
    const MjdC clock(SystemNow());
    MjdC m(clock.GetWeekTime());
    // The constructor from a week time marks the value as GPS, though it holds UTC; only the label
    // changes here.
    m.SetTimeBase(TIMEBASE_UTC);
    return DateTimeC(m);
}

// Wraps about every 49.7 days, so intervals need unsigned 32-bit subtraction. The clock correction
// is not included.
uint32_t MillisecondsNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec / 1000000);
    return static_cast<uint32_t>(ms);
}

// ---- Offsets --------------------------------------------------------------------------------

int32_t GpsMinusUtcSeconds(double mjdUtc) {
    // MJD 57753.9 gives 17 and 57754.0 gives 18. NaN fails each comparison and gives 0.
    for (int i = kLeapCount - 1; i >= 0; --i)
        if (mjdUtc >= kLeapTable[i].mjd) return kLeapTable[i].gpsMinusUtc;
    return 0;
}

int16_t LocalOffsetMinutes() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int16_t>(OffsetAt(ts.tv_sec) / 60);
}

int32_t LocalOffsetSecondsAtUtc(double mjdUtc) { return OffsetAt(MjdToUnixSeconds(mjdUtc)); }

int32_t LocalOffsetSecondsAtLocal(double mjdLocal) {
    return OffsetAtLocal(MjdToUnixSeconds(mjdLocal));
}

}  // namespace BSS::TIM
