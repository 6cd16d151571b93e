// The panel window, its shortcuts and its message pop-up, on headless frames.
#include "panel_test_support.h"

#include "gl_test_context.h"

#include "ofAppRunner.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Reads the whole file into one string; a path that cannot be opened yields an empty string, so a
// find on it fails rather than throwing.
std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

// Two panels, a and b, each with its own settings file in a temporary directory, plus group "G"
// holding the int parameter value, which the header and save/load tests add to a panel.
class PanelWindow : public HeadlessGui {
protected:
    void SetUp() override {
        HeadlessGui::SetUp();
        ofParameter<int>* p = &value;
        group.setName("G");
        group.add(*p);
        for (auto* panel : {&a, &b}) {
            // Separate files let a test check that a save reached one panel and not the other.
            panel->settingsFile = dir.file(panel == &a ? "a.xml" : "b.xml");
        }
    }
    void TearDown() override {
        // Clears both panels before the base teardown; the last shortcut test shows that a cleared
        // panel no longer receives key events.
        a.clear();
        b.clear();
        HeadlessGui::TearDown();
    }
    // Sends a press and then a release, which is one complete keystroke.
    static void key(int k) {
        ofEvents().notifyKeyPressed(k);
        ofEvents().notifyKeyReleased(k);
    }
    // Holds every modifier while k is typed, then releases each one, so later keystrokes in the
    // same test carry no leftover modifier.
    static void withHeld(std::initializer_list<int> mods, int k) {
        for (int m : mods)
            ofEvents().notifyKeyPressed(m);
        key(k);
        for (int m : mods)
            ofEvents().notifyKeyReleased(m);
    }
    // Measures a frame rate by running update passes, as the main loop does; more passes while a busy
    // machine makes the rate too low for a message to last a frame.
    static float makeFrameRate() {
        // Stops once at least four passes have run and the rate is at least 10; otherwise it gives
        // up after 200 passes of 20 ms each, about four seconds.
        for (int k = 0; k < 200; ++k) {
            ofEvents().notifyUpdate();
            if (k >= 3 && ofGetFrameRate() >= 10.0f) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // May return a rate below 10; the message test needs at least 2, because messageFrameCount
        // gives no frames below 2.
        return ofGetFrameRate();
    }

    quiltest::TempDir dir;
    ofParameter<int> value{"value", 1, 0, 10};
    ofParameterGroup group;
    ofxImGuiParameter a, b;
};

TEST_F(PanelWindow, FirstAppearsAtTheSetupOrLoadedRectangleThenFollowsTheWindow) {
    // With no rectangle the panel starts at 10,10 with size 320x640, as the checks below expect.
    a.setup("A", 2);
    std::ofstream(b.settingsFile)
        << "<ofxImGuiParameter><Settings4ofxImGuiParameter><PosAndSize><X>400</X><Y>50</Y>"
           "<Width>200</Width><Height>300</Height></PosAndSize>"
           "</Settings4ofxImGuiParameter></ofxImGuiParameter>";
    // The rectangle given here, 1,1,100,100, is replaced by the one loaded from the file.
    b.setup("B", ofRectangle(1, 1, 100, 100), 2);
    ASSERT_TRUE(b.load());
    frame();
    EXPECT_EQ(window("A")->Pos, ImVec2(10, 10));
    EXPECT_EQ(window("A")->Size, ImVec2(320, 640));
    EXPECT_EQ(a.getRect(), ofRectangle(10, 10, 320, 640));
    EXPECT_EQ(window("B")->Pos, ImVec2(400, 50));
    EXPECT_EQ(b.getRect(), ofRectangle(400, 50, 200, 300));

    // A load while shown does not move the window; the next frame reads the window back.
    Access::setRect(b, ofRectangle(0, 0, 50, 50));
    frame();
    EXPECT_EQ(b.getRect(), ofRectangle(400, 50, 200, 300));

    // Hidden: no window; shown again at the rectangle it holds.
    Access::setVisible(b, false);
    frame();
    EXPECT_FALSE(shown("B"));
    // While the panel is hidden, the rectangle it holds is what the window appears at when shown
    // again.
    Access::setRect(b, ofRectangle(30, 40, 250, 260));
    Access::setVisible(b, true);
    frame();
    EXPECT_EQ(window("B")->Pos, ImVec2(30, 40));
    EXPECT_EQ(window("B")->Size, ImVec2(250, 260));
}

TEST_F(PanelWindow, GroupHeaderStartsWithTheLoadedOpenState) {
    a.setup("A", 2);
    a.add(group);
    // Loaded before the first frame, the open state decides how the header starts.
    std::ofstream(a.settingsFile) << "<ofxImGuiParameter><G IsOpen=\"true\"/></ofxImGuiParameter>";
    ASSERT_TRUE(a.load());
    frame(2);
    EXPECT_EQ(a.getItems()[0]->isOpen, 1u);
    // A later load still changes the stored state, but the next frame replaces it with the state
    // of the header already drawn.
    std::ofstream(a.settingsFile) << "<ofxImGuiParameter><G IsOpen=\"false\"/></ofxImGuiParameter>";
    ASSERT_TRUE(a.load());
    EXPECT_EQ(a.getItems()[0]->isOpen, 0u);
    frame();
    EXPECT_EQ(a.getItems()[0]->isOpen, 1u); // a header already drawn keeps its own state
}

TEST_F(PanelWindow, CtrlShortcutsReachOnlyTheFocusedUnlockedPanel) {
    a.setup("A", ofRectangle(0, 0, 200, 200), 2);
    b.setup("B", ofRectangle(300, 0, 200, 200), 2);
    frame(2);
    // The point 100,100 lies inside A's rectangle (0 to 200) and outside B's (300 to 500).
    click(ImVec2(100, 100)); // focus A
    frame();                 // the click's hold on the keyboard ends only in ImGui's next frame
    ASSERT_TRUE(Access::focused(a));
    ASSERT_FALSE(Access::focused(b));

    // Control+S saves only the focused panel, so only a.xml appears.
    withHeld({OF_KEY_LEFT_CONTROL}, 's');
    EXPECT_TRUE(std::filesystem::exists(a.settingsFile));
    EXPECT_FALSE(std::filesystem::exists(b.settingsFile));

    // Letters without Control and other keys with Control do nothing.
    key('h');
    withHeld({OF_KEY_LEFT_CONTROL}, 'x');
    EXPECT_TRUE(a.isVisible());

    Access::setLock(a, true);
    withHeld({OF_KEY_LEFT_CONTROL}, 'H');
    EXPECT_TRUE(a.isVisible());
    Access::setLock(a, false);
    // Right Control works like left Control, and the upper-case letter works like the lower-case
    // one.
    withHeld({OF_KEY_RIGHT_CONTROL}, 'H');
    EXPECT_FALSE(a.isVisible());
    frame();
    EXPECT_FALSE(shown("A"));
    withHeld({OF_KEY_LEFT_CONTROL}, 'h'); // hidden: its own shortcuts no longer reach it
    EXPECT_FALSE(a.isVisible());

    // Ctrl+Alt+Shift acts on every panel, whatever lock, focus and visibility.
    Access::setLock(a, true);
    // Control+Alt+Shift+H toggles every panel: A, hidden and locked, becomes visible, and B,
    // visible, becomes hidden.
    withHeld({OF_KEY_LEFT_CONTROL, OF_KEY_LEFT_ALT, OF_KEY_LEFT_SHIFT}, 'h');
    EXPECT_TRUE(a.isVisible());
    EXPECT_FALSE(b.isVisible());
    // Saves B even though B is hidden and unfocused.
    withHeld({OF_KEY_LEFT_CONTROL, OF_KEY_LEFT_ALT, OF_KEY_RIGHT_SHIFT}, 'S');
    EXPECT_TRUE(std::filesystem::exists(b.settingsFile));

    // A cleared panel gets no shortcuts.
    std::filesystem::remove(b.settingsFile);
    b.clear();
    withHeld({OF_KEY_LEFT_CONTROL, OF_KEY_LEFT_ALT, OF_KEY_LEFT_SHIFT}, 's');
    EXPECT_FALSE(std::filesystem::exists(b.settingsFile));
}

TEST_F(PanelWindow, MessageIsCentredSizedAndShownForHalfASecondOfFrames) {
    a.setup("A", 2);
    frame();
    const float rate = makeFrameRate();
    ASSERT_GE(rate, 2.0f);
    // The number of frames a message should last at the measured rate.
    const uint64_t expected = ofxImGuiParameterDetail::messageFrameCount(rate);

    a.saveWithMessage();
    EXPECT_EQ(Access::messageTitle(a), "A::Info");
    EXPECT_EQ(Access::messageText(a), "Save Success");
    EXPECT_EQ(Access::messageFrames(a), expected);
    // Hiding the panel removes its window but not its message.
    Access::setVisible(a, false); // a hidden panel's message still shows and counts down
    uint64_t frames = 0;
    // The 1000-frame bound ends the loop even if the countdown never reaches zero.
    for (int k = 0; k < 1000 && Access::messageFrames(a) != 0; ++k) {
        frame();
        if (shown("A::Info")) ++frames;
        if (k == 0) {
            ImGuiWindow* w = window("A::Info");
            EXPECT_EQ(w->Size.x, 160); // title and text narrower than 150 pixels
            const float textHeight = ImGui::CalcTextSize("Save Success").y;
            EXPECT_EQ(w->Size.y, std::max(30, static_cast<int>(textHeight + 58)));
            // Centred using integer division; for example, a 1024-pixel-wide window gives (1024 -
            // 160) / 2 = 432.
            EXPECT_EQ(w->Pos.x, static_cast<float>((ofGetWidth() - 160) / 2));
            EXPECT_EQ(w->Pos.y, static_cast<float>((ofGetHeight() - static_cast<int>(w->Size.y)) / 2));
        }
    }
    // The message window is drawn on exactly as many frames as its countdown started with.
    EXPECT_EQ(frames, expected);
    frame();
    EXPECT_FALSE(shown("A::Info"));
}

TEST_F(PanelWindow, MessageWithConfirmButtonStaysUntilPressed) {
    a.setup("A", 2);
    makeFrameRate();
    // With auto-gone off, the message outlives its countdown until its button is pressed.
    Access::setMessageAutoGone(a, false);
    // Loading from a file that does not exist produces the error message.
    a.settingsFile = dir.file("missing.xml");
    a.loadWithMessage();
    EXPECT_EQ(Access::messageTitle(a), "A::Error");
    EXPECT_EQ(Access::messageText(a), "Load Failed");
    const uint64_t count = Access::messageFrames(a);
    ASSERT_GT(count, 0u);
    // Runs five frames past the countdown, so the window must still be showing.
    frame(count + 5);
    ASSERT_TRUE(shown("A::Error"));
    ImGuiWindow* w = window("A::Error");
    const ImVec2 button = ImGui::CalcTextSize("Confirm");
    // The button adds one text line's height to the 58 pixels added for a text-only message.
    EXPECT_EQ(w->Size.y, static_cast<int>(ImGui::CalcTextSize("Load Failed").y + 58 + button.y));
    // The button sits centred on the line after the text.
    const float y = w->Pos.y + w->Size.y - ImGui::GetStyle().WindowPadding.y - ImGui::GetFrameHeight() / 2;
    click(ImVec2(w->Pos.x + w->Size.x / 2, y));
    EXPECT_EQ(Access::messageFrames(a), 0u);

    // With messages off nothing starts.
    Access::setEnableMessage(a, false);
    a.loadWithMessage();
    EXPECT_EQ(Access::messageFrames(a), 0u);
}

TEST(PanelMessage, FrameCountIsHalfASecondAndNoneBelowTwoFps) {
    using ofxImGuiParameterDetail::messageFrameCount;
    EXPECT_EQ(messageFrameCount(60.0f), 30u);
    // Half of 59.9 is 29.95, which is truncated to 29 rather than rounded.
    EXPECT_EQ(messageFrameCount(59.9f), 29u);
    // Rates below 2 give no frames at all, as do 0 and negative rates.
    EXPECT_EQ(messageFrameCount(1.0f), 0u);
    EXPECT_EQ(messageFrameCount(0.0f), 0u);
    EXPECT_EQ(messageFrameCount(-5.0f), 0u);
}

// [SECTION] Menu bar

class PanelMenu : public PanelWindow {
protected:
    // Clicks the menu bar's `menu` ("File" or "Option", in that order) and returns its pop-up.
    ImGuiWindow* openMenu(ofxImGuiParameter& panel, const std::string& menu) {
        ImGuiWindow* w = window(panel.getName());
        const ImRect bar = w->MenuBarRect();
        const ImGuiStyle& style = ImGui::GetStyle();
        // The test assumes the first menu label begins at the bar's left edge plus the larger of
        // the window padding and item spacing, plus half an item spacing.
        float x =
            bar.Min.x + std::max(style.WindowPadding.x, style.ItemSpacing.x) + style.ItemSpacing.x * 0.5f;
        // "Option" follows "File" after File's label width and two item spacings.
        if (menu == "Option") x += ImGui::CalcTextSize("File").x + style.ItemSpacing.x * 2.0f;
        click(ImVec2(x + ImGui::CalcTextSize(menu.c_str()).x * 0.5f, (bar.Min.y + bar.Max.y) * 0.5f));
        // Either menu's pop-up is found under this name; nullptr means the click opened no menu.
        ImGuiWindow* popup = ImGui::FindWindowByName("##Menu_00");
        return popup && popup->Active ? popup : nullptr;
    }
    static float lineHeight() { return ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y; }
    static int itemCount(ImGuiWindow* popup) {
        // The content height plus one spacing, divided by the line height, gives the item count;
        // with a 13-pixel font and 4-pixel spacing, four items are 64 pixels tall, and (64 + 4) /
        // 17 = 4.
        return int(std::lround((popup->ContentSize.y + ImGui::GetStyle().ItemSpacing.y) / lineHeight()));
    }
    void clickItem(ImGuiWindow* popup, int n) {
        // Aims at the middle of the text of item n, counting from the pop-up's first cursor
        // position.
        click(ImVec2(popup->Pos.x + popup->Size.x * 0.5f,
                     popup->DC.CursorStartPos.y + n * lineHeight() + ImGui::GetFontSize() * 0.5f));
    }
    void useMenu(const std::string& menu, int n) {
        ImGuiWindow* popup = openMenu(a, menu);
        ASSERT_TRUE(popup) << menu << " did not open";
        clickItem(popup, n);
        // The extra frame lets the panel act on the chosen item.
        frame();
    }
};

TEST_F(PanelMenu, FileSavesAndLoadsAndCtrlLLoadsToo) {
    a.setup("A", ofRectangle(0, 0, 300, 300), 2);
    a.add(group);
    frame(2);
    useMenu("File", 0); // Save
    ASSERT_TRUE(std::filesystem::exists(a.settingsFile));
    EXPECT_EQ(Access::messageText(a), "Save Success");
    // The saved file holds the value as it was at the save, which is 1.
    EXPECT_NE(readAll(a.settingsFile).find("<value>1</value>"), std::string::npos);

    value.set(7);
    // Loading restores 1 over the 7 set just before.
    useMenu("File", 1); // Load
    EXPECT_EQ(value.get(), 1);
    EXPECT_EQ(Access::messageText(a), "Load Success");

    value.set(8);
    // The point lies inside A's 300x300 rectangle, so this click focuses A.
    click(ImVec2(150, 150)); // focus
    frame(); // ImGui tells whether it wants the keyboard one frame late
    withHeld({OF_KEY_LEFT_CONTROL}, 'l');
    EXPECT_EQ(value.get(), 1);
    // With the file gone, Control+L reports a failed load.
    std::filesystem::remove(a.settingsFile);
    withHeld({OF_KEY_RIGHT_CONTROL}, 'L');
    EXPECT_EQ(Access::messageText(a), "Load Failed");
}

TEST_F(PanelMenu, OptionTogglesAndListsMessageAutoGoneOnlyWhileMessagesAreOn) {
    a.setup("A", ofRectangle(0, 0, 300, 300), 2);
    frame(2);
    ImGuiWindow* popup = openMenu(a, "Option");
    ASSERT_TRUE(popup);
    EXPECT_EQ(itemCount(popup), 4); // Hidden, Lock Shortcut, Enable Message, Message Auto Gone
    ASSERT_TRUE(Access::messageAutoGone(a));
    // Item 3 toggles auto-gone off.
    clickItem(popup, 3);
    EXPECT_FALSE(Access::messageAutoGone(a));

    useMenu("Option", 1);
    EXPECT_TRUE(Access::lockShortcut(a));
    useMenu("Option", 2);
    EXPECT_FALSE(Access::enableMessage(a));
    popup = openMenu(a, "Option");
    ASSERT_TRUE(popup);
    // With messages off, the auto-gone item is no longer listed, so the menu has one item fewer.
    EXPECT_EQ(itemCount(popup), 3) << "Message Auto Gone listed while messages are off";
    // Item 0 hides the panel, and the next frame draws no window for it.
    clickItem(popup, 0); // Hidden
    frame();
    EXPECT_FALSE(a.isVisible());
    EXPECT_FALSE(shown("A"));
}
