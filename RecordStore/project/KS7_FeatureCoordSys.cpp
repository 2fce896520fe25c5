// Coordinate-system records to coordinate-conversion objects, and the completion of a
// feature geometry's reference.
#include "project/KS7_FeatureCoordSys.h"

#include "project/KS7_Context.h"

#include "Bss_Uti/BSS_UTI_Codec.h"
#include "GMP_Geometry.h"
#include "GMP_SpatialReference.h"

#include <new>
#include <type_traits>

namespace {

// Slot i of the parameter block as a double.
double P(const uint8_t* b, int i) { return BSS::UTI::DecodeF64(b + 8 * i); }

// Reads slots 0 to 3 (bytes 0 to 31) in a fixed order, for the projection kinds whose blocks begin
// with these four values. Kinds with another layout, such as Mercator and UTM, must not go through
// it.
template <class T>
void Origin4(const uint8_t* b, T* p) {
    p->SetFalseEasting(P(b, 0));
    p->SetFalseNorthing(P(b, 1));
    p->SetLatitudeOfOrigin(P(b, 2));
    p->SetCentralMeridian(P(b, 3));
}

// The type of param picks the matching KS7_SetProjectionParams overload at compile time. Since
// param is freshly constructed for each call, a value that the overload rejects keeps what T's
// constructor gave it.
template <class T>
void WithParams(const uint8_t* block, CVT::ProjectionC& out) {
    T param;
    KS7_SetProjectionParams(block, &param);
    out.SetProjectionParam(param);
}

}  // namespace

// n counts the terminator: with n = 5 the name "ABCDEFG" becomes "ABCD". A null name gives an
// empty string, and a null out or an n below 1 writes nothing.
void KS7_WidenName(const char* name, char16_t* out, int32_t n) {
    if (!out || n <= 0) return;
    int32_t i = 0;
    // The step through uint8_t stops sign extension where char is signed: byte 0xE4 becomes
    // 0x00E4, not 0xFFE4.
    for (; name && name[i] && i < n - 1; ++i) out[i] = char16_t(uint8_t(name[i]));
    out[i] = 0;
}

// ---- Parameter records --------------------------------------------------------------------
void KS7_SetProjectionParams(const uint8_t*, CVT::UndefinedPrjParamC*) {}

void KS7_SetProjectionParams(const uint8_t* b, CVT::TransverseMercatorPrjParamC* p) {
    if (!p) return;
    Origin4(b, p);
    p->SetScaleFactor(P(b, 4));
    p->SetZoneWidth(P(b, 5));
}

// This block is packed rather than made of double slots: the zone number fills bytes 0 and 1, the
// hemisphere is byte 2. Any other hemisphere value leaves the object's own setting.
void KS7_SetProjectionParams(const uint8_t* b, CVT::UtmPrjParamC* p) {
    if (!p) return;
    p->SetZoneNumber(BSS::UTI::DecodeU16(b));
    if (b[2] == 0 || b[2] == 1) p->SetHemisphere(b[2]);
}

void KS7_SetProjectionParams(const uint8_t* b, CVT::LambertPrjParamC* p) {
    if (!p) return;
    Origin4(b, p);
    p->SetStandardParallel(P(b, 4));
    p->SetScaleFactor(P(b, 5));
}

void KS7_SetProjectionParams(const uint8_t* b, CVT::CustomizedPrjParamC* p) {
    if (!p) return;
    const uint16_t v = BSS::UTI::DecodeU16(b);
    // The type is the 16-bit number at the start of the block; 18 or more is ignored, and the
    // object keeps the type it had.
    if (v <= 17) p->SetCustomizedType(v);
}

void KS7_SetProjectionParams(const uint8_t* b, CVT::ObliqueMercatorPrjParamC* p) {
    if (!p) return;
    Origin4(b, p);
    // Angle and scale factor sit the other way round than in the transverse Mercator block: slot 4
    // is the angle, slot 5 the scale.
    p->SetScaleFactor(P(b, 5));
    p->SetAngle(P(b, 4));
    // Byte 48 is the first one after slot 5 (6 * 8 = 48), so the type follows the six doubles as a
    // single byte.
    if (b[48] == 0 || b[48] == 1) p->SetObliqueMercatorType(b[48]);
}

void KS7_SetProjectionParams(const uint8_t* b, CVT::CassiniSoldnerPrjParamC* p) {
    if (p) Origin4(b, p);
}

void KS7_SetProjectionParams(const uint8_t* b, CVT::MercatorPrjParamC* p) {
    if (!p) return;
    p->SetFalseEasting(P(b, 0));
    p->SetFalseNorthing(P(b, 1));
    // There is no latitude of origin in this block, so the central meridian moves up to slot 2 and
    // Origin4 would misread it.
    p->SetCentralMeridian(P(b, 2));
}

void KS7_SetProjectionParams(const uint8_t* b, CVT::Lambert2PrjParamC* p) {
    if (!p) return;
    Origin4(b, p);
    p->SetFirstStandardParallel(P(b, 4));
    // Slot 5 is a second parallel here, while the one-parallel Lambert block keeps its scale
    // factor there.
    p->SetSecondStandardParallel(P(b, 5));
}

