/*
 * Copies objects of one job database into another and keeps the links between the copies intact.
 * The JobC functions check their arguments, select the source objects and hand them to an
 * ImporterC, which follows references recursively and returns how many destination objects it
 * created. The memento, a map from source object id to destination object id, is the state shared
 * by the steps: it stops an object from being copied twice, resolves references and ends cycles. A
 * new copy is written by a checkpoint before it is paired, so a transaction must be active
 * whenever a copying step runs. Apart from a transformation set, which is imported whole in one
 * transaction, selected objects are committed one by one.
 */
#include "ODM_JobImport.h"

#include <memory>
#include <vector>

#include "ODM_AllIterator.h"
#include "ODM_Applications.h"
#include "ODM_Codes.h"
#include "ODM_ErrorSources.h"
#include "ODM_FeatureLinks.h"
#include "ODM_Features.h"
#include "ODM_GeodeticModels.h"
#include "ODM_Projection.h"
#include "ODM_OTS.h"
#include "ODM_Results.h"
#include "ODM_Transformations.h"
#include "ODM_Database.h"
#include "ODM_DbError.h"
#include "ODM_Job.h"
#include "ODM_NamedMutex.h"
#include "ODM_Points.h"
#include "ODM_Transaction.h"
#include "ODM_d_Extent_EXP.h"

namespace ODM {

// The result is cleared before the lookup, so a source without a pair gives a null reference and
// not a leftover one. For the same reason source and out must not be the same object.
void JobImportMementoC::findNewRef(const d_Ref_AnyC& source, d_Ref_AnyC& out) const {
    out = d_Ref_AnyC();
    const auto it = m_mapPairs.find(source.peekOid());
    if (it != m_mapPairs.end()) out = d_Ref_AnyC(it->second);
}

// The destination must already carry its final object id when it comes here, since the id is
// copied into the map and not looked up again later. That is why callers pair a new copy after a
// checkpoint.
void JobImportMementoC::addRefPair(const d_Ref_AnyC& source, const d_Ref_AnyC& destination) {
    m_mapPairs.emplace(source.peekOid(), destination.peekOid());  // keeps the first pair
}

namespace {

// Raises on the first argument that fails, before anything is selected or copied. A set
// importCodes flag is refused with 20001 even when the pointers are good; JobC::importCodes passes
// false for it and so has just its pointers checked.
void checkImportArguments(d_DatabaseC* source, d_DatabaseC* destination, JobImportMementoC* memento,
                          bool importCodes) {
    if (!source) ODM_RAISE_FROM(JOB, 20003, "The pointer to the source database is NULL.\n");
    if (!destination) ODM_RAISE_FROM(JOB, 20003, "The pointer to the destination database is NULL.\n");
    if (importCodes) ODM_RAISE_FROM(JOB, 20001, "Importing Codes ist not yet implemented. Sorry.\n");
    if (!memento) ODM_RAISE_FROM(JOB, 20003, "");
}

// Goes through the untyped reference the memento stores and back to T. Null means that the source
// has no counterpart yet, which the import steps take as the sign to copy it.
template <class T>
d_RefC<T> mapped(const JobImportMementoC& memento, const d_RefC<T>& source) {
    d_Ref_AnyC out;
    memento.findNewRef(source, out);
    return d_RefC<T>(out);
}

// The steps of one import: each works in the thread's current transaction and returns the
// number of destination objects it created.
class ImporterC {
public:
    // The memento is held by reference and must outlive the importer. The pairs added here stay
    // with the caller, so a later import with the same memento links to these copies.
    ImporterC(d_DatabaseC* destination, JobImportMementoC& memento) : m_poDestination(destination), m_oMemento(memento) {}

    uint32_t importTechnicalPoint(const d_RefC<TechnicalPointC>& source, d_RefC<TechnicalPointC>& out);
    uint32_t importInstrumentInfo(const d_RefC<InstrumentInfoC>& source, d_RefC<InstrumentInfoC>& out);
    uint32_t importOTSInstrumentSetup(const d_RefC<OTSInstrumentSetupC>& source, d_RefC<OTSInstrumentSetupC>& out);
    uint32_t calibration(const d_RefC<OTSCalibrationC>& source, d_RefC<OTSCalibrationC>& out);
    uint32_t correction(const d_RefC<OTSCorrectionC>& source, d_RefC<OTSCorrectionC>& out);
    uint32_t vector(const d_RefC<VectorC>& source, d_RefC<VectorC>& out);
    uint32_t feature(const d_RefC<FeatureC>& source, d_RefC<FeatureC>& out);
    uint32_t importGenericResult(GenericResultC* source, std::unique_ptr<GenericResultC>& out);
    uint32_t measurement(const d_RefC<OTSMeasurementC>& source);
    uint32_t pointResult(const d_RefC<PointResultC>& source);
    uint32_t featureResult(const d_RefC<FeatureResultC>& source);
    uint32_t importApplicationContents(const d_RefC<ApplicationC>& source);
    uint32_t application(const d_RefC<ApplicationC>& source);
    uint32_t importTransformation(const d_RefC<TransformationC>& source, d_RefC<TransformationC>& out);
    uint32_t transformationSet(const d_RefC<TransformationSetC>& source);
    uint32_t codeGroup(const d_RefC<CodeGroupC>& source, d_RefC<CodeGroupC>& out);
    uint32_t importCodeDescriptor(const d_RefC<CodeDescriptorC>& source, d_RefC<CodeDescriptorC>& out,
                            uint32_t& copied, uint32_t& matched);

