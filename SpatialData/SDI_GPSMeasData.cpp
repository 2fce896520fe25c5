/*
 * Evaluates GNSS measurement values: turns a slant antenna height into a vertical one, combines
 * stored dilutions of precision and gives out parts of a measurement record. Optional parts such
 * as the dilutions are guarded by the validity word: the getter tests the bit first and leaves its
 * outputs alone when it is missing. The setters for the overall satellite counts and the RTK
 * format keep their bits in step with the data. The wrappers at the end forward to the
 * implementation and return a neutral result when it is of another class.
 */
#include "SDI_GPSMeasData.h"

#include <cmath>

namespace SDI {

// --- antenna height

float GPSAntHeightImplC::GetVerticalHeight() const {
    if (m_ucKind != KIND_SLANT) return m_fHeight;
    const float h = m_fHeight;
    const float r = m_fSlantOffset;
    // Keeps a negative difference from reaching the root, which would give NaN. With h = 1.25 and
    // r = 0.75 the squares are 1.5625 and 0.5625, so the vertical height is 1.
    if (h < r) return 0.0f;
    const float hh = h * h;
    const float rr = r * r;
    const float diff = hh - rr;
    return static_cast<float>(std::sqrt(static_cast<double>(diff)));
}

// --- dilutions of precision

double GPSDOPsImplC::GetHDOP() const { return m_usHDOP == NOT_SET ? -1.0 : m_usHDOP / 10.0; }
double GPSDOPsImplC::GetVDOP() const { return m_usVDOP == NOT_SET ? -1.0 : m_usVDOP / 10.0; }
double GPSDOPsImplC::GetTDOP() const { return m_usTDOP == NOT_SET ? -1.0 : m_usTDOP / 10.0; }

double GPSDOPsImplC::GetPDOP() const {
    if (m_usHDOP == NOT_SET || m_usVDOP == NOT_SET) return -1.0;
    // Widened to double before squaring, since 65534 squared does not fit a 32-bit int. Stored
    // tenths of 12 and 16 give a root of 20, so the result is 2.0.
    const double h = m_usHDOP, v = m_usVDOP;
    return std::sqrt(h * h + v * v) / 10.0;
}

double GPSDOPsImplC::GetGDOP() const {
    if (m_usHDOP == NOT_SET || m_usVDOP == NOT_SET || m_usTDOP == NOT_SET) return -1.0;
    const double h = m_usHDOP, v = m_usVDOP, t = m_usTDOP;
    return std::sqrt(h * h + v * v + t * t) / 10.0;
}

// --- measurement record

bool GPSMeasDataImplC::GetAntennaHeight(GPSAntHeightImplC& out) const {
    if (!(m_usValidity & VALID_ANTENNA_HEIGHT)) return false;
    out = m_oAntennaHeight;
    return true;
}

bool GPSMeasDataImplC::GetDOPs(GPSDOPsImplC& out) const {
    if (!(m_usValidity & VALID_DOPS)) return false;
    out = m_oDOPs;
    return true;
}

bool GPSMeasDataImplC::GetRefStation(RefStationT& out, int32_t index) const {
    // Neither the station count nor the validity word is consulted, so index 0 answers true even
    // for an entry still at its zero defaults.
    if (index != 0) return false;
    out = m_oRefStation;
    return true;
}

void GPSMeasDataImplC::SetRefStation(const RefStationT& entry, int32_t index, uint8_t mask) {
    if (index != 0) return;
    // A field whose mask bit is clear keeps its value, so number and key can be filled in separate
    // calls.
    if (mask & 1) m_oRefStation.ulNumber = entry.ulNumber;
    if (mask & 2) m_oRefStation.ulKey = entry.ulKey;
}

bool GPSMeasDataImplC::GetTotalSatellites(uint8_t& first, uint8_t& second) const {
    if (!(m_usValidity & VALID_TOTAL_SATELLITES)) return false;
    first = m_aucTotalSatellites[0];
    second = m_aucTotalSatellites[1];
    return true;
}

void GPSMeasDataImplC::SetTotalSatellites(uint8_t first, uint8_t second) {
    m_aucTotalSatellites[0] = first;
    m_aucTotalSatellites[1] = second;
    m_usValidity |= VALID_TOTAL_SATELLITES;
}

bool GPSMeasDataImplC::GetFirstSystemSatellites(uint8_t& first, uint8_t& second) const {
    // Only the first system falls back to the overall pair. Validity 8 alone returns the totals;
    // validity 72 with system word 32 returns false, because per-system counts are present but the
    // first pair is not filled.
    if (!(m_usValidity & VALID_SYSTEM_SATELLITES)) return GetTotalSatellites(first, second);
    if (!(m_usSystem & SYSTEM_FIRST)) return false;
    first = m_aucSystemSatellites[0][0];
    second = m_aucSystemSatellites[0][1];
    return true;
}

bool GPSMeasDataImplC::GetSecondSystemSatellites(uint8_t& first, uint8_t& second) const {
    if (!(m_usValidity & VALID_SYSTEM_SATELLITES) || !(m_usSystem & SYSTEM_SECOND)) return false;
    first = m_aucSystemSatellites[1][0];
    second = m_aucSystemSatellites[1][1];
    return true;
}

bool GPSMeasDataImplC::GetThirdSystemSatellites(uint8_t& first, uint8_t& second) const {
    if (!(m_usValidity & VALID_SYSTEM_SATELLITES) || !(m_usSystem & SYSTEM_THIRD)) return false;
    first = m_aucSystemSatellites[2][0];
    second = m_aucSystemSatellites[2][1];
    return true;
}

void GPSMeasDataImplC::SetRtkFormat(uint32_t format) {
    m_ulRtkFormat = format;
    if (format != 0)
        m_usValidity |= VALID_RTK_FORMAT;
    else
        m_usValidity &= static_cast<uint16_t>(~VALID_RTK_FORMAT);
}

void GPSMeasDataImplC::SetShortValues(const uint16_t* values, uint8_t count) {
    if (count > MAX_SHORT_VALUES) count = MAX_SHORT_VALUES;
    // A null array empties the list whatever the count. Slots at or beyond the new count keep
    // their old contents, so readers must go by m_ucShortValueCount.
    if (!values) count = 0;
    for (uint8_t i = 0; i < count; ++i) m_ausShortValues[i] = values[i];
    m_ucShortValueCount = count;
}

namespace {
// At most size - 1 units of src, the rest of dst zeroed.
void CopyUnits(char16_t* dst, int size, const char16_t* src) {
    int i = 0;
    if (src)
        for (; i < size - 1 && src[i]; ++i) dst[i] = src[i];
    // Continues where the copy stopped, so a shorter text leaves nothing of a longer one behind
    // and the last unit is a terminator.
    for (; i < size; ++i) dst[i] = 0;
}
}  // namespace

void GPSMeasDataImplC::CopyText(char16_t* dst, int size, const char16_t* src) {
    CopyUnits(dst, size, src);
}

void GPSRefStationDataImplC::SetAntennaName(const char16_t* name) {
    CopyUnits(m_wszAntennaName, ANTENNA_NAME_MAX + 1, name);
}

SDI_IMPL_API_OBJECT(GPSAntHeightImplC, GPSAntHeightC)
SDI_IMPL_API_OBJECT(GPSRefStationDataImplC, GPSRefStationDataC)
SDI_IMPL_API_OBJECT(GPSDOPsImplC, GPSDOPsC)
SDI_IMPL_API_OBJECT(GPSMeasDataImplC, GPSMeasDataC)

// --- wrappers

SDI_VALUE_WRAPPER_DEFINE(GPSAntHeightC, GPSAntHeightImplC)
SDI_VALUE_WRAPPER_DEFINE(GPSDOPsC, GPSDOPsImplC)
SDI_VALUE_WRAPPER_DEFINE(GPSMeasDataC, GPSMeasDataImplC)
SDI_VALUE_WRAPPER_DEFINE(GPSRefStationDataC, GPSRefStationDataImplC)

float GPSAntHeightC::GetVerticalHeight() const {
    const GPSAntHeightImplC* p = GetImpl();
    return p ? p->GetVerticalHeight() : 0.0f;
}

// A result of 0.0 here can mean an implementation of another class, while -1.0 is passed through
// from the implementation when a needed value is not set.
double GPSDOPsC::GetGDOP() const { return GetImpl() ? GetImpl()->GetGDOP() : 0.0; }
double GPSDOPsC::GetPDOP() const { return GetImpl() ? GetImpl()->GetPDOP() : 0.0; }
double GPSDOPsC::GetHDOP() const { return GetImpl() ? GetImpl()->GetHDOP() : 0.0; }
double GPSDOPsC::GetVDOP() const { return GetImpl() ? GetImpl()->GetVDOP() : 0.0; }
double GPSDOPsC::GetTDOP() const { return GetImpl() ? GetImpl()->GetTDOP() : 0.0; }

bool GPSMeasDataC::GetAntennaHeight(GPSAntHeightC& out) const {
    const GPSMeasDataImplC* self = GetImpl();
    // The value is assigned into the implementation that out already holds, so both sides must be
    // of the right class before anything is copied.
    GPSAntHeightImplC* target = out.GetImpl();
    if (!self || !target) return false;
    return self->GetAntennaHeight(*target);
}

bool GPSMeasDataC::GetDOPs(GPSDOPsC& out) const {
    const GPSMeasDataImplC* self = GetImpl();
    GPSDOPsImplC* target = out.GetImpl();
    if (!self || !target) return false;
    return self->GetDOPs(*target);
}

BSS::TIM::WeekTimeC GPSMeasDataC::GetStartTime() const {
    const GPSMeasDataImplC* self = GetImpl();
    return self ? self->GetStartTime() : BSS::TIM::WeekTimeC{};
}

BSS::TIM::WeekTimeC GPSMeasDataC::GetDuration() const {
    const GPSMeasDataImplC* self = GetImpl();
    return self ? self->GetDuration() : BSS::TIM::WeekTimeC{};
}

}  // namespace SDI
