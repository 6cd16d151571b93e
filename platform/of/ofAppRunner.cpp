/*
 * Keeps the single window and runs one application on it, holding both in file-scope state shared
 * by the free functions below. ofCreateWindow must come first: it creates the window, sets up the
 * framework clock and random seed, and installs SIGINT/SIGTERM handlers that only raise a flag.
 * ofRunApp then wraps the app in AppForwarder, which subscribes the app's callbacks to the core
 * events. It fires setup, runs passes until a close is requested by the window, ofExit or a
 * signal, and fires exit. Afterwards it unsubscribes, releases the app, restores the previous
 * handlers and drops the window. The getters return 0 or OF_WINDOW and the setters do nothing
 * while no window exists.
 */
#include "ofAppRunner.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

#include "ofAppGLFWWindow.h"
#include "ofLog.h"
#include "ofMath.h"
#include "ofUtils.h"

namespace {

// Set only by ofCreateWindow and reset at the end of ofRunApp; after that reset, ofGetWindowPtr
// returns null even if a caller still holds the pointer ofCreateWindow returned.
std::shared_ptr<ofAppGLFWWindow> mainWindow;
// Never cleared, so a window created after an earlier run does not restart the elapsed-time clock
// or reseed.
bool frameworkInitialised = false;
// Written by ofExit and reset to 0 when ofRunApp starts, so a status from an earlier run is not
// returned; ofExit called during setup still counts because the reset comes before setup.
int exitStatus = 0;

// Set by the signal handler, read by the loop: the only thing a handler may safely do here.
std::atomic<bool> closeSignalled{false};
// Compilation fails where the flag would need a lock, since a handler must not wait on one.
static_assert(std::atomic<bool>::is_always_lock_free);

// The dispositions in place before installation, put back by restoreSignalHandlers.
struct sigaction previousInt {};
struct sigaction previousTerm {};
// Makes install and restore idempotent; both ofCreateWindow and ofRunApp call install.
bool signalHandlersInstalled = false;

// With SA_RESETHAND the handler runs once per signal kind; it only sets the flag, which the loop
// in ofRunApp polls.
extern "C" void onCloseSignal(int) {
    closeSignalled.store(true);
}

// Installed as soon as the window exists, so a signal while the application is being built (its
// shaders compile then) still ends the program through setup and exit instead of killing it.
void installSignalHandlers() {
    // The early return keeps a second call from overwriting previousInt/previousTerm with this
    // handler, and from clearing a signal flagged between ofCreateWindow and ofRunApp.
    if (signalHandlersInstalled) return;
    signalHandlersInstalled = true;
    // Drops a flag left by an earlier run, which would otherwise end the new loop at once.
    closeSignalled.store(false);
    struct sigaction action {};
    action.sa_handler = onCloseSignal;
    // No other signals are blocked while the handler runs.
    sigemptyset(&action.sa_mask);
    // A second signal of the same kind ends the process the default way, should exit hang.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, &previousInt);
    sigaction(SIGTERM, &action, &previousTerm);
}

void restoreSignalHandlers() {
    // Without a prior install, the zero-initialised saved structs would be written as the new
    // dispositions.
    if (!signalHandlersInstalled) return;
    signalHandlersInstalled = false;
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
}

// Runs once per process: restarts the elapsed-time counter and seeds the random generator.
void initialiseFramework() {
    if (frameworkInitialised) return;
    frameworkInitialised = true;
    ofResetElapsedTimeCounter();
    ofSeedRandom();
}

// Forwards the core events to the application's callbacks.
class AppForwarder {
public:
    // The forwarder shares ownership, so the app lives at least until release().
    explicit AppForwarder(std::shared_ptr<ofBaseApp> app) : app(std::move(app)) {}