    template <class R, class L>
    uint32_t linkedResult(const d_RefC<R>& source, const d_RefC<L>& link,
                          uint32_t (ImporterC::*importLink)(const d_RefC<L>&, d_RefC<L>&),
                          void (R::*setLink)(const d_RefC<L>&));
    template <class T>
    d_RefC<T> map(const d_RefC<T>& source) const {
        return mapped(m_oMemento, source);
    }

private:
    // The counterpart of a set's component, copied (and noted, for pairing after the
    // checkpoint) when it has none; null stays null.
    template <class T>
    d_RefC<T> component(const d_RefC<T>& from, std::vector<std::pair<d_Ref_AnyC, d_ObjectC*>>& copied) {
        if (from.is_null()) return from;
        d_RefC<T> to = map(from);
        if (!to.is_null()) return to;
        T* c = newCopy(from);
        // The source is noted here instead of being paired, because the copy has not been written
        // yet. transformationSet pairs the noted components after the checkpoint that writes them.
        copied.emplace_back(from, c);
        return d_RefC<T>(c);
    }
    template <class T>
    T* newCopy(const d_RefC<T>& source) {
        // The copy is created inside the destination database, not on the ordinary heap, so nobody
        // here deletes it. The source object is left unchanged.
        return new (m_poDestination) T(*source.ptr());
    }
    // Writes the copy, then pairs it: the reference built after the checkpoint carries its key.
    template <class T>
    d_RefC<T> enter(const d_RefC<T>& source, T* copy) {
        // This needs an active transaction in the current thread, which the public functions begin
        // before any step runs. The checkpoint writes the pending objects without ending that
        // transaction, so a caller may go on changing the copy afterwards.
        d_TransactionC::current()->checkpoint();
        const d_RefC<T> out(copy);
        m_oMemento.addRefPair(source, out);
        return out;
    }
    // A copy of an object without references to set.
    template <class T>
    uint32_t plain(const d_RefC<T>& source, d_RefC<T>& out) {
        // The pattern shared by most steps: null gives null and 0, a source with a counterpart
        // gives that counterpart and 0, and a fresh copy gives its reference and 1. A count of 0
        // therefore does not mean that out is null.
        out = d_RefC<T>();
        if (source.is_null()) return 0;
        out = map(source);
        if (!out.is_null()) return 0;
        out = enter(source, newCopy(source));
        return 1;
    }

