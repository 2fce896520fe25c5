/*
 * Implements transformations, their control points and point pairs, sets of transformations and a
 * filter that selects transformations by kind. A transformation's kind is that of the parameter it
 * holds, and the filter decides by that number. A hybrid parameter itself refers to two further
 * transformations, which the general reference handling of the frame class does not reach, so the
 * code here checks, drops, refreshes and visits those two separately. Constructors that take an id
 * set the given values without the database checks made by those for new pairs and
 * transformations.
 */
#include "ODM_Transformations.h"

#include "ODM_ErrorSources.h"

#include <algorithm>

namespace ODM {

// ---------------------------------------------------------------------------------------

TransformationControlPointC::TransformationControlPointC(const char16_t* pointId,
                                                         uint32_t coordinateClass,
                                                         const CoordinateReferenceSystemC& crs,
                                                         const CoordinatePointC& coordinates,
                                                         const CoordinateQualityC& quality)
    : m_ulCoordinateClass(coordinateClass), m_oCrs(crs), m_oCoordinates(coordinates),
      m_oQuality(quality) {
    // Goes through the setter so that a new point is held to the same length limit as a later
    // change of the id.
    setPointId(pointId);
}

// The base part is built afresh instead of copied, so the new point takes over nothing of the
// source's API object state. The id needs no length check, having passed it in the source.
TransformationControlPointC::TransformationControlPointC(const TransformationControlPointC& o)
    : API::ImplObjectC(), m_ulCoordinateClass(o.m_ulCoordinateClass), m_oCrs(o.m_oCrs),
      m_oCoordinates(o.m_oCoordinates), m_oQuality(o.m_oQuality), m_wstrPointId(o.m_wstrPointId) {}

// Assigns the values only; the base part of the target stays as it is.
TransformationControlPointC& TransformationControlPointC::operator=(const TransformationControlPointC& o) {
    if (this != &o) {
        m_ulCoordinateClass = o.m_ulCoordinateClass;
        m_oCrs = o.m_oCrs;
        m_oCoordinates = o.m_oCoordinates;
        m_oQuality = o.m_oQuality;
        m_wstrPointId = o.m_wstrPointId;
    }
    return *this;
}

API::BaseC* TransformationControlPointC::GetApiObject() {
    return getOrCreateWrapper(this, WrapperKindT::CORE, WRAP_TRANSFORMATION_CONTROL_POINT);
}

bool TransformationControlPointC::operator==(const TransformationControlPointC& o) const {
    return m_ulCoordinateClass == o.m_ulCoordinateClass && m_oCrs == o.m_oCrs &&
           m_oCoordinates == o.m_oCoordinates && m_oQuality == o.m_oQuality &&
           m_wstrPointId == o.m_wstrPointId;
}

void TransformationControlPointC::setPointId(const char16_t* pointId) {
    // An id of exactly MAX_POINT_ID_SIZE characters passes and one character more raises. The
    // check comes before the assignment, so a refused id leaves the old one in place.
    if (boundedLength(pointId, MAX_POINT_ID_SIZE) > MAX_POINT_ID_SIZE)
        raiseLimit("TransformationControlPointC::setPointId()\n", LimitStyleT::PARAM, "wszNewPointId",
                   "MAX_POINT_ID_SIZE", errorSource(ErrorSourceT::CONTROL_POINT_PAIR), __LINE__);
    m_wstrPointId = BSS::FixedWStringC<MAX_POINT_ID_SIZE>(pointId);
}

// ---------------------------------------------------------------------------------------

ControlPointPairC::ControlPointPairC(const d_RefC<TransformationC>& transformation,
                                     uint32_t status, const TransformationControlPointC& source,
                                     const TransformationControlPointC& target,
                                     const CoordinatePointC& residuals) {
    takeTransformation(transformation);
    takeStatus(status);
    takeSourcePoint(source);
    takeTargetPoint(target);
    takeResiduals(residuals);
    // Refuses a transformation that lies in another database than the pair itself.
    checkSameDatabase(*this, transformation);
}

ControlPointPairC::ControlPointPairC(const ObjectIdC& id,
                                     const d_RefC<TransformationC>& transformation,
                                     uint32_t status, const TransformationControlPointC& source,
                                     const TransformationControlPointC& target,
                                     const CoordinatePointC& residuals) {
    takeStoredId(id);
    takeTransformation(transformation);
    takeStatus(status);
    takeSourcePoint(source);
    takeTargetPoint(target);
    takeResiduals(residuals);
}

// ---------------------------------------------------------------------------------------

TransformationC::TransformationC(const char16_t* name, double value, uint32_t status,
                                 const TransformationParamC* param) {
    takeValue(value);
    takeStatus(status);
    takeName(name);
    // Must precede the replace below, so that a parameter with references into another database is
    // refused before it is taken.
    checkHybridReferences(param);
    m_a.m_pTrfParam.replace(param);
}

TransformationC::TransformationC(const ObjectIdC& id, const char16_t* name, double value,
                                 uint32_t status, const TransformationParamC* param) {
    takeValue(value);
    takeStatus(status);
    takeName(name);
    m_a.m_pTrfParam.replace(param);
    takeStoredId(id);
}

// The copy can belong to another database than its source, so hybrid references that would cross
// databases are cleared once the frame has been copied.
TransformationC::TransformationC(const TransformationC& o) : FrameT(o) { dropForeignHybridReferences(); }

TransformationC::TransformationC(EntityCopyTagT t, const FrameT& o) : FrameT(t, o) {
    dropForeignHybridReferences();
}

TransformationC& TransformationC::operator=(const TransformationC& o) {
    FrameT::operator=(o);
    return *this;
}

// Gives null when there is no parameter or it is of another kind. The cast relies on the kind
// number alone, so no other parameter class may report HYBRID_KIND.
Hybrid3dTrfParamC* TransformationC::hybrid() const {
    TransformationParamC* p = m_a.m_pTrfParam.get();
    return p && p->getKind() == HYBRID_KIND ? static_cast<Hybrid3dTrfParamC*>(p) : nullptr;
}

// A null or non-hybrid parameter passes. Otherwise both references are checked against this
// transformation and then against each other, with error 20015 when the two differ in database.
void TransformationC::checkHybridReferences(const TransformationParamC* param) const {
    if (!param || param->getKind() != HYBRID_KIND) return;
    const auto* h = static_cast<const Hybrid3dTrfParamC*>(param);
    const d_RefC<TransformationC> first = h->getTransformation1();
    const d_RefC<TransformationC> second = h->getTransformation2();
    checkSameDatabase(*this, second);
    checkSameDatabase(*this, first);
    if (!sameDatabase(first, second)) ODM_RAISE_FROM(TRANSFORMATION, 20015, "");
}

void TransformationC::dropForeignHybridReferences() {
    Hybrid3dTrfParamC* h = hybrid();
    // A transformation without a database has nothing to compare with, so it keeps its references.
    if (!h || peekOid().hasNoDatabase()) return;
    if (!sameDatabase(*this, h->getTransformation2())) h->setTransformation2(d_RefC<TransformationC>());
    if (!sameDatabase(*this, h->getTransformation1())) h->setTransformation1(d_RefC<TransformationC>());
}

// The check runs first, so a refused parameter leaves the object unmarked and unchanged. Marking
// comes before the replace, while the object still has its old parameter.
void TransformationC::setTransformationParam(const TransformationParamC* param) {
    checkHybridReferences(param);
    mark_modified();
    m_a.m_pTrfParam.replace(param);
}

uint32_t TransformationC::getTransformationKind() const {
    const TransformationParamC* p = m_a.m_pTrfParam.get();
    // Without a parameter the kind is 0, and the filter compares that 0 like any other kind.
    return p ? p->getKind() : 0;
}

void TransformationC::prepareReferences() {
    Hybrid3dTrfParamC* h = hybrid();
    if (!h) return;
    d_RefC<TransformationC> first = h->getTransformation1();
    // Key 0 with an object at hand means that the reference was made before its object had a key,
    // so the id is refreshed. The work is done on a local copy, which has to be set back into the
    // parameter.
    if (first.getKey() == 0 && first.peekObject()) first.refreshOid();
    h->setTransformation1(first);
    d_RefC<TransformationC> second = h->getTransformation2();
    if (second.getKey() == 0 && second.peekObject()) second.refreshOid();
    h->setTransformation2(second);
}

// The visitor may change the reference it is given. It gets a local copy of each hybrid reference,
// so without the set after each call its change would be lost.
void TransformationC::visitReferences(const RefVisitorT& visitor) {
    FrameT::visitReferences(visitor);
    if (Hybrid3dTrfParamC* h = hybrid()) {
        d_RefC<TransformationC> first = h->getTransformation1();
        visitor(first);
        h->setTransformation1(first);
        d_RefC<TransformationC> second = h->getTransformation2();
        visitor(second);
        h->setTransformation2(second);
    }
}

TrfKindFilterC::TrfKindFilterC() : FilterC<TransformationC>(FILTER_TYPE, false) { m_vecKinds.reserve(4); }

TrfKindFilterC::TrfKindFilterC(uint32_t kind, uint8_t mode) : TrfKindFilterC() {
    m_vecKinds.push_back(kind);
    m_ucMode = mode;
}

TrfKindFilterC::TrfKindFilterC(const TrfKindFilterC& o)
    : FilterC<TransformationC>(o), m_vecKinds(o.m_vecKinds), m_ucMode(o.m_ucMode) {
    // Copying a vector does not carry over its spare capacity, so the room for four kinds is
    // reserved again. It is no limit on their number.
    m_vecKinds.reserve(4);
}

uint32_t TrfKindFilterC::getKind(uint32_t index) const {
    if (index >= m_vecKinds.size()) ODM_RAISE_FROM(TRANSFORMATION_FILTER, 20031, "");
    return m_vecKinds[index];
}

// Mode 0 accepts the listed kinds, any other mode the unlisted ones. With only kind 3 listed, mode
// 0 accepts 3 and refuses 5, while mode 1 does the reverse. An empty list accepts nothing in mode
// 0 and everything otherwise. A null transformation raises 20003.
bool TrfKindFilterC::meets_condition(const TransformationC* t) const {
    if (!t) ODM_RAISE_FROM(TRANSFORMATION_FILTER, 20003, "TrfKindFilterC::meets_condition\n");
    const bool found = std::find(m_vecKinds.begin(), m_vecKinds.end(), t->getTransformationKind()) !=
                       m_vecKinds.end();
    return m_ucMode == 0 ? found : !found;
}

// ---------------------------------------------------------------------------------------

TransformationSetC::TransformationSetC(uint32_t kind, const char16_t* name, uint32_t status,
                                       uint32_t firstSetting, double value, uint32_t secondSetting) {
    takeKind(kind);
    takeName(name);
    takeStatus(status);
    takeFirstSetting(firstSetting);
    takeValue(value);
    takeSecondSetting(secondSetting);
}

TransformationSetC::TransformationSetC(
    const ObjectIdC& id, uint32_t kind, const d_RefC<EllipsoidC>& ellipsoid,
    const d_RefC<GeoidModelC>& geoidModel, const d_RefC<LGRMModelC>& lgrmModel,
    const d_RefC<ProjectionC>& projection, const d_RefC<TransformationC>& transformation1,
    const d_RefC<TransformationC>& transformation2, const d_RefC<TransformationC>& transformation3,
    const char16_t* name, uint32_t status, uint32_t firstSetting, double value,
    uint32_t secondSetting)
    : TransformationSetC(kind, name, status, firstSetting, value, secondSetting) {
    // The delegated constructor has set the plain values by now; the references follow, and the id
    // comes last.
    takeEllipsoid(ellipsoid);
    takeGeoidModel(geoidModel);
    takeLGRMModel(lgrmModel);
    takeProjection(projection);
    takeTransformation1(transformation1);
    takeTransformation2(transformation2);
    takeTransformation3(transformation3);
    takeStoredId(id);
}

}  // namespace ODM
