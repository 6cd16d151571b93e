// ofxImGui: Dear ImGui (1.86) on the framework's window.
//
// Stands in for the ofxImGui addon: one `ofxImGui::Gui` owns an ImGui context, feeds it the window's
// input through Dear ImGui's own GLFW backend and renders it with its OpenGL3 backend.
// Requires: the main thread; the window's GL context current at setup, begin, end and destruction.
//
// [x] setup on the framework's GLFW window (ofGetWindowPtr); a second setup changes nothing
// [x] the backend's GLFW callbacks chain to those installed before, so the framework's key and
//     mouse listeners keep receiving every event
// [x] ImTextureID is a GL texture name (cast to a pointer)
// [x] with no framework window (headless tests, benchmarks) frames are built but not rendered;
//     the caller sets io.DisplaySize and feeds io's input fields itself
// [x] wantsKeyboard: whether a widget takes the keys, so that shortcuts stand aside
// [ ] themes: only the library's default dark style
#pragma once

#include <imgui.h>

struct GLFWwindow;

namespace ofxImGui {

class Gui {
public:
    Gui() = default;
    ~Gui();
    Gui(const Gui&) = delete;
    Gui& operator=(const Gui&) = delete;

    // Creates the context and binds the backends; true when a window was found to bind to.
    bool setup();
    // Starts a GUI frame: the backends' new-frame calls, then ImGui::NewFrame.
    void begin();
    // Ends the frame and draws it into the current framebuffer (headless: only ImGui::Render).
    void end();

    bool isSetup() const { return context != nullptr; }
    bool isHeadless() const { return window == nullptr; }
    ImGuiContext* getContext() const { return context; }

private:
    ImGuiContext* context = nullptr;
    GLFWwindow* window = nullptr;
    bool glfwBound = false;
    bool glBound = false;
    bool inFrame = false;
};

// True while Dear ImGui takes the keyboard (a text field being typed into, a widget being dragged),
// as of its last frame; false without a context. Key shortcuts act only while this is false.
bool wantsKeyboard();

} // namespace ofxImGui
