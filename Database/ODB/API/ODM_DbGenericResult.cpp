/*
 * Gives API callers access to results that store variants under text keys, either through a
 * wrapper around one result or through an accessor that attaches to a result and forwards variant
 * calls to it. An accessor needs an attached result before keys are read or written. That result
 * comes from a wrapper, from a newly created one, or from a point, application, point result or
 * measurement, where the accessor's type name selects it. The technical point accessor builds on
 * this and keeps numbered text annotations, each with a value, under reserved keys.
 */
#include "ODM_DbGenericResult.h"

#include "ODM_DbEntities.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ODM {

namespace {
// Source named in the 20003 that a forwarded call raises while nothing is attached.
constexpr const char* ACCESSOR_SOURCE = "ODM_GenericResultAccessor";

const VariantC& variantOf(const DbVariantC& v) { return *v.GetImpl(); }

// The result's own wrapper, made on first request.
DbGenericResultC* wrapperOf(GenericResultC* result) {
    // Null passes through, so asking an accessor without a result for its wrapper gives null and
    // no error.
    if (!result) return nullptr;
    ensureApiWrappersRegistered();
    if (auto* w = dynamic_cast<DbGenericResultC*>(result->GetApiObject())) return w;
    return new DbGenericResultC(result);
}
VariantC& variantOf(DbVariantC& v) { return *v.GetImpl(); }
}  // namespace

// ---------------------------------------------------------------------------------------

DbGenericResultC::DbGenericResultC(const DbGenericResultC& other) : API::BaseC(other) {
    // Copies the result itself, not the pointer to it. A source without a result raises here,
    // before anything is allocated.
    const GenericResultC& from = *other.GetImpl();
    SetImpl(new GenericResultC(from));
}

DbGenericResultC::DbGenericResultC(const char* resultType, uint32_t maxSize)
    : API::BaseC(new GenericResultC(resultType, maxSize)) {}

DbGenericResultC::DbGenericResultC(GenericResultC* impl) : API::BaseC(impl) {}

GenericResultC* DbGenericResultC::GetImpl() const {
    return checkedImpl<GenericResultC>(impl, SOURCE, __LINE__);
}

DbGenericResultC& DbGenericResultC::operator=(const DbGenericResultC& other) {
    if (&other == this) return *this;
    GenericResultC* to = GetImpl();
    // Both sides are fetched before the assignment, so a missing result on either one raises while
    // the target is still unchanged.
    const GenericResultC& from = *other.GetImpl();
    // The object layer's assignment drops the owner link; a record that owns this result
    // must still learn of its deletion, and learns of the change now.
    GenericResultObserverI* owner = to->getObserver();
    *to = from;
    // Put back before the notice, so that the owner is already linked again when it is called.
    to->setObserver(owner);
    if (owner) owner->notifyGenericResult(GenericResultObserverI::ABOUT_TO_CHANGE, to);
    return *this;
}

void DbGenericResultC::setVariant(const char* key, const DbVariantC& value) {
    GenericResultC* r = GetImpl();
    r->setVariant(key, variantOf(value));
}
void DbGenericResultC::setReservedVariant(const char* key, const DbVariantC& value) {
    GenericResultC* r = GetImpl();
    // Uses the internal setter, the same path the annotation keys take, where setVariant uses the
    // public one.
    r->setVariantInternal(key, variantOf(value));
}
bool DbGenericResultC::getVariant(const char* key, DbVariantC& value) const {
    const GenericResultC* r = GetImpl();
    return r->getVariant(key, variantOf(value));
}
// The key buffer needs room for GenericResultC::MAX_KEY_NAME_SIZE characters and a terminator. The
// walk's position is kept in the result, so two walks over one result disturb each other.
bool DbGenericResultC::getFirstVariant(char* key, DbVariantC& value) {
    GenericResultC* r = GetImpl();
    return r->getFirstVariant(key, variantOf(value));
}
bool DbGenericResultC::getNextVariant(char* key, DbVariantC& value) {
    GenericResultC* r = GetImpl();
    return r->getNextVariant(key, variantOf(value));
}
void DbGenericResultC::writeToStream(OutStreamC& out) const { GetImpl()->writeBlob(out); }
void DbGenericResultC::readFromStream(InStreamC& in) { GetImpl()->readBlob(in); }
const char* DbGenericResultC::getResultType() const { return GetImpl()->getResultType(); }
uint32_t DbGenericResultC::getSize() const { return GetImpl()->getCurrentSize(); }
uint32_t DbGenericResultC::getMaxSize() const { return GetImpl()->getMaxSize(); }
uint32_t DbGenericResultC::getEntrySize(const char* key, const DbVariantC& value) const {
    // The size comes from a static function; this call is here only so that a wrapper without a
    // result raises as it does elsewhere.
    GetImpl();
    return GenericResultC::getEntrySize(key, variantOf(value));
}

