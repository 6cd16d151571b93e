/*
 * Drives one Dear ImGui context through its life: setup creates it and binds the GLFW and OpenGL3
 * backends to the framework's window, or, with no window, builds the font atlas and fixes a
 * display size. begin and end bracket each frame, and the destructor shuts down whichever backends
 * were bound. Each call makes this object's context current first, because ImGui works on one
 * global current context. The inFrame flag pairs begin with end, so a repeated begin or a stray
 * end does nothing, and the destructor closes a frame left open before destroying the context.
 */
#include "ofxImGui.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include "ofAppGLFWWindow.h"
#include "ofAppRunner.h"
#include "ofLog.h"

namespace ofxImGui {

namespace {

// The backend shader header must match what the context accepts: core profiles since 4.1
// take the backend's 410 shaders, older ones its 130/150 path.
const char* glslVersionFor(GLFWwindow* w) {
    int major = glfwGetWindowAttrib(w, GLFW_CONTEXT_VERSION_MAJOR);
    int minor = glfwGetWindowAttrib(w, GLFW_CONTEXT_VERSION_MINOR);
    // For example, a 4.1 context gets "#version 410 core", a 3.3 context gets "#version 150", and
    // anything older gets null, which leaves the header to the OpenGL3 backend's default.
    if (major > 4 || (major == 4 && minor >= 1)) return "#version 410 core";
    if (major > 3 || (major == 3 && minor >= 2)) return "#version 150";
    return nullptr;
}

} // namespace

Gui::~Gui() {
    if (!context) return;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context);
    if (inFrame) ImGui::EndFrame();
    if (glBound) ImGui_ImplOpenGL3_Shutdown();
    // Restores the callbacks that were installed before ours.
    if (glfwBound) ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext(context);
    // Puts back whichever context was current before, unless it was this one, which no longer
    // exists.
    ImGui::SetCurrentContext(previous == context ? nullptr : previous);
}

bool Gui::setup() {
    if (context) {
        ImGui::SetCurrentContext(context);
        return !isHeadless();
    }
    IMGUI_CHECKVERSION();
    context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGui::StyleColorsDark();
    ImGuiIO& io = ImGui::GetIO();

    if (auto* glfwWindow = dynamic_cast<ofAppGLFWWindow*>(ofGetWindowPtr()))
        window = glfwWindow->getGLFWWindow();
    if (window) {
        glfwBound = ImGui_ImplGlfw_InitForOpenGL(window, true);
        glBound = ImGui_ImplOpenGL3_Init(glslVersionFor(window));
        if (!glfwBound || !glBound) ofLogError("ofxImGui") << "backend set-up failed";
    } else {
        // No window: the font atlas is still needed for NewFrame; nothing uploads it.
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.DisplaySize = ImVec2(1280.0f, 640.0f);
    }
    return !isHeadless();
}

void Gui::begin() {
    if (!context) return;
    ImGui::SetCurrentContext(context);
    if (inFrame) return;
    if (glBound) ImGui_ImplOpenGL3_NewFrame();
    if (glfwBound) ImGui_ImplGlfw_NewFrame();
    // Without the GLFW backend nothing sets the frame time, and NewFrame needs a positive delta,
    // so a fixed 60 fps step is used.
    if (!glfwBound) ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    inFrame = true;
}

void Gui::end() {
    if (!context || !inFrame) return;
    ImGui::SetCurrentContext(context);
    ImGui::Render();
    inFrame = false;
    if (glBound) ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

bool wantsKeyboard() {
    return ImGui::GetCurrentContext() && ImGui::GetIO().WantCaptureKeyboard;
}

} // namespace ofxImGui
