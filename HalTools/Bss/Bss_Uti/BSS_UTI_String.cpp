/*
 * Implements a reference-counted UTF-16 string and the free helpers that widen, narrow, compare
 * and copy text. A StringC points at a StringRepC, either the shared empty one or one built by
 * NewRepRoom or NewRepFrom. Operations that replace the text get the new representation first,
 * then release the old one and store the new pointer; in-place writers first make sure that the
 * count is 1. Formatting runs VFormatWide into separate buffers and assigns the finished text, so
 * a string may be an argument of its own Format call.
 */
#include "Bss_Uti/BSS_UTI_String.h"

#include "Bss_Err/BSS_ERR_Assert.h"

#include <boost/numeric/conversion/cast.hpp>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

namespace BSS::UTI {

namespace {

std::atomic<TextProviderI*> g_textProvider{nullptr};

// Units for a text of len units plus its NUL, as a 32-bit capacity.
uint32_t RoomFor(uint64_t len) {
    // The largest 32-bit value is refused because adding the NUL would wrap the capacity to 0; a
    // length of 4,294,967,294 still passes and gives 4,294,967,295.
    if (len >= std::numeric_limits<uint32_t>::max()) throw std::length_error("BSS::UTI::StringC: text too long");
    return static_cast<uint32_t>(len + 1);
}

// A representation with room for n units (NUL counted) and an empty text.
StringRepC* NewRepRoom(uint32_t n) {
    // The unique_ptr frees the representation if the buffer allocation below throws.
    auto rep = std::make_unique<StringRepC>();
    // n counts the NUL, yet 16 already selects the heap: n = 15 stays inline and n = 16 does not.
    // Reserve draws the line at the same place.
    if (n >= StringRepC::kInlineUnits) {
        rep->heapBuffer = new char16_t[n];
        rep->heapBuffer[0] = 0;
        rep->capacity = n;
    }
    return rep.release();
}

// A representation holding a copy of len units of text.
StringRepC* NewRepFrom(const char16_t* text, size_t len) {
    // Passing 0 keeps a text of 15 units inline, where it fills all 16 units with its NUL.
    // RoomFor(15) would be 16 and would select the heap.
    StringRepC* rep = NewRepRoom(len < StringRepC::kInlineUnits ? 0 : RoomFor(len));
    char16_t* t = rep->Text();
    std::memcpy(t, text, len * sizeof(char16_t));
    t[len] = 0;
    return rep;
}

void DestroyRep(StringRepC* rep) {
    if (rep->heapBuffer) rep->heapBuffer[0] = 0;
    rep->inlineBuffer[0] = 0;
    delete[] rep->heapBuffer;
    rep->heapBuffer = nullptr;
    delete rep;
}

// Relaxed order is enough, since the caller already holds or borrows a live reference and the
// count cannot reach 0 meanwhile.
void AddRef(StringRepC* rep) { rep->refCount.fetch_add(1, std::memory_order_relaxed); }

void Release(StringRepC* rep) {
    // fetch_sub returns the count before the subtraction, so 1 means that this was the last
    // reference. The acquire-release order makes the other owners' earlier accesses complete
    // before the memory is freed.
    if (rep && rep->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) DestroyRep(rep);
}

// Module and token describe a loaded text, so in-place writers clear them once the text is a
// different one.
void ResetTextId(StringRepC* rep) {
    rep->textModule = 0;
    rep->textToken = StringRepC::kNoToken;
}

// The shared empty representation. At exit its own reference is dropped; it is freed when
// the last string that still shares it lets go. Strings made after that get a private
// empty representation instead of a dangling shared one.
std::atomic<bool> g_emptyReleased{false};
StringRepC* g_emptyRep = nullptr;

void ReleaseEmptyAtExit() {
    // The flag is set before the reference is dropped, so that later calls of EmptyRepInstance
    // return null and not a pointer that may have been freed.
    g_emptyReleased.store(true);
    StringRepC* rep = g_emptyRep;
    g_emptyRep = nullptr;
    Release(rep);
}

StringRepC* EmptyRepInstance() {
    static StringRepC* const rep = [] {
        // The count starts at 1 for the process's own reference. While that is held, a string
        // sharing this representation sees at least 2, which keeps the in-place writers out of it.
        auto* r = new StringRepC();
        g_emptyRep = r;
        std::atexit(ReleaseEmptyAtExit);
        return r;
    }();
    return g_emptyReleased.load() ? nullptr : rep;
}

StringRepC* AcquireEmpty() {
    StringRepC* rep = EmptyRepInstance();
    if (!rep) return NewRepRoom(0);
    AddRef(rep);
    return rep;
}

void WidenInto(char16_t* dst, const char* src, size_t len) {
    // Going through unsigned char gives zero extension: byte 0xE9 becomes 0x00E9, where a signed
    // char would give 0xFFE9. dst needs len + 1 units.
    for (size_t i = 0; i < len; ++i) dst[i] = static_cast<char16_t>(static_cast<unsigned char>(src[i]));
    dst[len] = 0;
}

}  // namespace

// Only the pointer is stored, so the provider must outlive its use by LoadTxt.
void SetTextProvider(TextProviderI* provider) { g_textProvider.store(provider); }
TextProviderI* GetTextProvider() { return g_textProvider.load(); }

// ---------------------------------------------------------------------------------------
// StringC

StringC::StringC() : m_rep(AcquireEmpty()) {}

StringC::StringC(const char16_t* text)
    : m_rep(!text || !*text ? AcquireEmpty() : NewRepFrom(text, wcslen(text))) {}

StringC::StringC(const char* text) {
    if (!text || !*text) {
        m_rep = AcquireEmpty();
        return;
    }
    const size_t len = std::strlen(text);
    m_rep = NewRepRoom(RoomFor(len));
    WidenInto(m_rep->Text(), text, len);
}

StringC::StringC(const std::string& text) {
    if (text.empty()) {
        m_rep = AcquireEmpty();
        return;
    }
    m_rep = NewRepRoom(RoomFor(text.size()));
    // The text ends at the first NUL inside the std::string: five characters "ab", NUL, "cd"
    // reserve six units but give the text "ab".
    WidenInto(m_rep->Text(), text.data(), ::strnlen(text.data(), text.size()));
}

StringC::StringC(int32_t module, uint32_t token) : m_rep(AcquireEmpty()) {
    // The destructor does not run when a constructor throws, so the reference is released here.
    try {
        LoadTxt(module, token);
    } catch (...) {
        Release(m_rep);
        throw;
    }
}

StringC::StringC(const StringC& other) : m_rep(other.m_rep) { AddRef(m_rep); }

StringC::~StringC() {
    Release(m_rep);
    m_rep = nullptr;
}

StringC& StringC::operator=(const StringC& other) {
    if (this == &other) return *this;
    AddRef(other.m_rep);
    Release(m_rep);
    m_rep = other.m_rep;
    return *this;
}

StringC& StringC::operator=(const char16_t* text) {
    if (text) {
        const size_t len = wcslen(text);
        // With a count of 1 only this string refers to the buffer. Usable leaves out the NUL, so
        // len units and the terminator fit.
        if (m_rep->refCount.load() == 1 && m_rep->Usable() >= len) {
            // In place; memmove because the text may come from this very buffer.
            std::memmove(m_rep->Text(), text, (len + 1) * sizeof(char16_t));
            ResetTextId(m_rep);
            return *this;
        }
        // The new representation is built before the old one is let go: the text may live
        // in it, and an allocation failure leaves the string as it was.
        StringRepC* rep = len == 0 ? AcquireEmpty() : NewRepFrom(text, len);
        Release(m_rep);
        m_rep = rep;
        return *this;
    }
    // A null text moves to the shared empty representation, whereas an empty text given to an
    // unshared string just clears the present buffer.
    StringRepC* rep = AcquireEmpty();
    Release(m_rep);
    m_rep = rep;
    return *this;
}

StringC& StringC::operator=(const char* text) {
    const size_t len = text ? std::strlen(text) : 0;
    Reserve(RoomFor(len));
    if (len > 0) WidenInto(m_rep->Text(), text, len);
    return *this;
}

StringC StringC::operator+(const StringC& other) const {
    StringC result(*this);
    result += other.c_str();
    return result;
}

StringC& StringC::operator+=(const char16_t* text) {
    if (!text) return *this;
    const size_t own = wcslen(m_rep->Text());
    const size_t add = wcslen(text);
    // The sum is made in 64 bits so that RoomFor sees the true length. The old representation is
    // released only after both copies, as text may point into it.
    StringRepC* rep = NewRepRoom(RoomFor(static_cast<uint64_t>(own) + add));
    char16_t* t = rep->Text();
    std::memcpy(t, m_rep->Text(), own * sizeof(char16_t));
    std::memcpy(t + own, text, add * sizeof(char16_t));
    t[own + add] = 0;
    Release(m_rep);
    m_rep = rep;
    return *this;
}

StringC& StringC::operator+=(const StringC& other) {
    // Hold the other's representation: other may be this string.
    const StringC keep(other);
    return *this += keep.c_str();
}

void StringC::Empty() {
    if (IsEmpty()) return;
    StringRepC* rep = AcquireEmpty();
    Release(m_rep);
    m_rep = rep;
}

int32_t StringC::Format(const char16_t* format, ...) {
    va_list ap;
    va_start(ap, format);
    const int32_t r = FormatV(format, ap);
    va_end(ap);
    return r;
}

int32_t StringC::FormatV(const char16_t* format, va_list ap) {
    if (!format) return 0;
    constexpr uint32_t kStackUnits = 512;
    constexpr uint32_t kFirstHeapUnits = 1024;
    constexpr uint32_t kSizeLimit = 100 * 1024;

    char16_t local[kStackUnits];
    va_list work;
    // Formatting uses up a va_list, so each attempt works on a fresh copy and ap stays usable for
    // the next.
    va_copy(work, ap);
    int32_t r = VFormatWide(local, kStackUnits, format, work);
    va_end(work);
    // The cast turns the failure result -1 into 4,294,967,295, so one comparison rejects failures
    // and accepts 0 to 511.
    if (static_cast<uint32_t>(r) <= kStackUnits - 1) {
        *this = local;
        return r;
    }
    for (uint32_t size = kFirstHeapUnits; size < kSizeLimit; size *= 2) {
        std::unique_ptr<char16_t[]> buffer(new char16_t[size]);
        va_copy(work, ap);
        r = VFormatWide(buffer.get(), size, format, work);
        va_end(work);
        if (r > 0 && static_cast<uint32_t>(r) < size) {
            *this = buffer.get();
            return r;
        }
    }
    BSS::ERR::Assert("iDynamicSize < (100 * 1024)", 0, 0, "BSS_UTI_String", 628);
    return 0;
}

int32_t StringC::GetLength() const { return boost::numeric_cast<int32_t>(wcslen(m_rep->Text())); }

bool StringC::LoadTxt(int32_t module, uint32_t token) {
    TextProviderI* provider = GetTextProvider();
    const char16_t* text = provider ? provider->GetText(module, token) : nullptr;
    if (!text) {
        *this = static_cast<const char16_t*>(nullptr);
        return false;
    }
    // The conversion comes before the assignment, so a token that is too large throws while the
    // string still has its old text.
    const uint16_t token16 = boost::numeric_cast<uint16_t>(token);
    *this = text;
    // The text may have been empty and so share the empty representation: the ids are
    // written into a representation of this string alone.
    MakeUnique();
    // The ids are written last: assigning in place resets them, and a representation made by
    // MakeUnique starts without them.
    m_rep->textModule = module;
    m_rep->textToken = token16;
    return true;
}

void StringC::MakeUnique() {
    if (m_rep->refCount.load() <= 1) return;
    // Only the text is copied; the new representation has no module or token, and its capacity
    // fits the text's length.
    StringRepC* rep = NewRepFrom(m_rep->Text(), wcslen(m_rep->Text()));
    Release(m_rep);
    m_rep = rep;
}

void StringC::Reserve(uint32_t n) {
    if (m_rep->refCount.load() == 1 && m_rep->Usable() >= n) {
        m_rep->Text()[0] = 0;
        ResetTextId(m_rep);
        return;
    }
    StringRepC* rep = NewRepRoom(n);
    Release(m_rep);
    m_rep = rep;
}

void StringC::Truncate(int32_t n, const char16_t* tail) {
    const int32_t len = GetLength();
    if (n < 0 || n >= len) return;
    // A copy of the tail: it may live in this string's buffer.
    std::u16string tailCopy;
    if (tail) {
        const size_t tailLen = wcslen(tail);
        // A tail of n units or more is dropped and the text is just cut. For "abcdefgh" with n = 5
        // and the tail "...", the tail lands at index 2 and the result is "ab...".
        if (tailLen < static_cast<size_t>(n)) tailCopy.assign(tail, tailLen);
    }
    MakeUnique();
    char16_t* t = m_rep->Text();
    std::memcpy(t + (static_cast<size_t>(n) - tailCopy.size()), tailCopy.data(),
                tailCopy.size() * sizeof(char16_t));
    t[n] = 0;
    ResetTextId(m_rep);
}

const StringRepC* StringC::SharedEmptyRep() { return EmptyRepInstance(); }

// ---------------------------------------------------------------------------------------
// Conversions

void WidenString(char16_t* dst, const char* src) {
    if (!dst) return;
    if (!src) {
        dst[0] = 0;
        return;
    }
    WidenInto(dst, src, std::strlen(src));
}

void WidenStringN(char16_t* dst, size_t n, const char* src) {
    if (!dst || n == 0) return;
    // One unit is kept for the NUL: with n = 4, "abcdef" becomes "abc". A null source has length 0
    // and is not read.
    const size_t len = src ? ::strnlen(src, n - 1) : 0;
    WidenInto(dst, src, len);
}

void NarrowString(char* dst, const char16_t* src) {
    if (!dst) return;
    size_t i = 0;
    if (src)
        for (; src[i]; ++i) dst[i] = src[i] > 0xFF ? ' ' : static_cast<char>(static_cast<unsigned char>(src[i]));
    dst[i] = 0;
}

void AnsiToWide(char16_t* dst, const char* src, size_t n) {
    if (!dst || n == 0) return;
    const size_t len = src ? ::strnlen(src, n - 1) : 0;
    WidenInto(dst, src, len);
    dst[n - 1] = 0;
}

void WideToAnsi(const char16_t* src, char* dst, size_t n) {
    if (!dst || n == 0) return;
    size_t i = 0;
    if (src)
        for (; i + 1 < n && src[i]; ++i)
            dst[i] = src[i] > 0xFF ? '?' : static_cast<char>(static_cast<unsigned char>(src[i]));
    dst[i] = 0;
    // This sets the last byte even after a short text, so dst must really have n bytes: "ab" with
    // n = 8 writes NULs at indexes 2 and 7.
    dst[n - 1] = 0;
}

int stricmp(const char* a, const char* b) {
    if (!a) a = "";
    if (!b) b = "";
    // Only A to Z are folded; other bytes compare by unsigned value. Folding to lower case affects
    // the order: "_" (95) sorts before "A", which counts as 97.
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
    for (;; ++a, ++b) {
        const unsigned char ca = lower(static_cast<unsigned char>(*a));
        const unsigned char cb = lower(static_cast<unsigned char>(*b));
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

int wcscmp(const char16_t* a, const char16_t* b) {
    for (;; ++a, ++b) {
        if (*a != *b) return *a < *b ? -1 : 1;
        if (*a == 0) return 0;
    }
}

size_t wcslen(const char16_t* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

char16_t* wcscpy(char16_t* dst, const char16_t* src) {
    size_t i = 0;
    while ((dst[i] = src[i]) != 0) ++i;
    return dst;
}

char16_t* wcscat(char16_t* dst, const char16_t* src) {
    wcscpy(dst + wcslen(dst), src);
    return dst;
}

char16_t* wcsncpy(char16_t* dst, const char16_t* src, size_t n) {
    // Unlike C's strncpy, the rest of dst is not filled with NULs after a short text.
    for (size_t i = 0; i < n; ++i) {
        dst[i] = src[i];
        if (src[i] == 0) break;
    }
    return dst;
}

char16_t* CopyWideN(char16_t* dst, const char16_t* src, size_t n) {
    size_t i = 0;
    for (; i < n && src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
    return dst;
}

}  // namespace BSS::UTI
