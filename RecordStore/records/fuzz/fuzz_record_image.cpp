// Coverage-guided fuzzing of stored record images through the record formats: byte 0
// picks a format, byte 1 the capacity of its blocks, the rest is the stored image. It is
// decoded into a fresh record buffer of its own size (and checked: strings end inside
// their arrays, blocks never exceed their capacity), then encoded again; and decoded through
// a plan, which must answer as the field-by-field decode.
#include "records/KS7_CodeRecords.h"
#include "records/KS7_Formats.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

namespace {

template <class Buf, size_t N>
void Run(const KS7_FORMATROW (&rows)[N], const uint8_t* image, int32_t len, uint16_t cap) {
    auto buf = std::make_unique<Buf>();
    KS7_FIELD list[N + 1];
    KS7_BuildFieldList(rows, int32_t(N), buf.get(), list);
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
    for (size_t i = 0; i < N; ++i) {
        if (rows[i].letter != 'B' || list[i].value) continue;
        blocks.emplace_back(new uint8_t[cap ? cap : 1]);
        list[i].value = blocks.back().get();
        list[i].length = cap;
    }
    KS7_TABLE t;
    if (KS7_RecordDecode(image, list, &t, len) != 0) return;
    auto* base = reinterpret_cast<const uint8_t*>(buf.get());
    for (size_t i = 0; i < N; ++i) {
        if (rows[i].letter == 'S' && !std::memchr(base + rows[i].offset, 0, rows[i].length)) std::abort();
        if (rows[i].letter == 'B' && list[i].value != KS7_ReservedByte() && list[i].length > cap) std::abort();
    }
    std::vector<uint8_t> again(KS7_MAX_RECORD);
    KS7_RecordEncode(&t, again.data(), list, t.recKind, uint32_t(again.size()));
}

// The decode through a plan against the field-by-field decode, both over buffers bound as a
// table binds them (blocks without a value), their values filled alike beforehand: the same
// status, the same bytes of the values' span and block lengths, and a damaged image leaves
// the span as it was. wide: the span saved and masked 32 bytes at a time where the processor
// can. Then through the shapes of a run of decodes: the image again (which the first decode
// of it kept the shape of, when it has one kept) and the image with the byte at flip changed,
// which that shape must not take for one of its own unless the field-by-field decode does.
template <class Buf, size_t N>
void RunPlanned(const KS7_FORMATROW (&rows)[N], const uint8_t* image, int32_t len, bool wide, uint8_t flip) {
    auto planned = std::make_unique<Buf>(), each = std::make_unique<Buf>();
    KS7_FIELD dp[N + 1], de[N + 1];
    KS7_BuildFieldList(rows, int32_t(N), planned.get(), dp);
    KS7_DECODEPLAN plan;
    KS7_DecodePlanMake(dp, int32_t(N), planned.get(), &plan);
    if (!plan.usable) return;
    auto* p = reinterpret_cast<uint8_t*>(planned.get());
    auto* e = reinterpret_cast<uint8_t*>(each.get());
    const uint32_t size = plan.to - plan.from;
    KS7_DECODESHAPES shapes;
    // One decode of img each way from the same values (through shapes when given).
    const auto compare = [&](const uint8_t* img, KS7_DECODESHAPES* through) {
        KS7_BuildFieldList(rows, int32_t(N), planned.get(), dp);
        KS7_BuildFieldList(rows, int32_t(N), each.get(), de);
        for (uint32_t k = plan.from; k < plan.to; ++k)
            if (!plan.keep[k]) p[k] = e[k] = uint8_t(k * 31 + 7);   // the values' bytes alone
        std::vector<uint8_t> before(p + plan.from, p + plan.to);
        const int32_t r = through ? KS7_RecordDecodePlanned(img, dp, nullptr, len, -1, plan, planned.get(), *through)
                                  : KS7_RecordDecodePlanned(img, dp, nullptr, len, -1, plan, planned.get());
        if (r != KS7_RecordDecodeChecked(img, de, nullptr, len, true, -1, -1, true)) std::abort();
        if (size && std::memcmp(p + plan.from, e + plan.from, size) != 0) std::abort();
        for (size_t i = 0; i < N; ++i)
            if (rows[i].letter == 'B' && dp[i].length != de[i].length) std::abort();
        if (r != 0 && size && std::memcmp(p + plan.from, before.data(), size) != 0) std::abort();
    };
    KS7_SetWideSpanMask(wide);
    compare(image, nullptr);
    compare(image, &shapes);
    compare(image, &shapes);
    if (len > 0) {
        std::vector<uint8_t> flipped(image, image + len);   // exact size: over-reads show
        flipped[size_t(flip) % flipped.size()] ^= uint8_t(0x5A + flip);
        compare(flipped.data(), &shapes);
    }
    KS7_SetWideSpanMask(true);
}

using RunF = void (*)(const uint8_t*, int32_t, uint16_t);
#define KS7_X_RUN(type, Struct, member, format) \
    [](const uint8_t* d, int32_t n, uint16_t c) { Run<Struct>(format, d, n, c); },
const RunF kRuns[] = {KS7_RECORD_BUFFERS_POINTS_RESULTS(KS7_X_RUN) KS7_COORDSYS_BUFFERS(KS7_X_RUN)
                          KS7_CODE_BUFFERS(KS7_X_RUN) KS7_CODELIST_BUFFERS(KS7_X_RUN)};
#undef KS7_X_RUN
using RunPlannedF = void (*)(const uint8_t*, int32_t, bool, uint8_t);
#define KS7_X_RUN(type, Struct, member, format) \
    [](const uint8_t* d, int32_t n, bool w, uint8_t f) { RunPlanned<Struct>(format, d, n, w, f); },
const RunPlannedF kPlannedRuns[] = {KS7_RECORD_BUFFERS_POINTS_RESULTS(KS7_X_RUN) KS7_COORDSYS_BUFFERS(KS7_X_RUN)
                                        KS7_CODE_BUFFERS(KS7_X_RUN) KS7_CODELIST_BUFFERS(KS7_X_RUN)};
#undef KS7_X_RUN
static_assert(std::size(kPlannedRuns) == std::size(kRuns));

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > size_t(KS7_MAX_RECORD) + 2) return 0;
    std::vector<uint8_t> image(data + 2, data + size);   // exact size: over-reads show
    kRuns[data[0] % std::size(kRuns)](image.data(), int32_t(image.size()), uint16_t(data[1] * 4));
    kPlannedRuns[data[0] % std::size(kRuns)](image.data(), int32_t(image.size()), (data[1] & 1) != 0, data[1]);
    return 0;
}
