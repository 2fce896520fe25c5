// The picture, scan and attachment mappings (classes 26-34, 42): one row per class with
// every attribute non-default, written with the mappers and read back in a fresh process
// through the object layer; the stored interior-orientation integer, the camera value in
// the bits of a double, owner kinds, the texts' limits, and the store's BLOBs released
// after Find (ASan shows a leak otherwise).
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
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

// A NaN is unequal to itself, so values written from this constant are checked with std::isnan
// when they are read back, not with ==.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// U+0800 is the first character that takes three bytes in UTF-8, so these 64 characters become 192
// bytes and test the limits in characters and in bytes at once. Each of the four texts repeats a
// different character, so a text that lands in the wrong field fails its comparison.
const std::u16string k64(64, u'\u0800');
const std::u16string k32(32, u'\u0801');
const std::u16string k16(16, u'\u0802');
const std::u16string k10(10, u'\u0803');

// Where the type allows it, a value repeats the number of its attribute (16 in 16, 17.5 in 17,
// -18.0 in 18), so two swapped fields show up in the comparison.
SDI::ImgImageC imageValue() {
    SDI::ImgImageC v;
    v.SetAttr16(16);
    // 70000 is 65536 + 4464, so the reader expects 4464.
    v.SetAttr15(70000);  // kind: its low 16 bits are stored
    v.SetAttr03(3);
    v.SetAttr08(8);
    v.SetAttr19(19);
    v.SetAttr02(0x1B);
    v.SetAttr11(1.1);
    v.SetAttr20(kNaN);
    v.SetAttr17(17.5);
    v.SetAttr05(5);
    v.SetAttr07(0xFFFF);
    v.SetAttr06(6);
    v.SetAttr14(k64.c_str());
    v.SetAttr13(k10.c_str());
    v.SetAttr12(k64.c_str());
    v.SetAttr04(59000.25);
    v.SetAttr18(-18.0);
    v.SetAttr10(10);
    v.SetAttr09(9);
    return v;
}

// The scan's counterpart of imageValue: texts at their full length, a NaN, a negative number and a
// code with all 32 bits set. The child process compares against the same literals, so a change
// here needs the same change there.
SDI::ScanC scanValue() {
    SDI::ScanC v;
    v.SetScanName(k32.c_str());
    v.SetScanFileName(k32.c_str());  // the value takes at most 32 characters here
    v.SetScanDescription(k64.c_str());
    v.SetValueA1(1.0);
    v.SetValueA4(kNaN);
    v.SetCodeB1(2);  // the state (the store takes 0 to 2)
    v.SetCodeB6(0xFFFFFFFF);
    v.SetValueC1(-1.5);
    v.SetValueC8(8.25);
    return v;
}

// Keys in this order.
enum : size_t { PANO, CHIP, CALIB, INTERIOR, IMAGE, INST, PINST, DEF, SCAN, ATTACH, KEYS };

