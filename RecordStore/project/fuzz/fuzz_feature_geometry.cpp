// Fuzzing of stored feature geometry buffers: the first byte chooses which coordinate-
// system records the project holds, the rest becomes the holder's buffer; the type query
// and the decode must end with one of their answers. The project has its geometry data
// file, so that terrain models and segment-part managers are decoded too.
#include "project/KS7_Context.h"
#include "project/KS7_FeatureGeometry.h"
#include "project/KS7_ProjectTables.h"
#include "project/KS7_Projects.h"
#include "project/KS7_SharedTable.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <string>
#include <unistd.h>

namespace {

std::string g_root;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

void TearDown() {
    KS7_InitProcess(false);
    if (!g_root.empty()) ::nftw(g_root.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool SetUp() {
    char tmpl[] = "/tmp/tabrix-fuzz-feature-XXXXXX";
    if (!::mkdtemp(tmpl)) return false;
    g_root = tmpl;
    const std::string runtime = g_root + "/run", work = g_root + "/work";
    ::mkdir(runtime.c_str(), 0700);
    ::mkdir(work.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    std::atexit(TearDown);
    if (!KS7_InitProcess(true) || KS7_SetWorkDB(work.c_str()) != 0) return false;
    KS7_JOB e{};
    std::strcpy(e.name, "F");
    std::strcpy(e.baseName, "F");
    e.attrB = 1;
    uint16_t handle = 0;
    // With the geometry data file, so that terrain models and segment parts are decoded.
    return KS7_Create(&e) == 0 && KS7_Open(&e, &handle, 'E') == 0 && KS7_CreateTable(24) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = SetUp();
    if (!ready) std::abort();
    if (size < 1 || size > 0xFFFF) return 0;
    KS7_PROJECT* c = KS7_CurrentContext();
    c->ellipsoidRow.key = data[0] & 1;
    c->projectionRow.key = (data[0] >> 1) & 1;
    c->projectionRow.kind = uint8_t(data[0] >> 2);
    KS7_FEATURE f;
    if (KS7_FillFeatureGeometryHolder(f, data + 1, uint16_t(size - 1)) != 0) return 0;
    (void)f.GetGeometryType();
    GMP::RefPtrC<GMP::GeometryC> out;
    switch (f.GetGeometry(out)) {
    case 0:
        if (!out) std::abort();
        break;
    case 5: case 3331: case 3334: case 3346: case 3354:
        if (out) std::abort();
        break;
    default: std::abort();
    }
    return 0;
}
