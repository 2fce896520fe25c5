#include "E2E_Expected.h"

#include "E2E_Apps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

#ifdef TABRIX_HAVE_PROJ
#include <proj.h>
#endif

namespace E2E {
namespace {

// The format's missing texts (@Ds, @Df).
constexpr const char* kMissingText = "?";
constexpr const char* kMissingFloat = "-.-";
constexpr const char* kEol = "\r\n";

std::string printfWith(const char* format, double v) {
    char b[64];
    std::snprintf(b, sizeof b, format, v);
    return b;
}

std::string printf4(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.4f", v);
    return b;
}

// A grid value ("north", "east" or "height" as the manifest names the stored X, Y, Z: grid X
// is the northing, Y the easting) of a point: as stored for a grid point. A point stored as
// WGS84 geodetic (X latitude, Y longitude in radians, an ellipsoidal height) has grid X and Y
// only through the job's projection (northing and easting by PROJ from the manifest's
// ellipsoid and zone) and no grid height (no geoid model); without a projection it has none.
std::string gridText(const ManifestC& manifest, const std::string& job, const StoredObjectT& p, const char* name) {
    if (!(p.has("system") && p.integer("system") == 2)) return printf4(p.number(name));
    const auto systems = manifest.objects(job, "system");
    if (std::string(name) == "height" || systems.empty()) return kMissingFloat;
#ifdef TABRIX_HAVE_PROJ
    const StoredObjectT& s = systems.front();
    char definition[160];
    std::snprintf(definition, sizeof definition, "+proj=utm +zone=%llu +a=%.17g +rf=%.17g",
                  static_cast<unsigned long long>(s.integer("zone")), s.number("a"), 1 / s.number("f"));
    PJ_CONTEXT* ctx = proj_context_create();
    PJ* utm = proj_create(ctx, definition);
    if (!utm) {
        proj_context_destroy(ctx);
        throw std::runtime_error(std::string("PROJ refuses ") + definition);
    }
    const PJ_COORD g = proj_trans(utm, PJ_FWD, proj_coord(p.number("east"), p.number("north"), 0, 0));
    proj_destroy(utm);
    proj_context_destroy(ctx);
    return printf4(std::string(name) == "north" ? g.enu.n : g.enu.e);
#else
    throw std::runtime_error("the grid values of a geodetic point need PROJ (libproj-dev)");
#endif
}

// The legend that sample_v1's file header and sample_v2's points header print.
constexpr const char* kSampleV1Legend[] = {
    "Columns, lengths in m, angles in gon:",
    ("Points: id, north X, east Y, height [m], status bit 512, code, three code attributes | Hz, V [gon], slope "
     "distance [ft], face, instrument height [m, times 2], station, distance count and std. dev. [m], face I-II "
     "differences of Hz, V and distance | antenna height [m], dilutions (3D and time, 3D, horizontal, vertical, "
     "time)"),
    "S1, S3 (annotated points): id, north X, east Y, annotations",
    "Line: id, number of points, length, colour, style, width; its points L: id, north X, east Y, height",
    ("Area: id, number of points, area [m2], perimeter, colour, style, width, fill colour, hatch; its points A: "
     "id, north X, east Y"),
    "FC (free code): time",
};
constexpr const char* kSampleV2PointsHeader =
    "Points: id, date (day/month/year, the year in two digits), time, Hz, V [gon], slope distance [m], prism "
    "constant, target height [m]";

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

std::vector<StoredObjectT> visiblePointsByTime(const ManifestC& manifest, const std::string& job, bool withVertices) {
    std::vector<StoredObjectT> points;
    for (auto& p : manifest.objects(job, "point"))
        if ((p.integer("status") & 1u) == 0 && (withVertices || !p.has("vertex"))) points.push_back(p);
    std::stable_sort(points.begin(), points.end(), [](const StoredObjectT& a, const StoredObjectT& b) {
        return a.number("time") < b.number("time");
    });
    return points;
}

int pointRecordType(const StoredObjectT& p, bool sourceTypes) {
    if (!sourceTypes) return 14;
    const uint64_t source = p.has("source") ? p.integer("source") : 0;
    const uint64_t cls = p.integer("class");
    if (source == 1 && (cls == 35 || cls == 50)) return 141;
    if (source == 3 && (cls == 35 || cls == 40)) return 140;
    return 14;
}

TimeOfDayT timeOfDay(double mjd) {
    const double whole = std::floor(mjd);
    TimeOfDayT t;
    const double inDay = (mjd - whole) * 86400.0;
    t.hours = static_cast<int>(inDay / 3600.0);
    t.minutes = static_cast<int>((inDay - t.hours * 3600.0) / 60.0);
    t.seconds = inDay - t.hours * 3600.0 - t.minutes * 60.0;
    return t;
}

std::string gnssValues(const StoredObjectT& p) {
    if (!p.has("hdop")) {
        std::string out = kMissingFloat;
        for (int k = 0; k < 5; ++k) out += std::string(" ") + kMissingFloat;
        return out;
    }
    const double h = static_cast<double>(p.integer("hdop")), v = static_cast<double>(p.integer("vdop")),
                 t = static_cast<double>(p.integer("tdop"));
    return printfWith("%.4f", p.number("antenna")) + " " + printfWith("%.3f", std::sqrt(h * h + v * v + t * t) / 10.0) +
           " " + printfWith("%.3f", std::sqrt(h * h + v * v) / 10.0) + " " + printfWith("%.3f", h / 10.0) + " " +
           printfWith("%.3f", v / 10.0) + " " + printfWith("%.3f", t / 10.0);
}

std::optional<StoredObjectT> firstMeasurement(const ManifestC& manifest, const StoredObjectT& point) {
    const auto measurements = manifest.objects("Sample", "otsmeas");
    std::string app;
    for (const auto& m : measurements)
        if (m.integer("target") == point.index && m.integer("owntarget") == 1) app = m.text("app");
    std::optional<StoredObjectT> first;
    for (const auto& m : measurements)
        if (!app.empty() && m.integer("target") == point.index && m.text("app") == app &&
            (!first || m.number("time") < first->number("time")))
            first = m;
    return first;
}

namespace {

// One record of the walk that the format prints: its type, time and line.
struct PrintedRecordT {
    int type;
    double time;
    std::string line;
    std::string header = "", footer = "";  // of its group, formatted with its values
    std::string id = "";                   // a point's id
};

// A vertex record of a feature: the record and the feature's two times.
struct VertexRecordT {
    PrintedRecordT record;
    double time1, time2;
};

// The text of a manifest attribute, or the missing text.
std::string textOr(const StoredObjectT& o, const char* name) {
    return o.has(name) ? o.text(name) : std::string(kMissingText);
}

// A text cut to the capacity of its variable (copy limit minus the terminating zero).
std::string cut(std::string s, size_t capacity) {
    if (s.size() > capacity) s.resize(capacity);
    return s;
}

// The scale factor of lengths ("&L") that sample_v1 applies to its scaled item.
constexpr double kLengthScale = 2.0;

// A generic-result value of the manifest ("<kind>:<value>") as a number.
double resultNumber(const std::string& value) {
    const size_t colon = value.find(':');
    return std::strtod(value.c_str() + (colon == std::string::npos ? 0 : colon + 1), nullptr);
}

// The code attributes of a point's line: the names of its code's attribute descriptors in
// descending key order (the reverse of the order made) and each one's value by its type tag
// ("%d" for integers and booleans, "%4.3f" for reals, texts cut to 32), "name=value" for the
// first three; "?" where the point's code has no such attribute or the point no value.
std::string attributeValues(const ManifestC& manifest, const StoredObjectT& point) {
    std::vector<std::pair<std::string, std::string>> shown;
    if (point.has("code")) {
        auto names = manifest.objects("Sample", "codeattr");
        std::reverse(names.begin(), names.end());
        for (const auto& n : names) {
            const std::string key = "attr" + std::to_string(n.index);
            std::string value = kMissingText;
            if (point.has(key + "tag")) {
                const uint64_t tag = point.integer(key + "tag");
                if (tag == 9) value = cut(point.text(key), 32);
                else if (tag == 7 || tag == 8) value = printfWith("%4.3f", point.number(key));
                else value = std::to_string(static_cast<int64_t>(point.number(key)));
            }
            shown.emplace_back(cut(n.text("name"), 32), value);
        }
    }
    std::string out;
    for (size_t i = 0; i < 3; ++i) {
        if (i) out += " ";
        out += i < shown.size() ? shown[i].first + "=" + shown[i].second : std::string(kMissingText) + "=" + kMissingText;
    }
    return out;
}

// The total-station values of a point's line in sample_v1: angles in gon, the slope
// distance in feet, the face, the set-up's instrument height scaled, the station's id, the
// averaging and two-face results of its first measurement.
std::string measurementValues(const ManifestC& manifest, const StoredObjectT& point) {
    const std::optional<StoredObjectT> first = firstMeasurement(manifest, point);
    const std::string f = kMissingFloat, t = kMissingText;
    auto num = [](double v, const char* format) {
        char b[64];
        std::snprintf(b, sizeof b, format, v);
        return std::string(b);
    };
    if (!first) return f + " " + f + " " + f + " " + f + " " + f + " " + t + " " + f + " " + f + " " + f + " " + f + " " + f;
    const uint64_t mask = first->integer("mask");
    std::string out;
    out += (mask & 1 ? num(converted(first->number("hz"), UnitT::Gon), "%.4f") : f) + " ";
    out += (mask & 2 ? num(converted(first->number("v"), UnitT::Gon), "%.4f") : f) + " ";
    out += (mask & 4 ? num(converted(first->number("distance"), UnitT::Foot), "%.4f") : f) + " ";
    out += (first->integer("face") <= 3 ? num(static_cast<double>(first->integer("face")), "%.0f") : f) + " ";
    std::optional<StoredObjectT> setup;
    for (const auto& s : manifest.objects("Sample", "otssetup"))
        if (s.index == first->integer("setup")) setup = s;
    out += (setup ? num(setup->number("height") * kLengthScale, "%.4f") : f) + " ";
    std::string station = t;
    if (setup)
        for (const auto& p : manifest.objects("Sample", "point"))
            if (p.index == setup->integer("station") && (p.integer("status") & 1u) == 0) station = p.text("id");
    out += station;
    // The result lines of the measurement ("otsmeas1 <m> <key> <kind>:<value>").
    std::map<std::string, double> result;
    for (const auto& r : manifest.objects("Sample", "otsmeas1"))
        if (r.index == first->index)
            for (const auto& [key, value] : r.attributes) result[key] = resultNumber(value);
    auto value = [&](const char* type, const char* key, const char* format) {
        if (first->text("resulttype") != type || !result.count(key)) return f;
        return num(result[key], format);
    };
    out += " " + value("DistAvgMeasResults", "_AvgDistCount", "%.0f");
    out += " " + value("DistAvgMeasResults", "_AvgDistStdDev", "%.4f");
    out += " " + value("TwoFaceMeasResults", "_DeltaHzI-II", "%.6f");
    out += " " + value("TwoFaceMeasResults", "_DeltaVI-II", "%.6f");
    out += " " + value("TwoFaceMeasResults", "_DeltaSDistI-II", "%.4f");
    return out;
}

struct XyT {
    double x, y;
};

// The plan length of a circular arc from a through m to b: radius of the circle through the
// three points times the sweep from a to b that passes m.
double arcLength(XyT a, XyT m, XyT b) {
    // Relative to the start: the squares of grid coordinates would cancel.
    m = {m.x - a.x, m.y - a.y}, b = {b.x - a.x, b.y - a.y}, a = {0, 0};
    const double d = 2 * (a.x * (m.y - b.y) + m.x * (b.y - a.y) + b.x * (a.y - m.y));
    const double a2 = a.x * a.x + a.y * a.y, m2 = m.x * m.x + m.y * m.y, b2 = b.x * b.x + b.y * b.y;
    const double cx = (a2 * (m.y - b.y) + m2 * (b.y - a.y) + b2 * (a.y - m.y)) / d;
    const double cy = (a2 * (b.x - m.x) + m2 * (a.x - b.x) + b2 * (m.x - a.x)) / d;
    const double r = std::hypot(a.x - cx, a.y - cy);
    constexpr double twoPi = 2 * 3.14159265358979323846;
    auto ccw = [&](XyT from, XyT to) {
        const double t = std::atan2(to.y - cy, to.x - cx) - std::atan2(from.y - cy, from.x - cx);
        return t < 0 ? t + twoPi : t;
    };
    const double sweep = ccw(a, b);
    return r * (ccw(a, m) < sweep ? sweep : twoPi - sweep);
}

constexpr const char* kLineStyles[] = {"Solid", "Dash", "Dot", "DashDot", "DashDotDot"};

std::string hatchText(uint64_t pattern) {
    switch (pattern) {
        case 0: return "Horizontal";
        case 1: return "Vertical";
        case 2:
        case 3: return "Diagonal";
        case 4: return "Cross";
        case 5: return "Diacross";
        case 16: return "None";
        default: return kMissingText;
    }
}

std::string styleText(uint64_t style) { return style < std::size(kLineStyles) ? kLineStyles[style] : kMissingText; }

std::string hex(uint64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(v));
    return b;
}

// The vertex records of the features of a kind ("line" or "area") in walk order, the
// features by their first time (or as stored); each with its group's header (the feature's values) and
// footer. A line prints its vertex lines "L <id> <grid X Y H>", an area "A <id> <grid X Y>".
std::vector<VertexRecordT> featureVertices(const ManifestC& manifest, const std::string& kind, bool byTime) {
    std::vector<StoredObjectT> features;
    for (const auto& f : manifest.objects("Sample", "feature"))
        if (f.text("kind") == kind) features.push_back(f);
    if (byTime)
        std::stable_sort(features.begin(), features.end(), [](const StoredObjectT& a, const StoredObjectT& b) {
            return a.number("time1") < b.number("time1");
        });
    const auto points = manifest.objects("Sample", "point");
    const auto vertices = manifest.objects("Sample", "vertex");
    std::vector<VertexRecordT> out;
    for (const auto& f : features) {
        std::vector<const StoredObjectT*> own;
        for (const auto& v : vertices)
            if (v.integer("feature") == f.index)
                for (const auto& p : points)
                    if (p.index == v.integer("point")) own.push_back(&p);
        auto at = [&](const std::string& k) {
            const StoredObjectT& p = *own.at(std::stoul(k));
            return XyT{p.number("north"), p.number("east")};
        };
        // Length (lines) or perimeter and area (areas) in plan, from the segments.
        double length = 0, area = 0;
        size_t segments = 0;
        for (; f.has("segment" + std::to_string(segments)); ++segments) {
            std::istringstream in(f.text("segment" + std::to_string(segments)));
            std::string shape, a, m, b;
            in >> shape >> a >> m;
            if (shape == "arc") {
                in >> b;
                length += arcLength(at(a), at(m), at(b));
            } else {
                const XyT p = at(a), q = at(m);
                length += std::hypot(q.x - p.x, q.y - p.y);
                area += (p.x * q.y - q.x * p.y) / 2;
            }
        }
        std::string header;
        if (kind == "line") {
            char b[96];
            std::snprintf(b, sizeof b, " %.0f %.4f ", static_cast<double>(segments + 1), length);
            header = "Line " + f.text("id") + b + hex(f.integer("color")) + " " + styleText(f.integer("style")) + " " +
                     printfWith("%.1f", static_cast<double>(f.integer("width")));
        } else {
            char b[128];
            std::snprintf(b, sizeof b, " %.0f %.4f %.4f ", static_cast<double>(segments), std::fabs(area), length);
            header = "Area " + f.text("id") + b + hex(f.integer("color")) + " " + styleText(f.integer("style")) + " " +
                     printfWith("%.1f", static_cast<double>(f.integer("width"))) + " " + hex(f.integer("fill")) + " " +
                     hatchText(f.integer("pattern"));
        }
        for (const StoredObjectT* p : own) {
            if (p->integer("status") & 1u) continue;  // a hidden vertex prints nothing
            const std::string line = kind == "line"
                                         ? "L " + p->text("id") + " " + printf4(p->number("north")) + " " +
                                               printf4(p->number("east")) + " " + printf4(p->number("height"))
                                         : "A " + p->text("id") + " " + printf4(p->number("north")) + " " +
                                               printf4(p->number("east"));
            out.push_back({{kind == "line" ? 37 : 72, p->number("time"), line, header,
                            kind == "line" ? "End of line" : "End of area"},
                           f.number("time1"),
                           f.number("time2")});
        }
    }
    return out;
}

}  // namespace

std::string expectedSampleV1(const ManifestC& manifest, bool byId) {
    std::string out = std::string("Sample export") + kEol;
    for (const char* line : kSampleV1Legend) out += std::string(line) + kEol;
    // The job block: name (211) and creator (212) of the job's entry, the weighting of the
    // "AVG_METHOD" attachment (2056).
    const auto jobs = manifest.objects("Sample", "job");
    auto jobText = [&](const char* name) -> std::string {
        if (jobs.empty() || !jobs.front().has(name)) return kMissingText;
        return jobs.front().text(name);
    };
    std::string weighting = kMissingText;
    for (const auto& a : manifest.objects("Sample", "attachment"))
        if (a.text("name") == "AVG_METHOD") {
            weighting = a.integer("weighted") ? "Weighted" : "Unweighted";
            break;
        }
    out += "Job " + jobText("entryname") + " by " + jobText("creator") + ", " + weighting + kEol;
    // The comment's two lines (1601, 1602: before and after its first LF), the averaging
    // (2055) and point-source (2057) texts, the job's date (436 437 439 442 441 440) and the
    // first instrument's type and serial number (213, 214; 16 characters each).
    const std::string comment = jobs.empty() || !jobs.front().has("comment") ? "" : jobs.front().text("comment");
    const size_t lf = comment.find('\n');
    const std::string firstLine = comment.substr(0, lf);
    const std::string secondLine = lf == std::string::npos ? "" : comment.substr(lf + 1);
    auto orMissing = [](const std::string& t) { return t.empty() ? std::string(kMissingText) : t; };
    const uint64_t averaging = jobs.empty() ? 0 : jobs.front().integer("averaging");
    const uint64_t source = jobs.empty() ? 0 : jobs.front().integer("pointsource");
    std::string date = std::string(kMissingFloat) + "/" + kMissingFloat + "/" + kMissingFloat + " " + kMissingFloat +
                       ":" + kMissingFloat + ":" + kMissingFloat;
    if (!jobs.empty() && jobs.front().has("date")) {
        const double t = jobs.front().number("date");
        int year = 0, month = 0, day = 0;
        civilFromMjd(static_cast<int64_t>(std::floor(t)), year, month, day);
        const TimeOfDayT time = timeOfDay(t);
        char b[96];
        std::snprintf(b, sizeof b, "%d/%d/%d %d:%d:%.1f", day, month, year, time.hours, time.minutes, time.seconds);
        date = b;
    }
    const auto instruments = manifest.objects("Sample", "otsinstrument");
    const std::string type = instruments.empty() ? kMissingText : cut(instruments.front().text("type"), 16);
    const std::string serial = instruments.empty() ? kMissingText : cut(instruments.front().text("serial"), 16);
    out += "Comment " + orMissing(firstLine) + " / " + orMissing(secondLine) + "; " +
           (averaging == 1 ? "Absolute Diffs" : averaging == 2 ? "Off" : "Average") + ", " +
           (source == 1 ? "GPS Only" : source == 3 ? "OTS & GPS" : "OTS Only") + "; " + date + "; " + type + " " +
           serial + kEol;

    // The records: the visible points that are no vertices (by their record type), the free
    // codes and the vertices of the lines (37) and areas (72), merged in time order.
    std::vector<PrintedRecordT> points, freeCodes;
    for (const auto& p : visiblePointsByTime(manifest, "Sample", false)) {
        // Grid values (as stored, or a geodetic point's projected); the status text of bit
        // 512; the first code.
        auto grid = [&](const char* name) { return gridText(manifest, "Sample", p, name); };
        const int type = pointRecordType(p, true);
        std::string line;
        if (type == 14) {
            line = p.text("id") + " " + grid("north") + " " + grid("east") + " " + grid("height") + " " +
                   ((p.integer("status") & 512u) ? "Yes" : "No") + " " + textOr(p, "code") + " " +
                   attributeValues(manifest, p) + " | " + measurementValues(manifest, p) + " | " +
                   gnssValues(p);
        } else if (type == 140) {
            line = "S3 " + p.text("id") + " " + grid("north") + " " + grid("east") + " " + textOr(p, "an0");
        } else {
            // Annotations 0 and 1 hold 128 characters, annotation 4 (2263) 32.
            line = "S1 " + p.text("id") + " " + grid("north") + " " + grid("east") + " " + cut(textOr(p, "an0"), 128) +
                   "|" + cut(textOr(p, "an1"), 128) + "|" + cut(textOr(p, "an4"), 32);
        }
        if (type == 14) points.push_back({type, p.number("time"), line, "Points", "End of points", p.text("id")});
        else points.push_back({type, p.number("time"), line, "", "", p.text("id")});
    }
    std::stable_sort(points.begin(), points.end(),
                     [](const PrintedRecordT& a, const PrintedRecordT& b) { return a.time < b.time; });
    const std::vector<VertexRecordT> lines = featureVertices(manifest, "line", !byId);
    const std::vector<VertexRecordT> areas = featureVertices(manifest, "area", !byId);
    std::vector<PrintedRecordT> records;
    if (byId) {
        // Database order: the points by id, then the line and the area vertices (features as
        // stored); the free codes after them, as stored.
        std::stable_sort(points.begin(), points.end(),
                         [](const PrintedRecordT& a, const PrintedRecordT& b) { return a.id < b.id; });
        records = points;
        for (const auto* family : {&lines, &areas})
            for (const VertexRecordT& v : *family) records.push_back(v.record);
    }
    for (const auto& f : manifest.objects("Sample", "freecode")) {
        const TimeOfDayT t = timeOfDay(f.number("time"));
        char b[64];
        std::snprintf(b, sizeof b, "FC %d:%d:%.1f", t.hours, t.minutes, t.seconds);
        freeCodes.push_back({75, f.number("time"), b});
    }
    if (byId) records.insert(records.end(), freeCodes.begin(), freeCodes.end());
    std::stable_sort(freeCodes.begin(), freeCodes.end(),
                     [](const PrintedRecordT& a, const PrintedRecordT& b) { return a.time < b.time; });
    // The merge: each step writes the first pending kind that passes its time test (strictly
    // earlier than the kinds after it); a free code goes before a line's or area's vertex
    // recorded after it when it lies inside the feature's time span.
    size_t fc = 0, pt = 0, ln = 0, ar = 0;
    while (!byId && (fc < freeCodes.size() || pt < points.size() || ln < lines.size() || ar < areas.size())) {
        const PrintedRecordT* code = fc < freeCodes.size() ? &freeCodes[fc] : nullptr;
        const PrintedRecordT* point = pt < points.size() ? &points[pt] : nullptr;
        const VertexRecordT* line = ln < lines.size() ? &lines[ln] : nullptr;
        const VertexRecordT* area = ar < areas.size() ? &areas[ar] : nullptr;
        bool codeFirst = code != nullptr;
        if (codeFirst && point && !(code->time < point->time)) codeFirst = false;
        for (const VertexRecordT* v : {line, area}) {
            if (!codeFirst || !v) continue;
            if (v->record.time <= code->time) codeFirst = false;
            else if (v->time1 < code->time && code->time < v->time2) break;
        }
        if (codeFirst) {
            records.push_back(*code), ++fc;
            continue;
        }
        if (point && (!line || point->time < line->time1) && (!area || point->time < area->time1)) {
            records.push_back(*point), ++pt;
            continue;
        }
        if (line && (!area || line->time1 < area->time1)) {
            records.push_back(line->record), ++ln;
            continue;
        }
        records.push_back(area->record), ++ar;
    }

    // Groups: a record of another type than the last printed one closes the group before it
    // (its footer) and opens its own (its header), except a free code after a line or area
    // vertex (it opens none; the vertex after it holds its footer again).
    std::string heldFooter;
    int previous = 0;
    const auto isFeatureType = [](int t) { return t == 37 || t == 72; };
    for (const PrintedRecordT& r : records) {
        if (r.type != previous && !(r.type == 75 && isFeatureType(previous))) {
            if (!heldFooter.empty()) out += heldFooter + kEol;
            previous = r.type;
            if (!r.header.empty()) out += r.header + kEol;
        }
        heldFooter = r.footer;
        out += r.line + kEol;
    }
    if (!heldFooter.empty()) out += heldFooter + kEol;
    out += std::string("End of file") + kEol;
    return out;
}

std::string expectedPointsV1(const ManifestC& manifest) {
    std::string out;
    // Only record type 14 has a line, so every point is of that type; without line blocks the
    // vertices are points too.
    for (const auto& p : visiblePointsByTime(manifest, "Sample", true)) {
        if (pointRecordType(p, false) != 14) continue;
        auto grid = [&](const char* name) { return gridText(manifest, "Sample", p, name); };
        out += p.text("id") + " " + grid("north") + " " + grid("east") + " " + grid("height") + " " + textOr(p, "code") +
               kEol;
    }
    return out;
}

std::string expectedSampleV2(const ManifestC& manifest, bool byId) {
    std::string out = std::string("Sample export (version 2)") + kEol;
    const auto jobs = manifest.objects("Sample", "job");
    auto jobText = [&](const char* name) -> std::string {
        return jobs.empty() || !jobs.front().has(name) ? std::string(kV2Missing) : jobs.front().text(name);
    };
    out += "Job " + jobText("entryname") + " by " + jobText("creator") + kEol;
    // Without line blocks the vertices are points like the others.
    auto points = visiblePointsByTime(manifest, "Sample", true);
    if (byId)
        std::stable_sort(points.begin(), points.end(), [](const StoredObjectT& a, const StoredObjectT& b) {
            return a.text("id") < b.text("id");
        });
    if (!points.empty()) out += std::string(kSampleV2PointsHeader) + kEol;
    for (const auto& p : points) {
        // 277 id; 436, 437, 439 day, month, year and 438 the year in two digits; 442, 441,
        // 440 hours, minutes, seconds of the record's time (a Modified Julian Date); 21, 22,
        // 31, 58, 87 measurement values, which grid points do not have.
        const double t = p.number("time");
        int year = 0, month = 0, day = 0;
        civilFromMjd(static_cast<int64_t>(std::floor(t)), year, month, day);
        const TimeOfDayT time = timeOfDay(t);
        char b[160];
        std::snprintf(b, sizeof b, "%d/%d/%d (%d) %d:%d:%.1f", day, month, year, year % 100, time.hours,
                      time.minutes, time.seconds);
        out += p.text("id") + " " + b;
        // 21, 22 "%f", 31 "%e" (by the validity mask), 58 the prism constant "%g" (the writer
        // sets none: 0) and 87 the target height "%.3f" of the point's first measurement.
        const std::optional<StoredObjectT> m = firstMeasurement(manifest, p);
        if (!m) {
            for (int k = 0; k < 5; ++k) out += std::string(" ") + kV2Missing;
        } else {
            const uint64_t mask = m->integer("mask");
            auto num = [](double v, const char* format) {
                char n[64];
                std::snprintf(n, sizeof n, format, v);
                return std::string(" ") + n;
            };
            out += mask & 1 ? num(m->number("hz"), "%f") : std::string(" ") + kV2Missing;
            out += mask & 2 ? num(m->number("v"), "%f") : std::string(" ") + kV2Missing;
            out += mask & 4 ? num(m->number("distance"), "%e") : std::string(" ") + kV2Missing;
            out += num(0.0, "%g") + num(m->number("targetheight"), "%.3f");
        }
        out += kEol;
    }
    out += std::string("End of file") + kEol;
    return out;
}

}  // namespace E2E
