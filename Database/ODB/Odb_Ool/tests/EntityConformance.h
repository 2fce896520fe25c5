// The conformance suite every entity class passes, driven by the rows of its attribute
// table. A class joins with one EntitySampleT specialisation (how to build it with the
// storage constructor) and one line in the type list of test_entities.cpp.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "ODM_Database.h"
#include "ODM_Position.h"
#include "SDI_DisplayAttributes.h"
#include "ODM_Entity.h"
#include "ODM_Transaction.h"
#include "ODM_WrapperFactory.h"
#include "testsupport/ODM_TestErrors.h"
#include "testsupport/ODM_TestStorage.h"

namespace ODM::TEST {

// Per class: X* stored(const ObjectIdC& id) builds a clean object with the storage constructor.
template <class X>
struct EntitySampleT;

// The extra text of the error a call raises (the text between the table text and the
// source line), "no error" when it raises none; codeAndExtraOf puts the code in front.
inline std::string extraOf(const std::function<void()>& f, bool withCode = false) {
    try {
        f();
    } catch (const DbErrorC& e) {
        const std::string table = getErrorText(e.getCode());
        std::string t = e.getText().substr(table.size());
        return (withCode ? std::to_string(e.getCode()) : std::string()) + t.substr(0, t.find("\nSource: "));
    }
    return "no error";
}
inline std::string codeAndExtraOf(const std::function<void()>& f) { return extraOf(f, true); }

// The id of a key of a class in a test database, and a typed reference to it.
inline ObjectIdC idIn(TestDbC* db, uint32_t classId, uint32_t key) {
    DbHandleC* h = db->database->getDbHandle();
    ObjectIdC id(h, classId, key);
    h->release();
    return id;
}
template <class T>
d_RefC<T> refIn(TestDbC* db, uint32_t key) {
    return d_RefC<T>(d_Ref_AnyC(idIn(db, EntityTraitsC<T>::classId, key)));
}

// A text of n units, each the same character.
inline std::u16string wideText(uint32_t n, char16_t c = u'w') { return std::u16string(n, c); }
inline std::string narrowText(uint32_t n, char c = 'n') { return std::string(n, c); }

// A value of a class-type attribute for a seed (specialised per value class). The value
// classes that several entity families share are specialised here, once for every test.
template <class T>
struct SampleValueT;
template <>
struct SampleValueT<CoordinatePointC> {
    static CoordinatePointC make(uint32_t seed) { return CoordinatePointC(seed + 0.25, seed + 0.5, seed + 0.75); }
};
template <>
struct SampleValueT<DisplayAttributesC> {
    static DisplayAttributesC make(uint32_t seed) {
        DisplayAttributesC d;
        d.setLineColor(0xFF0000u + seed);
        d.setLineStyle(static_cast<uint16_t>(seed % 5));
        d.setFillColor(seed);
        return d;
    }
};

// Sets every attribute to a value derived from seed (distinct seeds give distinct values for
// every attribute that can hold them).
template <class X>
struct SetAllT {
    X& x;
    uint32_t seed;
    void operator()(const AttrInfoT& info, void (X::*set)(const char16_t*),
                    const char16_t* (X::*)() const) {
        const uint32_t n = info.limit < seed + 1 ? info.limit : seed + 1;
        (x.*set)(wideText(n, static_cast<char16_t>(u'a' + seed % 26)).c_str());
    }
    void operator()(const AttrInfoT& info, void (X::*set)(const char*), const char* (X::*)() const) {
        const uint32_t n = info.limit < seed + 1 ? info.limit : seed + 1;
        (x.*set)(narrowText(n, static_cast<char>('a' + seed % 26)).c_str());
    }
    template <class T, class G>
    void operator()(const AttrInfoT&, void (X::*set)(T), G) {
        using V = std::decay_t<T>;
        if constexpr (std::is_same_v<V, bool>) (x.*set)(seed % 2 == 1);
        else if constexpr (std::is_arithmetic_v<V>) (x.*set)(static_cast<V>(seed + 0.5));
        else if constexpr (std::is_base_of_v<d_Ref_AnyC, V>) {}  // references: per class
        else (x.*set)(SampleValueT<V>::make(seed));
    }
    template <class T, class G>
    void operator()(const AttrInfoT&, void (X::*set)(T, T), G) {
        (x.*set)(static_cast<T>(seed * 0x01010101u), static_cast<T>(~(seed * 0x01010101u)));
    }
};

template <class X>
void setAll(X& x, uint32_t seed) {
    X::visitAccessors(SetAllT<X>{x, seed});
}

// The names of the attributes whose getters differ ("" when none does).
template <class X>
struct DiffT {
    const X& a;
    const X& b;
    std::string diff;
    void operator()(const AttrInfoT& info, void (X::*)(const char16_t*), const char16_t* (X::*get)() const) {
        if (std::u16string((a.*get)()) != std::u16string((b.*get)())) diff += std::string(info.member) + " ";
    }
    void operator()(const AttrInfoT& info, void (X::*)(const char*), const char* (X::*get)() const) {
        if (std::string((a.*get)()) != std::string((b.*get)())) diff += std::string(info.member) + " ";
    }
    template <class S, class T>
    void operator()(const AttrInfoT& info, S, T (X::*get)() const) {
        // Unqualified: the value classes' own overloads are found where they are declared.
        if (!attributeEqual((a.*get)(), (b.*get)())) diff += std::string(info.member) + " ";
    }
};

template <class X>
std::string differences(const X& a, const X& b) {
    DiffT<X> d{a, b, {}};
    X::visitAccessors(d);
    return d.diff;
}

// Calls each setter in turn on a fresh object from make() with a value of its own, and hands
// the object, a copy from before, the row and the error code to check.
template <class X, class Make, class Check>
struct EachSetterT {
    Make make;
    Check check;
    template <class S, class G>
    void operator()(const AttrInfoT& info, S set, G get) {
        if (info.kind == AttrKindT::REF) return;
        X* x = make();
        X before(*x);
        SetAllT<X> one{*x, 7};
        const int32_t code = codeOf([&] { one(info, set, get); });
        check(*x, before, info, code);
        delete x;
    }
};

// Each text row at its limit (stored), one unit over (refused with the exact message, or
// shortened) and null (empty).
template <class X>
struct TextRowsT {
    void operator()(const AttrInfoT& info, void (X::*set)(const char16_t*),
                    const char16_t* (X::*get)() const) {
        X x;
        const std::u16string exact = wideText(info.limit);
        (x.*set)(exact.c_str());
        EXPECT_EQ(std::u16string((x.*get)()), exact) << info.member;
        const std::u16string over = wideText(info.limit + 1, u'o');
        if (info.kind == AttrKindT::WSHORT) {
            (x.*set)(over.c_str());
            EXPECT_EQ(std::u16string((x.*get)()), over.substr(0, info.limit - 3) + u"...");
            return;
        }
        expectRefused(info, [&] { (x.*set)(over.c_str()); });
        EXPECT_EQ(std::u16string((x.*get)()), exact) << info.member;
        if (info.kind == AttrKindT::WTEXTNE) {
            EXPECT_EQ(codeOf([&] { (x.*set)(nullptr); }), 20028) << info.member;
            EXPECT_EQ(codeOf([&] { (x.*set)(u""); }), 20028) << info.member;
            return;
        }
        (x.*set)(nullptr);
        EXPECT_EQ(std::u16string((x.*get)()), u"") << info.member;
    }
    void operator()(const AttrInfoT& info, void (X::*set)(const char*), const char* (X::*get)() const) {
        X x;
        const std::string exact = narrowText(info.limit);
        (x.*set)(exact.c_str());
        EXPECT_EQ(std::string((x.*get)()), exact) << info.member;
        expectRefused(info, [&] { (x.*set)(narrowText(info.limit + 1).c_str()); });
        EXPECT_EQ(std::string((x.*get)()), exact) << info.member;
    }
    template <class S, class G>
    void operator()(const AttrInfoT&, S, G) {}

