// The filter kinds of applications, point results, control-point pairs, projections, free
// codes, codes, images and scans as wrappers: type ids, copies, clones and assignment, the
// wrapper the object layer makes for each kind, values and defaults, text limits, indexed
// getters, the masks' widths, and a missing implementation naming its family.
#include <utility>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

#include "ApiFixture.h"
#include "ODM_DbApplicationFilters.h"
#include "ODM_DbCodeFilters.h"
#include "ODM_DbFactory.h"
#include "ODM_DbImageFilters.h"

namespace ODM::TEST {
namespace {

// The common shape of one kind, given a wrapper holding `w`'s values and a change that makes
// the filter differ: type id and flag; copy, clone and assignment independent of the source;
// the object layer's wrapper of a bare filter of the kind is of the same class.
template <class W>
void expectShape(W& w, uint32_t type, const std::function<void(W&)>& change,
                 const std::function<bool(const W&, const W&)>& same) {
    // This function runs for many kinds, so the trace adds the wrapper's class to each failure
    // message; the line number alone would not tell which kind failed.
    SCOPED_TRACE(typeid(W).name());
    EXPECT_EQ(W::FILTER_TYPE, type);
    EXPECT_EQ(w.getFilterType(), type);
    EXPECT_FALSE(w.isFilterList());

    // The copy must have an implementation of its own with equal values. What counts as equal is
    // decided by the caller's comparison, which has to cover each value that the change may touch.
    W copy(w);
    EXPECT_NE(copy.GetImpl(), w.GetImpl());
    EXPECT_TRUE(same(copy, w));
    std::unique_ptr<DbAnyFilterC> clone(w.clone());
    // The clone arrives as a base pointer, and the cast shows that its class was kept. It is an
    // ASSERT because the lines below dereference the same cast without checking it again.
    ASSERT_NE(dynamic_cast<W*>(clone.get()), nullptr);
    EXPECT_EQ(clone->getFilterType(), type);
    EXPECT_TRUE(same(*dynamic_cast<W*>(clone.get()), w));

    // Changing the copy must alter something that the comparison looks at, otherwise the next
    // check fails. The clone is compared with the source again to show that the change did not
    // reach it.
    change(copy);
    EXPECT_FALSE(same(copy, w));
    EXPECT_TRUE(same(*dynamic_cast<W*>(clone.get()), w));
    // The source's implementation pointer is remembered so that the assignment can be shown to
    // leave it in place, neither moved nor exchanged with that of the copy.
    auto* before = w.GetImpl();
    copy = w;  // into copy's own filter
    EXPECT_TRUE(same(copy, w));
    EXPECT_EQ(w.GetImpl(), before);
    copy = std::as_const(copy);  // assigned to itself on purpose: that it changes nothing is the point
    EXPECT_TRUE(same(copy, w));

    // The object layer asks the registry for the wrapper of a filter it holds.
    AnyFilterC* bare = w.GetImpl()->clone();
    API::BaseC* made = bare->GetApiObject();
    // The result is dereferenced just below, so a kind for which no wrapper comes back has to stop
    // the check here.
    ASSERT_NE(made, nullptr);
    {  // the object is taken first, so that typeid evaluates no call
        const auto& held = *made;
        EXPECT_EQ(typeid(held), typeid(W));
    }
    delete made;  // takes the filter along (LSan)
}

// The registration runs before each test because expectShape asks the object layer to make
// wrappers, and that depends on the registry being filled.
class FilterKindTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApiWrappersRegistered(); }
};

