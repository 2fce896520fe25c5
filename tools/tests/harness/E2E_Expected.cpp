#include "E2E_Expected.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace E2E {
namespace {

// The format's missing texts (@Ds, @Df).
constexpr const char* kMissingText = "?";
constexpr const char* kEol = "\r\n";

std::string printf4(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.4f", v);
    return b;
}

// Version 2 has no missing-text directives: a value that is not there prints the default
// text of sixteen zeros.
constexpr const char* kV2Missing = "0000000000000000";

}  // namespace

void civilFromMjd(int64_t mjd, int& year, int& month, int& day) {
    // Fliegel and Van Flandern's integer conversion from the Julian day number.
    int64_t l = mjd + 2400001 + 68569;
    const int64_t n = 4 * l / 146097;
    l -= (146097 * n + 3) / 4;
    const int64_t i = 4000 * (l + 1) / 1461001;
    l = l - 1461 * i / 4 + 31;
    const int64_t j = 80 * l / 2447;
    day = static_cast<int>(l - 2447 * j / 80);
    l = j / 11;
    month = static_cast<int>(j + 2 - 12 * l);
    year = static_cast<int>(100 * (n - 49) + i + l);
}

const std::string& StoredObjectT::text(const std::string& name) const {
    const auto it = attributes.find(name);
    if (it == attributes.end()) throw std::out_of_range(kind + " has no " + name);
    return it->second;
}

double StoredObjectT::number(const std::string& name) const {
    return std::strtod(text(name).c_str(), nullptr);
}

uint64_t StoredObjectT::integer(const std::string& name) const {
    return std::strtoull(text(name).c_str(), nullptr, 10);
}

ManifestC ManifestC::read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    ManifestC m;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string job, kind, attribute;
        uint64_t index = 0;
        if (!(fields >> job >> kind >> index >> attribute)) continue;
        std::string value;
        std::getline(fields, value);
        if (!value.empty() && value.front() == ' ') value.erase(0, 1);
        // Texts carry "\\" and "\n" for a backslash and a LF.
        std::string text;
        for (size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size()) {
                text += value[i + 1] == 'n' ? '\n' : value[i + 1];
                ++i;
            } else {
                text += value[i];
            }
        }
        value = std::move(text);
        auto& objects = m.m_mapJobs[job];
        if (objects.empty() && std::find(m.m_vecJobOrder.begin(), m.m_vecJobOrder.end(), job) ==
                                   m.m_vecJobOrder.end())
            m.m_vecJobOrder.push_back(job);
        if (objects.empty() || objects.back().kind != kind || objects.back().index != index)
            objects.push_back(StoredObjectT{kind, index, {}});
        objects.back().attributes[attribute] = value;
    }
    return m;
}

std::vector<std::string> ManifestC::jobs() const { return m_vecJobOrder; }

std::vector<StoredObjectT> ManifestC::objects(const std::string& job, const std::string& kind) const {
    std::vector<StoredObjectT> out;
    const auto it = m_mapJobs.find(job);
    if (it == m_mapJobs.end()) return out;
    for (const auto& o : it->second)
        if (o.kind == kind) out.push_back(o);
    return out;
}

std::vector<StoredObjectT> visiblePointsByTime(const ManifestC& manifest, const std::string& job) {
    std::vector<StoredObjectT> points;
    for (auto& p : manifest.objects(job, "point"))
        if ((p.integer("status") & 1u) == 0) points.push_back(p);
    std::stable_sort(points.begin(), points.end(), [](const StoredObjectT& a, const StoredObjectT& b) {
        return a.number("time") < b.number("time");
    });
    return points;
}

std::string expectedSampleV1(const ManifestC& manifest) {
    std::string out = std::string("Sample export") + kEol;
    // The job block: name (211) and creator (212) of the job's entry.
    const auto jobs = manifest.objects("Sample", "job");
    auto jobText = [&](const char* name) -> std::string {
        if (jobs.empty() || !jobs.front().has(name)) return kMissingText;
        return jobs.front().text(name);
    };
    out += "Job " + jobText("entryname") + " by " + jobText("creator") + kEol;
    const auto points = visiblePointsByTime(manifest, "Sample");
    if (!points.empty()) out += std::string("Points") + kEol;
    for (const auto& p : points) {
        // 277 point id; 1048, 1047, 1049: the grid X, Y and height as stored (no set).
        out += p.text("id") + " " + printf4(p.number("east")) + " " + printf4(p.number("north")) +
               " " + printf4(p.number("height")) + kEol;
    }
    if (!points.empty()) out += std::string("End of points") + kEol;
    out += std::string("End of file") + kEol;
    return out;
}

std::string expectedSampleV2(const ManifestC& manifest) {
    std::string out = std::string("Sample export (version 2)") + kEol;
    const auto jobs = manifest.objects("Sample", "job");
    auto jobText = [&](const char* name) -> std::string {
        return jobs.empty() || !jobs.front().has(name) ? std::string(kV2Missing) : jobs.front().text(name);
    };
    out += "Job " + jobText("entryname") + " by " + jobText("creator") + kEol;
    const auto points = visiblePointsByTime(manifest, "Sample");
    if (!points.empty()) out += std::string("Points") + kEol;
    for (const auto& p : points) {
        // 277 id; 436, 437, 439 day, month, year and 438 the year in two digits; 442, 441,
        // 440 hours, minutes, seconds of the record's time (a Modified Julian Date); 21, 22,
        // 31, 58, 87 measurement values, which grid points do not have.
        const double t = p.number("time");
        const double whole = std::floor(t);
        int year = 0, month = 0, day = 0;
        civilFromMjd(static_cast<int64_t>(whole), year, month, day);
        const double inDay = (t - whole) * 86400.0;
        const int hours = static_cast<int>(inDay / 3600.0);
        const int minutes = static_cast<int>((inDay - hours * 3600.0) / 60.0);
        const double seconds = inDay - hours * 3600.0 - minutes * 60.0;
        char b[160];
        std::snprintf(b, sizeof b, "%d/%d/%d (%d) %d:%d:%.1f", day, month, year, year % 100, hours, minutes,
                      seconds);
        out += p.text("id") + " " + b;
        for (int k = 0; k < 5; ++k) out += std::string(" ") + kV2Missing;
        out += kEol;
    }
    out += std::string("End of file") + kEol;
    return out;
}

}  // namespace E2E
