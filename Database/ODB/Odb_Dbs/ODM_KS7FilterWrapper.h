// Store filter wrappers: one record type's filter block with the arrays its pointer lists
// use, shared by the filtered record iterator and its clones. The last wrapper to let go of
// the holder frees the arrays and the holder.
//
// apply installs the block before a read or find (the record store keeps one installed
// block per record type and job, which another iterator may have replaced meanwhile); a
// block that stayed all zero clears the type's block instead.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ODM_DbError.h"
#include "access/KS7_Filters.h"

namespace ODM {

template <class Block, int32_t RecordType, uint16_t (*Install)(uint16_t, const Block*), size_t Arrays>
class KS7FilterWrapperT {
public:
    using BlockT = Block;
    static constexpr int32_t RECORD_TYPE = RecordType;
    static constexpr size_t ARRAY_COUNT = Arrays;

    KS7FilterWrapperT() : m_poHolder(newHolder()) {}
    KS7FilterWrapperT(const KS7FilterWrapperT& o) : m_poHolder(o.m_poHolder) {
        if (m_poHolder) ++m_poHolder->shares;
    }
    KS7FilterWrapperT& operator=(const KS7FilterWrapperT& o) {
        if (o.m_poHolder) ++o.m_poHolder->shares;
        drop();
        m_poHolder = o.m_poHolder;
        return *this;
    }
    ~KS7FilterWrapperT() { drop(); }

    KS7FilterWrapperT* clone() const { return new KS7FilterWrapperT(*this); }

    // 3351 without a holder; else the clear or the install of the block.
    uint16_t apply(uint16_t projectHandle) const {
        if (!m_poHolder) return 3351;
        if (isZero()) return KS7_ClearFilter(projectHandle, RecordType);
        return Install(projectHandle, &m_poHolder->block);
    }
    uint16_t clear(uint16_t projectHandle) const { return KS7_ClearFilter(projectHandle, RecordType); }

    // A zero block in a holder of this wrapper alone (a shared holder is left to the others).
    void reset() {
        if (m_poHolder && m_poHolder->shares > 1) {
            drop();
            m_poHolder = newHolder();
            return;
        }
        if (!m_poHolder) m_poHolder = newHolder();
        freeArrays();
        zeroBlock();
    }

    // The block, written field by field by the filter mappers.
    Block& block() { return m_poHolder->block; }
    const Block& block() const { return m_poHolder->block; }

    // A zeroed array of count elements owned in the list's slot (a previous one is freed);
    // 10001 when it cannot be allocated.
    template <class T>
    T* allocate(size_t slot, size_t count) {
        static_assert(Arrays > 0, "the block has no pointer lists");
        if (slot >= Arrays) raiseError(20003, "", "", __FILE__, __LINE__);
        void* p = std::calloc(count == 0 ? 1 : count, sizeof(T));
        if (!p) raiseError(10001, "", "", __FILE__, __LINE__);
        std::free(m_poHolder->arrays[slot]);
        m_poHolder->arrays[slot] = p;
        return static_cast<T*>(p);
    }

    void freeArrays() {
        for (void*& a : m_poHolder->arrays) {
            std::free(a);
            a = nullptr;
        }
    }

    size_t shareCount() const { return m_poHolder ? m_poHolder->shares : 0; }

    // True when every byte of the block is zero: holders are zeroed whole when made or reset
    // and the mappers write fields only, so the padding stays zero.
    bool isZero() const {
        static const Block zero = makeZero();
        return std::memcmp(static_cast<const void*>(&m_poHolder->block), static_cast<const void*>(&zero),
                           sizeof(Block)) == 0;
    }

private:
    struct HolderT {
        Block block;
        std::array<void*, Arrays> arrays;
        size_t shares;  // cannot wrap: each share is a live wrapper
    };
    static Block makeZero() {
        Block b;
        std::memset(static_cast<void*>(&b), 0, sizeof b);
        return b;
    }
    static HolderT* newHolder() {
        void* raw = std::calloc(1, sizeof(HolderT));
        if (!raw) raiseError(10001, "", "", __FILE__, __LINE__);
        auto* h = static_cast<HolderT*>(raw);
        h->shares = 1;
        return h;
    }
    void zeroBlock() { std::memset(static_cast<void*>(&m_poHolder->block), 0, sizeof(Block)); }
    void drop() {
        if (!m_poHolder) return;
        if (--m_poHolder->shares == 0) {
            freeArrays();
            std::free(m_poHolder);
        }
        m_poHolder = nullptr;
    }

    HolderT* m_poHolder;
};

// The wrappers of the record store's filtered types.
using KS7PointFilterWrapperC = KS7FilterWrapperT<KS7_POINTFILTER, 28, &KS7_SetFilterPoint, 5>;
using KS7FeatureFilterWrapperC = KS7FilterWrapperT<KS7_FEATUREFILTER, 9, &KS7_SetFilterFeature, 2>;
using KS7PointResultFilterWrapperC = KS7FilterWrapperT<KS7_RESULTFILTER, 41, &KS7_SetFilterPointResult, 0>;
using KS7FeatureResultFilterWrapperC = KS7FilterWrapperT<KS7_RESULTFILTER, 12, &KS7_SetFilterFeatureResult, 0>;
using KS7ApplicationFilterWrapperC = KS7FilterWrapperT<KS7_APPLICATIONFILTER, 42, &KS7_SetFilterApplication, 0>;
using KS7OTSMeasurementFilterWrapperC =
    KS7FilterWrapperT<KS7_OTSMEASUREMENTFILTER, 48, &KS7_SetFilterOTSMeasurement, 0>;
using KS7CodeDescriptorFilterWrapperC =
    KS7FilterWrapperT<KS7_CODEDESCRIPTORFILTER, 15, &KS7_SetFilterCodeDescriptor, 1>;
using KS7ImgImageFilterWrapperC = KS7FilterWrapperT<KS7_IMAGEFILTER, 64, &KS7_SetFilterImgImage, 0>;
using KS7ImgImageInstFilterWrapperC =
    KS7FilterWrapperT<KS7_IMAGEINSTANCEFILTER, 65, &KS7_SetFilterImgImageInstance, 0>;
using KS7ScanFilterWrapperC = KS7FilterWrapperT<KS7_SCANFILTER, 67, &KS7_SetFilterScan, 0>;
using KS7ScanDefinitionFilterWrapperC =
    KS7FilterWrapperT<KS7_SCANDEFINITIONFILTER, 68, &KS7_SetFilterScanDefinition, 0>;

}  // namespace ODM
