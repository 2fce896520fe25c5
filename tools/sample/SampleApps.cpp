/*
 * Turns registered sample sets into database objects and writes one manifest line for each stored
 * attribute, so that a reader of the job can compare what it finds with plain text. Set makers go
 * into a name-ordered registry, and writeApplicationsJob runs them through a single WriterC inside
 * one transaction. For each set the writer stores the points, then the set's extra objects, then
 * its applications with their results. Specs count points within their own set; the writer adds
 * the number of points stored before the set to get the job-wide index, both for references and
 * for the manifest.
 */
#include "SampleApps.h"

#include <algorithm>
#include <cinttypes>
#include <map>
#include <stdexcept>

#include "ODM_DbConnection.h"
#include "ODM_DbDatabase.h"
#include "ODM_DbEntities.h"
#include "ODM_DbGenericResult.h"
#include "ODM_DbVariant.h"
#include "ODM_Position.h"
#include "ODM_Transaction.h"
#include "SDI_Position.h"
#include "sample/SampleJob.h"

namespace SAMPLE {
namespace {

// Set just before a decoration runs and not reset afterwards, so outside a decoration it still
// holds the last application's index.
uint64_t g_decoratedApplication = 0;

// The map is a function-local static, built on first use, so RegisterSetT objects in other source
// files can register during static initialization whatever order those files are initialized in.
std::map<std::string, SetMakerT>& registry() {
    static std::map<std::string, SetMakerT> sets;
    return sets;
}

ValueT make(uint32_t kind) {
    ValueT v;
    v.kind = kind;
    return v;
}

// Four digits for each UTF-16 unit with no separator: u"S1" gives "00530031". A character outside
// the basic plane gives two groups.
std::string hexUnits(const std::u16string& s) {
    std::string out;
    char b[8];
    for (char16_t c : s) {
        std::snprintf(b, sizeof b, "%04x", static_cast<unsigned>(c));
        out += b;
    }
    return out;
}

// Iterating as unsigned char keeps bytes from 0x80 up at two digits; a signed char would be
// sign-extended and overflow the two-digit form.
std::string hexBytes(const std::string& s) {
    std::string out;
    char b[4];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02x", static_cast<unsigned>(c));
        out += b;
    }
    return out;
}

// Manifest fields are separated by blanks, so a blank inside a key would shift the fields after
// it. Other characters pass unchanged.
std::string keyText(const std::string& key) {
    std::string out;
    for (char c : key) out += c == ' ' ? std::string("%20") : std::string(1, c);
    return out;
}

}  // namespace

// The kind decides which field of the value is read. Reals print with %a, which loses no bits. A
// point reference prints as its job index: with pointBase 3, index 1 gives "12:4".
std::string valueText(const ValueT& v, int pointBase) {
    char b[64];
    switch (v.kind) {
        case 7:
        case 8: std::snprintf(b, sizeof b, "%u:%a", v.kind, v.real); return b;
        case 3:
        case 5: std::snprintf(b, sizeof b, "%u:%" PRId64, v.kind, v.integer); return b;
        case 2:
        case 4:
        case 6:
        case 11: std::snprintf(b, sizeof b, "%u:%" PRIu64, v.kind, static_cast<uint64_t>(v.integer)); return b;
        case 9: return "9:" + hexUnits(v.wide);
        case 10: return "10:" + hexBytes(v.bytes);
        case 12: std::snprintf(b, sizeof b, "12:%d", pointBase + static_cast<int>(v.integer)); return b;
        default: throw std::runtime_error("sample value of no kind");
    }
}