// ---------------------------------------------------------------------------------------

DbGenericResultAccessorC::DbGenericResultAccessorC(DbGenericResultC* result)
    : API::BaseC(new GenericResultAccessorC(result ? result->GetImpl() : nullptr)) {}

DbGenericResultAccessorC::DbGenericResultAccessorC(GenericResultAccessorC* impl) : API::BaseC(impl) {}

DbGenericResultAccessorC::DbGenericResultAccessorC(const DbGenericResultAccessorC& other)
    : API::BaseC(other) {
    // The new accessor attaches to the same result as the source, so a variant set through one is
    // seen through the other.
    GenericResultC* result = other.GetImpl()->getAttached();
    SetImpl(new GenericResultAccessorC(result));
}

GenericResultAccessorC* DbGenericResultAccessorC::GetImpl() const {
    return checkedImpl<GenericResultAccessorC>(impl, SOURCE, __LINE__);
}

GenericResultC* DbGenericResultAccessorC::attached(const char* file) const {
    GenericResultC* r = GetImpl()->getAttached();
    // The file argument also selects the form of the error: null raises 20003 without source or
    // line, a name raises it with both.
    if (!r) raiseError(20003, "", "", file, file ? __LINE__ : 0);
    return r;
}

DbGenericResultAccessorC& DbGenericResultAccessorC::operator=(const DbGenericResultAccessorC& other) {
    if (&other != this) {
        GenericResultC* result = other.GetImpl()->getAttached();
        // Shares the other accessor's result and copies no variants; if the other has none, null
        // is passed on.
        GetImpl()->attach(result, nullptr);
    }
    return *this;
}

void DbGenericResultAccessorC::createGenericResult() {
    GenericResultAccessorC* a = GetImpl();
    a->detach();
    a->attach(new GenericResultC("", GenericResultC::DEFAULT_MAX_SIZE), nullptr);
}

void DbGenericResultAccessorC::attach(DbGenericResultC* result) {
    if (!result) return;
    // Fetched before the accessor changes: a wrapper without a result raises and the current
    // attachment stays, as it also does for a null argument.
    GenericResultC* r = result->GetImpl();
    GetImpl()->attach(r, nullptr);
}

namespace {
// The first generic result of a record wrapper, created with the type when missing.
template <class W>
GenericResultC* resultOf(const W& record, const char* type) {
    return record.GetImpl()->getGenericResult(type);
}
}  // namespace

// The accessor's type name decides which of the record's results is used. Since a missing one is
// created, attaching alone can add a result to the record, even if no variant is set afterwards.
// The overloads below work the same way.
void DbGenericResultAccessorC::attach(const DbTechnicalPointC& point) {
    GetImpl()->attach(resultOf(point, getResultTypeName()), nullptr);
}
void DbGenericResultAccessorC::attach(const DbApplicationC& application) {
    GetImpl()->attach(resultOf(application, getResultTypeName()), nullptr);
}
// Differs from attach only in asking the application for its second generic result of the type.
void DbGenericResultAccessorC::attachSecond(const DbApplicationC& application) {
    GetImpl()->attach(application.GetImpl()->getSecondGenericResult(getResultTypeName()), nullptr);
}
void DbGenericResultAccessorC::attach(const DbPointResultC& result) {
    GetImpl()->attach(resultOf(result, getResultTypeName()), nullptr);
}
void DbGenericResultAccessorC::attach(const DbOTSMeasurementC& measurement) {
    GetImpl()->attach(resultOf(measurement, getResultTypeName()), nullptr);
}

// Leaves the accessor without a result, so variant and size calls raise 20003 until the next
// attach. Returns null when nothing was attached.
DbGenericResultC* DbGenericResultAccessorC::releaseGenericResult() {
    return wrapperOf(GetImpl()->detach());
}

DbGenericResultC* DbGenericResultAccessorC::getGenericResult() const {
    return wrapperOf(GetImpl()->getAttached());
}

void DbGenericResultAccessorC::setVariant(const char* key, const DbVariantC& value) {
    attached(ACCESSOR_SOURCE)->setVariant(key, variantOf(value));
}
bool DbGenericResultAccessorC::getVariant(const char* key, DbVariantC& value) const {
    return attached(ACCESSOR_SOURCE)->getVariant(key, variantOf(value));
}
bool DbGenericResultAccessorC::getFirstVariant(char* key, DbVariantC& value) {
    return attached(ACCESSOR_SOURCE)->getFirstVariant(key, variantOf(value));
}
bool DbGenericResultAccessorC::getNextVariant(char* key, DbVariantC& value) {
    return attached(ACCESSOR_SOURCE)->getNextVariant(key, variantOf(value));
}
uint32_t DbGenericResultAccessorC::getSize() const {
    return attached(ACCESSOR_SOURCE)->getCurrentSize();
}
uint32_t DbGenericResultAccessorC::getMaxSize() const {
    return attached(ACCESSOR_SOURCE)->getMaxSize();
}
uint32_t DbGenericResultAccessorC::getEntrySize(const char* key, const DbVariantC& value) const {
    // The size does not depend on the attached result; the call only makes a detached accessor
    // raise like its neighbours.
    attached(ACCESSOR_SOURCE);
    return GenericResultC::getEntrySize(key, variantOf(value));
}

