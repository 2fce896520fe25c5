// The code list and the codes of a job: code groups (class 35, record type 14), code
// descriptors (36, 15), code instances (37, 49), code attribute descriptors (38, 17) and
// code attribute instances (39, 50). The record layer's names hide the order of a few
// descriptor fields: its useKind is the short-cut code, its codeKind the intended-use byte.
#include <memory>
#include <string>

#include "ODM_KS7DisplayAttributes.h"
#include "ODM_KS7FieldCodec.h"
#include "ODM_KS7MapperFrame.h"
#include "ODM_KS7RecordCodec.h"

namespace ODM {

namespace {
using GroupRowT = KS7MapperRowT<35>;
using DescriptorRowT = KS7MapperRowT<36>;
using InstanceRowT = KS7MapperRowT<37>;
using AttributeRowT = KS7MapperRowT<38>;
using AttributeInstanceRowT = KS7MapperRowT<39>;

// Each pairs a mapper's source with a field's name and goes to the codec along with the text.
// kCodeId and kDescription serve reading only, as the descriptor's writer passes SOURCE and an
// empty message instead.
constexpr codec::TextNameT kGroupName{GroupRowT::SOURCE, "CodeGroupC::m_wstrName"};
constexpr codec::TextNameT kCodeId{DescriptorRowT::SOURCE, "CodeDescriptorC::m_wstrCodeId"};
constexpr codec::TextNameT kDescription{DescriptorRowT::SOURCE, "CodeDescriptorC::m_wstrDescription"};
constexpr codec::TextNameT kAttributeName{AttributeRowT::SOURCE, "CodeAttributeDescriptorC::m_wstrAttrDescrName"};
constexpr codec::TextNameT kValueContainer{AttributeRowT::SOURCE, "CodeAttributeDescriptorC::m_oValueContainer"};
constexpr codec::TextNameT kValue{AttributeInstanceRowT::SOURCE, "CodeAttributeInstanceC::m_oValue"};

// A descriptor's empty description is stored as the one character U+FFFF.
constexpr char16_t kNoDescription[] = {0xFFFF, 0};
}  // namespace

// ---------------------------------------------------------------------------------------
// Code groups

void GroupRowT::writeRecord(KS7StorageC&, CodeGroupC& group, KS7_CODEGROUP& record) {
    // The name is converted into a local buffer first, so that a conversion that raises leaves the
    // record as it was. The buffer has the size of the record's field, which the copy below relies
    // on.
    char name[sizeof record.name] = {};
    codec::putWText(name, group.getName(), CodeGroupC::MAX_NAME_SIZE, kGroupName);
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.key = group.peekOid().getKey();
    std::memcpy(record.name, name, sizeof name);
    codec::putInt(record.byte1, group.getFlags());
}

// The id is taken from the caller; the record's own key is not looked at. The new object is handed
// out as a plain pointer, for the caller to own.
CodeGroupC* GroupRowT::readRecord(KS7StorageC&, const KS7_CODEGROUP& record, const ObjectIdC& id) {
    const auto name = codec::getWText<CodeGroupC::MAX_NAME_SIZE>(record.name, kGroupName);
    return new CodeGroupC(id, name.c_str(), codec::getInt<uint32_t>(record.byte1));
}

// None of the five classes mapped here makes an extent of its own: each createExtent returns null,
// and its caller has to be ready for that.
ExtentImplI* GroupRowT::createExtent(KS7StorageC&) { return nullptr; }

// ---------------------------------------------------------------------------------------
// Code descriptors

void DescriptorRowT::writeRecord(KS7StorageC&, CodeDescriptorC& descriptor, KS7_CODEDESCRIPTOR& record) {
    // Both texts fail without a text of their own.
    const auto noText = [] { return std::string(); };
    // Both texts are converted before the record is zeroed, so an error in either leaves the
    // record untouched.
    char codeId[sizeof record.name] = {};
    codec::putWTextOr(codeId, descriptor.getCodeId(), CodeDescriptorC::MAX_CODE_ID_SIZE, SOURCE, noText);
    const char16_t* text = descriptor.getDescription();
    char description[sizeof record.text5] = {};
    // A null description and an empty one are stored alike, so a null comes back from readRecord
    // as an empty text.
    codec::putWTextOr(description, (text && *text) ? text : kNoDescription, CodeDescriptorC::MAX_DESCRIPTION_SIZE,
                      SOURCE, noText);
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.key = descriptor.peekOid().getKey();
    // Has to run before putRef: a code group created in the same transaction gives its key to the
    // reference here, and putRef then stores that key.
    descriptor.prepareReferences();
    codec::putRef(record.groupKey, descriptor.getCodeGroup());
    record.useKind = descriptor.getShortCut();
    record.value3 = descriptor.getFirstValue();
    record.value4 = descriptor.getSecondValue();
    codec::putInt(record.codeKind, descriptor.getIntendedUseKind());
    record.word16 = descriptor.getFlags();
    std::memcpy(record.name, codeId, sizeof codeId);
    std::memcpy(record.text5, description, sizeof description);
    // Fills field8 to field15 by way of the 20-byte block; it must follow the zeroing, which would
    // wipe them.
    writeDisplayFields(descriptor.getDisplayAttributes(), record);
}

CodeDescriptorC* DescriptorRowT::readRecord(KS7StorageC& storage, const KS7_CODEDESCRIPTOR& record,
                                            const ObjectIdC& id) {
    const auto codeId = codec::getWText<CodeDescriptorC::MAX_CODE_ID_SIZE>(record.name, kCodeId);
    auto description = codec::getWText<CodeDescriptorC::MAX_DESCRIPTION_SIZE>(record.text5, kDescription);
    // Undoes the writer's substitution. The whole text is compared, so a longer description that
    // merely starts with U+FFFF is kept, while one made of that single character reads as empty.
    if (description == BSS::FixedWStringC<CodeDescriptorC::MAX_DESCRIPTION_SIZE>(kNoDescription))
        description = BSS::FixedWStringC<CodeDescriptorC::MAX_DESCRIPTION_SIZE>();
    // The constructor's order is not the record's: codeKind goes first, as the intended use, and
    // useKind follows the group, as the short cut. Check both against writeRecord when changing
    // either, since exchanged integers may well compile unnoticed.
    return new CodeDescriptorC(id, codec::getInt<uint32_t>(record.codeKind), codeId.c_str(), description.c_str(),
                               codec::getRef<CodeGroupC>(storage, record.groupKey), record.useKind, record.value3,
                               record.value4, readDisplayFields(record), record.word16);
}

ExtentImplI* DescriptorRowT::createExtent(KS7StorageC&) { return nullptr; }

// ---------------------------------------------------------------------------------------
// Code instances

void InstanceRowT::writeRecord(KS7StorageC&, CodeInstanceC& instance, KS7_CODEINSTANCE& record) {
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.key = instance.peekOid().getKey();
    instance.prepareReferences();
    codec::putRef(record.field3, instance.getCodeDescriptor());
    // The key alone does not tell the parent's class, so key and kind belong together: readRecord
    // derives the class from the kind and needs both to build the parent's id.
    codec::putRef(record.parentKey, instance.getParent());
    codec::putInt(record.parentKind, instance.getParentKind());
    codec::putInt(record.byte1, instance.getFlags());
    record.value4 = instance.getValue();
}

// A point parent whose key the store changed when its technical point moved takes the new
// key, in the record and in the instance (which is then marked modified).
void InstanceRowT::beforeStore(KS7StorageC& storage, CodeInstanceC& instance, KS7_CODEINSTANCE& record) {
    // Works on a record that writeRecord has already filled, since it goes by the stored kind and
    // key. Parents of another kind keep their keys.
    if (record.parentKind != CodeInstanceC::PARENT_ABSTRACT_POINT) return;
    const auto& changed = storage.getChangedAbstractPointKeys();
    // The map leads from old key to new key: with an entry 12 to 40, a record with parent key 12
    // gets 40. It is looked up once, so a new key that is itself listed as an old one is not
    // followed further.
    const auto it = changed.find(record.parentKey);
    if (it == changed.end()) return;
    record.parentKey = it->second;
    // The instance is changed along with the record; otherwise the object in memory would go on
    // naming the point by its old key. The 1 is the class id that goes into the new parent id.
    instance.setParent(d_Ref_AnyC(codec::objectIdOf(storage, 1, it->second)), CodeInstanceC::PARENT_ABSTRACT_POINT);
}

CodeInstanceC* InstanceRowT::readRecord(KS7StorageC& storage, const KS7_CODEINSTANCE& record, const ObjectIdC& id) {
    // A class of 0 marks a kind that has no parent class; both the kind and the reference below
    // depend on it.
    const uint32_t parentClass = CodeInstanceC::parentClassOf(record.parentKind);
    // An unknown stored kind reads as no parent.
    const uint32_t kind = parentClass ? record.parentKind : 0;
    // A known kind with key 0 keeps its kind but gets an empty reference; a kind without a class
    // loses both.
    const d_Ref_AnyC parent = (parentClass && record.parentKey)
                                  ? d_Ref_AnyC(codec::objectIdOf(storage, parentClass, record.parentKey))
                                  : d_Ref_AnyC();
    return new CodeInstanceC(id, codec::getRef<CodeDescriptorC>(storage, record.field3), parent, kind,
                             codec::getInt<uint32_t>(record.byte1), record.value4);
}

ExtentImplI* InstanceRowT::createExtent(KS7StorageC&) { return nullptr; }

// ---------------------------------------------------------------------------------------
// Code attribute descriptors

void AttributeRowT::writeRecord(KS7StorageC&, CodeAttributeDescriptorC& descriptor,
                                KS7_CODEATTRIBUTEDESCRIPTOR& record) {
    // The name conversion and the consistency check both come before the record is touched, so a
    // descriptor refused by either leaves no half-written record and no data block to free.
    char name[sizeof record.name] = {};
    codec::putWText(name, descriptor.getAttrDescrName(), CodeAttributeDescriptorC::MAX_ATTR_DESCR_NAME_SIZE,
                    kAttributeName);
    // A code of 40000 and above makes the raiser's error a constraint error.
    if (const uint32_t result = descriptor.checkValidity())
        raiseError(40008,
                   "Consistency check of 'CodeAttributeDescriptorC' object failed with result " +
                       std::to_string(static_cast<int32_t>(result)) + " \n",
                   "", SOURCE, __LINE__);
    descriptor.prepareReferences();
    // Also clears the length and pointer of the data block. Zeroing a record whose block has not
    // been released would lose the pointer, so releaseWritten has to come before a record is
    // filled again.
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.key = descriptor.peekOid().getKey();
    std::memcpy(record.name, name, sizeof name);
    codec::putInt(record.flags, descriptor.getFlags());
    codec::putRef(record.descriptorKey, descriptor.getCodeDescriptor());
    // A new container per call (20031 over 100 choices), the caller's to destroy.
    const std::unique_ptr<GenericResultC> container(descriptor.peekValueContainer());
    // The block written here stays with the record until releaseWritten frees it, whereas the
    // container is destroyed when this method ends, also by an error.
    codec::putResult(record.dataBlockLength, record.dataBlock, container.get(), kValueContainer);
}

// The counterpart of putResult in writeRecord, to be called once the written record is no longer
// needed.
void AttributeRowT::releaseWritten(KS7_CODEATTRIBUTEDESCRIPTOR& record) {
    codec::freeBlob(record.dataBlockLength, record.dataBlock);
}

CodeAttributeDescriptorC* AttributeRowT::readRecord(KS7StorageC& storage, const KS7_CODEATTRIBUTEDESCRIPTOR& record,
                                                    const ObjectIdC& id) {
    // The fixed-size string is a local that outlives the constructor call, so the pointer from
    // c_str() stays valid throughout it.
    const auto name = codec::getWText<CodeAttributeDescriptorC::MAX_ATTR_DESCR_NAME_SIZE>(record.name, kAttributeName);
    // The descriptor takes the container over.
    return new CodeAttributeDescriptorC(id, name.c_str(), codec::getInt<uint32_t>(record.flags),
                                        codec::getResult(storage, record.dataBlockLength, record.dataBlock),
                                        codec::getRef<CodeDescriptorC>(storage, record.descriptorKey));
}

ExtentImplI* AttributeRowT::createExtent(KS7StorageC&) { return nullptr; }

// ---------------------------------------------------------------------------------------
// Code attribute instances

void AttributeInstanceRowT::writeRecord(KS7StorageC&, CodeAttributeInstanceC& instance,
                                        KS7_CODEATTRIBUTEINSTANCE& record) {
    // Covers both references stored below, the code instance and the attribute descriptor, and so
    // has to come before either putRef.
    instance.prepareReferences();
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.key = instance.peekOid().getKey();
    // field0 holds the code instance and field1 the attribute descriptor. The constructor in
    // readRecord takes them the other way round, so the two must not be matched by position.
    codec::putRef(record.field0, instance.getCodeInstance());
    codec::putRef(record.field1, instance.getCodeAttributeDescriptor());
    // Like the attribute descriptor's container, the value goes into a data block that the record
    // holds until releaseWritten.
    codec::putVariant(record.dataBlockLength, record.dataBlock, instance.getValue(), kValue);
}

void AttributeInstanceRowT::releaseWritten(KS7_CODEATTRIBUTEINSTANCE& record) {
    codec::freeBlob(record.dataBlockLength, record.dataBlock);
}

CodeAttributeInstanceC* AttributeInstanceRowT::readRecord(KS7StorageC& storage,
                                                          const KS7_CODEATTRIBUTEINSTANCE& record,
                                                          const ObjectIdC& id) {
    // A reference value is given the storage's handle, so that it resolves.
    const VariantC value = codec::getVariant(storage, record.dataBlockLength, record.dataBlock);
    return new CodeAttributeInstanceC(id, codec::getRef<CodeAttributeDescriptorC>(storage, record.field1),
                                      codec::getRef<CodeInstanceC>(storage, record.field0), value);
}

ExtentImplI* AttributeInstanceRowT::createExtent(KS7StorageC&) { return nullptr; }

}  // namespace ODM
