// The coordinate-system block (record type 34): a transformation set's name and kind code,
// its ellipsoid, residual distribution, geoid and LGRM models, the parameters of its datum
// transformations and of its map projection. The fill hands back the kind code, which the
// record iterator passes to the common-point block.
#pragma once

#include <cstdint>

#include "ODM_DbRefs.h"
#include "TBX_BasisData.h"

namespace ODM {
class DbProjectionC;
}

namespace TBX {

class CoordSysDataC : public BasisDataC {
public:
    // code receives the unadjusted kind code (0, 2, 3, 6, 20 or 999). Parameters of another
    // kind than the set's kind expects count as missing: their variables stay invalid.
    void fill(const ODM::DbTransformationSetRefC& set, uint32_t& code);
    // From the set's kind: 0 and 8 give 0; 1 gives 2 when the set's first transformation
    // exists, else 20; 2 gives 3; 3 gives 6; any other 999.
    uint32_t fetchTransformation(const ODM::DbTransformationSetRefC& set);
    // 481, 482 and the parameters of the projection's type.
    void fillProjection(const ODM::DbProjectionC& projection);
    // The projection code of a type (and, for type 4, the customized selector).
    static int32_t getProjectionCode(uint32_t type, int32_t selector);
    // The residual-distribution code of a set's value: 2 and 3 swap, 5 and more give 0.
    static int32_t residualDistributionCode(uint32_t value);

private:
    bool fillTransformationName(const ODM::DbTransformationRefC& transformation);
    void fillHelmert3d(const ODM::DbTransformationRefC& transformation, bool ownVariables);
    void fillHybrid(const ODM::DbTransformationRefC& transformation);
};

}  // namespace TBX
