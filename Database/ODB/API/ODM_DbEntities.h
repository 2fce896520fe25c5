// The entity wrappers Db<Stem>C of the object-layer entities that exist: each is DbEntityT
// over its class, with the source name of its row. A class joins with one line in
// ODM_API_ENTITY_WRAPPERS (its id) once its object-layer class is built.
#pragma once

#include "ODM_DbApiTable.h"
#include "ODM_DbAccessors.h"
#include "ODM_DbApplication.h"
#include "ODM_DbControlPoints.h"
#include "ODM_DbCodes.h"
#include "ODM_DbFeature.h"
#include "ODM_DbImages.h"
#include "ODM_DbJob.h"
#include "ODM_DbOTS.h"
#include "ODM_DbScans.h"
#include "ODM_DbObject.h"
#include "ODM_DbParameters.h"
#include "ODM_DbPoints.h"
#include "ODM_DbFeatureLinks.h"
#include "ODM_DbGnss.h"
#include "ODM_DbRoads.h"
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
    X(AbstractPoint, ODM_DB_ABSTRACT_POINT_ACCESSORS, ODM_DB_ABSTRACT_POINT_EXTRA) \
    X(TechnicalPoint, ODM_DB_TECHNICAL_POINT_ACCESSORS, ODM_DB_TECHNICAL_POINT_EXTRA) \
    X(Application, ODM_DB_APPLICATION_ACCESSORS, ODM_DB_APPLICATION_EXTRA) \
    X(Job, ODM_DB_JOB_ACCESSORS, ODM_DB_JOB_EXTRA) \
    X(PointResult, ODM_DB_POINT_RESULT_ACCESSORS, ODM_DB_POINT_RESULT_EXTRA) \
    X(OTSMeasurement, ODM_DB_OTS_MEASUREMENT_ACCESSORS, ODM_DB_OTS_MEASUREMENT_EXTRA) \
    X(InstrumentInfo, ODM_DB_INSTRUMENT_INFO_ACCESSORS, ODM_API_NO_EXTRA) \
    X(OTSInstrumentSetup, ODM_DB_OTS_INSTRUMENT_SETUP_ACCESSORS, ODM_API_NO_EXTRA) \
    X(OTSCalibration, ODM_DB_OTS_CALIBRATION_ACCESSORS, ODM_API_NO_EXTRA) \
    X(OTSCorrection, ODM_DB_OTS_CORRECTION_ACCESSORS, ODM_API_NO_EXTRA) \
    X(Vector, ODM_DB_VECTOR_ACCESSORS, ODM_DB_VECTOR_EXTRA) \
    X(GpsReferenceStation, ODM_DB_GPS_REFERENCE_STATION_ACCESSORS, ODM_DB_GPS_REFERENCE_STATION_EXTRA) \
    X(Ellipsoid, ODM_DB_ELLIPSOID_ACCESSORS, ODM_API_NO_EXTRA) \
    X(GeoidModel, ODM_DB_GEOID_MODEL_ACCESSORS, ODM_API_NO_EXTRA) \
    X(LGRMModel, ODM_DB_LGRM_MODEL_ACCESSORS, ODM_API_NO_EXTRA) \
    X(ControlPointPair, ODM_DB_CONTROL_POINT_PAIR_ACCESSORS, ODM_DB_CONTROL_POINT_PAIR_EXTRA) \
    X(Transformation, ODM_DB_TRANSFORMATION_ACCESSORS, ODM_DB_TRANSFORMATION_EXTRA) \
    X(TransformationSet, ODM_DB_TRANSFORMATION_SET_ACCESSORS, ODM_API_NO_EXTRA) \
    X(Projection, ODM_DB_PROJECTION_ACCESSORS, ODM_DB_PROJECTION_EXTRA) \
    X(Feature, ODM_DB_FEATURE_ACCESSORS, ODM_DB_FEATURE_EXTRA) \
    X(FeatureRelation, ODM_DB_FEATURE_RELATION_ACCESSORS, ODM_DB_FEATURE_LINK_EXTRA) \
    X(FeatureResult, ODM_DB_FEATURE_RESULT_ACCESSORS, ODM_DB_FEATURE_LINK_EXTRA) \
    X(RoadStationing, ODM_DB_ROAD_STATIONING_ACCESSORS, ODM_API_NO_EXTRA) \
    X(RoadStationEquation, ODM_DB_ROAD_STATION_EQUATION_ACCESSORS, ODM_API_NO_EXTRA) \
    X(RoadSuperElevation, ODM_DB_ROAD_SUPER_ELEVATION_ACCESSORS, ODM_API_NO_EXTRA) \
    X(RoadPathStation, ODM_DB_ROAD_PATH_STATION_ACCESSORS, ODM_API_NO_EXTRA) \
    X(ImgPanorama, ODM_DB_IMG_PANORAMA_ACCESSORS, ODM_API_NO_EXTRA) \
    X(ImgChipWindow, ODM_DB_IMG_CHIP_WINDOW_ACCESSORS, ODM_API_NO_EXTRA) \
    X(ImgInteriorOrientation, ODM_DB_IMG_INTERIOR_ORIENTATION_ACCESSORS, ODM_API_NO_EXTRA) \
    X(ImgCameraCalibration, ODM_DB_IMG_CAMERA_CALIBRATION_ACCESSORS, ODM_API_NO_EXTRA) \
    X(ImgImage, ODM_DB_IMG_IMAGE_ACCESSORS, ODM_API_NO_EXTRA) \
    X(ImgImageInstance, ODM_DB_IMG_IMAGE_INSTANCE_ACCESSORS, ODM_DB_IMG_IMAGE_INSTANCE_EXTRA) \
    X(ImgPanoramaInstance, ODM_DB_IMG_PANORAMA_INSTANCE_ACCESSORS, ODM_API_NO_EXTRA) \
    X(Scan, ODM_DB_SCAN_ACCESSORS, ODM_DB_SCAN_EXTRA) \
    X(ScanDefinition, ODM_API_NO_ACCESSORS, ODM_DB_SCAN_DEFINITION_EXTRA) \
    X(CodeGroup, ODM_DB_CODE_GROUP_ACCESSORS, ODM_DB_CODE_GROUP_EXTRA) \
    X(CodeDescriptor, ODM_DB_CODE_DESCRIPTOR_ACCESSORS, ODM_DB_CODE_DESCRIPTOR_EXTRA) \
    X(CodeInstance, ODM_DB_CODE_INSTANCE_ACCESSORS, ODM_DB_CODE_INSTANCE_EXTRA) \
    X(CodeAttributeDescriptor, ODM_DB_CODE_ATTRIBUTE_DESCRIPTOR_ACCESSORS, ODM_DB_CODE_ATTRIBUTE_DESCRIPTOR_EXTRA) \
    X(CodeAttributeInstance, ODM_DB_CODE_ATTRIBUTE_INSTANCE_ACCESSORS, ODM_DB_CODE_ATTRIBUTE_INSTANCE_EXTRA) \
    X(FreeCode, ODM_DB_FREE_CODE_ACCESSORS, ODM_DB_FREE_CODE_EXTRA) \
    X(JobAttachment, ODM_DB_JOB_ATTACHMENT_ACCESSORS, ODM_DB_JOB_ATTACHMENT_EXTRA)

