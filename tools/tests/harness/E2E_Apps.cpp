/*
 * Runs the sample writer once into a temporary folder, reads back the manifest it leaves, and
 * compares converter output with expected lines. One shared object owns the folder, the writer's
 * exit code and the manifest; its queries rebuild applications, set-ups and measurements by
 * joining manifest objects through their indexes. Attribute texts become typed values, which the
 * accessors hand out only when the kind matches. Those optionals feed the line builder, which
 * writes a placeholder where one is empty. A conversion runs the converter as a child process and
 * splits its output for the line-by-line comparison.
 */
#include "E2E_Apps.h"
#include "E2E_Child.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace E2E {
namespace {

// A file that cannot be opened reads as an empty string, so callers tell failure by the exit code
// instead.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Two hex digits give one byte, so "4142" becomes "AB"; an odd last digit is dropped.
std::string unhexBytes(const std::string& s) {
    std::string out;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        out.push_back(static_cast<char>(std::strtoul(s.substr(i, 2).c_str(), nullptr, 16)));
    return out;
}

// Four hex digits give one UTF-16 unit, high byte first: "00410042" becomes "AB". Fewer than four
// left over are dropped.
std::u16string unhexUnits(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i + 3 < s.size(); i += 4)
        out.push_back(static_cast<char16_t>(std::strtoul(s.substr(i, 4).c_str(), nullptr, 16)));
    return out;
}

// Manifest fields end at white space, so a blank inside a key is written as "%20": "My%20Key"
// gives "My Key". No other escape is decoded.
std::string keyOf(const std::string& attribute) {
    std::string out;
    for (size_t i = 0; i < attribute.size(); ++i) {
        if (attribute.compare(i, 3, "%20") == 0) {
            out += ' ';
            i += 2;
        } else {
            out += attribute[i];
        }
    }
    return out;
}

// Splits "<kind>:<value>" and fills just the member that belongs to the kind: "8:1.5" sets real to
// 1.5, "10:4142" sets bytes to "AB". Without a colon the value keeps kind 0.
StoredValueT valueOf(const std::string& text) {
    StoredValueT v;
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return v;
    v.kind = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
    const std::string rest = text.substr(colon + 1);
    switch (v.kind) {
        case 7:
        case 8: v.real = std::strtod(rest.c_str(), nullptr); break;
        case 9: v.wide = unhexUnits(rest); break;
        case 10: v.bytes = unhexBytes(rest); break;
        default: v.integer = std::strtoll(rest.c_str(), nullptr, 10); break;
    }
    return v;
}

// The pointer refers into the map held by r and is valid only as long as that map is.
const StoredValueT* find(const StoredResultT& r, const std::string& key, uint32_t kind) {
    if (!r) return nullptr;
    const auto it = r->find(key);
    if (it == r->end() || it->second.kind != kind) return nullptr;
    return &it->second;
}

// A CR LF at the very end adds no empty line, but one in the middle does: "a\r\n\r\nb\r\n" gives
// "a", "", "b". A lone LF stays inside its line.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", from)) {
        lines.push_back(text.substr(from, at - from));
        from = at + 2;
    }
    if (from < text.size()) lines.push_back(text.substr(from));
    return lines;
}

}  // namespace

// An existing result without any attribute lines is an empty map, which differs from none. If two
// attributes decode to the same key, the later one stands.
StoredResultT resultOf(const ManifestC& m, const char* kind, uint64_t index, bool exists) {
    if (!exists) return std::nullopt;
    std::map<std::string, StoredValueT> values;
    for (const StoredObjectT& o : m.objects("Apps", kind))
        if (o.index == index)
            for (const auto& [attribute, text] : o.attributes) values[keyOf(attribute)] = valueOf(text);
    return values;
}

// The capacity counts the terminating zero, so "ABCDE" with capacity 4 gives "ABC", and 0 or 1
// gives an empty text. A zero unit ends the text early.
std::string narrowed(const std::u16string& s, uint32_t capacity) {
    std::string out;
    for (char16_t c : s) {
        if (c == 0 || out.size() + 1 >= capacity) break;
        out.push_back(c > 255 ? ' ' : static_cast<char>(c));
    }
    return out;
}

