// The code list and the codes of a job: code groups (class id 35), code descriptors (36),
// code instances (37), code attribute descriptors (38) and code attribute instances (39),
// their child sets and filters.
//
// A descriptor keeps its short cut as a number and as a text, always in step. A code
// instance's parent and parent kind change together. An attribute descriptor's value type
// and unit are taken from every value, bound, default or choice that carries a type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Bss_Uti/BSS_UTI_FixedWString.h"
#include "ODM_Entity.h"
#include "ODM_GenericResult.h"
#include "ODM_ParentFilter.h"
#include "ODM_ResultSet.h"
#include "ODM_Variant_EXP.h"
#include "SDI_DisplayAttributes.h"

namespace ODM {

// Display attributes compare word by word.
bool attributeEqual(const DisplayAttributesC& a, const DisplayAttributesC& b);

// ---------------------------------------------------------------------------------------
// Short cuts

constexpr uint32_t NO_SHORT_CUT = 0x7FFFFFFF;
constexpr uint32_t MAX_ALPHA_SHORTCUT = 3;
constexpr uint32_t SHORT_CUT_TEXT_SIZE = 10;

// The narrow form of a short-cut text of at most 3 units: a unit of 255 or more becomes a
// space, any other keeps its low byte. The buffer holds 4 bytes.
void shortCutBytes(const char16_t* text, char out[MAX_ALPHA_SHORTCUT + 1]);
// The number of a narrow short-cut text: empty 0x7FFFFFFF; numeric (first byte not "0",
// every byte a digit) its decimal value; else byte0 + byte1 * 0x100 + byte2 * 0x10000 with
// bit 31 set.
uint32_t shortCutNumber(const char* bytes);
// The text of a short-cut number: 0x7FFFFFFF empty; bit 31 set the low bytes up to the first
// zero byte; else its decimal digits.
BSS::FixedWStringC<SHORT_CUT_TEXT_SIZE> shortCutText(uint32_t number);

// ---------------------------------------------------------------------------------------
// Code groups

#define ODM_CODE_GROUP_ATTRS(A)                                              \
    A(FLAGS, uint32_t, m_ulFlags, Flags, 0, NONE, "", "")                    \
    A(WTEXT, 32, m_wstrName, Name, {}, ATTR, "MAX_NAME_SIZE", "m_wstrName")

ODM_ENTITY_ATTRIBUTES(CodeGroupC, ODM_CODE_GROUP_ATTRS)

class CodeGroupC : public EntityC<CodeGroupC, CodeGroupCAttrsT> {
    ODM_ENTITY_FRAME(CodeGroupC)
    ODM_ENTITY_ACCESSORS(ODM_CODE_GROUP_ATTRS)

public:
    static constexpr uint32_t MAX_NAME_SIZE = 32;
    CodeGroupC() = default;
    explicit CodeGroupC(const char16_t* name);
    CodeGroupC(const ObjectIdC& id, const char16_t* name, uint32_t flags);
};

// ---------------------------------------------------------------------------------------
// Parent filters and child sets

class CodeAttributeDescriptorC;
class CodeAttributeInstanceC;

// The code instances of one parent: kind and primary key compare (not class or database).
class CodeInstParentFilterC : public TypedFilterC<CodeInstanceC, 901> {
public:
    CodeInstParentFilterC(const d_Ref_AnyC& parent = d_Ref_AnyC(), uint32_t kind = 0)
        : m_oParent(parent), m_ulParentKind(kind) {}
    void setParent(const d_RefC<AbstractPointC>& p) { set(p, 1); }
    void setParent(const d_RefC<FreeCodeC>& p) { set(p, 2); }
    void setParent(const d_RefC<FeatureC>& p) { set(p, 3); }
    void setParent(const d_Ref_AnyC& p, uint32_t kind) { set(p, kind); }
    d_Ref_AnyC getParent() const { return m_oParent; }
    uint32_t getParentKey() const { return m_oParent.getKey(); }
    uint32_t getParentKind() const { return m_ulParentKind; }

