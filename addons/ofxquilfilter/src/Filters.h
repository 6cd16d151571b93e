// The operator's parameters of the filter chain, their group tree "Quil" and the six published
// textures. The chain is owned and destroyed as its most derived class.
#pragma once

#include "ofParameter.h"
#include "ofTexture.h"

class Filters {
public:
    Filters();
    Filters(const Filters&) = delete;
    Filters& operator=(const Filters&) = delete;

    virtual void reloadShaders() = 0;

    ofParameter<bool> flipVertical;   // "Flip Vertical (v)"      = false
    ofParameter<bool> flipHorizontal; // "Flip Horizontal (h)"    = false
    ofParameter<bool>
        subtractBackground;            // "Subtract BG (b)"        = false  capture at every process while on
    ofParameter<bool> dynamicSubtract; // "Dynamic Subtract"       = false  learn the background continuously
    ofParameter<float> subtractSpeed; // "Subtract Speed"         = 1      1..2000, learn rate = speed * 0.001
    ofParameter<bool> slowLearn;      // unnamed, in no group     = false  learn rate factor 0.0001
    ofParameter<bool> smoothEnable;   // "Enable" (Smooth)        = true
    ofParameter<int> smooth;          // "Smooth"                 = 4      0..15 half box width, texels
    ofParameter<bool> highpassEnable; // "Enable" (Highpass)      = true
    ofParameter<int> highpassBlur;    // "Blur"                   = 10     0..200 half box width, texels
    ofParameter<int> highpassNoise;   // "Noise"                  = 3      0..30 half box width, texels
    ofParameter<bool> amplifyEnable;  // "Enable" (Amplify)       = true
    ofParameter<int> amplify;         // "Amplify"                = 300    0..300 factor / 128
    ofParameter<bool> inverse;        // "Inverse (i)"            = false  background minus image
    ofParameter<bool> dynamicThreshold;    // "Dynamic Threshold"      = false  local-mean threshold
    ofParameter<int> dynamicThresholdSize; // "Dynamic Threshold Size" = 7      0..20 levels above the mean
    ofParameter<int> imageThreshold; // "Image Threshold"        = 20     0..255 level; adaptive window size

    // Published at most once per frame number; indices 0..5 in this order.
    ofTexture rawTexture;      // RAW: mirrored luminance input
    ofTexture resultTexture;   // RESULT: black and white
    ofTexture bgTexture;       // BG: 8-bit background
    ofTexture fgTexture;       // FG: background difference, smoothed when smoothing is on
    ofTexture highpassTexture; // HIGHPASS
    ofTexture amplifyTexture;  // AMPLIFY

    ofParameterGroup backgroundGroup;
    ofParameterGroup smoothGroup;
    ofParameterGroup highpassGroup;
    ofParameterGroup amplifyGroup;
    ofParameterGroup outputGroup;
    ofParameterGroup group; // "Quil"
};
