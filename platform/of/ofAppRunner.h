// ofAppRunner: creating the window, running the application, and the free window functions.
//
// Stands in for: openFrameworks 0.9 ofAppRunner.h.
// Requires: the main thread.
//  [x] ofCreateWindow: the first call initialises the framework (data folder beside the executable,
//      elapsed-time clock, random seed); a hidden GLFW window with a core-profile context for GL 3.2+,
//      current on return, vertical sync on, the programmable renderer set up on it. Without a display
//      or a context it prints one error line and ends the process with status 1.
//  [x] ofRunApp: takes ownership, attaches the app at OF_EVENT_ORDER_APP, setup once, the main loop
//      (see ofAppGLFWWindow.h for its order), exit exactly once, then releases the app. SIGINT and
//      SIGTERM end the loop like the close box does, also when they arrive before ofRunApp (from the
//      moment the window exists): setup and exit then still run once.
//  [x] window size, position, title, shape, vertical sync, fullscreen, ofExit
//  [ ] several windows, shared contexts
#pragma once

#include <memory>
#include <string>

#include "ofAppBaseWindow.h"
#include "ofBaseApp.h"

std::shared_ptr<ofAppBaseWindow> ofCreateWindow(const ofGLWindowSettings& settings);

// Returns the exit status (ofExit's, else 0). The app is released before this returns.
int ofRunApp(std::shared_ptr<ofBaseApp> app);
int ofRunApp(ofBaseApp* app);

// Ends the main loop after the current pass; ofRunApp then returns `status`.
void ofExit(int status = 0);

// The one window, or null before ofCreateWindow / after ofRunApp returned.
ofAppBaseWindow* ofGetWindowPtr();
std::shared_ptr<ofAppBaseWindow> ofGetCurrentWindow();

// Drawable size in pixels; 0 without a window.
int ofGetWidth();
int ofGetHeight();
int ofGetWindowWidth();
int ofGetWindowHeight();
ofVec2f ofGetWindowSize();
int ofGetWindowPositionX();
int ofGetWindowPositionY();
int ofGetScreenWidth();
int ofGetScreenHeight();
ofWindowMode ofGetWindowMode();

void ofSetWindowTitle(const std::string& title);
// Asks the platform for a size; the resize event reports the size actually taken.
void ofSetWindowShape(int width, int height);
void ofSetWindowPosition(int x, int y);
void ofSetVerticalSync(bool enabled);
void ofSetFullscreen(bool fullscreen);
void ofToggleFullscreen();
