// libFuzzer target: bytes as a GNSS raw-observation record file, read at offset 0 into
// fresh measurement data through the reader's entry. The result must be 0, 1 or 2.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "Bss_Os/BSS_OS_Path.h"
#include "ODM_GpsRawRecordReader.h"
#include "access/KS7_MeasurementData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string stem = [] {
        std::string tmpl = BSS::OS::TempDir() + "/dbs_fuzz_gps_XXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        static std::string folder = tmpl;
        std::atexit([] {
            std::remove((folder + "/job.GPS").c_str());
            rmdir(folder.c_str());
        });
        return tmpl + "/job";
    }();
    std::FILE* f = std::fopen((stem + ".GPS").c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    KS7_MDBREQUEST request;
    std::snprintf(request.stem, sizeof request.stem, "%s", stem.c_str());
    std::snprintf(request.extension, sizeof request.extension, "GPS");
    SDI::GPSMeasDataImplC out;
    const int32_t rc = ODM::GpsRawRecordReaderC::entry(&out, &request);
    if (rc < 0 || rc > 2) std::abort();
    return 0;
}