    using FilterC<CodeInstanceC>::meets_condition;
    bool meets_condition(const CodeInstanceC* instance) const override;
    // The same test on a stored instance's parent kind and key, as the instance loaded from
    // them reads (an unknown kind is no parent: kind 0, key 0).
    bool meetsStored(uint32_t kind, uint32_t key) const;
    AnyFilterC* clone() const override { return new CodeInstParentFilterC(*this); }

private:
    void set(const d_Ref_AnyC& p, uint32_t kind) {
        m_oParent = p;
        m_ulParentKind = kind;
    }
    d_Ref_AnyC m_oParent;
    uint32_t m_ulParentKind;
};

struct CodeInstParentMakerT {
    uint32_t m_ulParentKind = 0;
    CodeInstParentFilterC make(d_ObjectC* owner) const {
        return CodeInstParentFilterC(d_Ref_AnyC(owner), m_ulParentKind);
    }
};

// The code instances of an owner of any class (abstract points 1, free codes 2, features 3).
class CodeInstanceSetC : public ChildSetC<CodeInstanceC, CodeInstParentMakerT, 2, WRAP_CODE_INSTANCE_SET> {
public:
    CodeInstanceSetC(d_ObjectC* owner, uint32_t parentKind)
        : ChildSetC(owner, CodeInstParentMakerT{parentKind}) {}
    uint32_t getParentKind() const { return m_oMaker.m_ulParentKind; }
};

// ---------------------------------------------------------------------------------------
// Code descriptors

class CodeDescrIntendedUseFilterC;
class CodeDescrGroupFilterC;
class CodeAttributeDescriptorParentFilterC;
class CodeAttributeInstanceParentFilterC;

using CodeAttributeDescriptorSetC =
    ChildResultSetC<CodeAttributeDescriptorC, CodeDescriptorC, CodeAttributeDescriptorParentFilterC, 1,
                    WRAP_CODE_ATTRIBUTE_DESCRIPTOR_SET>;

#define ODM_CODE_DESCRIPTOR_ATTRS(A)                                                              \
    A(VAL, uint32_t, m_ulIntendedUseKind, IntendedUseKind, 0, NONE, "", "")                       \
    A(WTEXT, 16, m_wstrCodeId, CodeId, {}, ATTR, "MAX_CODE_ID_SIZE", "m_wstrCodeId")              \
    A(WTEXT, 32, m_wstrDescription, Description, {}, ATTR, "MAX_DESCRIPTION_SIZE",               \
      "m_wstrDescription")                                                                        \
    A(REF, CodeGroupC, m_oCodeGroup, CodeGroup, {}, NONE, "", "")                                 \
    A(RO, uint32_t, m_ulShortCut, ShortCut, NO_SHORT_CUT, NONE, "", "")                           \
    A(WTEXTRO, SHORT_CUT_TEXT_SIZE, m_wstrShortCut, WcharShortCut, {}, ATTR, "MAX_ALPHA_SHORTCUT", \
      "m_wstrShortCut")                                                                           \
    A(VAL, double, m_dFirstValue, FirstValue, 0.0, NONE, "", "")                                  \
    A(VAL, double, m_dSecondValue, SecondValue, 0.0, NONE, "", "")                                \
    A(VAL, DisplayAttributesC, m_oDisplayAttributes, DisplayAttributes, {}, NONE, "", "")         \
    A(FLAGS, uint16_t, m_usFlags, Flags, 0, NONE, "", "")

ODM_ENTITY_ATTRIBUTES(CodeDescriptorC, ODM_CODE_DESCRIPTOR_ATTRS)

class CodeDescriptorC : public EntityC<CodeDescriptorC, CodeDescriptorCAttrsT> {
    ODM_ENTITY_FRAME_BASE(CodeDescriptorC)
    ODM_ENTITY_ACCESSORS(ODM_CODE_DESCRIPTOR_ATTRS)

public:
    static constexpr uint32_t MAX_CODE_ID_SIZE = 16;
    static constexpr uint32_t MAX_DESCRIPTION_SIZE = 32;

