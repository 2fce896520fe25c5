// The filter oracle: a row is (name, filter, predicate). The extent selects with the filter;
// its key set must equal the predicate evaluated, through the getters, over every object of
// the job. Each row also runs through count, exists_element and select_element, and in a list
// with a partner kind of the same entity (an AND of both predicates).
//
// JobFileFixture writes a job on real record-store files in a mkdtemp folder, then reopens it
// for reading, as the converter reads it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ApiFixture.h"
#include "GMP_Line.h"
#include "GMP_Polyline.h"
#include "GMP_SpatialReference.h"
#include "ODM_DbCollections.h"
#include "ODM_DbEntities.h"
#include "ODM_DbFilterBase.h"

namespace ODM::TEST {

class JobFileFixture : public ApiStoreFixture {
public:
    // Runs `write` in a transaction on the job opened for writing and commits; the job is then
    // open for reading inside a read transaction.
    void writeJob(const std::function<void(d_TransactionC&)>& write) {
        transaction->abort();
        database->close();
        database->open(JOB, 2);
        {
            d_TransactionC t;
            t.begin();
            write(t);
            t.commit();
        }
        database->close();
        database->open(JOB, 1);
        transaction->begin(false, true);
    }
};

// A two-dimensional line from `from` to `to`, its vertices named by the points' keys.
inline GMP::RefPtrC<GMP::Polyline2DC> lineBetween(const DbTechnicalPointC& from, const DbTechnicalPointC& to,
                                                   double x0, double y0, double x1, double y1) {
    const GMP::RefPtrC<GMP::SpatialReferenceC> projected =
        GMP::GetSharedSpatialReference(GMP::SpatialReferenceC::PROJECTED);
    const auto vertex = [&](const DbTechnicalPointC& p, double x, double y) {
        GMP::Point3DC v(projected);
        v.SetXYZ(x, y, GMP::kUndefined);
        v.SetId(p.getObjectKey());
        return v;
    };
    GMP::RefPtrC<GMP::Polyline2DC> line(new GMP::Polyline2DC(projected));
    GMP::RefPtrC<GMP::LineC> segment(new GMP::LineC(projected));
    segment->SetPoints(vertex(from, x0, y0), vertex(to, x1, y1));
    line->AppendSegment(segment.Get());
    return line;
}

// A new line feature `id` from `from` (0, 0) to `to` (1, 0).
inline DbFeatureC* lineFeature(DbDatabaseC& database, const char16_t* id, const DbTechnicalPointC& from,
                               const DbTechnicalPointC& to) {
    DbFeatureC* feature = DbFeatureC::create(database);
    feature->setId(id);
    const auto line = lineBetween(from, to, 0.0, 0.0, 1.0, 0.0);
    feature->setGeometryType(line->GetType());
    feature->setGeometry(line.Get());
    return feature;
}

// Extent E of one entity: its iterator, reference, abstract filter and filter list.
template <class Extent, class Iter, class Ref, class Sort, class Filter, class List>
class FilterOracleT {
public:
    using PredT = std::function<bool(const Ref&)>;

    struct RowT {
        std::string name;
        const Filter* filter;
        PredT pass;
    };
    struct ErrorRowT {
        std::string name;
        const Filter* filter;
        int32_t code;
    };

    // `everything` selects every object (null, or a filter that lifts a storage default);
    // `implied` is the storage's default condition of a selection whose filters hold no kind
    // of type id `exempt` (points: status bit 1 hidden), null for none.
    FilterOracleT(DbDatabaseC& db, const Filter* everything = nullptr, PredT implied = nullptr, uint32_t exempt = 0)
        : m_oExtent(db, true), m_poEverything(everything), m_fImplied(std::move(implied)), m_ulExempt(exempt) {
        Iter it;
        m_oExtent.select(m_poEverything, nullptr, it);
        for (Ref r; it.next(r);) m_vecAll.push_back(r);
    }

