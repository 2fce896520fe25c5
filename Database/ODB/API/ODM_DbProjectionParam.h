// Projection parameters: DbProjectionParamC, the base of the thirteen value wrappers
// Db<K>PrjParamC, one per projection type code, generated from one table over the object
// layer's parameter classes. Fields are mapped by meaning, not by position: the wrapper's
// names are the public ones, the object layer's its own.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "ODM_DbRefAny.h"
#include "ODM_Parameters.h"

namespace ODM {

// Common face of the parameter wrappers, for callers that do not know the projection type. It sees
// the implementation only as a ProjectionParamC; DbPrjParamT narrows it to the concrete class and
// supplies Clone, which keeps this class abstract.
class DbProjectionParamC : public API::BaseC {
public:
    static constexpr const char* SOURCE = "ODM_DbProjectionParam";

    DbProjectionParamC() = default;
    explicit DbProjectionParamC(ProjectionParamC* impl) : API::BaseC(impl) {}
    // Copying is barred at this level because the concrete parameter class is unknown here.
    // DbPrjParamT copies the parameter object itself and enters through the pointer constructor
    // instead.
    DbProjectionParamC(const DbProjectionParamC&) = delete;
    DbProjectionParamC& operator=(const DbProjectionParamC&) = delete;
    ~DbProjectionParamC() override = default;

    // The projection type code of the parameter object.
    uint32_t getType() const { return GetImpl()->getKind(); }
    // A new wrapper of the same class over a copy; the caller owns it.
    virtual DbProjectionParamC* Clone() const = 0;

    ProjectionParamC* GetImpl() const {
        // The cast gives null both for a missing implementation and for one of another class, so
        // both cases raise 20003.
        auto* p = dynamic_cast<ProjectionParamC*>(impl);
        if (!p) raiseGetImplError(SOURCE, __LINE__);
        return p;
    }
};

// Self is the final wrapper class deriving from this template, Obj the object-layer class it
// wraps. Knowing Self lets Clone build, and the assignment return, the concrete type without a
// virtual call or a cast by the caller.
template <class Self, class Obj>
class DbPrjParamT : public DbProjectionParamC {
public:
    using ObjectT = Obj;
    static constexpr uint32_t CODE = Obj::CODE;

    DbPrjParamT() : DbProjectionParamC(new Obj()) {}
    explicit DbPrjParamT(Obj* impl) : DbProjectionParamC(impl) {}
    // The new wrapper gets its own parameter object, so later changes to one wrapper's fields do
    // not show in the other.
    DbPrjParamT(const DbPrjParamT& other) : DbProjectionParamC(copyOf(other)) {}

    // Copies the values into the object already held instead of replacing it, so pointers to this
    // implementation stay valid. Both sides pass the checked GetImpl before anything is written; a
    // failure leaves the target as it was.
    Self& operator=(const Self& other) {
        if (&other != this) {
            const Obj& from = *other.GetImpl();
            *GetImpl() = from;
        }
        return static_cast<Self&>(*this);
    }

    DbProjectionParamC* Clone() const override {
        // The cast is unchecked and relies on clone() of an Obj returning an Obj; GetImpl has
        // already proved the source's class.
        auto* copy = static_cast<Obj*>(GetImpl()->clone());
        return new Self(copy);
    }