    CodeDescriptorC() = default;
    explicit CodeDescriptorC(const char16_t* codeId);
    // Checks code id and description; the short-cut text is derived from the number.
    CodeDescriptorC(const ObjectIdC& id, uint32_t intendedUseKind, const char16_t* codeId,
                    const char16_t* description, const d_RefC<CodeGroupC>& codeGroup,
                    uint32_t shortCut, double firstValue, double secondValue,
                    const DisplayAttributesC& displayAttributes, uint16_t flags);
    // The attribute-descriptor set of a copy is the copy's own.
    CodeDescriptorC(const CodeDescriptorC& o) : FrameT(o) {}
    CodeDescriptorC(EntityCopyTagT t, const FrameT& o) : FrameT(t, o) {}
    CodeDescriptorC& operator=(const CodeDescriptorC& o) {
        FrameT::operator=(o);
        return *this;
    }

    // Marks, stores the number and rebuilds the text.
    void setShortCut(uint32_t number);
    // 20027 over 3 units; marks, stores the narrow form and rebuilds the number.
    void setWcharShortCut(const char16_t* text);
    // Bits 2 and 3 of the flags: 0x4 alone 1, 0x8 alone 2, else 0.
    uint32_t getMode() const;
    // Marks (whatever the value); 0 clears both bits, 1 and 2 set one of them; other values
    // change nothing. Only the low 16 bits are read.
    void setMode(uint32_t mode);

    CodeAttributeDescriptorSetC& getCodeAttributeDescriptorSet() { return m_oAttributeDescriptors; }
    // A new code instance of this code: a plain one when transient or without database,
    // 20039 when the database is closed, else a new persistent one in it. The caller owns it.
    CodeInstanceC* createCodeInstance(bool transient);

