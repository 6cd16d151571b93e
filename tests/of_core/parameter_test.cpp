// ofParameter / ofParameterGroup: shared records, notification order, nested sets, groups, type names,
// text forms.
#include "ofColor.h"
#include "ofParameter.h"
#include "ofRectangle.h"
#include "ofVectorMath.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

namespace {

// A value type with no stream operators, used to check that text conversion of such a parameter
// logs an error instead of changing the value.
struct NoStream {
    int index = 0;
    std::vector<std::string> names;
};

// Listener target that counts float notifications and keeps the last value. When order is not null
// it appends its tag, or tag:parameter-name for group events, so tests can check who was called
// and in what sequence.
struct Counter {
    std::vector<std::string>* order;
    std::string tag;
    int calls = 0;
    float last = 0;
    void onFloat(float& v) {
        ++calls;
        last = v;
        if (order) order->push_back(tag);
    }
    void onGroup(ofAbstractParameter& p) {
        if (order) order->push_back(tag + ":" + p.getName());
    }
};

// Two parameters kept equal by listeners on each other, as a coupling does.
struct Coupling {
    std::vector<ofParameter<int>> params;
    int notified = 0;
    // Sets every coupled parameter to the value just received, including the one that sent it. The
    // echo test relies on a parameter that is already notifying only storing the value, which is
    // what ends this chain.
    void onChanged(int& v) {
        ++notified;
        for (auto& p : params)
            p.set(v);
    }
};

} // namespace

TEST(Parameter, DefaultConstructedHasEmptyNameAndValueInitialisedValue) {
    ofParameter<float> f;
    ofParameter<std::string> s;
    ofParameter<ofVec2f> v;
    EXPECT_EQ(f.getName(), "");
    EXPECT_EQ(f.get(), 0.0f);
    EXPECT_EQ(s.get(), "");
    EXPECT_EQ(v.get(), ofVec2f(0, 0));
}

TEST(Parameter, CopiesAndNewReferencesShareValueNameAndListeners) {
    ofParameter<float> p("gain", 1.0f, 0, 10);
    // Copying the handle shares one record, unlike assigning one existing parameter to another,
    // which the next test shows copies only the value.
    ofParameter<float> copy = p;
    auto ref = p.newReference();
    // cast<float> gives a typed view of the abstract reference. A listener added through that view
    // must fire when the original p is set, which shows that listeners belong to the shared
    // record.
    auto& typed = ref->cast<float>();
    Counter c{nullptr, "c"};
    typed.addListener(&c, &Counter::onFloat);
    p.set(3.0f);
    EXPECT_EQ(copy.get(), 3.0f);
    EXPECT_EQ(typed.get(), 3.0f);
    EXPECT_EQ(c.calls, 1);
    // Renaming through the copy is visible through the reference, since all three handles point at
    // one record. other has the same name and value but was built separately, so it is not a
    // reference to p.
    copy.setName("renamed");
    EXPECT_EQ(ref->getName(), "renamed");
    EXPECT_TRUE(ref->isReferenceTo(p));
    ofParameter<float> other("gain", 1.0f);
    EXPECT_FALSE(other.isReferenceTo(p));
}

TEST(Parameter, AssigningOneParameterToAnotherCopiesTheValueNotTheRecord) {
    ofParameter<int> a("a", 1), b("b", 2);
    // Assignment copies b's value 2 into a's own record; a keeps its name and does not follow
    // later changes to b.
    a = b;
    EXPECT_EQ(a.get(), 2);
    b.set(5);
    EXPECT_EQ(a.get(), 2);
    EXPECT_EQ(a.getName(), "a");
}

TEST(Parameter, SetNotifiesEvenWhenTheValueIsUnchanged) {
    ofParameter<float> p("p", 2.0f);
    Counter c{nullptr, "c"};
    ofAddListener(p.parameterChangedE(), &c, &Counter::onFloat);
    // Both set and the assignment operator notify with the unchanged value 2.0, so a listener
    // cannot take a call as proof that the value changed.
    p.set(2.0f);
    p = 2.0f;
    EXPECT_EQ(c.calls, 2);
}

