// The sources that the object layer's errors name, raised through real operations and
// compared with the sources these entities have always named (and, for the others, the rule
// the named ones follow: "ODM_" and the class name without its "C").
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "ODM_Applications.h"
#include "ODM_Codes.h"
#include "ODM_Database.h"
#include "ODM_ErrorSources.h"
#include "ODM_FeatureLinks.h"
#include "ODM_Features.h"
#include "ODM_GenericResult.h"
#include "ODM_GeodeticModels.h"
#include "ODM_Images.h"
#include "ODM_Job.h"
#include "ODM_JobFileEnumerator.h"
#include "ODM_OTS.h"
#include "ODM_Points.h"
#include "ODM_Projection.h"
#include "ODM_Results.h"
#include "ODM_Roads.h"
#include "ODM_Scans.h"
#include "ODM_Stations.h"
#include "ODM_TechPointFilters.h"
#include "ODM_Transaction.h"
#include "ODM_Transformations.h"
#include "ODM_Variant_EXP.h"
#include "ODM_d_Extent_EXP.h"
#include "tests/EntityConformance.h"
#include "testsupport/ODM_TestErrors.h"
#include "testsupport/ODM_TestStorage.h"

namespace ODM::TEST {
namespace {

// The entity sources fixed by name, by class id.
const std::map<uint32_t, std::string> kNamedEntitySources = {
    {1, "ODM_AbstractPoint"},
    {2, "ODM_TechnicalPoint"},
    {3, "ODM_Application"},
    {5, "ODM_PointResult"},
    {6, "ODM_Vector"},
    {7, "ODM_OTSMeasurement_EXP"},
    {9, "ODM_OTSInstrumentSetup_EXP"},
    {10, "ODM_OTSCalibration_EXP"},
    {20, "ODM_FeatureRelation"},
    {21, "ODM_FeatureResult"},
    {22, "ODM_RoadStationing"},
    {23, "ODM_RoadStationEquation"},
    {24, "ODM_RoadSuperElevation"},
    {25, "ODM_RoadPathStation"},
    {26, "ODM_ImgPanorama"},
    {28, "ODM_ImgInteriorOrientation"},
    {29, "ODM_ImgCameraCalibration"},
    {30, "ODM_ImgImage"},
    {31, "ODM_ImgImageInstance"},
    {32, "ODM_ImgPanoramaInstance"},
    {33, "ODM_Scan"},
    {35, "ODM_CodeGroup"},
    {37, "ODM_CodeInstance"},
    {39, "ODM_CodeAttributeInstance"},
    {40, "ODM_FreeCode"},
    {41, "ODM_GpsReferenceStation"},
    {42, "ODM_JobAttachment"},
};

// Looks for a fixed name first and otherwise applies the rule. Id 4 has no entry, so JobC gives
// "ODM_" plus "Job". Id 7 needs its entry, because the rule would not produce the "_EXP" ending.
// The rule cuts one character, so it relies on class names that end in "C".
template <class X>
std::string expectedEntitySource() {
    const auto named = kNamedEntitySources.find(X::CLASS_ID);
    if (named != kNamedEntitySources.end()) return named->second;
    std::string name = X::className();
    return "ODM_" + name.substr(0, name.size() - 1);
}

// The first refusal the generated setters of an entity give: a reference into another
// database (20015) or a text one unit over its limit (20027), in attribute order.
template <class X>
struct FirstRefusalT {
    X& x;
    TestDbC* other;
    DbErrorC error;

