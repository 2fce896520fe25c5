// Spatial references, the coordinate-system definition and the projection of points, point
// collections and envelopes, through a scripted converter and through the real one.
#include <gtest/gtest.h>

#include <proj.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "GMP_CoordSysDef.h"
#include "GMP_Envelope.h"
#include "GMP_Point.h"
#include "GMP_Projection.h"
#include "GMP_SpatialReference.h"
#include "conversion/CVT_Error.h"
#include "grids/CVT_GridModels.h"
#include "projections/CVT_Ellipsoid.h"
#include "projections/CVT_ProjectionParam.h"
#include "transformations/CVT_Transformation.h"
#include "transformations/CVT_TransformationSet.h"

using namespace GMP;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDeg = kPi / 180;

// A converter whose conversion is a script; it records what reached it.
struct FakeConverterC final : GeometryConverterI {
    // Keeps the kinds as values taken at the moment of the call, so later changes to the
    // references do not alter the record.
    struct CallT {
        CrsKindsT oSource, oTarget;
        double adIn[3];
    };
    int nInstalls = 0;
    bool bProjection = false;
    double dProjectionCM = 0, dEllipsoidA = 0;
    bool bEllipsoid = false;
    std::string strGeoid, strLgrm;
    std::vector<CallT> aCalls;
    // Writes out from in; may raise a conversion error.
    std::function<void(const double*, double*)> fnMap = [](const double* in, double* out) {
        for (int i = 0; i < 3; ++i) out[i] = in[i];
    };

    // Copies the values of interest out of the set at once and keeps no pointer into it. What the
    // set lacks is recorded as 0 or an empty string, so a second install leaves nothing behind
    // from the first.
    void InstallSet(const CVT::TransformationSetC& s) override {
        ++nInstalls;
        bProjection = s.GetProjection() != nullptr;
        if (bProjection) {
            auto* tm = dynamic_cast<CVT::TransverseMercatorPrjParamC*>(
                s.GetProjection()->GetProjectionParam());
            // Marks a projection that is not a transverse Mercator with -1, so that it differs
            // from a missing one, which leaves the earlier value alone.
            dProjectionCM = tm ? tm->GetCentralMeridian() : -1;
        }
        bEllipsoid = s.GetEllipsoid() != nullptr;
        dEllipsoidA = bEllipsoid ? s.GetEllipsoid()->GetSemiMajorAxis() : 0;
        strGeoid = s.GetGeoidModel() ? s.GetGeoidModel()->GetImpl()->GetFileName() : "";
        strLgrm = s.GetLGRMModel() ? s.GetLGRMModel()->GetImpl()->GetFileName() : "";
    }
    void Convert(const double in[3], const SDI::CoordinateReferenceSystemC& S,
                 SDI::CoordinateReferenceSystemC& T, double out[3]) override {
        // The call is recorded before the script runs, so a conversion that ends in an error is
        // counted as well.
        aCalls.push_back({S, T, {in[0], in[1], in[2]}});
        fnMap(in, out);
    }
};

// Installs the fake for the test's lifetime; clears the definition's folders after.
struct ProjectionTest : ::testing::Test {
    FakeConverterC fake;
    RefPtrC<CoordSysDefI> def;
    // The converter is installed globally and the definition object is shared by everyone who asks
    // for it. Both would carry over into other tests, which is why TearDown puts the converter
    // back to null and empties the two folders.
    void SetUp() override {
        SetGeometryConverter(&fake);
        GetCoordSysDef(def);
    }
    void TearDown() override {
        SetGeometryConverter(nullptr);
        def->SetGeoidFolder("");
        def->SetLgrmFolder("");
    }
};

// The kinds are given in the order system, datum, height. The result has no ellipsoid until one is
// set, so two of these references differ only in the kinds passed here.
RefPtrC<SpatialReferenceC> Projected(uint32_t datum = 1, uint32_t height = 2) {
    RefPtrC<SpatialReferenceC> p = new ProjectedCoordinateSystemC();
    p->SetCRS({3, datum, height});
    return p;
}

CVT::EllipsoidC Ellipsoid(double a, double f) { return CVT::EllipsoidC(u"E", a, f); }

// Raises a conversion error with the given id, the way a converter reports a failed point or a
// refused set.
void Throw(uint32_t id) { CVT::ThrowError(id, "", 0); }

}  // namespace

