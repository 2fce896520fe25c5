#include "GMP_RefCount.h"

#include <algorithm>
#include <new>
#include <vector>

namespace GMP {

namespace {

struct PendingBlockT {
    const char* pBegin;
    std::size_t size;
};

// Blocks handed out by the class allocation whose object has not been constructed yet.
// An allocation and its construction always run on one thread.
std::vector<PendingBlockT>& PendingBlocks() {
    thread_local std::vector<PendingBlockT> blocks;
    return blocks;
}

void ForgetBlock(const void* p) {
    auto& blocks = PendingBlocks();
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
        if (it->pBegin == p) {
            blocks.erase(std::next(it).base());
            return;
        }
    }
}

}  // namespace

RefCountC::RefCountC() { ClaimHeapBlock(); }

RefCountC::RefCountC(const RefCountC&) { ClaimHeapBlock(); }

void RefCountC::ClaimHeapBlock() {
    auto& blocks = PendingBlocks();
    const char* self = reinterpret_cast<const char*>(this);
    // The newest block first: nested allocations in a constructor's arguments finish first.
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
        if (self >= it->pBegin && self < it->pBegin + it->size) {
            m_bHeap = 1;
            blocks.erase(std::next(it).base());
            return;
        }
    }
}

void* RefCountC::operator new(std::size_t size) {
    void* p = ::operator new(size, std::nothrow);
    if (!p) throw std::bad_alloc();  // nothing recorded for a failed allocation
    try {
        PendingBlocks().push_back({static_cast<const char*>(p), size});
    } catch (...) {
        ::operator delete(p);
        throw;
    }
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
    return static_cast<uint32_t>(PendingBlocks().size());
}

}  // namespace GMP
