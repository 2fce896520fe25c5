// Sample applications of the COGO blocks: inverse point-point, point-line and point-arc,
// traverse and intersection; versions 3.96, 3.97 and 3.98 with the fourth attribute 1, a
// deleted point and a point result without one, references that hold no point, grades flat
// and steeper than 300 %, intersection points of source kinds 31 to 35.
#include <cstdio>
#include <string>

#include "ODM_DbDatabase.h"
#include "ODM_DbEntities.h"
#include "SampleApps.h"

namespace {

using namespace SAMPLE;

// Technical points that an application produced (the set's own points keep no application):
// written while the application is stored, with manifest lines "cogopt <n> app|id|north|east|
// height|time|status" (app: the application's id).
struct ProducedT {
    // Null until the hook set in calculations has run; producing takes null as the sign to write
    // nothing.
    ODM::DbDatabaseC* database = nullptr;
    // Sink for one manifest line: kind, index, attribute, value. Set together with the database,
    // so the test of the pointer covers both.
    std::function<void(const char*, uint64_t, const std::string&, const std::string&)> put;
    // The next "cogopt" index. It runs on over all applications and is not set back here.
    uint64_t count = 0;
};
// The one shared state between the hook, which fills it, and the decorations, which run later and
// read it. Being a local static, it is built at the first call and so does not depend on the order
// in which static objects of the program are initialised.
ProducedT& produced() {
    static ProducedT p;
    return p;
}

// Answers a decoration that holds its own copy of the points and writes them when it is called
// with the stored application. Nothing is created at the time of this call, so a sample set can be
// put together before there is a database.
std::function<void(ODM::DbApplicationC&)> producing(std::vector<PointSpecT> points) {
    return [points = std::move(points)](ODM::DbApplicationC& app) {
        ProducedT& p = produced();
        // Without the hook's database the decoration leaves no points and no lines, and reports
        // nothing.
        if (!p.database) return;
        std::string appId;
        // A null id gives an empty text. The cast keeps only ASCII intact, which holds for the ids
        // used here.
        for (const char16_t* c = app.getApplId(); c && *c; ++c) appId += static_cast<char>(*c);
        for (const PointSpecT& s : points) {
            ODM::DbAbstractPointC* a = ODM::DbAbstractPointC::create(*p.database);
            a->setPointId(s.id.c_str());
            ODM::DbTechnicalPointC* t = ODM::DbTechnicalPointC::create(*p.database);
            t->setAbstractPoint(ODM::DbAbstractPointRefC(a));
            t->setPosition(gridPosition(s.north, s.east, s.height));
            t->setDoubleAttr(s.time);
            t->setCoordinateClass(35);
            // This link marks the point as produced by the application; the set's own points have
            // none.
            t->setApplication(ODM::DbApplicationRefC(&app));
            // A status of 0 is not written to the point, but the "status" line below prints it all
            // the same.
            if (s.status) t->setIntAttr(s.status, 0);
            // Taken once per point, so that its seven lines carry the same index.
            const uint64_t i = p.count++;
            std::string id;
            for (char16_t c : s.id) id += static_cast<char>(c);
            p.put("cogopt", i, "app", appId);
            p.put("cogopt", i, "id", id);
            p.put("cogopt", i, "north", hexReal(s.north));
            p.put("cogopt", i, "east", hexReal(s.east));
            p.put("cogopt", i, "height", hexReal(s.height));
            p.put("cogopt", i, "time", hexReal(s.time));
            p.put("cogopt", i, "status", std::to_string(s.status));
        }
    };
}

// Two produced points, the earlier one stored second; `deleted` marks the later one.
std::vector<PointSpecT> twoPoints(const char16_t* prefix, double time, bool deleted) {
    const std::u16string p(prefix);
    // For the prefix "Arc seg", time t and `deleted` true, the first stored is "Arc segB" at t +
    // 0.125 with status 1, the second "Arc segA" at t with status 0. Storing order and time order
    // therefore differ, which a reader that sorts by time has to undo.
    return {{p + u"B", 6100.5, 8100.25, 60.5, time + 0.125, deleted ? 1u : 0u},
            {p + u"A", 6000.25, 8000.75, 59.25, time, 0}};
}

// Appends the line, arc, shift and area division applications to the set and installs the hook
// that their produced points need. The helper lambdas share the running time `t`, so moving or
// adding a call changes the times of those after it.
void calculations(SampleSetT& s) {
    // Has to run before the applications are decorated, otherwise producing finds no database.
    // Only the address is kept, so the database has to stay alive until the last decoration has
    // run.
    s.extra = [](ExtraContextT& c) {
        produced().database = &c.database;
        produced().put = c.put;
    };
    // The entries common to the line applications. Some coordinates are left out: the start has an
    // easting but no northing, the end a northing but no easting.
    const std::vector<EntryT> line = {
        {"_LineAzimuth", f64(0.375)},
        {"_LineLength", f64(64.5)},
        {"_LineStartPtID", wide(u"S1")},
        {"_LineStartEast", f64(10.25)},
        {"_LineEndPtID", wide(u"E1")},
        {"_LineEndNorth", f64(20.75)},
        {"_NewPtDateTime", f64(61022.25)},
        {"_DeltaLine", f64(12.25)},
        {"_OffsetPtBrng", f64(1.25)},
        {"_DeltaOffset", f64(3.5)},
        {"_BasePtID", wide(u"B1")},
        {"_BasePtEast", f64(11.5)},
        {"_OffsetPtID", wide(u"O1")},
        {"_OffsetPtEast", f64(14.25)},
        {"_OffsetPtNorth", f64(21.5)},
        {"_OffsetPtOrtHt", f64(5.25)},
        {"_NbOfPtsCreated", i32(2)},
        {"_NbOfSegments", i32(3)},
        {"_SegmentLength", f64(21.5)},
        {"_SegMethod", wide(u"By length")},
    };
    // Takes the base by value, so the shared lists stay as they are. The further entries go to the
    // end, and a key that is already in the base would then stand there twice, as nothing is
    // replaced.
    auto with = [](std::vector<EntryT> base, std::vector<EntryT> more) {
        base.insert(base.end(), more.begin(), more.end());
        return base;
    };
    double t = 61022.0;
    auto lineApp = [&](const char16_t* id, std::vector<EntryT> task) {
        // The step is 1/128, exact in binary, so the sums carry no rounding: the first application
        // gets 61022.0078125, the second 61022.015625. The produced points take the same time.
        t += 0.0078125;
        return application(10024, packVersion(3, 97), id, t)
            .withSecond(with(line, std::move(task)))
            .withDecoration(producing(twoPoints(id, t, false)));
    };
    // Has both "_CoordSource" and "_SubTask", so it shows which of them a reader follows. The next
    // two have the text alone and differ only in the case of its first letter.
    s.applications.push_back(lineApp(u"Ln seg code", {{"_CoordSource", u32(41)}, {"_SubTask", wide(u"Calc Base Point")}}));
    s.applications.push_back(lineApp(u"Ln seg text", {{"_SubTask", wide(u"Segmentation")}}));
    s.applications.push_back(lineApp(u"Ln seg lower", {{"_SubTask", wide(u"segmentation")}}));
    // This one and the next have the number alone, without a "_SubTask".
    s.applications.push_back(lineApp(u"Ln offset", {{"_CoordSource", u32(35)}}));
    s.applications.push_back(lineApp(u"Ln base", {{"_CoordSource", u32(36)}}));
    // Has the same text as the application after it, which lacks the number; any difference
    // between the two comes from the 99.
    s.applications.push_back(lineApp(u"Ln other", {{"_CoordSource", u32(99)}, {"_SubTask", wide(u"Calc Offset Point")}}));
    s.applications.push_back(lineApp(u"Ln offset text", {{"_SubTask", wide(u"Calc Offset Point")}}));
    // Same version as the other line applications, but with the fourth attribute 1 and a fixed
    // time outside the running `t`. Its two points are produced nevertheless, because producing
    // looks at neither the version nor that attribute.
    s.applications.push_back(application(10024, packVersion(3, 97), u"Ln skipped", 61022.5)
                                 .withFourth(1)
                                 .withSecond(line)
                                 .withDecoration(producing(twoPoints(u"Ln skipped", 61022.5, false))));
    // Has no second result at all, only produced points; their ids begin with "Ln none", not with
    // the application's id.
    s.applications.push_back(application(10024, packVersion(3, 10), u"Ln no result", 61022.5625)
                                 .withDecoration(producing(twoPoints(u"Ln none", 61022.5625, false))));

    // The entries common to the arc applications, again with gaps: the start has only an id, the
    // end only an easting, while the centre has id, easting, northing and ellipsoidal height.
    const std::vector<EntryT> arc = {
        {"_ArcLength", f64(44.25)},
        {"_ArcRadius", f64(90.5)},
        {"_ArcStartPtID", wide(u"AS2")},
        {"_ArcEndEast", f64(33.75)},
        {"_NewPtDateTime", f64(61023.125)},
        {"_DeltaArc", f64(4.25)},
        {"_OffsetPtID", wide(u"AO2")},
        {"_OffsetPtEast", f64(-4.5)},
        {"_CenterPtID", wide(u"CTR")},
        {"_CenterPtEast", f64(77.25)},
        {"_CenterPtNorth", f64(88.5)},
        {"_CenterPtEllHt", f64(9.75)},
        {"_NbOfPtsCreated", i32(1)},
        {"_SegmentLength", f64(11.0625)},
    };
    // Goes on with the same `t`: after the seven line applications the first arc application gets
    // 61022.0625. "_NewPtDateTime" comes from the shared list and stays 61023.125 for all of them.
    auto arcApp = [&](const char16_t* id, std::vector<EntryT> task, bool deleted = false) {
        t += 0.0078125;
        return application(10025, packVersion(3, 96), id, t)
            .withFourth(1)
            .withSecond(with(arc, std::move(task)))
            .withDecoration(producing(twoPoints(id, t, deleted)));
    };
    s.applications.push_back(arcApp(u"Arc centre", {{"_SubTask", wide(u"Calc Arc Center")}}));
    s.applications.push_back(arcApp(u"Arc offset", {{"_CoordSource", u32(37)}}));
    s.applications.push_back(arcApp(u"Arc base", {{"_CoordSource", u32(39)}}));
    // The last argument gives the later of the two produced points status 1; the earlier one stays
    // undeleted.
    s.applications.push_back(arcApp(u"Arc seg", {{"_CoordSource", u32(42)}}, true));
    // The same entries as "Arc seg", but without a decoration, so no produced point refers to it.
    // The fourth attribute is not set here either.
    s.applications.push_back(application(10025, packVersion(3, 96), u"Arc no points", 61023.5)
                                 .withSecond(with(arc, {{"_CoordSource", u32(42)}})));

    // Shift, rotation and scale: three pairs, none, a count absent, pair 100 (keys "_..._100"),
    // a damaged count; under 3.97 with the fourth attribute 1 (no skip rule here).
    auto pair = [](int n, double v) {
        // The number as text is the suffix of all twelve keys and also the end of the three ids.
        const std::string i = std::to_string(n);
        // A one-letter prefix and the pair's number, appended rather than joined with `+`
        // (which g++ 12 reports as an overlapping copy, -Wrestrict, although none overlaps).
        auto id = [&i](char16_t prefix) {
            // The count comes before the character: one unit of `prefix`. The digits appended next
            // are ASCII, so each char widens to the same char16_t.
            std::u16string s(1, prefix);
            s.append(i.begin(), i.end());
            return s;
        };
        // `v` shifts all numbers of a pair so that pairs can be told apart: pair(1, 10.0) has
        // "_ResidN_1" 10.001, "_SrcPtN_1" 110.5 and "_TgtPtN_1" 120.5. Target minus source is 10,
        // 10 and 1 in each pair; these are plain sample numbers and do not follow from the shift,
        // rotation and scale in `parameters`.
        return std::vector<EntryT>{
            {"_MatchK_" + i, wide(id(u'K'))},
            {"_ResidN_" + i, f64(v + 0.001)},
            {"_ResidE_" + i, f64(v + 0.002)},
            {"_ResidH_" + i, f64(v + 0.003)},
            {"_SrcPtID_" + i, wide(id(u'S'))},
            {"_SrcPtN_" + i, f64(v + 100.5)},
            {"_SrcPtE_" + i, f64(v + 200.25)},
            {"_SrcPtH_" + i, f64(v + 3.5)},
            {"_TgtPtID_" + i, wide(id(u'T'))},
            {"_TgtPtN_" + i, f64(v + 110.5)},
            {"_TgtPtE_" + i, f64(v + 210.25)},
            {"_TgtPtH_" + i, f64(v + 4.5)},
        };
    };
    // Leaves out "_NoOfCppStored", which the variants below add themselves; "Shift absent" uses
    // the list as it is.
    const std::vector<EntryT> parameters = {
        {"_NoOfPtsCreated", i32(2)}, {"_NoOfPtsSkipped", i32(1)}, {"_EastingShift", f64(1.25)},
        {"_NorthingShift", f64(-2.5)}, {"_HeightShift", f64(0.125)}, {"_Rotation", f64(0.0625)},
        {"_Scale", f64(1.0001220703125)},
    };
    std::vector<EntryT> three = with(parameters, {{"_NoOfCppStored", i32(3)}});
    // Adds the pairs 0, 1 and 2 with the offsets 0, 10 and 20, so the numbering starts at 0 and
    // the count of 3 is one more than the last number.
    for (int n = 0; n < 3; ++n) three = with(three, pair(n, n * 10.0));
    // A count of 101 covers the numbers 0 to 100, but only the pairs 10 and 100 are there, so a
    // reader meets numbers without keys. "_MatchK_10" is also the beginning of "_MatchK_100"; the
    // offsets 1000 and 2000 show which pair was read.
    std::vector<EntryT> hundred = with(parameters, {{"_NoOfCppStored", i32(101)}});
    hundred = with(hundred, pair(10, 1000.0));
    hundred = with(hundred, pair(100, 2000.0));
    // Goes on with `t` as well, so the first shift application follows the last call of arcApp by
    // one step.
    auto shiftApp = [&](const char16_t* id, std::vector<EntryT> second) {
        t += 0.0078125;
        return application(10026, packVersion(3, 97), id, t)
            .withFourth(1)
            .withSecond(std::move(second))
            .withDecoration(producing(twoPoints(id, t, false)));
    };
    s.applications.push_back(shiftApp(u"Shift three", three));
    s.applications.push_back(shiftApp(u"Shift none", with(parameters, {{"_NoOfCppStored", i32(0)}})));
    s.applications.push_back(shiftApp(u"Shift absent", parameters));
    s.applications.push_back(shiftApp(u"Shift hundred", hundred));
    // 4000000000 does not fit into 32 signed bits and wraps to -294967296, so the stored count is
    // negative. The other parameters and the pairs are missing here too.
    s.applications.push_back(shiftApp(u"Shift damaged", {{"_NoOfCppStored", i32(static_cast<int32_t>(4000000000u))}}));

    // Area division: ratios, a feature-less reference, the roles (one twice, one without a
    // point); one with the fourth attribute 1 under 3.96; one without point results.
    const std::vector<EntryT> area = {
        {"_AreaToDivRef", f64(5.0)},
        {"_AreaToDivSize", f64(1250.5)},
        {"_AreaToDivNoPts", u32(6)},
        {"_DivisionMethod", wide(u"Parallel")},
        {"_DirectionMethod", wide(u"Azimuth")},
        {"_OffLineMethod", wide(u"Offset")},
        {"_DistAlongLine", f64(12.5)},
        {"_Area1Size", f64(500.25)},
        {"_Area2Size", f64(750.25)},
        {"_LineAzimuth", f64(0.5)},
        {"_LineLength", f64(35.75)},
        {"_RotPtId", wide(u"ROT")},
        {"_RotPtNorthing", f64(300.5)},
        {"_RotPtEasting", f64(400.25)},
        {"_RotPtNegEasting", f64(-400.125)},
        {"_RotPtOrthoHt", f64(12.5)},
        {"_AreaRatio1", f32(1.5f)},
        {"_AreaRatio2", f32(2.0f)},
        {"_CreationTime", f64(61024.25)},
    };
    // The number after each role is a position in the set's points, -1 a reference without a
    // point. "_TechPtA" stands twice, with CG1 and then CG3, and "_techptb" differs from
    // "_TechPtB" only in case, so both repeated names and case handling show in the result. The
    // area applications have fixed times and no produced points.
    s.applications.push_back(application(10027, packVersion(3, 96), u"Area", 61024.125)
                                 .withSecond(area)
                                 .withPoint("_TechPtA", 0)
                                 .withPoint("_TechPtB", 1)
                                 .withPoint("_TechPtA", 2)
                                 .withPoint("_TechPtTrough", -1)
                                 .withPoint("_TechIntPoint2", 3)
                                 .withPoint("_techptb", 4));
    // Differs from "Area" in the fourth attribute and in having a single role.
    s.applications.push_back(application(10027, packVersion(3, 96), u"Area skipped", 61024.1875)
                                 .withFourth(1)
                                 .withSecond(area)
                                 .withPoint("_TechPtA", 0));
    // This one has the result without points, the next a point without the result, so each part is
    // seen alone.
    s.applications.push_back(application(10027, packVersion(3, 96), u"Area no points", 61024.3125).withSecond(area));
    s.applications.push_back(application(10027, packVersion(3, 96), u"Area no result", 61024.375)
                                 .withPoint("_TechIntPoint1", 1));
}

// Builds the whole set: first the points, then the inverse, point-line, point-arc, traverse and
// intersection applications, and at the end those of calculations. The applications name points by
// position, so the points are fixed first.
SampleSetT make() {
    SampleSetT s;
    // Positions count from 0 and are what withPoint and point() are given below, so a new point
    // belongs at the end; one put in between would shift the references. The last two numbers are
    // status and source kind: position 4 is CG5 with kind 35, position 5 the deleted CGDEL.
    s.points = {
        {u"CG1", 5000.25, 7000.5, 50.125, 61020.5, 0, 31},
        {u"CG2", 5010.75, 7010.25, 51.375, 61020.625, 0, 32},
        {u"CG3", 5020.5, 7020.75, 52.625, 61020.75, 0, 33},
        {u"CG4", 5030.25, 7030.5, 53.875, 61020.875, 0, 34},
        {u"CG5", 5040.75, 7040.25, 54.125, 61021.25, 0, 35},
        {u"CGDEL", 5050.5, 7050.75, 55.375, 61021.5, 1, 31},  // deleted
    };
    // CG1 to CG2 (north grid X, east grid Y): 10.5 m north, 9.75 m east, 1.25 m up; the
    // bearing from north, the distances and the zenith angle of that.
    const std::vector<EntryT> inverse = {
        {"_Bearing", f64(0.7483780475235183)},
        {"_Quadrant", wide(u"NE")},
        {"_CreationTime", f64(61020.5625)},
        {"_DiffEasting", f64(9.75)},
        {"_DiffNorthing", f64(10.5)},
        {"_DiffHeight", f64(1.25)},
        {"_SlopeDist", f64(14.383149863642524)},
        {"_HorizDist", f64(14.3287298809071)},
        {"_Grade", f64(1.4837793034944684)},
        {"_Point1", point(1)},
    };
    // No grade, "_Point1" a number (no point reference).
    const std::vector<EntryT> inverseNoGrade = {
        {"_Bearing", f64(2.25)},
        {"_DiffNorthing", f64(3.5)},
        {"_Point1", f64(1.0)},
    };
    // A zenith angle of 0.2: a slope of about 500 %.
    const std::vector<EntryT> inverseSteep = {{"_Grade", f64(0.2)}, {"_HorizDist", f64(2.5)}};
    // The same six references for each call, so that differences between the applications come
    // only from version and fourth attribute: CG1 with all entries, the deleted CGDEL, no point,
    // CG3 without a grade, CG4 without a result and CG5 with the steep grade. "_Grade" holds a
    // zenith angle, and the slope is its cotangent: 1.4838 gives about 8.7 %, 0.2 about 493 %.
    auto inverseApp = [&](uint32_t minor, const char16_t* id, uint32_t fourth) {
        return application(10021, packVersion(3, minor), id, 61020.4375)
            .withFourth(fourth)
            .withPoint("Inverse", 0, inverse)
            .withPoint("Inverse", 5, inverse)
            .withPoint("Inverse", -1, inverse)
            .withPoint("Inverse", 2, inverseNoGrade)
            .withPoint("Inverse", 3)
            .withPoint("Inverse", 4, inverseSteep);
    };
    // Three versions with the fourth attribute 1, then 3.97 once more with 0, so that the effect
    // of the attribute shows within one version.
    s.applications.push_back(inverseApp(96, u"Inverse 3.96", 1));
    s.applications.push_back(inverseApp(97, u"Inverse 3.97", 1));
    s.applications.push_back(inverseApp(98, u"Inverse 3.98", 1));
    s.applications.push_back(inverseApp(97, u"Inverse 3.97 kept", 0));

    // Point-line: "_LineLength" without "_DeltaLine"; two accepted points print alike.
    s.applications.push_back(application(10029, packVersion(3, 50), u"Point line", 61020.9375)
                                 .withSecond({
                                     {"_LineAzimuth", f64(1.125)},
                                     {"_LineLength", f64(125.5)},
                                     {"_LineStartPtID", wide(u"LS")},
                                     {"_LineStartEast", f64(100.25)},
                                     {"_LineStartNorth", f64(200.5)},
                                     {"_LineStartOrtHt", f64(10.125)},
                                     {"_LineEndPtID", wide(u"LE")},
                                     {"_LineEndNorth", f64(300.75)},
                                     {"_LineEndEllHt", f64(60.5)},
                                     {"_NewPtDateTime", f64(61021.125)},
                                     {"_OffsetPtBrng", f64(0.5)},
                                     {"_DeltaOffset", f64(-2.25)},
                                     {"_BasePtID", wide(u"BASE")},
                                     {"_BasePtEast", f64(110.5)},
                                     {"_BasePtNorth", f64(210.25)},
                                     {"_OffsetPtID", wide(u"OFF")},
                                     {"_OffsetPtEast", f64(112.75)},
                                     {"_OffsetPtOrtHt", f64(11.5)},
                                     {"_OffsetPtEllHt", f64(61.25)},
                                 })
                                 .withPoint("Inverse", 0)
                                 .withPoint("Inverse", 5)
                                 .withPoint("Inverse", 1));
    // Point-arc: the rest of the arc from "_ArcLength" and "_DeltaArc".
    s.applications.push_back(application(12200, packVersion(4, 10), u"Point arc", 61021.0625)
                                 .withSecond({
                                     {"_ArcLength", f64(80.5)},
                                     {"_ArcRadius", f64(150.25)},
                                     {"_ArcStartPtID", wide(u"AS")},
                                     {"_ArcStartEast", f64(400.5)},
                                     {"_ArcSecondPtID", wide(u"AM")},
                                     {"_ArcSecondEast", f64(-410.25)},
                                     {"_ArcSecondNorth", f64(505.125)},
                                     {"_ArcEndPtID", wide(u"AE")},
                                     {"_ArcEndEast", f64(420.75)},
                                     {"_ArcEndEllHt", f64(70.5)},
                                     {"_DeltaArc", f64(30.25)},
                                     {"_OffsetPtID", wide(u"AOFF")},
                                 })
                                 .withPoint("Inverse", 2));
    // Traverse: a point from, a deleted point, a "_PointFrom" that holds no point.
    s.applications.push_back(application(10022, packVersion(3, 96), u"Traverse", 61021.1875)
                                 .withFourth(1)
                                 .withPoint("Traverse", 1,
                                            std::vector<EntryT>{{"_Quadrant", wide(u"SW")},
                                                                {"_CreationTime", f64(61021.25)},
                                                                {"_HorizDist", f64(25.5)},
                                                                {"_Direction", f64(3.5)},
                                                                {"_Offset", f64(-0.75)},
                                                                {"_PointFrom", point(0)}})
                                 .withPoint("Traverse", 5, std::vector<EntryT>{{"_HorizDist", f64(1.5)}})
                                 .withPoint("Traverse", 2,
                                            std::vector<EntryT>{{"_HorizDist", f64(30.25)},
                                                                {"_PointFrom", wide(u"CG1")}})
                                 .withPoint("Traverse", 3));
    // Intersection: the four methods, kind 35 (no row), "_Point1" and "_Point3" only.
    const std::vector<EntryT> cross = {
        {"_Point1", point(0)},
        {"_Point3", point(2)},
        {"_CreationTime", f64(61021.3125)},
        {"_OffsetLine1", f64(0.5)},
        {"_OffsetLine2", f64(-1.5)},
        {"_DirectionLine1", f64(0.25)},
        {"_DirectionLine2", f64(1.75)},
        {"_HorizDistLine1", f64(40.125)},
        {"_HorizDistLine2", f64(45.875)},
        {"_QuadrantLine1", wide(u"NW")},
        {"_QuadrantLine2", wide(u"SE")},
        {"_Quadrant", wide(u"N")},
    };
    // Fills the references that `cross` leaves out, 2 and 4 instead of 1 and 3. "_Point4" refers
    // to position 5, the deleted point.
    const std::vector<EntryT> crossPartial = {
        {"_Point2", point(3)}, {"_Point4", point(5)}, {"_OffsetLine2", f64(2.5)}, {"_Quadrant", wide(u"S")}};
    // Goes through all six points in order, so the source kinds are 31 to 35 and then 31 again on
    // the deleted one. CG3 comes first without entries and once more at the end with the wrongly
    // typed "_Point1".
    s.applications.push_back(application(10023, packVersion(3, 98), u"Intersection", 61021.4375)
                                 .withPoint("Intersection", 0, cross)
                                 .withPoint("Intersection", 1, crossPartial)
                                 .withPoint("Intersection", 2)
                                 .withPoint("Intersection", 3, cross)
                                 .withPoint("Intersection", 4, cross)
                                 .withPoint("Intersection", 5, cross)
                                 // A text under "_Point1": the error skips "_Point2" too.
                                 .withPoint("Intersection", 2,
                                            std::vector<EntryT>{{"_Point1", wide(u"CG1")},
                                                                {"_Point2", point(3)},
                                                                {"_Quadrant", wide(u"E")}}));
    // Comes last, so these applications follow the ones above in the set. It also sets `extra`,
    // without which the decorations would write no points.
    calculations(s);
    return s;
}

// Nothing here refers to this object; constructing it is what hands over the name "cogo" and the
// function that builds the set. `make` is passed as a function, not as a finished set.
const RegisterSetT kSet("cogo", make);

}  // namespace
