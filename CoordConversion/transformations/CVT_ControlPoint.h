// Control points, control-point pairs and ordered pair sets: plain values that the
// parameter determination fills and the residual distribution and collocation read.
//
// Usage bits of a pair: 1 position, 2 height, 3 both. Residuals are the transformed source
// point minus the target point.
#pragma once

#include <cstdint>
#include <vector>

#include "Bss_Hal/API_Base.h"
#include "ODM_Position.h"
#include "SDI_Position.h"
#include "conversion/CVT_Name.h"

namespace CVT {

// The values are bits, so that SetUsage can switch position and height separately. The residual
// distribution compares the whole number with 1, 2 and 3, however: a pair whose usage had another
// bit set, such as 5, would enter neither its position nor its height points.
enum ControlPointUsageT : uint32_t { CPU_Position = 1, CPU_Height = 2, CPU_Both = 3 };

// One point with its id, coordinate class, reference system, coordinates and quality. The setters
// are independent of each other: changing the reference system or the class does not convert the
// stored coordinates, so whoever changes one must set the others to match.
class TransformationControlPointImplC : public API::ImplObjectC {
public:
    TransformationControlPointImplC() = default;
    TransformationControlPointImplC(const TransformationControlPointImplC& o);
    TransformationControlPointImplC(const char16_t* pointId, uint32_t coordClass,
                                    const ODM::CoordinateReferenceSystemC& crs,
                                    const ODM::CoordinatePointC& coordinates,
                                    const ODM::CoordinateQualityC& quality);
    TransformationControlPointImplC& operator=(const TransformationControlPointImplC& o);
    ~TransformationControlPointImplC() override = default;

    API::BaseC* GetApiObject() override;

    // Points into this object's own array, so the text changes with SetPointId and must not be
    // used after the point is gone.
    const char16_t* GetPointId() const { return m_wszPointId; }
    void SetPointId(const char16_t* id) { SetFixedName(m_wszPointId, id); }
    uint32_t GetCoordinateClass() const { return m_ulCoordClass; }
    void SetCoordinateClass(uint32_t c) { m_ulCoordClass = c; }
    // Returns a copy, as do GetCoordinates and GetQuality; the accessors Crs, Coordinates and
    // Quality below return references instead.
    ODM::CoordinateReferenceSystemC GetCoordinateReferenceSystem() const { return m_oCrs; }
    void SetCoordinateReferenceSystem(const ODM::CoordinateReferenceSystemC& c) { m_oCrs = c; }
    ODM::CoordinatePointC GetCoordinates() const { return m_oCoordinates; }
    void SetCoordinates(const ODM::CoordinatePointC& c) { m_oCoordinates = c; }
    ODM::CoordinateQualityC GetQuality() const { return m_oQuality; }
    void SetQuality(const ODM::CoordinateQualityC& q) { m_oQuality = q; }

    // Read access without copies, for the computations.
    const ODM::CoordinateReferenceSystemC& Crs() const { return m_oCrs; }
    // The reference follows later calls of SetCoordinates and is valid only as long as the point
    // lives.
    const ODM::CoordinatePointC& Coordinates() const { return m_oCoordinates; }
    const ODM::CoordinateQualityC& Quality() const { return m_oQuality; }

private:
    // A default point starts with class 50, not 0.
    uint32_t m_ulCoordClass = 50;
    ODM::CoordinateReferenceSystemC m_oCrs;
    ODM::CoordinatePointC m_oCoordinates;
    ODM::CoordinateQualityC m_oQuality;
    char16_t m_wszPointId[MAX_NAME_SIZE] = {};
};

// API wrapper of a control point. Scalars and the id are forwarded inline, while the SDI objects
// have to be unpacked or rewrapped and are handled in the source file.
class TransformationControlPointC : public API::BaseC {
public:
    TransformationControlPointC();
    TransformationControlPointC(const TransformationControlPointC& o);
    TransformationControlPointC(const char16_t* pointId, uint32_t coordClass,
                                SDI::CoordinateReferenceSystemC& crs,
                                SDI::CoordinatePointC& coordinates,
                                SDI::CoordinateQualityC& quality);
    explicit TransformationControlPointC(TransformationControlPointImplC* impl);
    TransformationControlPointC& operator=(const TransformationControlPointC& o);
    ~TransformationControlPointC() override = default;

