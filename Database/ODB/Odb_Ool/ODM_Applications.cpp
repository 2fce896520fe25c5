/*
 * Implements the application object: its construction, type rules, comparison and release, and its
 * links to the objects recorded under it. Two generic result sets are owned through slots that
 * pass their change events back through notifyGenericResult(). Point results, feature results and
 * measurements are not held as attributes but found by querying the database with a filter on this
 * application as parent. initAllIterator() prepares an AllIteratorC to walk these children
 * together with the free codes.
 */
#include "ODM_Applications.h"

#include "ODM_AllIterator.h"
#include "ODM_ErrorSources.h"
#include "ODM_NamedMutex.h"
#include "ODM_SortCriterion.h"

namespace ODM {

namespace {

// Lets 0 and the types below FIRST_SETTABLE_TYPE through, so a constructor can give types that
// setApplType() refuses.
void checkTypeRange(uint32_t applType) {
    if (applType >= ApplicationC::TYPE_LIMIT) ODM_RAISE_FROM(APPLICATION, 20051, "");
}

}  // namespace

ApplicationC::ApplicationC(uint32_t domainKind, uint32_t applType) {
    bindResults();
    checkTypeRange(applType);
    takeDomainKind(domainKind);
    takeApplType(applType);
}

ApplicationC::ApplicationC(const char16_t* applId, uint32_t domainKind, uint32_t applType) {
    bindResults();
    initApplId(applId, "ApplicationC");
    checkTypeRange(applType);
    takeDomainKind(domainKind);
    takeApplType(applType);
}

// Restores a full set of attributes under an existing id. Unlike the other two constructors, it
// does not call checkTypeRange().
ApplicationC::ApplicationC(const ObjectIdC& id, const char16_t* applId, uint32_t applNumber, uint32_t domainKind,
                           uint32_t applType, uint32_t status, uint32_t flags, double time, double secondTime,
                           GenericResultC* result, GenericResultC* secondResult,
                           const d_RefC<InstrumentInfoC>& instrumentInfo, const d_RefC<OTSInstrumentSetupC>& setup) {
    // The slots own both sets before anything can raise, so a refused id frees them.
    bindResults();
    m_a.m_oResult.take(result);
    m_a.m_oSecondResult.take(secondResult);
    initApplId(applId, "ApplicationC");
    takeApplNumber(applNumber);
    takeDomainKind(domainKind);
    takeApplType(applType);
    takeStatus(status);
    takeFlags(flags);
    takeTime(time);
    takeSecondTime(secondTime);
    takeInstrumentInfo(instrumentInfo);
    takeOTSInstrumentSetup(setup);
    takeStoredId(id);
}

// Leaves the owner-told state of both slots reset, as markClean() does, so the copy does not
// inherit it from the source.
void ApplicationC::afterCopy() {
    bindResults();
    m_a.m_oResult.resetOwnerTold();
    m_a.m_oSecondResult.resetOwnerTold();
}

ApplicationC& ApplicationC::operator=(const ApplicationC& o) {
    // A slot drops its set before taking the copy, so assigning an object to itself would lose the
    // sets.
    if (this == &o) return *this;
    // Each slot drops its set with the observer cleared before it takes the copy.
    FrameT::operator=(o);
    m_a.m_oResult.resetOwnerTold();
    m_a.m_oSecondResult.resetOwnerTold();
    return *this;
}

// A type from 1 to FIRST_SETTABLE_TYPE - 1 is fixed once given, while 0 or a settable type may be
// replaced. The new type must be settable, so 0 cannot be restored. Both checks come before
// mark_modified(), so a refused call leaves the object unmarked.
void ApplicationC::setApplType(uint32_t applType) {
    const uint32_t current = m_a.m_ulApplType;
    if (current != 0 && current < FIRST_SETTABLE_TYPE) ODM_RAISE_FROM(APPLICATION, 20051, "");
    if (applType < FIRST_SETTABLE_TYPE || applType >= TYPE_LIMIT) ODM_RAISE_FROM(APPLICATION, 20051, "");
    mark_modified();
    m_a.m_ulApplType = applType;
}

// Finds the slot by the address of the set. A null set, or one that neither slot holds, marks the
// application modified directly.
void ApplicationC::notifyGenericResult(uint32_t event, GenericResultC* set) {
    if (set && set == m_a.m_oResult.peek()) m_a.m_oResult.notify(event, set);
    else if (set && set == m_a.m_oSecondResult.peek()) m_a.m_oSecondResult.notify(event, set);
    else mark_modified();
}

template <class Child, class Filter>
bool ApplicationC::hasChildren() const {
    const ObjectIdC& id = peekOid();
    DbHandleC* h = id.peekDbHandle();
    // An application without a stored id cannot have stored children, so the answer is false
    // without any query.
    if (!h || id.getKey() == 0) return false;
    d_DatabaseC* db = nullptr;
    if (isPresentHandle(h) && h->getState() == DbHandleC::STATE_OPEN && h->getKey() != 0)
        db = reinterpret_cast<d_DatabaseC*>(h->getKey());
    // A database that is not open arrives here as null and makes the extent raise, so false means
    // that no children exist, not that they could not be read.
    d_ExtentC<Child> extent(db, true);
    const Filter parent(d_RefC<ApplicationC>(const_cast<ApplicationC*>(this)));
    const SortCriterionC<Child> criterion(0, 2);
    ObjectLayerLockC guard(getTransactionMutex(), 30000);
    return extent.getImpl()->count(&parent, &criterion, nullptr) != 0;
}

bool ApplicationC::hasPointResults() const { return hasChildren<PointResultC, PointResParentFilterC>(); }
bool ApplicationC::hasFeatureResults() const { return hasChildren<FeatureResultC, FeatureResParentFilterC>(); }
bool ApplicationC::hasOTSMeasurements() const { return hasChildren<OTSMeasurementC, OTSMeasParentFilterC>(); }

void ApplicationC::initAllIterator(AllIteratorC& iterator, uint32_t kindMask, StorageHookI* hook) {
    // Stays 0 unless the database is open, and setDatabase() then raises 20033.
    uint32_t id = 0;
    DbHandleC* h = peekOid().peekDbHandle();
    if (isPresentHandle(h) && h->getState() == DbHandleC::STATE_OPEN && h->getKey() != 0) id = h->getId();
    iterator.setDatabase(id);
    iterator.setApplication(d_RefC<ApplicationC>(this));
    // The bits are added to the mask the iterator already has, which setDatabase() keeps. A mask
    // of 0x20 (point results hidden) with a kindMask of 0x40 (free codes) gives 0x60, hiding both.
    iterator.setKindMask(kindMask, 0);
    iterator.start(hook);
}

bool ApplicationC::isEqual(const ApplicationC& o, bool withReferences) const {
    const auto& a = m_a;
    const auto& b = o.m_a;
    if (a.m_ulDomainKind != b.m_ulDomainKind || a.m_ulStatus != b.m_ulStatus || a.m_ulFlags != b.m_ulFlags ||
        a.m_ulApplType != b.m_ulApplType || a.m_ulApplNumber != b.m_ulApplNumber)
        return false;
    // Without withReferences, applications that differ only in instrument info or set-up compare
    // as equal.
    if (withReferences && (a.m_oInstrumentInfo != b.m_oInstrumentInfo || a.m_oSetup != b.m_oSetup)) return false;
    if (!(a.m_wstrApplId == b.m_wstrApplId)) return false;
    if (!attributeEqual(a.m_dTime, b.m_dTime) || !attributeEqual(a.m_dSecondTime, b.m_dSecondTime)) return false;
    if (const GenericResultC* s = a.m_oResult.peek())
        if (!b.m_oResult.peek() || !s->isEqual(*b.m_oResult.peek())) return false;
    if (const GenericResultC* s = a.m_oSecondResult.peek())
        if (!b.m_oSecondResult.peek() || !s->isEqual(*b.m_oSecondResult.peek())) return false;
    return true;
}

// Lets go of references, set wrappers and generic results; the plain attributes such as number,
// type and times keep their values.
void ApplicationC::release() {
    m_a.m_oInstrumentInfo.clear();
    m_a.m_oSetup.clear();
    dropSetWrapper(m_oPointResults);
    dropSetWrapper(m_oFeatureResults);
    dropSetWrapper(m_oMeasurements);
    releaseGenericResults();
}

void ApplicationC::markClean() {
    m_a.m_oResult.resetOwnerTold();
    m_a.m_oSecondResult.resetOwnerTold();
    d_ObjectC::markClean();
}

// Both result sets are given this object's id, after the frame has prepared its own references.
void ApplicationC::prepareReferences() {
    FrameT::prepareReferences();
    if (GenericResultC* s = m_a.m_oResult.peek()) s->refreshReferences(peekOid());
    if (GenericResultC* s = m_a.m_oSecondResult.peek()) s->refreshReferences(peekOid());
}

uint32_t ApplTypeFilterC::getApplType(uint32_t index) const {
    // The index is unsigned, so this one test also catches a negative value converted by the
    // caller, and an empty filter raises for every index.
    if (index >= m_vecTypes.size()) ODM_RAISE_FROM(APPLICATION_FILTER, 20031, "");
    return m_vecTypes[index];
}

}  // namespace ODM
