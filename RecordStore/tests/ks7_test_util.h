// Shared helpers of the record-store tests: a private temporary folder per test and
// small wrappers over the key-level arguments of a table handle.
#pragma once

#include "table/KS7_Table.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ks7test {

// A fresh private folder (mkdtemp) removed with its files at destruction.
class TempDirC {
public:
    TempDirC();
    ~TempDirC();
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }
    const std::string& Dir() const { return m_dir; }

private:
    std::string m_dir;
};

std::vector<uint8_t> ReadFile(const std::string& path);
// The table file at path without the clock bytes of its header.
std::vector<uint8_t> TableBytes(const std::string& path);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

// Key-level helpers: set the handle's arguments and call.
int32_t Add(KS7_TABLE* t, int32_t k, const void* key, int32_t rec, const void* data = nullptr,
            int32_t len = 0);
int32_t Find(KS7_TABLE* t, int32_t k, const void* key, int32_t rec, void* data = nullptr,
             int32_t size = 0);
// Find through the directory of the key's leaves (KS7_TblKeyFindListed).
int32_t FindListed(KS7_TABLE* t, int32_t k, const void* key, int32_t rec, void* data = nullptr,
                   int32_t size = 0);
int32_t Del(KS7_TABLE* t, int32_t k, const void* key, int32_t rec);
int32_t First(KS7_TABLE* t, int32_t k, void* data = nullptr, int32_t size = 0);
int32_t Last(KS7_TABLE* t, int32_t k, void* data = nullptr, int32_t size = 0);
int32_t Next(KS7_TABLE* t, int32_t k, void* data = nullptr, int32_t size = 0);
int32_t Prev(KS7_TABLE* t, int32_t k, void* data = nullptr, int32_t size = 0);

// Runs the tree checker; returns its message when it fails, else "".
std::string Check(KS7_TABLE* t);

// The table of the cost tests: a name (key 1, 24 bytes, unique unless told otherwise), a
// code (key 2, duplicates allowed) and a value, with the field list over one row.
struct NamedRowT {
    char name[24] = {};
    int32_t code = 0;
    double x = 0.0;
};
inline const KS7_INDEXDEF kNamedRowDefs[] = {{1, 24, nullptr}, {2, 3, nullptr}, {0, 0, nullptr}};
struct NamedRowFieldsT {
    KS7_FIELD f[4];
    explicit NamedRowFieldsT(NamedRowT& r, uint8_t nameDup = 'U') {
        f[0] = {'S', 24, nameDup, 0, sizeof r.name, 1, 0, r.name};
        f[1] = {'I', 3, 'D', 0, 4, 2, 0, &r.code};
        f[2] = {'D', 'N', 'N', 0, 8, 0, 0, &r.x};
        f[3] = {'E', 'N', 'N', 0, 0, 0, 0, nullptr};
    }
};

// Steps along key k from its first entry and reads every record, each compared with the
// model of the rows by record number (failures reported through GoogleTest); the number of
// records read.
int ScanAgainstModel(KS7_TABLE* t, int32_t k, const std::map<int32_t, NamedRowT>& model, uint8_t nameDup = 'U');

}  // namespace ks7test
