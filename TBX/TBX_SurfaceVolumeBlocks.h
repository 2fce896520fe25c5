// The surface and volume result blocks: a triangulated surface (summary, name, one line per
// point result, end line), the volumes of two surfaces (one line), and the one-line blocks
// of the second pair of surface and volume applications. All read the application's second
// generic result; areas are stored in square metres, volumes in cubic metres (the driver
// converts them to the format's units).
#pragma once

#include <cstdint>

#include "TBX_ApplicationBasis.h"

namespace TBX {

class VolumesSurfacesBaseC : public ApplicationBasisC {
public:
    using ApplicationBasisC::ApplicationBasisC;
    virtual int32_t reserved(uint32_t) { return 0; }
};

class SurfaceResultsDataC : public VolumesSurfacesBaseC {
public:
    SurfaceResultsDataC() : VolumesSurfacesBaseC(16003, 0, 1040, 1041) {}
    void first(const ODM::DbApplicationRefC& application) override;
    void next() override;
    int32_t fillApplicationData(const ODM::DbApplicationRefC& application) override;

private:
    void fillPointLine();

    bool m_bSummaryLinePending = false;
    bool m_bNameLinePending = false;
    bool m_bPointLines = false;
};

// One line per application whose second generic result exists; the line's id is set by the
// fill only, so an application without results prints under the id of the last one that had
// them (or nothing).
class VolumeResultsDataC : public VolumesSurfacesBaseC {
public:
    VolumeResultsDataC() : VolumesSurfacesBaseC(16004, 0, 1040, 1041) {}
    void first(const ODM::DbApplicationRefC& application) override;
    void next() override;
    int32_t fillApplicationData(const ODM::DbApplicationRefC& application) override;
};

class VolumesPlusResultsDataC : public ApplicationBasisC {
public:
    VolumesPlusResultsDataC() : ApplicationBasisC(10311, 0, 1913, 1915) {}
    void first(const ODM::DbApplicationRefC& application) override;
    void next() override;
    int32_t fillApplicationData(const ODM::DbApplicationRefC& application) override;
};

// Its first sets the line id to 1916: an application without results prints its line under
// the header's id.
class SurfacesPlusResultsDataC : public ApplicationBasisC {
public:
    SurfacesPlusResultsDataC() : ApplicationBasisC(10312, 0, 1916, 1918) {}
    void first(const ODM::DbApplicationRefC& application) override;
    void next() override;
    int32_t fillApplicationData(const ODM::DbApplicationRefC& application) override;
};

}  // namespace TBX
