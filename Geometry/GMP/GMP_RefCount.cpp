#include "GMP_RefCount.h"

#include <cstdint>
#include <new>

namespace GMP {

namespace {

struct PendingBlockT {
    const char* pBegin;
    std::size_t size;
};

// Blocks handed out by the class allocation whose object has not been constructed yet.
// An allocation and its construction always run on one thread; only allocations nested in
// a new-expression's arguments are pending at once, so a small fixed table suffices. It is
// trivially destructible, so objects released during program exit may still consult it.
constexpr std::size_t kMaxPending = 64;
struct PendingTableT {
    PendingBlockT aBlock[kMaxPending];
    std::size_t n;
};
thread_local PendingTableT g_oPending{};

void EraseAt(std::size_t i) {
    for (std::size_t k = i + 1; k < g_oPending.n; ++k) g_oPending.aBlock[k - 1] = g_oPending.aBlock[k];
    --g_oPending.n;
}

void ForgetBlock(const void* p) {
    for (std::size_t i = g_oPending.n; i-- > 0;) {
        if (g_oPending.aBlock[i].pBegin == p) {
            EraseAt(i);
            return;
        }
    }
}

}  // namespace

RefCountC::RefCountC() { ClaimHeapBlock(); }

RefCountC::RefCountC(const RefCountC&) { ClaimHeapBlock(); }

void RefCountC::ClaimHeapBlock() {
    const uintptr_t self = reinterpret_cast<uintptr_t>(this);
    // The newest block first: nested allocations in a constructor's arguments finish first.
    for (std::size_t i = g_oPending.n; i-- > 0;) {
        const PendingBlockT& b = g_oPending.aBlock[i];
        const uintptr_t begin = reinterpret_cast<uintptr_t>(b.pBegin);
        if (self >= begin && self - begin < b.size) {
            m_bHeap = 1;
            EraseAt(i);
            return;
        }
    }
}

void* RefCountC::operator new(std::size_t size) {
    void* p = ::operator new(size, std::nothrow);
    if (!p) throw std::bad_alloc();  // nothing recorded for a failed allocation
    if (g_oPending.n == kMaxPending) {
        ::operator delete(p);
        throw std::bad_alloc();
    }
    g_oPending.aBlock[g_oPending.n++] = {static_cast<const char*>(p), size};
    return p;
}

void RefCountC::operator delete(void* p) noexcept {
    if (!p) return;
    ForgetBlock(p);  // construction failed before the object claimed its block
    ::operator delete(p);
}

void RefCountC::operator delete(void* p, std::size_t) noexcept { operator delete(p); }

uint32_t RefCountC::AddRef() { return ++m_ulRefCount; }

uint32_t RefCountC::Release() {
    if (m_ulRefCount == 0) return 0;
    const uint32_t n = --m_ulRefCount;
    if (n == 0 && m_bHeap) delete this;
    return n;
}

uint32_t RefCountC::GetPendingHeapCount() {
    return static_cast<uint32_t>(g_oPending.n);
}

}  // namespace GMP