    // Code 0 stands for no refusal so far. Once an error is kept, the remaining accessors are
    // skipped, so the first one in attribute order wins.
    bool done() const { return error.getCode() != 0; }
    template <class T, class G>
    void operator()(const AttrInfoT&, void (X::*set)(const d_RefC<T>&), G) {
        // The entity belongs to one database and the reference to the other, so the setter must
        // refuse it. Key 1 needs no record, because the reference is never followed.
        if (!done()) error = errorOf([&] { (x.*set)(refIn<T>(other, 1)); });
    }
    // Chosen by the setter's signature. The kind is checked as well, since limit is used here as a
    // length just for the wide text kinds; one character more than the limit is the smallest text
    // that must be refused.
    void operator()(const AttrInfoT& info, void (X::*set)(const char16_t*), const char16_t* (X::*)() const) {
        if (!done() && (info.kind == AttrKindT::WTEXT || info.kind == AttrKindT::WTEXTNE))
            error = errorOf([&] { (x.*set)(wideText(info.limit + 1).c_str()); });
    }
    // The same for narrow texts, with NTEXT as the one kind that is tried.
    void operator()(const AttrInfoT& info, void (X::*set)(const char*), const char* (X::*)() const) {
        if (!done() && info.kind == AttrKindT::NTEXT)
            error = errorOf([&] { (x.*set)(narrowText(info.limit + 1).c_str()); });
    }
    // Takes the accessors that the overloads above do not match, such as plain numbers, and does
    // nothing. Overload resolution prefers the more specialized versions, so references and texts
    // do not end up here.
    template <class S, class G>
    void operator()(const AttrInfoT&, S, G) {}
};

class ErrorSourcesTest : public ::testing::Test {
protected:
    // Objects are created in a database inside a transaction, so it is opened before each test
    // body.
    void SetUp() override { t.begin(); }
    void TearDown() override {
        // The transaction ends first, while both databases still exist, and the abort discards the
        // objects created by the test. The check allows for a test that has already ended it.
        if (t.isActive()) t.abort();
        delete other;
        delete own;
        TestBackendC::instance().reset();
    }
    // The entity's first refusal on a new object of the own database; false when its
    // generated setters refuse nothing.
    template <class X>
    void expectEntitySource(std::set<uint32_t>& checked) {
        // Created in the own database because an object without one would accept references from
        // anywhere. It is not deleted here; it belongs to the transaction that TearDown() aborts.
        X* x = new (own->database) X();
        FirstRefusalT<X> refusal{*x, other, DbErrorC()};
        X::visitAccessors(refusal);
        // An entity without references or limited texts has nothing to refuse. It returns before
        // being added to checked, so the caller can see that its source was not compared.
        if (!refusal.done()) return;
        checked.insert(X::CLASS_ID);
        EXPECT_TRUE(refusal.error.getCode() == 20015 || refusal.error.getCode() == 20027) << X::className();
        EXPECT_EQ(sourceOf(refusal.error), expectedEntitySource<X>()) << X::className();
    }
    // The class ids whose generated setters refused something.
    template <class... X>
    std::set<uint32_t> expectEntitySources() {
        // The fold below runs the check for each class in the order given and gathers the ids in
        // this one set.
        std::set<uint32_t> checked;
        (expectEntitySource<X>(checked), ...);
        return checked;
    }