// Meaningful for kinds 7 and 8 only, since valueOf leaves real at 0 for the others.
std::optional<double> realOf(const StoredResultT& r, const std::string& key, uint32_t kind) {
    const StoredValueT* v = find(r, key, kind);
    if (!v) return std::nullopt;
    return v->real;
}

std::optional<int64_t> integerOf(const StoredResultT& r, const std::string& key, uint32_t kind) {
    const StoredValueT* v = find(r, key, kind);
    if (!v) return std::nullopt;
    return v->integer;
}

std::optional<std::string> wideTextOf(const StoredResultT& r, const std::string& key, uint32_t capacity) {
    const StoredValueT* v = find(r, key, 9);
    if (!v) return std::nullopt;
    return narrowed(v->wide, capacity);
}

// Unlike narrowed(), this copies the bytes unchanged and ends at the first zero byte within the
// cut.
std::optional<std::string> narrowTextOf(const StoredResultT& r, const std::string& key, uint32_t capacity) {
    const StoredValueT* v = find(r, key, 10);
    if (!v) return std::nullopt;
    std::string s = v->bytes.substr(0, capacity - 1);
    const size_t zero = s.find('\0');
    return zero == std::string::npos ? s : s.substr(0, zero);
}

// The first call runs the writer and waits for it; later calls reuse its result. The destructor
// runs at program exit.
AppsSampleC& AppsSampleC::get() {
    static AppsSampleC sample;
    return sample;
}

// A writer that fails does not throw here: its code and console are kept and the manifest stays
// empty, so that differences() can report the cause. A missing folder or an unreadable manifest
// does throw.
AppsSampleC::AppsSampleC() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tabrix_apps_XXXXXX";
    // mkdtemp overwrites the six X in place, hence the writable buffer; afterwards pattern holds
    // the real path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_folder = pattern;
    const std::string console = m_folder + "/writer.txt";
    m_writerCode = runChild({TABRIX_SAMPLE_JOB, m_folder, "--apps"}, console).code;
    m_writerConsole = readAll(console);
    if (m_writerCode == 0) m_manifest = ManifestC::read(m_folder + "/manifest.txt");
}

AppsSampleC::~AppsSampleC() {
    // With an error code, remove_all reports file system errors there instead of throwing out of a
    // destructor.
    std::error_code ec;
    if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ec);
}

// Joins the set-up with its instrument through the "instrument" index. If no instrument matches,
// type and serial stay empty; an attribute missing from the set-up itself throws out_of_range.
static std::optional<StoredOtsSetupT> setupOf(const ManifestC& m, uint64_t index) {
    for (const StoredObjectT& o : m.objects("Apps", "otssetup")) {
        if (o.index != index) continue;
        StoredOtsSetupT s;
        s.index = index;
        s.station = std::atoi(o.text("station").c_str());
        s.height = o.number("height");
        s.time = o.number("time");
        s.orientation = o.number("orientation");
        s.method = static_cast<uint32_t>(o.integer("method"));
        s.temperature = o.number("temperature");
        s.pressure = o.number("pressure");
        // The manifest counts these from 1 and the arrays from 0: "ppm1" goes to ppm[0].
        for (int k = 0; k < 4; ++k) s.ppm[k] = o.number("ppm" + std::to_string(k + 1));
        for (int k = 0; k < 10; ++k) s.calibration[k] = o.number("calibration" + std::to_string(k + 1));
        for (const StoredObjectT& i : m.objects("Apps", "otsinstrument")) {
            if (i.index != o.integer("instrument")) continue;
            s.instrumentType = i.text("type");
            s.serial = i.text("serial");
        }
        return s;
    }
    return std::nullopt;
}