    void release() override;

private:
    CodeAttributeDescriptorSetC m_oAttributeDescriptors{this};
};

class CodeDescrIntendedUseFilterC : public TypedFilterC<CodeDescriptorC, 701> {
public:
    CodeDescrIntendedUseFilterC(uint32_t kinds = 0, uint8_t mode = 0) : m_ulKinds(kinds), m_ucMode(mode) {}
    uint32_t getIntendedUseKinds() const { return m_ulKinds; }
    void setIntendedUseKinds(uint32_t k) { m_ulKinds = k; }
    uint8_t getModeFlag() const { return m_ucMode; }
    void setModeFlag(uint8_t m) { m_ucMode = m; }
    using FilterC<CodeDescriptorC>::meets_condition;
    // Evaluated by the storage only.
    bool meets_condition(const CodeDescriptorC*) const override { return false; }
    AnyFilterC* clone() const override { return new CodeDescrIntendedUseFilterC(*this); }

private:
    uint32_t m_ulKinds;
    uint8_t m_ucMode;
};

class CodeDescrGroupFilterC : public TypedFilterC<CodeDescriptorC, 702> {
public:
    CodeDescrGroupFilterC() = default;
    CodeDescrGroupFilterC(const d_RefC<CodeGroupC>& group, uint8_t mode) : m_ucMode(mode) { m_oGroups.add(group); }
    CodeDescrGroupFilterC(const CodeDescrGroupFilterC&) = default;
    CodeDescrGroupFilterC& operator=(const CodeDescrGroupFilterC&) = default;
    void appendCodeGroup(const d_RefC<CodeGroupC>& group) { m_oGroups.add(group); }
    uint32_t getCodeGroupCount() const { return m_oGroups.size(); }
    d_RefC<CodeGroupC> getCodeGroup(uint32_t index) const { return m_oGroups.at(index); }  // 20031 past the count
    void clearCodeGroups() { m_oGroups.clear(); }
    uint8_t getModeFlag() const { return m_ucMode; }
    void setModeFlag(uint8_t m) { m_ucMode = m; }
    using FilterC<CodeDescriptorC>::meets_condition;
    // Evaluated by the storage only.
    bool meets_condition(const CodeDescriptorC*) const override { return false; }
    AnyFilterC* clone() const override { return new CodeDescrGroupFilterC(*this); }

private:
    RefListC<CodeGroupC, 36> m_oGroups;
    uint8_t m_ucMode = 0;
};

// ---------------------------------------------------------------------------------------
// Code instances

class CodeAttributeInstanceSetC
    : public ChildResultSetC<CodeAttributeInstanceC, CodeInstanceC, CodeAttributeInstanceParentFilterC, 1,
                             WRAP_CODE_ATTRIBUTE_INSTANCE_SET> {
public:
    using ChildSetC::ChildSetC;
    // Walks the iterator from its start to the first attribute instance of the descriptor
    // (the iterator stays on it: true) or to its end (false).
    static bool containsDescriptor(IteratorT& iterator, const d_RefC<CodeAttributeDescriptorC>& descriptor);
};

#define ODM_CODE_INSTANCE_ATTRS(A)                                                   \
    A(REF, CodeDescriptorC, m_oCodeDescriptor, CodeDescriptor, {}, NONE, "", "")     \
    A(REFANY, -, m_oParent, Parent, {}, NONE, "", "")                                \
    A(RO, uint32_t, m_ulParentKind, ParentKind, 0, NONE, "", "")                     \
    A(FLAGS, uint32_t, m_ulFlags, Flags, 0, NONE, "", "")                            \
    A(VAL, double, m_dValue, Value, 0.0, NONE, "", "")

ODM_ENTITY_ATTRIBUTES(CodeInstanceC, ODM_CODE_INSTANCE_ATTRS)

class CodeInstanceC : public EntityC<CodeInstanceC, CodeInstanceCAttrsT> {
    ODM_ENTITY_FRAME_BASE(CodeInstanceC)
    ODM_ENTITY_ACCESSORS(ODM_CODE_INSTANCE_ATTRS)

public:
    enum ParentKindT : uint32_t { PARENT_ABSTRACT_POINT = 1, PARENT_FREE_CODE = 2, PARENT_FEATURE = 3 };
    // The class of a parent kind's objects; 0 for a kind that names none.
    static constexpr uint32_t parentClassOf(uint32_t kind) {
        switch (kind) {
            case PARENT_ABSTRACT_POINT: return CID_ABSTRACT_POINT;
            case PARENT_FREE_CODE: return CID_FREE_CODE;
            case PARENT_FEATURE: return CID_FEATURE;
            default: return 0;
        }
    }

    CodeInstanceC() = default;
    CodeInstanceC(const ObjectIdC& id, const d_RefC<CodeDescriptorC>& descriptor,
                  const d_Ref_AnyC& parent, uint32_t parentKind, uint32_t flags, double value);
    CodeInstanceC(const CodeInstanceC& o) : FrameT(o) {}
    CodeInstanceC(EntityCopyTagT t, const FrameT& o) : FrameT(t, o) {}
    CodeInstanceC& operator=(const CodeInstanceC& o) {
        FrameT::operator=(o);
        return *this;
    }

    // Each: 20015 check, mark, store the reference, then the kind.
    void setParent(const d_RefC<AbstractPointC>& parent) { setParent(parent, PARENT_ABSTRACT_POINT); }
    void setParent(const d_RefC<FreeCodeC>& parent) { setParent(parent, PARENT_FREE_CODE); }
    void setParent(const d_RefC<FeatureC>& parent) { setParent(parent, PARENT_FEATURE); }
    void setParent(const d_Ref_AnyC& parent, uint32_t kind);

    CodeAttributeInstanceSetC& getCodeAttributeInstanceSet() { return m_oAttributeInstances; }

