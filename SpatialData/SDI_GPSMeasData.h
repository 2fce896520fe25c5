// GNSS measurement values: the antenna height (vertical, or slant to the antenna's edge),
// the dilutions of precision (u16 tenths, 65535 not set) and the whole measurement record
// of a point, which embeds both. Both halves in SDI. The raw-record reader of the storage
// fills the record's members directly and sets the validity bits it documents; the getters
// answer only what the validity word says is present.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "Bss_Tim/BSS_TIM_Time.h"
#include "ODM_Position.h"
#include "SDI_WrapperSupport.h"

namespace SDI {

class GPSAntHeightImplC : public API::ImplObjectC {
public:
    enum : uint8_t { KIND_SLANT = 0, KIND_VERTICAL = 1 };

    GPSAntHeightImplC() = default;
    GPSAntHeightImplC(const GPSAntHeightImplC&) = default;
    GPSAntHeightImplC& operator=(const GPSAntHeightImplC&) = default;
    ~GPSAntHeightImplC() override = default;

    API::BaseC* GetApiObject() override;

    // Kind 0: measured along the slant to the antenna's edge; any other value: vertical.
    void SetHeight(float height, uint8_t kind) {
        m_fHeight = height;
        m_ucKind = kind;
    }
    void GetHeight(float& height, uint8_t& kind) const {
        height = m_fHeight;
        kind = m_ucKind;
    }
    // Horizontal distance from the slant measuring mark to the antenna axis.
    float GetSlantOffset() const { return m_fSlantOffset; }
    void SetSlantOffset(float v) { m_fSlantOffset = v; }
    // The vertical height; a slant height h with offset r gives sqrt(h*h - r*r), 0 when
    // h < r (squares and difference in float, the root in double, rounded to float).
    float GetVerticalHeight() const;

    float m_fHeight = 0.0f;
    uint8_t m_ucKind = KIND_VERTICAL;
    float m_fSlantOffset = 0.0f;
};

class GPSDOPsImplC : public API::ImplObjectC {
public:
    static constexpr uint16_t NOT_SET = 65535;

    GPSDOPsImplC() = default;
    GPSDOPsImplC(const GPSDOPsImplC&) = default;
    GPSDOPsImplC& operator=(const GPSDOPsImplC&) = default;
    ~GPSDOPsImplC() override = default;

    API::BaseC* GetApiObject() override;

    // Each -1.0 when a value it needs is not set.
    double GetGDOP() const;
    double GetPDOP() const;
    double GetHDOP() const;
    double GetVDOP() const;
    double GetTDOP() const;
    // Tenths.
    void SetHDOP(uint16_t v) { m_usHDOP = v; }
    void SetVDOP(uint16_t v) { m_usVDOP = v; }
    void SetTDOP(uint16_t v) { m_usTDOP = v; }

    uint16_t m_usHDOP = NOT_SET;
    uint16_t m_usVDOP = NOT_SET;
    uint16_t m_usTDOP = NOT_SET;
};

class GPSMeasDataImplC : public API::ImplObjectC {
public:
    // Bits of the validity word.
    enum : uint16_t {
        VALID_ANTENNA_HEIGHT = 2,
        VALID_DOPS = 4,
        VALID_TOTAL_SATELLITES = 8,
        VALID_VALUE_TRIPLE = 16,
        VALID_RECORD_VALUE = 32,
        VALID_SYSTEM_SATELLITES = 64,
        VALID_RTK_FORMAT = 128,
        VALID_VALUE_B = 256,
        VALID_VALUE_C = 512,
        VALID_NUMBER_LIST = 1024,
    };
    // Bits of the system word that say which per-system satellite pair is filled.
    enum : uint16_t {
        SYSTEM_FIRST = 16,
        SYSTEM_SECOND = 32,
        SYSTEM_THIRD = 64,
        SYSTEM_FOURTH = 128,
    };
    static constexpr int TEXT_SIZE = 80;        // units, terminator included
    static constexpr int SHORT_TEXT_SIZE = 30;  // units, terminator included
    static constexpr int MAX_SHORT_VALUES = 2;
    static constexpr int MAX_NUMBER_LIST = 31;

    // One reference-station entry: a 16-bit number of the record (widened) and the key of
    // the job's GNSS reference-station object.
    struct RefStationT {
        uint32_t ulNumber = 0;
        uint32_t ulKey = 0;
    };

    GPSMeasDataImplC() = default;
    GPSMeasDataImplC(const GPSMeasDataImplC&) = default;
    GPSMeasDataImplC& operator=(const GPSMeasDataImplC&) = default;
    ~GPSMeasDataImplC() override = default;

    API::BaseC* GetApiObject() override;

    // False (out unchanged) unless the validity word holds the bit.
    bool GetAntennaHeight(GPSAntHeightImplC& out) const;
    bool GetDOPs(GPSDOPsImplC& out) const;

    const BSS::TIM::WeekTimeC& GetStartTime() const { return m_oStartTime; }
    const BSS::TIM::WeekTimeC& GetDuration() const { return m_oDuration; }
    void SetStartTime(const BSS::TIM::WeekTimeC& t) { m_oStartTime = t; }
    void SetDuration(const BSS::TIM::WeekTimeC& t) { m_oDuration = t; }

    uint8_t GetRefStationCount() const { return m_ucRefStationCount; }
    void SetRefStationCount(uint8_t n) { m_ucRefStationCount = n; }
    // Only index 0 exists.
    bool GetRefStation(RefStationT& out, int32_t index) const;
    // Index 0 only: mask bit 1 writes the number, bit 2 the key.
    void SetRefStation(const RefStationT& entry, int32_t index, uint8_t mask);

