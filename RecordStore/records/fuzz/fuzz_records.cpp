// Fuzzing of stored records of the coordinate-system, code and feature types: the first
// byte picks the format, the rest is a stored record image, decoded into a buffer of the
// type's size and encoded again after the write path's reset of the reserved blocks.
#include "records/KS7_CodeRecords.h"
#include "records/KS7_CoordSysRecords.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

struct FormatT {
    const KS7_FORMATROW* rows;
    int32_t n;
    size_t size;
    uint8_t tag;
};
#define KS7_F(rows, Struct, tag) {rows, int32_t(std::size(rows)), sizeof(Struct), tag}
const FormatT kFormats[] = {
    KS7_F(KS7_FORMAT_TRANSFORMATIONSET, KS7_TRANSFORMATIONSET_BUFFER, 16),
    KS7_F(KS7_FORMAT_TRANSFORMATION, KS7_TRANSFORMATION, 17),
    KS7_F(KS7_FORMAT_TRANSFORMATION, KS7_PROJECTION, 18),
    KS7_F(KS7_FORMAT_ELLIPSOID, KS7_ELLIPSOID, 19),
    KS7_F(KS7_FORMAT_GEOIDMODEL, KS7_GEOIDMODEL, 25),
    KS7_F(KS7_FORMAT_CONTROLPOINTPAIR, KS7_CONTROLPOINTPAIR_BUFFER, 30),
    KS7_F(KS7_FORMAT_LGRMMODEL, KS7_LGRMMODEL, 36),
    KS7_F(KS7_FORMAT_CODEGROUP, KS7_CODEGROUP_BUFFER, 3),
    KS7_F(KS7_FORMAT_CODEDESCRIPTOR, KS7_CODEDESCRIPTOR_BUFFER, 4),
    KS7_F(KS7_FORMAT_CODEATTRIBUTEDESCRIPTOR, KS7_CODEATTRIBUTEDESCRIPTOR_BUFFER, 5),
    KS7_F(KS7_FORMAT_FREECODE, KS7_FREECODE, 26),
    KS7_F(KS7_FORMAT_CODEINSTANCE, KS7_CODEINSTANCE, 46),
    KS7_F(KS7_FORMAT_CODEATTRIBUTEINSTANCE, KS7_CODEATTRIBUTEINSTANCE, 47),
    KS7_F(KS7_FORMAT_FEATURE, KS7_FEATURE, 50),
    KS7_F(KS7_FORMAT_FEATURERELATION, KS7_FEATURERELATION, 51),
};
#undef KS7_F

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const FormatT& f = kFormats[data[0] % std::size(kFormats)];
    std::vector<uint8_t> image(data + 1, data + size);
    std::vector<uint8_t> buffer(f.size, 0);
    std::vector<KS7_FIELD> list(size_t(f.n) + 1);
    KS7_BuildFieldList(f.rows, f.n, buffer.data(), list.data());
    if (KS7_RecordDecode(image.data(), list.data(), nullptr, int32_t(image.size())) != 0) return 0;
    for (int32_t i = 0; i < f.n; ++i) {
        const KS7_FORMATROW& r = f.rows[i];
        if (r.letter == 'S' && buffer[r.offset + r.length - 1] != 0) std::abort();
    }
    KS7_ResetReservedBlocks(list.data());
    std::vector<uint8_t> out(8192);
    if (KS7_RecordEncode(nullptr, out.data(), list.data(), f.tag, uint32_t(out.size())) < 0) std::abort();
    return 0;
}
