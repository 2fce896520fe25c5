// The shared shape of the value wrappers: each owns one implementation of its own class.
// Constructors create it: from an implementation pointer the wrapper adopts that object
// (null gives a fresh default one), from an implementation value it holds a copy. A copy
// creates a fresh one and assigns the values, assignment assigns values (never pointers),
// GetImpl is a downcast with a run-time type test (null on a mismatch), and the getters
// forward through Impl(), which relies on the implementation always being of its class.
#pragma once

#include "Bss_Hal/API_Base.h"

#define SDI_VALUE_WRAPPER(WrapperT, ImplT)                                   \
public:                                                                      \
    WrapperT();                                                              \
    explicit WrapperT(ImplT* impl);                                          \
    explicit WrapperT(const ImplT& value);                                   \
    WrapperT(const WrapperT& o);                                             \
    WrapperT& operator=(const WrapperT& o);                                  \
    ~WrapperT() override = default;                                          \
    ImplT* GetImpl() { return dynamic_cast<ImplT*>(impl); }                  \
    const ImplT* GetImpl() const { return dynamic_cast<const ImplT*>(impl); } \
                                                                             \
private:                                                                     \
    ImplT& Impl() const { return *static_cast<ImplT*>(impl); }               \
                                                                             \
public:

#define SDI_VALUE_WRAPPER_DEFINE(WrapperT, ImplT)                                    \
    WrapperT::WrapperT() { SetImpl(new ImplT); }                                     \
    WrapperT::WrapperT(ImplT* p) : API::BaseC(p ? p : new ImplT) {}                  \
    WrapperT::WrapperT(const ImplT& value) { SetImpl(new ImplT(value)); }            \
    WrapperT::WrapperT(const WrapperT& o) : API::BaseC(o) { SetImpl(new ImplT(o.Impl())); } \
    WrapperT& WrapperT::operator=(const WrapperT& o) {                               \
        if (this != &o) Impl() = o.Impl();                                           \
        return *this;                                                                \
    }

// GetApiObject of an implementation: its wrapper, created on first request and kept.
#define SDI_IMPL_API_OBJECT(ImplT, WrapperT)    \
    API::BaseC* ImplT::GetApiObject() {         \
        if (!owner) new WrapperT(this);         \
        return owner;                           \
    }
