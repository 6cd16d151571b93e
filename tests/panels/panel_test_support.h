// Shared by the panel tests: access to a panel's internals, log capture, and a headless GUI fixture
// that draws real ImGui frames with no window (no backend; input written into ImGuiIO directly).
#pragma once

#include "ofxImGuiParameter.h"
#include "ofxImGuiParameterDetail.h"

#include "ofEvents.h"
#include "ofLog.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

// Lets gtest's EXPECT_EQ compare ImVec2 positions and print them on failure.
inline bool operator==(const ImVec2& a, const ImVec2& b) {
    return a.x == b.x && a.y == b.y;
}
inline std::ostream& operator<<(std::ostream& os, const ImVec2& v) {
    return os << "(" << v.x << ", " << v.y << ")";
}

// Static accessors through which tests read and set a panel's internal state.
struct ofxImGuiParameterTestAccess {
    static std::vector<ofxImGuiParameter*> panels() {
        // Returns a copy of the registry taken under its lock, so callers can iterate over it
        // without holding the lock.
        std::lock_guard<std::mutex> lock(ofxImGuiParameter::panelsMutex);
        return ofxImGuiParameter::panels;
    }
    static std::mutex& panelsMutex() { return ofxImGuiParameter::panelsMutex; }
    static std::mutex& mutex(ofxImGuiParameter& p) { return p.mutex; }
    // The widgets that int and float items added now would get.
    static ofxImGuiDrawFn intWidget(ofxImGuiParameter& p) { return widget<int>(p); }
    static ofxImGuiDrawFn floatWidget(ofxImGuiParameter& p) { return widget<float>(p); }
    template <class T> static ofxImGuiDrawFn widget(ofxImGuiParameter& p) {
        // Finds the item kind by the type name of ofParameter<T> and picks the widget at the
        // panel's current widgetStyle index.
        return ofxImGuiParameterDetail::findItemKind(typeid(ofParameter<T>).name())->widgets[p.widgetStyle];
    }
    static bool focused(ofxImGuiParameter& p) { return p.focused; }
    static bool lockShortcut(ofxImGuiParameter& p) { return p.lockShortcut; }
    static bool enableMessage(ofxImGuiParameter& p) { return p.enableMessage; }
    static bool messageAutoGone(ofxImGuiParameter& p) { return p.messageAutoGone; }
    static uint64_t messageFrames(ofxImGuiParameter& p) { return p.messageFrames; }
    static const std::string& messageTitle(ofxImGuiParameter& p) { return p.messageTitle; }
    static const std::string& messageText(ofxImGuiParameter& p) { return p.messageText; }
    static void setRect(ofxImGuiParameter& p, const ofRectangle& r) { p.rect = r; }
    static void setVisible(ofxImGuiParameter& p, bool v) { p.visible = v; }
    static void setLock(ofxImGuiParameter& p, bool v) { p.lockShortcut = v; }
    static void setEnableMessage(ofxImGuiParameter& p, bool v) { p.enableMessage = v; }
    static void setMessageAutoGone(ofxImGuiParameter& p, bool v) { p.messageAutoGone = v; }
    static bool hasGui() { return ofxImGuiParameter::gui != nullptr; }
};
using Access = ofxImGuiParameterTestAccess;

// Collects log lines while alive; the console channel comes back afterwards.
class LogCapture : public ofBaseLoggerChannel {
public:
    struct Line {
        ofLogLevel level;
        std::string module;
        std::string message;
    };
    // Makes the capture the global logger channel; the returned pointer lets the caller read the
    // lines it gathers.
    static std::shared_ptr<LogCapture> install() {
        auto c = std::make_shared<LogCapture>();
        ofSetLoggerChannel(c);
        return c;
    }
    ~LogCapture() override = default;
    void log(ofLogLevel level, const std::string& module, const std::string& message) override {
        // Locked because log lines may arrive from other threads while a test calls take.
        std::lock_guard<std::mutex> lock(m);
        lines.push_back({level, module, message});
    }
    std::vector<Line> take() {
        std::lock_guard<std::mutex> lock(m);
        // Hands over the lines gathered so far and empties the buffer, so each take sees only
        // newer lines.
        return std::exchange(lines, {});
    }

private:
    std::mutex m;
    std::vector<Line> lines;
};