// The reading half of EveryClassRoundTripsInAFreshProcess, which starts it by name and passes the
// folder and the keys in the environment. In an ordinary run these are not set and it skips
// itself. The keys are matched by position, so their number must equal KEYS.
TEST(ImagesChild, ReadThroughTheObjectLayer) {
    const char* dir = std::getenv("DBS_CHILD_FOLDER");
    const std::vector<uint32_t> k = dbs_test::childKeys();
    if (!dir || k.size() != KEYS) GTEST_SKIP() << "helper of the fresh-process read";
    dbs_test::ChildChecks expect;
    {
        dbs_test::ObjectLayerDatabase db(dir, "Images");
        d_TransactionC t;
        t.begin();
        // Makes an untyped reference from a class id and a slot of the key list. The class id must
        // be the one the writer reserved for that slot, since nothing here compares the two.
        auto ref = [&](uint32_t classId, size_t i) { return d_Ref_AnyC(db.id(classId, k[i])); };
        d_RefC<ImgPanoramaC> pano(ref(26, PANO));
        // ptr() is tested first, so a missing object is recorded as a failed check and not
        // dereferenced; the later checks follow the same pattern. 0 and 65535 are the two ends of
        // a 16-bit value.
        expect(pano.ptr() && pano.ptr()->getImgPanoramaId() == k64 && pano.ptr()->getFirstValue() == 0 &&
                   pano.ptr()->getSecondValue() == 65535,
               "panorama");
        d_RefC<ImgChipWindowC> chip(ref(27, CHIP));
        expect(chip.ptr() && chip.ptr()->getChipWindowInfo().GetWidth() == 640.0 &&
                   std::isnan(chip.ptr()->getChipWindowInfo().GetHeight()),
               "chip window");
        d_RefC<ImgCameraCalibrationC> calib(ref(29, CALIB));
        if (const ImgCameraCalibrationC* c = calib.ptr()) {
            // The camera code was written as 70000 and comes back as 4464, its low 16 bits.
            const SDI::ImgCameraInfoImplC info = c->getCameraInfo();
            expect(info.GetCode1() == 1 && info.GetCameraCode() == 4464 && info.GetCode3() == 3 &&
                       info.GetPixelSize() == 0.5 && info.GetSmallCode1() == 0 && info.GetSmallCode2() == 0 &&
                       info.GetValue2() == 9.0 && info.GetCode5() == 11,
                   "camera info");
            expect(c->getExteriorOrientation().GetAngle3() == -3.0 && c->getChipWindow().peekOid().getKey() == k[CHIP],
                   "calibration");
        } else {
            expect(false, "calibration found");
        }
        d_RefC<ImgInteriorOrientationC> interior(ref(28, INTERIOR));
        // -2 goes through a double in the record and must come back as the same 32 bits. The
        // writer passes only three parameters, so the fourth reads as 0.
        expect(interior.ptr() && interior.ptr()->getInteriorOrientation().GetCode() == uint32_t(-2) &&
                   interior.ptr()->getInteriorOrientation().GetParam4() == 0.0 &&
                   interior.ptr()->getCameraCalibration().peekOid().getKey() == k[CALIB],
               "interior orientation");
        d_RefC<ImgImageC> image(ref(30, IMAGE));
        if (const ImgImageC* i = image.ptr()) {
            SDI::ImgImageC want = imageValue();
            want.SetAttr15(4464);
            expect(std::u16string(i->getImage().GetAttr14()) == k64 && i->getImage().GetAttr15() == 4464 &&
                       std::isnan(i->getImage().GetAttr20()) && i->getImage().GetAttr07() == 0xFFFF &&
                       std::u16string(i->getImage().GetAttr13()) == k10 && i->getImage().GetAttr09() == 9,
                   "image value");
            // References are compared by key. The instrument set-up was written as an empty
            // reference and must come back null, not as a reference with key 0.
            expect(i->getInteriorOrientation().peekOid().getKey() == k[INTERIOR] &&
                       i->getChipWindow().peekOid().getKey() == k[CHIP] && i->getOTSInstrumentSetup().peekOid().isNull(),
                   "image references");
        } else {
            expect(false, "image found");
        }
        d_RefC<ImgImageInstanceC> inst(ref(31, INST));
        // The writer passes 259, which is 256 + 3. The low byte 3 is what remains, and kind 3
        // makes the owner a reference to class 26.
        expect(inst.ptr() && inst.ptr()->getOwnerKind() == 3 && inst.ptr()->getOwner().peekOid().getClassId() == 26 &&
                   inst.ptr()->getOwner().peekOid().getKey() == k[PANO] && inst.ptr()->getSecondValue() == 77,
               "image instance (owner kind 259 -> panorama)");
        d_RefC<ImgPanoramaInstanceC> pinst(ref(32, PINST));
        expect(pinst.ptr() && pinst.ptr()->getImgPanorama().peekOid().getKey() == k[PANO] &&
                   pinst.ptr()->getImage().peekOid().getKey() == k[IMAGE] && pinst.ptr()->getThirdValue() == 0xFFFFFFFF,
               "panorama instance");
        d_RefC<ScanDefinitionC> def(ref(34, DEF));
        // The constructor in the writer takes the maximum distance (250.0) before the minimum
        // (1.5); the getters are checked by name, so an exchange of the two would fail here.
        expect(def.ptr() && def.ptr()->getDefinitionType() == 1 && def.ptr()->getMinFilterDist() == 1.5 &&
                   def.ptr()->getMaxFilterDist() == 250.0 && def.ptr()->getObjectDist() == 40.0 &&
                   def.ptr()->getFirstValue() == 5 && def.ptr()->getSecondValue() == 6,
               "scan definition");
        d_RefC<ScanC> scan(ref(33, SCAN));
        if (ScanC* s = scan.ptr()) {
            const SDI::ScanC v = s->getScan();
            expect(std::u16string(v.GetScanName()) == k32 && std::u16string(v.GetScanDescription()) == k64 &&
                       std::u16string(v.GetScanFileName()) == k32 && std::isnan(v.GetValueA4()) &&
                       v.GetCodeB1() == 2 && v.GetCodeB6() == 0xFFFFFFFF && v.GetValueC8() == 8.25,
                   "scan value");
            expect(s->getScanDefinition().peekOid().getKey() == k[DEF] && s->getImage().peekOid().getKey() == k[IMAGE] &&
                       s->getImgPanorama().peekOid().getKey() == k[PANO] && s->getOTSInstrumentSetup().peekOid().isNull() &&
                       s->getFirstValue() == 42,
                   "scan references");
        } else {
            expect(false, "scan found");
        }
        d_RefC<JobAttachmentC> att(ref(42, ATTACH));
        VariantC v;
        // The first value was written as 258 and keeps its low byte, 2. The text of 240 bytes is
        // the longest that fits: TextLimits shows that a field filled to 241 bytes is refused.
        expect(att.ptr() && att.ptr()->getName() == k16 && std::string(att.ptr()->getText()) == std::string(240, 'f') &&
                   att.ptr()->getFirstValue() == 2 && att.ptr()->peekGenericResult() &&
                   att.ptr()->peekGenericResult()->getVariant("x", v) && v == VariantC(VariantC::VT_DOUBLE, 3.5, 0),
               "attachment");
        t.abort();
    }
    // Called after the inner block, so the transaction and the database are already destroyed when
    // the checks are concluded.
    expect.finish();
}

