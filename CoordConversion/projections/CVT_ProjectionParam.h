// Projection parameter records (type codes 0 to 12) and the projection that names one.
//
// A record is a plain value: a type code and the defining constants of its kind, copied by
// Clone, asked only for its origin, and a stamp that every setter renews. No record checks
// its values; the projection formulas check what they read when they set up. A projection
// always holds exactly one record; the undefined record (code 0) stands for "no projection".
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "conversion/CVT_Name.h"

namespace CVT {

// These codes are repeated as plain numbers in CVT_PROJECTION_KINDS, which is what the record
// classes are built from. Nothing ties the two lists together, so a new kind must be entered in
// both with the same code, such as 2 for PRJ_Utm and for UtmPrjParam.
enum ProjectionTypeT : int32_t {
    PRJ_Undefined = 0,
    PRJ_TransverseMercator = 1,
    PRJ_Utm = 2,
    PRJ_Lambert = 3,
    PRJ_Customized = 4,
    PRJ_ObliqueMercator = 5,
    PRJ_CassiniSoldner = 6,
    PRJ_Mercator = 7,
    PRJ_Lambert2 = 8,
    PRJ_PolarStereographic = 9,
    PRJ_RectifiedSkewedOrtho = 10,
    PRJ_DoubleStereographic = 11,
    PRJ_TransverseMercatorXX = 12,
};

class ProjectionParamC;

// Base of the records. The kind is fixed by the concrete class through the constructor, and code
// that needs the fields finds the class again by dynamic_cast, as TmValuesOf does for the
// Transverse Mercator kinds.
class ProjectionParamImplC : public API::ImplObjectC {
public:
    explicit ProjectionParamImplC(int32_t type) : m_lType(type) {}
    // The defaulted copy takes the stamp from its source and does not run the member's
    // initializer, so constants already derived for the source also serve the copy.
    ProjectionParamImplC(const ProjectionParamImplC&) = default;
    // Copies type code and stamp together with the values. The generated wrappers use it only
    // between two records of the same class, so the code keeps matching the class.
    ProjectionParamImplC& operator=(const ProjectionParamImplC&) = default;
    ~ProjectionParamImplC() override = default;

    // A new record of the same kind with every field copied; the caller owns it.
    virtual ProjectionParamImplC* Clone() const = 0;
    // The point around which the projection is defined, radians.
    virtual void GetOrigin(double& latitude, double& longitude) const = 0;

    int32_t GetType() const { return m_lType; }
    // Names the record's values: new when a record is made and on every setter, kept by a
    // copy (which holds the same values). Constants derived from a record are kept under it.
    uint64_t GetStamp() const { return m_uStamp; }

protected:
    // Must follow every change of a field. Without it the record would keep the stamp of its
    // former values, and constants kept under that stamp would be taken for the new ones.
    void Touch() { m_uStamp = NewStamp(); }

private:
    static uint64_t NewStamp();

