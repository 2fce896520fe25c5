// The record iterator: walks the records of the open job that the format file asks for, in
// database order (sort mode 1: kind by kind) or merged by their time stamps (sort mode 2).
// Each step fills the data block of the record and reports its record type (0: nothing to
// print); the driver prints the format's block of that type.
//
// Guarantees: no record is held as an object (the lists keep {time, key} pairs or keys);
// every step writes, consumes or advances something, so a walk ends; a database error
// ends the walk and is kept as the last error (one in a section of start is kept too, and
// the start goes on with the next section); hidden technical points are written in no form.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ODM_DbCollections.h"
#include "ODM_DbError.h"
#include "ODM_DbRefs.h"
#include "ODM_StorageHook.h"
#include "TBX_RecordIteratorBase.h"
#include "TBX_RecordIteratorBlocks.h"
#include "TBX_RecordIteratorWalkers.h"

namespace TBX {

// A record's time stamp and object key; ordered by the time alone.
struct TimeSortEntryC {
    double time = 0.0;
    uint32_t key = 0;
    bool operator<(const TimeSortEntryC& o) const { return time < o.time; }
};

class PFIteratorC : public RecordWalkC {
public:
    // The kinds of the time-ordered merge in their priority order.
    enum KindT : uint32_t {
        kCamera1, kCamera3, kSet, kPair, kSetup, kCorrection, kCalibration, kFreeCode, kPoint,
        kLine, kArea, kMeasurement, kGnss, kSetupResult, kCheckRecorded, kImage, kKindCount
    };

    PFIteratorC();
    ~PFIteratorC() override;

    // The feature walks (the line and area walkers; tests put scripted ones in place).
    void setFeatureWalkers(std::unique_ptr<FeatureWalkI> line, std::unique_ptr<FeatureWalkI> area);
    // Told the record type and the key of every record a step fills (tests).
    using FillObserverT = std::function<void(uint32_t recordType, uint32_t key)>;
    void setFillObserver(FillObserverT observer) { m_fillObserver = std::move(observer); }

    void start(ODM::DbDatabaseC* database, uint32_t sortMode) override;
    void next() override;
    bool isValid() const override { return m_end == 0; }
    uint32_t getRecordType() const override { return m_recordType; }
    uint8_t isFirstVertex() const override { return m_firstVertex; }
    uint8_t hasPartBreak() const override { return m_partBreak; }
    uint32_t getImageGroupState(uint32_t recordType) override;
    uint32_t getPointCount() const override { return m_pointCount; }
    void getLastError(ODM::DbErrorC& out) const override { out = m_lastError; }

    // True when the key is a vertex of a walked line or area family.
    bool isVertexPoint(uint32_t key) const;

private:
    struct ImageListT;
    // The stop monitor as the storage's scan hook: a long selection of technical points or
    // applications ends when the monitor asks to stop.
    class StopHookC : public ODM::StorageHookI {
    public:
        explicit StopHookC(const PFIteratorC& owner) : m_owner(owner) {}
        bool tryLock() override { return m_owner.m_stopMonitor && m_owner.m_stopMonitor->isStopRequested(); }
        void unlock() override {}

    private:
        const PFIteratorC& m_owner;
    };
    ODM::StorageHookI* stopHook() { return m_stopMonitor ? &m_stopHook : nullptr; }
    StopHookC m_stopHook{*this};
    // A total-station kind: its selection (walked in database order) and its time list
    // (loaded from by key in time order), with the pending record of the time order.
    template <class Extent, class Iter, class Ref, class Sort>
    struct TimedSourceT {
        using ExtentT = Extent;
        using SortT = Sort;
        Iter it;
        bool open = false;
        std::vector<TimeSortEntryC> list;
        uint32_t pos = 0;
        Ref pending;
    };
    using SetupSourceT = TimedSourceT<ODM::DbOTSInstrumentSetupExtentC, ODM::DbOTSInstrumentSetupIteratorC,
                                      ODM::DbOTSInstrumentSetupRefC, ODM::DbOTSInstrumentSetupSortCriterionC>;
    using CorrectionSourceT = TimedSourceT<ODM::DbOTSCorrectionExtentC, ODM::DbOTSCorrectionIteratorC,
                                           ODM::DbOTSCorrectionRefC, ODM::DbOTSCorrectionSortCriterionC>;
    using CalibrationSourceT = TimedSourceT<ODM::DbOTSCalibrationExtentC, ODM::DbOTSCalibrationIteratorC,
                                            ODM::DbOTSCalibrationRefC, ODM::DbOTSCalibrationSortCriterionC>;
    using MeasurementSourceT = TimedSourceT<ODM::DbOTSMeasurementExtentC, ODM::DbOTSMeasurementIteratorC,
                                            ODM::DbOTSMeasurementRefC, ODM::DbOTSMeasurementSortCriterionC>;

