// Panel set-up, the widget dispatch of added parameters, the registry and its locks.
#include "panel_test_support.h"

#include "ofBaseSoundPlayer.h"
#include "ofBaseTypes.h"
#include "ofColor.h"
#include "ofTexture.h"
#include "ofVectorMath.h"

#include <atomic>
#include <chrono>
#include <thread>

using EnumType = ofxImGuiParameter::EnumType;
// ValueType's fourth field picks the widget: 0, 1 and 2 give the input, slider and drag widgets
// below, while 3 and -1 are refused.
template <class T> using ValueType = ofxImGuiParameter::ValueType<T>;

namespace {

// Derived parameter types are not the types of the dispatch table.
class DerivedInt : public ofParameter<int> {
public:
    // Copying into a new DerivedInt keeps the dynamic type, so even a reference made from it is
    // not a plain ofParameter<int> and must still be refused.
    std::shared_ptr<ofAbstractParameter> newReference() const override {
        return std::make_shared<DerivedInt>(*this);
    }
};

} // namespace

// TearDown clears the panel so that no test leaves its panel in the shared registry that
// Access::panels reads.
class PanelDispatch : public ::testing::Test {
protected:
    void TearDown() override { panel.clear(); }
    ofxImGuiParameter panel;
};

// Style 2 in setup makes plain ints and floats use the drag widgets, which is why i and f expect
// drawIntDrag and drawFloatDrag.
TEST_F(PanelDispatch, EveryTableTypeGetsItsWidgetAndOthersAreRefused) {
    panel.setup("P", 2);
    ofParameterGroup group("group");
    ofParameter<bool> b("b", false);
    ofParameter<int> i("i", 1, 0, 10);
    ofParameter<float> f("f", 0.5f, 0, 1);
    ofParameter<EnumType> e;
    e.set("e", EnumType{0, {"x"}});
    ofParameter<ofVec2f> v2("v2", ofVec2f());
    ofParameter<ofVec3f> v3("v3", ofVec3f());
    ofParameter<ofVec4f> v4("v4", ofVec4f());
    ofParameter<ofRectangle> r("r", ofRectangle());
    ofParameter<ValueType<float>> vf0("vf0", {0, 1, 10, 0}), vf1("vf1", {0, 0, 1, 1}),
        vf2("vf2", {0, 0, 1, 2});
    ofParameter<ofColor> c("c", ofColor());
    ofParameter<ofFloatColor> fc("fc", ofFloatColor());
    ofParameter<ValueType<int>> vi0("vi0", {0, 1, 10, 0}), vi1("vi1", {0, 0, 1, 1}), vi2("vi2", {0, 0, 1, 2});
    ofParameter<std::string> s("s", "text");
    ofParameter<std::shared_ptr<ofBaseVideoPlayer>> video("video", nullptr);
    ofParameter<std::shared_ptr<ofBaseSoundPlayer>> sound("sound", nullptr);
    ofParameter<ofTexture> tex("tex", ofTexture());

    // Each row pairs an added parameter with the draw function the panel must choose for it.
    struct Case {
        ofAbstractParameter* p;
        ofxImGuiDrawFn fn;
    };
    const std::vector<Case> cases = {
        {&b, drawBool},
        {&i, drawIntDrag},
        {&f, drawFloatDrag},
        {&e, drawEnum},
        {&v2, drawVec2f},
        {&v3, drawVec3f},
        {&v4, drawVec4f},
        {&r, drawRectangle},
        {&vf0, drawValueTypeFloatInput},
        {&vf1, drawValueTypeFloatSlider},
        {&vf2, drawValueTypeFloatDrag},
        {&c, drawColor},
        {&fc, drawFloatColor},
        {&vi0, drawValueTypeIntInput},
        {&vi1, drawValueTypeIntSlider},
        {&vi2, drawValueTypeIntDrag},
        {&s, drawString},
        {&video, drawVideoPlayer},
        {&sound, drawSoundPlayer},
        {&tex, drawTexture},
    };
    // Every node starts closed, and its parameter refers to the caller's value. The texture row
    // skips the reference check because its node holds a wrapper and not the texture itself.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.p->getName());
        ParameterPanelNode* node = panel.add(*c.p);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->drawFn, c.fn);
        EXPECT_EQ(node->isOpen, 0u);
        if (c.fn != drawTexture) {
            EXPECT_TRUE(node->parameter->isReferenceTo(*c.p));
        }
    }

    // The texture item is a wrapper sharing the added texture parameter.
    const auto& texNode = *panel.getItems().back();
    // The wrapper's name is "[ofTexture]: " followed by the texture parameter's name.
    EXPECT_EQ(texNode.parameter->getName(), "[ofTexture]: tex");
    // A fresh wrapper fits the image to the window and starts closed and without detail.
    const MyTex view = static_cast<ofParameter<MyTex>&>(*texNode.parameter).get();
    ASSERT_TRUE(view.texture);
    EXPECT_TRUE(view.texture->isReferenceTo(tex));
    EXPECT_TRUE(view.fitToWindow);
    EXPECT_FALSE(view.isOpen);
    EXPECT_FALSE(view.showDetail);

    // double and ofShortColor have no widget, DerivedInt is a subclass, and styles 3 and -1 are
    // out of range. Each add returns nullptr and adds no item, which the unchanged size confirms.
    ofParameter<double> d("d", 1.0);
    ofParameter<ofShortColor> sc("sc", ofShortColor());
    DerivedInt derived;
    ofParameter<ValueType<int>> vi3("vi3", {0, 0, 1, 3});
    ofParameter<ValueType<float>> vfNeg("vfNeg", {0, 0, 1, -1});
    const size_t before = panel.getItems().size();
    for (ofAbstractParameter* p : std::vector<ofAbstractParameter*>{&d, &sc, &derived, &vi3, &vfNeg}) {
        EXPECT_EQ(panel.add(*p), nullptr) << p->getName();
    }
    EXPECT_EQ(panel.getItems().size(), before);

    // A group keeps its supported members, in order; refused ones are skipped.
    ofParameterGroup mixed("mixed");
    // The group node draws nothing itself. Its children keep the group's order with d dropped, so
    // "f" moves up to index 1.
    mixed.add(i, d, f);
    ParameterPanelNode* g = panel.add(mixed);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->drawFn, nullptr);
    ASSERT_EQ(g->children.size(), 2u);
    EXPECT_EQ(g->children[0]->parameter->getName(), "i");
    EXPECT_EQ(g->children[1]->parameter->getName(), "f");
    // A group with no members still gets a node.
    ofParameterGroup empty("empty");
    ASSERT_NE(panel.add(empty), nullptr);
}

