// Parameter wrappers: DbProjectionParamC with the thirteen Db<K>PrjParamC (one per projection
// type code) and DbTransformationParamC with the seven Db<K>TrfParamC (one per transformation
// kind), each family generated from one table over the object layer's parameter classes.
// Fields are mapped by meaning, not by position: the wrapper's names are the public ones, the
// object layer's its own, and each value is converted to the public type (a 16-bit Param1 of
// a 32-bit field gives its low 16 bits and is widened back).
#pragma once

#include <cstdint>
#include <type_traits>

#include "Bss_Hal/API_Base.h"
#include "ODM_DbRefAny.h"
#include "ODM_DbRefs.h"
#include "ODM_Parameters.h"
#include "ODM_Transformations.h"

namespace ODM {

// The base of one family: getType, the pure Clone and GetImpl (source Family::SOURCE).
template <class Family, class ImplBase>
class DbParamFamilyT : public API::BaseC {
public:
    using ImplBaseT = ImplBase;

    DbParamFamilyT() = default;
    explicit DbParamFamilyT(ImplBase* impl) : API::BaseC(impl) {}
    // Copying is blocked at this level because the base does not know which parameter class it
    // holds; DbParamT adds copying that allocates the matching one.
    DbParamFamilyT(const DbParamFamilyT&) = delete;
    DbParamFamilyT& operator=(const DbParamFamilyT&) = delete;
    ~DbParamFamilyT() override = default;

    // The type (kind) code of the parameter object.
    uint32_t getType() const { return GetImpl()->getKind(); }
    // A new wrapper of the same class over a copy; the caller owns it.
    virtual Family* Clone() const = 0;

    // Gives the implementation as the family's base class, which is enough for getType. DbParamT
    // hides this with a version that checks for the concrete class.
    ImplBase* GetImpl() const {
        return checkedImpl<ImplBase>(impl, Family::SOURCE, __LINE__);
    }
};

// The class passes itself as Family, so the base can return it from Clone and read its SOURCE. It
// stays abstract because Clone is still pure; the concrete classes come from the table further
// down.
class DbProjectionParamC : public DbParamFamilyT<DbProjectionParamC, ProjectionParamC> {
public:
    // Errors from the concrete projection wrappers carry this name too, since DbParamT checks
    // against Family::SOURCE.
    static constexpr const char* SOURCE = "ODM_DbProjectionParam";
    using DbParamFamilyT::DbParamFamilyT;
};

// DbTransformationC::getTransformationParam returns a pointer to this base, so its callers tell
// the concrete class by getType or a cast.
class DbTransformationParamC : public DbParamFamilyT<DbTransformationParamC, TransformationParamC> {
public:
    static constexpr const char* SOURCE = "ODM_DbTransformationParam";
    using DbParamFamilyT::DbParamFamilyT;
};

// One parameter class Self over object-layer class Obj in its family.
template <class Self, class Obj, class Family>
class DbParamT : public Family {
public:
    using ObjectT = Obj;
    // Taken from the object-layer class, not from the table. The static_assert after each
    // generated class compares the two, so a row with a wrong code fails to compile.
    static constexpr uint32_t CODE = Obj::CODE;

    DbParamT() : Family(new Obj()) {}
    // Wraps the object without copying it: the getters and setters then act on that very object.
    explicit DbParamT(Obj* impl) : Family(impl) {}
    // Allocates a second Obj, so changing the copy leaves the other's parameters alone.
    DbParamT(const DbParamT& other) : Family(copyOf(other)) {}

    // Takes Self, not the family, so assigning a Utm wrapper to a Lambert one does not compile.
    // The values go into the Obj already held; the implementation pointer is not replaced, so a
    // transformation or projection holding that object sees the new values.
    Self& operator=(const Self& other) {
        if (&other != this) {
            const Obj& from = *other.GetImpl();
            *GetImpl() = from;
        }
        return static_cast<Self&>(*this);
    }