TEST_F(FilterKindTest, ApplicationPointResultPairProjectionAndFreeCodeKinds) {
    // A default filter holds no types and does not exclude. With nothing in it, even index 0 is
    // out of range and raises 20031.
    DbApplTypeFilterC types;
    EXPECT_EQ(types.getApplTypeCount(), 0u);
    EXPECT_FALSE(types.isExcluding());
    EXPECT_EQ(codeOf([&] { types.getApplType(0); }), 20031);
    types.addType(15000);
    types.addType(15007);
    EXPECT_EQ(types.getApplType(1), 15007u);
    // Two types are held, so indexes 0 and 1 are valid, and the index equal to the count is the
    // first one refused.
    EXPECT_EQ(codeOf([&] { types.getApplType(2); }), 20031);
    expectShape<DbApplTypeFilterC>(
        types, 101, [](auto& f) { f.addType(1); },
        [](auto& a, auto& b) {
            // The counts are compared before the entries. If they differed, the loop would ask the
            // shorter filter for an index past its end, and that raises 20031 instead of yielding
            // false.
            if (a.getApplTypeCount() != b.getApplTypeCount() || a.isExcluding() != b.isExcluding()) return false;
            for (uint32_t i = 0; i < a.getApplTypeCount(); ++i)
                if (a.getApplType(i) != b.getApplType(i)) return false;
            return true;
        });
    // The filter still holds its two types at this point, because expectShape added the extra one
    // to a copy only.
    types.clearApplTypes();
    EXPECT_EQ(types.getApplTypeCount(), 0u);
    const DbApplTypeFilterC one(15003, true);
    EXPECT_EQ(one.getApplTypeCount(), 1u);
    EXPECT_EQ(one.getApplType(0), 15003u);
    EXPECT_TRUE(one.isExcluding());

    DbApplDomainFilterC domain(15, true);
    EXPECT_EQ(domain.getDomainKindMask(), 15u);
    EXPECT_TRUE(domain.isExcluding());
    // The change touches the flag alone and leaves the mask at 15, so the copies have to carry the
    // flag as well as the mask for the comparison to hold.
    expectShape<DbApplDomainFilterC>(
        domain, 102, [](auto& f) { f.setExcluding(false); },
        [](auto& a, auto& b) { return a.getDomainKindMask() == b.getDomainKindMask() && a.isExcluding() == b.isExcluding(); });

    // Role names: 16 bytes taken, 17 refused by constructor and setter (which keeps the old).
    const std::string r16(16, 'r'), r17(17, 'r');
    DbPointResRolenameFilterC role(r16.c_str());
    EXPECT_EQ(std::string(role.getRoleName()), r16);
    // The object is constructed inside the lambda so that an error thrown by the constructor
    // reaches codeOf instead of ending the test.
    EXPECT_EQ(codeOf([&] { DbPointResRolenameFilterC tooLong(r17.c_str()); }), 20027);
    EXPECT_EQ(codeOf([&] { role.setRoleName(r17.c_str()); }), 20027);
    EXPECT_EQ(std::string(role.getRoleName()), r16);
    // One side of the comparison is made a std::string so that == compares the text. Two filters
    // keep separate buffers, and comparing bare pointers would call equal names different.
    expectShape<DbPointResRolenameFilterC>(
        role, 201, [](auto& f) { f.setRoleName("Stn"); },
        [](auto& a, auto& b) { return std::string(a.getRoleName()) == b.getRoleName(); });

    // Masks go in at the family's width and come back as the held 32-bit words.
    DbPointResStatusFilterC resultStatus(0xFFFF, 3);
    EXPECT_EQ(resultStatus.getFirstMask(), 0xFFFFu);
    DbCtrlPntPairStatusFilterC pairStatus(0xFF, 1);
    DbPrjStatusFilterC prjStatus(3, 0);
    // One generic comparison serves three filter families, since all of them offer the same two
    // getters. Both masks are compared, as the changes below touch the first in one case and the
    // second in the others.
    const auto sameMasks = [](auto& a, auto& b) {
        return a.getFirstMask() == b.getFirstMask() && a.getSecondMask() == b.getSecondMask();
    };
    expectShape<DbPointResStatusFilterC>(resultStatus, 202, [](auto& f) { f.setSecondMask(0x8000); }, sameMasks);
    expectShape<DbCtrlPntPairStatusFilterC>(pairStatus, 401, [](auto& f) { f.setFirstMask(2); }, sameMasks);
    expectShape<DbPrjStatusFilterC>(prjStatus, 601, [](auto& f) { f.setSecondMask(0x80); }, sameMasks);
    // The change to 2 was made on a copy inside expectShape, so the original must still hold 0xFF.
    EXPECT_EQ(pairStatus.getFirstMask(), 0xFFu);
    prjStatus.setSecondMask(0x80);
    EXPECT_EQ(prjStatus.getSecondMask(), 0x80u);

    // By default the range starts at 0.0 and ends at 1.7e308, which is close to the largest value
    // a double can hold.
    DbFreeCodeTimeRangeFilterC times;
    EXPECT_EQ(times.getStartTime(), 0.0);
    EXPECT_EQ(times.getEndTime(), 1.7e308);
    // Negative times are accepted. Moving the start away from its default also means the copies
    // must carry a value that a freshly built filter would not have by itself.
    times.setStartTime(-2.5);
    expectShape<DbFreeCodeTimeRangeFilterC>(
        times, 1101, [](auto& f) { f.setEndTime(3.0); },
        [](auto& a, auto& b) { return a.getStartTime() == b.getStartTime() && a.getEndTime() == b.getEndTime(); });
    const DbFreeCodeTimeRangeFilterC range(1.0, 2.0);
    EXPECT_EQ(range.getEndTime(), 2.0);
}

