// The tables of the code wrappers: code group, code descriptor, code instance, code attribute
// descriptor and instance, and free code. Object-layer names where they differ: the
// descriptor's short-cut text is its wide short cut and the short-cut code its number, its
// kind the mode; the instance's time its value; the attribute descriptor's extra value its
// fourth value. The object layer checks limits (20027 with its texts), references of another
// database (20015) and marks before it stores.
#pragma once

#include <cstdint>

#include "ODM_DbAccessorKinds.h"
#include "ODM_DbCodeInstanceSet.h"
#include "ODM_DbGenericResult.h"
#include "ODM_DbVariant.h"
#include "ODM_Codes.h"
#include "ODM_Results.h"
#include "SDI_DisplayAttributes.h"

// A variant value: a caller-owned copy out, a copy in.
#define ODM_API_ACC_VARIANT(T, W, O)                                                   \
    ::ODM::DbVariantC get##W() const {                                                  \
        return ::ODM::DbVariantC(new ::ODM::VariantC(this->GetImpl()->get##O()));       \
    }                                                                                   \
    void set##W(const ::ODM::DbVariantC& v) {                                           \
        const ::ODM::VariantC& value = *v.GetImpl();                                    \
        this->GetImpl()->set##O(value);                                                 \
    }

// A new transient object named by its first text (20027 as the setter).
#define ODM_DB_NAMED_CONSTRUCTOR(Stem) \
    explicit Db##Stem##C(const char16_t* text) : DbEntityT(new Stem##C(text)) {}

#define ODM_DB_CODE_GROUP_ACCESSORS(A) \
    A(WTEXT, , Name, Name)             \
    A(MASK8, uint32_t, Flags, Flags)
#define ODM_DB_CODE_GROUP_EXTRA ODM_DB_NAMED_CONSTRUCTOR(CodeGroup)

#define ODM_DB_CODE_DESCRIPTOR_ACCESSORS(A)                       \
    A(VAL, uint32_t, IntendedUseKind, IntendedUseKind)            \
    A(WTEXT, , CodeId, CodeId)                                    \
    A(WTEXT, , Description, Description)                          \
    A(REF, CodeGroup, CodeGroup, CodeGroup)                       \
    A(VAL, double, FirstValue, FirstValue)                        \
    A(VAL, double, SecondValue, SecondValue)                      \
    A(SDI, DisplayAttributesC, DisplayAttributes, DisplayAttributes) \
    A(MASK16, uint16_t, Flags, Flags)                             \
    A(VAL, uint32_t, Kind, Mode)

// The short cut in both forms, kept in step by the object layer; new code instances of the
// descriptor (transient when asked or when the descriptor is; 20039 for a closed database).
#define ODM_DB_CODE_DESCRIPTOR_EXTRA                                                  \
    ODM_DB_NAMED_CONSTRUCTOR(CodeDescriptor)                                          \
    int32_t getShortCutCode() const { return static_cast<int32_t>(GetImpl()->getShortCut()); } \
    void setShortCutCode(int32_t code) { GetImpl()->setShortCut(static_cast<uint32_t>(code)); } \
    const char16_t* getShortCut() const { return GetImpl()->getWcharShortCut(); }     \
    void setWcharShortCut(const char16_t* text) { GetImpl()->setWcharShortCut(text); } \
    DbCodeInstanceC* createCodeInstance(bool transient);                              \
    DbCodeAttributeDescriptorSetC* getAttributeDescriptorSet() const {                \
        return heldWrapperOf<DbCodeAttributeDescriptorSetC>(&GetImpl()->getCodeAttributeDescriptorSet()); \
    }

#define ODM_DB_CODE_INSTANCE_ACCESSORS(A)                  \
    A(REF, CodeDescriptor, CodeDescriptor, CodeDescriptor) \
    A(GET, , ParentKind, ParentKind)                       \
    A(MASK32, uint32_t, Flags, Flags)                      \
    A(VAL, double, Time, Value)

