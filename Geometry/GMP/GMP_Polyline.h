// Polylines: the line geometry of a feature, one or more paths in a path collection.
//
// A segment that starts where the last non-empty path ends (Point3DC equality, ids
// included) continues it; any other segment opens a path (an empty path waiting is
// reused). A 3D polyline owns a second 2D polyline that follows its vertical moves only.
//
// Records: a 2D polyline is its header and the geometry record (type 4); a 3D polyline is
// its header and geometry record (type 5), the 2D part's header and geometry record (type
// 5, the same reserved size), then the second polyline's record.
// Stored segments: u32 path count, then each path's 6-byte record and stored segments.
#pragma once

#include <cstdint>

#include "GMP_Path.h"
#include "GMP_Polycurve.h"

namespace GMP {

class Polyline2DC : public PolycurveC {
public:
    explicit Polyline2DC(RefPtrC<SpatialReferenceC> pRef = nullptr);
    ~Polyline2DC() override;

    uint32_t GetType() const override { return GMP_POLYLINE2D; }
    StatusT GetDistance(const Point3DC& oPoint, double* pdDistance,
                        uint32_t ulDimension) const override;
    StatusT GetEnvelope(EnvelopeC& oEnvelope) const override;
    StatusT Project(const RefPtrC<SpatialReferenceC>& pTarget,
                    GeoTransformationSetC* pTransformationSet) override;
    double GetLength() const override;
    StatusT GetPointAt(double dStation, double dOffset, Point3DC* pPoint, int32_t lMeasure,
                       int32_t lExtension, double* pdDirection, double* pdRadius) const override;
    StatusT GetStationOffset(const Point3DC* pPoint, int32_t lMeasure, Point3DC* pFoot,
                             int32_t lExtension, double* pdStation, double* pdOffset,
                             double* pdDirection) const override;
    StatusT Intersect(const CurveC* pOther, Point3DCollectionC* pPoints, int32_t lExtension,
                      double* pdStation) const override;
    StatusT GetPerpendicular(double dStation, double dLength, SegmentC* pLine,
                             int32_t lExtension) const override;
    StatusT GetTangent(double dStation, double dLength, SegmentC* pLine,
                       int32_t lExtension) const override;

    uint32_t GetSegmentCount() const override { return GetPathCollection().GetSegmentCount(); }
    StatusT AppendSegment(SegmentC* pSegment) override;
    StatusT InsertSegment(SegmentC* pSegment, uint32_t ulIndex) override;
    StatusT InsertSegments(uint32_t ulCount, SegmentC* const* ppSegments,
                           uint32_t ulIndex) override;
    StatusT RemoveSegment(uint32_t ulIndex) override;
    StatusT RemoveAllSegments() override;
    StatusT ReadSegments(StreamC& oStream) override;
    StatusT CommitSegments(SegmentsPartManagerC* pManager) override;
    StatusT WriteSegments(StreamC& oStream) override;
    StatusT GetSegmentsSize(uint32_t* pulSize) override;
    StatusT AttachSegmentStore(SegmentsPartManagerC* pManager) override;
    SegmentsPartManagerC* GetSegmentStore() override { return m_pStore.Get(); }
    bool CanAddPath(const RefPtrC<PolycurveC>& pPath) const override {
        return pPath && pPath->GetType() == GMP_PATH;
    }

    StatusT Translate(const TranslationC& oTranslation) override;
    StatusT Rotate(const RotationC& oRotation, const Point3DC* pCentre) override;
    StatusT Scale(const TranslationC& oFactors) override;
    StatusT Transform(const CompositeTransformC&) override { return E_NOTIMPL; }

    uint32_t GetSizeMax() const override { return GeometryC::GetSizeMax() + 6; }
    StatusT Save(StreamC& oStream, bool bNewRecord, bool bClearDirty) override;
    StatusT Load(StreamC& oStream) override;

protected:
    template <class F>
    StatusT RebuildFrom(F&& fnTransform);
    bool IsPlane() const;

private:
    RefPtrC<SegmentsPartManagerC> m_pStore;
};

class Polyline3DC : public Polyline2DC {
public:
    Polyline3DC();
    ~Polyline3DC() override;

    uint32_t GetType() const override { return GMP_POLYLINE3D; }
    Polyline2DC* GetSecondPolyline() const { return m_pSecond.Get(); }

    bool IsEmpty() const override;
    void SetEmpty() override;
    void SetSpatialReference(const RefPtrC<SpatialReferenceC>& pRef) override;
    StatusT Translate(const TranslationC& oTranslation) override;
    StatusT Scale(const TranslationC& oFactors) override;

    uint32_t GetSizeMax() const override;
    StatusT Save(StreamC& oStream, bool bNewRecord, bool bClearDirty) override;
    StatusT Load(StreamC& oStream) override;
    bool IsDirty() const override;

private:
    RefPtrC<Polyline2DC> m_pSecond;
};

}  // namespace GMP
