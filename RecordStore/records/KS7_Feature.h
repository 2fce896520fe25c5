// The feature record (type 9): plain members moved like every record's, a blob of its
// own and an owned geometry holder that keeps the stored geometry buffer together with
// the decoded geometry object and the references needed to decode it.
#pragma once

#include <cstdint>

struct KS7_FEATUREGEOMETRY;
namespace GMP {
class GeometryC;
template <class T>
class RefPtrC;
}  // namespace GMP

struct KS7_FEATURE {
    uint32_t key;
    char id[49];
    uint32_t flags;   // bit 2: vertices linked to point records
    uint32_t applicationKey;
    double value1;
    double value2;
    uint8_t byteAttribute;
    uint8_t kind;
    uint32_t field8;
    uint16_t field9, field10, field11, field12;
    uint16_t field13, field14;
    uint32_t field15;
    uint32_t geometryType;
    uint16_t dataBlockLength;
    uint8_t* dataBlock;   // malloc block, released by the type's blob release only
    KS7_FEATUREGEOMETRY* geometryHolder;

    KS7_FEATURE();
    KS7_FEATURE(const KS7_FEATURE& o);
    ~KS7_FEATURE();
    KS7_FEATURE& operator=(const KS7_FEATURE& o);
    KS7_FEATURE& assignFields(const KS7_FEATURE& o);
    KS7_FEATURE& copyFields(const KS7_FEATURE& o);
    // Zeroes every plain member; neither frees the blob nor touches the holder.
    void clear();
    // clear, then destroys the holder.
    void reset();

    uint16_t SetGeometry(GMP::GeometryC* geometry);
    // Decodes the stored buffer once (in the record's project, which it selects); defined
    // by the project layer (project/KS7_FeatureGeometry.cpp).
    uint16_t GetGeometry(GMP::RefPtrC<GMP::GeometryC>& out);
    int32_t GetGeometryType() const;
    static int32_t GetUnsetValue() { return -1; }
};

// Bit of `flags` that links the vertices to point records.
constexpr uint32_t KS7_FEATURE_POINT_LINKED = 4;
