// Projection of geometries from one spatial reference into another through the coordinate
// conversion: the context of one Project call and the converter it reaches.
#pragma once

#include <cstdint>

#include "GMP_RefCount.h"
#include "GMP_SpatialReference.h"
#include "GMP_Types.h"

namespace CVT {
class TransformationSetC;
}

namespace GMP {

class GeoTransformationSetC;
class Point3DC;
class EnvelopeC;

// What projection needs of the converter: install a transformation set, convert one triple
// between two kind triples. Both raise CVT::ErrorC on failure; Convert writes the position
// reached into out (and the kinds reached into the target) also when it raises.
class GeometryConverterI {
public:
    virtual ~GeometryConverterI() = default;
    virtual void InstallSet(const CVT::TransformationSetC& oSet) = 0;
    virtual void Convert(const double adIn[3], const SDI::CoordinateReferenceSystemC& oSource,
                         SDI::CoordinateReferenceSystemC& oTarget, double adOut[3]) = 0;
};

// The converter projection uses: by default the coordinate conversion's process-wide
// geometry converter. A test installs its own (null restores the default); either way the
// last prepared set is forgotten.
GeometryConverterI& GetGeometryConverter();
void SetGeometryConverter(GeometryConverterI* pConverter);

// Whether a conversion from source to target is possible with the set (the ellipsoid rules
// of the datum kinds).
bool IsConversionPossible(const RefPtrC<SpatialReferenceC>& pSource,
                          const RefPtrC<SpatialReferenceC>& pTarget,
                          const GeoTransformationSetC& oSet);

// Source and target of one Project call.
class ProjectionContextC {
public:
    // E_INVALIDARG for a null source, target or set; E_FAIL when the conversion is not
    // possible; GMP_E_SRMISMATCH when the converter refuses the set. The set is installed
    // only when it is not the one installed last.
    StatusT Prepare(const RefPtrC<SpatialReferenceC>& pSource,
                    const RefPtrC<SpatialReferenceC>& pTarget, GeoTransformationSetC* pSet);
    // Converts the point in place and gives it the target reference. E_FAIL without change
    // when a reference is missing or the point is empty; GMP_E_SRMISMATCH without change when
    // the conversion fails (outside the projection, and outside the field file for a target
    // without height, are tolerated).
    StatusT ConvertPoint(Point3DC& oPoint) const;
    StatusT ConvertPointCopy(const Point3DC& oSource, Point3DC& oTarget) const;

    const RefPtrC<SpatialReferenceC>& GetSource() const { return m_pSource; }
    const RefPtrC<SpatialReferenceC>& GetTarget() const { return m_pTarget; }

private:
    RefPtrC<SpatialReferenceC> m_pSource;
    RefPtrC<SpatialReferenceC> m_pTarget;
};

// A local transverse Mercator system around the envelope's centre (x the central meridian,
// y the latitude of origin, radians) on the envelope reference's ellipsoid.
StatusT CreateLocalTransverseMercator(const EnvelopeC& oEnvelope,
                                      RefPtrC<SpatialReferenceC>& pOut);

namespace detail {
// Called by a transformation set as it dies, so that a later set at the same address is
// installed anew.
void ForgetPreparedSet(const GeoTransformationSetC* pSet);
}  // namespace detail

}  // namespace GMP
