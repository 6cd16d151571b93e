/*
 * Draws a record scaled into a view cell: its rotated box, centre cross and outline, then its id
 * labels in window coordinates.
 */
#include "koBlob.h"

#include "ofGraphics.h"
#include "ofMath.h"
#include "ofUtils.h"

#include <cstdio>

void koBlob::draw(float x, float y, float srcWidth, float srcHeight, float cellWidth,
                  float cellHeight) const {
    ofNoFill();
    ofPushMatrix();
    ofTranslate(x, y, 0);
    // Maps source pixels onto the cell: a 640-wide source in a 320-wide cell scales by 0.5.
    ofScale(cellWidth / srcWidth, cellHeight / srcHeight, 1);

    ofPushMatrix();
    // Moving to the box centre, rotating, then moving back turns the box about its own centre.
    ofTranslate(rotatedRect.x, rotatedRect.y, 0);
    ofRotate(ofRadToDeg(angle), 0, 0, 1);
    ofTranslate(-rotatedRect.x, -rotatedRect.y, 0);
    ofSetHexColor(0x0000FF);
    // The centre minus half of each side gives the top-left corner.
    ofDrawRectangle(rotatedRect.x - rotatedRect.width * 0.5f, rotatedRect.y - rotatedRect.height * 0.5f,
                    rotatedRect.width, rotatedRect.height);
    ofSetHexColor(0x0099FF);
    drawCross();
    ofPopMatrix();

    ofSetHexColor(0xFF0099);
    ofBeginShape();
    // Reads numPoints entries, so it relies on numPoints matching points.size().
    for (int i = 0; i < numPoints; ++i)
        ofVertex(points[static_cast<std::size_t>(i)].x, points[static_cast<std::size_t>(i)].y);
    ofEndShape(true);
    ofPopMatrix();

    // Labels in unscaled window coordinates, beside the centroid mapped into the cell.
    ofSetHexColor(0xFF0000);
    const float px = centroid.x * cellWidth / srcWidth + x;
    const float py = centroid.y * cellHeight / srcHeight + y;
    // Formatted into buffers here: building the texts as strings would allocate for every record
    // in every frame.
    char label[64];
    std::snprintf(label, sizeof label, " sid: %d cid: %d", int(id), int(classId));
    ofDrawBitmapString(static_cast<const char*>(label), px + 10, py - 7, 0);
    std::snprintf(label, sizeof label, "(%.1f, %.1f, %.1f)", double(centroid.x), double(centroid.y),
                  double(centroid.z));
    ofDrawBitmapString(static_cast<const char*>(label), px + 10, py + 7, 0);
}

void koBlob::drawCross() const {
    const ofRectangle& r = rotatedRect;
    // Each arm reaches a full width or height from the centre on both sides.
    ofDrawLine(r.x - r.width, r.y, r.x + r.width, r.y);
    ofDrawLine(r.x, r.y - r.height, r.x, r.y + r.height);
}
