// Datum transformations (class id 16), transformation sets (17), control-point pairs (15),
// the control points they hold, the pair set of a transformation and their filters.
#pragma once

#include <cstdint>
#include <vector>

#include "Bss_Uti/BSS_UTI_FixedWString.h"
#include "ODM_Entity.h"
#include "ODM_FilterBase_EXP.h"
#include "ODM_GeodeticModels.h"
#include "ODM_Parameters.h"
#include "ODM_ParentFilter.h"
#include "ODM_Position.h"
#include "ODM_Projection.h"
#include "ODM_ResultSet.h"
#include "ODM_StatusFilter.h"

namespace ODM {

// ---------------------------------------------------------------------------------------
// A point of a control-point pair in one system (a value; nothing is marked)

class TransformationControlPointC : public API::ImplObjectC {
public:
    // Counted in 16-bit units and also the template argument of m_wstrPointId, so a change here
    // moves both the limit and the size of every point.
    static constexpr uint32_t MAX_POINT_ID_SIZE = 16;
    // A default-constructed point starts in this class, through the initializer of
    // m_ulCoordinateClass.
    static constexpr uint32_t DEFAULT_COORDINATE_CLASS = 50;

    TransformationControlPointC() = default;
    // 20027 for a point id over 16 units (after the other values are stored).
    TransformationControlPointC(const char16_t* pointId, uint32_t coordinateClass,
                                const CoordinateReferenceSystemC& crs,
                                const CoordinatePointC& coordinates,
                                const CoordinateQualityC& quality);
    // Declaring the copy operations and the destructor means the compiler adds no move operations,
    // so moving a point copies it.
    TransformationControlPointC(const TransformationControlPointC& o);
    TransformationControlPointC& operator=(const TransformationControlPointC& o);
    ~TransformationControlPointC() override = default;

    API::BaseC* GetApiObject() override;
    bool operator==(const TransformationControlPointC& o) const;

