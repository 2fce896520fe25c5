/*
 * Issues the stamps that tell parameter records apart, gives each projection kind a representative
 * origin in radians, and implements the projection object that owns one parameter record. API
 * objects forward to implementation objects, and records are cloned on the way in, so a projection
 * does not share its record with the caller or with a copy of itself. Where no record is given, an
 * undefined one takes its place, which lets the copying code dereference the held pointer without
 * a null test.
 */
#include "projections/CVT_ProjectionParam.h"

#include <atomic>

namespace CVT {

uint64_t ProjectionParamImplC::NewStamp() {
    // Starts at 1: a stamp of 0 names no record (an unused entry of a constants store).
    static std::atomic<uint64_t> last{0};
    // fetch_add returns the value before the addition, hence the + 1. Relaxed order is enough: the
    // atomic increment alone keeps stamps distinct across threads, and no other data is published
    // through it.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kDegToRad = kPi / 180.0;

// Representative point of a customized national grid, degrees; ranges are taken by their
// middle.
void CustomizedOrigin(int32_t selector, double& lat, double& lon) {
    // Selectors that share a case share a point. One without a case, such as 5, gets latitude and
    // longitude 0 rather than an error.
    switch (selector) {
        case 1:
        case 8: lat = (45.7 + 48.1) / 2; lon = (5.8 + 10.6) / 2; break;
        // South is negative: the middle of 48.0 and 33.5 gives -40.75 degrees, with longitude
        // 172.1.
        case 2: lat = -((48.0 + 33.5) / 2); lon = (164.8 + 179.4) / 2; break;
        case 3: lat = (8.15 + 0.0) / 2; lon = (97.9 + 105.25) / 2; break;
        case 4: lat = (44.95 + 49.1) / 2; lon = (14.6 + 24.0) / 2; break;
        case 6: lat = 52.121097249; lon = 5.387638889; break;
        case 7: lat = (71.1 + 58.9) / 2; lon = (19.0 + 33.0) / 2; break;
        case 9:
        case 14: lat = 55.167; lon = 15.0; break;
        case 10:
        case 15: lat = 56.0; lon = 10.0; break;
        case 11:
        case 16: lat = 55.6; lon = 12.1; break;
        case 12: lat = (47.5 + 51.5) / 2; lon = (12.0 + 23.0) / 2; break;
        case 13: lat = (43.5 + 48.5) / 2; lon = (20.0 + 30.0) / 2; break;
        default: lat = 0.0; lon = 0.0; break;
    }
    lat *= kDegToRad;
    lon *= kDegToRad;
}
}  // namespace

// Clone copies the implementation first, then asks the copy for its API object. The inner cast
// down to the kind's own class is unchecked, so it relies on GetApiObject of the same kind
// returning that class.
#define CVT_DEFINE_PRJ_KIND(Stem, Code, FIELDS)                                          \
    API::BaseC* Stem##ImplC::GetApiObject() { return WrapperOf<Stem##C>(this); }         \
    ProjectionParamC* Stem##C::Clone() const {                                           \
        ProjectionParamImplC* c = GetImpl()->Clone();                                    \
        return static_cast<ProjectionParamC*>(static_cast<Stem##C*>(c->GetApiObject())); \
    }
CVT_PROJECTION_KINDS(CVT_DEFINE_PRJ_KIND)
#undef CVT_DEFINE_PRJ_KIND

void UndefinedPrjParamImplC::GetOrigin(double& lat, double& lon) const { lat = lon = 0.0; }
// Central meridian of the zone on the equator: zone 1 gives -177 degrees, zone 31 gives 3 and zone
// 60 gives 177. The zone number is not range-checked here.
void UtmPrjParamImplC::GetOrigin(double& lat, double& lon) const {
    lat = 0.0;
    lon = (6.0 * GetZoneNumber() - 183.0) * kDegToRad;
}
void MercatorPrjParamImplC::GetOrigin(double& lat, double& lon) const {
    lat = 0.0;
    lon = GetCentralMeridian();
}
void CustomizedPrjParamImplC::GetOrigin(double& lat, double& lon) const {
    CustomizedOrigin(GetCustomizedType(), lat, lon);
}
#define CVT_ORIGIN_AT_LATITUDE_OF_ORIGIN(Stem)                                           \
    void Stem##ImplC::GetOrigin(double& lat, double& lon) const {                        \
        lat = GetLatitudeOfOrigin();                                                     \
        lon = GetCentralMeridian();                                                      \
    }
