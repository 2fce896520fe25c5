/*
 * Fills the records for a job, a measured point and a free code from database objects. The three
 * fill methods share one frame: clear the flags, write the record number, copy whatever can be
 * resolved, and write the block counter last. Missing objects leave out their part of the record,
 * not the record itself. The point's fill goes deepest, from the point through its application to
 * the first measurement, then to the instrument setup and its station.
 */
#include "TBX_RecordBlocks.h"

#include <string_view>

#include "ODM_DbTransaction.h"
#include "TBX_FormatterSupport.h"
#include "TBX_FormatterTexts.h"

namespace TBX {

using detail::apiRef;
using detail::objectOf;

// --- job -----------------------------------------------------------------------------------

uint32_t JobDataC::fill(ODM::DbDatabaseC& database) {
    clearFlags();
    fillRecordNumber();
    // The record's own database is preferred for the instrument list; the job itself is read from
    // the parameter.
    ODM::DbDatabaseC& bound = getDatabase() ? *getDatabase() : database;
    {
        // Spans the job and instrument reads and ends at the closing brace, before the counter is
        // written.
        detail::OwnReadTransactionT transaction;
        const ODM::DbJobRefC job = database.getJob();
        // Tested before the job is dereferenced. Without a job, header and date are skipped and
        // the instrument texts are still tried.
        if (!job.is_null() && job.isResolvable()) {
            fillJobHeader(job);
            m_dTime = job->getDate();
            fillRecordDate(m_dTime);
        }
        ODM::DbInstrumentInfoExtentC extent(bound, true);
        ODM::DbInstrumentInfoIteratorC it;
        const ODM::DbInstrumentInfoSortCriterionC criterion(1u);
        extent.select(&criterion, it);
        // Just the first instrument in the criterion's order is used; an empty list leaves both
        // texts unwritten.
        if (it.not_done()) {
            const ODM::DbInstrumentInfoRefC first = it.get_element();
            if (ODM::InstrumentInfoC* info = objectOf(first)) {
                const SDI::InstrumentInfoDataC data(info->getInstrumentInfoData());
                putText<214>(std::string_view(data.GetNarrowString3()));
                putText<213>(std::string_view(data.GetNarrowString1()));
            }
        }
    }
    writeBlockCounter();
    return 0;
}

// --- point ---------------------------------------------------------------------------------

void PointDataC::fill(const ODM::DbTechnicalPointRefC& point) { fill(point, nullptr); }

// `object` lets a caller hand over the point already resolved. It must be the object `point`
// refers to, since the reference is still used to find the measurement. Without it, a non-null
// point has to resolve.
void PointDataC::fill(const ODM::DbTechnicalPointRefC& point, const ODM::TechnicalPointC* object) {
    clearFlags();
    fillRecordNumber();
    if (!point.is_null()) {
        // The point and the objects it names are resolved once each for the whole record.
        const ODM::TechnicalPointC& p = object ? *object : *objectOf(point);
        m_dTime = p.getTime();
        fillRecordDate(m_dTime);
        fillPointPosition(p);
        fillGnssAntennaAndDops(p);
        fillPointAnnotations(p);
        fillLineworkFlag(p);
        fillGnssRtkInfo(p);
        // The reference holds the abstract point while its codes load other objects.
        const auto abstractRef = p.getAbstractPoint();
        if (ODM::AbstractPointC* abstract = objectOf(abstractRef)) {
            fillPointId(*abstract);
            fillPointCodeWithAttributes(*abstract);
        }
        // Written for every non-null point, as Yes or No by one status bit.
        putText<1764>(fixedText((p.getStatus() & 512u) ? TextT::Yes : TextT::No, "TBX_PointData"));

        const ODM::d_RefC<ODM::ApplicationC> applicationRef = p.getApplication();
        ODM::ApplicationC* app = objectOf(applicationRef);
        // The total station values below need an application with a generic result; other points
        // end here with the fields above.
        if (app && app->peekGenericResult()) {
            const auto application = apiRef<ODM::DbApplicationRefC>(applicationRef);
            const ODM::DbOTSMeasurementRefC measurement = detail::firstMeasurement(getDatabase(), application, point);
            if (ODM::OTSMeasurementC* m = objectOf(measurement)) {
                // Read once and used again for the oriented direction further down.
                const SDI::OTSMeasDataC data(m->getMeasData());
                fillOtsMeasurement(data);
                fillOtsCorrection(apiRef<ODM::DbOTSCorrectionRefC>(m->getOTSCorrection()));
                fillDistanceAveraging(measurement);
                fillRemoteHeightAndTwoFace(measurement);
                const auto setupRef = apiRef<ODM::DbOTSInstrumentSetupRefC>(m->getOTSInstrumentSetup());
                fillSetupValues(setupRef);
                if (ODM::OTSInstrumentSetupC* setup = objectOf(setupRef)) {
                    const SDI::OTSSetupDataC setupData(setup->getSetupData());
                    // Tested after the measurement and setup fills; moved ahead of them, it could
                    // give another answer.
                    if (isValid<21>()) {
                        fillSecondOrientedDirection(setupData);
                        fillOrientedDirection(data, setupData);
                    }
                    const auto station = apiRef<ODM::DbTechnicalPointRefC>(setup->getStationPoint());
                    // A station the job no longer holds is a missing one.
                    if (!station.is_null() && station.isResolvable() && (station->getIntAttr() & 1u) == 0)
                        fillReferencePoint(station);
                }
            }
        }
    }
    // Outside the null test, so a null point still closes its record.
    writeBlockCounter();
}

// --- free code -----------------------------------------------------------------------------

void FreeCodeDataC::fill(const ODM::DbFreeCodeRefC& freeCode) {
    clearFlags();
    fillRecordNumber();
    if (!freeCode.is_null()) {
        ODM::DbFreeCodeC* f = freeCode.operator->();
        m_dTime = f->getTime();
        fillRecordDate(m_dTime);
        // Further code instances of the free code are not read.
        const ODM::DbCodeInstanceRefC code = detail::firstCodeInstance(*f->GetImpl());
        if (!code.is_null()) {
            // Attributes come from the instance and texts from its descriptor, so a missing
            // descriptor costs only the texts.
            fillCodeAttributes(code);
            const ODM::DbCodeDescriptorRefC descriptor = code->getCodeDescriptor();
            if (!descriptor.is_null()) fillCodeTexts(descriptor->getCodeGroup(), descriptor);
        }
    }
    writeBlockCounter();
}

void FreeCodeDataC::fillCodeAttributes(const ODM::DbCodeInstanceRefC& code) {
    if (code.is_null()) return;
    // The order of the two arrays matters: 1021 goes first, then 1001.
    fillAttributeArrays(code, textArray<1021>(), textArray<1001>());
}

void FreeCodeDataC::fillCodeTexts(const ODM::DbCodeGroupRefC& group, const ODM::DbCodeDescriptorRefC& code) {
    // Group and code are tested apart, so a code without a group still gets its id and
    // description.
    if (!group.is_null()) putText<1043>(std::u16string_view(group->getName()));
    if (!code.is_null()) {
        putText<1042>(detail::codeText(code->getCodeId()));
        putText<1041>(std::u16string_view(code->getDescription()));
    }
}

}  // namespace TBX
