// Counts every heap allocation of a test program, for counted tests of the allocations a
// piece of work makes. Include it in exactly one source file of the program: outside
// AddressSanitizer it replaces the global operator new and delete.
//
// Under AddressSanitizer the allocator reports each allocation to a hook, since a replaced
// operator new would pair a library's own new with a replaced delete and take the
// sanitizer's checks of new and delete pairs from every test of the program. Otherwise
// operator new forwards to malloc (aligned_alloc for over-aligned types) and counts.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

inline std::atomic<uint64_t>& BssAllocationCount() {
    static std::atomic<uint64_t> count{0};
    return count;
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BSS_COUNTED_ALLOCATIONS_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define BSS_COUNTED_ALLOCATIONS_UNDER_ASAN 1
#endif

#ifdef BSS_COUNTED_ALLOCATIONS_UNDER_ASAN
#include <sanitizer/allocator_interface.h>
namespace {
void BssOnMalloc(const volatile void*, std::size_t) { ++BssAllocationCount(); }
void BssOnFree(const volatile void*) {}
const int g_bssAllocationsHooked = __sanitizer_install_malloc_and_free_hooks(BssOnMalloc, BssOnFree);
}  // namespace
#else
// Every delete frees what malloc or aligned_alloc gave; GCC cannot see that pairing.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
namespace {
void* BssCountedNew(std::size_t n, std::size_t align) {
    ++BssAllocationCount();
    n = n ? n : 1;
    return align > alignof(std::max_align_t) ? std::aligned_alloc(align, (n + align - 1) / align * align)
                                             : std::malloc(n);
}
}  // namespace
void* operator new(std::size_t n) {
    if (void* p = BssCountedNew(n, 0)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return BssCountedNew(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return BssCountedNew(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) {
    if (void* p = BssCountedNew(n, std::size_t(a))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return BssCountedNew(n, std::size_t(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return BssCountedNew(n, std::size_t(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif
