/*
 * Keeps a block of bytes with a cursor, a length and a maximum size, and puts versioned record
 * headers on top of it. Writes, inserts and length changes that need more room go through Grow,
 * which may move the block, so positions are carried across it as offsets, not pointers. The typed
 * helpers encode into a small local array and call the virtual Read and Write, so a derived stream
 * can redirect them. The persistence class reads and writes the header through these helpers and
 * uses relative seeks to pass over reserved room.
 */
#include "GMP_Stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Bss_Uti/BSS_UTI_Codec.h"

namespace GMP {

// The length stays within the allocated size, and the cursor lies between the buffer start and the
// length. A null buffer marks a stream that lost its memory; SetMaxSize can give it a new one.
struct StreamC::StateT {
    uint8_t bModified = 0;
    uint8_t bOwnsBuffer = 0;
    uint32_t ulMaxSize = 0;
    uint32_t ulAllocated = 0;
    uint32_t ulLength = 0;
    uint8_t* pBuffer = nullptr;
    uint8_t* pCursor = nullptr;

    uint32_t Offset() const { return static_cast<uint32_t>(pCursor - pBuffer); }
};

namespace {

// A zero-size allocation of the stream's own (never null while memory lasts).
uint8_t* AllocateEmpty() {
    // malloc(0) may return null, which Read, Write and Seek take for a stream without a buffer.
    // The one byte is not counted in ulAllocated, so the first write of data still goes through
    // Grow.
    void* p = std::malloc(1);
    return static_cast<uint8_t*>(p);
}

// Rounds a needed size up in steps: 1024, 2048, then 6144, 10240 and so on. For 3000 bytes the
// formula gives 0 * 4096 + 6144 = 6144. The caller has checked that the need is within the
// maximum, so capping by ulMax still leaves enough room. The two small steps are not capped, so a
// stream with a maximum of 100 gets 1024 bytes.
uint32_t GrowthTarget(uint64_t ullNeeded, uint32_t ulMax) {
    if (ullNeeded <= 1024) return 1024;
    if (ullNeeded <= 2048) return 2048;
    uint64_t n = ((ullNeeded - 2048) / 4096) * 4096 + 6144;
    return static_cast<uint32_t>(std::min<uint64_t>(n, ulMax));
}

// The position that an offset from an origin names (0 buffer start, 1 cursor, 2 end with
// an offset that is 0 or negative); false for any other origin. The caller checks bounds.
bool PositionFrom(int32_t lOffset, uint32_t ulOrigin, uint32_t ulCursor, uint32_t ulLength,
                  int64_t& pos) {
    switch (ulOrigin) {
        case 0: pos = lOffset; return true;
        // Widened to 64 bits before the sum: cursor 10 with offset -20 gives -10, which the
        // callers refuse, where 32 bits would wrap to a large position.
        case 1: pos = static_cast<int64_t>(ulCursor) + lOffset; return true;
        case 2:
            if (lOffset > 0) return false;
            pos = static_cast<int64_t>(ulLength) + lOffset;
            return true;
        default: return false;
    }
}

}  // namespace

// If the state cannot be allocated the pointer stays null and nothing is thrown. The methods test
// for that and answer with an error, zero, false or null.
StreamC::StreamC(uint32_t ulMaxSize) : m_pState(new (std::nothrow) StateT) {
    if (!m_pState) return;
    m_pState->bOwnsBuffer = 1;
    m_pState->ulMaxSize = ulMaxSize;
    m_pState->pBuffer = AllocateEmpty();
    m_pState->pCursor = m_pState->pBuffer;
}

// The given bytes count as content at once, with the cursor at their start. When bOwnsBuffer is
// set the destructor calls std::free on the buffer, so it must come from malloc or realloc, not
// from new.
StreamC::StreamC(void* pBuffer, uint32_t ulSize, bool bOwnsBuffer)
    : m_pState(new (std::nothrow) StateT) {
    if (!m_pState) return;
    m_pState->bOwnsBuffer = bOwnsBuffer ? 1 : 0;
    m_pState->ulMaxSize = ulSize;
    m_pState->ulAllocated = ulSize;
    m_pState->ulLength = ulSize;
    m_pState->pBuffer = static_cast<uint8_t*>(pBuffer);
    m_pState->pCursor = m_pState->pBuffer;
}

StreamC::~StreamC() {
    if (m_pState && m_pState->bOwnsBuffer) std::free(m_pState->pBuffer);
}

// Makes room for ulMore bytes behind the present length without changing the length. With length
// 1000 and 100 more, 1100 bytes are needed and 2048 are allocated.
StatusT StreamC::Grow(uint32_t ulMore) {
    StateT* s = m_pState.get();
    if (!s) return E_UNEXPECTED;
    const uint64_t ullNeeded = static_cast<uint64_t>(s->ulLength) + ulMore;
    // The allocation can be larger than a small maximum, so success here says nothing about the
    // maximum. The callers test that limit themselves.
    if (ullNeeded <= s->ulAllocated) return S_OK;
    if (ullNeeded > s->ulMaxSize || s->ulAllocated >= s->ulMaxSize) return E_FAIL;
    const uint32_t ulNew = GrowthTarget(ullNeeded, s->ulMaxSize);
    uint32_t ulOffset = s->pBuffer ? s->Offset() : 0;
    if (ulOffset > s->ulMaxSize) ulOffset = 0;
    uint8_t* pOld = s->pBuffer;
    uint8_t* pNew;
    if (s->bOwnsBuffer || !pOld) {
        // realloc with a null pointer acts as malloc, which covers a stream that has no buffer
        // yet.
        pNew = static_cast<uint8_t*>(std::realloc(pOld, ulNew));
    } else {
        // The caller's buffer is never reallocated: the content moves into our own.
        pNew = static_cast<uint8_t*>(std::malloc(ulNew));
        if (pNew && s->ulLength) std::memcpy(pNew, pOld, s->ulLength);
    }
    // A failed realloc leaves the old block allocated, so an owned one is released here. The
    // content is lost and the stream has no buffer until SetMaxSize is called.
    if (!pNew) {
        if (s->bOwnsBuffer) std::free(pOld);
        s->pBuffer = s->pCursor = nullptr;
        s->ulMaxSize = s->ulAllocated = s->ulLength = 0;
        return E_OUTOFMEMORY;
    }
    s->bOwnsBuffer = 1;
    s->pBuffer = pNew;
    s->pCursor = pNew + ulOffset;
    s->ulAllocated = ulNew;
    // Called after the state is complete, so an override already sees the new buffer. Growth that
    // keeps the address does not call it.
    if (pNew != pOld) OnBufferMoved();
    return S_OK;
}

// Changes the limit and rewinds the cursor, but leaves length and content alone. A stream without
// a buffer gets an empty one here, which makes it usable again after a failed growth.
StatusT StreamC::SetMaxSize(uint32_t ulMaxSize) {
    StateT* s = m_pState.get();
    if (!s) return E_UNEXPECTED;
    if (!s->pBuffer && s->ulAllocated == 0) {
        s->pBuffer = AllocateEmpty();
        s->bOwnsBuffer = 1;
    }
    s->ulMaxSize = ulMaxSize;
    s->pCursor = s->pBuffer;
    return S_OK;
}

uint32_t StreamC::GetMaxSize() const { return m_pState ? m_pState->ulMaxSize : 0; }
uint32_t StreamC::GetLength() const { return m_pState ? m_pState->ulLength : 0; }
uint32_t StreamC::GetFreeSize() const {
    // SetMaxSize may have lowered the maximum below the length; the plain difference would then
    // wrap to a huge value.
    if (!m_pState || m_pState->ulLength > m_pState->ulMaxSize) return 0;
    return m_pState->ulMaxSize - m_pState->ulLength;
}
const uint8_t* StreamC::GetBuffer() const { return m_pState ? m_pState->pBuffer : nullptr; }
uint32_t StreamC::GetAllocatedSize() const { return m_pState ? m_pState->ulAllocated : 0; }
uint32_t StreamC::GetPosition() const {
    return m_pState && m_pState->pBuffer ? m_pState->Offset() : 0;
}
bool StreamC::OwnsBuffer() const { return m_pState && m_pState->bOwnsBuffer; }

// Copies the full count or nothing: when fewer bytes remain behind the cursor, it fails and the
// cursor stays.
StatusT StreamC::Read(void* pTarget, uint32_t ulCount) {
    if (!pTarget) return E_POINTER;
    StateT* s = m_pState.get();
    if (!s || !s->pBuffer || !s->pCursor) return E_UNEXPECTED;
    if (ulCount > s->ulLength - s->Offset()) return E_FAIL;
    if (ulCount) std::memcpy(pTarget, s->pCursor, ulCount);
    s->pCursor += ulCount;
    return S_OK;
}

// Overwrites from the cursor on and extends the content where the data runs past its end. With
// length 10, cursor 8 and 5 bytes, the end is 13, so Grow is asked for 3 bytes and length and
// cursor both become 13.
StatusT StreamC::Write(const void* pSource, uint32_t ulCount) {
    if (!pSource) return E_POINTER;
    StateT* s = m_pState.get();
    if (!s || !s->pBuffer || !s->pCursor || s->Offset() > s->ulLength) return E_UNEXPECTED;
    const uint64_t ullEnd = static_cast<uint64_t>(s->Offset()) + ulCount;
    if (ullEnd > s->ulMaxSize) return E_FAIL;
    // A source inside our own buffer must survive a growth that moves the buffer.
    std::vector<uint8_t> copy;
    const uint8_t* src = static_cast<const uint8_t*>(pSource);
    if (src >= s->pBuffer && src < s->pBuffer + s->ulAllocated) {
        copy.assign(src, src + ulCount);
        src = copy.data();
    }
    if (ullEnd > s->ulLength && Grow(static_cast<uint32_t>(ullEnd - s->ulLength)) < 0)
        return E_FAIL;
    s = m_pState.get();
    if (ulCount) std::memmove(s->pCursor, src, ulCount);
    // A write in the middle must not cut off the bytes behind it, hence the larger of the two
    // ends.
    s->ulLength = std::max<uint32_t>(s->ulLength, static_cast<uint32_t>(ullEnd));
    s->pCursor = s->pBuffer + ullEnd;
    s->bModified = 1;
    return S_OK;
}

// Inserts at the cursor and pushes out what no longer fits. With maximum 100, length 90, cursor 20
// and 30 bytes, 10 are free, so the last 20 bytes go to oOverflow and the length ends at 100. When
// everything fits, oOverflow is not touched. The cursor ends at the first inserted byte.
StatusT StreamC::InsertWrite(const void* pSource, uint32_t ulCount, StreamC& oOverflow) {
    StateT* s = m_pState.get();
    if (!s || !pSource || !s->pBuffer || !s->pCursor || s->pCursor < s->pBuffer) return E_FAIL;
    const uint32_t ulOffset = s->Offset();
    if (static_cast<uint64_t>(ulOffset) + ulCount > s->ulMaxSize) return E_FAIL;
    // The source may lie in this buffer, whose bytes are about to be shifted or moved, so it is
    // copied first.
    std::vector<uint8_t> copy(static_cast<const uint8_t*>(pSource),
                              static_cast<const uint8_t*>(pSource) + ulCount);
    const uint32_t ulFree = GetFreeSize();
    if (ulCount > ulFree) {
        // The content's last bytes leave for the overflow stream. offset + count <= max
        // keeps them behind the cursor.
        const uint32_t ulOut = ulCount - ulFree;
        oOverflow.Clear();
        if (oOverflow.Write(s->pBuffer + s->ulLength - ulOut, ulOut) < 0) return E_FAIL;
        s->ulLength -= ulOut;
    }
    if (Grow(ulCount) < 0) return E_FAIL;
    s = m_pState.get();
    uint8_t* p = s->pBuffer + ulOffset;
    std::memmove(p + ulCount, p, s->ulLength - ulOffset);
    if (ulCount) std::memcpy(p, copy.data(), ulCount);
    s->ulLength += ulCount;
    s->pCursor = p;
    return S_OK;
}

// Opens a gap at the cursor and leaves the cursor at its start. The gap is not cleared and holds
// old bytes until the caller writes over it.
StatusT StreamC::InsertSpace(uint32_t ulCount) {
    StateT* s = m_pState.get();
    if (!s || !s->pBuffer || !s->pCursor || s->pCursor < s->pBuffer) return E_FAIL;
    const uint32_t ulOffset = s->Offset();
    if (static_cast<uint64_t>(ulOffset) + ulCount > s->ulMaxSize) return E_FAIL;
    // The allocation may exceed a small maximum; the length still never passes it.
    if (static_cast<uint64_t>(s->ulLength) + ulCount > s->ulMaxSize) return E_FAIL;
    if (Grow(ulCount) < 0) return E_FAIL;
    s = m_pState.get();
    uint8_t* p = s->pBuffer + ulOffset;
    std::memmove(p + ulCount, p, s->ulLength - ulOffset);
    s->ulLength += ulCount;
    s->pCursor = p;
    return S_OK;
}

// Closes the gap by moving the tail down to the cursor, which keeps its place. The allocation does
// not shrink.
StatusT StreamC::RemoveBytes(uint32_t ulCount) {
    StateT* s = m_pState.get();
    if (!s || !s->pBuffer || !s->pCursor || s->pCursor < s->pBuffer) return E_FAIL;
    const uint32_t ulOffset = s->Offset();
    if (static_cast<uint64_t>(ulOffset) + ulCount > s->ulLength) return E_FAIL;
    uint8_t* p = s->pCursor;
    std::memmove(p, p + ulCount, s->ulLength - ulOffset - ulCount);
    s->ulLength -= ulCount;
    return S_OK;
}

uint8_t* StreamC::Seek(int32_t lOffset, uint32_t ulOrigin) {
    StateT* s = m_pState.get();
    if (!s || !s->pBuffer) return nullptr;
    int64_t pos;
    if (!PositionFrom(lOffset, ulOrigin, s->Offset(), s->ulLength, pos)) return nullptr;
    // A position equal to the length is allowed, since that is where appending starts.
    if (pos < 0 || pos > s->ulLength) return nullptr;
    s->pCursor = s->pBuffer + pos;
    return s->pCursor;
}

// Zeroes the whole allocation, which for a borrowed buffer means the caller's bytes. Buffer and
// maximum are kept.
StatusT StreamC::Clear() {
    StateT* s = m_pState.get();
    if (!s) return E_UNEXPECTED;
    if (s->pBuffer && s->ulAllocated) std::memset(s->pBuffer, 0, s->ulAllocated);
    s->ulLength = 0;
    s->pCursor = s->pBuffer;
    s->bModified = 1;
    return S_OK;
}

bool StreamC::IsModified() const { return m_pState && m_pState->bModified; }

bool StreamC::SetModified(bool bFlag) {
    if (m_pState) m_pState->bModified = bFlag ? 1 : 0;
    return bFlag;
}

// Returns the buffer start, not the cursor, as its sign of success. Bytes gained by lengthening
// are not initialised.
uint8_t* StreamC::SetLength(int32_t lOffset, uint32_t ulOrigin) {
    StateT* s = m_pState.get();
    if (!s || !s->pBuffer) return nullptr;
    int64_t pos;
    if (!PositionFrom(lOffset, ulOrigin, s->Offset(), s->ulLength, pos)) return nullptr;
    if (pos < 0 || pos > s->ulMaxSize) return nullptr;
    if (pos > s->ulLength && Grow(static_cast<uint32_t>(pos - s->ulLength)) < 0) return nullptr;
    s = m_pState.get();
    s->ulLength = static_cast<uint32_t>(pos);
    // A cursor left behind the new end goes back to the start, not to the new end.
    if (s->Offset() > s->ulLength) s->pCursor = s->pBuffer;
    s->bModified = 1;
    return s->pBuffer;
}

// Makes this stream hold the source's bytes, cursor offset and modified flag. The maximum becomes
// the source's length, so the copy cannot grow until it is raised; an empty source leaves the
// maximum as it was.
StatusT StreamC::CopyFrom(StreamC& oSource) {
    if (!m_pState || !oSource.m_pState) return E_UNEXPECTED;
    const uint32_t ulLength = oSource.GetLength();
    if (ulLength == 0) {
        StatusT hr = Clear();
        m_pState->bModified = oSource.m_pState->bModified;
        return hr;
    }
    const uint32_t ulOffset = oSource.GetPosition();
    if (!oSource.Seek(0, 0)) return E_FAIL;
    if (!m_pState->pBuffer) {
        m_pState->pBuffer = m_pState->pCursor = AllocateEmpty();
        m_pState->bOwnsBuffer = 1;
        m_pState->ulAllocated = 0;
        m_pState->ulLength = 0;
    }
    SetMaxSize(ulLength);
    // A copy holds exactly the source's bytes: drop any longer content first.
    if (!SetLength(0, 0)) return E_FAIL;
    std::vector<uint8_t> tmp(ulLength);
    StatusT hr = oSource.Read(tmp.data(), ulLength);
    if (hr < 0) return hr;
    hr = Write(tmp.data(), ulLength);
    if (hr < 0) return hr;
    // Reading moved the source's cursor to its end, so it is put back along with the copy's.
    if (ulOffset <= ulLength) {
        Seek(static_cast<int32_t>(ulOffset), 0);
        oSource.Seek(static_cast<int32_t>(ulOffset), 0);
    }
    // Must come last, because Write and SetLength set the flag.
    m_pState->bModified = oSource.m_pState->bModified;
    return S_OK;
}

StatusT StreamC::WriteU8(uint8_t v) { return Write(&v, 1); }
// The value goes out in one Write call, so a full stream refuses it whole instead of keeping half
// a field.
StatusT StreamC::WriteU16(uint16_t v) {
    uint8_t b[2];
    BSS::UTI::EncodeU16(b, v);
    return Write(b, 2);
}
StatusT StreamC::WriteU32(uint32_t v) {
    uint8_t b[4];
    BSS::UTI::EncodeU32(b, v);
    return Write(b, 4);
}
StatusT StreamC::WriteF64(double v) {
    uint8_t b[8];
    BSS::UTI::EncodeF64(b, v);
    return Write(b, 8);
}
StatusT StreamC::ReadU8(uint8_t& v) { return Read(&v, 1); }
// On failure v keeps its old value; the wider readers below do the same.
StatusT StreamC::ReadU16(uint16_t& v) {
    uint8_t b[2];
    StatusT hr = Read(b, 2);
    if (hr >= 0) v = BSS::UTI::DecodeU16(b);
    return hr;
}
StatusT StreamC::ReadU32(uint32_t& v) {
    uint8_t b[4];
    StatusT hr = Read(b, 4);
    if (hr >= 0) v = BSS::UTI::DecodeU32(b);
    return hr;
}
StatusT StreamC::ReadF64(double& v) {
    uint8_t b[8];
    StatusT hr = Read(b, 8);
    if (hr >= 0) v = BSS::UTI::DecodeF64(b);
    return hr;
}

// ---------------------------------------------------------------------------------------
// Persistent-stream protocol

PersistStreamC::~PersistStreamC() = default;

// The closing step of a record: it writes no bytes and handles the dirty flag alone, after the
// fields have been written.
StatusT PersistStreamC::Save(StreamC&, bool, bool bClearDirty) {
    if (bClearDirty) SetDirty(false);
    return S_OK;
}

StatusT PersistStreamC::Load(StreamC&) {
    SetDirty(false);
    return S_OK;
}

StatusT PersistStreamC::WriteHeader(StreamC& oStream, bool bNewRecord, uint32_t* pulReserved) {
    uint8_t ucMajor = 0, ucMinor = 0;
    GetClassVersion(ucMajor, ucMinor);
    return WriteHeaderSized(oStream, bNewRecord, GetSizeMax(), ucMajor, ucMinor, pulReserved);
}

// For a rewrite the cursor must stand at the old header. If its room is too small, the missing
// bytes are inserted behind it: stored 40 and needed 56 opens a gap of 16 at offset 6, then the
// header is written again with 56. In each successful case the cursor ends at the first field.
StatusT PersistStreamC::WriteHeaderSized(StreamC& oStream, bool bNewRecord, uint32_t ulSize,
                                         uint8_t ucMajor, uint8_t ucMinor,
                                         uint32_t* pulReserved) {
    uint32_t ulReserved = ulSize;
    if (pulReserved) *pulReserved = ulReserved;
    if (!bNewRecord) {
        uint16_t usVersion = 0;
        uint32_t ulStored = 0;
        StatusT hr = oStream.ReadU16(usVersion);
        if (hr < 0) return hr;
        hr = oStream.ReadU32(ulStored);
        if (hr < 0) return hr;
        if (pulReserved) *pulReserved = ulStored;
        if (ulStored >= ulSize) return S_OK;  // rewrite in place behind the old header
        if (oStream.InsertSpace(ulSize - ulStored) < 0) return E_FAIL;
        // InsertSpace left the cursor just behind the old header, so 6 bytes back (2 for the
        // version, 4 for the size) is its start.
        if (!oStream.Seek(-6, 1)) return E_FAIL;
        if (pulReserved) *pulReserved = ulSize;
    }
    StatusT hr = oStream.WriteU16(static_cast<uint16_t>((ucMajor << 8) | ucMinor));
    if (hr < 0) return hr;
    return oStream.WriteU32(ulSize);
}

// The out values are set before the version test, so a caller can see which version was refused. A
// different minor version is accepted; the caller has to deal with it.
StatusT PersistStreamC::ReadHeader(StreamC& oStream, uint8_t* pucMajor, uint8_t* pucMinor,
                                   uint32_t* pulReserved) {
    uint16_t usVersion = 0;
    uint32_t ulReserved = 0;
    StatusT hr = oStream.ReadU16(usVersion);
    if (hr < 0) return hr;
    hr = oStream.ReadU32(ulReserved);
    if (hr < 0) return hr;
    const uint8_t ucMajor = static_cast<uint8_t>(usVersion >> 8);
    if (pucMajor) *pucMajor = ucMajor;
    if (pucMinor) *pucMinor = static_cast<uint8_t>(usVersion & 0xFF);
    if (pulReserved) *pulReserved = ulReserved;
    uint8_t ucOwnMajor = 0, ucOwnMinor = 0;
    GetClassVersion(ucOwnMajor, ucOwnMinor);
    return ucMajor == ucOwnMajor ? S_OK : E_FAIL;
}

// Takes the expected major version from the caller, for a record whose version is not the one
// GetClassVersion gives.
StatusT PersistStreamC::ReadHeaderChecked(StreamC& oStream, uint8_t ucMajor,
                                          uint32_t* pulReserved) {
    uint16_t usVersion = 0;
    uint32_t ulReserved = 0;
    StatusT hr = oStream.ReadU16(usVersion);
    if (hr < 0) return hr;
    hr = oStream.ReadU32(ulReserved);
    if (hr < 0) return hr;
    if (pulReserved) *pulReserved = ulReserved;
    return (usVersion >> 8) == ucMajor ? S_OK : E_FAIL;
}

// Assumes the cursor stands ulSize bytes behind the record's start. With 64 reserved and 50 used
// it moves 14 bytes on. The limit 0x7FFFFFFF is there because Seek takes a signed 32-bit offset.
StatusT PersistStreamC::SkipBy(StreamC& oStream, uint32_t ulReserved, uint32_t ulSize) {
    // A reserved size that runs past the content makes the seek fail; the cursor then
    // stays where the fields ended.
    if (ulReserved > ulSize && ulReserved - ulSize <= 0x7FFFFFFFu)
        oStream.Seek(static_cast<int32_t>(ulReserved - ulSize), 1);
    return S_OK;
}

// GetSizeMax is asked after the fields were read or written, so it must match the bytes they
// really took, header included.
StatusT PersistStreamC::SkipRest(StreamC& oStream, uint32_t ulReserved) const {
    return SkipBy(oStream, ulReserved, GetSizeMax());
}

}  // namespace GMP
