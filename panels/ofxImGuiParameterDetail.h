// Internals of the panel module: the item kinds, the widget functions, the texture item's view state
// and the helpers of the settings file. Nothing outside panels/ (and its tests) includes this header.
#pragma once

#include "ofxImGuiParameter.h"

#include "ofParameter.h"
#include "ofTexture.h"

#include <imgui.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <typeinfo>

class ofXml;

// The view state of a texture item; the panel builds one per added `ofParameter<ofTexture>`.
struct MyTex {
    std::shared_ptr<ofParameter<ofTexture>> texture; // shares the added parameter's value record
    bool fitToWindow;                                // scale into the free region, keeping the aspect
    bool isOpen;                                     // the header's open state
    bool showDetail;                                 // show size and GL internal format
    int32_t id;                                      // ImGui ID around the item's check boxes
};

namespace ofxImGuiParameterDetail {

// [SECTION] Item kinds

// The widget columns of an item kind. Int and float items take the panel's column (panel style 0
// input, 2 drag, any other slider); value types take their own style; every other kind draws alike
// in all three.
enum WidgetStyle : int { InputStyle = 0, SliderStyle = 1, DragStyle = 2 };

// One kind of panel item: what the parameter's run-time type decides, found once when an item is
// added and kept on its node. The settings file reads and writes an item through its kind alone.
struct ItemKind {
    const std::type_info* type;                    // ofParameter<T> matched exactly
    ofxImGuiDrawFn widgets[3];                     // by WidgetStyle; all nullptr: a group
    int (*valueStyle)(const ofAbstractParameter&); // nullptr: the panel's column
    std::shared_ptr<ofAbstractParameter> (*share)(ofAbstractParameter&); // what the node holds
    void (*read)(ofXml&, ParameterPanelNode&);                           // nullptr: no file form
    void (*write)(ofXml&, const ParameterPanelNode&);                    // nullptr: no file form

    bool isGroup() const { return widgets[0] == nullptr; }
};

// The kind whose type name equals `typeName` (ofAbstractParameter::type), or nullptr.
const ItemKind* findItemKind(const std::string& typeName);
// Every kind, in the order of the dispatch.
std::span<const ItemKind> itemKinds();

// [SECTION] Settings-file text

// The element name of an item: every byte but ASCII letters and digits becomes '_'.
std::string sanitizeTag(const std::string& name);

// A float as the settings file writes it: widened to double, six significant digits.
std::string formatFloat(float value);
// Leading number of a text, as the settings file reads it; no number reads as 0, out-of-range numbers
// as the nearest value of the type (a float never becomes infinite or NaN).
int readInt(const std::string& text);
float readFloat(const std::string& text);

// [SECTION] Widget helpers

// The size a fitted texture image is drawn at in a free region of `avail`.
ImVec2 fitImageSize(ImVec2 avail, float width, float height);

// The node parameter of a texture item: a new `ofParameter<MyTex>` named "[ofTexture]: " + the
// texture's name, sharing the texture parameter's value record.
std::shared_ptr<ofAbstractParameter> wrapTexture(ofAbstractParameter& texture);

// Frames a message shows at `frameRate`: half a second's worth, 0 below 2 frames per second.
uint64_t messageFrameCount(float frameRate);

// int32 conversion that saturates instead of overflowing (float inputs may exceed the int range).
int32_t saturateToInt(double value);

} // namespace ofxImGuiParameterDetail

// [SECTION] Widget functions, one per item kind and style

void drawBool(ofAbstractParameter& parameter);
void drawIntInput(ofAbstractParameter& parameter);
void drawIntDrag(ofAbstractParameter& parameter);
void drawIntSlider(ofAbstractParameter& parameter);
void drawFloatInput(ofAbstractParameter& parameter);
void drawFloatDrag(ofAbstractParameter& parameter);
void drawFloatSlider(ofAbstractParameter& parameter);
void drawEnum(ofAbstractParameter& parameter);
void drawVec2f(ofAbstractParameter& parameter);
void drawVec3f(ofAbstractParameter& parameter);
void drawVec4f(ofAbstractParameter& parameter);
void drawRectangle(ofAbstractParameter& parameter);
void drawValueTypeFloatInput(ofAbstractParameter& parameter);
void drawValueTypeFloatSlider(ofAbstractParameter& parameter);
void drawValueTypeFloatDrag(ofAbstractParameter& parameter);
void drawColor(ofAbstractParameter& parameter);
void drawFloatColor(ofAbstractParameter& parameter);
void drawValueTypeIntInput(ofAbstractParameter& parameter);
void drawValueTypeIntSlider(ofAbstractParameter& parameter);
void drawValueTypeIntDrag(ofAbstractParameter& parameter);
void drawString(ofAbstractParameter& parameter);
void drawVideoPlayer(ofAbstractParameter& parameter);
void drawSoundPlayer(ofAbstractParameter& parameter);
void drawTexture(ofAbstractParameter& parameter);

// The GL constant's name of a texture's internal format, or "unknown glInternalFormat".
const char* glInternalFormatName(int32_t glInternalFormat);
