// Date and time: week times, MJD and calendar dates, leap seconds, local offsets.
// Expected calendar values were computed offline with Python's datetime.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "Bss_Hal/BSS_HAL_PathMap.h"
#include "Bss_Tim/BSS_TIM_Time.h"

using namespace BSS::TIM;

namespace {

// Pins TZ for one test and restores the previous value.
class TzScope {
public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may no longer be valid once the environment changes. tzset then makes the C runtime read the
    // new TZ.
    explicit TzScope(const char* tz) {
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        if (m_had) m_old = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~TzScope() {
        // An unset TZ and an empty one are different settings, so a variable that was absent is
        // removed again instead of being set to "".
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

// One millisecond as a fraction of a day, about 1.16e-8. The tolerances below are multiples of it
// because conversions between time bases round to whole milliseconds.
constexpr double kMsDay = 1.0 / 86400000.0;

// A week has 7 * 86,400,000 = 604,800,000 ms. Milliseconds at or above that are carried into the
// week number, so equal instants compare equal however they were given.
TEST(TimeWeek, NormalisationAndArithmetic) {
    EXPECT_EQ(WeekTimeC(2000, 604800000u), WeekTimeC(2001, 0));
    EXPECT_EQ(WeekTimeC(0, 3u * 604800000u + 5), WeekTimeC(3, 5));
    EXPECT_EQ(WeekTimeC(65535, 604800000u).GetWeek(), 0);  // wraps modulo 65536

    // Borrow and carry may span more than one week. Taking 604,800,011 ms from week 5, ms 10
    // leaves one millisecond less than week 4, which is week 3, ms 604,799,999. The last row
    // borrows below week 0 and wraps to week 65535.
    struct {
        uint16_t week;
        uint32_t ms;
        bool add;
        uint32_t arg;
        uint16_t expWeek;
        uint32_t expMs;
    } const cases[] = {
        {5, 0, false, 1, 4, 604799999},
        {5, 10, false, 10, 5, 0},
        {5, 10, false, 604800011, 3, 604799999},
        {1, 0, true, 1209600001, 3, 1},
        {1, 604799999, true, 1, 2, 0},
        {1, 604799999, true, 604800001, 3, 0},
        {0, 0, false, 1, 65535, 604799999},
    };
    for (const auto& c : cases) {
        WeekTimeC w(c.week, c.ms);
        if (c.add)
            w.AddMs(c.arg);
        else
            w.SubMs(c.arg);
        EXPECT_EQ(w.GetWeek(), c.expWeek) << c.week << " " << c.ms << " " << c.arg;
        EXPECT_EQ(w.GetMs(), c.expMs) << c.week << " " << c.ms << " " << c.arg;
    }

    // 604,799,000 + 2,000 ms is one week and 1,000 ms, so the weeks add up to 10 + 2 + 1 = 13.
    WeekTimeC a(10, 604799000);
    a += WeekTimeC(2, 2000);
    EXPECT_EQ(a, WeekTimeC(13, 1000));
    EXPECT_TRUE(WeekTimeC(1, 5) < WeekTimeC(2, 0));
    EXPECT_TRUE(WeekTimeC(2, 0) < WeekTimeC(2, 1));
    EXPECT_TRUE(WeekTimeC(2, 1) <= WeekTimeC(2, 1));
    EXPECT_FALSE(WeekTimeC(2, 1) > WeekTimeC(2, 1));
    // The week decides first: week 3 at ms 0 is later than the last millisecond of week 2.
    EXPECT_TRUE(WeekTimeC(3, 0) > WeekTimeC(2, 604799999));
}

TEST(TimeMjd, CalendarDateToMjd) {
    // The rows cover both sides of the leap-day rule: 2000 has a 29 February, while 1900 and 2100
    // have none. The fraction carries the time down to hundredths: 23:59:59.99 is 0.01 s short of
    // a full day, hence .99999988426.
    struct {
        uint16_t y;
        uint8_t mo, d, h, mi, s, hh;
        double mjd;
    } const cases[] = {
        {2000, 1, 1, 0, 0, 0, 0, 51544.0},
        {1980, 1, 6, 0, 0, 0, 0, 44244.0},
        {1858, 11, 18, 0, 0, 0, 0, 1.0},
        {1900, 3, 1, 0, 0, 0, 0, 15079.0},
        {2000, 2, 29, 0, 0, 0, 0, 51603.0},
        {2024, 2, 29, 23, 59, 59, 99, 60369.99999988426},
        {2017, 1, 1, 12, 30, 15, 50, 57754.52101273148},
        {1000, 1, 1, 0, 0, 0, 0, -313698.0},
        {9999, 12, 31, 0, 0, 0, 0, 2973483.0},
        {2100, 3, 1, 6, 0, 0, 0, 88128.25},
    };
    for (const auto& c : cases) {
        const MjdC m(DateTimeC(c.y, c.mo, c.d, c.h, c.mi, c.s, c.hh, TIMEBASE_UTC));
        // The uint8_t fields are cast to int because a stream would otherwise print them as
        // characters.
        EXPECT_NEAR(m.GetMjd(), c.mjd, 1e-9) << c.y << "-" << int(c.mo) << "-" << int(c.d);
        EXPECT_EQ(m.GetTimeBase(), TIMEBASE_UTC);
    }
    // A date built without a time base counts as local time, and the MJD takes that base over.
    EXPECT_EQ(MjdC(DateTimeC(2000, 1, 1)).GetTimeBase(), TIMEBASE_LOCAL);
}

TEST(TimeMjd, MjdToCalendarDateRoundsToHundredths) {
    // Weekdays run from 1 for Sunday to 7 for Saturday. The time is rounded to the nearest
    // hundredth: .123456789 of a day is 10,666.66657 s, giving 02:57:46.67. An MJD of zero or
    // below gives a date with all fields 0, weekday included, while 0.5 is still converted.
    struct {
        double mjd;
        uint16_t y;
        uint8_t mo, d, h, mi, s, hh, wd;
    } const cases[] = {
        {51544.0, 2000, 1, 1, 0, 0, 0, 0, 7},
        {51544.9999999999, 2000, 1, 2, 0, 0, 0, 0, 1},  // rounds into the next day
        {51544.5, 2000, 1, 1, 12, 0, 0, 0, 7},
        {44244.0, 1980, 1, 6, 0, 0, 0, 0, 1},
        {1.0, 1858, 11, 18, 0, 0, 0, 0, 5},
        {0.5, 1858, 11, 17, 12, 0, 0, 0, 4},
        {59580.123456789, 2022, 1, 1, 2, 57, 46, 67, 7},
        {60000.99999, 2023, 2, 25, 23, 59, 59, 14, 7},
        {60000.999994, 2023, 2, 25, 23, 59, 59, 48, 7},
        {2973483.0, 9999, 12, 31, 0, 0, 0, 0, 6},
        {57754.0, 2017, 1, 1, 0, 0, 0, 0, 1},
        {45000.25, 1982, 1, 31, 6, 0, 0, 0, 1},
        {51603.0, 2000, 2, 29, 0, 0, 0, 0, 3},
        {0.0, 0, 0, 0, 0, 0, 0, 0, 0},
        {-5.25, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const DateTimeC d{MjdC(c.mjd)};
        EXPECT_EQ(d.GetYear(), c.y) << c.mjd;
        EXPECT_EQ(d.GetMonth(), c.mo) << c.mjd;
        EXPECT_EQ(d.GetDay(), c.d) << c.mjd;
        EXPECT_EQ(d.GetHour(), c.h) << c.mjd;
        EXPECT_EQ(d.GetMinute(), c.mi) << c.mjd;
        EXPECT_EQ(d.GetSecond(), c.s) << c.mjd;
        EXPECT_EQ(d.GetHundredths(), c.hh) << c.mjd;
        EXPECT_EQ(d.GetWeekday(), c.wd) << c.mjd;
        // An MJD built from a bare number is UTC, and the date inherits that, also for the
        // all-zero results.
        EXPECT_EQ(d.GetTimeBase(), TIMEBASE_UTC);
    }
}

// The rounding mode belongs to the calling thread's floating-point environment, so the conversion
// must give it back as it found it, here FE_DOWNWARD.
TEST(TimeMjd, FromMjdRunsRoundToNearestAndRestoresMode) {
    std::fesetround(FE_DOWNWARD);
    const DateTimeC d{MjdC(60000.999994)};
    EXPECT_EQ(std::fegetround(), FE_DOWNWARD);
    // Back to the default mode so that later tests are not affected. A failed EXPECT does not
    // leave the function, so this line is still reached.
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(d.GetHundredths(), 48);
}

TEST(TimeMjd, EveryDayRoundTripsThroughTheCalendar) {
    // Every day from 1858-11-18 to 2100: date -> MJD -> date is the identity.
    for (int32_t n = 1; n < 88128; n += 1) {
        // The added 0.75 day must come out as 18:00 and must not push the date into a neighbouring
        // day.
        const DateTimeC d{MjdC(static_cast<double>(n) + 0.75)};
        // The date goes back with its time fields at zero, so the result is a whole number and can
        // be compared exactly.
        const MjdC back(DateTimeC(d.GetYear(), d.GetMonth(), d.GetDay(), 0, 0, 0, 0, TIMEBASE_UTC));
        ASSERT_EQ(back.GetMjd(), static_cast<double>(n)) << n;
        ASSERT_EQ(d.GetHour(), 18) << n;
        // Day 1 was a Thursday: (1 + 3) % 7 + 1 = 5 with Sunday as 1.
        ASSERT_EQ(d.GetWeekday(), (n + 3) % 7 + 1) << n;
    }
}

// Week 0 begins at MJD 44244, so the MJD is 44244 + 7 * week + ms / 86,400,000. Week 1042 with
// 518,400,000 ms gives 44244 + 7294 + 6 = 51544.
TEST(TimeMjd, GpsWeekClosedForm) {
    struct {
        uint16_t week;
        uint32_t ms;
        double mjd;
    } const cases[] = {
        {0, 0, 44244.0},
        {1, 0, 44251.0},
        {1042, 518400000, 51544.0},  // 2000-01-01 is the Saturday of week 1042
        {2086, 43200000, 58846.5},
        {1024, 604799999, 51419.0 - kMsDay},
    };
    for (const auto& c : cases) {
        const MjdC m{WeekTimeC(c.week, c.ms)};
        EXPECT_EQ(m.GetTimeBase(), TIMEBASE_GPS);
        EXPECT_NEAR(m.GetMjd(), c.mjd, 1e-10) << c.week;
        // The way back has to round to the nearest millisecond. The day fraction is inexact in
        // binary, and cutting it off could lose a millisecond.
        EXPECT_EQ(m.GetWeekTime(), WeekTimeC(c.week, c.ms)) << c.week;
    }
    // Rounding up to a whole week carries into the next one.
    EXPECT_EQ(MjdC(44251.0 - 1e-10).GetWeekTime(), WeekTimeC(1, 0));
}

// UTC instants with the GPS - UTC offset in force (GPS = UTC + offset).
TEST(TimeLeap, GpsAndUtcByTheLeapSecondTable) {
    // The offset steps exactly at UTC midnight, so the rows sit in pairs just before and at a
    // change, such as 56108.99 with 15 s and 56109.0 with 16 s. The last offset stays in force for
    // later dates.
    struct {
        double mjdUtc;
        int32_t leap;
    } const cases[] = {
        {44244.0, 0},        {44786.0 - kMsDay, 0}, {44786.0, 1},     {46000.5, 3},
        {51544.0, 13},       {55000.0, 15},         {56108.99, 15},   {56109.0, 16},
        {57000.0, 16},       {57203.5, 16},         {57204.0, 17},    {57753.999, 17},
        {57754.0, 18},       {58846.5, 18},         {61000.25, 18},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GpsMinusUtcSeconds(c.mjdUtc), c.leap) << c.mjdUtc;
        MjdC m(c.mjdUtc);
        ASSERT_TRUE(m.toTimeBase(TIMEBASE_GPS));
        EXPECT_EQ(m.GetTimeBase(), TIMEBASE_GPS);
        EXPECT_NEAR(m.GetMjd(), c.mjdUtc + c.leap / 86400.0, 1.5 * kMsDay) << c.mjdUtc;
        ASSERT_TRUE(m.toTimeBase(TIMEBASE_UTC));
        EXPECT_NEAR(m.GetMjd(), c.mjdUtc, 1.5 * kMsDay) << c.mjdUtc;
        EXPECT_EQ(m.GetTimeBase(), TIMEBASE_UTC);
    }
}

TEST(TimeLeap, InstantsAroundTheLeapSecondOf2016) {
    // 2016-12-31 23:59:60 UTC is GPS 2017-01-01 00:00:17..18.
    const int64_t c = (57754LL - kGpsEpochMjd) * 86400000LL;
    // Values are milliseconds since the GPS epoch, with c as 2017-01-01 00:00:00 UTC. UTC stands
    // still at c during the inserted second, so GPS c + 17000 through c + 18000 all give c.
    struct {
        int64_t gps;
        int64_t utc;
    } const cases[] = {
        {c + 16999, c - 1},   // 23:59:59.999, still 17 s
        {c + 17000, c},       // start of the inserted second
        {c + 17500, c},
        {c + 17999, c},
        {c + 18000, c},       // 00:00:00 with 18 s
        {c + 18001, c + 1},
    };
    for (const auto& k : cases) {
        WeekTimeC w = WeekTimeC::FromTotalMs(k.gps);
        w.GpsToUtc();
        EXPECT_EQ(w.TotalMs(), k.utc) << k.gps - c;
    }
    // In the other direction the offset jumps from 17 s to 18 s between two adjacent UTC
    // milliseconds, so their GPS times lie 1001 ms apart.
    WeekTimeC u = WeekTimeC::FromTotalMs(c - 1);
    u.UtcToGps();
    EXPECT_EQ(u.TotalMs(), c + 16999);
    u = WeekTimeC::FromTotalMs(c);
    u.UtcToGps();
    EXPECT_EQ(u.TotalMs(), c + 18000);
}

TEST(TimeBase, ConversionsBetweenTheThreeBases) {
    // In a POSIX TZ string the sign is reversed: CET-1 is one hour east of UTC. Summer time runs
    // from the last Sunday in March to the last Sunday in October.
    TzScope tz("CET-1CEST,M3.5.0,M10.5.0/3");
    // GPS 2020-07-01 12:00:00: UTC 11:59:42, local (summer, +2 h) 13:59:42, although the
    // conversion may run in winter.
    const double gps = 59031.5;
    const double utc = gps - 18.0 / 86400.0;
    // Local to GPS and back needs both corrections, the zone offset and the leap seconds. Each
    // must be the one valid at the converted instant, which is why a summer date in 2020 and a
    // winter date in 2013 are used.
    struct {
        TimeBaseT from;
        double value;
        TimeBaseT to;
        double expected;
    } const cases[] = {
        {TIMEBASE_GPS, gps, TIMEBASE_UTC, utc},
        {TIMEBASE_GPS, gps, TIMEBASE_LOCAL, utc + 2.0 / 24.0},
        {TIMEBASE_UTC, utc, TIMEBASE_GPS, gps},
        {TIMEBASE_UTC, utc, TIMEBASE_LOCAL, utc + 2.0 / 24.0},
        {TIMEBASE_LOCAL, utc + 2.0 / 24.0, TIMEBASE_UTC, utc},
        {TIMEBASE_LOCAL, utc + 2.0 / 24.0, TIMEBASE_GPS, gps},
        // winter: +1 h; 2013 has 16 s
        {TIMEBASE_GPS, 56300.25, TIMEBASE_LOCAL, 56300.25 - 16.0 / 86400.0 + 1.0 / 24.0},
        {TIMEBASE_LOCAL, 56300.25, TIMEBASE_GPS, 56300.25 - 1.0 / 24.0 + 16.0 / 86400.0},
        {TIMEBASE_UTC, utc, TIMEBASE_UTC, utc},
    };
    for (const auto& c : cases) {
        MjdC m(c.value, c.from);
        ASSERT_TRUE(m.toTimeBase(c.to)) << c.from << "->" << c.to;
        EXPECT_EQ(m.GetTimeBase(), c.to);
        EXPECT_NEAR(m.GetMjd(), c.expected, 1.5 * kMsDay) << c.from << "->" << c.to;
    }

    // 3 is none of the known bases. A refused conversion returns false and leaves both value and
    // base as they were, whether the source or the target is unknown.
    MjdC bad(51544.0, 3);
    EXPECT_FALSE(bad.toTimeBase(TIMEBASE_UTC));
    EXPECT_TRUE(bad.toTimeBase(3));  // already in the asked base: nothing to do
    EXPECT_EQ(bad.GetMjd(), 51544.0);
    EXPECT_EQ(bad.GetTimeBase(), 3u);
    MjdC good(51544.0, TIMEBASE_UTC);
    EXPECT_FALSE(good.toTimeBase(7));
    EXPECT_EQ(good.GetMjd(), 51544.0);
    EXPECT_EQ(good.GetTimeBase(), TIMEBASE_UTC);

    // GPS -> UTC -> GPS returns the value rounded to the millisecond.
    MjdC r(51544.123456789, TIMEBASE_GPS);
    ASSERT_TRUE(r.toTimeBase(TIMEBASE_UTC));
    EXPECT_NEAR(r.GetMjd(), 51544.123456789 - 13.0 / 86400.0, 0.6 * kMsDay);
    ASSERT_TRUE(r.toTimeBase(TIMEBASE_GPS));
    EXPECT_NEAR(r.GetMjd(), 51544.123456789, 0.6 * kMsDay);
    // The stored value already lies on the millisecond grid, so passing it through week time again
    // changes nothing, not even the last bit.
    EXPECT_EQ(r.GetMjd(), MjdC(r.GetWeekTime()).GetMjd());
}

TEST(TimeZone, OffsetInForceAtTheInstant) {
    // For a local time that occurs twice, the larger offset means the earlier instant: 02:30 on 25
    // October is 00:30 UTC at +2 h and 01:30 UTC at +1 h.
    struct {
        const char* tz;
        double mjd;  // UTC for AtUtc, local for AtLocal
        bool local;
        int32_t seconds;
    } const cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", 58849.5, false, 3600},     // 2020-01-01
        {"CET-1CEST,M3.5.0,M10.5.0/3", 59031.5, false, 7200},     // 2020-07-01
        {"CET-1CEST,M3.5.0,M10.5.0/3", 58937.0 + 0.9 / 24, false, 3600},  // 00:54 UTC on 29 March
        {"CET-1CEST,M3.5.0,M10.5.0/3", 58937.0 + 1.1 / 24, false, 7200},  // 01:06 UTC
        // 2020-03-29 02:30 local does not exist: the offset before the change
        {"CET-1CEST,M3.5.0,M10.5.0/3", 58937.0 + 2.5 / 24, true, 3600},
        // 2020-10-25 02:30 local happens twice: the earlier instant (summer time)
        {"CET-1CEST,M3.5.0,M10.5.0/3", 59147.0 + 2.5 / 24, true, 7200},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 59147.0 + 3.5 / 24, true, 3600},
        {"EST5EDT,M3.2.0,M11.1.0", 58916.0 + 2.5 / 24, true, -18000},  // 2020-03-08 gap
        {"EST5EDT,M3.2.0,M11.1.0", 59154.0 + 1.5 / 24, true, -14400},  // 2020-11-01 twice
        {"EST5EDT,M3.2.0,M11.1.0", 59031.5, false, -14400},
        {"UTC0", 59031.5, false, 0},
        {"IST-5:30", 59031.5, true, 19800},
    };
    for (const auto& c : cases) {
        // Constructed anew for each row, so TZ is restored before the next zone is set.
        TzScope tz(c.tz);
        const int32_t got = c.local ? LocalOffsetSecondsAtLocal(c.mjd) : LocalOffsetSecondsAtUtc(c.mjd);
        EXPECT_EQ(got, c.seconds) << c.tz << " " << c.mjd;
    }
    TzScope tz("IST-5:30");
    // This takes no instant and uses the present offset. A zone without summer time keeps the
    // result independent of the day the test runs.
    EXPECT_EQ(LocalOffsetMinutes(), 330);
    WeekTimeC w(2000, 36000000);
    w.LocalToUtc();
    EXPECT_EQ(w, WeekTimeC(2000, 36000000 - 19800000));
    WeekTimeC early(0, 1000);  // local 1980-01-06 00:00:01 is UTC the day before
    early.LocalToUtc();
    // The difference is negative, so it wraps by 65,536 weeks and lands in week 65535.
    EXPECT_EQ(early.TotalMs(), 1000 - 19800000LL + 65536LL * kMsPerWeek);
}

TEST(TimeNow, ClockReadings) {
    // The readings are bracketed by two calls of time(), which give the bounds checked below.
    const time_t before = time(nullptr);
    const DateTimeC now = UtcNow();
    const DateTimeC sys = SystemNow();
    const time_t after = time(nullptr);
    EXPECT_EQ(now.GetTimeBase(), TIMEBASE_UTC);
    // SystemNow leaves the weekday at 0, whereas UtcNow fills it in.
    EXPECT_EQ(sys.GetWeekday(), 0);
    EXPECT_GE(now.GetWeekday(), 1);
    // UTC now agrees with the C runtime's clock (no leap seconds taken off).
    const double nowMjd = MjdC(now).GetMjd();
    // 40587 is the MJD of 1970-01-01. The upper bound has more slack because time() drops the
    // fraction of the second.
    EXPECT_GE(nowMjd, before / 86400.0 + 40587.0 - 0.5 / 86400.0);
    EXPECT_LE(nowMjd, after / 86400.0 + 40587.0 + 1.5 / 86400.0);

    const uint32_t ms = MillisecondsNow();
    const uint32_t expect = static_cast<uint32_t>(static_cast<uint64_t>(after) * 1000u);
    // Both values are modulo 2^32, and so is their difference. Adding 2000 moves the allowed range
    // of -2000 to 1999 ms to 0 to 3999, so one unsigned comparison checks both sides, even across
    // a wrap.
    EXPECT_LT(static_cast<uint32_t>(ms - expect + 2000u), 4000u);

    // The correction counts in units of 100 ns, 10,000,000 to the second. A day of them does not
    // fit in 32 bits, hence the int64_t.
    SetClockCorrection(int64_t{86400} * 10000000);  // one day ahead
    const double ahead = MjdC(SystemNow()).GetMjd();
    // The correction is shared by later clock readings, so it is reset straight after the one that
    // needs it.
    SetClockCorrection(0);
    EXPECT_NEAR(ahead - nowMjd, 1.0, 3.0 / 86400.0);
}

// The source counts weekdays from 0 for Sunday, so 2 becomes 3. Milliseconds are cut, not rounded:
// 987 gives 98 hundredths. The time base set beforehand is kept.
TEST(TimeDate, FromSystemTime) {
    BSS::HAL::FileTimeT st;
    st.year = 2021;
    st.month = 6;
    st.day = 15;
    st.hour = 7;
    st.minute = 8;
    st.second = 9;
    st.milliseconds = 987;
    st.dayOfWeek = 2;
    DateTimeC d;
    d.SetTimeBase(TIMEBASE_GPS);
    d.FromSystemTime(st);
    EXPECT_EQ(d.GetYear(), 2021);
    EXPECT_EQ(d.GetMonth(), 6);
    EXPECT_EQ(d.GetDay(), 15);
    EXPECT_EQ(d.GetHour(), 7);
    EXPECT_EQ(d.GetMinute(), 8);
    EXPECT_EQ(d.GetSecond(), 9);
    EXPECT_EQ(d.GetWeekday(), 3);
    EXPECT_EQ(d.GetHundredths(), 98);
    EXPECT_EQ(d.GetTimeBase(), TIMEBASE_GPS);
    const DateTimeC def;
    EXPECT_EQ(def.GetYear(), 0);
    EXPECT_EQ(def.GetTimeBase(), TIMEBASE_LOCAL);
}

}  // namespace
