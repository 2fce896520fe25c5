/*
 * Keeps the unit codes and their subjects in one heap record behind an instance created on demand;
 * the getters just read that record.
 */
#include "UTL_UnitConfig.h"

#include "Bss_Tsk/BSS_TSK_Msg.h"

namespace UTL {

class UnitConfigRecordC {
public:
    UnitConfigRecordC() {
        // The loop variable is a reference to the array slot. A plain copy would leave the slots
        // null and lose the new subjects.
        for (auto*& s : subjects) s = new BSS::TSK::SubjectC();
    }
    ~UnitConfigRecordC() {
        for (auto* s : subjects) delete s;
    }
    // The record owns its subjects, so a copy would delete them twice.
    UnitConfigRecordC(const UnitConfigRecordC&) = delete;
    UnitConfigRecordC& operator=(const UnitConfigRecordC&) = delete;

    uint32_t distance = 0;
    uint32_t angle = 0;
    uint32_t area = 0;
    uint32_t volume = 0;
    BSS::TSK::SubjectC* subjects[UnitConfigC::kSubjectCount] = {};
};

namespace {
UnitConfigC* g_poInstance = nullptr;
}

UnitConfigC& UnitConfigC::Instance() {
    if (g_poInstance == nullptr) g_poInstance = new UnitConfigC();
    return *g_poInstance;
}

UnitConfigC::UnitConfigC() : m_poRecord(new UnitConfigRecordC()) {}

UnitConfigC::~UnitConfigC() {
    delete m_poRecord;
    // Without this, Instance would hand out the deleted object.
    if (g_poInstance == this) g_poInstance = nullptr;
}

uint32_t UnitConfigC::GetDistanceUnit() const { return m_poRecord->distance; }
uint32_t UnitConfigC::GetAngleUnit() const { return m_poRecord->angle; }
uint32_t UnitConfigC::GetAreaUnit() const { return m_poRecord->area; }
uint32_t UnitConfigC::GetVolumeUnit() const { return m_poRecord->volume; }

BSS::TSK::SubjectC* UnitConfigC::GetSubject(int index) const {
    return (index >= 0 && index < kSubjectCount) ? m_poRecord->subjects[index] : nullptr;
}

}  // namespace UTL
