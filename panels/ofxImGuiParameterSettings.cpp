// The panel settings file: load and save of the window options and of every item's value.
#include "ofxImGuiParameter.h"
#include "ofxImGuiParameterDetail.h"

#include "ofColor.h"
#include "ofFileUtils.h"
#include "ofLog.h"
#include "ofVectorMath.h"
#include "ofXml.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

using EnumType = ofxImGuiParameter::EnumType;
template <class T> using ValueType = ofxImGuiParameter::ValueType<T>;
using namespace ofxImGuiParameterDetail;

namespace ofxImGuiParameterDetail {

std::string sanitizeTag(const std::string& name) {
    std::string tag = name;
    for (char& c : tag) {
        const bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!keep) c = '_';
    }
    return tag;
}

std::string formatFloat(float value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << static_cast<double>(value);
    return out.str();
}

int readInt(const std::string& text) {
    return ofXml::parse<int>(text);
}

float readFloat(const std::string& text) {
    const double d = ofXml::parse<double>(text);
    if (std::isnan(d)) return 0.0f;
    // Narrowing a double beyond float's range is undefined; the nearest finite float is defined.
    return static_cast<float>(std::clamp(d, -static_cast<double>(std::numeric_limits<float>::max()),
                                         static_cast<double>(std::numeric_limits<float>::max())));
}

} // namespace ofxImGuiParameterDetail

