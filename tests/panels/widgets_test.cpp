// Widgets driven through real ImGui frames with simulated mouse and keyboard input, no window.
#include "panel_test_support.h"

#include "gl_test_context.h"

#include "ofBaseTypes.h"
#include "ofColor.h"
#include "ofTexture.h"

#include <cfloat>
#include <climits>
#include <cmath>

using EnumType = ofxImGuiParameter::EnumType;
template <class T> using ValueType = ofxImGuiParameter::ValueType<T>;

// Each test shows one parameter on a panel and drives it through simulated frames, clicks and
// typing.
class Widgets : public HeadlessGui {
protected:
    void TearDown() override {
        // Empties the panel before the base fixture's own teardown runs.
        panel.clear();
        HeadlessGui::TearDown();
    }
    // One item on a fresh panel of `style`; returns where its line starts.
    ItemOrigin& show(ofAbstractParameter& p, int style) {
        panel.setup("W", ofRectangle(0, 0, 500, 600), style);
        EXPECT_NE(panel.add(p), nullptr);
        // Built after add, so line(row, x) gives screen positions relative to the newly added
        // item.
        origin = std::make_unique<ItemOrigin>(panel);
        frame(20); // also lets any earlier click age out of double-click time

        return *origin;
    }
    float frameHeight() const { return ImGui::GetFrameHeight(); }
    float innerSpacing() const { return ImGui::GetStyle().ItemInnerSpacing.x; }

    ofxImGuiParameter panel;
    std::unique_ptr<ItemOrigin> origin;
};

// The step is 1% and the fast step 10% of the range, with at least 1. For 0..300 that is 3 and 30;
// for 0..15 both are 1.
TEST_F(Widgets, IntInputStepsComeFromTheRangeAndEditsAreClamped) {
    struct Case {
        int min, max, step, fastStep;
    };
    for (const Case& k : {Case{0, 300, 3, 30}, Case{0, 15, 1, 1}}) {
        SCOPED_TRACE(k.max);
        ofParameter<int> value("value", 100, k.min, k.max);
        panel.clear();
        ItemOrigin& o = show(value, 0);
        const float b = frameHeight();
        // The plus button is the last square of the item, one frame height wide, so its centre
        // sits half a height in from the right edge.
        const ImVec2 plus = o.line(0, o.itemWidth - b / 2);
        value = 0;
        click(plus);
        EXPECT_EQ(value.get(), k.step);
        // With the flag set the fast step is added: 3 + 30 = 33 for the 0..300 case, 1 + 1 = 2 for
        // the 0..15 case.
        click(plus, true);
        EXPECT_EQ(value.get(), k.step + k.fastStep);
        // The minus button is one button width plus inner spacing left of plus, and a plain click
        // subtracts one step: 33 - 3 = 30, and 2 - 1 = 1.
        click(o.line(0, o.itemWidth - b - innerSpacing() - b / 2));
        EXPECT_EQ(value.get(), k.fastStep);
    }
    ofParameter<int> value("value", 100, 0, 300);
    panel.clear();
    ItemOrigin& o = show(value, 0);
    // Typed text above the maximum is clamped, so 400 in a 0..300 field stores 300.
    click(o.line(0, 5));
    type("400");
    EXPECT_EQ(value.get(), 300);
}

