// Customized national projections (projection kind 4): a national grid with every constant
// built in, chosen by the CustomizedType selector of the record. The object holds its own
// copy of the record and routes each conversion to the grid's forward or inverse function
// through one selector table; the grids ignore the coordinate system's ellipsoid.
//
// Axes: forward (latitude, longitude) gives (first, second), where first points north (south
// for the Krovak grids); the inverse takes them back. Radians and metres.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "projections/CVT_ProjectionParam.h"

namespace CVT {

using GridFunctionT = void (*)(double, double, double&, double&);

// One row of the selector table; a selector without a grid has null functions.
struct CustomizedGridS {
    const char* name;
    GridFunctionT forward;
    GridFunctionT inverse;
};

// The row of a selector, or null for a selector that names no grid (below 1, 5, above 17).
const CustomizedGridS* FindCustomizedGrid(int32_t selector);

class CustProjectionImplC : public API::ImplObjectC {
public:
    explicit CustProjectionImplC(const CustomizedPrjParamImplC& param);
    CustProjectionImplC(const CustProjectionImplC& o);
    CustProjectionImplC& operator=(const CustProjectionImplC& o);
    ~CustProjectionImplC() override = default;

    API::BaseC* GetApiObject() override;

    // Both set their results to 0 first; an unknown selector fails with id 20.
    void Geo2Grid(double latitude, double longitude, double& first, double& second) const;
    void Grid2Geo(double first, double second, double& latitude, double& longitude) const;

    const CustomizedPrjParamImplC& GetParam() const { return m_oParam; }

private:
    CustomizedPrjParamImplC m_oParam;
};

class CustProjectionC : public API::BaseC {
public:
    explicit CustProjectionC(const CustomizedPrjParamC& param);
    CustProjectionC(const CustProjectionC& o);
    explicit CustProjectionC(CustProjectionImplC* impl);
    CustProjectionC& operator=(const CustProjectionC& o);
    ~CustProjectionC() override = default;

    CustProjectionImplC* GetImpl() const { return CheckedImpl<CustProjectionImplC>(impl); }
    void Geo2Grid(double latitude, double longitude, double& first, double& second) const {
        GetImpl()->Geo2Grid(latitude, longitude, first, second);
    }
    void Grid2Geo(double first, double second, double& latitude, double& longitude) const {
        GetImpl()->Grid2Geo(first, second, latitude, longitude);
    }
};

}  // namespace CVT
