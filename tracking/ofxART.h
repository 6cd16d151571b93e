// ofxART: the two small interfaces behind which a marker detector sits. ofxARToolKit5 implements both.
#pragma once

#include "ofPixels.h"
#include "ofVec3f.h"

#include <cstddef>

namespace ofxART {

class Toolable {
public:
    virtual ~Toolable() = default;
    // Detects the markers of one frame; 0 on success, -1 on failure. The frame is not changed.
    virtual int detect(const ofPixels& frame) = 0;
    virtual size_t get_marker_num() = 0;
    // -1 for an index at or beyond the count.
    virtual int get_marker_id(size_t index) = 0;
    // (0, 0, 0) out of range.
    virtual ofVec3f get_marker_center(size_t index) = 0;
    // Copies the first min(max, 4) corners to out (room for max), returns how many; 0 out of range.
    virtual size_t get_marker_corners(size_t index, ofVec3f* out, size_t max) = 0;
};

class Debuggable {
public:
    virtual ~Debuggable() = default;
    virtual void set_debug(bool on) = 0;
    virtual bool is_debug() = 0;
};

} // namespace ofxART
