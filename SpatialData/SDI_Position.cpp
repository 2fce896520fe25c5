/*
 * Implements the constructors, copies, assignments and downcasts of wrappers that each reach their
 * data through one implementation pointer inherited from the base. The inline accessors go through
 * a private Impl(), which casts and dereferences that pointer unchecked, so each constructor has
 * to leave an object of the matching class in place first. Copies and assignments work on the
 * implementation's values, which keeps two wrappers independent of each other. A position embeds
 * four parts and hands out the parts' own wrappers, so a change made through one of them shows in
 * the position's later results.
 */
#include "SDI_Position.h"

namespace SDI {

namespace {

// The adopted implementation, or a fresh default one so that a wrapper never lacks one.
template <class ImplT>
ImplT* OrFresh(ImplT* p) {
    // A non-null pointer passes through uncopied. The null case is replaced here, before the base
    // constructor sees it, because Impl() later dereferences the pointer without a test.
    return p ? p : new ImplT;
}

// The wrapper of an embedded part, created by the part on first request.
template <class WrapperT, class PartT>
WrapperT& PartWrapper(const PartT& part) {
    PartT& p = const_cast<PartT&>(part);  // the wrapper is a lazily created cache
    // The cast is unchecked: WrapperT must be the class of wrapper that this part really creates.
    // A wrong pairing, such as m_oCrs with CoordinatePointC, would compile and then misread the
    // object.
    return *static_cast<WrapperT*>(p.GetApiObject());
}

}  // namespace

// --- CoordinatePointC

CoordinatePointC::CoordinatePointC() { SetImpl(new ODM::CoordinatePointC); }
CoordinatePointC::CoordinatePointC(double x, double y, double z) {
    SetImpl(new ODM::CoordinatePointC(x, y, z));
}
CoordinatePointC::CoordinatePointC(ODM::CoordinatePointC* p) : API::BaseC(OrFresh(p)) {}
// The argument's form decides ownership: CoordinatePointC(p) adopts the object itself, while
// CoordinatePointC(*p) copies it and leaves the original with its owner.
CoordinatePointC::CoordinatePointC(const ODM::CoordinatePointC& value) {
    SetImpl(new ODM::CoordinatePointC(value));
}
CoordinatePointC::CoordinatePointC(const CoordinatePointC& o) : API::BaseC(o) {
    // Replaces whatever the base copy left in place with an implementation of this wrapper's own,
    // so later writes to one point do not reach the other.
    SetImpl(new ODM::CoordinatePointC(o.Impl()));
}
CoordinatePointC& CoordinatePointC::operator=(const CoordinatePointC& o) {
    // Assigns into the existing implementation object instead of swapping pointers. This keeps a
    // part wrapper attached: position.GetCoordinatePoint() = other overwrites the point inside
    // that position.
    if (this != &o) Impl() = o.Impl();
    return *this;
}
ODM::CoordinatePointC* CoordinatePointC::GetImpl() {
    // Yields null when the pointer is null or the object is of another class, so callers need to
    // test the result; Impl() makes no such check.
    return dynamic_cast<ODM::CoordinatePointC*>(impl);
}
const ODM::CoordinatePointC* CoordinatePointC::GetImpl() const {
    return dynamic_cast<const ODM::CoordinatePointC*>(impl);
}

// --- CoordinateReferenceSystemC

CoordinateReferenceSystemC::CoordinateReferenceSystemC() {
    SetImpl(new ODM::CoordinateReferenceSystemC);
}
CoordinateReferenceSystemC::CoordinateReferenceSystemC(uint32_t systemKind, uint32_t datumKind,
                                                       uint32_t heightKind) {
    SetImpl(new ODM::CoordinateReferenceSystemC(systemKind, datumKind, heightKind));
}
CoordinateReferenceSystemC::CoordinateReferenceSystemC(ODM::CoordinateReferenceSystemC* p)
    : API::BaseC(OrFresh(p)) {}
CoordinateReferenceSystemC::CoordinateReferenceSystemC(const ODM::CoordinateReferenceSystemC& value) {
    SetImpl(new ODM::CoordinateReferenceSystemC(value));
}
CoordinateReferenceSystemC::CoordinateReferenceSystemC(const CoordinateReferenceSystemC& o)
    : API::BaseC(o) {
    SetImpl(new ODM::CoordinateReferenceSystemC(o.Impl()));
}
CoordinateReferenceSystemC& CoordinateReferenceSystemC::operator=(
    const CoordinateReferenceSystemC& o) {
    if (this != &o) Impl() = o.Impl();
    return *this;
}
bool CoordinateReferenceSystemC::operator==(const CoordinateReferenceSystemC& o) const {
    // Compares the implementations, not the wrappers' identity, so two separate wrappers with the
    // same kinds are equal.
    return Impl() == o.Impl();
}
ODM::CoordinateReferenceSystemC* CoordinateReferenceSystemC::GetImpl() {
    return dynamic_cast<ODM::CoordinateReferenceSystemC*>(impl);
}
const ODM::CoordinateReferenceSystemC* CoordinateReferenceSystemC::GetImpl() const {
    return dynamic_cast<const ODM::CoordinateReferenceSystemC*>(impl);
}

// --- QMatrixC

QMatrixC::QMatrixC() { SetImpl(new ODM::QMatrixC); }
QMatrixC::QMatrixC(ODM::QMatrixC* p) : API::BaseC(OrFresh(p)) {}
QMatrixC::QMatrixC(const ODM::QMatrixC& value) {
    SetImpl(new ODM::QMatrixC(value));
}
QMatrixC::QMatrixC(const QMatrixC& o) : API::BaseC(o) { SetImpl(new ODM::QMatrixC(o.Impl())); }
QMatrixC& QMatrixC::operator=(const QMatrixC& o) {
    if (this != &o) Impl() = o.Impl();
    return *this;
}
ODM::QMatrixC* QMatrixC::GetImpl() { return dynamic_cast<ODM::QMatrixC*>(impl); }
const ODM::QMatrixC* QMatrixC::GetImpl() const {
    return dynamic_cast<const ODM::QMatrixC*>(impl);
}

// --- CoordinateQualityC

CoordinateQualityC::CoordinateQualityC() { SetImpl(new ODM::CoordinateQualityC); }
CoordinateQualityC::CoordinateQualityC(ODM::CoordinateQualityC* p) : API::BaseC(OrFresh(p)) {}
CoordinateQualityC::CoordinateQualityC(const ODM::CoordinateQualityC& value) {
    SetImpl(new ODM::CoordinateQualityC(value));
}
CoordinateQualityC::CoordinateQualityC(const CoordinateQualityC& o) : API::BaseC(o) {
    SetImpl(new ODM::CoordinateQualityC(o.Impl()));
}
CoordinateQualityC& CoordinateQualityC::operator=(const CoordinateQualityC& o) {
    if (this != &o) Impl() = o.Impl();
    return *this;
}
ODM::CoordinateQualityC* CoordinateQualityC::GetImpl() {
    return dynamic_cast<ODM::CoordinateQualityC*>(impl);
}
const ODM::CoordinateQualityC* CoordinateQualityC::GetImpl() const {
    return dynamic_cast<const ODM::CoordinateQualityC*>(impl);
}
QMatrixC CoordinateQualityC::GetQMatrix() const {
    // The new matrix goes to the adopting pointer constructor, so the returned wrapper owns it.
    // Unlike the part getters of PositionC, assigning to the result leaves this quality unchanged.
    return QMatrixC(new ODM::QMatrixC(Impl().m_oQMatrix));
}

// --- UndulationMementoC

UndulationMementoC::UndulationMementoC() { SetImpl(new ODM::UndulationMementoC); }
UndulationMementoC::UndulationMementoC(ODM::UndulationMementoC* p) : API::BaseC(OrFresh(p)) {}
UndulationMementoC::UndulationMementoC(const ODM::UndulationMementoC& value) {
    SetImpl(new ODM::UndulationMementoC(value));
}
UndulationMementoC::UndulationMementoC(const UndulationMementoC& o) : API::BaseC(o) {
    SetImpl(new ODM::UndulationMementoC(o.Impl()));
}
UndulationMementoC& UndulationMementoC::operator=(const UndulationMementoC& o) {
    if (this != &o) Impl() = o.Impl();
    return *this;
}
ODM::UndulationMementoC* UndulationMementoC::GetImpl() {
    return dynamic_cast<ODM::UndulationMementoC*>(impl);
}
const ODM::UndulationMementoC* UndulationMementoC::GetImpl() const {
    return dynamic_cast<const ODM::UndulationMementoC*>(impl);
}

// --- PositionC

PositionC::PositionC() { SetImpl(new ODM::PositionC); }
PositionC::PositionC(const CoordinateReferenceSystemC& crs, const CoordinatePointC& point,
                     const CoordinateQualityC& quality, const UndulationMementoC& undulation) {
    // Starting from a default object gives the coordinate class and the other codes their
    // defaults, since only the four parts are overwritten below.
    auto* p = new ODM::PositionC;
    // These casts are unchecked, so each argument must hold an implementation of its own class.
    // The parts are assigned by value, and the position keeps no link to the arguments.
    p->m_oCrs = *static_cast<const ODM::CoordinateReferenceSystemC*>(crs.impl);
    p->m_oPoint = *static_cast<const ODM::CoordinatePointC*>(point.impl);
    p->m_oQuality = *static_cast<const ODM::CoordinateQualityC*>(quality.impl);
    p->m_oUndulation = *static_cast<const ODM::UndulationMementoC*>(undulation.impl);
    SetImpl(p);
}
PositionC::PositionC(ODM::PositionC* p) : API::BaseC(OrFresh(p)) {}
PositionC::PositionC(const ODM::PositionC& value) {
    SetImpl(new ODM::PositionC(value));
}
PositionC::PositionC(const PositionC& o) : API::BaseC(o) {
    SetImpl(new ODM::PositionC(o.Impl()));
}
PositionC& PositionC::operator=(const PositionC& o) {
    // The embedded parts remain the same objects and only their values change, so a part reference
    // taken earlier from this position now shows the assigned values.
    if (this != &o) Impl() = o.Impl();
    return *this;
}
ODM::PositionC* PositionC::GetImpl() { return dynamic_cast<ODM::PositionC*>(impl); }
const ODM::PositionC* PositionC::GetImpl() const {
    return dynamic_cast<const ODM::PositionC*>(impl);
}

// Writes go straight into the embedded part: GetCRS().SetSystemKind(2) changes m_oCrs, and
// GetDimension then works from the new kind. Initialise a separate CoordinateReferenceSystemC from
// the result to get an independent value.
CoordinateReferenceSystemC& PositionC::GetCRS() {
    return PartWrapper<CoordinateReferenceSystemC>(Impl().m_oCrs);
}
// Returns the same wrapper as the non-const overload. If it is the first request, this const call
// is the one that creates the wrapper.
const CoordinateReferenceSystemC& PositionC::GetCRS() const {
    return PartWrapper<CoordinateReferenceSystemC>(Impl().m_oCrs);
}
CoordinatePointC& PositionC::GetCoordinatePoint() {
    return PartWrapper<CoordinatePointC>(Impl().m_oPoint);
}
const CoordinatePointC& PositionC::GetCoordinatePoint() const {
    return PartWrapper<CoordinatePointC>(Impl().m_oPoint);
}
// The quality wrapper has no setters, so assigning a whole CoordinateQualityC to the result is how
// to replace the figures that CalculateCQ uses.
CoordinateQualityC& PositionC::GetCoordinateQuality() {
    return PartWrapper<CoordinateQualityC>(Impl().m_oQuality);
}
const CoordinateQualityC& PositionC::GetCoordinateQuality() const {
    return PartWrapper<CoordinateQualityC>(Impl().m_oQuality);
}
UndulationMementoC& PositionC::GetUndulationMemento() {
    return PartWrapper<UndulationMementoC>(Impl().m_oUndulation);
}
const UndulationMementoC& PositionC::GetUndulationMemento() const {
    return PartWrapper<UndulationMementoC>(Impl().m_oUndulation);
}

int16_t PositionC::GetDimension() const { return Impl().getDimension(); }

// Test the return value rather than out, because out is written on failure too. With a scale
// factor of 2 and a cofactor sum of 0.25, out becomes 2 * 0.5 = 1.
bool PositionC::CalculateCQ(uint16_t kind, float& out) const {
    return Impl().getQuality(kind, out);
}

// --- RectangleC

RectangleC::RectangleC() { SetImpl(new ODM::RectangleC); }
RectangleC::RectangleC(ODM::RectangleC* p) : API::BaseC(OrFresh(p)) {}
RectangleC::RectangleC(const ODM::RectangleC& value) {
    SetImpl(new ODM::RectangleC(value));
}
RectangleC::RectangleC(const RectangleC& o) : API::BaseC(o) {
    SetImpl(new ODM::RectangleC(o.Impl()));
}
RectangleC& RectangleC::operator=(const RectangleC& o) {
    if (this != &o) Impl() = o.Impl();
    return *this;
}
// This wrapper defines no field accessors, so callers read or change the rectangle's data through
// the pointer returned here, after checking it for null.
ODM::RectangleC* RectangleC::GetImpl() { return dynamic_cast<ODM::RectangleC*>(impl); }
const ODM::RectangleC* RectangleC::GetImpl() const {
    return dynamic_cast<const ODM::RectangleC*>(impl);
}

}  // namespace SDI
