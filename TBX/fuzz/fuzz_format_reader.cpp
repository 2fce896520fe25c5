// libFuzzer entry for the format-file reader (built only with clang and TABRIX_FUZZ=ON).
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "TBX_FormatReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFormat format;
    format.init();
    TBX::FormatReaderC reader;
    reader.setFormat(&format);
    reader.setInitialised(true);
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    TBX::ReadFormatStream(reader, in);
    return 0;
}