// Gives each test its own open project "Images", and two helpers that turn a written object into a
// reference and a class id with a key into an object.
class ImagesTest : public dbs_test::StorageFixture {
protected:
    void SetUp() override {
        StorageFixture::SetUp();
        createAndOpen("Images");
    }
    template <class T>
    d_RefC<T> ref(const d_ObjectC& o) {
        // Takes over only the key of the object. The class comes from T, so T must be the object's
        // real class.
        return codec::getRef<T>(*storage, o.peekOid().getKey());
    }
    template <class T>
    std::unique_ptr<T> find(KS7StorageC& s, uint32_t classId, uint32_t key) {
        // The object returned by Find belongs to the caller, hence the unique_ptr. The cast is
        // unchecked: classId must be the class id of T.
        return std::unique_ptr<T>(
            static_cast<T*>(s.createClassMapper(classId)->Find(codec::objectIdOf(s, classId, key))));
    }
};

TEST_F(ImagesTest, EveryClassRoundTripsInAFreshProcess) {
    std::vector<uint32_t> keys(KEYS);
    storage->beginTransaction(0);
    // Holds every object until the end of the test; the mappers get plain pointers and the
    // ownership stays here.
    std::vector<std::unique_ptr<d_ObjectC>> objects;
    // Takes ownership before it calls Add, so the object is freed even if Add throws. The class id
    // inside the object's own id selects the mapper, and the key goes into the slot the child will
    // look at.
    auto add = [&](size_t slot, d_ObjectC* o) {
        objects.emplace_back(o);
        storage->createClassMapper(o->peekOid().getClassId())->Add(o);
        keys[slot] = o->peekOid().getKey();
        return o;
    };
    auto* pano = add(PANO, new ImgPanoramaC(reserve(26), k64.c_str(), 0, 65535));
    auto* chip = add(CHIP, new ImgChipWindowC(reserve(27), 0.0, 0.0, 640.0, kNaN));
    // ref reads the key of an existing object, so a referenced object has to be added before the
    // one that names it: chip window, calibration, interior orientation, image.
    auto* calib = add(CALIB, new ImgCameraCalibrationC(reserve(29), ref<ImgChipWindowC>(*chip), 1, 70000, 3, 0.5, 1.0,
                                                       0.1, 0.2, 0.3, -1.0, -2.0, -3.0, 8.0, 9.0, 10, 11));
    auto* interior =
        add(INTERIOR, new ImgInteriorOrientationC(reserve(28), ref<ImgCameraCalibrationC>(*calib), uint32_t(-2), 1.0,
                                                  2.0, 3.0));
    auto* image = add(IMAGE, new ImgImageC(reserve(30), ref<ImgInteriorOrientationC>(*interior),
                                           ref<ImgChipWindowC>(*chip), {}, imageValue()));
    add(INST, new ImgImageInstanceC(reserve(31), 259, 77, d_Ref_AnyC(pano->peekOid()), ref<ImgImageC>(*image)));
    add(PINST, new ImgPanoramaInstanceC(reserve(32), ref<ImgPanoramaC>(*pano), ref<ImgImageC>(*image), 1, 2,
                                        0xFFFFFFFF));
    GenericResultC parameters("definition");
    parameters.setVariant("ScanRate", VariantC(VariantC::VT_ULONG, uint32_t(3)));
    // This bag is a local variable, so the definition must not end up owning it; the same holds
    // for the scan's bag. The attachment below is given a bag made with new that is not deleted
    // here, so it has to take that one over.
    auto* def = add(DEF, new ScanDefinitionC(reserve(34), 1, 5, 250.0, 1.5, 40.0, 6, &parameters));
    GenericResultC scanBag("scan");
    add(SCAN, new ScanC(reserve(33), ref<ImgPanoramaC>(*pano), ref<ImgImageC>(*image), {}, ref<ScanDefinitionC>(*def),
                        scanValue(), 42, &scanBag));
    auto* result = new GenericResultC("attachment");
    result->setVariant("x", VariantC(VariantC::VT_DOUBLE, 3.5, 0));
    add(ATTACH, new JobAttachmentC(reserve(42), 258, k16.c_str(), std::string(240, 'f').c_str(), result));
    storage->commitTransaction();
    // Stored bits: the second camera value in the low two bytes of a double.
    KS7_IMGCAMERACALIBRATION raw{};
    raw.key = keys[CALIB];
    KS7_POSITION pos{};
    ASSERT_EQ(0u, KS7_FindRecord(63, handle(), &raw, &pos, 170, 1, 0));
    // The whole 64-bit pattern is compared, so the six upper bytes must be zero as well. Read as a
    // number, the field would be a tiny denormal and not 4464.
    EXPECT_EQ(4464u, std::bit_cast<uint64_t>(raw.field2));
    // The record was fetched without a mapper, so the test itself has to release what the store
    // attached to it.
    KS7_FreeBlobOfType(handle(), 63, &raw);
    // Read here too: the store's BLOBs of scans and definitions are released (ASan).
    KS7StorageC& reader = connectOther();
    // The writing storage closes the project before the second one opens it.
    storage->close();
    dbs_test::openJob(reader, "Images", 1);
    EXPECT_EQ(42u, find<ScanC>(reader, 33, keys[SCAN])->getFirstValue());
    EXPECT_EQ(5u, find<ScanDefinitionC>(reader, 34, keys[DEF])->getFirstValue());
    EXPECT_NE(nullptr, find<JobAttachmentC>(reader, 42, keys[ATTACH])->peekGenericResult());
    reader.close();
    std::string list;
    // The keys are listed in the order of the enum, separated by blanks, because the child finds
    // each one by its position.
    for (uint32_t k : keys) list += std::to_string(k) + " ";
    const pid_t child = dbs_test::spawnSelf("ImagesChild.ReadThroughTheObjectLayer",
                                            {{"DBS_CHILD_FOLDER", folder.path()}, {"DBS_CHILD_KEYS", list}});
    EXPECT_EQ(0, dbs_test::waitChild(child));
}

