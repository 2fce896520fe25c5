// Point results (class 5) as KS7_POINTRESULT records (type 41): the application and
// technical-point keys, kind, order, value, the narrow role name and the property bag in
// the record's variable-length member.
#include <memory>

#include "ODM_KS7FieldCodec.h"
#include "ODM_KS7MapperFrame.h"
#include "ODM_KS7RecordCodec.h"

namespace ODM {

namespace {
using RowT = KS7MapperRowT<5>;
// Names the source and the attribute that putResult passes on when the serialised bag does not fit
// the record's length field.
constexpr codec::TextNameT kResult{RowT::SOURCE, "PointResultC::m_oResult"};
constexpr size_t kRoleBytes = PointResultC::MAX_ROLE_ID_SIZE;
// One byte more than the longest role, so a role of full length still leaves room for its
// terminator.
static_assert(sizeof(KS7_POINTRESULT::roleName) == kRoleBytes + 1);
}  // namespace

void RowT::writeRecord(KS7StorageC&, PointResultC& result, KS7_POINTRESULT& record) {
    const char* role = result.getRoleName();
    // The scan stops after kRoleBytes + 1 bytes, enough to tell a role that is too long. It runs
    // before the record is cleared, so a refused role leaves the record as it was.
    if (strnlen(role, kRoleBytes + 1) > kRoleBytes) {
        raiseError(20027, "PointResultC::m_strRoleName: String length must be less than " +
                              std::to_string(kRoleBytes + 1) + " \n", "", SOURCE, __LINE__);
    }
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.key = result.peekOid().getKey();
    record.kind = result.getStatus();
    codec::putNText(record.roleName, role);
    // Must come before the two putRef calls, which take the references as they stand then.
    result.prepareReferences();
    codec::putRef(record.pointKey, result.getTechnicalPoint());
    codec::putRef(record.applicationKey, result.getApplication());
    record.time = result.getTime();
    codec::putInt(record.status, result.getFlags());
    // Last, because it allocates the member's buffer: no later step here can fail and strand it.
    // releaseWritten frees it.
    codec::putResult(record.resultsLength, record.results, result.peekGenericResult(), kResult);
}

void RowT::releaseWritten(KS7_POINTRESULT& record) { codec::freeBlob(record.resultsLength, record.results); }

PointResultC* RowT::readRecord(KS7StorageC& storage, const KS7_POINTRESULT& record, const ObjectIdC& id) {
    // Held by a unique_ptr so that the role check below can raise without losing the bag; the
    // constructor call takes it over. An empty member gives a null bag.
    std::unique_ptr<GenericResultC> bag(codec::getResult(storage, record.resultsLength, record.results));
    // Only a field without any terminator gets past kRoleBytes, and it is refused before it is
    // read as a string.
    if (strnlen(record.roleName, sizeof record.roleName) > kRoleBytes) {
        raiseError(20027, "String attribute 'm_strRoleName' has max size 'PointResultC::MAX_ROLE_ID_SIZE'\n", "",
                   SOURCE, __LINE__);
    }
    const std::string role = codec::getNText(record.roleName);
    const auto point = codec::getRef<TechnicalPointC>(storage, record.pointKey);
    const auto application = codec::getRef<ApplicationC>(storage, record.applicationKey);
    return new PointResultC(id, role.c_str(), record.kind, bag.release(), codec::getInt<uint32_t>(record.status),
                            point, application, record.time);
}

ExtentImplI* RowT::createExtent(KS7StorageC&) { return nullptr; }

}  // namespace ODM
