// The process-wide choice of the unit per category. Nothing changes a code, so every
// configured unit is the metric one (metre, gon, square metre, cubic metre).
#pragma once

#include <cstdint>

namespace BSS::TSK {
class SubjectC;
}

namespace UTL {

// Distance: 0 metre, 1 and 2 international foot, 3 and 4 US survey foot, 5 kilometre,
// 6 US survey mile, other metre. Angle: 0 gon, 1 packed DMS, 2 decimal degrees, 3 mil,
// other radians. Area: 0 m2, 1 acre, 2 US acre, 3 hectare, 4 sq ft, 5 US sq ft, other none.
// Volume: 0 m3, 1 cu ft, 2 US cu ft, 3 US cu yd, other none.
class UnitConfigRecordC;

class UnitConfigC {
public:
    // Created on first call; not guarded (called from the one conversion thread).
    static UnitConfigC& Instance();
    UnitConfigC(const UnitConfigC&) = delete;
    UnitConfigC& operator=(const UnitConfigC&) = delete;
    // Frees the record and its subjects and clears the process-wide pointer, so that a
    // later Instance creates a new object.
    virtual ~UnitConfigC();

    uint32_t GetDistanceUnit() const;
    uint32_t GetAngleUnit() const;
    uint32_t GetAreaUnit() const;
    uint32_t GetVolumeUnit() const;

    // The change subjects (0 .. 4) for observers of unit changes; null for another index.
    static constexpr int kSubjectCount = 5;
    BSS::TSK::SubjectC* GetSubject(int index) const;

private:
    UnitConfigC();
    UnitConfigRecordC* m_poRecord;
};

}  // namespace UTL