    void release() override;
    // The transaction's notices: a deleted parent is cleared; a re-keyed point parent
    // (kind 1) is replaced.
    void clearReferenceTo(const d_Ref_AnyC& ref) override;
    void replaceReference(const d_Ref_AnyC& oldRef, const d_Ref_AnyC& newRef) override;

private:
    CodeAttributeInstanceSetC m_oAttributeInstances{this};
};

// ---------------------------------------------------------------------------------------
// Code attribute descriptors

// The choice list of an attribute descriptor.
struct ChoiceListC {
    std::vector<VariantC> m_vecItems;
    void release() { m_vecItems.clear(); }
    bool operator==(const ChoiceListC& o) const { return m_vecItems == o.m_vecItems; }
};

#define ODM_CODE_ATTRIBUTE_DESCRIPTOR_ATTRS(A)                                                     \
    A(REF, CodeDescriptorC, m_oCodeDescriptor, CodeDescriptor, {}, NONE, "", "")                   \
    A(WTEXT, 32, m_wstrAttrDescrName, AttrDescrName, {}, ATTR, "MAX_ATTR_DESCR_NAME_SIZE",         \
      "m_wstrAttrDescrName")                                                                       \
    A(FLAGS, uint32_t, m_ulFlags, Flags, 0, NONE, "", "")                                          \
    A(RO, uint32_t, m_ulValueType, ValueType, 0, NONE, "", "")                                     \
    A(RO, uint32_t, m_ulUnit, Unit, 0, NONE, "", "")                                               \
    A(RO, VariantC, m_oRangeFrom, RangeFrom, {}, NONE, "", "")                                     \
    A(RO, VariantC, m_oRangeTo, RangeTo, {}, NONE, "", "")                                         \
    A(RO, VariantC, m_oDefault, Default, {}, NONE, "", "")                                         \
    A(RO, VariantC, m_oFourthValue, FourthValue, {}, NONE, "", "")                                 \
    A(HELD, ChoiceListC, m_oChoiceList, ChoiceList, {}, NONE, "", "")

ODM_ENTITY_ATTRIBUTES(CodeAttributeDescriptorC, ODM_CODE_ATTRIBUTE_DESCRIPTOR_ATTRS)

class CodeAttributeDescriptorC
    : public EntityC<CodeAttributeDescriptorC, CodeAttributeDescriptorCAttrsT> {
    ODM_ENTITY_FRAME_BASE(CodeAttributeDescriptorC)
    ODM_ENTITY_ACCESSORS(ODM_CODE_ATTRIBUTE_DESCRIPTOR_ATTRS)

public:
    static constexpr uint32_t MAX_ATTR_DESCR_NAME_SIZE = 32;
    static constexpr uint32_t MAX_NUMBER_OF_CHOICE_LIST_ITEMS = 100;
    enum FlagT : uint32_t { FLAG_CHOICE_LIST = 0x1, FLAG_RANGE = 0x2, FLAG_DEFAULT = 0x40, FLAG_FOURTH = 0x80 };

    CodeAttributeDescriptorC() = default;
    explicit CodeAttributeDescriptorC(const char16_t* name);
    // Takes the container over and deletes it on every path; the values it holds under
    // "_rf", "_rt", "_d", "_lu" and "_0", "_1", ... are read, then the descriptor must be
    // consistent (else 20025).
    CodeAttributeDescriptorC(const ObjectIdC& id, const char16_t* name, uint32_t flags,
                             GenericResultC* container, const d_RefC<CodeDescriptorC>& descriptor);
    // The copy's choice cursor stands at the list's end.
    CodeAttributeDescriptorC(const CodeAttributeDescriptorC& o) : FrameT(o) {}
    CodeAttributeDescriptorC(EntityCopyTagT t, const FrameT& o) : FrameT(t, o) {}
    CodeAttributeDescriptorC& operator=(const CodeAttributeDescriptorC& o) {
        FrameT::operator=(o);
        return *this;
    }

    // Mark first, then the type and unit of a typed variant, then the value.
    void setRangeFrom(const VariantC& v) { setValue(m_a.m_oRangeFrom, v); }
    void setRangeTo(const VariantC& v) { setValue(m_a.m_oRangeTo, v); }
    void setDefault(const VariantC& v) { setValue(m_a.m_oDefault, v); }
    void setFourthValue(const VariantC& v) { setValue(m_a.m_oFourthValue, v); }

    // Tag 0 changes nothing; a 101st item 20031.
    void addChoiceListItem(const VariantC& item);
    void clearChoiceList();
    bool getFirstChoiceListItem(VariantC& item);
    bool getNextChoiceListItem(VariantC& item);
    size_t getChoiceListSize() const { return m_a.m_oChoiceList.m_vecItems.size(); }

    // 0 consistent, else 1 (type), 2 (unit), 3 (empty choice list), 4 (bound missing),
    // 5 (default missing), 6 (fourth value missing): the first failing rule decides.
    uint32_t checkValidity() const;
    // A new container of the values (the caller owns it), or null for value type 0 or
    // nothing to store.
    GenericResultC* peekValueContainer() const;
    CodeAttributeInstanceC* createCodeAttributeInstance(bool transient);

    void release() override;

private:
    void setValue(VariantC& slot, const VariantC& v);
    void takeTypeOf(const VariantC& v);

    size_t m_uCursor = SIZE_MAX;  // SIZE_MAX: the list's end
};

// ---------------------------------------------------------------------------------------
// Code attribute instances

#define ODM_CODE_ATTRIBUTE_INSTANCE_ATTRS(A)                                                        \
    A(REF, CodeAttributeDescriptorC, m_oCodeAttributeDescriptor, CodeAttributeDescriptor, {}, NONE, \
      "", "")                                                                                       \
    A(REF, CodeInstanceC, m_oCodeInstance, CodeInstance, {}, NONE, "", "")                          \
    A(VAL, VariantC, m_oValue, Value, {}, NONE, "", "")

ODM_ENTITY_ATTRIBUTES(CodeAttributeInstanceC, ODM_CODE_ATTRIBUTE_INSTANCE_ATTRS)

class CodeAttributeInstanceC : public EntityC<CodeAttributeInstanceC, CodeAttributeInstanceCAttrsT> {
    ODM_ENTITY_FRAME(CodeAttributeInstanceC)
    ODM_ENTITY_ACCESSORS(ODM_CODE_ATTRIBUTE_INSTANCE_ATTRS)

public:
    CodeAttributeInstanceC() = default;
    CodeAttributeInstanceC(const ObjectIdC& id, const d_RefC<CodeAttributeDescriptorC>& descriptor,
                           const d_RefC<CodeInstanceC>& instance, const VariantC& value);

