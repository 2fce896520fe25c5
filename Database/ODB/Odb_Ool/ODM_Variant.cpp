/*
 * Holds one tagged value (a number, a flag, a text or a database reference) together with a unit,
 * and compares and streams it. The tag m_ulType decides which payload member is live: setters
 * change it through switchTo before they write, and typed getters verify it through checkType
 * before they read. Text sits in a heap block that is freed by the type the tag names, so the tag
 * may not change while a block is held. A reference is kept as a bare key plus a database handle,
 * and its class follows from the tag. The byte count of the streamed form is cached in
 * m_lStreamSize, where -1 asks for a new count.
 */
#include "ODM_Variant_EXP.h"

#include <cmath>
#include <cstring>
#include <new>

#include "ODM_DbError.h"
#include "ODM_ErrorSources.h"
#include "ODM_WrapperFactory.h"

namespace ODM {

namespace {
const char* const WRONG_TYPE = "Variant object holds a value not of the requested type";
// Null counts as length 0, and the terminator is not included.
size_t textLength(const char* t) { return t ? std::strlen(t) : 0; }
size_t textLength(const char16_t* t) {
    size_t n = 0;
    if (t)
        while (t[n]) ++n;
    return n;
}
}  // namespace

VariantC::VariantC(uint32_t tag, uint32_t unit) : m_ulUnit(unit) {
    if (tag > VT_LAST) ODM_RAISE_FROM(VARIANT, 20025, "");
    switchTo(tag);
    // A text variant gets a real block holding just a terminator, because write hands m_pvText
    // straight to the stream.
    if (tag == VT_WSTRING) setWString(u"", 0);
    if (tag == VT_STRING) setString("", 0);
}

// The tag argument is ignored; the result is a VT_STRING. Since the delegated constructor has
// finished by then, an error raised by setString still runs the destructor, which frees the block
// setText had made.
VariantC::VariantC(uint32_t tag, const char* text, uint32_t length) : VariantC(VT_EMPTY, 0) {
    (void)tag;
    setString(text, length);
}

// The tag is ignored here too. The length is signed: a negative one means the text is measured up
// to its terminator.
VariantC::VariantC(uint32_t tag, const char16_t* text, int32_t length) : VariantC(VT_EMPTY, 0) {
    (void)tag;
    setWString(text, length);
}

// In these three the type of the reference selects the tag, so the number passed is not looked at.
VariantC::VariantC(uint32_t, const d_RefC<TechnicalPointC>& ref) { setReference(ref); }
VariantC::VariantC(uint32_t, const d_RefC<VectorC>& ref) { setReference(ref); }
VariantC::VariantC(uint32_t, const d_RefC<FeatureC>& ref) { setReference(ref); }

// Assignment runs on the members' initial values, and freeText inspects m_pvText first, so that
// member must have a null initializer.
VariantC::VariantC(const VariantC& o) : API::ImplObjectC() { *this = o; }

VariantC& VariantC::operator=(const VariantC& o) {
    // Without this test, freeText would destroy the very text about to be copied.
    if (&o == this) return *this;
    // Has to come before the tag is overwritten, because freeText picks the element type for
    // delete[] from the old tag.
    freeText();
    m_ulType = o.m_ulType;
    m_ulUnit = o.m_ulUnit;
    m_uPayload = o.m_uPayload;
    m_oHandle = o.m_oHandle;
    if ((o.m_ulType == VT_WSTRING || o.m_ulType == VT_STRING) && o.m_pvText) {
        if (o.m_ulType == VT_WSTRING) {
            // One place more for the terminator: a text of 5 units takes 6 places, or 12 bytes.
            // The copy gets a capacity equal to its length, whatever spare room the source had.
            auto* b = new char16_t[o.m_usLength + 1u];
            std::memcpy(b, o.m_pvText, (o.m_usLength + 1u) * sizeof(char16_t));
            m_pvText = b;
        } else {
            auto* b = new char[o.m_usLength + 1u];
            std::memcpy(b, o.m_pvText, o.m_usLength + 1u);
            m_pvText = b;
        }
        m_usCapacity = o.m_usLength;
        m_usLength = o.m_usLength;
    }
    // The cached size can be taken over because it depends on the tag and the text alone, and both
    // are now equal.
    m_lStreamSize = o.m_lStreamSize;
    return *this;
}

VariantC::~VariantC() { freeText(); }

API::BaseC* VariantC::GetApiObject() {
    return getOrCreateWrapper(this, WrapperKindT::CORE, WRAP_VARIANT);
}

// Returns null when no handle is held. Otherwise a reference is added for the caller, who has to
// release it.
DbHandleC* VariantC::getDbHandle() const {
    DbHandleC* h = m_oHandle.get();
    if (h) h->addRef();
    return h;
}

// The tag must still be the one the block was allocated under, since delete[] needs the same
// element type. The tag itself is left alone, so callers set it or store a new text afterwards.
void VariantC::freeText() {
    if (m_pvText) {
        if (m_ulType == VT_WSTRING) delete[] static_cast<char16_t*>(m_pvText);
        else delete[] static_cast<char*>(m_pvText);
    }
    m_pvText = nullptr;
    m_usCapacity = 0;
    m_usLength = 0;
}

// With an unchanged tag the text block survives, which lets setText reuse it. The unit is kept in
// either case.
void VariantC::switchTo(uint32_t tag) {
    if (m_ulType != tag) {
        freeText();
        m_uPayload.raw = 0;
        m_ulType = tag;
    }
    // Reset even when the tag stays, because a new text of the same kind may have another length.
    m_lStreamSize = -1;
}

// The caller supplies the same number in both forms and the current tag picks one. Integers are
// narrowed: 300 stored in a VT_UCHAR becomes 44. Text, reference and empty variants ignore the
// call. The cached size stays valid, as a number's size depends on its tag only.
void VariantC::storeNumber(double d, int64_t i) {
    switch (m_ulType) {
        case VT_CHAR: m_uPayload.c = static_cast<int8_t>(i); break;
        case VT_UCHAR: m_uPayload.uc = static_cast<uint8_t>(i); break;
        case VT_SHORT: m_uPayload.s = static_cast<int16_t>(i); break;
        case VT_USHORT: m_uPayload.us = static_cast<uint16_t>(i); break;
        case VT_LONG: m_uPayload.l = static_cast<int32_t>(i); break;
        case VT_ULONG: m_uPayload.ul = static_cast<uint32_t>(i); break;
        case VT_FLOAT: m_uPayload.f = static_cast<float>(d); break;
        case VT_DOUBLE: m_uPayload.d = d; break;
        // Tests the double, so 0.5 gives true although its integer form is 0.
        case VT_BOOL: m_uPayload.uc = (d != 0.0) ? 1 : 0; break;
        default: break;
    }
}

// The tag must match exactly and nothing is converted: getLong on a VT_SHORT raises 20021.
void VariantC::checkType(uint32_t tag) const {
    if (m_ulType != tag) ODM_RAISE_FROM(VARIANT, 20021, WRONG_TYPE);
}

void VariantC::setChar(int8_t v) { switchTo(VT_CHAR); m_uPayload.c = v; }
int8_t VariantC::getChar() const { checkType(VT_CHAR); return m_uPayload.c; }
void VariantC::setUChar(uint8_t v) { switchTo(VT_UCHAR); m_uPayload.uc = v; }
uint8_t VariantC::getUChar() const { checkType(VT_UCHAR); return m_uPayload.uc; }
void VariantC::setShort(int16_t v) { switchTo(VT_SHORT); m_uPayload.s = v; }
int16_t VariantC::getShort() const { checkType(VT_SHORT); return m_uPayload.s; }
void VariantC::setUShort(uint16_t v) { switchTo(VT_USHORT); m_uPayload.us = v; }
uint16_t VariantC::getUShort() const { checkType(VT_USHORT); return m_uPayload.us; }
void VariantC::setLong(int32_t v) { switchTo(VT_LONG); m_uPayload.l = v; }
int32_t VariantC::getLong() const { checkType(VT_LONG); return m_uPayload.l; }
void VariantC::setULong(uint32_t v) { switchTo(VT_ULONG); m_uPayload.ul = v; }
uint32_t VariantC::getULong() const { checkType(VT_ULONG); return m_uPayload.ul; }
void VariantC::setFloat(float v) { switchTo(VT_FLOAT); m_uPayload.f = v; }
float VariantC::getFloat() const { checkType(VT_FLOAT); return m_uPayload.f; }
void VariantC::setDouble(double v) { switchTo(VT_DOUBLE); m_uPayload.d = v; }
double VariantC::getDouble() const { checkType(VT_DOUBLE); return m_uPayload.d; }
// Shares the payload byte with VT_UCHAR and stores exactly 0 or 1, which lets the comparisons work
// on the raw byte.
void VariantC::setBool(bool v) { switchTo(VT_BOOL); m_uPayload.uc = v ? 1 : 0; }
bool VariantC::getBool() const { checkType(VT_BOOL); return m_uPayload.uc != 0; }

template <class C>
void VariantC::setText(uint32_t tag, const C* text, size_t length) {
    // Frees a value of the other kind; a text of the same kind stays in place for now.
    switchTo(tag);
    if (!m_pvText) {
        // The variant holds an (empty) text of its kind from here on, also when refused below.
        C* e = new (std::nothrow) C[1];
        if (!e) ODM_RAISE_FROM(VARIANT_EXP, 10001, "");
        e[0] = 0;
        m_pvText = e;
        m_usCapacity = 0;
        m_usLength = 0;
    }
    // A null text is stored as an empty one, whatever length came with it.
    if (!text) length = 0;
    // Checked before the length is narrowed to 16 bits below. A variant that already held a text
    // of this kind keeps it when the new one is refused.
    if (length > MAX_TEXT) ODM_RAISE_FROM(VARIANT, 20022, "");
    // The block grows but does not shrink: with capacity 10, a text of 4 reuses it, while one of
    // 12 gets a new block of 13 places. The new block is obtained before the old one is freed, so
    // a failed allocation leaves the old text intact.
    if (!m_pvText || length > m_usCapacity) {
        C* b = new (std::nothrow) C[length + 1];
        if (!b) ODM_RAISE_FROM(VARIANT_EXP, 10001, "");
        if (m_pvText) delete[] static_cast<C*>(m_pvText);
        m_pvText = b;
        m_usCapacity = static_cast<uint16_t>(length);
    }
    C* b = static_cast<C*>(m_pvText);
    // Copying forwards lets text point further into this variant's own block, as when a prefix is
    // dropped. The terminator is written last for the same reason.
    for (size_t i = 0; i < length; ++i) b[i] = text[i];
    b[length] = 0;
    m_usLength = static_cast<uint16_t>(length);
    m_lStreamSize = -1;
}

void VariantC::setWString(const char16_t* text, int32_t length) {
    setText<char16_t>(VT_WSTRING, text, length < 0 ? textLength(text) : static_cast<size_t>(length));
}

// The length is unsigned, so WHOLE_TEXT takes the part that a negative length plays in setWString.
void VariantC::setString(const char* text, uint32_t length) {
    setText<char>(VT_STRING, text, length == WHOLE_TEXT ? textLength(text) : length);
}

// On entry length is the room in the buffer, on return the full text length. A result above the
// room passed in means the text was cut: with room 4 and a text of 6, four units are copied and
// length becomes 6. Passing 0 asks for the length without touching the buffer.
void VariantC::getWString(char16_t* buffer, uint32_t& length) const {
    checkType(VT_WSTRING);
    const uint32_t n = length < m_usLength ? length : m_usLength;
    const char16_t* t = static_cast<const char16_t*>(m_pvText);
    for (uint32_t i = 0; i < n; ++i) buffer[i] = t[i];
    // The terminator is added only if there is room left; a text that exactly fills the buffer
    // comes back without one.
    if (m_usLength < length) buffer[m_usLength] = 0;
    length = m_usLength;
}

void VariantC::getString(char* buffer, uint32_t& length) const {
    checkType(VT_STRING);
    const uint32_t n = length < m_usLength ? length : m_usLength;
    // The test keeps a null buffer away from memcpy when only the length is asked for.
    if (n) std::memcpy(buffer, m_pvText, n);
    if (m_usLength < length) buffer[m_usLength] = 0;
    length = m_usLength;
}

// Points into the variant's own block, so it is good only until the value changes or the variant
// ends.
const char16_t* VariantC::getWStringPtr(uint32_t* length) const {
    checkType(VT_WSTRING);
    if (length) *length = m_usLength;
    return static_cast<const char16_t*>(m_pvText);
}

const char* VariantC::getStringPtr(uint32_t* length) const {
    checkType(VT_STRING);
    if (length) *length = m_usLength;
    return static_cast<const char*>(m_pvText);
}

void VariantC::storeReference(uint32_t tag, const d_Ref_AnyC& ref) {
    switchTo(tag);
    // The class id is not kept; readReference gets it back from the caller according to the tag.
    m_uPayload.ul = ref.getKey();
    m_oHandle.reset(ref.peekOid().peekDbHandle());
}

// The classId passed must belong to the tag, as nothing here compares the two.
void VariantC::readReference(uint32_t tag, uint32_t classId, d_Ref_AnyC& out) const {
    checkType(tag);
    out = d_Ref_AnyC(ObjectIdC(m_oHandle.get(), classId, m_uPayload.ul));
}

void VariantC::setReference(const d_RefC<TechnicalPointC>& r) { storeReference(VT_TECHPOINT_REF, r); }
void VariantC::setReference(const d_RefC<VectorC>& r) { storeReference(VT_VECTOR_REF, r); }
void VariantC::setReference(const d_RefC<FeatureC>& r) { storeReference(VT_FEATURE_REF, r); }

void VariantC::getReference(d_RefC<TechnicalPointC>& out) const {
    d_Ref_AnyC r;
    readReference(VT_TECHPOINT_REF, CID_TECHNICAL_POINT, r);
    // Assigned last, so out keeps its old value when the tag check raises.
    out = d_RefC<TechnicalPointC>(r);
}
void VariantC::getReference(d_RefC<VectorC>& out) const {
    d_Ref_AnyC r;
    readReference(VT_VECTOR_REF, CID_VECTOR, r);
    out = d_RefC<VectorC>(r);
}
void VariantC::getReference(d_RefC<FeatureC>& out) const {
    d_Ref_AnyC r;
    readReference(VT_FEATURE_REF, CID_FEATURE, r);
    out = d_RefC<FeatureC>(r);
}

namespace {
// Compares by unit value, without any locale. The lengths are given, so a zero inside a text does
// not end the comparison.
template <class C>
int compareText(const C* a, uint32_t na, const C* b, uint32_t nb) {
    using U = std::make_unsigned_t<C>;
    const uint32_t n = na < nb ? na : nb;
    for (uint32_t i = 0; i < n; ++i) {
        // Plain char may be signed: byte 0xE9 would count as -23 and sort before 'a' (97), whereas
        // unsigned it is 233 and sorts after it.
        const U x = static_cast<U>(a[i]), y = static_cast<U>(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    // When one text begins with the other, the shorter comes first: "AB" before "ABC".
    return na == nb ? 0 : (na < nb ? -1 : 1);
}
}  // namespace

// Tag and unit must match first, so a VT_SHORT 5 differs from a VT_LONG 5. Signed and unsigned
// types can share a case because equal bits mean equal values. References compare by key alone,
// and two empty variants are not equal.
bool VariantC::isEqual(const VariantC& o) const {
    if (m_ulType != o.m_ulType || m_ulUnit != o.m_ulUnit) return false;
    switch (m_ulType) {
        case VT_CHAR: case VT_UCHAR: case VT_BOOL: return m_uPayload.uc == o.m_uPayload.uc;
        case VT_SHORT: case VT_USHORT: return m_uPayload.us == o.m_uPayload.us;
        case VT_LONG: case VT_ULONG: case VT_TECHPOINT_REF: case VT_VECTOR_REF: case VT_FEATURE_REF:
            return m_uPayload.ul == o.m_uPayload.ul;
        case VT_FLOAT: return m_uPayload.f == o.m_uPayload.f;
        case VT_DOUBLE: return m_uPayload.d == o.m_uPayload.d;
        case VT_WSTRING:
            return compareText(static_cast<const char16_t*>(m_pvText), m_usLength,
                               static_cast<const char16_t*>(o.m_pvText), o.m_usLength) == 0;
        case VT_STRING:
            return compareText(static_cast<const char*>(m_pvText), m_usLength,
                               static_cast<const char*>(o.m_pvText), o.m_usLength) == 0;
        default: return false;
    }
}

// False also means that the two cannot be compared, so it does not prove that this value is the
// greater one.
bool VariantC::isLessOrEqual(const VariantC& o) const {
    if (m_ulType != o.m_ulType || m_ulUnit != o.m_ulUnit) return false;
    switch (m_ulType) {
        // Signed and unsigned types are split here, unlike in isEqual: the byte 0xFF is -1 as
        // VT_CHAR but 255 as VT_UCHAR.
        case VT_CHAR: return m_uPayload.c <= o.m_uPayload.c;
        case VT_SHORT: return m_uPayload.s <= o.m_uPayload.s;
        case VT_LONG: return m_uPayload.l <= o.m_uPayload.l;
        case VT_UCHAR: case VT_BOOL: return m_uPayload.uc <= o.m_uPayload.uc;
        case VT_USHORT: return m_uPayload.us <= o.m_uPayload.us;
        case VT_ULONG: case VT_TECHPOINT_REF: case VT_VECTOR_REF: case VT_FEATURE_REF:
            return m_uPayload.ul <= o.m_uPayload.ul;
        case VT_FLOAT: return m_uPayload.f <= o.m_uPayload.f;  // false for a NaN
        case VT_DOUBLE: return m_uPayload.d <= o.m_uPayload.d;
        case VT_WSTRING:
            return compareText(static_cast<const char16_t*>(m_pvText), m_usLength,
                               static_cast<const char16_t*>(o.m_pvText), o.m_usLength) <= 0;
        case VT_STRING:
            return compareText(static_cast<const char*>(m_pvText), m_usLength,
                               static_cast<const char*>(o.m_pvText), o.m_usLength) <= 0;
        default: return false;
    }
}

void VariantC::write(OutStreamC& out) const {
    // Tag and unit take one byte each, so a unit has to stay within 0 to 255 to come back
    // unchanged. The cases below must keep the same widths as read and getStreamSize.
    out.put(static_cast<uint8_t>(m_ulType & 0xFF));
    out.put(static_cast<uint8_t>(m_ulUnit & 0xFF));
    switch (m_ulType) {
        case VT_CHAR: case VT_UCHAR: out.put(m_uPayload.uc); break;
        case VT_SHORT: case VT_USHORT: out.put(m_uPayload.us); break;
        case VT_LONG: case VT_ULONG: case VT_TECHPOINT_REF: case VT_VECTOR_REF: case VT_FEATURE_REF:
            out.put(m_uPayload.ul);
            break;
        case VT_FLOAT: out.put(m_uPayload.f); break;
        case VT_DOUBLE: out.put(m_uPayload.d); break;
        case VT_WSTRING: out.put(static_cast<const char16_t*>(m_pvText)); break;
        case VT_STRING: out.put(static_cast<const char*>(m_pvText)); break;
        // Passed as a bool to match the bool that read takes from the stream.
        case VT_BOOL: out.put(m_uPayload.uc != 0); break;
        default: break;
    }
}

void VariantC::read(InStreamC& in) {
    // Freed while the old tag still stands. The variant is then set to empty before the first
    // read, so a failing stream leaves no half-made value.
    freeText();
    m_uPayload.raw = 0;
    m_ulType = VT_EMPTY;
    m_lStreamSize = -1;
    uint8_t tag = 0, unit = 0;
    in.get(tag);
    in.get(unit);
    m_ulType = tag;
    m_ulUnit = unit;
    switch (m_ulType) {
        case VT_CHAR: case VT_UCHAR: in.get(m_uPayload.uc); break;
        case VT_SHORT: case VT_USHORT: in.get(m_uPayload.us); break;
        case VT_LONG: case VT_ULONG: case VT_TECHPOINT_REF: case VT_VECTOR_REF: case VT_FEATURE_REF:
            // The stream carries only the key; m_oHandle is not touched by reading.
            in.get(m_uPayload.ul);
            break;
        case VT_FLOAT: in.get(m_uPayload.f); break;
        case VT_DOUBLE: in.get(m_uPayload.d); break;
        case VT_BOOL: {
            bool b = false;
            in.get(b);
            m_uPayload.uc = b ? 1 : 0;
            break;
        }
        case VT_WSTRING:
        case VT_STRING: {
            uint16_t n = 0;
            in.get(n);
            // A stored text longer than a variant holds is refused, not copied.
            if (n > MAX_TEXT) {
                // No block exists yet, so the tag returns to empty rather than naming a text that
                // is not there.
                m_ulType = VT_EMPTY;
                ODM_RAISE_FROM(VARIANT, 20022, "");
            }
            if (m_ulType == VT_WSTRING) {
                auto* b = new char16_t[n + 1u];
                try {
                    in.read(b, n);
                } catch (...) {
                    // The block is not yet in m_pvText, so neither freeText nor the destructor
                    // would find it; it must be freed here before the error travels on.
                    delete[] b;
                    m_ulType = VT_EMPTY;
                    throw;
                }
                m_pvText = b;
            } else {
                auto* b = new char[n + 1u];
                try {
                    in.read(b, n);
                } catch (...) {
                    delete[] b;
                    m_ulType = VT_EMPTY;
                    throw;
                }
                m_pvText = b;
            }
            m_usCapacity = n;
            m_usLength = n;
            break;
        }
        default: break;
    }
}

// Counts the bytes write produces, and only when no cached count is present.
int32_t VariantC::getStreamSize() const {
    if (m_lStreamSize < 0) {
        // One byte for the tag and one for the unit; an empty variant has nothing more.
        int32_t n = 2;
        switch (m_ulType) {
            case VT_CHAR: case VT_UCHAR: case VT_BOOL: n += 1; break;
            case VT_SHORT: case VT_USHORT: n += 2; break;
            case VT_LONG: case VT_ULONG: case VT_FLOAT: case VT_TECHPOINT_REF: case VT_VECTOR_REF:
            case VT_FEATURE_REF: n += 4; break;
            case VT_DOUBLE: n += 8; break;
            // Measured up to the terminator and not taken from m_usLength, because write passes
            // the bare pointer too. Five units give 2 + 2 + 10 = 14 bytes, the second 2 being the
            // 16-bit count that read expects.
            case VT_WSTRING: n += 2 + 2 * static_cast<int32_t>(textLength(static_cast<const char16_t*>(m_pvText))); break;
            case VT_STRING: n += 2 + static_cast<int32_t>(textLength(static_cast<const char*>(m_pvText))); break;
            default: break;
        }
        m_lStreamSize = n;
    }
    return m_lStreamSize;
}

}  // namespace ODM
