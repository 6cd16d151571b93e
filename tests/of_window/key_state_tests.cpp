// Key state, key mapping and the order of key listeners, without a window.
#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <string>
#include <vector>

#include "ofAppGLFWWindow.h"
#include "ofAppRunner.h"
#include "ofEvents.h"

namespace {

class KeyState : public ::testing::Test {
protected:
    void SetUp() override { ofEvents().resetState(); }
    void TearDown() override { ofEvents().resetState(); }
};

struct ModifierCase {
    int pressed;
    int generic;
};

} // namespace

// Each pass holds one side of a modifier alone, checks every generic code, then releases it, so no
// case inherits key state from the one before.
TEST_F(KeyState, EitherSideOfAModifierCountsAsTheModifier) {
    const std::vector<ModifierCase> cases = {
        {OF_KEY_LEFT_CONTROL, OF_KEY_CONTROL}, {OF_KEY_RIGHT_CONTROL, OF_KEY_CONTROL},
        {OF_KEY_LEFT_ALT, OF_KEY_ALT},         {OF_KEY_RIGHT_ALT, OF_KEY_ALT},
        {OF_KEY_LEFT_SHIFT, OF_KEY_SHIFT},     {OF_KEY_RIGHT_SHIFT, OF_KEY_SHIFT},
        {OF_KEY_LEFT_SUPER, OF_KEY_SUPER},     {OF_KEY_RIGHT_SUPER, OF_KEY_SUPER},
    };
    // Only the generic code in `cases` may read as held: pressing OF_KEY_RIGHT_ALT must make
    // OF_KEY_ALT true and CONTROL, SHIFT and SUPER false.
    const int generics[] = {OF_KEY_CONTROL, OF_KEY_ALT, OF_KEY_SHIFT, OF_KEY_SUPER};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pressed);
        ofEvents().notifyKeyPressed(c.pressed);
        for (int g : generics)
            EXPECT_EQ(ofGetKeyPressed(g), g == c.generic);
        EXPECT_TRUE(ofGetKeyPressed(c.pressed));
        // With no argument ofGetKeyPressed reports whether any key is held, so it turns false at
        // the release below.
        EXPECT_TRUE(ofGetKeyPressed());
        ofEvents().notifyKeyReleased(c.pressed);
        EXPECT_FALSE(ofGetKeyPressed(c.generic));
        EXPECT_FALSE(ofGetKeyPressed());
    }
}

TEST_F(KeyState, ListenersSeeTheKeyHeldAndRunAppFirstThenInRegistrationOrder) {
    std::vector<std::string> calls;
    // Registered first but ordered after the app, so its entries must still come second in each
    // pair.
    auto late = ofEvents().keyPressed.newListener(
        [&](ofKeyEventArgs& k) {
            // Reads the control state from inside the listener: ctrl=1 even for the left control
            // press itself shows the key state is updated before listeners run.
            calls.push_back("200 key=" + std::to_string(k.key) +
                            " ctrl=" + std::to_string(ofGetKeyPressed(OF_KEY_CONTROL)));
        },
        OF_EVENT_ORDER_AFTER_APP);
    auto app = ofEvents().keyPressed.newListener(
        [&](ofKeyEventArgs& k) { calls.push_back("100 key=" + std::to_string(k.key)); }, OF_EVENT_ORDER_APP);
    ofEvents().notifyKeyPressed(OF_KEY_LEFT_CONTROL);
    ofEvents().notifyKeyPressed('s');
    // Escape without a window reaches every listener and closes nothing.
    ofEvents().notifyKeyPressed(OF_KEY_ESC);
    // 115 is 's' and 27 is OF_KEY_ESC; control stays held throughout, so every later listener line
    // keeps ctrl=1.
    std::vector<std::string> expected = {"100 key=513",        "200 key=513 ctrl=1", "100 key=115",
                                         "200 key=115 ctrl=1", "100 key=27",         "200 key=27 ctrl=1"};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(ofGetWindowPtr(), nullptr);
}

