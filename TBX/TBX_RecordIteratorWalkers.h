// The feature walkers as the record iterator sees them: a walk of vertex steps over the line
// or area features of a job. After start the walker stands on its first step (when it has
// one); next moves to the following step; hasNext is true while the walker stands on one.
// A step of record type 37 (lines) or 72 (areas) stands on a visible vertex; any other step
// (0) prints nothing; a step with vertex key 0 ends a part.
#pragma once

#include <cstdint>

#include "ODM_DbRefs.h"

namespace ODM {
class DbDatabaseC;
class DbFeatureFilterListC;
}  // namespace ODM

namespace TBX {

class FeatureWalkerC {
public:
    virtual ~FeatureWalkerC() = default;
    virtual void setFilter(ODM::DbFeatureFilterListC* /*list*/) {}
    virtual void setImagesEnabled(uint8_t /*on*/) {}
    virtual void setSortMode(uint32_t /*mode*/) {}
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

// A walker over no features: the line and area walks yield nothing until their walkers
// exist.
class EmptyFeatureWalkerC : public FeatureWalkerC {
public:
    void start(ODM::DbDatabaseC*) override {}
    void next() override {}
    bool hasNext() const override { return false; }
    void reset() override {}
    uint32_t getRecordType() const override { return 0; }
    uint32_t getVertexKey() const override { return 0; }
    ODM::DbFeatureRefC getFeature() const override { return {}; }
    ODM::DbTechnicalPointRefC getPoint() const override { return {}; }
    ODM::DbImgImageRefC getImage() const override { return {}; }
    uint8_t isFirstVertex() const override { return 1; }
    bool isFeatureImage() const override { return false; }
};

}  // namespace TBX
