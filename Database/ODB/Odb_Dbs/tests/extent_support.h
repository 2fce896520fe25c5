// Test support of the storage extents: a sort criterion of any kind, the keys an iterator
// visits, a try-lock that can be taken from a given call on, a class mapper that counts its
// finds, and a fixture with a new job opened through the object layer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ODM_Database.h"
#include "ODM_KS7MapperFrame.h"
#include "ODM_FilterBase_EXP.h"
#include "ODM_d_Extent_EXP.h"
#include "dbs_fixture.h"

namespace extent_test {

// A criterion with any kind (the typed criteria cut unknown kinds to 0 before the storage
// sees them).
class KindC : public ODM::AnySortCriterionC {
public:
    KindC(uint32_t direction, uint32_t kind) : ODM::AnySortCriterionC(direction), m_kind(kind) {}
    uint32_t getSortKind() const override { return m_kind; }

private:
    uint32_t m_kind;
};

// The keys an implementation visits from where it stands; deletes it.
inline std::vector<uint32_t> walk(ODM::IteratorImplI* raw) {
    std::unique_ptr<ODM::IteratorImplI> impl(raw);
    std::vector<uint32_t> keys;
    for (int guard = 0; impl && impl->not_done() && guard < 200000; ++guard) {
        ODM::d_Ref_AnyC ref;
        impl->get_element(ref);
        keys.push_back(ref.peekOid().getKey());
        impl->advance();
    }
    return keys;
}

inline std::vector<uint32_t> select(ODM::ExtentImplI& extent, const ODM::AnyFilterC* filter, uint32_t kind,
                                    uint32_t direction, ODM::StorageHookI* hook = nullptr) {
    KindC criterion(direction, kind);
    ODM::IteratorImplI* impl = nullptr;
    extent.select(filter, &criterion, &impl, hook);
    return walk(impl);
}

// A filter list of entity E (list code Code) owning copies of the given filters.
template <class E, uint32_t Code>
ODM::AnyFilterC* listOf(std::initializer_list<const ODM::AnyFilterC*> members) {
    auto* list = new ODM::FilterListC<E, Code>(true);
    for (const ODM::AnyFilterC* f : members)
        list->appendFilter(static_cast<ODM::FilterC<E>*>(const_cast<ODM::AnyFilterC*>(f)));
    return list;
}

// Steps two iterators in turn, one element each, until both are done; what each saw.
inline std::pair<std::vector<uint32_t>, std::vector<uint32_t>> inTurn(ODM::IteratorImplI& a, ODM::IteratorImplI& b) {
    std::vector<uint32_t> seenA, seenB;
    for (int guard = 0; (a.not_done() || b.not_done()) && guard < 100000; ++guard) {
        for (auto [it, seen] : {std::make_pair(&a, &seenA), std::make_pair(&b, &seenB)}) {
            if (!it->not_done()) continue;
            ODM::d_Ref_AnyC at;
            it->get_element(at);
            seen->push_back(at.peekOid().getKey());
            it->advance();
        }
    }
    return {seenA, seenB};
}

// A filter case of an oracle table: its name, the filter (null for none) and the model's
// predicate.
template <class M>
struct FilterCaseT {
    std::string name;
    std::function<ODM::AnyFilterC*()> make;
    std::function<bool(const M&)> pass;
};

// Each case in each sort kind and both directions: the walk and the count equal the
// model's order(pass, kind, direction).
template <class M, class Order>
void expectCases(ODM::ExtentImplI& extent, const std::vector<FilterCaseT<M>>& cases,
                 std::initializer_list<uint32_t> kinds, Order order) {
    for (const FilterCaseT<M>& c : cases) {
        std::unique_ptr<ODM::AnyFilterC> filter(c.make());
        for (uint32_t kind : kinds) {
            for (uint32_t direction : {0u, 1u}) {
                SCOPED_TRACE(testing::Message() << c.name << ", kind " << kind << ", direction " << direction);
                const std::vector<uint32_t> expected = order(c.pass, kind, direction);
                EXPECT_EQ(expected, select(extent, filter.get(), kind, direction));
                KindC criterion(direction, kind);
                EXPECT_EQ(expected.size(), extent.count(filter.get(), &criterion, nullptr));
            }
        }
    }
}

// A try-lock whose try succeeds from the given call on (0: never); counts the calls.
class TryLockAtC : public ODM::StorageHookI {
public:
    explicit TryLockAtC(int at) : m_at(at) {}
    bool tryLock() override {
        ++calls;
        return m_at > 0 && calls >= m_at;
    }
    void unlock() override {}
    int calls = 0;

private:
    int m_at;
};

// The class's mapper with a count of its finds (install with KS7StorageC::setMapperMaker).
inline int g_finds = 0;
template <uint32_t ClassId>
class CountingMapperC : public ODM::KS7MapperC<ClassId> {
public:
    using ODM::KS7MapperC<ClassId>::KS7MapperC;
    ODM::d_ObjectC* Find(const ODM::ObjectIdC& id) override {
        ++g_finds;
        return ODM::KS7MapperC<ClassId>::Find(id);
    }
};
template <uint32_t ClassId>
ODM::ClassMapperI* makeCountingMapper(ODM::KS7StorageC& storage) {
    return new CountingMapperC<ClassId>(storage);
}

// Bad-input rounds over a table file (closed by the caller): each round writes a copy of the
// file with six bits flipped at places a fixed seed picks and calls round(i); the original
// is put back afterwards.
inline void withFlippedCopies(std::string file, uint32_t seed, int rounds, const std::function<void(int)>& round) {
    std::replace(file.begin(), file.end(), '\\', '/');
    std::vector<char> original;
    {
        std::ifstream in(file, std::ios::binary);
        ASSERT_TRUE(in.good()) << file;
        original.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(original.size(), 2048u) << file;
    for (int r = 0; r < rounds; ++r) {
        SCOPED_TRACE(testing::Message() << "round " << r);
        std::vector<char> bytes = original;
        for (int i = 0; i < 6; ++i) {
            seed = seed * 1103515245u + 12345u;
            bytes[(seed >> 8) % bytes.size()] ^= static_cast<char>(1u << ((seed >> 4) % 8));
        }
        std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
        round(r);
    }
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(original.data(), std::streamsize(original.size()));
}

// A new job in a fresh folder, opened for writing through the object layer.
class JobTest : public ::testing::Test {
public:
    void openNewJob(const char* name) {
        {
            ODM::KS7StorageC creator;
            dbs_test::connectStorage(creator, folder.path());
            dbs_test::createJob(creator, name);
        }
        db = dbs_test::openDatabase(connection, folder.path(), name, 2);
        storage = dynamic_cast<ODM::KS7StorageC*>(db->getStorage());
    }
    uint16_t handle() const { return static_cast<uint16_t>(storage->getProjectHandle()); }
    std::unique_ptr<ODM::ExtentImplI> extent(uint32_t classId) {
        return std::unique_ptr<ODM::ExtentImplI>(storage->createClassMapper(classId)->createExtentImpl());
    }
    ODM::d_Ref_AnyC ref(uint32_t classId, uint32_t key) const {
        return ODM::d_Ref_AnyC(ODM::ObjectIdC(db->peekDbHandle(), classId, key));
    }

    dbs_test::WorkFolder folder;
    ODM::ConnectionC connection;
    std::unique_ptr<ODM::d_DatabaseC> db;
    ODM::KS7StorageC* storage = nullptr;
};

}  // namespace extent_test