    // 0 fits or is not checked, 1 type, 2 unit, 3 out of range, 4 no or inconsistent
    // descriptor (resolving the descriptor needs an active transaction).
    uint32_t checkValue() const;

    void release() override;
};

// ---------------------------------------------------------------------------------------
// Attribute parent filters

class CodeAttributeDescriptorParentFilterC
    : public RefParentFilterC<CodeAttributeDescriptorC, CodeDescriptorC, 801,
                              &CodeAttributeDescriptorC::getCodeDescriptor> {
public:
    explicit CodeAttributeDescriptorParentFilterC(const d_RefC<CodeDescriptorC>& d = d_RefC<CodeDescriptorC>())
        : RefParentFilterC(d, "CodeAttributeDescriptorParentFilterC") {}
    d_RefC<CodeDescriptorC> getCodeDescriptor() const { return getParentRef(); }
    void setCodeDescriptor(const d_RefC<CodeDescriptorC>& d) { setParentRef(d); }
    AnyFilterC* clone() const override { return new CodeAttributeDescriptorParentFilterC(*this); }
};

class CodeAttributeInstanceParentFilterC
    : public RefParentFilterC<CodeAttributeInstanceC, CodeInstanceC, 1001,
                              &CodeAttributeInstanceC::getCodeInstance> {
public:
    explicit CodeAttributeInstanceParentFilterC(const d_RefC<CodeInstanceC>& i = d_RefC<CodeInstanceC>())
        : RefParentFilterC(i, "CodeAttributeInstanceParentFilterC") {}
    d_RefC<CodeInstanceC> getCodeInstance() const { return getParentRef(); }
    void setCodeInstance(const d_RefC<CodeInstanceC>& i) { setParentRef(i); }
    AnyFilterC* clone() const override { return new CodeAttributeInstanceParentFilterC(*this); }
};

}  // namespace ODM
