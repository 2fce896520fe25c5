// Job attachments (class 42) as KS7_JOBATTACHMENT records (type 55): the narrow file text
// (at most 240 bytes), the name, the value's low byte and the generic result as the
// variable-length member.
#include "ODM_KS7FieldCodec.h"
#include "ODM_KS7MapperFrame.h"
#include "ODM_KS7RecordCodec.h"

namespace ODM {

namespace {
using RowT = KS7MapperRowT<42>;
constexpr codec::TextNameT kName{RowT::SOURCE, "JobAttachmentC::m_wstrName"};
constexpr codec::TextNameT kFile{RowT::SOURCE, "JobAttachmentC::m_strText"};
constexpr codec::TextNameT kResult{RowT::SOURCE, "JobAttachmentC::m_oResult"};
constexpr uint32_t NAME_CHARACTERS = 16;
}  // namespace

void RowT::writeRecord(KS7StorageC&, JobAttachmentC& attachment, KS7_JOBATTACHMENT& record) {
    // Both texts fail without a text of their own, before the record is touched.
    char name[sizeof record.name] = {};
    codec::putWTextOr(name, attachment.getName(), NAME_CHARACTERS, SOURCE, [] { return std::string(); });
    const char* file = attachment.getText();
    if (file && strnlen(file, sizeof record.fileName) >= sizeof record.fileName)
        raiseError(20027, "", "", SOURCE, __LINE__);
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.key = attachment.peekOid().getKey();
    std::memcpy(record.name, name, sizeof name);
    codec::putNText(record.fileName, file);
    codec::putInt(record.kind, attachment.getFirstValue());
    attachment.prepareReferences();
    codec::putResult(record.dataBlockLength, record.dataBlock, attachment.peekGenericResult(), kResult);
}

void RowT::releaseWritten(KS7_JOBATTACHMENT& record) { codec::freeBlob(record.dataBlockLength, record.dataBlock); }

JobAttachmentC* RowT::readRecord(KS7StorageC& storage, const KS7_JOBATTACHMENT& record, const ObjectIdC& id) {
    const auto name = codec::getWText<NAME_CHARACTERS>(record.name, kName);
    const std::string file = codec::getNTextChecked(record.fileName, kFile);
    // The attachment takes the result over.
    return new JobAttachmentC(id, codec::getInt<uint32_t>(record.kind), name.c_str(), file.c_str(),
                              codec::getResult(storage, record.dataBlockLength, record.dataBlock));
}

ExtentImplI* RowT::createExtent(KS7StorageC&) { return nullptr; }

}  // namespace ODM