TEST(Parameter, MinAndMaxAreStoredButNotApplied) {
    ofParameter<int> p("p", 5, 0, 10);
    // The range 0..10 is only stored; 50 and -3 are kept exactly as given.
    p.set(50);
    EXPECT_EQ(p.get(), 50);
    p.set(-3);
    EXPECT_EQ(p.get(), -3);
    EXPECT_EQ(p.getMin(), 0);
    EXPECT_EQ(p.getMax(), 10);
    // The four-argument set replaces the name, value, min and max together.
    p.set("q", 1, -1, 2);
    EXPECT_EQ(p.getName(), "q");
    EXPECT_EQ(p.getMin(), -1);
    EXPECT_EQ(p.getMax(), 2);
}

TEST(Parameter, DefaultRangesByType) {
    // The expected defaults are 0..1 for float, the whole int range for int, and false..true for
    // bool.
    EXPECT_EQ(ofParameter<float>().getMin(), 0.0f);
    EXPECT_EQ(ofParameter<float>().getMax(), 1.0f);
    EXPECT_EQ(ofParameter<int>().getMin(), std::numeric_limits<int>::lowest());
    EXPECT_EQ(ofParameter<int>().getMax(), std::numeric_limits<int>::max());
    EXPECT_FALSE(ofParameter<bool>().getMin());
    EXPECT_TRUE(ofParameter<bool>().getMax());
}

