// A settled panel frame allocates nothing in our own code: every kind of item drawn, groups and the
// texture header open, counted by a replaced global operator new. Dear ImGui allocates through its own
// allocator (malloc), so its internals are not counted.
#include "panel_test_support.h"

#include "allocation_count.h"
#include "gl_test_context.h"

#include "ofBaseSoundPlayer.h"
#include "ofBaseTypes.h"
#include "ofColor.h"
#include "ofTexture.h"
#include "ofVectorMath.h"

using EnumType = ofxImGuiParameter::EnumType;
template <class T> using ValueType = ofxImGuiParameter::ValueType<T>;

class DrawAllocations : public HeadlessGui {};

TEST_F(DrawAllocations, ASettledFrameOfEveryItemKindAllocatesNothing) {
    if (!allocation_count::kCounting) GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
    ASSERT_TRUE(quiltest::glContext().ok) << quiltest::glContext().error;
    // Labels beyond any short-string buffer, so that a label copied per frame would allocate.
    const std::string tail = " with a label longer than a short string";
    ofParameter<bool> b("bool" + tail, true);
    ofParameter<int> i("int" + tail, 5, 0, 300);
    ofParameter<float> f("float" + tail, 0.5f, 0, 1);
    ofParameter<EnumType> e;
    e.set("enum" + tail, EnumType{1, {"the first entry of the list", "the second entry of the list"}});
    ofParameter<ofVec2f> v2("vec2" + tail, ofVec2f(1, 2));
    ofParameter<ofVec3f> v3("vec3" + tail, ofVec3f(1, 2, 3));
    ofParameter<ofVec4f> v4("vec4" + tail, ofVec4f(1, 2, 3, 4));
    ofParameter<ofRectangle> r("rectangle" + tail, ofRectangle(1, 2, 3, 4));
    ofParameter<ValueType<float>> vf0("float input" + tail, {0.5f, 0.1f, 1, 0}),
        vf1("float slider" + tail, {0.5f, 0, 1, 1}), vf2("float drag" + tail, {0.5f, 0, 1, 2});
    ofParameter<ofColor> c("colour" + tail, ofColor(255, 128, 0, 255));
    ofParameter<ofFloatColor> fc("float colour" + tail, ofFloatColor(0.5f, 0.5f, 0.5f, 1));
    ofParameter<ValueType<int>> vi0("int input" + tail, {5, 1, 10, 0}),
        vi1("int slider" + tail, {5, 0, 10, 1}), vi2("int drag" + tail, {5, 0, 10, 2});
    ofParameter<std::string> s("text" + tail, "a value that is longer than a short string");
    ofParameter<std::shared_ptr<ofBaseVideoPlayer>> video("video" + tail, nullptr);
    ofParameter<std::shared_ptr<ofBaseSoundPlayer>> sound("sound" + tail, nullptr);
    ofTexture texture;
    texture.allocate(64, 32, GL_R8);
    ofParameter<ofTexture> tex("texture" + tail, texture);
    ofParameterGroup inner("inner group" + tail);
    inner.add(b, i, f, e);
    ofParameterGroup outer("outer group" + tail);
    outer.add(inner, s, v2);

    ofxImGuiParameter panel;
    panel.setup("Panel" + tail, ofRectangle(0, 0, 600, 1200), 2);
    ASSERT_NE(panel.add(outer), nullptr);
    for (ofAbstractParameter* p : std::vector<ofAbstractParameter*>{&v3, &v4, &r, &vf0, &vf1, &vf2, &c, &fc,
                                                                    &vi0, &vi1, &vi2, &video, &sound, &tex})
        ASSERT_NE(panel.add(*p), nullptr) << p->getName();
    // Every header open, the texture with its detail line.
    panel.getItems()[0]->isOpen = 1;
    panel.getItems()[0]->children[0]->isOpen = 1;
    auto& view = static_cast<ofParameter<MyTex>&>(*panel.getItems().back()->parameter);
    MyTex t = view.get();
    t.isOpen = true;
    t.showDetail = true;
    view.set(t);
    ImGui::GetIO().DisplaySize = ImVec2(1280, 1400);

    frame(10);
    ASSERT_TRUE(shown(panel.getName()));
    ASSERT_TRUE(view.get().isOpen);
    EXPECT_EQ(allocation_count::during([] { frame(30); }), 0);
    // The count is live: a real change of a long text allocates.
    EXPECT_GT(allocation_count::during([&] { s.set(std::string(200, 'y')); }), 0);
    panel.clear();
}
