/*
 * Writes and reads the items of the quad trees as plain field sequences, orders them, and holds
 * the process-wide set capacities. Points and rectangles let the base handle the 12 bytes of keys
 * and type and then add their own fields, so each Load must follow the order of its Save. A status
 * below zero stops the remaining fields.
 */
#include "GMP_QuadTreeItem.h"

#include "GMP_Envelope.h"

namespace GMP {

StatusT _ITEMID::Save(StreamC& s, bool, bool bClearDirty) {
    StatusT hr = s.WriteU32(m_ulKey1);
    if (hr >= 0) hr = s.WriteU32(m_ulKey2);
    if (hr >= 0 && bClearDirty) SetDirty(false);
    return hr;
}

StatusT _ITEMID::Load(StreamC& s) {
    StatusT hr = s.ReadU32(m_ulKey1);
    if (hr >= 0) hr = s.ReadU32(m_ulKey2);
    if (hr >= 0) SetDirty(false);
    return hr;
}

// A later field counts only when the earlier ones are equal: type 1 with first key 9 is not >=
// type 4 with first key 1.
bool QuadTreeObjectC::operator>=(const QuadTreeObjectC& o) const {
    if (m_lType != o.m_lType) return m_lType > o.m_lType;
    if (m_ulKey1 != o.m_ulKey1) return m_ulKey1 > o.m_ulKey1;
    return m_ulKey2 >= o.m_ulKey2;
}

StatusT QuadTreeObjectC::Save(StreamC& s, bool, bool bClearDirty) {
    StatusT hr = s.WriteU32(m_ulKey1);
    // The type is stored between the two keys, unlike the order of the members.
    if (hr >= 0) hr = s.WriteU32(static_cast<uint32_t>(m_lType));
    if (hr >= 0) hr = s.WriteU32(m_ulKey2);
    if (hr >= 0 && bClearDirty) SetDirty(false);
    return hr;
}

StatusT QuadTreeObjectC::Load(StreamC& s) {
    uint32_t ulType = 0;
    StatusT hr = s.ReadU32(m_ulKey1);
    if (hr >= 0) hr = s.ReadU32(ulType);
    if (hr >= 0) hr = s.ReadU32(m_ulKey2);
    // After a failed read the type and dirty flag are unchanged, though the keys may already be
    // overwritten.
    if (hr < 0) return hr;
    m_lType = static_cast<int32_t>(ulType);
    SetDirty(false);
    return S_OK;
}

StatusT QuadTreePointC::GetEnvelope(EnvelopeC& e) const {
    e.Set2D(m_dX, m_dY, m_dX, m_dY);
    return S_OK;
}

StatusT QuadTreePointC::Save(StreamC& s, bool bNew, bool bClearDirty) {
    StatusT hr = QuadTreeObjectC::Save(s, bNew, bClearDirty);
    if (hr >= 0) hr = s.WriteF64(m_dX);
    if (hr >= 0) hr = s.WriteF64(m_dY);
    return hr;
}

StatusT QuadTreePointC::Load(StreamC& s) {
    StatusT hr = QuadTreeObjectC::Load(s);
    if (hr >= 0) hr = s.ReadF64(m_dX);
    if (hr >= 0) hr = s.ReadF64(m_dY);
    return hr;
}

QuadTreeRectC::QuadTreeRectC(double dMinX, double dMinY, double dMaxX, double dMaxY)
    : m_dMinX(dMinX), m_dMinY(dMinY), m_dMaxX(dMaxX), m_dMaxY(dMaxY) {
    m_lType = QT_RECT4;
}

StatusT QuadTreeRectC::SetType(int32_t lType) {
    // Type 1 is refused too, as it would route a rectangle to the point tree.
    if (!IsRectType(lType)) return E_INVALIDARG;
    m_lType = lType;
    return S_OK;
}

StatusT QuadTreeRectC::GetEnvelope(EnvelopeC& e) const {
    e.Set2D(m_dMinX, m_dMinY, m_dMaxX, m_dMaxY);
    return S_OK;
}

StatusT QuadTreeRectC::SetFromEnvelope(const EnvelopeC& e) {
    const StatusT hr = e.Get2D(&m_dMinX, &m_dMinY, &m_dMaxX, &m_dMaxY);
    // Undefined corners make IsValid false, so the index refuses the rectangle.
    if (hr < 0) m_dMinX = m_dMinY = m_dMaxX = m_dMaxY = kUndefined;
    return hr;
}

StatusT QuadTreeRectC::Save(StreamC& s, bool bNew, bool bClearDirty) {
    StatusT hr = QuadTreeObjectC::Save(s, bNew, bClearDirty);
    for (double d : {m_dMinX, m_dMinY, m_dMaxX, m_dMaxY})
        if (hr >= 0) hr = s.WriteF64(d);
    // Stored last, although it is the first member: 12 + 32 + 4 gives the 48 bytes.
    if (hr >= 0) hr = s.WriteU32(m_ulLeafCount);
    return hr;
}

StatusT QuadTreeRectC::Load(StreamC& s) {
    StatusT hr = QuadTreeObjectC::Load(s);
    for (double* p : {&m_dMinX, &m_dMinY, &m_dMaxX, &m_dMaxY})
        if (hr >= 0) hr = s.ReadF64(*p);
    if (hr >= 0) hr = s.ReadU32(m_ulLeafCount);
    return hr;
}

// Returns the slot itself, so that CapacityScopeC can replace the value and put it back.
uint32_t& PointSetCapacity() {
    static uint32_t ul = 100;
    return ul;
}

uint32_t& RectSetCapacity() {
    static uint32_t ul = 100;
    return ul;
}

}  // namespace GMP
