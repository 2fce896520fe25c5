// The dispatch table of the map projection object: one row per projection type code.
// A kind is added by writing its forward and inverse members in its own file and naming
// them in its row here.
#include "projections/CVT_MapProjection.h"

namespace CVT {

namespace {
using M = MapProjectionImplC;

// Codes 0 to 12. Rows without functions are kinds not served by this build; they are
// refused like an unknown code.
const MapProjectionKindS kKinds[13] = {
    /* 0 undefined               */ {nullptr, nullptr, false, false},
    /* 1 Transverse Mercator     */ {&M::Geo2TM, &M::TM2Geo, true, true},
    /* 2 UTM                     */ {&M::Geo2TM, &M::TM2Geo, true, true},
    /* 3 Lambert, 1 parallel     */ {&M::Geo2Lambert, &M::Lambert2Geo, true, true},
    /* 4 customized national     */ {&M::Geo2Customized, &M::Customized2Geo, false, false},
    /* 5 oblique Mercator        */ {&M::Geo2OM, &M::OM2Geo, true, true},
    /* 6 Cassini-Soldner         */ {&M::Geo2CassiniSoldner, &M::CassiniSoldner2Geo, false, true},
    /* 7 Mercator                */ {&M::Geo2Mercator, &M::Mercator2Geo, false, false},
    /* 8 Lambert, 2 parallels    */ {&M::Geo2Lambert, &M::Lambert2Geo, true, true},
    /* 9 polar stereographic     */ {&M::Geo2PolarStereographic, &M::PolarStereographic2Geo, false, true},
    /* 10 rectified skewed ortho */ {&M::Geo2OM, &M::OM2Geo, true, true},
    /* 11 double stereographic   */ {&M::Geo2DoubleStereographic, &M::DoubleStereographic2Geo, true, true},
    /* 12 Transverse Mercator XX */ {&M::Geo2TM, &M::TM2Geo, true, true},
};
}  // namespace

const MapProjectionKindS* FindMapProjectionKind(int32_t type) {
    if (type < 1 || type > 12) return nullptr;
    return &kKinds[type];
}

}  // namespace CVT
