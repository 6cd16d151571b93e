// ofVectorMath.h: small float vectors.
//
// Stands in for: openFrameworks 0.9 ofVec2f / ofVec3f / ofVec4f (ofPoint is ofVec3f).
// Implements:
//  [x] x, y (, z, w) floats, arithmetic with vectors and scalars, comparison
//  [x] length, distance, dot, normalize, cross (3f), conversions between the sizes
//  [x] text form "x, y[, z[, w]]" for << and >>
#pragma once

#include <cmath>
#include <istream>
#include <ostream>

// Forward declarations let ofVec2f declare converting constructors from the larger sizes; their
// bodies follow once all three classes are complete.
class ofVec3f;
class ofVec4f;

// [SECTION] ofVec2f

class ofVec2f {
public:
    // The components are declared consecutively; getPtr and operator[] treat them as an array
    // starting at x.
    float x = 0, y = 0;

    static constexpr int DIM = 2;
    constexpr ofVec2f() = default;
    // Explicit, so a bare float never turns into a vector by itself; scalar arithmetic goes
    // through the float overloads instead.
    constexpr explicit ofVec2f(float s) : x(s), y(s) {}
    constexpr ofVec2f(float x, float y) : x(x), y(y) {}
    // Implicit narrowing conversions: they copy x and y and drop the other components.
    ofVec2f(const ofVec3f& v);
    ofVec2f(const ofVec4f& v);

    void set(float s) { x = y = s; }
    void set(float nx, float ny) { x = nx, y = ny; }
    float* getPtr() { return &x; }
    const float* getPtr() const { return &x; }
    // Index 0 is x and 1 is y; there is no range check, so callers keep i within 0 to DIM-1.
    float& operator[](int i) { return (&x)[i]; }
    float operator[](int i) const { return (&x)[i]; }

    // Exact float comparison; use match for values that came from arithmetic.
    bool operator==(const ofVec2f& v) const { return x == v.x && y == v.y; }
    bool operator!=(const ofVec2f& v) const { return !(*this == v); }
    // The test is strictly less than, so with the default tolerance a difference of exactly 0.0001
    // does not match.
    bool match(const ofVec2f& v, float tolerance = 0.0001f) const {
        return std::fabs(x - v.x) < tolerance && std::fabs(y - v.y) < tolerance;
    }

    ofVec2f operator+(const ofVec2f& v) const { return {x + v.x, y + v.y}; }
    ofVec2f operator-(const ofVec2f& v) const { return {x - v.x, y - v.y}; }
    // Component-wise product, not the dot product: (2,3)*(4,5) gives (8,15).
    ofVec2f operator*(const ofVec2f& v) const { return {x * v.x, y * v.y}; }
    ofVec2f operator/(const ofVec2f& v) const { return {x / v.x, y / v.y}; }
    ofVec2f operator+(float s) const { return {x + s, y + s}; }
    ofVec2f operator-(float s) const { return {x - s, y - s}; }
    ofVec2f operator*(float s) const { return {x * s, y * s}; }
    ofVec2f operator/(float s) const { return {x / s, y / s}; }
    ofVec2f operator-() const { return {-x, -y}; }
    // Each compound assignment is built on the binary operator, so changing one operator changes
    // both forms.
    ofVec2f& operator+=(const ofVec2f& v) { return *this = *this + v; }
    ofVec2f& operator-=(const ofVec2f& v) { return *this = *this - v; }
    ofVec2f& operator*=(const ofVec2f& v) { return *this = *this * v; }
    ofVec2f& operator/=(const ofVec2f& v) { return *this = *this / v; }
    ofVec2f& operator+=(float s) { return *this = *this + s; }
    ofVec2f& operator-=(float s) { return *this = *this - s; }
    ofVec2f& operator*=(float s) { return *this = *this * s; }
    ofVec2f& operator/=(float s) { return *this = *this / s; }

