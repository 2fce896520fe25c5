/*
 * Serves the value blocks with small helpers over the object layer. The two lookups select in a
 * sorted order and take the first element that fits, giving a null reference when an input is null
 * or nothing fits. They read stored objects and so need an active transaction, which
 * OwnReadTransactionT supplies when the task has none. The formatting and date helpers touch no
 * store and hand back plain values.
 */
#include "TBX_FormatterSupport.h"

#include "TBX_StoreDamage.h"

#include <string_view>

#include "ODM_DbGenericResult.h"
#include "ODM_DbVariant.h"
#include "UnitConv.h"

namespace TBX::detail {

OwnReadTransactionT::OwnReadTransactionT() {
    ODM::DbTransactionC* current = ODM::DbTransactionC::current();
    if (current && current->isActive()) return;
    m_oTransaction.begin(false, true);
    // Set after begin has returned, so the destructor aborts a transaction started here and leaves
    // one the task already had open alone.
    m_bBegun = true;
}

OwnReadTransactionT::~OwnReadTransactionT() {
    if (!m_bBegun || !m_oTransaction.isActive()) return;
    // An exception leaving a destructor ends the program, so an abort that fails is swallowed.
    try {
        m_oTransaction.abort();
    } catch (...) {
    }
}

Text33 format33(const char* format, ...) {
    Text33 out;
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(out.text, sizeof out.text, format, ap);
    va_end(ap);
    return out;
}

ODM::DbOTSMeasurementRefC firstMeasurement(ODM::DbDatabaseC* database,
                                           const ODM::DbApplicationRefC& application,
                                           const ODM::DbTechnicalPointRefC& point) {
    if (!database || application.is_null() || point.is_null()) return ODM::DbOTSMeasurementRefC();
    // Selected by the point (the storage's own filter: a point has few measurements), so the
    // cost per point does not grow with the job; the application is checked on the way.
    ODM::d_ExtentC<ODM::OTSMeasurementC> extent(ODM::databaseImplOf(*database), true);
    const ODM::OTSMeasTechPointFilterC byPoint(*point.GetImpl());
    const ODM::SortCriterionC<ODM::OTSMeasurementC> criterion(0, 1);
    ODM::d_IteratorC<ODM::d_RefC<ODM::OTSMeasurementC>> it;
    extent.select(&byPoint, &criterion, it);
    const uint32_t applicationKey = application.getObjectKey();
    ODM::d_RefC<ODM::OTSMeasurementC> element;
    while (it.next(element)) {
        ODM::OTSMeasurementC* m = element.is_null() ? nullptr : element.ptr();
        // The filter selects by point alone, so measurements of other applications come by in sort
        // order and are passed over until the key matches.
        if (m && m->getApplication().getKey() == applicationKey)
            return apiRef<ODM::DbOTSMeasurementRefC>(element);
    }
    return ODM::DbOTSMeasurementRefC();
}

ODM::DbTechnicalPointRefC backsightSource(const ODM::DbApplicationRefC& application,
                                          const ODM::DbAbstractPointRefC& point) {
    if (application.is_null() || point.is_null() || !application->hasPointResults()) return {};
    ODM::DbPointResultSetC* results = application->getPointResultSet();
    if (!results) return {};
    const ODM::DbPointResultSortCriterionC sort(0u, 0);
    ODM::DbPointResultIteratorC it;
    results->select(&sort, it);
    if (!it.not_done()) return {};
    const ODM::DbPointResultRefC first = it.get_element();
    if (first.is_null()) return {};
    const char* role = first->getRoleName();
    // Just the first result is looked at; a backsight in second place gives null.
    if (!role || std::string_view(role) != "Backsight") return {};
    const ODM::DbTechnicalPointRefC resultPoint = first->getTechnicalPoint();
    if (resultPoint.is_null()) return {};
    const ODM::DbAbstractPointRefC resultAbstract = resultPoint->getAbstractPoint();
    if (resultAbstract.is_null() || resultAbstract.getObjectKey() != point.getObjectKey()) return {};
    try {
        ODM::DbGenericResultC* result = first->peekGenericResult();
        ODM::DbVariantC value;
        if (!result || !result->getVariant("_STP_SourceRef", value)) return {};
        return value.getTechnicalPointRef();
    } catch (const ODM::DbErrorC& e) {
        if (isStoreDamage(e)) throw;
        return {};
    }
}

bool splitDate(double date, DatePartsT& parts) {
    // Written as a negated comparison so that NaN, for which date > 0.0 is false, is refused too.
    if (!(date > 0.0)) return false;
    DatePartsT p;
    // A marker: a year still negative after the split means a refused date, and parts is assigned
    // only past that test.
    p.year = -1;
    UTL::DoubleToDateTimeSec(date, p.year, p.month, p.day, p.hour, p.minute, p.seconds);
    if (p.year < 0) return false;  // refused (outside the calendar's bounds)
    parts = p;
    return true;
}

}  // namespace TBX::detail
