/*
 * Runs the framework's single window on GLFW. setup initialises GLFW, creates the window and its
 * GL context, and installs static callbacks; these find the object through the window user pointer
 * and forward input to ofEvents(). runOnePass is one main-loop iteration: update, show on the
 * first pass, draw, wait for the frame rate, swap and poll. The object caches the framebuffer
 * size, title, vertical sync and window mode, the windowed geometry to restore after full screen,
 * and the held keys and mouse buttons, so releases and drags report consistent values.
 */
#include "ofAppGLFWWindow.h"

// epoxy provides the GL declarations; GLFW must not pull in the system's GL header.
#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cctype>
#include <string>
#include <vector>

#include "ofEvents.h"
#include "ofGLProgrammableRenderer.h"
#include "ofGLUtils.h"
#include "ofLog.h"

namespace {

// GLFW reports errors through a callback; setup turns the latest one into its error text.
std::string lastGlfwError;

void onGlfwError(int /*code*/, const char* description) {
    // The description pointer may be null; it is stored as an empty string. Only the latest error
    // is kept.
    lastGlfwError = description ? description : "";
}

ofAppGLFWWindow* owner(GLFWwindow* w) {
    // Returns null until setup has stored the user pointer; the callbacks that use it return early
    // on null.
    return static_cast<ofAppGLFWWindow*>(glfwGetWindowUserPointer(w));
}

int specialKey(int glfwKey) {
    switch (glfwKey) {
    case GLFW_KEY_ESCAPE:
        return OF_KEY_ESC;
    case GLFW_KEY_ENTER:
    case GLFW_KEY_KP_ENTER:
        return OF_KEY_RETURN;
    case GLFW_KEY_BACKSPACE:
        return OF_KEY_BACKSPACE;
    case GLFW_KEY_TAB:
        return OF_KEY_TAB;
    case GLFW_KEY_DELETE:
        return OF_KEY_DEL;
    case GLFW_KEY_SPACE:
        return ' ';
    case GLFW_KEY_F1:
        return OF_KEY_F1;
    case GLFW_KEY_F2:
        return OF_KEY_F2;
    case GLFW_KEY_F3:
        return OF_KEY_F3;
    case GLFW_KEY_F4:
        return OF_KEY_F4;
    case GLFW_KEY_F5:
        return OF_KEY_F5;
    case GLFW_KEY_F6:
        return OF_KEY_F6;
    case GLFW_KEY_F7:
        return OF_KEY_F7;
    case GLFW_KEY_F8:
        return OF_KEY_F8;
    case GLFW_KEY_F9:
        return OF_KEY_F9;
    case GLFW_KEY_F10:
        return OF_KEY_F10;
    case GLFW_KEY_F11:
        return OF_KEY_F11;
    case GLFW_KEY_F12:
        return OF_KEY_F12;
    case GLFW_KEY_LEFT:
        return OF_KEY_LEFT;
    case GLFW_KEY_RIGHT:
        return OF_KEY_RIGHT;
    case GLFW_KEY_UP:
        return OF_KEY_UP;
    case GLFW_KEY_DOWN:
        return OF_KEY_DOWN;
    case GLFW_KEY_PAGE_UP:
        return OF_KEY_PAGE_UP;
    case GLFW_KEY_PAGE_DOWN:
        return OF_KEY_PAGE_DOWN;
    case GLFW_KEY_HOME:
        return OF_KEY_HOME;
    case GLFW_KEY_END:
        return OF_KEY_END;
    case GLFW_KEY_INSERT:
        return OF_KEY_INSERT;
    case GLFW_KEY_LEFT_SHIFT:
        return OF_KEY_LEFT_SHIFT;
    case GLFW_KEY_RIGHT_SHIFT:
        return OF_KEY_RIGHT_SHIFT;
    case GLFW_KEY_LEFT_CONTROL:
        return OF_KEY_LEFT_CONTROL;
    case GLFW_KEY_RIGHT_CONTROL:
        return OF_KEY_RIGHT_CONTROL;
    case GLFW_KEY_LEFT_ALT:
        return OF_KEY_LEFT_ALT;
    case GLFW_KEY_RIGHT_ALT:
        return OF_KEY_RIGHT_ALT;
    case GLFW_KEY_LEFT_SUPER:
        return OF_KEY_LEFT_SUPER;
    case GLFW_KEY_RIGHT_SUPER:
        return OF_KEY_RIGHT_SUPER;
    case GLFW_KEY_KP_DECIMAL:
        return '.';
    case GLFW_KEY_KP_DIVIDE:
        return '/';
    case GLFW_KEY_KP_MULTIPLY:
        return '*';
    case GLFW_KEY_KP_SUBTRACT:
        return '-';
    case GLFW_KEY_KP_ADD:
        return '+';
    case GLFW_KEY_KP_EQUAL:
        return '=';
    default:
        break;
    }
    // Keypad digits become ASCII digits. Any other unlisted key gives 0, which tells translateKey
    // to try the key's name.
    if (glfwKey >= GLFW_KEY_KP_0 && glfwKey <= GLFW_KEY_KP_9) return '0' + (glfwKey - GLFW_KEY_KP_0);
    return 0;
}

} // namespace