    TransformationControlPointImplC* GetImpl() const {
        return CheckedImpl<TransformationControlPointImplC>(impl);
    }
    // The pointer leads into the wrapped Impl object; copy the text if it has to outlive that
    // object.
    const char16_t* GetPointId() const { return GetImpl()->GetPointId(); }
    void SetPointId(const char16_t* id) { GetImpl()->SetPointId(id); }
    void SetCoordinateClass(uint32_t c) { GetImpl()->SetCoordinateClass(c); }
    uint32_t GetCoordinateClass() const { return GetImpl()->GetCoordinateClass(); }
    void SetCoordinateReferenceSystem(SDI::CoordinateReferenceSystemC& crs);
    SDI::CoordinateReferenceSystemC GetCoordinateReferenceSystem() const;
    void SetCoordinates(SDI::CoordinatePointC& p);
    SDI::CoordinatePointC GetCoordinates() const;
    void SetQuality(SDI::CoordinateQualityC& q);
    SDI::CoordinateQualityC GetQuality() const;
};

// Joins a source point and a target point with the usage and the residuals. Neither setting a
// point nor setting the usage updates the residuals, so they have to be set again after a point
// changes.
class ControlPointPairImplC : public API::ImplObjectC {
public:
    ControlPointPairImplC() = default;
    ControlPointPairImplC(const ControlPointPairImplC& o);
    ControlPointPairImplC(uint32_t usage, const TransformationControlPointImplC& source,
                          const TransformationControlPointImplC& target,
                          const ODM::CoordinatePointC& residuals);
    ControlPointPairImplC& operator=(const ControlPointPairImplC& o);
    ~ControlPointPairImplC() override = default;

    API::BaseC* GetApiObject() override;

    // usage = (usage | set) & ~clear.
    void SetUsage(uint32_t set, uint32_t clear) { m_ulUsage = (m_ulUsage | set) & ~clear; }
    uint32_t GetUsage() const { return m_ulUsage; }
    void SetSourcePoint(const TransformationControlPointImplC& p) { m_oSource = p; }
    void SetTargetPoint(const TransformationControlPointImplC& p) { m_oTarget = p; }
    TransformationControlPointImplC GetSourcePoint() const { return m_oSource; }
    TransformationControlPointImplC GetTargetPoint() const { return m_oTarget; }
    // The residual distribution takes dX and dY for position and dZ for height, so each component
    // must be filled that the usage calls for.
    void SetResiduals(const ODM::CoordinatePointC& r) { m_oResiduals = r; }
    ODM::CoordinatePointC GetResiduals() const { return m_oResiduals; }

    // Source, Target and Residuals return the members themselves, which spares a loop over many
    // pairs the copying of whole points.
    const TransformationControlPointImplC& Source() const { return m_oSource; }
    const TransformationControlPointImplC& Target() const { return m_oTarget; }
    const ODM::CoordinatePointC& Residuals() const { return m_oResiduals; }

private:
    // With usage 0 a new pair takes part in neither position nor height until a usage is set.
    uint32_t m_ulUsage = 0;
    TransformationControlPointImplC m_oSource;
    TransformationControlPointImplC m_oTarget;
    ODM::CoordinatePointC m_oResiduals;
};

// API wrapper of a pair. Points and residuals cross this interface as copies in both directions,
// so a point object passed in can be reused by the caller for the next pair.
class ControlPointPairC : public API::BaseC {
public:
    ControlPointPairC();
    ControlPointPairC(const ControlPointPairC& o);
    ControlPointPairC(uint32_t usage, const TransformationControlPointC& source,
                      const TransformationControlPointC& target, SDI::CoordinatePointC& residuals);
    explicit ControlPointPairC(ControlPointPairImplC* impl);
    ControlPointPairC& operator=(const ControlPointPairC& o);
    ~ControlPointPairC() override = default;