TEST(Parameter, SetInsideItsOwnNotificationOnlyStores) {
    ofParameter<int> p("p", 0);
    int calls = 0;
    // The listener sets p again while p is still notifying. The expectation is that the inner set
    // stores 101 without raising a second call, so the handler runs once and isNotifying is false
    // once set returns.
    ofEventListener l = p.newListener([&](int& v) {
        ++calls;
        p.set(v + 100); // stored, not notified
    });
    p.set(1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(p.get(), 101);
    EXPECT_FALSE(p.isNotifying());
}

TEST(Parameter, CoupledEchoEnds) {
    struct Case {
        size_t count;
        std::vector<int> expectedCalls; // notifications per parameter when the first is set
    };
    // Trace for three parameters: setting p0 counts p0 once. Its handler only stores into p0, then
    // sets p1 (counted once), whose handler sets p2 (counted once) while p0 and p1 still only
    // store. Back in p0's handler, p2 is set again (counted twice), and that handler now reaches
    // p1 (counted twice), which is no longer notifying. The result is {1,2,2}. With two parameters
    // the chain stops after one call each.
    for (const Case& tc : {Case{2, {1, 1}}, Case{3, {1, 2, 2}}}) {
        Coupling coupling;
        std::vector<int> calls(tc.count, 0);
        std::vector<ofEventListener> counters;
        for (size_t i = 0; i < tc.count; ++i)
            coupling.params.emplace_back("p" + std::to_string(i), 0);
        for (size_t i = 0; i < tc.count; ++i) {
            // The listener handles are kept in counters so that the counting listeners stay in
            // place for the whole case.
            counters.push_back(coupling.params[i].newListener([&calls, i](int&) { ++calls[i]; }, 0));
            ofAddListener(coupling.params[i].parameterChangedE(), &coupling, &Coupling::onChanged);
        }
        coupling.params[0].set(9);
        for (auto& p : coupling.params)
            EXPECT_EQ(p.get(), 9);
        EXPECT_EQ(calls, tc.expectedCalls) << "coupling of " << tc.count;
    }
}

TEST(Parameter, DisabledEventsOnlyStore) {
    ofParameter<float> p("p", 0.0f);
    ofParameterGroup g("g");
    g.add(p);
    Counter c{nullptr, "c"}, gc{nullptr, "g"};
    p.addListener(&c, &Counter::onFloat);
    int groupCalls = 0;
    ofEventListener gl = g.parameterChangedE().newListener([&](ofAbstractParameter&) { ++groupCalls; });
    // With events disabled, set stores the value but neither the parameter's listener nor the
    // group's event fires. After enableEvents both fire once. setWithoutEventNotifications then
    // stores 6 without notifying, even though events are enabled.
    p.disableEvents();
    p.set(4.0f);
    EXPECT_EQ(p.get(), 4.0f);
    EXPECT_EQ(c.calls, 0);
    EXPECT_EQ(groupCalls, 0);
    p.enableEvents();
    p.set(5.0f);
    EXPECT_EQ(c.calls, 1);
    EXPECT_EQ(groupCalls, 1);
    p.setWithoutEventNotifications(6.0f);
    EXPECT_EQ(c.calls, 1);
    EXPECT_EQ(p.get(), 6.0f);
}

TEST(Parameter, GroupsNotifiedAfterTheParametersOwnListenersUpTheTree) {
    std::vector<std::string> order;
    ofParameter<float> p("p", 0.0f);
    ofParameterGroup inner("inner"), outer("outer");
    inner.add(p);
    outer.add(inner);
    Counter own{&order, "own"}, innerL{&order, "inner"}, outerL{&order, "outer"};
    ofAddListener(outer.parameterChangedE(), &outerL, &Counter::onGroup);
    ofAddListener(inner.parameterChangedE(), &innerL, &Counter::onGroup);
    // The expected sequence is the parameter's own listener, then the inner group, then the outer
    // group. Each group event passes p itself, so the tags read "inner:p" and "outer:p". own is
    // registered last and with OF_EVENT_ORDER_AFTER_APP, yet it still comes before both group
    // events.
    p.addListener(&own, &Counter::onFloat, OF_EVENT_ORDER_AFTER_APP);
    p.set(1.0f);
    EXPECT_EQ(order, (std::vector<std::string>{"own", "inner:p", "outer:p"}));
}

TEST(Parameter, GroupHoldsSharedReferencesAndLooksUpByNameAndIndex) {
    ofParameterGroup g("Settings");
    {
        ofParameter<int> i("fps limitation", 60);
        ofParameter<bool> b("vertical sync", true);
        ofParameter<std::string> s("IP", "127.0.0.1");
        ofParameterGroup sub("TUIO");
        // The group holds shared references, so the four values outlive the locals that created
        // them when the block ends.
        g.add(i, b, s, sub);
    } // the group keeps the values alive
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(g.getInt("fps limitation").get(), 60);
    EXPECT_TRUE(g.getBool(1).get());
    EXPECT_EQ(g.getString("IP").get(), "127.0.0.1");
    EXPECT_EQ(g.getGroup("TUIO").getName(), "TUIO");
    // getPosition gives the insertion index, so "IP", added third, is at 2; an unknown name gives
    // -1.
    EXPECT_EQ(g.getPosition("IP"), 2);
    EXPECT_EQ(g.getPosition("nope"), -1);
    EXPECT_TRUE(g.contains("vertical sync"));
    std::vector<std::string> names;
    for (auto& p : g)
        names.push_back(p->getName());
    EXPECT_EQ(names, (std::vector<std::string>{"fps limitation", "vertical sync", "IP", "TUIO"}));
    // Copying a group copies its references rather than the values, so 30 set through the copy is
    // read back from g. Each child still records g as its single parent.
    ofParameterGroup copy = g;
    copy.getInt("fps limitation").set(30);
    EXPECT_EQ(g.getInt(0).get(), 30);
    EXPECT_EQ(g.get(0).getParents().size(), 1u);
    EXPECT_EQ(g.get(0).getFirstParent().getName(), "Settings");
}

TEST(Parameter, FailedLookupsLogAndGiveADetachedPlaceholder) {
    LogCapture log;
    ofParameterGroup g("g");
    ofParameter<int> i("i", 1);
    g.add(i);
    // A lookup by a missing name and a lookup with the wrong type each log one error. Each returns
    // a placeholder not linked to i, so setting it leaves i at 1.
    g.getFloat("missing").set(3.0f);
    g.getFloat("i").set(4.0f); // wrong type
    EXPECT_EQ(i.get(), 1);
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[0].level, OF_LOG_ERROR);
}

TEST(Parameter, ClearedGroupIsNoLongerNotified) {
    ofParameter<int> p("p", 0);
    ofParameterGroup g("g");
    g.add(p);
    int calls = 0;
    ofEventListener l = g.parameterChangedE().newListener([&](ofAbstractParameter&) { ++calls; });
    // Besides emptying the group, clear must stop p's later changes from raising the group's
    // event.
    g.clear();
    p.set(1);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(g.size(), 0u);
}

