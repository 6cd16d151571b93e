// Free drawing functions over the current renderer (ofGLProgrammableRenderer.h).
//
// Requires: a current GL context with the renderer set up; main thread. Colours take 0..255.
//
//  [x] matrices: ofPushMatrix/ofPopMatrix, ofTranslate, ofScale, ofRotate*/ofRotateDeg/Rad,
//  ofLoadIdentityMatrix,
//      ofSetupScreen, ofViewport
//  [x] style: ofPushStyle/ofPopStyle, ofSetColor, ofSetHexColor, ofFill/ofNoFill, ofSetLineWidth,
//      ofEnableAlphaBlending/ofDisableAlphaBlending/ofEnableBlendMode, ofSetRectMode, ofSetCircleResolution
//  [x] ofEnableDepthTest/ofDisableDepthTest, ofBackground, ofClear
//  [x] ofDrawRectangle, ofDrawLine, ofDrawCircle, ofDrawEllipse, ofDrawTriangle, shapes, bitmap text
#pragma once

#include "ofColor.h"
#include "ofGLProgrammableRenderer.h"
#include "ofRectangle.h"
#include "ofVectorMath.h"

#include <sstream>
#include <string>

// [SECTION] Matrices
void ofPushMatrix();
void ofPopMatrix();
void ofTranslate(float x, float y, float z = 0);
void ofTranslate(const ofVec3f& p);
void ofScale(float x, float y, float z = 1);
void ofScale(float amount);
void ofRotateDeg(float degrees, float axisX, float axisY, float axisZ);
void ofRotateRad(float radians, float axisX, float axisY, float axisZ);
void ofRotateDeg(float degrees); // about z
void ofRotateRad(float radians); // about z
void ofRotate(float degrees, float axisX, float axisY, float axisZ);
void ofRotate(float degrees); // about z
void ofRotateXDeg(float degrees);
void ofRotateYDeg(float degrees);
void ofRotateZDeg(float degrees);
void ofRotateZ(float degrees);
void ofLoadIdentityMatrix();
void ofLoadMatrix(const ofMatrix4x4& m);
void ofMultMatrix(const ofMatrix4x4& m);
void ofSetMatrixMode(ofMatrixMode mode);
ofMatrix4x4 ofGetCurrentMatrix(ofMatrixMode mode);
void ofSetupScreen(); // the current target's size
void ofSetupScreen(int width, int height);
void ofSetupScreenOrtho(float width = -1, float height = -1, float nearDist = -1, float farDist = 1);
void ofViewport(float x = 0, float y = 0, float width = -1, float height = -1);
void ofViewport(const ofRectangle& viewport);
ofRectangle ofGetCurrentViewport();
int ofGetViewportWidth();
int ofGetViewportHeight();

// [SECTION] Style
void ofPushStyle();
void ofPopStyle();
ofStyle ofGetStyle();
void ofSetStyle(const ofStyle& style);
void ofSetColor(int r, int g, int b);
void ofSetColor(int r, int g, int b, int a);
void ofSetColor(int gray);
void ofSetColor(const ofColor& color);
void ofSetColor(const ofColor& color, int alpha);
void ofSetColor(const ofFloatColor& color);
void ofSetHexColor(int hexColor); // 0xRRGGBB, opaque
void ofFill();
void ofNoFill();
ofFillFlag ofGetFill();
void ofSetLineWidth(float width);
void ofSetRectMode(ofRectMode mode);
void ofSetCircleResolution(int resolution);
void ofEnableAlphaBlending();
void ofDisableAlphaBlending();
void ofEnableBlendMode(ofBlendMode mode);
void ofDisableBlendMode();
void ofEnableDepthTest();
void ofDisableDepthTest();
void ofBackground(int r, int g, int b, int a = 255);
void ofBackground(int gray, int a = 255);
void ofBackground(const ofColor& color);
void ofBackgroundHex(int hexColor, int a = 255);
void ofSetBackgroundAuto(bool automatic);
void ofSetBackgroundColor(int r, int g, int b, int a = 255);
// Clears colour (0..255), depth and stencil of the current target.
void ofClear(float r, float g, float b, float a = 0);
void ofClear(float gray, float alpha = 0);
void ofClear(const ofColor& color);
void ofClearAlpha();

// [SECTION] Shapes
void ofDrawRectangle(float x, float y, float w, float h);
void ofDrawRectangle(float x, float y, float z, float w, float h);
void ofDrawRectangle(const ofRectangle& r);
void ofDrawRectangle(const ofVec3f& p, float w, float h);
void ofDrawLine(float x1, float y1, float x2, float y2);
void ofDrawLine(float x1, float y1, float z1, float x2, float y2, float z2);
void ofDrawLine(const ofVec3f& p1, const ofVec3f& p2);
void ofDrawCircle(float x, float y, float radius);
void ofDrawCircle(float x, float y, float z, float radius);
void ofDrawCircle(const ofVec3f& p, float radius);
void ofDrawEllipse(float x, float y, float width, float height);
void ofDrawEllipse(const ofVec3f& p, float width, float height);
void ofDrawTriangle(float x1, float y1, float x2, float y2, float x3, float y3);
void ofDrawTriangle(const ofVec3f& p1, const ofVec3f& p2, const ofVec3f& p3);

// Polygon from vertices: an outline while filling is off, a triangle fan while on (convex shapes).
void ofBeginShape();
void ofVertex(float x, float y, float z = 0);
void ofVertex(const ofVec3f& p);
void ofVertex(const ofVec2f& p);
void ofEndShape(bool bClose = false);

// [SECTION] Bitmap text: 8 x 13 pixel cells, (x, y) on the baseline of the first line, current colour.
void ofDrawBitmapString(const std::string& text, float x, float y, float z = 0);
// For text formatted into a buffer of the caller's: nothing is allocated.
void ofDrawBitmapString(const char* text, float x, float y, float z = 0);
void ofDrawBitmapString(const std::string& text, const ofVec3f& p);
template <typename T> void ofDrawBitmapString(const T& value, float x, float y, float z = 0) {
    std::ostringstream text;
    text << value;
    ofDrawBitmapString(text.str(), x, y, z);
}
// Text on a filled box (background, default black) with the foreground colour (default white).
void ofDrawBitmapStringHighlight(const std::string& text, float x, float y,
                                 const ofColor& background = ofColor(0, 0, 0),
                                 const ofColor& foreground = ofColor(255, 255, 255));
// Size of the text's box in pixels: width of the longest line x 13 per line.
ofRectangle ofBitmapStringBox(const std::string& text, float x, float y);