    float length() const { return std::sqrt(x * x + y * y); }
    // Skips the square root, which is enough for comparing lengths.
    float lengthSquared() const { return x * x + y * y; }
    float distance(const ofVec2f& v) const { return (*this - v).length(); }
    float squareDistance(const ofVec2f& v) const { return (*this - v).lengthSquared(); }
    float dot(const ofVec2f& v) const { return x * v.x + y * v.y; }
    // A zero vector comes back unchanged instead of being divided by zero; (3,4) has length 5 and
    // becomes (0.6,0.8).
    ofVec2f getNormalized() const {
        float l = length();
        return l > 0 ? *this / l : *this;
    }
    ofVec2f& normalize() { return *this = getNormalized(); }
    // p 0 gives this vector and p 1 gives v, and values outside 0 to 1 extrapolate: (0,0) toward
    // (10,20) at 0.25 gives (2.5,5).
    ofVec2f getInterpolated(const ofVec2f& v, float p) const { return *this * (1 - p) + v * p; }
    ofVec2f getMiddle(const ofVec2f& v) const { return (*this + v) * 0.5f; }
};

// Scalar-first forms exist only for * and +, which commute; for - and / the order would change the
// result.
inline ofVec2f operator*(float s, const ofVec2f& v) {
    return v * s;
}
inline ofVec2f operator+(float s, const ofVec2f& v) {
    return v + s;
}

// [SECTION] ofVec3f

class ofVec3f {
public:
    float x = 0, y = 0, z = 0;

    static constexpr int DIM = 3;
    constexpr ofVec3f() = default;
    constexpr explicit ofVec3f(float s) : x(s), y(s), z(s) {}
    // z defaults to 0, so ofVec3f(1,2) is the point (1,2,0).
    constexpr ofVec3f(float x, float y, float z = 0) : x(x), y(y), z(z) {}
    // Implicit, so an ofVec2f can be passed where an ofVec3f is expected, with z 0.
    constexpr ofVec3f(const ofVec2f& v) : x(v.x), y(v.y), z(0) {}
    ofVec3f(const ofVec4f& v);

    void set(float s) { x = y = z = s; }
    void set(float nx, float ny, float nz = 0) { x = nx, y = ny, z = nz; }
    float* getPtr() { return &x; }
    const float* getPtr() const { return &x; }
    float& operator[](int i) { return (&x)[i]; }
    float operator[](int i) const { return (&x)[i]; }

    bool operator==(const ofVec3f& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const ofVec3f& v) const { return !(*this == v); }
    bool match(const ofVec3f& v, float tolerance = 0.0001f) const {
        return std::fabs(x - v.x) < tolerance && std::fabs(y - v.y) < tolerance &&
               std::fabs(z - v.z) < tolerance;
    }

    ofVec3f operator+(const ofVec3f& v) const { return {x + v.x, y + v.y, z + v.z}; }
    ofVec3f operator-(const ofVec3f& v) const { return {x - v.x, y - v.y, z - v.z}; }
    ofVec3f operator*(const ofVec3f& v) const { return {x * v.x, y * v.y, z * v.z}; }
    ofVec3f operator/(const ofVec3f& v) const { return {x / v.x, y / v.y, z / v.z}; }
    ofVec3f operator+(float s) const { return {x + s, y + s, z + s}; }
    ofVec3f operator-(float s) const { return {x - s, y - s, z - s}; }
    ofVec3f operator*(float s) const { return {x * s, y * s, z * s}; }
    ofVec3f operator/(float s) const { return {x / s, y / s, z / s}; }
    ofVec3f operator-() const { return {-x, -y, -z}; }
    ofVec3f& operator+=(const ofVec3f& v) { return *this = *this + v; }
    ofVec3f& operator-=(const ofVec3f& v) { return *this = *this - v; }
    ofVec3f& operator*=(const ofVec3f& v) { return *this = *this * v; }
    ofVec3f& operator/=(const ofVec3f& v) { return *this = *this / v; }
    ofVec3f& operator+=(float s) { return *this = *this + s; }
    ofVec3f& operator-=(float s) { return *this = *this - s; }
    ofVec3f& operator*=(float s) { return *this = *this * s; }
    ofVec3f& operator/=(float s) { return *this = *this / s; }

