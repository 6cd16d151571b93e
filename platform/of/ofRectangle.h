// ofRectangle.h: an axis-aligned float rectangle.
//
// Stands in for: openFrameworks 0.9 ofRectangle.
// Implements:
//  [x] x, y, width, height; set, setFromCenter, position and size getters
//  [x] min/max edges (also for negative sizes), centre, area, aspect ratio
//  [x] inside (point and rectangle), intersects, translate, scale, standardize
//  [x] scaleTo a target keeping the aspect ratio (fit / fill) or stretching, centred
//  [x] ==, != and text form "x, y, width, height"
#pragma once

#include "ofVectorMath.h"

#include <algorithm>
#include <istream>
#include <ostream>

// Chooses how scaleTo sizes the rectangle: FIT and FILL scale uniformly, STRETCH_TO_FILL takes the
// target's size, CENTER keeps the size; every mode centres on the target.
enum ofScaleMode {
    OF_SCALEMODE_FIT = 0,
    OF_SCALEMODE_FILL = 1,
    OF_SCALEMODE_CENTER = 2,
    OF_SCALEMODE_STRETCH_TO_FILL = 3
};

class ofRectangle {
public:
    // Width and height may be negative, meaning the rectangle extends left or up from x, y; the
    // min and max getters account for that.
    float x = 0, y = 0, width = 0, height = 0;

    constexpr ofRectangle() = default;
    constexpr ofRectangle(float x, float y, float w, float h) : x(x), y(y), width(w), height(h) {}
    ofRectangle(const ofVec2f& p, float w, float h) : x(p.x), y(p.y), width(w), height(h) {}
    ofRectangle(const ofVec3f& p, float w, float h) : x(p.x), y(p.y), width(w), height(h) {}
    // Produces the standardized box spanning two corners given in either order; z is ignored.
    ofRectangle(const ofVec3f& p0, const ofVec3f& p1) { set(p0, p1); }

    void set(float nx, float ny, float w, float h) { x = nx, y = ny, width = w, height = h; }
    void set(const ofVec3f& p, float w, float h) { set(p.x, p.y, w, h); }
    // Example: corners (10,5) and (4,8) give x 4, y 5, width 6, height 3.
    void set(const ofVec3f& p0, const ofVec3f& p1) {
        x = std::min(p0.x, p1.x);
        y = std::min(p0.y, p1.y);
        width = std::max(p0.x, p1.x) - x;
        height = std::max(p0.y, p1.y) - y;
    }
    void set(const ofRectangle& r) { *this = r; }
    void setX(float v) { x = v; }
    void setY(float v) { y = v; }
    void setWidth(float v) { width = v; }
    void setHeight(float v) { height = v; }
    void setPosition(float px, float py) { x = px, y = py; }
    void setPosition(const ofVec3f& p) { x = p.x, y = p.y; }
    void setSize(float w, float h) { width = w, height = h; }
    // Example: centre (50,50) with width 20 and height 10 gives x 40, y 45.
    void setFromCenter(float cx, float cy, float w, float h) { set(cx - w / 2, cy - h / 2, w, h); }
    void setFromCenter(const ofVec3f& c, float w, float h) { setFromCenter(c.x, c.y, w, h); }

    float getX() const { return x; }
    float getY() const { return y; }
    float getWidth() const { return width; }
    float getHeight() const { return height; }
    ofVec3f getPosition() const { return {x, y, 0}; }
    // Example: x 10 with width -4 gives min 6 and max 10.
    float getMinX() const { return std::min(x, x + width); }
    float getMaxX() const { return std::max(x, x + width); }
    float getMinY() const { return std::min(y, y + height); }
    float getMaxY() const { return std::max(y, y + height); }
    float getLeft() const { return getMinX(); }
    float getRight() const { return getMaxX(); }
    float getTop() const { return getMinY(); }
    float getBottom() const { return getMaxY(); }
    ofVec3f getMin() const { return {getMinX(), getMinY(), 0}; }
    ofVec3f getMax() const { return {getMaxX(), getMaxY(), 0}; }
    ofVec3f getTopLeft() const { return getMin(); }
    ofVec3f getBottomRight() const { return getMax(); }
    // x + width/2 is still the midpoint when the size is negative.
    ofVec3f getCenter() const { return {x + width / 2, y + height / 2, 0}; }
    // Area and perimeter use absolute sizes, so they are never negative.
    float getArea() const { return std::abs(width) * std::abs(height); }
    float getPerimeter() const { return 2 * (std::abs(width) + std::abs(height)); }
    // Zero height returns 0 instead of dividing.
    float getAspectRatio() const { return height == 0 ? 0 : std::abs(width) / std::abs(height); }
    // True only when both sizes are zero; a 0 by 5 line is not empty.
    bool isEmpty() const { return width == 0 && height == 0; }
    bool isStandardized() const { return width >= 0 && height >= 0; }

