// The unit of work: the only place where objects reach the record store. New objects, then
// modified objects, then deletions are written through the class mappers, class by class in
// the order of the rank table; with the collect flag the written ids are recorded so that a
// failed commit can be undone (the record store has no rollback of its own).
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "ODM_DbError.h"
#include "ODM_Entity.h"
#include "ODM_KS7ClassRank.h"
#include "ODM_KS7MapperFrame.h"
#include "ODM_KS7Storage.h"
#include "ODM_KS7PointMappers.h"
#include "ODM_KS7Storage_GetRet.h"
#include "ODM_NamedMutex.h"
#include "ODM_Points.h"
#include "ODM_Transaction.h"
#include "access/KS7_InsertPoint.h"
#include "records/KS7_Formats.h"

namespace ODM {

namespace {

constexpr const char* SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7Storage_UoW";
constexpr uint32_t LOCK_TIMEOUT = 30000;
constexpr uint32_t RANK_COUNT = 43;
constexpr uint32_t ABSTRACT_POINT = 1;
constexpr uint32_t TECHNICAL_POINT = 2;
// The most keys one reservation takes.
constexpr size_t kReserveRun = 0xFFFF;

#define RAISE(code, extra) raiseError((code), (extra), "", SOURCE, __LINE__)

const char* const kNullUnit = "parameter:\nUnitOfWorkC        = NULL\n";
const char* const kNullUnitPass = "UnitOfWorkC-Pointer is NULL\n";
const char* const kNoMapper = "Storage did not return valid class mapper.";

struct RankT {
    uint32_t classId;
    int32_t rank;
};

// Writes follow ascending rank, deletes descending rank. Scan definitions (34) and scans (33)
// come after the panoramas, images and set-ups they refer to, so their keys are known when
// they are written and they are deleted before them.
constexpr RankT kRanks[] = {
    {12, 45},    {13, 50},    {14, 55},    {18, 60},    {16, 65},    {17, 70},    {15, 75},
    {26, 80},    {27, 85},    {29, 90},    {28, 95},    {4, 100},    {8, 200},    {10, 300},
    {11, 400},   {3, 500},    {1, 600},    {2, 700},    {9, 800},    {30, 810},   {34, 820},
    {33, 830},   {6, 850},    {7, 900},    {5, 1100},   {19, 1500},  {20, 1600},  {21, 1700},
    {22, 1800},  {23, 1900},  {24, 1910},  {25, 1920},  {35, 2000},  {36, 2100},  {38, 2200},
    {40, 2300},  {37, 2400},  {31, 2450},  {32, 2455},  {39, 2500},  {41, 2600},  {42, 3000},
    {0, 10000},
};

// The entity side of an object, or null. The answer is the same for every object of one
// dynamic type, so the cross-hierarchy cast is asked once a type for each class id of the
// rank table (a commit's new objects come class by class, or as made: an abstract point,
// its technical point, the next abstract point...) and the rest take the plain downcast.
// With the entity the type's classes of referents come once, so that the types whose
// references all name classes of a lower rank than their own are not visited at all.
class EntityOfT {
public:
    EntityBaseC* operator()(d_ObjectC* object, uint32_t classId) {
        const std::type_info* type = &typeid(*object);
        SeenT& seen = m_aSeen[classId < KS7ClassRankC::CLASS_COUNT ? classId : KS7ClassRankC::CLASS_COUNT];
        if (type != seen.type) {
            seen.type = type;
            EntityBaseC* entity = dynamic_cast<EntityBaseC*>(object);
            seen.entity = entity != nullptr;
            seen.referents = entity ? entity->referenceClasses() : 0;
            seen.forwardKnown = false;
        }
        m_pSeen = &seen;
        return seen.entity ? static_cast<EntityBaseC*>(object) : nullptr;
    }
    // Whether a reference of the entity last asked for may name a class of ownRank or above
    // (or one outside the table).
    bool mayReferForward(const KS7ClassRankC& ranks, int32_t ownRank) {
        SeenT& seen = *m_pSeen;
        if (!seen.forwardKnown) {
            seen.forward = false;
            for (uint32_t c = 0; c < 64 && !seen.forward; ++c)
                if ((seen.referents >> c) & 1u)
                    seen.forward = c >= KS7ClassRankC::CLASS_COUNT || ranks.rankOf(c) >= ownRank;
            seen.forwardKnown = true;
        }
        return seen.forward;
    }

private:
    struct SeenT {
        const std::type_info* type = nullptr;
        bool entity = false;
        bool forwardKnown = false;
        bool forward = false;
        uint64_t referents = 0;
    };
    SeenT* m_pSeen = nullptr;
    std::array<SeenT, KS7ClassRankC::CLASS_COUNT + 1> m_aSeen{};  // the last: other class ids
};

// A mapper from the storage, handed back however the caller's work ends.
class MapperUseT {
public:
    MapperUseT(KS7StorageC& storage, uint32_t classId) : m_oStorage(storage) {
        m_poMapper = storage.createClassMapper(classId);
        if (!m_poMapper) RAISE(20003, kNoMapper);
    }
    ~MapperUseT() { m_oStorage.releaseClassMapper(m_poMapper); }
    MapperUseT(const MapperUseT&) = delete;
    MapperUseT& operator=(const MapperUseT&) = delete;
    ClassMapperI* operator->() const { return m_poMapper; }

private:
    KS7StorageC& m_oStorage;
    ClassMapperI* m_poMapper = nullptr;
};

// Asks the caches for the lines of the Bytes bytes at object (null: nothing), the last one
// too where they do not start on a line.
template <size_t Bytes>
void prefetchObject(const void* object) {
    if (!object) return;
    const char* at = static_cast<const char*>(object);
    for (size_t offset = 0; offset < Bytes; offset += 64) __builtin_prefetch(at + offset);
    __builtin_prefetch(at + Bytes - 1);
}

// A write of new points reads each technical point and its abstract point whole, long after
// they were made: while the store takes one point, the technical point two places on and the
// abstract point of the next one (found through the lines asked for a step before) are asked
// of the caches, so that the write finds them there.
void prefetchPointsAhead(const std::vector<d_ObjectC*>& list, size_t i, size_t end) {
    if (i + 2 < end) prefetchObject<sizeof(TechnicalPointC)>(list[i + 2]);
    if (i + 1 < end) {
        const d_ObjectC* next = list[i + 1];
        if (typeid(*next) == typeid(TechnicalPointC))
            prefetchObject<sizeof(AbstractPointC)>(
                static_cast<const TechnicalPointC*>(next)->peekAbstractPoint().peekObject());
    }
}

bool eraseId(std::vector<ObjectIdC>& ids, const ObjectIdC& id) {
    auto it = std::find(ids.begin(), ids.end(), id);
    if (it == ids.end()) return false;
    ids.erase(it);
    return true;
}

// The before-image of an id, carrying that id (a copy is made without one), or null. The
// image is not in the transaction's object map, so it takes the id without a re-keying.
d_ObjectC* beforeImage(const UnitOfWorkC& unit, const ObjectIdC& id) {
    d_ObjectC* image = unit.findBeforeImage(id);
    if (image && !(image->peekOid() == id)) image->takeStoredId(id);
    return image;
}

}  // namespace

// The new objects (in write order, that is in ascending rank) that refer to a new object
// written after them. A reference to an object of a lower rank points backwards whatever
// it names, so only the references without key to objects of the same or a higher rank
// are noted, object by object, while no object that a noted one names was written (a write
// gives the references of the objects before it their keys): the write of the new objects
// notes each one as it takes it up, so that the object is read once for both. Then each
// noted target's place in the list tells whether it comes after its object, the places
// made only when a reference was noted.
class KS7StorageC::ForwardReferencesC {
public:
    explicit ForwardReferencesC(const int32_t* ranks) : m_oRank(ranks) {}