    float length() const { return std::sqrt(x * x + y * y + z * z); }
    float lengthSquared() const { return x * x + y * y + z * z; }
    float distance(const ofVec3f& v) const { return (*this - v).length(); }
    float squareDistance(const ofVec3f& v) const { return (*this - v).lengthSquared(); }
    float dot(const ofVec3f& v) const { return x * v.x + y * v.y + z * v.z; }
    // Right-handed cross product: (1,0,0) crossed with (0,1,0) gives (0,0,1).
    ofVec3f getCrossed(const ofVec3f& v) const {
        return {y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x};
    }
    // Unlike getCrossed, overwrites this vector with the result.
    ofVec3f& cross(const ofVec3f& v) { return *this = getCrossed(v); }
    ofVec3f getNormalized() const {
        float l = length();
        return l > 0 ? *this / l : *this;
    }
    ofVec3f& normalize() { return *this = getNormalized(); }
    ofVec3f getInterpolated(const ofVec3f& v, float p) const { return *this * (1 - p) + v * p; }
    ofVec3f getMiddle(const ofVec3f& v) const { return (*this + v) * 0.5f; }
};

inline ofVec3f operator*(float s, const ofVec3f& v) {
    return v * s;
}
inline ofVec3f operator+(float s, const ofVec3f& v) {
    return v + s;
}

using ofPoint = ofVec3f;

// [SECTION] ofVec4f

class ofVec4f {
public:
    // Laid out consecutively like the smaller sizes, for getPtr and operator[].
    float x = 0, y = 0, z = 0, w = 0;

    static constexpr int DIM = 4;
    constexpr ofVec4f() = default;
    constexpr explicit ofVec4f(float s) : x(s), y(s), z(s), w(s) {}
    // All four components must be given here; unlike ofVec3f there are no defaults.
    constexpr ofVec4f(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}
    constexpr ofVec4f(const ofVec2f& v) : x(v.x), y(v.y), z(0), w(0) {}
    // w becomes 0 when converting from a three-component vector.
    constexpr ofVec4f(const ofVec3f& v) : x(v.x), y(v.y), z(v.z), w(0) {}

    void set(float s) { x = y = z = w = s; }
    void set(float nx, float ny, float nz, float nw) { x = nx, y = ny, z = nz, w = nw; }
    float* getPtr() { return &x; }
    const float* getPtr() const { return &x; }
    float& operator[](int i) { return (&x)[i]; }
    float operator[](int i) const { return (&x)[i]; }

