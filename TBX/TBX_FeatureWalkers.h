// The line and area walkers: the features of a job as a sequence of vertex steps for the
// record iterator. Each step stands on one vertex of a feature's geometry and names the
// technical point placed there (a geometry point's vertex id is the point's key); a visible
// vertex reports record type 37 (line) or 72 (area), anything else 0. With images switched on
// a vertex is stepped once per image placed on the feature (first vertex only) and on its
// point, or once without image.
//
// Protocol (the record iterator's walker interface, TBX_RecordIteratorWalkers.h): after start
// and after reset the walker stands on its first step when it has one; next moves to the
// following step; hasNext is true while the walker stands on one. Each call of next is one
// step of the walk as the line and area iterators define it.
//
// Progress: every call moves along the geometry, advances the feature iterator or steps an
// image, so a walk ends within a number of steps bounded by its vertices, parts, features and
// images, also on damaged geometry (a part, ring or segment that cannot be taken ends it).
// Database errors inside next pass to the caller; start catches a failed selection (no
// features).
#pragma once

#include <cstdint>
#include <memory>

#include "ODM_DbCollections.h"
#include "ODM_DbEntities.h"
#include "ODM_Images.h"
#include "TBX_RecordIteratorWalkers.h"

namespace GMP {
class GeometryC;
class PolycurveC;
}

namespace TBX {

class VertexWalkC : public FeatureWalkI {
public:
    ~VertexWalkC() override;

    void setFilter(ODM::DbFeatureFilterListC* filter) override { m_poFilter = filter; }
    void setImagesEnabled(uint8_t enabled) override { m_ucImages = enabled; }
    // 1 database order, 2 time order (sort kind 4); anything else database order.
    void setSortMode(uint32_t mode) override { m_ulSortMode = mode; }

    // Opens the walk over the database's features (inside a read transaction (0, 1) of its
    // own when the task has none active) and takes the first step.
    void start(ODM::DbDatabaseC* database) override;
    // One step: on the current feature's geometry while no image walk is in progress, then
    // on the vertex point and its images.
    void next() override;
    bool hasNext() const override { return m_ucEnd == 0; }
    // Back to the first feature of the same selection, standing on its first step.
    void reset() override;

    uint32_t getRecordType() const override { return m_ulRecordType; }
    uint32_t getVertexKey() const override { return m_ulVertexKey; }
    ODM::DbFeatureRefC getFeature() const override { return m_oFeature; }
    ODM::DbTechnicalPointRefC getPoint() const override { return m_oPoint; }
    ODM::DbImgImageRefC getImage() const override { return m_oImage; }
    uint8_t isFirstVertex() const override { return m_ucFirstVertex; }
    // The current image is placed on the feature (not on the vertex point).
    bool isFeatureImage() const override { return m_ulImageState == 2 || m_ulImageState == 3; }

protected:
    VertexWalkC(uint32_t visibleType, const char* source, int destructorLine, int pointExtentLine,
                   int instanceExtentLine);

    // Moves along the current feature's geometry (null for none): sets the vertex key, or
    // passes the feature.
    virtual void moveAlong(const GMP::GeometryC* geometry) = 0;
    // The feature is done: the iterator moves on, the part index returns to 0.
    void passFeature(bool resetImages);
    // The point of the vertex key, the record type and the image step.
    void standOnVertex();
    void fetchImages();
    // Clears the per-part walking state.
    virtual void clearPartState() = 0;
    // The walk's own step (the walker's next); the frame's next and start call it.
    void step();

    uint8_t m_ucFirstVertex = 1;
    ODM::DbTechnicalPointRefC m_oPoint;
    ODM::DbFeatureRefC m_oFeature;
    ODM::DbImgImageRefC m_oImage;
    ODM::DbFeatureFilterListC* m_poFilter = nullptr;
    std::unique_ptr<ODM::DbFeatureSortCriterionC> m_poSortCriterion;
    std::unique_ptr<ODM::DbTechnicalPointExtentC> m_poPointExtent;
    ODM::d_IteratorC<ODM::d_RefC<ODM::ImgImageInstanceC>> m_oInstances;
    std::unique_ptr<ODM::d_ExtentC<ODM::ImgImageInstanceC>> m_poInstanceExtent;
    uint8_t m_ucImages = 0;
    uint32_t m_ulImageState = 0;
    ODM::DbFeatureIteratorC m_oFeatures;
    uint8_t m_ucEnd = 0;
    uint32_t m_ulRecordType = 0;
    uint32_t m_ulPartIndex = 0;  // the part (line) or ring (area)
    uint32_t m_ulSegmentIndex = 0;
    uint32_t m_ulVertexKey = 0;
    uint32_t m_ulSortMode = 5;

private:
    const uint32_t m_ulVisibleType;
    const char* const m_pszSource;
    const int m_iDestructorLine, m_iPointExtentLine, m_iInstanceExtentLine;
};

class LineIteratorC : public VertexWalkC {
public:
    LineIteratorC();
    ~LineIteratorC() override = default;
    // One key per call along one polyline part: each segment's start, the third point of a
    // mode-4 arc, the inner points of a multipoint curve, the part's last end point, then 0.
    uint32_t nextVertexKey(const GMP::PolycurveC& part);

private:
    void moveAlong(const GMP::GeometryC* geometry) override;
    void clearPartState() override;
    uint32_t m_ulLastEndKey = 0;
    uint32_t m_ulPendingKey = 0;
    uint32_t m_ulStartKey = 0;
    uint32_t m_ulInnerIndex = 0;
    // The current segment's start was reported (its key may be 0: a point without id).
    bool m_bStarted = false;
};

class AreaIteratorC : public VertexWalkC {
public:
    AreaIteratorC();
    ~AreaIteratorC() override = default;
    // One key per call along one ring: each segment's start (a start equal to the previous
    // segment's is a 0 step), the third point of a mode-4 arc, no closing point, then 0.
    uint32_t nextVertexKey(const GMP::PolycurveC& ring);

private:
    void moveAlong(const GMP::GeometryC* geometry) override;
    void clearPartState() override;
    uint32_t m_ulEndKey = 0;
    uint32_t m_ulPendingMiddleKey = 0;
    uint32_t m_ulSegmentStartKey = 0;
    uint32_t m_ulPreviousStartKey = 0;
    bool m_bStarted = false;  // as the line walker's
};

}  // namespace TBX
