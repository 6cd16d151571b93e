// The panel settings file: load and save of the window options and of every item's value, and the
// table of item kinds (type, widgets, file form) through which every item is built, read and written.
#include "ofxImGuiParameter.h"
#include "ofxImGuiParameterDetail.h"

#include "ofBaseSoundPlayer.h"
#include "ofBaseTypes.h"
#include "ofColor.h"
#include "ofFileUtils.h"
#include "ofLog.h"
#include "ofTexture.h"
#include "ofVectorMath.h"
#include "ofXml.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>
#include <string_view>
#include <system_error>
#include <type_traits>

using EnumType = ofxImGuiParameter::EnumType;
template <class T> using ValueType = ofxImGuiParameter::ValueType<T>;
using VideoPlayerRef = std::shared_ptr<ofBaseVideoPlayer>;
using SoundPlayerRef = std::shared_ptr<ofBaseSoundPlayer>;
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
// Beside a settings file that could not be loaded, before a save replaces it.
constexpr const char* keptSuffix = ".bad";

const char* boolText(bool value) {
    return value ? "true" : "false";
}

template <class T> ofParameter<T>& as(ofAbstractParameter& parameter) {
    return static_cast<ofParameter<T>&>(parameter);
}
template <class T> const ofParameter<T>& as(const ofAbstractParameter& parameter) {
    return static_cast<const ofParameter<T>&>(parameter);
}

// A float field holding "nan", "inf" or "-infinity", or a number beyond a float's range ("1e40",
// "1e999"), is refused with a warning, and the parameter keeps its value: stream extraction would read
// the first as 0 and the others as the largest float, values nobody wrote (a window of 1 x 1 pixels,
// or of 16,384, for an "app size"). A number too small for a float is not refused: it reads as the
// nearest one, 0 at worst.
bool refusedAsNoFloat(const ofXml& xml, const std::string& name, std::string_view text) {
    // Where rounding to a float gives its infinity.
    constexpr double floatOverflow = 0x1.ffffffp127;
    // What the warning quotes of a number too large: its start, as much as says which it is.
    constexpr size_t quoted = 32;
    text.remove_prefix(std::min(text.find_first_not_of(" \t\n\r\f\v"), text.size()));
    const std::string_view written = text;
    if (text.starts_with('+')) text.remove_prefix(1);
    double value = 0;
    const std::from_chars_result read = std::from_chars(text.data(), text.data() + text.size(), value);
    if (read.ec == std::errc::invalid_argument) return false;
    // Beyond a double either way: stream extraction tells which, the largest double for too large.
    if (read.ec == std::errc::result_out_of_range) value = ofXml::parse<double>(std::string(text));
    if (std::isfinite(value) && std::abs(value) < floatOverflow) return false;
    ofLogWarning warning(rootName);
    warning << "<" << xml.getName() << "><" << name << "> ";
    // "nan" and "inf" as written, which no float's range can hold either.
    if (read.ec == std::errc() && !std::isfinite(value)) {
        warning << "is not a finite number (" << value << ")";
    } else {
        const std::string_view number = written.substr(0, size_t(read.ptr - written.data()));
        warning << "is beyond a float's range (" << number.substr(0, quoted)
                << (number.size() > quoted ? "..." : "") << ")";
    }
    warning << ": refused, the value stays as it was";
    return true;
}

