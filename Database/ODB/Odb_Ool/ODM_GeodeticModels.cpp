/*
 * Constructors of the three geodetic entities, each with one form for new objects and one that
 * also takes a stored id. Plain values go in through the take methods, names through the init
 * methods, and the stored id is set last.
 */
#include "ODM_GeodeticModels.h"

namespace ODM {

EllipsoidC::EllipsoidC(const char16_t* name, double semiMajorAxis, double flattening,
                       double thirdValue, uint32_t status) {
    takeSemiMajorAxis(semiMajorAxis);
    takeFlattening(flattening);
    takeThirdValue(thirdValue);
    takeStatus(status);
    initName(name, "Constructor");
}

// Delegation suffices because both forms treat every attribute alike. The object counts as
// constructed once the first constructor returns, so its destructor runs even if taking the id
// raises.
EllipsoidC::EllipsoidC(const ObjectIdC& id, const char16_t* name, double semiMajorAxis,
                       double flattening, double thirdValue, uint32_t status)
    : EllipsoidC(name, semiMajorAxis, flattening, thirdValue, status) {
    takeStoredId(id);
}

GeoidModelC::GeoidModelC(const char16_t* name, const char* fileName, uint32_t coordinateType,
                         uint32_t datumKind, double value) {
    takeCoordinateType(coordinateType);
    takeDatumKind(datumKind);
    takeValue(value);
    initName(name, "Constructor");
    initFileName(fileName, "Constructor");
}

// Does not delegate, because the file name takes another path here: takeFileName instead of
// initFileName. An attribute added to one form must be added to the other by hand.
GeoidModelC::GeoidModelC(const ObjectIdC& id, const char16_t* name, const char* fileName,
                         uint32_t coordinateType, uint32_t datumKind, double value) {
    takeCoordinateType(coordinateType);
    takeDatumKind(datumKind);
    takeValue(value);
    initName(name, "Constructor");
    takeFileName(fileName);
    takeStoredId(id);
}

LGRMModelC::LGRMModelC(const char16_t* name, const char* fileName, const char* originalFileName,
                       uint32_t method, double value) {
    takeMethod(method);
    takeValue(value);
    initName(name, "Constructor");
    initFileName(fileName, "Constructor");
    initOriginalFileName(originalFileName, "Constructor");
}

LGRMModelC::LGRMModelC(const ObjectIdC& id, const char16_t* name, const char* fileName,
                       const char* originalFileName, uint32_t method, double value) {
    takeMethod(method);
    takeValue(value);
    initName(name, "Constructor");
    // Both file names use the take form, while the name still goes through initName as for a new
    // object.
    takeFileName(fileName);
    takeOriginalFileName(originalFileName);
    takeStoredId(id);
}

}  // namespace ODM
