/*
 * Checks scans and the definitions that say what to scan: polygon, rectangle, dome and point list.
 * A definition collects points, and CompletePoints derives from them a full outline with a
 * distance for every point, leaving the definition unchanged. A scan keeps its own copy of a
 * definition given to SetDefinition, and copying a scan copies the definition too. Equality on
 * points, definitions and scans leaves out some of the data, and the tests fix which.
 */
#include <utility>
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "SDI_Scan.h"

namespace {

using SDI::ScanDefPointC;
using SDI::ScanDefPointListT;

// Reduces a list to its distances, since ScanDefPointC's own comparison ignores them.
std::vector<double> Distances(const ScanDefPointListT& list) {
    std::vector<double> d;
    for (const ScanDefPointC& p : list) d.push_back(p.GetDistance());
    return d;
}

TEST(Scan, Defaults) {
    SDI::ScanC scan;
    EXPECT_EQ(scan.GetFlag(), 1u);
    EXPECT_EQ(scan.GetValueA4(), 0.0);
    EXPECT_EQ(scan.GetCodeB6(), 0u);
    EXPECT_EQ(scan.GetValueC8(), 0.0);
    EXPECT_EQ(std::u16string(scan.GetScanName()), u"");
    EXPECT_EQ(scan.GetImpl()->GetDefinition(), nullptr);

    ScanDefPointC p;
    // DBL_MAX marks an angle that was never set, -1 a missing distance.
    EXPECT_EQ(p.GetHzAngle(), DBL_MAX);
    EXPECT_EQ(p.GetVAngle(), DBL_MAX);
    EXPECT_EQ(p.GetDistance(), -1.0);
    // Points are equal when both angles match exactly; the distance 10 against 99 is ignored,
    // while a difference of 1e-15 in an angle is not.
    EXPECT_TRUE(ScanDefPointC(0.5, 1.0, 10.0) == ScanDefPointC(0.5, 1.0, 99.0));
    EXPECT_FALSE(ScanDefPointC(0.5, 1.0, 10.0) == ScanDefPointC(0.5, 1.0 + 1e-15, 10.0));

    SDI::ScanPolygonAreaC poly;
    EXPECT_EQ(poly.GetType(), 2u);
    EXPECT_EQ(poly.GetValue1(), -1.0);
    EXPECT_EQ(poly.GetAreaFlag(), 1u);
    EXPECT_EQ(SDI::ScanPointListC().GetType(), 4u);
}

// Names and descriptions treat excess length differently. A name that is too long is refused and
// the old one stays, whereas a description that is too long replaces the old one with empty text.
TEST(Scan, TextLimits) {
    SDI::ScanC scan;
    const std::u16string t32(32, u'a'), t33(33, u'b'), t40(40, u'c'), t65(65, u'd');
    EXPECT_TRUE(scan.SetScanName(t32.c_str()));
    EXPECT_FALSE(scan.SetScanName(t33.c_str()));
    EXPECT_EQ(std::u16string(scan.GetScanName()), t32);
    EXPECT_TRUE(scan.SetScanFileName(u"scan.dat"));
    EXPECT_FALSE(scan.SetScanFileName(t40.c_str()));  // 32 for the file name as well
    EXPECT_EQ(std::u16string(scan.GetScanFileName()), u"scan.dat");
    scan.SetScanDescription(t40.c_str());
    EXPECT_EQ(std::u16string(scan.GetScanDescription()), t40);
    scan.SetScanDescription(t65.c_str());
    EXPECT_EQ(std::u16string(scan.GetScanDescription()), u"");
}

// A missing distance becomes the mean of its neighbours, with the list closed to a ring: in the
// first case the last point lies between 20 and 10 and gets 15. The passed default is used when no
// point has a distance, as in {-1, -1} with 5.
TEST(Scan, PolygonCompletion) {
    struct {
        std::vector<double> in;
        double d;
        std::vector<double> out;
    } const cases[] = {
        {{10, -1, 20, -1}, 7, {10, 15, 20, 15}},
        {{-1, -1, 30}, 7, {30, 30, 30}},
        {{-1, -1}, 5, {5, 5}},
        {{4, 6, 8}, 5, {4, 6, 8}},
        {{0, -1, 10}, 5, {0, 5, 10}},  // 0 is neither set nor missing, but a neighbour
        {{}, 5, {}},
    };
    for (const auto& c : cases) {
        SDI::ScanPolygonAreaC poly;
        for (size_t i = 0; i < c.in.size(); ++i) poly.AddPoint(ScanDefPointC(0.1 * i, 1.0, c.in[i]));
        ScanDefPointListT out;
        poly.GetImpl()->CompletePoints(out, c.d);
        EXPECT_EQ(Distances(out), c.out);
        // the definition itself is unchanged
        ScanDefPointListT mine;
        poly.GetPoints(mine);
        EXPECT_EQ(Distances(mine), c.in);
    }
}

// Two opposite corners become four, going round the rectangle: the horizontal angle changes first,
// then the vertical one. The one distance that is set, 12, serves all four corners and beats the
// default 3.
TEST(Scan, RectangleCompletion) {
    SDI::ScanRectangularAreaC rect;
    rect.AddPoint(ScanDefPointC(0.1, 1.5, -1));
    rect.AddPoint(ScanDefPointC(0.4, 1.7, 12));
    ScanDefPointListT out;
    rect.GetImpl()->CompletePoints(out, 3.0);
    ASSERT_EQ(out.size(), 4u);
    const double expect[4][3] = {{0.1, 1.5, 12}, {0.4, 1.5, 12}, {0.4, 1.7, 12}, {0.1, 1.7, 12}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out[i].GetHzAngle(), expect[i][0]);
        EXPECT_EQ(out[i].GetVAngle(), expect[i][1]);
        EXPECT_EQ(out[i].GetDistance(), expect[i][2]);
    }
    SDI::ScanRectangularAreaC unset;
    unset.AddPoint(ScanDefPointC(0, 0, -1));
    // Any negative distance counts as missing, not just -1, so the default 3 is used throughout.
    unset.AddPoint(ScanDefPointC(1, 1, -2));
    out.clear();
    unset.GetImpl()->CompletePoints(out, 3.0);
    EXPECT_EQ(Distances(out), (std::vector<double>{3, 3, 3, 3}));
    SDI::ScanRectangularAreaC one;
    one.AddPoint(ScanDefPointC(0, 0, 1));
    // Cleared so that the empty result shows that a single corner adds nothing.
    out.clear();
    one.GetImpl()->CompletePoints(out, 3.0);
    EXPECT_TRUE(out.empty());
}