ofAppGLFWWindow::ofAppGLFWWindow() = default;

ofAppGLFWWindow::~ofAppGLFWWindow() {
    if (!window) return;
    // The renderer is reset with this window's context current and before the window is destroyed,
    // so its GL resources go away with the right context. glfwTerminate then shuts GLFW down for
    // the whole process.
    glfwMakeContextCurrent(window);
    ofGetGLRenderer().reset();
    glfwDestroyWindow(window);
    window = nullptr;
    glfwTerminate();
}

int ofAppGLFWWindow::translateKey(int glfwKey, int scancode, bool shifted) {
    // Special keys skip the layout lookup.
    if (int special = specialKey(glfwKey)) return special;
    int ch = 0;
    // The layout's character for the key where the platform knows it, else GLFW's US-layout code.
    if (const char* name = glfwGetKeyName(glfwKey, scancode); name && name[0] && !name[1]) {
        // Only a one-byte name is used; longer names, including multi-byte UTF-8 ones, fall
        // through to the code check.
        ch = static_cast<unsigned char>(name[0]);
    } else if (glfwKey >= 32 && glfwKey <= 126) {
        // GLFW's letter codes are uppercase ASCII, so they are lowered here. For example,
        // GLFW_KEY_A (65) becomes 'a', and 'A' when shifted. toupper changes only letters, so a
        // shifted '1' stays '1'.
        ch = std::tolower(glfwKey);
    }
    if (ch == 0) return 0;
    return shifted ? std::toupper(ch) : ch;
}