    // Hides the base's GetImpl rather than overriding it. A call through DbProjectionParamC checks
    // only for some ProjectionParamC, while a call through the concrete wrapper also raises 20003
    // for a different projection's parameters.
    Obj* GetImpl() const {
        auto* p = dynamic_cast<Obj*>(impl);
        if (!p) raiseGetImplError(SOURCE, __LINE__);
        return p;
    }

private:
    // Static because it runs before the base is constructed. Copying from a wrapper without a
    // matching implementation raises 20003 here, so no empty copy comes about.
    static Obj* copyOf(const DbPrjParamT& other) {
        const Obj& from = *other.GetImpl();
        return new Obj(from);
    }
};

// The family: P(code, K, FIELDS) with FIELDS(F) listing F(type, PublicName, ObjectLayerName)
// in the public declaration order; Db<K>PrjParamC wraps <K>PrjParamC.
#define ODM_DB_PRJ_ORIGIN(F)                                                        \
    F(double, FalseEasting, FalseEasting) F(double, FalseNorthing, FalseNorthing)   \
    F(double, LatitudeOfOrigin, LatitudeOfOrigin) F(double, CentralMeridian, CentralMeridian)
// The lists nest: the four origin fields come first, then ScaleFactor and ZoneWidth, and
// visitFields reports them in that order.
#define ODM_DB_PRJ_TM(F) \
    ODM_DB_PRJ_ORIGIN(F) F(double, ScaleFactor, ScaleFactor) F(double, ZoneWidth, ZoneWidth)
#define ODM_DB_PRJ_UTM(F) F(uint16_t, ZoneNumber, ZoneNumber) F(int32_t, Hemisphere, Hemisphere)
#define ODM_DB_PRJ_LAMBERT(F) \
    ODM_DB_PRJ_ORIGIN(F) F(double, StandardParallel, StandardParallel) F(double, ScaleFactor, ScaleFactor)
#define ODM_DB_PRJ_CUSTOMIZED(F) F(int32_t, CustomizedType, CustomizedType)
// The last field shows the name mapping: getObliqueMercatorType on the wrapper calls getVariant on
// the parameter object.
#define ODM_DB_PRJ_OBLIQUE(F)                                                  \
    ODM_DB_PRJ_ORIGIN(F) F(double, Angle, Angle) F(double, ScaleFactor, ScaleFactor) \
    F(int32_t, ObliqueMercatorType, Variant)
// Spelled out rather than built on the origin list, because this type has no LatitudeOfOrigin.
#define ODM_DB_PRJ_MERCATOR(F)                                                    \
    F(double, FalseEasting, FalseEasting) F(double, FalseNorthing, FalseNorthing) \
    F(double, CentralMeridian, CentralMeridian)
#define ODM_DB_PRJ_LAMBERT2(F)                                                  \
    ODM_DB_PRJ_ORIGIN(F) F(double, FirstStandardParallel, FirstStandardParallel) \
    F(double, SecondStandardParallel, SecondStandardParallel)
#define ODM_DB_PRJ_SCALED(F) ODM_DB_PRJ_ORIGIN(F) F(double, ScaleFactor, ScaleFactor)
// The seven oblique fields followed by RectifyType, eight in all.
#define ODM_DB_PRJ_RSO(F) ODM_DB_PRJ_OBLIQUE(F) F(uint8_t, RectifyType, RectifyType)
// Param7 to Param10 are the four further values in the order the object holds them.
#define ODM_DB_PRJ_TMXX(F)                                                          \
    ODM_DB_PRJ_TM(F) F(double, Param9, FurtherValue3) F(double, Param7, FurtherValue1) \
    F(double, Param8, FurtherValue2) F(double, Param10, FurtherValue4)

// Each row needs an object-layer class <K>PrjParamC whose CODE equals the row's code, with a
// getter and setter for every object-layer name in its field list. A mismatch stops the build.
// Code 0 has no fields.
#define ODM_DB_PROJECTION_PARAMS(P)                       \
    P(0, Undefined, ODM_NO_FIELDS)                        \
    P(1, TransverseMercator, ODM_DB_PRJ_TM)               \
    P(2, Utm, ODM_DB_PRJ_UTM)                             \
    P(3, Lambert, ODM_DB_PRJ_LAMBERT)                     \
    P(4, Customized, ODM_DB_PRJ_CUSTOMIZED)               \
    P(5, ObliqueMercator, ODM_DB_PRJ_OBLIQUE)             \
    P(6, CassiniSoldner, ODM_DB_PRJ_ORIGIN)               \
    P(7, Mercator, ODM_DB_PRJ_MERCATOR)                   \
    P(8, Lambert2, ODM_DB_PRJ_LAMBERT2)                   \
    P(9, PolarStereographic, ODM_DB_PRJ_SCALED)           \
    P(10, RectifiedSkewedOrtho, ODM_DB_PRJ_RSO)           \
    P(11, DoubleStereographic, ODM_DB_PRJ_SCALED)         \
    P(12, TransverseMercatorXX, ODM_DB_PRJ_TMXX)

// Every access goes through the checked GetImpl, so a getter or setter on a wrapper without a
// matching implementation raises 20003.
#define ODM_DB_PARAM_ACCESS(T, W, O)                         \
    T get##W() const { return this->GetImpl()->get##O(); }   \
    void set##W(T v) { this->GetImpl()->set##O(v); }
// The visitor receives the public name as text: Param7 is reported as "Param7", though its
// accessors reach FurtherValue1.
#define ODM_DB_PARAM_VISIT(T, W, O) visitor(#W, &SelfT::get##W, &SelfT::set##W);

// The assignment is written out because a generated one would need the base's copy assignment,
// which is deleted; the template's operator= taking a Self does the work.
#define ODM_DB_PRJ_PARAM_CLASS(code, K, FIELDS)                                         \
    class Db##K##PrjParamC final : public DbPrjParamT<Db##K##PrjParamC, K##PrjParamC> { \
    public:                                                                            \
        using SelfT = Db##K##PrjParamC;                                                \
        using DbPrjParamT::DbPrjParamT;                                                \
        Db##K##PrjParamC() = default;                                                  \
        Db##K##PrjParamC(const Db##K##PrjParamC&) = default;                           \
        Db##K##PrjParamC& operator=(const Db##K##PrjParamC& other) {                   \
            return DbPrjParamT::operator=(other);                                      \
        }                                                                              \
        FIELDS(ODM_DB_PARAM_ACCESS)                                                    \
        /* visitor(name, getter, setter) per field, in declaration order */           \
        template <class V>                                                             \
        static void visitFields(V&& visitor) {                                         \
            (void)visitor;                                                             \
            FIELDS(ODM_DB_PARAM_VISIT)                                                 \
        }                                                                              \
    };                                                                                 \
    static_assert(Db##K##PrjParamC::CODE == code);
// Row 2, for example, yields DbUtmPrjParamC over UtmPrjParamC with accessors for ZoneNumber and
// Hemisphere, and asserts that its CODE is 2.
ODM_DB_PROJECTION_PARAMS(ODM_DB_PRJ_PARAM_CLASS)
#undef ODM_DB_PRJ_PARAM_CLASS

}  // namespace ODM
