// Assertion reporter and panic routine.
//
// A failed assertion is logged at level 6 (ERR) through the system error logger as
// "<<ASSERT at <file>(<line>): <expression>>>" and the run goes on. A panic is logged at
// level 7 (FAT) as "<<PANIC at <file>(<line>): <message> - type 0x<type>>>", the panic
// handler registry is told, and the process ends at once with exit status -1 (255).
//
// The expression or message may hold integer format directives (%d, %u, %x, %lx ...);
// they take p1 and then p2. Any other directive is printed as written, so an arbitrary
// expression text (such as "a % 2 == 0") is always safe to report.
#pragma once

#include <cstdint>
#include <type_traits>

namespace BSS::ERR {

// The type every panic of the system passes.
inline constexpr uint32_t kPanicType = 0x01200001u;

// Reports a failed assertion; returns the panic handler's answer (true when none is
// registered). Callers ignore the answer and continue.
bool Assert(const char* expr, uint64_t p1, uint64_t p2, const char* file, int line);

[[noreturn]] void Panic(const char* msg, uint32_t type, uint64_t p1, uint64_t p2,
                        const char* file, int line);

// A value for p1/p2: pointers by address, integers widened to 64 bits.
template <class T>
inline uint64_t ArgValue(T v) {
    if constexpr (std::is_pointer_v<T>)
        return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(v));
    else
        return static_cast<uint64_t>(v);
}

}  // namespace BSS::ERR

// Reports #cond when cond is false; evaluates to cond (as bool) so that a caller may bail
// out: if (!BSS_ASSERT(p)) return;
#define BSS_ASSERT(cond)                                                           \
    (static_cast<bool>(cond)                                                       \
         ? true                                                                    \
         : (static_cast<void>(::BSS::ERR::Assert(#cond, 0, 0, __FILE__, __LINE__)), \
            false))

// Reports an assertion with a text of its own and two values for its directives.
#define BSS_ASSERT_TEXT(text, p1, p2)                                                  \
    static_cast<void>(::BSS::ERR::Assert((text), ::BSS::ERR::ArgValue(p1),            \
                                         ::BSS::ERR::ArgValue(p2), __FILE__, __LINE__))

// Panics with the system's panic type.
#define BSS_PANIC(msg, p1, p2)                                                              \
    ::BSS::ERR::Panic((msg), ::BSS::ERR::kPanicType, ::BSS::ERR::ArgValue(p1),             \
                      ::BSS::ERR::ArgValue(p2), __FILE__, __LINE__)
