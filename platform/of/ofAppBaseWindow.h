// ofAppBaseWindow: what the main loop and the free window functions need of a window.
//
// Stands in for: openFrameworks 0.9 ofAppBaseWindow and ofWindowSettings.
// Requires: the main thread.
//  [x] window settings: size, title, window mode, optional position, GL version, visibility
//  [x] size, position, title, shape, vertical sync, fullscreen, the close request
//  [x] the per-pass hooks of the main loop: make current, show, swap, poll
//  [ ] several windows: the framework runs one
#pragma once

#include <string>

#include "ofVec2f.h"

enum ofWindowMode { OF_WINDOW = 0, OF_FULLSCREEN = 1, OF_GAME_MODE = 2 };

class ofWindowSettings {
public:
    virtual ~ofWindowSettings() = default;

    void setPosition(const ofVec2f& position) {
        this->position = position;
        positionSet = true;
    }
    const ofVec2f& getPosition() const { return position; }
    bool isPositionSet() const { return positionSet; }

    int width = 1024;
    int height = 768;
    std::string title;
    ofWindowMode windowMode = OF_WINDOW;
    bool visible = true; // shown once the first update ran; false keeps it hidden

private:
    ofVec2f position;
    bool positionSet = false; // unset: the platform places the window
};

class ofGLWindowSettings : public ofWindowSettings {
public:
    // 3.2 and later ask for a core profile and get the programmable renderer.
    void setGLVersion(int major, int minor) {
        glVersionMajor = major;
        glVersionMinor = minor;
    }
    int glVersionMajor = 3;
    int glVersionMinor = 2;
};

class ofAppBaseWindow {
public:
    virtual ~ofAppBaseWindow() = default;

    // [SECTION] Main loop hooks
    virtual void makeContextCurrent() = 0;
    virtual void swapBuffers() = 0;
    virtual void pollEvents() = 0;
    virtual void showWindow() = 0;
    virtual void hideWindow() = 0;
    virtual bool getWindowShouldClose() = 0;
    virtual void setWindowShouldClose() = 0;

    // [SECTION] Geometry and state
    virtual int getWidth() = 0;  // drawable width in pixels
    virtual int getHeight() = 0; // drawable height in pixels
    virtual ofVec2f getWindowSize() = 0;
    virtual ofVec2f getWindowPosition() = 0;
    virtual ofVec2f getScreenSize() = 0;
    virtual void setWindowTitle(const std::string& title) = 0;
    virtual void setWindowShape(int width, int height) = 0;
    virtual void setWindowPosition(int x, int y) = 0;
    virtual void setVerticalSync(bool enabled) = 0;
    virtual bool getVerticalSync() const = 0;
    virtual void setFullscreen(bool fullscreen) = 0;
    virtual ofWindowMode getWindowMode() = 0;
    virtual bool isVisible() = 0;
};
