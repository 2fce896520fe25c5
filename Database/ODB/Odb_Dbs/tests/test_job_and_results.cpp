// The job, application, point-result, vector, instrument and OTS mappings: objects written
// through the object layer on real files, read back by a fresh process and compared
// attribute by attribute; the job's own update and sort key; the codecs' golden bytes.
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "ODM_Database.h"
#include "ODM_KS7MapperFrame.h"
#include "ODM_KS7RecordCodec.h"
#include "ODM_Transaction.h"
#include "ODM_Transformations.h"
#include "ODM_d_Extent_EXP.h"
#include "dbs_fixture.h"
#include "project/KS7_SharedTable.h"

using namespace ODM;

namespace {

// ---------------------------------------------------------------------------------------
// Attribute descriptions: name -> value text, numbers in full, doubles and floats as their
// bits, texts as their UTF-16 units, references as keys, bags as their stream form.

using DescT = std::map<std::string, std::string>;

std::string bits(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(std::bit_cast<uint64_t>(v)));
    return b;
}
std::string bitsF(float v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08x", std::bit_cast<uint32_t>(v));
    return b;
}
std::string units(const char16_t* t) {
    std::string s;
    for (; t && *t; ++t) s += std::to_string(unsigned(*t)) + ".";
    return s;
}
std::string key(const d_Ref_AnyC& r) {
    return r.is_null() ? "null" : std::to_string(r.peekOid().getClassId()) + ":" + std::to_string(r.getKey());
}
std::string bag(const GenericResultC* g) {
    if (!g) return "none";
    OutStreamC out;
    g->writeBlob(out);
    std::string s;
    char b[4];
    for (int32_t i = 0; i < out.getPosition(); ++i) {
        std::snprintf(b, sizeof b, "%02x", out.getBuffer()[i]);
        s += b;
    }
    return s;
}
template <class V>
std::string num(V v) {
    return std::to_string(v);
}

DescT describe(const ApplicationC& a) {
    return {{"applId", units(a.getApplId())},       {"applNumber", num(a.getApplNumber())},
            {"domainKind", num(a.getDomainKind())}, {"applType", num(a.getApplType())},
            {"status", num(a.getStatus())},         {"flags", num(a.getFlags())},
            {"time", bits(a.getTime())},            {"secondTime", bits(a.getSecondTime())},
            {"result", bag(a.peekGenericResult())}, {"secondResult", bag(a.peekSecondGenericResult())},
            {"instrument", key(a.getInstrumentInfo())}, {"setup", key(a.getOTSInstrumentSetup())}};
}
DescT describe(const TechnicalPointC& p) {
    return {{"abstractPoint", key(p.getAbstractPoint())}, {"application", key(p.getApplication())},
            {"time", bits(p.getTime())},                   {"status", num(p.getStatus())},
            {"flags", num(p.getFlags())},                  {"result", bag(p.peekGenericResult())}};
}
DescT describe(const PointResultC& p) {
    return {{"role", p.getRoleName()},         {"status", num(p.getStatus())},
            {"flags", num(p.getFlags())},      {"time", bits(p.getTime())},
            {"point", key(p.getTechnicalPoint())}, {"application", key(p.getApplication())},
            {"result", bag(p.peekGenericResult())}};
}
DescT describe(const VectorC& v) {
    const VectorValueRecordT g = v.getValueRecord();
    return {{"id", units(v.getVectorId())},      {"first", key(v.getFirstPoint())},
            {"second", key(v.getSecondPoint())}, {"kind", num(v.getKind())},
            {"firstValue", bits(v.getFirstValue())}, {"group.first", num(g.m_ulFirst)},
            {"group.value", bits(g.m_dValue)},   {"group.second", num(g.m_ulSecond)},
            {"group.float", bitsF(g.m_fValue)},  {"number", num(v.getNumber())},
            {"float1", bits(v.getFloatValue1())}, {"float2", bits(v.getFloatValue2())},
            {"float3", bits(v.getFloatValue3())}, {"secondValue", bits(v.getSecondValue())},
            {"thirdValue", bits(v.getThirdValue())}, {"fourthValue", bits(v.getFourthValue())}};
}
DescT describe(const InstrumentInfoC& i) {
    const InstrumentInfoDataC d = i.getInstrumentInfoData();
    return {{"name", units(d.getInstrumentName())}, {"number", num(d.getNumber())},
            {"type", d.m_wstrInstrumentType},       {"family", d.m_strInstrumentFamily},
            {"serial", d.m_wstrInstrumentSerialNum}, {"edmSerial", d.m_strEDMSerialNum},
            {"value", bitsF(d.m_fValue)},           {"code1", num(d.m_ulCode1)},
            {"code2", num(d.m_ulCode2)},            {"code3", num(d.m_ulCode3)},
            {"code4", num(d.m_ulCode4)},            {"attribute", num(i.getNumber())}};
}
DescT describe(const OTSInstrumentSetupC& s) {
    const OTSSetupDataC d = s.getSetupData();
    return {{"time", bits(d.m_dTime)},          {"code", num(d.m_ulCode)},
            {"method", num(d.m_ucSetupMethod)}, {"value1", bits(d.m_dValue1)},
            {"orientation", bits(d.m_dOrientationCorrection)}, {"second", bits(d.m_dSecondOrientation)},
            {"extra", bits(d.m_dExtraDouble)},  {"height", bitsF(d.m_fInstrumentHeight)},
            {"height1", bitsF(d.m_fFurtherHeight1)}, {"height2", bitsF(d.m_fFurtherHeight2)},
            {"code1", num(d.m_ulFurtherCode1)}, {"code2", num(d.m_ulFurtherCode2)},
            {"code3", num(d.m_ulFurtherCode3)}, {"value", bits(s.getValue())},
            {"station", key(s.getStationPoint())}, {"secondPoint", key(s.getSecondPoint())},
            {"thirdPoint", key(s.getThirdPoint())}, {"instrument", key(s.getInstrumentInfo())}};
}
DescT describe(const OTSCalibrationC& c) {
    DescT out{{"instrument", key(c.getInstrumentInfo())}};
    const OTSCalibrationDataC d = c.getCalibrationData();
    for (int i = 0; i < OTSCalibrationDataC::VALUE_COUNT; ++i) out["value" + num(i + 1)] = bits(d.m_adValue[i]);
    return out;
}
DescT describe(const OTSCorrectionC& c) {
    const OTSCorrectionDataC d = c.getCorrectionData();
    return {{"time", bits(d.m_dTime)},   {"value2", bits(d.m_dValue2)}, {"value3", bits(d.m_dValue3)},
            {"factor", bits(d.m_dFactor)}, {"value5", bits(d.m_dValue5)}, {"value6", bits(d.m_dValue6)},
            {"value7", bits(d.m_dValue7)}, {"value8", bits(d.m_dValue8)}, {"ppm1", bitsF(d.m_fPpm1)},
            {"ppm2", bitsF(d.m_fPpm2)},  {"ppm3", bitsF(d.m_fPpm3)},   {"ppm4", bitsF(d.m_fPpm4)},
            {"code", num(d.m_ulCode)},   {"ownTime", bits(c.getTime())}};
}
DescT describe(const OTSMeasurementC& m) {
    const OTSMeasDataC d = m.getMeasData();
    const double doubles[11] = {d.m_dTime, d.m_dHzAngle, d.m_dVAngle, d.m_dValueBit4, d.m_dValueBit8,
                                d.m_dValueBit16, d.m_dTripleValue1, d.m_dTripleValue2, d.m_dTripleValue3,
                                d.m_dDoubleValue1, d.m_dDoubleValue2};
    const float floats[5] = {d.m_fFloatValue, d.m_fPrismConstant, d.m_fFurtherFloat1, d.m_fFurtherFloat2,
                             d.m_fFurtherFloat3};
    const uint32_t codes[11] = {d.m_ulFurtherValue, d.m_ulFurtherCode1, d.m_ulFurtherCode2, d.m_ulFurtherCode3,
                                d.m_ulFurtherCode4, d.m_ulEdmType,      d.m_ulPrismType,    d.m_ulEdmMode,
                                d.m_ulLockMode,     d.m_ulValidityMask, d.m_ulFace};
    DescT out{{"reflector", units(d.GetReflectorName())}, {"status", num(m.getStatus())},
              {"point", key(m.getTechnicalPoint())},     {"setup", key(m.getOTSInstrumentSetup())},
              {"calibration", key(m.getOTSCalibration())}, {"application", key(m.getApplication())},
              {"correction", key(m.getOTSCorrection())}, {"result", bag(m.peekGenericResult())}};
    for (int i = 0; i < 11; ++i) out["double" + num(i)] = bits(doubles[i]);
    for (int i = 0; i < 5; ++i) out["float" + num(i)] = bitsF(floats[i]);
    for (int i = 0; i < 11; ++i) out["code" + num(i)] = num(codes[i]);
    return out;
}