// The measurements of an application (all of them for none).
static std::vector<StoredOtsMeasurementT> measurementsOf(const ManifestC& m, std::optional<uint64_t> app) {
    std::vector<StoredOtsMeasurementT> out;
    for (const StoredObjectT& o : m.objects("Apps", "otsmeas")) {
        if (app && o.integer("app") != *app) continue;
        StoredOtsMeasurementT r;
        r.index = o.index;
        r.setup = o.integer("setup");
        r.target = std::atoi(o.text("target").c_str());
        r.face = static_cast<uint32_t>(o.integer("face"));
        r.mask = static_cast<uint32_t>(o.integer("mask"));
        r.time = o.number("time");
        r.hz = o.number("hz");
        r.v = o.number("v");
        r.distance = o.number("distance");
        r.targetHeight = o.number("targetheight");
        // The manifest writes "-" for no result type; the empty text that replaces it also decides
        // below whether a result is looked up.
        r.resultType = o.text("resulttype") == "-" ? "" : o.text("resulttype");
        r.ownTarget = o.integer("owntarget") != 0;
        r.app = o.integer("app");
        r.result = resultOf(m, "otsmeas1", o.index, !r.resultType.empty());
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<StoredApplicationT> AppsSampleC::applications(const std::set<uint32_t>& types) const {
    std::vector<StoredApplicationT> out;
    // objects() builds a new vector on each call, so the point results are fetched once, before
    // the loop.
    const auto pointResults = m_manifest.objects("Apps", "pres");
    for (const StoredObjectT& o : m_manifest.objects("Apps", "app")) {
        StoredApplicationT a;
        a.index = o.index;
        a.type = static_cast<uint32_t>(o.integer("type"));
        if (!types.count(a.type)) continue;
        a.set = o.text("set");
        a.version = static_cast<uint32_t>(o.integer("version"));
        a.id = unhexUnits(o.text("id"));
        a.time = o.number("time");
        a.fourth = static_cast<uint32_t>(o.integer("fourth"));
        a.first = resultOf(m_manifest, "app1", o.index, o.integer("first") != 0);
        a.second = resultOf(m_manifest, "app2", o.index, o.integer("second") != 0);
        for (const StoredObjectT& p : pointResults) {
            if (p.integer("app") != o.index) continue;
            StoredPointResultT r;
            r.role = p.text("role");
            r.point = std::atoi(p.text("point").c_str());
            r.result = resultOf(m_manifest, "pres1", p.index, p.integer("result") != 0);
            a.points.push_back(std::move(r));
        }
        // An "otsapp" object carries the index of its application and names the set-up; an
        // application without one keeps an empty setup.
        for (const StoredObjectT& s : m_manifest.objects("Apps", "otsapp"))
            if (s.index == o.index) a.setup = setupOf(m_manifest, s.integer("setup"));
        a.measurements = measurementsOf(m_manifest, o.index);
        out.push_back(std::move(a));
    }
    return out;
}

std::vector<StoredOtsMeasurementT> AppsSampleC::measurements() const {
    return measurementsOf(m_manifest, std::nullopt);
}

// Two passes, because the application must be settled before its measurements can be compared. If
// point 5 is marked in application 2 and later in 4, application 4 counts; of its measurements of
// point 5 at times 10.5 and 10.2, the one at 10.2 is returned, whether or not it is marked itself.
// Equal times keep the one stored first.
std::optional<StoredOtsMeasurementT> AppsSampleC::ownMeasurement(int point) const {
    const std::vector<StoredOtsMeasurementT> all = measurements();
    std::optional<uint64_t> app;
    for (const StoredOtsMeasurementT& m : all)
        if (m.ownTarget && m.target == point) app = m.app;  // the last one given stands
    if (!app) return std::nullopt;
    std::optional<StoredOtsMeasurementT> first;
    for (const StoredOtsMeasurementT& m : all)
        if (m.app == *app && m.target == point && (!first || m.time < first->time)) first = m;
    return first;
}

StoredObjectT AppsSampleC::point(int index) const {
    for (const StoredObjectT& p : m_manifest.objects("Apps", "point"))
        if (static_cast<int>(p.index) == index) return p;
    throw std::out_of_range("no sample point " + std::to_string(index));
}

std::string AppsSampleC::differences(const std::string& formatName,
                                     const std::vector<std::string>& expected) const {
    // Checked first, since without a written job the converter's own failure would hide the real
    // cause.
    if (m_writerCode != 0)
        return "sample writer exit code " + std::to_string(m_writerCode) + "\n" + m_writerConsole;
    const ConvertedT out = convert(formatName);
    if (out.code != 0) return "converter exit code " + std::to_string(out.code) + "\n" + out.console;
    return lineDifferences(out.lines, expected);
}

ConvertedT AppsSampleC::convert(const std::string& formatName) const {
    ConvertedT c;
    const std::string output = m_folder + "/" + formatName + ".txt";
    const std::string console = m_folder + "/" + formatName + ".console";
    // Removes the output of an earlier run with the same format, which would otherwise be read as
    // the result if the converter wrote nothing.
    std::remove(output.c_str());
    const std::string format = std::string(TABRIX_SOURCE_DIR) + "/samples/formats/apps/" + formatName + ".frt";
    c.code = runChild({TABRIXPC_BINARY, "/p", m_folder + "/JOX", "/j", "Apps", "/f", format, "/o", output}, console).code;
    c.console = readAll(console);
    c.output = readAll(output);
    c.lines = splitLines(c.output);
    return c;
}

std::string lineDifferences(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
    std::string out;
    for (size_t i = 0; i < std::max(actual.size(), expected.size()); ++i) {
        const std::string a = i < actual.size() ? actual[i] : "<none>";
        const std::string e = i < expected.size() ? expected[i] : "<none>";
        if (a != e) out += "line " + std::to_string(i) + ": " + a + " | " + e + "\n";
    }
    return out;
}

DateT dateOf(double mjd) {
    // Civil date of the day count from 1970-01-01 (MJD 40587).
    const double day = std::floor(mjd);
    const double f = mjd - day;
    // Moves day 0 to 1 March of year 0, so that a leap day is the last day of its counted year.
    // MJD 40587 gives z = 719468.
    int64_t z = static_cast<int64_t>(day) - 40587 + 719468;
    // An era is 400 years or 146097 days. Division truncates towards zero, so negative z is
    // shifted first to round down: z = -1 gives era -1 and doe 146096. For 719468 the era is 4 and
    // doe 135080.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. The example continues with yoe 369, doy 306 and mp 10, hence 1
    // January; January and February belong to the next civil year, so 369 + 1600 + 1 = 1970.
    const int64_t mp = (5 * doy + 2) / 153;
    DateT d;
    d.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    d.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    d.year = static_cast<int>(yoe + era * 400 + (d.month <= 2 ? 1 : 0));
    // Hours and minutes are truncated and the seconds keep the remainder with its fraction: 0.75
    // of a day is 64800 s, or 18:00:00.
    const double s = f * 86400.0;
    d.hour = static_cast<int>(s / 3600.0);
    const double r = s - d.hour * 3600.0;
    d.minute = static_cast<int>(r / 60.0);
    d.seconds = r - d.minute * 60.0;
    return d;
}

double converted(double v, UnitT unit) {
    constexpr double kFootPerMetre = 3.280839895;
    switch (unit) {
        case UnitT::Foot: return v * kFootPerMetre;
        case UnitT::Gon: return v * 200.0 / 3.14159265358979323846;
        // Two separate multiplications; a squared constant could round differently in the last
        // bits.
        case UnitT::SqFoot: return v * kFootPerMetre * kFootPerMetre;
        default: return v;
    }
}

// The format must take exactly one double. Text beyond 127 characters is cut, and a missing value
// ignores the format and its width.
LineC& LineC::num(std::optional<double> v, const char* format, UnitT unit) {
    if (!v) {
        m_line += m_missingNumber;
        return *this;
    }
    char b[128];
    std::snprintf(b, sizeof b, format, converted(*v, unit));
    m_line += b;
    return *this;
}

LineC& LineC::date(std::optional<double> mjd) {
    if (!mjd) {
        const std::string& m = m_missingNumber;
        // The separators stay, so the default placeholder gives "-f---f---f- -f-:-f-:-f-".
        m_line += m + "-" + m + "-" + m + " " + m + ":" + m + ":" + m;
        return *this;
    }
    const DateT d = dateOf(*mjd);
    char b[96];
    std::snprintf(b, sizeof b, "%d-%d-%d %d:%d:%.1f", d.year, d.month, d.day, d.hour, d.minute, d.seconds);
    m_line += b;
    return *this;
}

// A text that is present but empty adds nothing; the placeholder is for none only.
LineC& LineC::text(const std::optional<std::string>& s) {
    m_line += s ? *s : m_missingText;
    return *this;
}

}  // namespace E2E
