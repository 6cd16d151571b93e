// ofEvent: ordering, de-duplication, removal while notifying, stopping, tokens, enable/disable.
#include "ofEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each handler appends one entry of the form tag, optional suffix, colon, value to the shared
// order vector, so every test checks the exact sequence of calls rather than a count.
struct Recorder {
    std::vector<std::string>* order;
    std::string tag;
    void onInt(int& v) { order->push_back(tag + ":" + std::to_string(v)); }
    void onConst(const int& v) { order->push_back(tag + "c:" + std::to_string(v)); }
    // Returns true after recording; the propagation test relies on this return to end the
    // notification before any later listener runs.
    bool onStop(int&) {
        order->push_back(tag + ":stop");
        return true;
    }
    void onVoid() { order->push_back(tag + ":void"); }
};

// A free function cannot carry a Recorder's pointer, so it writes through this global, which
// FreeFunctionsAndLambdaTokens points at its own vector before adding freeListener.
std::vector<std::string>* freeOrder = nullptr;
void freeListener(int& v) {
    freeOrder->push_back("free:" + std::to_string(v));
}

} // namespace

// Expected d, b, a, c: BEFORE_APP first, then APP, then the two AFTER_APP listeners in the order
// they were added.
TEST(Event, PrioritiesAscendEqualPriorityInRegistrationOrder) {
    std::vector<std::string> order;
    Recorder a{&order, "a"}, b{&order, "b"}, c{&order, "c"}, d{&order, "d"};
    ofEvent<int> e;
    ofAddListener(e, &a, &Recorder::onInt, OF_EVENT_ORDER_AFTER_APP);
    ofAddListener(e, &b, &Recorder::onInt, OF_EVENT_ORDER_APP);
    ofAddListener(e, &c, &Recorder::onInt, OF_EVENT_ORDER_AFTER_APP);
    ofAddListener(e, &d, &Recorder::onInt, OF_EVENT_ORDER_BEFORE_APP);
    int v = 7;
    ofNotifyEvent(e, v);
    EXPECT_EQ(order, (std::vector<std::string>{"d:7", "b:7", "a:7", "c:7"}));
}

TEST(Event, AddingTwiceRegistersOnceAndMovesToTheEnd) {
    std::vector<std::string> order;
    Recorder a{&order, "a"}, b{&order, "b"};
    ofEvent<int> e;
    ofAddListener(e, &a, &Recorder::onInt);
    ofAddListener(e, &b, &Recorder::onInt);
    ofAddListener(e, &a, &Recorder::onInt); // identical: replaces the first registration
    EXPECT_EQ(e.size(), 2u);
    int v = 1;
    ofNotifyEvent(e, v);
    // b now comes first because re-adding a placed its single registration after b's.
    EXPECT_EQ(order, (std::vector<std::string>{"b:1", "a:1"}));
}

// A registration is identified by object, method and priority together, so removing (a, onInt,
// 200) leaves the priority-100 one and the onConst one in place.
TEST(Event, RegistrationsDifferingInPriorityMethodOrObjectAreDistinct) {
    std::vector<std::string> order;
    Recorder a{&order, "a"}, b{&order, "b"};
    ofEvent<int> e;
    ofAddListener(e, &a, &Recorder::onInt, 100);
    ofAddListener(e, &a, &Recorder::onInt, 200);
    ofAddListener(e, &a, &Recorder::onConst, 200);
    ofAddListener(e, &b, &Recorder::onInt, 200);
    EXPECT_EQ(e.size(), 4u);
    ofRemoveListener(e, &a, &Recorder::onInt, 200);
    EXPECT_EQ(e.size(), 3u);
    ofRemoveListener(e, &a, &Recorder::onInt, 200); // finds nothing
    EXPECT_EQ(e.size(), 3u);
}

TEST(Event, FreeFunctionsAndLambdaTokens) {
    std::vector<std::string> order;
    freeOrder = &order;
    ofEvent<int> e;
    ofAddListener(e, &freeListener, 50);
    // Identical to the line above, so only one registration exists; the single remove at 404
    // leaves none, which is why nothing is recorded by the notification at 405.
    ofAddListener(e, &freeListener, 50);
    {
        // Priority 10 runs before the free listener's 50, giving "lambda:2" before "free:2"; the
        // token unsubscribes when it leaves this block, so the notification at 403 records only
        // "free:3".
        ofEventListener token =
            e.newListener([&](int& v) { order.push_back("lambda:" + std::to_string(v)); }, 10);
        int v = 2;
        ofNotifyEvent(e, v);
    }
    int v = 3;
    ofNotifyEvent(e, v); // token gone
    ofRemoveListener(e, &freeListener, 50);
    ofNotifyEvent(e, v);
    EXPECT_EQ(order, (std::vector<std::string>{"lambda:2", "free:2", "free:3"}));
}

