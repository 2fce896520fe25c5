/*
 * Fills one record block for a GNSS rover point and the reference station it was measured from.
 * fill writes the rover's positions, observation data, code and quality first and then
 * fillReference, which reads the rover's variables back through isValid and get to form the
 * differences. Both ends share the template fillEnd, and the two structs of variable numbers tell
 * it where to write. Each coordinate conversion has its own try block, so a refused one is noted
 * and the others still run.
 */
#include "TBX_GPSBaselinesData.h"

#include "TBX_StoreDamage.h"

#include <cmath>

#include "Bss_Err/BSS_ERR_Assert.h"
#include "Bss_Tim/BSS_TIM_Time.h"
#include "MAT_GeoHelper.h"
#include "ODM_DbCollections.h"
#include "ODM_DbEntities.h"
#include "SDI_GPSMeasData.h"
#include "TBX_FormatterSupport.h"
#include "TBX_RefusedValues.h"
#include "UnitConv.h"
#include "conversion/CVT_Converter.h"
#include "conversion/CVT_Error.h"
#include "transformations/CVT_TransformationSet.h"

namespace TBX {
namespace {

// Bit 0 of the integer attribute marks a deleted point. The reference is dereferenced here, so
// callers test is_null first.
bool IsDeleted(const ODM::DbTechnicalPointRefC& point) { return (point->getIntAttr() & 1u) != 0; }

// The variables of one end of a baseline: grid, heights, local Cartesian, local geodetic with
// its splits, WGS84 geodetic with its splits and letters, WGS84 Cartesian, undulation.
struct ReferenceEndT {
    static constexpr uint32_t gridX = 304, gridY = 302, gridNegY = 1621, ortho = 306, ellip = 310;
    static constexpr uint32_t lcX = 380, lcY = 382, lcZ = 384;
    static constexpr uint32_t lgLat = 346, lgLon = 348;
    static constexpr uint32_t lgLatSD = 354, lgLatM = 358, lgLatS = 362, lgLatMS = 366, lgLatD = 350;
    static constexpr uint32_t lgLonSD = 356, lgLonM = 360, lgLonS = 364, lgLonMS = 368, lgLonD = 352;
    static constexpr uint32_t wLat = 316, wLon = 318, wH = 308;
    static constexpr uint32_t wLatSD = 326, wLatM = 330, wLatS = 336, wLatMS = 340, wLatD = 320, wNS = 370;
    static constexpr uint32_t wLonSD = 328, wLonM = 334, wLonS = 338, wLonMS = 344, wLonD = 324, wEW = 372;
    static constexpr uint32_t wcX = 374, wcY = 376, wcZ = 378;
    static constexpr uint32_t undulation = 314;
};
// Must have the same member names as ReferenceEndT, because fillEnd is compiled for both. The
// numbers can't be derived by adding one to the reference's: wLat goes from 316 to 317, but ellip
// from 310 to 313 and wLatM from 330 to 333.
struct RoverEndT {
    static constexpr uint32_t gridX = 305, gridY = 303, gridNegY = 1622, ortho = 307, ellip = 313;
    static constexpr uint32_t lcX = 381, lcY = 383, lcZ = 385;
    static constexpr uint32_t lgLat = 347, lgLon = 349;
    static constexpr uint32_t lgLatSD = 355, lgLatM = 359, lgLatS = 363, lgLatMS = 367, lgLatD = 351;
    static constexpr uint32_t lgLonSD = 357, lgLonM = 361, lgLonS = 365, lgLonMS = 369, lgLonD = 353;
    static constexpr uint32_t wLat = 317, wLon = 319, wH = 309;
    static constexpr uint32_t wLatSD = 327, wLatM = 333, wLatS = 337, wLatMS = 343, wLatD = 323, wNS = 371;
    static constexpr uint32_t wLonSD = 329, wLonM = 335, wLonS = 339, wLonMS = 345, wLonD = 325, wEW = 373;
    static constexpr uint32_t wcX = 375, wcY = 377, wcZ = 379;
    static constexpr uint32_t undulation = 315;
};

// What X, Y and Z mean depends on the system of the position: after a geodetic conversion X is the
// latitude, Y the longitude and Z the height.
double X(const SDI::PositionC& p) { return p.GetCoordinatePoint().GetX(); }
double Y(const SDI::PositionC& p) { return p.GetCoordinatePoint().GetY(); }
double Z(const SDI::PositionC& p) { return p.GetCoordinatePoint().GetZ(); }
// fillEnd sends a Z of kind 2 to ortho and of kind 1 to ellip; with another kind it writes
// neither.
uint32_t HeightKind(const SDI::PositionC& p) { return static_cast<uint32_t>(p.GetCRS().GetHeightKind()); }

// A GNSS time (week, milliseconds) as a Modified Julian Date in local time; the assertion
// names what failed. Its rounded second count, 0 for a time of 0 or less.
struct LocalTimeT {
    double mjd = 0.0;
    double seconds = 0.0;
    double rounded = 0.0;
};
// The flag start only selects the assertion text; the conversion is the same for both times.
LocalTimeT ToLocal(const BSS::TIM::WeekTimeC& time, bool start) {
    BSS::TIM::MjdC mjd(time);
    const bool converted = mjd.toTimeBase(BSS::TIM::TIMEBASE_LOCAL);
    if (start) {
        BSS_ASSERT(converted && "oMjdStart.toTimeBase(BSS::TIM::TIMEBASE_LOCAL)");
    } else {
        BSS_ASSERT(converted && "oMjdEnd.toTimeBase(BSS::TIM::TIMEBASE_LOCAL)");
    }
    LocalTimeT t;
    t.mjd = mjd.GetMjd();
    // Written as a negation so that NaN leaves here too. seconds and rounded then stay 0, which
    // fillObservation takes as "no time".
    if (!(t.mjd > 0.0)) return t;
    t.seconds = t.mjd * 86400.0;
    // Halves round up: 100.5 gives 101 and 100.4 gives 100.
    t.rounded = std::floor(t.seconds) + (std::fmod(t.seconds, 1.0) >= 0.5 ? 1.0 : 0.0);
    return t;
}

// The split of a local time: the date and time rounded to the whole second; the seconds
// keep the exact value relative to that rounding (12:30:59.6 gives minute 31, second -0.4).
template <uint32_t Day, uint32_t Year, uint32_t Month, uint32_t ShortYear, uint32_t Hour, uint32_t Minute,
          uint32_t Second>
void PutTime(BasisDataC& block, const LocalTimeT& t) {
    if (!(t.mjd > 0.0)) return;
    // The year starts at -1 so that a split which sets no year is recognised below and writes
    // nothing.
    int32_t year = -1, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    UTL::DoubleToDateTime(t.mjd, year, month, day, hour, minute, second);
    if (year < 0) return;
    // The template takes Day before Year, and ShortYear between Month and Hour. In the list
    // starting at 1705 the day is therefore 1705, the year 1706, the month 1707 and the short year
    // 1708.
    block.put<Year>(static_cast<uint32_t>(year));
    block.put<Month>(static_cast<uint32_t>(month));
    block.put<Day>(static_cast<uint32_t>(day));
    block.put<Hour>(static_cast<uint32_t>(hour));
    block.put<Minute>(static_cast<uint32_t>(minute));
    // Adds back what rounding removed: for a time ending in 10.3 s the split gives 10 and the
    // difference is 0.3. Both roundings must agree, or the value is a whole second off.
    block.put<Second>(second + t.seconds - t.rounded);
    // A plain number without a leading zero: 2005 gives 5.
    block.put<ShortYear>(static_cast<uint32_t>(year % 100));
}

}  // namespace

void GPSBaselinesDataC::fill(const ODM::DbTechnicalPointRefC& rover) {
    // Has to come before the first put, because later steps decide by isValid what they may use.
    clearFlags();
    fillRecordNumber();
    if (rover.is_null() || IsDeleted(rover)) return;
    ODM::DbTechnicalPointC* r = rover.operator->();
    m_dTime = r->getDoubleAttr();
    fillRecordDate(m_dTime);
    fillRoverEnd(rover);
    fillGnssRtkInfo(rover);
    // Observation data is only read for a point that has a generic result.
    if (r->peekGenericResult()) fillObservation(rover);
    fillPointAnnotations(rover);
    fillLineworkFlag(rover);
    const ODM::DbAbstractPointRefC abstract = r->getAbstractPoint();
    if (!abstract.is_null()) {
        putText<301>(std::u16string_view(abstract->getPointId()));
        const ODM::DbCodeInstanceRefC code = detail::firstCodeInstance(*abstract->GetImpl());
        // The attributes need only the code instance, whereas the texts also need its descriptor,
        // so a code without a descriptor still gets its attributes.
        if (!code.is_null()) {
            fillCodeAttributes(code);
            const ODM::DbCodeDescriptorRefC descriptor = code->getCodeDescriptor();
            if (!descriptor.is_null()) fillCodeTexts(descriptor->getCodeGroup(), descriptor);
        }
    }
    fillRoverQuality(rover);
    // Must follow fillRoverEnd: the differences use the rover variables written there.
    fillReference(rover);
    // Reached only after the rover passed the check at the top, so a null or deleted one doesn't
    // touch the counter.
    writeBlockCounter();
}

// Coordinate quality and position type are written for the rover only; fillReferenceEnd writes
// positions alone.
void GPSBaselinesDataC::fillRoverEnd(const ODM::DbTechnicalPointRefC& point) {
    if (point.is_null()) return;
    fillCoordinateQuality(point->getPosition());
    fillPositionType(point);
    fillEnd<RoverEndT>(point);
}

// Tests for null but not for deletion, which fillReference has already ruled out when it calls
// this.
void GPSBaselinesDataC::fillReferenceEnd(const ODM::DbTechnicalPointRefC& point) {
    if (point.is_null()) return;
    fillEnd<ReferenceEndT>(point);
}

// The five position writers of one end, each converting a copy of the stored position; the
// local Cartesian one not for systems of kind 1 or 9, the local geodetic one not for 3 or 4.
template <class E>
void GPSBaselinesDataC::fillEnd(const ODM::DbTechnicalPointRefC& point) {
    // Without a coordinate system this end gets no position variables at all. fillReference still
    // computes distances then, since those use the stored positions.
    const CVT::TransformationSetC* system = getJob();
    if (!system) return;
    // Every conversion below starts from this position and not from the previous result, so a
    // failed one can't spoil the next.
    const SDI::PositionC stored = point->getPosition();
    CVT::ConverterC& converter = getConverter();
    const uint32_t kind = system->GetKind();
    // Called for the grid result and again for the local geodetic one. Together they can supply
    // both height kinds, which the undulation at the end needs.
    auto heights = [&](const SDI::PositionC& p) {
        if (HeightKind(p) == 2) put<E::ortho>(Z(p));
        else if (HeightKind(p) == 1) put<E::ellip>(Z(p));
    };
    // The conversion comes before the puts, so if it throws, none of the group is written. Only
    // CVT::ErrorC is caught; other exceptions leave the method.
    try {
        SDI::PositionC g;
        converter.ConvertToLocalGrid(stored, &g);
        put<E::gridX>(X(g));
        put<E::gridY>(Y(g));
        put<E::gridNegY>(-1.0 * Y(g));
        heights(g);
    } catch (const CVT::ErrorC& e) {
        NoteRefusedValue(e, X(stored), Y(stored), Z(stored));
    }
    if (kind != 1 && kind != 9) {
        try {
            SDI::PositionC c;
            converter.ConvertToLocalCartesian(stored, &c);
            put<E::lcX>(X(c));
            put<E::lcY>(Y(c));
            put<E::lcZ>(Z(c));
        } catch (const CVT::ErrorC& e) {
            NoteRefusedValue(e, X(stored), Y(stored), Z(stored));
        }
    }
    // For kinds 3 and 4 the heights can come from the grid result alone.
    if (kind != 3 && kind != 4) {
        try {
            SDI::PositionC l;
            converter.ConvertToLocalGeodetic(stored, &l);
            put<E::lgLat>(X(l));
            put<E::lgLon>(Y(l));
            heights(l);
            detail::putDms<E::lgLatSD, E::lgLatM, E::lgLatS, E::lgLatMS, E::lgLatD>(*this, X(l));
            detail::putDms<E::lgLonSD, E::lgLonM, E::lgLonS, E::lgLonMS, E::lgLonD>(*this, Y(l));
        } catch (const CVT::ErrorC& e) {
            NoteRefusedValue(e, X(stored), Y(stored), Z(stored));
        }
    }
    try {
        SDI::PositionC w;
        converter.ConvertToWgs84Geodetic(stored, &w);
        put<E::wLat>(X(w));
        put<E::wLon>(Y(w));
        put<E::wH>(Z(w));
        const int32_t north = detail::putDms<E::wLatSD, E::wLatM, E::wLatS, E::wLatMS, E::wLatD>(*this, X(w));
        // Only a putDms result above 0 gives N; 0 or a negative one gives S. The E and W letters
        // follow the same rule.
        putText<E::wNS>(std::string_view(north > 0 ? "N" : "S"));
        const int32_t east = detail::putDms<E::wLonSD, E::wLonM, E::wLonS, E::wLonMS, E::wLonD>(*this, Y(w));
        putText<E::wEW>(std::string_view(east > 0 ? "E" : "W"));
    } catch (const CVT::ErrorC& e) {
        NoteRefusedValue(e, X(stored), Y(stored), Z(stored));
    }
    try {
        SDI::PositionC c;
        converter.ConvertToWgs84Cartesian(stored, &c);
        put<E::wcX>(X(c));
        put<E::wcY>(Y(c));
        put<E::wcZ>(Z(c));
    } catch (const CVT::ErrorC& e) {
        NoteRefusedValue(e, X(stored), Y(stored), Z(stored));
    }
    // Ellipsoidal minus orthometric height: 450.0 and 402.5 give 47.5. With only one height kind
    // available the undulation is not written.
    if (isValid<E::ortho>() && isValid<E::ellip>()) put<E::undulation>(get<E::ellip>() - get<E::ortho>());
}

// Antenna height, DOPs, start and end of the observation and its duration; any failure of
// the GNSS data ends only this group.
void GPSBaselinesDataC::fillObservation(const ODM::DbTechnicalPointRefC& rover) {
    // Values put before a failure stay: if the times fail, the antenna height and DOPs are already
    // written.
    try {
        SDI::GPSMeasDataC data;
        if (!rover->getGPSMeasData(&data)) return;
        SDI::GPSAntHeightC antenna;
        if (data.GetAntennaHeight(antenna)) {
            float height = 0.0f;
            uint8_t kind = 0;
            antenna.GetImpl()->GetHeight(height, kind);
            put<747>(static_cast<double>(height));
        }
        SDI::GPSDOPsC dops;
        if (data.GetDOPs(dops)) {
            put<429>(dops.GetGDOP());
            put<431>(dops.GetHDOP());
            put<430>(dops.GetPDOP());
            put<433>(dops.GetTDOP());
            put<432>(dops.GetVDOP());
        }
        const BSS::TIM::WeekTimeC startWeek = data.GetStartTime();
        const LocalTimeT start = ToLocal(startWeek, true);
        PutTime<1705, 1706, 1707, 1708, 1709, 1710, 1711>(*this, start);
        // The duration is added to the GNSS start time, and the sum is then converted to local
        // time on its own.
        BSS::TIM::WeekTimeC endWeek = startWeek;
        endWeek += data.GetDuration();
        const LocalTimeT end = ToLocal(endWeek, false);
        PutTime<1712, 1713, 1714, 1715, 1716, 1717, 1718>(*this, end);
        // The duration is the difference of the rounded times, so it agrees with the whole-second
        // date splits: 100.4 and 160.6 round to 100 and 161 and give 61, although the exact
        // difference is 60.2.
        if (start.rounded != 0.0 && end.rounded != 0.0)
            putText<757>(detail::format33("%d", static_cast<int32_t>(end.rounded - start.rounded)).view());
    } catch (...) {
        passStoreDamageOn();
    }
}

// The rover's coordinate quality (405, 827, 392 in every case) and, with a coordinate
// system, the Q matrices of its WGS84 geodetic and Cartesian positions.
void GPSBaselinesDataC::fillRoverQuality(const ODM::DbTechnicalPointRefC& rover) {
    const SDI::PositionC position = rover->getPosition();
    float cq = 0.0f;
    if (!position.CalculateCQ(3, cq)) {
        BSS_ASSERT(false && "oPosition.CalculateCQ( 3, f_CQ )");
        // A failed calculation may have changed cq, so it is reset; 405 and 827 are then written
        // as 0 instead of being left out.
        cq = 0.0f;
    }
    // 405 takes the magnitude and 827 keeps the sign: -0.012 gives 0.012 and -0.012.
    put<405>(static_cast<double>(std::fabs(cq)));
    put<827>(static_cast<double>(cq));
    put<392>(static_cast<double>(position.GetCoordinateQuality().GetScaleFactor()));
    if (!getJob()) return;
    CVT::ConverterC& converter = getConverter();
    try {
        SDI::PositionC g;
        converter.ConvertToWgs84Geodetic(position, &g);
        // Taken from the converted position, so the matrix belongs to the WGS84 geodetic system.
        // The six values are the diagonal and the upper triangle.
        const SDI::QMatrixC q = g.GetCoordinateQuality().GetQMatrix();
        put<399>(static_cast<double>(q.GetQxx()));
        put<400>(static_cast<double>(q.GetQxy()));
        put<401>(static_cast<double>(q.GetQxz()));
        put<402>(static_cast<double>(q.GetQyy()));
        put<403>(static_cast<double>(q.GetQyz()));
        put<404>(static_cast<double>(q.GetQzz()));
    } catch (const CVT::ErrorC& e) {
        NoteRefusedValue(e, X(position), Y(position), Z(position));
    }
    // A separate try, so that the Cartesian matrix is still written when the geodetic conversion
    // was refused.
    try {
        SDI::PositionC c;
        converter.ConvertToWgs84Cartesian(position, &c);
        const SDI::QMatrixC q = c.GetCoordinateQuality().GetQMatrix();
        put<393>(static_cast<double>(q.GetQxx()));
        put<394>(static_cast<double>(q.GetQxy()));
        put<395>(static_cast<double>(q.GetQxz()));
        put<396>(static_cast<double>(q.GetQyy()));
        put<397>(static_cast<double>(q.GetQyz()));
        put<398>(static_cast<double>(q.GetQzz()));
    } catch (const CVT::ErrorC& e) {
        NoteRefusedValue(e, X(position), Y(position), Z(position));
    }
}

// The reference station named by the rover's GNSS data: its antenna height, its technical
// point's positions, the baseline differences, distances and azimuth.
void GPSBaselinesDataC::fillReference(const ODM::DbTechnicalPointRefC& rover) {
    SDI::GPSMeasDataC data;
    try {
        const bool read = rover->getGPSMeasData(&data);
        BSS_ASSERT(read && "refTProv->GetGPSMeasData(&oMeasData)");
        if (!read) return;
    } catch (...) {
        passStoreDamageOn();
        return;
    }
    // A raw pointer obtained from data, which therefore has to stay alive while g is in use.
    const SDI::GPSMeasDataImplC* g = data.GetImpl();
    if (!g || g->GetRefStationCount() == 0) return;
    SDI::GPSMeasDataImplC::RefStationT entry;
    // Only the first station entry is used, even when there are more. A key of 0 counts as no
    // station.
    if (!g->GetRefStation(entry, 0) || entry.ulKey == 0) return;
    ODM::DbDatabaseC* database = getDatabase();
    if (!database) return;
    const ODM::DbGpsReferenceStationRefC station = ODM::DbGpsReferenceStationExtentC(*database, true).at(entry.ulKey);
    // The key may lead to no usable object, so both tests come before the dereference.
    if (station.is_null() || !station.isResolvable()) return;
    ODM::DbGpsReferenceStationC* s = station.operator->();
    // Written before the technical point is tested, so the antenna height survives when that point
    // is null or deleted.
    put<746>(static_cast<double>(s->getAntennaHeight()));
    const ODM::DbTechnicalPointRefC reference = s->getTechnicalPoint();
    if (reference.is_null() || IsDeleted(reference)) return;
    const ODM::DbAbstractPointRefC abstract = reference->getAbstractPoint();
    if (!abstract.is_null()) putText<300>(std::u16string_view(abstract->getPointId()));
    // Writes the reference variables (316, 318, 308, 374, 376, 378) that the differences below
    // subtract.
    fillReferenceEnd(reference);

    // The variable number is a template argument, so each call passes its own small put. The get
    // calls are evaluated even for invalid variables; only the writing depends on valid.
    auto difference = [&](auto put, bool valid, double a, double b) {
        if (valid) put(a - b);
    };
    // All differences are rover minus reference: heights of 120.5 and 100.0 give 20.5 in 391.
    difference([&](double v) { put<389>(v); }, isValid<317>() && isValid<316>(), get<317>(), get<316>());
    difference([&](double v) { put<390>(v); }, isValid<319>() && isValid<318>(), get<319>(), get<318>());
    difference([&](double v) { put<391>(v); }, isValid<309>() && isValid<308>(), get<309>(), get<308>());
    difference([&](double v) { put<386>(v); }, isValid<375>() && isValid<374>(), get<375>(), get<374>());
    difference([&](double v) { put<387>(v); }, isValid<377>() && isValid<376>(), get<377>(), get<376>());
    difference([&](double v) { put<388>(v); }, isValid<379>() && isValid<378>(), get<379>(), get<378>());

    // Distances and azimuth between the stored positions (not converted).
    try {
        double azimuth = 0, zenith = 0, slope = 0, horizontal = 0, heightDiff = 0;
        int32_t rc = MAT::GeoHelperC::ComputeInverse(azimuth, zenith, slope, horizontal, heightDiff,
                                                     rover->getPosition(), reference->getPosition(), 1, 0.0, 0.0, 1);
        // Only the return codes 10 and 11 are accepted. The slope has to be stored now, because
        // the next call reuses the same variables.
        if (rc == 10 || rc == 11) put<31>(slope);
        // The points are swapped here: the reference comes first, and the stored azimuth belongs
        // to that order.
        rc = MAT::GeoHelperC::ComputeInverse(azimuth, zenith, slope, horizontal, heightDiff, reference->getPosition(),
                                             rover->getPosition(), 2, 0.0, 0.0, 0);
        if (rc == 10 || rc == 11) {
            put<1527>(horizontal);
            put<1526>(azimuth);
        }
    } catch (const CVT::ErrorC& e) {
        // The error is noted with the rover's position, whichever of the two calls raised it.
        const SDI::PositionC at = rover->getPosition();
        NoteRefusedValue(e, X(at), Y(at), Z(at));
    }
}

}  // namespace TBX
