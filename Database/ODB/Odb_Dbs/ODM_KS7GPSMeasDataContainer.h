// The storage's GPS measurement container: a technical point's GNSS data, loaded from its
// raw-observation record on first access (under the transaction and storage locks), or
// given at construction for a new point.
#pragma once

#include <cstdint>

#include "ODM_ObjectId.h"
#include "ODM_Points.h"

namespace ODM {

// The 8-byte reference of a technical point to its raw record: file offset and an
// extension of at most 3 characters with its NUL.
struct GpsMeasReferenceT {
    uint32_t offset = 0;
    char extension[4] = {};
    bool isNull() const { return offset == 0 && extension[0] == 0 && extension[1] == 0; }
};

class KS7GPSMeasDataContainerC : public GPSMeasDataContainerC {
public:
    // With data: exists and read (never loads). With a non-null reference: exists, loads on
    // first getData. The handle is counted.
    KS7GPSMeasDataContainerC(DbHandleC* handle, const GpsMeasReferenceT* reference,
                             const SDI::GPSMeasDataImplC* data);
    KS7GPSMeasDataContainerC(const KS7GPSMeasDataContainerC& o);
    ~KS7GPSMeasDataContainerC() override;

    GPSMeasDataContainerC* clone() const override { return new KS7GPSMeasDataContainerC(*this); }
    void setData(const SDI::GPSMeasDataImplC& data) override;
    // Loads once (20047 without an active transaction, 20039 without an open database,
    // 20038 without its storage; a failed read marks the data missing and raises), then
    // copies the data out when they exist.
    bool getData(SDI::GPSMeasDataImplC* out) const override;

    void setReference(const GpsMeasReferenceT& reference) { m_oReference = reference; }
    const GpsMeasReferenceT& getReference() const { return m_oReference; }
    bool isRead() const { return m_bRead; }

    static constexpr const char* SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7GPSMeasDataContainer";

private:
    GpsMeasReferenceT m_oReference;
    mutable bool m_bRead = false;
    DbHandleC* m_poHandle = nullptr;
};

}  // namespace ODM
