// The geometry holder of a feature record: the stored geometry buffer, the decoded object
// and the references needed to decode it, and the identity of the record's project.
#pragma once

#include "records/KS7_Feature.h"

#include "GMP_DataFile.h"
#include "GMP_Geometry.h"
#include "GMP_RefCount.h"
#include "GMP_SegmentsPartManager.h"

#include <cstdint>

struct KS7_FEATUREGEOMETRY {
    char szDatabasePath[171] = {};
    char szProjectName[65] = {};
    uint16_t usBufferLength = 0;
    uint8_t* pBuffer = nullptr;   // malloc block
    GMP::RefPtrC<GMP::DataFileC> poDataFile;
    GMP::RefPtrC<GMP::GeometryC> poGeometry;
    // Segment-part managers of the main curve and of a 3D polyline's height curve.
    GMP::RefPtrC<GMP::SegmentsPartManagerKS7C> poSegmentParts;
    GMP::RefPtrC<GMP::SegmentsPartManagerKS7C> poSegmentParts2;

    KS7_FEATUREGEOMETRY();
    KS7_FEATUREGEOMETRY(const KS7_FEATUREGEOMETRY&) = delete;
    ~KS7_FEATUREGEOMETRY();
    // Copies the buffer, shares the four references, copies path and name.
    KS7_FEATUREGEOMETRY& operator=(const KS7_FEATUREGEOMETRY& o);

    // Frees the buffer (length 0).
    void freeBuffer();
    // Takes a copy of n bytes as the buffer; false (no buffer) when it cannot be had.
    bool setBuffer(const uint8_t* bytes, uint16_t n);
    // The handle of the open project that path and name denote; false (-1) when none.
    bool FindProjectHandle(int16_t* handle) const;
};

// The process-wide geographic reference (WGS 84) of the point-link refresh; created by
// the first holder. Release drops it (store shut-down).
const GMP::RefPtrC<GMP::SpatialReferenceC>& KS7_FeatureGeographicReference();
void KS7_ReleaseFeatureGeographicReference();