    // The pointer belongs to m_wstrPointId. Copy the text if it must outlive the point or a later
    // setPointId, and don't keep the pointer when the point is a temporary.
    const char16_t* getPointId() const { return m_wstrPointId.c_str(); }
    void setPointId(const char16_t* pointId);
    uint32_t getCoordinateClass() const { return m_ulCoordinateClass; }
    // Stores any number; no range is checked here.
    void setCoordinateClass(uint32_t c) { m_ulCoordinateClass = c; }
    // Returns a copy, like the two value getters below. Changing the result leaves the point as it
    // was until the value is passed back through the setter.
    CoordinateReferenceSystemC getCoordinateReferenceSystem() const { return m_oCrs; }
    void setCoordinateReferenceSystem(const CoordinateReferenceSystemC& crs) { m_oCrs = crs; }
    CoordinatePointC getCoordinatePoint() const { return m_oCoordinates; }
    void setCoordinatePoint(const CoordinatePointC& p) { m_oCoordinates = p; }
    CoordinateQualityC getCoordinateQuality() const { return m_oQuality; }
    void setCoordinateQuality(const CoordinateQualityC& q) { m_oQuality = q; }

private:
    uint32_t m_ulCoordinateClass = DEFAULT_COORDINATE_CLASS;
    CoordinateReferenceSystemC m_oCrs;
    CoordinatePointC m_oCoordinates;
    CoordinateQualityC m_oQuality;
    BSS::FixedWStringC<MAX_POINT_ID_SIZE> m_wstrPointId;
};

// ---------------------------------------------------------------------------------------
// Control-point pairs

#define ODM_CONTROL_POINT_PAIR_ATTRS(A)                                                      \
    A(REF, TransformationC, m_oTransformation, Transformation, {}, NONE, "", "")             \
    A(FLAGS, uint32_t, m_ulStatus, Status, 0, NONE, "", "")                                  \
    A(VAL, TransformationControlPointC, m_oSourcePoint, SourcePoint, {}, NONE, "", "")       \
    A(VAL, TransformationControlPointC, m_oTargetPoint, TargetPoint, {}, NONE, "", "")       \
    A(VAL, CoordinatePointC, m_oResiduals, Residuals, {}, NONE, "", "")

// The attribute list is expanded here and again by ODM_ENTITY_ACCESSORS inside the class, so an
// attribute is added or changed in the list alone. This line has to precede the class, whose base
// takes ControlPointPairCAttrsT as an argument.
ODM_ENTITY_ATTRIBUTES(ControlPointPairC, ODM_CONTROL_POINT_PAIR_ATTRS)

class ControlPointPairC : public EntityC<ControlPointPairC, ControlPointPairCAttrsT> {
    ODM_ENTITY_FRAME(ControlPointPairC)
    ODM_ENTITY_ACCESSORS(ODM_CONTROL_POINT_PAIR_ATTRS)

public:
    ControlPointPairC() = default;
    // Stores everything, then 20015 when the transformation is of another database.
    ControlPointPairC(const d_RefC<TransformationC>& transformation, uint32_t status,
                      const TransformationControlPointC& source,
                      const TransformationControlPointC& target, const CoordinatePointC& residuals);
    ControlPointPairC(const ObjectIdC& id, const d_RefC<TransformationC>& transformation,
                      uint32_t status, const TransformationControlPointC& source,
                      const TransformationControlPointC& target, const CoordinatePointC& residuals);
};

// Uses the ANY_OF_FIRST rule, while TrfStatusFilterC uses ALL_OF_FIRST. Don't assume that the same
// two masks select alike for pairs and for transformations.
class CtrlPntPairStatusFilterC
    : public StatusFilterC<ControlPointPairC, 401, StatusMatchT::ANY_OF_FIRST> {
public:
    CtrlPntPairStatusFilterC(uint32_t first = 0, uint32_t second = 0)
        : StatusFilterC(first, second, "CtrlPntPairStatusFilterC") {}
    // Every concrete filter here overrides clone with its own type. A subclass that left it out
    // would be copied as its base and lose whatever it adds.
    AnyFilterC* clone() const override { return new CtrlPntPairStatusFilterC(*this); }
};

// The pairs of one transformation: whole object ids compare, cached pointers do not.
class CtrlPntPairParentFilterC
    : public RefParentFilterC<ControlPointPairC, TransformationC, 402, &ControlPointPairC::getTransformation> {
public:
    // Explicit, so that a transformation reference is not turned into a filter silently. Without
    // an argument the parent is an empty reference, to be set with setTransformation.
    explicit CtrlPntPairParentFilterC(const d_RefC<TransformationC>& t = d_RefC<TransformationC>())
        : RefParentFilterC(t, "CtrlPntPairParentFilterC") {}
    // Typed names for the parent reference kept by the base, which reads the other side of the
    // comparison through the ControlPointPairC::getTransformation pointer in its template
    // arguments. Changing that getter's signature breaks this base.
    d_RefC<TransformationC> getTransformation() const { return getParentRef(); }
    void setTransformation(const d_RefC<TransformationC>& t) { setParentRef(t); }
    AnyFilterC* clone() const override { return new CtrlPntPairParentFilterC(*this); }
};

using ControlPointPairSetC =
    ChildResultSetC<ControlPointPairC, TransformationC, CtrlPntPairParentFilterC, 0,
                    WRAP_CONTROL_POINT_PAIR_SET>;

// ---------------------------------------------------------------------------------------
// Transformations

#define ODM_TRANSFORMATION_ATTRS(A)                                                    \
    A(WSHORT, 32, m_wstrName, Name, {}, NONE, "", "")                                  \
    A(VAL, double, m_dValue, Value, 0.0, NONE, "", "")                                 \
    A(FLAGS, uint32_t, m_ulStatus, Status, 0, NONE, "", "")                            \
    A(HELD, TrfParamPartT, m_pTrfParam, TransformationParam, {}, NONE, "", "")

// The list has no REF row: the references a transformation can carry sit inside its HELD
// parameters, so handling that goes by REF rows alone does not cover them.
ODM_ENTITY_ATTRIBUTES(TransformationC, ODM_TRANSFORMATION_ATTRS)

class TransformationC : public EntityC<TransformationC, TransformationCAttrsT> {
    // Unlike the other two entities here, this class declares its own copying below, because its
    // pair set must stay tied to the object it was built in and its hybrid references depend on
    // the database.
    ODM_ENTITY_FRAME_BASE(TransformationC)
    ODM_ENTITY_ACCESSORS(ODM_TRANSFORMATION_ATTRS)

public:
    // Taken from the parameter class rather than written as a number, so the two codes cannot
    // drift apart.
    static constexpr uint32_t HYBRID_KIND = Hybrid3dTrfParamC::CODE;