TEST(SpatialReference, ConstructionRecordAndSetters) {
    GeographicCoordinateSystemC geo;
    ASSERT_NE(geo.GetEllipsoid(), nullptr);
    EXPECT_EQ(geo.GetEllipsoid()->GetSemiMajorAxis(), 6378137.0);
    EXPECT_EQ(geo.GetEllipsoid()->GetFlattening(), 1 / 298.257223563);
    EXPECT_EQ(geo.GetCRS(), (CrsKindsT{2, 0, 1}));
    // A geographic system refuses kind 3, the kind of a projected grid, but accepts 1 as well as
    // its initial 2.
    EXPECT_EQ(geo.SetSystemKind(3), E_INVALIDARG);
    EXPECT_EQ(geo.SetSystemKind(1), S_OK);
    // The reference now has the kinds (1, 0, 1). Datum 1 is compatible with its datum 0, datum 2
    // is not, although the system and height kinds match in both calls.
    EXPECT_TRUE(geo.IsCompatible({1, 1, 1}));
    EXPECT_FALSE(geo.IsCompatible({1, 2, 1}));

    UnknownCoordinateSystemC unknown(3);
    const CVT::EllipsoidC e = Ellipsoid(6377397.155, 1 / 299.1528128);
    // An unknown system cannot hold an ellipsoid: the setter fails and the getter goes on
    // returning null.
    EXPECT_EQ(unknown.SetEllipsoid(&e), E_FAIL);
    EXPECT_EQ(unknown.GetEllipsoid(), nullptr);

    ProjectedCoordinateSystemC proj;
    EXPECT_EQ(proj.GetEllipsoid(), nullptr);
    EXPECT_EQ(proj.SetEllipsoid(&e), S_OK);
    EXPECT_EQ(proj.GetEllipsoid()->GetSemiMajorAxis(), 6377397.155);
    CVT::GeoidModelC g;
    g.GetImpl()->SetFileName("g.bin");
    EXPECT_EQ(proj.SetGeoidModel(&g), S_OK);
    EXPECT_STREQ(proj.GetGeoidModel()->GetImpl()->GetFileName(), "g.bin");
    // Passing null takes the parameter object away again and counts as success, for the geoid
    // model as for the ellipsoid.
    EXPECT_EQ(proj.SetGeoidModel(nullptr), S_OK);
    EXPECT_EQ(proj.GetGeoidModel(), nullptr);
    EXPECT_EQ(proj.SetEllipsoid(nullptr), S_OK);
    EXPECT_EQ(proj.GetEllipsoid(), nullptr);

    // Only the kinds are stored: 15 bytes, unchanged by the parameter objects.
    proj.SetEllipsoid(&e);
    StreamC s(100);
    ASSERT_EQ(proj.Save(s, true, true), S_OK);
    EXPECT_EQ(s.GetLength(), 15u);
}

TEST(SpatialReference, IsEqualLevelsAndEllipsoids) {
    RefPtrC<SpatialReferenceC> a = Projected(1, 2), b = Projected(1, 1), c = Projected(2, 2);
    // b differs from a only in the height kind and c only in the datum kind. The rows show that
    // levels 1 and 3 notice the height, that level 2 notices the datum, and that level 0 passes b.
    // A null or a geographic reference is unequal even at level 0.
    struct Row {
        RefPtrC<SpatialReferenceC> other;
        uint16_t level;
        bool expected;
    } rows[] = {
        {b, 0, true}, {b, 1, false}, {b, 2, true}, {b, 3, false},
        {c, 2, false}, {c, 3, true}, {c, 1, true}, {nullptr, 0, false},
        {new GeographicCoordinateSystemC(), 0, false},
    };
    for (const Row& r : rows) EXPECT_EQ(a->IsEqual(r.other, r.level), r.expected) << r.level;

    // Ellipsoids: both absent equal; one absent, or a flattening one bit apart, not.
    RefPtrC<SpatialReferenceC> g1 = new GeographicCoordinateSystemC();
    RefPtrC<SpatialReferenceC> g2 = new GeographicCoordinateSystemC();
    EXPECT_TRUE(g1->IsEqual(g2, 3));
    const double f = g1->GetEllipsoid()->GetFlattening();
    // nextafter gives the closest larger double, so this flattening differs by the smallest
    // possible step. The comparison must therefore be exact, without a tolerance, and it applies
    // at each of the four levels.
    const CVT::EllipsoidC near = Ellipsoid(6378137.0, std::nextafter(f, 1.0));
    g2->SetEllipsoid(&near);
    for (uint16_t level : {0, 1, 2, 3}) EXPECT_FALSE(g1->IsEqual(g2, level));
    EXPECT_FALSE(IsSameSpatialReference(g1, g2));
    const CVT::EllipsoidC e = Ellipsoid(6378137.0, 0.003);
    // With the height kind set to 2, b has the same kinds as a, and neither has an ellipsoid.
    // Giving one to b alone then makes them unequal even at level 0.
    b->SetHeightKind(2);
    EXPECT_TRUE(a->IsEqual(b, 3));
    b->SetEllipsoid(&e);
    EXPECT_FALSE(a->IsEqual(b, 0));
    EXPECT_FALSE(IsSameSpatialReference(a, b));

    // An unknown system compared by kinds only.
    RefPtrC<SpatialReferenceC> u = new UnknownCoordinateSystemC(3);
    // By now b has an ellipsoid and u has none, yet the two count as the same. For two projected
    // systems the same difference made them unequal just above.
    EXPECT_TRUE(IsSameSpatialReference(u, b));
}

