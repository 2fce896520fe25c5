#include "TBX_OTSStationData.h"

#include "TBX_StoreDamage.h"

#include <string_view>

#include "conversion/CVT_Error.h"
#include "ODM_DbGenericResult.h"
#include "ODM_DbVariant.h"
#include "ODM_DbEntities.h"
#include "ODM_DbRefs.h"
#include "TBX_FormatterSupport.h"
#include "UnitConv.h"

namespace TBX {

void OTSStationDataC::fill(ODM::DbOTSInstrumentSetupRefC setup) {
    clearFlags();
    fillRecordNumber();
    if (!setup.is_null()) {
        ODM::DbOTSInstrumentSetupC* s = setup.operator->();
        fillSetupValues(setup);
        const ODM::DbTechnicalPointRefC backsight = s->getSecondPoint();
        if (!backsight.is_null()) {
            fillBacksight(setup, backsight);
            put<1516>(s->getSetupData().GetSecondOrientation());
        }
        const ODM::DbTechnicalPointRefC station = s->getStationPoint();
        if (!station.is_null()) {
            ODM::DbTechnicalPointC* t = station.operator->();
            m_dTime = t->getDoubleAttr();
            fillStationTime(m_dTime);
            fillReferencePoint(station);
            fillPointAnnotations(station);
            const ODM::DbAbstractPointRefC abstract = t->getAbstractPoint();
            if (!abstract.is_null()) fillPointCodeWithAttributes(abstract);
        }
    }
    writeBlockCounter();
}

void OTSStationDataC::fillBacksight(const ODM::DbOTSInstrumentSetupRefC& setup,
                                    const ODM::DbTechnicalPointRefC& backsight) {
    ODM::DbTechnicalPointC* b = backsight.operator->();
    const ODM::DbApplicationRefC application = b->getApplication();
    if (application.is_null()) return;

    // Annotations 0 to 3, read only when the point holds a result (asking for one by type
    // would make an empty one).
    if (ODM::DbGenericResultC* result = b->peekGenericResult()) {
        const ODM::DbTechnicalPointGenResultAccessorC accessor(result);
        char16_t buffer[ODM::DbTechnicalPointGenResultAccessorC::MAX_ANNOTATION_SIZE + 2] = {};
        for (uint32_t i = 0; i < 4; ++i) {
            uint32_t value = 0;
            if (accessor.GetPointAnnotation(i, buffer, &value) != 0) continue;
            const std::u16string_view text = std::u16string_view(buffer).substr(0, 128);
            switch (i) {
                case 0: putText<1688>(text); break;
                case 1: putText<1689>(text); break;
                case 2: putText<1690>(text); break;
                default: putText<1691>(text); break;
            }
        }
    }
    fillBacksightPosition(backsight);

    const ODM::DbAbstractPointRefC abstract = b->getAbstractPoint();
    if (!abstract.is_null()) {
        putText<233>(std::u16string_view(abstract->getPointId()));
        const ODM::DbCodeInstanceRefC code = detail::firstCodeInstance(*abstract->GetImpl());
        if (!code.is_null()) {
            const ODM::DbCodeDescriptorRefC descriptor = code->getCodeDescriptor();
            if (!descriptor.is_null()) {
                putText<1692>(detail::codeText(descriptor->getCodeId()));
                putText<1693>(std::u16string_view(descriptor->getDescription()));
                const ODM::DbCodeGroupRefC group = descriptor->getCodeGroup();
                if (!group.is_null()) putText<1694>(std::u16string_view(group->getName()));
            }
            fillAttributeArrays(code, textArray<1668>(), textArray<1648>());
        }
        fillBacksightSource(application, abstract);
    }

    // The backsight measurement: the backsight's first measurement in its application.
    ODM::DbApplicationC* a = application.operator->();
    if (!a->getOTSMeasurementSet()) return;
    const ODM::DbOTSMeasurementRefC measurement = detail::firstMeasurement(getDatabase(), application, backsight);
    if (measurement.is_null()) return;
    ODM::DbOTSMeasurementC* m = measurement.operator->();
    const SDI::OTSMeasDataC data = m->getMeasData();
    fillOtsMeasurement(data);
    fillOtsCorrection(m->getOTSCorrection());
    if (isValid<21>()) {
        const SDI::OTSSetupDataC setupData = setup->getSetupData();
        fillOrientedDirection(data, setupData);
        fillSecondOrientedDirection(setupData);
    }
    if (isValid<87>()) put<1515>(get<87>());
}

// North into 1513, east into 1512 (negated into 1606), the orthometric height into 1514.
void OTSStationDataC::fillBacksightPosition(const ODM::DbTechnicalPointRefC& point) {
    invalidate<1513>();
    invalidate<1512>();
    invalidate<1514>();
    invalidate<1606>();
    // Not convertible: the backsight's coordinates stay invalid.
    detail::putLocalGrid<1513, 1512, 1514, detail::kNoEllipsoidal>(*this, point);
    if (isValid<1512>()) put<1606>(-1.0 * get<1512>());
}

// When the application's first point result is the backsight ("Backsight", exactly) of the
// same abstract point and names a source point ("_STP_SourceRef"), the backsight's
// coordinates are the source point's. A database error here keeps what was written.
void OTSStationDataC::fillBacksightSource(const ODM::DbApplicationRefC& application,
                                          const ODM::DbAbstractPointRefC& point) {
    const ODM::DbTechnicalPointRefC source = detail::backsightSource(application, point);
    try {
        if (!source.is_null()) fillBacksightPosition(source);
    } catch (const ODM::DbErrorC& e) {
        if (isStoreDamage(e)) throw;
    }
}

// The station point's time rounded to the whole second: 1481 year, 1482 month, 1480 day,
// 1484 hour, 1485 minute, 1486 second, 1483 year modulo 100. A time the calendar refuses
// leaves them invalid.
void OTSStationDataC::fillStationTime(double time) {
    if (!(time > 0.0)) return;
    int32_t year = -1, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    UTL::DoubleToDateTime(time, year, month, day, hour, minute, second);
    if (year < 0) return;
    put<1481>(static_cast<uint32_t>(year));
    put<1482>(static_cast<uint32_t>(month));
    put<1480>(static_cast<uint32_t>(day));
    put<1484>(static_cast<uint32_t>(hour));
    put<1485>(static_cast<uint32_t>(minute));
    put<1486>(static_cast<uint32_t>(second));
    put<1483>(static_cast<uint32_t>(year % 100));
}

}  // namespace TBX