// The members of an entity that owns one parameter object of a family (projections and
// transformations): the value constructor over a parameter wrapper (its object is cloned;
// 20003 for a wrapper without one), the kind of the parameters, the parameter object's one
// wrapper (owned by that object) and the setter, which stores a clone (so the entity's own
// parameter wrapper may be passed; it is gone afterwards).
#define ODM_DB_PARAM_OWNER_EXTRA(Stem, Family, KindGetter, ParamName)                    \
    Db##Stem##C(const char16_t* name, double value, uint8_t status, const Family& param) \
        : DbEntityT(static_cast<Stem##C*>(nullptr)) {                                  \
        const auto* p = param.GetImpl();                                               \
        SetImpl(new Stem##C(name, value, status, p));                                  \
    }                                                                                  \
    uint32_t KindGetter() const { return GetImpl()->KindGetter(); }                    \
    Family* get##ParamName() const;                                                    \
    void set##ParamName(const Family* param) {                                         \
        if (!param) return;                                                            \
        const auto* p = param->GetImpl();                                              \
        GetImpl()->set##ParamName(p);                                                  \
    }

// Projections take their parameters by reference too. Transformations: a hybrid of other
// databases raises 20015 and keeps the old parameters; the embedded control-point pair set's
// wrapper belongs to the set.
#define ODM_DB_PROJECTION_EXTRA                                                 \
    ODM_DB_PARAM_OWNER_EXTRA(Projection, DbProjectionParamC, getProjectionType, \
                             ProjectionParam)                                   \
    void setProjectionParam(const DbProjectionParamC& param) { setProjectionParam(&param); }
#define ODM_DB_TRANSFORMATION_EXTRA                                                         \
    ODM_DB_PARAM_OWNER_EXTRA(Transformation, DbTransformationParamC, getTransformationKind, \
                             TransformationParam)                                           \
    DbControlPointPairSetC* getControlPointPairSet() const;

namespace ODM {

#define ODM_API_ENTITY_CLASS(stem, ACCESSORS, EXTRA)                                                      \
    class Db##stem##C final : public DbEntityT<Db##stem##C, stem##C> {                   \
    public:                                                                               \
        static constexpr uint32_t CLASS_ID = classIdOf<stem##C>();                        \
        static constexpr const char* SOURCE = apiEntityRow(CLASS_ID).source;              \
        using RefC = Db##stem##RefC;                                                      \
        using DbEntityT::DbEntityT;                                                       \
        Db##stem##C() = default;                                                          \
        /* copy and assignment: the base's (apiEntityAssignable may drop the latter) */   \
        ACCESSORS(ODM_API_ACC)                                                            \
        EXTRA                                                                             \
    };
ODM_API_ENTITY_WRAPPERS(ODM_API_ENTITY_CLASS)
#undef ODM_API_ENTITY_CLASS

}  // namespace ODM
