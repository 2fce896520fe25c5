// Segment parts: the stored blocks of a path's segments.
//
// A part is a stream of at most 30,000 bytes:
//   offset 0   u32  item count n
//   offset 4   u32  stored size of the last vertex (0 while empty)
//   offset 8   f64  total length
//   offset 16  4 x f64 envelope min x, min y, max x, max y (undefined while empty)
//   offset 48  f64  reserved 0.0
//   offset 56  n items of 13 bytes: u32 offset of the start vertex in the segment data,
//              u8 segment type, f64 length
//   then the segment data: V0, record 0, V1, record 1, ..., Vn
// Neighbouring segments share one stored vertex, so a part always holds one chain.
//
// Images written into a part come from data files and are checked before use: the header
// and items must lie inside the image, item types must be segment kinds, offsets must
// ascend strictly and lie inside the segment data.
#pragma once

#include <cstdint>
#include <memory>

#include "GMP_Curve.h"
#include "GMP_Envelope.h"
#include "GMP_Geometry.h"
#include "GMP_Stream.h"

namespace GMP {

inline constexpr uint32_t kSegmentsPartHeaderSize = 56;
inline constexpr uint32_t kSegmentsPartItemSize = 13;

// True for the type codes that segment parts store (8 to 13 and 19).
bool IsStoredSegmentType(uint32_t ulType);

// A new, empty segment of a stored type, or null for any other code.
SegmentC* NewSegmentOfType(uint32_t ulType);

struct SegmentsPartItemT {
    uint8_t ucType = 0;
    double dLength = 0.0;
    uint32_t ulOffset = 0;
};

class SegmentsPartC : public StreamC, public TransformC {
public:
    explicit SegmentsPartC(uint32_t ulMaxSize = 0);
    SegmentsPartC(const SegmentsPartC&) = delete;
    SegmentsPartC& operator=(const SegmentsPartC& o);
    ~SegmentsPartC() override;

    // Stream interface over header, items and segment data together.
    StatusT SetMaxSize(uint32_t ulMaxSize) override;
    uint32_t GetLength() const override;
    uint32_t GetFreeSize() const override;
    StatusT Read(void* pTarget, uint32_t ulCount) override;
    StatusT Write(const void* pSource, uint32_t ulCount) override;
    StatusT InsertWrite(const void*, uint32_t, StreamC&) override { return E_NOTIMPL; }
    StatusT RemoveBytes(uint32_t) override { return E_NOTIMPL; }
    uint8_t* Seek(int32_t lOffset, uint32_t ulOrigin) override;
    StatusT Clear() override;
    bool IsModified() const override;
    bool SetModified(bool bFlag) override;
    void OnBufferMoved() override;

    const RefPtrC<SpatialReferenceC>& GetSpatialReference();
    void SetSpatialReference(const RefPtrC<SpatialReferenceC>& pRef);
    StatusT Project(const RefPtrC<SpatialReferenceC>& pTarget,
                    GeoTransformationSetC* pTransformationSet);

    StatusT Translate(const TranslationC&) override { return E_NOTIMPL; }
    StatusT Rotate(const RotationC&, const Point3DC*) override { return E_NOTIMPL; }
    StatusT Scale(const TranslationC&) override { return E_NOTIMPL; }
    StatusT Transform(const CompositeTransformC&) override { return E_NOTIMPL; }

    uint32_t GetDataObjectId() const;
    void SetDataObjectId(uint32_t ulId);
    uint32_t GetFirstIndex() const;
    void SetFirstIndex(uint32_t ulFirst);
    uint32_t GetItemCount() const;
    uint32_t GetLastIndex() const;
    double GetTotalLength() const;
    StatusT GetEnvelope(EnvelopeC& oEnvelope);
    StatusT GetItem(uint32_t ulIndex, SegmentsPartItemT& oItem) const;
    StatusT SetItem(uint32_t ulIndex, const SegmentsPartItemT& oItem);

    StatusT CheckFit(const SegmentC& oSegment) const;
    // The segment factory: a new segment built from the stored form at a global index. The
    // out pointer keeps the segment even when a later step fails.
    StatusT CreateSegment(uint32_t ulIndex, RefPtrC<SegmentC>& pSegment);
    StatusT AddSegment(const SegmentC& oSegment);
    StatusT InsertSegment(const SegmentC& oSegment, uint32_t ulIndex, SegmentsPartC& oOverflow,
                          bool& bMoved);
    StatusT RemoveSegments(uint32_t ulFirst, uint32_t ulCount);
    StatusT ReplaceSegment(uint32_t ulIndex, const SegmentC& oSegment, SegmentsPartC& oOverflow,
                           bool& bMoved);

    // Rebuilds the header's envelope as the union of every segment's (test and repair aid).
    StatusT RebuildEnvelope();

private:
    struct StateT;
    StatusT GrowItems(uint32_t ulMore);
    void StoreHeader();
    void PutItem(uint32_t ulPos, const SegmentsPartItemT& oItem);
    SegmentsPartItemT ItemAt(uint32_t ulPos) const;
    uint32_t HeadSize() const;
    uint32_t DataLength() const;
    StatusT InsertItem(uint32_t ulPos, const SegmentsPartItemT& oItem);
    void EraseItems(uint32_t ulPos, uint32_t ulCount);
    StatusT ReplaceData(uint32_t ulOffset, uint32_t ulOldSize, const uint8_t* pBytes,
                        uint32_t ulNewSize);
    StatusT ReadVertexAt(uint32_t ulOffset, Point3DC& oPoint, uint32_t* pulSize) const;
    StatusT RecordEnd(uint32_t ulPos, uint32_t& ulEnd) const;
    StatusT InsertInPlace(const SegmentC& oSegment, uint32_t ulIndex, bool bMayOverflow,
                          SegmentsPartC* pOverflow, bool& bMoved);
    StatusT RemoveRun(uint32_t ulFirst, uint32_t ulCount, bool bKeepIdentity);
    void MergeEnvelope(const EnvelopeC& oEnvelope);
    void ResetHeader();

    std::unique_ptr<StateT> m_pPart;
};

}  // namespace GMP
