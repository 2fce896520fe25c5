// The residuals update manager: writes the residuals of one control point into an LGRM and
// a geoid field file as a 4 x 4 block around the point (creating each file as an empty
// 8 x 8 grid first), remembers the last 64 points written and skips a repeated request, and
// tells every loaded grid of the rewritten file. One process-wide implementation, created on
// first use and never destroyed (grids detach from its subject as late as the process's own
// exit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Bss_Hal/API_Base.h"
#include "Bss_Tsk/BSS_TSK_Msg.h"
#include "grids/CVT_UpdateObserver.h"

namespace CVT {

// The residuals of one control point as the caller passes them (pointer-free; the arrays
// run from the block's last row to its first: block row r, column c is element
// (3 - r) x 4 + c).
struct ResidualUpdateRecord {
    uint32_t kindCode;  // 1023: geoid ellipsoid block and LGRM coordinate type 2
    uint32_t reserved4;
    uint32_t lgrmSupplied;
    uint32_t geoidSupplied;
    double centreX;
    double centreY;
    double rowSpacing;
    double columnSpacing;
    double lgrmBase1;
    double lgrmBase2;
    float geoidOffset;
    uint32_t reserved68;
    double lgrm1[16];
    double lgrm2[16];
    double geoidN[16];
    uint32_t lgrmSelector;   // 0, 1, 2
    uint32_t geoidSelector;  // 0, 1, 2
    uint32_t reserved464[2];
    int32_t headerValue;
    uint32_t reserved476;
    char16_t ellipsoidName[32];
    double ellipsoidA;
    double ellipsoidF;
};
static_assert(offsetof(ResidualUpdateRecord, reserved4) == 4);
static_assert(offsetof(ResidualUpdateRecord, lgrmSupplied) == 8);
static_assert(offsetof(ResidualUpdateRecord, geoidSupplied) == 12);
static_assert(offsetof(ResidualUpdateRecord, centreX) == 16);
static_assert(offsetof(ResidualUpdateRecord, centreY) == 24);
static_assert(offsetof(ResidualUpdateRecord, rowSpacing) == 32);
static_assert(offsetof(ResidualUpdateRecord, columnSpacing) == 40);
static_assert(offsetof(ResidualUpdateRecord, lgrmBase1) == 48);
static_assert(offsetof(ResidualUpdateRecord, lgrmBase2) == 56);
static_assert(offsetof(ResidualUpdateRecord, geoidOffset) == 64);
static_assert(offsetof(ResidualUpdateRecord, lgrm1) == 72);
static_assert(offsetof(ResidualUpdateRecord, lgrm2) == 200);
static_assert(offsetof(ResidualUpdateRecord, geoidN) == 328);
static_assert(offsetof(ResidualUpdateRecord, lgrmSelector) == 456);
static_assert(offsetof(ResidualUpdateRecord, geoidSelector) == 460);
static_assert(offsetof(ResidualUpdateRecord, reserved464) == 464);
static_assert(offsetof(ResidualUpdateRecord, headerValue) == 472);
static_assert(offsetof(ResidualUpdateRecord, reserved476) == 476);
static_assert(offsetof(ResidualUpdateRecord, ellipsoidName) == 480);
static_assert(offsetof(ResidualUpdateRecord, ellipsoidA) == 544);
static_assert(offsetof(ResidualUpdateRecord, ellipsoidF) == 552);
static_assert(sizeof(ResidualUpdateRecord) == 560);

class ResidualsUpdateManagerC;

class ResidualsUpdateManagerImplC : public API::ImplObjectC {
public:
    static constexpr uint32_t RECENT = 64;

    // The process-wide instance (on the heap, never deleted).
    static ResidualsUpdateManagerImplC& Instance();

    ResidualsUpdateManagerImplC(const ResidualsUpdateManagerImplC&) = delete;
    ResidualsUpdateManagerImplC& operator=(const ResidualsUpdateManagerImplC&) = delete;

    // The process-wide wrapper.
    API::BaseC* GetApiObject() override;
    // The internal subject to which grid objects attach.
    virtual SubjectC* GetSubject() { return &m_oSubject; }
    // Ensures both files, then writes the blocks unless the same point was written lately.
    virtual bool Update(const char* name, const char* lgrmPath, const char* geoidPath,
                        const ResidualUpdateRecord* record);

private:
    struct RecentT {
        bool used = false;
        std::string name;
        ResidualUpdateRecord record{};
    };

    ResidualsUpdateManagerImplC();
    ~ResidualsUpdateManagerImplC() override = default;
    bool EnsureGeoid(const char* name, const char* path, const ResidualUpdateRecord& r);
    bool EnsureLgrm(const char* name, const char* path, const ResidualUpdateRecord& r);
    bool WriteGeoid(const char* path, const ResidualUpdateRecord& r);
    bool WriteLgrm(const char* path, const ResidualUpdateRecord& r);
    // True when the key was written lately (the entry becomes the most recent); otherwise
    // the least recent entry takes the request.
    bool Remember(const char* name, const ResidualUpdateRecord& r);

    RecentT m_aRecent[RECENT];
    uint32_t m_aOrder[RECENT];  // entry indices, most recent first
    SubjectC m_oSubject;
};

// A user's handle on the manager: a public subject notified after each file written.
class ResidualsUpdateManagerC : public API::BaseC {
public:
    ResidualsUpdateManagerC();
    ResidualsUpdateManagerC(const ResidualsUpdateManagerC&) = delete;
    ResidualsUpdateManagerC& operator=(const ResidualsUpdateManagerC&) = delete;
    ~ResidualsUpdateManagerC() override;

    // The last argument is not used.
    bool Update(const char* name, const char* lgrmPath, const char* geoidPath,
                const ResidualUpdateRecord* record, uint32_t unused = 0);
    BSS::TSK::SubjectC* GetSubject() { return m_poSubject.get(); }

private:
    friend class UpdateObserver;
    std::unique_ptr<BSS::TSK::SubjectC> m_poSubject;
    UpdateObserver m_oObserver{this};
};

}  // namespace CVT
