/*
 * Fills the correction, calibration and measurement blocks from database references. The
 * correction and measurement blocks take their record number before the null test and write the
 * block counter after it, so a null reference still yields a counted record. A measurement fill
 * goes from the measurement's own values to the target point, the correction, and last the set-up
 * with its station point.
 */
#include "TBX_OTSRecordData.h"

#include "ODM_DbEntities.h"
#include "ODM_DbRefs.h"
#include "TBX_FormatterSupport.h"

namespace TBX {
namespace {

// A technical point whose status has bit 0 set counts as deleted.
bool IsDeleted(const ODM::DbTechnicalPointRefC& point) { return (point->getIntAttr() & 1u) != 0; }

}  // namespace

void OTSCorrectionDataC::fill(const ODM::DbOTSCorrectionRefC& correction) {
    clearFlags();
    fillRecordNumber();
    if (!correction.is_null()) {
        m_dTime = correction->getTime();
        fillRecordDate(m_dTime);
        fillOtsCorrection(correction);
    }
    // Outside the null test on purpose: moving it inside would leave a null correction without its
    // counter.
    writeBlockCounter();
}

void OTSCalibrationDataC::fill(ODM::DbOTSCalibrationRefC calibration) {
    clearFlags();
    if (calibration.is_null()) return;
    m_dTime = calibration->getCalibrationData().GetTime();
    fillRecordDate(m_dTime);
    fillOtsCalibration(calibration);
}

void OTSMeasurementDataC::fill(const ODM::DbOTSMeasurementRefC& measurement) {
    clearFlags();
    fillRecordNumber();
    if (!measurement.is_null()) {
        ODM::DbOTSMeasurementC* m = measurement.operator->();
        fillRemoteHeightAndTwoFace(measurement);
        fillDistanceAveraging(measurement);
        const SDI::OTSMeasDataC data = m->getMeasData();
        m_dTime = data.GetTime();
        fillRecordDate(m_dTime);
        fillOtsMeasurement(data);
        const ODM::DbTechnicalPointRefC target = m->getTargetPoint();
        // The null test must stand first, because IsDeleted dereferences the point. Only bit 0
        // counts: status 3 is deleted, status 2 is not.
        if (!target.is_null() && !IsDeleted(target)) fillTarget(target);
        fillOtsCorrection(m->getOTSCorrection());
        const ODM::DbOTSInstrumentSetupRefC setup = m->getOTSInstrumentSetup();
        fillSetupValues(setup);
        if (!setup.is_null()) {
            ODM::DbOTSInstrumentSetupC* s = setup.operator->();
            const SDI::OTSSetupDataC setupData = s->getSetupData();
            // Tested after the measurement values are filled. When 21 is not valid here both
            // directions are left out, but the station point below is still handled.
            if (isValid<21>()) {
                fillSecondOrientedDirection(setupData);
                fillOrientedDirection(data, setupData);
            }
            const ODM::DbTechnicalPointRefC station = s->getStationPoint();
            if (!station.is_null() && !IsDeleted(station)) fillReferencePoint(station);
        }
    }
    writeBlockCounter();
}

// Coordinates, annotations, linework flag, quality, id and the first code of the target.
void OTSMeasurementDataC::fillTarget(const ODM::DbTechnicalPointRefC& target) {
    ODM::DbTechnicalPointC* t = target.operator->();
    fillPointPosition(target);
    fillPointAnnotations(target);
    fillLineworkFlag(target);
    const ODM::DbAbstractPointRefC abstract = t->getAbstractPoint();
    // Position, annotations and linework flag come from the technical point and remain without an
    // abstract point; id and code need one.
    if (abstract.is_null()) return;
    fillPointId(abstract);
    const ODM::DbCodeInstanceRefC code = detail::firstCodeInstance(*abstract->GetImpl());
    if (code.is_null()) return;
    // Attributes belong to the code instance and texts to its descriptor, so a code without a
    // descriptor still gives its attributes.
    fillCodeAttributes(code);
    const ODM::DbCodeDescriptorRefC descriptor = code->getCodeDescriptor();
    if (!descriptor.is_null()) fillCodeTexts(descriptor->getCodeGroup(), descriptor);
}

}  // namespace TBX