    const std::vector<Ref>& all() const { return m_vecAll; }
    Extent& extent() { return m_oExtent; }

    std::vector<uint32_t> selected(const Filter* filter, const Sort* sort = nullptr) {
        Iter it;
        m_oExtent.select(filter, sort, it);
        std::vector<uint32_t> keys;
        for (Ref r; it.next(r);) keys.push_back(r.getObjectKey());
        std::sort(keys.begin(), keys.end());
        return keys;
    }
    std::vector<uint32_t> expected(const PredT& pass, bool implied) const {
        std::vector<uint32_t> keys;
        for (const Ref& r : m_vecAll)
            if (pass(r) && (!implied || !m_fImplied || m_fImplied(r))) keys.push_back(r.getObjectKey());
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    // The row alone, through every selecting operation.
    void check(const RowT& row) {
        SCOPED_TRACE(row.name);
        // A selection without any filter keeps the storage's defaults off.
        const std::vector<uint32_t> want = expected(row.pass, row.filter && !holdsExempt(row.filter));
        EXPECT_EQ(selected(row.filter), want);
        EXPECT_EQ(m_oExtent.count(row.filter, nullptr), want.size());
        EXPECT_EQ(m_oExtent.exists_element(row.filter, nullptr), !want.empty());
        const Ref one = m_oExtent.select_element(row.filter, nullptr);
        if (want.empty())
            EXPECT_TRUE(one.is_null());
        else
            EXPECT_TRUE(std::binary_search(want.begin(), want.end(), one.getObjectKey())) << one.getObjectKey();
    }
    // The row in a non-owning list with the partner (another kind): both must hold.
    void checkWith(const RowT& row, const RowT& partner) {
        SCOPED_TRACE(row.name + " AND " + partner.name);
        List list(false);
        list.appendFilter(row.filter);
        list.appendFilter(partner.filter);
        const PredT both = [&](const Ref& r) { return row.pass(r) && partner.pass(r); };
        const std::vector<uint32_t> want = expected(both, !holdsExempt(&list));
        EXPECT_EQ(selected(&list), want);
        EXPECT_EQ(m_oExtent.count(&list, nullptr), want.size());
    }
    // Every row alone, then each in a list with the partner.
    void checkAll(const std::vector<RowT>& rows, const RowT* partner = nullptr) {
        for (const RowT& row : rows) {
            check(row);
            if (partner && row.filter && row.filter->getFilterType() != partner->filter->getFilterType())
                checkWith(row, *partner);
        }
    }
    // Values the storage refuses only when the selection runs.
    void checkErrors(const std::vector<ErrorRowT>& rows) {
        for (const ErrorRowT& row : rows) {
            SCOPED_TRACE(row.name);
            Iter it;
            EXPECT_EQ(codeOf([&] { m_oExtent.select(row.filter, nullptr, it); }), row.code);
            EXPECT_EQ(codeOf([&] { m_oExtent.count(row.filter, nullptr); }), row.code);
        }
    }

private:
    bool holdsExempt(const Filter* filter) const {
        if (!filter || !m_ulExempt) return false;
        if (!filter->isFilterList()) return filter->getFilterType() == m_ulExempt;
        auto* list = const_cast<List*>(dynamic_cast<const List*>(filter));
        if (!list) return false;
        for (Filter* f = list->first(); f; f = list->next())
            if (f->getFilterType() == m_ulExempt) return true;
        return false;
    }

    Extent m_oExtent;
    const Filter* m_poEverything;
    PredT m_fImplied;
    uint32_t m_ulExempt;
    std::vector<Ref> m_vecAll;
};

// The oracle of entity Stem.
#define ODM_TEST_ORACLE(Stem, FStem, LStem) \
    FilterOracleT<Db##Stem##ExtentC, Db##Stem##IteratorC, Db##Stem##RefC, Db##Stem##SortCriterionC, Db##FStem##FilterC, \
                  Db##LStem##FilterListC>

}  // namespace ODM::TEST
