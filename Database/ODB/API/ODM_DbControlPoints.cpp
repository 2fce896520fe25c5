/*
 * Gives control points value semantics and runs queries over the control-point pairs of one owner.
 * The point wrapper holds its own TransformationControlPointC, so copying duplicates the data. The
 * set wrapper unpacks optional filter and sort wrappers into object-layer pointers, with null
 * standing for absent, and passes the caller's iterator down to be filled.
 */
#include "ODM_DbControlPoints.h"

#include "ODM_DbCollections.h"

#include "ODM_DbObject.h"

namespace ODM {

DbTransformationControlPointC::DbTransformationControlPointC()
    : API::BaseC(new TransformationControlPointC()) {}

DbTransformationControlPointC::DbTransformationControlPointC(const DbTransformationControlPointC& other)
    : API::BaseC(other) {
    // The source is checked before anything is allocated. SetImpl then gives this wrapper its own
    // duplicate, without which a setter on one point could change the other.
    const TransformationControlPointC& from = *other.GetImpl();
    SetImpl(new TransformationControlPointC(from));
}

DbTransformationControlPointC::DbTransformationControlPointC(
    uint32_t coordinateClass, const char16_t* pointId, const SDI::CoordinateReferenceSystemC& crs,
    const SDI::CoordinatePointC& point, const SDI::CoordinateQualityC& quality)
    : API::BaseC(new TransformationControlPointC(pointId, coordinateClass, sdiValueOf(crs),
                                                 sdiValueOf(point), sdiValueOf(quality))) {}

DbTransformationControlPointC::DbTransformationControlPointC(TransformationControlPointC* impl)
    : API::BaseC(impl) {}

DbTransformationControlPointC& DbTransformationControlPointC::operator=(
    const DbTransformationControlPointC& other) {
    if (&other != this) {
        // The value is assigned into the existing object instead of replacing it, so pointers
        // obtained earlier from GetImpl() remain valid and see the new data.
        TransformationControlPointC* to = GetImpl();
        *to = *other.GetImpl();
    }
    return *this;
}

TransformationControlPointC* DbTransformationControlPointC::GetImpl() const {
    return checkedImpl<TransformationControlPointC>(impl, SOURCE, __LINE__);
}

DbControlPointPairSetC::DbControlPointPairSetC(DbObjectC* owner)
    : API::BaseC(new ControlPointPairSetC(owner ? owner->GetImpl() : nullptr)) {
    ensureApiWrappersRegistered();
}

DbControlPointPairSetC::DbControlPointPairSetC(ControlPointPairSetC* impl) : API::BaseC(impl) {
    ensureApiWrappersRegistered();
}

ControlPointPairSetC* DbControlPointPairSetC::GetImpl() const {
    return checkedImpl<ControlPointPairSetC>(impl, SOURCE, __LINE__);
}

uint32_t DbControlPointPairSetC::count() { return GetImpl()->count(); }

void DbControlPointPairSetC::select(const DbControlPointPairSortCriterionC* sort,
                                    DbControlPointPairIteratorC& iterator) {
    const auto* criterion = sort ? sort->GetImpl() : nullptr;
    auto* it = iterator.GetImpl();
    GetImpl()->select(criterion, *it);
}

void DbControlPointPairSetC::select(const DbControlPointPairFilterListC* filters,
                                    const DbControlPointPairSortCriterionC* sort,
                                    DbControlPointPairIteratorC& iterator) {
    // The filter list is passed on through its FilterC base, so select receives the whole list as
    // a single filter.
    const FilterC<ControlPointPairC>* further = filters ? filters->GetImpl() : nullptr;
    const auto* criterion = sort ? sort->GetImpl() : nullptr;
    auto* it = iterator.GetImpl();
    GetImpl()->select(further, criterion, *it);
}

uint32_t DbControlPointPairSetC::count(const DbControlPointPairFilterListC* filters) {
    const FilterC<ControlPointPairC>* further = filters ? filters->GetImpl() : nullptr;
    return GetImpl()->count(further);
}

bool DbControlPointPairSetC::isEmpty() { return GetImpl()->isEmpty(); }

DbObjectC* DbControlPointPairSetC::getOwner() const {
    d_ObjectC* owner = GetImpl()->getOwner();
    // Null has two meanings: the set has no owner, or the owner's API object is not a DbObjectC.
    return owner ? dynamic_cast<DbObjectC*>(owner->GetApiObject()) : nullptr;
}

}  // namespace ODM