// Reference kinds keep the key they were given; a null reference is held as null.
using RefKindTest = ApiJobFixture;
TEST_F(RefKindTest, ReferenceKindsHoldTheirReference) {
    begin();
    // References are built from a database handle, which is held here for as long as the test
    // makes and uses them.
    DbHandleHoldC handle(database().getDbHandle(), true);
    // A reference is put together from a class id and a key, and no object is created for it. The
    // references below must therefore only be stored and compared by key, never dereferenced.
    const auto refTo = [&](uint32_t classId, uint32_t key) { return d_Ref_AnyC(ObjectIdC(handle.get(), classId, key)); };
    const DbApplicationRefC app(new d_RefC<ApplicationC>(refTo(3, 7)));
    const DbTransformationRefC trf(new d_RefC<TransformationC>(refTo(16, 8)));
    const DbCodeDescriptorRefC descriptor(new d_RefC<CodeDescriptorC>(refTo(36, 9)));
    const DbCodeInstanceRefC instance(new d_RefC<CodeInstanceC>(refTo(37, 10)));
    // Given a getter, this returns a comparison of the keys behind two filters' references. The
    // getter is captured by value because the returned lambda outlives the call.
    const auto sameKey = [](auto getter) {
        return [getter](auto& a, auto& b) { return getter(a).getObjectKey() == getter(b).getObjectKey(); };
    };

    DbPointResParentFilterC resultParent(app);
    EXPECT_EQ(resultParent.getApplication().getObjectKey(), 7u);
    // The change replaces key 7 with a null reference. The copy must then compare as different, so
    // a null reference must not report the key that was held before.
    expectShape<DbPointResParentFilterC>(resultParent, 203, [](auto& f) { f.setApplication(DbApplicationRefC()); },
                                         sameKey([](auto& f) { return f.getApplication(); }));
    DbCtrlPntPairParentFilterC pairParent(trf);
    expectShape<DbCtrlPntPairParentFilterC>(pairParent, 402, [](auto& f) { f.setTransformation(DbTransformationRefC()); },
                                            sameKey([](auto& f) { return f.getTransformation(); }));
    DbFreeCodeApplicationFilterC freeApp(app);
    expectShape<DbFreeCodeApplicationFilterC>(freeApp, 1102, [](auto& f) { f.setApplication(DbApplicationRefC()); },
                                              sameKey([](auto& f) { return f.getApplication(); }));
    DbCodeAttributeDescriptorParentFilterC descrParent(descriptor);
    expectShape<DbCodeAttributeDescriptorParentFilterC>(
        descrParent, 801, [](auto& f) { f.setCodeDescriptor(DbCodeDescriptorRefC()); },
        sameKey([](auto& f) { return f.getCodeDescriptor(); }));
    DbCodeAttributeInstanceParentFilterC instParent(instance);
    EXPECT_EQ(instParent.getCodeInstance().getObjectKey(), 10u);
    expectShape<DbCodeAttributeInstanceParentFilterC>(
        instParent, 1001, [](auto& f) { f.setCodeInstance(DbCodeInstanceRefC()); },
        sameKey([](auto& f) { return f.getCodeInstance(); }));

    // Code-instance parents: the typed setters set the kind; the untyped ones store both
    // unchecked.
    DbCodeInstParentFilterC codeParent(DbRefAnyC(new d_Ref_AnyC(refTo(19, 5))), 1);
    EXPECT_EQ(codeParent.getParentKind(), 1u);
    EXPECT_EQ(codeParent.getParent().getObjectKey(), 5u);
    // The typed setters replace the reference and the kind together: 2 for a free code, 3 for a
    // feature, 1 for an abstract point. The kind is read after each step to show that no earlier
    // one lingers.
    codeParent.setFreeCode(DbFreeCodeRefC(new d_RefC<FreeCodeC>(refTo(40, 6))));
    EXPECT_EQ(codeParent.getParentKind(), 2u);
    codeParent.setFeature(DbFeatureRefC(new d_RefC<FeatureC>(refTo(19, 4))));
    EXPECT_EQ(codeParent.getParentKind(), 3u);
    codeParent.setAbstractPoint(DbAbstractPointRefC(new d_RefC<AbstractPointC>(refTo(1, 3))));
    EXPECT_EQ(codeParent.getParentKind(), 1u);
    EXPECT_EQ(codeParent.getParent().getObjectKey(), 3u);
    // Kind 7 is set by none of the typed setters above, and it is still stored as given.
    codeParent.setParent(DbRefAnyC(new d_Ref_AnyC(refTo(35, 2))), 7);
    EXPECT_EQ(codeParent.getParentKind(), 7u);
    // The change passes 7 again, so the kind stays equal and only the reference differs. The
    // comparison has to notice the key by itself.
    expectShape<DbCodeInstParentFilterC>(
        codeParent, 901, [](auto& f) { f.setParent(DbRefAnyC(), 7); },
        [](auto& a, auto& b) {
            return a.getParentKind() == b.getParentKind() && a.getParent().getObjectKey() == b.getParent().getObjectKey();
        });

    // Group lists: order and doubles kept, 20031 past the count, clear keeps the flag.
    const DbCodeGroupRefC g1(new d_RefC<CodeGroupC>(refTo(35, 1))), g2(new d_RefC<CodeGroupC>(refTo(35, 2)));
    DbCodeDescrGroupFilterC groups;
    EXPECT_EQ(groups.getCodeGroupCount(), 0u);
    EXPECT_FALSE(groups.isExcluding());
    EXPECT_EQ(codeOf([&] { groups.getCodeGroup(0); }), 20031);
    // The keys go in as 2, 1, 2. A sorted list would start with 1 and a set would count 2, so the
    // count of 3 and the first two entries rule out both.
    groups.addCodeGroup(g2);
    groups.addCodeGroup(g1);
    groups.addCodeGroup(g2);
    EXPECT_EQ(groups.getCodeGroupCount(), 3u);
    EXPECT_EQ(groups.getCodeGroup(0).getObjectKey(), 2u);
    EXPECT_EQ(groups.getCodeGroup(1).getObjectKey(), 1u);
    expectShape<DbCodeDescrGroupFilterC>(
        groups, 702, [&](auto& f) { f.addCodeGroup(g1); },
        [](auto& a, auto& b) {
            // As with the application types, the counts have to match before the entries are read,
            // since an index past the end raises an error.
            if (a.getCodeGroupCount() != b.getCodeGroupCount() || a.isExcluding() != b.isExcluding()) return false;
            for (uint32_t i = 0; i < a.getCodeGroupCount(); ++i)
                if (a.getCodeGroup(i).getObjectKey() != b.getCodeGroup(i).getObjectKey()) return false;
            return true;
        });
    DbCodeDescrGroupFilterC excluded(g1, true);
    EXPECT_EQ(excluded.getCodeGroupCount(), 1u);
    excluded.clearCodeGroups();
    EXPECT_EQ(excluded.getCodeGroupCount(), 0u);
    EXPECT_TRUE(excluded.isExcluding());

    DbCodeDescrIntendedUseFilterC use(0x7F, true);
    expectShape<DbCodeDescrIntendedUseFilterC>(
        use, 701, [](auto& f) { f.setIntendedUseMask(5); },
        [](auto& a, auto& b) { return a.getIntendedUseMask() == b.getIntendedUseMask() && a.isExcluding() == b.isExcluding(); });
    // The test has built only filters and references, so the transaction is dropped and nothing is
    // written.
    abort();
}