    static void expectRefused(const AttrInfoT& info, const std::function<void()>& f) {
        try {
            f();
            ADD_FAILURE() << info.member << " accepted a text over its limit";
        } catch (const DbErrorC& e) {
            EXPECT_EQ(e.getCode(), 20027);
            const std::string text = e.getText();
            const std::string table = getErrorText(20027);
            EXPECT_EQ(text.rfind(table, 0), 0u) << text;
            const std::string first = std::string(X::className()) + "::set" + info.accessor + "()\n";
            const std::string extra = limitText(first, info.style, info.messageName, info.constant);
            const std::string expected = table + (extra.empty() ? "" : "\n" + extra) + "\nSource: ";
            EXPECT_EQ(text.rfind(expected, 0), 0u) << text;
        }
    }
};

template <class X>
class EntityConformanceTest : public ::testing::Test {
protected:
    void SetUp() override { db = new TestDbC("C1"); }
    void TearDown() override {
        delete db;
        TestBackendC::instance().reset();
        clearWrapperFactories();
    }
    d_DatabaseC* database() { return db->database; }
    ObjectIdC idOf(uint32_t key) {
        DbHandleC* h = database()->getDbHandle();
        ObjectIdC id(h, X::CLASS_ID, key);
        h->release();
        return id;
    }
    // Stores a record of an object with the attributes of the seed; answers its key.
    uint32_t seedRecord(uint32_t seed) {
        X proto;
        setAll(proto, seed);
        return TestBackendC::instance().seed("mem", "C1", proto);
    }
    X* load(uint32_t key) { return dynamic_cast<X*>(d_Ref_AnyC(idOf(key)).ptr()); }
    UnitOfWorkC* unit(d_TransactionC& t) {
        DbHandleC* h = database()->getDbHandle();
        UnitOfWorkC* u = t.peekUnitOfWork(h);
        h->release();
        return u;
    }

