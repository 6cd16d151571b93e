// The panel value types on framework parameters: notification, stored values, no text form.
#include "panel_test_support.h"

#include "ofTexture.h"

#include <functional>

using EnumType = ofxImGuiParameter::EnumType;

// Each set stores index and names exactly as passed, with no range check, and calls listeners even
// when the new value equals the stored one. So two identical sets give two calls.
TEST(PanelValueTypes, EnumSetStoresWholeValueAndNotifiesEvenWhenEqual) {
    ofParameter<EnumType> mode;
    mode.set("mode", EnumType{5, {"a", "b", "c"}});
    int calls = 0;
    int seenIndex = -1;
    auto l = mode.newListener([&](EnumType& v) {
        ++calls;
        seenIndex = v.index;
    });

    mode.set(EnumType{5, {"a", "b", "c"}});
    mode.set(EnumType{5, {"a", "b", "c"}});
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(seenIndex, 5);
    // Index 5 with only three names is past the end of the list, yet it reads back as 5.
    EXPECT_EQ(mode.get().index, 5); // out of range, stored unchanged

    // A set with a different names list replaces the whole list and counts as the third call.
    mode.set(EnumType{1, {"x", "y"}});
    EXPECT_EQ(mode.get().names, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(calls, 3);
}

TEST(PanelValueTypes, TextFormLogsOneErrorAndChangesNothing) {
    ofParameter<EnumType> mode;
    mode.set("mode", EnumType{1, {"a", "b"}});
    ofParameter<ofTexture> texture("tex", ofTexture());
    ofParameter<MyTex> view;
    view.set("view", MyTex{nullptr, true, false, true, 7});

    // Each case pairs a parameter with a check that its stored value survived fromString.
    struct Case {
        const char* what;
        ofAbstractParameter* p;
        std::function<bool()> unchanged;
    };
    std::vector<Case> cases = {
        {"EnumType", &mode, [&] { return mode.get().index == 1 && mode.get().names.size() == 2; }},
        {"MyTex", &view,
         [&] { return view.get().fitToWindow && view.get().showDetail && view.get().id == 7; }},
        {"ofTexture", &texture, [&] { return !texture.get().isAllocated(); }},
    };
    // One counter shared by all three listeners must stay at zero, because toString, fromString
    // and setSerializable never notify.
    int calls = 0;
    auto l1 = mode.newListener([&](EnumType&) { ++calls; });
    auto l2 = view.newListener([&](MyTex&) { ++calls; });
    auto l3 = texture.newListener([&](ofTexture&) { ++calls; });

    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedLogCapture log;
        // Each type has no text form: toString returns an empty string and logs exactly one error
        // from the "ofParameter" module.
        EXPECT_EQ(c.p->toString(), "");
        auto lines = log.take();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, OF_LOG_ERROR);
        EXPECT_EQ(lines[0].module, "ofParameter");
        EXPECT_EQ(lines[0].message, "Trying to serialize non-serializable parameter");

        c.p->fromString("1");
        lines = log.take();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, OF_LOG_ERROR);
        EXPECT_EQ(lines[0].message, "Trying to de-serialize non-serializable parameter");
        EXPECT_TRUE(c.unchanged());

        // Asking for serialization is ignored for these types, so isSerializable stays false.
        c.p->setSerializable(true);
        EXPECT_FALSE(c.p->isSerializable());
    }
    EXPECT_EQ(calls, 0);
}