TEST_F(FilterKindTest, ImageAndScanKinds) {
    // This builds a comparison for kinds that have one value and an excluding flag. Only the
    // value's getter differs between them, so it is passed in.
    const auto sameValueAndFlag = [](auto get) {
        return [get](auto& a, auto& b) { return get(a) == get(b) && a.isExcluding() == b.isExcluding(); };
    };
    DbImgImageKindFilterC kind(30, true);
    EXPECT_EQ(kind.getImageKindMask(), 30u);
    expectShape<DbImgImageKindFilterC>(kind, 1501, [](auto& f) { f.setImageKindMask(2); },
                                       sameValueAndFlag([](auto& f) { return f.getImageKindMask(); }));
    // Only the flag is changed here, from false to true, while the image kind above changes only
    // its mask. Between them both halves of the comparison are exercised.
    DbImgCameraTypeFilterC camera(15, false);
    expectShape<DbImgCameraTypeFilterC>(camera, 1502, [](auto& f) { f.setExcluding(true); },
                                        sameValueAndFlag([](auto& f) { return f.getCameraTypeMask(); }));
    DbImgLinkedInfoFilterC linked(2);
    expectShape<DbImgLinkedInfoFilterC>(linked, 1503, [](auto& f) { f.setLinkedInfo(1); },
                                        [](auto& a, auto& b) { return a.getLinkedInfo() == b.getLinkedInfo(); });
    DbImgInstOwnerFilterC owner(2, 0);
    EXPECT_EQ(owner.getOwnerType(), 2u);
    EXPECT_EQ(owner.getOwnerKey(), 0u);
    // The key starts at 0 and is set to 41 before the shape check, so the copies must carry a key
    // that was set later. The change then alters the owner type alone.
    owner.setOwnerKey(41);
    expectShape<DbImgInstOwnerFilterC>(owner, 1504, [](auto& f) { f.setOwnerType(1); }, [](auto& a, auto& b) {
        return a.getOwnerType() == b.getOwnerType() && a.getOwnerKey() == b.getOwnerKey();
    });
    DbScanDefinitionFilterC definition(12, false);
    expectShape<DbScanDefinitionFilterC>(definition, 1601, [](auto& f) { f.setScanDefinitionKey(0); },
                                         sameValueAndFlag([](auto& f) { return f.getScanDefinitionKey(); }));
    DbInstrumentSetupFilterC setup(3, true);
    expectShape<DbInstrumentSetupFilterC>(setup, 1602, [](auto& f) { f.setExcluding(false); },
                                          sameValueAndFlag([](auto& f) { return f.getInstrumentSetupKey(); }));
    // State and type kinds: the flag is the constructor's only (held by the object layer).
    DbScanStateFilterC state(2, true);
    // The flag is read from the implementation, and the comparison below looks at the state only.
    // A copy that lost the flag would therefore not be noticed by expectShape.
    EXPECT_EQ(state.GetImpl()->getModeFlag(), 1u);
    expectShape<DbScanStateFilterC>(state, 1603, [](auto& f) { f.setScanState(4); },
                                    [](auto& a, auto& b) { return a.getScanState() == b.getScanState(); });
    DbScanDefinitionTypeFilterC type(0, false);
    EXPECT_EQ(type.GetImpl()->getModeFlag(), 0u);
    expectShape<DbScanDefinitionTypeFilterC>(type, 1701, [](auto& f) { f.setScanDefinitionType(32); },
                                             [](auto& a, auto& b) { return a.getScanDefinitionType() == b.getScanDefinitionType(); });
    // Scan definitions have no extent: the family is complete in its list all the same.
    DbScanDefinitionFilterListC list(false);
    // This list, built with false, keeps the caller's own wrapper, as the equal address shows. The
    // filter must outlive the list, which holds here because it is declared first and so destroyed
    // last.
    list.appendFilter(&type);
    EXPECT_EQ(list.first(), &type);
    // A list answers with its family's number, 1700, where the member it holds answers 1701. The
    // image instance list below does the same with 1500 and 1504.
    EXPECT_EQ(list.getFilterType(), 1700u);
    DbImgImageInstFilterListC instances(true);
    EXPECT_EQ(instances.getFilterType(), 1500u);
    instances.appendFilter(&owner);
    {  // the object is taken first, so that typeid evaluates no call
        const auto& held = *instances.first();
        EXPECT_EQ(typeid(held), typeid(DbImgInstOwnerFilterC));
    }
}