// The casts narrow the wide storage of ValueT back to the type that goes with the kind. Strings
// are passed with explicit lengths, counted in units for kind 9 and in bytes for kind 10, without
// the terminator.
ODM::DbVariantC variantOf(const ValueT& v, const std::vector<ODM::DbTechnicalPointC*>& points, int base) {
    switch (v.kind) {
        case 2: return ODM::DbVariantC(2, static_cast<uint8_t>(v.integer), 0u);
        case 3: return ODM::DbVariantC(3, static_cast<int16_t>(v.integer), 0u);
        case 4: return ODM::DbVariantC(4, static_cast<uint16_t>(v.integer), 0u);
        case 5: return ODM::DbVariantC(5, static_cast<int32_t>(v.integer), 0u);
        case 6: return ODM::DbVariantC(6, static_cast<uint32_t>(v.integer), 0u);
        case 7: return ODM::DbVariantC(7, static_cast<float>(v.real), 0u);
        case 8: return ODM::DbVariantC(8, v.real, 0u);
        case 9: return ODM::DbVariantC(9, v.wide.c_str(), static_cast<int32_t>(v.wide.size()));
        case 10: return ODM::DbVariantC(10, v.bytes.c_str(), static_cast<uint32_t>(v.bytes.size()));
        case 11: return ODM::DbVariantC(11, v.integer != 0);
        case 12: {
            // The index counts in the set's own points, as the manifest writes it.
            const auto i = static_cast<size_t>(base + v.integer);
            // A sum below zero becomes a huge size_t, so this one comparison also rejects it.
            if (i >= points.size()) throw std::runtime_error("sample point reference out of range");
            return ODM::DbVariantC(12, ODM::DbTechnicalPointRefC(points[i]));
        }
        default: throw std::runtime_error("sample value of no kind");
    }
}

// A leading underscore selects the reserved setter, and the key is passed on with the underscore
// still in it. An empty key takes the ordinary setter.
void store(ODM::DbGenericResultC* result, const std::vector<EntryT>& entries,
           const std::vector<ODM::DbTechnicalPointC*>& points, int base) {
    for (const EntryT& e : entries) {
        const ODM::DbVariantC value = variantOf(e.value, points, base);
        if (!e.key.empty() && e.key[0] == '_') result->setReservedVariant(e.key.c_str(), value);
        else result->setVariant(e.key.c_str(), value);
    }
}


namespace {


// One writer serves the whole job, because its point list and counters must run on across sets for
// manifest indices to stay unique.
class WriterC {
public:
    WriterC(ODM::DbDatabaseC& db, ODM::d_TransactionC& transaction, std::FILE* manifest, const char* job)
        : m_db(db), m_transaction(transaction), m_manifest(manifest), m_job(job) {}

    // The base is taken before the set's points are added. If earlier sets stored 3 points, this
    // set's index 1 means job index 4.
    void set(const std::string& name, const SampleSetT& set) {
        const int base = static_cast<int>(m_points.size());
        for (const PointSpecT& p : set.points) point(p);
        // The points get their keys: a reference stored in a generic result keeps its key.
        m_transaction.checkpoint();
        if (set.extra) {
            // The context refers to this local vector and its callback captures the writer, so an
            // extra function must not keep either after it returns.
            const std::vector<ODM::DbTechnicalPointC*> own(m_points.begin() + base, m_points.end());
            ExtraContextT context{m_db, own,
                                  [this](const char* kind, uint64_t index, const std::string& attribute,
                                         const std::string& value) { line(kind, index, attribute, value); },
                                  base};
            set.extra(context);
            m_transaction.checkpoint();
        }
        for (const ApplicationSpecT& a : set.applications) application(name, a, base);
    }

private:
    // The value comes last and is not escaped, so a role or point id containing a blank runs on to
    // the end of the line.
    void line(const char* kind, uint64_t index, const std::string& attribute, const std::string& value) {
        std::fprintf(m_manifest, "%s %s %" PRIu64 " %s %s\n", m_job, kind, index, attribute.c_str(),
                     value.c_str());
    }
    // The id sits on an abstract point, while position, time and status sit on a technical point
    // that refers to it. Only the technical point is kept in m_points, and its place there is its
    // manifest index.
    void point(const PointSpecT& p) {
        ODM::DbAbstractPointC* a = ODM::DbAbstractPointC::create(m_db);
        a->setPointId(p.id.c_str());
        ODM::DbTechnicalPointC* t = ODM::DbTechnicalPointC::create(m_db);
        t->setAbstractPoint(ODM::DbAbstractPointRefC(a));
        SDI::PositionC position = gridPosition(p.north, p.east, p.height);
        if (p.sourceKind) position.GetImpl()->setSourceKind(p.sourceKind);
        t->setPosition(position);
        t->setDoubleAttr(p.time);
        t->setCoordinateClass(35);
        if (p.status) t->setIntAttr(p.status, 0);
        const uint64_t i = m_points.size();
        m_points.push_back(t);
        std::string id;
        // Units outside ASCII become '?', so u"Ä1" is listed as "?1"; the database keeps the full
        // id.
        for (char16_t c : p.id) id += c < 0x80 ? static_cast<char>(c) : '?';
        line("point", i, "id", id);
        line("point", i, "north", hexReal(p.north));
        line("point", i, "east", hexReal(p.east));
        line("point", i, "height", hexReal(p.height));
        line("point", i, "time", hexReal(p.time));
        line("point", i, "status", std::to_string(p.status));
        line("point", i, "source", std::to_string(p.sourceKind));
    }