TEST(CoordSysDef, FoldersAndLocalReference) {
    RefPtrC<CoordSysDefI> def;
    ASSERT_EQ(GetCoordSysDef(def), S_OK);
    RefPtrC<CoordSysDefI> again;
    GetCoordSysDef(again);
    // Every caller gets the same definition object, so folders and sets that one test leaves
    // behind are seen by the next.
    EXPECT_EQ(def.Get(), again.Get());

    // A folder may have 259 characters, which with the terminating zero fills a buffer of 260. 260
    // characters are refused.
    const std::string s259(259, 'a'), s260(260, 'b');
    EXPECT_EQ(def->SetGeoidFolder(nullptr), E_POINTER);
    EXPECT_EQ(def->SetGeoidFolder(s260.c_str()), E_INVALIDARG);
    EXPECT_EQ(def->SetGeoidFolder(s259.c_str()), S_OK);
    char buf[260];
    // A buffer of 259 has no room for the terminating zero and gives E_FAIL. A null buffer gives
    // E_INVALIDARG, whereas setting a null folder gives E_POINTER.
    EXPECT_EQ(def->GetGeoidFolder(buf, 259), E_FAIL);
    EXPECT_EQ(def->GetGeoidFolder(nullptr, 260), E_INVALIDARG);
    ASSERT_EQ(def->GetGeoidFolder(buf, 260), S_OK);
    EXPECT_EQ(std::string(buf), s259);
    EXPECT_EQ(def->SetGeoidFolder(""), S_OK);
    ASSERT_EQ(def->GetGeoidFolder(buf, 1), S_OK);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(def->SetLgrmFolder(s260.c_str()), E_INVALIDARG);

    // Without a target the local reference is an unknown system of kinds (3, 1, 2), found
    // once; a new set makes it found anew.
    RefPtrC<SpatialReferenceC> local = def->GetLocalSpatialReference();
    ASSERT_TRUE(local);
    EXPECT_EQ(local->GetType(), SpatialReferenceC::UNKNOWN);
    EXPECT_EQ(local->GetCRS(), (CrsKindsT{3, 1, 2}));
    // The same pointer comes back, so the local reference is kept after the first call. Setting a
    // transformation set drops it: the next call returns the set's target.
    EXPECT_EQ(def->GetLocalSpatialReference().Get(), local.Get());
    GeoTransformationSetC set;
    RefPtrC<SpatialReferenceC> target = Projected();
    set.SetTargetReference(target);
    def->SetGeoTransformationSet(set);
    EXPECT_EQ(def->GetLocalSpatialReference().Get(), target.Get());
    // An empty set is put back, which brings the unknown system back as well and leaves the shared
    // definition without a target for later tests.
    def->SetGeoTransformationSet(GeoTransformationSetC());
    EXPECT_EQ(def->GetLocalSpatialReference()->GetType(), SpatialReferenceC::UNKNOWN);
}

TEST(Projection, ConversionPossibleTable) {
    const CVT::EllipsoidC E1 = Ellipsoid(6378137.0, 1 / 298.257223563);
    const CVT::EllipsoidC E2 = Ellipsoid(6377397.155, 1 / 299.1528128);
    const CVT::EllipsoidC* N = nullptr;
    // dS and dT are the datum kinds of source and target, eS and eT their ellipsoids. eA and eB
    // are the ellipsoids of the set's own source and target references, which are attached only if
    // bRefs is true.
    struct Row {
        uint32_t dS, dT;
        const CVT::EllipsoidC *eS, *eT, *eA, *eB;
        bool bRefs, expected;
    } rows[] = {
        {1, 1, &E1, &E2, &E1, &E2, false, true},  // set references missing
        {1, 1, &E1, &E1, &E1, &E2, true, true},
        {1, 1, &E1, &E2, &E1, &E2, true, false},
        {0, 0, &E1, &E2, N, N, true, true},
        {2, 0, &E1, &E2, N, N, true, true},
        {2, 1, N, &E2, N, N, true, true},
        {0, 2, &E1, &E2, &E2, &E2, true, true},
        {1, 2, &E1, &E2, &E2, &E2, true, true},
        {1, 0, &E1, &E2, &E1, &E2, true, true},   // eT equals eB
        {1, 0, &E1, &E2, &E2, &E2, true, false},  // eS equals neither
        {0, 1, &E1, &E1, &E1, &E2, true, true},   // eT equals eA
        {0, 1, &E1, N, &E1, &E2, true, false},
        {0, 1, &E2, &E1, &E1, &E2, true, true},   // eS equals eB
    };
    // Rows with datum 2 on either side pass whatever the ellipsoids are. From datum 1 to 1 with
    // set references, equal ellipsoids pass and different ones fail. Between 0 and 1 the rows pass
    // if both ellipsoids occur among eA and eB: with E2 for both of these, a source on E1 fails.
    for (const Row& r : rows) {
        RefPtrC<SpatialReferenceC> s = new ProjectedCoordinateSystemC();
        RefPtrC<SpatialReferenceC> t = new GeographicCoordinateSystemC();
        s->SetCRS({3, r.dS, 2});
        t->SetCRS({2, r.dT, 1});
        s->SetEllipsoid(r.eS);
        t->SetEllipsoid(r.eT);
        GeoTransformationSetC set;
        if (r.bRefs) {
            RefPtrC<SpatialReferenceC> a = new ProjectedCoordinateSystemC();
            RefPtrC<SpatialReferenceC> b = new ProjectedCoordinateSystemC();
            a->SetEllipsoid(r.eA);
            b->SetEllipsoid(r.eB);
            set.SetSourceReference(a);
            set.SetTargetReference(b);
        }
        EXPECT_EQ(IsConversionPossible(s, t, set), r.expected) << r.dS << " -> " << r.dT;
    }
    RefPtrC<SpatialReferenceC> p = Projected();
    GeoTransformationSetC set;
    // A reference always converts to itself, even with an empty set. A missing target is never
    // possible.
    EXPECT_TRUE(IsConversionPossible(p, p, set));
    EXPECT_FALSE(IsConversionPossible(p, nullptr, set));
}

