/*
 * Builds reference stations and job attachments from plain arguments and converts a station to and
 * from its SDI spatial value. Both constructors pass their arguments to init and take methods
 * generated from the attribute lists in the header, with the name ahead of the other generated
 * calls and the stored id last. getData and setData mirror each other over the same attributes, so
 * a field added to one belongs in the other as well.
 */
#include "ODM_Stations.h"

namespace ODM {

GpsReferenceStationC::GpsReferenceStationC(const ObjectIdC& id, uint16_t firstValue, uint32_t secondValue,
                                           const CoordinateReferenceSystemC& crs, const CoordinatePointC& position,
                                           float antennaHeight, float secondFloat, const char16_t* antennaName,
                                           uint8_t thirdValue, uint8_t antennaHeightFlag, uint8_t flags,
                                           uint32_t fourthValue, const d_RefC<TechnicalPointC>& technicalPoint) {
    initAntennaName(antennaName, "GpsReferenceStationC");
    takeFirstValue(firstValue);
    takeSecondValue(secondValue);
    takeCoordinateReferenceSystem(crs);
    takePosition(position);
    takeAntennaHeight(antennaHeight);
    takeSecondFloat(secondFloat);
    takeThirdValue(thirdValue);
    takeAntennaHeightFlag(antennaHeightFlag);
    takeFlags(flags);
    takeFourthValue(fourthValue);
    takeTechnicalPoint(technicalPoint);
    takeStoredId(id);
}

void GpsReferenceStationC::getData(SDI::GPSRefStationDataImplC& out) const {
    out.m_usKind = m_a.m_usFirstValue;
    // Only the low byte fits: 0x0123 goes out as 0x23, and setData then stores 0x23. The fourth
    // value is cut the same way.
    out.m_ucValue = static_cast<uint8_t>(m_a.m_ulSecondValue & 0xFF);
    out.m_oCrs = m_a.m_oCrs;
    out.m_oPoint = m_a.m_oPosition;
    out.m_oAntennaHeight.SetHeight(m_a.m_fAntennaHeight, m_a.m_ucAntennaHeightFlag == 0 ? 1 : 0);
    out.SetAntennaName(m_a.m_wstrAntennaName.c_str());
    out.m_aucBytes[0] = m_a.m_ucThirdValue;
    out.m_aucBytes[1] = m_a.m_ucFlags;
    out.m_aucBytes[2] = static_cast<uint8_t>(m_a.m_ulFourthValue & 0xFF);
}

void GpsReferenceStationC::setData(const SDI::GPSRefStationDataImplC& in) {
    mark_modified();
    m_a.m_usFirstValue = in.m_usKind;
    m_a.m_ulSecondValue = in.m_ucValue;
    m_a.m_oCrs = in.m_oCrs;
    m_a.m_oPosition = in.m_oPoint;
    float height = 0.0f;
    uint8_t kind = 0;
    in.m_oAntennaHeight.GetHeight(height, kind);
    m_a.m_fAntennaHeight = height;
    // The flag comes back as 0 or 1 only: a flag of 2 goes out as kind 0 and returns as 1, while 0
    // goes out as kind 1 and returns as 0.
    m_a.m_ucAntennaHeightFlag = kind == 0 ? 1 : 0;
    m_a.m_wstrAntennaName = BSS::FixedWStringC<MAX_LEN_ANTENNA_NAME>(in.GetAntennaName());
    m_a.m_ucThirdValue = in.m_aucBytes[0];
    m_a.m_ucFlags = in.m_aucBytes[1];
    m_a.m_ulFourthValue = in.m_aucBytes[2];
}

JobAttachmentC::JobAttachmentC(const ObjectIdC& id, uint32_t firstValue, const char16_t* name, const char* text,
                               GenericResultC* result) {
    bindResult();
    m_a.m_oResult.take(result);  // freed with the object when the name is refused
    // A raise in the constructor body still destroys the finished base and its attributes, which
    // is why the slot must hold the result before this call.
    initName(name, "JobAttachmentC");
    takeFirstValue(firstValue);
    takeText(text);
    takeStoredId(id);
}

}  // namespace ODM
