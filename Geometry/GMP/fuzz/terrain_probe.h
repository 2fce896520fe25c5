// Shared by the terrain fuzz target, its seeder and the tests: a small terrain fixture in a
// data file (built from the lower operations: parts of triangle records appended to the
// part manager, rectangles of kind 16 inserted into the index), and the probes that feed
// bytes as a terrain record or as a triangle record.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "GMP_QuadTreeItem.h"
#include "GMP_Terrain.h"

namespace gmpfuzz {

using namespace GMP;

// Appends nParts parts of triangles made by fnMake (index, triangle) to an empty terrain
// model bound to a data file, nPerPart triangles each (0: until a part is full), and inserts
// each triangle's rectangle into the index. Returns the triangle count, or 0 on a failure.
// The data file is left in write mode 0, so that the index is first saved by the caller.
inline uint32_t FillTerrain(TerrainModelC& t, uint32_t nParts, uint32_t nPerPart,
                            const std::function<void(uint32_t, TriangleC&)>& fnMake) {
    TriangleCollectionC& coll = *t.GetTriangles();
    if (!t.GetIndex()->GetFile() || t.GetIndex()->GetFile()->SetWriteMode(0) < 0) return 0;
    uint32_t n = 0;
    for (uint32_t q = 0; q < nParts; ++q) {
        StreamItemsPartC part;
        for (uint32_t k = 0; nPerPart == 0 || k < nPerPart; ++k) {
            TriangleC tri;
            fnMake(n, tri);
            if (part.AddItem(tri) != S_OK) {
                if (nPerPart != 0 || k == 0) return 0;
                break;
            }
            EnvelopeC env;
            QuadTreeRectC rect;
            if (tri.GetEnvelope(env) != S_OK || rect.SetFromEnvelope(env) != S_OK) return 0;
            rect.SetType(QT_RECT16);
            rect.m_ulKey1 = n++;
            if (t.GetIndex()->Insert(rect) != S_OK) return 0;
        }
        if (coll.GetPartManager()->AppendPart(part) != S_OK) return 0;
    }
    coll.RefreshCount();
    return n;
}

// A small grid of triangles: cell i at (i % 8, i / 8) * 10, z = i, ids i + 1 except every
// seventh triangle, which is stored with id 0.
inline void GridTriangle(uint32_t i, TriangleC& tri) {
    const double x = 10.0 * (i % 8), y = 10.0 * (i / 8);
    Point3DC a(x, y, i), b(x + 10, y, i + 0.5), c(x, y + 10, i + 1.0);
    tri.SetVertices(a, b, c);
    tri.SetId(i % 7 == 6 ? 0 : i + 1);
}

// Bytes as a terrain record: loaded into a new terrain model bound to a good data file, then
// its envelope and every triangle it names (failures end the walk after a few in a row).
inline void ProbeTerrainRecord(DataFileC& file, const uint8_t* data, size_t size) {
    if (size > 0xFFFFFF) return;
    StreamC s(static_cast<uint32_t>(size ? size : 1));
    if (size && s.Write(data, static_cast<uint32_t>(size)) < 0) return;
    s.Seek(0, 0);
    TerrainModelC t;
    if (t.AttachDataFile(&file) < 0) return;
    if (t.Load(s) < 0) return;
    EnvelopeC env;
    t.GetEnvelope(env);
    TriangleC tri;
    uint32_t misses = 0;
    for (uint32_t i = 0; i < t.GetTriangles()->GetCount() && misses < 4; ++i)
        misses = t.GetTriangles()->GetItem(i, tri) < 0 ? misses + 1 : 0;
}

// Bytes as a triangle record: loaded, then measured and saved again.
inline void ProbeTriangleRecord(const uint8_t* data, size_t size) {
    if (size > 0xFFFF) return;
    StreamC s(static_cast<uint32_t>(size ? size : 1));
    if (size && s.Write(data, static_cast<uint32_t>(size)) < 0) return;
    s.Seek(0, 0);
    TriangleC tri;
    if (tri.Load(s) < 0) return;
    EnvelopeC env;
    tri.GetEnvelope(env);
    double d = 0.0;
    tri.GetDistance(Point3DC(1, 2, 3), &d, 1);
    StreamC out(200);
    tri.Save(out, true, true);
}

}  // namespace gmpfuzz
