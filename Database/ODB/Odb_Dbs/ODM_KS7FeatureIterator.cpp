/*
 * Walks or searches features while testing the rest list on each loaded object. moveIterator
 * either scans step by step or, for first and last with an application filter, starts from a probe
 * key at one end of that application's range. scan and filteredFind both rely on passes, which
 * returns the full verdict and also updates m_bInRange. In application order that flag ends the
 * walk, so passes must run before the flag is read.
 */
#include "ODM_KS7FeatureIterator.h"

#include <limits>

#include "ODM_Features.h"

namespace ODM {

namespace {
using RowT = KS7FeatureRowC;
constexpr const char* MSG_FILTERED_FIND = "KS7FeatureFilteredIteratorImplC::FW_find\n";
}  // namespace

KS7FeatureFilteredIteratorImplC::KS7FeatureFilteredIteratorImplC(DbHandleC* handle, uint32_t direction,
                                                                 StorageHookI* tryLock, uint32_t sortKind,
                                                                 AnyFilterC* rest)
    : BaseT(handle, direction, tryLock), m_ulSortKind(sortKind), m_poRest(rest) {
    m_poApplication = findApplicationFilter(m_poRest.get());
}

KS7FeatureFilteredIteratorImplC::KS7FeatureFilteredIteratorImplC(const KS7FeatureFilteredIteratorImplC& o)
    : BaseT(o), m_ulSortKind(o.m_ulSortKind), m_poRest(o.m_poRest ? o.m_poRest->clone() : nullptr),
      m_bInRange(o.m_bInRange) {
    // The copy has to look up the filter in its own cloned list; the source's pointer would dangle
    // once the source is destroyed.
    m_poApplication = findApplicationFilter(m_poRest.get());
}

// Finds the first application filter that is the rest filter itself or a direct member of it;
// lists nested inside are not searched. The result is borrowed from the rest list.
const AnyFilterC* KS7FeatureFilteredIteratorImplC::findApplicationFilter(const AnyFilterC* rest) {
    if (!rest) return nullptr;
    if (!rest->isFilterList()) return rest->getFilterType() == APPLICATION_FILTER ? rest : nullptr;
    const auto* list = dynamic_cast<const FilterListMembersI*>(rest);
    if (!list) return nullptr;
    auto& members = const_cast<AnyFilterListC&>(list->memberList());
    for (AnyFilterC* f = members.first(); f; f = members.next())
        if (f->getFilterType() == APPLICATION_FILTER && !f->isFilterList()) return f;
    return nullptr;
}

bool KS7FeatureFilteredIteratorImplC::passes(const ObjectIdC& id) {
    if (!m_poRest) return true;
    KS7StorageC* storage = getStorage();
    ClassMapperI* mapper = storage ? storage->createClassMapper(RowT::CLASS_ID) : nullptr;
    d_ObjectC* object = mapper ? mapper->Find(id) : nullptr;
    // m_bInRange keeps its earlier value here, so a feature that cannot be loaded does not by
    // itself end an application range.
    if (!object) return false;  // a feature that does not load fails
    bool ok = false;
    try {
        ok = m_poRest->meets_condition(object);
        // The range verdict is kept apart from the full verdict: a feature may fail another filter
        // and still belong to the application, and then the walk must go on. When the application
        // filter is the whole rest, the first answer is reused.
        if (m_poApplication)
            m_bInRange = m_poApplication == m_poRest.get() ? ok : m_poApplication->meets_condition(object);
    } catch (...) {
        // The loaded object is owned here and must be freed before the exception travels on.
        d_ObjectC::destroy(object);
        throw;
    }
    d_ObjectC::destroy(object);
    return ok;
}

void KS7FeatureFilteredIteratorImplC::moveIterator(uint32_t sequence) {
    if (m_poRest && m_poApplication && (sequence == SEQ_FIRST || sequence == SEQ_LAST) &&
        (m_ulSortKind == 0 || m_ulSortKind == APPLICATION_KIND)) {
        // A default order of 0 becomes the application order from now on, which is what lets later
        // steps stop at the end of the range.
        m_ulSortKind = APPLICATION_KIND;
        RecordT probe;
        clearRecord<RowT>(probe);
        probe.applicationKey =
            static_cast<const FeatureApplicationFilterC*>(m_poApplication)->getApplication().peekOid().getKey();
        if (sequence == SEQ_FIRST) {
            // From the lowest finite value: features with a negative first value are in range.
            probe.value1 = std::numeric_limits<double>::lowest();
            filteredFind(probe, APPLICATION_KEY, getDirection(), 3);
            return;
        }
        // The largest finite value puts the probe at the upper end of the application's range. On
        // a hit the scan steps back from the found record; without one it starts at the last
        // record.
        probe.value1 = std::numeric_limits<double>::max();
        const bool found = findFrom(probe, APPLICATION_KEY, getDirection(), 2, false);
        scan(found ? SEQ_PREVIOUS : SEQ_LAST);
        return;
    }
    scan(sequence);
}

void KS7FeatureFilteredIteratorImplC::scan(uint32_t sequence) {
    // The lock is held for the whole scan, not for a single step, since several records may be
    // read before one passes.
    ObjectLayerLockC lock(getStorageMutex(), KS7ExtentBaseImplC::LOCK_TIMEOUT);
    ScanPauseT pauses;
    BaseT::moveIterator(sequence);
    // After the opening move the scan keeps going the same way: last continues with previous,
    // first with next.
    const uint32_t step = (sequence == SEQ_PREVIOUS || sequence == SEQ_LAST) ? SEQ_PREVIOUS : SEQ_NEXT;
    for (uint32_t pass = 1; not_done(); ++pass) {
        // The flag is true on passes 9, 19, 29 and so on. A true result from pauseScan ends the
        // scan with the iterator invalid.
        if (pauseScan(pauses, pass % 10 == 9)) {
            setValid(false);
            return;
        }
        if (passes(getCurrent())) return;
        if (inApplicationOrder() && !m_bInRange) {
            setValid(false);  // the application's range has ended
            return;
        }
        BaseT::moveIterator(step);
    }
}

bool KS7FeatureFilteredIteratorImplC::FW_find(const d_ObjectC* object, uint32_t selector, uint32_t direction,
                                              int32_t mode) {
    if (!object) raiseError(20003, "", "", RowT::ITERATOR_SOURCE, __LINE__);
    KS7StorageC* storage = getStorage();
    if (!storage) raiseError(20038, "", "", RowT::ITERATOR_SOURCE, __LINE__);
    storage->createClassMapper(RowT::CLASS_ID);
    RecordT record;
    clearRecord<RowT>(record);
    RowT::keyRecord(*storage, *object, record);
    return filteredFind(record, selector, direction, static_cast<uint32_t>(mode));
}

bool KS7FeatureFilteredIteratorImplC::filteredFind(RecordT& record, uint32_t selector, uint32_t direction,
                                                   uint32_t mode) {
    // The search overwrites record with what it found, so the original key is kept to restore it
    // before each repeat.
    const RecordT key = record;
    uint16_t rc = findWithRetry(&record, selector, mode, false);
    while (rc == 0 && !passes(ObjectIdC(getDbHandle(), RowT::CLASS_ID, record.key))) {
        // A record outside the application is turned into a plain not found, since in application
        // order no later record can match.
        if (inApplicationOrder() && !m_bInRange) {
            rc = KS7RC_NOT_FOUND;
            break;
        }
        record = key;
        // The last argument is false for the first search and true for each repeat with the same
        // key.
        rc = findWithRetry(&record, selector, mode, true);
    }
    if (rc == 0) {
        setDirection(direction);
        setValid(true);
        RowT::makeCurrent(*this, record, true);
        return true;
    }
    // These three codes are an ordinary end: the iterator becomes invalid and the caller gets
    // false. Any other code goes to storeError.
    if (rc == KS7RC_NO_MORE || rc == KS7RC_NOT_FOUND || rc == KS7RC_GIVEN_UP) {
        setValid(false);
        return false;
    }
    storeError(rc, MSG_FILTERED_FIND, __LINE__);
}

}  // namespace ODM