    // --- start ---
    void gatherVertexKeys(FeatureWalkI& walker, uint32_t recordType, std::vector<uint32_t>& keys,
                          RecordSwitchT any, RecordSwitchT second, RecordSwitchT third);
    template <class Source>
    void openTimed(Source& source);
    void gatherCheckRecorded();
    void openSetupResults();
    void gatherSetsAndPairs();
    void gatherImages();
    void gatherInteriorOrientations();
    void buildOwnerImageIndex();
    template <class Section>
    void section(Section&& body, bool endOnError = false);
    void keepError(const ODM::DbErrorC& e);

    // --- shared rules ---
    bool isHidden(const ODM::DbTechnicalPointRefC& point) const;
    static bool isHidden(const ODM::TechnicalPointC& point);
    bool isSetupOnlyExcluded(const ODM::TechnicalPointC& point) const;
    uint32_t classifyPoint(const ODM::TechnicalPointC& point) const;
    // Whether a line or area walk has vertex points (which the point walk passes over).
    bool hasVertexPoints() const;
    uint32_t classifyFeaturePoint(const ODM::DbTechnicalPointRefC& point, uint32_t base,
                                  RecordSwitchT second, RecordSwitchT third) const;
    void collectOwnerImages(const ODM::DbTechnicalPointRefC& point);
    void collectSetupResultImages(const ODM::DbApplicationRefC& application);
    bool imagesOn() const { return isEnabled(kSwitch161); }

    // --- database order ---
    void nextInDatabaseOrder();
    // m_point, written unless null, hidden, a vertex or left out by /t 1.
    bool writePoint();
    // A new m_point; its object, resolved on first use. Within one step the reference holds
    // the object; a step that began its own transaction ends it, so every step resolves anew.
    void setPoint(ODM::DbTechnicalPointRefC point);
    const ODM::TechnicalPointC& pointObject();
    void writeFeaturePoint(FeatureWalkI& walker, bool line);
    void filled(uint32_t key) {
        if (m_fillObserver) m_fillObserver(m_recordType, key);
    }
    void writeImage(bool pending);
    bool writeGnss(const ODM::DbTechnicalPointRefC& point, bool needGenericResult);
    bool writeSetup(const ODM::DbOTSInstrumentSetupRefC& setup);
    void writeCorrection(const ODM::DbOTSCorrectionRefC& correction);
    void writeCalibration(const ODM::DbOTSCalibrationRefC& calibration);
    bool writeMeasurement(const ODM::DbOTSMeasurementRefC& measurement);
    void writeCheckRecorded(const ODM::DbApplicationRefC& application);
    void loadSetupResult();
    void writeSetupResult();
    template <class Source, class Write>
    bool stepSelection(RecordSwitchT on, Source& source, Write&& write);
    template <class Extent, class Fill>
    bool stepListed(bool on, std::vector<TimeSortEntryC>& list, uint32_t& pos, uint32_t recordType, Fill&& fill);

    // --- time order ---
    void nextInTimeOrder();
    bool sourceExhausted(KindT kind);
    bool isPending(KindT kind);
    void reload(KindT kind);
    void reloadFeature(FeatureWalkI& walker, bool line);
    template <class Source>
    void reloadTimed(Source& source);
    template <class Extent, class Ref>
    void reloadListed(Ref& record, const std::vector<TimeSortEntryC>& list, uint32_t pos);
    double timeOf(KindT kind, bool compared);
    bool isFirst(KindT kind);
    bool isFreeCodeFirst();
    bool write(KindT kind);
    template <class Source, class Write>
    bool writeTimed(KindT kind, Source& source, Write&& write);
    template <class Ref, class Fill, class Advance>
    bool writeRecord(KindT kind, const Ref& record, uint32_t recordType, Fill&& fill, Advance&& advance);
    bool consumeNullSlot();