TEST_F(ProjectionTest, PrepareInstallsOncePerSetObject) {
    RefPtrC<SpatialReferenceC> geo = new GeographicCoordinateSystemC();
    RefPtrC<ProjectedCoordinateSystemC> proj = new ProjectedCoordinateSystemC();
    const CVT::EllipsoidC bessel = Ellipsoid(6377397.155, 1 / 299.1528128);
    proj->SetEllipsoid(&bessel);
    CVT::TransverseMercatorPrjParamC tm;
    // The meridian 0.25 and the ellipsoid set above are values to recognise: the fake reports them
    // back, which shows that they travelled from the projected reference into the installed set.
    tm.SetCentralMeridian(0.25);
    CVT::ProjectionC projection;
    projection.SetProjectionParam(tm);
    proj->SetProjection(&projection);

    // The optional lets the test destroy the set and build another one in the same storage, so
    // both have the same address.
    std::optional<GeoTransformationSetC> set(std::in_place);
    ProjectionContextC ctx;
    // Prepare needs a target and a set. Both refusals come before any install, as the count of 1
    // after the first good call confirms.
    EXPECT_EQ(ctx.Prepare(geo, nullptr, &*set), E_INVALIDARG);
    EXPECT_EQ(ctx.Prepare(geo, proj, nullptr), E_INVALIDARG);
    ASSERT_EQ(ctx.Prepare(geo, proj, &*set), S_OK);
    EXPECT_EQ(fake.nInstalls, 1);
    // The set copy carries the projected side's projection and ellipsoid.
    EXPECT_TRUE(fake.bProjection);
    EXPECT_EQ(fake.dProjectionCM, 0.25);
    EXPECT_EQ(fake.dEllipsoidA, 6377397.155);
    // Projected as the source gives the same; the same set object installs nothing more.
    ASSERT_EQ(ctx.Prepare(proj, geo, &*set), S_OK);
    ASSERT_EQ(ctx.Prepare(geo, geo, &*set), S_OK);
    EXPECT_EQ(fake.nInstalls, 1);
    // The context takes over the new target even when it has nothing to install.
    EXPECT_EQ(ctx.GetTarget().Get(), geo.Get());
    // Another set object installs; without projected side no projection and no ellipsoid.
    GeoTransformationSetC other;
    RefPtrC<SpatialReferenceC> geo2 = new GeographicCoordinateSystemC();
    // Datum kind 1 makes geo2 differ from geo while both stay geographic, so no side can supply a
    // projection or an ellipsoid.
    geo2->SetDatumKind(1);
    ASSERT_EQ(ctx.Prepare(geo, geo2, &other), S_OK);
    EXPECT_EQ(fake.nInstalls, 2);
    EXPECT_FALSE(fake.bProjection);
    EXPECT_FALSE(fake.bEllipsoid);
    // A set made anew at the address of a dead one is installed: the dead one is forgotten.
    ASSERT_EQ(ctx.Prepare(geo, proj, &*set), S_OK);
    EXPECT_EQ(fake.nInstalls, 3);
    // Destroys the old set and builds a new one at the same address. A context that compared only
    // addresses would take it for the installed one and skip the install, and the count would stay
    // at 3.
    set.emplace();
    ASSERT_EQ(ctx.Prepare(geo, proj, &*set), S_OK);
    EXPECT_EQ(fake.nInstalls, 4);
    // A refused set ends with GMP_E_SRMISMATCH and is tried again next time.
    struct RefusingC final : GeometryConverterI {
        int n = 0;
        void InstallSet(const CVT::TransformationSetC&) override { ++n, Throw(10); }
        void Convert(const double*, const SDI::CoordinateReferenceSystemC&,
                     SDI::CoordinateReferenceSystemC&, double*) override {}
    } refusing;
    SetGeometryConverter(&refusing);
    EXPECT_EQ(ctx.Prepare(geo, proj, &*set), GMP_E_SRMISMATCH);
    EXPECT_EQ(ctx.Prepare(geo, proj, &*set), GMP_E_SRMISMATCH);
    // A failed install is not remembered: both calls reached the converter, so a set that was
    // refused once is not taken for the installed one on the next call.
    EXPECT_EQ(refusing.n, 2);
}