// ---------------------------------------------------------------------------------------

namespace {
// "_an<index>", the key of annotation index (index below 20).
void annotationKey(uint32_t index, char (&key)[GenericResultC::MAX_KEY_NAME_SIZE + 1]) {
    // Index 7 gives "_an7" and index 19 gives "_an19".
    std::snprintf(key, sizeof key, "_an%u", index);
}
}  // namespace

uint32_t DbTechnicalPointGenResultAccessorC::SetPointAnnotation(uint32_t index, const char16_t* text,
                                                                uint32_t value) {
    // Returns 3 for an index out of range, 4 for a text that is too long and 0 once stored. Both
    // checks come before the result is touched, so a refused call changes no annotation.
    if (index >= ANNOTATION_COUNT) return 3;
    uint32_t length = 0;
    // Counting stops one past the limit, which is enough to tell that a text is too long without
    // reading on to its end. A null text counts as length 0 and is stored as an empty annotation;
    // it does not remove the entry.
    if (text)
        while (length <= MAX_ANNOTATION_SIZE && text[length]) ++length;
    if (length > MAX_ANNOTATION_SIZE) return 4;
    // Null source: without a result this raises the bare form of 20003, unlike the reading calls.
    GenericResultC* r = attached(nullptr);
    VariantC annotation;
    annotation.setWString(text ? text : u"", static_cast<int32_t>(length));
    // The number travels in the variant's unit, so text and value share one entry and are replaced
    // together.
    annotation.setUnit(value);
    char key[GenericResultC::MAX_KEY_NAME_SIZE + 1];
    annotationKey(index, key);
    r->setVariantInternal(key, annotation);
    return 0;
}

uint32_t DbTechnicalPointGenResultAccessorC::GetPointAnnotation(uint32_t index, char16_t* buffer,
                                                                uint32_t* value) const {
    // Returns 3 for an index out of range, 2 for a missing buffer, 1 when no usable text is stored
    // and 0 on success. Buffer and value are written only on success.
    if (index >= ANNOTATION_COUNT) return 3;
    if (!buffer) return 2;
    const GenericResultC* r = attached(ACCESSOR_SOURCE);
    char key[GenericResultC::MAX_KEY_NAME_SIZE + 1];
    annotationKey(index, key);
    VariantC stored;
    if (!r->getVariant(key, stored)) return 1;
    // A stored block may hold another type or a longer text under the key: never copied.
    uint32_t length = 0;
    if (stored.getType() != VariantC::VT_WSTRING) return 1;
    const char16_t* text = stored.getWStringPtr(&length);
    if (length > MAX_ANNOTATION_SIZE) return 1;
    for (uint32_t i = 0; i < length; ++i) buffer[i] = text[i];
    // The terminator follows the text, so the caller's buffer must hold MAX_ANNOTATION_SIZE + 1
    // characters. The value pointer may be null.
    buffer[length] = 0;
    if (value) *value = stored.getUnit();
    return 0;
}

uint32_t DbTechnicalPointGenResultAccessorC::GetPointAnnotationCount(uint32_t* highest) const {
    GenericResultC* r = attached(ACCESSOR_SOURCE);
    // A private walk: the result's own cursor stays where its caller left it.
    GenericResultC copy(*r);
    char key[GenericResultC::MAX_KEY_NAME_SIZE + 1];
    VariantC v;
    // Keys "_an0", "_an4" and "_an7" give a count of 3 and a highest number of 7, so numbers may
    // have gaps. With no annotation both are 0; only the count tells that apart from a single
    // "_an0".
    uint32_t count = 0, top = 0;
    for (bool more = copy.getFirstVariant(key, v); more; more = copy.getNextVariant(key, v)) {
        unsigned number = 0;
        // Skips keys of other entries. Only the key is tested, not the variant's type, so an entry
        // counted here can still make GetPointAnnotation return 1.
        if (std::sscanf(key, "_an%u", &number) != 1) continue;
        if (key[3] < '0' || key[3] > '9') continue;  // "%u" would also take a sign or a space
        ++count;
        if (number > top) top = number;
    }
    if (highest) *highest = top;
    return count;
}

}  // namespace ODM
