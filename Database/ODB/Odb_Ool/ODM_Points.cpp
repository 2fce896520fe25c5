/*
 * Carries out the construction, copying, changing and release of abstract points, technical points
 * and GNSS vectors, and of the measurement container a technical point owns. Storage constructors
 * fill an object through the take functions, while setAbstractPoint, setPosition and
 * setGPSMeasData call mark_modified before they write. A container for a point with a database
 * handle comes from newContainer, which asks the open database for one; the callers decide what a
 * closed database means. A technical point's result slot is bound to the point before a result is
 * put in it.
 */
#include "ODM_Points.h"

#include "ODM_Database.h"

namespace ODM {

// ---------------------------------------------------------------------------------------
// GNSS container

GPSMeasDataContainerC::GPSMeasDataContainerC(const SDI::GPSMeasDataImplC* data) {
    if (data) {
        m_oData = *data;
        m_ucValid = 1;
    }
}

GPSMeasDataContainerC::GPSMeasDataContainerC(const GPSMeasDataContainerC& o)
    : m_oData(o.m_oData), m_ucValid(o.m_ucValid), m_ucModified(o.m_ucModified) {}

GPSMeasDataContainerC::~GPSMeasDataContainerC() = default;

GPSMeasDataContainerC* GPSMeasDataContainerC::clone() const { return new GPSMeasDataContainerC(*this); }

void GPSMeasDataContainerC::setData(const SDI::GPSMeasDataImplC& data) {
    m_oData = data;
    m_ucValid = 1;
    m_ucModified = 1;
}

bool GPSMeasDataContainerC::getData(SDI::GPSMeasDataImplC* out) const {
    // Without data, out keeps what it held. A null out only asks whether there are data.
    if (out && m_ucValid) *out = m_oData;
    return m_ucValid != 0;
}

bool GPSMeasDataContainerC::hasData() const { return m_ucValid != 0; }

// ---------------------------------------------------------------------------------------
// Abstract points

AbstractPointC::AbstractPointC(const char16_t* pointId) { initPointId(pointId, "AbstractPointC"); }

AbstractPointC::AbstractPointC(const ObjectIdC& id, const char16_t* pointId, uint32_t status) {
    // The id can go first here because takePointId turns an over-long text into the empty id; the
    // stored VectorC constructor checks its text and so takes the id last.
    takeStoredId(id);
    takePointId(pointId);
    takeStatus(status);
}

void AbstractPointC::release() {
    FrameT::release();
    if (API::BaseC* w = m_oCodes.owner) {
        // The set lets go of its wrapper before the wrapper is deleted, so it keeps no pointer to
        // a destroyed object.
        m_oCodes.DetachOwner();
        delete w;
    }
}

bool AbstractPointC::releaseForSpare() {
    AbstractPointC::release();
    return true;
}

// ---------------------------------------------------------------------------------------
// Technical points

namespace {
// The open database of a handle, or null (closed, gone or none).
d_DatabaseC* openDatabaseOf(const DbHandleC* h) {
    if (!h || h->getState() != DbHandleC::STATE_OPEN || h->getKey() == 0) return nullptr;
    // The handle's key is the address of its database object, so it is only used once the state is
    // open and the key is not 0.
    return reinterpret_cast<d_DatabaseC*>(h->getKey());
}
}  // namespace

// Null comes back only for a handle whose database is not open. copyFrom then leaves the copy
// without a container, while setGPSMeasData makes a plain one to keep the data.
GPSMeasDataContainerC* TechnicalPointC::newContainer(const SDI::GPSMeasDataImplC* data) const {
    const DbHandleC* h = peekOid().peekDbHandle();
    if (!h) return new GPSMeasDataContainerC(data);
    d_DatabaseC* db = openDatabaseOf(h);
    if (!db) return nullptr;
    // A storage that makes no container of its own gets a plain one: the data are kept.
    GPSMeasDataContainerC* c = db->newGpsMeasDataContainer(data);
    return c ? c : new GPSMeasDataContainerC(data);
}

TechnicalPointC::TechnicalPointC(const TechnicalPointC& o) : FrameT(o) { copyFrom(o); }

TechnicalPointC::TechnicalPointC(EntityCopyTagT t, const FrameT& o) : FrameT(t, o) { copyFrom(o); }

// Runs after the frame has copied the attributes. The copy constructor of GpsContainerPartC copies
// nothing, so the container has to be made here from the source's.
void TechnicalPointC::copyFrom(const FrameT& o) {
    bindResult();
    m_a.m_oPreviousAbstractPoint.clear();
    m_a.m_ucPositionModified = 0;
    if (GenericResultC* s = m_a.m_oResult.peek()) s->resetOwnerTold();
    const GPSMeasDataContainerC* source = o.attributes().m_oGps.m_poContainer.get();
    if (!source) return;
    if (peekOid().hasNoDatabase()) {
        // The virtual clone keeps the container's own type and, for a plain one, both flags.
        m_a.m_oGps.m_poContainer.reset(source->clone());
        return;
    }
    // With a database, only the data value crosses over, into a container made for this point's
    // database. A source container without data passes null and gives one without data.
    SDI::GPSMeasDataImplC data;
    const bool held = source->getData(&data);
    m_a.m_oGps.m_poContainer.reset(newContainer(held ? &data : nullptr));
}

TechnicalPointC::TechnicalPointC(const ObjectIdC& id, const d_RefC<AbstractPointC>& abstractPoint,
                                 const PositionC& position, double time,
                                 const d_RefC<ApplicationC>& application, uint32_t status,
                                 uint32_t flags, GenericResultC* result, GPSMeasDataContainerC* gps) {
    takeStored(id, time, status, flags, result, gps);
    takePosition(position);
    takeAbstractPoint(abstractPoint);
    takeApplication(application);
}

TechnicalPointC& TechnicalPointC::operator=(const TechnicalPointC& o) {
    if (this == &o) return *this;
    // First, because it checks the database and marks the point modified before anything else
    // changes; the direct writes below rely on that mark.
    setAbstractPoint(o.m_a.m_oAbstractPoint);
    m_a.m_oPosition = o.m_a.m_oPosition;
    m_a.m_dTime = o.m_a.m_dTime;
    m_a.m_oApplication = o.m_a.m_oApplication;
    m_a.m_ulStatus = o.m_a.m_ulStatus;
    m_a.m_ulFlags = o.m_a.m_ulFlags;
    m_a.m_ucPositionModified = 1;
    SDI::GPSMeasDataImplC data;
    // An existing container stays and gets new contents. If the source has no data, they become a
    // default value, and the container still counts as holding data.
    if (o.getGPSMeasData(&data)) setGPSMeasData(data);
    else if (hasGPSMeasData()) setGPSMeasData(SDI::GPSMeasDataImplC());
    // The old result goes first, then a deep copy is taken, so the two points never own the same
    // result. This is also why self-assignment returns early.
    m_a.m_oResult.release();
    if (const GenericResultC* s = o.m_a.m_oResult.peek()) m_a.m_oResult.take(GenericResultSlotC::deepCopy(s));
    // The application was copied unchecked above. One from another database is dropped here,
    // whereas setAbstractPoint checks its reference up front.
    if (!peekOid().hasNoDatabase() && !sameDatabase(*this, m_a.m_oApplication)) m_a.m_oApplication.clear();
    return *this;
}

TechnicalPointC::~TechnicalPointC() {
    // The set must not report to a point that is going away.
    if (GenericResultC* s = m_a.m_oResult.peek()) s->setObserver(nullptr);
}

void TechnicalPointC::setAbstractPoint(const d_RefC<AbstractPointC>& abstractPoint) {
    checkSameDatabase(*this, abstractPoint);
    mark_modified();
    // Only a reference whose key equals the point's own key is kept as previous. A point with key
    // 7 on abstract point 7 that is set to 9 keeps 7 and sets the flag; set on to 12, it compares
    // 9 with 7 and still keeps 7.
    if (getState() != STATE_NEW && !peekOid().hasNoDatabase() &&
        peekOid().getKey() == m_a.m_oAbstractPoint.getKey()) {
        m_a.m_ucAbstractPointChanged = 1;
        m_a.m_oPreviousAbstractPoint.set(m_a.m_oAbstractPoint);
    }
    m_a.m_oAbstractPoint = abstractPoint;
}

void TechnicalPointC::setPosition(const PositionC& position) {
    mark_modified();
    m_a.m_oPosition = position;
    m_a.m_ucPositionModified = 1;
}

void TechnicalPointC::setCoordinateClass(uint32_t coordinateClass) {
    mark_modified();
    m_a.m_oPosition.setCoordinateClass(coordinateClass);
    // A new coordinate class alone counts as a changed position.
    m_a.m_ucPositionModified = 1;
}

bool TechnicalPointC::hasGPSMeasData() const {
    const GPSMeasDataContainerC* c = m_a.m_oGps.m_poContainer.get();
    return c && c->hasData();
}

bool TechnicalPointC::getGPSMeasData(SDI::GPSMeasDataImplC* out) const {
    const GPSMeasDataContainerC* c = m_a.m_oGps.m_poContainer.get();
    return c && c->getData(out);
}

void TechnicalPointC::setGPSMeasData(const SDI::GPSMeasDataImplC& data) {
    mark_modified();
    // An existing container is reused and becomes modified through setData. A plain one built
    // below from the data starts valid but not modified.
    if (GPSMeasDataContainerC* c = m_a.m_oGps.m_poContainer.get()) {
        c->setData(data);
        return;
    }
    GPSMeasDataContainerC* made = newContainer(&data);
    // A closed database makes none: the data are still kept.
    m_a.m_oGps.m_poContainer.reset(made ? made : new GPSMeasDataContainerC(&data));
}

void TechnicalPointC::setGPSMeasDataContainer(GPSMeasDataContainerC* container) {
    // The point owns the container from here on, and null drops the present one. Passing the held
    // pointer must do nothing: reset would delete the object and keep its address.
    if (container != m_a.m_oGps.m_poContainer.get()) m_a.m_oGps.m_poContainer.reset(container);
}

bool TechnicalPointC::isEqual(const TechnicalPointC& o, bool withReferences) const {
    if (m_a.m_ulStatus != o.m_a.m_ulStatus || m_a.m_ulFlags != o.m_a.m_ulFlags) return false;
    if (withReferences && (m_a.m_oAbstractPoint != o.m_a.m_oAbstractPoint || m_a.m_oApplication != o.m_a.m_oApplication))
        return false;
    return attributeEqual(m_a.m_dTime, o.m_a.m_dTime) && m_a.m_oPosition == o.m_a.m_oPosition;
}

void TechnicalPointC::release() { FrameT::release(); }

bool TechnicalPointC::releaseForSpare() {
    FrameT::release();
    // Asked after the release, so it judges the references and position parts as the release left
    // them.
    return spareUsable();
}

void TechnicalPointC::markClean() {
    m_a.m_ucPositionModified = 0;
    m_a.m_oResult.resetOwnerTold();
    d_ObjectC::markClean();
}

void TechnicalPointC::prepareReferences() {
    FrameT::prepareReferences();
    // The references inside the generic result are refreshed separately, with this point's id.
    if (GenericResultC* s = m_a.m_oResult.peek()) s->refreshReferences(peekOid());
}

void TechnicalPointC::clearReferenceTo(const d_Ref_AnyC& ref) {
    // Matched by id and cleared directly, not through setAbstractPoint, so this step records no
    // previous reference and sets no changed flag. The application reference is not looked at.
    if (!m_a.m_oAbstractPoint.is_null() && m_a.m_oAbstractPoint.peekOid() == ref.peekOid()) m_a.m_oAbstractPoint.clear();
}

void TechnicalPointC::replaceReference(const d_Ref_AnyC& oldRef, const d_Ref_AnyC& newRef) {
    if (!m_a.m_oAbstractPoint.is_null() && m_a.m_oAbstractPoint.peekOid() == oldRef.peekOid())
        m_a.m_oAbstractPoint = d_RefC<AbstractPointC>(newRef);
}

// ---------------------------------------------------------------------------------------
// Vectors

bool attributeEqual(const VectorValueRecordT& a, const VectorValueRecordT& b) {
    // The exact integer tests come first and settle most differences cheaply. The inner calls take
    // a float and a double, so they go to other overloads and do not recurse.
    return a.m_ulSecond == b.m_ulSecond && a.m_ulFirst == b.m_ulFirst && attributeEqual(a.m_fValue, b.m_fValue) &&
           attributeEqual(a.m_dValue, b.m_dValue);
}

// The id is checked here: 16 units pass, 17 raise 20027.
VectorC::VectorC(const char16_t* vectorId) { initVectorId(vectorId, "VectorC"); }

VectorC::VectorC(const ObjectIdC& id, const char16_t* vectorId, const d_RefC<TechnicalPointC>& firstPoint,
                 const d_RefC<TechnicalPointC>& secondPoint, uint32_t kind, double firstValue,
                 const VectorValueRecordT& record, uint32_t number, float float1, float float2,
                 float float3, double secondValue, double thirdValue, double fourthValue) {
    // Checked before the stored id is taken: a constructor that fails with the id would leave a
    // destructor that records the stored vector as deleted.
    initVectorId(vectorId, "VectorC");
    takeFirstPoint(firstPoint);
    takeSecondPoint(secondPoint);
    takeKind(kind);
    takeFirstValue(firstValue);
    takeValueRecord(record);
    takeNumber(number);
    takeFloatValue1(float1);
    takeFloatValue2(float2);
    takeFloatValue3(float3);
    takeSecondValue(secondValue);
    takeThirdValue(thirdValue);
    takeFourthValue(fourthValue);
    takeStoredId(id);
}

}  // namespace ODM
