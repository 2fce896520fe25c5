/*
 * Wraps a VariantC, a tagged value with a unit that holds a number, a text or an object reference.
 * Constructors and setters pass values down with their exact C++ type, which selects the matching
 * object-layer overload. Reading a text into a buffer or reading a reference insists on the stored
 * type, while the pointer getters answer a mismatch with null.
 */
#include "ODM_DbVariant.h"

namespace ODM {

namespace {
// Turns a null reference implementation into a raise that names the reference wrapper, not the
// variant, as its source.
template <class R>
const R& refImpl(const R* ref) {
    if (!ref) raiseGetImplError(DbRefAnyC::SOURCE, __LINE__);
    return *ref;
}

// A typed reference wrapper filled from the variant (20021 for another type).
template <class W>
W referenceOut(const VariantC& variant) {
    // No wrapper holds the new reference yet, so when getReference raises, it must be freed here
    // before the error goes on.
    auto* ref = new typename W::RefT();
    try {
        variant.getReference(*ref);
    } catch (...) {
        delete ref;
        throw;
    }
    return W(ref);
}
}  // namespace

DbVariantC::DbVariantC() : API::BaseC(new VariantC()) {}

DbVariantC::DbVariantC(const DbVariantC& other) : API::BaseC(other) {
    // The new wrapper gets a VariantC of its own, so later changes to one variant do not show in
    // the other.
    const VariantC& from = *other.GetImpl();
    SetImpl(new VariantC(from));
}

DbVariantC::DbVariantC(VariantC* impl) : API::BaseC(impl) {}

#define ODM_DB_VARIANT_NUMBER(T)                                      \
    DbVariantC::DbVariantC(uint32_t tag, T value, uint32_t unit)      \
        : API::BaseC(new VariantC(tag, value, unit)) {}
ODM_DB_VARIANT_NUMBER(int8_t)
ODM_DB_VARIANT_NUMBER(uint8_t)
ODM_DB_VARIANT_NUMBER(int16_t)
ODM_DB_VARIANT_NUMBER(uint16_t)
ODM_DB_VARIANT_NUMBER(int32_t)
ODM_DB_VARIANT_NUMBER(uint32_t)
ODM_DB_VARIANT_NUMBER(float)
ODM_DB_VARIANT_NUMBER(double)
#undef ODM_DB_VARIANT_NUMBER

DbVariantC::DbVariantC(uint32_t tag, uint32_t unit) : API::BaseC(new VariantC(tag, unit)) {}

// A null text gives a variant of the passed tag with unit 0. Otherwise the variant starts out
// default-made and setString fills it; the tag is then not used.
DbVariantC::DbVariantC(uint32_t tag, const char* text, uint32_t length)
    : API::BaseC(text ? new VariantC() : new VariantC(tag, 0u)) {
    if (text) setString(text, length);
}

DbVariantC::DbVariantC(uint32_t tag, const char16_t* text, int32_t length)
    : API::BaseC(text ? new VariantC() : new VariantC(tag, 0u)) {
    if (text) setWString(text, length);
}

DbVariantC::DbVariantC(uint32_t tag, const DbTechnicalPointRefC& ref)
    : API::BaseC(new VariantC(tag, refImpl(ref.GetImpl()))) {}
DbVariantC::DbVariantC(uint32_t tag, const DbFeatureRefC& ref)
    : API::BaseC(new VariantC(tag, refImpl(ref.GetImpl()))) {}
DbVariantC::DbVariantC(uint32_t tag, const DbVectorRefC& ref)
    : API::BaseC(new VariantC(tag, refImpl(ref.GetImpl()))) {}

// Assigns into the existing VariantC instead of replacing it, so a pointer obtained earlier from
// GetImpl stays valid.
DbVariantC& DbVariantC::operator=(const DbVariantC& other) {
    if (&other != this) {
        VariantC* to = GetImpl();
        *to = *other.GetImpl();
    }
    return *this;
}

// An empty variant, or one whose type lies above VT_LAST, equals nothing, not even itself. Both
// implementations are fetched first, so a missing one on either side is noticed before the type is
// looked at.
bool DbVariantC::operator==(const DbVariantC& other) const {
    const VariantC& a = *GetImpl();
    const VariantC& b = *other.GetImpl();
    if (a.getType() == VariantC::VT_EMPTY || a.getType() > VariantC::VT_LAST) return false;
    return a.isEqual(b);
}

VariantC* DbVariantC::GetImpl() const {
    return checkedImpl<VariantC>(impl, SOURCE, __LINE__);
}

uint32_t DbVariantC::getType() const { return GetImpl()->getType(); }
void DbVariantC::setUnit(uint32_t unit) { GetImpl()->setUnit(unit); }
uint32_t DbVariantC::getUnit() const { return GetImpl()->getUnit(); }

#define ODM_DB_VARIANT_ACCESS(Name, T)                               \
    void DbVariantC::set##Name(T v) { GetImpl()->set##Name(v); }     \
    T DbVariantC::get##Name() const { return GetImpl()->get##Name(); }
ODM_DB_VARIANT_ACCESS(Char, int8_t)
ODM_DB_VARIANT_ACCESS(UChar, uint8_t)
ODM_DB_VARIANT_ACCESS(Short, int16_t)
ODM_DB_VARIANT_ACCESS(UShort, uint16_t)
ODM_DB_VARIANT_ACCESS(Long, int32_t)
ODM_DB_VARIANT_ACCESS(ULong, uint32_t)
ODM_DB_VARIANT_ACCESS(Float, float)
ODM_DB_VARIANT_ACCESS(Double, double)
#undef ODM_DB_VARIANT_ACCESS
bool DbVariantC::getBool() const { return GetImpl()->getBool(); }

void DbVariantC::setWString(const char16_t* text, int32_t length) {
    GetImpl()->setWString(text, length);
}

void DbVariantC::setString(const char* text, uint32_t length) {
    // Two length values ask for the whole text; the second is mapped to the one passed on, and
    // other lengths go through unchanged.
    GetImpl()->setString(text, length == WHOLE_TEXT_2 ? WHOLE_TEXT : length);
}

// The type is checked before the arguments, so a variant of another type is reported even when
// capacity is null. With a null buffer the caller's own variable is overwritten: a capacity of 64
// becomes 0 before the copy is asked for.
void DbVariantC::getWString(char16_t* buffer, uint32_t* capacity) const {
    const VariantC& v = *GetImpl();
    v.checkType(VariantC::VT_WSTRING);
    if (!capacity) raiseError(20003, "", "", SOURCE, __LINE__);
    if (!buffer) *capacity = 0;  // nothing can be copied into no buffer
    v.getWString(buffer, *capacity);
}

void DbVariantC::getString(char* buffer, uint32_t* capacity) const {
    const VariantC& v = *GetImpl();
    v.checkType(VariantC::VT_STRING);
    if (!capacity) raiseError(20003, "", "", SOURCE, __LINE__);
    if (!buffer) *capacity = 0;
    v.getString(buffer, *capacity);
}

// Unlike getWString, this does not raise for another type: it returns null and sets the length, if
// one is wanted, to 0.
const char16_t* DbVariantC::getWStringPtr(uint32_t* length) const {
    const VariantC& v = *GetImpl();
    if (v.getType() != VariantC::VT_WSTRING) {
        if (length) *length = 0;
        return nullptr;
    }
    return v.getWStringPtr(length);
}

const char* DbVariantC::getStringPtr(uint32_t* length) const {
    const VariantC& v = *GetImpl();
    if (v.getType() != VariantC::VT_STRING) {
        if (length) *length = 0;
        return nullptr;
    }
    return v.getStringPtr(length);
}

void DbVariantC::setTechnicalPointRef(const DbTechnicalPointRefC& ref) {
    GetImpl()->setReference(refImpl(ref.GetImpl()));
}
void DbVariantC::setFeatureRef(const DbFeatureRefC& ref) {
    GetImpl()->setReference(refImpl(ref.GetImpl()));
}
void DbVariantC::setVectorRef(const DbVectorRefC& ref) {
    GetImpl()->setReference(refImpl(ref.GetImpl()));
}
// Each call hands out a newly made reference, not one shared with the variant.
DbTechnicalPointRefC DbVariantC::getTechnicalPointRef() const {
    return referenceOut<DbTechnicalPointRefC>(*GetImpl());
}
DbFeatureRefC DbVariantC::getFeatureRef() const { return referenceOut<DbFeatureRefC>(*GetImpl()); }
DbVectorRefC DbVariantC::getVectorRef() const { return referenceOut<DbVectorRefC>(*GetImpl()); }

uint32_t DbVariantC::getStreamSize() const {
    return static_cast<uint32_t>(GetImpl()->getStreamSize());
}

}  // namespace ODM
