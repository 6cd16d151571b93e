#include "ofxQuilApp.h"

#include "ofGLUtils.h"
#include "ofGraphics.h"

ofxQuilApp::~ofxQuilApp() {
    ofRemoveListener(vertical_sync.parameterChangedE(), this, &ofxQuilApp::on_vertical_sync,
                     OF_EVENT_ORDER_AFTER_APP);
    ofRemoveListener(fps_limitation.parameterChangedE(), this, &ofxQuilApp::on_fps_limitation,
                     OF_EVENT_ORDER_AFTER_APP);
    ofRemoveListener(app_size.parameterChangedE(), this, &ofxQuilApp::on_app_size, OF_EVENT_ORDER_AFTER_APP);
}

void ofxQuilApp::setup() {
    ofDisableArbTex();

    // Each default is stored before its listener exists, so defaults alone never reach the window.
    vertical_sync.set("vertical sync", true);
    ofAddListener(vertical_sync.parameterChangedE(), this, &ofxQuilApp::on_vertical_sync,
                  OF_EVENT_ORDER_AFTER_APP);

    fps_limitation.set("fps limitation", 60, 1, 1000);
    ofAddListener(fps_limitation.parameterChangedE(), this, &ofxQuilApp::on_fps_limitation,
                  OF_EVENT_ORDER_AFTER_APP);

    app_size.set("app size", ofVec2f(float(ofGetWidth()), float(ofGetHeight())));
    ofAddListener(app_size.parameterChangedE(), this, &ofxQuilApp::on_app_size, OF_EVENT_ORDER_AFTER_APP);

    enable_tuio_2d_blob.set("Enable TUIO 2D Blob", true);
    enable_tuio_2d_object.set("Enable TUIO 2D Object", false);
    enable_draw_debug_info.set("Enable Draw Debug Info", true);
    enable_draw_hotarea_2d_blob.set("Enable Draw HotArea 2D Blob", false);
    enable_draw_hotarea_2d_object.set("Enable Draw HotArea 2D Object", false);
}

void ofxQuilApp::update() {
    ofSetWindowTitle("FPS: " + ofToString(ofGetFrameRate(), 1));
}

void ofxQuilApp::draw() {
    ofClear(0, 0, 0, 255);
}

void ofxQuilApp::exit() {}

void ofxQuilApp::windowResized(int width, int height) {
    app_size.set(ofVec2f(float(width), float(height)));
}

void ofxQuilApp::keyPressed(int /*key*/) {}

void ofxQuilApp::on_vertical_sync(bool& value) {
    ofSetVerticalSync(value);
}

void ofxQuilApp::on_fps_limitation(int& value) {
    ofSetFrameRate(value);
}

// int() truncates toward zero: (800.7, 600.2) asks for 800 x 600.
void ofxQuilApp::on_app_size(ofVec2f& value) {
    ofSetWindowShape(int(value.x), int(value.y));
}
