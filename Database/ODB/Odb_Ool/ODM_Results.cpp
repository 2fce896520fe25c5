/*
 * Fills, copies and assigns point results, builds free codes from stored values, and decides the
 * in-memory filters. A point result holds its result set in a slot bound to itself, so each way of
 * making or copying one has to bind the slot and reset what the set remembers of having told its
 * owner. Text limits are checked before anything is marked or stored.
 */
#include "ODM_Results.h"

#include "ODM_ErrorSources.h"

namespace ODM {

PointResultC::PointResultC(const ObjectIdC& id, const char* roleName, uint32_t status, GenericResultC* result,
                           uint32_t flags, const d_RefC<TechnicalPointC>& technicalPoint,
                           const d_RefC<ApplicationC>& application, double time) {
    bindResult();
    m_a.m_oResult.take(result);
    m_a.m_strRoleName.m_strName = roleName ? roleName : "";
    takeStatus(status);
    takeFlags(flags);
    takeTechnicalPoint(technicalPoint);
    takeApplication(application);
    takeTime(time);
    // The id comes after all attributes, so the object has its stored identity only once it is
    // filled.
    takeStoredId(id);
}

// Shared by both copy constructors: the copied slot must refer to this result and not to the
// source.
void PointResultC::afterCopy() {
    bindResult();
    if (GenericResultC* s = m_a.m_oResult.peek()) s->resetOwnerTold();
}

PointResultC& PointResultC::operator=(const PointResultC& o) {
    // Without this exit the release below would drop the very set that is to be copied.
    if (this == &o) return *this;
    // Marking first: a refused mark changes nothing. The held set is then dropped with its
    // observer cleared (the slot's release), never through the set telling this result.
    mark_modified();
    m_a.m_oResult.release();
    FrameT::operator=(o);
    if (GenericResultC* s = m_a.m_oResult.peek()) s->resetOwnerTold();
    if (!peekOid().hasNoDatabase()) dropForeignReferences();
    return *this;
}

void PointResultC::setRoleName(const char* roleName) {
    // Exactly 16 bytes pass and 17 raise. The check precedes the mark, so a refused name leaves
    // the result unmodified.
    if (boundedLength(roleName, MAX_ROLE_ID_SIZE) > MAX_ROLE_ID_SIZE)
        raiseLimit(firstLine("setRoleName"), LimitStyleT::ATTR, "m_strRoleName", "MAX_ROLE_ID_SIZE", errorSourceName(),
                   __LINE__);
    mark_modified();
    m_a.m_strRoleName.m_strName = roleName ? roleName : "";
}

void PointResultC::markClean() {
    m_a.m_oResult.resetOwnerTold();
    d_ObjectC::markClean();
}

void PointResultC::prepareReferences() {
    FrameT::prepareReferences();
    if (GenericResultC* s = m_a.m_oResult.peek()) s->refreshReferences(peekOid());
}

FreeCodeC::FreeCodeC(const ObjectIdC& id, double time, const d_RefC<ApplicationC>& application) {
    takeTime(time);
    takeApplication(application);
    takeStoredId(id);
}

void PointResRolenameFilterC::setRoleName(const char* roleName) {
    if (boundedLength(roleName, RoleNameC::MAX_ROLE_ID_SIZE) > RoleNameC::MAX_ROLE_ID_SIZE)
        ODM_RAISE_FROM(POINT_RESULT_FILTER, 20027, "");
    m_oName.assign(roleName);
}

bool FreeCodeTimeRangeFilterC::meets_condition(const FreeCodeC* code) const {
    // A null code is an error here, not a mismatch.
    if (!code) ODM_RAISE_FROM(FREE_CODE_FILTER, 20003, "FreeCodeTimeRangeFilterC::meets_condition\n");
    const double t = code->getTime();
    // With 10 to 20, the times 10 and 20 match and 20.5 does not; a range with from above to
    // matches nothing.
    return m_dFrom <= t && t <= m_dTo;  // false for NaN
}

bool FreeCodeApplicationFilterC::meets_condition(const FreeCodeC* code) const {
    if (!code) ODM_RAISE_FROM(FREE_CODE_FILTER, 20003, "FreeCodeApplicationFilterC::meets_condition\n");
    return code->getApplication().getKey() == m_oApplication.getKey();
}

}  // namespace ODM
