// Projection and transformation parameters: two families of small value classes, one class
// per projection type or transformation kind, each generated from one row of its family's
// table (code, class, fields in order with their defaults). The code is set by the
// constructor only. Every class has a getter and a setter per field (they touch nothing
// else), clone and the wrapper getter; the object layer checks no value.
//
// OwnedPartC holds one parameter object of a family for an entity: never null after
// construction (null gives the family's undefined class), copied by clone, the clone made
// before the old object is deleted, so passing the held object keeps an equal copy.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "ODM_Entity.h"
#include "ODM_WrapperFactory.h"
#include "ODM_d_Ref.h"

namespace ODM {

// ---------------------------------------------------------------------------------------
// Family bases

class ProjectionParamC : public API::ImplObjectC {
public:
    // OwnedPartC deletes its part through this base pointer, so destruction must stay virtual for
    // the fields of the generated class to be destroyed with it.
    ~ProjectionParamC() override = default;
    // Gives a new heap object of the same dynamic class, which the caller owns and must delete.
    virtual ProjectionParamC* clone() const = 0;                     // slot 2
    // An override has to compare the kind before it casts o to its own class, since o may be any
    // class of the family.
    virtual bool isEqual(const ProjectionParamC& o) const = 0;       // code and every field
    uint32_t getKind() const { return m_PrjKind; }

protected:
    // Protected, so a kind can come only from a derived class; the generated constructors pass the
    // code of their table row.
    explicit ProjectionParamC(uint32_t kind) : m_PrjKind(kind) {}
    // The ImplObjectC base is built afresh instead of being copied, so a clone takes over the kind
    // and the fields but none of the state its source keeps in that base.
    ProjectionParamC(const ProjectionParamC& o) : API::ImplObjectC(), m_PrjKind(o.m_PrjKind) {}
    // The defaulted assignment of a generated class calls this first and then copies its fields.
    // Both sides are of the same class there, so their kinds already agree, and the ImplObjectC
    // part of the target is left as it was.
    ProjectionParamC& operator=(const ProjectionParamC&) { return *this; }  // the kind stays

private:
    // Matches CODE of the object's dynamic class. isEqual relies on that match for its
    // static_cast, so two classes of the family must not share a code.
    uint32_t m_PrjKind;
};

// Follows the same contract as ProjectionParamC but is a separate base, because the codes of the
// two families overlap: 1 is TransverseMercatorPrjParamC there and Helmert3dTrfParamC here. A kind
// has a meaning only together with its family.
class TransformationParamC : public API::ImplObjectC {
public:
    ~TransformationParamC() override = default;
    virtual TransformationParamC* clone() const = 0;                 // slot 2
    // Undefined parameters have no fields, so two of them are equal as soon as both kinds are 0.
    virtual bool isEqual(const TransformationParamC& o) const = 0;
    uint32_t getKind() const { return m_ulKind; }

protected:
    explicit TransformationParamC(uint32_t kind) : m_ulKind(kind) {}
    // As in the projection family, only the kind is taken from o; the ImplObjectC base starts new.
    TransformationParamC(const TransformationParamC& o) : API::ImplObjectC(), m_ulKind(o.m_ulKind) {}
    TransformationParamC& operator=(const TransformationParamC&) { return *this; }

private:
    uint32_t m_ulKind;
};

// ---------------------------------------------------------------------------------------
// Generator: PARAM(code, class, FIELDS, EXTRA) with FIELDS(F) listing F(type, Name, default)

#define ODM_PARAM_FIELD(type, name, def) type m_##name = def;
// The getter returns a copy, also for the d_RefC fields, so changing the result leaves the object
// alone. Both signatures follow one pattern for every field type, which lets visitFields pass them
// on as member pointers.
#define ODM_PARAM_ACCESS(type, name, def)           \
    type get##name() const { return m_##name; }     \
    void set##name(const type& v) { m_##name = v; }
// Expands inside isEqual, where o is the other object after the cast; the first field that differs
// ends the comparison.
#define ODM_PARAM_EQUAL(type, name, def) \
    if (!::ODM::attributeEqual(m_##name, o.m_##name)) return false;
// The field's name reaches the visitor as a string: ZoneWidth gives "ZoneWidth",
// &SelfT::getZoneWidth and &SelfT::setZoneWidth. Renaming a field therefore also changes the text
// that visitors see.
#define ODM_PARAM_VISIT(type, name, def) visitor(#name, &SelfT::get##name, &SelfT::set##name);
// Expands to nothing for each of the four uses of a field list, which leaves isEqual with the kind
// test alone and visitFields with no call.
#define ODM_NO_FIELDS(F)
#define ODM_NO_EXTRA(cls)

// FIELDS is expanded four times, for comparison, visiting, access and storage, so a field added to
// a list is handled in all of them, and in clone through the defaulted copy constructor. The kind
// test must stay ahead of the static_cast. The two void casts keep classes without fields free of
// unused-name warnings. The comment within the body has to be of the block kind, because a line
// comment would swallow the rest of the joined lines.
#define ODM_PARAM_CLASS(Base, wrapId, code, cls, FIELDS, EXTRA)                          \
    class cls : public Base {                                                            \
    public:                                                                              \
        using SelfT = cls;                                                               \
        static constexpr uint32_t CODE = code;                                           \
        cls() : Base(code) {}                                                            \
        cls(const cls&) = default;                                                       \
        cls& operator=(const cls&) = default;                                            \
        EXTRA(cls)                                                                       \
        Base* clone() const override { return new cls(*this); }                          \
        API::BaseC* GetApiObject() override {                                            \
            return getOrCreateWrapper(this, WrapperKindT::CORE, wrapId(code));           \
        }                                                                                \
        bool isEqual(const Base& other) const override {                                 \
            if (other.getKind() != code) return false;                                   \
            const cls& o = static_cast<const cls&>(other);                               \
            (void)o;                                                                     \
            FIELDS(ODM_PARAM_EQUAL)                                                      \
            return true;                                                                 \
        }                                                                                \
        /* visitor(name, getter, setter) per field, in field order */                   \
        template <class V>                                                               \
        static void visitFields(V&& visitor) {                                           \
            (void)visitor;                                                               \
            FIELDS(ODM_PARAM_VISIT)                                                      \
        }                                                                                \
        FIELDS(ODM_PARAM_ACCESS)                                                         \
                                                                                         \
    private:                                                                             \
        FIELDS(ODM_PARAM_FIELD)                                                          \
    };

// ---------------------------------------------------------------------------------------
// Projection parameters (lengths in metres, angles in radians)

#define ODM_PRJ_ORIGIN_FIELDS(F)                                      \
    F(double, FalseEasting, 0.0) F(double, FalseNorthing, 0.0)        \
    F(double, LatitudeOfOrigin, 0.0) F(double, CentralMeridian, 0.0)
// The origin fields come first in the lists built on them, so visitFields here gives FalseEasting,
// FalseNorthing, LatitudeOfOrigin, CentralMeridian, ScaleFactor, ZoneWidth. ScaleFactor starts at
// 0.0, not 1.0, until a setter is called.
#define ODM_PRJ_TM_FIELDS(F) ODM_PRJ_ORIGIN_FIELDS(F) F(double, ScaleFactor, 0.0) F(double, ZoneWidth, 0.0)
// Has no origin or scale fields; an object of this class carries just the two integers.
#define ODM_PRJ_UTM_FIELDS(F) F(uint16_t, ZoneNumber, 0) F(int32_t, Hemisphere, 0)
#define ODM_PRJ_LAMBERT_FIELDS(F) \
    ODM_PRJ_ORIGIN_FIELDS(F) F(double, StandardParallel, 0.0) F(double, ScaleFactor, 0.0)
#define ODM_PRJ_CUSTOMIZED_FIELDS(F) F(int32_t, CustomizedType, 0)
// Also the beginning of ODM_PRJ_RSO_FIELDS, so a change here reaches codes 5 and 10.
#define ODM_PRJ_OBLIQUE_FIELDS(F) \
    ODM_PRJ_ORIGIN_FIELDS(F) F(double, Angle, 0.0) F(double, ScaleFactor, 0.0) F(int32_t, Variant, 0)
// Spelled out instead of using the origin list, because this class has no LatitudeOfOrigin.
#define ODM_PRJ_MERCATOR_FIELDS(F) \
    F(double, FalseEasting, 0.0) F(double, FalseNorthing, 0.0) F(double, CentralMeridian, 0.0)
#define ODM_PRJ_LAMBERT2_FIELDS(F) \
    ODM_PRJ_ORIGIN_FIELDS(F) F(double, FirstStandardParallel, 0.0) F(double, SecondStandardParallel, 0.0)
// Shared by codes 9 and 11. Objects of those two classes with equal values still compare unequal,
// as their kinds differ.
#define ODM_PRJ_SCALED_FIELDS(F) ODM_PRJ_ORIGIN_FIELDS(F) F(double, ScaleFactor, 0.0)
// The seven oblique fields plus RectifyType, the one projection field whose default is not zero.
#define ODM_PRJ_RSO_FIELDS(F) ODM_PRJ_OBLIQUE_FIELDS(F) F(uint8_t, RectifyType, 1)
// Extends the six fields of ODM_PRJ_TM_FIELDS to ten, so a change to that list changes codes 1 and
// 12 together.
#define ODM_PRJ_TMXX_FIELDS(F)                                              \
    ODM_PRJ_TM_FIELDS(F) F(double, FurtherValue1, 0.0) F(double, FurtherValue2, 0.0) \
    F(double, FurtherValue3, 0.0) F(double, FurtherValue4, 0.0)

// The national-grid selector is given to the constructor.
#define ODM_PRJ_CUSTOMIZED_EXTRA(cls) \
    explicit cls(int32_t customizedType) : cls() { m_CustomizedType = customizedType; }

// The first column becomes CODE, the value of getKind and the argument of the wrapper id function,
// so renumbering a row changes all three. Only row 4 uses the EXTRA column, for its additional
// constructor.
#define ODM_PROJECTION_PARAMS(P)                                                         \
    P(0, UndefinedPrjParamC, ODM_NO_FIELDS, ODM_NO_EXTRA)                                \
    P(1, TransverseMercatorPrjParamC, ODM_PRJ_TM_FIELDS, ODM_NO_EXTRA)                   \
    P(2, UtmPrjParamC, ODM_PRJ_UTM_FIELDS, ODM_NO_EXTRA)                                 \
    P(3, LambertPrjParamC, ODM_PRJ_LAMBERT_FIELDS, ODM_NO_EXTRA)                         \
    P(4, CustomizedPrjParamC, ODM_PRJ_CUSTOMIZED_FIELDS, ODM_PRJ_CUSTOMIZED_EXTRA)       \
    P(5, ObliqueMercatorPrjParamC, ODM_PRJ_OBLIQUE_FIELDS, ODM_NO_EXTRA)                 \
    P(6, CassiniSoldnerPrjParamC, ODM_PRJ_ORIGIN_FIELDS, ODM_NO_EXTRA)                   \
    P(7, MercatorPrjParamC, ODM_PRJ_MERCATOR_FIELDS, ODM_NO_EXTRA)                       \
    P(8, Lambert2PrjParamC, ODM_PRJ_LAMBERT2_FIELDS, ODM_NO_EXTRA)                       \
    P(9, PolarStereographicPrjParamC, ODM_PRJ_SCALED_FIELDS, ODM_NO_EXTRA)               \
    P(10, RectifiedSkewedOrthoPrjParamC, ODM_PRJ_RSO_FIELDS, ODM_NO_EXTRA)               \
    P(11, DoubleStereographicPrjParamC, ODM_PRJ_SCALED_FIELDS, ODM_NO_EXTRA)             \
    P(12, TransverseMercatorXXPrjParamC, ODM_PRJ_TMXX_FIELDS, ODM_NO_EXTRA)

// Binds the family's base and wrapper id function, leaving the four columns of a table row as
// arguments.
#define ODM_PRJ_PARAM_CLASS(code, cls, FIELDS, EXTRA) \
    ODM_PARAM_CLASS(ProjectionParamC, prjParamWrapperId, code, cls, FIELDS, EXTRA)
// Defines the thirteen classes, codes 0 to 12, in table order.
ODM_PROJECTION_PARAMS(ODM_PRJ_PARAM_CLASS)
#undef ODM_PRJ_PARAM_CLASS

// ---------------------------------------------------------------------------------------
// Transformation parameters

#define ODM_TRF_HELMERT3D_FIELDS(F)                                                       \
    F(int16_t, FirstSetting, 0) F(uint32_t, SecondSetting, 1)                             \
    F(double, RotationCentreX, 0.0) F(double, RotationCentreY, 0.0) F(double, RotationCentreZ, 0.0) \
    F(double, TranslationX, 0.0) F(double, TranslationY, 0.0) F(double, TranslationZ, 0.0) \
    F(double, RotationX, 0.0) F(double, RotationY, 0.0) F(double, RotationZ, 0.0)         \
    F(double, Scale, 0.0) F(uint32_t, WithoutCentre, 0)
#define ODM_TRF_HELMERT2D_FIELDS(F)                                                       \
    F(int16_t, FirstSetting, 0) F(double, RotationCentreX, 0.0) F(double, RotationCentreY, 0.0) \
    F(double, TranslationX, 0.0) F(double, TranslationY, 0.0) F(double, Rotation, 0.0)    \
    F(double, Scale, 0.0) F(uint32_t, WithoutCentre, 0)
#define ODM_TRF_AFFINE2D_FIELDS(F)                                                        \
    F(double, CentreX, 0.0) F(double, CentreY, 0.0) F(double, A0, 0.0) F(double, A1, 0.0)  \
    F(double, A2, 0.0) F(double, B0, 0.0) F(double, B1, 0.0) F(double, B2, 0.0)
#define ODM_TRF_APPROX1D_FIELDS(F)                                                        \
    F(int16_t, FirstSetting, 0) F(uint32_t, SecondSetting, 2) F(double, CentreX, 0.0)     \
    F(double, CentreY, 0.0) F(double, SlopeX, 0.0) F(double, SlopeY, 0.0)                 \
    F(double, HeightOffset, 0.0)
#define ODM_TRF_HYBRID3D_FIELDS(F)                                                        \
    F(d_RefC<TransformationC>, Transformation1, {}) F(d_RefC<TransformationC>, Transformation2, {}) \
    F(uint32_t, Setting, 2)
#define ODM_TRF_AFFINECOL3D_FIELDS(F)                                                     \
    F(uint32_t, Setting, 2) F(double, Value1, 0.0) F(double, Value2, 0.0)                 \
    F(double, Value3, 0.0) F(double, Value4, 0.0) F(double, Value5, 0.0)                  \
    F(double, Value6, 0.0) F(double, Value7, 0.0) F(double, Value8, 0.0)                  \
    F(double, Value9, 0.0) F(double, Value10, 0.0) F(double, Value11, 0.0)                \
    F(double, Value12, 0.0) F(double, Value13, 0.0) F(double, Value14, 0.0)               \
    F(uint32_t, FurtherInteger1, 0) F(uint32_t, FurtherInteger2, 0)

#define ODM_TRANSFORMATION_PARAMS(P)                                          \
    P(0, UndefinedTrfParamC, ODM_NO_FIELDS, ODM_NO_EXTRA)                     \
    P(1, Helmert3dTrfParamC, ODM_TRF_HELMERT3D_FIELDS, ODM_NO_EXTRA)          \
    P(2, Helmert2dTrfParamC, ODM_TRF_HELMERT2D_FIELDS, ODM_NO_EXTRA)          \
    P(3, Affine2dTrfParamC, ODM_TRF_AFFINE2D_FIELDS, ODM_NO_EXTRA)            \
    P(4, Approx1dTrfParamC, ODM_TRF_APPROX1D_FIELDS, ODM_NO_EXTRA)            \
    P(5, Hybrid3dTrfParamC, ODM_TRF_HYBRID3D_FIELDS, ODM_NO_EXTRA)            \
    P(6, AffineCol3dTrfParamC, ODM_TRF_AFFINECOL3D_FIELDS, ODM_NO_EXTRA)

#define ODM_TRF_PARAM_CLASS(code, cls, FIELDS, EXTRA) \
    ODM_PARAM_CLASS(TransformationParamC, trfParamWrapperId, code, cls, FIELDS, EXTRA)
ODM_TRANSFORMATION_PARAMS(ODM_TRF_PARAM_CLASS)
#undef ODM_TRF_PARAM_CLASS

// ---------------------------------------------------------------------------------------
// An entity's owned parameter object

template <class Base, class Undefined>
class OwnedPartC {
public:
    // Starts with a real object of kind 0, so callers of get() can read a kind without a null
    // test.
    OwnedPartC() : m_poPart(new Undefined()) {}
    // A deep copy: the two holders never share a part. A source that was released gives a new
    // Undefined object here, not null.
    OwnedPartC(const OwnedPartC& o) : m_poPart(copyOf(o.m_poPart)) {}
    // Self-assignment needs no test, because replace finishes the clone before it deletes
    // anything.
    OwnedPartC& operator=(const OwnedPartC& o) {
        replace(o.m_poPart);
        return *this;
    }
    // Harmless after an earlier release(), since deleting null does nothing.
    ~OwnedPartC() { release(); }

    // The holder keeps ownership. The pointer is good until the next replace, assignment or
    // release, and is null after release().
    Base* get() const { return m_poPart; }
    // Holds a clone of the part (the undefined class for null), then deletes the old one.
    void replace(const Base* part) {
        // If the allocation throws here, m_poPart has not been touched and the holder keeps its
        // old part.
        Base* copy = copyOf(part);
        // From here on part may dangle, as it can be the very object being deleted; only copy is
        // used afterwards.
        delete m_poPart;
        m_poPart = copy;
    }
    // Leaves the holder empty but usable: a later replace deletes null and installs a new part.
    void release() {
        delete m_poPart;
        m_poPart = nullptr;
    }
    // Compares by value. Two released holders are equal, while a released one differs from one
    // that holds an Undefined object.
    bool operator==(const OwnedPartC& o) const {
        // Reached with at least one null pointer, so the pointer comparison is true only when both
        // are null.
        if (!m_poPart || !o.m_poPart) return m_poPart == o.m_poPart;
        return m_poPart->isEqual(*o.m_poPart);
    }

private:
    // Never gives null, so a part can be missing only after release().
    static Base* copyOf(const Base* part) {
        if (!part) return new Undefined();
        // The virtual call keeps the dynamic class; copying through Base would lose the fields.
        return part->clone();
    }
    // Sole owner of the object it points to.
    Base* m_poPart;
};

using PrjParamPartT = OwnedPartC<ProjectionParamC, UndefinedPrjParamC>;
using TrfParamPartT = OwnedPartC<TransformationParamC, UndefinedTrfParamC>;

}  // namespace ODM
