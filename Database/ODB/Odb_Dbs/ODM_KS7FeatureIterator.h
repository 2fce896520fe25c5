// The filtered feature implementation: the rest list (the filters the feature block cannot
// express) is tested on each loaded feature, and an application filter in the default or
// the application order walks only that application's range of key 124 (application, first
// value), ending once a feature of another application is reached.
#pragma once

#include <cstdint>
#include <memory>

#include "ODM_KS7ExtentTable.h"

namespace ODM {


class KS7FeatureFilteredIteratorImplC : public KS7IteratorImplT<KS7FeatureRowC> {
public:
    using BaseT = KS7IteratorImplT<KS7FeatureRowC>;
    using RecordT = KS7IteratorImplT<KS7FeatureRowC>::RecordT;
    static constexpr uint32_t APPLICATION_FILTER = 1208;
    static constexpr uint32_t APPLICATION_KIND = 4;
    static constexpr uint32_t APPLICATION_KEY = 124;

    // Takes ownership of the rest list.
    KS7FeatureFilteredIteratorImplC(DbHandleC* handle, uint32_t direction, StorageHookI* tryLock, uint32_t sortKind,
                                    AnyFilterC* rest);
    KS7FeatureFilteredIteratorImplC(const KS7FeatureFilteredIteratorImplC& o);

    IteratorImplI* clone() override { return new KS7FeatureFilteredIteratorImplC(*this); }
    void moveIterator(uint32_t sequence) override;
    bool FW_find(const d_ObjectC* object, uint32_t selector, uint32_t direction, int32_t mode) override;

    uint32_t getSortKind() const { return m_ulSortKind; }
    const AnyFilterC* getApplicationFilter() const { return m_poApplication; }
    const AnyFilterC* getRestList() const { return m_poRest.get(); }

private:
    static const AnyFilterC* findApplicationFilter(const AnyFilterC* rest);
    bool inApplicationOrder() const { return m_poApplication && m_ulSortKind == APPLICATION_KIND; }
    // Loads the current feature, tests it and records the application filter's verdict.
    bool passes(const ObjectIdC& id);
    void scan(uint32_t sequence);
    bool filteredFind(RecordT& record, uint32_t selector, uint32_t direction, uint32_t mode);

    uint32_t m_ulSortKind;
    std::unique_ptr<AnyFilterC> m_poRest;
    const AnyFilterC* m_poApplication = nullptr;
    bool m_bInRange = true;
};

}  // namespace ODM
