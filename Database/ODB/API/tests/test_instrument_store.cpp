// Instrument information on a job file: the wrapper holds narrow texts of any length (its
// value caps the name at 16 characters); the store refuses at commit a narrow text over
// 16 bytes (20027); a name of 16 three-byte characters (48 bytes of UTF-8) and texts within
// the limits come back as written.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ApiFixture.h"
#include "ODM_DbCollections.h"
#include "ODM_DbEntities.h"

namespace ODM::TEST {
namespace {

using InstrumentStoreTest = ApiStoreFixture;

TEST_F(InstrumentStoreTest, TextLimitsAtCommit) {
    const std::u16string euro16(16, u'\u20AC');  // 48 bytes of UTF-8
    const std::u16string euro17(17, u'\u20AC');
    const std::string b16(16, 'b'), b17(17, 'b');
    const struct {
        const char* name;
        std::u16string instrumentName;
        std::string type, family, serial, edm;
        int32_t code;
    } cases[] = {
        {"all at their limits", euro16, b16, b16, b16, b16, 0},
        // The value holds at most 16 characters: a longer name leaves it empty.
        {"name of 17 characters", euro17, "T", "F", "S", "E", 0},
        {"type of 17 bytes", u"N", b17, "F", "S", "E", 20027},
        {"family of 17 bytes", u"N", "T", b17, "S", "E", 20027},
        {"serial of 17 bytes", u"N", "T", "F", b17, "E", 20027},
        {"EDM serial of 17 bytes", u"N", "T", "F", "S", b17, 20027},
        {"family of 16 bytes in 8 two-byte characters", u"N", "T", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         "S", "E", 0},
    };
    transaction->abort();
    database->close();
    database->open(JOB, 2);
    uint32_t stored = 0;
    for (const auto& c : cases) {
        d_TransactionC write;
        write.begin();
        DbInstrumentInfoC* info = DbInstrumentInfoC::create(*database);
        const InstrumentInfoDataC data(c.instrumentName.c_str(), 7, c.type.c_str(), c.family.c_str(),
                                       c.serial.c_str(), c.edm.c_str(), 1.5f, 1, 2, 3, 4);
        info->setInstrumentInfoData(SDI::InstrumentInfoDataC(data));
        // The wrapper keeps what it was given.
        EXPECT_EQ(std::string(info->getInstrumentInfoData().GetImpl()->getInstrumentFamily()), c.family) << c.name;
        if (c.instrumentName.size() > 16) {
            EXPECT_EQ(info->getInstrumentInfoData().GetImpl()->getInstrumentName()[0], 0) << c.name;
        }
        const int32_t code = codeOf([&] { write.commit(); });
        EXPECT_EQ(code, c.code) << c.name;
        if (code != 0 && write.isActive()) write.abort();
        if (code == 0) ++stored;
    }
    database->close();
    database->open(JOB, 1);
    transaction->begin(false, true);

    DbInstrumentInfoExtentC extent(*database, true);
    EXPECT_EQ(extent.cardinality(), stored);
    DbInstrumentInfoIteratorC it;
    extent.select(nullptr, it);
    DbInstrumentInfoRefC first;
    ASSERT_TRUE(it.next(first));
    const SDI::InstrumentInfoDataC back = first->getInstrumentInfoData();
    EXPECT_EQ(std::u16string(back.GetImpl()->getInstrumentName()), euro16);
    EXPECT_EQ(std::string(back.GetImpl()->getInstrumentType()), b16);
    EXPECT_EQ(std::string(back.GetImpl()->getEDMSerialNum()), b16);
}

}  // namespace
}  // namespace ODM::TEST
