// koBlob: the record of one bright region or marker object, and the four module-wide blob events.
//
// A plain value type: containers hold it by value and every hand-over copies it (the point list
// included). Coordinates are pixels of the image the builder measured: x the column, y the row.
#pragma once

#include "ofRectangle.h"
#include "ofVec2f.h"
#include "ofVec3f.h"

#include <Poco/FIFOEvent.h>

#include <cstdint>
#include <vector>

class koBlob {
public:
    // Point list capped by the builders; bounds the cost of the many per-frame copies.
    static constexpr int maxPoints = 1024;

    koBlob(); // creation defaults; timestampMs = the current elapsed milliseconds

    std::vector<ofVec3f> points; // first contour points (at most maxPoints) or a marker's 4 corners
    int32_t numPoints = 0;       // always points.size()
    int32_t id = -1;             // track id: -1 untracked or lost; 200 upwards once tracked
    int32_t classId = 0;         // marker id of a marker object; 0 for a blob
    float area = 0;              // square pixels, never negative; 0 for a marker
    float perimeter = 0;         // closed contour length in pixels; 0 for a marker
    float angle = 0;             // radians: the rotated box's angle, or a marker's direction
    float speed = 0;             // centroid speed in pixels per millisecond
    float age = 0;               // seconds since birthTime
    float stillTime = 0;         // hold timer in seconds; -1 once moved fast or held
    float birthTime = 0;         // elapsed seconds when the tracker assigned the id
    float timestampMs = 0;       // elapsed milliseconds at creation; a track keeps its first record's
    ofRectangle boundingRect;    // axis-aligned box: top-left corner, width, height
    ofRectangle rotatedRect;     // x, y = centre; width, height = side lengths; rotation is angle
    ofVec3f centroid;            // centre of mass or marker centre (z 0)
    ofVec2f displacement;        // movement of the smoothed centroid since the previous frame
    bool isHole = false;         // whether the measured contour area was negative
    int32_t color = 0xFFFFFF;    // 0xRRGGBB; random once tracked

    // Draws the record into the view cell at (x, y) of cellWidth x cellHeight, the record being
    // measured in an image of srcWidth x srcHeight. Leaves filling off and the colour 0xFF0000.
    void draw(float x, float y, float srcWidth, float srcHeight, float cellWidth, float cellHeight) const;
    void drawCross() const;
};

// Notified by both trackers with a null sender and a copy of the record; nothing in the system subscribes.
extern Poco::FIFOEvent<koBlob> blobAdded;
extern Poco::FIFOEvent<koBlob> blobRemoved;
extern Poco::FIFOEvent<koBlob> blobUpdated;
extern Poco::FIFOEvent<koBlob> blobHeld;
