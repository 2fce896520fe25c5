// Stored segment parts and segment-part manager records from outside bytes.
// Shared by the fuzz target and the mutation tests of the suite.
//
// Input: one byte that picks the reader (0 a part image, 1 a plain manager record, 2 a
// bound manager record, 3 a polyline's stored segments, 4 an area's), then the bytes. Every step returns a status; none may crash,
// read out of bounds, hang or allocate beyond the input's size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "GMP_Polyline.h"
#include "GMP_Ring.h"
#include "GMP_SegmentsPart.h"
#include "GMP_SegmentsPartManager.h"
#include "GMP_Stream.h"

namespace GMP::Probe {

inline void ProbePart(SegmentsPartC& oPart) {
    const uint32_t ulFirst = oPart.GetFirstIndex();
    const uint32_t ulCount = oPart.GetItemCount();
    for (uint32_t i = 0; i < ulCount; ++i) {
        RefPtrC<SegmentC> pSegment;
        if (oPart.CreateSegment(ulFirst + i, pSegment) >= 0) (void)pSegment->GetLength();
    }
    EnvelopeC oEnvelope;
    oPart.GetEnvelope(oEnvelope);
    uint8_t aBuffer[64];
    oPart.Seek(0, 0);
    oPart.Read(aBuffer, 56);
    if (ulCount > 2) oPart.RemoveSegments(ulFirst + 1, 1);
    if (oPart.GetItemCount() > 0) oPart.RemoveSegments(ulFirst, oPart.GetItemCount());
}

// Returns 0 always; the checks are the sanitizers' and the caller's.
inline int ProbeSegmentsPartBytes(const uint8_t* pData, size_t ulSize) {
    if (ulSize < 1 || ulSize > 0x100000) return 0;
    const uint8_t ucKind = pData[0] % 5;
    const uint32_t ulCount = static_cast<uint32_t>(ulSize - 1);
    if (ucKind == 0) {
        SegmentsPartC oPart;
        oPart.SetSpatialReference(GetSharedSpatialReference(SpatialReferenceC::PROJECTED));
        oPart.Seek(0, 0);
        if (ulCount && oPart.Write(pData + 1, ulCount) >= 0) ProbePart(oPart);
        return 0;
    }
    StreamC oStream(ulCount ? ulCount : 1);
    if (ulCount) oStream.Write(pData + 1, ulCount);
    oStream.Seek(0, 0);
    if (ucKind == 4) {
        RefPtrC<Area2DC> pArea(new Area2DC(GetSharedSpatialReference(SpatialReferenceC::PROJECTED)));
        if (pArea->ReadSegments(oStream) >= 0) {
            (void)pArea->GetArea();
            (void)pArea->GetLength();
            for (uint32_t i = 0; i < pArea->GetSegmentCount(); ++i) {
                RefPtrC<SegmentC> pSegment;
                pArea->GetSegment(i, pSegment);
            }
        }
        return 0;
    }
    if (ucKind == 3) {
        RefPtrC<Polyline2DC> pLine(new Polyline2DC(GetSharedSpatialReference(SpatialReferenceC::PROJECTED)));
        if (pLine->ReadSegments(oStream) >= 0) {
            for (uint32_t i = 0; i < pLine->GetSegmentCount(); ++i) {
                RefPtrC<SegmentC> pSegment;
                pLine->GetSegment(i, pSegment);
            }
            (void)pLine->GetLength();
            if (pLine->GetSegmentCount() > 1) pLine->RemoveSegment(1);
        }
        return 0;
    }
    RefPtrC<SegmentsPartManagerC> pManager(
        ucKind == 1 ? new SegmentsPartManagerC() : new SegmentsPartManagerKS7C());
    if (pManager->Load(oStream) >= 0) {
        (void)pManager->GetSegmentCount();
        (void)pManager->GetSizeMax();
        StreamC oOut(0x200000);
        pManager->Save(oOut, true, true);
    }
    return 0;
}

}  // namespace GMP::Probe