    // The object's references that may point forward (10003 for an entity of a class
    // outside the rank table).
    void note(d_ObjectC* object, uint32_t classId) {
        EntityBaseC* entity = m_oEntityOf(object, classId);
        if (!entity) return;
        const int32_t ownRank = m_oRank.rankOf(classId);
        if (!m_oEntityOf.mayReferForward(m_oRank, ownRank)) return;
        ++m_ullVisited;
        // The visitor's state lies in one struct, so that the visitor holds one pointer and
        // is made without an allocation for every object.
        struct StateT {
            ForwardReferencesC& self;
            const d_ObjectC* object;
            int32_t ownRank;
        } state{*this, object, ownRank};
        StateT* st = &state;
        entity->visitReferences([st](d_Ref_AnyC& r) {
            if (r.getKey() != 0) return;
            const d_ObjectC* target = r.peekObject();
            if (!target) return;
            const uint32_t targetClass = target->getClassId();
            if (targetClass < KS7ClassRankC::CLASS_COUNT && st->self.m_oRank.rankOf(targetClass) < st->ownRank) return;
            st->self.m_vecNoted.emplace_back(st->object, target);
        });
    }

    // The noted objects whose target comes after them in created, in created's order.
    std::vector<d_ObjectC*> referringForward(const std::vector<d_ObjectC*>& created) const {
        std::vector<d_ObjectC*> found;
        if (m_vecNoted.empty()) return found;
        std::unordered_map<const d_ObjectC*, size_t> position;
        position.reserve(created.size());
        for (size_t k = 0; k < created.size(); ++k) position.emplace(created[k], k);
        std::vector<size_t> places;
        for (const auto& [object, target] : m_vecNoted) {
            const auto at = position.find(target);
            const auto own = position.find(object);
            if (at != position.end() && own != position.end() && at->second > own->second) places.push_back(own->second);
        }
        std::sort(places.begin(), places.end());
        places.erase(std::unique(places.begin(), places.end()), places.end());
        found.reserve(places.size());
        for (size_t k : places) found.push_back(created[k]);
        return found;
    }
    // The objects whose references were visited.
    uint64_t visited() const { return m_ullVisited; }

private:
    KS7ClassRankC m_oRank;
    EntityOfT m_oEntityOf;
    std::vector<std::pair<const d_ObjectC*, const d_ObjectC*>> m_vecNoted;  // (object, target)
    uint64_t m_ullVisited = 0;
};

// The new objects a write stores, each noted with its id while the write holds it, in the
// order of the list (the unit's m_vecNewStored): an object when it is written; an abstract
// point, which waits in the queue for its technical point, with the key it was reserved
// when it is queued, and again with its key once its technical point (or its write alone)
// took it out. The points of the run enter the queue one after another, so the slot of the
// entry that took a point out tells its place in the list without a search. The notes are
// complete when every point taken out was one of the run, found in its place, every point
// of the run was taken out, and every object noted has a key.
class KS7StorageC::StoredNotesC {
public:
    explicit StoredNotesC(std::vector<ObjectIdOrderT>& list) : m_rList(list) {}
    void written(d_ObjectC* object) {
        const ObjectIdC& id = object->peekOid();
        if (id.isNull()) m_bComplete = false;
        m_rList.push_back(ObjectIdOrderT::of(id, object));
    }
    // Before the run of abstract points enters the queue at slot.
    void pointsFrom(size_t slot) {
        m_uPointsAt = m_rList.size();
        m_uFirstSlot = slot;
    }
    void queued(AbstractPointC* point) {
        written(point);
        ++m_uPoints;
    }
    // The point that the entry at slot took out of the queue, with its key now.
    void taken(AbstractPointC* point, size_t slot) {
        const size_t k = slot - m_uFirstSlot;
        if (slot < m_uFirstSlot || k >= m_uPoints || m_rList[m_uPointsAt + k].object != point) {
            m_bComplete = false;
            return;
        }
        const ObjectIdC& id = point->peekOid();
        if (id.isNull()) m_bComplete = false;
        m_rList[m_uPointsAt + k] = ObjectIdOrderT::of(id, point);
        ++m_uTaken;
    }
    bool complete() const { return m_bComplete && m_uTaken == m_uPoints; }

private:
    std::vector<ObjectIdOrderT>& m_rList;
    size_t m_uPointsAt = 0;
    size_t m_uFirstSlot = 0;
    size_t m_uPoints = 0;
    size_t m_uTaken = 0;
    bool m_bComplete = true;
};

// ---------------------------------------------------------------------------------------
// Queue of new abstract points.

uint64_t PendingPointsT::newNumber() {
    static std::atomic<uint64_t> s_ullLast{0};
    return s_ullLast.fetch_add(1, std::memory_order_relaxed) + 1;
}

PointQueueMarkT* PendingPointsT::markIn(AbstractPointC* point) const {
    if (!point) return nullptr;
    PointQueueMarkT& mark = point->queueMark();
    return mark.queue == m_ullNumber && mark.count != 0 ? &mark : nullptr;
}

bool PendingPointsT::contains(AbstractPointC* point) const {
    ++m_ullLookups;
    return markIn(point) != nullptr;
}

void PendingPointsT::push(AbstractPointC* point) {
    ++m_ullLookups;
    m_vecSlots.push_back(point);  // first, so that a failed growth leaves the mark alone
    if (PointQueueMarkT* mark = markIn(point)) {
        ++mark->count;
        return;
    }
    point->queueMark() = {m_ullNumber, static_cast<uint32_t>(m_vecSlots.size() - 1), 1};
    ++m_uPoints;
}

void PendingPointsT::takeFirst(AbstractPointC* point, PointQueueMarkT& mark) {
    m_vecSlots[mark.first] = nullptr;
    if (--mark.count == 0) {
        m_uLastTakenSlot = mark.first;
        mark.queue = 0;
        if (--m_uPoints == 0) clear();
        m_poLastTaken = point;
        return;
    }
    size_t next = mark.first + 1;
    for (; m_vecSlots[next] != point; ++next) ++m_ullSteps;
    mark.first = static_cast<uint32_t>(next);
}

bool PendingPointsT::remove(AbstractPointC* point) {
    ++m_ullLookups;
    PointQueueMarkT* mark = markIn(point);
    if (!mark) return false;
    takeFirst(point, *mark);
    return true;
}

AbstractPointC* PendingPointsT::pop() {
    if (m_uPoints == 0) return nullptr;
    size_t at = m_uHead;
    for (; !m_vecSlots[at]; ++at) ++m_ullSteps;
    AbstractPointC* point = m_vecSlots[at];
    m_uHead = at + 1;
    ++m_ullLookups;
    takeFirst(point, point->queueMark());  // taking the last point empties the queue (head at slot 0)
    return point;
}

void PendingPointsT::clear() {
    m_vecSlots.clear();
    m_uHead = 0;
    m_uPoints = 0;
    m_ullNumber = newNumber();
    m_poLastTaken = nullptr;
}

void KS7StorageC::addPendingAbstractPoint(AbstractPointC* point) {
    ObjectLayerLockC lock(getStorageMutex(), LOCK_TIMEOUT);
    if (point) m_oPendingPoints.push(point);
}

bool KS7StorageC::removePendingAbstractPoint(AbstractPointC* point) {
    ObjectLayerLockC lock(getStorageMutex(), LOCK_TIMEOUT);
    return point && m_oPendingPoints.remove(point);
}

AbstractPointC* KS7StorageC::popPendingAbstractPoint() {
    ObjectLayerLockC lock(getStorageMutex(), LOCK_TIMEOUT);
    return m_oPendingPoints.pop();
}

// ---------------------------------------------------------------------------------------
// Ranks.

const int32_t* KS7StorageC::getClassRanks() {
    if (!m_pCommitOrder) {
        m_pCommitOrder = std::make_unique<int32_t[]>(RANK_COUNT);
        for (const RankT& row : kRanks) m_pCommitOrder[row.classId] = row.rank;
    }
    return m_pCommitOrder.get();
}

uint32_t KS7StorageC::rankOf(uint32_t classId) {
    // Ids come from the object layer's classes 1-42; anything else sorts with class 0.
    return static_cast<uint32_t>(getClassRanks()[classId < RANK_COUNT ? classId : 0]);
}

// ---------------------------------------------------------------------------------------
// Commit.

void KS7StorageC::commitUnitOfWork(UnitOfWorkC* unit, uint8_t trackChanges) {
    ObjectLayerLockC lock(getStorageMutex(), LOCK_TIMEOUT);
    if (m_lAccess == 0) RAISE(20039, "");
    if (!m_bTransaction) RAISE(20047, "");
    if (!unit) RAISE(20003, kNullUnit);
    std::vector<size_t> newRuns;
    const bool inTable = sortByClassRank(unit->m_vecNew, getClassRanks(), &newRuns, unit->newClasses());
    sortByClassRank(unit->m_vecChanged, getClassRanks());
    std::stable_sort(unit->m_vecDeleted.begin(), unit->m_vecDeleted.end(),
                     ObjectIdClassRankLessC(getClassRanks()));
    const bool collect = trackChanges == 1 && suppressWrittenIds() == 0;
    // Each new object that is written is noted once (an abstract point with the technical
    // point that stores it): one growth of the list instead of one a doubling.
    if (collect) unit->m_vecWrittenNew.reserve(unit->m_vecWrittenNew.size() + unit->m_vecNew.size());
    // The stored new objects are noted as they are written, when the unit asks for them.
    unit->m_bNewStoredNoted = false;
    unit->m_vecNewStored.clear();
    const bool noting = unit->m_bNoteNewStored;
    if (noting) unit->m_vecNewStored.reserve(unit->m_vecNew.size());
    else unit->m_vecNewStored.shrink_to_fit();
    StoredNotesC notes(unit->m_vecNewStored);
    if (m_sProjectHandle == 0) selectWorkDatabase();
    // The rank order serves references to classes written earlier; an object that refers to
    // a new object written after it stored key 0 and is written again once all have keys.
    // The write notes the references of objects whose classes all lie in the rank table;
    // others are noted before it, where an entity of a class outside the table fails.
    ForwardReferencesC forward(getClassRanks());
    if (!inTable)
        for (d_ObjectC* object : unit->m_vecNew) forward.note(object, object->getClassId());
    writeObjects(unit, true, collect, inTable ? &forward : nullptr, &newRuns, noting ? &notes : nullptr);
    m_ullForwardReferenceVisits += forward.visited();
    const std::vector<d_ObjectC*> rewrite = forward.referringForward(unit->m_vecNew);
    for (d_ObjectC* object : rewrite) {
        object->prepareReferences();
        MapperUseT mapper(*this, object->getClassId());
        mapper->Update(object);  // not an update of the caller's: undo deletes the insert
    }
    writeObjects(unit, false, collect);
    deleteObjects(unit, collect);
    unit->m_bNewStoredNoted = noting && notes.complete();
    m_ullStoredNotes += unit->m_vecNewStored.size();
}

void KS7StorageC::writeObjects(UnitOfWorkC* unit, bool newObjects, bool collect, ForwardReferencesC* forward,
                               const std::vector<size_t>* runEnds, StoredNotesC* notes) {
    if (!unit) RAISE(20003, kNullUnitPass);
    std::vector<d_ObjectC*>& list = newObjects ? unit->m_vecNew : unit->m_vecChanged;
    const uint32_t techPointRank = rankOf(TECHNICAL_POINT);
    bool pendingWritten = false;
    const auto writePending = [&] {
        writePendingAbstractPoints(unit, collect, notes);
        pendingWritten = true;
    };
    size_t run = 0;
    for (size_t first = 0; first < list.size();) {
        const uint32_t classId = list[first]->getClassId();
        // A run the sort counted ends where it said (its objects are not read for their
        // class again); the last one, and any run beyond them, where the class changes.
        size_t end = first;
        if (runEnds && run < runEnds->size() && (*runEnds)[run] > first && (*runEnds)[run] <= list.size())
            end = (*runEnds)[run++];
        while (end < list.size() && list[end]->getClassId() == classId) ++end;
        MapperUseT mapper(*this, classId);
        // The reserve counts in 16 bits: a class of more new objects reserves their keys a
        // run at a time, each run when the one before is used up. The keys come as one
        // reserve of them all would give them: first what the reserve held before the first
        // run, then new keys; a key given back during a run (a technical point that joins
        // the record of its abstract point gives its own back) waits behind the next run's.
        const auto reserve = m_mapKeyReserve.find(static_cast<int32_t>(classId));
        const size_t held = reserve == m_mapKeyReserve.end() ? 0 : reserve->second.keys.size();
        const auto reserveFrom = [&](size_t i) {
            const auto count = static_cast<uint32_t>(std::min(end - i, kReserveRun));
            const size_t ahead = held > i - first ? held - (i - first) : 0;  // held keys not yet taken
            auto at = m_mapKeyReserve.find(static_cast<int32_t>(classId));
            if (at == m_mapKeyReserve.end() || at->second.keys.size() <= ahead) {
                mapper->reservePrimaryKeys(count);
                return;
            }
            std::deque<uint32_t>& keys = at->second.keys;
            std::deque<uint32_t> givenBack(keys.begin() + static_cast<std::ptrdiff_t>(ahead), keys.end());
            keys.resize(ahead);
            try {
                mapper->reservePrimaryKeys(count);
            } catch (...) {
                keys.insert(keys.end(), givenBack.begin(), givenBack.end());
                throw;
            }
            keys.insert(keys.end(), givenBack.begin(), givenBack.end());
        };
        if (newObjects) {
            reserveFrom(first);
            // New abstract points wait in the queue for their technical points.
            if (classId == ABSTRACT_POINT) {
                m_oPendingPoints.reserve(end - first);
                if (notes) notes->pointsFrom(m_oPendingPoints.slotCount());
            }
            if (!pendingWritten && rankOf(classId) > techPointRank) writePending();
        }
        const bool newPoints = newObjects && classId == TECHNICAL_POINT;
        // The run's first key comes through the mapper, whose draw checks the access and the
        // class; the others straight from the class's reserve while it has keys to give.
        KeyReserveT* keys = nullptr;
        size_t nextReserve = first + kReserveRun;  // where the next run of keys is reserved
        for (size_t i = first; i < end; ++i) {
            d_ObjectC* object = list[i];
            if (newObjects) {
                if (newPoints) prefetchPointsAhead(list, i, end);
                if (forward) forward->note(object, classId);
                if (i == nextReserve) {
                    reserveFrom(i);
                    nextReserve += kReserveRun;
                }
                const uint32_t key = keys ? takeReservedKey(*keys) : 0;
                if (key != 0) {
                    object->setOid(peekDbHandle(), classId, key);
                } else {
                    object->setOid(mapper->getReservedObjectId());
                    keys = &keyReserveOf(static_cast<int32_t>(classId));
                }
                // A technical point stores its queued abstract point with it (one record):
                // the write took the point's last entry out of the queue, and the undo of
                // the commit deletes the point with the record.
                if (newPoints) m_oPendingPoints.forgetTaken();
                mapper->Add(object);
                if (newPoints) {
                    if (AbstractPointC* taken = m_oPendingPoints.lastTaken()) {
                        auto* point = pointCast<TechnicalPointC>(object);
                        if (point && taken == pointCast<AbstractPointC>(point->peekAbstractPoint().peekObject())) {
                            if (collect) unit->m_vecWrittenNew.emplace_back(taken->peekOid());
                            if (notes) notes->taken(taken, m_oPendingPoints.lastTakenSlot());
                        }
                    }
                }
                if (classId != ABSTRACT_POINT) {
                    if (collect) unit->m_vecWrittenNew.emplace_back(object->peekOid());
                    if (notes) notes->written(object);
                } else if (notes) {
                    notes->queued(static_cast<AbstractPointC*>(object));
                }
            } else {
                mapper->Update(object);
                if (collect) unit->m_vecWrittenChanged.push_back(object->getOid());
                if (auto* point = dynamic_cast<TechnicalPointC*>(object)) {
                    if (point->hasAbstractPointChanged()) {
                        const uint32_t oldKey = point->getPreviousAbstractPoint().getKey();
                        auto moved = m_mapRekeyedPoints.find(oldKey);
                        if (moved != m_mapRekeyedPoints.end()) {
                            const ObjectIdC newId(unit->getDbHandle(), ABSTRACT_POINT, moved->second);
                            renameAbstractPoint(unit, d_Ref_AnyC(point->getPreviousAbstractPoint()),
                                                d_Ref_AnyC(newId));
                        }
                    }
                }
            }
            object->markClean();
        }
        mapper->resetState();
        first = end;
    }
    if (newObjects && !pendingWritten) writePending();
}

void KS7StorageC::writePendingAbstractPoints(UnitOfWorkC* unit, bool collect, StoredNotesC* notes) {
    while (AbstractPointC* point = popPendingAbstractPoint()) {
        TechnicalPointC* referring = nullptr;
        for (d_ObjectC* object : unit->m_vecChanged) {
            auto* candidate = dynamic_cast<TechnicalPointC*>(object);
            if (candidate && candidate->getAbstractPoint().ptr() == point) {
                referring = candidate;
                break;
            }
        }
        if (!referring)
            RAISE(20026, "Cannot create a new AbstractPoint that is not refered to by any TechnicalPoint.\n");
        KS7PointMappersC::insertRecord(*this, point);
        referring->prepareReferences();
        if (collect) {
            point->markClean();
            unit->m_vecWrittenNew.push_back(point->getOid());
        }
        if (notes) notes->taken(point, m_oPendingPoints.lastTakenSlot());
    }
}

void KS7StorageC::deleteObjects(UnitOfWorkC* unit, bool collect) {
    if (!unit) RAISE(20003, kNullUnitPass);
    std::vector<ObjectIdC>& ids = unit->m_vecDeleted;
    for (size_t end = ids.size(); end > 0;) {
        const uint32_t classId = ids[end - 1].getClassId();
        size_t first = end;
        while (first > 0 && ids[first - 1].getClassId() == classId) --first;
        MapperUseT mapper(*this, classId);
        for (size_t i = end; i-- > first;) {
            mapper->DelByKey(ObjectIdC(ids[i]));
            if (collect) unit->m_vecWrittenDeleted.push_back(ids[i]);
        }
        mapper->resetState();
        end = first;
    }
}

bool KS7StorageC::renameAbstractPoint(UnitOfWorkC* unit, d_Ref_AnyC oldRef, d_Ref_AnyC newRef) {
    if (!unit) return false;
    const ObjectIdC oldId = oldRef.getOid();
    const ObjectIdC newId = newRef.getOid();
    if (eraseId(unit->m_vecDeleted, oldId)) unit->m_vecDeleted.push_back(newId);
    if (eraseId(unit->m_vecWrittenChanged, oldId)) unit->m_vecWrittenChanged.push_back(newId);
    auto image = unit->m_mapBeforeImages.find(oldId);
    if (image != unit->m_mapBeforeImages.end()) {
        d_ObjectC* copy = image->second ? image->second->clone() : nullptr;
        if (copy) copy->setOid(newId);
        d_ObjectC::destroy(image->second);
        unit->m_mapBeforeImages.erase(image);
        unit->m_mapBeforeImages[newId] = copy;
    }
    // Technical points and code instances that name the old point take the new one.
    for (d_ObjectC* object : unit->m_vecNew) object->replaceReference(oldRef, newRef);
    for (auto& entry : unit->m_mapBeforeImages)
        if (entry.second) entry.second->replaceReference(oldRef, newRef);
    if (d_TransactionC* transaction = d_TransactionC::current()) transaction->replaceReference(oldRef, newRef);
    return true;
}

// ---------------------------------------------------------------------------------------
// Undo.

void KS7StorageC::rollbackUnitOfWork(UnitOfWorkC* unit, uint8_t trackChanges) {
    ObjectLayerLockC lock(getStorageMutex(), LOCK_TIMEOUT);
    if (m_lAccess == 0) RAISE(20039, "");
    if (!m_bTransaction) RAISE(20047, "");
    if (!unit) RAISE(20003, kNullUnit);
    m_oPendingPoints.clear();
    if (trackChanges == 0) return;
    if (m_sProjectHandle == 0) selectWorkDatabase();
    undoDeletes(unit);
    undoUpdates(unit);
    undoInserts(unit);
}

void KS7StorageC::undoDeletes(UnitOfWorkC* unit) {
    if (!unit) RAISE(20003, kNullUnitPass);
    std::vector<ObjectIdC>& removed = unit->m_vecWrittenDeleted;
    for (size_t i = removed.size(); i-- > 0;) {
        const ObjectIdC id = removed[i];
        d_ObjectC* image = beforeImage(*unit, id);
        if (!image) continue;
        if (id.getClassId() == ABSTRACT_POINT) {
            // The abstract point comes back with the technical point that shared its key (the
            // combined writer of the point mappers), or alone.
            const ObjectIdC techId(id.getDbHandle(), TECHNICAL_POINT, id.getKey());
            if (eraseId(unit->m_vecWrittenChanged, techId)) {
                MapperUseT techMapper(*this, TECHNICAL_POINT);
                techMapper->DelByKey(techId);
            } else {
                auto tech = std::find(removed.begin(), removed.end(), techId);
                if (tech != removed.end()) {
                    if (static_cast<size_t>(tech - removed.begin()) < i) --i;  // the walk keeps its place
                    removed.erase(tech);
                }
            }
            auto* point = dynamic_cast<AbstractPointC*>(image);
            if (!point) RAISE(20003, "");
            if (d_ObjectC* techImage = beforeImage(*unit, techId))
                KS7PointMappersC::addCombined(*this, point, dynamic_cast<TechnicalPointC*>(techImage));
            else
                KS7PointMappersC::insertRecord(*this, point);
            continue;
        }
        MapperUseT mapper(*this, id.getClassId());
        mapper->Add(image);
        mapper->resetState();
    }
}

void KS7StorageC::undoUpdates(UnitOfWorkC* unit) {
    if (!unit) RAISE(20003, kNullUnitPass);
    const std::vector<ObjectIdC>& updated = unit->m_vecWrittenChanged;
    for (size_t i = updated.size(); i-- > 0;) {
        d_ObjectC* image = beforeImage(*unit, updated[i]);
        if (!image) continue;
        MapperUseT mapper(*this, updated[i].getClassId());
        mapper->Update(image);
        mapper->resetState();
    }
}

void KS7StorageC::undoInserts(UnitOfWorkC* unit) {
    if (!unit) RAISE(20003, kNullUnitPass);
    const std::vector<ObjectIdC>& added = unit->m_vecWrittenNew;
    for (size_t i = added.size(); i-- > 0;) {
        MapperUseT mapper(*this, added[i].getClassId());
        mapper->DelByKey(ObjectIdC(added[i]));
        mapper->resetState();
    }
}

}  // namespace ODM