TEST_F(KeyState, FramesAreCountedPerPassAndTheRateIsMeasuredFromTheSecondPass) {
    // Relies on SetUp's resetState, which puts the count back to zero.
    EXPECT_EQ(ofGetFrameNum(), 0u);
    ofEvents().notifyUpdate();
    // Checked after the first update but before any draw, when no pass has completed.
    EXPECT_EQ(ofGetFrameRate(), 0.0f);
    ofEvents().notifyDraw();
    // The count rises with the draw, not the update: one update and draw make frame 1.
    EXPECT_EQ(ofGetFrameNum(), 1u);
    ofEvents().notifyUpdate();
    ofEvents().notifyDraw();
    EXPECT_EQ(ofGetFrameNum(), 2u);
    EXPECT_GT(ofGetFrameRate(), 0.0f);
    EXPECT_GT(ofGetLastFrameTime(), 0.0);
}

// A plain TEST without the fixture, so no resetState runs around it.
TEST(FrameRate, ZeroOrLessMeansNoLimit) {
    ofSetFrameRate(60);
    EXPECT_EQ(ofGetTargetFrameRate(), 60.0f);
    ofSetFrameRate(0);
    EXPECT_EQ(ofGetTargetFrameRate(), 0.0f);
    // A negative rate gives the same target as zero, 0, rather than a negative one.
    ofSetFrameRate(-5);
    EXPECT_EQ(ofGetTargetFrameRate(), 0.0f);
    // Without a limit the wait returns at once (it would otherwise sleep a period).
    ofEvents().waitFrameRateTimer();
}

struct KeyCase {
    int glfwKey;
    bool shifted;
    int expected;
};

TEST(KeyMapping, GlfwKeysBecomeFrameworkCodes) {
    // Letters stay lower case unless shifted, both Enter keys give OF_KEY_RETURN, keypad 5 gives
    // '5', and an unknown key maps to 0.
    const std::vector<KeyCase> cases = {
        {GLFW_KEY_A, false, 'a'},
        {GLFW_KEY_A, true, 'A'},
        {GLFW_KEY_Z, true, 'Z'},
        {GLFW_KEY_1, false, '1'},
        {GLFW_KEY_SPACE, false, ' '},
        {GLFW_KEY_MINUS, false, '-'},
        {GLFW_KEY_KP_5, false, '5'},
        {GLFW_KEY_ESCAPE, false, OF_KEY_ESC},
        {GLFW_KEY_ENTER, false, OF_KEY_RETURN},
        {GLFW_KEY_KP_ENTER, false, OF_KEY_RETURN},
        {GLFW_KEY_BACKSPACE, false, OF_KEY_BACKSPACE},
        {GLFW_KEY_TAB, false, OF_KEY_TAB},
        {GLFW_KEY_DELETE, false, OF_KEY_DEL},
        {GLFW_KEY_LEFT, false, OF_KEY_LEFT},
        {GLFW_KEY_UP, false, OF_KEY_UP},
        {GLFW_KEY_F5, false, OF_KEY_F5},
        {GLFW_KEY_LEFT_CONTROL, false, OF_KEY_LEFT_CONTROL},
        {GLFW_KEY_RIGHT_ALT, false, OF_KEY_RIGHT_ALT},
        {GLFW_KEY_LEFT_SHIFT, true, OF_KEY_LEFT_SHIFT},
        {GLFW_KEY_RIGHT_SUPER, false, OF_KEY_RIGHT_SUPER},
        {GLFW_KEY_UNKNOWN, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.glfwKey);
        // SCOPED_TRACE above puts the GLFW key code into any failure, so a wrong row can be found.
        EXPECT_EQ(ofAppGLFWWindow::translateKey(c.glfwKey, 0, c.shifted), c.expected);
    }
}
