/*
 * Implements control points, pairs of them and ordered pair sets as values that can be copied and
 * assigned, each in two layers. An Impl class holds the data; its C class wraps one Impl object,
 * unpacks the arguments' Impl objects and passes the work on. Copying a wrapper builds a second
 * Impl object, while assigning one writes into the Impl object it already has. A pair contains its
 * points and residuals as members, but a set owns separately allocated pairs, so its copying and
 * destruction go through Clear and Add.
 */
#include "transformations/CVT_ControlPoint.h"

namespace CVT {

// --- TransformationControlPointImplC

TransformationControlPointImplC::TransformationControlPointImplC(
    const TransformationControlPointImplC& o)
    : API::ImplObjectC(o),
      m_ulCoordClass(o.m_ulCoordClass),
      m_oCrs(o.m_oCrs),
      m_oCoordinates(o.m_oCoordinates),
      m_oQuality(o.m_oQuality) {
    // The id is an array, which an initialiser list cannot copy from another array as it does the
    // other members, so it follows in the body.
    CopyFixedName(m_wszPointId, o.m_wszPointId);
}

TransformationControlPointImplC::TransformationControlPointImplC(
    const char16_t* pointId, uint32_t coordClass, const ODM::CoordinateReferenceSystemC& crs,
    const ODM::CoordinatePointC& coordinates, const ODM::CoordinateQualityC& quality)
    : m_ulCoordClass(coordClass), m_oCrs(crs), m_oCoordinates(coordinates), m_oQuality(quality) {
    // The text goes into the point's own array; the point does not keep the caller's pointer.
    SetFixedName(m_wszPointId, pointId);
}

// Assigns the members only. The ImplObjectC base is not assigned, so what it holds stays with this
// object.
TransformationControlPointImplC& TransformationControlPointImplC::operator=(
    const TransformationControlPointImplC& o) {
    if (this != &o) {
        m_ulCoordClass = o.m_ulCoordClass;
        m_oCrs = o.m_oCrs;
        m_oCoordinates = o.m_oCoordinates;
        m_oQuality = o.m_oQuality;
        CopyFixedName(m_wszPointId, o.m_wszPointId);
    }
    return *this;
}

API::BaseC* TransformationControlPointImplC::GetApiObject() {
    return WrapperOf<TransformationControlPointC>(this);
}

// --- TransformationControlPointC

TransformationControlPointC::TransformationControlPointC()
    : API::BaseC(new TransformationControlPointImplC) {}
TransformationControlPointC::TransformationControlPointC(const TransformationControlPointC& o)
    : API::BaseC(new TransformationControlPointImplC(*o.GetImpl())) {}
TransformationControlPointC::TransformationControlPointC(const char16_t* pointId,
                                                         uint32_t coordClass,
                                                         SDI::CoordinateReferenceSystemC& crs,
                                                         SDI::CoordinatePointC& coordinates,
                                                         SDI::CoordinateQualityC& quality)
    : API::BaseC(new TransformationControlPointImplC(pointId, coordClass, *crs.GetImpl(),
                                                     *coordinates.GetImpl(), *quality.GetImpl())) {}
// Wraps the given object itself rather than a copy. A null pointer is replaced by a default point,
// so the wrapper still has something to work on.
TransformationControlPointC::TransformationControlPointC(TransformationControlPointImplC* p)
    : API::BaseC(p ? p : new TransformationControlPointImplC) {}
TransformationControlPointC& TransformationControlPointC::operator=(
    const TransformationControlPointC& o) {
    // Writes into the present Impl object instead of exchanging it, so a pointer taken earlier
    // from GetImpl() then shows the new values.
    if (this != &o) *GetImpl() = *o.GetImpl();
    return *this;
}
void TransformationControlPointC::SetCoordinateReferenceSystem(SDI::CoordinateReferenceSystemC& crs) {
    GetImpl()->SetCoordinateReferenceSystem(*crs.GetImpl());
}
// Wraps a newly made object, as GetCoordinates and GetQuality do. A change to the returned object
// reaches the point only when it is passed back through the matching setter.
SDI::CoordinateReferenceSystemC TransformationControlPointC::GetCoordinateReferenceSystem() const {
    return SDI::CoordinateReferenceSystemC(
        new ODM::CoordinateReferenceSystemC(GetImpl()->Crs()));
}
void TransformationControlPointC::SetCoordinates(SDI::CoordinatePointC& p) {
    GetImpl()->SetCoordinates(*p.GetImpl());
}
SDI::CoordinatePointC TransformationControlPointC::GetCoordinates() const {
    return SDI::CoordinatePointC(new ODM::CoordinatePointC(GetImpl()->Coordinates()));
}
void TransformationControlPointC::SetQuality(SDI::CoordinateQualityC& q) {
    GetImpl()->SetQuality(*q.GetImpl());
}
SDI::CoordinateQualityC TransformationControlPointC::GetQuality() const {
    return SDI::CoordinateQualityC(new ODM::CoordinateQualityC(GetImpl()->Quality()));
}

// --- ControlPointPairImplC

ControlPointPairImplC::ControlPointPairImplC(const ControlPointPairImplC& o)
    : API::ImplObjectC(o),
      m_ulUsage(o.m_ulUsage),
      m_oSource(o.m_oSource),
      m_oTarget(o.m_oTarget),
      m_oResiduals(o.m_oResiduals) {}

// Stores the residuals as given. They are not computed from the two points here, so the caller
// must supply residuals that belong to them.
ControlPointPairImplC::ControlPointPairImplC(uint32_t usage,
                                             const TransformationControlPointImplC& source,
                                             const TransformationControlPointImplC& target,
                                             const ODM::CoordinatePointC& residuals)
    : m_ulUsage(usage), m_oSource(source), m_oTarget(target), m_oResiduals(residuals) {}

// Overwrites the pair in place. A pair held by a set can therefore be assigned through the
// reference from At without moving to another address.
ControlPointPairImplC& ControlPointPairImplC::operator=(const ControlPointPairImplC& o) {
    if (this != &o) {
        m_ulUsage = o.m_ulUsage;
        m_oSource = o.m_oSource;
        m_oTarget = o.m_oTarget;
        m_oResiduals = o.m_oResiduals;
    }
    return *this;
}

API::BaseC* ControlPointPairImplC::GetApiObject() { return WrapperOf<ControlPointPairC>(this); }

// --- ControlPointPairC

ControlPointPairC::ControlPointPairC() : API::BaseC(new ControlPointPairImplC) {}
ControlPointPairC::ControlPointPairC(const ControlPointPairC& o)
    : API::BaseC(new ControlPointPairImplC(*o.GetImpl())) {}
ControlPointPairC::ControlPointPairC(uint32_t usage, const TransformationControlPointC& source,
                                     const TransformationControlPointC& target,
                                     SDI::CoordinatePointC& residuals)
    : API::BaseC(new ControlPointPairImplC(usage, *source.GetImpl(), *target.GetImpl(),
                                           *residuals.GetImpl())) {}
ControlPointPairC::ControlPointPairC(ControlPointPairImplC* p)
    : API::BaseC(p ? p : new ControlPointPairImplC) {}
ControlPointPairC& ControlPointPairC::operator=(const ControlPointPairC& o) {
    if (this != &o) *GetImpl() = *o.GetImpl();
    return *this;
}
// Returns a copy of the source point. To alter the pair's own point, change the copy and hand it
// to SetSourcePoint; GetTargetPoint works the same way.
TransformationControlPointC ControlPointPairC::GetSourcePoint() const {
    return TransformationControlPointC(new TransformationControlPointImplC(GetImpl()->Source()));
}
TransformationControlPointC ControlPointPairC::GetTargetPoint() const {
    return TransformationControlPointC(new TransformationControlPointImplC(GetImpl()->Target()));
}
SDI::CoordinatePointC ControlPointPairC::GetResiduals() const {
    return SDI::CoordinatePointC(new ODM::CoordinatePointC(GetImpl()->Residuals()));
}

// --- ControlPointPairSetImplC

ControlPointPairSetImplC::ControlPointPairSetImplC(const ControlPointPairSetImplC& o)
    : API::ImplObjectC(o) {
    *this = o;
}

// Makes a deep copy: the old pairs are deleted, then each pair of o is duplicated in order. The
// self-assignment test is essential, because Clear would otherwise delete the very pairs that are
// about to be copied.
ControlPointPairSetImplC& ControlPointPairSetImplC::operator=(const ControlPointPairSetImplC& o) {
    if (this != &o) {
        Clear();
        Reserve(o.Size());
        for (const ControlPointPairImplC* p : o.m_vPairs) Add(*p);
    }
    return *this;
}

// The vector would release only its pointers, so the pairs themselves have to be deleted through
// Clear.
ControlPointPairSetImplC::~ControlPointPairSetImplC() { Clear(); }

// Deletes the pairs before dropping their pointers. References obtained from At before this call
// must not be used afterwards.
void ControlPointPairSetImplC::Clear() {
    for (ControlPointPairImplC* p : m_vPairs) delete p;
    m_vPairs.clear();
}

API::BaseC* ControlPointPairSetImplC::GetApiObject() { return WrapperOf<ControlPointPairSetC>(this); }

// --- ControlPointPairSetC

ControlPointPairSetC::ControlPointPairSetC() : API::BaseC(new ControlPointPairSetImplC) {}
ControlPointPairSetC::ControlPointPairSetC(const ControlPointPairSetC& o)
    : API::BaseC(new ControlPointPairSetImplC(*o.GetImpl())) {}
ControlPointPairSetC::ControlPointPairSetC(ControlPointPairSetImplC* p)
    : API::BaseC(p ? p : new ControlPointPairSetImplC) {}
ControlPointPairSetC& ControlPointPairSetC::operator=(const ControlPointPairSetC& o) {
    // The target's old pairs are deleted by this assignment, so references obtained from its At
    // become invalid even if both sets have the same size.
    if (this != &o) *GetImpl() = *o.GetImpl();
    return *this;
}
// Gives access to the stored pair, unlike GetSourcePoint and its like, which return copies:
// SetUsage on the result changes the set. The cast fits because GetApiObject of a pair asks for a
// ControlPointPairC wrapper. The index is not checked.
ControlPointPairC& ControlPointPairSetC::At(uint32_t i) {
    return *static_cast<ControlPointPairC*>(GetImpl()->At(i).GetApiObject());
}

}  // namespace CVT