// The kinds tested on each object read refuse a null object (20003); the storage's kinds
// pass nothing in memory.
TEST_F(FilterKindTest, InMemoryTestsOfANullObject) {
    const DbCtrlPntPairStatusFilterC pairStatus(1, 0);
    // The extra parentheses keep this from being read as the declaration of a function. The
    // filters below that take a single empty reference need them for the same reason.
    const DbCtrlPntPairParentFilterC pairParent((DbTransformationRefC()));
    const DbPrjStatusFilterC prjStatus(1, 0);
    const DbFreeCodeTimeRangeFilterC times;
    const DbFreeCodeApplicationFilterC freeApp((DbApplicationRefC()));
    const DbCodeAttributeDescriptorParentFilterC descrParent((DbCodeDescriptorRefC()));
    const DbCodeInstParentFilterC codeParent(DbRefAnyC(), 0);
    const DbCodeAttributeInstanceParentFilterC valueParent((DbCodeInstanceRefC()));
    // Each null is cast to the object class of its filter so that the call names the object type
    // it is testing. The calls are wrapped in functions so that one loop can check them all.
    const std::function<void()> nullObject[] = {
        [&] { pairStatus.GetImpl()->meets_condition(static_cast<const ControlPointPairC*>(nullptr)); },
        [&] { pairParent.GetImpl()->meets_condition(static_cast<const ControlPointPairC*>(nullptr)); },
        [&] { prjStatus.GetImpl()->meets_condition(static_cast<const ProjectionC*>(nullptr)); },
        [&] { times.GetImpl()->meets_condition(static_cast<const FreeCodeC*>(nullptr)); },
        [&] { freeApp.GetImpl()->meets_condition(static_cast<const FreeCodeC*>(nullptr)); },
        [&] { descrParent.GetImpl()->meets_condition(static_cast<const CodeAttributeDescriptorC*>(nullptr)); },
        [&] { codeParent.GetImpl()->meets_condition(static_cast<const CodeInstanceC*>(nullptr)); },
        [&] { valueParent.GetImpl()->meets_condition(static_cast<const CodeAttributeInstanceC*>(nullptr)); },
    };
    // The index is printed on failure because the rows carry no names.
    for (size_t i = 0; i < std::size(nullObject); ++i) EXPECT_EQ(codeOf(nullObject[i]), 20003) << i;

    const ApplicationC application;
    const CodeDescriptorC descriptor;
    const ImgImageC image;
    // The objects are real here, so the false answer comes from the kind of filter and not from a
    // missing object. Each temporary filter lives to the end of its statement, long enough for the
    // pointer from GetImpl.
    EXPECT_FALSE(DbApplTypeFilterC().GetImpl()->meets_condition(&application));
    EXPECT_FALSE(DbCodeDescrIntendedUseFilterC(0, false).GetImpl()->meets_condition(&descriptor));
    EXPECT_FALSE(DbImgImageKindFilterC(0, false).GetImpl()->meets_condition(&image));
}

