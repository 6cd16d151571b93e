// A small program on the framework's window and main loop that reports what happens to it, one line
// per event on standard output, for the window tests. Options:
//   --frames N           request a close through ofExit after N passes (default: run until closed)
//   --escape-after K     feed key 27 into the framework's key path at pass K
//   --xkeys-after K      at pass K send real X key events to the window: Ctrl+s, Shift+a, then Escape
//   --resize-after K W H ofSetWindowShape(W, H) at pass K
//   --xresize-after K W H resize the window behind GLFW's back at pass K, as a window manager would
//   --fps R              ofSetFrameRate(R) in setup
//   --sigterm-in-constructor  raise SIGTERM while the application object is built
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

// From GLFW's native access API; its header also wants the XRandR headers, which we do not need.
extern "C" Display* glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow* window);

#include "ofAppGLFWWindow.h"
#include "ofAppRunner.h"

namespace {

struct Options {
    long frames = -1;
    long escapeAfter = -1;
    long xkeysAfter = -1;
    long resizeAfter = -1, resizeW = 0, resizeH = 0;
    long xresizeAfter = -1, xresizeW = 0, xresizeH = 0;
    int fps = 0;
    bool sigtermInConstructor = false;
};

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

bool visible() {
    return ofGetWindowPtr() && ofGetWindowPtr()->isVisible();
}

ofAppGLFWWindow* glfwWindow() {
    return dynamic_cast<ofAppGLFWWindow*>(ofGetWindowPtr());
}

void sendXKey(KeySym sym, unsigned int state, bool press) {
    GLFWwindow* w = glfwWindow()->getGLFWWindow();
    Display* dpy = glfwGetX11Display();
    XKeyEvent ev{};
    ev.type = press ? KeyPress : KeyRelease;
    ev.display = dpy;
    ev.window = glfwGetX11Window(w);
    ev.root = DefaultRootWindow(dpy);
    ev.time = CurrentTime;
    ev.same_screen = True;
    ev.keycode = XKeysymToKeycode(dpy, sym);
    ev.state = state;
    XSendEvent(dpy, ev.window, True, press ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*>(&ev));
}

class ProbeApp : public ofBaseApp {
public:
    explicit ProbeApp(Options o) : opt(o) {
        if (opt.sigtermInConstructor) std::raise(SIGTERM);
    }
    ~ProbeApp() override { say("destroyed"); }

    void setup() override {
        say("pid " + std::to_string(getpid()));
        say("setup frame=" + std::to_string(ofGetFrameNum()) + " visible=" + std::to_string(visible()) +
            " size=" + std::to_string(ofGetWidth()) + "x" + std::to_string(ofGetHeight()) +
            " vsync=" + std::to_string(ofGetWindowPtr()->getVerticalSync()) +
            " target=" + std::to_string(int(ofGetTargetFrameRate())));
        if (opt.fps > 0) ofSetFrameRate(opt.fps);
    }
    void update() override {
        long f = long(ofGetFrameNum());
        say("update frame=" + std::to_string(f) + " visible=" + std::to_string(visible()));
        if (f == opt.escapeAfter) ofEvents().notifyKeyPressed(OF_KEY_ESC);
        if (f == opt.resizeAfter) ofSetWindowShape(int(opt.resizeW), int(opt.resizeH));
        if (f == opt.xresizeAfter) {
            Display* dpy = glfwGetX11Display();
            XResizeWindow(dpy, glfwGetX11Window(glfwWindow()->getGLFWWindow()), unsigned(opt.xresizeW),
                          unsigned(opt.xresizeH));
            XFlush(dpy);
        }
        if (f == opt.xkeysAfter) {
            sendXKey(XK_Control_L, 0, true);
            sendXKey(XK_s, ControlMask, true);
            sendXKey(XK_s, ControlMask, false);
            sendXKey(XK_Control_L, ControlMask, false);
            sendXKey(XK_Shift_L, 0, true);
            sendXKey(XK_a, ShiftMask, true);
            sendXKey(XK_a, ShiftMask, false);
            sendXKey(XK_Shift_L, ShiftMask, false);
            sendXKey(XK_Escape, 0, true);
            sendXKey(XK_Escape, 0, false);
            XFlush(glfwGetX11Display());
        }
        if (opt.frames >= 0 && f + 1 >= opt.frames) ofExit(0);
    }
    void draw() override {
        say("draw frame=" + std::to_string(ofGetFrameNum()) + " visible=" + std::to_string(visible()));
    }
    void exit() override { say("exit frame=" + std::to_string(ofGetFrameNum())); }
    void windowResized(int w, int h) override {
        say("resized " + std::to_string(w) + "x" + std::to_string(h) +
            " size=" + std::to_string(ofGetWidth()) + "x" + std::to_string(ofGetHeight()));
    }
    void keyPressed(int key) override {
        say("key pressed " + std::to_string(key) +
            " ctrl=" + std::to_string(ofGetKeyPressed(OF_KEY_CONTROL)) +
            " shift=" + std::to_string(ofGetKeyPressed(OF_KEY_SHIFT)));
    }
    void keyReleased(int key) override { say("key released " + std::to_string(key)); }

private:
    Options opt;
};

} // namespace

int main(int argc, char** argv) {
    Options opt;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&] { return i + 1 < argc ? std::strtol(argv[++i], nullptr, 10) : 0L; };
        if (a == "--frames")
            opt.frames = next();
        else if (a == "--escape-after")
            opt.escapeAfter = next();
        else if (a == "--xkeys-after")
            opt.xkeysAfter = next();
        else if (a == "--resize-after") {
            opt.resizeAfter = next();
            opt.resizeW = next();
            opt.resizeH = next();
        } else if (a == "--xresize-after") {
            opt.xresizeAfter = next();
            opt.xresizeW = next();
            opt.xresizeH = next();
        } else if (a == "--fps")
            opt.fps = int(next());
        else if (a == "--sigterm-in-constructor")
            opt.sigtermInConstructor = true;
    }
    ofGLWindowSettings settings;
    settings.width = 640;
    settings.height = 480;
    settings.setGLVersion(4, 3);
    ofCreateWindow(settings);
    int status = ofRunApp(new ProbeApp(opt));
    say("status " + std::to_string(status));
    return status;
}