// The integer of an interior orientation, stored as a double by the record layer's own
// add: rounded half away from zero, 0 with a third double set is 1, NaN is INT32_MIN.
TEST_F(ImagesTest, InteriorOrientationIntegerIsRounded) {
    struct CaseT {
        double stored;
        double third;
        int32_t want;
    };
    // 2.5 and -2.5 tell rounding away from zero apart from rounding to even, which would give 2
    // and -2. 1e12 lies outside int32_t and gives INT32_MIN like NaN. -0.4 first rounds to 0, then
    // becomes 1 because a NaN in the third double counts as set.
    const CaseT cases[] = {{2.5, 0.0, 3},   {-2.5, 0.0, -3}, {2.4999, 0.0, 2}, {0.0, 12.5, 1},
                           {0.0, 0.0, 0},   {3.0, 0.0, 3},   {kNaN, 0.0, INT32_MIN}, {1e12, 0.0, INT32_MIN},
                           {-0.4, kNaN, 1}};
    for (const CaseT& c : cases) {
        KS7_IMGINTERIORORIENTATION raw{};
        raw.field1 = c.stored;
        raw.field4 = c.third;
        // The record is placed in the cache under the id that is then looked up, so Find converts
        // exactly these doubles and no row with key 90 has to exist in the store.
        storage->getCache().insert(idOf(28, 90), &raw, sizeof raw, handle());
        const auto found = find<ImgInteriorOrientationC>(*storage, 28, 90);
        EXPECT_EQ(c.want, static_cast<int32_t>(found->getInteriorOrientation().GetCode())) << c.stored;
        // Each case uses the same key, so the entry has to go before the next one is inserted.
        storage->getCache().clear();
    }
}