void KS7_SetProjectionParams(const uint8_t* b, CVT::PolarStereographicPrjParamC* p) {
    if (!p) return;
    Origin4(b, p);
    p->SetScaleFactor(P(b, 4));
}

void KS7_SetProjectionParams(const uint8_t* b, CVT::RectifiedSkewedOrthoPrjParamC* p) {
    if (!p) return;
    Origin4(b, p);
    p->SetAngle(P(b, 4));
    p->SetScaleFactor(P(b, 5));
    // Two single bytes follow the six doubles: the type at 48 and the rectify flag at 49. Each is
    // checked on its own, so a bad one doesn't block the other.
    if (b[49] == 0 || b[49] == 1) p->SetRectifyFlag(b[49] != 0);
    if (b[48] == 0 || b[48] == 1) p->SetRectifyType(b[48]);
}

void KS7_SetProjectionParams(const uint8_t* b, CVT::DoubleStereographicPrjParamC* p) {
    if (!p) return;
    Origin4(b, p);
    p->SetScaleFactor(P(b, 4));
}

void KS7_SetProjectionParams(const uint8_t* b, CVT::TransverseMercatorXXPrjParamC* p) {
    if (!p) return;
    Origin4(b, p);
    p->SetScaleFactor(P(b, 4));
    p->SetZoneWidth(P(b, 5));
    p->SetExtraParam1(P(b, 6));
    p->SetExtraParam2(P(b, 7));
    p->SetExtraParam3(P(b, 8));
    // Slot 9 ends at byte 80, so the caller's block must hold at least 80 bytes for this kind.
    p->SetExtraParam4(P(b, 9));
}

// ---- Records ----------------------------------------------------------------------------
bool KS7_MakeEllipsoid(const KS7_ELLIPSOID& rec, CVT::EllipsoidC& out) {
    // Key 0 marks a row without a record; out is then left untouched.
    if (rec.key == 0) return false;
    char16_t name[KS7_NAME_SIZE];
    KS7_WidenName(rec.name, name, KS7_NAME_SIZE);
    out.SetName(name);
    out.SetSemiMajorAxis(rec.semiMajorAxis);
    out.SetFlattening(rec.flattening);
    return true;
}

// The name is set before the kind is checked, so an unknown kind returns false with out already
// renamed. Callers must use out only after true.
bool KS7_MakeProjection(const KS7_PROJECTION& rec, CVT::ProjectionC& out) {
    if (rec.key == 0) return false;
    char16_t name[KS7_NAME_SIZE];
    KS7_WidenName(rec.name, name, KS7_NAME_SIZE);
    out.SetName(name);
    switch (rec.kind) {
// Expands to one case per entry of CVT_PROJECTION_KINDS, each filling the parameter type of its
// stem and returning true.
#define KS7_X_CASE(Stem, Code, FIELDS)                      \
    case Code:                                              \
        WithParams<CVT::Stem##C>(rec.parameters, out);      \
        return true;
        CVT_PROJECTION_KINDS(KS7_X_CASE)
#undef KS7_X_CASE
    default: return false;
    }
}

bool KS7_MakeGeoidModel(const KS7_GEOIDMODEL& rec, CVT::GeoidModelC& out) {
    if (rec.key == 0) return false;
    CVT::GeoidModelImplC* g = out.GetImpl();
    char16_t name[KS7_NAME_SIZE];
    KS7_WidenName(rec.name, name, KS7_NAME_SIZE);
    g->SetName(name);
    g->SetFileName(rec.fileName);
    // The two kinds are treated differently: a kind1 of 5 or more is stored as 0, but a kind2
    // above 2 refuses the whole model, by then already partly filled.
    g->SetCoordinateType(rec.kind1 <= 4 ? rec.kind1 : 0);
    if (rec.kind2 > 2) return false;
    g->SetDatumKind(rec.kind2);
    return true;
}

bool KS7_MakeLGRMModel(const KS7_LGRMMODEL& rec, CVT::LGRMModelC& out) {
    if (rec.key == 0) return false;
    CVT::LGRMModelImplC* m = out.GetImpl();
    char16_t name[KS7_NAME_SIZE];
    KS7_WidenName(rec.name, name, KS7_NAME_SIZE);
    m->SetName(name);
    m->SetFileName(rec.fileName);
    m->SetOriginalFileName(rec.sourceFileName);
    // A method outside 1 to 4 becomes 0 and doesn't refuse the model.
    m->SetMethod(rec.byte3 >= 1 && rec.byte3 <= 4 ? rec.byte3 : 0);
    return true;
}