    void application(const std::string& setName, const ApplicationSpecT& a, int base) {
        const ODM::DbApplicationC transient(a.id.c_str(), 0, a.type);
        ODM::DbApplicationC* app = ODM::DbApplicationC::create(m_db, transient);
        app->setVersion(a.version);
        app->setDoubleAttr(a.time);
        if (a.fourth) app->setStatus(a.fourth, 0);
        const uint64_t i = m_applications++;
        g_decoratedApplication = i;
        // Runs after version, time and status are set but before this application's lines. Lines
        // it writes itself therefore come first, and the lines below print the spec, not what the
        // decoration changed.
        if (a.decorate) a.decorate(*app);
        line("app", i, "set", setName);
        line("app", i, "type", std::to_string(a.type));
        line("app", i, "version", std::to_string(a.version));
        line("app", i, "id", hexUnits(a.id));
        line("app", i, "time", hexReal(a.time));
        line("app", i, "fourth", std::to_string(a.fourth));
        line("app", i, "first", a.first ? "1" : "0");
        line("app", i, "second", a.second ? "1" : "0");
        // Tests whether the optional is set, not whether it has entries: an empty list still
        // fetches the generic result and is listed as 1.
        if (a.first) {
            store(app->getGenericResult("ApplRes"), *a.first, m_points, base);
            for (const EntryT& e : *a.first) line("app1", i, keyText(e.key), valueText(e.value, base));
        }
        if (a.second) {
            store(app->getSecondGenericResult("ApplRes2"), *a.second, m_points, base);
            for (const EntryT& e : *a.second) line("app2", i, keyText(e.key), valueText(e.value, base));
        }
        for (const PointResultSpecT& r : a.points) {
            ODM::DbPointResultC* pr = ODM::DbPointResultC::create(m_db);
            pr->setRoleName(r.role.c_str());
            pr->setApplication(ODM::DbApplicationRefC(app));
            // Any negative index means no point and stays -1 without the base added.
            const int p = r.point < 0 ? -1 : base + r.point;
            // The size is cast to int so that -1 compares as signed and passes. As the list ends
            // with this set's points, the limit is the set's own point count.
            if (p >= static_cast<int>(m_points.size())) throw std::runtime_error("sample point out of range");
            // The point keeps its own application (see SampleOts.h for one that belongs to it).
            if (p >= 0) pr->setTechnicalPoint(ODM::DbTechnicalPointRefC(m_points[static_cast<size_t>(p)]));
            // Counts point results over the whole job, not within the application; the "app" line
            // gives the link back.
            const uint64_t j = m_pointResults++;
            line("pres", j, "app", std::to_string(i));
            line("pres", j, "role", r.role);
            line("pres", j, "point", std::to_string(p));
            line("pres", j, "result", r.result ? "1" : "0");
            if (r.result) {
                store(pr->getGenericResult("PtRes"), *r.result, m_points, base);
                for (const EntryT& e : *r.result) line("pres1", j, keyText(e.key), valueText(e.value, base));
            }
        }
    }