// Style 2 draws drag fields. For int 0..300, 0.5% of 300 is 1.5 per pixel, and for float 0..1 it
// is 0.005. Both rectangle cases expect 0.01 per pixel, whether the range is 0..1 or has zero
// width.
TEST_F(Widgets, DragSpeedIsHalfAPercentOfTheRange) {
    ofParameter<int> i("i", 100, 0, 300);
    ofParameter<float> f("f", 0.5f, 0, 1);
    ofParameter<ofRectangle> unit("unit", ofRectangle(0, 0, 0, 0), ofRectangle(0, 0, 0, 0),
                                  ofRectangle(0, 0, 1, 1));
    ofParameter<ofRectangle> flat("flat", ofRectangle(0, 0, 0, 0), ofRectangle(1, 1, 1, 1),
                                  ofRectangle(1, 1, 1, 1));
    struct Case {
        ofAbstractParameter* p;
        std::function<double()> read;
        double perPixel;
    };
    const std::vector<Case> cases = {
        {&i, [&] { return i.get(); }, 1.5},
        {&f, [&] { return f.get(); }, 0.005},
        {&unit, [&] { return unit.get().x; }, 0.01},
        {&flat, [&] { return flat.get().x; }, 0.01},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.p->getName());
        panel.clear();
        ItemOrigin& o = show(*k.p, 2);
        ImGuiIO& io = ImGui::GetIO();
        ImVec2 at = o.line(0, 10);
        moveTo(at);
        io.MouseDown[0] = true;
        frame();
        // The first 10-pixel move only crosses the drag threshold. The start value is read after
        // it, so only the next 20 pixels count: 20 × 1.5 = 30 for the int case.
        at.x += 10; // past the drag threshold
        moveTo(at);
        const double start = k.read();
        at.x += 20;
        moveTo(at);
        io.MouseDown[0] = false;
        frame();
        EXPECT_NEAR(k.read() - start, 20 * k.perPixel, 1e-4);
    }
}

TEST_F(Widgets, ColourEditsRoundTripThroughFloats) {
    ofParameter<ofColor> c("c", ofColor(255, 128, 0, 255));
    int calls = 0;
    auto l = c.newListener([&](ofColor&) { ++calls; });
    ItemOrigin& o = show(c, 2);
    // Frames with no input must not write the colour back.
    frame(3);
    EXPECT_EQ(calls, 0); // nothing is written without an edit

    // The alpha field is the last of four inputs in front of the colour square.
    const float inputs = o.itemWidth - frameHeight() - innerSpacing();
    // The four fields share the input width minus three inner gaps, and each width is floored.
    const float one = std::floor((inputs - innerSpacing() * 3) / 4);
    // Aims 5 pixels inside the fourth field, after three field widths and three gaps.
    click(o.line(0, 3 * (one + innerSpacing()) + 5), true);
    type("128");
    pressKey(2);
    EXPECT_EQ(c.get(), ofColor(255, 128, 0, 128));
    EXPECT_GT(calls, 0);

    // The field takes any int; far outside 0..255 the channel ends at its limits.
    for (auto [typed, alpha] : {std::pair{"2147483647", 255}, {"-5", 0}, {"300", 255}}) {
        click(o.line(0, 3 * (one + innerSpacing()) + 5), true);
        type(typed);
        pressKey(2);
        EXPECT_EQ(c.get(), ofColor(255, 128, 0, alpha)) << typed;
    }
}

// The 500-character text is held in a 383-byte cut. End then Backspace removes one character, and
// the edit writes the shortened 382 characters back to the parameter.
TEST_F(Widgets, TextIsCutTo383BytesAndTheCutTextIsWrittenBack) {
    std::string longText;
    for (int k = 0; k < 500; ++k)
        longText += static_cast<char>('a' + k % 26);
    ofParameter<std::string> s("s", longText);
    ItemOrigin& o = show(s, 2);
    click(o.line(0, 5));
    pressKey(3); // End
    pressKey(1); // Backspace
    EXPECT_EQ(s.get(), longText.substr(0, 382));
}