    // At OF_EVENT_ORDER_APP, listeners registered with BEFORE_APP run before the app's callbacks
    // and those with AFTER_APP run after them.
    void attach() {
        ofCoreEvents& e = ofEvents();
        ofAddListener(e.setup, this, &AppForwarder::onSetup, OF_EVENT_ORDER_APP);
        ofAddListener(e.update, this, &AppForwarder::onUpdate, OF_EVENT_ORDER_APP);
        ofAddListener(e.draw, this, &AppForwarder::onDraw, OF_EVENT_ORDER_APP);
        ofAddListener(e.exit, this, &AppForwarder::onExit, OF_EVENT_ORDER_APP);
        ofAddListener(e.windowResized, this, &AppForwarder::onWindowResized, OF_EVENT_ORDER_APP);
        ofAddListener(e.keyPressed, this, &AppForwarder::onKeyPressed, OF_EVENT_ORDER_APP);
        ofAddListener(e.keyReleased, this, &AppForwarder::onKeyReleased, OF_EVENT_ORDER_APP);
        ofAddListener(e.mouseMoved, this, &AppForwarder::onMouseMoved, OF_EVENT_ORDER_APP);
        ofAddListener(e.mouseDragged, this, &AppForwarder::onMouseDragged, OF_EVENT_ORDER_APP);
        ofAddListener(e.mousePressed, this, &AppForwarder::onMousePressed, OF_EVENT_ORDER_APP);
        ofAddListener(e.mouseReleased, this, &AppForwarder::onMouseReleased, OF_EVENT_ORDER_APP);
        ofAddListener(e.mouseScrolled, this, &AppForwarder::onMouseScrolled, OF_EVENT_ORDER_APP);
        ofAddListener(e.mouseEntered, this, &AppForwarder::onMouseEntered, OF_EVENT_ORDER_APP);
        ofAddListener(e.mouseExited, this, &AppForwarder::onMouseExited, OF_EVENT_ORDER_APP);
        ofAddListener(e.fileDragEvent, this, &AppForwarder::onDrag, OF_EVENT_ORDER_APP);
        ofAddListener(e.messageEvent, this, &AppForwarder::onMessage, OF_EVENT_ORDER_APP);
    }

    // Each removal repeats the exact event, method and priority used in attach; the events hold
    // `this`, so this must run before the forwarder is destroyed.
    void detach() {
        ofCoreEvents& e = ofEvents();
        ofRemoveListener(e.setup, this, &AppForwarder::onSetup, OF_EVENT_ORDER_APP);
        ofRemoveListener(e.update, this, &AppForwarder::onUpdate, OF_EVENT_ORDER_APP);
        ofRemoveListener(e.draw, this, &AppForwarder::onDraw, OF_EVENT_ORDER_APP);
        ofRemoveListener(e.exit, this, &AppForwarder::onExit, OF_EVENT_ORDER_APP);
        ofRemoveListener(e.windowResized, this, &AppForwarder::onWindowResized, OF_EVENT_ORDER_APP);
        ofRemoveListener(e.keyPressed, this, &AppForwarder::onKeyPressed, OF_EVENT_ORDER_APP);
        ofRemoveListener(e.keyReleased, this, &AppForwarder::onKeyReleased, OF_EVENT_ORDER_APP);
        ofRemoveListener(e.mouseMoved, this, &AppForwarder::onMouseMoved, OF_EVENT_ORDER_APP);
        ofRemoveListener(e.mouseDragged, this, &AppForwarder::onMouseDragged, OF_EVENT_ORDER_APP);
        ofRemoveListener(e.mousePressed, this, &AppForwarder::onMousePressed, OF_EVENT_ORDER_APP);
        ofRemoveListener(e.mouseReleased, this, &AppForwarder::onMouseReleased, OF_EVENT_ORDER_APP);
        ofRemoveListener(e.mouseScrolled, this, &AppForwarder::onMouseScrolled, OF_EVENT_ORDER_APP);
        ofRemoveListener(e.mouseEntered, this, &AppForwarder::onMouseEntered, OF_EVENT_ORDER_APP);
        ofRemoveListener(e.mouseExited, this, &AppForwarder::onMouseExited, OF_EVENT_ORDER_APP);
        ofRemoveListener(e.fileDragEvent, this, &AppForwarder::onDrag, OF_EVENT_ORDER_APP);
        ofRemoveListener(e.messageEvent, this, &AppForwarder::onMessage, OF_EVENT_ORDER_APP);
    }

