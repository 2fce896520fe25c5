// The coordinate system of a job: the stored transformation set turned into the coordinate
// conversion's set, the checks of the geoid and LGRM field files named on the command line
// against the job's models, and the default system.
//
// Guarantees: a damaged stored set (unknown projection or transformation types, parameters
// of another class than the type says) gives undefined parameters; a chain of hybrid
// transformations deeper than kMaxHybridDepth (a set that refers back to itself) raises the
// database error 30003 instead of recursing without end. Other database errors pass.
#pragma once

#include <cstdint>
#include <string_view>

#include "transformations/CVT_TransformationSet.h"

namespace ODM {
class DbTransformationSetC;
class DbProjectionC;
class DbTransformationC;
}  // namespace ODM

namespace TBX {

inline constexpr uint32_t kMaxHybridDepth = 16;
// The longest field-file location the readers take.
inline constexpr size_t kMaxFieldFileLocation = 255;

// Replaces `out` by the conversion-side copy of the stored set.
void copyTransformationSet(const ODM::DbTransformationSetC& stored, CVT::TransformationSetC& out);
// A new projection (the caller deletes it), or null for null.
CVT::ProjectionC* copyProjection(const ODM::DbProjectionC* stored);
// A new transformation with its control-point pairs in stored order (the caller deletes
// it), or null for null; hybrids copy their two embedded transformations the same way.
CVT::TransformationC* copyTransformation(const ODM::DbTransformationC* stored);

// 0 or 13. A model without a location sets useDefaults; on success the model's field-file
// name becomes the location and its folder goes to the geometry library's definition.
int32_t checkGeoidModel(CVT::TransformationSetC& set, const char* location, bool& useDefaults);
// 0 or 14, likewise (the LGRM folder goes nowhere).
int32_t checkLgrmModel(CVT::TransformationSetC& set, const char* location, bool& useDefaults);
// Kind 1, "<None>", the ellipsoid "WGS84" and nothing else.
void setDefaultTransformationSet(CVT::TransformationSetC& set);

// True when a field-file name taken from stored data names a file inside the folder it is
// joined to: not empty, no "/" or "\", not "." or "..".
bool isPlainFieldFileName(std::string_view name);

}  // namespace TBX