// Dear ImGui's sliders abort on limits beyond half their type's range: the framework's default int range,
// a float range over the whole type, or a slider value type loaded from a hostile file must still work.
TEST_F(Widgets, SlidersTakeRangesBeyondHalfTheNumberRange) {
    // A value of 5 with no bounds, so the range is the framework default covering all int32.
    ofParameter<int> plain("plain", 5); // the framework's default range: all of int32
    ofParameter<ValueType<int>> loaded;
    loaded.set("loaded", ValueType<int>{5, INT_MIN, INT_MAX, 1});
    for (ofAbstractParameter* p : std::vector<ofAbstractParameter*>{&plain, &loaded}) {
        SCOPED_TRACE(p->getName());
        panel.clear();
        // Style 1 draws sliders.
        ItemOrigin& o = show(*p, 1);
        // A click three quarters along the slider jumps the value there. The result must be above
        // 5 and at most INT_MAX / 2.
        click(o.line(0, o.itemWidth * 0.75f));
        const int v = p == &plain ? plain.get() : loaded.get().value;
        EXPECT_GT(v, 5); // three quarters along a range centred on 0
        EXPECT_LE(v, INT_MAX / 2);
    }
    // Float range covering the whole type; the same three-quarter click must land above 5 and at
    // most FLT_MAX / 2.
    ofParameter<float> plainFloat("plainFloat", 5.0f, -FLT_MAX, FLT_MAX);
    ofParameter<ValueType<float>> loadedFloat;
    loadedFloat.set("loadedFloat", ValueType<float>{5, -FLT_MAX, FLT_MAX, 1});
    for (ofAbstractParameter* p : std::vector<ofAbstractParameter*>{&plainFloat, &loadedFloat}) {
        SCOPED_TRACE(p->getName());
        panel.clear();
        ItemOrigin& o = show(*p, 1);
        click(o.line(0, o.itemWidth * 0.75f));
        const float v = p == &plainFloat ? plainFloat.get() : loadedFloat.get().value;
        EXPECT_GT(v, 5.0f);
        EXPECT_LE(v, FLT_MAX / 2);
    }
}

TEST_F(Widgets, EnumComboPopupIsAtMostFiveEntriesHigh) {
    // Each row is font size plus item spacing, minus the spacing after the last row, plus window
    // padding on top and bottom.
    auto popupHeight = [](int items) {
        ImGuiStyle& st = ImGui::GetStyle();
        return (ImGui::GetFontSize() + st.ItemSpacing.y) * items - st.ItemSpacing.y + st.WindowPadding.y * 2;
    };
    struct Case {
        int names;
        int shown;
    };
    // Seven names are capped at five visible rows; three names show all three.
    for (const Case& k : {Case{7, 5}, Case{3, 3}}) {
        SCOPED_TRACE(k.names);
        ofParameter<EnumType> e;
        EnumType v{0, {}};
        for (int n = 0; n < k.names; ++n)
            v.names.push_back("entry " + std::to_string(n));
        e.set("e", v);
        panel.clear();
        ItemOrigin& o = show(e, 2);
        click(o.line(0, 5));
        frame(2); // a new popup measures itself before it shows
        // The popup window the combo opens, looked up by name.
        ImGuiWindow* popup = window("##Combo_00");
        ASSERT_NE(popup, nullptr);
        EXPECT_NEAR(popup->Size.y, popupHeight(k.shown), 1.0f);
        // Choosing the second entry sets a valid index and keeps the names.
        click(ImVec2(popup->Pos.x + 20, popup->Pos.y + ImGui::GetStyle().WindowPadding.y +
                                            (ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y) * 1.5f));
        EXPECT_EQ(e.get().index, 1);
        EXPECT_EQ(e.get().names.size(), static_cast<size_t>(k.names));
    }
}

namespace {

// A player stub that only records play, pause and position. It reports a fixed 10 s duration, and
// its texture is never allocated.
class FakeVideo : public ofBaseVideoPlayer {
public:
    bool load(std::string) override { return true; }
    void play() override { playing = true; }
    void stop() override { playing = false; }
    void close() override {}
    void update() override {}
    bool isFrameNew() const override { return false; }
    bool isLoaded() const override { return true; }
    bool isPlaying() const override { return playing; }
    bool isPaused() const override { return paused; }
    void setPaused(bool p) override { paused = p; }
    float getPosition() const override { return position; }
    void setPosition(float pct) override { position = pct; }
    float getDuration() const override { return 10.0f; }
    int getCurrentFrame() const override { return 0; }
    void setFrame(int) override {}
    int getTotalNumFrames() const override { return 0; }
    float getSpeed() const override { return 1; }
    void setSpeed(float) override {}
    void setLoopState(ofLoopType) override {}
    ofLoopType getLoopState() const override { return OF_LOOP_NORMAL; }
    bool getIsMovieDone() const override { return false; }
    float getWidth() const override { return 0; }
    float getHeight() const override { return 0; }
    ofTexture& getTexture() override { return texture; }
    const ofTexture& getTexture() const override { return texture; }
    ofPixels& getPixels() override { return pixels; }
    const ofPixels& getPixels() const override { return pixels; }
    void firstFrame() override {}
    void nextFrame() override {}
    void previousFrame() override {}