TEST_F(ProjectionTest, PrepareJoinsModelFolders) {
    RefPtrC<SpatialReferenceC> geo = new GeographicCoordinateSystemC();
    RefPtrC<ProjectedCoordinateSystemC> proj = new ProjectedCoordinateSystemC();
    CVT::GeoidModelC geoid;
    geoid.GetImpl()->SetFileName("geoid.bin");
    CVT::LGRMModelC lgrm;
    lgrm.GetImpl()->SetFileName("grid.lgr");
    proj->SetGeoidModel(&geoid);
    proj->SetLgrmModel(&lgrm);
    // Each row gives a folder and the full names expected from it. A missing separator is added, a
    // trailing backslash or slash is used as it is, and an empty folder leaves the bare file name.
    struct Row {
        const char *folder, *geoid, *lgrm;
    } rows[] = {
        {"C:\\models", "C:\\models\\geoid.bin", "C:\\models\\grid.lgr"},
        {"C:\\models\\", "C:\\models\\geoid.bin", "C:\\models\\grid.lgr"},
        {"/data/models/", "/data/models/geoid.bin", "/data/models/grid.lgr"},
        {"", "geoid.bin", "grid.lgr"},
    };
    for (const Row& r : rows) {
        def->SetGeoidFolder(r.folder);
        def->SetLgrmFolder(r.folder);
        // Set and context are made anew for each row. A context that has already installed this
        // set object would not install it again, and the changed folder would not reach the fake.
        GeoTransformationSetC set;
        ProjectionContextC ctx;
        ASSERT_EQ(ctx.Prepare(geo, proj, &set), S_OK);
        EXPECT_EQ(fake.strGeoid, r.geoid);
        EXPECT_EQ(fake.strLgrm, r.lgrm);
    }
    // A model without file name is left out; the job set's own model stays.
    proj->SetGeoidModel(&(geoid = CVT::GeoidModelC()));
    GeoTransformationSetC set;
    CVT::GeoidModelC jobModel;
    jobModel.GetImpl()->SetFileName("job.bin");
    set.GetTransformationSet().SetGeoidModel(&jobModel);
    ProjectionContextC ctx;
    ASSERT_EQ(ctx.Prepare(geo, proj, &set), S_OK);
    EXPECT_EQ(fake.strGeoid, "job.bin");
}

TEST_F(ProjectionTest, PointConversionErrorsAndHeights) {
    // Source and target differ only in the height kind, 2 against 1. That is enough for them to be
    // unequal, so the converter is really called.
    RefPtrC<SpatialReferenceC> src = Projected(1, 2);
    RefPtrC<SpatialReferenceC> dst = Projected(1, 1);
    GeoTransformationSetC set;

    // An undefined z reaches the converter as 0 with height kind 0 and stays undefined.
    fake.fnMap = [](const double* in, double* out) {
        out[0] = in[0] + 1, out[1] = in[1] + 2, out[2] = 7;
    };
    Point3DC p(src);
    p.SetXYZ(10, 20, kUndefined);
    ASSERT_EQ(p.Project(dst, &set), S_OK);
    ASSERT_EQ(fake.aCalls.size(), 1u);
    EXPECT_EQ(fake.aCalls[0].adIn[2], 0.0);
    // The source has height kind 2 and the target 1, yet the converter sees 0 for both. The 7 that
    // the script writes as z is thrown away and the point keeps its undefined z.
    EXPECT_EQ(fake.aCalls[0].oSource, (CrsKindsT{3, 1, 0}));
    EXPECT_EQ(fake.aCalls[0].oTarget, (CrsKindsT{3, 1, 0}));
    EXPECT_EQ(p.GetX(), 11);
    EXPECT_EQ(p.GetY(), 22);
    EXPECT_TRUE(IsUndefined(p.GetZ()));
    EXPECT_EQ(p.GetSpatialReferenceRef().Get(), dst.Get());
    EXPECT_TRUE(p.IsDirty());

    // Error ids: 21 always tolerated, 61 only for a target without height.
    struct Row {
        uint32_t id;
        double z;
        StatusT expected;
    } rows[] = {
        {21, 5, S_OK}, {21, kUndefined, S_OK}, {61, kUndefined, S_OK},
        {61, 5, GMP_E_SRMISMATCH}, {10, 5, GMP_E_SRMISMATCH}, {60, kUndefined, GMP_E_SRMISMATCH},
    };
    // The script writes its results before it raises the error. For a tolerated id they are used,
    // so x becomes 11 and z becomes 5 + 3 = 8. For other ids the point must keep its old
    // coordinates and reference, although converted values were already there.
    for (const Row& r : rows) {
        fake.fnMap = [&](const double* in, double* out) {
            out[0] = in[0] + 1, out[1] = in[1] + 2, out[2] = in[2] + 3;
            Throw(r.id);
        };
        Point3DC q(src);
        q.SetXYZ(10, 20, r.z);
        EXPECT_EQ(q.Project(dst, &set), r.expected) << r.id;
        if (r.expected == S_OK) {
            EXPECT_EQ(q.GetX(), 11);
            if (IsUndefined(r.z))
                EXPECT_TRUE(IsUndefined(q.GetZ()));
            else
                EXPECT_EQ(q.GetZ(), 8.0);
            EXPECT_EQ(q.GetSpatialReferenceRef().Get(), dst.Get());
        } else {
            EXPECT_EQ(q.GetX(), 10);
            EXPECT_EQ(IsUndefined(q.GetZ()), IsUndefined(r.z));
            EXPECT_EQ(q.GetSpatialReferenceRef().Get(), src.Get());
        }
    }
    // An empty point, or an equal target, converts nothing.
    fake.aCalls.clear();
    Point3DC empty(src);
    // An empty point counts as success, and the empty call list shows that the converter was not
    // asked.
    EXPECT_EQ(empty.Project(dst, &set), S_OK);
    Point3DC same(src);
    same.SetXYZ(1, 2, 3);
    EXPECT_EQ(same.Project(src, &set), S_OK);
    EXPECT_TRUE(fake.aCalls.empty());
    ProjectionContextC ctx;
    // This point was built without a reference and the context has not been prepared, so there is
    // nothing to convert from or to.
    Point3DC loose(1, 2, 3);
    EXPECT_EQ(ctx.ConvertPoint(loose), E_FAIL);
}