// ---- Completion --------------------------------------------------------------------------
namespace {

// The coordinate-system objects a fresh reference receives (null: not set).
struct AttachT {
    const CVT::EllipsoidC* ellipsoid = nullptr;
    const CVT::ProjectionC* projection = nullptr;
    const CVT::GeoidModelC* geoid = nullptr;
    const CVT::LGRMModelC* lgrm = nullptr;
};

// A fresh reference of the class with R's kinds and the objects given; 3354 when none can
// be had, 3334 when the kinds or an object are refused.
template <class T, class... A>
uint16_t Replace(GMP::GeometryC& g, const GMP::SpatialReferenceC& r, const AttachT& with, A... args) {
    GMP::RefPtrC<GMP::SpatialReferenceC> held;
    T* fresh = nullptr;
    try {
        fresh = new T(args...);
    } catch (const std::bad_alloc&) {
        return KS7_RC_NO_MEMORY;
    }
    held = fresh;
    // The geometry is changed only after each checked setter has accepted its value, so a refusal
    // leaves it with its former reference.
    if (fresh->SetCRS(r.GetCRS()) < 0) return KS7_RC_INVALID;
    if (with.ellipsoid && fresh->SetEllipsoid(with.ellipsoid) < 0) return KS7_RC_INVALID;
    // The projection and model setters are compiled for the projected class only; for the other
    // classes those three pointers are ignored.
    if constexpr (std::is_same_v<T, GMP::ProjectedCoordinateSystemC>) {
        if (with.projection && fresh->SetProjection(with.projection) < 0) return KS7_RC_INVALID;
        if (with.geoid) fresh->SetGeoidModel(with.geoid);
        if (with.lgrm) fresh->SetLgrmModel(with.lgrm);
    }
    g.SetSpatialReference(held);
    return 0;
}

}  // namespace

// Works from the ellipsoid, projection, geoid and LGRM rows of the current context, so the right
// project must be selected and those rows filled beforehand. When a needed row can't be used, the
// geometry gets an unknown reference instead of an error.
uint16_t KS7_CompleteFeatureReference(GMP::GeometryC& g) {
    KS7_PROJECT* c = KS7_CurrentContext();
    // Holding a counted reference keeps r valid while Replace puts another one into the geometry.
    const GMP::RefPtrC<GMP::SpatialReferenceC> ref = g.GetSpatialReferenceRef();
    if (!c || !ref) return KS7_RC_INVALID;
    const GMP::SpatialReferenceC& r = *ref;
    CVT::EllipsoidC ellipsoid;
    CVT::ProjectionC projection;
    CVT::GeoidModelC geoid;
    CVT::LGRMModelC lgrm;
    // A projected reference gets the geoid and LGRM models that are present.
    auto projected = [&] {
        // Both objects are passed without a check, so the ellipsoid and projection must have been
        // made before this is called. The two models are optional: a false leaves the pointer null
        // and the setter is skipped.
        AttachT with{&ellipsoid, &projection};
        if (KS7_MakeGeoidModel(c->geoidModelRow, geoid)) with.geoid = &geoid;
        if (KS7_MakeLGRMModel(c->lgrmModelRow, lgrm)) with.lgrm = &lgrm;
        return Replace<GMP::ProjectedCoordinateSystemC>(g, r, with);
    };
    // Every outcome is a fresh reference: the loaded one is the process-wide instance of
    // its class, whose kinds the next load of another project's geometry changes.
    switch (r.GetType()) {
    case GMP::SpatialReferenceC::GEOGRAPHIC:
        // Datum kind 0 stays geographic without an ellipsoid, and the ellipsoid row isn't looked
        // at.
        if (r.GetDatumKind() == 0) return Replace<GMP::GeographicCoordinateSystemC>(g, r, AttachT{});
        if (KS7_MakeEllipsoid(c->ellipsoidRow, ellipsoid))
            return Replace<GMP::GeographicCoordinateSystemC>(g, r, AttachT{&ellipsoid});
        return Replace<GMP::UnknownCoordinateSystemC>(g, r, AttachT{}, 3u);
    case GMP::SpatialReferenceC::UNKNOWN:
        if (!KS7_MakeEllipsoid(c->ellipsoidRow, ellipsoid)) return Replace<GMP::UnknownCoordinateSystemC>(g, r, AttachT{}, 3u);
        // An unknown reference is upgraded as far as the rows allow. System kind 3 needs a
        // projection too and stays unknown without one; any other kind becomes geographic from the
        // ellipsoid alone.
        if (r.GetSystemKind() == 3) {
            if (!KS7_MakeProjection(c->projectionRow, projection))
                return Replace<GMP::UnknownCoordinateSystemC>(g, r, AttachT{}, 3u);
            return projected();
        }
        return Replace<GMP::GeographicCoordinateSystemC>(g, r, AttachT{&ellipsoid});
    case GMP::SpatialReferenceC::PROJECTED:
        // Both rows are required: a good ellipsoid with a projection key of 0 still ends as
        // unknown.
        if (KS7_MakeEllipsoid(c->ellipsoidRow, ellipsoid) && KS7_MakeProjection(c->projectionRow, projection))
            return projected();
        return Replace<GMP::UnknownCoordinateSystemC>(g, r, AttachT{}, 3u);
    default: return KS7_RC_INVALID;
    }
}
