// The all-objects iterator: everything one application run produced (measurements, point
// results, free codes, feature results) in one time-ordered walk, with the total-station
// context (instrument info, set-up, calibration, correction) reported in front of the
// measurements each time it changes.
#pragma once

#include <cstdint>
#include <memory>

#include "ODM_Applications.h"
#include "ODM_ErrorSources.h"
#include "ODM_Iterator.h"
#include "ODM_d_Extent_EXP.h"

namespace ODM {

class AllIteratorC : public d_Iterator_Ref_BaseC {
public:
    enum KindT : uint32_t {
        KIND_NONE = 0,
        KIND_INSTRUMENT_INFO,
        KIND_SETUP,
        KIND_CALIBRATION,
        KIND_CORRECTION,
        KIND_MEASUREMENT,
        KIND_POINT_RESULT,
        KIND_FREE_CODE,
        KIND_FEATURE_RESULT,
    };
    // The mask bit that hides a kind.
    static constexpr uint32_t maskOf(uint32_t kind) { return 1u << (kind - 1); }

    AllIteratorC() = default;
    // Clone the member iterators (20003 for an unfilled one) and copy the extents.
    AllIteratorC(const AllIteratorC& o);
    AllIteratorC& operator=(const AllIteratorC& o);
    using d_Iterator_Ref_BaseC::operator=;
    ~AllIteratorC() override = default;

    API::BaseC* GetApiObject() override { return getOrCreateWrapper(this, WrapperKindT::CORE, WRAP_ALL_ITERATOR); }

    // 20033 for 0; returns the iterator to the prepared state.
    void setDatabase(uint32_t databaseId);
    void setApplication(const d_RefC<ApplicationC>& a) { m_oApplication = a; }
    d_RefC<ApplicationC> getApplication() const { return m_oApplication; }
    void setKindMask(uint32_t set, uint32_t clear) { m_ulMask = (m_ulMask | set) & ~clear; }
    uint32_t getKindMask() const { return m_ulMask; }
    // Builds the four streams and positions on the first element; 20014 without an application.
    void start(StorageHookI* hook = nullptr);

    void reset(int32_t position = 0) override;
    bool not_done() override { return m_ulKind != KIND_NONE; }
    void advance() override;  // 20010 at the end or before start
    void stepBack() override;  // 20001

    uint32_t getKind() const { return m_ulKind; }
    // 20010 when not positioned.
    d_RefC<InstrumentInfoC> getInstrumentInfo() const { return positioned(m_oInstrumentInfo); }
    d_RefC<OTSInstrumentSetupC> getOTSInstrumentSetup() const { return positioned(m_oSetup); }
    d_RefC<OTSCalibrationC> getOTSCalibration() const { return positioned(m_oCalibration); }
    d_RefC<OTSCorrectionC> getOTSCorrection() const { return positioned(m_oCorrection); }
    d_RefC<OTSMeasurementC> getOTSMeasurement() const { return positioned(m_oMeasurements.current); }
    d_RefC<PointResultC> getPointResult() const { return positioned(m_oPointResults.current); }
    d_RefC<FreeCodeC> getFreeCode() const { return positioned(m_oFreeCodes.current); }
    d_RefC<FeatureResultC> getFeatureResult() const { return positioned(m_oFeatureResults.current); }

private:
    // One time-ordered stream of one class.
    template <class T>
    struct StreamT {
        d_RefC<T> current;
        std::unique_ptr<d_ExtentC<T>> extent;
        d_IteratorC<d_RefC<T>> iterator;
        double head = -1.0;
        bool hasHead = false;  // apart from the time: a head may have a negative time

        StreamT() = default;
        StreamT(const StreamT& o);
        StreamT& operator=(const StreamT& o);
        // Takes the iterator's element as the head, or leaves the stream without one.
        void readHead(bool hidden);
    };

    template <class R>
    R positioned(const R& r) const {
        if (!m_ucPositioned) ODM_RAISE_FROM(ALL_ITERATOR, 20010, "");
        return r;
    }
    bool hidden(uint32_t kind) const { return (m_ulMask & maskOf(kind)) != 0; }
    void destroyExtents();
    void readHeads();
    // Runs the steps from the present state up to the next reporting state or the end.
    void run();
    uint32_t earliestHead() const;

    uint32_t m_ulDatabaseId = 0;
    uint8_t m_ucPositioned = 0;
    uint32_t m_ulMask = 0;
    uint32_t m_ulKind = KIND_NONE;
    uint32_t m_ulState = 0;
    d_RefC<ApplicationC> m_oApplication;
    d_RefC<InstrumentInfoC> m_oInstrumentInfo;
    d_RefC<OTSInstrumentSetupC> m_oSetup;
    d_RefC<OTSCalibrationC> m_oCalibration;
    d_RefC<OTSCorrectionC> m_oCorrection;
    StreamT<OTSMeasurementC> m_oMeasurements;
    StreamT<PointResultC> m_oPointResults;
    StreamT<FreeCodeC> m_oFreeCodes;
    StreamT<FeatureResultC> m_oFeatureResults;
};

}  // namespace ODM
