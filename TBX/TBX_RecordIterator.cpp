/*
 * Turns a job database into a stream of single records. The start call resets the walk and opens
 * or gathers the switched-on sources; a step then fills at most one block and notes its record
 * type and key. Type 0 means that the step wrote nothing, and the walk goes on until m_end is set.
 * Time order keeps the next record of each kind in a slot, writes the first kind that passes its
 * time test and reloads used slots. Database order finishes one kind before it takes the next.
 * Both share m_imageState, which puts queued images straight after the record that queued them.
 */
#include "TBX_RecordIterator.h"

#include "TBX_FeatureWalkers.h"
#include "TBX_FormatterSupport.h"

#include <algorithm>
#include <iterator>
#include <span>

#include "ODM_DbDatabase.h"
#include "ODM_DbEntities.h"
#include "ODM_DbApplicationFilters.h"
#include "ODM_DbFilterBase.h"
#include "ODM_DbImages.h"
#include "ODM_DbOTS.h"
#include "ODM_DbPoints.h"
#include "ODM_DbSortCriterion.h"
#include "ODM_DbTransaction.h"
#include "TBX_RecordIteratorTransaction.h"

namespace TBX {
namespace {

// A null reference gives key 0, which buildOwnerImageIndex takes as "no image" and leaves out.
template <class Ref>
uint32_t KeyOf(const Ref& ref) {
    return ref.is_null() ? 0u : ref.getObjectKey();
}

// Every element of an extent in one sort kind, ascending; null elements are passed over.
template <class Self, class Obj, class Ref, class Iter, class Sort, class Filter, class Visit>
void ForEachElement(ODM::DbExtentT<Self, Obj, Ref, Iter, Sort, Filter>& extent, uint32_t kind, Visit&& visit) {
    const Sort sort(0u, kind);
    Iter it;
    extent.select(&sort, it);
    for (; it.not_done(); it.advance()) {
        const Ref element = it.get_element();
        if (!element.is_null()) visit(element);
    }
}

// The binary search needs ascending keys; gatherVertexKeys sorts its list for this. An empty list
// contains nothing.
bool SortedContains(const std::vector<uint32_t>& keys, uint32_t key) {
    return std::binary_search(keys.begin(), keys.end(), key);
}

// Source kinds of set-up measurements that /t 1 leaves out.
bool IsSetupSourceKind(uint32_t kind) {
    // 92 and 94 are not in the list, so the test cannot be shortened to a range from 90 to 97.
    return kind == 90 || kind == 91 || kind == 93 || kind == 95 || kind == 96 || kind == 97;
}

// The time stamps of the total-station records.
double RecordTime(const ODM::DbOTSInstrumentSetupRefC& r) { return r->getSetupData().GetTime(); }
double RecordTime(const ODM::DbOTSCorrectionRefC& r) { return r->getCorrectionData().GetTime(); }
double RecordTime(const ODM::DbOTSCalibrationRefC& r) { return r->getCalibrationData().GetTime(); }
double RecordTime(const ODM::DbOTSMeasurementRefC& r) { return r->getMeasData().GetTime(); }

// Application types: check-recorded points, and the station set-ups whose results the
// record walk writes (in the order the filter takes them).
constexpr uint32_t kCheckRecordedType = 10180;
constexpr uint32_t kSetupResultTypes[] = {10071, 10072, 10073, 10078, 10074, 10075, 10076, 10077};
// Most check-recorded applications a walk writes.
constexpr size_t kMaxCheckRecorded = 1000;

using KindT = PFIteratorC::KindT;

// The time tests: each kind is written only when its time is strictly below the time of
// every pending kind it is compared with (for a set-up, below or equal for corrections and
// calibrations).
struct TimeTestT {
    // The kind under test; TimeTestOf finds the row by it, so a kind needs at most one row.
    KindT kind;
    // Only kinds that come later in the kinds' order. Earlier kinds need no entry, because
    // nextInTimeOrder has already tried them when this kind's turn comes. As the test is strict, a
    // tie goes to the later kind: with a point and a measurement both at 100.0, the point fails
    // and the measurement is written first.
    std::vector<KindT> comparedWith;
};
// The two cameras, the sets, the pairs and the check-recorded points have no row and so pass
// without a test. The first four stand at the front of the kinds' order and are therefore written
// before anything that has a time; check-recorded points stand behind the other kinds, so they
// come up only when those are not pending or have failed.
const TimeTestT kTimeTests[] = {
    {PFIteratorC::kSetup,
     {PFIteratorC::kCorrection, PFIteratorC::kCalibration, PFIteratorC::kFreeCode,
      PFIteratorC::kPoint, PFIteratorC::kLine, PFIteratorC::kArea, PFIteratorC::kMeasurement,
      PFIteratorC::kGnss, PFIteratorC::kSetupResult, PFIteratorC::kCheckRecorded}},
    {PFIteratorC::kCorrection,
     {PFIteratorC::kCalibration, PFIteratorC::kFreeCode, PFIteratorC::kPoint, PFIteratorC::kLine,
      PFIteratorC::kArea, PFIteratorC::kMeasurement, PFIteratorC::kGnss,
      PFIteratorC::kSetupResult, PFIteratorC::kCheckRecorded}},
    {PFIteratorC::kCalibration,
     {PFIteratorC::kFreeCode, PFIteratorC::kPoint, PFIteratorC::kLine, PFIteratorC::kArea,
      PFIteratorC::kMeasurement, PFIteratorC::kGnss, PFIteratorC::kSetupResult,
      PFIteratorC::kCheckRecorded}},
    {PFIteratorC::kFreeCode,
     {PFIteratorC::kPoint, PFIteratorC::kLine, PFIteratorC::kArea, PFIteratorC::kMeasurement,
      PFIteratorC::kGnss, PFIteratorC::kSetupResult, PFIteratorC::kCheckRecorded}},
    {PFIteratorC::kPoint,
     {PFIteratorC::kLine, PFIteratorC::kArea, PFIteratorC::kMeasurement, PFIteratorC::kGnss,
      PFIteratorC::kSetupResult, PFIteratorC::kCheckRecorded}},
    {PFIteratorC::kLine,
     {PFIteratorC::kArea, PFIteratorC::kMeasurement, PFIteratorC::kGnss,
      PFIteratorC::kSetupResult, PFIteratorC::kCheckRecorded}},
    {PFIteratorC::kArea,
     {PFIteratorC::kMeasurement, PFIteratorC::kGnss, PFIteratorC::kSetupResult,
      PFIteratorC::kCheckRecorded}},
    {PFIteratorC::kMeasurement,
     {PFIteratorC::kGnss, PFIteratorC::kSetupResult, PFIteratorC::kCheckRecorded}},
    {PFIteratorC::kGnss, {PFIteratorC::kSetupResult, PFIteratorC::kCheckRecorded}},
    {PFIteratorC::kSetupResult, {PFIteratorC::kCheckRecorded}},
};

// The switch that turns each kind of source on, in the kinds' order.
constexpr RecordSwitchT kSwitchOfKind[PFIteratorC::kKindCount] = {
    kSwitch162, kSwitch163, kSwitch34,       kSwitch35,  kSwitch11,       kSwitch74,     kSwitch78, kSwitch75,
    kSwitchAnyPoint, kSwitchAnyLine, kSwitchAnyArea, kSwitch71, kSwitch70, kSwitch121To133, kSwitch134, kSwitch161};

// Null means that the kind has no time test. isFirst handles that, but isFreeCodeFirst uses the
// result unchecked, so the free-code row must stay in the table.
const TimeTestT* TimeTestOf(KindT kind) {
    for (const TimeTestT& t : kTimeTests)
        if (t.kind == kind) return &t;
    return nullptr;
}

}  // namespace

// The image time list: entries stay in place once written (marked), so removing one never
// shifts the read position; a key index makes each removal O(1).
struct PFIteratorC::ImageListT {
    // Parallel to written: both have the same length, and an index means the same image in both.
    std::vector<TimeSortEntryC> entries;
    std::vector<uint8_t> written;
    // From an image key to its index in entries, for images that are not yet written. Valid only
    // after sortAndIndex.
    std::unordered_map<uint32_t, uint32_t> indexOfKey;
    // Entries before this index are done with. It only moves forward.
    uint32_t position = 0;

