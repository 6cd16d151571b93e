/*
 * Forwards each free drawing call to the renderer from ofGetGLRenderer, converting arguments on
 * the way: degrees become radians, 0..255 integers become floats, hex colours are split into
 * channels and a missing z becomes 0. Background and clear colours are divided by 255 before they
 * reach the renderer, while ofSetColor passes them on still in 0..255. Shapes collect vertices in
 * one static list that ofBeginShape empties and ofEndShape draws and empties, so shapes cannot
 * nest. Bitmap text boxes are computed from ofBitmapFont's cell metrics, without asking the
 * renderer.
 */
#include "ofGraphics.h"

#include "ofBitmapFont.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// Dereferences the renderer pointer unchecked, so every function here needs the renderer to exist
// before it is called.
ofGLProgrammableRenderer& R() {
    return *ofGetGLRenderer();
}
// Built on first use; clear() keeps the vector's capacity, so shapes of similar size stop
// reallocating after the first one.
std::vector<ofGLVertex>& shapeVertices() {
    static std::vector<ofGLVertex> v;
    return v;
}
// Degrees times this give radians: 90 * pi / 180 is about 1.5708.
constexpr float degToRad = float(M_PI / 180.0);
} // namespace

// [SECTION] Matrices
void ofPushMatrix() {
    R().pushMatrix();
}
void ofPopMatrix() {
    R().popMatrix();
}
void ofTranslate(float x, float y, float z) {
    R().translate(x, y, z);
}
void ofTranslate(const ofVec3f& p) {
    R().translate(p.x, p.y, p.z);
}
void ofScale(float x, float y, float z) {
    R().scale(x, y, z);
}
void ofScale(float amount) {
    R().scale(amount, amount, amount);
}
// The renderer only takes radians, so every degree form ends up here or in the one-argument form
// below.
void ofRotateDeg(float degrees, float ax, float ay, float az) {
    R().rotateRad(degrees * degToRad, ax, ay, az);
}
void ofRotateRad(float radians, float ax, float ay, float az) {
    R().rotateRad(radians, ax, ay, az);
}
// Without an axis the rotation is about z (0, 0, 1), which turns drawing within the x-y plane.
void ofRotateDeg(float degrees) {
    R().rotateRad(degrees * degToRad, 0, 0, 1);
}
void ofRotateRad(float radians) {
    R().rotateRad(radians, 0, 0, 1);
}
void ofRotate(float degrees, float ax, float ay, float az) {
    ofRotateDeg(degrees, ax, ay, az);
}
void ofRotate(float degrees) {
    ofRotateDeg(degrees);
}
void ofRotateXDeg(float degrees) {
    ofRotateDeg(degrees, 1, 0, 0);
}
void ofRotateYDeg(float degrees) {
    ofRotateDeg(degrees, 0, 1, 0);
}
void ofRotateZDeg(float degrees) {
    ofRotateDeg(degrees, 0, 0, 1);
}
// Takes degrees, the same as ofRotateZDeg.
void ofRotateZ(float degrees) {
    ofRotateDeg(degrees, 0, 0, 1);
}
void ofLoadIdentityMatrix() {
    R().loadIdentityMatrix();
}
void ofLoadMatrix(const ofMatrix4x4& m) {
    R().loadMatrix(m);
}
void ofMultMatrix(const ofMatrix4x4& m) {
    R().multMatrix(m);
}
void ofSetMatrixMode(ofMatrixMode mode) {
    R().matrixMode(mode);
}
// Any mode other than OF_MATRIX_PROJECTION returns the model-view matrix.
ofMatrix4x4 ofGetCurrentMatrix(ofMatrixMode mode) {
    return mode == OF_MATRIX_PROJECTION ? R().getProjectionMatrix() : R().getModelViewMatrix();
}
void ofSetupScreen() {
    R().setupScreen();
}
void ofSetupScreen(int width, int height) {
    R().setupScreen(float(width), float(height));
}
void ofSetupScreenOrtho(float width, float height, float nearDist, float farDist) {
    R().setupScreen(width, height, nearDist, farDist);
}
void ofViewport(float x, float y, float width, float height) {
    R().viewport(x, y, width, height);
}
void ofViewport(const ofRectangle& v) {
    R().viewport(v.x, v.y, v.width, v.height);
}
ofRectangle ofGetCurrentViewport() {
    return R().getCurrentViewport();
}
// The int cast truncates toward zero, so a viewport 639.9 wide reports 639.
int ofGetViewportWidth() {
    return int(R().getCurrentViewport().width);
}
int ofGetViewportHeight() {
    return int(R().getCurrentViewport().height);
}