    int32_t m_lType;
    // Drawn when a record is built from its type code; a copy skips this initializer.
    uint64_t m_uStamp = NewStamp();
};

// Abstract public wrapper of the records.
class ProjectionParamC : public API::BaseC {
public:
    ~ProjectionParamC() override = default;
    // A wrapper of a new clone of the record; the caller owns it (and with it the clone).
    virtual ProjectionParamC* Clone() const = 0;
    // A const wrapper still gives a mutable record, because constness does not pass through the
    // pointer. The concrete wrappers hide this method with one that returns their own record
    // class.
    ProjectionParamImplC* GetImpl() const { return CheckedImpl<ProjectionParamImplC>(impl); }
    int32_t GetType() const { return GetImpl()->GetType(); }
    void GetOrigin(double& latitude, double& longitude) const {
        GetImpl()->GetOrigin(latitude, longitude);
    }

protected:
    ProjectionParamC() = default;
    explicit ProjectionParamC(ProjectionParamImplC* p) : API::BaseC(p) {}
};

// Field lists: F(type, name, default).
#define CVT_PRJ_FIELDS_UNDEFINED(F)
// Each list is expanded twice, once into the record and once into its wrapper, so a field added
// here gets its accessors in both. The zero defaults are placeholders: the Transverse Mercator
// set-up refuses a scale factor outside 0.9 to 1.1 in magnitude and a zone width of 0, so both
// must be set before use.
#define CVT_PRJ_FIELDS_TM(F)                                                             \
    F(double, FalseEasting, 0.0) F(double, FalseNorthing, 0.0)                           \
    F(double, LatitudeOfOrigin, 0.0) F(double, CentralMeridian, 0.0)                     \
    F(double, ScaleFactor, 0.0) F(double, ZoneWidth, 0.0)
// The other constants follow from these two at set-up. Zone 33 gives a central meridian of 6 * 33
// - 183 = 15 degrees; hemisphere 0 gives a false northing of 0, any other value 10000000. The
// default zone 0 is refused, as zones run from 1 to 60.
#define CVT_PRJ_FIELDS_UTM(F) F(uint16_t, ZoneNumber, 0) F(int32_t, Hemisphere, 0)
// One standard parallel with a scale factor; the Lambert2 list has two parallels and no scale
// factor.
#define CVT_PRJ_FIELDS_LAMBERT(F)                                                        \
    F(double, FalseEasting, 0.0) F(double, FalseNorthing, 0.0)                           \
    F(double, LatitudeOfOrigin, 0.0) F(double, CentralMeridian, 0.0)                     \
    F(double, StandardParallel, 0.0) F(double, ScaleFactor, 0.0)
// Only a selector, for example 13 for the Romanian grid or 1 and 8 for the Swiss ones. Those grids
// carry their constants in their own code, so nothing else is stored here.
#define CVT_PRJ_FIELDS_CUSTOMIZED(F) F(int32_t, CustomizedType, 0)
#define CVT_PRJ_FIELDS_OM(F)                                                             \
    F(double, FalseEasting, 0.0) F(double, FalseNorthing, 0.0)                           \
    F(double, LatitudeOfOrigin, 0.0) F(double, CentralMeridian, 0.0)                     \
    F(double, Angle, 0.0) F(double, ScaleFactor, 0.0) F(int32_t, ObliqueMercatorType, 0)
#define CVT_PRJ_FIELDS_CASSINI(F)                                                        \
    F(double, FalseEasting, 0.0) F(double, FalseNorthing, 0.0)                           \
    F(double, LatitudeOfOrigin, 0.0) F(double, CentralMeridian, 0.0)
// There is no latitude of origin in this list, so GetOrigin cannot read one from the record as it
// could for most other kinds.
#define CVT_PRJ_FIELDS_MERCATOR(F)                                                       \
    F(double, FalseEasting, 0.0) F(double, FalseNorthing, 0.0) F(double, CentralMeridian, 0.0)
#define CVT_PRJ_FIELDS_LAMBERT2(F)                                                       \
    F(double, FalseEasting, 0.0) F(double, FalseNorthing, 0.0)                           \
    F(double, LatitudeOfOrigin, 0.0) F(double, CentralMeridian, 0.0)                     \
    F(double, FirstStandardParallel, 0.0) F(double, SecondStandardParallel, 0.0)
#define CVT_PRJ_FIELDS_POLAR(F)                                                          \
    F(double, FalseEasting, 0.0) F(double, FalseNorthing, 0.0)                           \
    F(double, LatitudeOfOrigin, 0.0) F(double, CentralMeridian, 0.0)                     \
    F(double, ScaleFactor, 0.0)
// RectifyFlag starts at 1, the one default in these lists that is not zero.
#define CVT_PRJ_FIELDS_RSO(F)                                                            \
    F(double, FalseEasting, 0.0) F(double, FalseNorthing, 0.0)                           \
    F(double, LatitudeOfOrigin, 0.0) F(double, CentralMeridian, 0.0)                     \
    F(double, Angle, 0.0) F(double, ScaleFactor, 0.0) F(int32_t, RectifyType, 0)         \
    F(uint8_t, RectifyFlag, 1)
// Shares the polar list, so a field added there appears in this kind too.
#define CVT_PRJ_FIELDS_DOUBLESTEREO(F) CVT_PRJ_FIELDS_POLAR(F)
// Starts with the whole Transverse Mercator list, but the class is a sibling of that kind and not
// derived from it. A cast to the Transverse Mercator record therefore fails for this one, and
// TmValuesOf tests for each of them separately.
#define CVT_PRJ_FIELDS_TMXX(F)                                                           \
    CVT_PRJ_FIELDS_TM(F) F(double, ExtraParam1, 0.0) F(double, ExtraParam2, 0.0)         \
    F(double, ExtraParam3, 0.0) F(double, ExtraParam4, 0.0)

// Every kind: X(class stem, type code, field list).
#define CVT_PROJECTION_KINDS(X)                                                          \
    X(UndefinedPrjParam, 0, CVT_PRJ_FIELDS_UNDEFINED)                                    \
    X(TransverseMercatorPrjParam, 1, CVT_PRJ_FIELDS_TM)                                  \
    X(UtmPrjParam, 2, CVT_PRJ_FIELDS_UTM)                                                \
    X(LambertPrjParam, 3, CVT_PRJ_FIELDS_LAMBERT)                                        \
    X(CustomizedPrjParam, 4, CVT_PRJ_FIELDS_CUSTOMIZED)                                  \
    X(ObliqueMercatorPrjParam, 5, CVT_PRJ_FIELDS_OM)                                     \
    X(CassiniSoldnerPrjParam, 6, CVT_PRJ_FIELDS_CASSINI)                                 \
    X(MercatorPrjParam, 7, CVT_PRJ_FIELDS_MERCATOR)                                      \
    X(Lambert2PrjParam, 8, CVT_PRJ_FIELDS_LAMBERT2)                                      \
    X(PolarStereographicPrjParam, 9, CVT_PRJ_FIELDS_POLAR)                               \
    X(RectifiedSkewedOrthoPrjParam, 10, CVT_PRJ_FIELDS_RSO)                              \
    X(DoubleStereographicPrjParam, 11, CVT_PRJ_FIELDS_DOUBLESTEREO)                      \
    X(TransverseMercatorXXPrjParam, 12, CVT_PRJ_FIELDS_TMXX)

// A field whose setter only stores the value, for classes without a stamp. In a projection record
// it would let values change under an old stamp. The expansion ends in a private section, so
// members declared after it need their own access label.
#define CVT_PARAM_IMPL_FIELD(T, Name, Def)                                               \
public:                                                                                  \
    T Get##Name() const { return m_##Name; }                                             \
    void Set##Name(T v) { m_##Name = v; }                                                \
                                                                                         \
private:                                                                                 \
    T m_##Name = Def;

// A projection record's field: its setter gives the record a new stamp.
#define CVT_PRJ_IMPL_FIELD(T, Name, Def)                                                 \
public:                                                                                  \
    T Get##Name() const { return m_##Name; }                                             \
    void Set##Name(T v) {                                                                \
        m_##Name = v;                                                                    \
        Touch();                                                                         \
    }                                                                                    \
                                                                                         \
