// The feature walks as the record iterator sees them: a walk of vertex steps over the line
// or area features of a job (TBX_FeatureWalkers.h). After start the walk stands on its first
// step (when it has one); next moves to the following step; hasNext is true while it stands
// on one. A step of record type 37 (lines) or 72 (areas) stands on a visible vertex; any
// other step (0) prints nothing; a step with vertex key 0 ends a part.
//
// The line and area walkers (VertexWalkC) implement this interface; tests put scripted walks
// in their place.
#pragma once

#include <cstdint>

#include "ODM_DbRefs.h"

namespace ODM {
class DbDatabaseC;
class DbFeatureFilterListC;
}  // namespace ODM

namespace TBX {

class FeatureWalkI {
public:
    virtual ~FeatureWalkI() = default;
    virtual void setFilter(ODM::DbFeatureFilterListC* list) = 0;
    virtual void setImagesEnabled(uint8_t on) = 0;
    virtual void setSortMode(uint32_t mode) = 0;
    virtual void start(ODM::DbDatabaseC* database) = 0;
    virtual void next() = 0;
    virtual bool hasNext() const = 0;
    virtual void reset() = 0;
    virtual uint32_t getRecordType() const = 0;
    virtual uint32_t getVertexKey() const = 0;
    virtual ODM::DbFeatureRefC getFeature() const = 0;
    virtual ODM::DbTechnicalPointRefC getPoint() const = 0;
    virtual ODM::DbImgImageRefC getImage() const = 0;
    virtual uint8_t isFirstVertex() const = 0;
    // True when the current image is placed on the feature rather than on the vertex point.
    virtual bool isFeatureImage() const = 0;
};

}  // namespace TBX