// The child's value when present, else `current`.
int childInt(const ofXml& xml, const std::string& name, int current) {
    return xml.exists(name) ? readInt(xml.getValue(name)) : current;
}
float childFloat(const ofXml& xml, const std::string& name, float current) {
    if (!xml.exists(name)) return current;
    const std::string text = xml.getValue(name);
    return refusedAsNoFloat(xml, name, text) ? current : readFloat(text);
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

// The element name of an item's parameter.
std::string tagOf(const ofAbstractParameter& parameter) {
    return sanitizeTag(parameter.getName());
}

// Enters a child element, adding it at the end of the current one when missing.
void enter(ofXml& xml, const std::string& tag) {
    if (!xml.exists(tag)) xml.addChild(tag);
    xml.setTo(tag);
}

// Whether XML can hold the tag as an element name. A sanitised tag has only letters, digits and '_',
// so only an empty one and one that begins with a digit cannot be written and read back. Such an item
// is left out, with a warning: writing it would leave the cursor on the wrong element or the file
// unreadable.
bool storable(const ofAbstractParameter& parameter, const std::string& tag) {
    if (!tag.empty() && !(tag[0] >= '0' && tag[0] <= '9')) return true;
    ofLogWarning(rootName) << "\"" << parameter.getName() << "\" is not saved: \"" << tag
                           << "\" cannot be an XML element name";
    return false;
}

// An item's element entered, or its text set; nothing when its tag cannot be stored.
bool enterItem(ofXml& xml, const ofAbstractParameter& parameter, const std::string& tag) {
    if (!storable(parameter, tag)) return false;
    enter(xml, tag);
    return true;
}
void setItemText(ofXml& xml, const ofAbstractParameter& parameter, const std::string& tag,
                 const std::string& text) {
    if (storable(parameter, tag)) xml.setValue(tag, text);
}

// Reads the children `names` of the element `tag` into `fields`, a missing child keeping its field;
// false when the element itself is missing, or when a child is not finite: the value is then left
// whole as it was, since one with a part of it kept is no value anybody wrote either.
template <size_t N>
bool readFields(ofXml& xml, const std::string& tag, const char* const (&names)[N],
                float* const (&fields)[N]) {
    if (!xml.exists(tag)) return false;
    xml.setTo(tag);
    bool finite = true;
    for (size_t i = 0; i < N; ++i) {
        if (!xml.exists(names[i])) continue;
        const std::string text = xml.getValue(names[i]);
        if (refusedAsNoFloat(xml, names[i], text)) {
            finite = false;
        } else {
            *fields[i] = readFloat(text);
        }
    }
    xml.setToParent();
    return finite;
}
template <size_t N>
void writeFields(ofXml& xml, const ofAbstractParameter& parameter, const char* const (&names)[N],
                 const float (&values)[N]) {
    if (!enterItem(xml, parameter, tagOf(parameter))) return;
    for (size_t i = 0; i < N; ++i)
        xml.setValue(names[i], formatFloat(values[i]));
    xml.setToParent();
}

// [SECTION] File form of each item kind

// Bool, int, float and string items: a missing element sets the current value again, so the owners'
// listeners run at every load.
void readBool(ofXml& xml, ParameterPanelNode& node) {
    auto& p = as<bool>(*node.parameter);
    const std::string tag = tagOf(p);
    p.set(xml.exists(tag) ? xml.getValue(tag) == "true" : p.get());
}
void writeBool(ofXml& xml, const ParameterPanelNode& node) {
    const auto& p = as<bool>(*node.parameter);
    setItemText(xml, p, tagOf(p), boolText(p.get()));
}

template <class T> void readNumber(ofXml& xml, ParameterPanelNode& node) {
    auto& p = as<T>(*node.parameter);
    p.set(childNumber<T>(xml, tagOf(p), p.get()));
}
template <class T> void writeNumber(ofXml& xml, const ParameterPanelNode& node) {
    const auto& p = as<T>(*node.parameter);
    setItemText(xml, p, tagOf(p), numberText<T>(p.get()));
}

void readString(ofXml& xml, ParameterPanelNode& node) {
    auto& p = as<std::string>(*node.parameter);
    const std::string tag = tagOf(p);
    p.set(xml.exists(tag) ? xml.getValue(tag) : p.get());
}
void writeString(ofXml& xml, const ParameterPanelNode& node) {
    const auto& p = as<std::string>(*node.parameter);
    setItemText(xml, p, tagOf(p), p.get());
}

// The selected name; a missing element reads as the empty text, and a text no entry has sets nothing.
void readEnum(ofXml& xml, ParameterPanelNode& node) {
    auto& p = as<EnumType>(*node.parameter);
    const std::string tag = tagOf(p);
    const std::string text = xml.exists(tag) ? xml.getValue(tag) : std::string();
    EnumType v = p.get();
    auto it = std::find(v.names.begin(), v.names.end(), text);
    if (it == v.names.end()) return;
    v.index = static_cast<int32_t>(it - v.names.begin());
    p.set(v);
}
void writeEnum(ofXml& xml, const ParameterPanelNode& node) {
    const auto& p = as<EnumType>(*node.parameter);
    const EnumType& v = p.get();
    std::string text;
    if (v.index >= 0 && static_cast<size_t>(v.index) < v.names.size()) {
        text = v.names[static_cast<size_t>(v.index)];
    } else if (!v.names.empty()) {
        text = v.names.front();
    }
    setItemText(xml, p, tagOf(p), text);
}

constexpr const char* vecNames[] = {"X", "Y", "Z", "W"};
constexpr const char* rectangleNames[] = {"X", "Y", "Width", "Height"};

template <class Vec, size_t N> void readVec(ofXml& xml, ParameterPanelNode& node) {
    auto& p = as<Vec>(*node.parameter);
    Vec v = p.get();
    const char* names[N];
    float* fields[N];
    for (size_t i = 0; i < N; ++i) {
        names[i] = vecNames[i];
        fields[i] = &v[static_cast<int>(i)];
    }
    if (readFields(xml, tagOf(p), names, fields)) p.set(v);
}
template <class Vec, size_t N> void writeVec(ofXml& xml, const ParameterPanelNode& node) {
    const auto& p = as<Vec>(*node.parameter);
    const char* names[N];
    float values[N];
    for (size_t i = 0; i < N; ++i) {
        names[i] = vecNames[i];
        values[i] = p.get()[static_cast<int>(i)];
    }
    writeFields(xml, p, names, values);
}

void readRectangle(ofXml& xml, ParameterPanelNode& node) {
    auto& p = as<ofRectangle>(*node.parameter);
    ofRectangle r = p.get();
    if (readFields(xml, tagOf(p), rectangleNames, {&r.x, &r.y, &r.width, &r.height})) p.set(r);
}
void writeRectangle(ofXml& xml, const ParameterPanelNode& node) {
    const auto& p = as<ofRectangle>(*node.parameter);
    const ofRectangle& r = p.get();
    writeFields(xml, p, rectangleNames, {r.x, r.y, r.width, r.height});
}

// 8-bit and float colours share one form; "PixelType" says how the channels are written. Each type
// reads its own pixel type as written and the other converted: "F32" into bytes clamped to 0..1
// times 255 truncated, "U8" into floats divided by 255, not clamped.
template <class Color> void readColor(ofXml& xml, ParameterPanelNode& node) {
    constexpr bool bytes = std::is_same_v<Color, ofColor>;
    static constexpr const char* names[] = {"R", "G", "B", "A"};
    auto& p = as<Color>(*node.parameter);
    const std::string tag = tagOf(p);
    if (!xml.exists(tag)) return;
    Color c = p.get();
    xml.setTo(tag);
    std::string type = xml.getAttribute("PixelType");
    if (type.empty()) type = bytes ? "U8" : "F32";
    const bool u8 = type == "U8";
    const bool known = u8 || type == "F32";
    bool finite = true;
    for (int i = 0; i < 4 && known; ++i) {
        if (!xml.exists(names[i])) continue;
        const std::string text = xml.getValue(names[i]);
        if (!u8 && refusedAsNoFloat(xml, names[i], text)) {
            finite = false;
            continue;
        }
        if constexpr (bytes) {
            c[i] = static_cast<unsigned char>(u8 ? std::clamp(readInt(text), 0, 255)
                                                 : std::clamp(readFloat(text), 0.0f, 1.0f) * 255.0f);
        } else {
            c[i] = u8 ? static_cast<float>(readInt(text)) / 255.0f : readFloat(text);
        }
    }
    xml.setToParent();
    if (known && finite) p.set(c);
}
template <class Color> void writeColor(ofXml& xml, const ParameterPanelNode& node) {
    constexpr bool bytes = std::is_same_v<Color, ofColor>;
    static constexpr const char* names[] = {"R", "G", "B", "A"};
    const auto& p = as<Color>(*node.parameter);
    const Color c = p.get();
    if (!enterItem(xml, p, tagOf(p))) return;
    xml.setAttribute("PixelType", bytes ? "U8" : "F32");
    for (int i = 0; i < 4; ++i)
        xml.setValue(names[i], bytes ? std::to_string(c[i]) : formatFloat(c[i]));
    xml.setToParent();
}

// Input-field and slider value types; a drag-style one has no file form. Reading the style may switch
// the item between its input and slider widgets.
template <class T> void readValueType(ofXml& xml, ParameterPanelNode& node) {
    if (node.drawFn == node.kind->widgets[DragStyle]) return;
    auto& p = as<ValueType<T>>(*node.parameter);
    const std::string tag = tagOf(p);
    if (!xml.exists(tag)) return;
    ValueType<T> v = p.get();
    xml.setTo(tag);
    std::string style = xml.getAttribute("Style");
    if (style.empty()) style = v.style == 0 ? "InputField" : "Slider";
    v.value = childNumber<T>(xml, "Value", v.value);
    v.minOrStep = childNumber<T>(xml, "MinOrStep", v.minOrStep);
    v.maxOrStepFast = childNumber<T>(xml, "MaxOrStepFast", v.maxOrStepFast);
    xml.setToParent();
    if (style == "InputField") {
        v.style = InputStyle;
    } else if (style == "Slider") {
        v.style = SliderStyle;
    } else {
        return;
    }
    node.drawFn = node.kind->widgets[v.style];
    p.set(v);
}
template <class T> void writeValueType(ofXml& xml, const ParameterPanelNode& node) {
    if (node.drawFn == node.kind->widgets[DragStyle]) return;
    const auto& p = as<ValueType<T>>(*node.parameter);
    const ValueType<T> v = p.get();
    if (!enterItem(xml, p, tagOf(p))) return;
    xml.setAttribute("Style", v.style == 0 ? "InputField" : "Slider");
    xml.setValue("Value", numberText<T>(v.value));
    xml.setValue("MinOrStep", numberText<T>(v.minOrStep));
    xml.setValue("MaxOrStepFast", numberText<T>(v.maxOrStepFast));
    xml.setToParent();
}

// A texture item's element is named after the texture, not after its wrapper; a missing element sets
// the wrapper again.
std::string textureTag(const MyTex& t) {
    return sanitizeTag(t.texture ? t.texture->getName() : std::string());
}
void readTexture(ofXml& xml, ParameterPanelNode& node) {
    auto& p = as<MyTex>(*node.parameter);
    MyTex t = p.get();
    const std::string tag = textureTag(t);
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
void writeTexture(ofXml& xml, const ParameterPanelNode& node) {
    const auto& p = as<MyTex>(*node.parameter);
    const MyTex& t = p.get();
    if (!enterItem(xml, p, textureTag(t))) return;
    xml.setAttribute("IsOpen", boolText(t.isOpen));
    xml.setValue("IsOriginSize", boolText(!t.fitToWindow));
    xml.setValue("IsShowDetail", boolText(t.showDetail));
    xml.setToParent();
}

// [SECTION] Item kinds

std::shared_ptr<ofAbstractParameter> shareValue(ofAbstractParameter& parameter) {
    return parameter.newReference();
}

template <class T> int valueStyle(const ofAbstractParameter& parameter) {
    return as<ValueType<T>>(parameter).get().style;
}

// In the order of the dispatch; the first row whose type name equals the parameter's decides, so a
// type derived from one of these matches none.
const ItemKind kinds[] = {
    {&typeid(ofParameterGroup), {nullptr, nullptr, nullptr}, nullptr, shareValue, nullptr, nullptr},
    {&typeid(ofParameter<bool>), {drawBool, drawBool, drawBool}, nullptr, shareValue, readBool, writeBool},
    {&typeid(ofParameter<int>),
     {drawIntInput, drawIntSlider, drawIntDrag},
     nullptr,
     shareValue,
     readNumber<int>,
     writeNumber<int>},
    {&typeid(ofParameter<float>),
     {drawFloatInput, drawFloatSlider, drawFloatDrag},
     nullptr,
     shareValue,
     readNumber<float>,
     writeNumber<float>},
    {&typeid(ofParameter<EnumType>),
     {drawEnum, drawEnum, drawEnum},
     nullptr,
     shareValue,
     readEnum,
     writeEnum},
    {&typeid(ofParameter<ofVec2f>),
     {drawVec2f, drawVec2f, drawVec2f},
     nullptr,
     shareValue,
     readVec<ofVec2f, 2>,
     writeVec<ofVec2f, 2>},
    {&typeid(ofParameter<ofVec3f>),
     {drawVec3f, drawVec3f, drawVec3f},
     nullptr,
     shareValue,
     readVec<ofVec3f, 3>,
     writeVec<ofVec3f, 3>},
    {&typeid(ofParameter<ofVec4f>),
     {drawVec4f, drawVec4f, drawVec4f},
     nullptr,
     shareValue,
     readVec<ofVec4f, 4>,
     writeVec<ofVec4f, 4>},
    {&typeid(ofParameter<ofRectangle>),
     {drawRectangle, drawRectangle, drawRectangle},
     nullptr,
     shareValue,
     readRectangle,
     writeRectangle},
    {&typeid(ofParameter<ValueType<float>>),
     {drawValueTypeFloatInput, drawValueTypeFloatSlider, drawValueTypeFloatDrag},
     valueStyle<float>,
     shareValue,
     readValueType<float>,
     writeValueType<float>},
    {&typeid(ofParameter<ofColor>),
     {drawColor, drawColor, drawColor},
     nullptr,
     shareValue,
     readColor<ofColor>,
     writeColor<ofColor>},
    {&typeid(ofParameter<ofFloatColor>),
     {drawFloatColor, drawFloatColor, drawFloatColor},
     nullptr,
     shareValue,
     readColor<ofFloatColor>,
     writeColor<ofFloatColor>},
    {&typeid(ofParameter<ValueType<int>>),
     {drawValueTypeIntInput, drawValueTypeIntSlider, drawValueTypeIntDrag},
     valueStyle<int>,
     shareValue,
     readValueType<int>,
     writeValueType<int>},
    {&typeid(ofParameter<std::string>),
     {drawString, drawString, drawString},
     nullptr,
     shareValue,
     readString,
     writeString},
    {&typeid(ofParameter<VideoPlayerRef>),
     {drawVideoPlayer, drawVideoPlayer, drawVideoPlayer},
     nullptr,
     shareValue,
     nullptr,
     nullptr},
    {&typeid(ofParameter<SoundPlayerRef>),
     {drawSoundPlayer, drawSoundPlayer, drawSoundPlayer},
     nullptr,
     shareValue,
     nullptr,
     nullptr},
    {&typeid(ofParameter<ofTexture>),
     {drawTexture, drawTexture, drawTexture},
     nullptr,
     wrapTexture,
     readTexture,
     writeTexture},
};

// [SECTION] The item tree

// A group recurses; anything else is read and written by its kind.
void readItems(const std::vector<std::unique_ptr<ParameterPanelNode>>& nodes, ofXml& xml) {
    for (const auto& node : nodes) {
        if (node->kind->isGroup()) {
            const std::string tag = tagOf(*node->parameter);
            if (!xml.exists(tag)) continue;
            xml.setTo(tag);
            const std::string open = xml.getAttribute("IsOpen");
            if (!open.empty()) node->isOpen = open == "true" ? 1 : 0;
            readItems(node->children, xml);
            xml.setToParent();
        } else if (node->kind->read) {
            node->kind->read(xml, *node);
        }
    }
}

void writeItems(const std::vector<std::unique_ptr<ParameterPanelNode>>& nodes, ofXml& xml) {
    for (const auto& node : nodes) {
        if (node->kind->isGroup()) {
            if (!enterItem(xml, *node->parameter, tagOf(*node->parameter))) continue;
            xml.setAttribute("IsOpen", boolText(node->isOpen != 0));
            writeItems(node->children, xml);
            xml.setToParent();
        } else if (node->kind->write) {
            node->kind->write(xml, *node);
        }
    }
}

} // namespace

namespace ofxImGuiParameterDetail {

const ItemKind* findItemKind(const std::string& typeName) {
    for (const ItemKind& kind : kinds)
        if (typeName == kind.type->name()) return &kind;
    return nullptr;
}

std::span<const ItemKind> itemKinds() {
    return kinds;
}

} // namespace ofxImGuiParameterDetail

// [SECTION] Load and save

bool ofxImGuiParameter::load(const std::string& path) {
    const std::string resolved = ofToDataPath(path.empty() ? settingsFile : path);
    ofXml xml;
    if (!xml.load(resolved)) {
        xml.clear();
        return false;
    }
    xml.reset();
    if (xml.getName() != rootName) {
        ofLogError(rootName) << "couldn't load " << resolved << ": its root element is <" << xml.getName()
                             << ">, not <" << rootName << ">";
        return false;
    }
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
    readItems(items, xml);
    ofLogNotice(rootName, "Load %s from %s", name.c_str(), resolved.c_str());
    return true;
}

bool ofxImGuiParameter::save(const std::string& path) {
    const std::string resolved = ofToDataPath(path.empty() ? settingsFile : path);
    // A FIFO or a device there, or behind a link, is no settings file to replace; nor is another user's
    // link one to follow. Refused before anything is read or kept.
    std::string target, refusal;
    if (!ofWriteTarget(ofToDataPath(resolved, true), target, refusal)) {
        ofLogError(rootName) << "not saved: " << refusal;
        return false;
    }
    ofXml xml;
    bool foreignRoot = false;
    std::string notKept;
    if (xml.load(resolved)) {
        xml.reset();
        foreignRoot = xml.getName() != rootName;
    } else {
        // A file that is there but cannot be loaded may be the operator's hand-edited one: it is kept
        // beside, never replaced by the values in memory alone.
        std::string kept;
        if (!ofKeepFileBeside(ofToDataPath(resolved, true), keptSuffix, kept, notKept)) {
            if (notKept.empty()) notKept = "cannot keep " + resolved;
        } else if (!kept.empty()) {
            ofLogWarning(rootName) << resolved << " could not be loaded: kept as " << kept
                                   << ", a new file takes its place";
        }
        xml.clear();
        xml.addChild(rootName);
        xml.reset();
    }
    if (!foreignRoot && notKept.empty()) {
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
        writeItems(items, xml);
    }
    ofLogNotice(rootName, "Save %s to %s", name.c_str(), resolved.c_str());
    if (foreignRoot) {
        // Another program's document: never turned into one with two top-level elements or replaced.
        ofLogError(rootName) << "not saved: " << resolved << " holds a <" << xml.getName()
                             << "> document, not <" << rootName << ">";
        return false;
    }
    if (!notKept.empty()) {
        ofLogError(rootName) << "not saved: " << notKept;
        return false;
    }
    return xml.save(resolved);
}
