// The record walk as the driver sees it: the switches and settings it hands over before the
// start, and the walk's steps and queries. TBX::PFIteratorC (TBX_RecordIterator.h) is the
// walk over a job; tests of the driver put a scripted walk in its place.
//
// Switches store their value; the walk switch of a family (any point, any line, any area)
// is set by a non-zero value of one of its members and never cleared by them.
#pragma once

#include <cstdint>

#include "ODM_DbError.h"

namespace ODM {
class DbDatabaseC;
class DbTechnicalPointFilterListC;
class DbFeatureFilterListC;
}  // namespace ODM

namespace TBX {

// Asked at the start of every step of a walk; true stops the walk. None exists in this
// program (the driver hands over a null pointer).
class StopMonitorI {
public:
    virtual ~StopMonitorI() = default;
    virtual bool isStopRequested() = 0;
};

// The record switches, in the member order of the record iterator.
enum RecordSwitchT : uint32_t {
    kSwitchAnyPoint, kSwitch14, kSwitch140, kSwitch141,
    kSwitchAnyLine, kSwitch37, kSwitch142, kSwitch143,
    kSwitchAnyArea, kSwitch72, kSwitch144, kSwitch145,
    kSwitch11, kSwitch74, kSwitch78, kSwitch75, kSwitch71, kSwitch70,
    kSwitch121To133, kSwitch134, kSwitch161, kSwitch162, kSwitch163, kSwitch34, kSwitch35,
    kRecordSwitchCount
};

class RecordWalkC {
public:
    virtual ~RecordWalkC() = default;

    // --- switches (before start) ---
    void enableRecord11(uint8_t on) { set(kSwitch11, on); }
    void enableRecord14(uint8_t on) { setInFamily(kSwitch14, kSwitchAnyPoint, on); }
    void enableRecord140(uint8_t on) { setInFamily(kSwitch140, kSwitchAnyPoint, on); }
    void enableRecord141(uint8_t on) { setInFamily(kSwitch141, kSwitchAnyPoint, on); }
    void enableRecord37(uint8_t on) { setInFamily(kSwitch37, kSwitchAnyLine, on); }
    void enableRecord142(uint8_t on) { setInFamily(kSwitch142, kSwitchAnyLine, on); }
    void enableRecord143(uint8_t on) { setInFamily(kSwitch143, kSwitchAnyLine, on); }
    void enableRecord72(uint8_t on) { setInFamily(kSwitch72, kSwitchAnyArea, on); }
    void enableRecord144(uint8_t on) { setInFamily(kSwitch144, kSwitchAnyArea, on); }
    void enableRecord145(uint8_t on) { setInFamily(kSwitch145, kSwitchAnyArea, on); }
    void enableRecord74(uint8_t on) { set(kSwitch74, on); }
    void enableRecord78(uint8_t on) { set(kSwitch78, on); }
    void enableRecord75(uint8_t on) { set(kSwitch75, on); }
    void enableRecord71(uint8_t on) { set(kSwitch71, on); }
    void enableRecord70(uint8_t on) { set(kSwitch70, on); }
    void enableRecords121To133(uint8_t on) { set(kSwitch121To133, on); }
    void enableRecord134(uint8_t on) { set(kSwitch134, on); }
    void enableRecord161(uint8_t on) { set(kSwitch161, on); }
    void enableRecord162(uint8_t on) { set(kSwitch162, on); }
    void enableRecord163(uint8_t on) { set(kSwitch163, on); }
    void enableRecord34(uint8_t on) { set(kSwitch34, on); }
    void enableRecord35(uint8_t on) { set(kSwitch35, on); }
    bool isEnabled(RecordSwitchT s) const { return m_switches[s] != 0; }

    // --- settings (before start; pointers not owned, null for none) ---
    void setPointFilter(ODM::DbTechnicalPointFilterListC* list) { m_pointFilter = list; }
    void setLineFeatureFilter(ODM::DbFeatureFilterListC* list) { m_lineFilter = list; }
    void setAreaFeatureFilter(ODM::DbFeatureFilterListC* list) { m_areaFilter = list; }
    void setSetupOnly(uint8_t on) { m_setupOnly = on; }
    void setStopMonitor(StopMonitorI* monitor) { m_stopMonitor = monitor; }
    // Below 0: 2^30 - 1.
    void setVertexLimit(int32_t limit) {
        m_vertexLimit = limit < 0 ? 1073741823u : static_cast<uint32_t>(limit);
    }
    uint32_t getVertexLimit() const { return m_vertexLimit; }

    // --- the walk ---
    virtual void start(ODM::DbDatabaseC* database, uint32_t sortMode) = 0;
    virtual void next() = 0;
    virtual bool isValid() const = 0;
    virtual uint32_t getRecordType() const = 0;
    virtual uint8_t isFirstVertex() const = 0;
    virtual uint8_t hasPartBreak() const = 0;
    // 0 unless images are on and the type is 161; then 1 (image of the record before it),
    // 2 (image closing an image group; resets the state) or 0.
    virtual uint32_t getImageGroupState(uint32_t recordType) = 0;
    virtual uint32_t getPointCount() const = 0;
    virtual void getLastError(ODM::DbErrorC& out) const = 0;

protected:
    void set(RecordSwitchT s, uint8_t on) { m_switches[s] = on; }
    void setInFamily(RecordSwitchT s, RecordSwitchT family, uint8_t on) {
        m_switches[s] = on;
        if (on) m_switches[family] = 1;
    }

    uint8_t m_switches[kRecordSwitchCount] = {};
    ODM::DbTechnicalPointFilterListC* m_pointFilter = nullptr;
    ODM::DbFeatureFilterListC* m_lineFilter = nullptr;
    ODM::DbFeatureFilterListC* m_areaFilter = nullptr;
    uint8_t m_setupOnly = 0;
    StopMonitorI* m_stopMonitor = nullptr;
    uint32_t m_vertexLimit = 125000;
};

}  // namespace TBX
