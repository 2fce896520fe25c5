// Sample applications: application programs' results written into the sample job "Apps"
// (TabrixSampleJob <folder> --apps) from data, with a manifest line for everything stored.
//
// Each family of application blocks puts its applications in its own source file
// (tools/sample/apps_<family>.cpp), registered by name:
//
//   SAMPLE::SampleSetT makeStakeCheck() {
//       SAMPLE::SampleSetT s;
//       s.points = {{u"S1", 1000.0, 2000.0, 100.0, 61010.5, 0}};  // north, east, height
//       s.applications.push_back(
//           SAMPLE::application(10005, SAMPLE::packVersion(3, 97), u"Stake 1", 61010.5)
//               .withSecond({{"_Task", SAMPLE::wide(u"T")}})
//               .withPoint("Stake", 0, std::vector<SAMPLE::EntryT>{{"_Azimuth", SAMPLE::f64(0.5)}}));
//       return s;
//   }
//   const SAMPLE::RegisterSetT kStakeCheck("stake_check", makeStakeCheck);
//
// Point indices (a point result's point, a point reference value) count in the set's own
// points. Sets are written in the order of their names.
//
// Manifest lines (job "Apps"; keys with "%20" for a blank; a value is "<kind>:<value>" with
// the variant kind: 8 and 7 hex floats, 5 3 signed, 6 4 2 unsigned, 11 0 or 1, 10 the bytes and
// 9 the UTF-16 units in hex, 12 the point's index in the job):
//   Apps point <i> id|north|east|height|time|status <value>   (north: grid X, east: grid Y)
//   Apps app <i> set|type|version|id|time|fourth|first|second <value>  (id in UTF-16 hex;
//                                                        first/second 1 when the result exists)
//   Apps app1 <i> <key> <value>     Apps app2 <i> <key> <value>
//   Apps pres <j> app|role|point|result <value>    (point -1 for none)
//   Apps pres1 <j> <key> <value>
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "SDI_Position.h"

namespace ODM {
class DbApplicationC;
class DbConnectionC;
class DbDatabaseC;
class DbGenericResultC;
class DbTechnicalPointC;
}  // namespace ODM

namespace SAMPLE {

struct ValueT {
    uint32_t kind = 0;  // the variant kind
    double real = 0.0;
    int64_t integer = 0;
    std::string bytes;
    std::u16string wide;
};
ValueT f64(double v);
ValueT f32(float v);
ValueT i32(int32_t v);    // kind 5
ValueT u32(uint32_t v);   // kind 6
ValueT i16(int16_t v);    // kind 3
ValueT u16(uint16_t v);   // kind 4
ValueT ch(uint8_t v);     // kind 2
ValueT flag(bool v);      // kind 11
ValueT narrow(std::string v);
ValueT wide(std::u16string v);
ValueT point(int index);  // kind 12, a technical-point reference

struct EntryT {
    std::string key;
    ValueT value;
};
using ResultT = std::optional<std::vector<EntryT>>;

struct PointSpecT {
    std::u16string id;
    double north = 0.0, east = 0.0, height = 0.0;  // grid X (northing), Y (easting), height
    double time = 0.0;
    uint32_t status = 0;  // bit 0: deleted
    uint32_t sourceKind = 0;  // the position's source kind
};

struct PointResultSpecT {
    std::string role;
    int point = -1;  // -1: no technical point
    ResultT result;
};

struct ApplicationSpecT {
    uint32_t type = 0;
    uint32_t version = 0;
    std::u16string id;
    double time = 0.0;
    uint32_t fourth = 0;
    ResultT first;
    ResultT second;
    std::vector<PointResultSpecT> points;

    // Called on the stored application before its results are written (set-ups, instruments
    // and the like that the data cannot say; see SampleSetT::extra and SampleOts.h).
    std::function<void(ODM::DbApplicationC&)> decorate;

    ApplicationSpecT& withDecoration(std::function<void(ODM::DbApplicationC&)> d) {
        decorate = std::move(d);
        return *this;
    }
    ApplicationSpecT& withFourth(uint32_t v) {
        fourth = v;
        return *this;
    }
    ApplicationSpecT& withFirst(std::vector<EntryT> entries) {
        first = std::move(entries);
        return *this;
    }
    ApplicationSpecT& withSecond(std::vector<EntryT> entries) {
        second = std::move(entries);
        return *this;
    }
    // A point result of the role on the set's point (-1: none), with its generic result.
    ApplicationSpecT& withPoint(std::string role, int pointIndex, ResultT result = std::nullopt) {
        points.push_back({std::move(role), pointIndex, std::move(result)});
        return *this;
    }
};

inline ApplicationSpecT application(uint32_t type, uint32_t version, std::u16string id, double time) {
    ApplicationSpecT a;
    a.type = type;
    a.version = version;
    a.id = std::move(id);
    a.time = time;
    return a;
}

// What a set's own writer of further objects gets: the database, the set's stored points
// (by the set's indices) and the manifest ("Apps <kind> <index> <attribute> <value>").
struct ExtraContextT {
    ODM::DbDatabaseC& database;
    const std::vector<ODM::DbTechnicalPointC*>& points;
    std::function<void(const char* kind, uint64_t index, const std::string& attribute, const std::string& value)> put;
    int pointBase = 0;  // the job index of the set's first point (as the manifest counts)
};

struct SampleSetT {
    std::vector<PointSpecT> points;
    // Objects of other kinds (OTS set-ups, measurements, images ...), written after the
    // set's points are stored and before its applications.
    std::function<void(ExtraContextT&)> extra;
    std::vector<ApplicationSpecT> applications;
};

// The packed version word: major in bits 26-31, minor in bits 19-25, build in bits 0-11.
constexpr uint32_t packVersion(uint32_t major, uint32_t minor, uint32_t build = 0) {
    return (major & 63u) << 26 | (minor & 127u) << 19 | (build & 4095u);
}

using SetMakerT = SampleSetT (*)();
struct RegisterSetT {
    RegisterSetT(const char* name, SetMakerT make);
};

// A position on the local grid with orthometric heights, as the sample jobs store them: grid
// X the northing, grid Y the easting.
SDI::PositionC gridPosition(double north, double east, double height);

// For writers of further objects: a generic-result key and value as the manifest writes them
// ("<kind>:<value>", a point reference as its job index from the set's pointBase), the
// entries stored into a result (point references count in `points`), and the manifest index
// of the application being decorated (inside a decoration only).
std::string manifestValue(const ValueT& value, int pointBase);
std::string manifestKey(const std::string& key);  // a blank as "%20"
std::string hexReal(double v);                   // a manifest real, read back exactly
void storeResult(ODM::DbGenericResultC* result, const std::vector<EntryT>& entries,
                 const std::vector<ODM::DbTechnicalPointC*>& points);
uint64_t decoratedApplication();

// Creates the job and writes every registered set into it, with its manifest lines.
void writeApplicationsJob(ODM::DbConnectionC& connection, std::FILE* manifest, const char* job);

// For objects a set writes itself (ExtraContextT, decorations): a value as the manifest
// writes it, and entries stored into a generic result (point references by the set's
// indices: points[base + index]).
std::string valueText(const ValueT& v, int pointBase);
void store(ODM::DbGenericResultC* result, const std::vector<EntryT>& entries,
           const std::vector<ODM::DbTechnicalPointC*>& points, int base);

}  // namespace SAMPLE
