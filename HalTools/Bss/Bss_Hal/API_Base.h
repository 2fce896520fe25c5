// The wrapper and implementation pair behind every public class of the database API,
// coordinate conversion and the spatial values.
//
// A wrapper (API::BaseC) and its implementation (API::ImplObjectC) point at each other and
// own each other: whichever is destroyed first clears its partner's back pointer and then
// destroys the partner, so each half is destroyed exactly once.
//
// Conventions of derived classes: a wrapper's default or value constructor allocates an
// implementation of its own class and links it with SetImpl; a copy builds a fresh
// implementation and copies values into it (two wrappers never share one); assignment
// copies implementation values, never the pointers; GetImpl performs a checked downcast.
#pragma once

namespace API {

class ImplObjectC;

class BaseC {
public:
    BaseC() = default;
    explicit BaseC(ImplObjectC* impl);
    // The copy starts without an implementation; derived copies create their own.
    BaseC(const BaseC&) {}
    BaseC& operator=(const BaseC&) = delete;
    virtual ~BaseC();

    // Links an implementation to a wrapper that has none yet. The previous one, if any,
    // is neither detached nor destroyed.
    virtual void SetImpl(ImplObjectC* impl);

    ImplObjectC* impl = nullptr;
};

class ImplObjectC {
public:
    ImplObjectC() = default;
    // A copied implementation has no wrapper.
    ImplObjectC(const ImplObjectC&) {}
    // Copies nothing and keeps the owner; derived assignments copy their own fields.
    ImplObjectC& operator=(const ImplObjectC&) { return *this; }
    // Inline: every value class of the spatial types derives from it, so the destructors of
    // their members run the test in place instead of a call per member.
    virtual ~ImplObjectC() {
        if (owner) {
            BaseC* w = owner;
            w->impl = nullptr;  // so the wrapper does not come back here
            owner = nullptr;
            delete w;
        }
    }

    // Returns the wrapper, or null. Implementations reachable from below override this and
    // create their wrapper on first request.
    virtual BaseC* GetApiObject() { return owner; }

    // Replaces the owner; a different previous owner is unlinked and destroyed.
    void SetOwner(BaseC* newOwner);
    // Unlinks the owner without destroying either half.
    void DetachOwner();

    BaseC* owner = nullptr;
};

}  // namespace API