namespace {

constexpr const char* rootName = "ofxImGuiParameter";
constexpr const char* settingsName = "Settings4ofxImGuiParameter";

const char* boolText(bool value) {
    return value ? "true" : "false";
}

template <class T> ofParameter<T>& as(ofAbstractParameter& parameter) {
    return static_cast<ofParameter<T>&>(parameter);
}

bool isIntValueType(ofxImGuiDrawFn fn) {
    return fn == drawValueTypeIntInput || fn == drawValueTypeIntSlider;
}
bool isFloatValueType(ofxImGuiDrawFn fn) {
    return fn == drawValueTypeFloatInput || fn == drawValueTypeFloatSlider;
}

// The child's value when present, else `current`.
int childInt(const ofXml& xml, const std::string& name, int current) {
    return xml.exists(name) ? readInt(xml.getValue(name)) : current;
}
float childFloat(const ofXml& xml, const std::string& name, float current) {
    return xml.exists(name) ? readFloat(xml.getValue(name)) : current;
}
template <class T> T childNumber(const ofXml& xml, const std::string& name, T current) {
    if constexpr (std::is_same_v<T, int>) {
        return childInt(xml, name, current);
    } else {
        return childFloat(xml, name, current);
    }
}
template <class T> std::string numberText(T value) {
    if constexpr (std::is_same_v<T, int>) {
        return std::to_string(value);
    } else {
        return formatFloat(value);
    }
}

// Whether XML can hold the tag as an element name. A sanitised tag has only letters, digits and '_',
// so only an empty one and one that begins with a digit cannot be written and read back.
bool storableTag(const std::string& tag) {
    return !tag.empty() && !(tag[0] >= '0' && tag[0] <= '9');
}

// Such an item is left out: writing it would leave the cursor on the wrong element or the file unreadable.
bool skipUnstorable(const ofAbstractParameter& parameter, const std::string& tag) {
    if (storableTag(tag)) return false;
    ofLogWarning(rootName) << "\"" << parameter.getName() << "\" is not saved: \"" << tag
                           << "\" cannot be an XML element name";
    return true;
}

// Enters the item's element, adding it at the end of the current one when missing.
void enter(ofXml& xml, const std::string& tag) {
    if (!xml.exists(tag)) xml.addChild(tag);
    xml.setTo(tag);
}

// [SECTION] Reading

template <class T> void readValueType(ofXml& xml, ParameterPanelNode& node, const std::string& tag) {
    if (!xml.exists(tag)) return;
    auto& p = as<ValueType<T>>(*node.parameter);
    ValueType<T> v = p.get();
    xml.setTo(tag);
    std::string style = xml.getAttribute("Style");
    if (style.empty()) style = v.style == 0 ? "InputField" : "Slider";
    v.value = childNumber<T>(xml, "Value", v.value);
    v.minOrStep = childNumber<T>(xml, "MinOrStep", v.minOrStep);
    v.maxOrStepFast = childNumber<T>(xml, "MaxOrStepFast", v.maxOrStepFast);
    xml.setToParent();
    constexpr bool isInt = std::is_same_v<T, int>;
    if (style == "InputField") {
        v.style = 0;
        node.drawFn = isInt ? drawValueTypeIntInput : drawValueTypeFloatInput;
    } else if (style == "Slider") {
        v.style = 1;
        node.drawFn = isInt ? drawValueTypeIntSlider : drawValueTypeFloatSlider;
    } else {
        return;
    }
    p.set(v);
}

template <class Vec, size_t N>
void readVec(ofXml& xml, ofAbstractParameter& parameter, const std::string& tag) {
    static constexpr const char* names[] = {"X", "Y", "Z", "W"};
    if (!xml.exists(tag)) return;
    auto& p = as<Vec>(parameter);
    Vec v = p.get();
    xml.setTo(tag);
    for (size_t i = 0; i < N; ++i)
        v[i] = childFloat(xml, names[i], v[i]);
    xml.setToParent();
    p.set(v);
}

void readColor(ofXml& xml, ofAbstractParameter& parameter, const std::string& tag) {
    if (!xml.exists(tag)) return;
    auto& p = as<ofColor>(parameter);
    ofColor c = p.get();
    xml.setTo(tag);
    std::string type = xml.getAttribute("PixelType");
    if (type.empty()) type = "U8";
    const bool u8 = type == "U8";
    const bool f32 = type == "F32";
    unsigned char* channels[] = {&c.r, &c.g, &c.b, &c.a};
    static constexpr const char* names[] = {"R", "G", "B", "A"};
    for (int i = 0; i < 4 && (u8 || f32); ++i) {
        if (!xml.exists(names[i])) continue;
        const std::string text = xml.getValue(names[i]);
        if (u8) {
            *channels[i] = static_cast<unsigned char>(std::clamp(readInt(text), 0, 255));
        } else {
            *channels[i] = static_cast<unsigned char>(std::clamp(readFloat(text), 0.0f, 1.0f) * 255.0f);
        }
    }
    xml.setToParent();
    if (u8 || f32) p.set(c);
}

void readFloatColor(ofXml& xml, ofAbstractParameter& parameter, const std::string& tag) {
    if (!xml.exists(tag)) return;
    auto& p = as<ofFloatColor>(parameter);
    ofFloatColor c = p.get();
    xml.setTo(tag);
    std::string type = xml.getAttribute("PixelType");
    if (type.empty()) type = "F32";
    const bool u8 = type == "U8";
    const bool f32 = type == "F32";
    float* channels[] = {&c.r, &c.g, &c.b, &c.a};
    static constexpr const char* names[] = {"R", "G", "B", "A"};
    for (int i = 0; i < 4 && (u8 || f32); ++i) {
        if (!xml.exists(names[i])) continue;
        const std::string text = xml.getValue(names[i]);
        *channels[i] = u8 ? static_cast<float>(readInt(text)) / 255.0f : readFloat(text);
    }
    xml.setToParent();
    if (u8 || f32) p.set(c);
}

void readTexture(ofXml& xml, ofAbstractParameter& parameter) {
    auto& p = as<MyTex>(parameter);
    MyTex t = p.get();
    const std::string tag = sanitizeTag(t.texture ? t.texture->getName() : std::string());
    if (xml.exists(tag)) {
        xml.setTo(tag);
        const std::string open = xml.getAttribute("IsOpen");
        if (!open.empty()) t.isOpen = open == "true";
        if (xml.exists("IsOriginSize")) t.fitToWindow = xml.getValue("IsOriginSize") != "true";
        if (xml.exists("IsShowDetail")) t.showDetail = xml.getValue("IsShowDetail") == "true";
        xml.setToParent();
    }
    p.set(t);
}

void readItems(const std::vector<std::unique_ptr<ParameterPanelNode>>& nodes, ofXml& xml,
               ofxImGuiDrawFn intWidget, ofxImGuiDrawFn floatWidget) {
    for (const auto& nodePtr : nodes) {
        ParameterPanelNode& node = *nodePtr;
        ofAbstractParameter& param = *node.parameter;
        const ofxImGuiDrawFn fn = node.drawFn;
        if (fn == drawTexture) {
            readTexture(xml, param);
            continue;
        }
        const std::string tag = sanitizeTag(param.getName());
        const bool present = xml.exists(tag);
        if (fn == nullptr) {
            if (!present) continue;
            xml.setTo(tag);
            const std::string open = xml.getAttribute("IsOpen");
            if (!open.empty()) node.isOpen = open == "true" ? 1 : 0;
            readItems(node.children, xml, intWidget, floatWidget);
            xml.setToParent();
        } else if (fn == drawBool) {
            auto& p = as<bool>(param);
            p.set(present ? xml.getValue(tag) == "true" : p.get());
        } else if (fn == intWidget) {
            auto& p = as<int>(param);
            p.set(present ? readInt(xml.getValue(tag)) : p.get());
        } else if (fn == floatWidget) {
            auto& p = as<float>(param);
            p.set(present ? readFloat(xml.getValue(tag)) : p.get());
        } else if (fn == drawEnum) {
            auto& p = as<EnumType>(param);
            const std::string text = present ? xml.getValue(tag) : std::string();
            EnumType v = p.get();
            auto it = std::find(v.names.begin(), v.names.end(), text);
            if (it == v.names.end()) continue;
            v.index = static_cast<int32_t>(it - v.names.begin());
            p.set(v);
        } else if (fn == drawVec2f) {
            readVec<ofVec2f, 2>(xml, param, tag);
        } else if (fn == drawVec3f) {
            readVec<ofVec3f, 3>(xml, param, tag);
        } else if (fn == drawVec4f) {
            readVec<ofVec4f, 4>(xml, param, tag);
        } else if (fn == drawRectangle) {
            if (!present) continue;
            auto& p = as<ofRectangle>(param);
            ofRectangle r = p.get();
            xml.setTo(tag);
            r.x = childFloat(xml, "X", r.x);
            r.y = childFloat(xml, "Y", r.y);
            r.width = childFloat(xml, "Width", r.width);
            r.height = childFloat(xml, "Height", r.height);
            xml.setToParent();
            p.set(r);
        } else if (fn == drawColor) {
            readColor(xml, param, tag);
        } else if (fn == drawFloatColor) {
            readFloatColor(xml, param, tag);
        } else if (fn == drawString) {
            auto& p = as<std::string>(param);
            p.set(present ? xml.getValue(tag) : p.get());
        } else if (isIntValueType(fn)) {
            readValueType<int>(xml, node, tag);
        } else if (isFloatValueType(fn)) {
            readValueType<float>(xml, node, tag);
        }
        // Drag-style value types and players have no file form.
    }
}

// [SECTION] Writing

template <class T> void writeValueType(ofXml& xml, ofAbstractParameter& parameter, const std::string& tag) {
    const ValueType<T> v = as<ValueType<T>>(parameter).get();
    enter(xml, tag);
    xml.setAttribute("Style", v.style == 0 ? "InputField" : "Slider");
    xml.setValue("Value", numberText<T>(v.value));
    xml.setValue("MinOrStep", numberText<T>(v.minOrStep));
    xml.setValue("MaxOrStepFast", numberText<T>(v.maxOrStepFast));
    xml.setToParent();
}

template <class Vec, size_t N>
void writeVec(ofXml& xml, ofAbstractParameter& parameter, const std::string& tag) {
    static constexpr const char* names[] = {"X", "Y", "Z", "W"};
    const Vec v = as<Vec>(parameter).get();
    enter(xml, tag);
    for (size_t i = 0; i < N; ++i)
        xml.setValue(names[i], formatFloat(v[i]));
    xml.setToParent();
}

void writeItems(const std::vector<std::unique_ptr<ParameterPanelNode>>& nodes, ofXml& xml,
                ofxImGuiDrawFn intWidget, ofxImGuiDrawFn floatWidget) {
    for (const auto& nodePtr : nodes) {
        const ParameterPanelNode& node = *nodePtr;
        ofAbstractParameter& param = *node.parameter;
        const ofxImGuiDrawFn fn = node.drawFn;
        if (fn == drawTexture) {
            const MyTex t = as<MyTex>(param).get();
            const std::string textureTag = sanitizeTag(t.texture ? t.texture->getName() : std::string());
            if (skipUnstorable(param, textureTag)) continue;
            enter(xml, textureTag);
            xml.setAttribute("IsOpen", boolText(t.isOpen));
            xml.setValue("IsOriginSize", boolText(!t.fitToWindow));
            xml.setValue("IsShowDetail", boolText(t.showDetail));
            xml.setToParent();
            continue;
        }
        const std::string tag = sanitizeTag(param.getName());
        const bool noFileForm = fn == drawValueTypeIntDrag || fn == drawValueTypeFloatDrag ||
                                fn == drawVideoPlayer || fn == drawSoundPlayer;
        if (!noFileForm && skipUnstorable(param, tag)) continue;
        if (fn == nullptr) {
            enter(xml, tag);
            xml.setAttribute("IsOpen", boolText(node.isOpen != 0));
            writeItems(node.children, xml, intWidget, floatWidget);
            xml.setToParent();
        } else if (fn == drawBool) {
            xml.setValue(tag, boolText(as<bool>(param).get()));
        } else if (fn == intWidget) {
            xml.setValue(tag, std::to_string(as<int>(param).get()));
        } else if (fn == floatWidget) {
            xml.setValue(tag, formatFloat(as<float>(param).get()));
        } else if (fn == drawEnum) {
            const EnumType& v = as<EnumType>(param).get();
            std::string text;
            if (v.index >= 0 && static_cast<size_t>(v.index) < v.names.size()) {
                text = v.names[static_cast<size_t>(v.index)];
            } else if (!v.names.empty()) {
                text = v.names.front();
            }
            xml.setValue(tag, text);
        } else if (fn == drawVec2f) {
            writeVec<ofVec2f, 2>(xml, param, tag);
        } else if (fn == drawVec3f) {
            writeVec<ofVec3f, 3>(xml, param, tag);
        } else if (fn == drawVec4f) {
            writeVec<ofVec4f, 4>(xml, param, tag);
        } else if (fn == drawRectangle) {
            const ofRectangle r = as<ofRectangle>(param).get();
            enter(xml, tag);
            xml.setValue("X", formatFloat(r.x));
            xml.setValue("Y", formatFloat(r.y));
            xml.setValue("Width", formatFloat(r.width));
            xml.setValue("Height", formatFloat(r.height));
            xml.setToParent();
        } else if (fn == drawColor) {
            const ofColor c = as<ofColor>(param).get();
            enter(xml, tag);
            xml.setAttribute("PixelType", "U8");
            xml.setValue("R", std::to_string(c.r));
            xml.setValue("G", std::to_string(c.g));
            xml.setValue("B", std::to_string(c.b));
            xml.setValue("A", std::to_string(c.a));
            xml.setToParent();
        } else if (fn == drawFloatColor) {
            const ofFloatColor c = as<ofFloatColor>(param).get();
            enter(xml, tag);
            xml.setAttribute("PixelType", "F32");
            xml.setValue("R", formatFloat(c.r));
            xml.setValue("G", formatFloat(c.g));
            xml.setValue("B", formatFloat(c.b));
            xml.setValue("A", formatFloat(c.a));
            xml.setToParent();
        } else if (fn == drawString) {
            xml.setValue(tag, as<std::string>(param).get());
        } else if (isIntValueType(fn)) {
            writeValueType<int>(xml, param, tag);
        } else if (isFloatValueType(fn)) {
            writeValueType<float>(xml, param, tag);
        }
    }
}

} // namespace

