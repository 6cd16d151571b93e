// Every row of the item-kind table through a real file: a value saved, changed in memory, loaded back.
#include "panel_test_support.h"

#include "gl_test_context.h"

#include "ofBaseSoundPlayer.h"
#include "ofBaseTypes.h"
#include "ofColor.h"
#include "ofTexture.h"
#include "ofVectorMath.h"

#include <pugixml.hpp>

#include <functional>
#include <map>
#include <set>
#include <typeindex>

using EnumType = ofxImGuiParameter::EnumType;
template <class T> using ValueType = ofxImGuiParameter::ValueType<T>;

namespace {

// One item on the panel: its parameter, the value to save, another one, and whether the saved one is
// back. Kinds without a file form say so and must neither write an element nor change on load.
struct Item {
    // Points at a parameter local to the test body, which must outlive the Item.
    ofAbstractParameter* parameter;
    // Puts the parameter into the state that save should write.
    std::function<void()> setSaved;
    // Puts a different state into memory so that a successful load is visible.
    std::function<void()> setOther;
    // True when the saved state is back after load.
    std::function<bool()> isSaved;
    // False for kinds with no element in the file; the final loop checks it against
    // root.child(tag).
    bool hasFileForm = true;
};

// Builds the Item for a plain value: p is captured by reference, so it must outlive the lambdas,
// while saved and other are captured by copy.
template <class T> Item valueItem(ofParameter<T>& p, T saved, T other) {
    return {&p, [&p, saved] { p.set(saved); }, [&p, other] { p.set(other); },
            [&p, saved] { return p.get() == saved; }};
}

// All four fields must survive a round trip, not only the value, so the bounds and the style are
// compared as well.
template <class T> bool sameValueType(const ValueType<T>& a, const ValueType<T>& b) {
    return a.value == b.value && a.minOrStep == b.minOrStep && a.maxOrStepFast == b.maxOrStepFast &&
           a.style == b.style;
}

} // namespace

class ItemKinds : public ::testing::Test {
protected:
    // Clears the panel after each test so its items do not carry into the next one.
    void TearDown() override { panel.clear(); }

    ofParameter<MyTex>& wrapperOf(ParameterPanelNode* node) {
        // The panel wraps a texture parameter in an ofParameter<MyTex> it creates itself; this
        // cast reaches that wrapper's view state and holds only for texture nodes.
        return static_cast<ofParameter<MyTex>&>(*node->parameter);
    }

    quiltest::TempDir dir;
    ofxImGuiParameter panel;
};

