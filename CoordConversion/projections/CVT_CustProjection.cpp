/*
 * Converts between geographic and grid coordinates for national grids chosen by a number. The
 * selector in the parameter record indexes a constant table of forward and inverse function pairs,
 * and each conversion looks its pair up anew before calling it. An unusable selector therefore
 * raises an error at the conversion, not at construction. The public wrapper classes hold an
 * implementation object that carries its own copy of the record.
 */
#include "projections/CVT_CustProjection.h"

#include "conversion/CVT_Error.h"
#include "conversion/CVT_Name.h"
#include "projections/CVT_DanishGrids.h"
#include "projections/CVT_DutchGrid.h"
#include "projections/CVT_FinnishGrid.h"
#include "projections/CVT_HungarianGrid.h"
#include "projections/CVT_KrovakGrid.h"
#include "projections/CVT_MalayanGrid.h"
#include "projections/CVT_NewZealandGrid.h"
#include "projections/CVT_RomanianGrid.h"
#include "projections/CVT_SwissGrid.h"

namespace CVT {

namespace {

// Selectors 14 to 16: the Danish grids with the second axis reversed.
template <GridFunctionT Fn>
void ReversedForward(double lat, double lon, double& first, double& second) {
    Fn(lat, lon, first, second);
    // Negated only after the grid function has written it, so first passes through unchanged.
    second = -second;
}
// Undoes ReversedForward by negating the second coordinate before the call: a grid point (100, 50)
// is given out as (100, -50), and here -50 becomes 50 again.
template <GridFunctionT Fn>
void ReversedInverse(double first, double second, double& lat, double& lon) {
    Fn(first, -second, lat, lon);
}

// Serves as both the table's size and the upper bound of the lookup, so a new row at the end needs
// it raised.
constexpr int32_t kLastSelector = 17;

// The position of a row is its selector, so rows must not be moved or removed; an unused number
// keeps a row of nulls.
const CustomizedGridS kGrids[kLastSelector + 1] = {
    /* 0 */ {nullptr, nullptr, nullptr},
    /* 1 */ {"Swiss LV03", Geo2Swiss, Swiss2Geo},
    /* 2 */ {"New Zealand Map Grid", Geo2NewZealand, NewZealand2Geo},
    /* 3 */ {"Malayan RSO", Geo2Malayan, Malayan2Geo},
    /* 4 */ {"Hungarian EOV", Geo2Hungarian, Hungarian2Geo},
    /* 5 */ {nullptr, nullptr, nullptr},
    /* 6 */ {"Dutch RD", Geo2Dutch, Dutch2Geo},
    /* 7 */ {"Finnish KKJ", Geo2Finnish, Finnish2Geo},
    /* 8 */ {"Swiss LV95", Geo2SwissLV95, SwissLV952Geo},
    /* 9 */ {"Bornholm", Geo2Bornholm, Bornholm2Geo},
    /* 10 */ {"Jylland", Geo2Jylland, Jylland2Geo},
    /* 11 */ {"Sjelland", Geo2Sjelland, Sjelland2Geo},
    /* 12 */ {"Krovak", Geo2Krovak, Krovak2Geo},
    /* 13 */ {"Romania Stereo 70", Geo2Romania, Romania2Geo},
    /* 14 */ {"Bornholm reversed", ReversedForward<Geo2Bornholm>, ReversedInverse<Bornholm2Geo>},
    /* 15 */ {"Jylland reversed", ReversedForward<Geo2Jylland>, ReversedInverse<Jylland2Geo>},
    /* 16 */ {"Sjelland reversed", ReversedForward<Geo2Sjelland>, ReversedInverse<Sjelland2Geo>},
    /* 17 */ {"Krovak modified", Geo2KrovakModified, KrovakModified2Geo},
};

const CustomizedGridS& GridOrThrow(int32_t selector) {
    const CustomizedGridS* grid = FindCustomizedGrid(selector);
    if (!grid) ThrowError(20, "Wrong Customized Projection Type", 0);
    return *grid;
}

}  // namespace

const CustomizedGridS* FindCustomizedGrid(int32_t selector) {
    // The range is tested before the table is indexed: -1 and 18 stop there, while 5 is in range
    // but refused for its null forward.
    if (selector < 1 || selector > kLastSelector || !kGrids[selector].forward) return nullptr;
    return &kGrids[selector];
}

CustProjectionImplC::CustProjectionImplC(const CustomizedPrjParamImplC& param) : m_oParam(param) {}

CustProjectionImplC::CustProjectionImplC(const CustProjectionImplC& o) : API::ImplObjectC(o), m_oParam(o.m_oParam) {}

CustProjectionImplC& CustProjectionImplC::operator=(const CustProjectionImplC& o) {
    if (this != &o) m_oParam = o.m_oParam;  // the record's own owner link stays
    return *this;
}

API::BaseC* CustProjectionImplC::GetApiObject() { return WrapperOf<CustProjectionC>(this); }

void CustProjectionImplC::Geo2Grid(double latitude, double longitude, double& first, double& second) const {
    // Cleared before the lookup, so a refused selector leaves zeros in the outputs rather than old
    // values.
    first = 0;
    second = 0;
    GridOrThrow(m_oParam.GetCustomizedType()).forward(latitude, longitude, first, second);
}

void CustProjectionImplC::Grid2Geo(double first, double second, double& latitude, double& longitude) const {
    latitude = 0;
    longitude = 0;
    GridOrThrow(m_oParam.GetCustomizedType()).inverse(first, second, latitude, longitude);
}

CustProjectionC::CustProjectionC(const CustomizedPrjParamC& param)
    : API::BaseC(new CustProjectionImplC(*param.GetImpl())) {}

// Builds a new implementation from the parameters alone, so the two wrappers share no state.
CustProjectionC::CustProjectionC(const CustProjectionC& o)
    : API::BaseC(new CustProjectionImplC(o.GetImpl()->GetParam())) {}

// Takes the given implementation as it is, without copying it.
CustProjectionC::CustProjectionC(CustProjectionImplC* impl) : API::BaseC(impl) {}

CustProjectionC& CustProjectionC::operator=(const CustProjectionC& o) {
    // Assigns into the existing implementation, so pointers to it stay valid.
    if (this != &o) *GetImpl() = *o.GetImpl();
    return *this;
}

}  // namespace CVT
