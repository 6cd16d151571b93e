/*
 * Checks ParaSync couplings of ofParameter objects: each test couples parameters with
 * ParaSync::create, sets one of them and checks the values and notifications the others get.
 * Recorder attaches a listener to each watched parameter and logs every value it carries, under
 * the parameter's name, so a test can count notifications per member. The tests also fix three
 * rules: each create call adds one registry entry, even for an empty list; creation copies no
 * value; and a coupling keeps its parameters' values alive after the listed objects are gone.
 */
#include "ParaSync.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Counts every notification each parameter sends, with the value it carried.
struct Recorder {
    // Values in the order they arrived, one vector per parameter name.
    std::map<std::string, std::vector<int>> seen;
    // Each ofEventListener unsubscribes when it is destroyed, so a Recorder only sees sets made
    // while it is alive.
    std::vector<ofEventListener> tokens;
    void watch(ofParameter<int>& p) {
        std::string name = p.getName();
        // The name is captured by value so the lambda never touches p again; 300 fixes where this
        // listener runs among the parameter's listeners.
        tokens.push_back(p.newListener([this, name](int& v) { seen[name].push_back(v); }, 300));
    }
};

TEST(ParaSync, ThreeWayCouplingNotifiesOnceAndTwiceTwice) {
    ofParameter<int> a("a", 1), b("b", 2), c("c", 3);
    ParaSync::create<int>({&a, &b, &c});
    Recorder r;
    r.watch(a);
    r.watch(b);
    r.watch(c);
    a.set(9);
    EXPECT_EQ(b.get(), 9);
    EXPECT_EQ(c.get(), 9);
    // Only the parameter that was set is notified once; every other member sees the value twice,
    // so listeners on coupled parameters must accept repeats.
    EXPECT_EQ(r.seen["a"], (std::vector<int>{9}));
    EXPECT_EQ(r.seen["b"], (std::vector<int>{9, 9}));
    EXPECT_EQ(r.seen["c"], (std::vector<int>{9, 9}));
}

TEST(ParaSync, HasNoDirectionAndCopiesNoValueAtCreation) {
    ofParameter<bool> op("op", false), uniform("uniform", true);
    ParaSync::create<bool>({&op, &uniform});
    EXPECT_FALSE(op.get());
    EXPECT_TRUE(uniform.get());
    uniform.set(false);
    EXPECT_FALSE(op.get());
    op.set(true);
    EXPECT_TRUE(uniform.get());
}

TEST(ParaSync, SameValueNotifiesAgain) {
    ofParameter<int> a("a", 0), b("b", 0);
    ParaSync::create<int>({&a, &b});
    Recorder r;
    r.watch(b);
    // An unchanged value still propagates: two sets of 0 on a give b two notifications.
    a.set(0);
    a.set(0);
    EXPECT_EQ(r.seen["b"].size(), 2u);
}

TEST(ParaSync, DuplicatedEntryRegistersOnce) {
    ofParameter<int> a("a", 0), b("b", 0);
    size_t before = a.getNumListeners();
    // Listing a twice adds one listener to a, counted against getNumListeners before the call.
    ParaSync::create<int>({&a, &a, &b});
    EXPECT_EQ(a.getNumListeners(), before + 1);
    b.set(4);
    EXPECT_EQ(a.get(), 4);
}

TEST(ParaSync, CouplingKeepsValuesAliveAfterTheListedObjectsGo) {
    size_t before = ParaSync::registry().size();
    std::shared_ptr<ofAbstractParameter> survivor;
    {
        ofParameter<int> a("a", 0), b("b", 0);
        survivor = b.newReference();
        ParaSync::create<int>({&a, &b});
        a.set(0);
    }
    EXPECT_EQ(ParaSync::registry().size(), before + 1);
    survivor->cast<int>().set(5); // the coupling's references to a and b are still live
    // The cast holds because the last registry entry is the ParaSyncT<int> created in the block
    // above.
    auto& coupling = static_cast<ParaSyncT<int>&>(*ParaSync::registry().back());
    EXPECT_EQ(coupling.parameters[0]->get(), 5);
}

TEST(ParaSync, EmptyListDoesNothing) {
    size_t before = ParaSync::registry().size();
    ParaSync::create<int>({});
    EXPECT_EQ(ParaSync::registry().size(), before + 1);
}

} // namespace
