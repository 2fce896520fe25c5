// The sets-of-angles block: per application nine walks of its point results (one per role:
// set results, means and residuals of horizontal angles, vertical angles and distances), one
// walk of its OTS measurements, then one more of the point results for the computed points.
#pragma once

#include <cstdint>

#include "ODM_DbCollections.h"
#include "ODM_DbRefs.h"
#include "TBX_ApplicationBasis.h"

namespace TBX {

class SetOfAnglesBaseC : public ApplicationBasisC {
public:
    using ApplicationBasisC::ApplicationBasisC;
    ~SetOfAnglesBaseC() override;
    // "_Average" into 965, 949, 932; the point's id and code and its OTS measurement.
    virtual int32_t fillMeanData(ODM::DbTechnicalPointRefC point, ODM::DbGenericResultC* result);
    // The point's id; "_CurrentSet" (936), "_Residual" (963, 609, 953), "_MeanObs" (964, 937, 957).
    virtual int32_t fillResidualData(ODM::DbTechnicalPointRefC point, ODM::DbGenericResultC* result);
    // "_ActivePoints" (921), "_ActiveSets" (922), "_SingleError" (961, 923, 941),
    // "_MeanError" (962, 927, 945).
    virtual int32_t fillSetResultData(ODM::DbGenericResultC* result);

protected:
    // A 16-bit count stored as an unsigned short into an i16 variable, written only when found.
    template <uint32_t N>
    void readCount(ODM::DbGenericResultC* result, const char* key) {
        uint32_t value = 0;
        uint8_t flag = 0;
        readUShortAsULong(result, key, &value, &flag);
        if (flag) put<N>(static_cast<int16_t>(value));
    }
};

class SetsOfAnglesC : public SetOfAnglesBaseC {
public:
    static constexpr uint32_t kPassCount = 11;

    SetsOfAnglesC() : SetOfAnglesBaseC(10090, 0, 1200, 1210) {}
    ~SetsOfAnglesC() override;
    void first(const ODM::DbApplicationRefC& application) override;
    // At most one line per call; one pass advances by one element.
    void next() override;

private:
    enum class LineT : uint8_t { SetResult, Mean, Residual, Measurement, Computed };
    struct PassT {
        const char* role;  // null for the measurement pass
        uint32_t lineId;
        LineT line;
    };
    static const PassT kPasses[kPassCount];

    void fillPointLine(const PassT& pass);
    void fillMeasurementLine();

    ODM::DbOTSMeasurementIteratorC m_measurements;
    bool m_measurementsOpen = false;
    bool m_passDone[kPassCount] = {};
};

}  // namespace TBX
