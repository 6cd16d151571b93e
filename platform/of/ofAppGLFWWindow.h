// ofAppGLFWWindow: the one window of the framework, on GLFW (X11 here).
//
// Stands in for: openFrameworks 0.9 ofAppGLFWWindow.
// Requires: the main thread; GLFW is initialised by setup and terminated by the destructor, which also
// releases the renderer's GL objects while the context still exists.
//  [x] a hidden window with an OpenGL context (core profile for 3.2+), current after setup
//  [x] keys mapped to framework codes (printable keys as their character, Escape 27, Return 13,
//      Backspace 8, arrows, function keys, modifiers with left/right variants), chars, mouse, scroll,
//      enter/leave, file drops, framebuffer size changes -> windowResized (once per new size)
//  [x] getGLFWWindow() for the GUI binding; its GLFW backend chains to these callbacks
//  [x] one pass of the main loop (runOnePass), in this order: make the context current, update,
//      (show after the first update), renderer start, draw, frame-rate wait, swap, renderer finish, poll
//  [ ] several windows, gamma ramps, icons, cursor shapes
#pragma once

#include <map>
#include <string>

#include "ofAppBaseWindow.h"

struct GLFWwindow;

class ofAppGLFWWindow : public ofAppBaseWindow {
public:
    ofAppGLFWWindow();
    ~ofAppGLFWWindow() override;
    ofAppGLFWWindow(const ofAppGLFWWindow&) = delete;
    ofAppGLFWWindow& operator=(const ofAppGLFWWindow&) = delete;

    // Creates the window and its context; false with `error` describing why.
    bool setup(const ofGLWindowSettings& settings, std::string& error);

    // One pass of the main loop; returns false once a close was requested before it started.
    bool runOnePass();

    GLFWwindow* getGLFWWindow() const { return window; }
    const std::string& getWindowTitle() const { return title; }

    // GLFW key code to the framework's code; `shifted` upper-cases letters. 0 when it has none.
    static int translateKey(int glfwKey, int scancode, bool shifted);

    // [SECTION] ofAppBaseWindow
    void makeContextCurrent() override;
    void swapBuffers() override;
    void pollEvents() override;
    void showWindow() override;
    void hideWindow() override;
    bool getWindowShouldClose() override;
    void setWindowShouldClose() override;

    int getWidth() override { return width; }
    int getHeight() override { return height; }
    ofVec2f getWindowSize() override;
    ofVec2f getWindowPosition() override;
    ofVec2f getScreenSize() override;
    void setWindowTitle(const std::string& title) override;
    void setWindowShape(int width, int height) override;
    void setWindowPosition(int x, int y) override;
    void setVerticalSync(bool enabled) override;
    bool getVerticalSync() const override { return verticalSync; }
    void setFullscreen(bool fullscreen) override;
    ofWindowMode getWindowMode() override { return windowMode; }
    bool isVisible() override;

private:
    static void onKey(GLFWwindow* w, int key, int scancode, int action, int mods);
    static void onChar(GLFWwindow* w, unsigned int codepoint);
    static void onMouseButton(GLFWwindow* w, int button, int action, int mods);
    static void onCursorPos(GLFWwindow* w, double x, double y);
    static void onCursorEnter(GLFWwindow* w, int entered);
    static void onScroll(GLFWwindow* w, double x, double y);
    static void onDrop(GLFWwindow* w, int count, const char** paths);
    static void onFramebufferSize(GLFWwindow* w, int width, int height);

    GLFWwindow* window = nullptr;
    std::string title;
    int width = 0; // drawable size as last reported
    int height = 0;
    bool verticalSync = false;
    ofWindowMode windowMode = OF_WINDOW;
    bool showAfterFirstUpdate = true;
    bool firstPassDone = false;
    int windowedX = 0, windowedY = 0, windowedWidth = 0, windowedHeight = 0;
    int buttonsHeld = 0;
    // The framework code each held GLFW key was reported with, so its release matches its press
    // even when Shift changed in between.
    std::map<int, int> heldKeys;
};
