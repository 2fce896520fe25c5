// Loads a stored segment from outside bytes and puts it through a fixed list of queries.
// Shared by the fuzz target and the mutation test of the suite.
//
// Input: one byte that picks the kind (modulo the number of kinds plus one), the segment's
// own record, then up to two point records that become its start and end point (as a
// segment part supplies them). The last kind is the multipoint: the rest is its record. Every step returns a status; none may crash, read out of bounds or
// hang.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "GMP_Bloss.h"
#include "GMP_CircularArc.h"
#include "GMP_Clothoid.h"
#include "GMP_Envelope.h"
#include "GMP_Line.h"
#include "GMP_Multipoint.h"
#include "GMP_MultipointCurve.h"
#include "GMP_Parabola2.h"
#include "GMP_Parabola3.h"
#include "GMP_Point.h"
#include "GMP_Stream.h"
#include "GMP_Transform.h"

namespace GMP::Probe {

using SegmentFactoryT = std::function<SegmentC*()>;

// One row per stored segment kind.
inline const SegmentFactoryT kSegmentKinds[] = {
    [] { return static_cast<SegmentC*>(new LineC()); },
    [] { return static_cast<SegmentC*>(new CircularArcC()); },
    [] { return static_cast<SegmentC*>(new MultipointCurveC()); },
    [] { return static_cast<SegmentC*>(new Parabola2C()); },
    [] { return static_cast<SegmentC*>(new ClothoidC()); },
    [] { return static_cast<SegmentC*>(new BlossC()); },
    [] { return static_cast<SegmentC*>(new Parabola3C()); },
};
inline constexpr size_t kSegmentKindCount = sizeof(kSegmentKinds) / sizeof(kSegmentKinds[0]);

inline void QuerySegment(SegmentC& oSegment) {
    (void)oSegment.GetLength();
    (void)oSegment.GetStartDirection();
    (void)oSegment.GetEndDirection();
    (void)oSegment.GetStartRadius();
    (void)oSegment.GetEndRadius();
    EnvelopeC oEnvelope;
    oSegment.GetEnvelope(oEnvelope);
    Point3DC oProbe(oSegment.GetSpatialReferenceRef());
    const double dLength = oSegment.GetLength();
    for (int32_t lMeasure : {0, 2}) {
        for (int32_t lExtension : {0, 4, 5, 6}) {
            for (double dStation : {0.0, 0.5 * dLength, dLength, -1.0, 1e6}) {
                double dDirection = 0.0, dRadius = 0.0;
                oSegment.GetPointAt(dStation, 1.0, &oProbe, lMeasure, lExtension, &dDirection,
                                    &dRadius);
            }
        }
    }
    Point3DC oPoint(oSegment.GetSpatialReferenceRef());
    oPoint.SetXYZ(oSegment.GetStartPoint()->GetX() + 1.0, oSegment.GetEndPoint()->GetY() - 1.0,
                  0.0);
    for (int32_t lMeasure : {0, 2}) {
        for (int32_t lExtension : {0, 4, 5, 6}) {
            double dStation = 0.0, dOffset = 0.0, dDirection = 0.0;
            Point3DC oFoot;
            oSegment.GetStationOffset(&oPoint, lMeasure, &oFoot, lExtension, &dStation, &dOffset,
                                      &dDirection);
        }
    }
    Point3DC oHit;
    double dDistance = 0.0;
    oSegment.HitTest(oPoint, 1.0, &oHit, &dDistance);
    oSegment.HitTest(oPoint, 1.0, nullptr, nullptr);
    StreamC oOut(100000);
    oSegment.Save(oOut, true, true);
}

inline void QueryMultipoint(MultipointC& oMultipoint) {
    EnvelopeC oEnvelope;
    oMultipoint.GetEnvelope(oEnvelope);
    Point3DC oPoint(oMultipoint.GetSpatialReferenceRef());
    oPoint.SetXYZ(1.0, 2.0, 3.0);
    for (uint32_t ulDimension : {0u, 1u, 2u}) {
        double d = 0.0;
        oMultipoint.GetDistance(oPoint, &d, ulDimension);
    }
    (void)oMultipoint.GetFlaggedCount();
    oMultipoint.Scale(TranslationC(2.0, 2.0, 1.0));
    StreamC oOut(100000);
    oMultipoint.Save(oOut, true, true);
}

// Returns 0 always; the checks are the sanitizers' and the caller's.
inline int ProbeSegmentBytes(const uint8_t* pData, size_t ulSize) {
    if (ulSize < 1 || ulSize > 0x100000) return 0;
    StreamC oStream(static_cast<uint32_t>(ulSize));
    if (ulSize > 1) oStream.Write(pData + 1, static_cast<uint32_t>(ulSize - 1));
    oStream.Seek(0, 0);
    const size_t ulKind = pData[0] % (kSegmentKindCount + 1);
    if (ulKind == kSegmentKindCount) {
        RefPtrC<MultipointC> pMultipoint(new MultipointC());
        pMultipoint->Load(oStream);
        QueryMultipoint(*pMultipoint);
        return 0;
    }
    RefPtrC<SegmentC> pSegment(kSegmentKinds[ulKind]());
    if (!pSegment) return 0;
    if (pSegment->Load(oStream) >= 0) {
        Point3DC oStart, oEnd;
        if (oStart.Load(oStream) >= 0) {
            pSegment->SetSpatialReference(oStart.GetSpatialReferenceRef());
            pSegment->SetStartPoint(oStart);
            if (oEnd.Load(oStream) >= 0) pSegment->SetEndPoint(oEnd);
        }
    }
    QuerySegment(*pSegment);
    return 0;
}

}  // namespace GMP::Probe
