// The road blocks: one base for the ten road programs (stringline, cross slope, slope, DTM,
// layer, crown and the four tunnel programs). Each application prints as a first line (the
// application's values), one line per point result that is not marked deleted, and an end
// line that no fill touches (it repeats the last line's values). The classes differ only in
// their ids and key rows (RoadClassT); the slope block adds its slope-type texts.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "TBX_ApplicationBasis.h"
#include "TBX_ApplicationIteratorTable.h"

namespace TBX {

// A key row read only by some of the blocks that share a table (bit i: the block of mask i).
struct MaskedKeyRowT {
    KeyReadRowT row;
    uint8_t mask;
};

// What one road class is: its ids, its key rows and its own first-line variant.
struct RoadClassT {
    ApplicationSwitchT row;
    uint32_t firstLine, pointLine, endLine;
    std::span<const KeyReadRowT> applicationKeys;  // first line, after the shared values
    std::span<const KeyReadRowT> pointKeys;        // point line, after the road results
    std::span<const MaskedKeyRowT> sharedPointKeys = {};  // the tunnel table
    uint8_t sharedMask = 0;
    bool slope = false;  // first line with the first point's slope type; slope-type texts
    bool offsetDirection = false;  // "_OffDirMethod" as a text
};

class RoadRunnerBaseC : public ApplicationBasisC {
public:
    RoadRunnerBaseC(uint32_t type, uint32_t firstLine, uint32_t pointLine, uint32_t endLine)
        : ApplicationBasisC(type, 0, 1700, 1730), m_firstLineId(firstLine),
          m_pointLineId(pointLine), m_endLineId(endLine) {}

    // The values every road application shares: the job, the application's time, id,
    // version, output file, instrument and set-up, and the named job and task texts.
    virtual int32_t fillRoadApplicationData(const ODM::DbApplicationRefC& application);
    // The road values of one point result's generic result (null: all invalid).
    virtual int32_t fillRoadResults(ODM::DbGenericResultC* result);
    // The point's own values: date, reflector height, horizontal angle and azimuth of its
    // OTS measurement, quality, GNSS, grid position, id and code.
    virtual int32_t fillRoadPointData(const ODM::DbPointResultRefC& result);

    void first(const ODM::DbApplicationRefC& application) override;
    void next() override;

protected:
    // The point result of a point line, or null when it prints no line (no result, no
    // technical point, marked deleted); sets the current technical point.
    ODM::DbPointResultRefC pointLineResult();

    ODM::DbTechnicalPointRefC m_point;
    uint32_t m_firstLineId, m_pointLineId, m_endLineId;
    bool m_firstLinePending = false;
    bool m_endLinePending = false;
};

// One of the ten road classes, by its row of the class table.
class RoadBlockC : public RoadRunnerBaseC {
public:
    RoadBlockC(const RoadClassT& cls, uint32_t type)
        : RoadRunnerBaseC(type, cls.firstLine, cls.pointLine, cls.endLine), m_class(cls) {}
    int32_t fillApplicationData(const ODM::DbApplicationRefC& application) override;

private:
    void readPointKeys(ODM::DbGenericResultC* result);
    void fillSlopeType(ODM::DbGenericResultC* result);
    const RoadClassT& m_class;
};

// The rail blocks: the road walk (first line, point lines, end line) with the rail values of
// each point; a deleted point met while the first line is pending moves the first line on.
class RailBaseC : public RoadRunnerBaseC {
public:
    RailBaseC(uint32_t type, uint32_t firstLine, uint32_t pointLine, uint32_t endLine,
              std::span<const KeyReadRowT> cantRows)
        : RoadRunnerBaseC(type, firstLine, pointLine, endLine), m_cantRows(cantRows) {}
    int32_t fillApplicationData(const ODM::DbApplicationRefC& application) override;
    // "_RailTask" into 1916.
    virtual int32_t fillTaskData(ODM::DbGenericResultC* result);
    // The rail values of a point (null: all invalid).
    virtual int32_t fillRailResults(ODM::DbGenericResultC* result);

protected:
    ODM::DbTechnicalPointRefC m_oTechnicalPoint;

private:
    std::span<const KeyReadRowT> m_cantRows;
};

class RailCheckTrackDataC : public RailBaseC {
public:
    RailCheckTrackDataC();
};
class RailStakeTrackDataC : public RailBaseC {
public:
    RailStakeTrackDataC();
};

// The road class of a row, or null.
const RoadClassT* findRoadClass(ApplicationSwitchT row);
std::unique_ptr<ApplicationBasisC> makeRoadBlock(ApplicationSwitchT row, uint32_t type);

// Texts of the byte codes (null outside the table).
const char* centreLineElementText(uint32_t code);
const char* offsetDirectionText(uint32_t code);

}  // namespace TBX