TEST(Scan, DomeTakesNoPoints) {
    SDI::ScanDomeAreaC dome;
    dome.AddPoint(ScanDefPointC(1, 1, 1));
    EXPECT_EQ(dome.GetImpl()->GetPointCount(), 0u);
    // Starts with two entries to show that GetPoints empties the caller's list even when there is
    // nothing to return.
    ScanDefPointListT out(2);
    dome.GetPoints(out);
    EXPECT_TRUE(out.empty());
}

TEST(Scan, DefinitionEquality) {
    SDI::ScanPolygonAreaC a, b;
    a.AddPoint(ScanDefPointC(0.1, 0.2, 5));
    // Differs from the point in a by its distance alone, which does not affect equality.
    b.AddPoint(ScanDefPointC(0.1, 0.2, 6));
    a.SetAreaCode2(9);  // not compared
    a.SetAreaValue3(9);
    a.SetAreaFlag(0);
    EXPECT_TRUE(a == b);
    b.SetAreaCode1(1);
    EXPECT_FALSE(a == b);
    b.SetAreaCode1(0);
    b.SetValue2(3.0);
    EXPECT_FALSE(a == b);
    b.SetValue2(-1.0);
    b.AddPoint(ScanDefPointC(0.3, 0.2, 5));
    EXPECT_FALSE(a == b);

    SDI::ScanRectangularAreaC r;
    r.AddPoint(ScanDefPointC(0.1, 0.2, 5));
    // The class is part of the comparison, so equal points do not make a polygon equal to a
    // rectangle.
    EXPECT_FALSE(a == r);  // another class, even with the same points
    SDI::ScanPointListC l1, l2;
    EXPECT_TRUE(l1 == l2);
    EXPECT_FALSE(l1 == a);
    l2.SetCode2(4);
    EXPECT_FALSE(l1 == l2);
}