// The parent of any class by value; set from an abstract point (kind 1), a free code (2), a
// feature (3) or any reference with its kind: reference and kind change together.
#define ODM_DB_CODE_INSTANCE_EXTRA                                                        \
    DbRefAnyC getParent() const { return DbRefAnyC(new d_Ref_AnyC(GetImpl()->getParent())); } \
    void setParent(const DbAbstractPointRefC& p) { GetImpl()->setParent(p.requireImpl()); } \
    void setParent(const DbFreeCodeRefC& p) { GetImpl()->setParent(p.requireImpl()); }    \
    void setParent(const DbFeatureRefC& p) { GetImpl()->setParent(p.requireImpl()); }     \
    void setParent(const DbRefAnyC& p, uint32_t kind);                                    \
    DbCodeAttributeInstanceSetC* getAttributeInstanceSet() const {                        \
        return heldWrapperOf<DbCodeAttributeInstanceSetC>(&GetImpl()->getCodeAttributeInstanceSet()); \
    }

#define ODM_DB_CODE_ATTRIBUTE_DESCRIPTOR_ACCESSORS(A)      \
    A(WTEXT, , AttrDescrName, AttrDescrName)               \
    A(MASK32, uint32_t, Flags, Flags)                      \
    A(REF, CodeDescriptor, CodeDescriptor, CodeDescriptor) \
    A(GET, , ValueType, ValueType)                         \
    A(GET, , Unit, Unit)                                   \
    A(VARIANT, , RangeFrom, RangeFrom)                     \
    A(VARIANT, , RangeTo, RangeTo)                         \
    A(VARIANT, , Default, Default)                         \
    A(VARIANT, , ExtraValue, FourthValue)

// Choices: untyped ones are ignored, a 101st raises 20031. The value container is a new
// caller-owned bag (null for value type 0 or nothing to hold).
#define ODM_DB_CODE_ATTRIBUTE_DESCRIPTOR_EXTRA                                        \
    ODM_DB_NAMED_CONSTRUCTOR(CodeAttributeDescriptor)                                 \
    DbCodeAttributeInstanceC* createCodeAttributeInstance(bool transient);            \
    uint32_t checkValidity() const { return GetImpl()->checkValidity(); }             \
    void clearChoiceList() { GetImpl()->clearChoiceList(); }                          \
    void addChoice(const DbVariantC& v) {                                             \
        const VariantC& value = *v.GetImpl();                                         \
        GetImpl()->addChoiceListItem(value);                                          \
    }                                                                                 \
    bool getFirstChoice(DbVariantC& v) { return GetImpl()->getFirstChoiceListItem(*v.GetImpl()); } \
    bool getNextChoice(DbVariantC& v) { return GetImpl()->getNextChoiceListItem(*v.GetImpl()); }   \
    DbGenericResultC* peekValueContainer() const {                                    \
        GenericResultC* bag = GetImpl()->peekValueContainer();                        \
        return bag ? new DbGenericResultC(bag) : nullptr;                             \
    }

#define ODM_DB_CODE_ATTRIBUTE_INSTANCE_ACCESSORS(A)                                  \
    A(REF, CodeAttributeDescriptor, CodeAttributeDescriptor, CodeAttributeDescriptor) \
    A(REF, CodeInstance, CodeInstance, CodeInstance)                                 \
    A(VARIANT, , Value, Value)
#define ODM_DB_CODE_ATTRIBUTE_INSTANCE_EXTRA \
    uint32_t checkValue() const { return GetImpl()->checkValue(); }

// Free code: the application by value (20015 only for a persistent free code, from the object
// layer); the embedded code-instance set (kind 2) stays the free code's own on assignment.
#define ODM_DB_FREE_CODE_ACCESSORS(A) A(VAL, double, Time, Time)
#define ODM_DB_FREE_CODE_EXTRA                                                          \
    DbApplicationRefC getApplication() const {                                          \
        return DbApplicationRefC(new d_RefC<ApplicationC>(GetImpl()->getApplication())); \
    }                                                                                   \
    void setApplication(DbApplicationRefC application) {                                \
        FreeCodeC* object = GetImpl();                                                  \
        object->setApplication(application.requireImpl());                              \
    }                                                                                   \
    DbCodeInstanceSetC* getCodeInstanceSet() const {                                    \
        return heldWrapperOf<DbCodeInstanceSetC>(&GetImpl()->getCodeInstanceSet());    \
    }