    bool GetTotalSatellites(uint8_t& first, uint8_t& second) const;
    void SetTotalSatellites(uint8_t first, uint8_t second);
    // With per-system counts present: the first system's pair when filled; without them,
    // the overall counts when present.
    bool GetFirstSystemSatellites(uint8_t& first, uint8_t& second) const;
    bool GetSecondSystemSatellites(uint8_t& first, uint8_t& second) const;
    bool GetThirdSystemSatellites(uint8_t& first, uint8_t& second) const;

    // Sets the validity bit when the format is not 0, clears it when it is.
    void SetRtkFormat(uint32_t format);
    uint32_t GetRtkFormat() const { return m_ulRtkFormat; }
    // Stores min(count, 2) values.
    void SetShortValues(const uint16_t* values, uint8_t count);

    // Text setters for the reader: null gives empty; longer texts are cut to fit.
    void SetText1(const char16_t* text) { CopyText(m_wszText1, TEXT_SIZE, text); }
    void SetText2(const char16_t* text) { CopyText(m_wszText2, TEXT_SIZE, text); }
    void SetText3(const char16_t* text) { CopyText(m_wszText3, TEXT_SIZE, text); }
    void SetText4(const char16_t* text) { CopyText(m_wszText4, SHORT_TEXT_SIZE, text); }

    BSS::TIM::WeekTimeC m_oStartTime{};
    BSS::TIM::WeekTimeC m_oDuration{};
    uint8_t m_ucRefStationCount = 0;
    RefStationT m_oRefStation;
    uint16_t m_usValidity = 0;
    uint16_t m_usSystem = 0;
    GPSAntHeightImplC m_oAntennaHeight;
    uint8_t m_ucShortValueCount = 0;
    uint16_t m_ausShortValues[MAX_SHORT_VALUES] = {};
    GPSDOPsImplC m_oDOPs;
    uint16_t m_usRecordValue = 0;
    uint8_t m_aucTotalSatellites[2] = {};
    uint8_t m_aucSystemSatellites[4][2] = {};
    double m_adValueTriple[3] = {};
    uint32_t m_ulNetworkSolution = 0;  // not 0: network RTK solution
    uint32_t m_ulNetworkKind = 0;      // 0 single baseline, 1 VRS, 2 FKP, 3 nearest, 4, 5
    uint32_t m_ulRtkFormat = 0;
    char16_t m_wszText1[TEXT_SIZE] = {};
    char16_t m_wszText2[TEXT_SIZE] = {};
    uint32_t m_ulRecordNumber = 0;
    char16_t m_wszText3[TEXT_SIZE] = {};
    uint16_t m_usSecondFlag = 0;
    char16_t m_wszText4[SHORT_TEXT_SIZE] = {};
    uint8_t m_ucRecordByte = 0;
    uint32_t m_ulRecordWord = 0;
    uint16_t m_usValueB = 0;
    uint16_t m_usValueC = 0;
    uint16_t m_usNumberListHeader = 0;
    uint8_t m_ucNumberListCount = 0;
    uint16_t m_ausNumberList[MAX_NUMBER_LIST] = {};

private:
    static void CopyText(char16_t* dst, int size, const char16_t* src);
};

// The value a GNSS reference station of the job is exchanged through: a 16-bit kind, one
// byte, the reference system and coordinates of the station, its antenna height (height and
// kind byte), an antenna name of at most 30 code units and three further bytes. The station
// entity copies its attributes into and out of it field by field.
class GPSRefStationDataImplC : public API::ImplObjectC {
public:
    static constexpr int ANTENNA_NAME_MAX = 30;

    GPSRefStationDataImplC() = default;
    GPSRefStationDataImplC(const GPSRefStationDataImplC&) = default;
    GPSRefStationDataImplC& operator=(const GPSRefStationDataImplC&) = default;
    ~GPSRefStationDataImplC() override = default;

    API::BaseC* GetApiObject() override;

    // Copies at most 30 code units and terminates; null clears the name.
    void SetAntennaName(const char16_t* name);
    const char16_t* GetAntennaName() const { return m_wszAntennaName; }

    uint16_t m_usKind = 0;
    uint8_t m_ucValue = 0;
    ODM::CoordinateReferenceSystemC m_oCrs;
    ODM::CoordinatePointC m_oPoint;
    GPSAntHeightImplC m_oAntennaHeight;
    char16_t m_wszAntennaName[ANTENNA_NAME_MAX + 1] = {};
    uint8_t m_aucBytes[3] = {};
};

class GPSAntHeightC : public API::BaseC {
    SDI_VALUE_WRAPPER(GPSAntHeightC, GPSAntHeightImplC)
    // 0 when the implementation is of another class.
    float GetVerticalHeight() const;
};

class GPSDOPsC : public API::BaseC {
    SDI_VALUE_WRAPPER(GPSDOPsC, GPSDOPsImplC)
    // Each 0.0 when the implementation is of another class.
    double GetGDOP() const;
    double GetPDOP() const;
    double GetHDOP() const;
    double GetVDOP() const;
    double GetTDOP() const;
};

class GPSMeasDataC : public API::BaseC {
    SDI_VALUE_WRAPPER(GPSMeasDataC, GPSMeasDataImplC)
    // False, out unchanged, when either implementation is of another class or the record
    // lacks the value; else copies it into out.
    bool GetAntennaHeight(GPSAntHeightC& out) const;
    bool GetDOPs(GPSDOPsC& out) const;
    // A zero time when the implementation is of another class.
    BSS::TIM::WeekTimeC GetStartTime() const;
    BSS::TIM::WeekTimeC GetDuration() const;
};

class GPSRefStationDataC : public API::BaseC {
    SDI_VALUE_WRAPPER(GPSRefStationDataC, GPSRefStationDataImplC)
};

}  // namespace SDI
