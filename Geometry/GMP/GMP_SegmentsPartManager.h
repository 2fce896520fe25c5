// Segment-part managers: the part table of one path, its parts kept as data objects.
//
// Stored record (version 1.1):
//   record header (6 bytes), u16 table format 1, f64 total length,
//   u32 table size (4 + 24 x count, or 0 for no table), u32 count,
//   count entries of 24 bytes (u32 id, u32 segment count, u32 stored size, u32 0, f64 length),
//   u16 child count and each child's record, the envelope's record (absent in 1.0).
// Records come from feature records and are checked before anything is allocated: the
// table size must be 4 + 24 x count and every entry must be in the stream; children are
// bounded by the bytes present.
//
// A plain manager keeps its parts in the process-wide scratch data file; the bound manager
// (SegmentsPartManagerKS7C) keeps them in its own data file and hands it to its children.
#pragma once

#include <cstdint>
#include <vector>

#include "GMP_DataFile.h"
#include "GMP_Envelope.h"
#include "GMP_RefCount.h"
#include "GMP_SegmentsPart.h"
#include "GMP_Stream.h"

namespace GMP {

struct SegmentsPartEntryT {
    uint32_t ulId = 0;
    uint32_t ulCount = 0;
    uint32_t ulSize = 0;
    uint32_t ulReserved = 0;
    double dLength = 0.0;
};

struct SegmentsPartInfoT {
    uint32_t ulPosition = 0;
    uint32_t ulId = 0;
    uint32_t ulSize = 0;
    uint32_t ulReserved = 0;
    uint32_t ulCount = 0;
    double dLength = 0.0;
};

class SegmentsPartManagerC : public RefCountC, public PersistStreamC {
public:
    SegmentsPartManagerC();
    SegmentsPartManagerC(const SegmentsPartManagerC&) = delete;
    SegmentsPartManagerC& operator=(const SegmentsPartManagerC&) = delete;
    ~SegmentsPartManagerC() override;

    virtual bool IsEqual(const SegmentsPartManagerC* pOther) const;
    virtual double GetTotalLength() const;
    virtual DataFileC* GetDataFile();
    virtual uint32_t GetSegmentCount() const;
    virtual uint32_t GetPartCount() const;
    virtual uint32_t GetMaxPartSize() const { return kDataObjectMaxSize; }
    virtual uint32_t GetLastIndex() const;
    virtual StatusT GetEnvelope(EnvelopeC& oEnvelope);
    virtual const RefPtrC<SpatialReferenceC>& GetSpatialReference();
    virtual void SetSpatialReference(const RefPtrC<SpatialReferenceC>& pRef);
    virtual StatusT GetPartInfo(uint32_t ulPosition, SegmentsPartInfoT& oInfo) const;
    virtual StatusT FindPart(uint32_t ulId, SegmentsPartInfoT& oInfo) const;
    virtual StatusT LoadPart(uint32_t ulPosition, SegmentsPartC& oPart);
    virtual StatusT LoadPartOfSegment(uint32_t ulIndex, SegmentsPartC& oPart);
    virtual StatusT AppendPart(SegmentsPartC& oPart);
    virtual StatusT InsertPart(SegmentsPartC& oPart, uint32_t ulPosition);
    virtual StatusT UpdatePart(SegmentsPartC& oPart);
    virtual StatusT RemovePart(uint32_t ulId);
    virtual StatusT RemoveParts(uint32_t ulPosition, uint32_t ulCount);
    virtual StatusT Clear();
    virtual uint32_t GetChildCount() const;
    virtual StatusT GetChild(uint32_t ulIndex, RefPtrC<SegmentsPartManagerC>& pChild) const;
    virtual StatusT CreateChild(RefPtrC<SegmentsPartManagerC>& pChild);
    virtual StatusT RemoveChild(uint32_t ulIndex);
    virtual StatusT RemoveAllChildren();

    void GetClassVersion(uint8_t& ucMajor, uint8_t& ucMinor) const override {
        ucMajor = 1;
        ucMinor = 1;
    }
    uint32_t GetSizeMax() const override;
    StatusT Save(StreamC& oStream, bool bNewRecord, bool bClearDirty) override;
    StatusT Load(StreamC& oStream) override;
    bool IsDirty() const override;

    bool HasTable() const { return m_bHasTable; }
    uint32_t GetTableCapacity() const { return m_ulCapacity; }
    bool IsEnvelopeStale() const { return m_bStale; }

protected:
    // A new manager of the concrete class (the child factory of CreateChild and Load).
    virtual SegmentsPartManagerC* NewManager() const;
    StatusT AppendChild(const RefPtrC<SegmentsPartManagerC>& pChild);

private:
    StatusT GrowTable(uint32_t ulMore);
    uint32_t FirstIndexOf(uint32_t ulPosition) const;
    StatusT ReadStored(DataFileC& oFile, uint32_t ulId, SegmentsPartC& oPart);
    StatusT StoreInto(DataFileC& oFile, SegmentsPartC& oPart, uint32_t& ulId);
    void MergeEnvelope(const EnvelopeC& oEnvelope);
    StatusT LoadBounded(StreamC& oStream, uint32_t ulDepth);

    bool m_bStale = false;
    EnvelopeC m_oEnvelope;
    double m_dTotal = 0.0;
    uint32_t m_ulCapacity = 0;
    uint32_t m_ulSegments = 0;
    bool m_bHasTable = true;
    std::vector<SegmentsPartEntryT> m_aTable;
    RefPtrC<SpatialReferenceC> m_pRef;
    std::vector<RefPtrC<SegmentsPartManagerC>> m_aChildren;

    friend class SegmentsPartManagerKS7C;
};

class SegmentsPartManagerKS7C : public SegmentsPartManagerC {
public:
    SegmentsPartManagerKS7C() = default;
    ~SegmentsPartManagerKS7C() override = default;

    void SetKey(uint32_t ulKey) { m_ulKey = ulKey; }
    uint32_t GetKey() const { return m_ulKey; }
    StatusT SetDataFile(DataFileC* pFile);

    bool IsEqual(const SegmentsPartManagerC* pOther) const override;
    DataFileC* GetDataFile() override { return m_pFile.Get(); }
    StatusT CreateChild(RefPtrC<SegmentsPartManagerC>& pChild) override;

protected:
    SegmentsPartManagerC* NewManager() const override;

private:
    uint32_t m_ulKey = 0;
    RefPtrC<DataFileC> m_pFile;
};

}  // namespace GMP