TEST_F(ProjectionTest, CollectionCommitsOnlyWhenEveryPointConverted) {
    RefPtrC<SpatialReferenceC> src = Projected(1, 2);
    RefPtrC<SpatialReferenceC> dst = Projected(1, 1);
    GeoTransformationSetC set;
    Point3DCollectionC coll;
    coll.SetSpatialReference(src);
    for (int i = 0; i < 4; ++i) {
        Point3DC p(src);
        p.SetXYZ(i, i, i);
        ASSERT_EQ(coll.Add(p), S_OK);
    }
    int n = 0;
    fake.fnMap = [&](const double* in, double* out) {
        // The third conversion fails after two points have already succeeded. Those two must not
        // be visible afterwards: the collection and each of its points keep the old coordinates
        // and the source reference.
        if (++n == 3) Throw(10);
        out[0] = in[0] + 100, out[1] = in[1], out[2] = in[2];
    };
    EXPECT_EQ(coll.Project(dst, &set), GMP_E_SRMISMATCH);
    EXPECT_EQ(coll.GetSpatialReference().Get(), src.Get());
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(coll.GetAt(i)->GetX(), i);
        EXPECT_EQ(coll.GetAt(i)->GetSpatialReferenceRef().Get(), src.Get());
    }
    // Moves the counter past 3. The next four conversions count from 11 to 14, so the script no
    // longer raises an error.
    n = 10;
    ASSERT_EQ(coll.Project(dst, &set), S_OK);
    EXPECT_EQ(coll.GetSpatialReference().Get(), dst.Get());
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(coll.GetAt(i)->GetX(), i + 100.0);
        EXPECT_EQ(coll.GetAt(i)->GetSpatialReferenceRef().Get(), dst.Get());
    }
}

TEST_F(ProjectionTest, EnvelopeIsTheBoxOfFourConvertedCorners) {
    RefPtrC<SpatialReferenceC> src = Projected(1, 2);
    RefPtrC<SpatialReferenceC> dst = Projected(1, 1);
    GeoTransformationSetC set;
    // A rotation by 45 degrees with scale sqrt(2); heights raised by 100.
    fake.fnMap = [](const double* in, double* out) {
        out[0] = in[0] - in[1], out[1] = in[0] + in[1], out[2] = in[2] + 100;
    };
    EnvelopeC env(src);
    // The corners (0, 0), (0, 2), (1, 0) and (1, 2) become (0, 0), (-2, 2), (1, 1) and (-1, 3).
    // Their box runs from -2 to 1 in x and from 0 to 3 in y, which is larger than the rotated
    // rectangle itself.
    env.Set2D(0, 0, 1, 2);
    env.SetZ(10, 20);
    ASSERT_EQ(env.Project(dst, &set), S_OK);
    // Four calls have to bring over both heights as well, so the lower and the upper z are spread
    // over the corners and not converted in extra calls.
    EXPECT_EQ(fake.aCalls.size(), 4u);
    EXPECT_DOUBLE_EQ(env.GetMinX(), -2);
    EXPECT_DOUBLE_EQ(env.GetMaxX(), 1);
    EXPECT_DOUBLE_EQ(env.GetMinY(), 0);
    EXPECT_DOUBLE_EQ(env.GetMaxY(), 3);
    EXPECT_DOUBLE_EQ(env.GetMinZ(), 110);
    EXPECT_DOUBLE_EQ(env.GetMaxZ(), 120);
    EXPECT_EQ(env.GetSpatialReferenceRef().Get(), dst.Get());

    // A corner outside the projection (error 21) counts as converted.
    fake.fnMap = [](const double* in, double* out) {
        out[0] = in[0], out[1] = in[1], out[2] = in[2];
        // The error comes after the output has been written, so the two corners at x = 10 still
        // deliver usable coordinates and the box reaches its full width.
        if (in[0] > 5) Throw(21);
    };
    EnvelopeC wide(src);
    wide.Set2D(0, 0, 10, 10);
    ASSERT_EQ(wide.Project(dst, &set), S_OK);
    EXPECT_EQ(wide.GetMaxX(), 10);
}

TEST_F(ProjectionTest, EnvelopeShrinksAndGrowsBack) {
    RefPtrC<SpatialReferenceC> src = Projected(1, 2);
    RefPtrC<SpatialReferenceC> dst = Projected(1, 1);
    GeoTransformationSetC set;
    // Doubles coordinates inside a disc of radius 12 about the origin, refuses outside.
    double dRadius = 12;
    fake.fnMap = [&](const double* in, double* out) {
        // The radius is captured by reference, so changing dRadius below changes the script
        // without installing a new one.
        if (std::hypot(in[0], in[1]) > dRadius) Throw(10);
        out[0] = 2 * in[0], out[1] = 2 * in[1], out[2] = in[2];
    };
    EnvelopeC env(src);
    // The corner (10, 10) lies about 14.1 from the origin and is refused, while the other three
    // are at most 10 away. The box must shrink until it converts and then be scaled back to full
    // size. As the script only doubles, the result is 0 to 20 up to rounding.
    env.Set2D(0, 0, 10, 10);
    ASSERT_EQ(env.Project(dst, &set), S_OK);
    EXPECT_NEAR(env.GetMinX(), 0, 1e-9);
    EXPECT_NEAR(env.GetMinY(), 0, 1e-9);
    EXPECT_NEAR(env.GetMaxX(), 20, 1e-9);
    EXPECT_NEAR(env.GetMaxY(), 20, 1e-9);

    // Anchor at corner 2 (the box lies below and left of the origin's far side).
    EnvelopeC neg(src);
    neg.Set2D(-30, -30, 5, 5);
    // Only the corner (5, 5), about 7.1 from the origin, lies inside this radius. The box has to
    // grow back from there to the left and downwards, to -60, while its upper edge stays at 10.
    dRadius = 8;
    ASSERT_EQ(neg.Project(dst, &set), S_OK);
    EXPECT_NEAR(neg.GetMinX(), -60, 1e-9);
    EXPECT_NEAR(neg.GetMaxY(), 10, 1e-9);

    // Nothing converts, not even the centre: E_FAIL and the envelope unchanged.
    dRadius = -1;
    // A distance is never below 0, so with radius -1 even the origin is refused and no smaller box
    // can be found to start from.
    EnvelopeC none(src);
    none.Set2D(0, 0, 10, 10);
    EXPECT_EQ(none.Project(dst, &set), E_FAIL);
    EXPECT_EQ(none.GetMaxX(), 10);
    EXPECT_EQ(none.GetSpatialReferenceRef().Get(), src.Get());
}

