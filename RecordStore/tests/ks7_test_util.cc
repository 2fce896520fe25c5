/*
 * Gives the tests a temporary folder, whole-file reads and writes, and one-call forms of the
 * table's key operations. The key wrappers load the handle's argument fields and then call the
 * table function, whose status they return unchanged. Check and ScanAgainstModel work on an open
 * table: one turns the checker's report into text, the other walks a key and compares rows.
 */
#include "ks7_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace ks7test {

TempDirC::TempDirC() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/ks7test-XXXXXX";
    // mkdtemp rewrites the X's in place and needs a terminated, writable buffer, so the text is
    // copied and its NUL added by hand. On failure m_dir stays empty and the destructor removes
    // nothing.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (::mkdtemp(buf.data())) m_dir = buf.data();
}

TempDirC::~TempDirC() {
    // With an error code passed, a failed removal is ignored instead of throwing out of the
    // destructor.
    std::error_code ec;
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    // One read of the whole file: a copy byte by byte through a stream iterator took most
    // of the time of the tests that read a file after every step.
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    if (!f) return {};
    // The file was opened at its end, so tellg is its size; a failed tellg gives -1, taken as 0.
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<std::streamoff>(f.tellg(), 0)));
    f.seekg(0);
    f.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    // Keeps only what was really read, should the file have shrunk since its size was taken.
    bytes.resize(static_cast<size_t>(std::max<std::streamsize>(f.gcount(), 0)));
    return bytes;
}

std::vector<uint8_t> TableBytes(const std::string& path) {
    std::vector<uint8_t> b = ReadFile(path);
    // Zeroes bytes 116 to 119, so files differing only there compare equal; a file under 120 bytes
    // stays as read.
    if (b.size() >= 120) std::fill(b.begin() + 116, b.begin() + 120, uint8_t(0));
    return b;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

static void Args(KS7_TABLE* t, int32_t k, const void* key, int32_t rec, const void* data,
                 int32_t len) {
    t->keyNo = k;
    t->keyPtr = key;
    t->recNo = rec;
    // One field serves as input for Add and as output buffer for Find, hence the cast.
    t->dataPtr = const_cast<void*>(data);
    t->dataLen = len;
}

int32_t Add(KS7_TABLE* t, int32_t k, const void* key, int32_t rec, const void* data, int32_t len) {
    Args(t, k, key, rec, data, len);
    return KS7_TblAddKey(t);
}
int32_t Find(KS7_TABLE* t, int32_t k, const void* key, int32_t rec, void* data, int32_t size) {
    Args(t, k, key, rec, data, size);
    return KS7_TblKeyFind(t);
}
int32_t FindListed(KS7_TABLE* t, int32_t k, const void* key, int32_t rec, void* data, int32_t size) {
    Args(t, k, key, rec, data, size);
    return KS7_TblKeyFindListed(t);
}
int32_t Del(KS7_TABLE* t, int32_t k, const void* key, int32_t rec) {
    Args(t, k, key, rec, nullptr, 0);
    return KS7_TblDeleteKey(t);
}
int32_t First(KS7_TABLE* t, int32_t k, void* data, int32_t size) {
    Args(t, k, nullptr, 0, data, size);
    return KS7_TblKeyFirst(t);
}
int32_t Last(KS7_TABLE* t, int32_t k, void* data, int32_t size) {
    Args(t, k, nullptr, 0, data, size);
    return KS7_TblKeyLast(t);
}
int32_t Next(KS7_TABLE* t, int32_t k, void* data, int32_t size) {
    Args(t, k, nullptr, 0, data, size);
    return KS7_TblKeyNext(t);
}
int32_t Prev(KS7_TABLE* t, int32_t k, void* data, int32_t size) {
    Args(t, k, nullptr, 0, data, size);
    return KS7_TblKeyPrev(t);
}

std::string Check(KS7_TABLE* t) {
    KS7_CHECKREPORT rep;
    int32_t r = KS7_TblCheck(t, &rep);
    if (r == 0) return "";
    return std::string("check ") + std::to_string(r) + ": " + rep.message;
}

int ScanAgainstModel(KS7_TABLE* t, int32_t k, const std::map<int32_t, NamedRowT>& model, uint8_t nameDup) {
    int n = 0;
    NamedRowT got;
    NamedRowFieldsT f(got, nameDup);
    // Any nonzero status ends the walk, an error as well as the end of the key, so the caller
    // should compare the count with the model's size. A record missing from the model stops it
    // uncounted.
    for (int32_t r = KS7_TblStep(t, k, 3); r == 0; r = KS7_TblStep(t, k, 1), ++n) {
        EXPECT_EQ(KS7_TblReadCurrent(t, f.f), 0);
        auto it = model.find(t->curRecord);
        if (it == model.end()) {
            ADD_FAILURE() << "record " << t->curRecord << " not in the model";
            break;
        }
        EXPECT_STREQ(got.name, it->second.name);
        EXPECT_EQ(got.code, it->second.code) << got.name;
        EXPECT_EQ(got.x, it->second.x) << got.name;
    }
    return n;
}

}  // namespace ks7test
