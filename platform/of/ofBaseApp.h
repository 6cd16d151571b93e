// ofBaseApp: the application's callbacks.
//
// Stands in for: openFrameworks 0.9 ofBaseApp.
// Requires: nothing; ofRunApp attaches the callbacks to the core events at OF_EVENT_ORDER_APP.
//  [x] setup, update, draw, exit, window resize, keys, mouse, file drops, messages; all empty by default
//  [ ] touch events: there is no touch input on this platform
#pragma once

#include <string>
#include <vector>

#include "ofEvents.h"

class ofBaseApp {
public:
    ofBaseApp() = default;
    virtual ~ofBaseApp() = default;
    ofBaseApp(const ofBaseApp&) = delete;
    ofBaseApp& operator=(const ofBaseApp&) = delete;

    virtual void setup() {}
    virtual void update() {}
    virtual void draw() {}
    virtual void exit() {}

    virtual void windowResized(int /*w*/, int /*h*/) {}

    virtual void keyPressed(int /*key*/) {}
    virtual void keyReleased(int /*key*/) {}

    virtual void mouseMoved(int /*x*/, int /*y*/) {}
    virtual void mouseDragged(int /*x*/, int /*y*/, int /*button*/) {}
    virtual void mousePressed(int /*x*/, int /*y*/, int /*button*/) {}
    virtual void mouseReleased(int /*x*/, int /*y*/, int /*button*/) {}
    virtual void mouseScrolled(int /*x*/, int /*y*/, float /*scrollX*/, float /*scrollY*/) {}
    virtual void mouseEntered(int /*x*/, int /*y*/) {}
    virtual void mouseExited(int /*x*/, int /*y*/) {}

    virtual void dragEvent(ofDragInfo /*dragInfo*/) {}
    virtual void gotMessage(ofMessage /*msg*/) {}
};
