// The code lists of the point and feature filter blocks, tested on the code instances of
// the record's owner.
#include "access/KS7_Filters.h"

#include "project/KS7_ProjectTables.h"

#include <iterator>

namespace {

KS7_PROJECT* Ctx() { return KS7_CurrentContext(); }
constexpr int32_t kCodeInstanceTable = 14;
constexpr uint8_t kCodeInstanceTag = 46;

bool InKeys(const uint32_t* keys, uint32_t count, uint32_t value) {
    for (uint32_t i = 0; i < count; ++i)
        if (keys[i] == value) return true;
    return false;
}

// The field of the code-instance format that builds key 2 (parent kind, parent key).
int32_t ParentKeyField() {
    static const int32_t field = [] {
        int32_t found = -1;
        for (int32_t i = 0; i < int32_t(std::size(KS7_FORMAT_CODEINSTANCE)); ++i)
            if (KS7_FORMAT_CODEINSTANCE[i].keyNo == 2 && KS7_FORMAT_CODEINSTANCE[i].keyType != 'N') found = i;
        return found;
    }();
    return field;
}

// The group of a code descriptor, 0 when it cannot be read. The code-descriptor buffer and
// its table's current record are put back.
uint32_t GroupOfDescriptor(uint32_t descriptor) {
    const KS7_ACCESSTYPE* a = KS7_AccessType(15);
    KS7_TABLE* t = KS7_TableOfTypeHandle(15);
    if (!a || !t) return 0;
    auto* buf = static_cast<KS7_CODEDESCRIPTOR_BUFFER*>(a->buffer(Ctx()));
    const KS7_CODEDESCRIPTOR_BUFFER saved = *buf;
    const int32_t current = t->curRecord;
    const uint32_t group = KS7_FindByKey(15, &descriptor) == 0 ? buf->rec.groupKey : 0;
    *buf = saved;
    t->curRecord = current;
    return group;
}

}  // namespace

uint16_t KS7_WalkCodeLists(uint8_t parentKind, uint32_t parentKey, uint32_t groupCount, const uint32_t* groupKeys,
                           uint32_t descriptorCount, const uint32_t* descriptorKeys) {
    // A descriptor list decides alone; the group list counts only without one.
    const bool byDescriptor = descriptorCount && descriptorKeys;
    const bool byGroup = !byDescriptor && groupCount && groupKeys;
    if (!byDescriptor && !byGroup) return 0;
    // Code instances or descriptors the walk cannot read are damage (3334), never "no code":
    // the owner would silently drop out of the selection.
    const KS7_DamageWatchT damage;
    KS7_PROJECT* c = Ctx();
    // No code-instance table: no owner has a code. One that does not open is damage.
    if (const uint16_t open = KS7_OpenTable(kCodeInstanceTable))
        return open == KS7_RC_INVALID ? open : uint16_t(KS7_RC_RECORD_NOT_FOUND);
    KS7_TABLE* t = &c->tables[kCodeInstanceTable];
    KS7_FIELD* list = KS7_FieldList(49);
    const int32_t keyField = ParentKeyField();
    if (!list || keyField < 0) return KS7_RC_RECORD_NOT_FOUND;
    const KS7_CODEINSTANCE saved = c->codeInstanceRow;
    const int32_t current = t->curRecord;
    c->codeInstanceRow.parentKind = parentKind;
    c->codeInstanceRow.parentKey = parentKey;
    uint8_t kv[256] = {};
    bool pass = false;
    if (KS7_KeyFromRecord(t, list, keyField, kv) == 0) {
        // The owner's instances lie together along key 2; the walk ends at the first entry
        // of another owner.
        for (int32_t s = KS7_TblFind(t, 2, kv, 'N', 1); s == 0 && !pass; s = KS7_TblStep(t, 2, 1)) {
            if (KS7_KeyCompare(t, 2, t->keyTypes[2], t->keyBuf, kv) != 0) break;
            if (KS7_TblRefreshCurrent(t) != 0 || t->recKind != kCodeInstanceTag || KS7_TblReadCurrent(t, list) != 0)
                continue;
            const uint32_t descriptor = c->codeInstanceRow.field3;
            pass = byDescriptor ? InKeys(descriptorKeys, descriptorCount, descriptor)
                                : InKeys(groupKeys, groupCount, GroupOfDescriptor(descriptor));
        }
    }
    c->codeInstanceRow = saved;
    t->curRecord = current;
    return pass ? 0 : damage.miss(uint16_t(KS7_RC_RECORD_NOT_FOUND));
}