    // If this was the last reference, the app is destroyed here.
    void release() { app.reset(); }

private:
    // The handlers dereference app unchecked; they can only run between attach and detach, and
    // release comes after detach.
    void onSetup(ofEventArgs&) { app->setup(); }
    void onUpdate(ofEventArgs&) { app->update(); }
    void onDraw(ofEventArgs&) { app->draw(); }
    void onExit(ofEventArgs&) { app->exit(); }
    void onWindowResized(ofResizeEventArgs& r) { app->windowResized(r.width, r.height); }
    void onKeyPressed(ofKeyEventArgs& k) { app->keyPressed(k.key); }
    void onKeyReleased(ofKeyEventArgs& k) { app->keyReleased(k.key); }
    // Float coordinates are truncated toward zero for the int callbacks, e.g. 12.9 becomes 12.
    void onMouseMoved(ofMouseEventArgs& m) { app->mouseMoved(int(m.x), int(m.y)); }
    void onMouseDragged(ofMouseEventArgs& m) { app->mouseDragged(int(m.x), int(m.y), m.button); }
    void onMousePressed(ofMouseEventArgs& m) { app->mousePressed(int(m.x), int(m.y), m.button); }
    void onMouseReleased(ofMouseEventArgs& m) { app->mouseReleased(int(m.x), int(m.y), m.button); }
    void onMouseScrolled(ofMouseEventArgs& m) {
        app->mouseScrolled(int(m.x), int(m.y), m.scrollX, m.scrollY);
    }
    void onMouseEntered(ofMouseEventArgs& m) { app->mouseEntered(int(m.x), int(m.y)); }
    void onMouseExited(ofMouseEventArgs& m) { app->mouseExited(int(m.x), int(m.y)); }
    void onDrag(ofDragInfo& d) { app->dragEvent(d); }
    void onMessage(ofMessage& m) { app->gotMessage(m); }

    std::shared_ptr<ofBaseApp> app;
};

} // namespace

// A second call ignores its settings and returns the existing window; a failed setup logs the
// reason and ends the process with status 1.
std::shared_ptr<ofAppBaseWindow> ofCreateWindow(const ofGLWindowSettings& settings) {
    if (mainWindow) {
        ofLogWarning("ofAppRunner") << "ofCreateWindow(): the framework runs one window; returning it";
        return mainWindow;
    }
    initialiseFramework();
    auto window = std::make_shared<ofAppGLFWWindow>();
    std::string error;
    if (!window->setup(settings, error)) {
        ofLogError("ofAppRunner") << error;
        std::exit(1);
    }
    mainWindow = window;
    // Installed only after setup succeeded, so a failing setup leaves the process's handlers
    // untouched.
    installSignalHandlers();
    return mainWindow;
}

// The shared_ptr takes ownership, so the caller must not delete app; a null pointer gives an empty
// shared_ptr, which the overload below rejects.
int ofRunApp(ofBaseApp* app) {
    return ofRunApp(std::shared_ptr<ofBaseApp>(app));
}