// Into a geographic target the small box is carried through a local transverse Mercator
// plane, grown back there and brought into the target.
TEST_F(ProjectionTest, EnvelopeGrowsBackThroughLocalPlaneForGeographicTarget) {
    // The source is a secondary grid (datum 2); the local plane is on datum 1.
    RefPtrC<SpatialReferenceC> src = Projected(2, 2);
    RefPtrC<SpatialReferenceC> geo = new GeographicCoordinateSystemC();
    GeoTransformationSetC set;
    // Grid to geographic refuses points outside a disc of radius 12 (from the source grid
    // only, or from every grid); every other way is the identity.
    fake.fnMap = nullptr;
    // Refuses points only on the way from a grid to a geographic system: from the datum 2 source
    // alone, or with bEveryGrid from any system of kind 3. The way into the local plane stays
    // open, since its target is a grid.
    struct DiscC final : GeometryConverterI {
        std::vector<CrsKindsT> aTargets;
        bool bEveryGrid = false;
        void InstallSet(const CVT::TransformationSetC&) override {}
        void Convert(const double in[3], const SDI::CoordinateReferenceSystemC& S,
                     SDI::CoordinateReferenceSystemC& T, double out[3]) override {
            // The target kinds are noted before the check, so refused conversions are listed too.
            // The test looks through them for a grid target, which only the local plane can have
            // supplied.
            aTargets.push_back(T);
            if ((S.GetDatumKind() == 2 || (bEveryGrid && S.GetSystemKind() == 3)) &&
                T.GetSystemKind() == 2 && std::hypot(in[0], in[1]) > 12)
                Throw(10);
            out[0] = in[0], out[1] = in[1], out[2] = in[2];
        }
    } disc;
    // Takes the place of the fixture's fake for this test. TearDown removes whichever converter is
    // installed, so nothing has to be put back here.
    SetGeometryConverter(&disc);
    EnvelopeC env(src);
    env.Set2D(0, 0, 10, 10);
    // The corner (10, 10) is about 14.1 away and is refused directly. Since the other conversions
    // change nothing, the box that comes back through the plane must again run from 0 to 10.
    ASSERT_EQ(env.Project(geo, &set), S_OK);
    EXPECT_NEAR(env.GetMinX(), 0, 1e-9);
    EXPECT_NEAR(env.GetMinY(), 0, 1e-9);
    EXPECT_NEAR(env.GetMaxX(), 10, 1e-9);
    EXPECT_NEAR(env.GetMaxY(), 10, 1e-9);
    EXPECT_EQ(env.GetSpatialReferenceRef().Get(), geo.Get());
    // The local plane was reached (grid kinds as target) and left again.
    const bool bLocal = std::any_of(disc.aTargets.begin(), disc.aTargets.end(),
                                    [](const CrsKindsT& k) { return k.GetSystemKind() == 3; });
    EXPECT_TRUE(bLocal);

    // A local plane that does not convert back either ends the projection with E_FAIL (the
    // nesting is bounded), the envelope unchanged.
    disc.bEveryGrid = true;
    EnvelopeC again(src);
    again.Set2D(0, 0, 10, 10);
    EXPECT_EQ(again.Project(geo, &set), E_FAIL);
    EXPECT_EQ(again.GetMaxX(), 10);
    EXPECT_EQ(again.GetSpatialReferenceRef().Get(), src.Get());
}