// [SECTION] Style
void ofPushStyle() {
    R().pushStyle();
}
void ofPopStyle() {
    R().popStyle();
}
ofStyle ofGetStyle() {
    return R().getStyle();
}
void ofSetStyle(const ofStyle& style) {
    R().setStyle(style);
}
// Channels stay in 0..255 as floats; alpha defaults to opaque 255.
void ofSetColor(int r, int g, int b) {
    R().setColor(float(r), float(g), float(b), 255.f);
}
void ofSetColor(int r, int g, int b, int a) {
    R().setColor(float(r), float(g), float(b), float(a));
}
void ofSetColor(int gray) {
    R().setColor(float(gray), float(gray), float(gray), 255.f);
}
void ofSetColor(const ofColor& c) {
    R().setColor(c.r, c.g, c.b, c.a);
}
void ofSetColor(const ofColor& c, int alpha) {
    R().setColor(c.r, c.g, c.b, float(alpha));
}
void ofSetColor(const ofFloatColor& c) {
    R().setColor(c);
}
// Reads 0xRRGGBB: 0xFF8000 gives r 255, g 128, b 0. The masks drop any bits above the low 24, so
// alpha is always 255.
void ofSetHexColor(int hex) {
    R().setColor(float((hex >> 16) & 0xff), float((hex >> 8) & 0xff), float(hex & 0xff), 255.f);
}
void ofFill() {
    R().setFillMode(OF_FILLED);
}
void ofNoFill() {
    R().setFillMode(OF_OUTLINE);
}
ofFillFlag ofGetFill() {
    return R().getFillMode();
}
void ofSetLineWidth(float width) {
    R().setLineWidth(width);
}
void ofSetRectMode(ofRectMode mode) {
    R().setRectMode(mode);
}
void ofSetCircleResolution(int resolution) {
    R().setCircleResolution(resolution);
}
void ofEnableAlphaBlending() {
    R().setBlendMode(OF_BLENDMODE_ALPHA);
}
void ofDisableAlphaBlending() {
    R().setBlendMode(OF_BLENDMODE_DISABLED);
}
void ofEnableBlendMode(ofBlendMode mode) {
    R().setBlendMode(mode);
}
void ofDisableBlendMode() {
    R().setBlendMode(OF_BLENDMODE_DISABLED);
}
void ofEnableDepthTest() {
    R().setDepthTest(true);
}
void ofDisableDepthTest() {
    R().setDepthTest(false);
}
void ofSetBackgroundAuto(bool automatic) {
    R().setBackgroundAuto(automatic);
}
// The background colour is normalised here, unlike setColor: 128 becomes about 0.502.
void ofSetBackgroundColor(int r, int g, int b, int a) {
    R().setBackgroundColor(ofFloatColor(r / 255.f, g / 255.f, b / 255.f, a / 255.f));
}
// Records the colour as the background and also clears the current target to it at once.
void ofBackground(int r, int g, int b, int a) {
    ofSetBackgroundColor(r, g, b, a);
    R().clear(r / 255.f, g / 255.f, b / 255.f, a / 255.f);
}
void ofBackground(int gray, int a) {
    ofBackground(gray, gray, gray, a);
}
void ofBackground(const ofColor& c) {
    ofBackground(c.r, c.g, c.b, c.a);
}
void ofBackgroundHex(int hex, int a) {
    ofBackground((hex >> 16) & 0xff, (hex >> 8) & 0xff, hex & 0xff, a);
}
// Takes 0..255 floats and normalises them, so 255 clears to full intensity; the gray form repeats
// one value on all three colour channels.
void ofClear(float r, float g, float b, float a) {
    R().clear(r / 255.f, g / 255.f, b / 255.f, a / 255.f);
}
void ofClear(float gray, float alpha) {
    ofClear(gray, gray, gray, alpha);
}
void ofClear(const ofColor& c) {
    ofClear(c.r, c.g, c.b, c.a);
}
void ofClearAlpha() {
    R().clearAlpha();
}

