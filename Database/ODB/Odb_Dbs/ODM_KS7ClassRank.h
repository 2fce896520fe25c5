// The commit order of a unit of work: a class's rank in the storage's rank table (smaller
// is written earlier, deleted later). The orderings compare the ranks of the objects' (or
// ids') class ids as signed numbers; a class id outside the table (0-42) is refused with
// 10003 before it indexes it.
#pragma once

#include <cstdint>

#include "ODM_DbError.h"
#include "ODM_Object.h"
#include "ODM_ObjectId.h"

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

}  // namespace ODM
