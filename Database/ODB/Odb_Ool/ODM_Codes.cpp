/*
 * Converts short cuts between number and text, keeps the parents of code instances and applies the
 * value rules of attribute descriptors. Descriptors act as templates: their create methods make an
 * instance, by default in the descriptor's own database, and point it back at the descriptor. An
 * attribute descriptor learns type and unit from the values given to it and can be written to a
 * keyed container and rebuilt from one. Its checkValidity judges the result, and an attribute
 * instance's checkValue asks for that verdict before it compares. The constructors that load a
 * stored object take the stored id as their last step.
 */
#include "ODM_Codes.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "ODM_Database.h"
#include "ODM_ErrorSources.h"
#include "ODM_Transaction.h"

namespace ODM {

// A field takes part in the comparison only when it is named here, so a field added to the display
// attributes needs a term of its own.
bool attributeEqual(const DisplayAttributesC& a, const DisplayAttributesC& b) {
    return a.m_ulLineColor == b.m_ulLineColor && a.m_usAttribute1 == b.m_usAttribute1 &&
           a.m_usAttribute2 == b.m_usAttribute2 && a.m_usAttribute3 == b.m_usAttribute3 &&
           a.m_usLineWidth == b.m_usLineWidth && a.m_usLineStyle == b.m_usLineStyle &&
           a.m_usFillPattern == b.m_usFillPattern && a.m_ulFillColor == b.m_ulFillColor;
}

namespace {

// The open database of an object's id for creating a child in it: null without a database
// handle, 20039 when the database is closed or gone.
d_DatabaseC* databaseForNewChild(const d_ObjectC& object) {
    // The handle's key is the address of the database held as a number, so it is turned into a
    // pointer only after the state and the zero test have passed.
    DbHandleC* h = object.peekOid().peekDbHandle();
    if (!h) return nullptr;
    if (h->getState() != DbHandleC::STATE_OPEN || h->getKey() == 0) ODM_RAISE_AT(entitySource(object.getClassId()), 20039, "");
    return reinterpret_cast<d_DatabaseC*>(h->getKey());
}


}  // namespace

// ---------------------------------------------------------------------------------------
// Short cuts

void shortCutBytes(const char16_t* text, char out[MAX_ALPHA_SHORTCUT + 1]) {
    // Stays 0 for a null text, which then gives four zero bytes, the form shortCutNumber reads as
    // no short cut.
    uint32_t n = 0;
    if (text)
        for (; n < MAX_ALPHA_SHORTCUT && text[n]; ++n)
            out[n] = text[n] >= 255 ? ' ' : static_cast<char>(text[n] & 0xFF);
    // Runs up to and including the last index, so the buffer is terminated even after three full
    // units.
    for (uint32_t i = n; i <= MAX_ALPHA_SHORTCUT; ++i) out[i] = 0;
}

uint32_t shortCutNumber(const char* bytes) {
    if (!bytes || !bytes[0]) return NO_SHORT_CUT;
    uint32_t n = 0;
    // A leading zero rules out the numeric form because a number could not give it back: "012"
    // becomes 0x80323130, which shortCutText turns into "012" again, where 12 would read "12".
    bool numeric = bytes[0] != '0';
    while (n < MAX_ALPHA_SHORTCUT && bytes[n]) {
        // The signed cast makes bytes from 0x80 up negative, so they fail the digit test on every
        // platform, whether plain char is signed or not.
        const int8_t c = static_cast<int8_t>(bytes[n]);
        if (c < '0' || c > '9') numeric = false;
        ++n;
    }
    // With at most three digits the result is 999 or less, so it can reach neither bit 31, the
    // mark of the alphanumeric form, nor NO_SHORT_CUT.
    if (numeric) return static_cast<uint32_t>(std::strtol(bytes, nullptr, 10));
    uint32_t value = 0;
    // Packs the first byte lowest: "A1" gives 0x41 + 0x3100 = 0x3141, and with bit 31 0x80003141.
    // The unsigned cast keeps a byte from 0x80 up from spreading its sign into the higher bytes.
    for (uint32_t i = 0; i < n; ++i) value += static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << (8 * i);
    return value | 0x80000000u;
}

// The inverse of shortCutNumber. With bit 31 clear the largest number has ten digits, which is
// just what SHORT_CUT_TEXT_SIZE holds; the zeroed array has one more unit for the terminator.
BSS::FixedWStringC<SHORT_CUT_TEXT_SIZE> shortCutText(uint32_t number) {
    char16_t units[SHORT_CUT_TEXT_SIZE + 1] = {};
    if (number == NO_SHORT_CUT) return BSS::FixedWStringC<SHORT_CUT_TEXT_SIZE>();
    if (number & 0x80000000u) {
        for (uint32_t i = 0; i < MAX_ALPHA_SHORTCUT; ++i) {
            // Reads the bytes back lowest first, so 0x80003141 gives 0x41, 0x31 and then a zero
            // byte that ends the text "A1". Bits 24 to 30 do not show in the text.
            const uint8_t b = static_cast<uint8_t>(number >> (8 * i));
            if (!b) break;
            units[i] = b;
        }
    } else {
        char digits[SHORT_CUT_TEXT_SIZE + 2];
        std::snprintf(digits, sizeof digits, "%lu", static_cast<unsigned long>(number));
        for (uint32_t i = 0; i < SHORT_CUT_TEXT_SIZE && digits[i]; ++i) units[i] = static_cast<char16_t>(digits[i]);
    }
    return BSS::FixedWStringC<SHORT_CUT_TEXT_SIZE>(units);
}

// ---------------------------------------------------------------------------------------
// Code groups

CodeGroupC::CodeGroupC(const char16_t* name) { initName(name, "CodeGroupC"); }

// The name is checked before the stored id is taken, so a refused name does not leave a half-built
// object that carries the id of a stored group.
CodeGroupC::CodeGroupC(const ObjectIdC& id, const char16_t* name, uint32_t flags) {
    initName(name, "CodeGroupC");
    takeFlags(flags);
    takeStoredId(id);
}

// ---------------------------------------------------------------------------------------
// Code descriptors

CodeDescriptorC::CodeDescriptorC(const char16_t* codeId) { initCodeId(codeId, "CodeDescriptorC"); }

CodeDescriptorC::CodeDescriptorC(const ObjectIdC& id, uint32_t intendedUseKind,
                                 const char16_t* codeId, const char16_t* description,
                                 const d_RefC<CodeGroupC>& codeGroup, uint32_t shortCut,
                                 double firstValue, double secondValue,
                                 const DisplayAttributesC& displayAttributes, uint16_t flags) {
    initCodeId(codeId, "CodeDescriptorC");
    initDescription(description, "CodeDescriptorC");
    takeIntendedUseKind(intendedUseKind);
    takeCodeGroup(codeGroup);
    takeShortCut(shortCut);
    // The caller passes only the number; deriving the text here keeps the pair in step from the
    // start.
    m_a.m_wstrShortCut = shortCutText(shortCut);
    takeFirstValue(firstValue);
    takeSecondValue(secondValue);
    takeDisplayAttributes(displayAttributes);
    takeFlags(flags);
    takeStoredId(id);
}

// Marking comes first because it can refuse the change; number and text then both keep their old
// values.
void CodeDescriptorC::setShortCut(uint32_t number) {
    mark_modified();
    m_a.m_ulShortCut = number;
    m_a.m_wstrShortCut = shortCutText(number);
}

void CodeDescriptorC::setWcharShortCut(const char16_t* text) {
    if (boundedLength(text, MAX_ALPHA_SHORTCUT) > MAX_ALPHA_SHORTCUT)
        raiseLimit(firstLine("setWcharShortCut"), LimitStyleT::ATTR, "m_wstrShortCut", "MAX_ALPHA_SHORTCUT",
                   errorSourceName(), __LINE__);
    mark_modified();
    // Text and number are both built from these narrowed bytes and not from the caller's text, so
    // a unit replaced by a space is a space in both: "A" followed by a unit of 0x20AC gives "A "
    // and 0x80002041.
    char bytes[MAX_ALPHA_SHORTCUT + 1];
    shortCutBytes(text, bytes);
    m_a.m_wstrShortCut = BSS::FixedWStringC<SHORT_CUT_TEXT_SIZE>(bytes);
    m_a.m_ulShortCut = shortCutNumber(bytes);
}

uint32_t CodeDescriptorC::getMode() const {
    const uint16_t bits = m_a.m_usFlags & 0xC;
    return bits == 0x4 ? 1 : bits == 0x8 ? 2 : 0;
}

// Each known mode replaces the two mode bits and keeps the others: flags 0x9 with mode 1 become
// 0xD and then 0x5. So this method never sets both bits, a pattern getMode reads as 0.
void CodeDescriptorC::setMode(uint32_t mode) {
    mark_modified();
    switch (static_cast<uint16_t>(mode)) {
        case 0: m_a.m_usFlags = static_cast<uint16_t>(m_a.m_usFlags & ~0xC); break;
        case 1: m_a.m_usFlags = static_cast<uint16_t>((m_a.m_usFlags | 0x4) & ~0x8); break;
        case 2: m_a.m_usFlags = static_cast<uint16_t>((m_a.m_usFlags | 0x8) & ~0x4); break;
        default: break;
    }
}

CodeInstanceC* CodeDescriptorC::createCodeInstance(bool transient) {
    // A transient instance skips the database lookup, so it can be made even when the descriptor's
    // database is closed.
    d_DatabaseC* db = transient ? nullptr : databaseForNewChild(*this);
    CodeInstanceC* instance = db ? new (db) CodeInstanceC() : new CodeInstanceC();
    try {
        instance->setCodeDescriptor(d_RefC<CodeDescriptorC>(this));
    } catch (...) {
        // The caller has not received the instance yet, so it has to be freed here when the
        // descriptor cannot be set.
        delete instance;
        throw;
    }
    return instance;
}

void CodeDescriptorC::release() {
    FrameT::release();
    // The child set is a member of this class and not in the attribute list, so it is dropped in a
    // step of its own.
    dropSetWrapper(m_oAttributeDescriptors);
}


// ---------------------------------------------------------------------------------------
// Code instances

bool CodeInstParentFilterC::meets_condition(const CodeInstanceC* instance) const {
    if (!instance) ODM_RAISE_FROM(CODE_INSTANCE_FILTER, 20003, "CodeInstParentFilterC::meets_condition(const CodeInstanceC*)\n");
    // The kind has to match as well as the key, since parents of different classes can share a
    // key: a point with key 7 and a feature with key 7 differ only in kind, 1 against 3.
    return instance->getParentKind() == m_ulParentKind &&
           instance->attributes().m_oParent.getKey() == m_oParent.getKey();
}

bool CodeInstParentFilterC::meetsStored(uint32_t kind, uint32_t key) const {
    // For a filter of kind 3 and key 7, a stored pair (3, 7) matches. A stored pair (9, 7) reads
    // as (0, 0) and matches only a filter that itself has kind 0 and key 0.
    const bool known = CodeInstanceC::parentClassOf(kind) != 0;
    return (known ? kind : 0) == m_ulParentKind && (known ? key : 0) == m_oParent.getKey();
}

// Uses the caller's iterator and resets it first, so its earlier position is lost.
bool CodeAttributeInstanceSetC::containsDescriptor(IteratorT& iterator,
                                                   const d_RefC<CodeAttributeDescriptorC>& descriptor) {
    iterator.reset();
    for (; iterator.not_done(); iterator.advance()) {
        d_RefC<CodeAttributeInstanceC> element = iterator.get_element();
        const CodeAttributeInstanceC* instance = element.ptr();
        // Compares object ids, which needs the attribute instance to be resolved but not its
        // descriptor; an element that resolves to null is passed over.
        if (instance && instance->attributes().m_oCodeAttributeDescriptor.peekOid() == descriptor.peekOid())
            return true;
    }
    return false;
}

CodeInstanceC::CodeInstanceC(const ObjectIdC& id, const d_RefC<CodeDescriptorC>& descriptor,
                             const d_Ref_AnyC& parent, uint32_t parentKind, uint32_t flags,
                             double value) {
    takeCodeDescriptor(descriptor);
    takeParent(parent);
    takeParentKind(parentKind);
    takeFlags(flags);
    takeValue(value);
    takeStoredId(id);
}

// Both steps that can raise come before the first assignment, so a refused call never leaves a new
// parent with the old kind.
void CodeInstanceC::setParent(const d_Ref_AnyC& parent, uint32_t kind) {
    checkSameDatabase(*this, parent);
    mark_modified();
    m_a.m_oParent = parent;
    m_a.m_ulParentKind = kind;
}

void CodeInstanceC::release() {
    FrameT::release();
    dropSetWrapper(m_oAttributeInstances);
}

// Clears the reference and leaves the parent kind as it was.
void CodeInstanceC::clearReferenceTo(const d_Ref_AnyC& ref) {
    if (!m_a.m_oParent.is_null() && m_a.m_oParent.peekOid() == ref.peekOid()) m_a.m_oParent.clear();
}

void CodeInstanceC::replaceReference(const d_Ref_AnyC& oldRef, const d_Ref_AnyC& newRef) {
    // Only point parents follow a new key; with kind 2 or 3 the reference stays even when the ids
    // match. The kind needs no update because it is 1 before and after.
    if (m_a.m_ulParentKind == PARENT_ABSTRACT_POINT && !m_a.m_oParent.is_null() &&
        m_a.m_oParent.peekOid() == oldRef.peekOid())
        m_a.m_oParent = newRef;
}

// ---------------------------------------------------------------------------------------
// Code attribute descriptors

namespace {
// The constructor reads and peekValueContainer writes under these same keys. The two must agree,
// because the constructor skips a key it does not find and would leave that value empty without an
// error.
constexpr const char* KEY_RANGE_FROM = "_rf";
constexpr const char* KEY_RANGE_TO = "_rt";
constexpr const char* KEY_DEFAULT = "_d";
constexpr const char* KEY_FOURTH = "_lu";
std::string choiceKey(size_t i) {
    std::string key = "_";
    key += std::to_string(i);
    return key;
}
}  // namespace

CodeAttributeDescriptorC::CodeAttributeDescriptorC(const char16_t* name) {
    initAttrDescrName(name, "CodeAttributeDescriptorC");
}

CodeAttributeDescriptorC::CodeAttributeDescriptorC(const ObjectIdC& id, const char16_t* name,
                                                   uint32_t flags, GenericResultC* container,
                                                   const d_RefC<CodeDescriptorC>& descriptor) {
    std::unique_ptr<GenericResultC> owned(container);  // deleted on every path
    // Detaches the container from its former observer before this constructor reads and deletes
    // it.
    if (owned) owned->setObserver(nullptr);
    initAttrDescrName(name, "CodeAttributeDescriptorC");
    takeFlags(flags);
    takeCodeDescriptor(descriptor);
    if (owned) {
        // Slots and keys are paired by index, here and in peekValueContainer, so both arrays must
        // keep the same order.
        VariantC* slots[] = {&m_a.m_oRangeFrom, &m_a.m_oRangeTo, &m_a.m_oDefault, &m_a.m_oFourthValue};
        const char* keys[] = {KEY_RANGE_FROM, KEY_RANGE_TO, KEY_DEFAULT, KEY_FOURTH};
        for (size_t i = 0; i < 4; ++i) {
            VariantC v;
            if (!owned->getVariant(keys[i], v)) continue;
            *slots[i] = v;
            // The last typed value read decides the descriptor's type. If the values disagree, the
            // validity check below fails and the constructor raises 20025.
            takeTypeOf(v);
        }
        VariantC item;
        // Stops at the first missing number, so the keys must run without a gap: with "_0", "_1"
        // and "_3" present, two items are read.
        for (size_t i = 0; owned->getVariant(choiceKey(i).c_str(), item); ++i) {
            m_a.m_oChoiceList.m_vecItems.push_back(item);
            takeTypeOf(item);
        }
    }
    owned.reset();
    if (checkValidity() != 0) ODM_RAISE_FROM(CODE_ATTRIBUTE_DESCRIPTOR, 20025, "");
    // Last: a constructor that fails with the stored id would leave a destructor that records
    // the stored descriptor as deleted.
    takeStoredId(id);
}

// An untyped variant changes nothing, and a typed one without a unit keeps the unit known so far.
// Type and unit are not reset here, so they outlast the value they came from.
void CodeAttributeDescriptorC::takeTypeOf(const VariantC& v) {
    if (v.getType() == 0) return;
    m_a.m_ulValueType = v.getType();
    if (v.getUnit() != 0) m_a.m_ulUnit = v.getUnit();
}

// Values already held are neither converted nor compared when the type changes; checkValidity
// reports the mismatch. An untyped variant empties the slot.
void CodeAttributeDescriptorC::setValue(VariantC& slot, const VariantC& v) {
    // Marking first: a refused change (20047) leaves type, unit and value as they were.
    mark_modified();
    takeTypeOf(v);
    slot = v;
}

void CodeAttributeDescriptorC::addChoiceListItem(const VariantC& item) {
    if (item.getType() == 0) return;
    // Tested before marking, so a refused item leaves the descriptor unmarked. With 99 items one
    // more fits; with 100 the call raises.
    if (m_a.m_oChoiceList.m_vecItems.size() >= MAX_NUMBER_OF_CHOICE_LIST_ITEMS) ODM_RAISE_FROM(CODE_ATTRIBUTE_DESCRIPTOR, 20031, "");
    mark_modified();
    takeTypeOf(item);
    m_a.m_oChoiceList.m_vecItems.push_back(item);
}

void CodeAttributeDescriptorC::clearChoiceList() {
    mark_modified();
    m_a.m_oChoiceList.m_vecItems.clear();
    // Puts the cursor at the end, so getNextChoiceListItem returns false until
    // getFirstChoiceListItem starts a new walk.
    m_uCursor = SIZE_MAX;
}

bool CodeAttributeDescriptorC::getFirstChoiceListItem(VariantC& item) {
    const auto& items = m_a.m_oChoiceList.m_vecItems;
    if (items.empty()) {
        m_uCursor = SIZE_MAX;
        return false;
    }
    m_uCursor = 0;
    item = items[0];
    return true;
}

bool CodeAttributeDescriptorC::getNextChoiceListItem(VariantC& item) {
    const auto& items = m_a.m_oChoiceList.m_vecItems;
    // The end mark has to be caught before the increment below, which would wrap SIZE_MAX to 0 and
    // start the list again. The size test covers a list that became shorter during a walk. When
    // the result is false, the caller's item is unchanged.
    if (m_uCursor == SIZE_MAX || m_uCursor >= items.size()) {
        m_uCursor = SIZE_MAX;
        return false;
    }
    if (++m_uCursor >= items.size()) {
        m_uCursor = SIZE_MAX;
        return false;
    }
    item = items[m_uCursor];
    return true;
}

uint32_t CodeAttributeDescriptorC::checkValidity() const {
    // The flag rules come first and hold even for a descriptor without a value type: what a flag
    // announces must be present.
    const uint32_t flags = m_a.m_ulFlags;
    if ((flags & FLAG_CHOICE_LIST) && m_a.m_oChoiceList.m_vecItems.empty()) return 3;
    if (flags & FLAG_RANGE) {
        if (m_a.m_oRangeFrom.getType() == 0 || m_a.m_oRangeTo.getType() == 0) return 4;
        // Compared ahead of the types, so bounds that differ in both type and unit give 2 and not
        // 1.
        if (m_a.m_oRangeFrom.getUnit() != m_a.m_oRangeTo.getUnit()) return 2;
    }
    if ((flags & FLAG_DEFAULT) && m_a.m_oDefault.getType() == 0) return 5;
    if ((flags & FLAG_FOURTH) && m_a.m_oFourthValue.getType() == 0) return 6;
    // No typed value has been taken yet, so there is nothing to compare the values with.
    if (m_a.m_ulValueType == 0) return 0;
    auto fits = [this](const VariantC& v) -> uint32_t {
        if (v.getType() != m_a.m_ulValueType) return 1;
        if (v.getUnit() != m_a.m_ulUnit) return 2;
        return 0;
    };
    // Values count whether or not their flag is set: a default of another type fails even without
    // FLAG_DEFAULT.
    for (const VariantC* v : {&m_a.m_oRangeFrom, &m_a.m_oRangeTo, &m_a.m_oDefault, &m_a.m_oFourthValue})
        if (v->getType() != 0)
            if (uint32_t r = fits(*v)) return r;
    for (const VariantC& item : m_a.m_oChoiceList.m_vecItems)
        if (uint32_t r = fits(item)) return r;
    return 0;
}

GenericResultC* CodeAttributeDescriptorC::peekValueContainer() const {
    if (m_a.m_ulValueType == 0) return nullptr;
    std::unique_ptr<GenericResultC> container;
    // Creates the container at the first value that needs it, so a descriptor that holds none
    // returns null. The unique pointer frees it if a later step raises.
    auto need = [&container] {
        if (!container) container.reset(new GenericResultC("CodeAttributeDescriptorC", GenericResultC::DEFAULT_MAX_SIZE));
        return container.get();
    };
    const VariantC* values[] = {&m_a.m_oRangeFrom, &m_a.m_oRangeTo, &m_a.m_oDefault, &m_a.m_oFourthValue};
    const char* keys[] = {KEY_RANGE_FROM, KEY_RANGE_TO, KEY_DEFAULT, KEY_FOURTH};
    for (size_t i = 0; i < 4; ++i)
        if (values[i]->getType() != 0) need()->setVariantInternal(keys[i], *values[i]);
    const auto& items = m_a.m_oChoiceList.m_vecItems;
    if (items.size() > MAX_NUMBER_OF_CHOICE_LIST_ITEMS)
        ODM_RAISE_FROM(CODE_ATTRIBUTE_DESCRIPTOR, 20031, "CodeAttributeDescriptorC::peekValueContainer()\n"
                         "The ChoiceList has max size 'MAX_NUMBER_OF_CHOICE_LIST_ITEMS'\n");
    // A descriptor may hold choices and none of the four single values; without this call the loop
    // below would write through a null container.
    if (!items.empty()) need();
    for (size_t i = 0; i < items.size(); ++i) container->setVariantInternal(choiceKey(i).c_str(), items[i]);
    return container.release();
}

CodeAttributeInstanceC* CodeAttributeDescriptorC::createCodeAttributeInstance(bool transient) {
    d_DatabaseC* db = transient ? nullptr : databaseForNewChild(*this);
    CodeAttributeInstanceC* instance = db ? new (db) CodeAttributeInstanceC() : new CodeAttributeInstanceC();
    try {
        // Only a flagged default is handed on; otherwise the new instance starts with an empty
        // value, which checkValue accepts.
        if (m_a.m_ulFlags & FLAG_DEFAULT) instance->setValue(m_a.m_oDefault);
        instance->setCodeAttributeDescriptor(d_RefC<CodeAttributeDescriptorC>(this));
    } catch (...) {
        delete instance;
        throw;
    }
    return instance;
}

void CodeAttributeDescriptorC::release() {
    FrameT::release();
    // Type, unit and flags are not reset here, and the choice list has a release of its own.
    m_a.m_oRangeFrom = VariantC();
    m_a.m_oRangeTo = VariantC();
    m_a.m_oDefault = VariantC();
    m_a.m_oFourthValue = VariantC();
    m_uCursor = SIZE_MAX;
}

// ---------------------------------------------------------------------------------------
// Code attribute instances

CodeAttributeInstanceC::CodeAttributeInstanceC(const ObjectIdC& id,
                                               const d_RefC<CodeAttributeDescriptorC>& descriptor,
                                               const d_RefC<CodeInstanceC>& instance,
                                               const VariantC& value) {
    takeCodeAttributeDescriptor(descriptor);
    takeCodeInstance(instance);
    takeValue(value);
    takeStoredId(id);
}

uint32_t CodeAttributeInstanceC::checkValue() const {
    const VariantC& v = m_a.m_oValue;
    // An empty value passes before the descriptor is looked at, so it fits even where no
    // descriptor is set.
    if (v.getType() == 0) return 0;
    const CodeAttributeDescriptorC* d = m_a.m_oCodeAttributeDescriptor.ptr();
    if (!d || d->checkValidity() != 0) return 4;
    if (v.getType() != d->getValueType()) return 1;
    if (v.getUnit() != d->getUnit()) return 2;
    const uint32_t flags = d->getFlags();
    // A choice list takes precedence over a range: with both flags set the bounds are not applied.
    // Whether the value is one of the choices is not tested here.
    if (!(flags & CodeAttributeDescriptorC::FLAG_RANGE) || (flags & CodeAttributeDescriptorC::FLAG_CHOICE_LIST)) return 0;
    switch (v.getType()) {
        // For these types the bounds are not applied, and a matching type and unit is enough.
        case VariantC::VT_WSTRING:
        case VariantC::VT_STRING:
        case VariantC::VT_TECHPOINT_REF:
        case VariantC::VT_VECTOR_REF:
            return 0;
        default:
            break;
    }
    const VariantC from = d->getRangeFrom(), to = d->getRangeTo();
    // Both bounds belong to the range: from 1 to 5, the values 1 and 5 give 0 and 6 gives 3. The
    // checks above ensure that value and bounds share type and unit before they are compared.
    return from.isLessOrEqual(v) && v.isLessOrEqual(to) ? 0 : 3;
}

void CodeAttributeInstanceC::release() {
    FrameT::release();
    m_a.m_oValue = VariantC();
}

}  // namespace ODM