TEST(Scan, CopyAndDefinitionOwnership) {
    SDI::ScanC a;
    a.SetScanName(u"S1");
    a.SetValueC3(2.5);
    SDI::ScanPointListC list;
    list.AddPoint(ScanDefPointC(1, 2, 3));
    // The scan copies what it is given, so list keeps its implementation and can go out of scope
    // independently.
    a.GetImpl()->SetDefinition(list.GetImpl());
    ASSERT_NE(a.GetImpl()->GetDefinition(), nullptr);
    EXPECT_NE(a.GetImpl()->GetDefinition()->GetImpl(), list.GetImpl());  // a copy

    SDI::ScanC b(a);
    ASSERT_NE(b.GetImpl()->GetDefinition(), nullptr);
    EXPECT_NE(b.GetImpl()->GetDefinition(), a.GetImpl()->GetDefinition());
    EXPECT_EQ(b.GetImpl()->GetDefinition()->GetType(), 4u);
    EXPECT_TRUE(a == b);

    // A source without a definition leaves the target's in place.
    SDI::ScanC none;
    none.SetScanName(u"S2");
    // Assignment takes over the name but does not remove an existing definition;
    // SetDefinition(nullptr) is the way to do that.
    b = none;
    EXPECT_EQ(std::u16string(b.GetScanName()), u"S2");
    ASSERT_NE(b.GetImpl()->GetDefinition(), nullptr);
    // The definitions are compared only if both scans have one, so equality does not tell whether
    // a definition is present.
    EXPECT_TRUE(b == none);  // a scan without a definition equals one with

    // Self-assignment and replacement by the definition it holds.
    b = std::as_const(b);  // assigned to itself on purpose: that it changes nothing is the point
    // The argument is part of the very definition being replaced, so it has to be copied or
    // recognised before the old one is released.
    b.GetImpl()->SetDefinition(b.GetImpl()->GetDefinition()->GetImpl());
    EXPECT_EQ(b.GetImpl()->GetDefinition()->GetType(), 4u);

    b.GetImpl()->SetDefinition(nullptr);
    EXPECT_EQ(b.GetImpl()->GetDefinition(), nullptr);
    SDI::ScanDomeAreaC dome;
    b.GetImpl()->SetDefinition(dome.GetImpl());
    // The stored copy keeps the concrete class of its source, so a dome comes back as a dome and
    // not as a general definition.
    ASSERT_NE(dynamic_cast<const SDI::ScanDomeAreaC*>(b.GetImpl()->GetDefinition()), nullptr);

    SDI::ScanC c(a);
    c.SetValueC3(2.0);
    EXPECT_FALSE(a == c);
}

TEST(Scan, DefinitionWrapperFromImplementationCopies) {
    // Lives on the stack, so the wrapper built from its address must copy it and may not take
    // ownership, unlike the position wrapper's pointer constructor.
    SDI::ScanRectangularAreaImplC impl;
    impl.SetCode1(5);
    impl.AddPoint(ScanDefPointC(1, 1, 1));
    SDI::ScanRectangularAreaC w(&impl);
    EXPECT_NE(w.GetImpl(), &impl);
    EXPECT_EQ(w.GetCode1(), 5u);
    EXPECT_EQ(w.GetImpl()->GetPointCount(), 1u);
    SDI::ScanRectangularAreaC dflt(static_cast<const SDI::ScanRectangularAreaImplC*>(nullptr));
    EXPECT_EQ(dflt.GetCode1(), 0u);

    // The other direction: a wrapper requested from the implementation refers to that same object
    // instead of a copy, and repeated requests return the same wrapper.
    auto* own = new SDI::ScanPolygonAreaImplC;
    API::BaseC* wrapper = own->GetApiObject();
    EXPECT_EQ(wrapper, own->GetApiObject());
    EXPECT_EQ(static_cast<SDI::ScanPolygonAreaC*>(wrapper)->GetImpl(), own);
    delete own;
}

}  // namespace
