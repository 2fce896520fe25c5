// The shared value formatters over jobs written by the test job builder: one table per
// formatter where the rows differ only in values, the edge cases of each as rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "ODM_DbEntities.h"
#include "TBX_BasisData.h"
#include "TBX_Controller.h"
#include "TBX_FormatterTexts.h"
#include "MAT_Camera.h"
#include "UnitConv.h"
#include "testsupport/TBX_JobBuilder.h"

#include "transformations/CVT_TransformationSet.h"

using namespace TBX;
using TBX::TEST::JobBuilderC;
using TBX::TEST::makePosition;
using ODM::GenericResultC;

namespace {

constexpr double kPi = std::numbers::pi;

// Clears every validity byte before each test, as a block's fill does.
class FormatterTest : public ::testing::Test {
protected:
    // Runs before every test. The device holder and the transformation set are reached through
    // static calls, so a value left by an earlier test would otherwise still be in force here.
    void SetUp() override {
        ControllerC::deleteDeviceHolder();  // the empty holder: text switch set
        block.clearFlags();
        // With a null set the position formatters have nothing to convert with.
        // NoTransformationSetWritesOnlyQualityAndTypes relies on this default, while
        // Wgs84GeodeticHemispheresAndDms installs its own set after it.
        BasisDataC::setJob(nullptr);
    }
    void TearDown() override { ControllerC::deleteDeviceHolder(); }
    BasisDataC block;
};

// The text switch clear for the test's lifetime; failed loads counted.
std::vector<std::string> g_assertions;
// Works by lifetime: the constructor installs the holder and the hook, the destructor takes both
// away. Do not nest two of them, because the inner destructor deletes the holder while the outer
// one still counts on the switch being clear.
struct SwitchClearT {
    SwitchClearT() {
        ControllerC::replaceDeviceHolder(nullptr, 0, -1, 0);
        // Emptied before the hook goes in, so the list holds nothing but reports made while this
        // object lives. The hook lambda captures nothing, which is why it writes to a global.
        g_assertions.clear();
        previous = setTextAssertHook([](const char* expr, const char* source, int) {
            // An entry is the source, a colon and the expression. The int argument is dropped, so
            // the expected strings in the tests do not depend on it.
            g_assertions.push_back(std::string(source) + ": " + expr);
        });
    }
    // Puts the earlier hook back and returns to the empty holder, in which the text switch is set
    // again, also when a failed ASSERT leaves the test early.
    ~SwitchClearT() {
        setTextAssertHook(previous);
        ControllerC::deleteDeviceHolder();
    }
    // The hook that was active before, as returned by setTextAssertHook; the destructor needs it.
    TextAssertHookT previous;
};

// Builds a measurement whose validity mask decides which values a formatter may show. The defaults
// are known table entries: EDM type 2 is infrared, mode 1 standard, lock 0 off and prism 2 the
// round prism, as the four reports of the switch-clear test show.
SDI::OTSMeasDataC measData(uint32_t mask, double hz, uint32_t face, uint32_t edmType = 2,
                           uint32_t edmMode = 1, uint32_t lock = 0, uint32_t prism = 2) {
    ODM::OTSMeasDataC m;
    m.m_ulValidityMask = mask;
    m.m_dHzAngle = hz;
    m.m_dVAngle = 1.5;
    m.m_ulFace = face;
    m.m_ulEdmType = edmType;
    m.m_ulEdmMode = edmMode;
    m.m_ulLockMode = lock;
    m.m_ulPrismType = prism;
    // A float that has no exact binary form, so a test must compare with the widened float, not
    // with the double literal -0.0175.
    m.m_fPrismConstant = -0.0175f;
    return SDI::OTSMeasDataC(m);
}

// Builds a set-up from the two orientation values that OrientedDirections varies; the remaining
// fields are fixed and play no part in its expected directions.
SDI::OTSSetupDataC setupData(double orientation, double second) {
    ODM::OTSSetupDataC s;
    s.m_dOrientationCorrection = orientation;
    s.m_dSecondOrientation = second;
    s.m_fInstrumentHeight = 1.625f;
    s.m_dExtraDouble = 4.5;
    s.m_ucSetupMethod = 3;
    return SDI::OTSSetupDataC(s);
}

// Feeds one date to both date formatters, which write to separate slots, and expects them to
// accept or refuse it alike. Zero, negative, NaN and far too large dates must leave the slots
// invalid.
TEST_F(FormatterTest, RecordAndImageDates) {
    struct RowT {
        double date;
        bool written;
        uint32_t year, month, day, hour, minute;
        double seconds;
    };
    // Dates are day counts in which 51544.0 is midnight on 1 January 2000, so 51544.5 is noon. In
    // the fifth row the time adds up to 46800 + 840 + 15.25 = 47655.25 seconds, which divided by
    // 86400 gives the day fraction for 13:14:15.25.
    const RowT rows[] = {
        {0.0, false, 0, 0, 0, 0, 0, 0.0},
        {-1.0, false, 0, 0, 0, 0, 0, 0.0},
        {std::numeric_limits<double>::quiet_NaN(), false, 0, 0, 0, 0, 0, 0.0},
        {51544.5, true, 2000, 1, 1, 12, 0, 0.0},
        {51544.0 + (13 * 3600 + 14 * 60 + 15.25) / 86400.0, true, 2000, 1, 1, 13, 14, 15.25},
        {1e9, false, 0, 0, 0, 0, 0, 0.0},  // beyond the calendar: refused
    };
    for (const RowT& r : rows) {
        block.clearFlags();
        block.fillRecordDate(r.date);
        block.fillImageDate(r.date);
        // Fatal on a mismatch, since the values compared further down have no meaning in an
        // invalid slot.
        ASSERT_EQ(block.isValid<439>(), r.written) << r.date;
        ASSERT_EQ(block.isValid<2163>(), r.written) << r.date;
        if (!r.written) continue;
        EXPECT_EQ(block.get<439>(), r.year);
        EXPECT_EQ(block.get<437>(), r.month);
        EXPECT_EQ(block.get<436>(), r.day);
        EXPECT_EQ(block.get<442>(), r.hour);
        EXPECT_EQ(block.get<441>(), r.minute);
        // Near 51544 neighbouring doubles lie about 7e-12 days apart, or 0.6 microseconds. The
        // seconds therefore cannot come back exactly, and a tolerance much below 1e-6 would fail
        // on rounding alone.
        EXPECT_NEAR(block.get<440>(), r.seconds, 1e-6);
        // The short year is the remainder by 100, so 2000 is stored as 0; a valid 0 differs from
        // an unwritten slot only by its validity byte.
        EXPECT_EQ(block.get<438>(), r.year % 100);
        EXPECT_EQ(block.get<2163>(), r.year);
        EXPECT_EQ(block.get<2165>(), r.year % 100);
        EXPECT_NEAR(block.get<2166>(), r.seconds, 1e-6);
    }
}

// Checks the number-to-text tables row by row, then the effect of the validity mask with no bit
// and with all six low bits set. A number without a table entry makes its slot invalid instead of
// giving it an empty text.
TEST_F(FormatterTest, MeasurementTextsAndValues) {
    struct RowT {
        uint32_t edmType, edmMode, lock, prism, face;
        const char* type;  // null: invalid
        const char* mode;
        const char* lockText;
        const char* prismText;
        bool faceValid;
    };
    // Each column is looked up independently, so a row may mix known and unknown numbers: in the
    // fourth row lock 3 and face 4 are refused while the type, mode and prism texts still appear.
    // EDM types 0 and 1 share one text.
    const RowT rows[] = {
        {0, 0, 0, 0, 0, "No EDM Type", "Unknown", "Off", "Unknown", true},
        {1, 7, 1, 13, 3, "No EDM Type", "Precise", "On", "RFX417 Prism", true},
        {3, 6, 2, 12, 2, "Red Laser", "SynchroTracking", "Lock", "360 Deg Prism (MA)", true},
        {4, 5, 3, 7, 4, "LO", "Averaging", nullptr, "Tape", false},
        {5, 8, 99, 14, 1, nullptr, nullptr, nullptr, nullptr, true},
    };
    for (const RowT& r : rows) {
        block.clearFlags();
        // measData takes the face before the EDM type, unlike the column order of the row. All are
        // uint32_t, so a swapped pair would compile without complaint.
        block.fillOtsMeasurement(measData(0, 1.0, r.face, r.edmType, r.edmMode, r.lock, r.prism));
        // A null expectation asks only that the slot is invalid and leaves its content unread.
        // Otherwise validity is tested first, so a right text in an invalid slot still fails.
        auto text = [&](bool valid, const char* got, const char* want) {
            if (!want) return !valid;
            return valid && std::string(got) == want;
        };
        EXPECT_TRUE(text(block.isValid<652>(), block.getText<652>(), r.type)) << r.edmType;
        EXPECT_TRUE(text(block.isValid<656>(), block.getText<656>(), r.mode)) << r.edmMode;
        EXPECT_TRUE(text(block.isValid<920>(), block.getText<920>(), r.lockText)) << r.lock;
        EXPECT_TRUE(text(block.isValid<653>(), block.getText<653>(), r.prismText)) << r.prism;
        EXPECT_EQ(block.isValid<1219>(), r.faceValid);
        // Mask 0: no angles or masked values; the unmasked ones always.
        EXPECT_FALSE(block.isValid<21>());
        EXPECT_FALSE(block.isValid<22>());
        EXPECT_FALSE(block.isValid<31>());
        EXPECT_FALSE(block.isValid<570>());
        EXPECT_TRUE(block.isValid<1361>() && block.isValid<1362>() && block.isValid<87>());
        // The prism constant is written even with mask 0. Widening a float to double is exact, so
        // the two sides can be compared as doubles.
        EXPECT_DOUBLE_EQ(block.get<58>(), static_cast<double>(-0.0175f));
    }
    // All bits: the angles and their whole degree/minute/second parts.
    block.clearFlags();
    // 12 degrees 34 minutes 56.6 seconds in radians. The seconds are chosen with a fraction above
    // one half to tell rounding from truncation.
    const double hz = (12.0 + 34.0 / 60 + 56.6 / 3600) * kPi / 180;
    // 63 is 1 + 2 + 4 + 8 + 16 + 32, so every group of masked values becomes valid at once.
    block.fillOtsMeasurement(measData(63, hz, 1));
    EXPECT_DOUBLE_EQ(block.get<21>(), hz);
    EXPECT_EQ(block.get<911>(), 12);
    EXPECT_EQ(block.get<912>(), 34);
    // 56.6 seconds are rounded to 57; cutting off the fraction would give 56.
    EXPECT_EQ(block.get<913>(), 57);
    EXPECT_TRUE(block.isValid<22>() && block.isValid<31>() && block.isValid<32>() && block.isValid<33>());
    EXPECT_TRUE(block.isValid<570>() && block.isValid<571>() && block.isValid<572>());
}

// Checks the sum of horizontal angle and orientation, its shift in face 2 and its wrap into the
// circle. The second direction uses the second orientation and is reduced less strictly than the
// first.
TEST_F(FormatterTest, OrientedDirections) {
    struct RowT {
        uint32_t mask, face;
        double hz, orientation, second;
        bool written;
        double direction, secondDirection;
    };
    // In the face 2 row 1.0 + 0.5 - pi is about -1.64; being negative it gains 2 pi and ends as
    // 1.5 + pi, about 4.64. In the last row 6.0 + 3.0 exceeds a full circle: the first direction
    // is reduced to about 2.72, whereas the second stays at 9.0.
    const RowT rows[] = {
        {0, 1, 1.0, 0.5, 0.0, false, 0, 0},                               // no Hz angle
        {1, 1, 1.0, 0.5, 0.25, true, 1.5, 1.25},
        {1, 1, 0.0, 0.0, 0.0, true, 0.0, 0.0},                            // exactly 0 stays
        {1, 1, 0.1, -0.2, -0.2, true, 2 * kPi - 0.1, 2 * kPi - 0.1},      // sum -0.1
        {1, 2, 1.0, 0.5, 0.0, true, 1.5 + kPi, 1.0 + kPi},                // face 2: less pi
        {1, 1, 6.0, 3.0, 3.0, true, 9.0 - 2 * kPi, 9.0},                  // no reduction from above
    };
    for (const RowT& r : rows) {
        block.clearFlags();
        const SDI::OTSMeasDataC m = measData(r.mask, r.hz, r.face);
        block.fillOtsMeasurement(m);
        const SDI::OTSSetupDataC s = setupData(r.orientation, r.second);
        // This call gets the set-up but no measurement, so it depends on the angle and face that
        // fillOtsMeasurement has just put into the block. It must come after that call, and is
        // left out when the mask gives no angle.
        if (r.mask & 1) block.fillSecondOrientedDirection(s);
        block.fillOrientedDirection(m, s);
        // Slot 1231 stands for the whole group: without a horizontal angle its degree part and the
        // orientation value must stay invalid too.
        ASSERT_EQ(block.isValid<1231>(), r.written) << r.hz;
        if (!r.written) {
            EXPECT_FALSE(block.isValid<1760>() || block.isValid<1763>());
            continue;
        }
        EXPECT_NEAR(block.get<1231>(), r.direction, 1e-12) << r.hz;
        EXPECT_NEAR(block.get<1383>(), r.secondDirection, 1e-12) << r.hz;
        // Compared exactly, because the orientation is passed through without arithmetic.
        EXPECT_EQ(block.get<1763>(), r.orientation);
        int32_t sign = 0, d = 0, mi = 0, s2 = 0;
        // The whole degrees, minutes and seconds are recomputed from the radians in the block, not
        // from the row. The parts thus have to agree with the value shown beside them, whatever
        // its last digits are.
        UTL::RadToDMSInt(block.get<1231>(), sign, d, mi, s2, -1, 0);
        EXPECT_EQ(block.get<1760>(), d);
        EXPECT_EQ(block.get<1761>(), mi);
        EXPECT_EQ(block.get<1762>(), s2);
    }
}

// The index counts from 0 and has two limits. At or beyond the stored count the number is marked
// invalid; at 31 or more the call returns without touching either output.
TEST_F(FormatterTest, ListNumbersStopAt31) {
    // The other 37 entries are zero, which is why index 30 with count 255 prints 0. With 40
    // entries index 31 is still inside the array, so the untouched result comes from the limit of
    // 31 and not from the array's end.
    const uint16_t numbers[40] = {7, 8, 9};
    struct RowT {
        int32_t n;
        uint8_t count;
        bool touched, valid;
        const char* text;
    };
    const RowT rows[] = {{0, 3, true, true, "7"}, {2, 3, true, true, "9"}, {3, 3, true, false, ""},
                         {30, 255, true, true, "0"}, {31, 255, false, false, ""}};
    for (const RowT& r : rows) {
        // Starts as true so that the row with index 3 of 3 proves the call clears the flag, and
        // the row with index 31 proves it leaves the flag alone. The buffer's starting text serves
        // the same purpose.
        bool valid = true;
        char buffer[33] = "untouched";
        BasisDataC::formatListNumber(valid, buffer, r.n, r.count, numbers);
        if (!r.touched) {
            EXPECT_TRUE(valid);
            EXPECT_STREQ(buffer, "untouched");
            continue;
        }
        EXPECT_EQ(valid, r.valid) << r.n;
        if (r.valid) {
            EXPECT_STREQ(buffer, r.text);
        }
    }
}

// With the switch clear, a text loaded by token becomes an empty string in a valid slot, and each
// such load reaches the hook. Validity therefore says nothing about whether a text was found.
TEST_F(FormatterTest, FixedTextsWithTheSwitchClearAreEmptyValidAndReported) {
    SwitchClearT clear;
    block.fillOtsMeasurement(measData(0, 0.0, 0));
    EXPECT_TRUE(block.isValid<920>());
    EXPECT_STREQ(block.getText<920>(), "");
    EXPECT_TRUE(block.isValid<652>());
    EXPECT_STREQ(block.getText<652>(), "");
    // The whole list is compared, so number and order of the loads count as well: lock, EDM type,
    // EDM mode, prism. Reordering the lookups in fillOtsMeasurement changes this result even if
    // the slots stay the same.
    EXPECT_EQ(g_assertions, (std::vector<std::string>{
                                "TBX_BasisData: strText.LoadTxt( 0, V_OFF_TOK )",
                                "TBX_BasisData: strText.LoadTxt( 0, V_INFRARED_DIST_TOK )",
                                "TBX_BasisData: strText.LoadTxt( 0, V_STANDARD_TOK )",
                                "TBX_BasisData: strText.LoadTxt( 0, V_ROUND_PRISM_TOK )"}));
}

// --- over a job -------------------------------------------------------------------------

class JobFormatterTest : public FormatterTest {
protected:
    // Ends the read before the base class deletes the device holder, also after a failed ASSERT.
    // It runs for tests that never began a read too, such as the last one, so endRead has to
    // accept that.
    void TearDown() override {
        job.endRead();
        FormatterTest::TearDown();
    }
    JobBuilderC job;
};

// Stores 25 attribute names for 20 slots and finds each value through the slot of its name. The
// test holds for ascending and descending name order, because it never assumes which slot a name
// gets.
TEST_F(JobFormatterTest, AttributeArraysFillNamesInOrderAndValuesIntoTheirSlots) {
    job.beginWrite();
    ODM::DbCodeGroupC* group = job.codeGroup(u"Trees");
    ODM::DbCodeDescriptorC* code = job.codeDescriptor(u"TREE", u"A tree", group);
    std::vector<ODM::DbCodeAttributeDescriptorC*> names;
    std::vector<std::u16string> nameTexts;
    for (int i = 0; i < 25; ++i) {
        // Gives Aa, Ab and so on to Ay: distinct names of equal length, so the order rests on the
        // second letter alone.
        nameTexts.push_back(u"A" + std::u16string(1, static_cast<char16_t>(u'a' + i)));
        names.push_back(job.attributeDescriptor(code, nameTexts.back().c_str()));
    }
    ODM::DbAbstractPointC* ap = job.abstractPoint(u"P1");
    ODM::DbCodeInstanceC* instance = job.codeInstance(code, ap, 51544.0);
    // Descriptors 10-13 have a slot in either sort direction; of 0 and 24 (25 names, 20
    // slots) exactly one has.
    struct ValueT {
        int descriptor;
        ODM::DbVariantC value;
        const char* text;
    };
    // The first constructor argument is the stored type tag, which decides how a value is printed:
    // 8 and 7 are double and float with three decimals, 5 and 6 are 32-bit integers.
    std::vector<ValueT> values;
    values.push_back({10, ODM::DbVariantC(8, 2.5, 0u), "2.500"});
    // The unsigned value is printed as a signed one: 4294967295 has all 32 bits set, which reads
    // as -1.
    values.push_back({11, ODM::DbVariantC(6, uint32_t{4294967295u}, 0u), "-1"});
    values.push_back({12, ODM::DbVariantC(5, int32_t{-42}, 0u), "-42"});
    values.push_back({13, ODM::DbVariantC(7, 1.25f, 0u), "1.250"});
    values.push_back({0, ODM::DbVariantC(5, int32_t{7}, 0u), "7"});
    values.push_back({24, ODM::DbVariantC(5, int32_t{9}, 0u), "9"});
    // A stored tag above 11 (a point reference) prints nothing and leaves its slot invalid.
    job.attributeValue(instance, names[14], ODM::DbVariantC(12, ODM::DbTechnicalPointRefC()));
    // Written after the value of descriptor 14, and in an order that is not the name order, so a
    // formatter that filled slots in storage order would fail below.
    for (const ValueT& v : values) job.attributeValue(instance, names[static_cast<size_t>(v.descriptor)], v.value);
    // The order the tests keep: write, checkpoint, take the references while the write is still
    // open, commit, then begin the read in which the references are resolved.
    job.checkpoint();
    const auto ref = job.ref(instance);
    job.commit();

    job.beginRead();
    // The first array receives the names, the second the values. Equal indexes in the two belong
    // to the same attribute.
    block.fillAttributeArrays(ref, textArray<1071>(), textArray<1051>());
    std::vector<std::u16string> slotNames;
    for (uint32_t i = 0; i < 20; ++i) {
        ASSERT_TRUE(block.isValidAt(textArray<1071>(), i)) << i;
        // Text arrays are one flat buffer with 33 bytes per slot, so slot 2 starts at byte 66.
        const char* n = block.getText<1071>() + i * 33;
        slotNames.emplace_back(n, n + std::strlen(n));
    }
    uint32_t printed = 0;
    for (const ValueT& v : values) {
        const std::u16string& name = nameTexts[static_cast<size_t>(v.descriptor)];
        const auto at = std::find(slotNames.begin(), slotNames.end(), name);
        // Ascending order keeps descriptors 0 to 19, descending order 24 down to 5. Descriptors 5
        // to 19 are in both, so of the values listed only 0 and 24 may lack a slot.
        ASSERT_TRUE(at != slotNames.end() || v.descriptor == 0 || v.descriptor == 24) << v.text;
        if (at == slotNames.end()) continue;
        const auto s = static_cast<uint32_t>(at - slotNames.begin());
        EXPECT_TRUE(block.isValidAt(textArray<1051>(), s));
        EXPECT_STREQ(block.getText<1051>() + s * 33, v.text);
        ++printed;
    }
    // Four values from descriptors 10 to 13 and one from either 0 or 24.
    EXPECT_EQ(printed, 5u);
    const auto tagged = std::find(slotNames.begin(), slotNames.end(), nameTexts[14]);
    ASSERT_NE(tagged, slotNames.end());
    EXPECT_FALSE(block.isValidAt(textArray<1051>(), static_cast<uint32_t>(tagged - slotNames.begin())));
    // Counting the valid slots over the whole value array shows that names without a stored value,
    // and the tagged one, did not receive a value meant for another name.
    uint32_t validValues = 0;
    for (uint32_t s = 0; s < 20; ++s) validValues += block.isValidAt(textArray<1051>(), s) ? 1 : 0;
    EXPECT_EQ(validValues, 5u);
}

// The point class text comes from the coordinate class and the type text from the position type,
// the latter refined by the satellite data of a GNSS point. Either can be missing without
// affecting the other.
TEST_F(JobFormatterTest, PointClassAndPositionType) {
    struct RowT {
        uint32_t coordinateClass, positionType;
        bool gnss;
        uint16_t validity, system;
        uint8_t firstCount, secondCount;
        const char* classText;  // null: invalid
        const char* typeText;
    };
    // Position type 4 gives three results here: GPS fixed when no per-system counts are marked
    // valid, plain Fixed when they are but no system bit is set, and also Fixed for type 11, which
    // is treated as 4.
    const RowT rows[] = {
        {15, 1, false, 0, 0, 0, 0, "CTRL", "OTS"},
        {11, 11, false, 0, 0, 0, 0, nullptr, "Fixed"},          // class 11; type 11 as 4
        {50, 4, true, 0, 0, 0, 0, "NONE", "GPS fixed"},         // no per-system counts
        {45, 4, true, 64, 0, 0, 0, "EST", "Fixed"},             // counts, no first system
        {35, 3, true, 64, 16 | 32, 5, 4, "MEAS", "GNSS Float"}, // both systems
        {99, 12, false, 0, 0, 0, 0, nullptr, nullptr},
    };
    job.beginWrite();
    std::vector<ODM::DbTechnicalPointC*> points;
    for (const RowT& r : rows) {
        SDI::PositionC p = makePosition(2, 0, 1, 0.8, 0.15, 300.0);
        p.GetImpl()->m_ulPositionType = r.positionType;
        ODM::DbTechnicalPointC* t = job.technicalPoint(nullptr, p, 51544.0, r.coordinateClass);
        if (r.gnss) {
            SDI::GPSMeasDataImplC g;
            // Bit 64 marks the per-system satellite counts as valid. Without it the system bits
            // and counts set below carry no weight.
            g.m_usValidity = r.validity;
            g.m_usSystem = r.system;
            g.m_aucSystemSatellites[0][1] = r.firstCount;
            g.m_aucSystemSatellites[1][1] = r.secondCount;
            t->setGPSMeasData(SDI::GPSMeasDataC(g));
        }
        points.push_back(t);
    }
    // The references come back in the order of the points, which is what lets refs[i] be checked
    // against rows[i].
    const auto refs = job.commitAndRead(points);
    for (size_t i = 0; i < std::size(rows); ++i) {
        const RowT& r = rows[i];
        block.clearFlags();
        block.fillPositionType(refs[i]);
        EXPECT_EQ(block.isValid<700>(), r.classText != nullptr) << i;
        if (r.classText) {
            EXPECT_STREQ(block.getText<700>(), r.classText) << i;
        }
        EXPECT_EQ(block.isValid<2058>(), r.typeText != nullptr) << i;
        if (r.typeText) {
            EXPECT_STREQ(block.getText<2058>(), r.typeText) << i;
        }
    }
}

TEST_F(JobFormatterTest, PointClassAndPositionTypeWithTheSwitchClear) {
    job.beginWrite();
    SDI::PositionC p = makePosition(2, 0, 1, 0.8, 0.15, 300.0);
    p.GetImpl()->m_ulPositionType = 11;
    ODM::DbTechnicalPointC* numbered = job.technicalPoint(nullptr, p, 1.0, 11);
    p.GetImpl()->m_ulPositionType = 1;
    ODM::DbTechnicalPointC* named = job.technicalPoint(nullptr, p, 1.0, 15);
    job.checkpoint();
    const auto rn = job.ref(numbered), rt = job.ref(named);
    job.commit();
    job.beginRead();
    // Created after the job has been written and the read begun, so the reports it collects come
    // from the two formatter calls below.
    SwitchClearT clear;
    // Class 11 and the position types load by number only: empty, valid, no assertion.
    block.fillPositionType(rn);
    EXPECT_TRUE(block.isValid<700>() && block.isValid<2058>());
    EXPECT_STREQ(block.getText<700>(), "");
    EXPECT_STREQ(block.getText<2058>(), "");
    EXPECT_TRUE(g_assertions.empty());
    block.clearFlags();
    block.fillPositionType(rt);
    EXPECT_TRUE(block.isValid<700>());
    // A single report, for the class text that is loaded by token. The position type of the same
    // point is loaded by number and adds none.
    EXPECT_EQ(g_assertions, (std::vector<std::string>{"TBX_BasisData: strText.LoadTxt( 0, V_TBX_CTRL_TOK )"}));
}

// The comment is split at its first line break. An empty part makes its slot invalid, a part
// longer than 32 characters is cut, and later line breaks stay in the second part.
TEST_F(JobFormatterTest, JobHeaderCommentLinesAndWeighting) {
    struct RowT {
        const char16_t* comment;
        const char* first;  // null: invalid
        const char* second;
    };
    const RowT rows[] = {
        {u"AB\nCD", "AB", "CD"},
        {u"\nCD", nullptr, "CD"},
        {u"only line", "only line", nullptr},
        {u"ends\n", "ends", nullptr},
        {u"0123456789012345678901234567890123456789\nX\nY", "01234567890123456789012345678901", "X\nY"},
    };
    for (const RowT& r : rows) {
        // Each row gets a builder of its own, so the header read is the one just written. The
        // fixture's TearDown does not know this builder, hence the explicit endRead at the end of
        // the loop.
        JobBuilderC one;
        one.beginWrite();
        ODM::DbJobC* j = one.job(u"Job 7", u"Surveyor", r.comment, 51544.5);
        j->setAveragingMode(1);
        j->setAveragingPoints(3, 0);
        ODM::DbJobAttachmentC* other = one.attachment(u"OTHER");
        // A decoy: the same key with the opposite value in another attachment, written first. A
        // formatter that took the first attachment instead of the one named AVG_METHOD would not
        // report Unweighted.
        other->getGenericResult("OTHER")->setVariant("AVG_USE_WEIGHT", ODM::DbVariantC(11, true));
        ODM::DbJobAttachmentC* avg = one.attachment(u"AVG_METHOD");
        avg->getGenericResult("AVG_METHOD")->setVariant("AVG_USE_WEIGHT", ODM::DbVariantC(11, false));
        one.checkpoint();
        const auto ref = one.ref(j);
        one.commit();
        one.beginRead();
        block.clearFlags();
        block.fillJobHeader(ref);
        EXPECT_STREQ(block.getText<211>(), "Job 7");
        EXPECT_STREQ(block.getText<212>(), "Surveyor");
        EXPECT_EQ(block.isValid<1601>(), r.first != nullptr);
        if (r.first) {
            EXPECT_STREQ(block.getText<1601>(), r.first);
        }
        EXPECT_EQ(block.isValid<1602>(), r.second != nullptr);
        if (r.second) {
            EXPECT_STREQ(block.getText<1602>(), r.second);
        }
        EXPECT_STREQ(block.getText<2055>(), "Absolute Diffs");
        EXPECT_STREQ(block.getText<2057>(), "OTS & GPS");
        ASSERT_TRUE(block.isValid<2056>());
        EXPECT_STREQ(block.getText<2056>(), "Unweighted");
        one.endRead();
    }
}

// Without a transformation set the converted coordinates cannot be computed and stay invalid. The
// quality values and the two texts need no conversion and must still be written.
TEST_F(JobFormatterTest, NoTransformationSetWritesOnlyQualityAndTypes) {
    job.beginWrite();
    SDI::PositionC p = makePosition(2, 0, 1, 0.8, 0.15, 300.0);
    p.GetCoordinateQuality().GetImpl()->setScaleFactor(2.0f);
    ODM::DbTechnicalPointC* t = job.technicalPoint(job.abstractPoint(u"P"), p, 51544.0, 35);
    job.checkpoint();
    const auto ref = job.ref(t);
    job.commit();
    job.beginRead();
    block.fillPointPosition(ref);
    EXPECT_TRUE(block.isValid<808>() && block.isValid<800>() && block.isValid<801>() && block.isValid<802>());
    // 2.0 is exact in float and in double, so an exact comparison holds.
    EXPECT_EQ(block.get<808>(), 2.0);
    EXPECT_TRUE(block.isValid<700>() && block.isValid<2058>());
    // The loop reports a failure without naming the slot; the order of this list is the one aid in
    // finding it.
    for (bool v : {block.isValid<1047>(), block.isValid<1048>(), block.isValid<702>(), block.isValid<1049>(),
                   block.isValid<703>(), block.isValid<704>(), block.isValid<716>(), block.isValid<730>(),
                   block.isValid<733>(), block.isValid<803>(), block.isValid<809>()})
        EXPECT_FALSE(v);
}

// With no projection the geodetic values must come back as stored, so the test can concentrate on
// hemisphere letters and on the split into degrees, minutes and seconds.
TEST_F(JobFormatterTest, Wgs84GeodeticHemispheresAndDms) {
    // The default system: WGS84 ellipsoid, no projection.
    CVT::TransformationSetC set;
    BasisDataC::setJob(&set);
    struct RowT {
        double lat, lon;
        const char* ns;
        const char* ew;
    };
    // Zero counts as north and as east; just a negative angle gives S or W.
    const RowT rows[] = {{0.0, 0.0, "N", "E"}, {-0.5, 0.3, "S", "E"}, {0.7, -0.2, "N", "W"}};
    job.beginWrite();
    std::vector<ODM::DbTechnicalPointC*> points;
    for (const RowT& r : rows) points.push_back(job.technicalPoint(nullptr, makePosition(2, 0, 1, r.lat, r.lon, 100.0), 1.0));
    const auto refs = job.commitAndRead(points);
    for (size_t i = 0; i < std::size(rows); ++i) {
        const RowT& r = rows[i];
        block.clearFlags();
        block.fillWgs84Geodetic(refs[i]);
        ASSERT_TRUE(block.isValid<704>()) << i;
        // 1e-10 radians is about 0.6 millimetres on the ground, which leaves room for the rounding
        // of the coordinate conversion.
        EXPECT_NEAR(block.get<704>(), r.lat, 1e-10);
        EXPECT_NEAR(block.get<705>(), r.lon, 1e-10);
        EXPECT_NEAR(block.get<701>(), 100.0, 1e-6);
        EXPECT_STREQ(block.getText<728>(), r.ns);
        EXPECT_STREQ(block.getText<729>(), r.ew);
        int32_t s = 0, d = 0, m = 0;
        double sec = 0;
        UTL::RadToDMS(block.get<704>(), s, d, m, sec, -1, 0);
        // Slot 708 carries the sign and 706 does not. For latitude -0.5 the angle is -28.648
        // degrees, so 708 holds -28, 706 holds 28 and 710 holds 38 minutes.
        EXPECT_EQ(block.get<708>(), d * s);
        EXPECT_EQ(block.get<706>(), d);
        EXPECT_EQ(block.get<710>(), m);
        EXPECT_DOUBLE_EQ(block.get<712>(), sec);
        // Minutes with their decimals: for latitude -0.5, 38 minutes and 52.4 seconds become
        // 38.873.
        EXPECT_DOUBLE_EQ(block.get<714>(), m + sec / 60.0);
        // Needed besides the comparison with d * s, which would also pass if the sign were lost in
        // the shared conversion itself.
        if (r.lat < 0) {
            EXPECT_LT(block.get<708>(), 0);
        }
    }
    // The static pointer refers to a local object, so it is reset before that object is destroyed
    // at the end of the function.
    BasisDataC::setJob(nullptr);
}

// Two points are written alike except for the stored result. The one without it must show nothing,
// and reading it must not create a result.
TEST_F(JobFormatterTest, AnnotationsAndLineworkFlagFromTheStoredResultOnly) {
    job.beginWrite();
    ODM::DbTechnicalPointC* with = job.technicalPoint(nullptr, makePosition(2, 0, 1, 0.1, 0.1, 1), 1.0);
    ODM::DbTechnicalPointC* without = job.technicalPoint(nullptr, makePosition(2, 0, 1, 0.1, 0.1, 1), 1.0);
    const std::u16string forty(40, u'a');
    {
        // The inner scope ends the accessor's life before the checkpoint, so the annotations are
        // written while the accessor and the write are both still active.
        ODM::DbTechnicalPointGenResultAccessorC a(with->getGenericResult("TPGenRes"));
        ASSERT_EQ(a.SetPointAnnotation(0, forty.c_str(), 0), 0u);
        ASSERT_EQ(a.SetPointAnnotation(2, u"two", 0), 0u);
        ASSERT_EQ(a.SetPointAnnotation(4, forty.c_str(), 0), 0u);
        // Keys of the system's own (leading underscore) are written past the public check.
        with->getGenericResult("TPGenRes")->GetImpl()->setVariantInternal(
            "_LineworkFlag", *ODM::DbVariantC(9, u"Start").GetImpl());
    }
    job.checkpoint();
    const auto withRef = job.ref(with);
    const auto withoutRef = job.ref(without);
    job.commit();
    job.beginRead();
    block.fillPointAnnotations(withRef);
    block.fillLineworkFlag(withRef);
    // The first annotation keeps all 40 characters, whereas the fifth, stored with the same text,
    // is cut to 32 in slot 2263. The slots have different widths.
    EXPECT_EQ(std::string(block.getText<882>()), std::string(40, 'a'));
    // Index 1 was never set, and the gap stays a gap: the text at index 2 does not move up.
    EXPECT_FALSE(block.isValid<883>());
    EXPECT_STREQ(block.getText<884>(), "two");
    EXPECT_EQ(std::string(block.getText<2263>()), std::string(32, 'a'));
    EXPECT_STREQ(block.getText<1779>(), "Start");
    block.clearFlags();
    block.fillPointAnnotations(withoutRef);
    block.fillLineworkFlag(withoutRef);
    EXPECT_FALSE(block.isValid<882>() || block.isValid<2263>() || block.isValid<1779>());
    EXPECT_EQ(withoutRef->peekGenericResult(), nullptr);  // nothing created by reading
}

// Checks the correction-service texts, the station number list and the satellite counts, then
// repeats the call with a validity mask that leaves just the counts.
TEST_F(JobFormatterTest, GnssRtkInformation) {
    SDI::GPSMeasDataImplC g;
    g.m_usValidity = 128 | 256 | 1024 | 64;
    g.m_usSystem = 16;
    g.m_aucSystemSatellites[0][0] = 9;
    g.m_aucSystemSatellites[0][1] = 7;
    g.m_ulNetworkSolution = 1;
    // A number outside the table gives the text Undef in a valid slot, unlike the measurement
    // texts, where an unknown number makes the slot invalid.
    g.m_ulNetworkKind = 6;  // outside the table
    g.m_ulRtkFormat = 3;
    g.m_ulRecordNumber = 0;
    g.m_usValueB = 17;
    g.m_usNumberListHeader = 2;
    // The list has 31 places, in slots 2226 to 2256. The count of 200 exceeds that, so the
    // formatter has to stop at the last place by itself.
    g.m_ucNumberListCount = 200;  // a stored count beyond the list
    g.m_ausNumberList[0] = 11;
    g.m_ausNumberList[30] = 41;
    g.SetText2(u"Mount");
    // Copied once every field is set, so the second record differs in its mask alone and the empty
    // slots found later are due to the mask.
    SDI::GPSMeasDataImplC noRtk = g;
    noRtk.m_usValidity = 64;
    job.beginWrite();
    ODM::DbTechnicalPointC* a = job.technicalPoint(nullptr, makePosition(2, 0, 1, 0.1, 0.1, 1), 1.0);
    a->setGPSMeasData(SDI::GPSMeasDataC(g));
    ODM::DbTechnicalPointC* b = job.technicalPoint(nullptr, makePosition(2, 0, 1, 0.1, 0.1, 1), 1.0);
    b->setGPSMeasData(SDI::GPSMeasDataC(noRtk));
    job.checkpoint();
    const auto ra = job.ref(a), rb = job.ref(b);
    job.commit();
    job.beginRead();
    block.fillGnssRtkInfo(ra);
    EXPECT_STREQ(block.getText<2139>(), "Network solution");
    EXPECT_STREQ(block.getText<2140>(), "Undef");
    EXPECT_STREQ(block.getText<2141>(), "RTCM_V3");
    EXPECT_STREQ(block.getText<2144>(), "Mount");
    EXPECT_TRUE(block.isValid<2145>());
    EXPECT_STREQ(block.getText<2145>(), "");
    EXPECT_STREQ(block.getText<2147>(), "No");
    EXPECT_STREQ(block.getText<2223>(), "17");
    EXPECT_FALSE(block.isValid<2224>());
    EXPECT_STREQ(block.getText<2225>(), "2");
    EXPECT_STREQ(block.getText<2226>(), "11");
    // The last place of the list: index 30 lands in 2226 + 30 = 2256.
    EXPECT_STREQ(block.getText<2256>(), "41");
    EXPECT_EQ(block.get<2149>(), 9u);
    EXPECT_EQ(block.get<2150>(), 7u);
    block.clearFlags();
    block.fillGnssRtkInfo(rb);
    EXPECT_FALSE(block.isValid<2139>() || block.isValid<2145>() || block.isValid<2226>());
    EXPECT_TRUE(block.isValid<2149>());
}

// Compares a correction with plausible pressure to a copy whose pressure is far too low. The ppm
// parts do not depend on the pressure, the height and humidity do.
TEST_F(JobFormatterTest, CorrectionValues) {
    ODM::OTSCorrectionDataC c;
    c.m_fPpm1 = 2.5f;   // rounds half away from zero
    c.m_fPpm2 = -1.5f;
    c.m_fPpm3 = 3.0f;
    c.m_fPpm4 = 0.5f;
    c.m_dValue5 = 20.0;   // dry temperature
    c.m_dValue6 = 15.0;   // wet temperature
    c.m_dValue7 = 1013.25;
    ODM::OTSCorrectionDataC bad = c;
    bad.m_dValue7 = 100.0;  // no height, no humidity
    job.beginWrite();
    auto* good = job.correction(c);
    auto* poor = job.correction(bad);
    job.checkpoint();
    const auto rg = JobBuilderC::ref<ODM::DbOTSCorrectionRefC>(good);
    const auto rp = JobBuilderC::ref<ODM::DbOTSCorrectionRefC>(poor);
    job.commit();
    job.beginRead();
    block.fillOtsCorrection(rg);
    EXPECT_EQ(block.get<522>(), 3);
    // The slot numbers do not follow the field numbers: 524 holds the second ppm value, -1.5
    // rounded away from zero to -2, and 523 the third.
    EXPECT_EQ(block.get<524>(), -2);
    EXPECT_EQ(block.get<523>(), 3);
    // The scale factor is the product of the second, fourth and third ppm terms. The first ppm
    // value is shown in its own slot but does not enter the product.
    const double f = (1 - 1.5e-6) * (1 + 0.5e-6) * (1 + 3e-6);
    EXPECT_DOUBLE_EQ(block.get<1698>(), f);
    // The parts add up to -1.5 + 0.5 + 3 = 2 ppm. The product terms change this by less than
    // 0.00001 ppm, so the rounded total is 2.
    EXPECT_EQ(block.get<629>(), roundToInt((f - 1) * 1e6));
    // 1013.25 is the sea-level pressure of the standard atmosphere, so the height derived from it
    // is zero.
    EXPECT_NEAR(block.get<627>(), 0.0, 1e-9);
    EXPECT_TRUE(block.isValid<1222>());
    double rh = 0;
    // The wet temperature is passed before the dry one. Both are plain doubles, so exchanging them
    // would compile and give a wrong humidity.
    ASSERT_EQ(computeRelativeHumidity(1013.25, 15.0, 20.0, rh), kResultOk);
    EXPECT_DOUBLE_EQ(block.get<1222>(), rh);
    block.clearFlags();
    block.fillOtsCorrection(rp);
    EXPECT_FALSE(block.isValid<627>());
    EXPECT_FALSE(block.isValid<1222>());
    EXPECT_TRUE(block.isValid<1698>() && block.isValid<531>());
}

// The image kind decides first: kinds 1 and 3 have a text of their own and kind 2 an empty one,
// whatever the camera number. Kind 0 takes its text from the camera, and camera 4 has none.
TEST_F(JobFormatterTest, ImageTextsSizesAndAngles) {
    struct RowT {
        uint32_t kind, camera, angleFlags;
        const char* cameraText;  // null: invalid
        bool angles;
    };
    const RowT rows[] = {
        {1, 0, 6, "Screenshot", true},   {3, 2, 2, "Field Sketch", false}, {0, 1, 7, "Wide-angle", true},
        {0, 2, 0, "Datalogger camera", false}, {0, 3, 6, "Tele camera", true}, {0, 4, 6, nullptr, true},
        {2, 3, 4, "", false},  // image kind 2: valid and empty
    };
    job.beginWrite();
    std::vector<ODM::DbImgImageC*> made;
    const double hz = -(10 + 20.0 / 60 + 30.5 / 3600) * kPi / 180;
    for (const RowT& r : rows) {
        SDI::ImgImageC data;
        auto& d = *data.GetImpl();
        d.SetAttr15(r.kind);
        d.SetAttr03(r.camera);
        // The angles appear when bits 2 and 4 are both set: 6 and 7 show them, 2 or 4 alone do
        // not.
        d.SetAttr02(r.angleFlags);
        d.SetAttr11(hz);
        d.SetAttr20(1.25);
        d.SetAttr07(4000);
        // The largest 16-bit value, which must come back as 65535 and not as a negative number.
        d.SetAttr06(65535);
        d.SetAttr04(51544.5);
        d.SetAttr14(u"IMG_0001_with_a_rather_long_file_name_of_the_camera");
        made.push_back(job.image(data));
    }
    const auto refs = job.commitAndRead(made);
    for (size_t i = 0; i < std::size(rows); ++i) {
        const RowT& r = rows[i];
        block.clearFlags();
        block.fillImage(refs[i]);
        EXPECT_EQ(block.isValid<2161>(), r.cameraText != nullptr) << i;
        if (r.cameraText) {
            EXPECT_STREQ(block.getText<2161>(), r.cameraText) << i;
        }
        // The file name is cut to 32 characters, the capacity of the text slot.
        EXPECT_EQ(std::string(block.getText<2160>()), "IMG_0001_with_a_rather_long_file");
        EXPECT_EQ(block.get<2169>(), 4000u);
        EXPECT_EQ(block.get<2170>(), 65535u);
        EXPECT_EQ(block.get<2163>(), 2000u);
        EXPECT_EQ(block.get<2167>(), 12u);
        EXPECT_FALSE(block.isValid<2177>());  // no orientation, chip window or set-up
        ASSERT_EQ(block.isValid<2181>(), r.angles) << i;
        EXPECT_EQ(block.isValid<2185>(), r.angles) << i;
        if (!r.angles) continue;
        EXPECT_EQ(block.get<2181>(), hz);
        // The angle is -(10 degrees 20 minutes 30.5 seconds). The degrees alone carry the sign;
        // minutes and seconds are positive.
        EXPECT_EQ(block.get<2182>(), -10);
        EXPECT_EQ(block.get<2183>(), 20);
        EXPECT_NEAR(block.get<2184>(), 30.5, 1e-6);
        EXPECT_EQ(block.get<2185>(), 1.25);
    }
}

// Stores a complete chain of camera data, lets the formatter find its way through it, and compares
// the result with a camera model built directly from the same values.
TEST_F(JobFormatterTest, ProjectionCentreFromTheCameraModel) {
    SDI::ImgCameraInfoC info;
    info.GetImpl()->SetPixelSize(0.005);
    info.GetImpl()->SetPixelAspect(1.25);
    SDI::ImgChipWindowInfoC chip;
    chip.GetImpl()->SetWidth(1000);
    chip.GetImpl()->SetHeight(800);
    SDI::ImgInteriorOrientationC interior;
    interior.GetImpl()->SetFocalLength(5.0);
    SDI::ImgExteriorOrientationC exterior;
    exterior.GetImpl()->SetOffset1(0.1);
    exterior.GetImpl()->SetOffset2(0.05);
    exterior.GetImpl()->SetOffset3(-0.02);
    const SDI::PositionC stationPosition = makePosition(3, 1, 2, 5000.0, 2000.0, 400.0);
    // This local hides the helper function of the same name for the rest of the test.
    ODM::OTSSetupDataC setupData;
    setupData.m_fInstrumentHeight = 1.5f;
    setupData.m_dOrientationCorrection = 0.7;  // set to 0 for the camera

    job.beginWrite();
    ODM::DbTechnicalPointC* station = job.technicalPoint(nullptr, stationPosition, 1.0);
    ODM::DbImgCameraCalibrationC* calibration = ODM::DbImgCameraCalibrationC::create(job.database());
    calibration->setCameraInfo(info);
    calibration->setExteriorOrientation(exterior);
    ODM::DbImgChipWindowC* window = ODM::DbImgChipWindowC::create(job.database());
    window->setChipWindowInfo(chip);
    ODM::DbImgInteriorOrientationC* orientation = ODM::DbImgInteriorOrientationC::create(job.database());
    // The image has no direct link to the camera data: it refers to the interior orientation,
    // which refers to the calibration holding the camera info and the exterior orientation.
    orientation->setCameraCalibration(ODM::DbImgCameraCalibrationRefC(calibration));
    orientation->setInteriorOrientation(interior);
    auto* setup = job.setup(setupData, station, nullptr);
    SDI::ImgImageC data;
    data.GetImpl()->SetAttr11(0.3);
    data.GetImpl()->SetAttr20(1.4);
    data.GetImpl()->SetAttr17(0.01);
    ODM::DbImgImageC* full = job.image(data);
    full->setInteriorOrientation(ODM::DbImgInteriorOrientationRefC(orientation));
    full->setChipWindow(ODM::DbImgChipWindowRefC(window));
    full->setInstrumentSetup(JobBuilderC::ref<ODM::DbOTSInstrumentSetupRefC>(setup));
    // Has the same data and links as the full image apart from the chip window, so a missing
    // result can be put down to that link alone.
    ODM::DbImgImageC* noWindow = job.image(data);
    noWindow->setInteriorOrientation(ODM::DbImgInteriorOrientationRefC(orientation));
    noWindow->setInstrumentSetup(JobBuilderC::ref<ODM::DbOTSInstrumentSetupRefC>(setup));
    const auto refs = job.commitAndRead(std::vector<ODM::DbImgImageC*>{full, noWindow});

    block.fillProjectionCentre(refs[0]);
    SDI::OTSSetupDataC cameraSetup(setupData);
    // The stored orientation of 0.7 must not turn the projection centre. If the formatter used it,
    // the centre would differ from this model's.
    cameraSetup.SetOrientationCorrection(0.0);
    MAT::CameraC camera(info, chip, interior, exterior, cameraSetup, stationPosition, 0, false);
    ASSERT_TRUE(camera.ComputeFieldOfView(1.0));
    // Takes the three angles stored in the image above. The field of view is computed first, and
    // the centre is read after both calls have succeeded.
    ASSERT_TRUE(camera.ComputeOrientation(0.3, 1.4, 0.01));
    ASSERT_TRUE(block.isValid<2177>());
    EXPECT_DOUBLE_EQ(block.get<2177>(), camera.GetCentre1());
    // The same coordinate as in 2177, with the opposite sign.
    EXPECT_DOUBLE_EQ(block.get<2178>(), -camera.GetCentre1());
    EXPECT_DOUBLE_EQ(block.get<2179>(), camera.GetCentre2());
    EXPECT_DOUBLE_EQ(block.get<2180>(), camera.GetCentre3());
    block.clearFlags();
    block.fillProjectionCentre(refs[1]);  // no chip window: nothing
    EXPECT_FALSE(block.isValid<2177>() || block.isValid<2180>());
}

TEST_F(JobFormatterTest, SetupInstrumentCalibrationAndMeasurementResults) {
    job.beginWrite();
    ODM::DbTechnicalPointC* station = job.technicalPoint(nullptr, makePosition(2, 0, 1, 0.1, 0.1, 1), 1.0);
    std::vector<ODM::OTSInstrumentSetupC*> setups;
    // Methods 0 and 9 have no text; 1, 5 and 8 do. The list runs parallel to the methods array
    // further down, so both must change together.
    for (uint8_t method : {0, 1, 5, 8, 9}) {
        ODM::OTSSetupDataC d;
        d.m_ucSetupMethod = method;
        d.m_fInstrumentHeight = 1.5f;
        d.m_dExtraDouble = 0.125;
        setups.push_back(job.setup(d, station, job.instrumentInfo("TS60 I 1\"ABCDEFGHIJ", "12345678901234567890")));
    }
    ODM::OTSCalibrationDataC cd;
    // Every entry gets a different value, so a slot that read a neighbouring entry would show it:
    // 1333 must hold entry 1, which is 1.5, and 1339 entry 7, which is 7.5.
    for (int i = 0; i < 10; ++i) cd.m_adValue[i] = i + 0.5;
    auto* calibration = job.calibration(cd);
    auto* meas = job.measurement(nullptr, nullptr, nullptr, nullptr, ODM::OTSMeasDataC());
    GenericResultC* result = meas->getGenericResult("DistAvgMeasResults");
    // The keys start with an underscore and belong to the system, so they are written with the
    // internal setter.
    result->setVariantInternal("_AvgDistStdDev", ODM::VariantC(*ODM::DbVariantC(8, 0.0015, 0u).GetImpl()));
    result->setVariantInternal("_AvgDistCount", ODM::VariantC(*ODM::DbVariantC(3, int16_t{-3}, 0u).GetImpl()));
    result->setVariantInternal("_BasePtId", ODM::VariantC(*ODM::DbVariantC(9, u"BASE").GetImpl()));
    result->setVariantInternal("_DeltaVI-II", ODM::VariantC(*ODM::DbVariantC(8, 2.5e-5, 0u).GetImpl()));
    job.checkpoint();
    std::vector<ODM::DbOTSInstrumentSetupRefC> refs;
    for (auto* s : setups) refs.push_back(JobBuilderC::ref<ODM::DbOTSInstrumentSetupRefC>(s));
    const auto rc = JobBuilderC::ref<ODM::DbOTSCalibrationRefC>(calibration);
    const auto rm = JobBuilderC::ref<ODM::DbOTSMeasurementRefC>(meas);
    job.commit();
    job.beginRead();
    const char* methods[] = {nullptr, "KnownAzimuth", "Ori.+Hgt.Transfer", "Local Resection", nullptr};
    for (size_t i = 0; i < refs.size(); ++i) {
        block.clearFlags();
        // The three formatters write to separate slots of the same block, so it is cleared once
        // per set-up and not between the calls.
        block.fillSetupMethod(refs[i]);
        block.fillSetupValues(refs[i]);
        block.fillInstrumentTexts(refs[i]);
        EXPECT_EQ(block.isValid<274>(), methods[i] != nullptr) << i;
        if (methods[i]) {
            EXPECT_STREQ(block.getText<274>(), methods[i]);
        }
        EXPECT_EQ(block.get<88>(), 1.5);
        EXPECT_EQ(block.get<616>(), 0.125);
        // The key of the set-up object itself, not of the station or the instrument it refers to.
        EXPECT_EQ(block.get<2271>(), refs[i].getObjectKey());
        EXPECT_STREQ(block.getText<213>(), "TS60 I 1\"ABCDEFG");  // 16 of 20 characters
        EXPECT_STREQ(block.getText<214>(), "1234567890123456");
    }
    block.clearFlags();
    block.fillOtsCalibration(rc);
    EXPECT_EQ(block.get<1333>(), 1.5);
    EXPECT_EQ(block.get<1339>(), 7.5);
    block.fillDistanceAveraging(rm);
    block.fillRemoteHeightAndTwoFace(rm);
    EXPECT_EQ(block.get<1360>(), 0.0015);
    // The stored 16-bit -3 is sign-extended and then kept as unsigned, which gives 4294967293.
    EXPECT_EQ(block.get<1359>(), static_cast<uint32_t>(-3));
    EXPECT_STREQ(block.getText<1220>(), "BASE");
    EXPECT_EQ(block.get<1472>(), 2.5e-5);
    // Results whose keys were not stored leave their slots invalid instead of showing zero.
    EXPECT_FALSE(block.isValid<1363>() || block.isValid<1471>() || block.isValid<1473>());
}

// The formatter does not catch the error of the database layer; it passes through to the caller,
// who has to handle it.
TEST_F(JobFormatterTest, ADatabaseErrorOfAGetterLeavesTheFormatter) {
    job.beginWrite();
    ODM::DbTechnicalPointC* t = job.technicalPoint(nullptr, makePosition(2, 0, 1, 0.1, 0.1, 1), 1.0);
    job.checkpoint();
    const auto ref = job.ref(t);
    job.commit();
    // Outside a transaction the reference cannot be resolved.
    EXPECT_THROW(block.fillPositionType(ref), ODM::DbErrorC);
    // The exception comes before the validity byte is set, so the block does not claim a text that
    // was never written.
    EXPECT_FALSE(block.isValid<700>());
}

}  // namespace
