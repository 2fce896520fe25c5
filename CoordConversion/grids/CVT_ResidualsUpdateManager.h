// The residuals update manager: writes the residuals of one control point into an LGRM and
// a geoid field file and tells every loaded grid of the rewritten file. One process-wide
// implementation, created on first use and never destroyed (grids detach from its subject
// as late as the process's own exit).
#pragma once

#include "Bss_Hal/API_Base.h"
#include "grids/CVT_UpdateObserver.h"

namespace CVT {

class ResidualsUpdateManagerImplC : public API::ImplObjectC {
public:
    // The process-wide instance (on the heap, never deleted).
    static ResidualsUpdateManagerImplC& Instance();

    ResidualsUpdateManagerImplC(const ResidualsUpdateManagerImplC&) = delete;
    ResidualsUpdateManagerImplC& operator=(const ResidualsUpdateManagerImplC&) = delete;

    // The internal subject to which grid objects attach.
    virtual SubjectC* GetSubject() { return &m_oSubject; }

private:
    ResidualsUpdateManagerImplC() = default;
    ~ResidualsUpdateManagerImplC() override = default;

    SubjectC m_oSubject;
};

}  // namespace CVT
