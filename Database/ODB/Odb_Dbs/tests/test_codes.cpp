// The code mappings (classes 35-39): one commit through the object layer writes a code
// group, descriptors, an attribute descriptor, code instances and attribute instances with
// every attribute non-default, read back in a fresh process; golden bytes of the value
// BLOBs; the attribute descriptor's checks; stored records that are outside input.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ODM_Database.h"
#include "ODM_KS7FieldCodec.h"
#include "ODM_KS7MapperFrame.h"
#include "ODM_Transaction.h"
#include "dbs_fixture.h"

using namespace ODM;

namespace {

// Each of these characters takes three bytes in UTF-8, so 32 of them fill 96 bytes and 16 fill 48.
// The round-trip test counts exactly these lengths in the stored description and code id.
const std::u16string kGroupName(32, u'\u0800');
const std::u16string kCodeId(16, u'\u0801');
const std::u16string kDescription(32, u'\uFFFE');
const std::u16string kAttributeName(32, u'\u0802');
// Compares equal to 0.0 with ==, so a lost sign shows up only in a comparison of the bits.
const double kNegativeZero = -0.0;
// The next double above 59000.5: it differs from that value in the last bit alone, so a value
// rounded on its way through the store would no longer match.
const double kTime = std::nextafter(59000.5, 1e9);

// Both processes build this same value, the writer to store it and the child to compare with what
// it read, so nothing about it has to be passed between them. A change here changes both sides
// together.
DisplayAttributesC display() {
    DisplayAttributesC a;
    a.setLineColor(0xFF102030);
    a.setAttribute1(0xFFFF);
    a.setAttribute2(0x8001);
    a.setAttribute3(3);
    a.setLineWidth(4);
    a.setLineStyle(2);
    a.setFillPattern(16);
    a.setFillColor(0x00ABCDEF);
    return a;
}
// Compares representations instead of values: -0.0 and 0.0 are equal under == but differ in the
// sign bit, which memcmp sees.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Keys, in this order: group, descriptors 1-3, attribute descriptor, free code, technical
// point, code instances 1 (point parent) and 2 (free-code parent), attribute instances
// 1 (reference), 2 (narrow text) and 3 (no value).
enum : size_t { GROUP, DESC1, DESC2, DESC3, ATTR, FREE, POINT, INST1, INST2, AI1, AI2, AI3, KEYS };

// The reading half of the round trip. The writing test starts it in a new process, so that what it
// finds comes from the job files and not from objects or caches of the writer. The folder and the
// keys arrive through the environment; in an ordinary run they are absent and the test skips.
TEST(CodesChild, ReadThroughTheObjectLayer) {
    const char* dir = std::getenv("DBS_CHILD_FOLDER");
    const std::vector<uint32_t> k = dbs_test::childKeys();
    // The count must match before anything below indexes k by the enum, since a shorter list would
    // be read past its end.
    if (!dir || k.size() != KEYS) GTEST_SKIP() << "helper of the fresh-process read";
    dbs_test::ChildChecks expect;
    {
        dbs_test::ObjectLayerDatabase db(dir, "Codes");
        d_TransactionC t;
        t.begin();
        d_RefC<CodeGroupC> group(d_Ref_AnyC(db.id(35, k[GROUP])));
        // The writer set 0x1A5; the group keeps the low eight bits of it, 0xA5.
        expect(group.ptr() && group.ptr()->getName() == kGroupName && group.ptr()->getFlags() == 0xA5, "group");

        d_RefC<CodeDescriptorC> d1(d_Ref_AnyC(db.id(36, k[DESC1])));
        const CodeDescriptorC* d = d1.ptr();
        expect(d && d->getCodeId() == kCodeId && d->getDescription() == kDescription, "descriptor texts");
        expect(d && d->getCodeGroup().peekOid().getKey() == k[GROUP], "descriptor group");
        // The writer set the number 12, and the text form reads back as its decimal digits.
        expect(d && d->getShortCut() == 12 && std::u16string(d->getWcharShortCut()) == u"12", "short cut 12");
        expect(d && std::isnan(d->getFirstValue()) && sameBits(d->getSecondValue(), kNegativeZero), "values");
        // The use kind was set to 258, which is 0x102; one byte of it is kept, 2. The flags keep
        // sixteen bits, so 0xBEEF comes back whole.
        expect(d && d->getIntendedUseKind() == 2 && d->getFlags() == 0xBEEF, "use and flags");
        expect(d && attributeEqual(d->getDisplayAttributes(), display()), "display");
        d_RefC<CodeDescriptorC> d2(d_Ref_AnyC(db.id(36, k[DESC2])));
        // A short cut set as text reads as a number with one character per byte, the first in the
        // lowest: 'A' 0x41, 'B' 0x42, 'C' 0x43, and 0x80 in the top byte, together 0x80434241. No
        // group and no description were set, so both must come back empty.
        expect(d2.ptr() && std::u16string(d2.ptr()->getWcharShortCut()) == u"ABC" &&
                   d2.ptr()->getShortCut() == 0x80434241u && std::u16string(d2.ptr()->getDescription()).empty() &&
                   d2.ptr()->getCodeGroup().peekOid().isNull(),
               "descriptor 2");
        // The writer gave this descriptor no short cut at all, which must stay distinct from a
        // number: NO_SHORT_CUT with an empty text.
        d_RefC<CodeDescriptorC> d3(d_Ref_AnyC(db.id(36, k[DESC3])));
        expect(d3.ptr() && d3.ptr()->getShortCut() == NO_SHORT_CUT &&
                   std::u16string(d3.ptr()->getWcharShortCut()).empty(),
               "descriptor 3");

        d_RefC<CodeAttributeDescriptorC> ad(d_Ref_AnyC(db.id(38, k[ATTR])));
        CodeAttributeDescriptorC* a = ad.ptr();
        expect(a && a->getAttrDescrName() == kAttributeName && a->getFlags() == 0x8042, "attribute name, flags");
        expect(a && a->getCodeDescriptor().peekOid().getKey() == k[DESC1], "attribute descriptor");
        expect(a && a->getValueType() == VariantC::VT_DOUBLE && a->getUnit() == 3, "attribute type");
        expect(a && a->getRangeFrom() == VariantC(VariantC::VT_DOUBLE, -1.5, 3) &&
                   a->getRangeTo() == VariantC(VariantC::VT_DOUBLE, 99.25, 3) &&
                   a->getDefault() == VariantC(VariantC::VT_DOUBLE, 7.0, 3),
               "attribute values");
        expect(a && a->getChoiceListSize() == 3, "choices");

        d_RefC<CodeInstanceC> i1(d_Ref_AnyC(db.id(37, k[INST1])));
        const CodeInstanceC* c1 = i1.ptr();
        // The writer passed the abstract point as parent, yet the key compared is that of the
        // technical point. This holds because the two share one key; the class id 1 tells that the
        // reference names the abstract point.
        expect(c1 && c1->getParentKind() == 1 && c1->getParent().peekOid().getKey() == k[POINT] &&
                   c1->getParent().peekOid().getClassId() == 1,
               "instance 1 parent");
        // Of the flags 0x1FF the low eight bits remain, 0xFF. The value is compared by its bits,
        // so that a loss in the last place counts as a failure.
        expect(c1 && c1->getFlags() == 0xFF && sameBits(c1->getValue(), kTime) &&
                   c1->getCodeDescriptor().peekOid().getKey() == k[DESC1],
               "instance 1");
        d_RefC<CodeInstanceC> i2(d_Ref_AnyC(db.id(37, k[INST2])));
        expect(i2.ptr() && i2.ptr()->getParentKind() == 2 && i2.ptr()->getParent().peekOid().getKey() == k[FREE] &&
                   i2.ptr()->getParent().peekOid().getClassId() == 40,
               "instance 2");

        d_RefC<CodeAttributeInstanceC> v1(d_Ref_AnyC(db.id(39, k[AI1])));
        expect(v1.ptr() && v1.ptr()->getCodeInstance().peekOid().getKey() == k[INST1] &&
                   v1.ptr()->getCodeAttributeDescriptor().peekOid().getKey() == k[ATTR],
               "attribute instance references");
        if (v1.ptr()) {
            // The reference value resolves to the technical point in this process's database.
            d_RefC<TechnicalPointC> point;
            v1.ptr()->getValue().getReference(point);
            expect(point.peekOid().getKey() == k[POINT] && point.ptr() && point.ptr()->getTime() == 12.5,
                   "reference value");
        }
        d_RefC<CodeAttributeInstanceC> v2(d_Ref_AnyC(db.id(39, k[AI2])));
        // The value is text although its attribute descriptor is of type double: the variant
        // carries its own type, and neither the write nor the read converts it.
        expect(v2.ptr() && v2.ptr()->getValue() == VariantC(VariantC::VT_STRING, "AB", 2) &&
                   v2.ptr()->getCodeInstance().peekOid().getKey() == k[INST2],
               "text value");
        d_RefC<CodeAttributeInstanceC> v3(d_Ref_AnyC(db.id(39, k[AI3])));
        // An empty variant is stored without bytes and must come back as type 0, not as a zero of
        // some type.
        expect(v3.ptr() && v3.ptr()->getValue().getType() == 0, "no value");
        t.abort();
    }
    // Stands after the block, so the transaction and the database have ended before the collected
    // results are reported.
    expect.finish();
}

// Set-up creates the job but leaves it closed. The round trip first works through an object-layer
// database of its own and opens the job here once that has ended; the other tests open it as their
// first step.
class CodesTest : public dbs_test::StorageFixture {
protected:
    void SetUp() override {
        StorageFixture::SetUp();
        dbs_test::createJob(*storage, "Codes");
    }
    void openHere() { dbs_test::openJob(*storage, "Codes", 2); }
    // The caller owns the object that Find returns, hence the unique_ptr. The cast is unchecked: T
    // has to be the class that belongs to classId, for example CodeAttributeDescriptorC with 38.
    template <class T>
    std::unique_ptr<T> find(uint32_t classId, uint32_t key) {
        return std::unique_ptr<T>(static_cast<T*>(storage->createClassMapper(classId)->Find(idOf(classId, key))));
    }
    // A group, a descriptor under it and an attribute descriptor under that, written with
    // the mappers: keys of the descriptor and the attribute descriptor.
    std::pair<uint32_t, uint32_t> writeCodeList() {
        storage->beginTransaction(0);
        // The key is reserved before the object is built, because the next object's reference to
        // it needs an id that already has its key.
        auto reserve = [&](uint32_t classId) {
            ClassMapperI* m = storage->createClassMapper(classId);
            m->reservePrimaryKeys(1);
            return m->getReservedObjectId();
        };
        // Group, descriptor and attribute descriptor are added in this order since each refers to
        // the one before it. The objects are locals and end with this function, so callers get
        // their keys instead of pointers.
        CodeGroupC g(reserve(35), u"G", 0);
        storage->createClassMapper(35)->Add(&g);
        CodeDescriptorC d(reserve(36), 0, u"D", u"", d_RefC<CodeGroupC>(&g), NO_SHORT_CUT, 0, 0, {}, 0);
        storage->createClassMapper(36)->Add(&d);
        CodeAttributeDescriptorC a(reserve(38), u"A", 0, nullptr, d_RefC<CodeDescriptorC>(&d));
        storage->createClassMapper(38)->Add(&a);
        storage->commitTransaction();
        return {d.peekOid().getKey(), a.peekOid().getKey()};
    }
};

TEST_F(CodesTest, EveryClassRoundTripsThroughTheObjectLayer) {
    std::vector<uint32_t> keys(KEYS);
    {
        dbs_test::ObjectLayerDatabase db(folder.path().c_str(), "Codes", 2);
        d_DatabaseC* base = db.database();
        d_TransactionC t;
        t.begin();
        auto* ap = new (base) AbstractPointC(u"P1");
        auto* tp = new (base) TechnicalPointC();
        tp->setAbstractPoint(d_RefC<AbstractPointC>(ap));
        tp->setTime(12.5);
        auto* group = new (base) CodeGroupC(kGroupName.c_str());
        // Bit 8 is set on purpose beyond the stored width; the child expects 0xA5.
        group->setFlags(0x1A5, 0);
        auto* d1 = new (base) CodeDescriptorC(kCodeId.c_str());
        d1->setDescription(kDescription.c_str());
        d1->setCodeGroup(d_RefC<CodeGroupC>(group));
        d1->setShortCut(12);
        d1->setFirstValue(std::nan(""));
        d1->setSecondValue(kNegativeZero);
        // 258 is 256 + 2, so the stored byte is 2, as both the raw record and the child check.
        d1->setIntendedUseKind(258);
        d1->setFlags(0xBEEF, 0);
        d1->setDisplayAttributes(display());
        auto* d2 = new (base) CodeDescriptorC(u"B");
        d2->setWcharShortCut(u"ABC");
        d2->setIntendedUseKind(1);
        auto* d3 = new (base) CodeDescriptorC(u"C");
        d3->setIntendedUseKind(3);
        auto* a = new (base) CodeAttributeDescriptorC(kAttributeName.c_str());
        // Bits above 15 are not stored; range (2) and default (64) are given.
        a->setFlags(0x18042, 0);
        a->setRangeFrom(VariantC(VariantC::VT_DOUBLE, -1.5, 3));
        a->setRangeTo(VariantC(VariantC::VT_DOUBLE, 99.25, 3));
        a->setDefault(VariantC(VariantC::VT_DOUBLE, 7.0, 3));
        for (double v : {1.0, 2.0, 3.0}) a->addChoiceListItem(VariantC(VariantC::VT_DOUBLE, v, 3));
        a->setCodeDescriptor(d_RefC<CodeDescriptorC>(d1));
        auto* free = new (base) FreeCodeC();
        free->setTime(1.0);
        auto* i1 = new (base) CodeInstanceC();
        i1->setCodeDescriptor(d_RefC<CodeDescriptorC>(d1));
        i1->setParent(d_RefC<AbstractPointC>(ap));
        i1->setFlags(0x1FF, 0);
        i1->setValue(kTime);
        auto* i2 = new (base) CodeInstanceC();
        i2->setCodeDescriptor(d_RefC<CodeDescriptorC>(d2));
        i2->setParent(d_RefC<FreeCodeC>(free));
        t.checkpoint();  // the point has its key now: the reference value carries it
        // An instance holds one value per attribute descriptor.
        auto* plain = new (base) CodeAttributeDescriptorC(u"plain");
        plain->setCodeDescriptor(d_RefC<CodeDescriptorC>(d1));
        auto attributeInstance = [&](CodeInstanceC* instance, CodeAttributeDescriptorC* descriptor,
                                     const VariantC& value) {
            auto* v = new (base) CodeAttributeInstanceC();
            v->setCodeInstance(d_RefC<CodeInstanceC>(instance));
            v->setCodeAttributeDescriptor(d_RefC<CodeAttributeDescriptorC>(descriptor));
            v->setValue(value);
            return v;
        };
        auto* v1 = attributeInstance(i1, a, VariantC(VariantC::VT_TECHPOINT_REF, d_RefC<TechnicalPointC>(tp)));
        auto* v2 = attributeInstance(i2, a, VariantC(VariantC::VT_STRING, "AB", 2));
        auto* v3 = attributeInstance(i1, plain, VariantC());
        // Gives keys to the objects made since the first checkpoint, the plain descriptor and the
        // three attribute instances. The keys must be read before the commit, after which the
        // pointers are no longer used.
        t.checkpoint();
        // The order has to be that of the enum above, because the child finds each key by its enum
        // index. The plain descriptor is left out, as the child does not look it up itself.
        const d_ObjectC* objects[KEYS] = {group, d1, d2, d3, a, free, tp, i1, i2, v1, v2, v3};
        for (size_t i = 0; i < KEYS; ++i) {
            keys[i] = objects[i]->peekOid().getKey();
            ASSERT_NE(0u, keys[i]) << i;
        }
        t.commit();
    }
    std::string list;
    for (uint32_t k : keys) list += std::to_string(k) + " ";
    // The records by their stored bytes: the empty description as U+FFFF, the narrowed bytes.
    openHere();
    // The record goes in zeroed apart from its key and is filled by the search. It is reset before
    // the second search, so that nothing left from descriptor 2 can satisfy the checks on
    // descriptor 1.
    KS7_CODEDESCRIPTOR raw{};
    raw.key = keys[DESC2];
    KS7_POSITION pos{};
    ASSERT_EQ(0u, KS7_FindRecord(15, handle(), &raw, &pos, 22, 1, 0));
    EXPECT_STREQ("\xEF\xBF\xBF", raw.text5);
    EXPECT_EQ(1, raw.codeKind);
    raw = KS7_CODEDESCRIPTOR{};
    raw.key = keys[DESC1];
    ASSERT_EQ(0u, KS7_FindRecord(15, handle(), &raw, &pos, 22, 1, 0));
    // Read the field names with care: codeKind holds the intended use (258 cut to 2), while
    // useKind holds the short cut, 12.
    EXPECT_EQ(2, raw.codeKind);
    EXPECT_EQ(12u, raw.useKind);
    // 32 characters of three bytes each; the code id below has 16, hence 48.
    EXPECT_EQ(96u, std::strlen(raw.text5));
    EXPECT_EQ(48u, std::strlen(raw.name));
    // Closed before the child starts, so that the child opens the job without this process holding
    // it.
    storage->close();
    const pid_t child = dbs_test::spawnSelf("CodesChild.ReadThroughTheObjectLayer",
                                            {{"DBS_CHILD_FOLDER", folder.path()}, {"DBS_CHILD_KEYS", list}});
    EXPECT_EQ(0, dbs_test::waitChild(child));
}

// The value BLOB of an attribute instance is one variant in its stream form.
TEST_F(CodesTest, AttributeInstanceValueBytes) {
    openHere();
    struct CaseT {
        VariantC value;
        std::vector<uint8_t> bytes;
    };
    // The first byte is the type and the second the unit. A double follows as eight little-endian
    // bytes: 2.5 is 0x4004000000000000, so 04 40 come last. Text has a two-byte length before its
    // characters, a true bool is the character '1' (0x31), and an empty variant writes nothing.
    const CaseT cases[] = {
        {VariantC(VariantC::VT_DOUBLE, 2.5, 0), {0x08, 0x00, 0, 0, 0, 0, 0, 0, 0x04, 0x40}},
        {VariantC(VariantC::VT_STRING, "AB", 2), {0x0A, 0x00, 0x02, 0x00, 0x41, 0x42}},
        {VariantC(VariantC::VT_BOOL, true, 0), {0x0B, 0x00, 0x31}},
        {VariantC(), {}},
    };
    for (const CaseT& c : cases) {
        CodeAttributeInstanceC instance(idOf(39, 5), {}, {}, c.value);
        KS7_CODEATTRIBUTEINSTANCE record;
        KS7MapperRowT<39>::writeRecord(*storage, instance, record);
        // An assertion, since the memcmp below reads as many bytes as the case expects and would
        // run past a shorter block.
        ASSERT_EQ(c.bytes.size(), record.dataBlockLength);
        EXPECT_EQ(c.bytes.empty(), record.dataBlock == nullptr);
        if (record.dataBlock) {
            EXPECT_EQ(0, std::memcmp(c.bytes.data(), record.dataBlock, c.bytes.size()));
        }
        // Called for each written record, also for the empty value whose block is null, once the
        // bytes have been compared.
        KS7MapperRowT<39>::releaseWritten(record);
    }
}

// The attribute descriptor's container: keys in byte order, each value type 8, unit 3.
TEST_F(CodesTest, AttributeDescriptorContainerBytes) {
    openHere();
    // Walks the block by hand: a version byte, the class name with a two-byte length, a two-byte
    // count, then per entry a key with its length, type, unit and value. Here that is 3 + 24 + 2 =
    // 29 bytes of header, three entries of 14 bytes and two of 15, 101 in all.
    CodeAttributeDescriptorC a(u"A");
    a.setFlags(CodeAttributeDescriptorC::FLAG_RANGE, 0);
    a.setRangeFrom(VariantC(VariantC::VT_DOUBLE, 0.5, 3));
    a.setRangeTo(VariantC(VariantC::VT_DOUBLE, 1.5, 3));
    for (double v : {1.0, 2.0, 3.0}) a.addChoiceListItem(VariantC(VariantC::VT_DOUBLE, v, 3));
    KS7_CODEATTRIBUTEDESCRIPTOR record;
    KS7MapperRowT<38>::writeRecord(*storage, a, record);
    ASSERT_NE(nullptr, record.dataBlock);
    const uint8_t* p = record.dataBlock;
    const uint8_t* end = p + record.dataBlockLength;
    EXPECT_EQ(1, p[0]);  // version
    uint16_t n = 0;
    // Copied instead of read through a cast pointer, because the two-byte numbers lie at odd
    // offsets as well.
    std::memcpy(&n, p + 1, 2);
    EXPECT_EQ("CodeAttributeDescriptorC", std::string(reinterpret_cast<const char*>(p + 3), n));
    p += 3 + n;
    uint16_t count = 0;
    std::memcpy(&count, p, 2);
    p += 2;
    std::vector<std::string> keys;
    for (uint16_t i = 0; i < count && p < end; ++i) {
        uint16_t length = 0;
        std::memcpy(&length, p, 2);
        keys.emplace_back(reinterpret_cast<const char*>(p + 2), length);
        p += 2 + length;
        EXPECT_EQ(8, p[0]);
        EXPECT_EQ(3, p[1]);
        // Type and unit take two bytes and the value eight. This step fits doubles alone; a value
        // of another type in the descriptor would throw the walk off.
        p += 2 + 8;
    }
    // The walk must end exactly on the last byte: no entry was cut short and nothing trails behind
    // them.
    EXPECT_EQ(end, p);
    // The range was set before the choices, yet the choices come first: the order is that of the
    // key bytes, where '0' sorts before 'r', and "_rf" before "_rt".
    EXPECT_EQ((std::vector<std::string>{"_0", "_1", "_2", "_rf", "_rt"}), keys);
    KS7MapperRowT<38>::releaseWritten(record);
}

// Choice lists: 100 items are stored; a stored list of 101 (read back whole) gives 20031 on
// its next write and the store keeps the record; a stored list with a gap reads its first
// item only.
TEST_F(CodesTest, ChoiceListLimitsAndGaps) {
    openHere();
    const auto [descriptorKey, attributeKey] = writeCodeList();
    // Writes a record below the mapper, which would refuse some of these lists. The bag is
    // streamed into a local buffer that has to outlive the add call, since the record merely
    // points to it. The name carries the list length, so the records under the one descriptor
    // differ in name. descriptorKey is captured by copy because a structured binding cannot be
    // captured directly in C++17.
    auto storedWith = [&, descriptorKey = descriptorKey](const std::vector<std::string>& keys) {
        GenericResultC bag("CodeAttributeDescriptorC");
        for (size_t i = 0; i < keys.size(); ++i) bag.setVariantInternal(keys[i].c_str(), VariantC(VariantC::VT_LONG, int32_t(i)));
        OutStreamC out;
        bag.writeBlob(out);
        KS7_CODEATTRIBUTEDESCRIPTOR raw{};
        raw.descriptorKey = descriptorKey;
        std::snprintf(raw.name, sizeof raw.name, "list%zu", keys.size());
        raw.flags = CodeAttributeDescriptorC::FLAG_CHOICE_LIST;
        std::vector<uint8_t> blob(out.getBuffer(), out.getBuffer() + out.getPosition());
        raw.dataBlock = blob.data();
        raw.dataBlockLength = static_cast<uint16_t>(blob.size());
        EXPECT_EQ(0, KS7_AddCodeAttributeDescriptor(handle(), &raw));
        return raw.key;
    };
    auto choices = [](size_t n) {
        std::vector<std::string> keys;
        for (size_t i = 0; i < n; ++i) keys.push_back("_" + std::to_string(i));
        return keys;
    };
    EXPECT_EQ(100u, find<CodeAttributeDescriptorC>(38, storedWith(choices(100)))->getChoiceListSize());
    // Items are read from "_0" upwards until a key is missing: "_1" is absent, so "_2" is not
    // reached and the size is 1.
    EXPECT_EQ(1u, find<CodeAttributeDescriptorC>(38, storedWith({"_0", "_2"}))->getChoiceListSize());
    const uint32_t over = storedWith(choices(101));
    auto a = find<CodeAttributeDescriptorC>(38, over);
    ASSERT_EQ(101u, a->getChoiceListSize());
    storage->beginTransaction(0);
    // Hashed after the transaction has begun, so that a difference afterwards can come only from
    // the update itself.
    const auto before = dbs_test::hashFolder(folder.path());
    a->setFlags(0x4, 0);
    EXPECT_DB_ERROR(20031, storage->createClassMapper(38)->Update(a.get()));
    EXPECT_EQ(before, dbs_test::hashFolder(folder.path()));
    storage->commitTransaction();
    // Read again from the store: the refused update left the old list, and the transaction could
    // still be committed.
    EXPECT_EQ(101u, find<CodeAttributeDescriptorC>(38, over)->getChoiceListSize());
    (void)attributeKey;
}

// An inconsistent descriptor (range flag without its end) is a constraint error 40008 that
// names the check's result; nothing is written.
TEST_F(CodesTest, InconsistentDescriptorIsAConstraintError) {
    openHere();
    const auto [descriptorKey, attributeKey] = writeCodeList();
    auto a = find<CodeAttributeDescriptorC>(38, attributeKey);
    // The flag announces a range, but just its lower end is set below; the missing upper end is
    // what gives result 4 in the message.
    a->setFlags(CodeAttributeDescriptorC::FLAG_RANGE, 0);
    a->setRangeFrom(VariantC(VariantC::VT_DOUBLE, 1.0, 0));
    storage->beginTransaction(0);
    const auto before = dbs_test::hashFolder(folder.path());
    try {
        storage->createClassMapper(38)->Update(a.get());
        // Reached when the update goes through, which would otherwise let the test pass without
        // checking anything. An exception of another type is not caught here and fails the test
        // too.
        ADD_FAILURE() << "no error";
    } catch (const ConstraintErrorC& e) {
        EXPECT_EQ(40008, e.getCode());
        EXPECT_NE(std::string::npos,
                  std::string(e.what()).find("Consistency check of 'CodeAttributeDescriptorC' object failed with result 4 \n"));
    }
    EXPECT_EQ(before, dbs_test::hashFolder(folder.path()));
    storage->commitTransaction();
    (void)descriptorKey;
}

// A code instance whose point parent was re-keyed (a moved technical point) is stored with
// the new key and refers to it in memory; a free-code parent is left alone.
TEST_F(CodesTest, MovedPointReparentsItsCodeInstance) {
    openHere();
    // Records that the abstract point with key 7 now has key 12. Both instances below have a
    // parent with key 7, but one parent is a point and the other a free code, so a replacement
    // that looked at the key alone would change the wrong one.
    storage->getChangedAbstractPointKeys()[7] = 12;
    CodeInstanceC onPoint(idOf(37, 3), {}, d_Ref_AnyC(idOf(1, 7)), 1, 0, 0.0);
    CodeInstanceC onFree(idOf(37, 4), {}, d_Ref_AnyC(idOf(40, 7)), 2, 0, 0.0);
    using RowT = KS7MapperRowT<37>;
    KS7_CODEINSTANCE record;
    RowT::writeRecord(*storage, onPoint, record);
    // writeRecord copies the old key 7; this step puts 12 into both the record and the object in
    // memory, so the two stay in agreement.
    RowT::beforeStore(*storage, onPoint, record);
    EXPECT_EQ(12u, record.parentKey);
    EXPECT_EQ(12u, onPoint.getParent().peekOid().getKey());
    EXPECT_EQ(1u, onPoint.getParent().peekOid().getClassId());
    // The record is used again: writing it replaces the 12 left from the first instance with 7,
    // which beforeStore must then keep.
    RowT::writeRecord(*storage, onFree, record);
    RowT::beforeStore(*storage, onFree, record);
    EXPECT_EQ(7u, record.parentKey);
    EXPECT_EQ(7u, onFree.getParent().peekOid().getKey());
}

// Stored records are outside input: an unknown parent kind reads as none; kind 3 without a
// key keeps its kind; U+FFFF and an empty field are both an empty description; a broken
// variant or bag fails with the stream's error and Find releases the member.
TEST_F(CodesTest, StoredRecordsReadDefensively) {
    openHere();
    // Places a raw record in the cache under an id that was never stored, and Find then reads it
    // from there. This brings field values to the reader without an add call having to accept
    // them.
    auto cached = [&](uint32_t classId, uint32_t key, const auto& raw) {
        storage->getCache().insert(idOf(classId, key), &raw, sizeof raw, handle());
    };
    KS7_CODEINSTANCE unknown{};
    // With an unknown kind the key 9 cannot be assigned to a class, so the reader drops both: kind
    // 0 and a null reference.
    unknown.parentKind = 5;
    unknown.parentKey = 9;
    cached(37, 21, unknown);
    auto i = find<CodeInstanceC>(37, 21);
    EXPECT_EQ(0u, i->getParentKind());
    EXPECT_TRUE(i->getParent().peekOid().isNull());
    KS7_CODEINSTANCE noKey{};
    noKey.parentKind = 3;
    cached(37, 22, noKey);
    i = find<CodeInstanceC>(37, 22);
    EXPECT_EQ(3u, i->getParentKind());
    EXPECT_TRUE(i->getParent().peekOid().isNull());

    KS7_CODEDESCRIPTOR empty{};
    std::strcpy(empty.name, "E");
    cached(36, 23, empty);
    EXPECT_EQ(std::u16string(), find<CodeDescriptorC>(36, 23)->getDescription());
    std::strcpy(empty.text5, "\xEF\xBF\xBF");
    // Cached under a new key, so that this search cannot be answered by the record of the previous
    // case.
    cached(36, 24, empty);
    EXPECT_EQ(std::u16string(), find<CodeDescriptorC>(36, 24)->getDescription());

    // A broken variant in the store: 30006 from the stream, the BLOB released (ASan).
    const auto [descriptorKey, attributeKey] = writeCodeList();
    // The broken value needs a consistent surrounding: an instance with a descriptor and a stored
    // parent. These go through the mappers and are committed first; the broken record itself is
    // then added directly, as a mapper would write a well-formed variant.
    storage->beginTransaction(0);
    ClassMapperI* freeCodes = storage->createClassMapper(40);
    freeCodes->reservePrimaryKeys(1);
    FreeCodeC free(freeCodes->getReservedObjectId(), 0.0, {});
    freeCodes->Add(&free);
    ClassMapperI* mapper = storage->createClassMapper(37);
    mapper->reservePrimaryKeys(1);
    CodeInstanceC instance(mapper->getReservedObjectId(), codec::getRef<CodeDescriptorC>(*storage, descriptorKey),
                           d_Ref_AnyC(free.peekOid()), 2, 0, 0.0);
    mapper->Add(&instance);
    storage->commitTransaction();
    uint8_t broken[] = {0x08, 0x00, 0x01};  // a double cut after one byte
    KS7_CODEATTRIBUTEINSTANCE raw{};
    // field0 takes the key of the code instance and field1 that of the attribute descriptor.
    raw.field0 = instance.peekOid().getKey();
    raw.field1 = attributeKey;
    raw.dataBlock = broken;
    raw.dataBlockLength = sizeof broken;
    ASSERT_EQ(0, KS7_AddCodeAttributeInstance(handle(), &raw));
    EXPECT_DB_ERROR(30006, find<CodeAttributeInstanceC>(39, raw.key));
    // A bag of another version: 20018.
    uint8_t otherVersion[] = {0x02, 0x00, 0x00, 0x00, 0x00};
    KS7_CODEATTRIBUTEDESCRIPTOR bag{};
    bag.descriptorKey = descriptorKey;
    std::strcpy(bag.name, "v2");
    bag.dataBlock = otherVersion;
    bag.dataBlockLength = sizeof otherVersion;
    ASSERT_EQ(0, KS7_AddCodeAttributeDescriptor(handle(), &bag));
    EXPECT_DB_ERROR(20018, find<CodeAttributeDescriptorC>(38, bag.key));
}

}  // namespace
namespace {

// The record layer keeps every field of the three code-list types (a key text written over
// the wrong buffer once cut descriptions and replaced attribute flags).
TEST_F(CodesTest, CodeListRecordsKeepEveryField) {
    openHere();
    KS7_CODEGROUP g{};
    std::strcpy(g.name, "G");
    ASSERT_EQ(0, KS7_AddCodeGroup(handle(), &g));
    KS7_CODEDESCRIPTOR d{};
    d.groupKey = g.key;
    std::strcpy(d.name, "D");
    // The record was zeroed, so the byte after the 96 characters ends the text.
    std::memset(d.text5, 'x', 96);
    ASSERT_EQ(0, KS7_AddCodeDescriptor(handle(), &d));
    KS7_CODEDESCRIPTOR d2{};
    // Just the key is filled in, so the 96 characters counted below can have come only from the
    // store.
    d2.key = d.key;
    KS7_POSITION pos{};
    ASSERT_EQ(0u, KS7_FindRecord(15, handle(), &d2, &pos, 22, 1, 0));
    EXPECT_EQ(96u, std::strlen(d2.text5));
    // Names of one, seven and eight characters under the same descriptor: the parent key, the
    // flags and the block length have to survive each of them.
    for (const char* name : {"A", "list100", "abcdefgh"}) {
        uint8_t bytes[] = {1, 2, 3};
        KS7_CODEATTRIBUTEDESCRIPTOR a{};
        a.descriptorKey = d.key;
        std::strcpy(a.name, name);
        a.flags = 9;
        a.dataBlock = bytes;
        a.dataBlockLength = 3;
        ASSERT_EQ(0, KS7_AddCodeAttributeDescriptor(handle(), &a));
        KS7_CODEATTRIBUTEDESCRIPTOR a2{};
        a2.key = a.key;
        ASSERT_EQ(0u, KS7_FindRecord(17, handle(), &a2, &pos, 90, 1, 0));
        EXPECT_EQ(d.key, a2.descriptorKey) << name;
        EXPECT_EQ(9, a2.flags) << name;
        EXPECT_EQ(3, a2.dataBlockLength) << name;
        // The search gave a2 a block of its own, apart from the local bytes that were added, so it
        // is released in each round.
        KS7_FreeBlobOfType(handle(), 17, &a2);
    }
}

}  // namespace
