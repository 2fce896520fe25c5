// Manifest lines of one sample job: "<job> <kind> <index> <attribute> <value>", reals as hex
// floats (read back exactly), integers in decimal, texts as given.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

namespace SAMPLE {

class ManifestLinesC {
public:
    ManifestLinesC(std::FILE* file, const char* job) : m_poFile(file), m_pszJob(job) {}
    void operator()(const char* kind, uint64_t i, const char* attr, double v) const {
        std::fprintf(m_poFile, "%s %s %" PRIu64 " %s %a\n", m_pszJob, kind, i, attr, v);
    }
    void operator()(const char* kind, uint64_t i, const char* attr, uint64_t v) const {
        std::fprintf(m_poFile, "%s %s %" PRIu64 " %s %" PRIu64 "\n", m_pszJob, kind, i, attr, v);
    }
    void operator()(const char* kind, uint64_t i, const char* attr, const std::string& v) const {
        std::fprintf(m_poFile, "%s %s %" PRIu64 " %s %s\n", m_pszJob, kind, i, attr, v.c_str());
    }

private:
    std::FILE* m_poFile;
    const char* m_pszJob;
};

}  // namespace SAMPLE
