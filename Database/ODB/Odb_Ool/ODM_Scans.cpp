/*
 * Keeps scans and scan definitions in step with the generic result sets stored beside them. An
 * accessor maps properties and points to named entries of a set; readInto carries them from the
 * set to an area object and writeFrom carries them back. Each entity holds the observed set, a
 * working accessor with a copy of it, and the object that callers see (a scan or an owned area).
 * Setting the object rewrites the set, setting the set refreshes the object, and an announced
 * change of the set refreshes and marks the entity.
 */
#include "ODM_Scans.h"

#include <cstring>
#include <string>

namespace ODM {

// Replaces the entries of the own set and keeps its observer; an empty given set empties the own
// one.
void ObservedSetC::assign(const GenericResultC& set) {
    // The own set already holds its entries.
    if (&set == &m_oSet) return;
    // Only the entries and the handle: the own set keeps its empty result type and its
    // maximum of 15,000 bytes whatever the given set was made with. Built aside first, so a
    // set too large for it (20020) leaves the own set as it was.
    GenericResultC entries(nullptr, GenericResultC::DEFAULT_MAX_SIZE);
    entries.setDbHandle(set.peekDbHandle());
    GenericResultC walk(set);  // the entry walk moves a cursor
    // Room for the longest key and its terminating zero.
    char key[GenericResultC::MAX_KEY_NAME_SIZE + 1] = {};
    VariantC value;
    for (bool more = walk.getFirstVariant(key, value); more; more = walk.getNextVariant(key, value))
        entries.setVariantInternal(key, value);
    // The observer belongs to the entity that holds this set, not to the entries, so it is put
    // back after the assignment.
    GenericResultObserverI* observer = m_oSet.getObserver();
    m_oSet = entries;
    m_oSet.setObserver(observer);
}

// ---------------------------------------------------------------------------------------
// Definition properties

namespace {

// Declared without a general body: a property of a type with no reader below does not build,
// instead of being read through a wrong getter.
template <class T>
T variantValue(const VariantC& v);
template <>
double variantValue<double>(const VariantC& v) { return v.getDouble(); }
template <>
uint32_t variantValue<uint32_t>(const VariantC& v) { return v.getULong(); }
template <>
uint16_t variantValue<uint16_t>(const VariantC& v) { return v.getUShort(); }

// The index is added in decimal without padding, so point 12 has the prefix followed by 12.
std::string pointKey(const char* prefix, size_t n) { return prefix + std::to_string(n); }

bool startsWith(const char* text, const char* prefix) {
    // Compares only the length of the prefix; a shorter text differs at its terminating zero.
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

// The unit is given: (tag, u32) alone would pick the variant's (tag, unit) constructor.
#define ODM_SCAN_PROPERTY_DEFINE(name, type, tag, areaOnly, field)                    \
    void ScanDefinitionBlobAccessorC::set##name(type v) {                             \
        m_oSet.setVariant(#name, VariantC(VariantC::tag, v, 0u));                         \
    }                                                                                 \
    bool ScanDefinitionBlobAccessorC::get##name(type& v) const {                      \
        VariantC value;                                                               \
        if (!m_oSet.getVariant(#name, value)) return false;                           \
        v = variantValue<type>(value);                                                \
        return true;                                                                  \
    }
// Makes one setter and one getter per property, with the property name itself as the key: renaming
// a property would lose the values already stored. A getter that finds no entry returns false and
// leaves its argument as it was.
ODM_SCAN_PROPERTIES(ODM_SCAN_PROPERTY_DEFINE)
#undef ODM_SCAN_PROPERTY_DEFINE

void ScanDefinitionBlobAccessorC::setPoints(const SDI::ScanDefPointListT& points) {
    // Each point becomes three entries that share its index, counted from 0 without gaps. Entries
    // of higher indexes are not removed: two points written over five would be read back as five,
    // so the set must be free of older points, as setScanDefinition sees to.
    for (size_t n = 0; n < points.size(); ++n) {
        m_oSet.setVariant(pointKey(POINT_HZ, n).c_str(), VariantC(VariantC::VT_DOUBLE, points[n].GetHzAngle()));
        m_oSet.setVariant(pointKey(POINT_V, n).c_str(), VariantC(VariantC::VT_DOUBLE, points[n].GetVAngle()));
        m_oSet.setVariant(pointKey(POINT_DISTANCE, n).c_str(), VariantC(VariantC::VT_DOUBLE, points[n].GetDistance()));
    }
}

// Appends to the given list and does not clear it; the result tells whether at least one point was
// found.
bool ScanDefinitionBlobAccessorC::getPoints(SDI::ScanDefPointListT& points) const {
    bool any = false;
    for (size_t n = 0;; ++n) {
        VariantC hz, v, d;
        // A point counts only with all three entries, and the first incomplete one ends the list:
        // with 0, 1 and 3 stored, only 0 and 1 are read.
        if (!m_oSet.getVariant(pointKey(POINT_HZ, n).c_str(), hz) || !m_oSet.getVariant(pointKey(POINT_V, n).c_str(), v) ||
            !m_oSet.getVariant(pointKey(POINT_DISTANCE, n).c_str(), d))
            break;
        points.emplace_back(hz.getDouble(), v.getDouble(), d.getDouble());
        any = true;
    }
    return any;
}

// Tells the entries written for a definition from foreign ones. Points are known by prefix alone,
// so a foreign key that begins with one of the three prefixes counts as the definition's too.
bool ScanDefinitionBlobAccessorC::isDefinitionKey(const char* key) {
#define ODM_SCAN_PROPERTY_KEY(name, type, tag, areaOnly, field) \
    if (std::strcmp(key, #name) == 0) return true;
    ODM_SCAN_PROPERTIES(ODM_SCAN_PROPERTY_KEY)
#undef ODM_SCAN_PROPERTY_KEY
    return startsWith(key, POINT_HZ) || startsWith(key, POINT_V) || startsWith(key, POINT_DISTANCE);
}

// ---------------------------------------------------------------------------------------
// Areas

SDI::ScanDefinitionImplC* OwnedAreaC::makeDefault(uint32_t type) {
    // The new object passes to the caller. An unknown type gives null, so an area may be missing
    // and users of the slot test for it.
    switch (type) {
        case SDI::ScanDefinitionImplC::TYPE_RECTANGULAR_AREA: return new SDI::ScanRectangularAreaImplC();
        case SDI::ScanDefinitionImplC::TYPE_POLYGON_AREA: return new SDI::ScanPolygonAreaImplC();
        case SDI::ScanDefinitionImplC::TYPE_DOME_AREA: return new SDI::ScanDomeAreaImplC();
        case SDI::ScanDefinitionImplC::TYPE_POINT_LIST: return new SDI::ScanPointListImplC();
        default: return nullptr;
    }
}

// A deep copy through the copy constructor of the concrete class. The type code and the class must
// agree: an object that reports a polygon but is not a ScanPolygonAreaImplC gives null, as does an
// unknown type.
SDI::ScanDefinitionImplC* OwnedAreaC::copyOf(const SDI::ScanDefinitionImplC* area) {
    if (!area) return nullptr;
    switch (area->GetType()) {
        case SDI::ScanDefinitionImplC::TYPE_RECTANGULAR_AREA:
            if (auto* a = dynamic_cast<const SDI::ScanRectangularAreaImplC*>(area)) return new SDI::ScanRectangularAreaImplC(*a);
            break;
        case SDI::ScanDefinitionImplC::TYPE_POLYGON_AREA:
            if (auto* a = dynamic_cast<const SDI::ScanPolygonAreaImplC*>(area)) return new SDI::ScanPolygonAreaImplC(*a);
            break;
        case SDI::ScanDefinitionImplC::TYPE_DOME_AREA:
            if (auto* a = dynamic_cast<const SDI::ScanDomeAreaImplC*>(area)) return new SDI::ScanDomeAreaImplC(*a);
            break;
        case SDI::ScanDefinitionImplC::TYPE_POINT_LIST:
            if (auto* a = dynamic_cast<const SDI::ScanPointListImplC*>(area)) return new SDI::ScanPointListImplC(*a);
            break;
        default:
            break;
    }
    return nullptr;
}

// Null for a definition that is not an area and for a null argument; callers use this as the test
// for area kinds.
SDI::ScanAreaImplC* OwnedAreaC::asArea(SDI::ScanDefinitionImplC* area) {
    return dynamic_cast<SDI::ScanAreaImplC*>(area);
}

namespace {

// The area takes every property the accessor holds (the area-only ones for area kinds) and
// the points it yields, which replace the area's points.
void readInto(SDI::ScanDefinitionImplC& def, const ScanDefinitionBlobAccessorC& acc) {
    // Null for kinds that are no area; the area-only properties are then skipped.
    SDI::ScanAreaImplC* area = OwnedAreaC::asArea(&def);
    // Area-only properties go to the area part; the others to the common part.
#define ODM_SCAN_PROPERTY_READ(name, type, tag, areaOnly, field) ODM_SCAN_READ_##areaOnly(name, type, field)
// The areaOnly column must be the plain word true or false, since it is pasted into the macro name
// to choose between this form and the next.
#define ODM_SCAN_READ_true(name, type, field)                                   \
    {                                                                            \
        type v{};                                                                \
        if (area && acc.get##name(v)) area->Set##field(v);                       \
    }
// A property missing from the set leaves the value the definition already has, so defaults and
// distances set beforehand survive.
#define ODM_SCAN_READ_false(name, type, field) \
    {                                          \
        type v{};                              \
        if (acc.get##name(v)) def.Set##field(v); \
    }
    ODM_SCAN_PROPERTIES(ODM_SCAN_PROPERTY_READ)
#undef ODM_SCAN_PROPERTY_READ
#undef ODM_SCAN_READ_true
#undef ODM_SCAN_READ_false
    SDI::ScanDefPointListT points;
    // A set without points leaves the definition's own points alone; otherwise they are replaced
    // as a whole, not merged.
    if (acc.getPoints(points)) {
        def.ClearPoints();
        for (const SDI::ScanDefPointC& p : points) def.AddPoint(p);
    }
}

// Stores every property of the area (the area-only ones for area kinds) and its points.
void writeFrom(const SDI::ScanDefinitionImplC& def, ScanDefinitionBlobAccessorC& acc) {
    const SDI::ScanAreaImplC* area = dynamic_cast<const SDI::ScanAreaImplC*>(&def);
#define ODM_SCAN_PROPERTY_WRITE(name, type, tag, areaOnly, field) ODM_SCAN_WRITE_##areaOnly(name, type, field)
// The cast brings the getter's value to the property type, which decides the variant stored.
#define ODM_SCAN_WRITE_true(name, type, field) \
    if (area) acc.set##name(static_cast<type>(area->Get##field()));
#define ODM_SCAN_WRITE_false(name, type, field) acc.set##name(static_cast<type>(def.Get##field()));
    ODM_SCAN_PROPERTIES(ODM_SCAN_PROPERTY_WRITE)
#undef ODM_SCAN_PROPERTY_WRITE
#undef ODM_SCAN_WRITE_true
#undef ODM_SCAN_WRITE_false
    SDI::ScanDefPointListT points;
    // An empty point list writes no entries.
    def.GetPoints(points);
    acc.setPoints(points);
}

// A copy of the set without the definition's keys.
GenericResultC withoutDefinitionKeys(const GenericResultC& set) {
    // The walk moves a cursor, so it runs on a copy and the given set stays const.
    GenericResultC walk(set);
    GenericResultC kept(nullptr, GenericResultC::DEFAULT_MAX_SIZE);
    char key[GenericResultC::MAX_KEY_NAME_SIZE + 1] = {};
    VariantC value;
    // Foreign entries pass over unchanged, so a new definition does not wipe what others keep in
    // the same set.
    for (bool more = walk.getFirstVariant(key, value); more; more = walk.getNextVariant(key, value))
        if (!ScanDefinitionBlobAccessorC::isDefinitionKey(key)) kept.setVariantInternal(key, value);
    return kept;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Scans

ScanC::ScanC(const ScanC& o) : FrameT(o) {
    bindSet();
    // Rebuilds the working accessor from the copied set and brings the scan's flag into line with
    // it.
    takeDisplayBack();
}

ScanC::ScanC(EntityCopyTagT t, const FrameT& o) : FrameT(t, o) {
    bindSet();
    takeDisplayBack();
}

ScanC::ScanC(const ObjectIdC& id, const d_RefC<ImgPanoramaC>& panorama, const d_RefC<ImgImageC>& image,
             const d_RefC<OTSInstrumentSetupC>& setup, const d_RefC<ScanDefinitionC>& definition,
             const SDI::ScanC& scan, uint32_t firstValue, const GenericResultC* set) {
    bindSet();
    takeImgPanorama(panorama);
    takeImage(image);
    takeOTSInstrumentSetup(setup);
    takeScanDefinition(definition);
    takeScan(scan);
    takeFirstValue(firstValue);
    // Without a set the own one stays empty, and the scan keeps the flag it came with.
    if (set) m_a.m_oSet.assign(*set);
    takeDisplayBack();  // may raise 20021: before the stored id is taken (see below)
    takeStoredId(id);
}

ScanC& ScanC::operator=(const ScanC& o) {
    if (this != &o) {
        FrameT::operator=(o);
        // The attributes have just been replaced, the set among them, so the set is bound to this
        // scan again.
        bindSet();
    }
    return *this;
}

// The set is destroyed after this body has run; with the observer cleared it cannot call into a
// scan that is already gone.
ScanC::~ScanC() { m_a.m_oSet.m_oSet.setObserver(nullptr); }

// The set wins over the scan: a stored display entry becomes flag 1 or 0, while a missing entry
// leaves the flag as it is. The working accessor is refreshed in both cases.
void ScanC::takeDisplayBack() {
    m_a.m_oWorking.m_oAccessor = ScanBlobAccessorC(m_a.m_oSet.m_oSet);
    bool display = false;
    if (m_a.m_oWorking.m_oAccessor.getDisplay(display)) {
        SDI::ScanImplC* impl = m_a.m_oScan.GetImpl();
        if (impl) impl->SetFlag(display ? 1 : 0);
    }
}

// The opposite direction of takeDisplayBack: the scan's flag becomes the display entry.
void ScanC::setScan(const SDI::ScanC& scan) {
    mark_modified();
    m_a.m_oScan = scan;
    const SDI::ScanImplC* impl = m_a.m_oScan.GetImpl();
    // Any nonzero flag is stored as true; a scan without an implementation stores false.
    m_a.m_oWorking.m_oAccessor.setDisplay(impl && impl->GetFlag() != 0);
    // The entry is made in the working copy and the whole copy is then assigned, so its other
    // entries stay in the set.
    m_a.m_oSet.assign(m_a.m_oWorking.m_oAccessor.getSet());
}

void ScanC::setGenericResult(const GenericResultC& set) {
    mark_modified();
    m_a.m_oSet.assign(set);
    // The new set may hold another display value, which the scan has to show.
    takeDisplayBack();
}

// Compares the scans, and on request the four references first; the result set, the first value
// and the id do not count.
bool ScanC::isEqual(const ScanC& o, bool withReferences) const {
    if (withReferences &&
        (m_a.m_oImgPanorama != o.m_a.m_oImgPanorama || m_a.m_oImage != o.m_a.m_oImage ||
         m_a.m_oOTSInstrumentSetup != o.m_a.m_oOTSInstrumentSetup || m_a.m_oScanDefinition != o.m_a.m_oScanDefinition))
        return false;
    return m_a.m_oScan == o.m_a.m_oScan;
}

void ScanC::release() {
    FrameT::release();
    m_a.m_oScan = SDI::ScanC();
}

void ScanC::notifyGenericResult(uint32_t event, GenericResultC* set) {
    // Reacts only to the announcement of a change, and only for the own set.
    if (event != GenericResultObserverI::ABOUT_TO_CHANGE || set != &m_a.m_oSet.m_oSet) return;
    takeDisplayBack();
    mark_modified();
}

// ---------------------------------------------------------------------------------------
// Scan definitions

ScanDefinitionC::ScanDefinitionC(const ScanDefinitionC& o) : FrameT(o) {
    bindSet();
    afterCopy();
}

ScanDefinitionC::ScanDefinitionC(EntityCopyTagT t, const FrameT& o) : FrameT(t, o) {
    bindSet();
    afterCopy();
}

// Completes both copy constructors. Needs the copied type and set in place, since the new area is
// made from the one and filled from the other.
void ScanDefinitionC::afterCopy() {
    // The copied area stands for the other's; the copy starts from the default of the type
    // and takes the three distances, which the set need not hold (the distance setters change
    // the area only): a copy, a before-image or an imported definition keeps its object
    // distance as well as its filter distances.
    std::unique_ptr<SDI::ScanDefinitionImplC> other(m_a.m_oArea.release_());
    // Null for an unknown type; the distances are then skipped and readArea refreshes only the
    // working accessor.
    m_a.m_oArea.reset(OwnedAreaC::makeDefault(m_a.m_ulDefinitionType));
    SDI::ScanAreaImplC* mine = OwnedAreaC::asArea(m_a.m_oArea.get());
    SDI::ScanAreaImplC* theirs = OwnedAreaC::asArea(other.get());
    // Both must be areas; other kinds carry no distances to take over.
    if (mine && theirs) {
        mine->SetValue1(theirs->GetValue1());
        mine->SetValue2(theirs->GetValue2());
        mine->SetValue3(theirs->GetValue3());
    }
    // Runs after the distances, so a value that the set does hold replaces the copied one.
    readArea();
}

ScanDefinitionC::ScanDefinitionC(const ObjectIdC& id, uint32_t type, uint32_t firstValue,
                                 double maxFilterDist, double minFilterDist, double objectDist,
                                 uint32_t secondValue, const GenericResultC* set) {
    bindSet();
    m_a.m_ulDefinitionType = type;
    m_a.m_ulFirstValue = firstValue;
    m_a.m_ulSecondValue = secondValue;
    // Made before the distances and the set are applied, as both write into it. An unknown type
    // leaves no area, and the distances given are then dropped.
    m_a.m_oArea.reset(OwnedAreaC::makeDefault(type));
    if (SDI::ScanAreaImplC* area = OwnedAreaC::asArea(m_a.m_oArea.get())) {
        // Value2 is the maximum, Value1 the minimum and Value3 the object distance, the same
        // pairing as in the getters below.
        area->SetValue2(maxFilterDist);
        area->SetValue1(minFilterDist);
        area->SetValue3(objectDist);
    }
    if (set) m_a.m_oSet.assign(*set);
    // Read before the stored id is taken: a constructor that fails (20021) with the id would
    // leave a destructor that records the stored definition as deleted.
    readArea();
    takeStoredId(id);
}

ScanDefinitionC& ScanDefinitionC::operator=(const ScanDefinitionC& o) {
    if (this != &o) {
        FrameT::operator=(o);
        // Binds the set to this definition again, now that the attributes have been replaced.
        bindSet();
    }
    return *this;
}

// As for the scan: the set outlives this body and must not call back into it.
ScanDefinitionC::~ScanDefinitionC() { m_a.m_oSet.m_oSet.setObserver(nullptr); }

// Keeps an existing area. With an unknown type there is still none afterwards, so callers test
// again.
void ScanDefinitionC::ensureArea() {
    if (!m_a.m_oArea.get()) m_a.m_oArea.reset(OwnedAreaC::makeDefault(m_a.m_ulDefinitionType));
}

void ScanDefinitionC::readArea() {
    // The accessor has to take the set first, because the area is read from the accessor and not
    // from the set itself.
    m_a.m_oWorking.setSet(m_a.m_oSet.m_oSet);
    if (SDI::ScanDefinitionImplC* area = m_a.m_oArea.get()) readInto(*area, m_a.m_oWorking);
}

// Starts afresh with the default area of the type, even when the type is unchanged: points and
// distances of the old area are gone. The result set is left as it is.
void ScanDefinitionC::setDefinitionType(uint32_t type) {
    mark_modified();
    m_a.m_ulDefinitionType = type;
    m_a.m_oArea.reset(OwnedAreaC::makeDefault(type));
}

// The getter is passed as a member pointer, so the test for an area is written once; without an
// area the answer is 0.0.
double ScanDefinitionC::getDistance(double (SDI::ScanDefinitionImplC::*get)() const) const {
    const SDI::ScanAreaImplC* area = OwnedAreaC::asArea(m_a.m_oArea.get());
    return area ? (area->*get)() : 0.0;
}

// Marks even when the kind has no distances and nothing is stored. The set is not written here, so
// the value lives in the area alone.
void ScanDefinitionC::setDistance(void (SDI::ScanDefinitionImplC::*set)(double), double v) {
    mark_modified();
    ensureArea();
    if (SDI::ScanAreaImplC* area = OwnedAreaC::asArea(m_a.m_oArea.get())) (area->*set)(v);
}

// The numbers do not follow the order of the names: the maximum is Value2, the minimum Value1.
double ScanDefinitionC::getMaxFilterDist() const { return getDistance(&SDI::ScanDefinitionImplC::GetValue2); }
double ScanDefinitionC::getMinFilterDist() const { return getDistance(&SDI::ScanDefinitionImplC::GetValue1); }
double ScanDefinitionC::getObjectDist() const { return getDistance(&SDI::ScanDefinitionImplC::GetValue3); }
void ScanDefinitionC::setMaxFilterDist(double v) { setDistance(&SDI::ScanDefinitionImplC::SetValue2, v); }
void ScanDefinitionC::setMinFilterDist(double v) { setDistance(&SDI::ScanDefinitionImplC::SetValue1, v); }
void ScanDefinitionC::setObjectDist(double v) { setDistance(&SDI::ScanDefinitionImplC::SetValue3, v); }

// Stores a copy, so the caller keeps its own definition. Null or a kind that cannot be copied only
// drops the area; the type and the set stay.
void ScanDefinitionC::setScanDefinition(const SDI::ScanDefinitionImplC* definition) {
    mark_modified();
    std::unique_ptr<SDI::ScanDefinitionImplC> area(OwnedAreaC::copyOf(definition));
    if (!area) {
        m_a.m_oArea.reset();
        return;
    }
    // The new set is built first, without the keys of the area written before; area, type and
    // set change together once it is complete.
    ScanDefinitionBlobAccessorC fresh(withoutDefinitionKeys(m_a.m_oWorking.getSet()));
    // Fills the cleaned set, which makes the point indexes start from 0 with no older points
    // behind them.
    writeFrom(*area, fresh);
    // Read before the next line, where release() leaves the local pointer null.
    m_a.m_ulDefinitionType = area->GetType();
    m_a.m_oArea.reset(area.release());
    m_a.m_oWorking = fresh;
    // The working accessor and the observed set end with the same entries.
    m_a.m_oSet.assign(fresh.getSet());
}

void ScanDefinitionC::setGenericResult(const GenericResultC& set) {
    mark_modified();
    m_a.m_oSet.assign(set);
    // Makes an area if there is none, so the new set has something to be read into. An existing
    // area keeps whatever the new set does not mention.
    ensureArea();
    readArea();
}

// Decided by the areas alone: the set, the two plain values and the flag argument have no
// influence.
bool ScanDefinitionC::isEqual(const ScanDefinitionC& o, bool) const { return m_a.m_oArea == o.m_a.m_oArea; }

// Works as in ScanC, except that a missing area is made first, so the entries can be read into it.
void ScanDefinitionC::notifyGenericResult(uint32_t event, GenericResultC* set) {
    if (event != GenericResultObserverI::ABOUT_TO_CHANGE || set != &m_a.m_oSet.m_oSet) return;
    ensureArea();
    readArea();
    mark_modified();
}

}  // namespace ODM
