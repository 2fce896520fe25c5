// The entity wrappers Db<Stem>C of the object-layer entities that exist: each is DbEntityT
// over its class, with the source name of its row. A class joins with one line in
// ODM_API_ENTITY_WRAPPERS (its id) once its object-layer class is built.
#pragma once

#include "ODM_DbApiTable.h"
#include "ODM_DbObject.h"
#include "ODM_DbRefs.h"
#include "ODM_Codes.h"
#include "ODM_GeodeticModels.h"
#include "ODM_Images.h"
#include "ODM_Job.h"
#include "ODM_Projection.h"
#include "ODM_Scans.h"
#include "ODM_Transformations.h"

#define ODM_API_ENTITY_WRAPPERS(X) \
    X(Job)                         \
    X(Ellipsoid)                   \
    X(GeoidModel)                  \
    X(LGRMModel)                   \
    X(ControlPointPair)            \
    X(Transformation)              \
    X(TransformationSet)           \
    X(Projection)                  \
    X(ImgPanorama)                 \
    X(ImgChipWindow)               \
    X(ImgInteriorOrientation)      \
    X(ImgCameraCalibration)        \
    X(ImgImage)                    \
    X(ImgImageInstance)            \
    X(ImgPanoramaInstance)         \
    X(Scan)                        \
    X(ScanDefinition)              \
    X(CodeGroup)                   \
    X(CodeDescriptor)              \
    X(CodeInstance)                \
    X(CodeAttributeDescriptor)     \
    X(CodeAttributeInstance)

namespace ODM {

#define ODM_API_ENTITY_CLASS(stem)                                                        \
    class Db##stem##C final : public DbEntityT<Db##stem##C, stem##C> {                   \
    public:                                                                               \
        static constexpr uint32_t CLASS_ID = classIdOf<stem##C>();                        \
        static constexpr const char* SOURCE = apiEntityRow(CLASS_ID).source;              \
        using RefC = Db##stem##RefC;                                                      \
        using DbEntityT::DbEntityT;                                                       \
        Db##stem##C() = default;                                                          \
        Db##stem##C(const Db##stem##C&) = default;                                        \
        Db##stem##C& operator=(const Db##stem##C& other) { return DbEntityT::operator=(other); } \
    };
ODM_API_ENTITY_WRAPPERS(ODM_API_ENTITY_CLASS)
#undef ODM_API_ENTITY_CLASS

}  // namespace ODM
