// The debug view: the six published textures in a 2 x 3 grid right of a 250-pixel strip, the hot
// areas and the tracked records over the RAW image, the panels over everything.
#include "ofxQuilApp.h"

#include <algorithm>

ofRectangle fit_texture_in_cell(const ofTexture& texture, float x, float y, float cellWidth,
                                float cellHeight) {
    const float aspect = texture.getWidth() / texture.getHeight();
    float width, height;
    if (aspect > cellWidth / cellHeight) {
        width = cellWidth - 3;
        height = width / aspect;
    } else {
        height = cellHeight - 3;
        width = height * aspect;
    }
    return ofRectangle(x + (cellWidth - width) * 0.5f, y + (cellHeight - height) * 0.5f, width, height);
}

namespace {

constexpr float kStripWidth = 250.0f;

float cellWidth() {
    return std::max(float(ofGetWidth()) - kStripWidth, 0.0f) / 3.0f;
}

float cellHeight() {
    return float(ofGetHeight()) * 0.5f;
}

// Where the texture of output id is drawn: fitted into its cell, row by row, three to a row. The RAW
// image's rectangle, id 0, is the frame of every overlay.
ofRectangle outputRectangle(const ofTexture& texture, int id) {
    const float width = cellWidth(), height = cellHeight();
    const int r = id / 3, c = id % 3;
    return fit_texture_in_cell(texture, kStripWidth + float(c) * width, float(r) * height, width, height);
}

void drawHotArea(const ofRectangle& hot, const ofTexture& raw, const ofColor& color) {
    ofPushStyle();
    ofEnableAlphaBlending();
    ofSetColor(color);
    const ofRectangle f = outputRectangle(raw, 0);
    ofDrawRectangle(f.x + hot.x * f.width, f.y + hot.y * f.height, hot.width * f.width,
                    hot.height * f.height);
    ofPopStyle();
}

} // namespace

void ofxQuilApp::draw() {
    const ofTexture& input = select_input_texture();

    if (input.isAllocated() && enable_draw_debug_info.get()) {
        ofPushStyle();
        const ofRectangle raw = draw_output_grid();
        draw_hot_areas();
        draw_tracked_records(raw);
        ofPopStyle();
    }

    ofxImGuiParameter::drawAll();
}

ofRectangle ofxQuilApp::draw_output_grid() {
    ofDisableAlphaBlending();
    ofSetColor(255, 255, 255, 255);
    ofFill();

    ofRectangle rawRect(0, 0, 0, 0);
    for (int id = 0; id < kQuilOutputCount; ++id) {
        // Copies share the chain's GL textures.
        ofTexture t = filters.*kQuilOutputs[id].texture;
        const ofRectangle cell = outputRectangle(t, id);
        if (id == 0) rawRect = cell;
        // One-channel textures show grey, not red.
        t.setRGToRGBASwizzles(true);
        t.draw(cell.x, cell.y, cell.width, cell.height);
        t.setRGToRGBASwizzles(false);
    }
    return rawRect;
}

void ofxQuilApp::draw_hot_areas() {
    if (enable_draw_hotarea_2d_blob.get())
        drawHotArea(tuio.hotArea2dBlb.get(), filters.rawTexture, ofColor(255, 0, 0, 31));
    if (enable_draw_hotarea_2d_object.get())
        drawHotArea(tuio.hotArea2dObj.get(), filters.rawTexture, ofColor(0, 255, 0, 31));
}

void ofxQuilApp::draw_tracked_records(const ofRectangle& raw) {
    const float sourceWidth = filters.rawTexture.getWidth();
    const float sourceHeight = filters.rawTexture.getHeight();
    // One batch: hundreds of records otherwise cost six draw calls each.
    ofGLProgrammableRenderer& renderer = *ofGetGLRenderer();
    renderer.beginBatch();
    if (enable_tuio_2d_blob.get())
        for (const koBlob& b : blob_tracker.trackedBlobs)
            b.draw(raw.x, raw.y, sourceWidth, sourceHeight, raw.width, raw.height);
    if (enable_tuio_2d_object.get())
        for (const koBlob& b : object_tracker.trackedBlobs)
            b.draw(raw.x, raw.y, sourceWidth, sourceHeight, raw.width, raw.height);
    renderer.endBatch();
}
