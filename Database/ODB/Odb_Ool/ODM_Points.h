// Abstract points (class id 1), technical points (2), GNSS vectors (6) and the GNSS
// measurement container of a technical point.
#pragma once

#include <cstdint>
#include <memory>

#include "ODM_Codes.h"
#include "ODM_Entity.h"
#include "ODM_GenericResultSlot.h"
#include "ODM_Position.h"
#include "SDI_GPSMeasData.h"

namespace ODM {

// ---------------------------------------------------------------------------------------
// GNSS measurement container: one data value, whether it holds data, whether they were set
// since the container was built. The storage derives its own from it.

class GPSMeasDataContainerC {
public:
    // Default data and both flags 0; from data: a copy, valid, not modified.
    explicit GPSMeasDataContainerC(const SDI::GPSMeasDataImplC* data = nullptr);
    GPSMeasDataContainerC(const GPSMeasDataContainerC& o);
    GPSMeasDataContainerC& operator=(const GPSMeasDataContainerC&) = delete;
    virtual ~GPSMeasDataContainerC();
    virtual GPSMeasDataContainerC* clone() const;
    // Copies the data in: valid and modified.
    virtual void setData(const SDI::GPSMeasDataImplC& data);
    // Copies the data out when valid and out is given; answers valid.
    virtual bool getData(SDI::GPSMeasDataImplC* out) const;
    virtual bool hasData() const;
    bool isModified() const { return m_ucModified != 0; }

protected:
    SDI::GPSMeasDataImplC m_oData;
    uint8_t m_ucValid = 0;
    uint8_t m_ucModified = 0;
};

// The owned container of a technical point (none by default). Copies follow the point's
// copy rules, so a plain copy of the part holds none.
struct GpsContainerPartC {
    std::unique_ptr<GPSMeasDataContainerC> m_poContainer;
    GpsContainerPartC() = default;
    GpsContainerPartC(const GpsContainerPartC&) {}
    GpsContainerPartC& operator=(const GpsContainerPartC&) { return *this; }
    void release() { m_poContainer.reset(); }
    // GNSS data take no part in the point's equality.
    bool operator==(const GpsContainerPartC&) const { return true; }
};

// ---------------------------------------------------------------------------------------
// Abstract points

#define ODM_ABSTRACT_POINT_ATTRS(A)                                                      \
    A(WTEXT, 16, m_wstrPointId, PointId, {}, ATTR, "MAX_POINT_ID_SIZE", "m_wstrPointId")  \
    A(FLAGS, uint32_t, m_ulStatus, Status, 0, NONE, "", "")

ODM_ENTITY_ATTRIBUTES(AbstractPointC, ODM_ABSTRACT_POINT_ATTRS)

// The place of a new abstract point in a storage's queue of points waiting for their
// technical point, kept on the point by that queue alone, so that the queue finds a point's
// first entry without an index of its own: the queue's number (0: none), the slot of the
// point's first entry and its count of entries. A mark whose number is not the queue's
// current one means that the point is not in it. A copy of a point is in no queue.
struct PointQueueMarkT {
    uint64_t queue = 0;
    uint32_t first = 0;
    uint32_t count = 0;
};

class AbstractPointC : public EntityC<AbstractPointC, AbstractPointCAttrsT> {
    ODM_ENTITY_FRAME_BASE(AbstractPointC)
    ODM_ENTITY_ACCESSORS(ODM_ABSTRACT_POINT_ATTRS)

public:
    static constexpr uint32_t MAX_POINT_ID_SIZE = 16;

    AbstractPointC() = default;
    explicit AbstractPointC(const char16_t* pointId);
    // The id is not checked: one over 16 units gives the empty id.
    AbstractPointC(const ObjectIdC& id, const char16_t* pointId, uint32_t status);
    // The storage readers' point of id and status whose point id fillId(FixedWStringC&) writes
    // where the point holds it: the calling thread's spare abstract point written anew when it
    // has one, else a new one. Either may become the spare when destroyed.
    template <class FillT>
    static AbstractPointC* makeStored(const ObjectIdC& id, uint32_t status, FillT&& fillId) {
        return makeStoredObject<AbstractPointC>(
            [&](AbstractPointC& point) { point.takeStoredPoint<true>(id, status, fillId); },
            [&] { return new AbstractPointC(StoredTagT{}, id, status, fillId); });
    }
    // The copy has its own (empty) code-instance set.
    AbstractPointC(const AbstractPointC& o) : FrameT(o) {}
    AbstractPointC(EntityCopyTagT t, const FrameT& o) : FrameT(t, o) {}
    AbstractPointC& operator=(const AbstractPointC& o) {
        FrameT::operator=(o);
        return *this;
    }

