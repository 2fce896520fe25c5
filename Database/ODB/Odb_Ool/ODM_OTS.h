// The total-station side of a job: instrument infos (class id 8), station set-ups (9),
// calibrations (10), correction sets (11) and measurements (7), and the measurement filters.
// The measured, set-up, calibration, correction and instrument values are value objects held
// by value and copied as a whole.
#pragma once

#include <cstdint>

#include "ODM_Entity.h"
#include "ODM_GenericResultSlot.h"
#include "ODM_ParentFilter.h"
#include "SDI_OTSData.h"

namespace ODM {

// Equality of the held values (every field, exactly as stored).
bool attributeEqual(const InstrumentInfoDataC& a, const InstrumentInfoDataC& b);
bool attributeEqual(const OTSMeasDataC& a, const OTSMeasDataC& b);
bool attributeEqual(const OTSSetupDataC& a, const OTSSetupDataC& b);
bool attributeEqual(const OTSCorrectionDataC& a, const OTSCorrectionDataC& b);
bool attributeEqual(const OTSCalibrationDataC& a, const OTSCalibrationDataC& b);

// One row per attribute: kind, type, member, accessor name and default, then further settings. The
// list is expanded twice, for the attribute struct and for the accessors, so a new attribute needs
// one row here and, if it is to be set on loading, an argument in the constructor below.
#define ODM_INSTRUMENT_INFO_ATTRS(A)                                                        \
    A(VAL, InstrumentInfoDataC, m_oData, InstrumentInfoData, {}, NONE, "", "")              \
    A(VAL, uint32_t, m_ulNumber, Number, 0, NONE, "", "")

// Has to stand before the class, whose base clause names the InstrumentInfoCAttrsT generated here.
ODM_ENTITY_ATTRIBUTES(InstrumentInfoC, ODM_INSTRUMENT_INFO_ATTRS)

class InstrumentInfoC : public EntityC<InstrumentInfoC, InstrumentInfoCAttrsT> {
    // Expanding the same list again keeps the accessors in step with the attributes.
    ODM_ENTITY_FRAME(InstrumentInfoC)
    ODM_ENTITY_ACCESSORS(ODM_INSTRUMENT_INFO_ATTRS)

public:
    InstrumentInfoC() = default;
    // Builds the object from stored values; number goes to the entity's own Number attribute, not
    // into data.
    InstrumentInfoC(const ObjectIdC& id, const InstrumentInfoDataC& data, uint32_t number);
};

// Two values and four references. Three of the references have the same type and differ only in
// their accessor names, which also give the take functions their names, such as takeSecondPoint.
#define ODM_OTS_SETUP_ATTRS(A)                                                              \
    A(VAL, OTSSetupDataC, m_oData, SetupData, {}, NONE, "", "")                             \
    A(VAL, double, m_dValue, Value, 0.0, NONE, "", "")                                      \
    A(REF, TechnicalPointC, m_oStationPoint, StationPoint, {}, NONE, "", "")                \
    A(REF, TechnicalPointC, m_oSecondPoint, SecondPoint, {}, NONE, "", "")                  \
    A(REF, TechnicalPointC, m_oThirdPoint, ThirdPoint, {}, NONE, "", "")                    \
    A(REF, InstrumentInfoC, m_oInstrumentInfo, InstrumentInfo, {}, NONE, "", "")

ODM_ENTITY_ATTRIBUTES(OTSInstrumentSetupC, ODM_OTS_SETUP_ATTRS)

class OTSInstrumentSetupC : public EntityC<OTSInstrumentSetupC, OTSInstrumentSetupCAttrsT> {
    ODM_ENTITY_FRAME(OTSInstrumentSetupC)
    ODM_ENTITY_ACCESSORS(ODM_OTS_SETUP_ATTRS)

public:
    OTSInstrumentSetupC() = default;
    // The three point references share one type, so the compiler accepts them in a wrong order;
    // callers must keep station, second, third.
    OTSInstrumentSetupC(const ObjectIdC& id, const OTSSetupDataC& data, double value,
                        const d_RefC<TechnicalPointC>& stationPoint, const d_RefC<TechnicalPointC>& secondPoint,
                        const d_RefC<TechnicalPointC>& thirdPoint, const d_RefC<InstrumentInfoC>& instrumentInfo);
};

// The calibration names its instrument by a reference of its own, independent of the one in a
// set-up.
#define ODM_OTS_CALIBRATION_ATTRS(A)                                                        \
    A(VAL, OTSCalibrationDataC, m_oData, CalibrationData, {}, NONE, "", "")                 \
    A(REF, InstrumentInfoC, m_oInstrumentInfo, InstrumentInfo, {}, NONE, "", "")

ODM_ENTITY_ATTRIBUTES(OTSCalibrationC, ODM_OTS_CALIBRATION_ATTRS)

class OTSCalibrationC : public EntityC<OTSCalibrationC, OTSCalibrationCAttrsT> {
    ODM_ENTITY_FRAME(OTSCalibrationC)
    ODM_ENTITY_ACCESSORS(ODM_OTS_CALIBRATION_ATTRS)

public:
    OTSCalibrationC() = default;
    // Takes the data and the instrument reference, then the id.
    OTSCalibrationC(const ObjectIdC& id, const OTSCalibrationDataC& data, const d_RefC<InstrumentInfoC>& instrumentInfo);
};

// Time is an attribute of the entity beside the m_dTime inside the correction data. Setting one
// leaves the other as it was, and attributeEqual on the data sees only the inner one.
#define ODM_OTS_CORRECTION_ATTRS(A)                                                         \
    A(VAL, OTSCorrectionDataC, m_oData, CorrectionData, {}, NONE, "", "")                   \
    A(VAL, double, m_dTime, Time, 0.0, NONE, "", "")

ODM_ENTITY_ATTRIBUTES(OTSCorrectionC, ODM_OTS_CORRECTION_ATTRS)

class OTSCorrectionC : public EntityC<OTSCorrectionC, OTSCorrectionCAttrsT> {
    ODM_ENTITY_FRAME(OTSCorrectionC)
    ODM_ENTITY_ACCESSORS(ODM_OTS_CORRECTION_ATTRS)

public:
    OTSCorrectionC() = default;
    // time fills the entity's Time attribute; the time inside data is stored as it comes.
    OTSCorrectionC(const ObjectIdC& id, const OTSCorrectionDataC& data, double time);
};

// Five references, two values and one held slot. The HELD row is the reason why the class below
// writes its own copy operations: the slot is tied to its measurement, so copying the attributes
// alone is not enough.
#define ODM_OTS_MEASUREMENT_ATTRS(A)                                                        \
    A(REF, TechnicalPointC, m_oTechnicalPoint, TechnicalPoint, {}, NONE, "", "")            \
    A(REF, OTSInstrumentSetupC, m_oSetup, OTSInstrumentSetup, {}, NONE, "", "")             \
    A(REF, OTSCalibrationC, m_oCalibration, OTSCalibration, {}, NONE, "", "")               \
    A(REF, ApplicationC, m_oApplication, Application, {}, NONE, "", "")                     \
    A(REF, OTSCorrectionC, m_oCorrection, OTSCorrection, {}, NONE, "", "")                  \
    A(VAL, OTSMeasDataC, m_oData, MeasData, {}, NONE, "", "")                               \
    A(VAL, uint32_t, m_ulStatus, Status, 0, NONE, "", "")                                   \
    A(HELD, GenericResultSlotC, m_oResult, Result, {}, NONE, "", "")

ODM_ENTITY_ATTRIBUTES(OTSMeasurementC, ODM_OTS_MEASUREMENT_ATTRS)

class OTSMeasurementC : public EntityC<OTSMeasurementC, OTSMeasurementCAttrsT>,
                        public GenericResultOwnerT<OTSMeasurementC> {
    // Unlike the other entities here, this one uses the base form of the frame macro and declares
    // its constructors' copying, assignment, markClean and prepareReferences itself.
    ODM_ENTITY_FRAME_BASE(OTSMeasurementC)
    friend GenericResultOwnerT<OTSMeasurementC>;
    ODM_ENTITY_ACCESSORS(ODM_OTS_MEASUREMENT_ATTRS)

public:
    // A new measurement binds its empty slot at once, so that a set given to it later finds its
    // owner.
    OTSMeasurementC() { bindResult(); }
    // The frame copies the attributes first; afterCopy then works on the slot that was filled.
    OTSMeasurementC(const OTSMeasurementC& o) : FrameT(o) { afterCopy(); }
    // The same for a copy made from the frame part with a tag; both ways must end in afterCopy.
    OTSMeasurementC(EntityCopyTagT t, const FrameT& o) : FrameT(t, o) { afterCopy(); }
    // Takes the set over.
    OTSMeasurementC(const ObjectIdC& id, const d_RefC<TechnicalPointC>& technicalPoint,
                    const d_RefC<OTSInstrumentSetupC>& setup, const d_RefC<OTSCalibrationC>& calibration,
                    const d_RefC<ApplicationC>& application, const d_RefC<OTSCorrectionC>& correction,
                    const OTSMeasDataC& data, uint32_t status, GenericResultC* result);
    // Copies the attributes and a copy of the other's set; neither marks nor checks the
    // references' databases.
    OTSMeasurementC& operator=(const OTSMeasurementC& o);

    // Also resets the slot's owner-told state, which the base function does not know of.
    void markClean() override;
    // Extends the frame's step to the references inside the held result set.
    void prepareReferences() override;

private:
    // The shared last step of both copy constructors. Assignment does without it, because the
    // target's slot is already bound.
    void afterCopy();
};

// ---------------------------------------------------------------------------------------
// Measurement filters: 301 and 302 for the storage (false in memory), 303 in memory.

class OTSMeasStatusFilterC : public MaskPairFilterC<OTSMeasurementC, 301> {
public:
    using MaskPairFilterC::MaskPairFilterC;
    // Copies by the concrete type, so a filter cloned through its base pointer keeps its kind and
    // its masks.
    AnyFilterC* clone() const override { return new OTSMeasStatusFilterC(*this); }
};

// Generates a complete filter class with id 302, which selects measurements by their
// TechnicalPoint reference; the last argument has to match the accessor name in the attribute
// list.
ODM_STORAGE_REF_FILTER(OTSMeasTechPointFilterC, OTSMeasurementC, 302, TechnicalPointC, TechnicalPoint)

// The measurements whose application reference has the object id of the filter's.
class OTSMeasParentFilterC : public TypedFilterC<OTSMeasurementC, 303> {
public:
    // 20005 when the reference names another class than applications.
    explicit OTSMeasParentFilterC(const d_Ref_AnyC& parent = d_Ref_AnyC()) : m_oParent(parent) {}
    // Returns a copy of the reference in its untyped form; changing it does not change the filter.
    d_Ref_AnyC getParent() const { return m_oParent; }
    // The typed reference is built before the assignment, so when a reference to another class
    // raises 20005, the filter keeps its former parent.
    void setParent(const d_Ref_AnyC& parent) { m_oParent = d_RefC<ApplicationC>(parent); }
    using FilterC<OTSMeasurementC>::meets_condition;
    // Raises 20003 for a null measurement instead of returning false.
    bool meets_condition(const OTSMeasurementC* m) const override;
    // The clone has its own parent reference, so a later setParent on one filter leaves the other
    // alone.
    AnyFilterC* clone() const override { return new OTSMeasParentFilterC(*this); }

private:
    // Held as a typed reference, so the class is checked once on setting and not again for each
    // measurement.
    d_RefC<ApplicationC> m_oParent;
};

}  // namespace ODM