private:                                                                                 \
    T m_##Name = Def;

// The wrapper keeps no value of its own: both accessors go to the record, and a set through the
// wrapper renews the record's stamp. There is no access label here, so the list must be expanded
// inside a public section.
#define CVT_PARAM_WRAPPER_FIELD(T, Name, Def)                                            \
    T Get##Name() const { return GetImpl()->Get##Name(); }                               \
    void Set##Name(T v) { GetImpl()->Set##Name(v); }

// Declares the record and the wrapper of one kind. Copying a wrapper copies its record, while the
// pointer constructor wraps the given record itself, or a new default one for null. Assignment
// writes into the record already held, so pointers to that record stay valid, and it takes over
// the stamp too. GetApiObject, GetOrigin and the wrapper's Clone are only declared here and need a
// definition for every kind; GetOrigin cannot be generated from the field lists because they do
// not all hold an origin.
#define CVT_DECLARE_PRJ_KIND(Stem, Code, FIELDS)                                         \
    class Stem##C;                                                                       \
    class Stem##ImplC : public ProjectionParamImplC {                                    \
    public:                                                                              \
        static constexpr int32_t TYPE = Code;                                            \
        Stem##ImplC() : ProjectionParamImplC(Code) {}                                    \
        Stem##ImplC(const Stem##ImplC&) = default;                                       \
        Stem##ImplC& operator=(const Stem##ImplC&) = default;                            \
        ~Stem##ImplC() override = default;                                               \
        API::BaseC* GetApiObject() override;                                             \
        ProjectionParamImplC* Clone() const override { return new Stem##ImplC(*this); }  \
        void GetOrigin(double& latitude, double& longitude) const override;              \
        FIELDS(CVT_PRJ_IMPL_FIELD)                                                       \
    };                                                                                   \
    class Stem##C : public ProjectionParamC {                                            \
    public:                                                                              \
        Stem##C() : ProjectionParamC(new Stem##ImplC) {}                                 \
        Stem##C(const Stem##C& o) : ProjectionParamC(new Stem##ImplC(*o.GetImpl())) {}   \
        explicit Stem##C(Stem##ImplC* p) : ProjectionParamC(p ? p : new Stem##ImplC) {}  \
        Stem##C& operator=(const Stem##C& o) {                                           \
            if (this != &o) *GetImpl() = *o.GetImpl();                                   \
            return *this;                                                                \
        }                                                                                \
        ~Stem##C() override = default;                                                   \
        ProjectionParamC* Clone() const override;                                        \
        Stem##ImplC* GetImpl() const { return CheckedImpl<Stem##ImplC>(impl); }          \
        FIELDS(CVT_PARAM_WRAPPER_FIELD)                                                  \
    };

