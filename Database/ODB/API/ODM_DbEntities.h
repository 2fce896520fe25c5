// The entity wrappers Db<Stem>C of the object-layer entities that exist: each is DbEntityT
// over its class, with the source name of its row. A class joins with one line in
// ODM_API_ENTITY_WRAPPERS (its id) once its object-layer class is built.
#pragma once

#include "ODM_DbApiTable.h"
#include "ODM_DbAccessors.h"
#include "ODM_DbControlPoints.h"
#include "ODM_DbObject.h"
#include "ODM_DbParameters.h"
#include "ODM_DbRefs.h"
#include "ODM_Codes.h"
#include "ODM_GeodeticModels.h"
#include "ODM_Images.h"
#include "ODM_Job.h"
#include "ODM_Projection.h"
#include "ODM_Scans.h"
#include "ODM_Transformations.h"

// Rows: X(stem, accessor table, extra members); see ODM_DbAccessors.h.
#define ODM_API_ENTITY_WRAPPERS(X) \
    X(Job, ODM_API_NO_ACCESSORS, ODM_API_NO_EXTRA) \
    X(Ellipsoid, ODM_DB_ELLIPSOID_ACCESSORS, ODM_API_NO_EXTRA) \
    X(GeoidModel, ODM_DB_GEOID_MODEL_ACCESSORS, ODM_API_NO_EXTRA) \
    X(LGRMModel, ODM_DB_LGRM_MODEL_ACCESSORS, ODM_API_NO_EXTRA) \
    X(ControlPointPair, ODM_DB_CONTROL_POINT_PAIR_ACCESSORS, ODM_API_NO_EXTRA) \
    X(Transformation, ODM_DB_TRANSFORMATION_ACCESSORS, ODM_DB_TRANSFORMATION_EXTRA) \
    X(TransformationSet, ODM_DB_TRANSFORMATION_SET_ACCESSORS, ODM_API_NO_EXTRA) \
    X(Projection, ODM_DB_PROJECTION_ACCESSORS, ODM_DB_PROJECTION_EXTRA) \
    X(ImgPanorama, ODM_API_NO_ACCESSORS, ODM_API_NO_EXTRA) \
    X(ImgChipWindow, ODM_API_NO_ACCESSORS, ODM_API_NO_EXTRA) \
    X(ImgInteriorOrientation, ODM_API_NO_ACCESSORS, ODM_API_NO_EXTRA) \
    X(ImgCameraCalibration, ODM_API_NO_ACCESSORS, ODM_API_NO_EXTRA) \
    X(ImgImage, ODM_API_NO_ACCESSORS, ODM_API_NO_EXTRA) \
    X(ImgImageInstance, ODM_API_NO_ACCESSORS, ODM_API_NO_EXTRA) \
    X(ImgPanoramaInstance, ODM_API_NO_ACCESSORS, ODM_API_NO_EXTRA) \
    X(Scan, ODM_API_NO_ACCESSORS, ODM_API_NO_EXTRA) \
    X(ScanDefinition, ODM_API_NO_ACCESSORS, ODM_API_NO_EXTRA) \
    X(CodeGroup, ODM_API_NO_ACCESSORS, ODM_API_NO_EXTRA) \
    X(CodeDescriptor, ODM_API_NO_ACCESSORS, ODM_API_NO_EXTRA) \
    X(CodeInstance, ODM_API_NO_ACCESSORS, ODM_API_NO_EXTRA) \
    X(CodeAttributeDescriptor, ODM_API_NO_ACCESSORS, ODM_API_NO_EXTRA) \
    X(CodeAttributeInstance, ODM_API_NO_ACCESSORS, ODM_API_NO_EXTRA)

// The transformation's own members: as the projection's; setTransformationParam(null) does
// nothing, and a hybrid of other databases raises 20015 keeping the old parameters.
#define ODM_DB_TRANSFORMATION_EXTRA                                                     \
    DbTransformationC(const char16_t* name, double value, uint8_t status,              \
                      const DbTransformationParamC& param)                             \
        : DbEntityT(static_cast<TransformationC*>(nullptr)) {                          \
        const TransformationParamC* p = param.GetImpl();                               \
        SetImpl(new TransformationC(name, value, status, p));                          \
    }                                                                                  \
    uint32_t getTransformationKind() const { return GetImpl()->getTransformationKind(); } \
    DbTransformationParamC* getTransformationParam() const;                            \
    /* the embedded set's wrapper, which belongs to the set */                         \
    DbControlPointPairSetC* getControlPointPairSet() const;                            \
    void setTransformationParam(const DbTransformationParamC* param) {                 \
        if (!param) return;                                                            \
        const TransformationParamC* p = param->GetImpl();                              \
        GetImpl()->setTransformationParam(p);                                          \
    }

// The projection's own members: the value constructor over a parameter wrapper and the
// parameter object (its one wrapper, owned by it; setProjectionParam stores a clone).
#define ODM_DB_PROJECTION_EXTRA                                                         \
    DbProjectionC(const char16_t* name, double value, uint8_t status,                  \
                  const DbProjectionParamC& param)                                     \
        : DbEntityT(static_cast<ProjectionC*>(nullptr)) {                              \
        const ProjectionParamC* p = param.GetImpl();                                   \
        SetImpl(new ProjectionC(name, value, status, p));                              \
    }                                                                                  \
    uint32_t getProjectionType() const { return GetImpl()->getProjectionType(); }      \
    DbProjectionParamC* getProjectionParam() const;                                    \
    void setProjectionParam(const DbProjectionParamC& param) {                         \
        const ProjectionParamC* p = param.GetImpl();                                   \
        GetImpl()->setProjectionParam(p);                                              \
    }

namespace ODM {

#define ODM_API_ENTITY_CLASS(stem, ACCESSORS, EXTRA)                                                      \
    class Db##stem##C final : public DbEntityT<Db##stem##C, stem##C> {                   \
    public:                                                                               \
        static constexpr uint32_t CLASS_ID = classIdOf<stem##C>();                        \
        static constexpr const char* SOURCE = apiEntityRow(CLASS_ID).source;              \
        using RefC = Db##stem##RefC;                                                      \
        using DbEntityT::DbEntityT;                                                       \
        Db##stem##C() = default;                                                          \
        Db##stem##C(const Db##stem##C&) = default;                                        \
        Db##stem##C& operator=(const Db##stem##C& other) { return DbEntityT::operator=(other); } \
        ACCESSORS(ODM_API_ACC)                                                            \
        EXTRA                                                                             \
    };
ODM_API_ENTITY_WRAPPERS(ODM_API_ENTITY_CLASS)
#undef ODM_API_ENTITY_CLASS

}  // namespace ODM
