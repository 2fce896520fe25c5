/*
 * Turns the selected features into a sequence of vertex steps, one per call of next. VertexWalkC
 * owns the feature iterator and the image handling; step asks the derived walker's moveAlong for
 * the next vertex key and standOnVertex then resolves that key to a point and its image. The
 * position lives in the part and segment indices plus the derived class's pending keys, so passing
 * to another feature must clear them together. A step may end with key 0 and record type 0, which
 * is an empty step and not the end; only the end mark finishes the walk. start has to run before
 * next or reset can deliver anything.
 */
#include "TBX_FeatureWalkers.h"

#include "TBX_StoreDamage.h"

#include "GMP_CircularArc.h"
#include "GMP_MultipointCurve.h"
#include "GMP_Polyline.h"
#include "GMP_Ring.h"
#include "ODM_DbTransaction.h"
#include "TBX_FormatterSupport.h"
#include "TBX_FormatterTexts.h"

namespace TBX {
namespace {

// A missing point and a point without id both give 0, which standOnVertex treats as a step without
// a vertex.
uint32_t keyOf(const GMP::Point3DC* point) { return point ? point->GetId() : 0; }

}  // namespace

// --- frame ---------------------------------------------------------------------------------

VertexWalkC::VertexWalkC(uint32_t visibleType, const char* source, int destructorLine,
                               int pointExtentLine, int instanceExtentLine)
    : m_ulVisibleType(visibleType), m_pszSource(source), m_iDestructorLine(destructorLine),
      m_iPointExtentLine(pointExtentLine), m_iInstanceExtentLine(instanceExtentLine) {}

// The extents are released here inside a try block, not left to the member destructors, because a
// database error leaving a destructor would terminate the program.
VertexWalkC::~VertexWalkC() {
    try {
        m_poPointExtent.reset();
        m_poInstanceExtent.reset();
        m_poSortCriterion.reset();
    } catch (const ODM::DbErrorC&) {
        reportAssertion("false", m_pszSource, m_iDestructorLine);
    }
}

void VertexWalkC::start(ODM::DbDatabaseC* db) {
    if (!db) {
        // Without a database the walk is over at once and hasNext answers false.
        m_ucEnd = 1;
        return;
    }
    ODM::DbDatabaseC& database = *db;
    // Lives until the end of start, so it covers the selection and also the first step below.
    detail::OwnReadTransactionT transaction;
    m_poPointExtent = std::make_unique<ODM::DbTechnicalPointExtentC>(database, true);
    m_poInstanceExtent =
        std::make_unique<ODM::d_ExtentC<ODM::ImgImageInstanceC>>(ODM::databaseImplOf(database), true);
    m_ucEnd = 0;
    m_ulPartIndex = 0;
    m_ulSegmentIndex = 0;
    m_ulImageState = 0;
    m_ucFirstVertex = 1;
    clearPartState();
    // Sort mode 2 maps to kind 4; everything else, including the initial 5, maps to kind 1.
    m_poSortCriterion = std::make_unique<ODM::DbFeatureSortCriterionC>(0u, m_ulSortMode == 2 ? 4 : 1);
    try {
        ODM::DbFeatureExtentC features(database, true);
        features.select(m_poFilter, m_poSortCriterion.get(), m_oFeatures);
    } catch (const ODM::DbErrorC& e) {
        // Damage to the store is passed on to the caller. Other database errors are turned into an
        // empty walk: the iterator is replaced by an empty one, and step then finds nothing to
        // stand on.
        if (isStoreDamage(e)) throw;
        m_oFeatures = ODM::DbFeatureIteratorC();  // no features
        m_ucEnd = 1;
    }
    step();
}

// Rewinds the existing selection without selecting again, so a filter or sort mode set after start
// has no effect here.
void VertexWalkC::reset() {
    if (m_oFeatures.GetImpl()->getImpl()) m_oFeatures.reset();
    m_ulPartIndex = 0;
    m_ulSegmentIndex = 0;
    // step can set the end mark but never clears it, so it has to be cleared before the first step
    // is taken.
    m_ucEnd = m_oFeatures.GetImpl()->getImpl() ? 0 : 1;
    m_ulRecordType = 0;
    m_ulVertexKey = 0;
    m_ulImageState = 0;
    clearPartState();
    step();
}

void VertexWalkC::next() { step(); }

void VertexWalkC::step() {
    // Cleared first, so a step without a vertex does not hand out the previous step's point.
    m_oPoint = ODM::DbTechnicalPointRefC();
    if (!m_oFeatures.GetImpl()->getImpl() || !m_oFeatures.not_done()) {
        m_ucEnd = 1;
        return;
    }
    m_ulRecordType = 0;
    m_oFeature = m_oFeatures.get_element();
    // States 1 to 4 mean that images of the current vertex are still to come: the geometry stays
    // where it is and the vertex key is kept. With images switched off the state stays 0 and every
    // step moves along the geometry.
    if (m_ulImageState == 0 || m_ulImageState == 5) {
        m_ulVertexKey = 0;
        // Worked out before moveAlong, which changes the indices.
        m_ucFirstVertex = (m_ulPartIndex == 0 && m_ulSegmentIndex == 0) ? 1 : 0;
        const GMP::RefPtrC<GMP::GeometryC> geometry = m_oFeature->getGeometry();  // released here
        moveAlong(geometry.Get());
    }
    standOnVertex();
}

// Image state 0 makes the next visible vertex look up the images of its feature before those of
// its point. The indices and the part state belong to the old geometry and must not reach the next
// feature.
void VertexWalkC::passFeature(bool resetImages) {
    m_oFeatures.advance();
    if (resetImages) m_ulImageState = 0;
    m_ulPartIndex = 0;
    m_ulSegmentIndex = 0;
    clearPartState();
}

void VertexWalkC::standOnVertex() {
    // Key 0 is an empty step; the record type stays at the 0 that step has set.
    if (m_ulVertexKey == 0) return;
    if (!m_poPointExtent) {
        reportAssertion("false", m_pszSource, m_iPointExtentLine);
        return;
    }
    m_oPoint = m_poPointExtent->at(m_ulVertexKey);
    // A missing point or a hidden one: record type 0 with the key.
    if (m_oPoint.is_null() || !m_oPoint.isResolvable()) return;
    if (m_oPoint->getIntAttr() & 1u) return;
    m_ulRecordType = m_ulVisibleType;
    m_oImage = ODM::DbImgImageRefC();
    if (m_ucImages) fetchImages();
}

// Delivers at most one image per call. States: 0 nothing looked up, 2 feature images left, 3
// feature images done, 1 go straight to the point, 4 point images left, 5 vertex done. With two
// feature images and one point image, the calls end in states 2, 3 and 5, each with an image, and
// the following step moves on.
void VertexWalkC::fetchImages() {
    if (!m_poInstanceExtent) {
        reportAssertion("false", m_pszSource, m_iInstanceExtentLine);
        m_ulImageState = 5;
        return;
    }
    const ODM::SortCriterionC<ODM::ImgImageInstanceC> criterion(0, 2);
    // State 5 comes from a completed vertex, so the feature's images are not looked up again and
    // just those of the new point follow.
    if (m_ulImageState == 5) m_ulImageState = 1;
    if (m_ulImageState == 0) {
        const ODM::ImgInstOwnerFilterC owner(2, m_oFeature.getObjectKey());
        m_poInstanceExtent->select(&owner, &criterion, m_oInstances);
        // With no feature images the state becomes 3, which lets the next block query the point
        // within the same call.
        m_ulImageState = m_oInstances.not_done() ? 2 : 3;
    }
    if (m_ulImageState == 1 || m_ulImageState == 3) {
        const ODM::ImgInstOwnerFilterC owner(1, m_oPoint.getObjectKey());
        m_poInstanceExtent->select(&owner, &criterion, m_oInstances);
        m_ulImageState = m_oInstances.not_done() ? 4 : 5;
    }
    if (m_ulImageState == 2 || m_ulImageState == 4) {
        ODM::d_RefC<ODM::ImgImageInstanceC> instance;
        if (m_oInstances.next(instance) && !instance.is_null()) {
            if (ODM::ImgImageInstanceC* i = instance.ptr())
                m_oImage = ODM::DbImgImageRefC(new ODM::d_RefC<ODM::ImgImageC>(i->getImage()));
        }
    }
    // Looks ahead after taking an image, so the state changes together with the last one. That is
    // why isFeatureImage accepts 3 as well as 2.
    if (!m_oInstances.not_done()) {
        if (m_ulImageState == 4) m_ulImageState = 5;
        else if (m_ulImageState == 2) m_ulImageState = 3;
    }
}

// --- line ----------------------------------------------------------------------------------

LineIteratorC::LineIteratorC() : VertexWalkC(37, "TBX_LineIterator", 102, 296, 383) {}

void LineIteratorC::clearPartState() {
    m_ulLastEndKey = 0;
    m_ulPendingKey = 0;
    m_ulStartKey = 0;
    m_ulInnerIndex = 0;
    m_bStarted = false;
}

void LineIteratorC::moveAlong(const GMP::GeometryC* geometry) {
    // No geometry counts as type 0 and is passed like any unsuitable type. Passing a feature uses
    // up one step, with key 0.
    const uint32_t type = geometry ? geometry->GetType() : 0;
    if (type != 4 && type != 5) {
        passFeature(true);
        return;
    }
    const auto* line = dynamic_cast<const GMP::Polyline2DC*>(geometry);
    if (!line) {
        reportAssertion("false", "TBX_LineIterator", type == 4 ? 210 : 246);
        // The feature is passed after the report as well; otherwise the next step would meet the
        // same geometry again.
        passFeature(true);
    } else if (m_ulPartIndex < line->GetPathCount()) {
        GMP::RefPtrC<GMP::PolycurveC> part;
        if (line->GetPath(m_ulPartIndex, part) != 0 || !part) {
            reportAssertion("false", "TBX_LineIterator", type == 4 ? 201 : 237);
            ++m_ulPartIndex;  // a part that cannot be taken is passed over
            m_ulSegmentIndex = 0;
            clearPartState();
        } else {
            m_ulVertexKey = nextVertexKey(*part);
        }
    } else {
        passFeature(true);
    }
}

// Reports a segment's start first and keeps what is still to come in the pending key. Two straight
// segments with ids 1-2 and 2-3 give 1, 2, 3, 0: the starts, the last end point, then the 0 step
// that moves to the next part.
uint32_t LineIteratorC::nextVertexKey(const GMP::PolycurveC& part) {
    const uint32_t count = part.GetSegmentCount();
    if (m_ulSegmentIndex >= count) {
        // After the last segment the start key is 0, so a stored end key differs from it and is
        // reported once. Setting both to 0 makes the next call find them equal and leave the part.
        if (m_ulStartKey != m_ulLastEndKey) {
            const uint32_t end = m_ulLastEndKey;
            m_ulLastEndKey = m_ulPendingKey = m_ulStartKey = 0;
            m_bStarted = false;
            return end;
        }
        ++m_ulPartIndex;
        m_ulSegmentIndex = 0;
        return 0;
    }
    GMP::RefPtrC<GMP::SegmentC> segment;
    if (part.GetSegment(m_ulSegmentIndex, segment) != 0 || !segment) {
        // A segment that cannot be taken ends the part.
        m_ulSegmentIndex = count;
        m_ulPendingKey = m_ulInnerIndex = 0;
        m_bStarted = false;
        return 0;
    }
    // Started with inner index 0 means that the pending key is the segment's last one. It is
    // returned and the segment is finished in the same call.
    if (m_bStarted && m_ulInnerIndex == 0) {
        if (m_ulPendingKey == 0) return 0;
        const uint32_t pending = m_ulPendingKey;
        m_ulLastEndKey = keyOf(segment->GetEndPoint());
        m_ulPendingKey = 0;
        ++m_ulSegmentIndex;
        m_ulStartKey = 0;
        m_bStarted = false;
        return pending;
    }
    uint32_t result = 0;
    if (m_ulInnerIndex == 0) {
        result = keyOf(segment->GetStartPoint());
        m_ulStartKey = result;
        m_bStarted = true;
    } else {
        result = m_ulPendingKey;
    }
    switch (segment->GetType()) {
        case 9:
            // An arc of mode 4 takes two calls: its start now, its third point in the next. Other
            // arcs leave the pending key at 0 and finish below like straight segments.
            if (const auto* arc = dynamic_cast<const GMP::CircularArcC*>(segment.Get());
                arc && arc->GetDefinitionMode() == 4)
                m_ulPendingKey = keyOf(arc->GetThirdPoint());
            break;
        case 13:
            if (const auto* curve = dynamic_cast<const GMP::MultipointCurveC*>(segment.Get())) {
                const uint32_t inner = curve->GetPointCount();
                if (inner > 0) {
                    GMP::Point3DC point;
                    if (m_ulInnerIndex < inner && curve->GetPoint(m_ulInnerIndex, &point) == 0) {
                        m_ulPendingKey = point.GetId();
                        // Reads one inner point ahead. Start 1 with inner points 7 and 8 gives 1
                        // while 7 is pending, then 7 while 8 is pending; the index returns to 0
                        // with 8, so the next call returns 8 and closes the segment.
                        if (++m_ulInnerIndex >= inner) m_ulInnerIndex = 0;
                    } else {
                        // A point that cannot be read ends the curve's inner points.
                        m_ulPendingKey = 0;
                        m_ulInnerIndex = 0;
                    }
                }
            }
            break;
        default: break;
    }
    // Nothing is pending, so the segment ends with this call. Its end point is just remembered,
    // because the next segment's start normally reports the same place.
    if (m_ulPendingKey == 0) {
        m_ulLastEndKey = keyOf(segment->GetEndPoint());
        ++m_ulSegmentIndex;
        m_ulStartKey = 0;
        m_ulInnerIndex = 0;
        m_bStarted = false;
    }
    return result;
}

// --- area ----------------------------------------------------------------------------------

AreaIteratorC::AreaIteratorC() : VertexWalkC(72, "TBX_AreaIterator", 107, 265, 352) {}

void AreaIteratorC::clearPartState() {
    m_ulEndKey = 0;
    m_ulPendingMiddleKey = 0;
    m_ulSegmentStartKey = 0;
    m_ulPreviousStartKey = 0;
    m_bStarted = false;
}

void AreaIteratorC::moveAlong(const GMP::GeometryC* geometry) {
    if (!geometry || geometry->GetType() != 6) {
        passFeature(false);  // another geometry keeps the image state
        return;
    }
    const auto* area = dynamic_cast<const GMP::Area2DC*>(geometry);
    if (!area) {
        reportAssertion("false", "TBX_AreaIterator", 220);
        passFeature(true);
    } else if (m_ulPartIndex < area->GetPathCount()) {
        const GMP::RefPtrC<GMP::RingC> ring = GMP::Area2DC::GetRing(*area, m_ulPartIndex);
        if (!ring) {
            // Moving the ring index is the whole step here; the key stays 0.
            ++m_ulPartIndex;  // a ring that cannot be taken is passed over
            m_ulSegmentIndex = 0;
            clearPartState();
        } else {
            m_ulVertexKey = nextVertexKey(*ring);
        }
    } else {
        passFeature(true);
    }
}

// Ids 1-2, 2-3 and 3-1 give 1, 2, 3 and then 0. The ring's closing point is its first one and is
// not reported again, so there is no end step as in the line walker.
uint32_t AreaIteratorC::nextVertexKey(const GMP::PolycurveC& ring) {
    const uint32_t count = ring.GetSegmentCount();
    if (m_ulSegmentIndex >= count) {
        ++m_ulPartIndex;
        clearPartState();
        m_ulSegmentIndex = 0;
        return 0;
    }
    GMP::RefPtrC<GMP::SegmentC> segment;
    if (ring.GetSegment(m_ulSegmentIndex, segment) != 0 || !segment) {
        // The next call then sees the ring as finished and moves on to the following one.
        m_ulSegmentIndex = count;  // ends the ring
        m_bStarted = false;
        return 0;
    }
    uint32_t result = 0;
    if (!m_bStarted) {
        const uint32_t start = keyOf(segment->GetStartPoint());
        m_ulSegmentStartKey = start;
        // A segment starting at the same point as the one before yields an empty step, so that
        // vertex is not recorded twice in a row.
        result = start == m_ulPreviousStartKey ? 0 : start;
        const auto* arc = segment->GetType() == 9 ? dynamic_cast<const GMP::CircularArcC*>(segment.Get()) : nullptr;
        if (arc && arc->GetDefinitionMode() == 4) {
            m_ulPendingMiddleKey = keyOf(arc->GetThirdPoint());
            // Marks that the start is out. With start 1 and third point 5 this call returns 1, the
            // next one returns 5 and advances the segment index.
            m_bStarted = true;
            return result;  // the segment stays current for its middle point
        }
        m_ulEndKey = keyOf(segment->GetEndPoint());
        m_ulPreviousStartKey = m_ulSegmentStartKey;
        ++m_ulSegmentIndex;
        m_ulSegmentStartKey = 0;
        return result;
    }
    if (m_ulPendingMiddleKey != 0) {
        result = m_ulPendingMiddleKey;
        m_ulEndKey = keyOf(segment->GetEndPoint());
    } else {
        m_ulPreviousStartKey = 0;
        result = 0;
    }
    // Runs whether or not the third point had an id, so the segment index advances and the walk
    // cannot stay on this arc.
    m_ulPendingMiddleKey = 0;
    ++m_ulSegmentIndex;
    m_ulSegmentStartKey = 0;
    m_bStarted = false;
    return result;
}

}  // namespace TBX
