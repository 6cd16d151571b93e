// Runs ofxQuilApp as the program entry does, with an observer after the application (priority 300)
// that reports the window parameters and drives resizes and edits. Ends itself after a few frames.
#include <cstdio>
#include <string>

#include "ofAppGLFWWindow.h"
#include "ofxQuilApp.h"

namespace {

// Launches the application as its entry point would and attaches an observer whose listeners run
// after the application's own, so each printed line shows state the app has already settled. The
// observer prints at setup, on frame 1, on each resize and at exit. On fixed frames it drives a
// window resize, a fractional edit of the app-size parameter and edits of the frame-rate and vsync
// parameters, then ends the run on frame 12. Every line goes to stdout for a test that reads the
// output once the process has ended.
constexpr int kObserver = OF_EVENT_ORDER_AFTER_APP + 100;

// Flushes after each line so everything printed reaches the reading process in order, without
// waiting for the buffer to fill.
void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string windowState(ofxQuilApp& app) {
    // The vsync and title queries below exist only on the GLFW window class, so the window created
    // in main must be a GLFW window.
    auto* w = dynamic_cast<ofAppGLFWWindow*>(ofGetWindowPtr());
    return "app_size=" + ofToString(app.app_size.get().x) + "," + ofToString(app.app_size.get().y) +
           " window=" + std::to_string(ofGetWidth()) + "x" + std::to_string(ofGetHeight()) +
           " fps_limitation=" + std::to_string(app.fps_limitation.get()) +
           " target=" + std::to_string(int(ofGetTargetFrameRate())) +
           " vsync=" + std::to_string(w->getVerticalSync()) + " title='" + w->getWindowTitle() + "'";
}

class Observer {
public:
    explicit Observer(ofxQuilApp& app) : app(app) {
        ofAddListener(ofEvents().setup, this, &Observer::onSetup, kObserver);
        ofAddListener(ofEvents().update, this, &Observer::onUpdate, kObserver);
        ofAddListener(ofEvents().windowResized, this, &Observer::onResized, kObserver);
        ofAddListener(ofEvents().exit, this, &Observer::onExit, kObserver);
    }
    ~Observer() {
        ofRemoveListener(ofEvents().setup, this, &Observer::onSetup, kObserver);
        ofRemoveListener(ofEvents().update, this, &Observer::onUpdate, kObserver);
        ofRemoveListener(ofEvents().windowResized, this, &Observer::onResized, kObserver);
        ofRemoveListener(ofEvents().exit, this, &Observer::onExit, kObserver);
    }

private:
    void onSetup(ofEventArgs&) {
        say("after setup " + windowState(app) + " names='" + app.vertical_sync.getName() + "','" +
            app.fps_limitation.getName() + "','" + app.app_size.getName() + "'");
    }
    void onUpdate(ofEventArgs&) {
        // The frame number picks the step: a resize by the window on 2, an edit of app size on 6,
        // edits of fps and vsync on 10, reported at once, and exit on 12. The gaps leave frames
        // between the steps.
        switch (ofGetFrameNum()) {
        case 1:
            say("frame 1 " + windowState(app));
            break;
        case 2:
            ofSetWindowShape(1024, 768);
            break;
        case 6:
            app.app_size.set(ofVec2f(800.7f, 600.2f));
            break;
        case 10:
            app.fps_limitation.set(200);
            app.vertical_sync.set(false);
            say("edited " + windowState(app));
            break;
        case 12:
            ofExit(0);
            break;
        default:
            break;
        }
    }
    void onResized(ofResizeEventArgs& r) {
        say("resized " + std::to_string(r.width) + "x" + std::to_string(r.height) + " " + windowState(app));
    }
    void onExit(ofEventArgs&) { say("exit"); }

    ofxQuilApp& app;
};

} // namespace

int main() {
    ofGLWindowSettings settings;
    settings.width = 1280;
    settings.height = 640;
    settings.title = "";
    settings.windowMode = OF_WINDOW;
    settings.setGLVersion(4, 3);
    ofCreateWindow(settings);
    auto* app = new ofxQuilApp();
    // Registered before ofRunApp so the setup listener is in place when setup fires; it outlives
    // ofRunApp, and its destructor removes all four listeners.
    Observer observer(*app);
    int status = ofRunApp(app);
    say("status " + std::to_string(status));
    return status;
}
