#include "grids/CVT_ResidualsUpdateManager.h"

namespace CVT {

ResidualsUpdateManagerImplC& ResidualsUpdateManagerImplC::Instance() {
    static ResidualsUpdateManagerImplC* const instance = new ResidualsUpdateManagerImplC;
    return *instance;
}

void UpdateObserver::Update(uint32_t, const char*) {}

}  // namespace CVT
