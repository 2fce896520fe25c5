/*
 * Copies, reads and restarts the wrapper around an AllIteratorC and lets an application fill one.
 * DbApplicationC::selectAll has the application object set up the wrapped iterator in place; the
 * caller then reads the kind and picks the matching getter. The getters go through GetImpl and
 * return a reference wrapper holding its own copy.
 */
#include "ODM_DbAllIterator.h"

#include "ODM_DbEntities.h"

namespace ODM {

namespace {

// A new reference wrapper owning its own copy of an object-layer reference.
template <class Ref, class Obj>
Ref wrap(const d_RefC<Obj>& r) {
    return Ref(new d_RefC<Obj>(r));
}

}  // namespace

// The new AllIteratorC replaces whatever the base constructor set up, so stepping one wrapper does
// not move the other.
DbAllIteratorC::DbAllIteratorC(const DbAllIteratorC& other) : DbIterator_Ref_BaseC(other) {
    const AllIteratorC& from = *other.GetImpl();
    SetImpl(new AllIteratorC(from));
}

// Copies the state into the existing AllIteratorC instead of replacing it, so both sides must hold
// one. Self-assignment returns before that check.
DbAllIteratorC& DbAllIteratorC::operator=(const DbAllIteratorC& other) {
    if (&other == this) return *this;
    const AllIteratorC* from = other.GetImpl();
    AllIteratorC* to = GetImpl();
    if (from != to) *to = *from;
    return *this;
}

DbApplicationRefC DbAllIteratorC::getApplication() const {
    return wrap<DbApplicationRefC>(GetImpl()->getApplication());
}

DbInstrumentInfoRefC DbAllIteratorC::getInstrumentInfo() const {
    return wrap<DbInstrumentInfoRefC>(GetImpl()->getInstrumentInfo());
}
DbOTSInstrumentSetupRefC DbAllIteratorC::getOTSInstrumentSetup() const {
    return wrap<DbOTSInstrumentSetupRefC>(GetImpl()->getOTSInstrumentSetup());
}
DbOTSCalibrationRefC DbAllIteratorC::getOTSCalibration() const {
    return wrap<DbOTSCalibrationRefC>(GetImpl()->getOTSCalibration());
}
DbOTSCorrectionRefC DbAllIteratorC::getOTSCorrection() const {
    return wrap<DbOTSCorrectionRefC>(GetImpl()->getOTSCorrection());
}
DbOTSMeasurementRefC DbAllIteratorC::getOTSMeasurement() const {
    return wrap<DbOTSMeasurementRefC>(GetImpl()->getOTSMeasurement());
}
DbPointResultRefC DbAllIteratorC::getPointResult() const {
    return wrap<DbPointResultRefC>(GetImpl()->getPointResult());
}
DbFreeCodeRefC DbAllIteratorC::getFreeCode() const { return wrap<DbFreeCodeRefC>(GetImpl()->getFreeCode()); }
DbFeatureResultRefC DbAllIteratorC::getFeatureResult() const {
    return wrap<DbFeatureResultRefC>(GetImpl()->getFeatureResult());
}

// The kind is read after the restart, so it describes the first element, not the one left behind.
uint32_t DbAllIteratorC::reset(uint8_t flag) {
    AllIteratorC* it = GetImpl();
    it->reset(flag);
    return it->getKind();
}

}  // namespace ODM

namespace ODM {

// The iterator is checked first; without an object it fails before the application is touched.
void DbApplicationC::selectAll(DbAllIteratorC& iterator, uint32_t kindMask, StorageHookI* cancel) const {
    AllIteratorC* it = iterator.GetImpl();
    GetImpl()->initAllIterator(*it, kindMask, cancel);
}

}  // namespace ODM