    ODM::DbDatabaseC* m_database = nullptr;
    uint32_t m_sortMode = 5;
    uint32_t m_pointCount = 0;
    uint32_t m_recordType = 0;
    uint8_t m_end = 0;
    uint8_t m_firstVertex = 1;
    uint8_t m_partBreak = 0;
    uint32_t m_imageState = 0;
    ODM::DbErrorC m_lastError;
    bool m_errorKept = false;

    // Lists and positions.
    std::vector<TimeSortEntryC> m_camera1List, m_camera3List, m_setList, m_pairList;
    uint32_t m_camera1Pos = 0, m_camera3Pos = 0, m_setPos = 0, m_pairPos = 0;
    std::unique_ptr<ImageListT> m_images;
    std::vector<uint32_t> m_pendingImages;
    uint32_t m_pendingPos = 0;
    std::vector<uint32_t> m_lineVertexKeys, m_areaVertexKeys;
    // Technical point key -> keys of the images placed on it, in the instances' order.
    std::unordered_map<uint32_t, std::vector<uint32_t>> m_ownerImages;
    // Interior orientation key -> camera type of the first camera image that uses it.
    std::unordered_map<uint32_t, uint32_t> m_orientationCameras;
    uint32_t m_coordSysCode = 0;

    // Total-station kinds, set-up results (applications of the set-up types) and
    // check-recorded points (the keys of at most 1000 applications).
    SetupSourceT m_setups;
    CorrectionSourceT m_corrections;
    CalibrationSourceT m_calibrations;
    MeasurementSourceT m_measurements;
    ODM::DbApplicationIteratorC m_setupResultIt;
    bool m_setupResultsOpen = false;
    ODM::DbApplicationRefC m_setupResultApp;
    std::vector<uint32_t> m_checkRecordedList;
    uint32_t m_checkRecordedPos = 0;
    ODM::DbApplicationRefC m_checkRecordedApp;

    // Iterators and walkers.
    ODM::DbTechnicalPointIteratorC m_pointIt, m_gnssIt;
    ODM::DbFreeCodeIteratorC m_freeCodeIt;
    bool m_pointsOpen = false, m_gnssOpen = false, m_freeCodesOpen = false;
    std::unique_ptr<FeatureWalkI> m_lineWalker, m_areaWalker;
    FillObserverT m_fillObserver;

    // Time order: the pending records, consumed and part-open flags.
    uint8_t m_consumed[kKindCount] = {};
    // The kinds below kImage a step looks at, in priority order: those the switches turn on
    // at the start (every kind before a start).
    KindT m_activeKinds[kImage] = {};
    uint32_t m_activeCount = kImage;
    uint8_t m_lineOpen = 0, m_areaOpen = 0;
    ODM::DbImgInteriorOrientationRefC m_camera1, m_camera3;
    ODM::DbTransformationSetRefC m_set;
    ODM::DbControlPointPairRefC m_pair;
    ODM::DbFreeCodeRefC m_freeCode;
    ODM::DbTechnicalPointRefC m_point, m_gnssPoint;
    const ODM::TechnicalPointC* m_pointObject = nullptr;
    ODM::DbFeatureRefC m_lineFeature, m_areaFeature;
    ODM::DbTechnicalPointRefC m_lineVertex, m_areaVertex;
    ODM::DbImgImageRefC m_lineImage, m_areaImage;

    // The blocks, constructed in this order.
    OTSStationDataC m_setupBlock;
    OTSCorrectionDataC m_correctionBlock;
    OTSCalibrationDataC m_calibrationBlock;
    FreeCodeBlockT m_freeCodeBlock;
    PointBlockT m_pointBlock;
    LineBlockT m_lineBlock;
    AreaBlockT m_areaBlock;
    GPSBaselinesDataC m_gnssBlock;
    OTSMeasurementDataC m_measurementBlock;
    StationSetupResultsDataC m_setupResultBlock{10070};
    CheckRecordedPointDataC m_checkRecordedBlock;
    ImageDataC m_imageBlock;
    OVCCalibrationDataC m_camera1Block;
    OACCalibrationDataC m_camera3Block;
    CoordSysDataC m_coordSysBlock;
    TrfCommonPointsDataC m_commonPointBlock;
};

}  // namespace TBX
