// The code instances of one owner (an abstract point, a free code or a feature). The wrapper
// of an owner's embedded set belongs to that set: callers never delete it.
#pragma once

#include "Bss_Hal/API_Base.h"
#include "ODM_Codes.h"

namespace ODM {

class DbCodeInstanceSetC : public API::BaseC {
public:
    static constexpr const char* SOURCE = "ODM_DbCodeInstanceSet";

    explicit DbCodeInstanceSetC(CodeInstanceSetC* impl);
    DbCodeInstanceSetC(const DbCodeInstanceSetC&) = delete;
    DbCodeInstanceSetC& operator=(const DbCodeInstanceSetC&) = delete;
    ~DbCodeInstanceSetC() override = default;

    CodeInstanceSetC* GetImpl() const;
};

// The one wrapper of an object that holds its own (a set or a bag of an entity): the one
// registered and made on first request, else a new one that the object takes.
template <class W, class Impl>
W* heldWrapperOf(Impl* object) {
    if (!object) return nullptr;
    if (auto* w = dynamic_cast<W*>(object->GetApiObject())) return w;
    return new W(object);
}

}  // namespace ODM