int ofRunApp(std::shared_ptr<ofBaseApp> app) {
    // Restores the handlers ofCreateWindow installed, but leaves the window in place.
    if (!app) {
        ofLogError("ofAppRunner") << "ofRunApp(): no application given";
        restoreSignalHandlers();
        return 1;
    }
    if (!mainWindow) {
        ofLogError("ofAppRunner") << "ofRunApp(): no window; call ofCreateWindow() first";
        return 1;
    }
    AppForwarder forwarder(std::move(app));
    forwarder.attach();
    // Reinstalls the handlers when an earlier call without an app restored them while the window
    // stayed.
    installSignalHandlers();
    exitStatus = 0;

    // Setup's GL work must land in this window's context.
    mainWindow->makeContextCurrent();
    ofEvents().notifySetup();
    for (;;) {
        // GLFW's poll never blocks, so a signal seen here needs no wake-up of the event queue.
        if (closeSignalled.load()) mainWindow->setWindowShouldClose();
        // Checked before each pass, so ofExit called in update or draw lets the current pass
        // finish drawing and swapping; a signal received during setup ends the loop before any
        // update runs.
        if (mainWindow->getWindowShouldClose()) break;
        mainWindow->runOnePass();
    }
    // Exit's GL cleanup must also run in this context.
    mainWindow->makeContextCurrent();
    ofEvents().notifyExit();
    // Detached before release so no event can reach an app that is already gone.
    forwarder.detach();
    // The app's GL objects go while the context still exists.
    forwarder.release();
    // From here on, a signal goes to the previously installed disposition.
    restoreSignalHandlers();
    // Drops the runner's reference; the window is destroyed here only if no other shared_ptr to it
    // remains.
    mainWindow.reset();
    return exitStatus;
}

// Without a window the status is only recorded, and the next ofRunApp resets it to 0.
void ofExit(int status) {
    exitStatus = status;
    if (mainWindow) mainWindow->setWindowShouldClose();
}

// Null before ofCreateWindow and after ofRunApp returns.
ofAppBaseWindow* ofGetWindowPtr() {
    return mainWindow.get();
}
std::shared_ptr<ofAppBaseWindow> ofGetCurrentWindow() {
    return mainWindow;
}

int ofGetWidth() {
    return mainWindow ? mainWindow->getWidth() : 0;
}
int ofGetHeight() {
    return mainWindow ? mainWindow->getHeight() : 0;
}
// The same drawable size as ofGetWidth.
int ofGetWindowWidth() {
    return ofGetWidth();
}
int ofGetWindowHeight() {
    return ofGetHeight();
}
ofVec2f ofGetWindowSize() {
    return mainWindow ? mainWindow->getWindowSize() : ofVec2f(0, 0);
}
// The position is truncated to int.
int ofGetWindowPositionX() {
    return mainWindow ? int(mainWindow->getWindowPosition().x) : 0;
}
int ofGetWindowPositionY() {
    return mainWindow ? int(mainWindow->getWindowPosition().y) : 0;
}
int ofGetScreenWidth() {
    return mainWindow ? int(mainWindow->getScreenSize().x) : 0;
}
int ofGetScreenHeight() {
    return mainWindow ? int(mainWindow->getScreenSize().y) : 0;
}
ofWindowMode ofGetWindowMode() {
    return mainWindow ? mainWindow->getWindowMode() : OF_WINDOW;
}

// Each setter does nothing while there is no window.
void ofSetWindowTitle(const std::string& title) {
    if (mainWindow) mainWindow->setWindowTitle(title);
}
void ofSetWindowShape(int width, int height) {
    if (mainWindow) mainWindow->setWindowShape(width, height);
}
void ofSetWindowPosition(int x, int y) {
    if (mainWindow) mainWindow->setWindowPosition(x, y);
}
void ofSetVerticalSync(bool enabled) {
    if (mainWindow) mainWindow->setVerticalSync(enabled);
}
void ofSetFullscreen(bool fullscreen) {
    if (mainWindow) mainWindow->setFullscreen(fullscreen);
}
void ofToggleFullscreen() {
    // Windowed mode goes to fullscreen; any other mode calls setFullscreen(false), e.g.
    // OF_FULLSCREEN returns to a window.
    if (mainWindow) mainWindow->setFullscreen(mainWindow->getWindowMode() == OF_WINDOW);
}