TEST_F(ItemKinds, EveryRowRoundTripsThroughAFile) {
    panel.setup("Kinds", 2);
    // The settings file lives in a per-test temporary folder.
    panel.settingsFile = dir.file("kinds.xml");

    ofParameter<bool> b("b", false);
    ofParameter<int> i("i", 0, -1000, 1000);
    ofParameter<float> f("f", 0, -10, 10);
    ofParameter<EnumType> e;
    e.set("e", EnumType{0, {"zero", "one", "two"}});
    ofParameter<ofVec2f> v2("v2", ofVec2f());
    ofParameter<ofVec3f> v3("v3", ofVec3f());
    ofParameter<ofVec4f> v4("v4", ofVec4f());
    ofParameter<ofRectangle> r("r", ofRectangle());
    ofParameter<ValueType<float>> vfInput("vf input", {0, 0.5f, 5, 0}), vfSlider("vf slider", {0, 0, 1, 1});
    ofParameter<ofColor> c("c", ofColor());
    ofParameter<ofFloatColor> fc("fc", ofFloatColor());
    ofParameter<ValueType<int>> viInput("vi input", {0, 1, 10, 0}), viSlider("vi slider", {0, 0, 100, 1}),
        viDrag("vi drag", {3, 0, 10, 2});
    ofParameter<std::string> s("s", "");
    ofParameter<std::shared_ptr<ofBaseVideoPlayer>> video("video", nullptr);
    ofParameter<std::shared_ptr<ofBaseSoundPlayer>> sound("sound", nullptr);
    ofParameter<ofTexture> tex("tex name", ofTexture());
    ofParameter<int> inGroup("in group", 0, 0, 100);
    ofParameterGroup group("a group");
    group.add(inGroup);

    // Each entry pairs a saved state with another one. The video and sound entries set nothing and
    // have no file form, and viDrag has no file form either.
    std::vector<Item> items = {
        valueItem(b, true, false),
        valueItem(i, -321, 7),
        valueItem(f, 2.5f, -0.125f),
        {&e,
         [&] {
             // Only the index changes and the names list is kept, so isSaved can also check that
             // all three names came back.
             e.set(EnumType{2, e.get().names});
         },
         [&] {
             e.set(EnumType{0, e.get().names});
         },
         [&] { return e.get().index == 2 && e.get().names.size() == 3; }},
        valueItem(v2, ofVec2f(1.5f, -2), ofVec2f()),
        valueItem(v3, ofVec3f(1, 2.25f, -3), ofVec3f()),
        valueItem(v4, ofVec4f(1, 2, 3, 4.75f), ofVec4f()),
        valueItem(r, ofRectangle(10, 20.5f, 300, 400), ofRectangle()),
        {&vfInput,
         [&] {
             vfInput.set({1.25f, 0.5f, 5, 0});
         },
         [&] {
             vfInput.set({0, 0, 0, 0});
         },
         [&] {
             return sameValueType(vfInput.get(), {1.25f, 0.5f, 5, 0});
         }},
        {&vfSlider,
         [&] {
             vfSlider.set({0.75f, -1, 1, 1});
         },
         [&] {
             vfSlider.set({0, 0, 0, 1});
         },
         [&] {
             return sameValueType(vfSlider.get(), {0.75f, -1, 1, 1});
         }},
        valueItem(c, ofColor(255, 128, 0, 64), ofColor(0, 0, 0, 0)),
        valueItem(fc, ofFloatColor(0.25f, 0.5f, 0.75f, 1), ofFloatColor(0, 0, 0, 0)),
        {&viInput,
         [&] {
             viInput.set({42, 2, 20, 0});
         },
         [&] {
             viInput.set({0, 0, 0, 0});
         },
         [&] {
             return sameValueType(viInput.get(), {42, 2, 20, 0});
         }},
        {&viSlider,
         [&] {
             viSlider.set({-5, -10, 10, 1});
         },
         [&] {
             viSlider.set({0, 0, 0, 1});
         },
         [&] {
             return sameValueType(viSlider.get(), {-5, -10, 10, 1});
         }},
        {&viDrag,
         [&] {
             // viDrag writes no element, so its check expects the other value, 9, to remain after
             // load.
             viDrag.set({3, 0, 10, 2});
         },
         [&] {
             viDrag.set({9, 0, 10, 2});
         },
         [&] { return viDrag.get().value == 9; }, false},
        valueItem(s, std::string("a text with <markup> & \"quotes\""), std::string("other")),
        {&video, [] {}, [] {}, [] { return true; }, false},
        {&sound, [] {}, [] {}, [] { return true; }, false},
        {&group, [&] { inGroup = 77; }, [&] { inGroup = 1; }, [&] { return inGroup.get() == 77; }},
    };
    // Maps each parameter to the node the panel built for it, for the kind, drawFn and isOpen
    // checks below.
    std::map<const ofAbstractParameter*, ParameterPanelNode*> nodes;
    for (Item& item : items) {
        ParameterPanelNode* node = panel.add(*item.parameter);
        // A null node means the panel refused the parameter; the message names which one.
        ASSERT_NE(node, nullptr) << item.parameter->getName();
        nodes[item.parameter] = node;
    }
    // The texture item keeps its view state in the wrapper the panel made.
    ParameterPanelNode* texNode = panel.add(tex);
    ASSERT_NE(texNode, nullptr);
    // The texture Item is built only after add, because its lambdas need the wrapper the panel
    // made.
    ofParameter<MyTex>& view = wrapperOf(texNode);
    auto setView = [&](bool open, bool fit, bool detail) {
        MyTex t = view.get();
        t.isOpen = open;
        t.fitToWindow = fit;
        t.showDetail = detail;
        view.set(t);
    };
    // The texture round trip covers view state: open, not fitted and detail shown when saved, the
    // opposite when changed.
    items.push_back({&tex, [&] { setView(true, false, true); }, [&] { setView(false, true, false); },
                     [&] { return view.get().isOpen && !view.get().fitToWindow && view.get().showDetail; }});
    nodes[&tex] = texNode;
    // The group header's open state goes through the file too: 1 before save, 0 before load, and 1
    // expected after.
    nodes[&group]->isOpen = 1;

    // Every row of the table is here, and each item took its own row.
    std::set<std::type_index> covered;
    // Collects the dynamic parameter types of all items; every row of itemKinds must be among
    // them.
    for (const Item& item : items)
        covered.insert(std::type_index(typeid(*item.parameter)));
    for (const auto& kind : ofxImGuiParameterDetail::itemKinds())
        EXPECT_TRUE(covered.count(std::type_index(*kind.type))) << kind.type->name();
    // Each node's kind must match the type of its own parameter, so no item landed on another row.
    for (const Item& item : items)
        EXPECT_EQ(*nodes[item.parameter]->kind->type, typeid(*item.parameter)) << item.parameter->getName();

    for (const Item& item : items)
        item.setSaved();
    // save writes settingsFile, and load must then bring back every isSaved state.
    ASSERT_TRUE(panel.save());
    for (const Item& item : items)
        item.setOther();
    nodes[&group]->isOpen = 0;
    ASSERT_TRUE(panel.load());
    for (const Item& item : items) {
        SCOPED_TRACE(item.parameter->getName());
        EXPECT_TRUE(item.isSaved());
    }
    EXPECT_EQ(nodes[&group]->isOpen, 1u);
    // The value types kept their widgets through the file.
    EXPECT_EQ(nodes[&viSlider]->drawFn, drawValueTypeIntSlider);
    EXPECT_EQ(nodes[&vfInput]->drawFn, drawValueTypeFloatInput);

    pugi::xml_document d;
    ASSERT_TRUE(d.load_file(panel.settingsFile.c_str()));
    pugi::xml_node root = d.document_element();
    for (const Item& item : items) {
        // Element names come from sanitizeTag; for example, "a group" and "in group" are expected
        // as a_group and in_group.
        const std::string tag = ofxImGuiParameterDetail::sanitizeTag(item.parameter->getName());
        EXPECT_EQ(bool(root.child(tag.c_str())), item.hasFileForm) << tag;
    }
    // The group's parameter is nested under the group's own element and holds the saved 77 as
    // text.
    EXPECT_STREQ(root.child("a_group").child_value("in_group"), "77");
}
