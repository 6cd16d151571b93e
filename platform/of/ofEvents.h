// ofEvents: the framework's core events, key state and frame timing.
//
// Stands in for: openFrameworks 0.9 ofEvents.h (ofCoreEvents and the free functions around it).
// Requires: the main thread; the window layer feeds the notify* calls, the main loop the frame calls.
//  [x] setup, update, draw, exit, key, mouse, resize, file-drop and message events (ofEvent, priorities)
//  [x] key state: ofGetKeyPressed(key), -1 for any key; OF_KEY_CONTROL/ALT/SHIFT/SUPER for either side
//  [x] frame number, measured frame rate, last frame time; ofSetFrameRate limits the loop (0: no limit)
//  [x] the escape listener (priority OF_EVENT_ORDER_AFTER_APP) asks the window to close on key 27
//  [ ] touch events
#pragma once

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "ofConstants.h"
#include "ofEvent.h"
#include "ofVec2f.h"

class ofEventArgs {};

class ofKeyEventArgs : public ofEventArgs {
public:
    enum Type { Pressed, Released };

    ofKeyEventArgs() = default;
    ofKeyEventArgs(Type type, int key, int keycode, int scancode, uint32_t codepoint)
        : type(type), key(key), keycode(keycode), scancode(scancode), codepoint(codepoint) {}

    Type type = Pressed;
    int key = 0;            // framework code: the character for printable keys, OF_KEY_* otherwise
    int keycode = 0;        // the window system's key code
    int scancode = 0;       // the hardware scancode
    uint32_t codepoint = 0; // the Unicode character the key types, 0 when none
};

class ofMouseEventArgs : public ofEventArgs, public ofVec2f {
public:
    enum Type { Pressed, Moved, Released, Dragged, Scrolled, Entered, Exited };

    ofMouseEventArgs() = default;
    ofMouseEventArgs(Type type, float x, float y, int button = 0)
        : ofVec2f(x, y), type(type), button(button) {}

    Type type = Moved;
    int button = 0;
    float scrollX = 0.0f;
    float scrollY = 0.0f;
};

class ofResizeEventArgs : public ofEventArgs {
public:
    ofResizeEventArgs() = default;
    ofResizeEventArgs(int width, int height) : width(width), height(height) {}
    int width = 0;
    int height = 0;
};

class ofDragInfo {
public:
    std::vector<std::string> files;
    ofVec2f position;
};

class ofMessage {
public:
    explicit ofMessage(std::string msg = "") : message(std::move(msg)) {}
    std::string message;
};

class ofCoreEvents {
public:
    ofCoreEvents();

    ofEvent<ofEventArgs> setup;
    ofEvent<ofEventArgs> update;
    ofEvent<ofEventArgs> draw;
    ofEvent<ofEventArgs> exit;

    ofEvent<ofResizeEventArgs> windowResized;

    ofEvent<ofKeyEventArgs> keyPressed;
    ofEvent<ofKeyEventArgs> keyReleased;
    ofEvent<uint32_t> charEvent;

    ofEvent<ofMouseEventArgs> mouseMoved;
    ofEvent<ofMouseEventArgs> mouseDragged;
    ofEvent<ofMouseEventArgs> mousePressed;
    ofEvent<ofMouseEventArgs> mouseReleased;
    ofEvent<ofMouseEventArgs> mouseScrolled;
    ofEvent<ofMouseEventArgs> mouseEntered;
    ofEvent<ofMouseEventArgs> mouseExited;

    ofEvent<ofDragInfo> fileDragEvent;
    ofEvent<ofMessage> messageEvent;

    // [SECTION] Notification, called by the window layer and the main loop
    void notifySetup();
    void notifyUpdate(); // also measures the time since the previous pass
    void notifyDraw();   // counts the frame once draw listeners have run
    void notifyExit();
    void notifyWindowResized(int width, int height);
    // Updates the key state before the listeners run, so they see the key held.
    void notifyKeyPressed(int key, int keycode = -1, int scancode = -1, uint32_t codepoint = 0);
    void notifyKeyReleased(int key, int keycode = -1, int scancode = -1, uint32_t codepoint = 0);
    void notifyKeyEvent(ofKeyEventArgs& args);
    void notifyCharEvent(uint32_t codepoint);
    void notifyMousePressed(int x, int y, int button);
    void notifyMouseReleased(int x, int y, int button);
    void notifyMouseDragged(int x, int y, int button);
    void notifyMouseMoved(int x, int y);
    void notifyMouseScrolled(int x, int y, float scrollX, float scrollY);
    void notifyMouseEntered(int x, int y);
    void notifyMouseExited(int x, int y);
    void notifyDragEvent(ofDragInfo info);
    void notifyMessage(ofMessage msg);

    // [SECTION] State
    bool getKeyPressed(int key = -1) const;
    bool getMousePressed(int button = -1) const;
    int getMouseX() const { return mouseX; }
    int getMouseY() const { return mouseY; }
    int getPreviousMouseX() const { return previousMouseX; }
    int getPreviousMouseY() const { return previousMouseY; }

    uint64_t getFrameNum() const { return frameNum; }
    float getFrameRate() const; // averaged over the last passes; 0 before two passes
    double getLastFrameTime() const { return lastFrameTime; } // seconds between the last two passes
    float getTargetFrameRate() const { return targetFrameRate; }
    void setFrameRate(int rate); // > 0: the loop waits so passes are 1/rate apart; 0 or less: no wait
    // Sleeps until the next frame-rate deadline when a rate is set; called once per pass.
    void waitFrameRateTimer();

    void setEscapeQuitsApp(bool quits) { escapeQuits = quits; }
    // Clears frame counting, timing and key state; the events keep their listeners.
    void resetState();

private:
    using Clock = std::chrono::steady_clock;

    void onEscape(ofKeyEventArgs& args);

    std::set<int> pressedKeys;
    std::set<int> pressedButtons;
    int mouseX = 0, mouseY = 0, previousMouseX = 0, previousMouseY = 0;

    uint64_t frameNum = 0;
    double lastFrameTime = 0.0;
    static constexpr int frameTimeSamples = 30;
    double frameTimes[frameTimeSamples] = {};
    int frameTimeCount = 0;
    int frameTimeNext = 0;
    Clock::time_point previousUpdate;
    bool hasPreviousUpdate = false;

    float targetFrameRate = 0.0f;
    Clock::duration framePeriod{};
    Clock::time_point nextFrameDeadline;
    bool deadlineValid = false;

    bool escapeQuits = true;
};

ofCoreEvents& ofEvents();

bool ofGetKeyPressed(int key = -1);
bool ofGetMousePressed(int button = -1);
int ofGetMouseX();
int ofGetMouseY();
int ofGetPreviousMouseX();
int ofGetPreviousMouseY();

uint64_t ofGetFrameNum();
float ofGetFrameRate();
double ofGetLastFrameTime();
float ofGetTargetFrameRate();
void ofSetFrameRate(int targetRate);
void ofSetEscapeQuitsApp(bool quits);

void ofSendMessage(ofMessage msg);
void ofSendMessage(std::string messageString);