    bool playing = false, paused = false;
    float position = 0.25f;
    ofTexture texture;
    ofPixels pixels;
};

} // namespace

TEST_F(Widgets, VideoPlayerSeeksAndStartsFromItsControls) {
    auto video = std::make_shared<FakeVideo>();
    ofParameter<std::shared_ptr<ofBaseVideoPlayer>> p("video", video);
    int calls = 0;
    auto l = p.newListener([&](std::shared_ptr<ofBaseVideoPlayer>&) { ++calls; });
    ItemOrigin& o = show(p, 2);
    // Header open from the start; line 1 is "time" over 0..10 s, line 2 the buttons.
    click(o.line(1, o.itemWidth / 2));
    // A click at half the slider width seeks to 5 s of 10 s, which is position 0.5.
    EXPECT_NEAR(video->position, 0.5f, 0.02f);
    const ImGuiStyle& st = ImGui::GetStyle();
    // The first button, "play", starts the player.
    click(o.line(2, 5));
    EXPECT_TRUE(video->playing);
    const float play = ImGui::CalcTextSize("play").x + st.FramePadding.x * 2;
    const float stop = ImGui::CalcTextSize("stop").x + st.FramePadding.x * 2;
    // Skips the "play" and "stop" buttons and their spacing to hit the third button, which pauses.
    click(o.line(2, play + st.ItemSpacing.x + stop + st.ItemSpacing.x + 5));
    EXPECT_TRUE(video->paused);
    // The controls act on the player object directly; the parameter itself is never set, so no
    // listener runs.
    EXPECT_EQ(calls, 0);

    ofParameter<std::shared_ptr<ofBaseVideoPlayer>> none("none", nullptr);
    // A parameter holding a null player is added and drawn; these frames must pass without it
    // drawing anything.
    panel.add(none);
    frame(2); // an empty reference draws nothing
}

TEST(WidgetHelpers, GlInternalFormatNames) {
    struct Case {
        int value;
        const char* name;
    };
    // Each listed value maps to its name; 0 and unlisted values get the fallback text.
    for (const Case& k :
         {Case{0x1907, "GL_RGB"}, Case{0x1908, "GL_RGBA"}, Case{0x1909, "GL_LUMINANCE"},
          Case{0x190A, "GL_LUMINANCE_ALPHA"}, Case{0x8040, "GL_LUMINANCE8"}, Case{0x8042, "GL_LUMINANCE16"},
          Case{0x8045, "GL_LUMINANCE8_ALPHA8"}, Case{0x8051, "GL_RGB8"}, Case{0x8054, "GL_RGB16"},
          Case{0x8058, "GL_RGBA8"}, Case{0x805B, "GL_RGBA16"}, Case{0x8229, "GL_R8"}, Case{0x822A, "GL_R16"},
          Case{0x822E, "GL_R32F"}, Case{0x8814, "GL_RGBA32F_ARB"}, Case{0x8815, "GL_RGB32F_ARB"},
          Case{0x8818, "GL_LUMINANCE32F_ARB"}, Case{0, "unknown glInternalFormat"},
          Case{0x8C43, "unknown glInternalFormat"}}) {
        EXPECT_STREQ(glInternalFormatName(k.value), k.name);
    }
}

TEST(WidgetHelpers, FittedImageKeepsTheAspectRatio) {
    using ofxImGuiParameterDetail::fitImageSize;
    // 640×480 in a 300×400 box is limited by width: the scale 300/640 gives a height of 480 ×
    // 300/640 = 225.
    ImVec2 a = fitImageSize(ImVec2(300, 400), 640, 480);
    EXPECT_FLOAT_EQ(a.x, 300);
    EXPECT_FLOAT_EQ(a.y, 225);
    // In a 300×100 box the height limits: the scale 100/480 gives a width of 640 × 100/480 ≈
    // 133.33.
    ImVec2 b = fitImageSize(ImVec2(300, 100), 640, 480);
    EXPECT_NEAR(b.x, 133.333, 1e-3);
    EXPECT_FLOAT_EQ(b.y, 100);
}