// [SECTION] Shapes
void ofDrawRectangle(float x, float y, float w, float h) {
    // The 2D overloads place the shape at z = 0.
    R().drawRectangle(x, y, 0, w, h);
}
void ofDrawRectangle(float x, float y, float z, float w, float h) {
    R().drawRectangle(x, y, z, w, h);
}
void ofDrawRectangle(const ofRectangle& r) {
    R().drawRectangle(r.x, r.y, 0, r.width, r.height);
}
void ofDrawRectangle(const ofVec3f& p, float w, float h) {
    R().drawRectangle(p.x, p.y, p.z, w, h);
}
void ofDrawLine(float x1, float y1, float x2, float y2) {
    R().drawLine(x1, y1, 0, x2, y2, 0);
}
void ofDrawLine(float x1, float y1, float z1, float x2, float y2, float z2) {
    R().drawLine(x1, y1, z1, x2, y2, z2);
}
void ofDrawLine(const ofVec3f& a, const ofVec3f& b) {
    R().drawLine(a.x, a.y, a.z, b.x, b.y, b.z);
}
void ofDrawCircle(float x, float y, float radius) {
    R().drawCircle(x, y, 0, radius);
}
void ofDrawCircle(float x, float y, float z, float radius) {
    R().drawCircle(x, y, z, radius);
}
void ofDrawCircle(const ofVec3f& p, float radius) {
    R().drawCircle(p.x, p.y, p.z, radius);
}
void ofDrawEllipse(float x, float y, float w, float h) {
    R().drawEllipse(x, y, 0, w, h);
}
void ofDrawEllipse(const ofVec3f& p, float w, float h) {
    R().drawEllipse(p.x, p.y, p.z, w, h);
}
void ofDrawTriangle(float x1, float y1, float x2, float y2, float x3, float y3) {
    R().drawTriangle(x1, y1, 0, x2, y2, 0, x3, y3, 0);
}
void ofDrawTriangle(const ofVec3f& a, const ofVec3f& b, const ofVec3f& c) {
    R().drawTriangle(a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z);
}

// Discards any vertices left by a shape that was begun but never ended.
void ofBeginShape() {
    shapeVertices().clear();
}
// Stores the current colour and zero texture coordinates; the colour is overwritten in ofEndShape,
// so only the position matters here.
void ofVertex(float x, float y, float z) {
    const ofFloatColor c = R().getColor();
    shapeVertices().push_back(ofGLVertex{x, y, z, c.r, c.g, c.b, c.a, 0, 0});
}
void ofVertex(const ofVec3f& p) {
    ofVertex(p.x, p.y, p.z);
}
void ofVertex(const ofVec2f& p) {
    ofVertex(p.x, p.y, 0);
}
void ofEndShape(bool bClose) {
    auto& v = shapeVertices();
    // An empty shape draws nothing and makes no renderer call.
    if (v.empty()) return;
    // The colour current at the end of the shape is the one it is drawn in.
    const ofFloatColor c = R().getColor();
    for (ofGLVertex& p : v) {
        p.r = c.r;
        p.g = c.g;
        p.b = c.b;
        p.a = c.a;
    }
    // A fan joins every vertex to the first, which covers the polygon exactly when it is convex;
    // outlines close back to the first vertex only when bClose is set.
    if (R().getFillMode() == OF_FILLED)
        R().drawVertices(GL_TRIANGLE_FAN, v.data(), v.size());
    else
        R().drawVertices(bClose ? GL_LINE_LOOP : GL_LINE_STRIP, v.data(), v.size());
    // Emptied after drawing so vertices added without a new ofBeginShape start a fresh shape.
    v.clear();
}

// [SECTION] Bitmap text
void ofDrawBitmapString(const std::string& text, float x, float y, float z) {
    R().drawString(text, x, y, z);
}
void ofDrawBitmapString(const char* text, float x, float y, float z) {
    // A null pointer draws as empty text instead of constructing a string_view from it.
    R().drawString(text ? std::string_view(text) : std::string_view(), x, y, z);
}
void ofDrawBitmapString(const std::string& text, const ofVec3f& p) {
    R().drawString(text, p.x, p.y, p.z);
}

ofRectangle ofBitmapStringBox(const std::string& text, float x, float y) {
    size_t longest = 0, current = 0, lines = 1;
    for (char c : text) {
        if (c == '\n') {
            ++lines;
            current = 0;
        } else {
            longest = std::max(longest, ++current);
        }
    }
    return ofRectangle(x, y - float(ofBitmapFont::ascent), float(longest * ofBitmapFont::cellWidth),
                       float(lines * ofBitmapFont::lineHeight));
}

void ofDrawBitmapStringHighlight(const std::string& text, float x, float y, const ofColor& background,
                                 const ofColor& foreground) {
    // The style push keeps this call's fill mode and colours from reaching the caller's later
    // drawing.
    ofPushStyle();
    ofFill();
    ofRectangle box = ofBitmapStringBox(text, x, y);
    // Pads by 4 pixels on each side: x and y move back 4, and width and height grow by 8.
    box.x -= 4;
    box.y -= 4;
    box.width += 8;
    box.height += 8;
    ofSetColor(background);
    ofDrawRectangle(box);
    ofSetColor(foreground);
    ofDrawBitmapString(text, x, y);
    ofPopStyle();
}
