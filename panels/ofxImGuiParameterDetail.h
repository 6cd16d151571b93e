// Internals of the panel module: the texture item's view state and the helpers the widgets and the
// settings file share. Nothing outside panels/ (and its tests) includes this header.
#pragma once

#include "ofParameter.h"
#include "ofTexture.h"

#include <imgui.h>

#include <cstdint>
#include <memory>
#include <string>

// The view state of a texture item; the panel builds one per added `ofParameter<ofTexture>`.
struct MyTex {
    std::shared_ptr<ofParameter<ofTexture>> texture; // shares the added parameter's value record
    bool fitToWindow;                                // scale into the free region, keeping the aspect
    bool isOpen;                                     // the header's open state
    bool showDetail;                                 // show size and GL internal format
    int32_t id;                                      // ImGui ID around the item's check boxes
};

namespace ofxImGuiParameterDetail {

// The element name of an item: every byte but ASCII letters and digits becomes '_'.
std::string sanitizeTag(const std::string& name);

// A float as the settings file writes it: widened to double, six significant digits.
std::string formatFloat(float value);
// Leading number of a text, as the settings file reads it; no number reads as 0, out-of-range numbers
// as the nearest value of the type (a float never becomes infinite or NaN).
int readInt(const std::string& text);
float readFloat(const std::string& text);

// The size a fitted texture image is drawn at in a free region of `avail`.
ImVec2 fitImageSize(ImVec2 avail, float width, float height);

// Frames a message shows at `frameRate`: half a second's worth, 0 below 2 frames per second.
uint64_t messageFrameCount(float frameRate);

// int32 conversion that saturates instead of overflowing (float inputs may exceed the int range).
int32_t saturateToInt(double value);

} // namespace ofxImGuiParameterDetail
