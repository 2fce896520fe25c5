// The line and area blocks: one fill per vertex of a feature. The vertex part (the vertex
// point's own variables, with 311 and 312) is written only for a non-null point whose hidden
// bit (value 1 of its flag attribute) is clear; the feature part (id, times, code, display
// attributes and geometry) for a non-null feature, independently. The two blocks share the
// vertex part and the feature times; their variables, display attributes and geometry differ.
#pragma once

#include <cstdint>

#include "TBX_RecordBlocks.h"

namespace ODM {
class DbApplicationRefC;
class DbFeatureC;
class DbFeatureRefC;
}  // namespace ODM

namespace TBX {

class FeatureBlockC : public RecordBlockC {
public:
    // The vertex measurement: the application's set-up values and its second point as the
    // reference point, then the point's first OTS measurement of the application.
    void fillVertexMeasurement(const ODM::DbTechnicalPointRefC& point,
                               const ODM::DbApplicationRefC& application);

protected:
    // Clears the flags and writes the vertex part (when the point is shown).
    void fillVertex(const ODM::DbTechnicalPointRefC& point);
    // One feature time (days) into Day (day), Day+1 year, Day+2 month, Day+3 year modulo 100,
    // Day+4 hour, Day+5 minute (U32) and Day+6 seconds (F64); nothing for 0 or less.
    template <uint32_t Day>
    void putFeatureTime(double value);
    // The id and the texts of the feature's first code instance (group only when it has
    // one); the attributes go through the block's own fillCodeAttributes.
    template <uint32_t Id, uint32_t Group, uint32_t Code, uint32_t Description, class Block>
    void fillFeatureCode(Block& block, ODM::DbFeatureC& feature);
};

class LineDataC : public FeatureBlockC {
public:
    void fill(const ODM::DbFeatureRefC& feature, const ODM::DbTechnicalPointRefC& point);
    // fill, then the image variables when the image reference is not null.
    void fillWithImage(const ODM::DbFeatureRefC& feature, const ODM::DbTechnicalPointRefC& point,
                       const ODM::DbImgImageRefC& image);
    void fillFeatureTimes(const ODM::DbFeatureRefC& feature);
    void fillDisplayAndGeometry(const ODM::DbFeatureRefC& feature);
    // Values into 1111-1130, names into 1131-1150.
    void fillCodeAttributes(const ODM::DbCodeInstanceRefC& code);
};

class AreaDataC : public FeatureBlockC {
public:
    void fill(const ODM::DbFeatureRefC& feature, const ODM::DbTechnicalPointRefC& point);
    void fillWithImage(const ODM::DbFeatureRefC& feature, const ODM::DbTechnicalPointRefC& point,
                       const ODM::DbImgImageRefC& image);
    void fillFeatureTimes(const ODM::DbFeatureRefC& feature);
    void fillDisplayAttributes(const ODM::DbFeatureRefC& feature);
    // Values into 1170-1189, names into 1191-1210.
    void fillCodeAttributes(const ODM::DbCodeInstanceRefC& code);

private:
    void fillGeometry(const ODM::DbFeatureRefC& feature);
};

}  // namespace TBX
