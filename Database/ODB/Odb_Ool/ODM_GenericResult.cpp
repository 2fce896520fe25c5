/*
 * Keeps named variants in a map ordered by key, together with a running byte total that follows
 * the block layout. Single changes end in setVariantInternal, which checks key and size, tells the
 * observer, then stores; readBlob instead rebuilds the entries from a stream. A walk starts with
 * getFirstVariant and goes on with getNextVariant, both moving one cursor kept in the set.
 * GenericResultAccessorC forwards to a set it only points at, while ScanBlobAccessorC works on a
 * set of its own.
 */
#include "ODM_GenericResult.h"

#include <cstring>

#include "ODM_DbError.h"
#include "ODM_ErrorSources.h"
#include "ODM_WrapperFactory.h"

namespace ODM {

// Compares the common prefix first and lets length decide a tie: for "a" and "ab" one byte is
// compared, c is 0, and 1 < 2 puts "a" first. writeBlob walks the map in this order, so changing
// it changes the stored bytes.
bool GenericResultC::KeyLessT::operator()(const std::string& a, const std::string& b) const {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    const int c = n ? std::memcmp(a.data(), b.data(), n) : 0;  // unsigned bytes
    if (c != 0) return c < 0;
    return a.size() < b.size();
}

GenericResultC::GenericResultC(const char* resultType, uint32_t maxSize)
    : m_strResultType(resultType ? resultType : ""), m_ulMaxSize(maxSize) {
    m_itCursor = m_mapEntries.end();
    m_ulCurrentSize = computeSize();
}

GenericResultC::GenericResultC(const GenericResultC& o)
    : API::ImplObjectC(), m_mapEntries(o.m_mapEntries), m_strResultType(o.m_strResultType),
      m_oHandle(o.m_oHandle), m_ulMaxSize(o.m_ulMaxSize) {
    // An iterator copied from the other set would point into the other's map, so the copy starts
    // without a walk. The observer is not taken over either: a copy reports to nobody until
    // setObserver is called.
    m_itCursor = m_mapEntries.end();
    m_ulCurrentSize = computeSize();
}

GenericResultC& GenericResultC::operator=(const GenericResultC& o) {
    if (&o == this) return *this;
    m_mapEntries = o.m_mapEntries;
    m_itCursor = m_mapEntries.end();
    m_bCursorValid = false;
    m_strResultType = o.m_strResultType;
    m_oHandle = o.m_oHandle;
    m_ulMaxSize = o.m_ulMaxSize;
    m_ucVersion = BLOB_VERSION;
    // The assigned set loses the observer it had, and the other's is not adopted; whoever needs
    // reports must call setObserver again.
    m_poObserver = nullptr;
    m_ucOwnerTold = 0;
    m_ulCurrentSize = computeSize();
    return *this;
}

GenericResultC::~GenericResultC() {
    if (m_poObserver) {
        GenericResultObserverI* o = m_poObserver;
        // Cleared before the call, so the observer finds no link back to itself in the dying set.
        // The entries are still intact at this point, since members are destroyed after this body.
        m_poObserver = nullptr;
        try {
            o->notifyGenericResult(GenericResultObserverI::DESTROYED, this);
        } catch (...) {
            // Destructors never throw.
        }
    }
}

API::BaseC* GenericResultC::GetApiObject() {
    return getOrCreateWrapper(this, WrapperKindT::CORE, WRAP_GENERIC_RESULT);
}

uint32_t GenericResultC::getEntrySize(const char* key, const VariantC& value) {
    return 2u + static_cast<uint32_t>(key ? std::strlen(key) : 0) +
           static_cast<uint32_t>(value.getStreamSize());
}

uint32_t GenericResultC::computeSize() const {
    // The fixed 5 bytes are version (1), type length (2) and entry count (2). A type of 4
    // characters without entries gives 9; each entry then adds what getEntrySize returns for it.
    uint32_t n = 5u + static_cast<uint32_t>(m_strResultType.size());
    for (const auto& kv : m_mapEntries)
        n += 2u + static_cast<uint32_t>(kv.first.size()) + static_cast<uint32_t>(kv.second.getStreamSize());
    return n;
}

void GenericResultC::setVariant(const char* key, const VariantC& value) {
    if (!key || !*key) ODM_RAISE_FROM(GENERIC_RESULT, 20016, "");
    if (std::strlen(key) > MAX_KEY_NAME_SIZE)
        ODM_RAISE_FROM(GENERIC_RESULT, 20027, "String attribute 'm_strResultType' has max size 'MAX_KEY_NAME_SIZE'\n");
    // Only this entry point refuses the underscore; setVariantInternal accepts it, which lets
    // internal entries be stored and copied.
    if (key[0] == '_')
        ODM_RAISE_FROM(GENERIC_RESULT, 20017, "Key strings set by function setVariant() must not start with an underscore character!\n");
    setVariantInternal(key, value);
}

// Key and size are checked before the observer is told or the map is touched, so a change refused
// by these checks leaves no trace.
void GenericResultC::setVariantInternal(const char* key, const VariantC& value) {
    if (!key || !*key) ODM_RAISE_FROM(GENERIC_RESULT, 20016, "");
    if (std::strlen(key) > MAX_KEY_NAME_SIZE)
        ODM_RAISE_FROM(GENERIC_RESULT, 20027, "String attribute 'm_strResultType' has max size 'MAX_KEY_NAME_SIZE'\n");
    auto it = m_mapEntries.find(key);
    const uint32_t oldSize = it == m_mapEntries.end() ? 0 : getEntrySize(key, it->second);
    const uint32_t newSize = getEntrySize(key, value);
    // The replaced entry's bytes count as free. Adding oldSize on the right avoids a subtraction
    // below zero, and 64 bits avoid overflow. With maximum 100, current 90 and old entry 20, a new
    // entry of 30 gives 120 > 120 and fits exactly; 31 is refused.
    if (static_cast<uint64_t>(m_ulCurrentSize) + newSize > static_cast<uint64_t>(m_ulMaxSize) + oldSize)
        ODM_RAISE_FROM(GENERIC_RESULT, 20020, "");
    if (!m_ucOwnerTold && m_poObserver) {
        m_poObserver->notifyGenericResult(GenericResultObserverI::ABOUT_TO_CHANGE, this);
        // Set after the call: if the observer raises, the entries are unchanged and the next
        // attempt tells it again. Once set, later changes stay silent until resetOwnerTold.
        m_ucOwnerTold = 1;
    }
    // References in one set must not mix database handles. A set without a present handle adopts
    // the first one a reference brings; after that a different present handle is refused, while a
    // reference without one is accepted.
    if (value.isReference()) {
        DbHandleC* vh = value.peekDbHandle();
        DbHandleC* sh = m_oHandle.get();
        if (isPresentHandle(sh)) {
            if (isPresentHandle(vh) && vh != sh) ODM_RAISE_FROM(GENERIC_RESULT, 20019, "");
        } else if (vh) {
            m_oHandle.reset(vh);
        }
    }
    if (it == m_mapEntries.end()) m_mapEntries.emplace(key, value);
    else it->second = value;
    // The unsigned subtraction is used only when the total can cover the old entry; otherwise the
    // total is counted afresh.
    if (oldSize > m_ulCurrentSize) m_ulCurrentSize = computeSize();
    else m_ulCurrentSize = m_ulCurrentSize + newSize - oldSize;
}

bool GenericResultC::getVariant(const char* key, VariantC& value) const {
    // The lookup builds a std::string from the key, which must not be done with null. When nothing
    // is found, value keeps its former content.
    if (!key) return false;
    auto it = m_mapEntries.find(key);
    if (it == m_mapEntries.end()) return false;
    value = it->second;
    return true;
}

bool GenericResultC::getFirstVariant(char* key, VariantC& value) {
    m_itCursor = m_mapEntries.begin();
    m_bCursorValid = m_itCursor != m_mapEntries.end();
    if (!m_bCursorValid) return false;
    std::memcpy(key, m_itCursor->first.c_str(), m_itCursor->first.size() + 1);
    value = m_itCursor->second;
    return true;
}

// Needs a successful getFirstVariant before it. After the last entry the flag is cleared, so
// further calls return false until a new walk begins. Adding entries during a walk is allowed, as
// std::map insertion keeps iterators valid.
bool GenericResultC::getNextVariant(char* key, VariantC& value) {
    if (!m_bCursorValid || m_itCursor == m_mapEntries.end()) return false;
    if (++m_itCursor == m_mapEntries.end()) {
        m_bCursorValid = false;
        return false;
    }
    std::memcpy(key, m_itCursor->first.c_str(), m_itCursor->first.size() + 1);
    value = m_itCursor->second;
    return true;
}

void GenericResultC::writeBlob(OutStreamC& out) const {
    out.put(m_ucVersion);
    out.put(m_strResultType);
    out.put(static_cast<uint16_t>(m_mapEntries.size()));
    for (const auto& kv : m_mapEntries) {
        out.put(kv.first);
        kv.second.write(out);
    }
}

// Set the database handle before reading: references receive it as they are read, and a later
// setDbHandle does not reach entries already stored. The observer is not told of entries loaded
// here.
void GenericResultC::readBlob(InStreamC& in) {
    static const char* const HEADER = "Could not read header of BLOB from stream.\n";
    static const char* const ENTRIES = "Could not read name/value pairs of BLOB from stream.\n";
    uint16_t count = 0;
    try {
        uint8_t version = 0;
        in.get(version);
        if (version != BLOB_VERSION) ODM_RAISE_FROM(GENERIC_RESULT, 20018, "Could not read BLOB version from stream.\n");
        std::string type;
        in.get(type);
        m_strResultType = type;
        in.get(count);
    } catch (const DbErrorC& e) {
        // Code 30006 becomes 30007 with the failed stage added to the text; other errors, such as
        // the version mismatch 20018, pass through unchanged.
        if (e.getCode() != 30006) throw;
        ODM_RAISE_FROM(GENERIC_RESULT, 30007, std::string(e.what()) + HEADER);
    }
    m_mapEntries.clear();
    m_itCursor = m_mapEntries.end();
    m_bCursorValid = false;
    try {
        for (uint32_t i = 0; i < count; ++i) {
            uint16_t n = 0;
            in.get(n);
            // Keys longer than a key may be would overrun the walk's 17-byte key buffers.
            if (n > MAX_KEY_NAME_SIZE) {
                ODM_RAISE_FROM(GENERIC_RESULT, 20027, "String attribute 'm_strResultType' has max size 'MAX_KEY_NAME_SIZE'\n");
            }
            char raw[MAX_KEY_NAME_SIZE + 1];
            in.read(raw, n);
            std::string key(raw, std::strlen(raw));
            VariantC v;
            v.read(in);
            if (v.isReference()) v.setDbHandle(m_oHandle.get());
            m_mapEntries.emplace(key, v);  // a key read twice keeps its first value
        }
    } catch (const DbErrorC& e) {
        // Entries read before the failure stay in the map, so the total must be recounted before
        // the error leaves.
        m_ulCurrentSize = computeSize();
        if (e.getCode() != 30006) throw;
        ODM_RAISE_FROM(GENERIC_RESULT, 30007, std::string(e.what()) + ENTRIES);
    }
    m_ulCurrentSize = computeSize();
}

bool GenericResultC::isEqual(const GenericResultC& o) const {
    if (m_strResultType != o.m_strResultType || m_mapEntries.size() != o.m_mapEntries.size())
        return false;
    // Equal entry counts make this one-way search sufficient: a key present only in the other set
    // implies one here that the other lacks. Maximum size, handle and observer play no part.
    for (const auto& kv : m_mapEntries) {
        auto it = o.m_mapEntries.find(kv.first);
        if (it == o.m_mapEntries.end() || !(kv.second == it->second)) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------

void GenericResultAccessorC::attach(GenericResultC* set, const char* expectedType) {
    if (set == m_poSet) return;
    m_poSet = set;
    // A null or empty expected type accepts a set of any type.
    if (set && expectedType && *expectedType && std::strcmp(set->getResultType(), expectedType) != 0) {
        std::string extra = "Attached GenericResultC has type '";
        extra += set->getResultType();
        extra += "'; expected was '";
        extra += expectedType;
        extra += "'\n";
        ODM_RAISE_FROM(GENERIC_RESULT_ACCESSOR, 20005, extra);
    }
}

GenericResultC* GenericResultAccessorC::createResult() {
    // The type name comes from a virtual method, so a derived accessor decides it. The accessor
    // never deletes the set; ownership lies with the caller.
    m_poSet = new GenericResultC(getExpectedResultType(), GenericResultC::DEFAULT_MAX_SIZE);
    return m_poSet;
}

GenericResultC* GenericResultAccessorC::detach() {
    GenericResultC* s = m_poSet;
    m_poSet = nullptr;
    return s;
}

// Turns use without an attached set into error 20003 before the pointer is followed.
GenericResultC* GenericResultAccessorC::requireSet() const {
    if (!m_poSet) ODM_RAISE_FROM(GENERIC_RESULT_ACCESSOR, 20003, "");
    return m_poSet;
}

void GenericResultAccessorC::setVariant(const char* key, const VariantC& value) {
    requireSet()->setVariant(key, value);
}
bool GenericResultAccessorC::getVariant(const char* key, VariantC& value) const {
    return requireSet()->getVariant(key, value);
}
bool GenericResultAccessorC::getFirstVariant(char* key, VariantC& value) {
    return requireSet()->getFirstVariant(key, value);
}
bool GenericResultAccessorC::getNextVariant(char* key, VariantC& value) {
    return requireSet()->getNextVariant(key, value);
}
uint32_t GenericResultAccessorC::getCurrentSize() const { return requireSet()->getCurrentSize(); }
uint32_t GenericResultAccessorC::getMaxSize() const { return requireSet()->getMaxSize(); }
uint32_t GenericResultAccessorC::getEntrySize(const char* key, const VariantC& value) const {
    // The size does not depend on the set, but an unattached accessor still raises here like the
    // other forwarding calls.
    requireSet();
    return GenericResultC::getEntrySize(key, value);
}

void ScanBlobAccessorC::setDisplay(bool display) {
    m_oSet.setVariant("Display", VariantC(VariantC::VT_BOOL, display));
}

bool ScanBlobAccessorC::getDisplay(bool& display) const {
    VariantC v;
    // A missing entry leaves display untouched, so the caller can preset a default.
    if (!m_oSet.getVariant("Display", v)) return false;
    display = v.getBool();
    return true;
}

}  // namespace ODM