    bool operator==(const ofVec4f& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
    bool operator!=(const ofVec4f& v) const { return !(*this == v); }
    bool match(const ofVec4f& v, float tolerance = 0.0001f) const {
        return std::fabs(x - v.x) < tolerance && std::fabs(y - v.y) < tolerance &&
               std::fabs(z - v.z) < tolerance && std::fabs(w - v.w) < tolerance;
    }

    ofVec4f operator+(const ofVec4f& v) const { return {x + v.x, y + v.y, z + v.z, w + v.w}; }
    ofVec4f operator-(const ofVec4f& v) const { return {x - v.x, y - v.y, z - v.z, w - v.w}; }
    ofVec4f operator*(const ofVec4f& v) const { return {x * v.x, y * v.y, z * v.z, w * v.w}; }
    ofVec4f operator/(const ofVec4f& v) const { return {x / v.x, y / v.y, z / v.z, w / v.w}; }
    ofVec4f operator+(float s) const { return {x + s, y + s, z + s, w + s}; }
    ofVec4f operator-(float s) const { return {x - s, y - s, z - s, w - s}; }
    ofVec4f operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    ofVec4f operator/(float s) const { return {x / s, y / s, z / s, w / s}; }
    ofVec4f operator-() const { return {-x, -y, -z, -w}; }
    ofVec4f& operator+=(const ofVec4f& v) { return *this = *this + v; }
    ofVec4f& operator-=(const ofVec4f& v) { return *this = *this - v; }
    ofVec4f& operator*=(const ofVec4f& v) { return *this = *this * v; }
    ofVec4f& operator/=(const ofVec4f& v) { return *this = *this / v; }
    ofVec4f& operator+=(float s) { return *this = *this + s; }
    ofVec4f& operator-=(float s) { return *this = *this - s; }
    ofVec4f& operator*=(float s) { return *this = *this * s; }
    ofVec4f& operator/=(float s) { return *this = *this / s; }

    // Built on lengthSquared, which sums all four components.
    float length() const { return std::sqrt(lengthSquared()); }
    float lengthSquared() const { return x * x + y * y + z * z + w * w; }
    float distance(const ofVec4f& v) const { return (*this - v).length(); }
    float squareDistance(const ofVec4f& v) const { return (*this - v).lengthSquared(); }
    float dot(const ofVec4f& v) const { return x * v.x + y * v.y + z * v.z + w * v.w; }
    ofVec4f getNormalized() const {
        float l = length();
        return l > 0 ? *this / l : *this;
    }
    ofVec4f& normalize() { return *this = getNormalized(); }
    ofVec4f getInterpolated(const ofVec4f& v, float p) const { return *this * (1 - p) + v * p; }
};

inline ofVec4f operator*(float s, const ofVec4f& v) {
    return v * s;
}
inline ofVec4f operator+(float s, const ofVec4f& v) {
    return v + s;
}

// Defined here, because ofVec3f and ofVec4f are incomplete types where ofVec2f is declared.
inline ofVec2f::ofVec2f(const ofVec3f& v) : x(v.x), y(v.y) {}
inline ofVec2f::ofVec2f(const ofVec4f& v) : x(v.x), y(v.y) {}
inline ofVec3f::ofVec3f(const ofVec4f& v) : x(v.x), y(v.y), z(v.z) {}

// [SECTION] Text form "x, y[, z[, w]]"

namespace of::priv {
// Reads one component, then skips the ", " that separates it from the next.
inline void readComponent(std::istream& is, float& v, bool last) {
    is >> v;
    // The last component leaves whatever follows in the stream, so reading stops right after the
    // vector.
    if (!last) {
        is >> std::ws;
        // The comma is optional: "1 2" reads like "1, 2". Any space after the comma is skipped by
        // the next extraction.
        if (is.peek() == ',') is.get();
    }
}
} // namespace of::priv

// Writes the "x, y" form that operator>> reads back, using the stream's current precision, which
// defaults to six significant digits.
inline std::ostream& operator<<(std::ostream& os, const ofVec2f& v) {
    return os << v.x << ", " << v.y;
}
inline std::ostream& operator<<(std::ostream& os, const ofVec3f& v) {
    return os << v.x << ", " << v.y << ", " << v.z;
}
inline std::ostream& operator<<(std::ostream& os, const ofVec4f& v) {
    return os << v.x << ", " << v.y << ", " << v.z << ", " << v.w;
}
// If a component fails to parse, the stream enters the fail state and the later reads in this
// operator do nothing.
inline std::istream& operator>>(std::istream& is, ofVec2f& v) {
    of::priv::readComponent(is, v.x, false);
    of::priv::readComponent(is, v.y, true);
    return is;
}
inline std::istream& operator>>(std::istream& is, ofVec3f& v) {
    of::priv::readComponent(is, v.x, false);
    of::priv::readComponent(is, v.y, false);
    of::priv::readComponent(is, v.z, true);
    return is;
}
inline std::istream& operator>>(std::istream& is, ofVec4f& v) {
    of::priv::readComponent(is, v.x, false);
    of::priv::readComponent(is, v.y, false);
    of::priv::readComponent(is, v.z, false);
    of::priv::readComponent(is, v.w, true);
    return is;
}