    // Returns Family* because Self is still incomplete while this base is instantiated and so
    // cannot serve as a covariant return type. It allows copying through a family pointer without
    // knowing the concrete class.
    Family* Clone() const override {
        // The static_cast checks nothing: it relies on the object layer's clone returning the same
        // class it was called on.
        auto* copy = static_cast<Obj*>(GetImpl()->clone());
        return new Self(copy);
    }

    // The generated getters and setters reach their fields through this version, as the family's
    // base class does not offer them. Writing this->impl is necessary because Family is a
    // dependent base, where an unqualified name would not be found.
    Obj* GetImpl() const {
        return checkedImpl<Obj>(this->impl, Family::SOURCE, __LINE__);
    }

private:
    // Static because it runs while the base is being initialised, before this object exists. The
    // checked access comes before new, so a failure allocates nothing.
    static Obj* copyOf(const DbParamT& other) {
        const Obj& from = *other.GetImpl();
        return new Obj(from);
    }
};

// The family: P(code, K, FIELDS) with FIELDS(F) listing F(type, PublicName, ObjectLayerName)
// in the public declaration order; Db<K>PrjParamC wraps <K>PrjParamC.
#define ODM_DB_PRJ_ORIGIN(F)                                                        \
    F(double, FalseEasting, FalseEasting) F(double, FalseNorthing, FalseNorthing)   \
    F(double, LatitudeOfOrigin, LatitudeOfOrigin) F(double, CentralMeridian, CentralMeridian)
// Lists nest by expanding another list with the same F: the four origin fields come first, then
// these two, which makes six accessor pairs in that order.
#define ODM_DB_PRJ_TM(F) \
    ODM_DB_PRJ_ORIGIN(F) F(double, ScaleFactor, ScaleFactor) F(double, ZoneWidth, ZoneWidth)
// Without the origin fields, since in UTM the zone and hemisphere already fix the origin and the
// scale.
#define ODM_DB_PRJ_UTM(F) F(uint16_t, ZoneNumber, ZoneNumber) F(int32_t, Hemisphere, Hemisphere)
#define ODM_DB_PRJ_LAMBERT(F) \
    ODM_DB_PRJ_ORIGIN(F) F(double, StandardParallel, StandardParallel) F(double, ScaleFactor, ScaleFactor)
#define ODM_DB_PRJ_CUSTOMIZED(F) F(int32_t, CustomizedType, CustomizedType)
// The last field has different names on the two sides: getObliqueMercatorType calls getVariant on
// the object.
#define ODM_DB_PRJ_OBLIQUE(F)                                                  \
    ODM_DB_PRJ_ORIGIN(F) F(double, Angle, Angle) F(double, ScaleFactor, ScaleFactor) \
    F(int32_t, ObliqueMercatorType, Variant)
// Has no LatitudeOfOrigin, so the origin list cannot be reused and its other three fields are
// spelled out.
#define ODM_DB_PRJ_MERCATOR(F)                                                    \
    F(double, FalseEasting, FalseEasting) F(double, FalseNorthing, FalseNorthing) \
    F(double, CentralMeridian, CentralMeridian)
// Two standard parallels and no ScaleFactor, unlike ODM_DB_PRJ_LAMBERT with one parallel and a
// scale.
#define ODM_DB_PRJ_LAMBERT2(F)                                                  \
    ODM_DB_PRJ_ORIGIN(F) F(double, FirstStandardParallel, FirstStandardParallel) \
    F(double, SecondStandardParallel, SecondStandardParallel)
// Shared by codes 9 and 11, so a field added here appears in both stereographic wrappers.
#define ODM_DB_PRJ_SCALED(F) ODM_DB_PRJ_ORIGIN(F) F(double, ScaleFactor, ScaleFactor)
// Eight fields: the four of the origin, three from the oblique list and RectifyType.
#define ODM_DB_PRJ_RSO(F) ODM_DB_PRJ_OBLIQUE(F) F(uint8_t, RectifyType, RectifyType)
// Param7 to Param10 are the four further values in the order the object holds them.
#define ODM_DB_PRJ_TMXX(F)                                                          \
    ODM_DB_PRJ_TM(F) F(double, Param9, FurtherValue3) F(double, Param7, FurtherValue1) \
    F(double, Param8, FurtherValue2) F(double, Param10, FurtherValue4)

// Each row gives the code, the name stem, the field list and additional members. A new type needs
// a row here, a field list and an object-layer class <K>PrjParamC with the same CODE. Rows may
// name macros defined further down, because nothing is expanded until the table is used.
#define ODM_DB_PROJECTION_PARAMS(P)                                   \
    P(0, Undefined, ODM_NO_FIELDS, ODM_DB_NO_PARAM_EXTRA)             \
    P(1, TransverseMercator, ODM_DB_PRJ_TM, ODM_DB_NO_PARAM_EXTRA)    \
    P(2, Utm, ODM_DB_PRJ_UTM, ODM_DB_NO_PARAM_EXTRA)                  \
    P(3, Lambert, ODM_DB_PRJ_LAMBERT, ODM_DB_NO_PARAM_EXTRA)          \
    P(4, Customized, ODM_DB_PRJ_CUSTOMIZED, ODM_DB_NO_PARAM_EXTRA)    \
    P(5, ObliqueMercator, ODM_DB_PRJ_OBLIQUE, ODM_DB_NO_PARAM_EXTRA)  \
    P(6, CassiniSoldner, ODM_DB_PRJ_ORIGIN, ODM_DB_NO_PARAM_EXTRA)    \
    P(7, Mercator, ODM_DB_PRJ_MERCATOR, ODM_DB_NO_PARAM_EXTRA)        \
    P(8, Lambert2, ODM_DB_PRJ_LAMBERT2, ODM_DB_NO_PARAM_EXTRA)        \
    P(9, PolarStereographic, ODM_DB_PRJ_SCALED, ODM_DB_NO_PARAM_EXTRA) \
    P(10, RectifiedSkewedOrtho, ODM_DB_PRJ_RSO, ODM_DB_NO_PARAM_EXTRA) \
    P(11, DoubleStereographic, ODM_DB_PRJ_SCALED, ODM_DB_NO_PARAM_EXTRA) \
    P(12, TransverseMercatorXX, ODM_DB_PRJ_TMXX, ODM_DB_NO_PARAM_EXTRA)

// Transformation parameters (public order; Helmert rotation before translation here, the
// object layer holds translation first: mapped by name).
#define ODM_DB_TRF_HELMERT3D(F)                                                             \
    F(uint16_t, Param1, FirstSetting) F(int32_t, Param2, SecondSetting)                     \
    F(double, RotationCenterX, RotationCentreX) F(double, RotationCenterY, RotationCentreY) \
    F(double, RotationCenterZ, RotationCentreZ) F(double, RotationX, RotationX)             \
    F(double, RotationY, RotationY) F(double, RotationZ, RotationZ)                         \
    F(double, TranslationX, TranslationX) F(double, TranslationY, TranslationY)             \
    F(double, TranslationZ, TranslationZ) F(double, ScaleFactor, Scale)                     \
    F(int32_t, NoRotationCenter, WithoutCentre)
// One setting only, so there is no Param2 as in the 3D list. NoRotationCenter takes WithoutCentre
// as it stands, without negation.
#define ODM_DB_TRF_HELMERT2D(F)                                                             \
    F(uint16_t, Param1, FirstSetting) F(double, RotationCenterX, RotationCentreX)           \
    F(double, RotationCenterY, RotationCentreY) F(double, RotationAngle, Rotation)          \
    F(double, TranslationX, TranslationX) F(double, TranslationY, TranslationY)             \
    F(double, ScaleFactor, Scale) F(int32_t, NoRotationCenter, WithoutCentre)
// The object layer stores one row per target coordinate with the constant first: A0, A1, A2 and
// B0, B1, B2. So TranslationY is B0, and setA21(0.5) ends up as setB1(0.5).
#define ODM_DB_TRF_AFFINE2D(F)                                                               \
    F(double, OriginX, CentreX) F(double, OriginY, CentreY) F(double, TranslationX, A0)      \
    F(double, A11, A1) F(double, A12, A2) F(double, TranslationY, B0) F(double, A21, B1)     \
    F(double, A22, B2)
// The centre is called OriginX and OriginY in public, as in the 2D affine list, while the Helmert
// lists speak of a rotation centre.
#define ODM_DB_TRF_APPROX1D(F)                                                               \
    F(uint16_t, Param1, FirstSetting) F(int32_t, Param2, SecondSetting)                      \
    F(double, OriginX, CentreX) F(double, OriginY, CentreY) F(double, SlopeX, SlopeX)        \
    F(double, SlopeY, SlopeY) F(double, HeightShift, HeightOffset)
// Param1 is the full 32-bit Setting here, not the 16-bit FirstSetting of the Helmert lists. The
// two transformation references need wrapping instead of a cast, so they come as extra members and
// visitFields does not report them.
#define ODM_DB_TRF_HYBRID3D(F) F(int32_t, Param1, Setting)
// The object layer only numbers these values, and the pairing here gives them their public
// meaning: getA31 returns Value8, for example. Swapping two of the doubles would still compile and
// silently exchange them.
#define ODM_DB_TRF_AFFINECOL3D(F)                                                            \
    F(int32_t, Param1, Setting) F(double, TranslationX, Value1) F(double, TranslationY, Value2) \
    F(double, TranslationZ, Value3) F(double, A11, Value4) F(double, A12, Value5)            \
    F(double, A21, Value6) F(double, A22, Value7) F(double, A31, Value8)                     \
    F(double, A32, Value9) F(double, OriginLatitude, Value10)                                \
    F(double, OriginLongitude, Value11) F(double, PositionSignal, Value12)                   \
    F(double, HeightSignal, Value13) F(double, CorrelationLength, Value14)                   \
    F(int32_t, ObservationCount, FurtherInteger1)                                            \
    F(int32_t, PositionObservationCount, FurtherInteger2)

// The hybrid's two transformations: copies of its references, set without a database test
// (the transformation tests them when it takes the parameters).
#define ODM_DB_TRF_HYBRID_EXTRA                                                    \
    DbTransformationRefC getTransformation1() const {                             \
        return DbTransformationRefC(new d_RefC<TransformationC>(GetImpl()->getTransformation1())); \
    }                                                                              \
    DbTransformationRefC getTransformation2() const {                             \
        return DbTransformationRefC(new d_RefC<TransformationC>(GetImpl()->getTransformation2())); \
    }                                                                              \
    void setTransformation1(const DbTransformationRefC& ref) {                    \
        GetImpl()->setTransformation1(*ref.DbRefAnyC::GetImpl());                  \
    }                                                                              \
    void setTransformation2(const DbTransformationRefC& ref) {                    \
        GetImpl()->setTransformation2(*ref.DbRefAnyC::GetImpl());                  \
    }

// Same row layout as the projection table, with object-layer classes named <K>TrfParamC. Hybrid3d
// is the one row that brings members of its own.
#define ODM_DB_TRANSFORMATION_PARAMS(P)                                \
    P(0, Undefined, ODM_NO_FIELDS, ODM_DB_NO_PARAM_EXTRA)              \
    P(1, Helmert3d, ODM_DB_TRF_HELMERT3D, ODM_DB_NO_PARAM_EXTRA)       \
    P(2, Helmert2d, ODM_DB_TRF_HELMERT2D, ODM_DB_NO_PARAM_EXTRA)       \
    P(3, Affine2d, ODM_DB_TRF_AFFINE2D, ODM_DB_NO_PARAM_EXTRA)         \
    P(4, Approx1d, ODM_DB_TRF_APPROX1D, ODM_DB_NO_PARAM_EXTRA)         \
    P(5, Hybrid3d, ODM_DB_TRF_HYBRID3D, ODM_DB_TRF_HYBRID_EXTRA)       \
    P(6, AffineCol3d, ODM_DB_TRF_AFFINECOL3D, ODM_DB_NO_PARAM_EXTRA)

#define ODM_DB_NO_PARAM_EXTRA
// T is the public type, and StoredT is whatever the object layer's getter returns, stripped of
// reference and const so it can be a cast target. For a 16-bit T over a 32-bit field, a stored
// 65537 reads as 1; writing that 1 back stores 1, so the upper half is lost.
#define ODM_DB_PARAM_ACCESS(T, W, O)                                                 \
    T get##W() const { return static_cast<T>(this->GetImpl()->get##O()); }           \
    void set##W(T v) {                                                               \
        using StoredT = std::remove_cvref_t<decltype(this->GetImpl()->get##O())>;    \
        this->GetImpl()->set##O(static_cast<StoredT>(v));                            \
    }
// Passes member function pointers, not values, so a visitor can describe the fields without an
// instance. #W yields the public name, such as "ZoneNumber".
#define ODM_DB_PARAM_VISIT(T, W, O) visitor(#W, &SelfT::get##W, &SelfT::set##W);

// Generates one concrete wrapper. The using line inherits the constructor from Obj*, but default
// and copy constructors are not inherited and are declared. Assignment has to be written out: the
// family base deletes its own, so a defaulted one would be deleted too. The cast of visitor to
// void keeps a class with no fields free of an unused-parameter warning.
#define ODM_DB_PARAM_CLASS(Family, Suffix, code, K, FIELDS, EXTRA)                       \
    class Db##K##Suffix final : public DbParamT<Db##K##Suffix, K##Suffix, Family> {          \
    public:                                                                                 \
        using SelfT = Db##K##Suffix;                                                        \
        using DbParamT::DbParamT;                                                           \
        Db##K##Suffix() = default;                                                          \
        Db##K##Suffix(const Db##K##Suffix&) = default;                                      \
        Db##K##Suffix& operator=(const Db##K##Suffix& other) { return DbParamT::operator=(other); } \
        FIELDS(ODM_DB_PARAM_ACCESS)                                                         \
        EXTRA                                                                               \
        /* visitor(name, getter, setter) per field, in declaration order */                \
        template <class V>                                                                  \
        static void visitFields(V&& visitor) {                                              \
            (void)visitor;                                                                  \
            FIELDS(ODM_DB_PARAM_VISIT)                                                      \
        }                                                                                   \
    };                                                                                      \
    static_assert(Db##K##Suffix::CODE == code);
// Fixes the family and suffix, so P(2, Utm, ...) becomes DbUtmPrjParamC over UtmPrjParamC.
#define ODM_DB_PRJ_PARAM_CLASS(code, K, FIELDS, EXTRA) \
    ODM_DB_PARAM_CLASS(DbProjectionParamC, PrjParamC, code, K, FIELDS, EXTRA)
// Both tables have an Undefined row; the different suffix keeps DbUndefinedTrfParamC apart from
// DbUndefinedPrjParamC.
#define ODM_DB_TRF_PARAM_CLASS(code, K, FIELDS, EXTRA) \
    ODM_DB_PARAM_CLASS(DbTransformationParamC, TrfParamC, code, K, FIELDS, EXTRA)
// The classes come into being here, so the field lists and helper macros must be defined by this
// point. The class macros are dropped afterwards, while the tables stay defined and can be
// expanded again with another P.
ODM_DB_PROJECTION_PARAMS(ODM_DB_PRJ_PARAM_CLASS)
ODM_DB_TRANSFORMATION_PARAMS(ODM_DB_TRF_PARAM_CLASS)
#undef ODM_DB_PRJ_PARAM_CLASS
#undef ODM_DB_TRF_PARAM_CLASS

}  // namespace ODM