// Texts: the first failing one in the order file name, description, extension is reported
// and nothing is written; stored texts that do not fit fail Find.
TEST_F(ImagesTest, TextLimits) {
    storage->beginTransaction(0);
    SDI::ImgImageC v;
    v.SetAttr14(u"fine");
    // A description of 64 characters whose UTF-8 form still fits, an extension that does not:
    // the extension is reported.
    v.SetAttr12(k64.c_str());
    v.SetAttr13(k10.c_str());
    ImgImageC fits(reserve(30), {}, {}, {}, v);
    // Deliberately without an initialiser: the checks on the two data block members below rely on
    // writeRecord setting them.
    KS7_IMGIMAGE record;
    KS7MapperRowT<30>::writeRecord(*storage, fits, record);
    // Ten characters of three bytes each make 30 bytes, and strlen also needs the terminating zero
    // to be there.
    EXPECT_EQ(30u, std::strlen(record.fileExtension));
    EXPECT_EQ(0u, record.dataBlockLength);  // the reserved member stays empty
    EXPECT_EQ(nullptr, record.dataBlock);
    storage->commitTransaction();
    // Stored texts: a panorama id with an invalid sequence, an attachment file of 241 bytes.
    KS7_IMGPANORAMA pano{};
    // The byte C0 never occurs in valid UTF-8, so the conversion of the id to UTF-16 has to fail.
    std::strcpy(pano.panoramaId, "\xC0");
    storage->getCache().insert(idOf(26, 5), &pano, sizeof pano, handle());
    EXPECT_DB_ERROR(30009, storage->createClassMapper(26)->Find(idOf(26, 5)));
    KS7_JOBATTACHMENT att{};
    // Fills the field to its last byte and leaves no terminating zero, so a reader must stop at
    // the size of the field.
    std::memset(att.fileName, 'f', sizeof att.fileName);
    storage->getCache().insert(idOf(42, 6), &att, sizeof att, handle());
    EXPECT_DB_ERROR(20027, storage->createClassMapper(42)->Find(idOf(42, 6)));
}

// Owner kinds of image instances: 4 with a key and 2 without one read back with no owner.
TEST_F(ImagesTest, ImageInstanceOwners) {
    struct CaseT {
        uint8_t kind;
        uint32_t key;
        uint32_t wantClass;
    };
    // The kind selects the owner's class: 1 gives class 2, 2 gives class 19, 3 gives class 26. A
    // wanted class of 0 stands for no owner, either because the kind has no class (4) or because
    // the key is 0.
    const CaseT cases[] = {{4, 17, 0}, {2, 0, 0}, {1, 5, 2}, {2, 6, 19}, {3, 7, 26}};
    for (const CaseT& c : cases) {
        KS7_IMGIMAGEINSTANCE raw{};
        raw.field0 = c.kind;
        raw.field2 = c.key;
        storage->getCache().insert(idOf(31, 40), &raw, sizeof raw, handle());
        const auto found = find<ImgImageInstanceC>(*storage, 31, 40);
        // The kind itself is returned as stored, even where no owner results from it.
        EXPECT_EQ(c.kind, found->getOwnerKind());
        EXPECT_EQ(c.wantClass, found->getOwner().peekOid().isNull() ? 0u : found->getOwner().peekOid().getClassId());
        EXPECT_TRUE(found->getImage().peekOid().isNull());
        storage->getCache().clear();
    }
}