// Yields two classes for each row: the Utm row gives UtmPrjParamImplC, with TYPE 2, and
// UtmPrjParamC.
CVT_PROJECTION_KINDS(CVT_DECLARE_PRJ_KIND)

// A projection: a name and the one parameter record it owns.
class ProjectionImplC : public API::ImplObjectC {
public:
    // Every constructor has to set m_poParam, which has no initializer, because GetProjectionType
    // reads through it without a null test.
    ProjectionImplC();
    // The record is held by an owning raw pointer, so a copy needs a record of its own; sharing
    // the pointer would leave two owners.
    ProjectionImplC(const ProjectionImplC& o);
    ProjectionImplC(const char16_t* name, const ProjectionParamImplC* param);
    ProjectionImplC& operator=(const ProjectionImplC& o);
    ~ProjectionImplC() override;

    API::BaseC* GetApiObject() override;

    // Points into the projection itself: it is valid as long as the projection lives, and shows
    // the new name after SetName.
    const char16_t* GetName() const { return m_wszName; }
    void SetName(const char16_t* name) { SetFixedName(m_wszName, name); }
    // Replaces the record by a clone of the given one (null: the undefined record).
    void SetProjectionParam(const ProjectionParamImplC* param);
    const ProjectionParamImplC* GetProjectionParam() const { return m_poParam; }
    // Lent, not given away. Setters called on it change this projection directly and renew the
    // stamp; do not keep the pointer across SetProjectionParam, which replaces the record.
    ProjectionParamImplC* GetProjectionParam() { return m_poParam; }
    int32_t GetProjectionType() const { return m_poParam->GetType(); }

private:
    char16_t m_wszName[MAX_NAME_SIZE] = {};
    // Owned and never null; a projection without parameters holds the undefined record.
    ProjectionParamImplC* m_poParam;
};

class ProjectionC : public API::BaseC {
public:
    ProjectionC();
    ProjectionC(const ProjectionC& o);
    ProjectionC(const char16_t* name, const ProjectionParamC& param);
    explicit ProjectionC(ProjectionImplC* impl);
    ProjectionC& operator=(const ProjectionC& o);
    ~ProjectionC() override = default;

    ProjectionImplC* GetImpl() const { return CheckedImpl<ProjectionImplC>(impl); }
    const char16_t* GetName() const { return GetImpl()->GetName(); }
    void SetName(const char16_t* name) { GetImpl()->SetName(name); }
    void SetProjectionParam(const ProjectionParamC* param);
    // Passes the address on, so both overloads behave alike; only the pointer form can be given
    // null.
    void SetProjectionParam(const ProjectionParamC& param) { SetProjectionParam(&param); }
    // The wrapper of the record held; it belongs to the projection and dies with the record.
    ProjectionParamC* GetProjectionParam() const;
    int32_t GetProjectionType() const { return GetImpl()->GetProjectionType(); }
};

}  // namespace CVT
