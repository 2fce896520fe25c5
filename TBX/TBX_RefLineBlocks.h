// The reference-line blocks: grid stake-out (10013), measure (10011) and stake (10012, 10015)
// relative to a reference line. Per application: header 1110, at most one definition line of
// the reference line (1102 straight line, 1101 arc, 1106 feature or polyline), one point line
// per point result (1105 grid, 1103 measure, 1104 stake, or 1036 for a stake point of the
// polyline path that came from the line stake-out program), footer 1111.
//
// The definition comes from the application's first generic result (or a feature it
// references); each point line reads its point result's generic result and, for the stake
// values, the first result of the application that created the point.
#pragma once

#include <cstdint>

#include "ODM_DbRefs.h"
#include "TBX_ApplicationBasis.h"

namespace ODM {
class DbGenericResultC;
}

namespace TBX {

class RefLineBasisC : public ApplicationBasisC {
public:
    ~RefLineBasisC() override;

    // Opens the walk: the definition flags from the first generic result, then the point
    // results (an application without any still prints its definition line).
    void first(const ODM::DbApplicationRefC& application) override;
    // One line: the first pending definition, else the current point result's line.
    void next() override;
    // The current point result's line (id 0 for a null, missing or deleted point).
    int32_t fillApplicationData(const ODM::DbApplicationRefC& application) override;

    // Sets at most one definition flag from the application's first result ("_RefLineType"
    // "Line", "Arc", "RefLine", else "_Method" "Stake Poly Line"). Returns 0.
    virtual int32_t selectDefinitions(ODM::DbGenericResultC* result);
    // The definition lines: each clears the flags and sets its line id. Return 0.
    virtual int32_t fillLineDefinition(ODM::DbGenericResultC* result);
    virtual int32_t fillArcDefinition(ODM::DbGenericResultC* result);
    virtual int32_t fillPolylineDefinition(ODM::DbGenericResultC* result);
    // Values added to a point line begun by fillApplicationData. Return 0.
    virtual int32_t fillSlopeResults(ODM::DbGenericResultC* result);
    // The reference line of the point's own application, then the line or polyline path.
    virtual int32_t fillStakeResults(ODM::DbGenericResultC* result, const ODM::DbTechnicalPointRefC& point);
    virtual int32_t fillMeasureResults(ODM::DbGenericResultC* result);

    bool isLineDefinitionPending() const { return m_bLineDefinitionPending; }
    bool isArcDefinitionPending() const { return m_bArcDefinitionPending; }
    bool isPolylineDefinitionPending() const { return m_bPolylineDefinitionPending; }

protected:
    RefLineBasisC(uint32_t blockId, uint32_t pointLineId)
        : ApplicationBasisC(blockId, 0, 1110, 1111), m_pointLineId(pointLineId) {}
    // The reference-line values of one point line (stake or measure results).
    virtual void fillPointValues(ODM::DbGenericResultC* result, const ODM::DbTechnicalPointRefC& point) = 0;

private:
    // 1095, 1110, 1781 and 2008 of the reference line a result stores or references.
    void lookUpReferenceLine(ODM::DbGenericResultC* result);
    void fillLinePath(ODM::DbGenericResultC* result, ODM::DbGenericResultC* definition,
                      const ODM::DbTechnicalPointRefC& point);
    void fillPolylinePath(ODM::DbGenericResultC* result, ODM::DbGenericResultC* definition,
                          const ODM::DbTechnicalPointRefC& point);
    // 2018 from "_RefHtOffset" of the definition when the point's keys left it invalid.
    void fillVerticalOffsetFallback(ODM::DbGenericResultC* definition);

    const uint32_t m_pointLineId;
    bool m_bLineDefinitionPending = false;
    bool m_bArcDefinitionPending = false;
    bool m_bPolylineDefinitionPending = false;
};

class RefLineGridDataC : public RefLineBasisC {
public:
    RefLineGridDataC() : RefLineBasisC(10013, 1105) {}
    ~RefLineGridDataC() override;

protected:
    void fillPointValues(ODM::DbGenericResultC* result, const ODM::DbTechnicalPointRefC& point) override {
        fillStakeResults(result, point);
    }
};

class RefLineMeasDataC : public RefLineBasisC {
public:
    RefLineMeasDataC() : RefLineBasisC(10011, 1103) {}
    ~RefLineMeasDataC() override;

protected:
    void fillPointValues(ODM::DbGenericResultC* result, const ODM::DbTechnicalPointRefC&) override {
        fillMeasureResults(result);
    }
};

// Serves 10012 and 10015 (one instance each).
class RefLineStakeDataC : public RefLineBasisC {
public:
    explicit RefLineStakeDataC(uint32_t blockId) : RefLineBasisC(blockId, 1104) {}
    ~RefLineStakeDataC() override;

protected:
    void fillPointValues(ODM::DbGenericResultC* result, const ODM::DbTechnicalPointRefC& point) override {
        fillStakeResults(result, point);
    }
};

// Shared with the line stake-out block.
namespace detail {
// Annotations 0 and 1 of the point's generic result into 882 and 883, only when the point has
// a result (none is created for a point without one).
void fillFirstAnnotations(BasisDataC& block, const ODM::DbTechnicalPointRefC& point);
// 1095 = the feature's id, and 1781, 2008, 1110 from its generic result. Nothing for null.
void fillFeatureLine(ApplicationBasisC& block, const ODM::DbFeatureRefC& feature);
}  // namespace detail

}  // namespace TBX
