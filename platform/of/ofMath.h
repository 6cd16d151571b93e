// ofMath.h: scalar helpers and random numbers.
//
// Stands in for: openFrameworks 0.9 ofMath.
// Implements:
//  [x] ofRandom(max), ofRandom(min, max), ofRandomf, ofRandomuf, ofSeedRandom (one generator, locked)
//  [x] ofClamp, ofMap, ofLerp, ofNormalize, ofInRange, ofSign, ofWrap, ofDist, ofDistSquared
//  [x] ofDegToRad, ofRadToDeg
#pragma once

#include "ofConstants.h"

#include <cfloat>
#include <cmath>

// [SECTION] Random
float ofRandom(float max);            // [0, max)
float ofRandom(float min, float max); // [min, max)
float ofRandomf();                    // [-1, 1)
float ofRandomuf();                   // [0, 1)
void ofSeedRandom();                  // from the clock
void ofSeedRandom(int seed);

// [SECTION] Scalars
inline float ofClamp(float value, float min, float max) {
    return value < min ? min : value > max ? max : value;
}
inline float ofMap(float value, float inputMin, float inputMax, float outputMin, float outputMax,
                   bool clamp = false) {
    if (std::fabs(inputMin - inputMax) < FLT_EPSILON) return outputMin;
    float out = (value - inputMin) / (inputMax - inputMin) * (outputMax - outputMin) + outputMin;
    if (clamp) {
        if (outputMax < outputMin) {
            out = ofClamp(out, outputMax, outputMin);
        } else {
            out = ofClamp(out, outputMin, outputMax);
        }
    }
    return out;
}
inline float ofNormalize(float value, float min, float max) {
    return ofClamp((value - min) / (max - min), 0, 1);
}
inline float ofLerp(float start, float stop, float amt) {
    return start + (stop - start) * amt;
}
inline bool ofInRange(float t, float min, float max) {
    return t >= min && t <= max;
}
template <class T> int ofSign(T n) {
    return n > T(0) ? 1 : (n < T(0) ? -1 : 0);
}
inline float ofDegToRad(float degrees) {
    return static_cast<float>(degrees * DEG_TO_RAD);
}
inline float ofRadToDeg(float radians) {
    return static_cast<float>(radians * RAD_TO_DEG);
}
inline float ofDist(float x1, float y1, float x2, float y2) {
    return std::hypot(x2 - x1, y2 - y1);
}
inline float ofDistSquared(float x1, float y1, float x2, float y2) {
    return (x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1);
}
// Wraps value into [from, to).
inline float ofWrap(float value, float from, float to) {
    if (from > to) std::swap(from, to);
    float cycle = to - from;
    if (cycle == 0) return to;
    return value - cycle * std::floor((value - from) / cycle);
}
