// The coordinate-geometry (COGO) application blocks: inverse (point-point, point-line,
// point-arc), traverse, intersection, line and arc calculations, shift-rotate-scale and area
// division. Each prints at most one row per point result (line and arc calculations and the
// shift-rotate-scale block walk their own rows); what they read of the generic results is
// rows of key reads, the code is the skip rule, the row choice and the point groups.
#pragma once

#include <cstdint>
#include <memory>

#include "TBX_ApplicationBasis.h"
#include "TBX_ApplicationIteratorTable.h"

namespace TBX {

// The line, arc and offset groups that several COGO blocks share.
class CogoBaseDataC : public ApplicationBasisC {
public:
    using ApplicationBasisC::ApplicationBasisC;

    int32_t fillLineData(ODM::DbGenericResultC* result);
    int32_t fillArcData(ODM::DbGenericResultC* result);
    int32_t fillOffsetPointData(ODM::DbGenericResultC* result);
    int32_t fillLineOffsetData(ODM::DbGenericResultC* result);
    int32_t fillArcOffsetData(ODM::DbGenericResultC* result);
};

// True when a COGO fill ends at once: variable 1226 (the application's version) at 3.97 or
// above, or not a number, and the application's fourth attribute 1. The version 3.97 decodes
// to 3 + 97/100 = 3.9699999999999998, so the comparison keeps a tolerance.
bool cogoSkipsStep(const BasisDataC& block, const ODM::DbApplicationRefC& application);

class CogoInversePtPtDataC : public CogoBaseDataC {
public:
    CogoInversePtPtDataC() : CogoBaseDataC(10021, 1000, 1008, 1014) {}
    int32_t fillApplicationData(const ODM::DbApplicationRefC& application) override;
};

class CogoInversePtLineDataC : public CogoBaseDataC {
public:
    CogoInversePtLineDataC() : CogoBaseDataC(10029, 1024, 1008, 1014) {}
    int32_t fillApplicationData(const ODM::DbApplicationRefC& application) override;
};

class CogoInversePtArcDataC : public CogoBaseDataC {
public:
    CogoInversePtArcDataC() : CogoBaseDataC(12200, 1025, 1008, 1014) {}
    int32_t fillApplicationData(const ODM::DbApplicationRefC& application) override;
};

class CogoTraverseDataC : public ApplicationBasisC {
public:
    CogoTraverseDataC() : ApplicationBasisC(10022, 1010, 1008, 1014) {}
    int32_t fillApplicationData(const ODM::DbApplicationRefC& application) override;
};

class CogoIntersectionDataC : public ApplicationBasisC {
public:
    CogoIntersectionDataC() : ApplicationBasisC(10023, 0, 1008, 1014) {}
    int32_t fillApplicationData(const ODM::DbApplicationRefC& application) override;
};

// Opens the walk over the technical points that the application produced, in time order;
// false for a null application or without a database.
bool openTechnicalPoints(const ODM::DbApplicationRefC& application, ODM::DbTechnicalPointIteratorC& it);

// A block that prints two kinds of application row and then one row per technical point of
// the application (time order): `first` arms all three, `next` fills while either application
// row is pending, then once per point, and ends after the last point.
template <class BaseT>
class PointWalkBlockT : public BaseT {
public:
    using BaseT::BaseT;
    void first(const ODM::DbApplicationRefC& application) override {
        this->m_end = false;
        m_bFirstRowPending = m_bSecondRowPending = m_bPointRowPending = true;
        this->m_application = application;
        m_pointsOpen = openTechnicalPoints(application, m_oTechPointIterator);
    }
    void next() override {
        if (m_bFirstRowPending || m_bSecondRowPending) {
            this->fillApplicationData(this->m_application);
        } else if (m_pointsOpen && m_oTechPointIterator.not_done()) {
            this->fillApplicationData(this->m_application);
            m_oTechPointIterator.advance();
            m_bPointRowPending = true;
        } else {
            this->m_applicationId = 0;
            this->m_end = true;
        }
    }

protected:
    bool m_bFirstRowPending = true;
    bool m_bSecondRowPending = true;  // cleared by the fill when its rows are done
    bool m_bPointRowPending = true;
    ODM::DbTechnicalPointIteratorC m_oTechPointIterator;
    bool m_pointsOpen = false;
};

// What distinguishes the line and the arc calculation: the ids and codes of their rows.
struct CogoCalculationKindT;

// The line and arc calculations: the line or arc row (first), the segmentation summary
// (second), then one row per technical point of the application (time order), chosen by the
// task.
class CogoCalculationBlockC : public PointWalkBlockT<CogoBaseDataC> {
public:
    CogoCalculationBlockC(uint32_t blockId, const CogoCalculationKindT& kind)
        : PointWalkBlockT(blockId, 0, 1008, 1014), m_kind(kind) {}
    int32_t fillApplicationData(const ODM::DbApplicationRefC& application) override;

private:
    const CogoCalculationKindT& m_kind;
};

class CogoLineCalculationDataC : public CogoCalculationBlockC {
public:
    CogoLineCalculationDataC();
};

class CogoArcCalculationDataC : public CogoCalculationBlockC {
public:
    CogoArcCalculationDataC();
};

// Shift, rotation and scale: the parameter row (first), one row per stored control-point pair
// (second), then one row per technical point of the application. No skip rule.
class CogoShftRotScleCalculationDataC : public PointWalkBlockT<ApplicationBasisC> {
public:
    // The pairs one generic result can hold (at most 65,535 values, twelve per pair): a
    // damaged count prints no more pair rows than that.
    static constexpr uint32_t kMaxPairs = 65535u / 12u;

    CogoShftRotScleCalculationDataC() : PointWalkBlockT(10026, 0, 1008, 1014) {}
    int32_t fillApplicationData(const ODM::DbApplicationRefC& application) override;
    void first(const ODM::DbApplicationRefC& application) override;

private:
    char m_szPairKeys[12][20] = {};
    uint32_t m_ulPairIndex = 0;
};

// Area division: one row per application with the division's values and the points found
// among the point results by their role names.
class CogoAreaDivisionDataC : public ApplicationBasisC {
public:
    CogoAreaDivisionDataC() : ApplicationBasisC(10027, 0, 1008, 1014) {}
    int32_t fillApplicationData(const ODM::DbApplicationRefC& application) override;
    void first(const ODM::DbApplicationRefC& application) override;
    void next() override;

private:
    bool m_bRowPending = true;
    ODM::DbPointResultIteratorC m_oPointResultIterator;
    bool m_pointResultsOpen = false;
};

// The COGO block of a row of the application table, or null.
std::unique_ptr<ApplicationBasisC> makeCogoBlock(ApplicationSwitchT row, uint32_t type);

}  // namespace TBX