CVT_ORIGIN_AT_LATITUDE_OF_ORIGIN(TransverseMercatorPrjParam)
CVT_ORIGIN_AT_LATITUDE_OF_ORIGIN(LambertPrjParam)
CVT_ORIGIN_AT_LATITUDE_OF_ORIGIN(ObliqueMercatorPrjParam)
CVT_ORIGIN_AT_LATITUDE_OF_ORIGIN(CassiniSoldnerPrjParam)
CVT_ORIGIN_AT_LATITUDE_OF_ORIGIN(Lambert2PrjParam)
CVT_ORIGIN_AT_LATITUDE_OF_ORIGIN(PolarStereographicPrjParam)
CVT_ORIGIN_AT_LATITUDE_OF_ORIGIN(RectifiedSkewedOrthoPrjParam)
CVT_ORIGIN_AT_LATITUDE_OF_ORIGIN(DoubleStereographicPrjParam)
CVT_ORIGIN_AT_LATITUDE_OF_ORIGIN(TransverseMercatorXXPrjParam)
#undef CVT_ORIGIN_AT_LATITUDE_OF_ORIGIN

// --- ProjectionImplC

ProjectionImplC::ProjectionImplC() : m_poParam(new UndefinedPrjParamImplC) {}

ProjectionImplC::ProjectionImplC(const ProjectionImplC& o)
    : API::ImplObjectC(o), m_poParam(o.m_poParam->Clone()) {
    CopyFixedName(m_wszName, o.m_wszName);
}

ProjectionImplC::ProjectionImplC(const char16_t* name, const ProjectionParamImplC* param)
    : m_poParam(param ? param->Clone() : new UndefinedPrjParamImplC) {
    SetFixedName(m_wszName, name);
}

ProjectionImplC& ProjectionImplC::operator=(const ProjectionImplC& o) {
    if (this != &o) {
        CopyFixedName(m_wszName, o.m_wszName);
        SetProjectionParam(o.m_poParam);
    }
    return *this;
}

ProjectionImplC::~ProjectionImplC() { delete m_poParam; }

// The new record is made before the old one is deleted, so param may be the record already held,
// and a Clone that throws leaves the projection unchanged.
void ProjectionImplC::SetProjectionParam(const ProjectionParamImplC* param) {
    ProjectionParamImplC* fresh = param ? param->Clone() : new UndefinedPrjParamImplC;
    delete m_poParam;
    m_poParam = fresh;
}

API::BaseC* ProjectionImplC::GetApiObject() { return WrapperOf<ProjectionC>(this); }

// --- ProjectionC

ProjectionC::ProjectionC() : API::BaseC(new ProjectionImplC) {}
ProjectionC::ProjectionC(const ProjectionC& o) : API::BaseC(new ProjectionImplC(*o.GetImpl())) {}
ProjectionC::ProjectionC(const char16_t* name, const ProjectionParamC& param)
    : API::BaseC(new ProjectionImplC(name, param.GetImpl())) {}
ProjectionC::ProjectionC(ProjectionImplC* p) : API::BaseC(p ? p : new ProjectionImplC) {}
// Assigns into the existing implementation object, so this wrapper keeps its own and only the
// contents change.
ProjectionC& ProjectionC::operator=(const ProjectionC& o) {
    if (this != &o) *GetImpl() = *o.GetImpl();
    return *this;
}
void ProjectionC::SetProjectionParam(const ProjectionParamC* param) {
    GetImpl()->SetProjectionParam(param ? param->GetImpl() : nullptr);
}
// No clone is made in this step, unlike when a record is set.
ProjectionParamC* ProjectionC::GetProjectionParam() const {
    return static_cast<ProjectionParamC*>(GetImpl()->GetProjectionParam()->GetApiObject());
}

}  // namespace CVT