// Setting 7 through the node's parameter changes i, so the two share one value. clear then drops
// the items without resetting that value.
TEST_F(PanelDispatch, ItemsShareTheValueWithTheOwner) {
    panel.setup("P", 1);
    ofParameter<int> i("i", 1, 0, 10);
    ParameterPanelNode* node = panel.add(i);
    static_cast<ofParameter<int>&>(*node->parameter).set(7);
    EXPECT_EQ(i.get(), 7);
    panel.clear();
    EXPECT_EQ(i.get(), 7);
    EXPECT_TRUE(panel.getItems().empty());
}

// Styles 0, 1 and 2 map to the input, slider and drag widgets, and an unknown style such as 7
// falls back to the sliders.
TEST_F(PanelDispatch, StyleOfTheFirstSetupChoosesIntAndFloatWidgets) {
    struct Case {
        int style;
        ofxImGuiDrawFn intFn, floatFn;
    };
    for (const Case& c : {Case{0, drawIntInput, drawFloatInput}, Case{1, drawIntSlider, drawFloatSlider},
                          Case{2, drawIntDrag, drawFloatDrag}, Case{7, drawIntSlider, drawFloatSlider}}) {
        ofxImGuiParameter p;
        p.setup("S", c.style);
        EXPECT_EQ(Access::intWidget(p), c.intFn) << c.style;
        EXPECT_EQ(Access::floatWidget(p), c.floatFn) << c.style;
    }

    // The second setup adds no keyPressed listener, keeps the first style and the widgets already
    // chosen, and keeps the first settings file, "P.xml". Only the name changes.
    const size_t listeners = ofEvents().keyPressed.size();
    panel.setup("P", 0);
    ofParameter<int> i("i", 1, 0, 10);
    panel.add(i);
    panel.setup("P2", ofRectangle(1, 2, 3, 4), 2);
    EXPECT_EQ(ofEvents().keyPressed.size(), listeners + 1);
    EXPECT_EQ(Access::intWidget(panel), drawIntInput);
    EXPECT_EQ(panel.getItems()[0]->drawFn, drawIntInput);
    EXPECT_EQ(panel.getName(), "P2");
    EXPECT_EQ(panel.settingsFile, "P.xml");
    EXPECT_EQ(Access::panels().size(), 1u);
}

