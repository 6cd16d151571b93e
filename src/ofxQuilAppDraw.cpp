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

void drawHotArea(const ofRectangle& hot, const ofTexture& raw, float cellWidth, float cellHeight,
                 const ofColor& color) {
    ofPushStyle();
    ofEnableAlphaBlending();
    ofSetColor(color);
    const ofRectangle f = fit_texture_in_cell(raw, kStripWidth, 0, cellWidth, cellHeight);
    ofDrawRectangle(f.x + hot.x * f.width, f.y + hot.y * f.height, hot.width * f.width,
                    hot.height * f.height);
    ofPopStyle();
}

} // namespace

void ofxQuilApp::draw() {
    const ofTexture& input = select_input_texture();

    if (input.isAllocated() && enable_draw_debug_info.get()) {
        // Copies share the chain's GL textures.
        ofTexture textures[6] = {filters.rawTexture, filters.resultTexture,   filters.bgTexture,
                                 filters.fgTexture,  filters.highpassTexture, filters.amplifyTexture};

        ofPushStyle();
        ofDisableAlphaBlending();
        ofSetColor(255, 255, 255, 255);
        ofFill();

        const float cellWidth = std::max(float(ofGetWidth()) - kStripWidth, 0.0f) / 3.0f;
        const float cellHeight = float(ofGetHeight()) * 0.5f;
        ofRectangle rawRect(0, 0, 0, 0);
        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < 3; ++c) {
                ofTexture& t = textures[r * 3 + c];
                const ofRectangle cell = fit_texture_in_cell(t, kStripWidth + float(c) * cellWidth,
                                                             float(r) * cellHeight, cellWidth, cellHeight);
                if (r == 0 && c == 0) rawRect = cell;
                // One-channel textures show grey, not red.
                t.setRGToRGBASwizzles(true);
                t.draw(cell.x, cell.y, cell.width, cell.height);
                t.setRGToRGBASwizzles(false);
            }
        }

        const ofTexture& raw = textures[0];
        if (enable_draw_hotarea_2d_blob.get())
            drawHotArea(tuio.hotArea2dBlb.get(), raw, cellWidth, cellHeight, ofColor(255, 0, 0, 31));
        if (enable_draw_hotarea_2d_object.get())
            drawHotArea(tuio.hotArea2dObj.get(), raw, cellWidth, cellHeight, ofColor(0, 255, 0, 31));

        if (enable_tuio_2d_blob.get())
            for (const koBlob& b : blob_tracker.trackedBlobs)
                b.draw(rawRect.x, rawRect.y, raw.getWidth(), raw.getHeight(), rawRect.width, rawRect.height);
        if (enable_tuio_2d_object.get())
            for (const koBlob& b : object_tracker.trackedBlobs)
                b.draw(rawRect.x, rawRect.y, raw.getWidth(), raw.getHeight(), rawRect.width, rawRect.height);

        ofPopStyle();
    }

    ofxImGuiParameter::drawAll();
}