// The classes of the round trip: one row each, found by class id in the fresh process.
template <class T>
DescT describeRef(d_DatabaseC& db, uint32_t classId, uint32_t k) {
    return describe(*d_RefC<T>(d_Ref_AnyC(ObjectIdC(db.peekDbHandle(), classId, k))).ptr());
}
using DescribeFnT = DescT (*)(d_DatabaseC&, uint32_t, uint32_t);
const std::map<uint32_t, DescribeFnT> kDescribers = {
    {2, &describeRef<TechnicalPointC>},  {3, &describeRef<ApplicationC>},    {5, &describeRef<PointResultC>},
    {6, &describeRef<VectorC>},          {7, &describeRef<OTSMeasurementC>}, {8, &describeRef<InstrumentInfoC>},
    {9, &describeRef<OTSInstrumentSetupC>}, {10, &describeRef<OTSCalibrationC>}, {11, &describeRef<OTSCorrectionC>}};

std::string serialise(uint32_t classId, uint32_t k, const DescT& d) {
    std::string s;
    for (const auto& [name, value] : d) s += num(classId) + "/" + num(k) + "/" + name + "=" + value + "\n";
    return s;
}

// Helper of the fresh-process read: DBS_RT_OBJECTS lists "class:key" pairs; the output is
// one line per attribute.
TEST(MappingChild, Describe) {
    const char* dir = std::getenv("DBS_RT_FOLDER");
    const char* list = std::getenv("DBS_RT_OBJECTS");
    const char* out = std::getenv("DBS_OUT");
    if (!dir || !list || !out) GTEST_SKIP() << "helper of the fresh-process read";
    std::string text;
    {
        ConnectionC connection;
        auto db = dbs_test::openDatabase(connection, dir, "Rt", 1);
        d_TransactionC t;
        t.begin();
        std::istringstream items(list);
        uint32_t classId = 0, k = 0;
        char colon = 0;
        while (items >> classId >> colon >> k) {
            try {
                text += serialise(classId, k, kDescribers.at(classId)(*db, classId, k));
            } catch (const DbErrorC& e) {
                text += num(classId) + "/" + num(k) + "/error=" + num(e.getCode()) + "\n";
            }
        }
        t.abort();
    }
    FILE* f = std::fopen(out, "w");
    const bool ok = f && std::fputs(text.c_str(), f) >= 0;
    if (f) std::fclose(f);
    std::_Exit(ok ? 0 : 1);
}