// A wrapper without a filter of its kind raises 20003 naming its family's wrapper source.
TEST_F(FilterKindTest, MissingImplementationsNameTheirFamily) {
    // Each row pairs a call on a wrapper holding a typed null with the text its error must
    // contain. The calls are a mix of getters, one setter and one clone, because the check has to
    // sit in each of these paths.
    const struct {
        std::function<void()> call;
        const char* source;
    } rows[] = {
        {[] { DbApplTypeFilterC(static_cast<ApplTypeFilterC*>(nullptr)).getApplTypeCount(); }, "ODM_DbApplicationFilter"},
        {[] { DbPointResStatusFilterC(static_cast<PointResStatusFilterC*>(nullptr)).getFirstMask(); }, "ODM_DbPointResultFilter"},
        {[] { DbCtrlPntPairParentFilterC(static_cast<CtrlPntPairParentFilterC*>(nullptr)).getTransformation(); },
         "ODM_DbControlPointPairFilter"},
        {[] { DbPrjStatusFilterC(static_cast<PrjStatusFilterC*>(nullptr)).setFirstMask(1); }, "ODM_DbProjectionFilter"},
        {[] { DbFreeCodeTimeRangeFilterC(static_cast<FreeCodeTimeRangeFilterC*>(nullptr)).getEndTime(); }, "ODM_DbFreeCodeFilter"},
        {[] { DbCodeDescrGroupFilterC(static_cast<CodeDescrGroupFilterC*>(nullptr)).getCodeGroupCount(); },
         "ODM_DbCodeDescriptorFilter"},
        {[] { DbCodeInstParentFilterC(static_cast<CodeInstParentFilterC*>(nullptr)).getParentKind(); }, "ODM_DbCodeInstanceFilter"},
        {[] { DbImgInstOwnerFilterC(static_cast<ImgInstOwnerFilterC*>(nullptr)).getOwnerKey(); }, "ODM_DbImgImageInstFilter"},
        {[] { DbScanStateFilterC(static_cast<ScanStateFilterC*>(nullptr)).getScanState(); }, "ODM_DbScanFilter"},
        {[] { DbScanDefinitionTypeFilterC(static_cast<ScanDefinitionTypeFilterC*>(nullptr)).clone(); },
         "ODM_DbScanDefinitionBaseFilter"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.source);
        // The error is caught here instead of through codeOf because its text is needed as well as
        // its code.
        try {
            row.call();
            // Reaching this line means the call went through without an error, which has to count
            // as a failure and not pass silently.
            ADD_FAILURE() << "no error";
        } catch (const DbErrorC& e) {
            EXPECT_EQ(e.getCode(), 20003);
            EXPECT_NE(e.getText().find(row.source), std::string::npos) << e.getText();
        }
    }
}

}  // namespace
}  // namespace ODM::TEST
