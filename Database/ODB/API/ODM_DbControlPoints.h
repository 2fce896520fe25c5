// The transformation control point (a value wrapper) and the control-point pair set of a
// transformation.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "ODM_DbRefAny.h"
#include "ODM_Transformations.h"
#include "SDI_Position.h"

namespace ODM {

class DbObjectC;

// The object-layer value of an SDI value (20003 when it has none).
template <class V>
const auto& sdiValueOf(const V& value) {
    const auto* impl = value.GetImpl();
    if (!impl) raiseError(20003, "", "", "ODM_DbControlPointPair", __LINE__);
    return *impl;
}

class DbTransformationControlPointC : public API::BaseC {
public:
    static constexpr const char* SOURCE = "ODM_DbControlPointPair";

    DbTransformationControlPointC();
    DbTransformationControlPointC(const DbTransformationControlPointC& other);
    // The public order: class first, then the point id (20027 over 16 units).
    DbTransformationControlPointC(uint32_t coordinateClass, const char16_t* pointId,
                                  const SDI::CoordinateReferenceSystemC& crs,
                                  const SDI::CoordinatePointC& point,
                                  const SDI::CoordinateQualityC& quality);
    explicit DbTransformationControlPointC(TransformationControlPointC* impl);
    ~DbTransformationControlPointC() override = default;

    DbTransformationControlPointC& operator=(const DbTransformationControlPointC& other);

    uint32_t getCoordinateClass() const { return GetImpl()->getCoordinateClass(); }
    void setCoordinateClass(uint32_t c) { GetImpl()->setCoordinateClass(c); }
    SDI::CoordinateReferenceSystemC getCRS() const {
        return SDI::CoordinateReferenceSystemC(GetImpl()->getCoordinateReferenceSystem());
    }
    void setCRS(const SDI::CoordinateReferenceSystemC& crs) {
        GetImpl()->setCoordinateReferenceSystem(sdiValueOf(crs));
    }
    SDI::CoordinatePointC getPoint() const { return SDI::CoordinatePointC(GetImpl()->getCoordinatePoint()); }
    void setPoint(const SDI::CoordinatePointC& p) { GetImpl()->setCoordinatePoint(sdiValueOf(p)); }
    SDI::CoordinateQualityC getQuality() const {
        return SDI::CoordinateQualityC(GetImpl()->getCoordinateQuality());
    }
    void setQuality(const SDI::CoordinateQualityC& q) { GetImpl()->setCoordinateQuality(sdiValueOf(q)); }
    const char16_t* getPointId() const { return GetImpl()->getPointId(); }
    void setPointId(const char16_t* pointId) { GetImpl()->setPointId(pointId); }

    TransformationControlPointC* GetImpl() const;
};

// The pairs whose transformation is the owner. A set a caller constructs keeps a raw owner
// pointer and must not outlive it; the set of a transformation's getControlPointPairSet
// belongs to that transformation.
class DbControlPointPairFilterListC;
class DbControlPointPairIteratorC;
class DbControlPointPairSortCriterionC;

class DbControlPointPairSetC : public API::BaseC {
public:
    static constexpr const char* SOURCE = "ODM_DbControlPointPairSet";

    explicit DbControlPointPairSetC(DbObjectC* owner);
    explicit DbControlPointPairSetC(ControlPointPairSetC* impl);
    DbControlPointPairSetC(const DbControlPointPairSetC&) = delete;
    DbControlPointPairSetC& operator=(const DbControlPointPairSetC&) = delete;
    ~DbControlPointPairSetC() override = default;

    uint32_t count();
    // The owner's pairs passing the further filters (null: none), in the criterion's order
    // (null: the storage's default); the iterator's storage iterator is replaced on success.
    void select(const DbControlPointPairSortCriterionC* sort, DbControlPointPairIteratorC& iterator);
    void select(const DbControlPointPairFilterListC* filters, const DbControlPointPairSortCriterionC* sort,
                DbControlPointPairIteratorC& iterator);
    uint32_t count(const DbControlPointPairFilterListC* filters);
    bool isEmpty();
    DbObjectC* getOwner() const;

    ControlPointPairSetC* GetImpl() const;
};

}  // namespace ODM
