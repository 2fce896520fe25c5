/*
 * Builds the conversion library's transformation set from the stored one, then checks the field
 * files given for it. copyTransformationSet gathers the optional parts as locals and assembles the
 * result in its last statement. Projections and transformations choose their parameter class by a
 * stored number; when number and object disagree, the name is kept and the parameters become
 * undefined. Hybrids recurse through Embedded, with a depth count that ends circular references.
 * The check functions expect a set that is already filled, compare the file's flags with its model
 * and change the model after the comparison has passed.
 */
#include "TBX_CoordSys.h"

#include <cstring>
#include <memory>
#include <string>

#include "GMP_CoordSysDef.h"
#include "ODM_DbCollections.h"
#include "ODM_DbControlPoints.h"
#include "ODM_DbEntities.h"
#include "ODM_DbError.h"
#include "ODM_DbParameters.h"
#include "TBX_Helpers.h"
#include "conversion/CVT_Error.h"
#include "grids/CVT_Geoid.h"
#include "grids/CVT_GeoidFile.h"
#include "grids/CVT_Lgrm.h"
#include "grids/CVT_LgrmFile.h"
#include "transformations/CVT_ControlPoint.h"

namespace TBX {
namespace {

// --- projections: stored type -> parameter class, the fields copied by meaning ----------

#define TBX_COPY_FIELD(T, W, O) out.Set##W(in.get##W());

// Db is the stored class that the type number promises, Cvt its counterpart, and copy moves the
// fields between the two. The result is null unless the object really is a Db; dynamic_cast also
// gives null for a null param, so missing parameters take the same way out.
template <class Db, class Cvt, class Copy>
std::unique_ptr<CVT::ProjectionParamC> ProjectionParams(const ODM::DbProjectionParamC* param,
                                                        Copy copy) {
    const auto* in = dynamic_cast<const Db*>(param);
    if (!in) return nullptr;  // parameters of another class than the type says: undefined
    auto out = std::make_unique<Cvt>();
    copy(*in, *out);
    return out;
}

// Pairs the stored types 1 to 11 with their classes. Null for another type or a mismatched object;
// copyProjection turns that null into undefined parameters. CoordSysDataC::fillProjection switches
// on the same numbers, so a new type has to be added there and in its code table too.
std::unique_ptr<CVT::ProjectionParamC> ProjectionParamsOf(uint32_t type,
                                                          const ODM::DbProjectionParamC* p) {
    using namespace ODM;
    switch (type) {
        case 1:
            return ProjectionParams<DbTransverseMercatorPrjParamC, CVT::TransverseMercatorPrjParamC>(
                p, [](const auto& in, auto& out) { ODM_DB_PRJ_TM(TBX_COPY_FIELD) });
        case 2:
            return ProjectionParams<DbUtmPrjParamC, CVT::UtmPrjParamC>(
                p, [](const auto& in, auto& out) { ODM_DB_PRJ_UTM(TBX_COPY_FIELD) });
        case 3:
            return ProjectionParams<DbLambertPrjParamC, CVT::LambertPrjParamC>(
                p, [](const auto& in, auto& out) { ODM_DB_PRJ_LAMBERT(TBX_COPY_FIELD) });
        case 4:
            return ProjectionParams<DbCustomizedPrjParamC, CVT::CustomizedPrjParamC>(
                p, [](const auto& in, auto& out) { ODM_DB_PRJ_CUSTOMIZED(TBX_COPY_FIELD) });
        case 5:
            return ProjectionParams<DbObliqueMercatorPrjParamC, CVT::ObliqueMercatorPrjParamC>(
                p, [](const auto& in, auto& out) { ODM_DB_PRJ_OBLIQUE(TBX_COPY_FIELD) });
        case 6:
            return ProjectionParams<DbCassiniSoldnerPrjParamC, CVT::CassiniSoldnerPrjParamC>(
                p, [](const auto& in, auto& out) { ODM_DB_PRJ_ORIGIN(TBX_COPY_FIELD) });
        case 7:
            return ProjectionParams<DbMercatorPrjParamC, CVT::MercatorPrjParamC>(
                p, [](const auto& in, auto& out) { ODM_DB_PRJ_MERCATOR(TBX_COPY_FIELD) });
        case 8:
            return ProjectionParams<DbLambert2PrjParamC, CVT::Lambert2PrjParamC>(
                p, [](const auto& in, auto& out) { ODM_DB_PRJ_LAMBERT2(TBX_COPY_FIELD) });
        case 9:
            return ProjectionParams<DbPolarStereographicPrjParamC, CVT::PolarStereographicPrjParamC>(
                p, [](const auto& in, auto& out) { ODM_DB_PRJ_SCALED(TBX_COPY_FIELD) });
        case 10:
            // The rectify type is stored parameter 15 (the oblique variant), the rectify flag
            // stored parameter 67.
            return ProjectionParams<DbRectifiedSkewedOrthoPrjParamC, CVT::RectifiedSkewedOrthoPrjParamC>(
                p, [](const auto& in, auto& out) {
                    ODM_DB_PRJ_ORIGIN(TBX_COPY_FIELD)
                    out.SetAngle(in.getAngle());
                    out.SetScaleFactor(in.getScaleFactor());
                    // These two are written out because TBX_COPY_FIELD builds getter and setter
                    // from one name, while here the names cross: the getter called RectifyType
                    // feeds the flag, not SetRectifyType. Pairing them by name would swap the two
                    // values.
                    out.SetRectifyType(in.getObliqueMercatorType());
                    out.SetRectifyFlag(in.getRectifyType());
                });
        case 11:
            return ProjectionParams<DbDoubleStereographicPrjParamC, CVT::DoubleStereographicPrjParamC>(
                p, [](const auto& in, auto& out) { ODM_DB_PRJ_SCALED(TBX_COPY_FIELD) });
        default: return nullptr;
    }
}

// --- transformations ---------------------------------------------------------------------

CVT::TransformationC* CopyTransformation(const ODM::DbTransformationC* stored, uint32_t depth);

// The transformation counterpart of ProjectionParams, with the same null result for missing
// parameters or an object of another class.
template <class Db, class Cvt, class Copy>
std::unique_ptr<CVT::TransformationParamC> TransformationParams(
    const ODM::DbTransformationParamC* param, Copy copy) {
    const auto* in = dynamic_cast<const Db*>(param);
    if (!in) return nullptr;
    auto out = std::make_unique<Cvt>();
    copy(*in, *out);
    return out;
}

// The embedded transformation of a hybrid, copied one level deeper.
CVT::TransformationC Embedded(ODM::DbTransformationRefC ref, uint32_t depth) {
    // A hybrid holds its parts by value, so a missing part becomes a default-constructed
    // transformation instead of a null. The heap copy from CopyTransformation is owned by t and
    // freed once its value has been returned.
    if (ref.is_null()) return CVT::TransformationC();
    std::unique_ptr<CVT::TransformationC> t(CopyTransformation(ref.operator->(), depth + 1));
    return t ? *t : CVT::TransformationC();
}

// The depth matters to kind 5 alone, the one kind that contains further transformations; it is
// passed through so that Embedded can count on from it.
std::unique_ptr<CVT::TransformationParamC> TransformationParamsOf(
    uint32_t kind, const ODM::DbTransformationParamC* p, uint32_t depth) {
    using namespace ODM;
    switch (kind) {
        case 1:
            return TransformationParams<DbHelmert3dTrfParamC, CVT::Helmert3dTrfParamC>(
                p, [](const auto& in, auto& out) {
                    // The meaning of the numbered stored parameters depends on the kind. Here and
                    // in kind 4, parameter 1 holds the fixed parameters and parameter 2 the height
                    // kind; in kinds 5 and 6 parameter 1 is the height kind.
                    out.SetFixedParameters(in.getParam1());
                    out.SetHeightKind(in.getParam2());
                    out.SetNoRotationCenter(in.getNoRotationCenter());
                    out.SetRotationCenterX(in.getRotationCenterX());
                    out.SetRotationCenterY(in.getRotationCenterY());
                    out.SetRotationCenterZ(in.getRotationCenterZ());
                    out.SetTranslationX(in.getTranslationX());
                    out.SetTranslationY(in.getTranslationY());
                    out.SetTranslationZ(in.getTranslationZ());
                    out.SetRotationX(in.getRotationX());
                    out.SetRotationY(in.getRotationY());
                    out.SetRotationZ(in.getRotationZ());
                    out.SetScaleFactor(in.getScaleFactor());
                });
        case 2:
            return TransformationParams<DbHelmert2dTrfParamC, CVT::Helmert2dTrfParamC>(
                p, [](const auto& in, auto& out) {
                    out.SetFixedParameters(in.getParam1());
                    out.SetNoRotationCenter(in.getNoRotationCenter());
                    out.SetRotationCenterX(in.getRotationCenterX());
                    out.SetRotationCenterY(in.getRotationCenterY());
                    out.SetTranslationX(in.getTranslationX());
                    out.SetTranslationY(in.getTranslationY());
                    out.SetRotationAngle(in.getRotationAngle());
                    out.SetScaleFactor(in.getScaleFactor());
                });
        case 3:
            return TransformationParams<DbAffine2dTrfParamC, CVT::Affine2dTrfParamC>(
                p, [](const auto& in, auto& out) { ODM_DB_TRF_AFFINE2D(TBX_COPY_FIELD) });
        case 4:
            return TransformationParams<DbApprox1dTrfParamC, CVT::Approx1dTrfParamC>(
                p, [](const auto& in, auto& out) {
                    out.SetFixedParameters(in.getParam1());
                    out.SetHeightKind(in.getParam2());
                    out.SetOriginX(in.getOriginX());
                    out.SetOriginY(in.getOriginY());
                    out.SetSlopeX(in.getSlopeX());
                    out.SetSlopeY(in.getSlopeY());
                    out.SetHeightShift(in.getHeightShift());
                });
        case 5:
            return TransformationParams<DbHybrid3dTrfParamC, CVT::Hybrid3dTrfParamC>(
                p, [depth](const auto& in, auto& out) {
                    // Each half is copied through CopyTransformation again, so it brings its own
                    // name, control points and parameters, and may itself be a hybrid.
                    out.SetTransformation1(Embedded(in.getTransformation1(), depth));
                    out.SetTransformation2(Embedded(in.getTransformation2(), depth));
                    out.SetHeightKind(in.getParam1());
                });
        case 6:
            return TransformationParams<DbAffineCol3dTrfParamC, CVT::AffineCol3dTrfParamC>(
                p, [](const auto& in, auto& out) {
                    out.SetHeightKind(in.getParam1());
                    out.SetTranslationX(in.getTranslationX());
                    out.SetTranslationY(in.getTranslationY());
                    out.SetTranslationZ(in.getTranslationZ());
                    out.SetA11(in.getA11());
                    out.SetA12(in.getA12());
                    out.SetA21(in.getA21());
                    out.SetA22(in.getA22());
                    out.SetA31(in.getA31());
                    out.SetA32(in.getA32());
                });
        default: return nullptr;
    }
}

CVT::TransformationControlPointImplC ControlPoint(const ODM::DbTransformationControlPointC& p) {
    const ODM::TransformationControlPointC& in = *p.GetImpl();
    return CVT::TransformationControlPointImplC(in.getPointId(), in.getCoordinateClass(),
                                                in.getCoordinateReferenceSystem(),
                                                in.getCoordinatePoint(),
                                                in.getCoordinateQuality());
}

// Copies one transformation at the given nesting depth and returns it as a new object owned by the
// caller. Pairs and parameters are held by locals until the end, so a database error raised while
// copying leaks nothing held here.
CVT::TransformationC* CopyTransformation(const ODM::DbTransformationC* stored, uint32_t depth) {
    if (!stored) return nullptr;
    // The outermost transformation has depth 0, so depth 16 still passes and depth 17 raises. A
    // hybrid that embeds itself would otherwise recurse until the stack is exhausted.
    if (depth > kMaxHybridDepth)
        ODM::raiseError(30003, "hybrid transformations nested too deep", "copyTransformation",
                        "TBX_CoordSys", __LINE__);

    // 1-2. The control-point pairs in stored order.
    CVT::ControlPointPairSetC pairs;
    // No set and an empty set are treated alike: pairs stays empty.
    if (ODM::DbControlPointPairSetC* set = stored->getControlPointPairSet(); set && !set->isEmpty()) {
        ODM::DbControlPointPairIteratorC it;
        set->select(nullptr, it);
        for (; it.not_done(); it.advance()) {
            ODM::DbControlPointPairRefC ref = it.get_element();
            // Null references are skipped, so the copy can hold fewer pairs than the stored set;
            // the order of the others is kept.
            if (ref.is_null()) continue;
            const ODM::DbControlPointPairC* pair = ref.operator->();
            const ODM::CoordinatePointC residuals = *pair->getResiduals().GetImpl();
            // The low byte alone of the stored status is taken over: 0x0103 arrives as 3.
            const CVT::ControlPointPairImplC impl(pair->getStatus() & 0xFFu,
                                                  ControlPoint(pair->getSourcePoint()),
                                                  ControlPoint(pair->getTargetPoint()), residuals);
            pairs.Add(CVT::ControlPointPairC(new CVT::ControlPointPairImplC(impl)));
        }
    }

    // 3. The parameters by kind.
    std::unique_ptr<CVT::TransformationParamC> params =
        TransformationParamsOf(stored->getTransformationKind(), stored->getTransformationParam(), depth);
    // Reached for an unknown kind, missing parameters or an object of the wrong class. The name
    // and the pairs gathered above are still kept.
    if (!params) params = std::make_unique<CVT::UndefinedTrfParamC>();
    // params is freed when this function returns, so the code relies on the constructor taking its
    // own copy of *params rather than keeping the reference.
    return new CVT::TransformationC(stored->getName(), *params, pairs);
}

}  // namespace

// An unknown type or a mismatched parameter object does not fail the copy: the projection keeps
// its stored name and gets undefined parameters. Null is returned for a null input alone.
CVT::ProjectionC* copyProjection(const ODM::DbProjectionC* stored) {
    if (!stored) return nullptr;
    std::unique_ptr<CVT::ProjectionParamC> params =
        ProjectionParamsOf(stored->getProjectionType(), stored->getProjectionParam());
    if (!params) params = std::make_unique<CVT::UndefinedPrjParamC>();
    return new CVT::ProjectionC(stored->getName(), *params);
}

// Starts the depth count at 0; recursive calls go through CopyTransformation so that the count is
// not lost.
CVT::TransformationC* copyTransformation(const ODM::DbTransformationC* stored) {
    return CopyTransformation(stored, 0);
}

// Each part that the stored set lacks stays a null pointer and is handed on as such. out is not
// touched before the final assignment, so a database error raised while the parts are copied
// leaves the previous set in place.
void copyTransformationSet(const ODM::DbTransformationSetC& stored, CVT::TransformationSetC& out) {
    std::unique_ptr<CVT::EllipsoidC> ellipsoid;
    if (ODM::DbEllipsoidRefC ref = stored.getEllipsoid(); !ref.is_null()) {
        const ODM::DbEllipsoidC* e = ref.operator->();
        ellipsoid = std::make_unique<CVT::EllipsoidC>(e->getName(), e->getSemiMajorAxis(),
                                                      e->getFlattening());
    }
    std::unique_ptr<CVT::ProjectionC> projection;
    if (ODM::DbProjectionRefC ref = stored.getProjection(); !ref.is_null())
        projection.reset(copyProjection(ref.operator->()));
    std::unique_ptr<CVT::TransformationC> t[3];
    const ODM::DbTransformationRefC refs[3] = {stored.getTransformation1(),
                                              stored.getTransformation2(),
                                              stored.getTransformation3()};
    // The slot number is kept: a missing second transformation leaves t[1] null and the third
    // stays in t[2]. Each of the three starts at depth 0 with the full nesting allowance.
    for (int i = 0; i < 3; ++i)
        if (!refs[i].is_null()) t[i].reset(copyTransformation(refs[i].operator->()));
    std::unique_ptr<CVT::GeoidModelC> geoid;
    if (ODM::DbGeoidModelRefC ref = stored.getGeoidModel(); !ref.is_null()) {
        const ODM::DbGeoidModelC* g = ref.operator->();
        geoid = std::make_unique<CVT::GeoidModelC>(new CVT::GeoidModelImplC(
            g->getName(), g->getFileName(), g->getCoordinateType(), g->getDatumKind()));
    }
    std::unique_ptr<CVT::LGRMModelC> lgrm;
    if (ODM::DbLGRMModelRefC ref = stored.getLGRMModel(); !ref.is_null()) {
        const ODM::DbLGRMModelC* l = ref.operator->();
        lgrm = std::make_unique<CVT::LGRMModelC>(new CVT::LGRMModelImplC(
            l->getName(), l->getFileName(), l->getOriginalFileName(), l->getMethod()));
    }
    const uint32_t storedKind = stored.getKind();
    // The conversion side numbers the kinds one higher and uses 0 for a kind it does not know:
    // stored 0 becomes 1, stored 3 becomes 4, stored 8 becomes 9, and stored 9 or more becomes 0.
    const uint32_t kind = storedKind <= 8 ? storedKind + 1 : 0;
    // The pointers refer to locals that are freed on return, so the set must not keep them. The
    // arguments are positional and several may be null, so a mix-up among the three
    // transformations would still compile.
    out = CVT::TransformationSetC(kind, ellipsoid.get(), geoid.get(), lgrm.get(), projection.get(),
                                  t[0].get(), t[1].get(), t[2].get(), stored.getName(),
                                  stored.getNumericAttribute2(), stored.getFlags());
}

// Without a model, a given location is an error and a missing one is fine. With a model, a missing
// location sets useDefaults and a given one is read and compared. useDefaults is not reset to
// false here, so the caller has to initialise it. The model is unchanged whenever 13 is returned.
int32_t checkGeoidModel(CVT::TransformationSetC& set, const char* location, bool& useDefaults) {
    const bool given = location && location[0];
    CVT::GeoidModelC* model = set.GetGeoidModel();
    if (!model) return given ? 13 : 0;
    if (!given) {
        useDefaults = true;
        return 0;
    }
    // A length of 255 passes and 256 is refused. The limit also keeps the folder copy below inside
    // its 260 bytes with room for the terminator.
    if (std::strlen(location) > kMaxFieldFileLocation) return 13;

    uint8_t flags = 0;
    std::string ellipsoid;
    bool hasEllipsoid = false;
    // The body is used while the grid that supplied it is in scope; just the flags and the
    // ellipsoid name leave the block. A CVT::ErrorC becomes 13, whereas other exceptions pass to
    // the caller.
    try {
        CVT::GeoidC grid;
        const CVT::GeoidFileBodyC* body = grid.ReadFileBody(location);
        if (!body) return 13;
        flags = body->GetCoordTypeFlags();
        if (const CVT::EllipsoidImplC* e = body->GetImpl()->GetArea().GetEllipsoid()) {
            hasEllipsoid = true;
            char name[64];
            toNarrow(name, e->GetName(), sizeof name);
            ellipsoid = name;
        }
    } catch (const CVT::ErrorC&) {
        return 13;
    }

    // Derives the datum kind and coordinate type the file stands for. Bit 1 is tested before bit
    // 2, so it decides when both are set. Flags 9 with the ellipsoid "WGS 1984" give 0 and 3,
    // flags 1 with it give 0 and 2, flags 1 with another or no ellipsoid give 1 and 2, flags 2
    // give 1 and 3. With neither bit the file is refused.
    uint32_t datumKind = 0;
    uint32_t coordinateType = 0;
    if (flags & 1) {
        // The comparison is exact, blank included: the spelling "WGS84" used by the default set
        // would not match and would lead to datum kind 1.
        if (hasEllipsoid && ellipsoid == "WGS 1984") {
            datumKind = 0;
            coordinateType = (flags & 8) ? 3 : 2;
        } else {
            datumKind = 1;
            coordinateType = 2;
        }
    } else if (flags & 2) {
        datumKind = 1;
        coordinateType = 3;
    } else {
        return 13;
    }
    CVT::GeoidModelImplC* m = model->GetImpl();
    // Both values must agree with the model taken from the job; a file that differs in one of them
    // is refused.
    if (m->GetDatumKind() != datumKind || m->GetCoordinateType() != coordinateType) return 13;

    m->SetFileName(location);
    // The folder: up to and including the last separator.
    const std::string_view path(location);
    // Both separators count, whichever platform wrote the path. For "C:\geo\a.bin" cut is 6, so
    // the 7 characters "C:\geo\" are copied; a bare file name leaves the folder empty. The zeroed
    // array supplies the terminator.
    const size_t cut = path.find_last_of("\\/");
    char folder[260] = {};
    if (cut != std::string_view::npos) std::memcpy(folder, location, cut + 1);
    GMP::RefPtrC<GMP::CoordSysDefI> def;
    // Passing on the folder is optional: when no definition can be obtained the check still
    // succeeds, with the file name already set in the model.
    if (GMP::GetCoordSysDef(def) == 0 && def) def->SetGeoidFolder(folder);
    return 0;
}

// Follows the same four cases as checkGeoidModel with 14 as the error, but compares just the
// method, and useDefaults must likewise be initialised by the caller.
int32_t checkLgrmModel(CVT::TransformationSetC& set, const char* location, bool& useDefaults) {
    const bool given = location && location[0];
    CVT::LGRMModelC* model = set.GetLGRMModel();
    if (!model) return given ? 14 : 0;
    if (!given) {
        useDefaults = true;
        return 0;
    }
    if (std::strlen(location) > kMaxFieldFileLocation) return 14;
    uint8_t flags = 0;
    // Unlike the geoid check, this turns an exception of any type into 14.
    try {
        CVT::LgrmC grid;
        CVT::LgrmFileBodyC body;
        grid.ReadFileBody(location, body);
        flags = body.GetMethodFlags();
    } catch (...) {
        return 14;
    }
    CVT::LGRMModelImplC* m = model->GetImpl();
    const uint32_t method = m->GetMethod();
    // Methods 1 to 4 correspond to bits 0 to 3 of the file's flags: method 3 needs the bit of
    // value 4. The range test has to come first, since method 0 would make the unsigned shift
    // count wrap to a huge value.
    if (method < 1 || method > 4 || !(flags & (1u << (method - 1)))) return 14;
    m->SetFileName(location);
    return 0;
}

// Kind 1 is also what copyTransformationSet makes of stored kind 0. The flattening is that of WGS
// 84, 1 / 298.257223563, with the semi-major axis in metres.
void setDefaultTransformationSet(CVT::TransformationSetC& set) {
    const CVT::EllipsoidC wgs84(u"WGS84", 6378137.0, 0.0033528106647474805);
    set = CVT::TransformationSetC(1, &wgs84, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  u"<None>", 1, 0);
}

bool isPlainFieldFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // Both separators are refused on every platform, because the stored name may come from a
    // system that uses the other one.
    if (name.find_first_of("/\\") != std::string_view::npos) return false;
    // A string_view can carry a zero byte in its middle. Code that takes the name as a C string
    // would stop there and open a different file from the one checked.
    return name.find('\0') == std::string_view::npos;
}

}  // namespace TBX
