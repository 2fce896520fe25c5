/*
 * Fills projections from plain values and swaps their owned parameter object. The constructor with
 * an id delegates to the other one and takes the id last.
 */
#include "ODM_Projection.h"

namespace ODM {

ProjectionC::ProjectionC(const char16_t* name, double value, uint32_t status,
                         const ProjectionParamC* param) {
    takeValue(value);
    takeStatus(status);
    initName(name, "ProjectionC");
    m_a.m_pPrjParam.replace(param);
}

ProjectionC::ProjectionC(const ObjectIdC& id, const char16_t* name, double value, uint32_t status,
                         const ProjectionParamC* param)
    : ProjectionC(name, value, status, param) {
    takeStoredId(id);
}

void ProjectionC::setProjectionParam(const ProjectionParamC* param) {
    mark_modified();
    m_a.m_pPrjParam.replace(param);
}

// Asked of the held parameters on each call, so it follows setProjectionParam at once; 0 when the
// slot holds none.
uint32_t ProjectionC::getProjectionType() const {
    const ProjectionParamC* p = m_a.m_pPrjParam.get();
    return p ? p->getKind() : 0;
}

}  // namespace ODM
