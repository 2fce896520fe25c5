// Terrain model: triangles in stored form in a data file, their quad-tree index in the same
// file, a boundary area and a cached envelope.
//
// Stored triangle record (version 1.1, little-endian): header (6), the stored vertex fields
// of vertex 1, 2 and 3 (1 to 29 bytes each), flag (u8), id (u32), three further words (u32).
// A 1.0 record ends after vertex 3.
//
// Stored terrain record (version 1.1): header (6), geometry record (24), index id (u32),
// triangle part-manager record (16 + 8m), flag (u8), boundary record (30). A 1.0 record
// ends after the part-manager record. The boundary's rings are not stored here.
#pragma once

#include <cstdint>
#include <memory>

#include "GMP_Envelope.h"
#include "GMP_Point.h"
#include "GMP_QuadTreeIndex.h"
#include "GMP_Ring.h"
#include "GMP_StreamItems.h"

namespace GMP {

class TriangleC : public PersistStreamC, public RefCountC {
public:
    TriangleC();
    ~TriangleC() override;
    TriangleC(const TriangleC&) = delete;
    TriangleC& operator=(const TriangleC&) = delete;

    void GetClassVersion(uint8_t& ucMajor, uint8_t& ucMinor) const override {
        ucMajor = 1;
        ucMinor = 1;
    }
    uint32_t GetSizeMax() const override;
    StatusT Save(StreamC& oStream, bool bNewRecord, bool bClearDirty) override;
    StatusT Load(StreamC& oStream) override;

    bool IsEmpty() const;
    void SetEmpty();
    StatusT GetEnvelope(EnvelopeC& oEnvelope) const;
    // Dimension 1 only: 0.0 at a vertex, otherwise the smallest signed distance of the
    // point from the lines 1-2, 1-3 and 2-3 (positive on their left).
    StatusT GetDistance(const Point3DC& oPoint, double* pdDistance, uint32_t ulDimension) const;

    // Stores a, b, c with vertex 3 on the right of 1 -> 2 or on it (clockwise), swapping
    // b and c when c lies on the left. Every coordinate must be defined.
    StatusT SetVertices(const VertexC& oA, const VertexC& oB, const VertexC& oC);
    StatusT GetVertices(VertexC* pA, VertexC* pB, VertexC* pC) const;

    uint32_t GetId() const { return m_pData->ulId; }
    void SetId(uint32_t ulId) { m_pData->ulId = ulId; }
    const Point3DC& GetVertex(uint32_t ulIndex) const { return m_pData->aoVertex[ulIndex % 3]; }

private:
    struct DataT {
        uint8_t ucFlag = 0;
        uint32_t ulId = 0;
        uint32_t aulWords[3] = {0, 0, 0};
        Point3DC aoVertex[3];
    };
    std::unique_ptr<DataT> m_pData;
};

// The triangles of a terrain model: stored triangle records in stream-item parts.
class TriangleCollectionC : public StreamItemCollectionC {
public:
    StatusT GetItem(uint32_t ulIndex, TriangleC& oTriangle) {
        return StreamItemCollectionC::GetItem(ulIndex, oTriangle);
    }
    StatusT ReplaceItem(uint32_t ulIndex, TriangleC& oTriangle) {
        return StreamItemCollectionC::ReplaceItem(ulIndex, oTriangle);
    }
};

class TerrainModelC : public GeometryC {
public:
    explicit TerrainModelC(DataFileC* pFile = nullptr);
    ~TerrainModelC() override;
    TerrainModelC(const TerrainModelC&) = delete;
    TerrainModelC& operator=(const TerrainModelC&) = delete;

    uint32_t GetType() const override { return GMP_TERRAINMODEL; }
    bool IsEmpty() const override;
    void SetEmpty() override {}
    StatusT GetDistance(const Point3DC& oPoint, double* pdDistance,
                        uint32_t ulDimension) const override;
    StatusT GetEnvelope(EnvelopeC& oEnvelope) const override;
    StatusT Project(const RefPtrC<SpatialReferenceC>&, GeoTransformationSetC*) override {
        return E_NOTIMPL;
    }

    StatusT Translate(const TranslationC&) override { return E_NOTIMPL; }
    StatusT Rotate(const RotationC&, const Point3DC*) override { return E_NOTIMPL; }
    StatusT Scale(const TranslationC& oFactors) override;
    StatusT Transform(const CompositeTransformC&) override { return E_NOTIMPL; }

    void GetClassVersion(uint8_t& ucMajor, uint8_t& ucMinor) const override {
        ucMajor = 1;
        ucMinor = 1;
    }
    uint32_t GetSizeMax() const override;
    StatusT Save(StreamC& oStream, bool bNewRecord, bool bClearDirty) override;
    StatusT Load(StreamC& oStream) override;

    StatusT AttachDataFile(DataFileC* pFile);
    // Stores the index and the current triangle part into the index's data file, then the
    // terrain record into pStream when given.
    StatusT SaveToDataFile(DataFileC* pFile, StreamC* pStream);
    StatusT ReplaceTriangle(uint32_t ulIndex, TriangleC& oTriangle);
    StatusT ClearParts() { return E_FAIL; }

    // The parts kept by the terrain data (null when it could not be allocated).
    TriangleCollectionC* GetTriangles() const { return m_pData ? &m_pData->oTriangles : nullptr; }
    QuadTreeIndexC* GetIndex() const { return m_pData ? &m_pData->oIndex : nullptr; }
    Area2DC* GetBoundary() const { return m_pData ? &m_pData->oBoundary : nullptr; }

private:
    // Reads triangle i into oTriangle, numbering a triangle stored with id 0 as i + 1.
    StatusT ReadTriangle(uint32_t ulIndex, TriangleC& oTriangle) const;

    struct DataT {
        Area2DC oBoundary;
        uint8_t ucFlag = 0;
        QuadTreeIndexC oIndex;
        TriangleCollectionC oTriangles;
        EnvelopeC oEnvelope;
    };
    std::unique_ptr<DataT> m_pData;
};

}  // namespace GMP