TEST(Event, ListenerRemovingItselfAndAnotherDuringNotification) {
    struct SelfRemover {
        ofEvent<int>* e;
        std::vector<std::string>* order;
        // Holds the Recorder to remove; it is cast back to Recorder* at the second removal.
        void* victim = nullptr;
        void on(int&) {
            order->push_back("self");
            ofRemoveListener(*e, this, &SelfRemover::on, 0);
            // later sits at priority 10, after this listener's 0, so removing it here stops it
            // from running even in the notification already under way.
            ofRemoveListener(*e, static_cast<Recorder*>(victim), &Recorder::onInt, 10);
        }
    };
    std::vector<std::string> order;
    ofEvent<int> e;
    Recorder later{&order, "later"}, other{&order, "other"};
    SelfRemover s{&e, &order, &later};
    ofAddListener(e, &s, &SelfRemover::on, 0);
    ofAddListener(e, &later, &Recorder::onInt, 10);
    ofAddListener(e, &other, &Recorder::onInt, 20);
    int v = 1;
    ofNotifyEvent(e, v);
    ofNotifyEvent(e, v);
    // The removed listener is skipped already in the running notification.
    EXPECT_EQ(order, (std::vector<std::string>{"self", "other:1", "other:1"}));
    EXPECT_EQ(e.size(), 1u);
}

TEST(Event, ListenerAddedDuringNotificationRunsFromTheNextOne) {
    std::vector<std::string> order;
    ofEvent<int> e;
    Recorder late{&order, "late"};
    bool added = false;
    ofEventListener adder = e.newListener([&](int&) {
        // late is added while the first notification runs, so order stays empty until the second
        // notification; the added flag keeps it from being added again.
        if (!added) ofAddListener(e, &late, &Recorder::onInt);
        added = true;
    });
    int v = 4;
    ofNotifyEvent(e, v);
    EXPECT_TRUE(order.empty());
    ofNotifyEvent(e, v);
    EXPECT_EQ(order, (std::vector<std::string>{"late:4"}));
}

TEST(Event, BoolListenerReturningTrueStopsPropagation) {
    std::vector<std::string> order;
    Recorder a{&order, "a"}, b{&order, "b"};
    ofEvent<int> e;
    ofAddListener(e, &a, &Recorder::onStop, 0);
    ofAddListener(e, &b, &Recorder::onInt, 1);
    int v = 0;
    // The notification returns true when a listener stopped it, and b at priority 1 is never
    // reached.
    EXPECT_TRUE(ofNotifyEvent(e, v));
    EXPECT_EQ(order, (std::vector<std::string>{"a:stop"}));
}

TEST(Event, DisabledEventNotifiesNobody) {
    std::vector<std::string> order;
    Recorder a{&order, "a"};
    ofEvent<int> e;
    ofAddListener(e, &a, &Recorder::onInt);
    // Disabling keeps the registration: after enable() the same listener is called again without
    // being added anew.
    e.disable();
    int v = 1;
    ofNotifyEvent(e, v);
    EXPECT_TRUE(order.empty());
    e.enable();
    ofNotifyEvent(e, v);
    EXPECT_EQ(order.size(), 1u);
}

TEST(Event, VoidEventAndSenderForm) {
    std::vector<std::string> order;
    Recorder a{&order, "a"};
    ofEvent<void> e;
    ofAddListener(e, &a, &Recorder::onVoid);
    ofNotifyEvent(e);
    // The sender form also reaches the void listener, so two calls are recorded and none after the
    // removal.
    ofNotifyEvent(e, &a);
    ofRemoveListener(e, &a, &Recorder::onVoid);
    ofNotifyEvent(e);
    EXPECT_EQ(order.size(), 2u);

    ofEvent<int> withSender;
    const void* seen = nullptr;
    ofEventListener l = withSender.newListener([&](const void* sender, int&) { seen = sender; });
    ofNotifyEvent(withSender, 5, &a); // a temporary argument is copied
    EXPECT_EQ(seen, &a);
}

TEST(Event, TokenOutlivingItsEventIsHarmless) {
    ofEventListener token;
    {
        ofEvent<int> e;
        // The token outlives its event; unsubscribe() after the event is destroyed must neither
        // crash nor touch freed memory.
        token = e.newListener([](int&) {});
    }
    token.unsubscribe();
    SUCCEED();
}

TEST(Event, NotifyingWhileAnotherThreadRegistersAndRemovesIsSafe) {
    struct Counter {
        std::atomic<int>* calls;
        void on(int&) { ++*calls; }
    };
    std::atomic<int> calls{0};
    Counter steady{&calls}, coming{&calls};
    ofEvent<int> e;
    ofAddListener(e, &steady, &Counter::on);
    // Each add is paired with a remove, so after join only steady remains, while each of the 2000
    // notifications may or may not see coming: hence calls between 2000 and 4000.
    std::thread churn([&] {
        for (int i = 0; i < 2000; ++i) {
            ofAddListener(e, &coming, &Counter::on, 10);
            ofRemoveListener(e, &coming, &Counter::on, 10);
        }
    });
    int v = 0;
    for (int i = 0; i < 2000; ++i)
        ofNotifyEvent(e, v);
    churn.join();
    // The steady listener ran every time; the churning one at most once per notification.
    EXPECT_GE(calls.load(), 2000);
    EXPECT_LE(calls.load(), 4000);
    EXPECT_EQ(e.size(), 1u);
}