    TransformationC() = default;
    // Hybrid parameters are checked against this transformation first (20015).
    TransformationC(const char16_t* name, double value, uint32_t status,
                    const TransformationParamC* param);
    // No hybrid check.
    TransformationC(const ObjectIdC& id, const char16_t* name, double value, uint32_t status,
                    const TransformationParamC* param);
    // A copy made in a database clears hybrid references of another database, second first.
    TransformationC(const TransformationC& o);
    TransformationC(EntityCopyTagT t, const FrameT& o);
    // The pair set stays this transformation's.
    TransformationC& operator=(const TransformationC& o);

    // Hands out the held object without giving up ownership; null while no parameters are held.
    // Don't keep the pointer across setTransformationParam, and note that a change made directly
    // through it bypasses that setter.
    TransformationParamC* getTransformationParam() const { return m_a.m_pTrfParam.get(); }
    void setTransformationParam(const TransformationParamC* param);
    uint32_t getTransformationKind() const;
    // A reference to the member itself, so it must not outlive the transformation. The set is no
    // attribute and is not part of m_a.
    ControlPointPairSetC& getControlPointPairSet() { return m_oPairs; }

    // This and visitReferences are overridden because hybrid parameters can hold references that
    // the attribute list does not show. A new kind of parameter with references would have to be
    // considered in both.
    void prepareReferences() override;
    void visitReferences(const RefVisitorT& visitor) override;

private:
    // Const, yet it returns a pointer to non-const: the parameters are held by pointer, so a const
    // transformation does not make them const.
    Hybrid3dTrfParamC* hybrid() const;
    // Takes the candidate parameters as an argument instead of reading the held ones, so the check
    // can run before anything is stored.
    void checkHybridReferences(const TransformationParamC* param) const;
    void dropForeignHybridReferences();

    // This initializer applies in every constructor that does not name the member, which binds the
    // set to the new object. Copying the member from another transformation would instead leave it
    // with that one as parent.
    ControlPointPairSetC m_oPairs{this};
};

class TrfStatusFilterC : public StatusFilterC<TransformationC, 501, StatusMatchT::ALL_OF_FIRST> {
public:
    TrfStatusFilterC(uint32_t first = 0, uint32_t second = 0) : StatusFilterC(first, second, "TrfStatusFilterC") {}
    AnyFilterC* clone() const override { return new TrfStatusFilterC(*this); }
};

// Mode 0 accepts the listed kinds, mode 1 every other kind.
class TrfKindFilterC : public FilterC<TransformationC> {
public:
    // GetApiObject passes this number to the wrapper factory to select the wrapper, so keep it
    // distinct from the 401, 402 and 501 of the other filters here.
    static constexpr uint32_t FILTER_TYPE = 502;
    TrfKindFilterC();
    TrfKindFilterC(uint32_t kind, uint8_t mode);
    TrfKindFilterC(const TrfKindFilterC& o);

    // Duplicates are kept. They don't alter what is accepted, but getKindCount counts each one.
    void addKind(uint32_t kind) { m_vecKinds.push_back(kind); }
    // Signed, while getKind takes an unsigned index; mind the mix in loops.
    int32_t getKindCount() const { return static_cast<int32_t>(m_vecKinds.size()); }
    uint32_t getKind(uint32_t index) const;  // 20031 past the count
    // Empties the list and keeps the mode. By the rule above, an empty list accepts nothing in
    // mode 0 and everything in mode 1.
    void clearKinds() { m_vecKinds.clear(); }
    // Any byte is stored; only 0 and 1 have a described meaning.
    void setMode(uint8_t mode) { m_ucMode = mode; }
    uint8_t getMode() const { return m_ucMode; }