// A scan definition record that the record layer stored without a BLOB is found (the
// release answers 3334: nothing to release).
TEST_F(ImagesTest, DefinitionWithoutBlobIsFound) {
    KS7_SCANDEFINITION raw{};
    raw.field0 = 4;
    raw.field1 = 9;
    // Goes straight to the record layer, since the test needs a row that did not pass through the
    // mapper.
    ASSERT_EQ(0, KS7_AddScanDefinition(handle(), &raw));
    const auto found = find<ScanDefinitionC>(*storage, 34, raw.key);
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(9u, found->getFirstValue());
    EXPECT_EQ(4u, found->getDefinitionType());
}

// A scan and the panorama, image and definition it refers to, new in one object-layer
// commit: the scan is written after them with their keys; the definition's two points are
// bag entries in key order (distances before horizontal angles before vertical ones).
TEST_F(ImagesTest, ScanOfOneCommitKeepsTheKeysOfItsObjects) {
    storage->close();
    uint32_t scanKey = 0, panoKey = 0, imageKey = 0, defKey = 0;
    {
        // The object layer opens the project itself, which is why the fixture's storage was closed
        // first; it is opened again below for reading.
        dbs_test::ObjectLayerDatabase db(folder.path().c_str(), "Images", 2);
        d_TransactionC t;
        t.begin();
        auto* pano = new (db.database()) ImgPanoramaC();
        pano->setImgPanoramaId(u"pano");
        auto* image = new (db.database()) ImgImageC();
        SDI::ImgImageC value;
        value.SetAttr14(u"pic.jpg");  // the store requires a file name
        image->setImage(value);
        auto* def = new (db.database()) ScanDefinitionC();
        SDI::ScanPointListImplC points;
        points.AddPoint(SDI::ScanDefPointC(0.1, 0.2, 10.0));
        points.AddPoint(SDI::ScanDefPointC(0.3, 0.4, 20.0));
        def->setScanDefinition(&points);
        // The scan has class id 33 and its definition 34, so writing in plain order of class ids
        // would store the scan before the key of its definition is settled.
        auto* scan = new (db.database()) ScanC();
        scan->setImgPanorama(d_RefC<ImgPanoramaC>(pano));
        scan->setImage(d_RefC<ImgImageC>(image));
        scan->setScanDefinition(d_RefC<ScanDefinitionC>(def));
        // The checkpoint comes before the keys are read, and the keys are copied out before the
        // commit so that the objects are not touched after it.
        t.checkpoint();
        scanKey = scan->peekOid().getKey();
        panoKey = pano->peekOid().getKey();
        imageKey = image->peekOid().getKey();
        defKey = def->peekOid().getKey();
        t.commit();
    }
    dbs_test::openJob(*storage, "Images", 1);
    const auto scan = find<ScanC>(*storage, 33, scanKey);
    EXPECT_EQ(panoKey, scan->getImgPanorama().peekOid().getKey());
    EXPECT_EQ(imageKey, scan->getImage().peekOid().getKey());
    EXPECT_EQ(defKey, scan->getScanDefinition().peekOid().getKey());
    const auto def = find<ScanDefinitionC>(*storage, 34, defKey);
    char key[GenericResultC::MAX_KEY_NAME_SIZE + 1] = {};
    VariantC value;
    std::vector<std::string> keys;
    GenericResultC* bag = def->getGenericResult();
    // Walks the bag in its own order and does not sort the keys, so the comparison below checks
    // the order too. Entries without the nine-character prefix are skipped.
    for (bool more = bag->getFirstVariant(key, value); more; more = bag->getNextVariant(key, value))
        if (std::strncmp(key, "ScanDefPt", 9) == 0) keys.push_back(key);
    // Two points with three coordinates each give six entries, grouped by coordinate and not by
    // point.
    EXPECT_EQ((std::vector<std::string>{"ScanDefPtDis_0", "ScanDefPtDis_1", "ScanDefPtHz_0", "ScanDefPtHz_1",
                                        "ScanDefPtV_0", "ScanDefPtV_1"}),
              keys);
    // The test never sets a type; 4 results from handing a point list to setScanDefinition.
    EXPECT_EQ(4u, def->getDefinitionType());
}

}  // namespace
