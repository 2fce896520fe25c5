// The filter kinds of applications, point results, free codes, control-point pairs,
// projections and codes against the oracle, on a job of real record-store files: each kind
// alone and in a list with another kind, through select, count, exists_element and
// select_element, with the values the storage refuses when the selection runs; and the
// converter's uses (the application-type filter, the attribute values of one code instance).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "FilterOracle.h"
#include "ODM_DbApplicationFilters.h"
#include "ODM_DbCodeFilters.h"

namespace ODM::TEST {
namespace {

using JobOracleTest = JobFileFixture;

// One writeJob call fills the job, then three independent blocks query it, one for each object
// class. Only the application keys leave the lambda; the blocks fetch the applications they need
// again through an extent. Each expected set comes from the predicate beside the filter, so a
// change to the data arrays moves these expectations with it, but the literal sizes and the key
// list of the iterator part have to be adjusted by hand.
TEST_F(JobOracleTest, ApplicationsPointResultsAndFreeCodes) {
    // Index i describes application i. Type 15000 occurs at 0 and 3, so a filter for one type has
    // to return two objects, and leaving that type out has to return the other four.
    const uint32_t types[] = {15000, 15001, 15002, 15000, 15003, 15004};
    const uint32_t domains[] = {0, 1, 2, 3, 0, 1};
    // The times belong to the free codes. -1.0 lies below the default range, which begins at 0.0,
    // and 2.0 occurs twice so that a range of a single instant still has two codes to find.
    const double times[] = {-1.0, 0.0, 1.0, 2.0, 2.0, 5.0};
    const char* roles[] = {"Stn", "Bs", "Stn", nullptr, "Bs", "Stn"};  // 3: 16 bytes
    const std::string role16(16, 'r');
    uint32_t appKeys[6] = {};
    writeJob([&](d_TransactionC& t) {
        DbApplicationC* apps[6];
        for (int i = 0; i < 6; ++i) {
            apps[i] = DbApplicationC::create(*database);
            apps[i]->setApplId(u"Program");
            apps[i]->setApplicationType(types[i]);
            apps[i]->setDomainKind(domains[i]);
        }
        // The checkpoint stands between creating the applications and reading their keys. The
        // tests below keep the same order of create, checkpoint and getObjectKey wherever a key is
        // needed.
        t.checkpoint();
        for (int i = 0; i < 6; ++i) {
            appKeys[i] = apps[i]->getObjectKey();
            // Results of the first two applications, status words 0 to 3 in turn.
            DbPointResultC* r = DbPointResultC::create(*database);
            // Application 0 gets results 0, 2 and 4, application 1 gets 1, 3 and 5, so the parent
            // filter has three matches and three objects to leave out.
            r->setApplication(DbApplicationRefC(apps[i % 2]));
            // The null entry at index 3 is a placeholder and must not reach setRoleName; the
            // 16-character string takes its place.
            r->setRoleName(i == 3 ? role16.c_str() : roles[i]);
            // The statuses run 0, 1, 2, 3, 0, 1 over the six results: bit 1 is set in three of
            // them, both bits in one, and bit 2 is missing from four.
            r->setStatus(static_cast<uint32_t>(i % 4), 0);
            DbFreeCodeC* code = DbFreeCodeC::create(*database);
            code->setTime(times[i]);
            // Three applications share the free codes: 0 and 3 go to the first, 1 and 4 to the
            // second, 2 and 5 to the third. The application filter below asks for the second and
            // so has two codes to find.
            code->setApplication(DbApplicationRefC(apps[i % 3]));
        }
    });

    // Applications: type lists and domain masks.
    {
        ODM_TEST_ORACLE(Application, Application, Application) oracle(*database);
        // The size is asserted before any filter runs, because on an empty extent the selected and
        // the expected sets could agree without testing anything.
        ASSERT_EQ(oracle.all().size(), 6u);
        const auto type = [](uint32_t t) { return [t](const DbApplicationRefC& r) { return r->getApplicationType() == t; }; };
        // Bit n of the mask stands for domain kind n. Mask 5 has bits 0 and 2, so it takes
        // applications 0, 2 and 4, whose kinds are 0, 2 and 0. The shift needs a kind below 32;
        // the data stays within 0 to 3.
        const auto domainIn = [](uint32_t mask) {
            return [mask](const DbApplicationRefC& r) { return (mask & (1u << r->getDomainKind())) != 0; };
        };
        // The second constructor argument selects the excluding form. The filter without a type is
        // expected to let every application through, not to select nothing.
        DbApplTypeFilterC none, one(15000, false), allBut(15000, true), two;
        two.addType(15000);
        two.addType(15003);
        // Masks 0 and 15 are the two ends of the valid range. Each is built in both forms, as they
        // behave differently there: 0 never restricts, while 15 covers all four kinds and so
        // leaves nothing when excluding.
        DbApplDomainFilterC d0(0, false), d0x(0, true), d5(5, false), d5x(5, true), d15(15, false), d15x(15, true);
        const auto any = [](const DbApplicationRefC&) { return true; };
        const auto nothing = [](const DbApplicationRefC&) { return false; };
        // The partner takes domain kinds 0 and 1, which are applications 0, 1, 4 and 5, so it
        // neither passes everything nor shuts everything out when it shares a list with a row's
        // filter.
        const DbApplDomainFilterC partnerFilter(3, false);
        const ODM_TEST_ORACLE(Application, Application, Application)::RowT partner{"domain 3", &partnerFilter, domainIn(3)};
        // The rows for mask 0 use the predicate that passes everything instead of domainIn(0),
        // which would match no application: a zero mask means no restriction, with or without the
        // excluding flag.
        oracle.checkAll({{"no filter", nullptr, any},
                         {"empty type list", &none, any},
                         {"type 15000", &one, type(15000)},
                         {"not type 15000", &allBut, [&](const DbApplicationRefC& r) { return !type(15000)(r); }},
                         {"types 15000, 15003", &two, [&](const DbApplicationRefC& r) { return type(15000)(r) || type(15003)(r); }},
                         {"domain 0", &d0, any},
                         {"domain 0 excluding", &d0x, any},
                         {"domain 5", &d5, domainIn(5)},
                         {"domain 5 excluding", &d5x, [&](const DbApplicationRefC& r) { return !domainIn(5)(r); }},
                         {"domain 15", &d15, any},
                         {"domain 15 excluding", &d15x, nothing}},
                        &partner);
        // The limit lies between 64 and 65 types. Adding the 65th type goes through here and the
        // refusal is expected from the selection. The 64 accepted types are 15000 to 15063, which
        // include every type in the data, hence the count of 6.
        DbApplTypeFilterC tooMany;
        for (uint32_t i = 0; i < 65; ++i) tooMany.addType(15000 + i);
        DbApplTypeFilterC sixtyFour;
        for (uint32_t i = 0; i < 64; ++i) sixtyFour.addType(15000 + i);
        EXPECT_EQ(oracle.extent().count(&sixtyFour, nullptr), 6u);
        // Kinds end at bit 3, so bit 4 (16) is refused. 17 also contains the valid bit 0 and is
        // still refused, which shows that one unknown bit is enough and that the excluding form
        // does not change this.
        const DbApplDomainFilterC d16(16, false), d17(17, true);
        oracle.checkErrors({{"65 types", &tooMany, 20012}, {"domain bit 16", &d16, 20006}, {"domain 17", &d17, 20006}});

        // The converter's application iterator: one default filter, a type per switched-on
        // section; no selection at all without a type.
        DbApplTypeFilterC sections;
        EXPECT_EQ(sections.getApplTypeCount(), 0u);
        for (uint32_t t : {15001u, 15004u}) sections.addType(t);
        ASSERT_NE(sections.getApplTypeCount(), 0u);
        DbApplicationIteratorC it;
        // This selection goes straight through the extent and its iterator, in the way the
        // converter uses it, and not through the oracle's helpers.
        oracle.extent().select(&sections, nullptr, it);
        std::vector<uint32_t> got;
        for (DbApplicationRefC r; it.next(r);) got.push_back(r.getObjectKey());
        // No sort criterion was given, so the order of arrival is not part of the expectation. The
        // expected list itself is not sorted, which means that the key of application 1 has to be
        // smaller than that of application 5.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, (std::vector<uint32_t>{appKeys[1], appKeys[5]}));
    }

    // Point results: role names (16 bytes stored and found), status masks, parent.
    {
        ODM_TEST_ORACLE(PointResult, PointResult, PointResult) oracle(*database);
        ASSERT_EQ(oracle.all().size(), 6u);
        // The name is held by value, so the predicate does not depend on the argument after the
        // call. Comparing whole strings makes a role name that was cut short count as a mismatch.
        const auto role = [](std::string name) {
            return [name](const DbPointResultRefC& r) { return name == r->getRoleName(); };
        };
        // Every bit of the first mask must be set and no bit of the second. With (3, 0) only
        // result 3 passes, whose status is 3; with (0, 2) results 0, 1, 4 and 5 pass. Two zero
        // masks pass everything.
        const auto status = [](uint32_t first, uint32_t second) {
            return [=](const DbPointResultRefC& r) {
                const uint32_t s = r->getStatus();
                return (s & first) == first && (s & second) == 0;
            };
        };
        // The parent is read again by its key because the pointers of the writing lambda are out
        // of scope here.
        const DbApplicationRefC first = DbApplicationExtentC(*database, true).at(appKeys[0]);
        DbPointResRolenameFilterC stn("Stn"), long16(role16.c_str());
        DbPointResStatusFilterC s00(0, 0), s10(1, 0), s30(3, 0), s02(0, 2);
        DbPointResParentFilterC parent(first);
        const DbPointResStatusFilterC partnerFilter(1, 0);
        const ODM_TEST_ORACLE(PointResult, PointResult, PointResult)::RowT partner{"status 1", &partnerFilter, status(1, 0)};
        oracle.checkAll({{"role Stn", &stn, role("Stn")},
                         {"role of 16", &long16, role(role16)},
                         {"status 0", &s00, status(0, 0)},
                         {"status 1", &s10, status(1, 0)},
                         {"status 3 (both bits)", &s30, status(3, 0)},
                         {"status not 2", &s02, status(0, 2)},
                         {"parent", &parent, [&](const DbPointResultRefC& r) {
                              return r->getApplication().getObjectKey() == appKeys[0];
                          }}},
                        &partner);
        // One unknown bit is tried in each mask, 4 in the first and 8 in the second, so both masks
        // are shown to be checked, with the same error code.
        const DbPointResStatusFilterC s4(4, 0), s08(0, 8);
        oracle.checkErrors({{"status bit 4", &s4, 20006}, {"second mask bit 8", &s08, 20006}});
    }

    // Free codes: the time range includes both ends; the application compares keys.
    {
        ODM_TEST_ORACLE(FreeCode, FreeCode, FreeCode) oracle(*database);
        ASSERT_EQ(oracle.all().size(), 6u);
        const auto within = [](double a, double b) {
            return [=](const DbFreeCodeRefC& r) { return a <= r->getTime() && r->getTime() <= b; };
        };
        // The ranges cover the edges: 0 to 2 takes both of its ends and so four codes, 2 to 2
        // takes two, and 3 to 4 falls in the gap between the times 2.0 and 5.0 and takes none. The
        // default range drops only the code at -1.0.
        DbFreeCodeTimeRangeFilterC defaults, ends(0.0, 2.0), point(2.0, 2.0), empty(3.0, 4.0);
        const DbApplicationRefC second = DbApplicationExtentC(*database, true).at(appKeys[1]);
        DbFreeCodeApplicationFilterC app(second);
        const DbFreeCodeTimeRangeFilterC partnerFilter(1.0, 5.0);
        const ODM_TEST_ORACLE(FreeCode, FreeCode, FreeCode)::RowT partner{"times 1 to 5", &partnerFilter, within(1.0, 5.0)};
        oracle.checkAll({{"default range", &defaults, within(0.0, 1.7e308)},
                         {"0 to 2", &ends, within(0.0, 2.0)},
                         {"2 to 2", &point, within(2.0, 2.0)},
                         {"3 to 4", &empty, within(3.0, 4.0)},
                         {"application", &app, [&](const DbFreeCodeRefC& r) {
                              return r->getApplication().getObjectKey() == appKeys[1];
                          }}},
                        &partner);
    }
}


// Control-point pairs pass with any one bit of the first mask, projections need every bit;
// the pair's parent compares the whole object id.
TEST_F(JobOracleTest, ControlPointPairsAndProjections) {
    // The keys leave the lambda because the parent filter and its predicate need the first
    // transformation again, and the reference into the second database is built from the same
    // number.
    uint32_t trfKeys[2] = {};
    writeJob([&](d_TransactionC& t) {
        DbTransformationC* trf[2];
        for (int i = 0; i < 2; ++i) {
            trf[i] = DbTransformationC::create(*database);
            trf[i]->setName(i == 0 ? u"T1" : u"T2");
        }
        // Four projections carry the statuses 0 to 3, one for each combination of the two low
        // bits, so each status filter has an exact, countable answer.
        for (uint8_t s = 0; s < 4; ++s) {
            DbProjectionC* p = DbProjectionC::create(*database);
            // Adding the counter to the character 0 gives a single digit, so this way of naming
            // holds for at most ten objects.
            const std::u16string name = u"P" + std::u16string(1, static_cast<char16_t>(u'0' + s));
            p->setName(name.c_str());
            p->setStatus(s, 0);
        }
        t.checkpoint();
        for (int i = 0; i < 6; ++i) {
            DbControlPointPairC* pair = DbControlPointPairC::create(*database);
            // T1 gets pairs 0, 2 and 4, T2 gets 1, 3 and 5. The statuses again run 0, 1, 2, 3, 0,
            // 1.
            pair->setTransformation(DbTransformationRefC(trf[i % 2]));
            pair->setStatus(static_cast<uint32_t>(i % 4), 0);
            const std::u16string id = u"S" + std::u16string(1, static_cast<char16_t>(u'0' + i));
            pair->setSourcePoint(DbTransformationControlPointC(15, id.c_str(), SDI::CoordinateReferenceSystemC(),
                                                               SDI::CoordinatePointC(i, i + 1.0, i + 2.0),
                                                               SDI::CoordinateQualityC()));
            // Both points are filled for each pair, but no predicate of this test reads them; only
            // the transformation and the status decide.
            DbTransformationControlPointC target;
            target.setPointId(u"T");
            target.setPoint(SDI::CoordinatePointC(-1.0 * i, 0.5, 0.25));
            pair->setTargetPoint(target);
        }
        for (int i = 0; i < 2; ++i) trfKeys[i] = trf[i]->getObjectKey();
    });

    // A bit of the second mask rejects first, in both modes. In the any-bit mode a zero first mask
    // has to be passed explicitly, since s & 0 is never nonzero; in the every-bit mode it passes
    // by itself. Status 2 with first mask 3 shows the difference: any-bit accepts it, every-bit
    // does not.
    const auto status = [](uint32_t s, uint32_t first, uint32_t second, bool any) {
        if (s & second) return false;
        return any ? first == 0 || (s & first) != 0 : (s & first) == first;
    };
    {
        ODM_TEST_ORACLE(ControlPointPair, ControlPointPair, ControlPointPair) oracle(*database);
        ASSERT_EQ(oracle.all().size(), 6u);
        using RefT = DbControlPointPairRefC;
        const auto pairStatus = [&](uint32_t first, uint32_t second) {
            return [=](const RefT& r) { return status(r->getStatus(), first, second, true); };
        };
        // On these pairs (3, 0) takes four, those with status 1, 2, 3 and 1 again; (2, 0) takes
        // pairs 2 and 3; (0, 1) takes pairs 0, 2 and 4.
        DbCtrlPntPairStatusFilterC s00(0, 0), s30(3, 0), s20(2, 0), s01(0, 1);
        const DbTransformationRefC first = DbTransformationExtentC(*database, true).at(trfKeys[0]);
        DbCtrlPntPairParentFilterC parent(first);
        // A transformation of another database with the same key: no pair.
        DbConnectionC second;
        ASSERT_TRUE(second.selectStorage("Vorla_StoreKS7"));
        second.connect(folder().c_str());
        second.createDatabase("JOB2");
        DbDatabaseC other;
        other.setConnection(&second);
        // The filter built below carries this database's handle, so JOB2 stays open until checkAll
        // has run and is closed at the end of the block.
        other.open("JOB2", 1);
        DbHandleHoldC otherHandle(other.GetImpl()->getDbHandle(), true);
        // The reference is put together from the handle and the key, as JOB2 gets no
        // transformation of its own. A filter that compared keys alone would return the three
        // pairs of T1 here; the expected result is empty.
        DbCtrlPntPairParentFilterC foreign(DbTransformationRefC(
            new d_RefC<TransformationC>(d_Ref_AnyC(ObjectIdC(otherHandle.get(), 16, trfKeys[0])))));
        // The inner parentheses are needed: without them the line would declare a function named
        // null instead of a filter. Since each pair has a transformation, this filter is expected
        // to find nothing.
        DbCtrlPntPairParentFilterC null((DbTransformationRefC()));
        const DbCtrlPntPairStatusFilterC partnerFilter(1, 0);
        const ODM_TEST_ORACLE(ControlPointPair, ControlPointPair, ControlPointPair)::RowT partner{"status 1", &partnerFilter,
                                                                                             pairStatus(1, 0)};
        oracle.checkAll({{"status 0", &s00, pairStatus(0, 0)},
                         {"status 3: either bit", &s30, pairStatus(3, 0)},
                         {"status 2", &s20, pairStatus(2, 0)},
                         {"status not 1", &s01, pairStatus(0, 1)},
                         {"parent", &parent, [&](const RefT& r) { return r->getTransformation().getObjectKey() == trfKeys[0]; }},
                         {"parent of another database", &foreign, [](const RefT&) { return false; }},
                         {"null parent", &null, [](const RefT& r) { return r->getTransformation().is_null(); }}},
                        &partner);
        other.close();
    }
    {
        ODM_TEST_ORACLE(Projection, Projection, Projection) oracle(*database);
        ASSERT_EQ(oracle.all().size(), 4u);
        using RefT = DbProjectionRefC;
        const auto prjStatus = [&](uint32_t first, uint32_t second) {
            return [=](const RefT& r) { return status(r->getStatus(), first, second, false); };
        };
        DbPrjStatusFilterC s00(0, 0), s30(3, 0), s10(1, 0), s02(0, 2);
        // The partner works with the second mask only and takes the projections with status 0 and
        // 2, so the first mask of each row remains the row's own.
        const DbPrjStatusFilterC partnerFilter(0, 1);
        const ODM_TEST_ORACLE(Projection, Projection, Projection)::RowT partner{"not 1", &partnerFilter, prjStatus(0, 1)};
        oracle.checkAll({{"status 0", &s00, prjStatus(0, 0)},
                         {"status 3: both bits", &s30, prjStatus(3, 0)},
                         {"status 1", &s10, prjStatus(1, 0)},
                         {"status not 2", &s02, prjStatus(0, 2)}},
                        &partner);
        // The literal count does not depend on the predicate. Under the any-bit rule of the pairs,
        // mask 3 would find the three projections with status 1, 2 and 3; here only the last may
        // come.
        EXPECT_EQ(oracle.selected(&s30).size(), 1u);
    }
}

// Code descriptors by intended use and group (the storage's), attribute descriptors, code
// instances and attribute instances by parent (tested on each object read).
TEST_F(JobOracleTest, CodeKinds) {
    // The writing lambda fills these keys and the blocks below build their references and
    // expectations from them.
    uint32_t groupKeys[2] = {}, descrKeys[2] = {}, pointKey = 0, freeKey = 0, featureKey = 0, instanceKey = 0,
             freeInstanceKey = 0;
    writeJob([&](d_TransactionC& t) {
        DbCodeGroupC* groups[2];
        for (int g = 0; g < 2; ++g) {
            groups[g] = DbCodeGroupC::create(*database);
            groups[g]->setName(g == 0 ? u"G1" : u"G2");
        }
        DbAbstractPointC* point = DbAbstractPointC::create(*database);
        point->setPointId(u"A1");
        DbTechnicalPointC* ends[2];
        // The loop variable is a reference to the array slot, so the assignment fills the array.
        // Both technical points hang on the same abstract point and later serve as the ends of the
        // line feature.
        for (DbTechnicalPointC*& end : ends) {
            end = DbTechnicalPointC::create(*database);
            end->setAbstractPoint(DbAbstractPointRefC(point));
        }
        t.checkpoint();
        // A free code of the point's key (keys are counted per class).
        DbFreeCodeC* free = nullptr;
        // Codes are created until one has the point's key, with a checkpoint after each so that
        // its key can be compared. Eight attempts bound the loop; if none matches, the assertion
        // after writeJob stops the test. Codes from earlier rounds stay in the job, which does no
        // harm, as nothing here counts free codes.
        for (int n = 0; n < 8 && (!free || free->getObjectKey() != point->getObjectKey()); ++n) {
            free = DbFreeCodeC::create(*database);
            t.checkpoint();
        }
        DbCodeDescriptorC* descr[7];
        // The counter is also the intended use, so the seven descriptors cover kinds 0 to 6 once
        // each. Even ones go to G1, four in all, and odd ones to G2.
        for (uint32_t k = 0; k < 7; ++k) {
            descr[k] = DbCodeDescriptorC::create(*database);
            const std::u16string id = u"C" + std::u16string(1, static_cast<char16_t>(u'0' + k));
            descr[k]->setCodeId(id.c_str());
            descr[k]->setIntendedUseKind(k);
            descr[k]->setCodeGroup(DbCodeGroupRefC(groups[k % 2]));
        }
        t.checkpoint();
        DbCodeAttributeDescriptorC* attrs[2][2] = {};
        for (int d = 0; d < 2; ++d) {
            descrKeys[d] = descr[d]->getObjectKey();
            // The inner bound gives descriptor 0 one attribute (HEIGHT) and descriptor 1 two
            // (HEIGHT and KIND), three in total. attrs[0][1] stays null and must not be used.
            for (int a = 0; a <= d; ++a) {
                DbCodeAttributeDescriptorC* attr = DbCodeAttributeDescriptorC::create(*database);
                attr->setCodeDescriptor(DbCodeDescriptorRefC(descr[d]));
                attr->setAttrDescrName(a == 0 ? u"HEIGHT" : u"KIND");
                attrs[d][a] = attr;
            }
        }
        t.checkpoint();
        DbFeatureC* feature = lineFeature(*database, u"L1", *ends[0], *ends[1]);
        t.checkpoint();
        featureKey = feature->getObjectKey();
        // Instances on the point, the free code and the feature.
        DbCodeInstanceC* instances[4];
        for (int i = 0; i < 4; ++i) {
            instances[i] = DbCodeInstanceC::create(*database);
            // Instances 0 and 2 get descriptor 1, instances 1 and 3 get descriptor 0. The
            // attribute values below rely on this, because each value's attribute has to belong to
            // the descriptor of its instance.
            instances[i]->setCodeDescriptor(DbCodeDescriptorRefC(descr[(i + 1) % 2]));
        }
        // The point carries two instances, the free code and the feature one each, so a mix-up of
        // the parent kinds changes the counts.
        instances[0]->setParent(DbAbstractPointRefC(point));
        instances[1]->setParent(DbFreeCodeRefC(free));
        instances[2]->setParent(DbFeatureRefC(feature));
        instances[3]->setParent(DbAbstractPointRefC(point));
        t.checkpoint();
        // Attribute values: two of the first instance (descriptor 1), one of the second.
        for (int v = 0; v < 3; ++v) {
            DbCodeAttributeInstanceC* value = DbCodeAttributeInstanceC::create(*database);
            // Values 0 and 1 go to instance 0 with the two attributes of descriptor 1; value 2
            // goes to instance 1 with the only attribute of descriptor 0.
            value->setCodeInstance(DbCodeInstanceRefC(instances[v < 2 ? 0 : 1]));
            value->setCodeAttributeDescriptor(DbCodeAttributeDescriptorRefC(v < 2 ? attrs[1][v] : attrs[0][0]));
        }
        for (int g = 0; g < 2; ++g) groupKeys[g] = groups[g]->getObjectKey();
        pointKey = point->getObjectKey();
        freeKey = free->getObjectKey();
        instanceKey = instances[0]->getObjectKey();
        freeInstanceKey = instances[1]->getObjectKey();
    });
    // With equal keys, a parent filter that ignored the kind would return the point's two
    // instances along with the free code's one. Without this equality the free-code row would
    // prove nothing about the kind.
    ASSERT_EQ(pointKey, freeKey);

    {
        ODM_TEST_ORACLE(CodeDescriptor, CodeDescriptor, CodeDescriptor) oracle(*database);
        ASSERT_EQ(oracle.all().size(), 7u);
        using RefT = DbCodeDescriptorRefC;
        // Bit n stands for use kind n: mask 5 takes C0 and C2, and 0x7F takes all seven. A zero
        // mask is no restriction, so its rows use the predicate that passes everything.
        const auto use = [](uint32_t mask) {
            return [mask](const RefT& r) { return (mask & (1u << r->getIntendedUseKind())) != 0; };
        };
        const auto any = [](const RefT&) { return true; };
        DbCodeDescrIntendedUseFilterC u0(0, false), u0x(0, true), u5(5, false), u5x(5, true), u7f(0x7F, false),
            u7fx(0x7F, true);
        DbCodeDescriptorExtentC extent(*database, true);
        const DbCodeGroupRefC g1 = DbCodeGroupExtentC(*database, true).at(groupKeys[0]);
        DbCodeDescrGroupFilterC noGroup, group;
        group.addCodeGroup(g1);
        // The excluding flag is set on a copy because the original runs in the same table and must
        // go on selecting G1. The two rows split the descriptors into four and three.
        DbCodeDescrGroupFilterC notGroup(group);
        notGroup.setExcluding(true);
        const auto inGroup = [&](const RefT& r) { return r->getCodeGroup().getObjectKey() == groupKeys[0]; };
        const DbCodeDescrIntendedUseFilterC partnerFilter(0x0F, false);
        const ODM_TEST_ORACLE(CodeDescriptor, CodeDescriptor, CodeDescriptor)::RowT partner{"kinds 0-3", &partnerFilter,
                                                                                           use(0x0F)};
        oracle.checkAll({{"use 0", &u0, any},
                         {"use 0 excluding", &u0x, any},
                         {"use 5", &u5, use(5)},
                         {"use 5 excluding", &u5x, [&](const RefT& r) { return !use(5)(r); }},
                         {"use 0x7F", &u7f, any},
                         {"use 0x7F excluding", &u7fx, [](const RefT&) { return false; }},
                         {"empty group list", &noGroup, any},
                         {"group G1", &group, inGroup},
                         {"not group G1", &notGroup, [&](const RefT& r) { return !inGroup(r); }}},
                        &partner);
        // Bit 7 has no use kind. 0x81 joins it with the valid bit 0 and the excluding form, and is
        // refused all the same.
        const DbCodeDescrIntendedUseFilterC u80(0x80, false), u81(0x81, true);
        oracle.checkErrors({{"use bit 7", &u80, 20006}, {"use 0x81", &u81, 20006}});
    }
    {
        ODM_TEST_ORACLE(CodeAttributeDescriptor, CodeAttributeDescriptor, CodeAttributeDescriptor) oracle(*database);
        ASSERT_EQ(oracle.all().size(), 3u);
        const DbCodeDescriptorRefC second = DbCodeDescriptorExtentC(*database, true).at(descrKeys[1]);
        // The second descriptor has two attributes. The doubled parentheses again keep the line
        // from declaring a function, and no attribute lacks a descriptor, so the null filter
        // should come back empty.
        DbCodeAttributeDescriptorParentFilterC parent(second), null((DbCodeDescriptorRefC()));
        oracle.checkAll({{"descriptor", &parent,
                          [&](const DbCodeAttributeDescriptorRefC& r) { return r->getCodeDescriptor().getObjectKey() == descrKeys[1]; }},
                         {"null descriptor", &null,
                          [](const DbCodeAttributeDescriptorRefC& r) { return r->getCodeDescriptor().is_null(); }}});
    }
    {
        ODM_TEST_ORACLE(CodeInstance, CodeInstance, CodeInstance) oracle(*database);
        ASSERT_EQ(oracle.all().size(), 4u);
        using RefT = DbCodeInstanceRefC;
        // The parent matches only if both kind and key agree; the key alone is ambiguous, as the
        // point and the free code share theirs.
        const auto of = [](uint32_t kind, uint32_t key) {
            return [=](const RefT& r) { return r->getParentKind() == kind && r->getParent().getObjectKey() == key; };
        };
        const DbFreeCodeRefC free = DbFreeCodeExtentC(*database, true).at(freeKey);
        DbHandleHoldC handle(database->GetImpl()->getDbHandle(), true);
        const DbFeatureRefC feature(new d_RefC<FeatureC>(d_Ref_AnyC(ObjectIdC(handle.get(), 19, featureKey))));
        const DbAbstractPointRefC point(new d_RefC<AbstractPointC>(d_Ref_AnyC(ObjectIdC(handle.get(), 1, pointKey))));
        // All five start with a null reference and kind 0. The setters below are expected to
        // supply the kind as well as the reference, 2 for the free code, 1 for the abstract point
        // and 3 for the feature. The last filter is left as built and stands for instances without
        // a parent.
        DbCodeInstParentFilterC byFree(DbRefAnyC(), 0), byPoint(DbRefAnyC(), 0), featureAsPoint(DbRefAnyC(), 0),
            byFeature(DbRefAnyC(), 0), none(DbRefAnyC(), 0);
        byFree.setFreeCode(free);
        byPoint.setAbstractPoint(point);
        byFeature.setFeature(feature);
        // Unchecked: kind 1 and the feature's key select the point's instances.
        featureAsPoint.setParent(DbRefAnyC(new d_Ref_AnyC(feature.requireImpl())), 1);
        oracle.checkAll({{"free code (not the point of its key)", &byFree, of(2, freeKey)},
                         {"abstract point", &byPoint, of(1, pointKey)},
                         {"feature", &byFeature, of(3, featureKey)},
                         {"feature reference with kind 1", &featureAsPoint, of(1, featureKey)},
                         {"no parent", &none, [](const RefT& r) { return r->getParentKind() == 0 && r->getParent().is_null(); }}});
        EXPECT_EQ(oracle.selected(&byFree).size(), 1u);
        // Whether the feature happens to have the point's key depends on how the store numbers its
        // objects. If so, the two instances of the point come back; otherwise the table row above
        // expects an empty result.
        if (featureKey == pointKey) {
            EXPECT_EQ(oracle.selected(&featureAsPoint).size(), 2u);
        }
    }
    {
        ODM_TEST_ORACLE(CodeAttributeInstance, CodeAttributeInstance, CodeAttributeInstance) oracle(*database);
        ASSERT_EQ(oracle.all().size(), 3u);
        // The converter's code-attribute formatter: the free code's instance found through the
        // extent (a pattern naming the parent, find mode 1 in the parent order), its values
        // through one parent filter passed alone, with a sort criterion.
        DbCodeInstanceExtentC instances(*database, true);
        DbCodeInstanceIteratorC it;
        instances.select(nullptr, it);
        const DbCodeInstanceSortCriterionC byParent(0u, 2);
        // The pattern has nothing set but its parent, the property by which the search compares.
        DbCodeInstanceC pattern;
        pattern.setParent(DbFreeCodeExtentC(*database, true).at(freeKey));
        ASSERT_TRUE(instances.find(it, pattern, &byParent, 1));
        const DbCodeInstanceRefC found = it.get_element();
        // This is an assertion, not an expectation, because the filter below takes its parent from
        // the instance found; a wrong one would make the remaining checks meaningless.
        ASSERT_EQ(found.getObjectKey(), freeInstanceKey);
        const DbCodeAttributeInstanceParentFilterC freeValues(found);
        const DbCodeAttributeInstanceSortCriterionC sort(0u, 1);
        DbCodeAttributeInstanceIteratorC vit;
        oracle.extent().select(&freeValues, &sort, vit);
        std::vector<uint32_t> got;
        for (DbCodeAttributeInstanceRefC r; vit.next(r);) {
            EXPECT_EQ(r->getCodeInstance().getObjectKey(), freeInstanceKey);
            got.push_back(r.getObjectKey());
        }
        EXPECT_EQ(got.size(), 1u);
        // The first instance has two values and the free code's has one, so the differing counts
        // show that the filter tells the parents apart.
        const DbCodeAttributeInstanceParentFilterC values(DbCodeInstanceExtentC(*database, true).at(instanceKey));
        const auto byInstance = [&](const DbCodeAttributeInstanceRefC& r) { return r->getCodeInstance().getObjectKey() == instanceKey; };
        EXPECT_EQ(oracle.selected(&values).size(), 2u);
        oracle.checkAll({{"one instance's values", &values, byInstance}});
    }
}

}  // namespace
}  // namespace ODM::TEST