// [SECTION] Load and save

bool ofxImGuiParameter::load(const std::string& path) {
    const std::string resolved = ofToDataPath(path.empty() ? settingsFile : path);
    ofXml xml;
    if (!xml.load(resolved)) {
        xml.clear();
        return false;
    }
    xml.reset();
    if (xml.getName() != rootName) return false;
    if (xml.exists(settingsName)) {
        xml.setTo(settingsName);
        if (xml.exists("PosAndSize")) {
            xml.setTo("PosAndSize");
            rect.x = static_cast<float>(childInt(xml, "X", saturateToInt(rect.x)));
            rect.y = static_cast<float>(childInt(xml, "Y", saturateToInt(rect.y)));
            rect.width = static_cast<float>(childInt(xml, "Width", saturateToInt(rect.width)));
            rect.height = static_cast<float>(childInt(xml, "Height", saturateToInt(rect.height)));
            xml.setToParent();
        }
        if (xml.exists("IsLockedShortcut")) lockShortcut = xml.getValue("IsLockedShortcut") == "true";
        if (xml.exists("IsHidden")) visible = xml.getValue("IsHidden") != "true";
        if (xml.exists("IsEnableMessage")) enableMessage = xml.getValue("IsEnableMessage") == "true";
        if (xml.exists("IsMessageAutoGone")) messageAutoGone = xml.getValue("IsMessageAutoGone") == "true";
        xml.setToParent();
    }
    readItems(items, xml, intWidget, floatWidget);
    ofLogNotice(rootName, "Load %s from %s", name.c_str(), resolved.c_str());
    return true;
}