bool ofAppGLFWWindow::setup(const ofGLWindowSettings& settings, std::string& error) {
    // The callback is installed before glfwInit so that initialisation errors are captured too.
    glfwSetErrorCallback(onGlfwError);
    lastGlfwError.clear();
    if (!glfwInit()) {
        error = "cannot initialise GLFW: " + (lastGlfwError.empty() ? "no reason given" : lastGlfwError);
        return false;
    }

    glfwDefaultWindowHints();
    // The window is created hidden; runOnePass shows it after the first update if the settings ask
    // for it.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, settings.glVersionMajor);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, settings.glVersionMinor);
    // For example, 3.2 or 4.1 gets the core-profile and forward-compatibility hints, while 2.1 or
    // 3.1 gets neither.
    bool core = settings.glVersionMajor > 3 || (settings.glVersionMajor == 3 && settings.glVersionMinor >= 2);
    if (core) {
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    }

    GLFWmonitor* monitor = nullptr;
    int w = settings.width, h = settings.height;
    windowedWidth = w;
    windowedHeight = h;
    // Full screen and game mode both open on the primary monitor at its current video mode. The
    // settings size is kept as the windowed size to restore later.
    if (settings.windowMode != OF_WINDOW) {
        monitor = glfwGetPrimaryMonitor();
        if (const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr) {
            w = mode->width;
            h = mode->height;
        }
    }
    window = glfwCreateWindow(w, h, settings.title.c_str(), monitor, nullptr);
    if (!window) {
        error = "cannot create a window with an OpenGL " + std::to_string(settings.glVersionMajor) + "." +
                std::to_string(settings.glVersionMinor) + (core ? " core" : "") +
                " context: " + (lastGlfwError.empty() ? "no reason given" : lastGlfwError);
        glfwTerminate();
        return false;
    }
    title = settings.title;
    // Without a monitor the window opens windowed, and the recorded mode becomes OF_WINDOW
    // whatever the settings asked.
    windowMode = monitor ? settings.windowMode : OF_WINDOW;
    showAfterFirstUpdate = settings.visible;
    if (settings.isPositionSet() && !monitor) {
        glfwSetWindowPos(window, int(settings.getPosition().x), int(settings.getPosition().y));
    }

    glfwMakeContextCurrent(window);
    ofPinGlDriver();
    // Vertical sync starts on and is cached, so setFullscreen can apply it again.
    glfwSwapInterval(1);
    verticalSync = true;
    // The framebuffer size is in pixels and can differ from the window size in screen coordinates.
    glfwGetFramebufferSize(window, &width, &height);

    // The user pointer is set before any callback is installed, so owner() already finds this
    // object when the first event arrives.
    glfwSetWindowUserPointer(window, this);
    // Lock modifiers make Caps Lock show up in mods, which onKey uses.
    glfwSetInputMode(window, GLFW_LOCK_KEY_MODS, GLFW_TRUE);
    glfwSetKeyCallback(window, onKey);
    glfwSetCharCallback(window, onChar);
    glfwSetMouseButtonCallback(window, onMouseButton);
    glfwSetCursorPosCallback(window, onCursorPos);
    glfwSetCursorEnterCallback(window, onCursorEnter);
    glfwSetScrollCallback(window, onScroll);
    glfwSetDropCallback(window, onDrop);
    glfwSetFramebufferSizeCallback(window, onFramebufferSize);

    // The renderer is set up last, with the context current and the framebuffer size known.
    ofGetGLRenderer()->setup(width, height);
    return true;
}

bool ofAppGLFWWindow::runOnePass() {
    makeContextCurrent();
    ofEvents().notifyUpdate();
    // The window is shown at most once, after the application's first update.
    if (!firstPassDone && showAfterFirstUpdate) showWindow();
    firstPassDone = true;
    auto& renderer = ofGetGLRenderer();
    renderer->startRender();
    ofEvents().notifyDraw();
    ofEvents().waitFrameRateTimer();
    swapBuffers();
    renderer->finishRender();
    pollEvents();
    // Returns false once a close was requested or the window is gone, which ends the main loop.
    return !getWindowShouldClose();
}

void ofAppGLFWWindow::makeContextCurrent() {
    // Switches only when another context is current, which avoids a redundant call every pass.
    if (window && glfwGetCurrentContext() != window) glfwMakeContextCurrent(window);
}

void ofAppGLFWWindow::swapBuffers() {
    if (window) glfwSwapBuffers(window);
}

void ofAppGLFWWindow::pollEvents() {
    glfwPollEvents();
}

void ofAppGLFWWindow::showWindow() {
    if (window) glfwShowWindow(window);
}

void ofAppGLFWWindow::hideWindow() {
    if (window) glfwHideWindow(window);
}

bool ofAppGLFWWindow::getWindowShouldClose() {
    // No window counts as closing, so the loop stops.
    return !window || glfwWindowShouldClose(window);
}

void ofAppGLFWWindow::setWindowShouldClose() {
    if (window) glfwSetWindowShouldClose(window, GLFW_TRUE);
}