    CodeInstanceSetC& getCodeInstanceSet() { return m_oCodes; }
    // Always a null reference.
    d_RefC<TechnicalPointC> getTechnicalPoint(uint32_t, uint32_t) const { return d_RefC<TechnicalPointC>(); }
    d_RefC<TechnicalPointC> getTechnicalPoint(uint32_t) const { return d_RefC<TechnicalPointC>(); }
    // Status and id (case-sensitive).
    bool isEqual(const AbstractPointC& o) const { return equalAttributes(o, false); }
    void release() override;
    bool releaseForSpare() override;
    bool partsMayBeWrapped() const override { return m_oCodes.owner != nullptr; }

    PointQueueMarkT& queueMark() { return m_oQueueMark; }

private:
    struct StoredTagT {};
    template <class FillT>
    AbstractPointC(StoredTagT, const ObjectIdC& id, uint32_t status, FillT& fillId) {
        takeStoredPoint<false>(id, status, fillId);
    }
    // The storage constructor's work: the point id first, so that a text that does not
    // decode leaves the point without id. A spare's id (Spare) is clear: destroy cleared it.
    template <bool Spare, class FillT>
    void takeStoredPoint(const ObjectIdC& id, uint32_t status, FillT& fillId) {
        fillId(m_a.m_wstrPointId);
        d_ObjectC::takeStoredId<Spare>(id);
        takeStatus(status);
    }