    ODM::DbDatabaseC& m_db;
    ODM::d_TransactionC& m_transaction;
    std::FILE* m_manifest;
    const char* m_job;
    std::vector<ODM::DbTechnicalPointC*> m_points;
    uint64_t m_applications = 0;
    uint64_t m_pointResults = 0;
};

}  // namespace

SDI::PositionC gridPosition(double north, double east, double height) {
    SDI::PositionC p;
    p.GetCRS().SetSystemKind(SDI::CoordinateReferenceSystemC::CS_Grid);
    p.GetCRS().SetDatumKind(SDI::CoordinateReferenceSystemC::GD_Local);
    p.GetCRS().SetHeightKind(SDI::CoordinateReferenceSystemC::HK_Orthometric);
    // Grid X is the northing, grid Y the easting.
    p.GetCoordinatePoint().SetX(north);
    p.GetCoordinatePoint().SetY(east);
    p.GetCoordinatePoint().SetZ(height);
    return p;
}

ValueT f64(double v) { ValueT r = make(8); r.real = v; return r; }
// Widening float to double is exact, so the cast back in variantOf returns the same float.
ValueT f32(float v) { ValueT r = make(7); r.real = v; return r; }
ValueT i32(int32_t v) { ValueT r = make(5); r.integer = v; return r; }
ValueT u32(uint32_t v) { ValueT r = make(6); r.integer = v; return r; }
ValueT i16(int16_t v) { ValueT r = make(3); r.integer = v; return r; }
ValueT u16(uint16_t v) { ValueT r = make(4); r.integer = v; return r; }
ValueT ch(uint8_t v) { ValueT r = make(2); r.integer = v; return r; }
ValueT flag(bool v) { ValueT r = make(11); r.integer = v ? 1 : 0; return r; }
ValueT narrow(std::string v) { ValueT r = make(10); r.bytes = std::move(v); return r; }
ValueT wide(std::u16string v) { ValueT r = make(9); r.wide = std::move(v); return r; }
// The index is not checked here; variantOf checks it when the value is stored.
ValueT point(int index) { ValueT r = make(12); r.integer = index; return r; }

std::string manifestValue(const ValueT& value, int pointBase) { return valueText(value, pointBase); }
std::string manifestKey(const std::string& key) { return keyText(key); }

std::string hexReal(double v) {
    char b[48];
    std::snprintf(b, sizeof b, "%a", v);
    return b;
}

// For a vector holding just the set's own points, such as ExtraContextT::points, so the base is 0.
// The manifest text of the same entries still needs pointBase.
void storeResult(ODM::DbGenericResultC* result, const std::vector<EntryT>& entries,
                 const std::vector<ODM::DbTechnicalPointC*>& points) {
    store(result, entries, points, 0);
}

uint64_t decoratedApplication() { return g_decoratedApplication; }

// Stores only the function pointer; the set is built when the job is written. Registering a name
// again replaces the earlier maker.
RegisterSetT::RegisterSetT(const char* name, SetMakerT make) { registry()[name] = make; }

void writeApplicationsJob(ODM::DbConnectionC& connection, std::FILE* manifest, const char* job) {
    writeJobInOneTransaction(connection, job, [&](ODM::DbDatabaseC& db, ODM::d_TransactionC& transaction) {
        WriterC writer(db, transaction, manifest, job);
        // Map order is plain string order, so "a10" comes before "a2". Adding a set shifts the
        // indices of those sorted after it.
        for (const auto& [name, make] : registry()) writer.set(name, make());
    });
}

}  // namespace SAMPLE
