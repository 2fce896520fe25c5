// Memory streams and the persistent-stream protocol.
//
// A StreamC is a growable byte buffer with a cursor, a length and a maximum size. The
// cursor never leaves the content; the length never exceeds the maximum. A stream over a
// caller's buffer reads and writes those bytes in place and never reallocates or frees
// them: when it must grow it moves its content into a buffer of its own.
//
// Stored record header (before every stored object, little-endian):
//   offset 0  u16  version word: minor in the low byte, major in the high byte
//   offset 2  u32  reserved size: bytes from the header start to the end of the object's
//                  area, header included
// The object's fields follow at offset 6; records of stored base classes nest inside the
// area as complete records. Bytes between what the object wrote and the reserved size are
// left alone and skipped on reading.
//
// Rewriting in place (new-record flag clear) applies to the outermost record only: the
// records nested in it are written whole, as new records, inside the area its header
// reserves. An outer record that grows gets its missing bytes just behind its header, so
// nested headers no longer stand where they would be read; and a nested record that kept
// a larger old area would make the outer skip-rest run past the outer area.
#pragma once

#include <cstdint>
#include <memory>

#include "GMP_Types.h"

namespace GMP {

class StreamC {
public:
    explicit StreamC(uint32_t ulMaxSize);
    // Over existing bytes: allocated size, length and maximum all equal ulSize.
    StreamC(void* pBuffer, uint32_t ulSize, bool bOwnsBuffer);
    StreamC(const StreamC&) = delete;
    StreamC& operator=(const StreamC&) = delete;
    virtual ~StreamC();

    virtual StatusT SetMaxSize(uint32_t ulMaxSize);
    virtual uint32_t GetMaxSize() const;
    virtual uint32_t GetLength() const;
    virtual uint32_t GetFreeSize() const;
    virtual StatusT Read(void* pTarget, uint32_t ulCount);
    virtual StatusT Write(const void* pSource, uint32_t ulCount);
    virtual StatusT InsertWrite(const void* pSource, uint32_t ulCount, StreamC& oOverflow);
    virtual StatusT InsertSpace(uint32_t ulCount);
    virtual StatusT RemoveBytes(uint32_t ulCount);
    // Origin 0 buffer start, 1 cursor, 2 end. Returns the new cursor or null (unchanged).
    virtual uint8_t* Seek(int32_t lOffset, uint32_t ulOrigin);
    virtual StatusT Clear();
    virtual bool IsModified() const;
    virtual bool SetModified(bool bFlag);
    virtual void OnBufferMoved() {}
    virtual uint8_t* SetLength(int32_t lOffset, uint32_t ulOrigin);

    StatusT CopyFrom(StreamC& oSource);

    // Introspection used by owners and tests.
    const uint8_t* GetBuffer() const;
    uint32_t GetAllocatedSize() const;
    uint32_t GetPosition() const;  // cursor offset from the buffer start
    bool OwnsBuffer() const;

    // Little-endian field helpers over Read/Write (through the one codec).
    StatusT WriteU8(uint8_t v);
    StatusT WriteU16(uint16_t v);
    StatusT WriteU32(uint32_t v);
    StatusT WriteF64(double v);
    StatusT ReadU8(uint8_t& v);
    StatusT ReadU16(uint16_t& v);
    StatusT ReadU32(uint32_t& v);
    StatusT ReadF64(double& v);

private:
    struct StateT;
    StatusT Grow(uint32_t ulMore);
    std::unique_ptr<StateT> m_pState;
};

class PersistStreamC {
public:
    PersistStreamC() = default;
    PersistStreamC(const PersistStreamC&) {}
    PersistStreamC& operator=(const PersistStreamC&) { return *this; }
    virtual ~PersistStreamC();

    virtual void GetClassVersion(uint8_t& ucMajor, uint8_t& ucMinor) const = 0;
    virtual uint32_t GetSizeMax() const = 0;
    virtual StatusT Save(StreamC& oStream, bool bNewRecord, bool bClearDirty);
    virtual StatusT Load(StreamC& oStream);
    virtual bool IsDirty() const { return m_bDirty != 0; }
    virtual bool SetDirty(bool bFlag) {
        m_bDirty = bFlag ? 1 : 0;
        return bFlag;
    }
    // Writes the header for a new record, or reuses (and if need be enlarges) the header of
    // the record that stands at the cursor. pulReserved receives the reserved size in force.
    virtual StatusT WriteHeader(StreamC& oStream, bool bNewRecord, uint32_t* pulReserved);
    virtual StatusT ReadHeader(StreamC& oStream, uint8_t* pucMajor, uint8_t* pucMinor,
                               uint32_t* pulReserved);

    StatusT SkipRest(StreamC& oStream, uint32_t ulReserved) const;

    // The record of a class as the protocol writes it: the header, the fields fnFields()
    // writes, on a rewrite the rest of the reserved room passed over, then the base's finish.
    template <class F>
    StatusT SaveRecord(StreamC& oStream, bool bNewRecord, bool bClearDirty, F&& fnFields) {
        uint32_t ulReserved = 0;
        StatusT hr = WriteHeader(oStream, bNewRecord, &ulReserved);
        if (hr < 0) return hr;
        if ((hr = fnFields()) < 0) return hr;
        if (!bNewRecord) SkipRest(oStream, ulReserved);
        return PersistStreamC::Save(oStream, bNewRecord, bClearDirty);
    }
    // And as it reads it: the header, the fields fnFields(minor version) reads, the dirty
    // flag cleared, the rest of the reserved room passed over.
    template <class F>
    StatusT LoadRecord(StreamC& oStream, F&& fnFields) {
        uint8_t ucMinor = 0;
        uint32_t ulReserved = 0;
        StatusT hr = ReadHeader(oStream, nullptr, &ucMinor, &ulReserved);
        if (hr < 0) return hr;
        if ((hr = fnFields(ucMinor)) < 0) return hr;
        SetDirty(false);
        SkipRest(oStream, ulReserved);
        return S_OK;
    }

protected:
    // The header step with an explicit size and version (for records whose size is not the
    // object's GetSizeMax, such as the geometry record nested in a concrete geometry).
    StatusT WriteHeaderSized(StreamC& oStream, bool bNewRecord, uint32_t ulSize, uint8_t ucMajor,
                             uint8_t ucMinor, uint32_t* pulReserved);
    StatusT ReadHeaderChecked(StreamC& oStream, uint8_t ucMajor, uint32_t* pulReserved);
    static StatusT SkipBy(StreamC& oStream, uint32_t ulReserved, uint32_t ulSize);

    uint8_t m_bDirty = 0;
    std::unique_ptr<uint8_t[]> m_pScratch;
};

}  // namespace GMP
