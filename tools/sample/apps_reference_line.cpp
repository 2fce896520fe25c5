// Sample applications of the reference-line blocks (grid 10013, measure 10011, stake 10012 and
// 10015) and the line stake-out block (16005): reference lines stored as a line, an arc, a
// stored polyline and a feature; "_Method" "Stake Poly Line" alone and beside "Line"; a type
// in another letter case; stake points with "_REF_" keys, "_SAO_" keys only, none, and a
// deleted point; staked, measured, other roles, a point measured from a set-up and an
// application without point results.
//
// The stake points are the applications' own (their technical points name the application,
// as the field programs store them): they are written while the application is stored, with
// manifest lines "rlpt <n> app|id|time|x|status" (x: the grid X), "rlpres <n> app|role|point|result" (app: the
// application's id; point: the rlpt index, -1 for none) and "rlpres1 <n> <key> <value>". The
// feature: "rlfeat 0 id" and "rlfeat1 0 <key> <value>"; its references "rlfeatref <n> app|key|second"
// (second: in the application's second generic result, else its first).
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>

#include "ODM_DbDatabase.h"
#include "ODM_DbEntities.h"
#include "ODM_DbGenericResult.h"
#include "ODM_DbVariant.h"
#include "SDI_Position.h"
#include "SampleApps.h"
#include "SampleOts.h"