    // Edges count as inside.
    bool inside(float px, float py) const {
        return px >= getMinX() && py >= getMinY() && px <= getMaxX() && py <= getMaxY();
    }
    bool inside(const ofVec2f& p) const { return inside(p.x, p.y); }
    bool inside(const ofVec3f& p) const { return inside(p.x, p.y); }
    bool inside(const ofRectangle& r) const {
        // Both extreme corners being inside means all of r is, since edges count.
        return inside(r.getMinX(), r.getMinY()) && inside(r.getMaxX(), r.getMaxY());
    }
    // Comparisons are strict: rectangles that only share an edge do not intersect, though inside
    // accepts points on that edge.
    bool intersects(const ofRectangle& r) const {
        return getMinX() < r.getMaxX() && getMaxX() > r.getMinX() && getMinY() < r.getMaxY() &&
               getMaxY() > r.getMinY();
    }
    ofRectangle getIntersection(const ofRectangle& r) const {
        float x0 = std::max(getMinX(), r.getMinX()), x1 = std::min(getMaxX(), r.getMaxX());
        float y0 = std::max(getMinY(), r.getMinY()), y1 = std::min(getMaxY(), r.getMaxY());
        // No overlap, touching edges included, returns the default 0,0,0,0 rectangle.
        if (x1 <= x0 || y1 <= y0) return {};
        return {x0, y0, x1 - x0, y1 - y0};
    }
    // Standardized bounding box of both; a default rectangle at the origin still pulls the box out
    // to 0,0.
    ofRectangle getUnion(const ofRectangle& r) const {
        float x0 = std::min(getMinX(), r.getMinX()), x1 = std::max(getMaxX(), r.getMaxX());
        float y0 = std::min(getMinY(), r.getMinY()), y1 = std::max(getMaxY(), r.getMaxY());
        return {x0, y0, x1 - x0, y1 - y0};
    }

    void translate(float dx, float dy) { x += dx, y += dy; }
    void translate(const ofVec3f& d) { translate(d.x, d.y); }
    // Scales the size only, keeping x and y fixed; a negative factor flips the direction of the
    // extent.
    void scale(float s) { width *= s, height *= s; }
    void scale(float sx, float sy) { width *= sx, height *= sy; }
    void scaleFromCenter(float s) { scaleFromCenter(s, s); }
    // Keeps the old centre, e.g. 0,0,10,10 scaled by 2 becomes -5,-5,20,20.
    void scaleFromCenter(float sx, float sy) {
        ofVec3f c = getCenter();
        setFromCenter(c, width * sx, height * sy);
    }
    void standardize() { *this = getStandardized(); }
    // Moves x, y to the min corner and makes both sizes non-negative.
    ofRectangle getStandardized() const { return {getMinX(), getMinY(), std::abs(width), std::abs(height)}; }

    // Resizes this rectangle relative to target and centres it there.
    void scaleTo(const ofRectangle& target, ofScaleMode mode = OF_SCALEMODE_FIT) {
        // Works on absolute sizes, so the result is always standardized about the target's centre.
        float w = std::abs(width), h = std::abs(height);
        float tw = std::abs(target.width), th = std::abs(target.height);
        switch (mode) {
        case OF_SCALEMODE_FIT:
        case OF_SCALEMODE_FILL: {
            // A source with a zero side cannot be scaled and collapses to a point at the target's
            // centre.
            if (w == 0 || h == 0) {
                w = h = 0;
                break;
            }
            float sx = tw / w, sy = th / h;
            // FIT takes the smaller factor to stay inside the target and FILL the larger to cover
            // it: 200x100 into a 100x100 target gives sx 0.5 and sy 1, so FIT yields 100x50 and
            // FILL keeps 200x100.
            float s = mode == OF_SCALEMODE_FIT ? std::min(sx, sy) : std::max(sx, sy);
            w *= s;
            h *= s;
            break;
        }
        case OF_SCALEMODE_STRETCH_TO_FILL:
            w = tw;
            h = th;
            break;
        case OF_SCALEMODE_CENTER:
            break;
        }
        setFromCenter(target.getCenter(), w, h);
    }

    // Exact float comparison of the stored members, so a negative-size rectangle differs from its
    // standardized equivalent.
    bool operator==(const ofRectangle& r) const {
        return x == r.x && y == r.y && width == r.width && height == r.height;
    }
    bool operator!=(const ofRectangle& r) const { return !(*this == r); }
    // Shifts the position by p's x and y; size is kept and z ignored.
    ofRectangle operator+(const ofVec3f& p) const { return {x + p.x, y + p.y, width, height}; }
    ofRectangle operator-(const ofVec3f& p) const { return {x - p.x, y - p.y, width, height}; }
};

// Writes the stored members as they are, without standardizing.
inline std::ostream& operator<<(std::ostream& os, const ofRectangle& r) {
    return os << r.x << ", " << r.y << ", " << r.width << ", " << r.height;
}

// Reads through ofVec4f's stream extraction, then maps z to width and w to height.
inline std::istream& operator>>(std::istream& is, ofRectangle& r) {
    ofVec4f v;
    is >> v;
    r.set(v.x, v.y, v.z, v.w);
    return is;
}