TEST_F(PanelDispatch, SettingsFileDefaultsToTheNameOnlyWhenEmpty) {
    panel.setup("AR", 2);
    EXPECT_EQ(panel.settingsFile, "AR.xml");
    panel.clear();
    panel.settingsFile = "settings.xml";
    panel.setup("Settings", 2);
    EXPECT_EQ(panel.settingsFile, "settings.xml");
    EXPECT_TRUE(panel.isSetup());
    panel.clear();
    EXPECT_FALSE(panel.isSetup());
    panel.clear(); // an unregistered panel is left alone
}

// The registry removes a panel by moving the last one into its slot: {a, b, c} minus a gives {c,
// b}. A panel set up again is appended.
TEST(PanelRegistry, ClearingMovesTheLastPanelIntoTheGap) {
    ofxImGuiParameter a, b, c;
    a.setup("A", 2);
    b.setup("B", 2);
    c.setup("C", 2);
    EXPECT_EQ(Access::panels(), (std::vector<ofxImGuiParameter*>{&a, &b, &c}));
    a.clear();
    EXPECT_EQ(Access::panels(), (std::vector<ofxImGuiParameter*>{&c, &b}));
    a.setup("A", 2);
    EXPECT_EQ(Access::panels(), (std::vector<ofxImGuiParameter*>{&c, &b, &a}));

    const size_t listeners = ofEvents().keyPressed.size();
    // exitAll clears every registered panel, which also removes their three keyPressed listeners.
    ofxImGuiParameter::exitAll();
    EXPECT_TRUE(Access::panels().empty());
    EXPECT_FALSE(a.isSetup() || b.isSetup() || c.isSetup());
    EXPECT_EQ(ofEvents().keyPressed.size(), listeners - 3);
}

// exitAll first empties the registry so that panels left by earlier tests cannot matter. drawAll
// must not create an ImGui context of its own.
TEST(PanelRegistry, DrawAllWithoutGuiDrawsNothing) {
    ofxImGuiParameter::exitAll();
    ofxImGuiParameter p;
    p.setup("P", 2);
    ofxImGuiParameter::drawAll();
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
    EXPECT_FALSE(Access::hasGui());
}

TEST(PanelRegistry, SetupTakesTheRegistryLockBeforeThePanelLock) {
    ofxImGuiParameter panel;
    std::mutex& own = Access::mutex(panel);
    std::mutex& registry = Access::panelsMutex();

    // The test holds the panel's own lock, so setup can only get as far as the registry lock and
    // then wait.
    own.lock();
    std::atomic<bool> done{false};
    std::thread setup([&] {
        panel.setup("P", 2);
        done = true;
    });
    // setup must come to hold the registry lock while it waits for the panel's own lock.
    bool registryHeld = false;
    // The loop polls at most 2000 times, sleeping 1 ms after each free try_lock, so setup has
    // about two seconds to take the registry. A failed try_lock means setup holds it.
    for (int i = 0; i < 2000 && !registryHeld; ++i) {
        if (registry.try_lock()) {
            registry.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else {
            registryHeld = true;
        }
    }
    EXPECT_TRUE(registryHeld);
    // done still false proves that setup is blocked on the panel's lock while it holds the
    // registry.
    EXPECT_FALSE(done);
    own.unlock();
    setup.join();
    EXPECT_TRUE(done);

    // isSetup needs only the panel's lock, drawAll only the registry's.
    registry.lock();
    // This thread holds the registry here, so if isSetup locked it too, the call would relock a
    // std::mutex this thread already holds.
    EXPECT_TRUE(panel.isSetup());
    registry.unlock();
    own.lock();
    // The same check in reverse: drawAll runs while this thread holds the panel's own lock.
    ofxImGuiParameter::drawAll();
    own.unlock();
    panel.clear();
}