namespace {

using namespace SAMPLE;

struct ProducedPointT {
    std::u16string id;  // empty: the point result has no technical point
    std::string role;
    ResultT result;
    uint32_t status = 0;  // bit 0: deleted
};

struct ContextT {
    ODM::DbDatabaseC* database = nullptr;
    ODM::DbFeatureC* feature = nullptr;
    std::function<void(const char*, uint64_t, const std::string&, const std::string&)> put;
    uint64_t points = 0;
    uint64_t results = 0;
    uint64_t references = 0;
};
ContextT& context() {
    static ContextT c;
    return c;
}

std::string ascii(const char16_t* text) {
    std::string out;
    for (const char16_t* c = text; c && *c; ++c) out += *c < 0x80 ? static_cast<char>(*c) : '?';
    return out;
}

const std::vector<EntryT> kFeatureValues = {
    {"_GTK_StartChain", f64(250.5)}, {"_GTK_EndChain", f64(480.25)}, {"_GTK_Length", f64(229.75)}};

void writeFeature(ExtraContextT& c) {
    ContextT& k = context();
    k.database = &c.database;
    k.put = c.put;
    ODM::DbFeatureC* f = ODM::DbFeatureC::create(c.database);
    f->setId(u"RL-FEATURE");
    f->setDoubleAttr1(61030.0);
    f->setDoubleAttr2(61030.0);
    store(f->getGenericResult("FeatRes"), kFeatureValues, {}, 0);
    k.feature = f;
    c.put("rlfeat", 0, "id", "RL-FEATURE");
    for (const EntryT& e : kFeatureValues) c.put("rlfeat1", 0, e.key, valueText(e.value, 0));
}

// The decoration: the application's own stake points with their point results, and the
// feature under `featureKey` of the first (or second) generic result when given.
std::function<void(ODM::DbApplicationC&)> producing(std::vector<ProducedPointT> points,
                                                    const char* featureKey = nullptr, bool second = false) {
    return [points = std::move(points), featureKey, second](ODM::DbApplicationC& app) {
        ContextT& k = context();
        if (!k.database) return;
        const std::string appId = ascii(app.getApplId());
        if (featureKey && k.feature) {
            ODM::DbGenericResultC* r = second ? app.getSecondGenericResult("ApplRes2") : app.getGenericResult("ApplRes");
            r->setReservedVariant(featureKey, ODM::DbVariantC(14, ODM::DbFeatureRefC(k.feature)));
            const uint64_t n = k.references++;
            k.put("rlfeatref", n, "app", appId);
            k.put("rlfeatref", n, "key", featureKey);
            k.put("rlfeatref", n, "second", second ? "1" : "0");
        }
        for (const ProducedPointT& p : points) {
            ODM::DbPointResultC* pr = ODM::DbPointResultC::create(*k.database);
            pr->setRoleName(p.role.c_str());
            pr->setApplication(ODM::DbApplicationRefC(&app));
            int64_t pointIndex = -1;
            if (!p.id.empty()) {
                ODM::DbAbstractPointC* a = ODM::DbAbstractPointC::create(*k.database);
                a->setPointId(p.id.c_str());
                ODM::DbTechnicalPointC* t = ODM::DbTechnicalPointC::create(*k.database);
                t->setAbstractPoint(ODM::DbAbstractPointRefC(a));
                const double x = 5000.0 + static_cast<double>(k.points);
                t->setPosition(gridPosition(x, 6000.0, 50.0));
                const double time = app.getDoubleAttr() + 0.001 * static_cast<double>(k.points + 1);
                t->setDoubleAttr(time);
                t->setCoordinateClass(35);
                t->setApplication(ODM::DbApplicationRefC(&app));
                if (p.status) t->setIntAttr(p.status, 0);
                pr->setTechnicalPoint(ODM::DbTechnicalPointRefC(t));
                pointIndex = static_cast<int64_t>(k.points++);
                k.put("rlpt", static_cast<uint64_t>(pointIndex), "app", appId);
                k.put("rlpt", static_cast<uint64_t>(pointIndex), "id", ascii(p.id.c_str()));
                k.put("rlpt", static_cast<uint64_t>(pointIndex), "time", hexReal(time));
                k.put("rlpt", static_cast<uint64_t>(pointIndex), "x", hexReal(x));
                k.put("rlpt", static_cast<uint64_t>(pointIndex), "status", std::to_string(p.status));
            }
            const uint64_t j = k.results++;
            k.put("rlpres", j, "app", appId);
            k.put("rlpres", j, "role", p.role);
            k.put("rlpres", j, "point", std::to_string(pointIndex));
            k.put("rlpres", j, "result", p.result ? "1" : "0");
            if (p.result) {
                store(pr->getGenericResult("PtRes"), *p.result, {}, 0);
                for (const EntryT& e : *p.result) k.put("rlpres1", j, e.key, valueText(e.value, 0));
            }
        }
    };
}

// Stake values of the line path (a negative height difference, north and east apart).
std::vector<EntryT> lineStake(double east, double north, double height) {
    return {{"_StakeDiffEast", f64(east)},      {"_StakeDiffNorth", f64(north)},
            {"_StakeDiffHeight", f64(height)},  {"_DesignPtEast", f64(6100.125)},
            {"_DesignPtNorh", f64(5100.375)},   {"_CutFill", narrow("Cut")}};
}

SampleSetT make() {
    SampleSetT s;
    s.points = {{u"RM1", 5200.25, 6200.5, 52.125, 61030.0625, 0},
                {u"LST", 5300.25, 6300.5, 53.125, 61030.0625, 0},
                {u"LS5", 5310.25, 6310.5, 53.375, 61030.0625, 0}};
    // The line stake-out's set-up on LST and its measurement of LS5 (the application's own).
    auto ots = std::make_shared<OtsC>();
    const int setup = ots->setup({.station = 1, .instrumentHeight = 1.625f, .time = 61030.1});
    s.extra = [ots](ExtraContextT& c) {
        ots->writer()(c);
        writeFeature(c);
    };
    double t = 61030.0;
    auto next = [&t] { return t += 0.015625; };

    // Grid on an arc with two points: 1101, 1105, 1105.
    s.applications.push_back(
        application(10013, packVersion(4, 1), u"Grid arc", next())
            .withFirst({{"_RefLineType", narrow("Arc")}, {"_RefLineID", wide(u"ARC-1")},
                        {"_ArcPt1East", f64(6010.25)}, {"_ArcRadius", f64(50.5)}, {"_RefOffset", f64(1.25)}})
            .withDecoration(producing({{u"GA1", "Grid", lineStake(0.0125, -0.0075, -0.034)},
                                       {u"GA2", "Grid", lineStake(-0.0225, 0.0175, 0.0415)}})));
    // Measure without a first result, one point of the set: 1103.
    s.applications.push_back(application(10011, packVersion(4, 1), u"Meas none", next())
                                 .withPoint("Measured", 0,
                                            std::vector<EntryT>{{"_StakedOffset", f64(2.5)},
                                                                {"_DeltaPerpDist", f64(0.125)},
                                                                {"_MeasuredCutFil", narrow("Fill")},
                                                                {"_DesginSlp", f64(0.3125)}}));
    // Stake on a line: a good point, a deleted one, one without a vertical offset (the
    // definition's height offset stands in).
    std::vector<EntryT> withOffset = lineStake(0.0105, 0.0205, -0.0305);
    withOffset.push_back({"_SAO_VertOffset", f64(0.8125)});
    s.applications.push_back(
        application(10012, packVersion(4, 1), u"Stake line", next())
            .withFirst({{"_RefLineType", narrow("Line")}, {"_RefLineID", wide(u"LINE-1")},
                        {"_LineStartEast", f64(12.5)}, {"_LineGrade", f64(std::numbers::pi / 2)},
                        {"_LineLength", f64(100.0)}, {"_RefChainage", f64(1000.0)}, {"_RefHtOffset", f64(0.375)}})
            .withDecoration(producing({{u"SL1", "Stake", withOffset},
                                       {u"SL2", "Stake", lineStake(1.0, 2.0, 3.0), 1},
                                       {u"SL3", "Stake", lineStake(-0.0415, 0.0035, -0.0125)}})));
    // Stake on a feature's polyline ("_Method" alone): "_REF_" keys, "_SAO_" keys only (line
    // 1036), a point result without generic result, the quality as a text.
    s.applications.push_back(
        application(10015, packVersion(4, 1), u"Stake poly", next())
            .withFirst({{"_Method", narrow("Stake Poly Line")}, {"_RefHtOffset", f64(0.625)}})
            .withDecoration(producing(
                {{u"SP1", "Stake",
                  std::vector<EntryT>{{"_REF_DeltaChain", f64(0.0625)}, {"_SAO_DeltaChain", f64(9.0)},
                                      {"_REF_DeltaEast", f64(0.0155)}, {"_SAO_DeltaEast", f64(9.0)},
                                      {"_REF_DEast", f64(6120.25)}, {"_REF_North", f64(5120.75)},
                                      {"_SAO_Point3DCQ", wide(u"0.012")}, {"_REF_VertOffset", f64(0.1875)}}},
                 {u"SP2", "Stake",
                  std::vector<EntryT>{{"_SAO_DeltaChain", f64(-0.0375)}, {"_SAO_DeltaNorth", f64(0.0245)},
                                      {"_SAO_CutOrFill", wide(u"Fill")}, {"_SAO_Point3DCQ", wide(u"")}}},
                 {u"SP3", "Stake", std::nullopt}},
                "_FeatureRef")));
    // "Line" beside the method: the line definition, then the polyline path; the feature
    // under the line stake-out program's key.
    s.applications.push_back(
        application(10015, packVersion(4, 1), u"Stake both", next())
            .withFirst({{"_RefLineType", narrow("Line")}, {"_Method", narrow("Stake Poly Line")},
                        {"_LineStartEast", f64(-7.25)}})
            .withDecoration(producing({{u"SB1", "Stake",
                                        std::vector<EntryT>{{"_SAO_DeltaChain", f64(0.0425)}, {"_SAO_Point3DCQ", wide(u"0.0215")}}}},
                                      "_SAO_FeatureRef")));
    // Another letter case and a stored polyline, both without points (a second and third
    // grid application after the arc).
    s.applications.push_back(application(10013, packVersion(4, 1), u"Grid lower", next())
                                 .withFirst({{"_RefLineType", narrow("line")}}));
    s.applications.push_back(application(10013, packVersion(4, 1), u"Grid stored", next())
                                 .withFirst({{"_RefLineType", narrow("RefLine")}, {"_RefLineID", wide(u"RL-9")},
                                             {"_LineLength", f64(100.0)}, {"_RefChainage", f64(1000.0)}}));

    // Line stake-out: staked, deleted, measured, another role, then a staked point of the set
    // measured from the set-up; the line a feature.
    OtsMeasurementT measurement = face(2, 1, 0.5, 1.5, 12.5, 61030.2);
    measurement.targetHeight = 1.75f;
    measurement.owningTarget();
    const std::vector<EntryT> saoValues = {
        {"_SAO_DeltaChain", f64(0.0135)}, {"_SAO_DeltaEast", f64(-0.0115)}, {"_SAO_DeltaNorth", f64(0.0085)},
        {"_SAO_Point3DCQ", f64(0.0045)},  {"_SAO_East", f64(6150.375)},     {"_SAO_Chainage", f64(312.5)},
        {"_SAO_ChainStr", wide(u"0+312.500")}, {"_SAO_CutOrFill", wide(u"Cut")}};
    s.applications.push_back(
        application(16005, packVersion(3, 5), u"Line stake", next())
            .withSecond({{"_Task", wide(u"Stake to line")}})
            .withDecoration([own = producing({{u"LS1", "Staked", saoValues},
                                              {u"LS2", "Staked", saoValues, 1},
                                              {u"LS3", "Measured", saoValues},
                                              {u"LS4", "Check", saoValues}},
                                             "_SAO_FeatureRef", true),
                             measured = ots->measured(setup, {measurement})](ODM::DbApplicationC& app) {
                own(app);
                measured(app);
            })
            .withPoint("Staked", 2, saoValues));
    s.applications.push_back(application(16005, packVersion(3, 5), u"Line none", next()));
    return s;
}

const RegisterSetT kSet("reference_line", make);

}  // namespace
