// The surface and volume result blocks: a triangulated surface (summary, name, one line per
// point result, end line), the volumes of two surfaces (one line), and the one-line blocks
// of the second pair of surface and volume applications. All read the application's second
// generic result; areas are stored in square metres, volumes in cubic metres (the driver
// converts them to the format's units).
#pragma once

#include <cstdint>
#include <span>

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

// One line per application, filled from its second generic result when it has one; without
// it nothing is filled and the line keeps the id it had (the id of the last application with
// results, or `idAtFirst` where first sets one).
class OneLineResultsC : public VolumesSurfacesBaseC {
public:
    OneLineResultsC(uint32_t blockId, uint32_t headerId, uint32_t footerId, uint32_t lineId,
                    uint32_t idAtFirst, std::span<const KeyReadRowT> rows)
        : VolumesSurfacesBaseC(blockId, 0, headerId, footerId), m_lineId(lineId),
          m_idAtFirst(idAtFirst), m_rows(rows) {}
    void first(const ODM::DbApplicationRefC& application) override;
    void next() override;
    int32_t fillApplicationData(const ODM::DbApplicationRefC& application) override;

private:
    uint32_t m_lineId;
    uint32_t m_idAtFirst;  // 0: first leaves the id
    std::span<const KeyReadRowT> m_rows;
};

// Line 1043; its id outlives its application.
class VolumeResultsDataC : public OneLineResultsC {
public:
    VolumeResultsDataC();
};

// Line 1914, no footer (1915 names none).
class VolumesPlusResultsDataC : public OneLineResultsC {
public:
    VolumesPlusResultsDataC();
};

// Line 1917, no footer (1918); first sets the id to 1916, so an application without results
// prints its line under the header's id.
class SurfacesPlusResultsDataC : public OneLineResultsC {
public:
    SurfacesPlusResultsDataC();
};

}  // namespace TBX