    // Must come before sortAndIndex; an entry added later would have no index, and remove would
    // not find it.
    void add(double time, uint32_t key) {
        entries.push_back({time, key});
        written.push_back(0);
    }
    // Runs once, after gathering and before the first take or remove. Sorting moves the entries
    // but not the written marks, which does no harm only because every mark is still 0 at that
    // point.
    void sortAndIndex(bool byTime) {
        if (byTime) std::sort(entries.begin(), entries.end());
        indexOfKey.clear();
        // Built after the sort, since the indices are positions in the sorted list. With a
        // repeated key, emplace keeps the first position.
        for (uint32_t i = 0; i < entries.size(); ++i) indexOfKey.emplace(entries[i].key, i);
    }
    // Marks the entry of the key written (it is not read again).
    void remove(uint32_t key) {
        // A key that is not in the list, or whose image is already written, is ignored, so callers
        // need not check first.
        const auto it = indexOfKey.find(key);
        if (it == indexOfKey.end()) return;
        written[it->second] = 1;
        indexOfKey.erase(it);
    }
    // Not const: it also moves the read position past entries that remove has marked. With marks
    // 1, 1, 0 and position 0 it stops at 2 and returns false.
    bool exhausted() {
        while (position < entries.size() && written[position]) ++position;
        return position >= entries.size();
    }
    // The key at the read position, which moves on; 0 when exhausted.
    uint32_t take() {
        // The call also brings the position to an unwritten entry, so the entry read next needs no
        // further check.
        if (exhausted()) return 0;
        const uint32_t key = entries[position].key;
        written[position] = 1;
        // Keeps the index to unwritten images, so a later remove of this key finds nothing to do.
        indexOfKey.erase(key);
        ++position;
        return key;
    }
};

// The iterator owns default walkers from the beginning, so start and the steps can use both
// pointers without a null check.
PFIteratorC::PFIteratorC()
    : m_images(std::make_unique<ImageListT>()),
      m_lineWalker(std::make_unique<LineIteratorC>()),
      m_areaWalker(std::make_unique<AreaIteratorC>()) {
    // A consumed slot holds no record: until start has run and a reload has filled a slot, nothing
    // is pending.
    std::fill(std::begin(m_consumed), std::end(m_consumed), uint8_t{1});
    // The image kind is left out because images are not chosen by time tests; both step methods
    // deal with them on their own.
    for (uint32_t k = 0; k < kImage; ++k) m_activeKinds[k] = KindT(k);
}

// Defined here, where ImageListT is a complete type; the unique_ptr that owns it could not be
// destroyed where the type is only declared.
PFIteratorC::~PFIteratorC() = default;

// A null argument keeps the walker in place, so neither pointer becomes null. Call it before
// start, which gives the walkers their filter, sort mode and image setting and opens them.
void PFIteratorC::setFeatureWalkers(std::unique_ptr<FeatureWalkI> line,
                                    std::unique_ptr<FeatureWalkI> area) {
    if (line) m_lineWalker = std::move(line);
    if (area) m_areaWalker = std::move(area);
}

// The first error wins: several sections of start may fail one after the other, and later failures
// do not replace the cause reported first.
void PFIteratorC::keepError(const ODM::DbErrorC& e) {
    if (m_errorKept) return;
    m_lastError = e;
    m_errorKept = true;
}

// One section of start: its own read transaction; a database error skips the rest of it
// and is kept as the last error (the first one), so the conversion learns of it.
template <class Section>
void PFIteratorC::section(Section&& body, bool endOnError) {
    try {
        // Bound to this try block, so the transaction object is gone before the handler runs and
        // one section's failure does not carry over into the next.
        ReadTransactionT transaction;
        body();
    } catch (const ODM::DbErrorC& e) {
        keepError(e);
        // Gathering the vertex keys asks for this. With part of the keys missing, vertices of
        // lines or areas would also be written as plain points, so the walk ends instead of going
        // on with a partial list.
        if (endOnError) m_end = 1;
    }
}

// --- start --------------------------------------------------------------------------------

void PFIteratorC::start(ODM::DbDatabaseC* database, uint32_t sortMode) {
    // The pointer is kept and used by every later step, so the database must outlive the walk.
    // Sort mode 2 is time order and 1 is database order; with another value the sources are
    // opened, but the first step ends the walk.
    m_database = database;
    m_sortMode = sortMode;
    m_end = 0;
    m_firstVertex = 1;
    m_recordType = 0;
    m_partBreak = 0;
    // Makes the first step in time order load a record for every active kind. In database order
    // only the set-up result slot is used.
    std::fill(std::begin(m_consumed), std::end(m_consumed), uint8_t{1});
    m_lineOpen = m_areaOpen = 0;
    m_camera1Pos = m_camera3Pos = m_setPos = m_pairPos = m_pendingPos = 0;
    m_camera1List.clear();
    m_camera3List.clear();
    m_setList.clear();
    m_pairList.clear();
    *m_images = ImageListT{};
    m_pendingImages.clear();
    // A flag turns true only after its selection has succeeded. If a section fails before that,
    // the flag stays false and the kind counts as having nothing to write.
    m_pointsOpen = m_gnssOpen = m_freeCodesOpen = m_setupResultsOpen = false;
    for (auto* list : {&m_setups.list, &m_corrections.list, &m_calibrations.list, &m_measurements.list})
        list->clear();
    m_setups.pos = m_corrections.pos = m_calibrations.pos = m_measurements.pos = 0;
    m_setups.open = m_corrections.open = m_calibrations.open = m_measurements.open = false;
    m_checkRecordedList.clear();
    m_checkRecordedPos = 0;
    // Packs the switched-on kinds to the front, in the kinds' order, so that the steps need not
    // ask the others. gatherVertexKeys may still switch off a family after this; its kind stays in
    // the list but drops out because sourceExhausted asks the switch again.
    m_activeCount = 0;
    for (uint32_t k = 0; k < kImage; ++k)
        if (isEnabled(kSwitchOfKind[k])) m_activeKinds[m_activeCount++] = KindT(k);
    // Without a database the walk is over at once, with everything reset and no error kept.
    if (!m_database) {
        m_end = 1;
        return;
    }
    ODM::DbDatabaseC& db = *m_database;
    // Sort kind 2 for time order, 1 for any other mode. The point and GNSS selections share it.
    const int32_t pointSort = m_sortMode == 2 ? 2 : 1;

    // Total-station set-ups, corrections and calibrations.
    if (isEnabled(kSwitch11)) section([&] { openTimed(m_setups); });
    // Each source has a section of its own, so an error while opening one leaves the others
    // usable.
    if (isEnabled(kSwitch74)) section([&] { openTimed(m_corrections); });
    if (isEnabled(kSwitch78)) section([&] { openTimed(m_calibrations); });

    // Points: the point filter list, sort kind of the sort mode.
    if (isEnabled(kSwitchAnyPoint)) {
        section([&] {
            ODM::DbTechnicalPointExtentC extent(db, true);
            const ODM::DbTechnicalPointSortCriterionC sort(0u, pointSort);
            extent.select(m_pointFilter, &sort, m_pointIt, stopHook());
            m_pointsOpen = true;
        });
    }

    // Lines and areas: vertex keys only when the point walk is on too.
    auto walker = [&](FeatureWalkI& w, ODM::DbFeatureFilterListC* filter, uint32_t type,
                      std::vector<uint32_t>& keys, RecordSwitchT any, RecordSwitchT second,
                      RecordSwitchT third) {
        // Both families go through this one lambda; a family whose main switch is off leaves its
        // walker untouched.
        if (!isEnabled(any)) return;
        section([&] {
            // The settings are given before the walker is started, so that its first step already
            // obeys them.
            w.setImagesEnabled(imagesOn() ? 1 : 0);
            w.setFilter(filter);
            w.setSortMode(m_sortMode);
            w.start(&db);
        });
        // A second section, because an error here has to end the walk, while an error in starting
        // the walker is only kept.
        if (isEnabled(kSwitchAnyPoint) && m_end == 0)
            section([&] { gatherVertexKeys(w, type, keys, any, second, third); }, true);
    };
    walker(*m_lineWalker, m_lineFilter, 37, m_lineVertexKeys, kSwitchAnyLine, kSwitch142, kSwitch143);
    // Set when gathering the line keys failed or a stop was requested; the remaining sources are
    // then not opened at all.
    if (m_end) return;
    walker(*m_areaWalker, m_areaFilter, 72, m_areaVertexKeys, kSwitchAnyArea, kSwitch144, kSwitch145);
    if (m_end) return;

    // GNSS points: all technical points, sort kind of the sort mode.
    if (isEnabled(kSwitch70)) {
        // A selection of its own, apart from the point walk: the same point can give a point
        // record and a GNSS record. Whether a point has GNSS data is tested only in writeGnss.
        section([&] {
            ODM::DbTechnicalPointExtentC extent(db, true);
            const ODM::DbTechnicalPointSortCriterionC sort(0u, pointSort);
            extent.select(static_cast<const ODM::DbTechnicalPointFilterListC*>(nullptr), &sort,
                          m_gnssIt, stopHook());
            m_gnssOpen = true;
        });
    }

    if (isEnabled(kSwitch71)) section([&] { openTimed(m_measurements); });
    if (isEnabled(kSwitch134)) section([&] { gatherCheckRecorded(); });
    if (isEnabled(kSwitch34) || isEnabled(kSwitch35)) section([&] { gatherSetsAndPairs(); });
    // Two sections: without the owner index the images can still be written on their own from the
    // image list.
    if (imagesOn()) {
        section([&] { gatherImages(); });
        section([&] { buildOwnerImageIndex(); });
    }
    if (isEnabled(kSwitch162) || isEnabled(kSwitch163)) section([&] { gatherInteriorOrientations(); });
    // Has to follow gatherImages, because the index stores final positions. It runs with images
    // off too, where the list is just empty.
    m_images->sortAndIndex(m_sortMode == 2);
    // Database order reads the total-station iterators directly and needs no sorted lists. Sets,
    // pairs and check-recorded applications are not sorted here; they keep the order in which they
    // were gathered.
    if (m_sortMode == 2) {
        for (auto* list : {&m_setups.list, &m_corrections.list, &m_calibrations.list,
                           &m_measurements.list, &m_camera1List, &m_camera3List})
            std::sort(list->begin(), list->end());
    }

    // Free codes: in both orders (database order writes them after the area points).
    if (isEnabled(kSwitch75)) {
        // The sort kind is fixed at 1, whatever the sort mode.
        section([&] {
            ODM::DbFreeCodeExtentC extent(db, true);
            const ODM::DbFreeCodeSortCriterionC sort(0u, 1);
            extent.select(&sort, m_freeCodeIt);
            m_freeCodesOpen = true;
        });
    }
    // Set-up results: in both orders (database order writes them after the measurements).
    if (isEnabled(kSwitch121To133)) section([&] { openSetupResults(); });
}

// Selects every record of a total-station kind (sort kind 0); in time order gathers its
// {time, key} list and goes back to the start.
template <class Source>
void PFIteratorC::openTimed(Source& source) {
    typename Source::ExtentT extent(*m_database, true);
    const typename Source::SortT sort(0u, 0);
    extent.select(&sort, source.it);
    source.open = true;
    // In database order stepSelection walks the iterator itself, so the list stays empty.
    if (m_sortMode != 2) return;
    for (; source.it.not_done(); source.it.advance()) {
        // Only time and key are held in memory; the record is fetched again by its key when its
        // turn comes. The overloads of RecordTime pick the right data for the source's record
        // type.
        const auto record = source.it.get_element();
        if (!record.is_null()) source.list.push_back({RecordTime(record), record.getObjectKey()});
    }
    source.it.reset();
}

void PFIteratorC::gatherCheckRecorded() {
    ODM::DbApplicationExtentC extent(*m_database, true);
    const ODM::DbApplTypeFilterC filter(kCheckRecordedType, false);
    const ODM::DbApplicationSortCriterionC sort(0u, 2);
    ODM::DbApplicationIteratorC it;
    extent.select(&filter, &sort, it, stopHook());
    // Null applications do not count towards the limit. Of 1200 applications the first 1000 in
    // sort kind 2 are listed; the others are left out without an error.
    for (; it.not_done() && m_checkRecordedList.size() < kMaxCheckRecorded; it.advance()) {
        const ODM::DbApplicationRefC application = it.get_element();
        if (!application.is_null()) m_checkRecordedList.push_back(application.getObjectKey());
    }
}

void PFIteratorC::openSetupResults() {
    ODM::DbApplicationExtentC extent(*m_database, true);
    ODM::DbApplTypeFilterC filter;
    // One filter accepts all the types in the list, so the applications come in one common order
    // and not type by type. writeSetupResult asks the block for the record type of each result.
    for (const uint32_t type : kSetupResultTypes) filter.addType(type);
    const ODM::DbApplicationSortCriterionC sort(0u, 2);
    extent.select(&filter, &sort, m_setupResultIt, stopHook());
    m_setupResultsOpen = true;
}

void PFIteratorC::gatherVertexKeys(FeatureWalkI& w, uint32_t recordType,
                                   std::vector<uint32_t>& keys, RecordSwitchT any,
                                   RecordSwitchT second, RecordSwitchT third) {
    // Walking a whole family can take long, so a stop is looked for before it begins. It ends the
    // walk like any other end, without an error.
    if (m_stopMonitor && m_stopMonitor->isStopRequested()) {
        m_end = 1;
        return;
    }
    keys.clear();
    // The limit counts vertex steps, not distinct points. With a limit of 4 and vertices 5, 7, 9,
    // 5, 8, the list is full after the second 5 and the 8 lies beyond, although only four
    // different points occur.
    const size_t limit = m_vertexLimit;
    for (; w.hasNext() && keys.size() < limit; w.next())
        if (w.getVertexKey() != 0 && w.getRecordType() == recordType) keys.push_back(w.getVertexKey());
    // More vertices than the limit: the family is not walked (its points print as points).
    bool beyond = false;
    // Goes on from where the first loop stopped. Steps without a vertex key or of another record
    // type do not count, so a family with exactly as many vertices as the limit is still walked.
    for (; w.hasNext() && !beyond; w.next())
        beyond = w.getVertexKey() != 0 && w.getRecordType() == recordType;
    // isVertexPoint searches this list by halves, and unique removes only neighbouring duplicates,
    // so the sort must come first. Vertices 9, 5, 9 become 5, 9.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    // The pass above has used up the walker; without going back to the start the real walk would
    // find no lines or areas.
    w.reset();
    if (beyond) {
        set(any, 0);
        set(second, 0);
        set(third, 0);
        // The list is incomplete here. Left in place, it would hold back some points as vertices
        // of a family that is no longer written.
        keys.clear();
    }
}

void PFIteratorC::gatherSetsAndPairs() {
    ODM::DbTransformationSetExtentC extent(*m_database, true);
    ForEachElement(extent, 1, [&](const ODM::DbTransformationSetRefC& set) {
        // Code 2 selects the set's first transformation and any other code the second. The same
        // code is handed to the blocks when sets and pairs are filled.
        m_coordSysCode = m_coordSysBlock.fetchTransformation(set);
        const ODM::DbTransformationRefC t =
            m_coordSysCode == 2 ? set->getTransformation1() : set->getTransformation2();
        // Listed even when only the common points are switched on. That writes nothing extra,
        // because the set's own switch is asked again when the list is read. The time is 0.0
        // because sets have no time test.
        m_setList.push_back({0.0, set.getObjectKey()});
        // Leaves only the lambda, so the loop goes on with the next set.
        if (!isEnabled(kSwitch35) || t.is_null()) return;
        ODM::DbControlPointPairSetC* pairs = t->getControlPointPairSet();
        if (!pairs) return;
        ODM::DbControlPointPairIteratorC pit;
        pairs->select(nullptr, pit);
        for (; pit.not_done(); pit.advance()) {
            const ODM::DbControlPointPairRefC pair = pit.get_element();
            if (!pair.is_null()) m_pairList.push_back({0.0, pair.getObjectKey()});
        }
    });
}

void PFIteratorC::gatherImages() {
    ODM::DbImgImageExtentC extent(*m_database, true);
    ForEachElement(extent, 0, [&](const ODM::DbImgImageRefC& image) {
        // The attribute serves as the image's time, which orders the list only when sortAndIndex
        // sorts by time.
        m_images->add(image->getImage().GetAttr04(), image.getObjectKey());
    });
}

// The images placed on each technical point (owner kind 1), in the instances' sort kind 2,
// gathered once so that queueing a point's images costs no selection.
void PFIteratorC::buildOwnerImageIndex() {
    m_ownerImages.clear();
    ODM::DbImgImageInstanceExtentC extent(*m_database, true);
    ForEachElement(extent, 2, [&](const ODM::DbImgImageInstanceRefC& instance) {
        // Instances with another kind of owner are skipped, so the keys of this index are
        // technical points only. collectOwnerImages looks them up by point key.
        if (instance->getOwnerType() != 1) return;
        const uint32_t owner = instance->getOwner().getObjectKey();
        const uint32_t image = KeyOf(instance->getImage());
        // Images keep the order of the instances, which is the order in which they are written
        // after the point.
        if (owner != 0 && image != 0) m_ownerImages[owner].push_back(image);
    });
}

// Works in two passes: the images tell which camera type an orientation belongs to, then the
// orientations are sorted into the two camera lists. If images 1 and 2 use orientation 12 with
// types 3 and 1, the first one counts and 12 goes to m_camera3List.
void PFIteratorC::gatherInteriorOrientations() {
    // The camera type of each orientation: the first camera image (kind 0) that uses it.
    m_orientationCameras.clear();
    ODM::DbImgImageExtentC images(*m_database, true);
    ForEachElement(images, 0, [&](const ODM::DbImgImageRefC& image) {
        const ODM::DbImgInteriorOrientationRefC o = image->getInteriorOrientation();
        const SDI::ImgImageC values = image->getImage();
        // emplace does not replace an entry, so the first image in sort order decides.
        if (!o.is_null() && values.GetAttr15() == 0) m_orientationCameras.emplace(o.getObjectKey(), values.GetAttr03());
    });
    ODM::DbImgInteriorOrientationExtentC orientations(*m_database, true);
    ForEachElement(orientations, 0, [&](const ODM::DbImgInteriorOrientationRefC& o) {
        const ODM::DbImgCameraCalibrationRefC calibration = o->getCameraCalibration();
        // Orientations without a calibration, or with another camera code than 1, are left out of
        // both lists.
        if (calibration.is_null() || calibration->getCameraInfo().GetCameraCode() != 1) return;
        const auto found = m_orientationCameras.find(o.getObjectKey());
        // No camera image uses this orientation, so its type is unknown and it is not written.
        if (found == m_orientationCameras.end()) return;
        // Types other than 1 and 3 fall through both tests. The time 0.0 is only a filler, as
        // camera records have no time test.
        if (found->second == 1 && isEnabled(kSwitch162)) m_camera1List.push_back({0.0, o.getObjectKey()});
        if (found->second == 3 && isEnabled(kSwitch163)) m_camera3List.push_back({0.0, o.getObjectKey()});
    });
}

// --- shared rules ---------------------------------------------------------------------------

bool PFIteratorC::isHidden(const ODM::DbTechnicalPointRefC& point) const {
    // A null point counts as not hidden, so callers that need a point test for null themselves.
    return !point.is_null() && isHidden(*detail::objectOf(point));
}

// Only the lowest status bit counts: status 5 is hidden, status 4 is not.
bool PFIteratorC::isHidden(const ODM::TechnicalPointC& point) { return (point.getStatus() & 1u) != 0; }

// Such a point is written as part of its line or area, and writePoint refuses it so that it does
// not appear twice. The switch is asked first, so the keys of a family that is off have no effect.
bool PFIteratorC::isVertexPoint(uint32_t key) const {
    return (isEnabled(kSwitchAnyLine) && SortedContains(m_lineVertexKeys, key)) ||
           (isEnabled(kSwitchAnyArea) && SortedContains(m_areaVertexKeys, key));
}

// Lets the point step skip its look-ahead when no vertex could be found anyway.
bool PFIteratorC::hasVertexPoints() const {
    return (isEnabled(kSwitchAnyLine) && !m_lineVertexKeys.empty()) ||
           (isEnabled(kSwitchAnyArea) && !m_areaVertexKeys.empty());
}

bool PFIteratorC::isSetupOnlyExcluded(const ODM::TechnicalPointC& point) const {
    return m_setupOnly && IsSetupSourceKind(point.getPosition().getSourceKind());
}

uint32_t PFIteratorC::classifyPoint(const ODM::TechnicalPointC& point) const {
    // One of the two switches is enough for both types: with only kSwitch140 on, a point with flag
    // 1 and class 35 still becomes 141. With both off, every point is 14.
    if (!(isEnabled(kSwitch140) || isEnabled(kSwitch141))) return 14;
    const ODM::PositionC position = point.getPosition();
    const uint32_t flag = position.getSourceFlag();
    const uint32_t cls = position.getCoordinateClass();
    // Class 35 occurs under both flags, so the flag decides there; class 50 counts only with flag
    // 1 and class 40 only with flag 3. Flag 1 with class 40 stays 14.
    if (flag == 1 && (cls == 35 || cls == 50)) return 141;
    if (flag == 3 && (cls == 35 || cls == 40)) return 140;
    return 14;
}

uint32_t PFIteratorC::classifyFeaturePoint(const ODM::DbTechnicalPointRefC& point, uint32_t base,
                                           RecordSwitchT second, RecordSwitchT third) const {
    // The base type stays when there is no vertex or both finer types are off.
    if (point.is_null() || !(isEnabled(second) || isEnabled(third))) return base;
    const ODM::PositionC position = detail::objectOf(point)->getPosition();
    const uint32_t cls = position.getCoordinateClass();
    const bool measured = position.getSourceFlag() == 1 && (cls == 35 || cls == 50);
    // With a finer type on, the base is no longer returned. A line point with flag 1 and class 50
    // becomes 143, one with flag 3 becomes 142; the same two as area points give 145 and 144.
    return base == 37 ? (measured ? 143 : 142) : (measured ? 145 : 144);
}

void PFIteratorC::collectOwnerImages(const ODM::DbTechnicalPointRefC& point) {
    if (!imagesOn() || point.is_null()) return;
    // A queue that is not being written is started afresh. While state 1 holds, new images are
    // appended, which is how the images of a set-up's second point come after those of its
    // station.
    if (m_imageState != 1) {
        m_pendingImages.clear();
        m_pendingPos = 0;
    }
    if (const auto found = m_ownerImages.find(point.getObjectKey()); found != m_ownerImages.end())
        m_pendingImages.insert(m_pendingImages.end(), found->second.begin(), found->second.end());
    // State 1 is set only with at least one unread image in the queue; writeImage relies on that
    // when it reads without a range check.
    if (!m_pendingImages.empty() && m_pendingPos < m_pendingImages.size()) m_imageState = 1;
}

// Tells where an image record stands in a group of queued images. With two images queued, both
// their steps give 1, the second leaving state 2. The step after that turns 2 into 3, and an image
// record written then gives 2 once, which closes the group. Asking changes the state, so a second
// call for the same record gives 0.
uint32_t PFIteratorC::getImageGroupState(uint32_t recordType) {
    if (!imagesOn() || recordType != 161) return 0;
    if (m_imageState == 1 || m_imageState == 2) return 1;
    if (m_imageState == 3) {
        m_imageState = 0;
        return 2;
    }
    return 0;
}

// --- the step -------------------------------------------------------------------------------

void PFIteratorC::next() {
    // Drops the object resolved in the step before, so that it is not used outside the transaction
    // it was read in.
    m_pointObject = nullptr;
    // Reset before the end test, so a call after the end reports type 0 and not the last record
    // again.
    m_recordType = 0;
    m_firstVertex = 1;
    m_partBreak = 0;
    if (m_end) return;
    try {
        ReadTransactionT transaction;
        // Asked once per step, so a stop takes effect between two records and not inside one.
        if (m_stopMonitor && m_stopMonitor->isStopRequested()) {
            m_end = 1;
            return;
        }
        if (m_sortMode == 2)
            nextInTimeOrder();
        else if (m_sortMode == 1)
            nextInDatabaseOrder();
        else
            m_end = 1;
    } catch (const ODM::DbErrorC& e) {
        // An error in a step ends the walk. It replaces an error kept by start, since it is the
        // one that stopped the conversion.
        m_end = 1;
        m_lastError = e;
        m_errorKept = true;
    }
}

// Reference and object change together; otherwise pointObject would hand out the data of the point
// before.
void PFIteratorC::setPoint(ODM::DbTechnicalPointRefC point) {
    m_point = point;
    m_pointObject = nullptr;
}

// Resolves the object on first use and keeps it for the step, so the time test and the write share
// one lookup. m_point must not be null: writePoint and isPending check that first.
const ODM::TechnicalPointC& PFIteratorC::pointObject() {
    if (!m_pointObject) m_pointObject = detail::objectOf(m_point);
    return *m_pointObject;
}

// False means refused: the record type stays 0, nothing is counted, and the caller still moves its
// iterator on.
bool PFIteratorC::writePoint() {
    if (m_point.is_null()) return false;
    const ODM::TechnicalPointC& point = pointObject();
    if (isHidden(point) || isVertexPoint(m_point.getObjectKey()) || isSetupOnlyExcluded(point)) return false;
    m_pointBlock.fill(m_point, &point);
    m_recordType = classifyPoint(point);
    filled(m_point.getObjectKey());
    // Counts points written on their own, not the vertices of lines and areas.
    ++m_pointCount;
    collectOwnerImages(m_point);
    return true;
}

// The walker's current step (a line or area point), then the walker moves on.
void PFIteratorC::writeFeaturePoint(FeatureWalkI& walker, bool line) {
    const uint32_t base = line ? 37u : 72u;
    // A step of another type, such as the end of a part, writes nothing here, but the walker still
    // moves on.
    if (walker.getRecordType() == base) {
        ODM::DbFeatureRefC feature = walker.getFeature();
        ODM::DbTechnicalPointRefC vertex = walker.getPoint();
        const ODM::DbImgImageRefC image = walker.getImage();
        m_firstVertex = walker.isFirstVertex();
        // Must come before the vertex is dropped for a feature image below, because the type
        // depends on the position of the walker's point.
        m_recordType = line ? classifyFeaturePoint(vertex, 37, kSwitch142, kSwitch143)
                            : classifyFeaturePoint(vertex, 72, kSwitch144, kSwitch145);
        if (imagesOn()) {
            // This image belongs to the line or area itself, so the block gets no vertex and the
            // record is noted under the feature's key.
            if (walker.isFeatureImage()) vertex = ODM::DbTechnicalPointRefC();
            // The image goes out with this record, so it is taken off the list and not written
            // again on its own.
            if (!image.is_null()) m_images->remove(image.getObjectKey());
            if (line)
                m_lineBlock.fillWithImage(feature, vertex, image);
            else
                m_areaBlock.fillWithImage(feature, vertex, image);
        } else if (line) {
            m_lineBlock.fill(feature, vertex);
        } else {
            m_areaBlock.fill(feature, vertex);
        }
        if (line) m_lineVertex = vertex;
        else m_areaVertex = vertex;
        filled(vertex.is_null() ? KeyOf(feature) : vertex.getObjectKey());
    }
    walker.next();
}

// The next pending image (it is then not written again on its own), or the next one of the
// image list.
void PFIteratorC::writeImage(bool pending) {
    // Key 0 stands for "no image"; the step then writes nothing.
    uint32_t key = 0;
    if (pending) {
        // Callers pass true only in state 1, where the read position lies inside the queue.
        key = m_pendingImages[m_pendingPos++];
        // The last queued image has been taken. State 2 lets other kinds write again from the next
        // step on.
        if (m_pendingPos >= m_pendingImages.size()) m_imageState = 2;
        // Only stops the image from being written alone later. The queue does not look at the
        // mark, so an image placed on two points follows each of them.
        m_images->remove(key);
    } else {
        key = m_images->take();
    }
    if (key == 0) return;
    const ODM::DbImgImageExtentC extent(*m_database, true);
    m_imageBlock.fill(extent.at(key));
    m_recordType = 161;
    filled(key);
}

bool PFIteratorC::writeGnss(const ODM::DbTechnicalPointRefC& point, bool needGenericResult) {
    // The null test has to stand first, since the others use the point.
    if (point.is_null() || isHidden(point) || !point->hasGPSMeasData()) return false;
    // Asked for in time order only; database order also writes points without a generic result.
    if (needGenericResult && !point->peekGenericResult()) return false;
    m_gnssBlock.fill(point);
    m_recordType = 70;
    filled(point.getObjectKey());
    return true;
}

// A set-up is written with a visible station point; its station and second point's images
// follow it.
bool PFIteratorC::writeSetup(const ODM::DbOTSInstrumentSetupRefC& setup) {
    if (setup.is_null()) return false;
    const ODM::DbTechnicalPointRefC station = setup->getStationPoint();
    // Nothing has been filled yet, so a refused set-up leaves the block and the record type alone.
    if (station.is_null() || isHidden(station)) return false;
    m_setupBlock.fill(setup);
    m_recordType = 11;
    filled(setup.getObjectKey());
    // The station comes before the second point, and the queue keeps that order.
    collectOwnerImages(station);
    const ODM::DbTechnicalPointRefC second = setup->getSecondPoint();
    if (!second.is_null()) collectOwnerImages(second);
    return true;
}

void PFIteratorC::writeCorrection(const ODM::DbOTSCorrectionRefC& correction) {
    // The record type stays 0; the calling step moves its source on all the same, so a null record
    // cannot hold up the walk.
    if (correction.is_null()) return;
    m_correctionBlock.fill(correction);
    m_recordType = 74;
    filled(correction.getObjectKey());
}

void PFIteratorC::writeCalibration(const ODM::DbOTSCalibrationRefC& calibration) {
    if (calibration.is_null()) return;
    m_calibrationBlock.fill(calibration);
    m_recordType = 78;
    filled(calibration.getObjectKey());
}

// A measurement is written with a visible target point, unless /t 1 leaves it out (its
// integer attribute 1); the target's images follow it.
bool PFIteratorC::writeMeasurement(const ODM::DbOTSMeasurementRefC& measurement) {
    if (measurement.is_null()) return false;
    // The tests all come before the fill, so a refused measurement changes neither the block nor
    // the image queue.
    const ODM::DbTechnicalPointRefC target = measurement->getTargetPoint();
    if (target.is_null() || isHidden(target)) return false;
    if (m_setupOnly && measurement->getStatus() == 1) return false;
    m_measurementBlock.fill(measurement);
    m_recordType = 71;
    filled(measurement.getObjectKey());
    collectOwnerImages(target);
    return true;
}

void PFIteratorC::writeCheckRecorded(const ODM::DbApplicationRefC& application) {
    if (application.is_null()) return;
    m_checkRecordedBlock.fillApplicationData(application);
    m_recordType = 134;
    filled(application.getObjectKey());
}

// Takes the current set-up application and opens its results in the block (the block
// serves the application's type).
void PFIteratorC::loadSetupResult() {
    m_setupResultApp = m_setupResultIt.get_element();
    // The callers deal with a null application: database order moves on itself, and time order
    // does so in consumeNullSlot.
    if (m_setupResultApp.is_null()) return;
    m_setupResultBlock.setBlockId(m_setupResultApp->getApplicationType());
    m_setupResultBlock.first(m_setupResultApp);
}

// One result of the open application (its record type from the block; 0 prints nothing);
// after the last, the application is done and its images are queued.
void PFIteratorC::writeSetupResult() {
    // One result per step. An application with two results takes two steps, and the second also
    // closes it; one without results takes a single step that writes nothing.
    if (m_setupResultBlock.hasData()) {
        m_setupResultBlock.next();
        m_recordType = m_setupResultBlock.mapResultKind();
        filled(KeyOf(m_setupResultApp));
    }
    if (!m_setupResultBlock.hasData()) {
        // Set only after the last result. Until then the slot stays in use, so the next step goes
        // on with the same application instead of loading another.
        m_consumed[kSetupResult] = 1;
        m_setupResultIt.advance();
        // Queued after the last result, so that images do not come between the results of one
        // application.
        collectSetupResultImages(m_setupResultApp);
    }
}

// The images of a set-up application: of its station point, then of the target point of
// each of its measurements.
void PFIteratorC::collectSetupResultImages(const ODM::DbApplicationRefC& application) {
    if (!imagesOn() || application.is_null()) return;
    const ODM::DbOTSInstrumentSetupRefC setup = application->getOTSInstrumentSetup();
    if (!setup.is_null()) {
        const ODM::DbTechnicalPointRefC station = setup->getStationPoint();
        if (!station.is_null()) collectOwnerImages(station);
    }
    // The station's images are already queued here, so an application without measurements still
    // gets those.
    if (!application->hasMeasData()) return;
    ODM::DbOTSMeasurementSetC* measurements = application->getOTSMeasurementSet();
    if (!measurements) return;
    const ODM::DbOTSMeasurementSortCriterionC sort(0u, 0);
    ODM::DbOTSMeasurementIteratorC it;
    measurements->select(nullptr, &sort, it);
    for (; it.not_done(); it.advance()) {
        const ODM::DbOTSMeasurementRefC measurement = it.get_element();
        if (measurement.is_null()) continue;
        const ODM::DbTechnicalPointRefC target = measurement->getTargetPoint();
        if (!target.is_null()) collectOwnerImages(target);
    }
}

// --- database order -------------------------------------------------------------------------

// One record of a selection walked in database order: the element is written (unless null)
// and the selection moves on; false when the kind has nothing (left) to write.
template <class Source, class Write>
bool PFIteratorC::stepSelection(RecordSwitchT on, Source& source, Write&& write) {
    // State 1 blocks the kind, so that queued images are written before its next record.
    if (!isEnabled(on) || !source.open || m_imageState == 1 || !source.it.not_done()) return false;
    source.pending = source.it.get_element();
    // The result of the write is not looked at: a refused record uses a step with record type 0,
    // and the selection moves on.
    if (!source.pending.is_null()) write(source.pending);
    source.it.advance();
    return true;
}

// The tests stand in the order of output. A kind is asked in every step until it has nothing left,
// and only then does the next one get its turn; hence the order of the tests must not be changed.
void PFIteratorC::nextInDatabaseOrder() {
    // The step after the last queued image: state 3 lets getImageGroupState report the end of the
    // group.
    if (m_imageState == 2) m_imageState = 3;
    // While this holds, every kind above the image branch refuses, so control falls through to it
    // and the images come straight after their record.
    const bool imagesPending = m_imageState == 1;

    // Coordinate systems and common points first (as time order writes them).
    if (stepListed<ODM::DbTransformationSetExtentC>(isEnabled(kSwitch34) && !imagesPending, m_setList, m_setPos, 34,
                                                    [this](const auto& r) { m_coordSysBlock.fill(r, m_coordSysCode); }))
        return;
    if (stepListed<ODM::DbControlPointPairExtentC>(isEnabled(kSwitch35) && !imagesPending, m_pairList, m_pairPos, 35,
                                                   [this](const auto& r) { m_commonPointBlock.fill(r, m_coordSysCode); }))
        return;
    if (stepSelection(kSwitch11, m_setups, [this](const auto& r) { writeSetup(r); })) return;
    if (stepSelection(kSwitch74, m_corrections, [this](const auto& r) { writeCorrection(r); })) return;
    if (stepSelection(kSwitch78, m_calibrations, [this](const auto& r) { writeCalibration(r); })) return;
    // Each point uses one step, even if writePoint refuses it as hidden or as a vertex; time order
    // passes over runs of vertices instead.
    if (isEnabled(kSwitchAnyPoint) && m_pointsOpen && !imagesPending && m_pointIt.not_done()) {
        setPoint(m_pointIt.get_element());
        writePoint();
        m_pointIt.advance();
        return;
    }
    if (isEnabled(kSwitch134) && m_checkRecordedPos < m_checkRecordedList.size() && !imagesPending) {
        const ODM::DbApplicationExtentC extent(*m_database, true);
        // Only keys are listed, so the application is fetched here. The position moves on before
        // the write, whose outcome does not matter for it.
        m_checkRecordedApp = extent.at(m_checkRecordedList[m_checkRecordedPos++]);
        writeCheckRecorded(m_checkRecordedApp);
        return;
    }
    if (isEnabled(kSwitchAnyLine) && m_lineWalker->hasNext() && !imagesPending) {
        writeFeaturePoint(*m_lineWalker, true);
        return;
    }
    if (isEnabled(kSwitchAnyArea) && m_areaWalker->hasNext() && !imagesPending) {
        writeFeaturePoint(*m_areaWalker, false);
        return;
    }
    if (isEnabled(kSwitch75) && m_freeCodesOpen && !imagesPending && m_freeCodeIt.not_done()) {
        m_freeCode = m_freeCodeIt.get_element();
        if (!m_freeCode.is_null()) {
            m_freeCodeBlock.fill(m_freeCode);
            m_recordType = 75;
            filled(m_freeCode.getObjectKey());
        }
        m_freeCodeIt.advance();
        return;
    }
    if (isEnabled(kSwitch70) && m_gnssOpen && !imagesPending && m_gnssIt.not_done()) {
        m_gnssPoint = m_gnssIt.get_element();
        writeGnss(m_gnssPoint, false);
        m_gnssIt.advance();
        return;
    }
    if (stepSelection(kSwitch71, m_measurements, [this](const auto& r) { writeMeasurement(r); })) return;
    if (isEnabled(kSwitch121To133) && m_setupResultsOpen && !imagesPending && m_setupResultIt.not_done()) {
        // The flag means here that an application has yet to be loaded. It stays 0 over several
        // steps while the results of one application are written.
        if (m_consumed[kSetupResult]) {
            loadSetupResult();
            m_consumed[kSetupResult] = 0;
        }
        // Frees the slot and passes over the null application; without this the walk would stand
        // still on it.
        if (m_setupResultApp.is_null()) {
            m_consumed[kSetupResult] = 1;
            m_setupResultIt.advance();
        } else {
            writeSetupResult();
        }
        return;
    }
    // Pending images are taken first; the images left on the list follow once the kinds above are
    // finished.
    if (imagesOn() && (imagesPending || !m_images->exhausted())) {
        writeImage(imagesPending);
        return;
    }
    using OrientationsT = ODM::DbImgInteriorOrientationExtentC;
    // Cameras come last in this order but first in time order. No test for pending images is
    // needed, because the branch above has already returned in that case.
    if (stepListed<OrientationsT>(isEnabled(kSwitch162), m_camera1List, m_camera1Pos, 162,
                                  [this](const auto& r) { m_camera1Block.fill(r); }))
        return;
    if (stepListed<OrientationsT>(isEnabled(kSwitch163), m_camera3List, m_camera3Pos, 163,
                                  [this](const auto& r) { m_camera3Block.fill(r); }))
        return;
    // No kind had anything left in this step, so the walk is over.
    m_end = 1;
}

// One record of a sorted key list walked in database order: the block filled, the record
// type and key noted, the list moved on; false when the kind has nothing (left) to write.
template <class Extent, class Fill>
bool PFIteratorC::stepListed(bool on, std::vector<TimeSortEntryC>& list, uint32_t& pos, uint32_t recordType,
                             Fill&& fill) {
    // The flag combines the kind's switch with, for sets and pairs, the test that no images are
    // pending.
    if (!on || pos >= list.size()) return false;
    const Extent extent(*m_database, true);
    const uint32_t key = list[pos++].key;
    fill(extent.at(key));
    m_recordType = recordType;
    filled(key);
    return true;
}

// --- time order -----------------------------------------------------------------------------

bool PFIteratorC::sourceExhausted(KindT kind) {
    // The range test guards the array access. A switched-off kind counts as exhausted, which also
    // takes out a family that gatherVertexKeys switched off.
    if (kind >= kKindCount || !isEnabled(kSwitchOfKind[kind])) return true;
    switch (kind) {
        case kCamera1: return m_camera1Pos >= m_camera1List.size();
        case kCamera3: return m_camera3Pos >= m_camera3List.size();
        case kSet: return m_setPos >= m_setList.size();
        case kPair: return m_pairPos >= m_pairList.size();
        // An iterator is asked only after its selection was opened; a failed opening counts as
        // exhausted.
        case kFreeCode: return !m_freeCodesOpen || !m_freeCodeIt.not_done();
        case kPoint: return !m_pointsOpen || !m_pointIt.not_done();
        case kLine: return !m_lineWalker->hasNext();
        case kArea: return !m_areaWalker->hasNext();
        // Looks at the gathered list, which openTimed fills in time order only. Database order
        // uses the iterator in stepSelection and does not come here.
        case kSetup: return m_setups.pos >= m_setups.list.size();
        case kCorrection: return m_corrections.pos >= m_corrections.list.size();
        case kCalibration: return m_calibrations.pos >= m_calibrations.list.size();
        case kMeasurement: return m_measurements.pos >= m_measurements.list.size();
        case kGnss: return !m_gnssOpen || !m_gnssIt.not_done();
        case kSetupResult: return !m_setupResultsOpen || !m_setupResultIt.not_done();
        case kCheckRecorded: return m_checkRecordedPos >= m_checkRecordedList.size();
        case kImage: return m_images->exhausted();
        default: return true;
    }
}

// True when the slot holds a loaded record that is not yet written. Only then may timeOf be
// called, as it uses the record without a null check.
bool PFIteratorC::isPending(KindT kind) {
    if (m_consumed[kind] || sourceExhausted(kind)) return false;
    switch (kind) {
        case kCamera1: return !m_camera1.is_null();
        case kCamera3: return !m_camera3.is_null();
        case kSet: return !m_set.is_null();
        case kPair: return !m_pair.is_null();
        case kFreeCode: return !m_freeCode.is_null();
        case kPoint: return !m_point.is_null();
        case kLine: return !m_lineFeature.is_null();
        case kArea: return !m_areaFeature.is_null();
        case kSetup: return !m_setups.pending.is_null();
        case kCorrection: return !m_corrections.pending.is_null();
        case kCalibration: return !m_calibrations.pending.is_null();
        case kMeasurement: return !m_measurements.pending.is_null();
        case kGnss: return !m_gnssPoint.is_null();
        case kSetupResult: return !m_setupResultApp.is_null();
        case kCheckRecorded: return !m_checkRecordedApp.is_null();
        // Images have no slot and are not pending in this sense.
        default: return false;
    }
}

// Example: after vertex 5 is written, the walker stands on a part end with key 0. As a part is
// open, the break is noted; the loop then goes on to vertex 8, loads it and opens the next part.
void PFIteratorC::reloadFeature(FeatureWalkI& walker, bool line) {
    const uint32_t base = line ? 37u : 72u;
    uint8_t& open = line ? m_lineOpen : m_areaOpen;
    // Up to the next vertex step; passing a part's end (key 0) while a part is open breaks.
    while (walker.hasNext()) {
        if (open && walker.getVertexKey() == 0) {
            open = 0;
            // next clears the flag at each step, so it holds only for the step that passed the
            // part end, whichever kind that step then writes.
            m_partBreak = 1;
        }
        if (walker.getRecordType() == base) break;
        walker.next();
    }
    // No vertex is left: the slot stays consumed, and the kind counts as exhausted from now on.
    if (!walker.hasNext()) return;
    const KindT kind = line ? kLine : kArea;
    m_consumed[kind] = 0;
    open = 1;
    (line ? m_lineFeature : m_areaFeature) = walker.getFeature();
    (line ? m_lineVertex : m_areaVertex) = walker.getPoint();
    (line ? m_lineImage : m_areaImage) = walker.getImage();
}

template <class Source>
void PFIteratorC::reloadTimed(Source& source) {
    reloadListed<typename Source::ExtentT>(source.pending, source.list, source.pos);
}

template <class Extent, class Ref>
void PFIteratorC::reloadListed(Ref& record, const std::vector<TimeSortEntryC>& list, uint32_t pos) {
    // Does not move the position; the write does that. reload has already made sure that the
    // position lies inside the list.
    const Extent extent(*m_database, true);
    record = extent.at(list[pos].key);
}

void PFIteratorC::reload(KindT kind) {
    // A record that is still waiting stays in its slot over any number of steps; only used slots
    // are filled again.
    if (!m_consumed[kind] || sourceExhausted(kind)) return;
    switch (kind) {
        case kCamera1:
            reloadListed<ODM::DbImgInteriorOrientationExtentC>(m_camera1, m_camera1List, m_camera1Pos);
            break;
        case kCamera3:
            reloadListed<ODM::DbImgInteriorOrientationExtentC>(m_camera3, m_camera3List, m_camera3Pos);
            break;
        case kSet: reloadListed<ODM::DbTransformationSetExtentC>(m_set, m_setList, m_setPos); break;
        case kPair: reloadListed<ODM::DbControlPointPairExtentC>(m_pair, m_pairList, m_pairPos); break;
        case kSetup: reloadTimed(m_setups); break;
        case kCorrection: reloadTimed(m_corrections); break;
        case kCalibration: reloadTimed(m_calibrations); break;
        case kMeasurement: reloadTimed(m_measurements); break;
        case kCheckRecorded: {
            const ODM::DbApplicationExtentC extent(*m_database, true);
            m_checkRecordedApp = extent.at(m_checkRecordedList[m_checkRecordedPos]);
            break;
        }
        case kSetupResult: loadSetupResult(); break;  // a null one: consumeNullSlot
        case kFreeCode: m_freeCode = m_freeCodeIt.get_element(); break;
        case kPoint: setPoint(m_pointIt.get_element()); break;
        // Returns directly because reloadFeature frees the slot itself, and only if it found a
        // vertex.
        case kLine: reloadFeature(*m_lineWalker, true); return;
        case kArea: reloadFeature(*m_areaWalker, false); return;
        case kGnss:
            // The next GNSS point with a generic result; others are passed over here.
            m_gnssPoint = ODM::DbTechnicalPointRefC();
            // Passes over unsuitable points in one step, so that their times take no part in the
            // tests of other kinds.
            while (m_gnssPoint.is_null() && m_gnssIt.not_done()) {
                m_gnssPoint = m_gnssIt.get_element();
                if (m_gnssPoint.is_null() || isHidden(m_gnssPoint) ||
                    !m_gnssPoint->peekGenericResult()) {
                    m_gnssPoint = ODM::DbTechnicalPointRefC();
                    m_gnssIt.advance();
                }
            }
            // The selection ran out, so the slot must stay consumed; marked as loaded it would
            // hold a null point.
            if (m_gnssPoint.is_null()) return;
            break;
        default: return;
    }
    m_consumed[kind] = 0;
}

// The kind must be pending: the slot's record is used unchecked. Lines and areas give one time for
// the whole feature, not one per vertex.
double PFIteratorC::timeOf(KindT kind, bool /*compared*/) {
    switch (kind) {
        case kFreeCode: return m_freeCode->getTime();
        case kPoint: return pointObject().getTime();
        case kLine: return m_lineFeature->getDoubleAttr1();
        case kArea: return m_areaFeature->getDoubleAttr1();
        case kSetup: return RecordTime(m_setups.pending);
        case kCorrection: return RecordTime(m_corrections.pending);
        case kCalibration: return RecordTime(m_calibrations.pending);
        case kMeasurement: return RecordTime(m_measurements.pending);
        case kGnss: return m_gnssPoint->getDoubleAttr();
        case kSetupResult: return m_setupResultApp->getDoubleAttr();
        case kCheckRecorded: return m_checkRecordedApp->getDoubleAttr();
        default: return 0.0;
    }
}

// Only pending kinds are compared. Since an earlier kind fails on any later one that is not after
// it, the first kind that passes has the smallest time. Free codes follow a rule of their own.
bool PFIteratorC::isFirst(KindT kind) {
    if (kind == kFreeCode) return isFreeCodeFirst();
    const TimeTestT* test = TimeTestOf(kind);
    if (!test) return true;
    const double own = timeOf(kind, false);
    for (const KindT other : test->comparedWith) {
        if (!isPending(other)) continue;
        const double t = timeOf(other, true);
        // With a set-up and a correction both at 100.0 the set-up goes first, so that the
        // correction follows it. With a set-up and a point both at 100.0 the set-up fails and the
        // point goes first.
        const bool setupTie = kind == kSetup && (other == kCorrection || other == kCalibration);
        // Written as negated tests so that a NaN on either side makes the kind fail;
        // nextInTimeOrder has a fallback for that case.
        if (setupTie ? !(own <= t) : !(own < t)) return false;
    }
    return true;
}

// A free code recorded while a line or area was being measured goes between its vertices.
bool PFIteratorC::isFreeCodeFirst() {
    // Example: a line runs from 10 to 50 and the code has time 30. A next vertex at 20 goes first;
    // once the next vertex is at 35, the code is written between the two.
    const double own = timeOf(kFreeCode, false);
    for (const KindT other : TimeTestOf(kFreeCode)->comparedWith) {
        if (!isPending(other)) continue;
        if (other == kLine || other == kArea) {
            const ODM::DbTechnicalPointRefC& vertex = other == kLine ? m_lineVertex : m_areaVertex;
            const ODM::DbFeatureRefC& feature = other == kLine ? m_lineFeature : m_areaFeature;
            // Uses the time of the vertex itself, unlike timeOf, which gives the time of the whole
            // feature.
            if (!vertex.is_null() && vertex->getDoubleAttr() <= own) return false;
            // Inside the feature's time span the code is written at once. The kinds that follow in
            // the list are not asked; points stand before lines and areas there and have been.
            if (feature->getDoubleAttr1() < own && own < feature->getDoubleAttr2()) return true;
            // Outside the span the feature neither holds back the code nor lets it through; the
            // remaining kinds decide.
            continue;
        }
        if (!(own < timeOf(other, true))) return false;
    }
    return true;
}

// A slot of an iterator kind whose element is null: consumed and its source advanced, so
// that the walk goes on (its tests would never pass).
bool PFIteratorC::consumeNullSlot() {
    // Built after the reload in the same step, so the null flags describe the slots as they are
    // now. The common iterator base lets one loop advance all three.
    const struct {
        KindT kind;
        bool isNull;
        ODM::DbIterator_Ref_BaseC* it;
    } slots[] = {{kFreeCode, m_freeCode.is_null(), &m_freeCodeIt},
                 {kPoint, m_point.is_null(), &m_pointIt},
                 {kSetupResult, m_setupResultApp.is_null(), &m_setupResultIt}};
    for (const auto& s : slots) {
        // A consumed slot holds no loaded element, so a null in it says nothing about the source.
        if (m_consumed[s.kind] || sourceExhausted(s.kind) || !s.isNull) continue;
        m_consumed[s.kind] = 1;
        s.it->advance();
        // One slot per call: the step ends with record type 0, and a second null slot is handled
        // by the next step.
        return true;
    }
    return false;
}

template <class Source, class Write>
bool PFIteratorC::writeTimed(KindT kind, Source& source, Write&& write) {
    // Returns true even if the write refuses the record, so a hidden one uses up its step instead
    // of being tried again without end.
    m_consumed[kind] = 1;
    write(source.pending);
    ++source.pos;
    return true;
}

// A pending record of a block kind: its slot used up, the block filled, the record type and
// key noted, its source moved on.
template <class Ref, class Fill, class Advance>
bool PFIteratorC::writeRecord(KindT kind, const Ref& record, uint32_t recordType, Fill&& fill, Advance&& advance) {
    m_consumed[kind] = 1;
    fill(record);
    m_recordType = recordType;
    filled(KeyOf(record));
    // Comes last, when the block has been filled and the key noted from the record.
    advance();
    return true;
}

// True means that the step is used up, not that a record was written; the record type tells that.
// False comes only for a kind without a case here.
bool PFIteratorC::write(KindT kind) {
    switch (kind) {
        case kCamera1:
            return writeRecord(kind, m_camera1, 162, [this](const auto& r) { m_camera1Block.fill(r); },
                               [this] { ++m_camera1Pos; });
        case kCamera3:
            return writeRecord(kind, m_camera3, 163, [this](const auto& r) { m_camera3Block.fill(r); },
                               [this] { ++m_camera3Pos; });
        case kSet:
            return writeRecord(kind, m_set, 34, [this](const auto& r) { m_coordSysBlock.fill(r, m_coordSysCode); },
                               [this] { ++m_setPos; });
        case kPair:
            return writeRecord(kind, m_pair, 35, [this](const auto& r) { m_commonPointBlock.fill(r, m_coordSysCode); },
                               [this] { ++m_pairPos; });
        // A total-station record uses up its slot and list entry whether it is written or not.
        case kSetup: return writeTimed(kind, m_setups, [this](const auto& r) { writeSetup(r); });
        case kCorrection: return writeTimed(kind, m_corrections, [this](const auto& r) { writeCorrection(r); });
        case kCalibration: return writeTimed(kind, m_calibrations, [this](const auto& r) { writeCalibration(r); });
        case kMeasurement: return writeTimed(kind, m_measurements, [this](const auto& r) { writeMeasurement(r); });
        case kSetupResult:
            // The slot is not marked consumed here, unlike for the other kinds, because an
            // application can have further results; writeSetupResult marks it after the last one.
            writeSetupResult();
            return true;
        case kCheckRecorded:
            m_consumed[kind] = 1;
            writeCheckRecorded(m_checkRecordedApp);
            ++m_checkRecordedPos;
            return true;
        case kFreeCode:
            return writeRecord(kind, m_freeCode, 75, [this](const auto& r) { m_freeCodeBlock.fill(r); },
                               [this] { m_freeCodeIt.advance(); });
        case kPoint:
            m_consumed[kind] = 1;
            writePoint();
            m_pointIt.advance();
            // Passes over vertices that follow, since writePoint would refuse them and their times
            // would hold back other kinds. With points 4, 5, 6, 7 and vertices 5 and 6, the
            // iterator stands on 7 after 4 is written.
            while (hasVertexPoints() && m_pointIt.not_done()) {
                const ODM::DbTechnicalPointRefC p = m_pointIt.get_element();
                // A null element also stops the look-ahead; the next step loads it and
                // consumeNullSlot passes over it.
                if (p.is_null() || !isVertexPoint(p.getObjectKey())) break;
                m_pointIt.advance();
            }
            return true;
        case kLine:
            m_consumed[kind] = 1;
            writeFeaturePoint(*m_lineWalker, true);
            return true;
        case kArea:
            m_consumed[kind] = 1;
            writeFeaturePoint(*m_areaWalker, false);
            return true;
        case kGnss:
            m_consumed[kind] = 1;
            // reload has checked for a generic result but not for GNSS measurement data, so the
            // write can still refuse the point; the iterator moves on either way.
            writeGnss(m_gnssPoint, true);
            m_gnssIt.advance();
            return true;
        default: return false;
    }
}

void PFIteratorC::nextInTimeOrder() {
    // 2. The end: every switched-on source exhausted (pending images alone do not count).
    // The kinds switched off are exhausted: only the others are asked, here and below.
    const std::span<const KindT> active(m_activeKinds, m_activeCount);
    bool exhausted = true;
    for (size_t i = 0; i < active.size() && exhausted; ++i) exhausted = sourceExhausted(active[i]);
    // Images are not among the active kinds and so are asked separately; images left on the list
    // keep the walk going.
    if (exhausted) exhausted = sourceExhausted(kImage);
    if (exhausted) {
        m_end = 1;
        return;
    }
    // As in database order, the step after the last queued image marks the end of its group.
    if (m_imageState == 2) m_imageState = 3;

    // 3. Reload every consumed kind, in priority order.
    for (const KindT kind : active) reload(kind);
    // The step ends here with nothing written; the next one reloads the freed slot before any
    // times are compared.
    if (consumeNullSlot()) return;

    // 4. The first pending kind that passes its test; images last, and only they while
    // images are pending.
    const bool imagesPending = m_imageState == 1;
    if (!imagesPending) {
        // Example: a point at 30, a line at 20 and a measurement at 25 are pending. The point
        // fails on the line, and the line passes because 20 is below 25, so the line is written.
        for (const KindT kind : active)
            if (isPending(kind) && isFirst(kind) && write(kind)) return;
    }
    if (imagesPending) {
        writeImage(true);
    } else if (imagesOn() && !m_images->exhausted()) {
        // Reached when no kind was written; the images still on the list go out one per step,
        // ahead of the fallback below.
        writeImage(false);
    } else {
        // No test passed (damaged times, NaN, compare false every way): the first pending
        // kind is written, so that every step consumes something and the walk ends.
        for (const KindT kind : active)
            if (isPending(kind) && write(kind)) return;
        // Nothing is pending and no image is left, so a further step could not write anything.
        m_end = 1;
    }
}

}  // namespace TBX
