/*
 * Fills feature relations and feature results from given values, limits role names and tests one
 * end of a relation in memory. Both constructors bind the result slot, hand it the generic result,
 * copy the attributes and take the stored id last. Only the setters check a role name's length;
 * the constructor stores it as it comes.
 */
#include "ODM_FeatureLinks.h"

#include "ODM_ErrorSources.h"

namespace ODM {

FeatureRelationC::FeatureRelationC(const ObjectIdC& id, const d_RefC<FeatureC>& first,
                                   const d_RefC<FeatureC>& second, uint32_t relationKind,
                                   GenericResultC* result, uint32_t flags) {
    bindResult();
    m_a.m_oResult.take(result);
    takeFirstFeature(first);
    takeSecondFeature(second);
    takeRelationKind(relationKind);
    takeFlags(flags);
    takeStoredId(id);
}

FeatureResultC::FeatureResultC(const ObjectIdC& id, const char* roleName, uint32_t status, GenericResultC* result,
                               uint32_t flags, const d_RefC<FeatureC>& feature,
                               const d_RefC<ApplicationC>& application, double time) {
    bindResult();
    m_a.m_oResult.take(result);
    m_a.m_strRoleName.m_strName = roleName ? roleName : "";
    takeStatus(status);
    takeFlags(flags);
    takeFeature(feature);
    takeApplication(application);
    takeTime(time);
    takeStoredId(id);
}

void FeatureResultC::setRoleName(const char* roleName) {
    // Checked before mark_modified, so a rejected name leaves the old name and the entity's state
    // alone. A 16-byte name passes, a 17-byte one raises.
    if (boundedLength(roleName, MAX_ROLE_ID_SIZE) > MAX_ROLE_ID_SIZE)
        raiseLimit(firstLine("setRoleName"), LimitStyleT::ATTR, "m_strRoleName", "MAX_ROLE_ID_SIZE", errorSourceName(),
                   __LINE__);
    mark_modified();
    m_a.m_strRoleName.m_strName = roleName ? roleName : "";
}

bool FeatureRelationParentFilterC::meets_condition(const FeatureRelationC* relation) const {
    if (!relation) ODM_RAISE_FROM(FEATURE_RELATION_FILTER, 20003, "FeatureRelationParentFilterC::meets_condition\n");
    // Both ends are viewed as d_Ref_AnyC because only the object id is compared, not the feature's
    // contents.
    const d_Ref_AnyC& end = m_ucEnd == 1 ? static_cast<const d_Ref_AnyC&>(relation->attributes().m_oFirstFeature)
                                         : static_cast<const d_Ref_AnyC&>(relation->attributes().m_oSecondFeature);
    return end.peekOid() == m_oFeature.peekOid();
}

void FeatureResRolenameFilterC::setRoleName(const char* roleName) {
    // The filter's constructor comes through here too, so it cannot be built with a longer name.
    if (boundedLength(roleName, RoleNameC::MAX_ROLE_ID_SIZE) > RoleNameC::MAX_ROLE_ID_SIZE)
        raiseLimit("FeatureResRolenameFilterC::setRoleName()\n", LimitStyleT::ATTR, "m_strRoleName", "MAX_ROLE_ID_SIZE",
                   errorSource(ErrorSourceT::FEATURE_RESULT_FILTER), __LINE__);
    m_oName.assign(roleName);
}

}  // namespace ODM
