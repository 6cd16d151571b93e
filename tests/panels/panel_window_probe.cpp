// A program with two parameter panels on the framework's real GLFW window, for the panel window tests.
// It reports, one line each on standard output: GL errors after the GUI frame, pixels read back
// inside and outside the panel, key and mouse events as the app and a component listener see them,
// characters queued for ImGui, and parameter changes. Options:
//   --dir D            folder of the panels' settings files
//   --frames N         request a close through ofExit after N passes
//   --xkeys-after K    at pass K send real X key events: Ctrl+Alt+Shift+s, then 'a'
//   --click-after K    at pass K focus the window and put the pointer on the "toggle" check box;
//                      at pass K+1 send a real X click there
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <imgui.h>

// From GLFW's native access API; its header also wants the XRandR headers, which we do not need.
extern "C" Display* glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow* window);

#include "ofAppGLFWWindow.h"
#include "ofAppRunner.h"
#include "ofxImGuiParameter.h"

namespace {

struct Options {
    std::string dir = ".";
    long frames = -1;
    long xkeysAfter = -1;
    long clickAfter = -1;
};

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

GLFWwindow* glfwWindow() {
    return dynamic_cast<ofAppGLFWWindow*>(ofGetWindowPtr())->getGLFWWindow();
}

void sendXKey(KeySym sym, unsigned int state, bool press) {
    Display* dpy = glfwGetX11Display();
    XKeyEvent ev{};
    ev.type = press ? KeyPress : KeyRelease;
    ev.display = dpy;
    ev.window = glfwGetX11Window(glfwWindow());
    ev.root = DefaultRootWindow(dpy);
    ev.time = CurrentTime;
    ev.same_screen = True;
    ev.keycode = XKeysymToKeycode(dpy, sym);
    ev.state = state;
    XSendEvent(dpy, ev.window, True, press ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*>(&ev));
}

void sendXButton(int x, int y, bool press) {
    Display* dpy = glfwGetX11Display();
    XButtonEvent ev{};
    ev.type = press ? ButtonPress : ButtonRelease;
    ev.display = dpy;
    ev.window = glfwGetX11Window(glfwWindow());
    ev.root = DefaultRootWindow(dpy);
    ev.time = CurrentTime;
    ev.same_screen = True;
    ev.x = x;
    ev.y = y;
    ev.button = Button1;
    ev.state = press ? 0 : Button1Mask;
    XSendEvent(dpy, ev.window, True, press ? ButtonPressMask : ButtonReleaseMask,
               reinterpret_cast<XEvent*>(&ev));
}

std::string pixelAt(int x, int y) {
    unsigned char rgba[4] = {0, 0, 0, 0};
    glReadPixels(x, ofGetHeight() - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return std::to_string(rgba[0]) + "," + std::to_string(rgba[1]) + "," + std::to_string(rgba[2]);
}

// A component of the app: listens to the window's keys after the app, as the system's components do.
struct Component {
    Component() { ofAddListener(ofEvents().keyPressed, this, &Component::onKey, OF_EVENT_ORDER_AFTER_APP); }
    ~Component() {
        ofRemoveListener(ofEvents().keyPressed, this, &Component::onKey, OF_EVENT_ORDER_AFTER_APP);
    }
    void onKey(ofKeyEventArgs& args) { say("component key " + std::to_string(args.key)); }
};

class ProbeApp : public ofBaseApp {
public:
    explicit ProbeApp(Options o) : opt(std::move(o)) {}

    void setup() override {
        say("pid " + std::to_string(getpid()));
        ofxImGuiParameter::initAll();
        toggle.set("toggle", false);
        group.setName("G");
        group.add(count.set("count", 3, 0, 10));
        group.add(gain.set("gain", 0.5f, 0.0f, 1.0f));
        group.add(text.set("text", std::string("hello")));
        panel.setup("P", ofRectangle(10, 10, 300, 400), 2);
        panel.settingsFile = opt.dir + "/p.xml";
        panel.add(toggle);
        panel.add(group);
        other.setup("Q", ofRectangle(330, 10, 250, 200), 2);
        other.settingsFile = opt.dir + "/q.xml";
        other.add(count);
        itemStart = panel.beforeItemsEvent.newListener([this](const void*) {
            const ImVec2 p = ImGui::GetCursorScreenPos();
            const float h = ImGui::GetFrameHeight();
            checkX = int(p.x + 8 + h / 2); // items are indented by 8
            checkY = int(p.y + h / 2);
        });
        toggleChanged = toggle.newListener([](bool& v) { say("toggle " + std::to_string(int(v))); });
    }
    void update() override {
        const long f = long(ofGetFrameNum());
        // Characters the GLFW backend queued for ImGui since the last GUI frame.
        const ImGuiIO& io = ImGui::GetIO();
        for (int i = 0; i < io.InputQueueCharacters.Size; ++i)
            say("imgui char " + std::to_string(int(io.InputQueueCharacters[i])));
        if (f == opt.xkeysAfter) {
            sendXKey(XK_Control_L, 0, true);
            sendXKey(XK_Alt_L, ControlMask, true);
            sendXKey(XK_Shift_L, ControlMask | Mod1Mask, true);
            sendXKey(XK_s, ControlMask | Mod1Mask | ShiftMask, true);
            sendXKey(XK_s, ControlMask | Mod1Mask | ShiftMask, false);
            sendXKey(XK_Shift_L, ControlMask | Mod1Mask | ShiftMask, false);
            sendXKey(XK_Alt_L, ControlMask | Mod1Mask, false);
            sendXKey(XK_Control_L, ControlMask, false);
            sendXKey(XK_a, 0, true);
            sendXKey(XK_a, 0, false);
            XFlush(glfwGetX11Display());
        }
        if (f == opt.clickAfter) {
            glfwFocusWindow(glfwWindow());
            glfwSetCursorPos(glfwWindow(), checkX, checkY);
            XFlush(glfwGetX11Display());
        }
        if (opt.clickAfter >= 0 && f == opt.clickAfter + 1) {
            say("click " + std::to_string(checkX) + "," + std::to_string(checkY) +
                " focused=" + std::to_string(glfwGetWindowAttrib(glfwWindow(), GLFW_FOCUSED)));
            sendXButton(checkX, checkY, true);
            sendXButton(checkX, checkY, false);
            XFlush(glfwGetX11Display());
        }
        if (opt.frames >= 0 && f + 1 >= opt.frames) ofExit(0);
    }
    void draw() override {
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        while (glGetError() != GL_NO_ERROR) {
        }
        ofxImGuiParameter::drawAll();
        for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError())
            say("glerror " + std::to_string(e) + " frame=" + std::to_string(ofGetFrameNum()));
        say("draw frame=" + std::to_string(ofGetFrameNum()) + " inside=" + pixelAt(150, 300) +
            " outside=" + pixelAt(620, 460));
    }
    void exit() override {
        other.clear();
        panel.clear();
        ofxImGuiParameter::exitAll();
        say("exit");
    }
    void keyPressed(int key) override { say("app key " + std::to_string(key)); }
    void mousePressed(int x, int y, int button) override {
        say("app mouse pressed " + std::to_string(x) + "," + std::to_string(y) + " " +
            std::to_string(button));
    }

private:
    Options opt;
    Component component;
    ofParameter<bool> toggle;
    ofParameter<int> count;
    ofParameter<float> gain;
    ofParameter<std::string> text;
    ofParameterGroup group;
    ofxImGuiParameter panel, other;
    ofEventListener itemStart, toggleChanged;
    int checkX = 0, checkY = 0;
};

} // namespace

int main(int argc, char** argv) {
    Options opt;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&] { return i + 1 < argc ? std::strtol(argv[++i], nullptr, 10) : 0L; };
        if (a == "--dir" && i + 1 < argc)
            opt.dir = argv[++i];
        else if (a == "--frames")
            opt.frames = next();
        else if (a == "--xkeys-after")
            opt.xkeysAfter = next();
        else if (a == "--click-after")
            opt.clickAfter = next();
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
