// ofColor.h: RGBA colours over three pixel types.
//
// Stands in for: openFrameworks 0.9 ofColor_ with ofColor (unsigned char), ofShortColor
// (unsigned short) and ofFloatColor (float, 0..1).
// Implements:
//  [x] r, g, b, a; limit(); construction from grey or components, conversion between pixel types
//  [x] setHex / getHex (0xRRGGBB), fromHex, set, clamp, invert, lerp, brightness
//  [x] a few named colours (white, black, red, green, blue, gray, yellow, cyan, magenta)
//  [x] ==, != and text form "r, g, b, a" (integers for the integer types)
#pragma once

#include <algorithm>
#include <cstdint>
#include <istream>
#include <limits>
#include <ostream>
#include <type_traits>

// Components are stored as PixelType on a scale of 0..limit(): 255 for unsigned char, 65535 for
// unsigned short and 1 for float.
template <class PixelType> class ofColor_ {
public:
    // Default-constructed colours are opaque white.
    PixelType r = limit(), g = limit(), b = limit(), a = limit();

    // Returned as float for every type so it can serve directly as a scale factor.
    static constexpr float limit() {
        if constexpr (std::is_floating_point_v<PixelType>) {
            return 1.0f;
        } else {
            return static_cast<float>(std::numeric_limits<PixelType>::max());
        }
    }

    constexpr ofColor_() = default;
    // Components are given on this type's own scale, not 0..1: ofColor(255, 0, 0) and
    // ofFloatColor(1, 0, 0) are both red; integer types clamp out-of-range values.
    ofColor_(float red, float green, float blue, float alpha = limit()) { set(red, green, blue, alpha); }
    // Explicit, so a float never silently becomes a grey colour.
    explicit ofColor_(float gray, float alpha = limit()) { set(gray, alpha); }
    // Alpha is on this type's scale.
    ofColor_(const ofColor_<PixelType>& color, float alpha) : ofColor_(color) { a = fromFloat(alpha); }
    // Implicit conversion scales by the ratio of limits and truncates: ofFloatColor 0.5 becomes
    // ofColor 127 (0.5 * 255 = 127.5), and ofColor 255 becomes ofShortColor 65535 (255 * 257).
    template <class Src> ofColor_(const ofColor_<Src>& c) {
        const float f = limit() / ofColor_<Src>::limit();
        r = fromFloat(static_cast<float>(c.r) * f);
        g = fromFloat(static_cast<float>(c.g) * f);
        b = fromFloat(static_cast<float>(c.b) * f);
        a = fromFloat(static_cast<float>(c.a) * f);
    }

    static ofColor_ fromHex(int hex, float alpha = limit()) {
        ofColor_ c;
        c.setHex(hex, alpha);
        return c;
    }

    void set(float red, float green, float blue, float alpha = limit()) {
        r = fromFloat(red);
        g = fromFloat(green);
        b = fromFloat(blue);
        a = fromFloat(alpha);
    }
    void set(float gray, float alpha = limit()) { set(gray, gray, gray, alpha); }
    void set(const ofColor_& c) { *this = c; }

    // hex is 0xRRGGBB; components map 0..255 onto 0..limit().
    void setHex(int hex, float alpha = limit()) {
        // For example, 0xFF8000 gives ofColor (255, 128, 0) and ofFloatColor (1, about 0.502, 0).
        const float f = limit() / 255.0f;
        r = fromFloat(static_cast<float>((hex >> 16) & 0xff) * f);
        g = fromFloat(static_cast<float>((hex >> 8) & 0xff) * f);
        b = fromFloat(static_cast<float>(hex & 0xff) * f);
        a = fromFloat(alpha);
    }
    // Converts to unsigned char first and drops alpha: ofFloatColor(1, 0.5, 0) becomes 0xFF7F00,
    // because 127.5 truncates to 127.
    int getHex() const {
        ofColor_<unsigned char> c(*this);
        return (c.r << 16) | (c.g << 8) | c.b;
    }

    ofColor_& clamp() {
        r = fromFloat(static_cast<float>(r));
        g = fromFloat(static_cast<float>(g));
        b = fromFloat(static_cast<float>(b));
        a = fromFloat(static_cast<float>(a));
        return *this;
    }
    ofColor_ getClamped() const { return ofColor_(*this).clamp(); }
    // Alpha is left as it is: ofColor(200, 10, 0) becomes (55, 245, 255).
    ofColor_& invert() {
        r = fromFloat(limit() - static_cast<float>(r));
        g = fromFloat(limit() - static_cast<float>(g));
        b = fromFloat(limit() - static_cast<float>(b));
        return *this;
    }
    ofColor_ getInverted() const { return ofColor_(*this).invert(); }
    // Mixes all four components, alpha included; amount 0 keeps this colour and 1 gives target.
    // Integer results truncate, so 0 to 255 at 0.5 gives 127.
    ofColor_& lerp(const ofColor_& target, float amount) {
        auto mix = [amount](PixelType s, PixelType t) {
            return static_cast<float>(s) * (1 - amount) + static_cast<float>(t) * amount;
        };
        set(mix(r, target.r), mix(g, target.g), mix(b, target.b), mix(a, target.a));
        return *this;
    }
    ofColor_ getLerped(const ofColor_& target, float amount) const {
        return ofColor_(*this).lerp(target, amount);
    }
    // The maximum is taken in PixelType and alpha is ignored; lightness is the plain mean of r, g
    // and b.
    float getBrightness() const { return static_cast<float>(std::max({r, g, b})); }
    float getLightness() const { return (static_cast<float>(r) + g + b) / 3.0f; }

    // Index 0..3 selects r, g, b, a in declaration order.
    PixelType& operator[](int i) { return (&r)[i]; }
    PixelType operator[](int i) const { return (&r)[i]; }
    bool operator==(const ofColor_& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
    bool operator!=(const ofColor_& c) const { return !(*this == c); }
    // Scales r, g and b but keeps alpha; integer types saturate, so ofColor(200, 100, 0) * 2 gives
    // (255, 200, 0).
    ofColor_ operator*(float s) const {
        return ofColor_(static_cast<float>(r) * s, static_cast<float>(g) * s, static_cast<float>(b) * s, a);
    }
    // Both + and - keep this colour's alpha and saturate for integer types: 200 + 100 gives 255,
    // and 50 - 100 gives 0.
    ofColor_ operator+(const ofColor_& c) const {
        return ofColor_(static_cast<float>(r) + c.r, static_cast<float>(g) + c.g, static_cast<float>(b) + c.b,
                        a);
    }
    ofColor_ operator-(const ofColor_& c) const {
        return ofColor_(static_cast<float>(r) - c.r, static_cast<float>(g) - c.g, static_cast<float>(b) - c.b,
                        a);
    }

    // Each named colour is fully opaque.
    static const ofColor_ white, black, red, green, blue, gray, yellow, cyan, magenta;

private:
    // Integer types are clamped to their range; float colours keep values outside 0..1.
    static PixelType fromFloat(float v) {
        if constexpr (std::is_floating_point_v<PixelType>) {
            return static_cast<PixelType>(v);
        } else {
            if (!(v > 0)) return 0; // also NaN
            if (v >= limit()) return static_cast<PixelType>(limit());
            return static_cast<PixelType>(v);
        }
    }
};

template <class P>
const ofColor_<P> ofColor_<P>::white(ofColor_<P>::limit(), ofColor_<P>::limit(), ofColor_<P>::limit());
template <class P> const ofColor_<P> ofColor_<P>::black(0, 0, 0);
template <class P> const ofColor_<P> ofColor_<P>::red(ofColor_<P>::limit(), 0, 0);
template <class P> const ofColor_<P> ofColor_<P>::green(0, ofColor_<P>::limit(), 0);
template <class P> const ofColor_<P> ofColor_<P>::blue(0, 0, ofColor_<P>::limit());
// Half of limit(): 127 for ofColor (127.5 truncated) and 0.5 for ofFloatColor.
template <class P>
const ofColor_<P> ofColor_<P>::gray(ofColor_<P>::limit() / 2, ofColor_<P>::limit() / 2,
                                    ofColor_<P>::limit() / 2);
template <class P> const ofColor_<P> ofColor_<P>::yellow(ofColor_<P>::limit(), ofColor_<P>::limit(), 0);
template <class P> const ofColor_<P> ofColor_<P>::cyan(0, ofColor_<P>::limit(), ofColor_<P>::limit());
template <class P> const ofColor_<P> ofColor_<P>::magenta(ofColor_<P>::limit(), 0, ofColor_<P>::limit());

using ofColor = ofColor_<unsigned char>;
using ofShortColor = ofColor_<unsigned short>;
using ofFloatColor = ofColor_<float>;

// [SECTION] Text form "r, g, b, a"

template <class P> std::ostream& operator<<(std::ostream& os, const ofColor_<P>& c) {
    using Out = std::conditional_t<std::is_floating_point_v<P>, P, int>;
    // Integer types are printed through int so unsigned char values appear as numbers, not
    // characters.
    return os << static_cast<Out>(c.r) << ", " << static_cast<Out>(c.g) << ", " << static_cast<Out>(c.b)
              << ", " << static_cast<Out>(c.a);
}

// Reads the form operator<< writes, with values on this type's scale that set clamps for integer
// types; e.g. "255, 128, 0, 255" gives ofColor(255, 128, 0, 255).
template <class P> std::istream& operator>>(std::istream& is, ofColor_<P>& c) {
    float v[4] = {0, 0, 0, ofColor_<P>::limit()};
    for (int i = 0; i < 4; ++i) {
        is >> v[i];
        if (i < 3) {
            is >> std::ws;
            // The comma is optional, so "255 128 0 255" reads the same.
            if (is.peek() == ',') is.get();
        }
    }
    c.set(v[0], v[1], v[2], v[3]);
    return is;
}