    using FilterC<TransformationC>::meets_condition;
    // With kinds 3 and 7 listed, mode 0 accepts a transformation of kind 3 and mode 1 refuses it,
    // while kind 5 fares the other way round. The using line above keeps the base overloads
    // callable, which this override would otherwise hide.
    bool meets_condition(const TransformationC* t) const override;
    AnyFilterC* clone() const override { return new TrfKindFilterC(*this); }
    // This filter derives straight from FilterC and so names its wrapper itself; the other filters
    // in this header define no GetApiObject of their own.
    API::BaseC* GetApiObject() override {
        return getOrCreateWrapper(this, WrapperKindT::FILTER, FILTER_TYPE);
    }

private:
    std::vector<uint32_t> m_vecKinds;
    uint8_t m_ucMode = 0;
};

// ---------------------------------------------------------------------------------------
// Transformation sets

#define ODM_TRANSFORMATION_SET_ATTRS(A)                                                  \
    A(VAL, uint32_t, m_ulKind, Kind, 0, NONE, "", "")                                    \
    A(WSHORT, 32, m_wstrName, Name, {}, NONE, "", "")                                    \
    A(VAL, double, m_dValue, Value, 0.0, NONE, "", "")                                   \
    A(FLAGS, uint32_t, m_ulStatus, Status, 0, NONE, "", "")                              \
    A(VAL, uint32_t, m_ulFirstSetting, FirstSetting, 1, NONE, "", "")                    \
    A(REF, EllipsoidC, m_oEllipsoid, Ellipsoid, {}, NONE, "", "")                        \
    A(REF, GeoidModelC, m_oGeoidModel, GeoidModel, {}, NONE, "", "")                     \
    A(REF, LGRMModelC, m_oLGRMModel, LGRMModel, {}, NONE, "", "")                        \
    A(REF, ProjectionC, m_oProjection, Projection, {}, NONE, "", "")                     \
    A(REF, TransformationC, m_oTransformation1, Transformation1, {}, NONE, "", "")       \
    A(REF, TransformationC, m_oTransformation2, Transformation2, {}, NONE, "", "")       \
    A(REF, TransformationC, m_oTransformation3, Transformation3, {}, NONE, "", "")       \
    A(VAL, uint32_t, m_ulSecondSetting, SecondSetting, 0, NONE, "", "")

// FirstSetting is the one number in this list that starts at 1; the others start at 0, so a
// default set is not all zeros.
ODM_ENTITY_ATTRIBUTES(TransformationSetC, ODM_TRANSFORMATION_SET_ATTRS)

class TransformationSetC : public EntityC<TransformationSetC, TransformationSetCAttrsT> {
    ODM_ENTITY_FRAME(TransformationSetC)
    ODM_ENTITY_ACCESSORS(ODM_TRANSFORMATION_SET_ATTRS)

public:
    TransformationSetC() = default;
    // Takes no references, so all seven stay empty until set. The order differs from the attribute
    // list, and since integers and doubles convert silently, swapped arguments would still
    // compile.
    TransformationSetC(uint32_t kind, const char16_t* name, uint32_t status, uint32_t firstSetting,
                       double value, uint32_t secondSetting);
    // The three transformation references have one type and stand side by side, so the compiler
    // cannot notice a swap. Name and numbers follow the references here.
    TransformationSetC(const ObjectIdC& id, uint32_t kind, const d_RefC<EllipsoidC>& ellipsoid,
                       const d_RefC<GeoidModelC>& geoidModel, const d_RefC<LGRMModelC>& lgrmModel,
                       const d_RefC<ProjectionC>& projection,
                       const d_RefC<TransformationC>& transformation1,
                       const d_RefC<TransformationC>& transformation2,
                       const d_RefC<TransformationC>& transformation3, const char16_t* name,
                       uint32_t status, uint32_t firstSetting, double value,
                       uint32_t secondSetting);
};

}  // namespace ODM