struct ScopedLogCapture {
    std::shared_ptr<LogCapture> capture = LogCapture::install();
    ~ScopedLogCapture() { ofSetLoggerChannel(nullptr); }
    std::vector<LogCapture::Line> take() { return capture->take(); }
};

// Registry and GUI object set up per test; frames drawn through ofxImGuiParameter::drawAll.
class HeadlessGui : public ::testing::Test {
protected:
    void SetUp() override {
        // initAll must create the ImGui context; every helper below needs it.
        ofxImGuiParameter::initAll();
        ASSERT_NE(ImGui::GetCurrentContext(), nullptr);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr; // parallel tests must not share imgui.ini
        io.DisplaySize = ImVec2(1280, 640);
        // These entries map ImGui keys to indices into io.KeysDown, the same indices pressKey
        // takes: pressKey(2) presses Enter, for example.
        io.KeyMap[ImGuiKey_Backspace] = 1;
        io.KeyMap[ImGuiKey_Enter] = 2;
        io.KeyMap[ImGuiKey_End] = 3;
        io.KeyMap[ImGuiKey_Home] = 4;
        io.KeyMap[ImGuiKey_Delete] = 5;
        io.KeyMap[ImGuiKey_Escape] = 6;
        // Clears the event state so keys or buttons held down in one test do not leak into the
        // next.
        ofEvents().resetState();
    }
    void TearDown() override {
        // Tears down what initAll set up, so each test starts from a fresh GUI.
        ofxImGuiParameter::exitAll();
        ofEvents().resetState();
    }

    // Each drawAll call is one full GUI frame of every registered panel.
    static void frame(int n = 1) {
        for (int i = 0; i < n; ++i)
            ofxImGuiParameter::drawAll();
    }
    static void moveTo(ImVec2 p) {
        ImGui::GetIO().MousePos = p;
        frame();
    }
    // A click takes three frames (move, press, release) because ImGui detects clicks from changes
    // between frames; Ctrl is held throughout and released afterwards.
    static void click(ImVec2 p, bool ctrl = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyCtrl = ctrl;
        moveTo(p);
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
        io.KeyCtrl = false;
    }
    // The key is down for one frame and up the next, so exactly one press is seen.
    static void pressKey(int index) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeysDown[index] = true;
        frame();
        io.KeysDown[index] = false;
        frame();
    }
    static void type(const std::string& text) {
        for (char c : text) {
            // One character per frame; the unsigned char cast keeps bytes above 127 from becoming
            // negative codes.
            ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(c));
            frame();
        }
    }
    static ImGuiWindow* window(const std::string& name) { return ImGui::FindWindowByName(name.c_str()); }
    static bool shown(const std::string& name) {
        ImGuiWindow* w = window(name);
        // Active is checked because a window drawn only in an earlier frame can still be found by
        // name.
        return w && w->Active;
    }
};

// Records where a panel's items begin and the default item width, from inside the panel's window.
struct ItemOrigin {
    ImVec2 start{0, 0};
    float itemWidth = 0;
    ofEventListener listener;
    explicit ItemOrigin(ofxImGuiParameter& panel) {
        // Runs inside the panel's window before its items, so the cursor position and
        // CalcItemWidth are that window's values.
        listener = panel.beforeItemsEvent.newListener([this](const void*) {
            start = ImGui::GetCursorScreenPos();
            start.x += 8; // each item is indented once
            itemWidth = ImGui::CalcItemWidth();
        });
    }
    // Centre of the n-th line of items (0-based), at horizontal offset dx from the item's left edge.
    ImVec2 line(int n, float dx) const {
        return ImVec2(start.x + dx,
                      start.y + n * ImGui::GetFrameHeightWithSpacing() + ImGui::GetFrameHeight() / 2);
    }
};
