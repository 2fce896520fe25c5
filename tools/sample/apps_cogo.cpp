// Sample applications of the COGO blocks: inverse point-point, point-line and point-arc,
// traverse and intersection; versions 3.96, 3.97 and 3.98 with the fourth attribute 1, a
// deleted point and a point result without one, references that hold no point, grades flat
// and steeper than 300 %, intersection points of source kinds 31 to 35.
#include "SampleApps.h"

namespace {

using namespace SAMPLE;

SampleSetT make() {
    SampleSetT s;
    s.points = {
        {u"CG1", 5000.25, 7000.5, 50.125, 61020.5, 0, 31},
        {u"CG2", 5010.75, 7010.25, 51.375, 61020.625, 0, 32},
        {u"CG3", 5020.5, 7020.75, 52.625, 61020.75, 0, 33},
        {u"CG4", 5030.25, 7030.5, 53.875, 61020.875, 0, 34},
        {u"CG5", 5040.75, 7040.25, 54.125, 61021.25, 0, 35},
        {u"CGDEL", 5050.5, 7050.75, 55.375, 61021.5, 1, 31},  // deleted
    };
    const std::vector<EntryT> inverse = {
        {"_Bearing", f64(0.8125)},
        {"_Quadrant", wide(u"NE")},
        {"_CreationTime", f64(61020.5625)},
        {"_DiffEasting", f64(10.5)},
        {"_DiffNorthing", f64(-9.75)},
        {"_DiffHeight", f64(1.25)},
        {"_SlopeDist", f64(14.3828125)},
        {"_HorizDist", f64(14.328125)},
        {"_Grade", f64(1.5)},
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
    const std::vector<EntryT> crossPartial = {
        {"_Point2", point(3)}, {"_Point4", point(5)}, {"_OffsetLine2", f64(2.5)}, {"_Quadrant", wide(u"S")}};
    s.applications.push_back(application(10023, packVersion(3, 98), u"Intersection", 61021.4375)
                                 .withPoint("Intersection", 0, cross)
                                 .withPoint("Intersection", 1, crossPartial)
                                 .withPoint("Intersection", 2)
                                 .withPoint("Intersection", 3, cross)
                                 .withPoint("Intersection", 4, cross)
                                 .withPoint("Intersection", 5, cross));
    return s;
}

const RegisterSetT kSet("cogo", make);

}  // namespace
