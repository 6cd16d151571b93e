// ofxQuilApp: the tracker application on the framework's window and main loop.
//
// Requires: the window's GL context current on the main thread before construction; the entry
// creates the object value-initialised, so fields without an initialiser start at zero.
#pragma once

#include <cstdint>

#include "ofMain.h"

class ofxQuilApp : public ofBaseApp {
public:
    ~ofxQuilApp() override;

    void setup() override;
    void update() override;
    void draw() override;
    void exit() override;
    void windowResized(int width, int height) override;
    void keyPressed(int key) override;

    // [SECTION] Listeners of the window parameters
    void on_vertical_sync(bool& value);
    void on_fps_limitation(int& value);
    void on_app_size(ofVec2f& value);

    // [SECTION] Members, in construction order
    ofParameter<ofVec2f> app_size;                   // "app size": client size in pixels
    ofParameter<bool> enable_draw_debug_info;        // "Enable Draw Debug Info" = true: the grid
    ofParameter<bool> enable_draw_hotarea_2d_blob;   // "Enable Draw HotArea 2D Blob" = false
    ofParameter<bool> enable_draw_hotarea_2d_object; // "Enable Draw HotArea 2D Object" = false
    ofParameter<bool> enable_tuio_2d_blob;   // "Enable TUIO 2D Blob" = true: contours, tracking, 2Dblb
    ofParameter<bool> enable_tuio_2d_object; // "Enable TUIO 2D Object" = false: markers, 2Dobj
    ofParameter<bool> vertical_sync;         // "vertical sync" = true
    ofParameter<int> fps_limitation;         // "fps limitation" = 60, 1..1000 frames per second
    ofVideoPlayer test_video;                // the looping test input
    int32_t bg_learn_start_ms = 3000;        // background capture from here, ms since start
    int32_t cv_adaptive_method = 1;          // OpenCV adaptive method: 0 mean, 1 Gaussian
    int32_t cv_threshold_type;               // OpenCV threshold: 0 plain, 1 inverted; 0 by value-init
};