    TestStorageEnvC env;
    TestDbC* db = nullptr;
};

TYPED_TEST_SUITE_P(EntityConformanceTest);

TYPED_TEST_P(EntityConformanceTest, NewObjectCloneAndStorageConstructor) {
    using X = TypeParam;
    X fresh;
    EXPECT_EQ(fresh.getClassId(), X::CLASS_ID);
    EXPECT_EQ(fresh.getState(), 0u);
    EXPECT_EQ(fresh.peekOid().getKey(), 0u);

    X* stored = EntitySampleT<X>::stored(this->idOf(9));
    EXPECT_EQ(stored->getState(), 1u);
    EXPECT_EQ(stored->peekOid(), this->idOf(9));
    setAll(fresh, 3);
    d_ObjectC* c = fresh.clone();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(typeid(*c), typeid(X));
    EXPECT_EQ(c->getClassId(), X::CLASS_ID);
    EXPECT_EQ(c->peekOid().getKey(), 0u);
    EXPECT_EQ(c->getState(), 0u);
    EXPECT_EQ(differences(fresh, static_cast<X&>(*c)), "");
    // Assignment copies the attributes, never the id or the state (onto a stored object without
    // a database: an assignment that goes through a marking setter may mark it).
    std::unique_ptr<X> target(EntitySampleT<X>::stored(ObjectIdC(nullptr, X::CLASS_ID, 9)));
    *target = static_cast<X&>(*c);
    EXPECT_EQ(differences(fresh, *target), "");
    EXPECT_EQ(target->getState(), 1u);
    EXPECT_EQ(target->peekOid(), ObjectIdC(nullptr, X::CLASS_ID, 9));
    delete c;

    // A storage constructor registers nothing, even inside a transaction.
    d_TransactionC t;
    t.begin();
    X* inside = EntitySampleT<X>::stored(this->idOf(10));
    EXPECT_EQ(this->unit(t), nullptr);
    delete inside;
    t.abort();
    delete stored;
}

TYPED_TEST_P(EntityConformanceTest, SettersOfCleanObjectsOutsideAndInsideTransactions) {
    using X = TypeParam;
    // Outside a transaction a clean object refuses every marking setter and keeps its value.
    auto make = [this] { return EntitySampleT<X>::stored(this->idOf(4)); };
    auto outside = [](X& x, const X& before, const AttrInfoT& info, int32_t code) {
        if (info.kind == AttrKindT::VALNM) {
            EXPECT_EQ(code, 0) << info.member;
            return;
        }
        EXPECT_EQ(code, 20047) << info.member;
        EXPECT_EQ(differences(x, before), "") << info.member;
        EXPECT_EQ(x.getState(), 1u);
    };
    X::visitAccessors(EachSetterT<X, decltype(make), decltype(outside)>{make, outside});

    // Inside, the first change registers the object once; further changes add nothing.
    const uint32_t key = this->seedRecord(1);
    d_TransactionC t;
    t.begin();
    X* x = this->load(key);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->getState(), 1u);
    X old(*x);
    setAll(*x, 2);
    setAll(*x, 5);
    UnitOfWorkC* u = this->unit(t);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(std::count(u->m_vecChanged.begin(), u->m_vecChanged.end(), x), 1);
    EXPECT_EQ(x->getState(), 2u);
    // The before-image is a deep copy with the old values.
    auto* image = dynamic_cast<X*>(u->findBeforeImage(x->getOid()));
    ASSERT_NE(image, nullptr);
    EXPECT_NE(image, x);
    EXPECT_EQ(differences(*image, old), "");
    t.abort();
}