bool ofxImGuiParameter::save(const std::string& path) {
    const std::string resolved = ofToDataPath(path.empty() ? settingsFile : path);
    ofXml xml;
    bool foreignRoot = false;
    if (xml.load(resolved)) {
        xml.reset();
        foreignRoot = xml.getName() != rootName;
    } else {
        xml.clear();
        xml.addChild(rootName);
        xml.reset();
    }
    if (!foreignRoot) {
        enter(xml, settingsName);
        enter(xml, "PosAndSize");
        xml.setValue("X", std::to_string(saturateToInt(rect.x)));
        xml.setValue("Y", std::to_string(saturateToInt(rect.y)));
        xml.setValue("Width", std::to_string(saturateToInt(rect.width)));
        xml.setValue("Height", std::to_string(saturateToInt(rect.height)));
        xml.setToParent();
        xml.setValue("IsLockedShortcut", boolText(lockShortcut));
        xml.setValue("IsHidden", boolText(!visible));
        xml.setValue("IsEnableMessage", boolText(enableMessage));
        xml.setValue("IsMessageAutoGone", boolText(messageAutoGone));
        xml.setToParent();
        writeItems(items, xml, intWidget, floatWidget);
    }
    ofLogNotice(rootName, "Save %s to %s", name.c_str(), resolved.c_str());
    if (foreignRoot) {
        // Another program's document: never turned into one with two top-level elements or replaced.
        ofLogError(rootName) << "not saved: " << resolved << " holds a <" << xml.getName()
                             << "> document, not <" << rootName << ">";
        return false;
    }
    return xml.save(resolved);
}