    CodeInstanceSetC m_oCodes{this, CodeInstanceC::PARENT_ABSTRACT_POINT};
    PointQueueMarkT m_oQueueMark;  // not copied: the copy constructor and assignment leave it
};

// ---------------------------------------------------------------------------------------
// Technical points

#define ODM_TECHNICAL_POINT_ATTRS(A)                                                             \
    A(VAL, double, m_dTime, Time, 0.0, NONE, "", "")                                             \
    A(FLAGS, uint32_t, m_ulStatus, Status, 0, NONE, "", "")                                      \
    A(FLAGS, uint32_t, m_ulFlags, Flags, 0, NONE, "", "")                                        \
    A(REFRO, AbstractPointC, m_oAbstractPoint, AbstractPoint, {}, NONE, "", "")                  \
    A(REF, ApplicationC, m_oApplication, Application, {}, NONE, "", "")                          \
    A(RO, PositionC, m_oPosition, Position, {}, NONE, "", "")                                    \
    A(REFLAZY, AbstractPointC, m_oPreviousAbstractPoint, PreviousAbstractPoint, {}, NONE, "", "") \
    A(RO, uint8_t, m_ucAbstractPointChanged, AbstractPointChangedFlag, 0, NONE, "", "")          \
    A(RO, uint8_t, m_ucPositionModified, PositionModifiedFlag, 0, NONE, "", "")                  \
    A(HELD, GpsContainerPartC, m_oGps, Gps, {}, NONE, "", "")                                    \
    A(HELD, GenericResultSlotC, m_oResult, Result, {}, NONE, "", "")

ODM_ENTITY_ATTRIBUTES(TechnicalPointC, ODM_TECHNICAL_POINT_ATTRS)

class TechnicalPointC : public EntityC<TechnicalPointC, TechnicalPointCAttrsT>,
                        public GenericResultOwnerT<TechnicalPointC> {
    ODM_ENTITY_FRAME_BASE(TechnicalPointC)
    friend GenericResultOwnerT<TechnicalPointC>;
    ODM_ENTITY_ACCESSORS(ODM_TECHNICAL_POINT_ATTRS)

public:
    TechnicalPointC() { bindResult(); }
    // After its abstract point took a new id: the reference to it takes that id where it
    // names and holds abstractPoint (false otherwise, nothing changed).
    bool retakeAbstractPointId(const AbstractPointC* abstractPoint) {
        return m_a.m_oAbstractPoint.retakeIdOf(abstractPoint);
    }
    TechnicalPointC(const TechnicalPointC& o);
    TechnicalPointC(EntityCopyTagT t, const FrameT& o);
    // Takes both pointers over and observes the set.
    TechnicalPointC(const ObjectIdC& id, const d_RefC<AbstractPointC>& abstractPoint,
                    const PositionC& position, double time, const d_RefC<ApplicationC>& application,
                    uint32_t status, uint32_t flags, GenericResultC* result,
                    GPSMeasDataContainerC* gps);
    // The references of a stored point: the keys of its abstract point and application (0
    // for none) under one database handle; their ids are made where the references hold them.
    struct StoredRefsT {
        DbHandleC* handle;
        uint32_t abstractPointKey;
        uint32_t applicationKey;
    };
    // The same for storage readers: the references from their keys, the position written in
    // place by fill(PositionC&).
    template <class FillT>
    TechnicalPointC(const ObjectIdC& id, const StoredRefsT& refs, double time, uint32_t status, uint32_t flags,
                    GenericResultC* result, GPSMeasDataContainerC* gps, FillT&& fill) {
        takeStoredPoint<false>(id, refs, time, status, flags, result, gps, fill);
    }
    // The storage readers' point of those arguments: the calling thread's spare point
    // (d_ObjectC::makeStoredObject) written anew when it has one, else a new point. Either may
    // become the spare when destroyed.
    template <class FillT>
    static TechnicalPointC* makeStored(const ObjectIdC& id, const StoredRefsT& refs, double time, uint32_t status,
                                       uint32_t flags, GenericResultC* result, GPSMeasDataContainerC* gps,
                                       FillT&& fill) {
        return makeStoredObject<TechnicalPointC>(
            [&](TechnicalPointC& point) {
                // Its release cleared the references and parts; the two flags are all it
                // keeps that the storage constructor leaves at their defaults.
                point.m_a.m_ucAbstractPointChanged = 0;
                point.m_a.m_ucPositionModified = 0;
                point.takeStoredPoint<true>(id, refs, time, status, flags, result, gps, fill);
            },
            [&] { return new TechnicalPointC(id, refs, time, status, flags, result, gps, fill); });
    }
    TechnicalPointC& operator=(const TechnicalPointC& o);
    ~TechnicalPointC() override;
    // A spare whose references and position parts have no wrapper of their own.
    bool spareUsable() const {
        const TechnicalPointCAttrsT& a = m_a;
        const PositionC& p = a.m_oPosition;
        const d_RefC<AbstractPointC>* previous = a.m_oPreviousAbstractPoint.held();
        return !(a.m_oAbstractPoint.owner || a.m_oApplication.owner || (previous && previous->owner) || p.owner ||
                 p.getCRS().owner || p.getCoordinatePoint().owner || p.getCoordinateQuality().owner ||
                 p.getCoordinateQuality().getQMatrix().owner || p.getUndulationMemento().owner);
    }

    // 20015, mark, then (persistent, with a database, sharing the abstract point's key) keep
    // the current reference as the previous one and set the changed flag; then store.
    void setAbstractPoint(const d_RefC<AbstractPointC>& abstractPoint);
    bool hasAbstractPointChanged() const { return m_a.m_ucAbstractPointChanged != 0; }
    void setPosition(const PositionC& position);
    uint32_t getCoordinateClass() const { return m_a.m_oPosition.getCoordinateClass(); }
    void setCoordinateClass(uint32_t coordinateClass);
    bool isPositionModified() const { return m_a.m_ucPositionModified != 0; }

    bool hasGPSMeasData() const;
    bool getGPSMeasData(SDI::GPSMeasDataImplC* out) const;
    void setGPSMeasData(const SDI::GPSMeasDataImplC& data);
    // Replaces the container without marking; an old other container is destroyed.
    void setGPSMeasDataContainer(GPSMeasDataContainerC* container);
    GPSMeasDataContainerC* peekGPSMeasDataContainer() const { return m_a.m_oGps.m_poContainer.get(); }

    // Status, flags, (references), time, position; GNSS data, the generic result, the previous
    // abstract point and the two flags take no part.
    bool isEqual(const TechnicalPointC& o, bool withReferences) const;

    void release() override;
    bool releaseForSpare() override;
    // (a generic result is kept with its point: its own wrapper is not looked at)
    bool partsMayBeWrapped() const override { return !spareUsable() || m_a.m_oResult.peek() != nullptr; }
    void markClean() override;
    void prepareReferences() override;
    void clearReferenceTo(const d_Ref_AnyC& ref) override;
    void replaceReference(const d_Ref_AnyC& oldRef, const d_Ref_AnyC& newRef) override;

private:
    void copyFrom(const FrameT& o);
    // The members both stored-point constructors take but the references and the position.
    void takeStored(const ObjectIdC& id, double time, uint32_t status, uint32_t flags, GenericResultC* result,
                    GPSMeasDataContainerC* gps) {
        bindResult();
        m_a.m_oGps.m_poContainer.reset(gps);
        m_a.m_oResult.take(result);
        takeStoredValues(id, time, status, flags);
    }
    // A spare's id (Spare) is clear: destroy cleared it.
    template <bool Spare = false>
    void takeStoredValues(const ObjectIdC& id, double time, uint32_t status, uint32_t flags) {
        takeTime(time);
        takeStatus(status);
        takeFlags(flags);
        d_ObjectC::takeStoredId<Spare>(id);
    }
    // The storage constructor's work on a point whose references and parts are clear. On a
    // spare (Spare) the result slot is still bound to the point (every constructor binds it,
    // assignment keeps the binding) and its release left both parts empty, so that only the
    // parts the record has are taken.
    template <bool Spare, class FillT>
    void takeStoredPoint(const ObjectIdC& id, const StoredRefsT& refs, double time, uint32_t status, uint32_t flags,
                         GenericResultC* result, GPSMeasDataContainerC* gps, FillT& fill) {
        if (refs.abstractPointKey)
            m_a.m_oAbstractPoint.setIdOfClear(refs.handle, CID_ABSTRACT_POINT, refs.abstractPointKey);
        if (refs.applicationKey) m_a.m_oApplication.setIdOfClear(refs.handle, CID_APPLICATION, refs.applicationKey);
        if constexpr (Spare) {
            if (gps) m_a.m_oGps.m_poContainer.reset(gps);
            if (result) m_a.m_oResult.take(result);
            takeStoredValues<true>(id, time, status, flags);
        } else {
            takeStored(id, time, status, flags, result, gps);
        }
        fill(m_a.m_oPosition);
    }
    // A container for the point's database: storage-made when the database is open (a plain
    // one when the storage makes none), none when it is closed, plain without a database.
    GPSMeasDataContainerC* newContainer(const SDI::GPSMeasDataImplC* data) const;
};

// ---------------------------------------------------------------------------------------
// GNSS vectors

struct VectorValueRecordT {
    uint32_t m_ulFirst = 0;
    double m_dValue = 0.0;
    uint32_t m_ulSecond = 0;
    float m_fValue = 0.0f;
};
// Second u32, first u32 exactly, the float within 2^-23, the double within 2^-52.
bool attributeEqual(const VectorValueRecordT& a, const VectorValueRecordT& b);

#define ODM_VECTOR_ATTRS(A)                                                                   \
    A(WTEXT, 16, m_wstrVectorId, VectorId, {}, ATTR, "MAX_VECTOR_ID_SIZE", "m_wstrVectorId")   \
    A(REF, TechnicalPointC, m_oFirstPoint, FirstPoint, {}, NONE, "", "")                      \
    A(REF, TechnicalPointC, m_oSecondPoint, SecondPoint, {}, NONE, "", "")                    \
    A(VAL, uint32_t, m_ulKind, Kind, 0, NONE, "", "")                                         \
    A(VAL, double, m_dFirstValue, FirstValue, 0.0, NONE, "", "")                              \
    A(VAL, VectorValueRecordT, m_oValueRecord, ValueRecord, {}, NONE, "", "")                 \
    A(VAL, uint32_t, m_ulNumber, Number, 0, NONE, "", "")                                     \
    A(F32, float, m_fFloatValue1, FloatValue1, 0.0f, NONE, "", "")                            \
    A(F32, float, m_fFloatValue2, FloatValue2, 0.0f, NONE, "", "")                            \
    A(F32, float, m_fFloatValue3, FloatValue3, 0.0f, NONE, "", "")                            \
    A(VAL, double, m_dSecondValue, SecondValue, 0.0, NONE, "", "")                            \
    A(VAL, double, m_dThirdValue, ThirdValue, 0.0, NONE, "", "")                              \
    A(VAL, double, m_dFourthValue, FourthValue, 0.0, NONE, "", "")

ODM_ENTITY_ATTRIBUTES(VectorC, ODM_VECTOR_ATTRS)

class VectorC : public EntityC<VectorC, VectorCAttrsT> {
    ODM_ENTITY_FRAME(VectorC)
    ODM_ENTITY_ACCESSORS(ODM_VECTOR_ATTRS)

public:
    static constexpr uint32_t MAX_VECTOR_ID_SIZE = 16;

    VectorC() = default;
    explicit VectorC(const char16_t* vectorId);
    // Takes id and state, then 20027 for a vector id over 16 units.
    VectorC(const ObjectIdC& id, const char16_t* vectorId, const d_RefC<TechnicalPointC>& firstPoint,
            const d_RefC<TechnicalPointC>& secondPoint, uint32_t kind, double firstValue,
            const VectorValueRecordT& record, uint32_t number, float float1, float float2,
            float float3, double secondValue, double thirdValue, double fourthValue);

    bool hasFirstPoint() const { return !m_a.m_oFirstPoint.is_null(); }
    bool hasSecondPoint() const { return !m_a.m_oSecondPoint.is_null(); }
    bool hasKind() const { return m_a.m_ulKind != 0; }
    bool isEqual(const VectorC& o, bool withReferences) const { return equalAttributes(o, withReferences); }
};

}  // namespace ODM
