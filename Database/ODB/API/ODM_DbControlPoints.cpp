#include "ODM_DbControlPoints.h"

#include "ODM_DbObject.h"

namespace ODM {

DbTransformationControlPointC::DbTransformationControlPointC()
    : API::BaseC(new TransformationControlPointC()) {}

DbTransformationControlPointC::DbTransformationControlPointC(const DbTransformationControlPointC& other)
    : API::BaseC(other) {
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

bool DbControlPointPairSetC::isEmpty() { return GetImpl()->isEmpty(); }

DbObjectC* DbControlPointPairSetC::getOwner() const {
    d_ObjectC* owner = GetImpl()->getOwner();
    return owner ? dynamic_cast<DbObjectC*>(owner->GetApiObject()) : nullptr;
}

}  // namespace ODM
