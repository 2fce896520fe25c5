// Coverage-guided fuzzing of stream-item parts and manager records: the first byte picks the
// reader, the rest is a part image (written into a part, then every item loaded, replaced
// and removed) or a manager record (loaded).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "GMP_StreamItems.h"

namespace {

// A persistent item of variable size: header, u32 key, u16 length, payload.
class ItemC final : public GMP::PersistStreamC {
public:
    explicit ItemC(uint32_t len = 0) : m_aData(len, 0x5A) {}
    void GetClassVersion(uint8_t& a, uint8_t& b) const override { a = 1, b = 0; }
    uint32_t GetSizeMax() const override { return 12 + static_cast<uint32_t>(m_aData.size()); }
    GMP::StatusT Save(GMP::StreamC& s, bool bNew, bool bClear) override {
        uint32_t r = 0;
        if (WriteHeader(s, bNew, &r) < 0 || s.WriteU32(m_ulKey) < 0 ||
            s.WriteU16(static_cast<uint16_t>(m_aData.size())) < 0)
            return GMP::E_FAIL;
        if (!m_aData.empty() && s.Write(m_aData.data(), static_cast<uint32_t>(m_aData.size())) < 0)
            return GMP::E_FAIL;
        return PersistStreamC::Save(s, bNew, bClear);
    }
    GMP::StatusT Load(GMP::StreamC& s) override {
        uint32_t r = 0;
        uint16_t n = 0;
        if (ReadHeader(s, nullptr, nullptr, &r) < 0 || s.ReadU32(m_ulKey) < 0 || s.ReadU16(n) < 0)
            return GMP::E_FAIL;
        m_aData.assign(n, 0);
        return n ? s.Read(m_aData.data(), n) : GMP::S_OK;
    }

private:
    uint32_t m_ulKey = 0;
    std::vector<uint8_t> m_aData;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 64 * 1024) return 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    if (bytes.empty()) bytes.push_back(0);
    const uint32_t n = static_cast<uint32_t>(size - 1);
    if (data[0] & 1) {
        GMP::StreamItemsPartManagerC mgr;
        GMP::StreamC s(bytes.data(), n ? n : 1, false);
        (void)mgr.Load(s);
        return 0;
    }
    GMP::StreamItemsPartC part;
    if (!part.Seek(0, 0) || part.Write(bytes.data(), n) < 0) return 0;
    GMP::StreamItemsPartC over;
    for (uint32_t i = 0; i < part.GetItemCount(); ++i) {
        ItemC got;
        (void)part.LoadItem(i, got);
        ItemC repl((i * 97) % 400);
        bool moved = false;
        (void)part.ReplaceItem(i, repl, over, moved);
    }
    while (part.GetItemCount() && part.RemoveItems(part.GetFirstIndex(), 1) >= 0) {
    }
    if (part.GetLength() > GMP::kDataObjectMaxSize) std::abort();
    return 0;
}