    TestStorageEnvC env;
    TestDbC* own = new TestDbC("S1");
    TestDbC* other = new TestDbC("S2");
    d_TransactionC t;
};

TEST_F(ErrorSourcesTest, EveryEntityNamesItsOwnSource) {
    // The returned set matters, because an entity that refuses nothing passes without a failure.
    // The loop at the end turns that into one for each class whose source is fixed by name. A new
    // entity class has to be added to this list by hand.
    const std::set<uint32_t> checked =
        expectEntitySources<AbstractPointC, TechnicalPointC, ApplicationC, JobC, PointResultC, VectorC,
                            OTSMeasurementC, InstrumentInfoC, OTSInstrumentSetupC, OTSCalibrationC, OTSCorrectionC,
                            EllipsoidC, GeoidModelC, LGRMModelC, ControlPointPairC, TransformationC,
                            TransformationSetC, ProjectionC, FeatureC, FeatureRelationC, FeatureResultC,
                            RoadStationingC, RoadStationEquationC, RoadSuperElevationC, RoadPathStationC,
                            ImgPanoramaC, ImgChipWindowC, ImgInteriorOrientationC, ImgCameraCalibrationC,
                            ImgImageC, ImgImageInstanceC, ImgPanoramaInstanceC, ScanC, ScanDefinitionC, CodeGroupC,
                            CodeDescriptorC, CodeInstanceC, CodeAttributeDescriptorC, CodeAttributeInstanceC,
                            FreeCodeC, GpsReferenceStationC, JobAttachmentC>();
    // Every class with a source fixed by name refuses something through its generated
    // setters.
    for (const auto& [classId, name] : kNamedEntitySources) EXPECT_TRUE(checked.count(classId)) << name;
}

// Errors raised outside the generated setters: the entities' own checks, the filters and
// the core.
TEST_F(ErrorSourcesTest, FiltersAndTheCoreNameTheirSources) {
    // 17 characters are over the limit of the id filter, and the narrow text below is over that of
    // the role name filters; both lead to 20027.
    const std::u16string longId(17, u'x');
    const std::string longName(17, 'x');
    // The objects from here on are declared outside the table because its lambdas capture them by
    // reference and run later, in the loop.
    FeatureResRolenameFilterC featureRole;
    CodeDescrGroupFilterC groups;
    GenericResultC result("T");
    GenericResultAccessorC accessor;
    VariantC text;
    // Gives the variant a text value, so that reading it as a long is a type mismatch and raises
    // 20021.
    text.setWString(u"text");
    d_DatabaseC unconnected;
    AnyFilterListC list(true);
    JobFileEnumeratorC enumerator;
    JobFileEnumeratorC::FileInfoC info;
    // Created in the own database, so that a reference into the other one breaks the rule and
    // setAbstractPoint() raises 20015.
    TechnicalPointC* point = new (own->database) TechnicalPointC();
    // The type passed to this object in the table, 0x10000, is one more than 16 bits can hold.
    ApplicationC* application = new (own->database) ApplicationC();

    const struct {
        const char* what;
        // Holds the failing call without running it, so building the table raises nothing.
        std::function<void()> raise;
        int32_t code;
        const char* source;
    } cases[] = {
        {"point: abstract point of another database",
         [&] { point->setAbstractPoint(refIn<AbstractPointC>(other, 1)); }, 20015, "ODM_TechnicalPoint"},
        {"application: type out of range", [&] { application->setApplType(0x10000); }, 20051, "ODM_Application"},
        {"point id filter: text too long", [&] { TechPointIdFilterC(longId.c_str(), 0); }, 20027,
         "ODM_TechnicalPointFilter"},
        {"feature distance-sort filter", [&] { FeatureDistanceSortFilterC(); }, 20001, "ODM_FeatureFilter"},
        {"point-result role filter: name too long", [&] { PointResRolenameFilterC(longName.c_str()); }, 20027,
         "ODM_PointResultFilter"},
        {"feature-result role filter: name too long", [&] { featureRole.setRoleName(longName.c_str()); }, 20027,
         "ODM_FeatureResultFilter"},
        {"measurement parent filter: no object",
         [&] { OTSMeasParentFilterC().meets_condition(static_cast<const OTSMeasurementC*>(nullptr)); }, 20003,
         "ODM_OTSMeasurementFilter"},
        {"transformation status filter: no object",
         [&] { TrfStatusFilterC().meets_condition(static_cast<const TransformationC*>(nullptr)); }, 20003,
         "ODM_TransformationFilter"},
        {"code-group filter: index past the count", [&] { groups.getCodeGroup(0); }, 20031,
         "ODM_CodeDescriptorFilter"},
        {"attribute-descriptor parent filter: no object",
         [&] {
             // The null pointer is cast to the entity type to select the overload of
             // meets_condition() for that entity; a bare nullptr would not say which one is meant.
             // The error must then name the filter's source and not the entity's.
             CodeAttributeDescriptorParentFilterC().meets_condition(
                 static_cast<const CodeAttributeDescriptorC*>(nullptr));
         },
         20003, "ODM_CodeAttributeDescriptorFilter"},
        {"code-instance parent filter: no object",
         [&] { CodeInstParentFilterC().meets_condition(static_cast<const CodeInstanceC*>(nullptr)); }, 20003,
         "ODM_CodeInstanceFilter"},
        {"attribute-instance parent filter: no object",
         [&] {
             CodeAttributeInstanceParentFilterC().meets_condition(static_cast<const CodeAttributeInstanceC*>(nullptr));
         },
         20003, "ODM_CodeAttributeInstanceFilter"},
        {"feature-relation parent filter: no object",
         [&] { FeatureRelationParentFilterC().meets_condition(static_cast<const FeatureRelationC*>(nullptr)); },
         20003, "ODM_FeatureRelationFilter"},
        {"generic result: empty key", [&] { result.setVariant("", text); }, 20016, "ODM_GenericResult"},
        {"generic-result accessor: nothing attached",
         [&] {
             // The accessor was never attached to a set, so it fails before the key "K" is looked
             // at and v stays unused.
             VariantC v;
             accessor.getVariant("K", v);
         },
         20003, "ODM_GenericResultAccessor"},
        {"variant: type code above 14", [&] { VariantC(15, 0); }, 20025, "ODM_Variant"},
        {"variant: read as another type", [&] { text.getLong(); }, 20021, "ODM_Variant"},
        {"database: no connection", [&] { unconnected.setConnection(nullptr); }, 20033, "ODM_d_Database"},
        {"filter list: null member", [&] { list.append(nullptr); }, 20014, "ODM_FilterBase_EXP"},
        {"job files: null database name", [&] { enumerator.open(&info, nullptr, 1); }, 20003,
         "ODM_JobFileEnumerator"},
        {"job files: next before a walk", [&] { enumerator.next(&info); }, 20011, "ODM_JobFileEnumerator"},
    };
    // The cases run in table order and share objects. The job file enumerator is first refused by
    // open() with a null name and then asked for next(); the 20011 shows that the failed open()
    // did not start a walk.
    for (const auto& c : cases) {
        // Runs the call and hands back its error as a value, so one case that fails does not keep
        // the others from being checked.
        const DbErrorC e = errorOf(c.raise);
        EXPECT_EQ(e.getCode(), c.code) << c.what;
        // Compared apart from the code, because codes such as 20003 occur in many cases and the
        // source alone tells which part raised them.
        EXPECT_EQ(sourceOf(e), c.source) << c.what;
    }
}

// A find without a criterion, on an extent of the test storage.
TEST_F(ErrorSourcesTest, ExtentsNameTheirSources) {
    d_ExtentC<JobAttachmentC> extent(own->database, true);
    d_IteratorC<d_RefC<JobAttachmentC>> iterator;
    // Left as constructed: with no attribute filled in and a null argument beside it, find() has
    // nothing to search by.
    JobAttachmentC pattern;
    const DbErrorC unfilled = errorOf([&] { extent.find(iterator, &pattern, nullptr, 1); });
    EXPECT_EQ(unfilled.getCode(), 20003);
    // The extent refuses the call itself, so its own source is named and not "ODM_JobAttachment",
    // the source of the entity it holds.
    EXPECT_EQ(sourceOf(unfilled), "ODM_d_Extent_EXP");
}

}  // namespace
}  // namespace ODM::TEST
