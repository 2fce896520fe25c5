// GNSS reference stations (class id 41) and job attachments (42).
#pragma once

#include <cstdint>

#include "ODM_Entity.h"
#include "ODM_GenericResultSlot.h"
#include "ODM_Position.h"
#include "SDI_GPSMeasData.h"

namespace ODM {

// Each row gives an attribute's kind, type, member, accessor name and default. The list is
// expanded once for the attribute struct and once inside the class. A new attribute therefore
// needs a row here, a place in the constructor if callers are to supply it, and lines in getData
// and setData if the spatial value carries it.
#define ODM_GPS_REFERENCE_STATION_ATTRS(A)                                                        \
    A(VAL, uint16_t, m_usFirstValue, FirstValue, 0, NONE, "", "")                                 \
    A(VAL, uint32_t, m_ulSecondValue, SecondValue, 0, NONE, "", "")                               \
    A(VAL, CoordinateReferenceSystemC, m_oCrs, CoordinateReferenceSystem, {}, NONE, "", "")       \
    A(VAL, CoordinatePointC, m_oPosition, Position, {}, NONE, "", "")                             \
    A(VAL, float, m_fAntennaHeight, AntennaHeight, 0.0f, NONE, "", "")                            \
    A(VAL, float, m_fSecondFloat, SecondFloat, 0.0f, NONE, "", "")                                \
    A(WTEXT, 30, m_wstrAntennaName, AntennaName, {}, ATTR, "MAX_LEN_ANTENNA_NAME", "m_wstrAntennaName") \
    A(VAL, uint8_t, m_ucThirdValue, ThirdValue, 0, NONE, "", "")                                  \
    A(VAL, uint8_t, m_ucAntennaHeightFlag, AntennaHeightFlag, 0, NONE, "", "")                    \
    A(FLAGS, uint8_t, m_ucFlags, Flags, 0, NONE, "", "")                                          \
    A(VAL, uint32_t, m_ulFourthValue, FourthValue, 0, NONE, "", "")                               \
    A(REF, TechnicalPointC, m_oTechnicalPoint, TechnicalPoint, {}, NONE, "", "")

ODM_ENTITY_ATTRIBUTES(GpsReferenceStationC, ODM_GPS_REFERENCE_STATION_ATTRS)

class GpsReferenceStationC : public EntityC<GpsReferenceStationC, GpsReferenceStationCAttrsT> {
    ODM_ENTITY_FRAME(GpsReferenceStationC)
    ODM_ENTITY_ACCESSORS(ODM_GPS_REFERENCE_STATION_ATTRS)

public:
    // Keep this equal to the width in the AntennaName row: setData builds its fixed string with
    // this constant and assigns it to that member.
    static constexpr uint32_t MAX_LEN_ANTENNA_NAME = 30;

    GpsReferenceStationC() = default;
    GpsReferenceStationC(const ObjectIdC& id, uint16_t firstValue, uint32_t secondValue,
                         const CoordinateReferenceSystemC& crs, const CoordinatePointC& position,
                         float antennaHeight, float secondFloat, const char16_t* antennaName,
                         uint8_t thirdValue, uint8_t antennaHeightFlag, uint8_t flags, uint32_t fourthValue,
                         const d_RefC<TechnicalPointC>& technicalPoint);

    // The station as its spatial value: low bytes out, zero extension in; the antenna-height
    // kind byte is 1 when the flag is 0 and 0 otherwise, and back. The second float and the
    // technical point have no place in the value.
    void getData(SDI::GPSRefStationDataImplC& out) const;
    // Marks the station modified before the first field changes. The second float and the
    // technical point keep their earlier values, so filling a station already in use does not
    // reset them.
    void setData(const SDI::GPSRefStationDataImplC& in);
};

#define ODM_JOB_ATTACHMENT_ATTRS(A)                                         \
    A(VAL, uint32_t, m_ulFirstValue, FirstValue, 0, NONE, "", "")           \
    A(WTEXT, 16, m_wstrName, Name, {}, NONE, "", "")                        \
    A(NTEXT, 240, m_strText, Text, {}, NONE, "", "")                        \
    A(HELD, GenericResultSlotC, m_oResult, Result, {}, NONE, "", "")

ODM_ENTITY_ATTRIBUTES(JobAttachmentC, ODM_JOB_ATTACHMENT_ATTRS)

class JobAttachmentC : public EntityC<JobAttachmentC, JobAttachmentCAttrsT>,
                       public GenericResultOwnerT<JobAttachmentC> {
    // The station uses the plain frame macro and declares no copying of its own; here the copy
    // constructors are written out, because a copied slot still has to be bound to the new object.
    ODM_ENTITY_FRAME_BASE(JobAttachmentC)
    friend GenericResultOwnerT<JobAttachmentC>;
    ODM_ENTITY_ACCESSORS(ODM_JOB_ATTACHMENT_ATTRS)

public:
    // Binds the slot even while it is empty, so a set handed over later through setGenericResult
    // already has its owner.
    JobAttachmentC() { bindResult(); }
    // Takes the set over; 20027 for a name over 16 units; at most 240 bytes of the text.
    JobAttachmentC(const ObjectIdC& id, uint32_t firstValue, const char16_t* name, const char* text,
                   GenericResultC* result);
    // The frame copies the attributes first, then the slot is bound to this object and not to the
    // source.
    JobAttachmentC(const JobAttachmentC& o) : FrameT(o) { bindResult(); }
    JobAttachmentC(EntityCopyTagT t, const FrameT& o) : FrameT(t, o) { bindResult(); }
    // No binding is needed here, since whichever constructor made this object has already done it.
    JobAttachmentC& operator=(const JobAttachmentC& o) {
        FrameT::operator=(o);
        return *this;
    }

    // The set already held: nothing at all (no mark); else as every owner.
    void setGenericResult(GenericResultC* set) {
        // Compares addresses, not contents: an equal set at another address is still taken. Null
        // skips this shortcut and reaches the slot even when nothing is held.
        if (set && set == m_a.m_oResult.peek()) return;
        m_a.m_oResult.set(set);
    }
    // The slot's record of having told its owner is reset together with the object's own mark, so
    // the two stay in step.
    void markClean() override {
        m_a.m_oResult.resetOwnerTold();
        d_ObjectC::markClean();
    }
    void prepareReferences() override {
        // Passes this object's id to the held set; with an empty slot there is nothing to refresh.
        if (GenericResultC* s = m_a.m_oResult.peek()) s->refreshReferences(peekOid());
    }
};

}  // namespace ODM