std::string readInChild(const std::string& folder, const std::string& objects) {
    const std::string out = folder + "/describe.txt";
    std::remove(out.c_str());
    EXPECT_EQ(0, dbs_test::waitChild(dbs_test::spawnSelf(
                     "MappingChild.Describe",
                     {{"DBS_RT_FOLDER", folder}, {"DBS_RT_OBJECTS", objects}, {"DBS_OUT", out}})));
    std::string text;
    if (FILE* f = std::fopen(out.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

// ---------------------------------------------------------------------------------------
// Values of the round trip.

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const float kNaNf = std::numeric_limits<float>::quiet_NaN();

// N characters that need three UTF-8 bytes each.
std::u16string wide3(size_t n) { return std::u16string(n, u'\u20AC'); }

// A bag holding every variant type, a reference to a technical point among them.
GenericResultC* fullBag(const d_RefC<TechnicalPointC>& point) {
    auto* g = new GenericResultC(nullptr, GenericResultC::DEFAULT_MAX_SIZE);
    g->setVariant("c", VariantC(VariantC::VT_CHAR, -5, 1));
    g->setVariant("uc", VariantC(VariantC::VT_UCHAR, 250, 2));
    g->setVariant("s", VariantC(VariantC::VT_SHORT, -30000, 3));
    g->setVariant("us", VariantC(VariantC::VT_USHORT, 65000, 4));
    g->setVariant("l", VariantC(VariantC::VT_LONG, -2000000000, 5));
    g->setVariant("ul", VariantC(VariantC::VT_ULONG, 4000000000u, 6));
    g->setVariant("f", VariantC(VariantC::VT_FLOAT, -0.0f, 7));
    g->setVariant("d", VariantC(VariantC::VT_DOUBLE, 1e300, 8));
    g->setVariant("ws", VariantC(VariantC::VT_WSTRING, u"\u0800wide", -1));
    g->setVariant("ns", VariantC(VariantC::VT_STRING, "narrow", VariantC::WHOLE_TEXT));
    g->setVariant("b", VariantC(VariantC::VT_BOOL, true, 0));
    g->setVariant("tp", VariantC(VariantC::VT_TECHPOINT_REF, point));
    return g;
}

class MappingTest : public ::testing::Test {
protected:
    void SetUp() override {
        KS7StorageC creator;
        dbs_test::connectStorage(creator, folder.path());
        dbs_test::createJob(creator, "Rt");
    }
    dbs_test::WorkFolder folder;
};

// Every class of the table written in one commit with every attribute off its default,
// references to objects of the same commit and to none, bags of every variant type, an
// empty bag and none; read back by a fresh process.
TEST_F(MappingTest, EveryClassRoundTripsThroughAFreshProcess) {
    struct RowT {
        uint32_t classId;
        uint32_t key;
        DescT expected;
    };
    std::vector<RowT> rows;
    {
        ConnectionC connection;
        auto db = dbs_test::openDatabase(connection, folder.path(), "Rt", 2);
        d_TransactionC t;
        t.begin();
        auto* ap = new (db.get()) AbstractPointC(u"P1");
        auto* tp = new (db.get()) TechnicalPointC();
        tp->setAbstractPoint(d_RefC<AbstractPointC>(ap));
        const d_RefC<TechnicalPointC> point(tp);

        auto* info = new (db.get()) InstrumentInfoC();
        info->setInstrumentInfoData(InstrumentInfoDataC(wide3(16).c_str(), 0xFFFFFFF0u, "TYPE-567890123456",
                                                        "", "S\xC3\xA9rial", "EDM-5678901234",
                                                        -0.0f, 1, 0x10000, 3, 0xFFFFFFFFu));
        info->setNumber(0x1FF);
        // The record store's "TYPE" has 17 bytes: refused; 16 are kept.
        EXPECT_DB_ERROR(20027, {
            KS7MapperRowT<8>::RecordT r;
            KS7StorageC s;
            KS7MapperRowT<8>::writeRecord(s, *info, r);
        });
        info->setInstrumentInfoData(InstrumentInfoDataC(wide3(16).c_str(), 0xFFFFFFF0u, "TYPE-56789012345",
                                                        "", "S\xC3\xA9rial", "EDM-5678901234",
                                                        -0.0f, 1, 0x10000, 3, 0xFFFFFFFFu));

        auto* setup = new (db.get()) OTSInstrumentSetupC();
        setup->setSetupData(OTSSetupDataC(kNaN, 0x1FE, 9, -0.0, 1.25, 2.5, 1e-300, 1.5f, kNaNf, -0.0f, 0x100,
                                          0x2AB, 0xFFFFFFFFu));
        setup->setValue(-7.75);
        setup->setStationPoint(point);
        setup->setInstrumentInfo(d_RefC<InstrumentInfoC>(info));

        auto* calibration = new (db.get()) OTSCalibrationC();
        calibration->setCalibrationData(OTSCalibrationDataC(1, -0.0, kNaN, 4, 5, 6, 7, 8, 9.5e10, -10.25));
        calibration->setInstrumentInfo(d_RefC<InstrumentInfoC>(info));

        auto* correction = new (db.get()) OTSCorrectionC();
        correction->setCorrectionData(
            OTSCorrectionDataC(kNaN, 2, 3, -0.0, 5, 6, 7, 8, 9.5f, kNaNf, -0.0f, 12.25f, 0x12345));
        correction->setTime(61000.25);

        auto* application = new (db.get()) ApplicationC(wide3(32).c_str(), 0x1234, 15001);
        application->setApplNumber(0xFFFFFFFEu);
        application->setStatus(0x80000001u, 0);
        application->setFlags(0x7FFF0000u, 0);
        application->setTime(kNaN);
        application->setSecondTime(-0.0);
        application->setGenericResult(fullBag(point));
        application->setSecondGenericResult(new GenericResultC(nullptr, GenericResultC::DEFAULT_MAX_SIZE));
        application->setInstrumentInfo(d_RefC<InstrumentInfoC>(info));
        // no set-up: a null reference
        tp->setApplication(d_RefC<ApplicationC>(application));
        tp->setTime(kNaN);
        tp->setFlags(0x1FFFF, 0);
        auto* pointBag = new GenericResultC(nullptr, GenericResultC::DEFAULT_MAX_SIZE);
        pointBag->setVariant("h", VariantC(VariantC::VT_DOUBLE, -1.5, 9));
        tp->setGenericResult(pointBag);

        auto* result = new (db.get()) PointResultC();
        result->setRoleName("ROLE-67890123456");
        result->setStatus(0xFFFFFFFFu);
        result->setFlags(0x12345, 0);
        result->setTime(-0.0);
        result->setTechnicalPoint(point);
        result->setApplication(d_RefC<ApplicationC>(application));

        auto* vector = new (db.get()) VectorC(wide3(16).c_str());
        vector->setSecondPoint(point);  // only a second point
        vector->setKind(0x1FF);
        vector->setFirstValue(kNaN);
        vector->setValueRecord({0x102, -0.0, 6, kNaNf});
        vector->setNumber(0x1AB);
        vector->setFloatValue1(-0.0f);
        vector->setFloatValue2(kNaNf);
        vector->setFloatValue3(3.5f);
        vector->setSecondValue(1e-310);
        vector->setThirdValue(-1e300);
        vector->setFourthValue(kNaN);

        auto* measurement = new (db.get()) OTSMeasurementC();
        measurement->setMeasData(OTSMeasDataC(wide3(16).c_str(), kNaN, -0.0, 3, 4, 5, 6, kNaNf, 8, 9, 10, 11, 12,
                                              -0.0f, 1000, 15, 16, 17, 0x112, 0x113, 0x114, 0x115, 0x116, 0x117,
                                              0x118, 0x119, 0xFFFFFFF0u, 0x11B));
        measurement->setStatus(0x1FF);
        measurement->setTechnicalPoint(point);
        measurement->setOTSInstrumentSetup(d_RefC<OTSInstrumentSetupC>(setup));
        measurement->setOTSCalibration(d_RefC<OTSCalibrationC>(calibration));
        measurement->setApplication(d_RefC<ApplicationC>(application));
        measurement->setOTSCorrection(d_RefC<OTSCorrectionC>(correction));
        // no bag (the store requires every reference of a measurement)

        t.checkpoint();
        auto add = [&](uint32_t classId, d_ObjectC* o, DescT expected) {
            // The record store keeps no zero field, and -0.0 counts as zero: it reads back
            // as +0.0 (NaN keeps its bits; inside a bag -0.0 keeps its sign).
            for (auto& [name, value] : expected) {
                if (value == bits(-0.0)) value = bits(0.0);
                if (value == bitsF(-0.0f)) value = bitsF(0.0f);
            }
            rows.push_back({classId, o->getOid().getKey(), std::move(expected)});
        };
        // What the fresh process reads: the written values, narrowed where the record is.
        DescT e = describe(*tp);
        e["flags"] = "255";  // the record keeps the second attribute's low byte
        add(2, tp, e);
        e = describe(*application);
        e["domainKind"] = "52";  // 0x1234 keeps its low byte
        add(3, application, e);
        e = describe(*result);
        e["flags"] = num(0x2345);  // the order keeps 16 bits
        add(5, result, e);
        e = describe(*vector);
        e["kind"] = "255";
        e["number"] = num(0xAB);
        e["group.first"] = "2";
        e["group.second"] = "1";  // the flag as 1 or 0
        add(6, vector, e);
        e = describe(*measurement);
        for (int i = 1; i <= 8; ++i) e["code" + num(i)] = num(0x11 + i);  // values 18 to 25
        e["code10"] = num(0x1B);
        e["status"] = "255";
        add(7, measurement, e);
        e = describe(*info);
        e["attribute"] = "255";
        add(8, info, e);
        e = describe(*setup);
        e["code"] = "254";
        e["code1"] = "0";
        e["code2"] = num(0xAB);
        e["code3"] = "255";
        add(9, setup, e);
        add(10, calibration, describe(*calibration));
        e = describe(*correction);
        e["code"] = num(0x2345);
        add(11, correction, e);
        t.commit();
    }
    std::string objects;
    for (const RowT& r : rows) objects += num(r.classId) + ":" + num(r.key) + " ";
    const std::string text = readInChild(folder.path(), objects);
    std::map<std::string, std::string> read;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        read[line.substr(0, eq)] = line.substr(eq + 1);
    }
    for (const RowT& r : rows) {
        const std::string prefix = num(r.classId) + "/" + num(r.key) + "/";
        EXPECT_EQ(0u, read.count(prefix + "error")) << "class " << r.classId << ": " << read[prefix + "error"];
        for (const auto& [name, value] : r.expected)
            EXPECT_EQ(value, read[prefix + name]) << "class " << r.classId << " attribute " << name;
    }
}

// Points whose bit 0 is set are deleted logically by their mappers' Update: the technical
// point first (its abstract point is refused while it lives); the records stay with the
// bit set. Other point updates have no record-layer call (20001).
TEST_F(MappingTest, PointUpdatesAreStoredAndBitZeroDeletesLogically) {
    uint32_t k = 0;
    auto pointRefs = [&](d_DatabaseC& db) {
        return std::make_pair(d_RefC<AbstractPointC>(d_Ref_AnyC(ObjectIdC(db.peekDbHandle(), 1, k))),
                              d_RefC<TechnicalPointC>(d_Ref_AnyC(ObjectIdC(db.peekDbHandle(), 2, k))));
    };
    {
        ConnectionC connection;
        auto db = dbs_test::openDatabase(connection, folder.path(), "Rt", 2);
        {
            d_TransactionC t;
            t.begin();
            auto* ap = new (db.get()) AbstractPointC(u"L1");
            auto* tp = new (db.get()) TechnicalPointC();
            tp->setAbstractPoint(d_RefC<AbstractPointC>(ap));
            t.checkpoint();
            k = tp->getOid().getKey();
            t.commit();
        }
        {
            d_TransactionC t;
            t.begin();
            pointRefs(*db).second.ptr()->setTime(5.0);
            EXPECT_NO_THROW(t.commit());  // a plain update is stored
        }
        {
            d_TransactionC t;
            t.begin();
            pointRefs(*db).first.ptr()->setStatus(1, 0);
            EXPECT_DB_ERROR(40005, t.commit());  // a live technical point names it
        }
        for (int classId : {2, 1}) {
            d_TransactionC t;
            t.begin();
            if (classId == 2) pointRefs(*db).second.ptr()->setStatus(1, 0);
            else pointRefs(*db).first.ptr()->setStatus(1, 0);
            EXPECT_NO_THROW(t.commit()) << classId;
        }
    }
    ConnectionC connection;
    auto db = dbs_test::openDatabase(connection, folder.path(), "Rt", 1);
    d_TransactionC t;
    t.begin();
    EXPECT_EQ(1u, pointRefs(*db).second.ptr()->getStatus() & 1u);
    EXPECT_EQ(5.0, pointRefs(*db).second.ptr()->getTime());
    EXPECT_EQ(1u, pointRefs(*db).first.ptr()->getStatus() & 1u);
    EXPECT_EQ(std::u16string(u"L1"), pointRefs(*db).first.ptr()->getPointId());
    t.abort();
}

// ---------------------------------------------------------------------------------------
// Writers and readers on records.

class RecordTest : public dbs_test::StorageFixture {
protected:
    void SetUp() override {
        StorageFixture::SetUp();
        dbs_test::createJob(*storage, "Rec");
        dbs_test::openJob(*storage, "Rec", 2);
    }
    uint16_t handle() const { return static_cast<uint16_t>(storage->getProjectHandle()); }
    ObjectIdC idOf(uint32_t classId, uint32_t k) { return codec::objectIdOf(*storage, classId, k); }
    template <class T>
    std::unique_ptr<T> find(uint32_t classId, uint32_t k) {
        return std::unique_ptr<T>(static_cast<T*>(storage->createClassMapper(classId)->Find(idOf(classId, k))));
    }
};

TEST(RecordCodec, CalibrationExtensionGoldenBytes) {
    uint8_t buffer[18];
    uint16_t length = 18;
    codec::writeCalibrationExtension(1.0, -2.0, &length, buffer);
    EXPECT_EQ(18, length);
    const uint8_t golden[18] = {0x02, 0x00, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0x00, 0xC0};
    EXPECT_EQ(0, std::memcmp(golden, buffer, sizeof golden));
    double v9 = 7, v10 = 7;
    codec::readCalibrationExtension(length, buffer, &v9, &v10);
    EXPECT_EQ(1.0, v9);
    EXPECT_EQ(-2.0, v10);
    // Short, missing or version 1: both 0; a short offer writes nothing.
    codec::readCalibrationExtension(17, buffer, &v9, &v10);
    EXPECT_EQ(0.0, v9 + v10);
    buffer[0] = 1;
    codec::readCalibrationExtension(18, buffer, &v9, &v10);
    EXPECT_EQ(0.0, v9 + v10);
    codec::readCalibrationExtension(18, nullptr, &v9, &v10);
    EXPECT_EQ(0.0, v9 + v10);
    length = 17;
    codec::writeCalibrationExtension(1.0, 2.0, &length, buffer);
    EXPECT_EQ(0, length);
    EXPECT_EQ(1, buffer[0]);
}

TEST(RecordCodec, SortOrdersMapToKeyNumbersAndBack) {
    const std::pair<uint32_t, uint32_t> cases[] = {{1, 23}, {2, 24}, {3, 25}, {4, 26}, {5, 110}, {0, 22}, {6, 22}};
    for (const auto& [order, index] : cases) {
        EXPECT_EQ(index, codec::selectIndex(order)) << order;
        EXPECT_EQ(order <= 5 ? order : 0, codec::sortOrderOfIndex(index)) << order;
    }
}

// A calibration from the cache keeps its extension with the entry; two finds give equal
// values. A stored calibration without extension reads values 9 and 10 as 0.
TEST_F(RecordTest, CalibrationExtensionFromCacheAndStore) {
    KS7_OTSCALIBRATION cached{};
    cached.field1 = 1.5;
    uint8_t* extension = static_cast<uint8_t*>(std::malloc(18));
    uint16_t length = 18;
    codec::writeCalibrationExtension(9.25, -10.5, &length, extension);
    cached.dataBlock = extension;
    cached.dataBlockLength = length;
    storage->getCache().insert(idOf(10, 40), &cached, sizeof cached, handle());  // the entry owns it now
    for (int i = 0; i < 2; ++i) {
        auto c = find<OTSCalibrationC>(10, 40);
        EXPECT_EQ(1.5, c->getCalibrationData().m_adValue[0]);
        EXPECT_EQ(9.25, c->getCalibrationData().m_adValue[8]);
        EXPECT_EQ(-10.5, c->getCalibrationData().m_adValue[9]);
    }
    // Stored without an extension.
    storage->beginTransaction(0);
    KS7_INSTRUMENTINFO instrument{};
    ASSERT_EQ(0, KS7_GetPrimaryKeyInstrumentInfo(handle(), &instrument));
    ASSERT_EQ(0, KS7_AddInstrumentInfo(handle(), &instrument));
    KS7_OTSCALIBRATION bare{};
    bare.field0 = static_cast<int32_t>(instrument.key);
    ASSERT_EQ(0, KS7_GetPrimaryKeyOTSCalibration(handle(), &bare));
    bare.field8 = 8.0;
    ASSERT_EQ(0, KS7_AddOTSCalibration(handle(), &bare));
    storage->commitTransaction();
    auto c = find<OTSCalibrationC>(10, bare.key);
    EXPECT_EQ(8.0, c->getCalibrationData().m_adValue[7]);
    EXPECT_EQ(0.0, c->getCalibrationData().m_adValue[8]);
    EXPECT_EQ(0.0, c->getCalibrationData().m_adValue[9]);
}

// A cached application is built from the entry's bytes, its bag buffers stay the entry's
// (two finds, then the entry's release: no double free under the sanitizer). An instrument
// entry of the wrong size names only the sentence.
TEST_F(RecordTest, CachedRecordsKeepTheirMembers) {
    // Inside a transaction: its end releases the entries while the project is open.
    storage->beginTransaction(0);
    GenericResultC source(nullptr, GenericResultC::DEFAULT_MAX_SIZE);
    source.setVariant("k", VariantC(VariantC::VT_LONG, 7, 0));
    KS7_APPLICATION cached{};
    std::strcpy(cached.applId, "Cached");
    codec::TextNameT where{"test", "bag"};
    codec::putResult(cached.resultsLength, cached.results, &source, where);
    storage->getCache().insert(idOf(3, 50), &cached, sizeof cached, handle());
    for (int i = 0; i < 2; ++i) {
        auto a = find<ApplicationC>(3, 50);
        EXPECT_EQ(std::u16string(u"Cached"), a->getApplId());
        ASSERT_NE(nullptr, a->peekGenericResult());
        EXPECT_TRUE(a->peekGenericResult()->isEqual(source));
        EXPECT_EQ(nullptr, a->peekSecondGenericResult());
    }
    KS7_INSTRUMENTINFO info{};
    storage->getCache().insert(idOf(8, 51), &info, sizeof info - 4, handle());
    const DbErrorC e = dbs_test::errorOf([&] { find<InstrumentInfoC>(8, 51); });
    EXPECT_EQ(20005, e.getCode());
    EXPECT_EQ(std::string::npos, std::string(e.what()).find("UniqueId"));
    EXPECT_NE(std::string::npos, std::string(e.what()).find("The cache returned an object of wrong size."));
    storage->abortTransaction();
}

// Cache entries release their members by the struct they hold: a point entry of the
// combined size as a combined record (either class), a shorter entry not through the store;
// entries left at a close are released while the project is still open. The sanitizer run
// sees a leak, an overflow or a bad free otherwise.
TEST_F(RecordTest, CacheEntriesReleaseTheMembersOfTheirStruct) {
    auto block = [] { return static_cast<uint8_t*>(std::calloc(8, 1)); };
    for (uint32_t classId : {1u, 2u}) {
        KS7_POINTCOMBI combined{};
        combined.techPoint.dataBlock = block();
        combined.techPoint.dataBlockLength = 8;
        storage->getCache().insert(idOf(classId, 60 + classId), &combined, sizeof combined, handle());
    }
    KS7_TECHPOINT single{};
    single.dataBlock = block();
    single.dataBlockLength = 8;
    storage->getCache().insert(idOf(2, 63), &single, sizeof single, handle());
    KS7_POINTCOMBI shortCopy{};
    storage->getCache().insert(idOf(2, 64), &shortCopy, 100, handle());
    KS7_APPLICATION application{};
    application.results = block();
    application.resultsLength = 8;
    storage->getCache().insert(idOf(3, 65), &application, sizeof application, handle());
    // A copy shorter than the struct ends before the member: not handed to the store.
    storage->getCache().insert(idOf(3, 66), &application, 40, handle());
    storage->close();
}

// Records from outside: texts over their lengths and damaged bags fail, the members of a
// record read from the store are released (the sanitizer run sees a leak otherwise).
TEST_F(RecordTest, DamagedStoredRecordsFailOnRead) {
    storage->beginTransaction(0);
    KS7_APPLICATION a{};
    a.applId[0] = 'A';
    ASSERT_EQ(0, KS7_GetPrimaryKeyApplication(handle(), &a));
    uint8_t damaged[] = {0x01, 0x05, 0x00, 'x'};  // a type of 5 bytes, 1 present
    a.results = damaged;
    a.resultsLength = sizeof damaged;
    ASSERT_EQ(0, KS7_AddApplication(handle(), &a));
    KS7_POINTRESULT p{};
    p.applicationKey = a.key;
    ASSERT_EQ(0, KS7_GetPrimaryKeyPointResult(handle(), &p));
    std::memset(p.roleName, 'R', sizeof p.roleName - 1);  // 16 bytes: kept
    ASSERT_EQ(0, KS7_AddPointResult(handle(), &p));
    KS7_VECTOR v{};
    ASSERT_EQ(0, KS7_GetPrimaryKeyVector(handle(), &v));
    for (int i = 0; i < 17; ++i) v.vectorId[i] = 'v';  // 17 characters
    ASSERT_EQ(0, KS7_AddVector(handle(), &v));
    storage->commitTransaction();
    const DbErrorC e = dbs_test::errorOf([&] { find<ApplicationC>(3, a.key); });
    EXPECT_TRUE(e.getCode() == 30006 || e.getCode() == 30007) << e.getCode();
    EXPECT_EQ(std::string(16, 'R'), find<PointResultC>(5, p.key)->getRoleName());
    EXPECT_DB_ERROR(20027, find<VectorC>(6, v.key));
}

// Writers refuse what their record cannot hold before any store call.
TEST_F(RecordTest, WritersRefuseWhatTheRecordCannotHold) {
    storage->beginTransaction(0);
    // A bag whose stream form exceeds a u16 length: 20020, nothing stored.
    auto* big = new GenericResultC(nullptr, 200000);
    const std::string text(200, 'x');
    for (int i = 0; i < 400; ++i)
        big->setVariant(("k" + std::to_string(i)).c_str(),
                        VariantC(VariantC::VT_STRING, text.c_str(), VariantC::WHOLE_TEXT));
    PointResultC result(ObjectIdC(), "r", 0, big, 0, d_RefC<TechnicalPointC>(), d_RefC<ApplicationC>(), 0);
    KS7_POINTRESULT r{};
    EXPECT_DB_ERROR(20020, KS7MapperRowT<5>::writeRecord(*storage, result, r));
    EXPECT_EQ(nullptr, r.results);
    // Role names: 17 bytes refused with the member's text.
    const DbErrorC roleTooLong = dbs_test::errorOf([&] {
        PointResultC p(ObjectIdC(), "ROLE-678901234567", 0, nullptr, 0, d_RefC<TechnicalPointC>(),
                       d_RefC<ApplicationC>(), 0);
        KS7MapperRowT<5>::writeRecord(*storage, p, r);
    });
    EXPECT_EQ(20027, roleTooLong.getCode());
    const std::string text17 = "PointResultC::m_strRoleName: String length must be less than 17 \n";
    EXPECT_NE(std::string::npos, std::string(roleTooLong.what()).find(text17));
    storage->abortTransaction();
}

// ---------------------------------------------------------------------------------------
// The job.

TEST(JobChild, ReadJob) {
    const char* dir = std::getenv("DBS_JOB_FOLDER");
    if (!dir || !std::getenv("DBS_OUT")) GTEST_SKIP() << "helper of the fresh-process read";
    std::string line = "none";
    {
        ConnectionC connection;
        auto db = dbs_test::openDatabase(connection, dir, "Job1", 1);
        d_TransactionC t;
        t.begin();
        const JobC* job = d_RefC<JobC>(db->lookup_object("JOB")).ptr();
        if (job) {
            line = units(job->getComment()) + " " + num(job->getNumericAttribute14()) + " " +
                   num(unsigned(job->getThirdFlag())) + " " + units(job->getName()) + " " +
                   bits(job->getNumericAttribute7()) + " " + num(job->getPointKinds());
        }
        t.abort();
    }
    std::_Exit(dbs_test::writeChildOutput(line) ? 0 : 1);
}

class JobTest : public dbs_test::StorageFixture {
protected:
    // The folder as the record store keeps it (the open-project table's key).
    std::string workFolder() const { return KS7_WorkDb()->folder; }
    void SetUp() override {
        StorageFixture::SetUp();
        dbs_test::createJob(*storage, "Job1");
        dbs_test::openJob(*storage, "Job1", 2);
    }
    ClassMapperI& mapper() { return *storage->createClassMapper(4); }
    ObjectIdC jobId() { return codec::objectIdOf(*storage, 4, storage->getJobKey()); }
    std::unique_ptr<JobC> findJob() { return std::unique_ptr<JobC>(static_cast<JobC*>(mapper().Find(jobId()))); }
};

// Find reads the entry by the database name; the last-change time becomes attribute 4,
// the creation time the date.
TEST_F(JobTest, FindReadsTheEntryByTheDatabaseName) {
    auto job = findJob();
    EXPECT_EQ(std::u16string(), job->getName());
    EXPECT_GT(job->getDate(), 50000.0);  // the creation time
    EXPECT_GT(job->getNumericAttribute4(), 50000.0);
    EXPECT_EQ(0u, job->getNumericAttribute14());
    // A key above 65535 searches with its low 16 bits; the name decides.
    auto high = std::unique_ptr<JobC>(
        static_cast<JobC*>(mapper().Find(codec::objectIdOf(*storage, 4, storage->getJobKey() + 0x10000))));
    EXPECT_EQ(job->getDate(), high->getDate());
}

TEST_F(JobTest, KeysAddAndDeleteAreNotImplemented) {
    storage->beginTransaction(0);
    auto job = findJob();
    EXPECT_DB_ERROR(20001, mapper().reservePrimaryKeys(1));
    EXPECT_DB_ERROR(20001, mapper().getReservedObjectId());
    EXPECT_DB_ERROR(20001, mapper().Add(job.get()));
    EXPECT_DB_ERROR(20001, mapper().DelByKey(jobId()));
    mapper().releaseReservedKey(jobId());
    EXPECT_EQ(nullptr, mapper().createExtentImpl());
    storage->abortTransaction();
}

// The flags without getters are written as 0; the sort order goes through its key number;
// texts over their fields are refused before the store is called.
TEST_F(JobTest, UpdateWritesTheRecordFields) {
    KS7_JOB record;
    auto job = findJob();
    const std::pair<uint32_t, uint32_t> orders[] = {{5, 110}, {0, 22}, {6, 22}};
    for (const auto& [order, index] : orders) {
        job->takeNumericAttribute14(order);
        KS7MapperRowT<4>::writeRecord(*storage, *job, record);
        EXPECT_EQ(index, record.attrI);
        EXPECT_EQ(order == 5 ? 5u : 0u, std::unique_ptr<JobC>(KS7MapperRowT<4>::readRecord(*storage, record, jobId()))
                                            ->getNumericAttribute14());
    }
    job->takeFirstFlag(1);
    job->takeSecondFlag(1);
    job->takeThirdFlag(7);
    KS7MapperRowT<4>::writeRecord(*storage, *job, record);
    EXPECT_EQ(0, record.formatDiffers);
    EXPECT_EQ(0, record.versionDiffers);
    EXPECT_EQ(1, record.subFolderFlag);
    EXPECT_EQ(0, record.baseName[0]);  // the writer leaves the project name to Update
    // Read with the two flags set, they come back true.
    record.formatDiffers = 3;
    record.versionDiffers = 1;
    auto read = std::unique_ptr<JobC>(KS7MapperRowT<4>::readRecord(*storage, record, jobId()));
    EXPECT_EQ(1, read->getFirstFlag());
    EXPECT_EQ(1, read->getSecondFlag());
    // The sub-folder name has 66 bytes: 21 three-byte characters fit, 22 do not.
    job->takeLastString(wide3(21).c_str());
    EXPECT_NO_THROW(KS7MapperRowT<4>::writeRecord(*storage, *job, record));
    job->takeLastString(wide3(22).c_str());
    EXPECT_DB_ERROR(20027, KS7MapperRowT<4>::writeRecord(*storage, *job, record));
}

// The update finds the entry by the database's name: a job object carrying another job's
// key is refused and the entry stays as it was.
TEST_F(JobTest, UpdateOfAnotherKeyIsRefused) {
    storage->beginTransaction(0);
    auto job = findJob();
    KS7_JOB record;
    KS7MapperRowT<4>::writeRecord(*storage, *job, record);
    const ObjectIdC otherId = codec::objectIdOf(*storage, 4, storage->getJobKey() + 1);
    std::unique_ptr<JobC> other(KS7MapperRowT<4>::readRecord(*storage, record, otherId));
    other->takeComment(u"other");
    const DbErrorC e = dbs_test::errorOf([&] { mapper().Update(other.get()); });
    EXPECT_NE(std::string::npos, std::string(e.what()).find("KS7_Update() returned 3332")) << e.what();
    EXPECT_EQ(std::u16string(), findJob()->getComment());
    storage->abortTransaction();
}

// After an update through the object layer a fresh process finds the job by name with the
// new values, and the folder's file names are unchanged.
TEST_F(JobTest, UpdatedJobIsFoundByNameInAFreshProcess) {
    storage->close();
    storage.reset();
    const auto before = dbs_test::fileSizes(folder.path());
    {
        ConnectionC connection;
        auto db = dbs_test::openDatabase(connection, folder.path(), "Job1", 2);
        d_TransactionC t;
        t.begin();
        JobC* job = d_RefC<JobC>(db->lookup_object("JOB")).ptr();
        ASSERT_NE(nullptr, job);
        job->setComment(wide3(64).c_str());
        job->setName(u"Renamed");
        job->setNumericAttribute14(5);
        job->setNumericAttribute7(kNaN);
        job->setPointKinds(0x103, 0);
        t.commit();
        EXPECT_NE(0, KS7_SharedTableOpenElsewhere(workFolder().c_str(), "Renamed", "Job1"));
    }
    // The open-project table followed the new name: closing removed its entry.
    EXPECT_EQ(0, KS7_SharedTableOpenElsewhere(workFolder().c_str(), "Renamed", "Job1"));
    EXPECT_EQ(0, KS7_SharedTableOpenElsewhere(workFolder().c_str(), "", "Job1"));
    std::string comment = units(wide3(64).c_str());
    EXPECT_EQ(comment + " 5 0 " + units(u"Renamed") + " " + bits(kNaN) + " 3",
              dbs_test::childOutput("JobChild.ReadJob", folder.path(), {{"DBS_JOB_FOLDER", folder.path()}}));
    auto after = dbs_test::fileSizes(folder.path());
    after.erase("child.txt");
    std::map<std::string, uint64_t> names, namesBefore;
    for (const auto& [n, s] : after) names[n] = 0;
    for (const auto& [n, s] : before) namesBefore[n] = 0;
    EXPECT_EQ(namesBefore, names);
}

// A job updated in the commit that writes its first point keeps the states of its tables:
// opened again for reading, the job finds the point by its key.
TEST_F(JobTest, PointOfTheCommitThatUpdatesTheJobIsFoundAfterReopening) {
    storage->close();
    storage.reset();
    uint32_t key = 0;
    {
        ConnectionC connection;
        auto db = dbs_test::openDatabase(connection, folder.path(), "Job1", 2);
        d_TransactionC t;
        t.begin();
        auto* ap = new (db.get()) AbstractPointC(u"P1");
        auto* tp = new (db.get()) TechnicalPointC();
        tp->setAbstractPoint(d_RefC<AbstractPointC>(ap));
        tp->setTime(12.5);
        JobC* job = d_RefC<JobC>(db->lookup_object("JOB")).ptr();
        ASSERT_NE(nullptr, job);
        job->setComment(u"updated");
        t.checkpoint();
        key = tp->getOid().getKey();
        t.commit();
    }
    dbs_test::ObjectLayerDatabase db(folder.path().c_str(), "Job1", 1);
    d_TransactionC t;
    t.begin();
    const TechnicalPointC* point = nullptr;
    EXPECT_NO_THROW(point = d_RefC<TechnicalPointC>(d_Ref_AnyC(db.id(2, key))).ptr());
    if (point) {
        EXPECT_EQ(12.5, point->getTime());
    }
    EXPECT_EQ(std::u16string(u"updated"), d_RefC<JobC>(db.database()->lookup_object("JOB")).ptr()->getComment());
    t.abort();
}

// The job entry of a fresh job is updated with only its creator set: the project file
// keeps the store's own part of the entry (table states, index header ids), so the job
// opens again and its transformation sets read.
TEST_F(JobTest, UpdateOfTheCreatorKeepsTheJobOpenable) {
    storage->close();
    storage.reset();
    {
        ConnectionC connection;
        auto db = dbs_test::openDatabase(connection, folder.path(), "Job1", 2);
        d_TransactionC t;
        t.begin();
        JobC* job = d_RefC<JobC>(db->lookup_object("JOB")).ptr();
        ASSERT_NE(nullptr, job);
        job->setCreator(u"Surveyor");
        t.commit();
    }
    for (int round = 0; round < 2; ++round) {
        ConnectionC connection;
        auto db = dbs_test::openDatabase(connection, folder.path(), "Job1", 1);
        d_TransactionC t;
        t.begin();
        const JobC* job = d_RefC<JobC>(db->lookup_object("JOB")).ptr();
        ASSERT_NE(nullptr, job);
        EXPECT_EQ(std::u16string(u"Surveyor"), job->getCreator());
        d_ExtentC<TransformationSetC> extent(db.get(), false);
        EXPECT_EQ(0u, extent.cardinality());
        SortCriterionC<TransformationSetC> first(0, 1);
        d_IteratorC<d_RefC<TransformationSetC>> it;
        EXPECT_NO_THROW(extent.select(&first, it));
        EXPECT_FALSE(it.not_done());
        t.abort();
    }
}

}  // namespace