ofVec2f ofAppGLFWWindow::getWindowSize() {
    // Returns the cached framebuffer size, kept current by onFramebufferSize.
    return ofVec2f(float(width), float(height));
}

ofVec2f ofAppGLFWWindow::getWindowPosition() {
    int x = 0, y = 0;
    if (window) glfwGetWindowPos(window, &x, &y);
    return ofVec2f(float(x), float(y));
}

ofVec2f ofAppGLFWWindow::getScreenSize() {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    return mode ? ofVec2f(float(mode->width), float(mode->height)) : ofVec2f(0, 0);
}

void ofAppGLFWWindow::setWindowTitle(const std::string& newTitle) {
    // Set every frame by the application; the X server hears only of changes.
    if (!window || newTitle == title) return;
    title = newTitle;
    glfwSetWindowTitle(window, title.c_str());
}

void ofAppGLFWWindow::setWindowShape(int w, int h) {
    if (!window) return;
    // A zero or negative size is logged and ignored.
    if (w <= 0 || h <= 0) {
        ofLogWarning("ofAppGLFWWindow") << "setWindowShape(): ignoring the size " << w << " x " << h;
        return;
    }
    glfwSetWindowSize(window, w, h);
}

void ofAppGLFWWindow::setWindowPosition(int x, int y) {
    if (window) glfwSetWindowPos(window, x, y);
}

void ofAppGLFWWindow::setVerticalSync(bool enabled) {
    if (!window) return;
    // The swap interval applies to the current context, so this window's context is made current
    // first.
    makeContextCurrent();
    glfwSwapInterval(enabled ? 1 : 0);
    verticalSync = enabled;
}

