/*
 * Merges four time-ordered streams into one walk by means of a state machine that pauses at each
 * object it has to report. start() selects the streams and calls reset(), which loads the first
 * head of each stream and runs the machine to its first report. advance() moves the stream just
 * reported, reads the heads again and resumes from the saved state. The kind, the state, the heads
 * and the last context objects seen are shared by these methods. Callers set the database first,
 * then the application, then call start(), because setDatabase() clears the application.
 */
#include "ODM_AllIterator.h"

#include "ODM_Database.h"
#include "ODM_ErrorSources.h"
#include "ODM_NamedMutex.h"
#include "ODM_SortCriterion.h"

namespace ODM {

namespace {

// Overload resolution prefers this non-template form for measurements, whose time sits in their
// measurement data; the other three classes go through getTime() in the template.
double timeOf(const OTSMeasurementC& m) { return m.getMeasData().GetTime(); }
template <class T>
double timeOf(const T& o) {
    return o.getTime();
}

// Compares object ids, not contents: two references to the same stored object count as the same
// context and are not reported twice.
template <class A, class B>
bool differs(const A& a, const B& b) {
    return !(a.peekOid() == b.peekOid());
}

// The stored database of a registry id when it is open, else none (an extent then raises).
d_DatabaseC* openDatabaseOf(uint32_t id) {
    // The lock covers the lookup and the state check and is released on return, so start() no
    // longer holds it when selectStream takes the transaction lock.
    ObjectLayerLockC guard(getDbRegistryMutex(), 30000);
    DbHandleC* h = DatabaseRegistryC::instance()->findById(id);
    // The handle's key carries the address of the database object, so a key of 0 counts as not
    // open.
    if (!h || h->getState() != DbHandleC::STATE_OPEN || h->getKey() == 0) return nullptr;
    return reinterpret_cast<d_DatabaseC*>(h->getKey());
}

// One stream: an extent of the class in the database and the children of the application in
// time order (sort kind of the class).
template <class T, class Parent>
void selectStream(d_DatabaseC* db, const d_RefC<ApplicationC>& application, uint32_t sortKind, StorageHookI* hook,
                  std::unique_ptr<d_ExtentC<T>>& extent, d_IteratorC<d_RefC<T>>& iterator) {
    // The extent is kept in the stream beside its iterator rather than as a local, so it lives on
    // after the selection until destroyExtents() or the next start().
    extent = std::make_unique<d_ExtentC<T>>(db, true);
    Parent parent(application);
    EntityFilterListC<T> list(false);
    // The list receives the address of the local filter, so the filter must stay in scope until
    // select() has returned.
    list.appendFilter(&parent);
    const SortCriterionC<T> criterion(0, sortKind);
    ObjectLayerLockC guard(getTransactionMutex(), 30000);
    // Starts as null; readHead() checks for a missing implementation and then leaves the stream
    // without a head.
    IteratorImplI* impl = nullptr;
    extent->getImpl()->select(&list, &criterion, &impl, hook);
    iterator.setImpl(impl);
}

}  // namespace

template <class T>
AllIteratorC::StreamT<T>::StreamT(const StreamT& o)
    : current(o.current),
      extent(o.extent ? std::make_unique<d_ExtentC<T>>(*o.extent) : nullptr),
      iterator(o.iterator),
      head(o.head),
      hasHead(o.hasHead) {}

template <class T>
AllIteratorC::StreamT<T>& AllIteratorC::StreamT<T>::operator=(const StreamT& o) {
    // Without this check, a self-assignment would destroy the extent it is about to copy from.
    if (this == &o) return *this;
    d_IteratorC<d_RefC<T>> copy(o.iterator);  // raises before anything changes
    extent.reset();
    if (o.extent) extent = std::make_unique<d_ExtentC<T>>(*o.extent);
    iterator = copy;
    current = o.current;
    head = o.head;
    hasHead = o.hasHead;
    return *this;
}

template <class T>
void AllIteratorC::StreamT<T>::readHead(bool isHidden) {
    // Hidden, unfilled and exhausted streams all end up the same way: no current element and
    // hasHead false, so earliestHead() passes over them.
    if (isHidden || !iterator.getImpl() || !iterator.not_done()) {
        current = d_RefC<T>();
        head = -1.0;
        hasHead = false;
        return;
    }
    current = iterator.get_element();
    head = timeOf(*current.ptr());
    hasHead = true;
}

// The state, the kind and the stream positions are all copied, so the copy stands on the same
// element and continues the walk by itself. The base is default-constructed, so nothing it holds
// carries over from the source.
AllIteratorC::AllIteratorC(const AllIteratorC& o)
    : d_Iterator_Ref_BaseC(),
      m_ulDatabaseId(o.m_ulDatabaseId),
      m_ucPositioned(o.m_ucPositioned),
      m_ulMask(o.m_ulMask),
      m_ulKind(o.m_ulKind),
      m_ulState(o.m_ulState),
      m_oApplication(o.m_oApplication),
      m_oInstrumentInfo(o.m_oInstrumentInfo),
      m_oSetup(o.m_oSetup),
      m_oCalibration(o.m_oCalibration),
      m_oCorrection(o.m_oCorrection),
      m_oMeasurements(o.m_oMeasurements),
      m_oPointResults(o.m_oPointResults),
      m_oFreeCodes(o.m_oFreeCodes),
      m_oFeatureResults(o.m_oFeatureResults) {}

AllIteratorC& AllIteratorC::operator=(const AllIteratorC& o) {
    if (this == &o) return *this;
    destroyExtents();
    m_oMeasurements = o.m_oMeasurements;
    m_oPointResults = o.m_oPointResults;
    m_oFreeCodes = o.m_oFreeCodes;
    m_oFeatureResults = o.m_oFeatureResults;
    m_ulDatabaseId = o.m_ulDatabaseId;
    m_ucPositioned = o.m_ucPositioned;
    m_ulMask = o.m_ulMask;
    m_ulKind = o.m_ulKind;
    m_ulState = o.m_ulState;
    m_oApplication = o.m_oApplication;
    m_oInstrumentInfo = o.m_oInstrumentInfo;
    m_oSetup = o.m_oSetup;
    m_oCalibration = o.m_oCalibration;
    m_oCorrection = o.m_oCorrection;
    return *this;
}

// Drops only the extents; iterators, heads and position stay as they are, so callers reset or
// replace those themselves.
void AllIteratorC::destroyExtents() {
    m_oMeasurements.extent.reset();
    m_oPointResults.extent.reset();
    m_oFreeCodes.extent.reset();
    m_oFeatureResults.extent.reset();
}

// An id of 0 is refused before anything changes. Otherwise the position, the context and the
// application are cleared while the kind mask is kept, and advance() and the positioned getters
// raise 20010 until start() has run.
void AllIteratorC::setDatabase(uint32_t databaseId) {
    if (databaseId == 0) ODM_RAISE_FROM(ALL_ITERATOR, 20033, "");
    m_ulDatabaseId = databaseId;
    destroyExtents();
    m_ucPositioned = 0;
    m_ulKind = KIND_NONE;
    m_ulState = 0;
    m_oApplication = d_RefC<ApplicationC>();
    m_oInstrumentInfo = d_RefC<InstrumentInfoC>();
    m_oSetup = d_RefC<OTSInstrumentSetupC>();
    m_oCalibration = d_RefC<OTSCalibrationC>();
    m_oCorrection = d_RefC<OTSCorrectionC>();
    m_oMeasurements.current = d_RefC<OTSMeasurementC>();
    m_oPointResults.current = d_RefC<PointResultC>();
    m_oFreeCodes.current = d_RefC<FreeCodeC>();
    m_oFeatureResults.current = d_RefC<FeatureResultC>();
}

void AllIteratorC::start(StorageHookI* hook) {
    destroyExtents();
    if (m_oApplication.is_null()) ODM_RAISE_FROM(ALL_ITERATOR, 20014, "");
    d_DatabaseC* db = openDatabaseOf(m_ulDatabaseId);
    // The merge compares only the heads, so every stream must itself arrive in time order. Point
    // results get theirs with sort kind 3, the other three with 2.
    selectStream<OTSMeasurementC, OTSMeasParentFilterC>(db, m_oApplication, 2, hook, m_oMeasurements.extent,
                                                        m_oMeasurements.iterator);
    selectStream<PointResultC, PointResParentFilterC>(db, m_oApplication, 3, hook, m_oPointResults.extent,
                                                      m_oPointResults.iterator);
    selectStream<FreeCodeC, FreeCodeApplicationFilterC>(db, m_oApplication, 2, hook, m_oFreeCodes.extent,
                                                        m_oFreeCodes.iterator);
    selectStream<FeatureResultC, FeatureResParentFilterC>(db, m_oApplication, 2, hook, m_oFeatureResults.extent,
                                                          m_oFeatureResults.iterator);
    reset(0);
}

void AllIteratorC::reset(int32_t position) {
    // Cleared before the application check, so a refused reset leaves no old head behind.
    m_oMeasurements.head = m_oPointResults.head = m_oFreeCodes.head = m_oFeatureResults.head = -1.0;
    m_oMeasurements.hasHead = m_oPointResults.hasHead = m_oFreeCodes.hasHead = m_oFeatureResults.hasHead = false;
    if (m_oApplication.is_null()) ODM_RAISE_FROM(ALL_ITERATOR, 20014, "");
    ApplicationC* application = m_oApplication.ptr();
    // The walk opens with the application's own instrument info and set-up. A first measurement
    // that refers to the same set-up therefore does not cause it to be reported again.
    m_oInstrumentInfo = application->getInstrumentInfo();
    m_oSetup = application->getOTSInstrumentSetup();
    // A restarted walk reports the calibration and correction again.
    m_oCalibration = d_RefC<OTSCalibrationC>();
    m_oCorrection = d_RefC<OTSCorrectionC>();
    m_oMeasurements.iterator.reset(position);
    m_oPointResults.iterator.reset(position);
    m_oFreeCodes.iterator.reset(position);
    m_oFeatureResults.iterator.reset(position);
    // The heads must be loaded before run(), because state 5 chooses the next stream from them.
    readHeads();
    m_ulKind = KIND_NONE;
    m_ulState = 0;
    run();
    // False when the walk has nothing to show, for example when there are no visible context
    // objects and all streams are empty; the getters then raise 20010.
    m_ucPositioned = m_ulKind != KIND_NONE;
}

void AllIteratorC::advance() {
    if (m_ulKind == KIND_NONE || !m_ucPositioned) ODM_RAISE_FROM(ALL_ITERATOR, 20010, "");
    // Only the stream of the reported element moves. After a context kind no iterator moves, so
    // readHeads() reads the same measurement again and the saved state goes on with it. A stream
    // hidden since its element was reported also stays in place.
    switch (m_ulKind) {
        case KIND_MEASUREMENT: m_oMeasurements.iterator.advance(); break;
        case KIND_POINT_RESULT: if (!hidden(m_ulKind)) m_oPointResults.iterator.advance(); break;
        case KIND_FREE_CODE: if (!hidden(m_ulKind)) m_oFreeCodes.iterator.advance(); break;
        case KIND_FEATURE_RESULT: if (!hidden(m_ulKind)) m_oFeatureResults.iterator.advance(); break;
        default: break;
    }
    readHeads();
    // run() loops only while the kind is KIND_NONE, so it must be cleared here; the state is kept,
    // as it says where to resume.
    m_ulKind = KIND_NONE;
    run();
    m_ucPositioned = m_ulKind != KIND_NONE;
}

void AllIteratorC::stepBack() { ODM_RAISE_FROM(ALL_ITERATOR, 20001, ""); }

void AllIteratorC::readHeads() {
    m_oMeasurements.readHead(false);  // read even when hidden: it brings the context
    m_oPointResults.readHead(hidden(KIND_POINT_RESULT));
    m_oFreeCodes.readHead(hidden(KIND_FREE_CODE));
    m_oFeatureResults.readHead(hidden(KIND_FEATURE_RESULT));
}

// Returns the stream number from 1 to 4, or 0 at the end. With heads 12.0, 10.0, 10.0 and none,
// the point results win as stream 2: 10.0 is below 12.0, and the equal free code does not replace
// it. State 5 then maps 2 to state 25.
uint32_t AllIteratorC::earliestHead() const {
    const double heads[] = {m_oMeasurements.head, m_oPointResults.head, m_oFreeCodes.head, m_oFeatureResults.head};
    const bool present[] = {m_oMeasurements.hasHead, m_oPointResults.hasHead, m_oFreeCodes.hasHead,
                            m_oFeatureResults.hasHead};
    // The earliest head of time 0 or later; ties keep the earlier stream.
    uint32_t best = 0;
    for (uint32_t i = 0; i < 4; ++i)
        if (present[i] && heads[i] >= 0.0 && (best == 0 || heads[i] < heads[best - 1])) best = i + 1;
    if (best != 0) return best;
    // Heads of a negative time come last, in stream order, so that none of them is lost.
    for (uint32_t i = 0; i < 4; ++i)
        if (present[i]) return i + 1;
    return 0;  // no stream has a head: the end
}

// For a measurement with a new calibration, new instrument info and an unchanged set-up, the
// states run 11, 14, 15 (instrument info), 16, 12, 13 (calibration), 21, 23, 24 (measurement) and
// back to 5, with a return to the caller at each report.
void AllIteratorC::run() {
    // A reporting state sets the kind and leaves its successor as the state, where the next
    // advance resumes.
    auto report = [this](uint32_t kind, uint32_t next) {
        m_ulKind = kind;
        m_ulState = next;
    };
    // States 9 and 19: the new set-up's instrument info, when shown and new.
    auto setupInstrument = [this](uint32_t reportState, uint32_t skipState) {
        // Hidden instrument info is skipped before the member is updated, so the getter keeps the
        // earlier one. A hidden set-up or calibration is still stored, because their states test
        // the mask only after the assignment.
        if (hidden(KIND_INSTRUMENT_INFO)) return skipState;
        const d_RefC<InstrumentInfoC> i = m_oSetup.ptr()->getInstrumentInfo();
        if (i.is_null() || !differs(i, m_oInstrumentInfo)) return skipState;
        m_oInstrumentInfo = i;
        return reportState;
    };
    // States 6 and 16: the measurement's set-up, when new.
    auto newSetup = [this](uint32_t newState, uint32_t sameState) {
        const d_RefC<OTSInstrumentSetupC> s = m_oMeasurements.current.ptr()->getOTSInstrumentSetup();
        if (s.is_null() || !differs(s, m_oSetup)) return sameState;
        m_oSetup = s;
        return newState;
    };
    while (m_ulKind == KIND_NONE) {
        switch (m_ulState) {
            case 0:
                m_ulState = hidden(KIND_INSTRUMENT_INFO) || m_oInstrumentInfo.is_null() ? 3 : 2;
                break;
            case 2: report(KIND_INSTRUMENT_INFO, 3); break;
            case 3: m_ulState = hidden(KIND_SETUP) || m_oSetup.is_null() ? 5 : 4; break;
            case 4: report(KIND_SETUP, 5); break;
            case 5: {
                static constexpr uint32_t NEXT[] = {28, 11, 25, 26, 27};
                // Indexed by the result of earliestHead(): 0 goes to the end state 28, 1 to the
                // measurement's context checks, and 2 to 4 straight to their reports.
                m_ulState = NEXT[earliestHead()];
                break;
            }
            case 11: {
                // States 6 to 24 work on the current measurement, which is valid here because
                // state 11 is entered only when the measurement stream has a head.
                const d_RefC<OTSCalibrationC> c = m_oMeasurements.current.ptr()->getOTSCalibration();
                if (c.is_null() || !differs(c, m_oCalibration)) {
                    m_ulState = 6;
                } else {
                    m_oCalibration = c;
                    m_ulState = 14;
                }
                break;
            }
            case 14: {
                // The set-up is checked next whether or not the calibration brought new
                // instrument info.
                m_ulState = 16;
                if (hidden(KIND_INSTRUMENT_INFO)) break;
                const d_RefC<InstrumentInfoC> i = m_oCalibration.ptr()->getInstrumentInfo();
                if (i.is_null() || !differs(i, m_oInstrumentInfo)) break;
                m_oInstrumentInfo = i;
                m_ulState = 15;
                break;
            }
            case 15: report(KIND_INSTRUMENT_INFO, 16); break;
            case 16: m_ulState = newSetup(19, 12); break;
            case 19: m_ulState = setupInstrument(20, 18); break;
            case 20: report(KIND_INSTRUMENT_INFO, 18); break;
            case 18: m_ulState = hidden(KIND_SETUP) ? 12 : 17; break;
            case 17: report(KIND_SETUP, 12); break;
            case 12: m_ulState = hidden(KIND_CALIBRATION) ? 21 : 13; break;
            case 13: report(KIND_CALIBRATION, 21); break;
            // Reached when the calibration is unchanged; this branch repeats the set-up checks but
            // joins at 21, past the calibration report.
            case 6: m_ulState = newSetup(9, 21); break;
            case 9: m_ulState = setupInstrument(10, 7); break;
            case 10: report(KIND_INSTRUMENT_INFO, 7); break;
            case 7: m_ulState = hidden(KIND_SETUP) ? 21 : 8; break;
            case 8: report(KIND_SETUP, 21); break;
            case 21: {
                m_ulState = 23;
                if (hidden(KIND_CORRECTION)) break;
                const d_RefC<OTSCorrectionC> k = m_oMeasurements.current.ptr()->getOTSCorrection();
                if (k.is_null() || !differs(k, m_oCorrection)) break;
                m_oCorrection = k;
                m_ulState = 22;
                break;
            }
            case 22: report(KIND_CORRECTION, 23); break;
            case 23:
                if (!hidden(KIND_MEASUREMENT)) {
                    m_ulState = 24;
                    break;
                }
                // A hidden measurement is consumed here instead of by advance(), after its context
                // has been reported, and the loop goes on to the next head without returning.
                m_oMeasurements.iterator.advance();
                m_oMeasurements.readHead(false);
                m_ulState = 5;
                break;
            case 24: report(KIND_MEASUREMENT, 5); break;
            case 25: report(KIND_POINT_RESULT, 5); break;
            case 26: report(KIND_FREE_CODE, 5); break;
            case 27: report(KIND_FEATURE_RESULT, 5); break;
            default: return;  // 28: the end
        }
    }
}

}  // namespace ODM