    ControlPointPairImplC* GetImpl() const { return CheckedImpl<ControlPointPairImplC>(impl); }
    // Clearing wins over setting when a bit is in both arguments. From usage 3, set 0 and clear 2
    // leave 1; from usage 1, set 2 and clear 0 give 3; set 1 and clear 3 give 0.
    void SetUsage(uint32_t set, uint32_t clear) { GetImpl()->SetUsage(set, clear); }
    uint32_t GetUsage() const { return GetImpl()->GetUsage(); }
    void SetSourcePoint(const TransformationControlPointC& p) { GetImpl()->SetSourcePoint(*p.GetImpl()); }
    void SetTargetPoint(const TransformationControlPointC& p) { GetImpl()->SetTargetPoint(*p.GetImpl()); }
    TransformationControlPointC GetSourcePoint() const;
    TransformationControlPointC GetTargetPoint() const;
    void SetResiduals(SDI::CoordinatePointC& r) { GetImpl()->SetResiduals(*r.GetImpl()); }
    SDI::CoordinatePointC GetResiduals() const;
};

// Pairs in the order they were added: the observation order of every computation.
class ControlPointPairSetImplC : public API::ImplObjectC {
public:
    ControlPointPairSetImplC() = default;
    ControlPointPairSetImplC(const ControlPointPairSetImplC& o);
    // Replaces the whole content by duplicates of o's pairs; the two sets share no pair
    // afterwards.
    ControlPointPairSetImplC& operator=(const ControlPointPairSetImplC& o);
    ~ControlPointPairSetImplC() override;

    API::BaseC* GetApiObject() override;

    // Stores a duplicate owned by the set, so later changes to the argument have no effect here.
    // Growth of the vector moves only pointers, and the pairs added before keep their addresses.
    void Add(const ControlPointPairImplC& pair) { m_vPairs.push_back(new ControlPointPairImplC(pair)); }
    // The i-th pair itself; i < Size().
    ControlPointPairImplC& At(uint32_t i) { return *m_vPairs[i]; }
    // Lets computations that receive a const set read a pair without copying it. The index is not
    // checked, as in the overload above.
    const ControlPointPairImplC& At(uint32_t i) const { return *m_vPairs[i]; }
    uint32_t Size() const { return static_cast<uint32_t>(m_vPairs.size()); }
    bool IsEmpty() const { return m_vPairs.empty(); }
    void Clear();
    // Only makes room for n pointers: Size() stays the same and no pairs are created.
    void Reserve(uint32_t n) { m_vPairs.reserve(n); }

private:
    // Held by pointer so that the wrapper handed out for a pair stays at its pair.
    std::vector<ControlPointPairImplC*> m_vPairs;
};

// API wrapper of a pair set. Copying it duplicates all the pairs, so large sets are better passed
// by reference.
class ControlPointPairSetC : public API::BaseC {
public:
    ControlPointPairSetC();
    ControlPointPairSetC(const ControlPointPairSetC& o);
    // Wraps the given set without duplicating its pairs; a null pointer yields an empty set.
    explicit ControlPointPairSetC(ControlPointPairSetImplC* impl);
    ControlPointPairSetC& operator=(const ControlPointPairSetC& o);
    ~ControlPointPairSetC() override = default;

    ControlPointPairSetImplC* GetImpl() const { return CheckedImpl<ControlPointPairSetImplC>(impl); }
    void Clear() { GetImpl()->Clear(); }
    // The set keeps its own copy of the pair. To edit the stored one afterwards, use At rather
    // than the object passed in.
    void Add(const ControlPointPairC& pair) { GetImpl()->Add(*pair.GetImpl()); }
    // The wrapper of the i-th pair itself; valid until the set changes.
    ControlPointPairC& At(uint32_t i);
    uint32_t Size() const { return GetImpl()->Size(); }
    bool IsEmpty() const { return GetImpl()->IsEmpty(); }
};

}  // namespace CVT