TYPED_TEST_P(EntityConformanceTest, TextLimitsAndMessages) {
    using X = TypeParam;
    X::visitAccessors(TextRowsT<X>{});
}

TYPED_TEST_P(EntityConformanceTest, CommitReloadAbortAndFailedWrite) {
    using X = TypeParam;
    d_TransactionC t;
    t.begin();
    X* x = new (this->database()) X();
    setAll(*x, 6);
    X expected(*x);
    t.commit();
    auto& backend = TestBackendC::instance();
    ASSERT_EQ(backend.recordCount("mem", "C1", X::CLASS_ID), 1u);
    const uint32_t key = backend.findDatabase("mem", "C1")->records[X::CLASS_ID].begin()->first;

    t.begin();
    X* loaded = this->load(key);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(differences(*loaded, expected), "");
    setAll(*loaded, 8);
    t.abort();

    t.begin();
    loaded = this->load(key);
    EXPECT_EQ(differences(*loaded, expected), "");
    setAll(*loaded, 9);
    backend.injectFault("commitUnitOfWork", "", 30001);
    EXPECT_EQ(codeOf([&] { t.commit(); }), 30001);

    t.begin();
    loaded = this->load(key);
    EXPECT_EQ(differences(*loaded, expected), "");
    t.abort();
}

TYPED_TEST_P(EntityConformanceTest, WrapperIsMadeOnce) {
    using X = TypeParam;
    static int s_iMade = 0;
    s_iMade = 0;
    registerWrapperFactory(WrapperKindT::ENTITY, X::CLASS_ID, [](API::ImplObjectC* impl) -> API::BaseC* {
        ++s_iMade;
        return new API::BaseC(impl);
    });
    auto* x = new X();
    API::BaseC* w = x->GetApiObject();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(x->GetApiObject(), w);
    EXPECT_EQ(s_iMade, 1);
    delete x;  // takes its wrapper along (ASan sees a leak otherwise)
}

REGISTER_TYPED_TEST_SUITE_P(EntityConformanceTest, NewObjectCloneAndStorageConstructor,
                            SettersOfCleanObjectsOutsideAndInsideTransactions,
                            TextLimitsAndMessages, CommitReloadAbortAndFailedWrite,
                            WrapperIsMadeOnce);

}  // namespace ODM::TEST