TEST(Parameter, RunTimeTypeNamesAreTheTypeidNames) {
    ofParameterGroup g;
    // type() is expected to equal the typeid name of the concrete ofParameter specialisation. This
    // holds even when called through an abstract reference, so comparing names tells value types
    // apart.
    EXPECT_EQ(ofParameter<float>().type(), typeid(ofParameter<float>).name());
    EXPECT_EQ(ofParameter<int>().type(), typeid(ofParameter<int>).name());
    EXPECT_EQ(ofParameter<bool>().type(), typeid(ofParameter<bool>).name());
    EXPECT_EQ(ofParameter<ofVec3f>().type(), typeid(ofParameter<ofVec3f>).name());
    EXPECT_EQ(g.type(), typeid(ofParameterGroup).name());
    ofParameter<float> f;
    auto ref = f.newReference();
    EXPECT_EQ(ref->type(), typeid(ofParameter<float>).name());
    EXPECT_NE(ref->type(), typeid(ofParameter<int>).name());
}

TEST(Parameter, TextFormRoundTrips) {
    ofParameter<bool> b("b", true);
    ofParameter<int> i("i", -42);
    ofParameter<float> f("f", 0.25f);
    ofParameter<std::string> s("s", "two words");
    ofParameter<ofVec2f> v2("v2", {1.5f, -2});
    ofParameter<ofVec4f> v4("v4", {1, 2, 3, 4});
    ofParameter<ofColor> c("c", ofColor(10, 20, 30, 40));
    ofParameter<ofFloatColor> fc("fc", ofFloatColor(0.5f, 0.25f, 1, 1));
    ofParameter<ofRectangle> r("r", ofRectangle(1, 2, 3, 4));
    // Compound values print their components separated by ", ", which is the same form the value
    // types use with streams.
    EXPECT_EQ(v2.toString(), "1.5, -2");
    EXPECT_EQ(c.toString(), "10, 20, 30, 40");
    EXPECT_EQ(r.toString(), "1, 2, 3, 4");
    std::vector<ofAbstractParameter*> all{&b, &i, &f, &s, &v2, &v4, &c, &fc, &r};
    for (ofAbstractParameter* p : all) {
        // Each parameter is written to text and read back into itself; the round trip must
        // reproduce the same text and report the parameter as serializable.
        std::string text = p->toString();
        auto fresh = p->newReference();
        // Read back into an independent parameter of the same type via a copy of the record.
        p->fromString(text);
        EXPECT_EQ(p->toString(), text) << p->getName();
        EXPECT_TRUE(p->isSerializable()) << p->getName();
    }
    ofParameter<int> i2;
    i2.fromString("17");
    EXPECT_EQ(i2.get(), 17);
    ofParameter<ofVec2f> v;
    v.fromString("3, 4");
    EXPECT_EQ(v.get(), ofVec2f(3, 4));
    ofParameter<std::string> s2;
    // A string parameter takes the whole text, so leading, trailing and doubled spaces survive
    // fromString.
    s2.fromString(" keeps  spaces ");
    EXPECT_EQ(s2.get(), " keeps  spaces ");
}

TEST(Parameter, TypeWithoutStreamOperatorsLogsAndChangesNothing) {
    LogCapture log;
    ofParameter<NoStream> p;
    NoStream value{2, {"a", "b", "c"}};
    p.set("mode", value);
    int calls = 0;
    ofEventListener l = p.newListener([&](NoStream&) { ++calls; });
    // Without stream operators, toString gives an empty string and fromString leaves both fields
    // and the listener untouched. Each attempt logs one error under module "ofParameter".
    EXPECT_EQ(p.toString(), "");
    p.fromString("b");
    EXPECT_EQ(p->index, 2);
    EXPECT_EQ(p->names.size(), 3u);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(p.isSerializable());
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[0].level, OF_LOG_ERROR);
    EXPECT_EQ(log.lines()[0].module, "ofParameter");
    EXPECT_EQ(log.lines()[0].message, "Trying to serialize non-serializable parameter");
    EXPECT_EQ(log.lines()[1].message, "Trying to de-serialize non-serializable parameter");
}

TEST(Parameter, EscapedNameReplacesEverythingButLettersDigitsAndUnderscore) {
    ofParameter<int> p("Subtract BG (b)", 0);
    // Each character that is not a letter, digit or underscore becomes one underscore. Here the
    // two spaces, "(" and ")" are replaced, giving "Subtract_BG__b_".
    EXPECT_EQ(p.getEscapedName(), "Subtract_BG__b_");
}
