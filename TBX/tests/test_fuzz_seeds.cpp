// The fuzzer's seeds are complete format files of both versions, so that its mutations
// start from files the reader accepts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "TBX_FormatReader.h"

namespace fs = std::filesystem;

TEST(FormatSeeds, EverySeedReadsAsACompleteFile) {
    const fs::path dir = TBX_SEED_DIR;
    std::set<int32_t> versions;
    int seeds = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        SCOPED_TRACE(entry.path().string());
        CFormat format;
        format.init();
        TBX::FormatReaderC reader;
        reader.setFormat(&format);
        reader.setInitialised(true);
        std::ifstream in(entry.path(), std::ios::binary);
        EXPECT_EQ(TBX::ReadFormatStream(reader, in), 1);
        EXPECT_GT(format.getBlockCount(), 0);
        versions.insert(reader.getVersion());
        ++seeds;
    }
    EXPECT_GE(seeds, 4);
    EXPECT_EQ(versions, (std::set<int32_t>{1, 2}));
}