    d_DatabaseC* m_poDestination;
    JobImportMementoC& m_oMemento;
};

// A technical point with its abstract point (copied unless it has a counterpart); its
// application is only mapped.
uint32_t ImporterC::importTechnicalPoint(const d_RefC<TechnicalPointC>& source, d_RefC<TechnicalPointC>& out) {
    out = d_RefC<TechnicalPointC>();
    if (source.is_null()) return 0;
    out = map(source);
    if (!out.is_null()) return 0;
    TechnicalPointC* point = source.ptr();
    const d_RefC<AbstractPointC> sourceAbstract = point->getAbstractPoint();
    // Several technical points can share one abstract point, so it is looked up first and copied
    // just when the lookup fails. With two points on one new abstract point, the first call
    // returns 2 and the second finds the pair and returns 1.
    d_RefC<AbstractPointC> abstract = map(sourceAbstract);
    auto* copy = new (m_poDestination) TechnicalPointC(*point);
    // The application is not pulled in by its points. The copy's link is null unless that
    // application was imported before with the same memento.
    copy->setApplication(map(point->getApplication()));
    AbstractPointC* abstractCopy = nullptr;
    if (!sourceAbstract.is_null() && abstract.is_null()) {
        abstractCopy = new (m_poDestination) AbstractPointC(*sourceAbstract.ptr());
        abstract = d_RefC<AbstractPointC>(abstractCopy);
    }
    copy->setAbstractPoint(abstract);
    // The abstract point's copy was created above without a checkpoint of its own; the one inside
    // enter writes both copies.
    out = enter(source, copy);
    if (!abstractCopy) return 1;
    // The reference is built anew from the pointer, because the one in abstract was made before
    // the checkpoint, when the copy had no written key to pair.
    m_oMemento.addRefPair(sourceAbstract, d_RefC<AbstractPointC>(abstractCopy));
    return 2;
}

uint32_t ImporterC::importInstrumentInfo(const d_RefC<InstrumentInfoC>& source, d_RefC<InstrumentInfoC>& out) {
    return plain(source, out);
}

uint32_t ImporterC::correction(const d_RefC<OTSCorrectionC>& source, d_RefC<OTSCorrectionC>& out) {
    return plain(source, out);
}

// The station point and the instrument info come along; the second and third points stay
// cleared.
uint32_t ImporterC::importOTSInstrumentSetup(const d_RefC<OTSInstrumentSetupC>& source, d_RefC<OTSInstrumentSetupC>& out) {
    out = d_RefC<OTSInstrumentSetupC>();
    if (source.is_null()) return 0;
    out = map(source);
    if (!out.is_null()) return 0;
    OTSInstrumentSetupC* s = source.ptr();
    d_RefC<TechnicalPointC> station;
    d_RefC<InstrumentInfoC> instrument;
    // The referenced objects are imported before the set-up itself is created, so the checkpoints
    // inside these calls cannot write a set-up whose links are still unset. A new station with a
    // new abstract point counts 2 and a new instrument 1, which makes 4 with the set-up.
    uint32_t count = importTechnicalPoint(s->getStationPoint(), station);
    count += importInstrumentInfo(s->getInstrumentInfo(), instrument);
    OTSInstrumentSetupC* copy = newCopy(source);
    copy->setStationPoint(station);
    copy->setInstrumentInfo(instrument);
    out = enter(source, copy);
    return count + 1;
}

uint32_t ImporterC::calibration(const d_RefC<OTSCalibrationC>& source, d_RefC<OTSCalibrationC>& out) {
    out = d_RefC<OTSCalibrationC>();
    if (source.is_null()) return 0;
    out = map(source);
    if (!out.is_null()) return 0;
    d_RefC<InstrumentInfoC> instrument;
    // A calibration shares its instrument info with set-ups and applications through the memento:
    // if one of them brought it over already, this adds 0 and the copy is linked to the same
    // instrument.
    const uint32_t count = importInstrumentInfo(source.ptr()->getInstrumentInfo(), instrument);
    OTSCalibrationC* copy = newCopy(source);
    copy->setInstrumentInfo(instrument);
    out = enter(source, copy);
    return count + 1;
}

uint32_t ImporterC::vector(const d_RefC<VectorC>& source, d_RefC<VectorC>& out) {
    out = d_RefC<VectorC>();
    if (source.is_null()) return 0;
    out = map(source);
    if (!out.is_null()) return 0;
    VectorC* v = source.ptr();
    d_RefC<TechnicalPointC> first, second;
    uint32_t count = importTechnicalPoint(v->getFirstPoint(), first);
    // When both ends are the same point, the second call finds the pair the first one made, so the
    // point is copied once and both ends refer to that copy.
    count += importTechnicalPoint(v->getSecondPoint(), second);
    VectorC* copy = newCopy(source);
    copy->setFirstPoint(first);
    copy->setSecondPoint(second);
    out = enter(source, copy);
    return count + 1;
}

// A feature referred to by a result is copied as a feature result's feature is. It is paired
// before its own set is imported, so a set that refers back to the feature ends there.
uint32_t ImporterC::feature(const d_RefC<FeatureC>& source, d_RefC<FeatureC>& out) {
    out = d_RefC<FeatureC>();
    if (source.is_null()) return 0;
    out = map(source);
    if (!out.is_null()) return 0;
    FeatureC* f = source.ptr();
    FeatureC* copy = newCopy(source);
    copy->setApplication(map(f->getApplication()));
    // From here on a lookup of this feature succeeds. If its result set holds a reference back to
    // it, the nested call returns this copy and 0 instead of recursing without end.
    out = enter(source, copy);
    std::unique_ptr<GenericResultC> set;
    const uint32_t count = importGenericResult(f->peekGenericResult(), set);
    // The set is released from the unique_ptr after the setter has returned, so if the setter
    // raises, the set is still freed here. A feature without result entries passes null.
    copy->setGenericResult(set.get());
    set.release();
    return count + 1;
}

// The copy keeps the source's result type and maximum size, so accessors that expect a type
// and owners with a smaller limit accept it; references become their counterparts.
uint32_t ImporterC::importGenericResult(GenericResultC* source, std::unique_ptr<GenericResultC>& out) {
    out.reset();
    // A missing set and an empty one are treated alike: out stays null, and the owner's copy gets
    // no result set at all.
    if (!source || source->getEntryCount() == 0) return 0;
    out = std::make_unique<GenericResultC>(source->getResultType(), source->getMaxSize());
    uint32_t count = 0;
    // One byte more than the longest key name leaves room for the terminating NUL.
    char key[GenericResultC::MAX_KEY_NAME_SIZE + 1] = {};
    VariantC value;
    for (bool more = source->getFirstVariant(key, value); more; more = source->getNextVariant(key, value)) {
        // Work is done on a copy of the value, so replacing a reference does not touch the value
        // read from the source. A null reference passes through the import step as null and adds
        // 0.
        VariantC copy(value);
        switch (copy.getType()) {
            case VariantC::VT_TECHPOINT_REF: {
                d_RefC<TechnicalPointC> from, to;
                copy.getReference(from);
                count += importTechnicalPoint(from, to);
                copy.setReference(to);
                break;
            }
            case VariantC::VT_VECTOR_REF: {
                d_RefC<VectorC> from, to;
                copy.getReference(from);
                count += vector(from, to);
                copy.setReference(to);
                break;
            }
            case VariantC::VT_FEATURE_REF: {
                d_RefC<FeatureC> from, to;
                copy.getReference(from);
                count += feature(from, to);
                copy.setReference(to);
                break;
            }
            default: break;
        }
        // Values that are not one of the three reference kinds arrive here unchanged. The entry
        // keeps its key, so the new set can be read by the same names.
        out->setVariantInternal(key, copy);
    }
    // Counts the database objects created for references, not the entries copied. A set of five
    // plain numbers returns 0, although the new set holds five entries.
    return count;
}

// Unlike the steps above, this one does not look for an existing counterpart or test for null. The
// caller must do so: a second call for the same source would create another copy, and the memento
// would keep the first pair.
uint32_t ImporterC::measurement(const d_RefC<OTSMeasurementC>& source) {
    OTSMeasurementC* m = source.ptr();
    const d_RefC<ApplicationC> application = map(m->getApplication());
    d_RefC<OTSInstrumentSetupC> setupCopy;
    d_RefC<OTSCalibrationC> calibrationCopy;
    d_RefC<OTSCorrectionC> correctionCopy;
    d_RefC<TechnicalPointC> point;
    std::unique_ptr<GenericResultC> set;
    uint32_t count = importOTSInstrumentSetup(m->getOTSInstrumentSetup(), setupCopy);
    count += calibration(m->getOTSCalibration(), calibrationCopy);
    count += correction(m->getOTSCorrection(), correctionCopy);
    count += importTechnicalPoint(m->getTechnicalPoint(), point);
    count += importGenericResult(m->peekGenericResult(), set);
    OTSMeasurementC* copy = newCopy(source);
    // The copy takes over the result set here. Null is passed when the source had no entries.
    copy->setGenericResult(set.release());
    copy->setApplication(application);
    copy->setOTSInstrumentSetup(setupCopy);
    copy->setOTSCalibration(calibrationCopy);
    copy->setOTSCorrection(correctionCopy);
    copy->setTechnicalPoint(point);
    enter(source, copy);
    return count + 1;
}

// A point result with its technical point, or a feature result with its feature: the
// application is mapped, the linked object and the result set imported.
template <class R, class L>
uint32_t ImporterC::linkedResult(const d_RefC<R>& source, const d_RefC<L>& link,
                                 uint32_t (ImporterC::*importLink)(const d_RefC<L>&, d_RefC<L>&),
                                 void (R::*setLink)(const d_RefC<L>&)) {
    R* r = source.ptr();
    const d_RefC<ApplicationC> application = map(r->getApplication());
    d_RefC<L> linkCopy;
    std::unique_ptr<GenericResultC> set;
    // The caller picks the step and the setter, so points and features share this body. As in
    // measurement, the source must be non-null and not yet paired.
    uint32_t count = (this->*importLink)(link, linkCopy);
    count += importGenericResult(r->peekGenericResult(), set);
    R* copy = newCopy(source);
    copy->setApplication(application);
    (copy->*setLink)(linkCopy);
    copy->setGenericResult(set.release());
    enter(source, copy);
    return count + 1;
}

uint32_t ImporterC::pointResult(const d_RefC<PointResultC>& source) {
    // The link is read from the source and passed separately, because its getter has a different
    // name in the two result types.
    return linkedResult(source, source.ptr()->getTechnicalPoint(), &ImporterC::importTechnicalPoint,
                        &PointResultC::setTechnicalPoint);
}

uint32_t ImporterC::featureResult(const d_RefC<FeatureResultC>& source) {
    return linkedResult(source, source.ptr()->getFeature(), &ImporterC::feature, &FeatureResultC::setFeature);
}

// Everything recorded under one application but its free codes, in its own transaction.
uint32_t ImporterC::importApplicationContents(const d_RefC<ApplicationC>& source) {
    d_TransactionC transaction;
    transaction.begin(true, false);
    AllIteratorC iterator;
    // Expects the application itself to be paired already, since the measurements and results
    // below look up their application and do not create it.
    source.ptr()->initAllIterator(iterator, AllIteratorC::maskOf(AllIteratorC::KIND_FREE_CODE));
    uint32_t count = 0;
    for (; iterator.not_done(); iterator.advance()) {
        switch (iterator.getKind()) {
            case AllIteratorC::KIND_INSTRUMENT_INFO: {
                // The returned reference is not needed here. The lasting result is the pair in the
                // memento, through which later measurements find this instrument.
                d_RefC<InstrumentInfoC> out;
                count += importInstrumentInfo(iterator.getInstrumentInfo(), out);
                break;
            }
            case AllIteratorC::KIND_SETUP: {
                d_RefC<OTSInstrumentSetupC> out;
                count += importOTSInstrumentSetup(iterator.getOTSInstrumentSetup(), out);
                break;
            }
            case AllIteratorC::KIND_CALIBRATION: {
                d_RefC<OTSCalibrationC> out;
                count += calibration(iterator.getOTSCalibration(), out);
                break;
            }
            case AllIteratorC::KIND_CORRECTION: {
                d_RefC<OTSCorrectionC> out;
                count += correction(iterator.getOTSCorrection(), out);
                break;
            }
            case AllIteratorC::KIND_MEASUREMENT:
                // The lookup belongs here because measurement, pointResult and featureResult do
                // not make it themselves. It also keeps a repeated import with the same memento
                // from copying these records again.
                if (map(iterator.getOTSMeasurement()).is_null()) count += measurement(iterator.getOTSMeasurement());
                break;
            case AllIteratorC::KIND_POINT_RESULT:
                if (map(iterator.getPointResult()).is_null()) count += pointResult(iterator.getPointResult());
                break;
            case AllIteratorC::KIND_FEATURE_RESULT:
                if (map(iterator.getFeatureResult()).is_null()) count += featureResult(iterator.getFeatureResult());
                break;
            default: break;
        }
    }
    transaction.commit();
    return count;
}

// Runs inside the caller's per-application transaction. The copy is written and paired before
// its set-up and result sets, so the nested steps map the points' application through it.
uint32_t ImporterC::application(const d_RefC<ApplicationC>& source) {
    ApplicationC* a = source.ptr();
    d_RefC<InstrumentInfoC> instrument;
    uint32_t count = importInstrumentInfo(a->getInstrumentInfo(), instrument);
    ApplicationC* copy = newCopy(source);
    copy->setInstrumentInfo(instrument);
    // The instrument info is linked before this first write; the set-up and both result sets
    // follow it, because their points look up this application.
    enter(source, copy);
    d_RefC<OTSInstrumentSetupC> setupCopy;
    // The added 1 is the application itself. With a new instrument, and a set-up that brings a new
    // station point with its abstract point and reuses that instrument, the total is 1 + (2 + 0 +
    // 1) + 1 = 5.
    count += importOTSInstrumentSetup(a->getOTSInstrumentSetup(), setupCopy) + 1;
    copy->setOTSInstrumentSetup(setupCopy);
    std::unique_ptr<GenericResultC> set;
    count += importGenericResult(a->peekGenericResult(), set);
    copy->setGenericResult(set.release());
    // The same unique_ptr serves both sets. It is empty after the release above, and
    // importGenericResult resets it before filling it, so the first set cannot end up in the
    // second place.
    count += importGenericResult(a->peekSecondGenericResult(), set);
    copy->setSecondGenericResult(set.release());
    return count;
}

// The copy is paired before its hybrid components are imported, so a component shared by two
// hybrids is copied once and a cycle of hybrids ends.
uint32_t ImporterC::importTransformation(const d_RefC<TransformationC>& source, d_RefC<TransformationC>& out) {
    out = d_RefC<TransformationC>();
    if (source.is_null()) return 0;
    out = map(source);
    if (!out.is_null()) return 0;
    TransformationC* t = source.ptr();
    TransformationC* copy = newCopy(source);
    out = enter(source, copy);
    // Starts with the transformation itself. A hybrid of two new plain transformations without
    // control point pairs gives 3; if both components are the same transformation, the second
    // lookup succeeds and the result is 2.
    uint32_t count = 1;
    const TransformationParamC* param = t->getTransformationParam();
    // The kind is tested before the cast to the hybrid parameter type. Other kinds hold no
    // references to other transformations that are handled here, so their parameters stay as the
    // copy constructor left them.
    if (param && param->getKind() == TransformationC::HYBRID_KIND) {
        const auto* hybrid = static_cast<const Hybrid3dTrfParamC*>(param);
        d_RefC<TransformationC> first, second;
        count += importTransformation(hybrid->getTransformation1(), first);
        count += importTransformation(hybrid->getTransformation2(), second);
        // The source's parameters are const and still refer to source transformations, so the new
        // references are set on a clone. The clone remains owned by the unique_ptr and is freed at
        // the end of this block.
        std::unique_ptr<TransformationParamC> clone(param->clone());
        auto* components = static_cast<Hybrid3dTrfParamC*>(clone.get());
        components->setTransformation1(first);
        components->setTransformation2(second);
        copy->setTransformationParam(clone.get());
    }
    d_IteratorC<d_RefC<ControlPointPairC>> pairs;
    t->getControlPointPairSet().select(static_cast<const SortCriterionC<ControlPointPairC>*>(nullptr), pairs);
    for (; pairs.not_done(); pairs.advance()) {
        const d_RefC<ControlPointPairC> pair = pairs.get_element();
        // A pair with a counterpart is neither copied nor linked again. The others are attached to
        // the new transformation before they are written.
        if (!map(pair).is_null()) continue;
        ControlPointPairC* pairCopy = newCopy(pair);
        pairCopy->setTransformation(out);
        enter(pair, pairCopy);
        ++count;
    }
    return count;
}

// The set and its models and projection are written by one checkpoint, then paired; then the
// transformations in the order first, third, second.
uint32_t ImporterC::transformationSet(const d_RefC<TransformationSetC>& source) {
    // The caller must pass a non-null set without a counterpart; neither is tested here.
    TransformationSetC* set = source.ptr();
    auto* copy = newCopy(source);
    std::vector<std::pair<d_Ref_AnyC, d_ObjectC*>> copied;  // source component, its new copy
    copy->setEllipsoid(component(set->getEllipsoid(), copied));
    copy->setGeoidModel(component(set->getGeoidModel(), copied));
    copy->setLGRMModel(component(set->getLGRMModel(), copied));
    copy->setProjection(component(set->getProjection(), copied));
    enter(source, copy);
    // The checkpoint in enter has just written the set together with its new components, so
    // references built now carry their keys. Components that already had a counterpart are not in
    // the list.
    for (const auto& [from, c] : copied) m_oMemento.addRefPair(from, d_Ref_AnyC(c));
    // One for the set plus one for each component that was really copied. A set with a new
    // ellipsoid and a new projection but no models starts at 3.
    uint32_t count = 1 + static_cast<uint32_t>(copied.size());
    d_RefC<TransformationC> out;
    // One reference variable serves the three slots, which works because importTransformation
    // clears it first: an empty slot stays empty. A transformation used in two slots is copied
    // once and linked twice.
    count += importTransformation(set->getTransformation1(), out);
    copy->setTransformation1(out);
    count += importTransformation(set->getTransformation3(), out);
    copy->setTransformation3(out);
    count += importTransformation(set->getTransformation2(), out);
    copy->setTransformation2(out);
    return count;
}

// Moves a new iterator over all destination objects of T (default order) onto one whose key
// under the sort kind (ascending) matches the transient probe's: search mode 1.
template <class T>
bool findMatch(d_DatabaseC* destination, const T& probe, uint32_t sortKind, d_IteratorC<d_RefC<T>>& iterator) {
    // On success the iterator is left on the match and not at the start, so a caller can read the
    // element or walk on from there.
    d_ExtentC<T> extent(destination, true);
    extent.select(static_cast<const SortCriterionC<T>*>(nullptr), iterator);
    const SortCriterionC<T> criterion(0, sortKind);
    return extent.find(iterator, &probe, &criterion, 1);
}

constexpr uint32_t SORT_BY_NAME = 1;       // code groups by name, descriptors by code id
constexpr uint32_t SORT_BY_SHORT_CUT = 4;  // descriptors by short-cut number

// The destination's group of the same name, else a copy; either is paired with the source.
uint32_t ImporterC::codeGroup(const d_RefC<CodeGroupC>& source, d_RefC<CodeGroupC>& out) {
    out = d_RefC<CodeGroupC>();
    if (source.is_null()) return 0;
    out = map(source);
    if (!out.is_null()) return 0;
    // The probe is an ordinary local object that carries the name to compare; it is not created in
    // a database.
    const CodeGroupC probe(source->getName());
    d_IteratorC<d_RefC<CodeGroupC>> it;
    if (findMatch(m_poDestination, probe, SORT_BY_NAME, it)) {
        out = it.get_element();
        // Pairing the existing group with the source makes later descriptors of that source group
        // link to it without another search. It counts 0, since nothing was created.
        m_oMemento.addRefPair(source, out);
        return 0;
    }
    out = enter(source, newCopy(source));
    return 1;
}

uint32_t ImporterC::importCodeDescriptor(const d_RefC<CodeDescriptorC>& source, d_RefC<CodeDescriptorC>& out,
                                   uint32_t& copied, uint32_t& matched) {
    out = d_RefC<CodeDescriptorC>();
    if (source.is_null()) return 0;
    // Here an existing pair leaves out null and both counters unchanged, unlike the other steps,
    // which hand back the counterpart.
    if (!map(source).is_null()) return 0;
    CodeDescriptorC* d = source.ptr();
    d_IteratorC<d_RefC<CodeDescriptorC>> it;
    // A short cut the destination already uses: skipped, not entered, so a later import with
    // the same memento tries again.
    if (d->getShortCut() != NO_SHORT_CUT) {
        // The short cut is tested before the code id, so a clash decides the outcome even if the
        // code ids differ. Descriptors carrying NO_SHORT_CUT skip this test, otherwise they would
        // all match one another.
        CodeDescriptorC probe;
        probe.setShortCut(d->getShortCut());
        if (findMatch(m_poDestination, probe, SORT_BY_SHORT_CUT, it)) {
            ++matched;
            return 0;
        }
    }
    // Held as a string so that the comparison in the loop is by text and not by pointer.
    const std::u16string codeId(d->getCodeId());
    if (findMatch(m_poDestination, CodeDescriptorC(d->getCodeId()), SORT_BY_NAME, it)) {
        for (; it.not_done(); it.advance()) {
            const d_RefC<CodeDescriptorC> e = it.get_element();
            // Several descriptors may share a code id and differ in intended use. If the
            // destination has the id with uses 1 and 3, a source with use 3 passes the first and
            // matches the second, while one with use 2 runs off the end and is copied. The walk
            // stops at the first other id, so it relies on equal ids being neighbours in the
            // default order.
            if (e.is_null() || codeId != e->getCodeId()) break;
            if (e->getIntendedUseKind() == d->getIntendedUseKind()) {
                out = e;
                ++matched;
                m_oMemento.addRefPair(source, out);
                return 0;
            }
        }
    }
    d_RefC<CodeGroupC> group;
    // When called from JobC::importCodes this normally adds 0, because the source's groups were
    // paired beforehand.
    uint32_t count = codeGroup(d->getCodeGroup(), group);
    CodeDescriptorC* copy = newCopy(source);
    copy->setCodeGroup(group);
    // The second value is not carried over; the copy starts at zero whatever the source holds.
    copy->setSecondValue(0.0);
    out = enter(source, copy);
    ++copied;
    ++count;
    d_IteratorC<d_RefC<CodeAttributeDescriptorC>> attributes;
    d->getCodeAttributeDescriptorSet().select(nullptr, attributes);
    for (; attributes.not_done(); attributes.advance()) {
        const d_RefC<CodeAttributeDescriptorC> a = attributes.get_element();
        // Attributes follow their descriptor and are linked to its copy. They raise the returned
        // count but not copied, which counts descriptors alone.
        if (a.is_null() || !map(a).is_null()) continue;
        CodeAttributeDescriptorC* c = newCopy(a);
        c->setCodeDescriptor(out);
        // The source's fourth value is left behind: the copy starts with an empty one.
        c->setFourthValue(VariantC());
        c->setFlags(0, CodeAttributeDescriptorC::FLAG_FOURTH);
        enter(a, c);
        ++count;
    }
    return count;
}

// Selects in a short transaction of its own and returns an iterator that is then walked across the
// later per-object transactions. A null filter selects all objects of T.
template <class T>
d_IteratorC<d_RefC<T>> selectSources(d_DatabaseC* source, const FilterC<T>* filter) {
    d_ExtentC<T> extent(source, true);
    d_IteratorC<d_RefC<T>> iterator;
    d_TransactionC transaction;
    transaction.begin(true, false);
    {
        // The lock is held while the selection runs and its result is handed to the iterator. The
        // inner block ends it before the commit.
        ObjectLayerLockC guard(getTransactionMutex(), 30000);
        IteratorImplI* impl = nullptr;
        if (filter) extent.getImpl()->select(filter, nullptr, &impl, nullptr);
        else extent.getImpl()->select(static_cast<const AnySortCriterionC*>(nullptr), &impl);
        iterator.setImpl(impl);
    }
    transaction.commit();
    return iterator;
}

}  // namespace

// Accepts null and does the same as clearImportMemento.
void JobC::resetImportMemento(JobImportMementoC* memento) {
    if (memento) memento->clear();
}
void JobC::clearImportMemento(JobImportMementoC* memento) {
    if (memento) memento->clear();
}

namespace {

// Imports each selected object without a counterpart in its own transaction; the step may
// commit and begin that transaction again.
template <class T, class StepT>
uint32_t importEach(d_IteratorC<d_RefC<T>>& iterator, ImporterC& importer, StepT step) {
    uint32_t count = 0;
    d_TransactionC transaction;
    while (true) {
        // The iterator is read inside a transaction, so one is begun before testing for the end.
        // Three objects therefore take four turns, the last of which commits without importing
        // anything.
        transaction.begin(true, false);
        if (!iterator.not_done()) {
            transaction.commit();
            break;
        }
        const d_RefC<T> object = iterator.get_element();
        // An object may have gained its counterpart as a reference of an earlier one, in which
        // case it is passed over. A step that commits the transaction must begin it again, because
        // the advance and commit below expect it to be active. If a step raises, the objects of
        // earlier turns are already committed.
        if (importer.map(object).is_null()) count += step(importer, object, transaction);
        iterator.advance();
        transaction.commit();
    }
    return count;
}

// Selects the source objects, then imports each.
template <class T, class StepT>
uint32_t importSelected(d_DatabaseC* source, d_DatabaseC* destination, JobImportMementoC* memento,
                        const FilterC<T>* filter, bool importCodes, StepT step) {
    // The arguments are checked before the selection and before the memento is dereferenced for
    // the importer.
    checkImportArguments(source, destination, memento, importCodes);
    auto iterator = selectSources(source, filter);
    ImporterC importer(destination, *memento);
    return importEach(iterator, importer, step);
}

}  // namespace

// The result includes the abstract points that came along: three new points sharing one new
// abstract point return 2 + 1 + 1 = 4.
uint32_t JobC::importTechnicalPoints(d_DatabaseC* source, d_DatabaseC* destination, JobImportMementoC* memento,
                                     const FilterC<TechnicalPointC>* filter, bool importCodes) {
    return importSelected(source, destination, memento, filter, importCodes,
                          [](ImporterC& importer, const d_RefC<TechnicalPointC>& point, d_TransactionC&) {
                              d_RefC<TechnicalPointC> out;
                              return importer.importTechnicalPoint(point, out);
                          });
}

// The application is copied and committed before its contents, which run in their own
// transaction.
uint32_t JobC::importApplications(d_DatabaseC* source, d_DatabaseC* destination, JobImportMementoC* memento,
                                  const FilterC<ApplicationC>* filter, bool importCodes) {
    return importSelected(source, destination, memento, filter, importCodes,
                          [](ImporterC& importer, const d_RefC<ApplicationC>& application, d_TransactionC& transaction) {
                              uint32_t count = importer.application(application);
                              // The application's copy is committed first because
                              // importApplicationContents begins a transaction of its own. The one
                              // begun again below is for importEach, which still has to advance
                              // its iterator and commit.
                              transaction.commit();
                              count += importer.importApplicationContents(application);
                              transaction.begin(true, false);
                              return count;
                          });
}

uint32_t JobC::importCodes(d_DatabaseC* source, d_DatabaseC* destination, JobImportMementoC* memento,
                           uint32_t* copied, uint32_t* matched, const FilterC<CodeDescriptorC>* filter) {
    uint32_t nCopied = 0, nMatched = 0;
    // The outputs are zeroed before the arguments are checked, so they are defined even when the
    // check raises. Either pointer may be null if the caller does not want that number.
    if (copied) *copied = 0;
    if (matched) *matched = 0;
    checkImportArguments(source, destination, memento, false);
    ImporterC importer(destination, *memento);
    uint32_t count = 0;
    d_IteratorC<d_RefC<CodeDescriptorC>> descriptors;
    {
        // Every group, in one transaction (each copy written by its checkpoint); then the
        // descriptors to import are selected in the same transaction.
        d_TransactionC transaction;
        transaction.begin(true, false);
        d_ExtentC<CodeGroupC> groups(source, true);
        d_IteratorC<d_RefC<CodeGroupC>> it;
        groups.select(static_cast<const SortCriterionC<CodeGroupC>*>(nullptr), it);
        for (; it.not_done(); it.advance()) {
            const d_RefC<CodeGroupC> group = it.get_element();
            d_RefC<CodeGroupC> out;
            // Groups are imported whether or not a selected descriptor uses them; the filter
            // applies to descriptors alone. A group whose name exists in the destination is paired
            // and adds 0.
            if (!group.is_null()) count += importer.codeGroup(group, out);
        }
        d_ExtentC<CodeDescriptorC> extent(source, true);
        if (filter) extent.select(filter, static_cast<const SortCriterionC<CodeDescriptorC>*>(nullptr), descriptors);
        else extent.select(static_cast<const SortCriterionC<CodeDescriptorC>*>(nullptr), descriptors);
        transaction.commit();
    }
    // The outputs are refreshed after each descriptor, so if a later one raises, the caller still
    // sees the numbers reached so far.
    const auto step = [&](ImporterC& i, const d_RefC<CodeDescriptorC>& d, d_TransactionC&) {
        d_RefC<CodeDescriptorC> out;
        const uint32_t n = i.importCodeDescriptor(d, out, nCopied, nMatched);
        if (copied) *copied = nCopied;
        if (matched) *matched = nMatched;
        return n;
    };
    // The total covers groups, descriptors and attributes. Two new groups and one new descriptor
    // with three attributes return 6, while copied is 1.
    return count + importEach(descriptors, importer, step);
}

uint32_t JobC::importTransformationSet(const d_RefC<TransformationSetC>& set, d_DatabaseC* destination,
                                      JobImportMementoC* memento) {
    if (!destination) ODM_RAISE_FROM(JOB, 20033, "");
    if (!memento) ODM_RAISE_FROM(JOB, 20003, "");
    // A null set is not an error, but it is tested after the pointers, so a missing destination or
    // memento still raises.
    if (set.is_null()) return 0;
    ImporterC importer(destination, *memento);
    // transformationSet does not look for a counterpart itself, so a set imported before with this
    // memento is stopped here and returns 0.
    if (!importer.map(set).is_null()) return 0;
    d_TransactionC transaction;
    // One transaction covers the set, its components and its transformations, so the destination
    // receives them with a single commit.
    transaction.begin(true, false);
    const uint32_t count = importer.transformationSet(set);
    transaction.commit();
    return count;
}

}  // namespace ODM