void ofAppGLFWWindow::setFullscreen(bool fullscreen) {
    // Does nothing when already in the requested state. Game mode counts as full screen here,
    // because any mode other than OF_WINDOW does.
    if (!window || fullscreen == (windowMode != OF_WINDOW)) return;
    if (fullscreen) {
        GLFWmonitor* monitor = glfwGetPrimaryMonitor();
        const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
        // With no monitor or video mode the window silently stays windowed.
        if (!mode) return;
        // Saves the windowed position and size, so leaving full screen restores them.
        glfwGetWindowPos(window, &windowedX, &windowedY);
        glfwGetWindowSize(window, &windowedWidth, &windowedHeight);
        glfwSetWindowMonitor(window, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
        windowMode = OF_FULLSCREEN;
    } else {
        glfwSetWindowMonitor(window, nullptr, windowedX, windowedY, windowedWidth, windowedHeight, 0);
        windowMode = OF_WINDOW;
    }
    // Leaving or entering full screen may reset the swap interval.
    setVerticalSync(verticalSync);
}

bool ofAppGLFWWindow::isVisible() {
    return window && glfwGetWindowAttrib(window, GLFW_VISIBLE);
}

// [SECTION] Callbacks

void ofAppGLFWWindow::onKey(GLFWwindow* w, int key, int scancode, int action, int mods) {
    ofAppGLFWWindow* self = owner(w);
    if (!self) return;
    // A release reports the value stored at press time, so it matches even if Shift changed
    // meanwhile. A release with no recorded press is dropped, for example when the key translated
    // to 0.
    if (action == GLFW_RELEASE) {
        auto it = self->heldKeys.find(key);
        if (it == self->heldKeys.end()) return;
        int ofKey = it->second;
        self->heldKeys.erase(it);
        // Only positive values below OF_KEY_MODIFIER carry a codepoint; special keys send 0.
        int codepoint = (ofKey > 0 && ofKey < OF_KEY_MODIFIER) ? ofKey : 0;
        ofEvents().notifyKeyReleased(ofKey, key, scancode, uint32_t(codepoint));
        return;
    }
    bool shifted = (mods & GLFW_MOD_SHIFT) != 0;
    // Caps Lock inverts Shift, so Caps Lock plus Shift gives lowercase.
    if (mods & GLFW_MOD_CAPS_LOCK) shifted = !shifted;
    int ofKey = translateKey(key, scancode, shifted);
    if (ofKey == 0) return;
    // Every action except release reaches here, so key repeats are reported as presses again and
    // overwrite the stored value.
    self->heldKeys[key] = ofKey;
    int codepoint = ofKey < OF_KEY_MODIFIER ? ofKey : 0;
    ofEvents().notifyKeyPressed(ofKey, key, scancode, uint32_t(codepoint));
}

void ofAppGLFWWindow::onChar(GLFWwindow* /*w*/, unsigned int codepoint) {
    ofEvents().notifyCharEvent(uint32_t(codepoint));
}

void ofAppGLFWWindow::onMouseButton(GLFWwindow* w, int button, int action, int /*mods*/) {
    ofAppGLFWWindow* self = owner(w);
    if (!self) return;
    // GLFW numbers the middle button 2 and the right one 1; the framework the other way round.
    int ofButton = button == GLFW_MOUSE_BUTTON_RIGHT ? 2 : button == GLFW_MOUSE_BUTTON_MIDDLE ? 1 : button;
    double x = 0, y = 0;
    glfwGetCursorPos(w, &x, &y);
    if (action == GLFW_PRESS) {
        // buttonsHeld has one bit per framework button number; a right press sets bit 2.
        self->buttonsHeld |= 1 << ofButton;
        ofEvents().notifyMousePressed(int(x), int(y), ofButton);
    } else {
        self->buttonsHeld &= ~(1 << ofButton);
        ofEvents().notifyMouseReleased(int(x), int(y), ofButton);
    }
}

void ofAppGLFWWindow::onCursorPos(GLFWwindow* w, double x, double y) {
    ofAppGLFWWindow* self = owner(w);
    if (!self) return;
    if (self->buttonsHeld) {
        int button = 0;
        // A drag reports the lowest-numbered held button. The loop ends because buttonsHeld is
        // non-zero here.
        while (!(self->buttonsHeld & (1 << button)))
            ++button;
        ofEvents().notifyMouseDragged(int(x), int(y), button);
    } else {
        ofEvents().notifyMouseMoved(int(x), int(y));
    }
}

void ofAppGLFWWindow::onCursorEnter(GLFWwindow* w, int entered) {
    double x = 0, y = 0;
    glfwGetCursorPos(w, &x, &y);
    if (entered) {
        ofEvents().notifyMouseEntered(int(x), int(y));
    } else {
        ofEvents().notifyMouseExited(int(x), int(y));
    }
}

void ofAppGLFWWindow::onScroll(GLFWwindow* w, double sx, double sy) {
    double x = 0, y = 0;
    glfwGetCursorPos(w, &x, &y);
    ofEvents().notifyMouseScrolled(int(x), int(y), float(sx), float(sy));
}

void ofAppGLFWWindow::onDrop(GLFWwindow* w, int count, const char** paths) {
    ofDragInfo info;
    for (int i = 0; i < count; ++i)
        info.files.emplace_back(paths[i]);
    double x = 0, y = 0;
    glfwGetCursorPos(w, &x, &y);
    info.position = ofVec2f(float(x), float(y));
    ofEvents().notifyDragEvent(std::move(info));
}

void ofAppGLFWWindow::onFramebufferSize(GLFWwindow* w, int newWidth, int newHeight) {
    ofAppGLFWWindow* self = owner(w);
    // A minimised window reports 0 x 0; the application keeps the size it had.
    if (!self || newWidth <= 0 || newHeight <= 0) return;
    // An unchanged size sends no event.
    if (newWidth == self->width && newHeight == self->height) return;
    self->width = newWidth;
    self->height = newHeight;
    // The renderer learns the new size before any listener hears of the resize.
    ofGetGLRenderer()->setScreenSize(newWidth, newHeight);
    ofEvents().notifyWindowResized(newWidth, newHeight);
}
