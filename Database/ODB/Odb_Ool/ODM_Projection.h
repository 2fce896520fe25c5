// Projections (class id 18): a name, a value, a status word and one owned parameter object
// whose code is the projection's type; and the status filter of the projections.
#pragma once

#include <cstdint>

#include "ODM_Entity.h"
#include "ODM_FilterBase_EXP.h"
#include "ODM_Parameters.h"
#include "ODM_StatusFilter.h"

namespace ODM {

#define ODM_PROJECTION_ATTRS(A)                                                         \
    A(WTEXT, 32, m_wstrName, Name, {}, PARAM, "MAX_NAME_LENGTH", "wszName")             \
    A(VAL, double, m_dValue, Value, 0.0, NONE, "", "")                                  \
    A(FLAGS, uint32_t, m_ulStatus, Status, 0, NONE, "", "")                             \
    A(HELD, PrjParamPartT, m_pPrjParam, ProjectionParam, {}, NONE, "", "")

ODM_ENTITY_ATTRIBUTES(ProjectionC, ODM_PROJECTION_ATTRS)

class ProjectionC : public EntityC<ProjectionC, ProjectionCAttrsT> {
    ODM_ENTITY_FRAME(ProjectionC)
    ODM_ENTITY_ACCESSORS(ODM_PROJECTION_ATTRS)

public:
    static constexpr uint32_t MAX_NAME_LENGTH = 32;

    ProjectionC() = default;
    // The parameters are cloned (null: the undefined parameters).
    ProjectionC(const char16_t* name, double value, uint32_t status, const ProjectionParamC* param);
    ProjectionC(const ObjectIdC& id, const char16_t* name, double value, uint32_t status,
                const ProjectionParamC* param);

    // Owned by the projection; changes through it change the projection without marking.
    ProjectionParamC* getProjectionParam() const { return m_a.m_pPrjParam.get(); }
    // Marks first, then holds a clone (null: undefined) and deletes the old parameters.
    void setProjectionParam(const ProjectionParamC* param);
    uint32_t getProjectionType() const;
};

class PrjStatusFilterC : public StatusFilterC<ProjectionC, 601, StatusMatchT::ALL_OF_FIRST> {
public:
    PrjStatusFilterC(uint32_t first = 0, uint32_t second = 0) : StatusFilterC(first, second, "PrjStatusFilterC") {}
    AnyFilterC* clone() const override { return new PrjStatusFilterC(*this); }
};

}  // namespace ODM