// The texture item on a real GL texture: drawn fitted, then at its own size, with its view state kept.
class TextureWidget : public Widgets {
protected:
    void SetUp() override {
        // Fails before the base setup when no GL context could be made, since these tests allocate
        // real textures.
        ASSERT_TRUE(quiltest::glContext().ok) << quiltest::glContext().error;
        Widgets::SetUp();
    }
    // The image quad of `textureId` in the last frame's draw data.
    static ImVec2 imageSize(unsigned int textureId) {
        ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; data && l < data->CmdListsCount; ++l) {
            const ImDrawList* list = data->CmdLists[l];
            for (const ImDrawCmd& cmd : list->CmdBuffer) {
                if (reinterpret_cast<intptr_t>(cmd.TextureId) != static_cast<intptr_t>(textureId)) continue;
                ImVec2 lo(FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX);
                for (unsigned e = 0; e < cmd.ElemCount; ++e) {
                    // Indices are relative to the command's IdxOffset, and vertex positions to its
                    // VtxOffset, as ImGui draw commands define them.
                    const ImDrawVert& v = list->VtxBuffer[list->IdxBuffer[cmd.IdxOffset + e] + cmd.VtxOffset];
                    lo = ImVec2(std::min(lo.x, v.pos.x), std::min(lo.y, v.pos.y));
                    hi = ImVec2(std::max(hi.x, v.pos.x), std::max(hi.y, v.pos.y));
                }
                return ImVec2(hi.x - lo.x, hi.y - lo.y);
            }
        }
        return ImVec2(0, 0);
    }
};

TEST_F(TextureWidget, ShowsTheOwnersCurrentTextureFittedOrAtItsSize) {
    ofTexture t;
    t.allocate(640, 480, GL_R8);
    ofParameter<ofTexture> tex("ar_mono_debug", t);
    ItemOrigin& o = show(tex, 1);
    // The panel wraps the texture parameter in a MyTex parameter whose name carries an
    // "[ofTexture]: " prefix, and that wrapper holds the view state.
    auto& wrapper = static_cast<ofParameter<MyTex>&>(*panel.getItems()[0]->parameter);
    EXPECT_EQ(wrapper.getName(), "[ofTexture]: ar_mono_debug");
    EXPECT_EQ(imageSize(t.getTextureData().textureID).x, 0); // header starts closed

    click(o.line(0, 20));
    ImVec2 fitted = imageSize(t.getTextureData().textureID);
    EXPECT_TRUE(wrapper.get().isOpen);
    ASSERT_GT(fitted.x, 0);
    // The fitted image keeps the 4:3 ratio and is narrower than the 500-wide panel.
    EXPECT_NEAR(fitted.x / fitted.y, 640.0f / 480.0f, 0.01f);
    EXPECT_LT(fitted.x, 500);

    // The first button on the line below the header turns fitting off, so the image is drawn at
    // its own 640×480.
    click(o.line(1, ImGui::GetFrameHeight() / 2)); // "origin size"
    EXPECT_FALSE(wrapper.get().fitToWindow);
    ImVec2 own = imageSize(t.getTextureData().textureID);
    EXPECT_FLOAT_EQ(own.x, 640);
    EXPECT_FLOAT_EQ(own.y, 480);

    // The owner's set() replaces the texture; the next frame shows it.
    ofTexture other;
    other.allocate(64, 32, GL_RGBA8);
    // Assigning a new texture to the owner's parameter changes what the next frame draws, here 64
    // wide.
    tex = other;
    frame();
    EXPECT_FLOAT_EQ(imageSize(other.getTextureData().textureID).x, 64);

    click(o.line(0, 20)); // closing the header is recorded
    EXPECT_FALSE(wrapper.get().isOpen);
}