TEST(Projection, LocalTransverseMercator) {
    RefPtrC<SpatialReferenceC> geo = new GeographicCoordinateSystemC();
    EnvelopeC env(geo);
    env.Set2D(0.80, 0.10, 0.82, 0.14);  // latitude 0.80-0.82, longitude 0.10-0.14
    RefPtrC<SpatialReferenceC> local;
    ASSERT_EQ(CreateLocalTransverseMercator(env, local), S_OK);
    RefPtrC<ProjectedCoordinateSystemC> proj(local);
    ASSERT_TRUE(proj);
    EXPECT_TRUE(IsSameEllipsoid(proj->GetEllipsoid(), geo->GetEllipsoid()));
    auto* tm = dynamic_cast<CVT::TransverseMercatorPrjParamC*>(
        proj->GetProjection()->GetProjectionParam());
    ASSERT_NE(tm, nullptr);
    // Origin and meridian are the middle of the box: (0.10 + 0.14) / 2 = 0.12 in longitude and
    // (0.80 + 0.82) / 2 = 0.81 in latitude. The zone width is half the longitude span, 0.02, plus
    // a margin of 1e-10.
    EXPECT_DOUBLE_EQ(tm->GetCentralMeridian(), 0.12);
    EXPECT_DOUBLE_EQ(tm->GetLatitudeOfOrigin(), 0.81);
    EXPECT_DOUBLE_EQ(tm->GetZoneWidth(), 0.02 + 1e-10);
    EXPECT_EQ(tm->GetScaleFactor(), 1.0);
    EXPECT_EQ(tm->GetFalseEasting(), 0.0);

    EnvelopeC huge(geo);
    // Half the longitude span would be 6.5 here, more than half a turn, so the zone width is
    // limited to pi.
    huge.Set2D(-3, -3, 3, 10);
    ASSERT_EQ(CreateLocalTransverseMercator(huge, local), S_OK);
    // The call above put a new system into local, so the parameter has to be fetched again. The
    // temporary pointer ends with the statement, but local keeps the system and its projection
    // alive.
    tm = dynamic_cast<CVT::TransverseMercatorPrjParamC*>(
        RefPtrC<ProjectedCoordinateSystemC>(local)->GetProjection()->GetProjectionParam());
    EXPECT_DOUBLE_EQ(tm->GetZoneWidth(), kPi);

    EnvelopeC empty(geo);
    // An empty envelope has no middle to place the plane on and is refused.
    EXPECT_EQ(CreateLocalTransverseMercator(empty, local), E_INVALIDARG);
}

// Through the real converter: geographic (latitude, longitude in radians) into a transverse
// Mercator system on the same ellipsoid, against PROJ; grid x is the northing.
TEST(Projection, PointIntoTransverseMercatorAgainstProj) {
    // Null selects the real converter, so this test does not depend on a fake that was installed
    // before it.
    SetGeometryConverter(nullptr);
    const double lat0 = 46 * kDeg, lon0 = 8 * kDeg;
    RefPtrC<SpatialReferenceC> geo = new GeographicCoordinateSystemC();
    RefPtrC<ProjectedCoordinateSystemC> grid = new ProjectedCoordinateSystemC();
    grid->SetEllipsoid(geo->GetEllipsoid());
    // Height kind 1 is also that of a new geographic system, so the height should pass through
    // unchanged and the 500 can be checked directly.
    grid->SetHeightKind(1);
    CVT::TransverseMercatorPrjParamC tm;
    tm.SetCentralMeridian(lon0), tm.SetLatitudeOfOrigin(lat0), tm.SetScaleFactor(1);
    tm.SetZoneWidth(6 * kDeg), tm.SetFalseEasting(600000), tm.SetFalseNorthing(200000);
    CVT::ProjectionC projection;
    projection.SetProjectionParam(tm);
    grid->SetProjection(&projection);

    // The local datum is WGS 1984 itself: an identity Helmert transformation.
    GeoTransformationSetC set;
    CVT::TransformationSetImplC& impl = *set.GetTransformationSet().GetImpl();
    impl.SetKind(2);
    CVT::Helmert3dTrfParamImplC h;
    // A scale factor of 1, with no rotation or shift set, makes the transformation an identity.
    // The result then depends on the projection alone and can be compared with PROJ, which applies
    // no datum change here.
    h.SetScaleFactor(1);
    h.SetNoRotationCenter(1);
    CVT::TransformationImplC t1(u"WGS84", &h, CVT::ControlPointPairSetImplC());
    impl.SetTransformation1(&t1);

    PJ_CONTEXT* ctx = proj_context_create();
    PJ* pj = proj_create(ctx,
                         "+proj=tmerc +lat_0=46 +lon_0=8 +k_0=1 +x_0=600000 +y_0=200000 "
                         "+ellps=WGS84");
    ASSERT_NE(pj, nullptr);
    for (auto [lat, lon] : {std::pair{46.5, 8.3}, {45.8, 7.6}, {47.2, 8.9}}) {
        Point3DC p(geo);
        p.SetXYZ(lat * kDeg, lon * kDeg, 500);
        ASSERT_EQ(p.Project(grid, &set), S_OK);
        // PROJ takes longitude before latitude for tmerc, in radians, whereas the point above
        // holds latitude first.
        const PJ_COORD r = proj_trans(pj, PJ_FWD, proj_coord(lon * kDeg, lat * kDeg, 0, 0));
        // The axes are crossed on purpose: PROJ returns the easting as x and the northing as y,
        // while this grid has the northing in x. At the origin the grid's x would be 200000 and
        // its y 600000.
        EXPECT_NEAR(p.GetX(), r.xy.y, 1e-6) << lat << " " << lon;
        EXPECT_NEAR(p.GetY(), r.xy.x, 1e-6) << lat << " " << lon;
        EXPECT_NEAR(p.GetZ(), 500, 1e-6);
        EXPECT_EQ(p.GetSpatialReferenceRef().Get(), grid.Get());
    }
    // The transformation was created in the context, so it is destroyed first.
    proj_destroy(pj);
    proj_context_destroy(ctx);
}
