// The commit order of a unit of work: a class's rank in the storage's rank table (smaller
// is written earlier, deleted later). The orderings compare the ranks of the objects' (or
// ids') class ids as signed numbers; a class id outside the table (0-42) is refused with
// 10003 before it indexes it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ODM_DbError.h"
#include "ODM_Object.h"
#include "ODM_ObjectId.h"
#include "ODM_Transaction.h"

namespace ODM {

class KS7ClassRankC {
public:
    static constexpr uint32_t CLASS_COUNT = 43;  // class ids 0 (no class) to 42
    static constexpr const char* SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7ClassRank";

    explicit KS7ClassRankC(const int32_t* ranks) : m_pRanks(ranks) {}
    int32_t rankOf(uint32_t classId) const {
        if (classId >= CLASS_COUNT) raiseError(10003, "", "", SOURCE, __LINE__);
        return m_pRanks[classId];
    }

private:
    const int32_t* m_pRanks;
};

// The order of the created and the changed objects.
class ClassRankLessC {
public:
    explicit ClassRankLessC(const int32_t* ranks) : m_oRanks(ranks) {}
    bool operator()(const d_ObjectC* a, const d_ObjectC* b) const {
        return m_oRanks.rankOf(a->peekOid().getClassId()) < m_oRanks.rankOf(b->peekOid().getClassId());
    }

private:
    KS7ClassRankC m_oRanks;
};

// The order of the ids to delete.
class ObjectIdClassRankLessC {
public:
    explicit ObjectIdClassRankLessC(const int32_t* ranks) : m_oRanks(ranks) {}
    bool operator()(const ObjectIdC& a, const ObjectIdC& b) const {
        return m_oRanks.rankOf(a.getClassId()) < m_oRanks.rankOf(b.getClassId());
    }

private:
    KS7ClassRankC m_oRanks;
};

// The objects in ascending rank, as the stable sort by rank gives them: a count of each
// class, then one pass that places every object behind those of its class before it (the
// rank table gives each class a rank of its own). Each object's class is read once, by the
// count, so that the placement does not visit the objects again. Short lists, lists with a
// class outside the table and equal ranks take the sort itself. True when the count read
// every object's class and found it in the table (a list of 32 objects or more); then
// runEnds, when given, gets the end of each class's run in the sorted list (empty otherwise),
// so that the writer finds the runs without reading the objects' classes again. The
// objects' classes may come recorded (classes, one byte an object, 255 for 255 and above, of
// the list's length): then the count reads them instead of the objects, and they are placed
// with their objects, so that they stay the list's (the short lists and the sort read the
// objects).
inline bool sortByClassRank(std::vector<d_ObjectC*>& objects, const int32_t* ranks,
                            std::vector<size_t>* runEnds = nullptr, std::vector<uint8_t>* recorded = nullptr) {
    if (runEnds) runEnds->clear();
    if (recorded && recorded->size() != objects.size()) recorded = nullptr;
    constexpr uint32_t kClasses = KS7ClassRankC::CLASS_COUNT;
    static_assert(kClasses <= 256, "a class id is kept in a byte");
    std::array<size_t, kClasses> place{};
    bool counted = objects.size() >= 32;
    std::vector<uint8_t> read;
    if (counted && !recorded) {
        read.resize(objects.size());
        for (size_t i = 0; i < objects.size(); ++i) read[i] = UnitOfWorkC::classByte(objects[i]->getClassId());
    }
    const std::vector<uint8_t>& classOf = recorded ? *recorded : read;
    for (size_t i = 0; counted && i < objects.size(); ++i) {
        const uint32_t classId = classOf[i];
        if (classId >= kClasses) counted = false;
        else ++place[classId];
    }
    const bool inTable = counted;
    std::array<uint32_t, kClasses> present{};
    size_t classes = 0;
    if (counted) {
        for (uint32_t c = 0; c < kClasses; ++c)
            if (place[c] != 0) present[classes++] = c;
        std::sort(present.begin(), present.begin() + static_cast<std::ptrdiff_t>(classes),
                  [ranks](uint32_t a, uint32_t b) { return ranks[a] < ranks[b]; });
        for (size_t k = 1; counted && k < classes; ++k)
            if (ranks[present[k - 1]] == ranks[present[k]]) counted = false;
    }
    if (!counted) {
        try {
            std::stable_sort(objects.begin(), objects.end(), ClassRankLessC(ranks));
        } catch (...) {
            if (recorded) recorded->clear();  // the order is lost: no longer the list's
            throw;
        }
        if (recorded)
            for (size_t i = 0; i < objects.size(); ++i) (*recorded)[i] = UnitOfWorkC::classByte(objects[i]->getClassId());
        return inTable;
    }
    size_t at = 0;
    if (runEnds) runEnds->reserve(classes);
    for (size_t k = 0; k < classes; ++k) {
        const size_t n = place[present[k]];
        place[present[k]] = at;
        at += n;
        if (runEnds) runEnds->push_back(at);
    }
    std::vector<d_ObjectC*> sorted(objects.size());
    for (size_t i = 0; i < objects.size(); ++i) sorted[place[classOf[i]]++] = objects[i];
    objects.swap(sorted);
    if (recorded) {  // each class's run, in rank order
        size_t from = 0;
        for (size_t k = 0; k < classes; ++k) {
            const size_t to = place[present[k]];  // the run's end, after the placement
            std::fill(recorded->begin() + static_cast<std::ptrdiff_t>(from),
                      recorded->begin() + static_cast<std::ptrdiff_t>(to), static_cast<uint8_t>(present[k]));
            from = to;
        }
    }
    return true;
}

}  // namespace ODM
