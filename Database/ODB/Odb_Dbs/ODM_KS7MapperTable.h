// The table of the record-store class mappers: one row per class id with its entity, the
// middle of its mapper's name, its record struct and record type, the key selector of its
// find and its flags. ODM_KS7MapperFrame.h turns each row into a mapper; the mapper's own
// source gives only writeRecord, readRecord and its extent.
#pragma once

#include "ODM_Applications.h"
#include "ODM_Codes.h"
#include "ODM_FeatureLinks.h"
#include "ODM_Features.h"
#include "ODM_GeodeticModels.h"
#include "ODM_Images.h"
#include "ODM_Job.h"
#include "ODM_OTS.h"
#include "ODM_Points.h"
#include "ODM_Projection.h"
#include "ODM_Results.h"
#include "ODM_Roads.h"
#include "ODM_Scans.h"
#include "ODM_Stations.h"
#include "ODM_Transformations.h"
#include "project/KS7_Context.h"
#include "records/KS7_Formats.h"

namespace ODM {

// Flags of a row.
enum : uint32_t {
    MAP_NONE = 0,
    MAP_READ_OPTION = 1,  // the find sets the record type's read option first
    MAP_BLOB = 2,         // the record has a variable-length member (released after use)
    MAP_WORK_DB = 4,      // a coordinate-system type: with project handle 0 the find selects the
                          // work database first, and it goes through the coordinate-system find
    MAP_SHORT_CACHE = 8,  // a wrong-sized cache entry's text is the last sentence alone
    MAP_CONSTRAINT_ADD = 16,  // a failed add raises a constraint error whatever the code's range
    MAP_OWN_ACCESS = 32,  // the row's source makes the record-store calls after the checks
    MAP_NO_KEYS = 64,     // no key reserve, no add, no delete (20001); releasing does nothing
    MAP_BEFORE_STORE = 256,  // Add and Update call the row's beforeStore between writeRecord and the store
    MAP_OWN_MAPPER = 512,    // the row's makeMapper creates the mapper (a frame mapper with more)
};

// X(class id, entity, mapper middle, record struct, record type, key selector, flags)
#define ODM_KS7_MAPPER_TABLE(X)                                                      \
    X(1, AbstractPointC, AbstractPoint, KS7_POINTCOMBI, 28, 7, MAP_OWN_ACCESS | MAP_OWN_MAPPER) \
    X(2, TechnicalPointC, TechPoint, KS7_POINTCOMBI, 28, 7, MAP_OWN_ACCESS | MAP_OWN_MAPPER)    \
    X(3, ApplicationC, Application, KS7_APPLICATION, 42, 59, MAP_READ_OPTION | MAP_BLOB) \
    X(4, JobC, Job, KS7_JOB, 2, 0, MAP_OWN_ACCESS | MAP_NO_KEYS)                     \
    X(5, PointResultC, PointResult, KS7_POINTRESULT, 41, 62, MAP_READ_OPTION | MAP_BLOB) \
    X(6, VectorC, Vector, KS7_VECTOR, 43, 65, MAP_NONE)                              \
    X(7, OTSMeasurementC, OTSMeasurement, KS7_OTSMEASUREMENT, 48, 72, MAP_READ_OPTION | MAP_BLOB) \
    X(8, InstrumentInfoC, InstrumentInfo, KS7_INSTRUMENTINFO, 45, 69, MAP_SHORT_CACHE) \
    X(9, OTSInstrumentSetupC, OTSInstrumentSetup, KS7_OTSINSTRUMENTSETUP, 46, 70, MAP_NONE) \
    X(10, OTSCalibrationC, OTSCalibration, KS7_OTSCALIBRATION, 47, 71, MAP_BLOB)     \
    X(11, OTSCorrectionC, OTSCorrection, KS7_OTSCORRECTION, 44, 67, MAP_NONE)        \
    X(12, EllipsoidC, Ellipsoid, KS7_ELLIPSOID, 23, 27, MAP_WORK_DB)                 \
    X(13, GeoidModelC, GeoidModel, KS7_GEOIDMODEL, 32, 52, MAP_WORK_DB)             \
    X(14, LGRMModelC, LGRMModel, KS7_LGRMMODEL, 40, 57, MAP_WORK_DB)                \
    X(15, ControlPointPairC, ControlPointPair, KS7_CONTROLPOINTPAIR, 36, 54, MAP_WORK_DB) \
    X(16, TransformationC, Transformation, KS7_TRANSFORMATION, 21, 33,                       \
      MAP_WORK_DB | MAP_SHORT_CACHE | MAP_CONSTRAINT_ADD)                                     \
    X(17, TransformationSetC, TransformationSet, KS7_TRANSFORMATIONSET, 20, 36, MAP_WORK_DB) \
    X(18, ProjectionC, Projection, KS7_PROJECTION, 22, 30, MAP_WORK_DB)             \
    X(19, FeatureC, Feature, KS7_FEATURE, 9, 120, MAP_OWN_ACCESS | MAP_OWN_MAPPER)  \
    X(20, FeatureRelationC, FeatureRelation, KS7_FEATURERELATION, 11, 126, MAP_BLOB) \
    X(21, FeatureResultC, FeatureResult, KS7_FEATURERESULT, 12, 130, MAP_READ_OPTION | MAP_BLOB) \
    X(22, RoadStationingC, RoadStationing, KS7_ROADSTATIONING, 52, 135, MAP_NONE)    \
    X(23, RoadStationEquationC, RoadStationEquation, KS7_ROADSTATIONEQUATION, 53, 140, MAP_NONE) \
    X(24, RoadSuperElevationC, RoadSuperElevation, KS7_ROADSUPERELEVATION, 56, 142, MAP_NONE) \
    X(25, RoadPathStationC, RoadPathStation, KS7_ROADPATHSTATION, 57, 144, MAP_NONE) \
    X(26, ImgPanoramaC, ImgPanorama, KS7_IMGPANORAMA, 60, 165, MAP_NONE)             \
    X(27, ImgChipWindowC, ImgChipWindow, KS7_IMGCHIPWINDOW, 61, 167, MAP_NONE)       \
    X(28, ImgInteriorOrientationC, ImgInteriorOrientation, KS7_IMGINTERIORORIENTATION, 62, 168, MAP_NONE) \
    X(29, ImgCameraCalibrationC, ImgCameraCalibration, KS7_IMGCAMERACALIBRATION, 63, 170, MAP_BLOB) \
    X(30, ImgImageC, ImgImage, KS7_IMGIMAGE, 64, 172, MAP_READ_OPTION | MAP_BLOB)   \
    X(31, ImgImageInstanceC, ImgImageInstance, KS7_IMGIMAGEINSTANCE, 65, 175, MAP_READ_OPTION) \
    X(32, ImgPanoramaInstanceC, ImgPanoramaInstance, KS7_IMGPANORAMAINSTANCE, 66, 178, MAP_NONE) \
    X(33, ScanC, Scan, KS7_SCAN, 67, 180, MAP_READ_OPTION | MAP_BLOB)                \
    X(34, ScanDefinitionC, ScanDefinition, KS7_SCANDEFINITION, 68, 187, MAP_READ_OPTION | MAP_BLOB) \
    X(35, CodeGroupC, CodeGroup, KS7_CODEGROUP, 14, 20, MAP_NONE)                    \
    X(36, CodeDescriptorC, CodeDescriptor, KS7_CODEDESCRIPTOR, 15, 22, MAP_READ_OPTION) \
    X(37, CodeInstanceC, CodeInstance, KS7_CODEINSTANCE, 49, 80, MAP_BEFORE_STORE)   \
    X(38, CodeAttributeDescriptorC, CodeAttributeDescriptor, KS7_CODEATTRIBUTEDESCRIPTOR, 17, 90, MAP_BLOB) \
    X(39, CodeAttributeInstanceC, CodeAttributeInstance, KS7_CODEATTRIBUTEINSTANCE, 50, 100, MAP_BLOB) \
    X(40, FreeCodeC, FreeCode, KS7_FREECODE, 33, 47, MAP_NONE)                       \
    X(41, GpsReferenceStationC, GpsReferenceStation, KS7_GPSREFERENCESTATION, 54, 150, MAP_NONE) \
    X(42, JobAttachmentC, JobAttachment, KS7_JOBATTACHMENT, 55, 160, MAP_BLOB)

}  // namespace ODM
