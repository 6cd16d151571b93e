// The widget of every item kind and style, and the texture item's view.
#include "ofxImGuiParameter.h"
#include "ofxImGuiParameterDetail.h"

#include "ofBaseSoundPlayer.h"
#include "ofBaseTypes.h"
#include "ofColor.h"
#include "ofMath.h"
#include "ofTexture.h"
#include "ofUtils.h"
#include "ofVectorMath.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <typeinfo>

using EnumType = ofxImGuiParameter::EnumType;
template <class T> using ValueType = ofxImGuiParameter::ValueType<T>;
using VideoPlayerRef = std::shared_ptr<ofBaseVideoPlayer>;
using SoundPlayerRef = std::shared_ptr<ofBaseSoundPlayer>;

namespace {

// Every widget below reaches its typed parameter through this cast. The caller must pass a
// parameter that really holds T, because static_cast does no check.
template <class T> ofParameter<T>& as(ofAbstractParameter& parameter) {
    return static_cast<ofParameter<T>&>(parameter);
}

// Range width of an int parameter; 64-bit, since the default range spans all of int32.
template <class T> int64_t intRange(const ofParameter<T>& p) {
    return static_cast<int64_t>(p.getMax()) - static_cast<int64_t>(p.getMin());
}

// Turns a share of the range into an ImGui step. A quotient of 0 becomes a step of 1, and anything
// above int's max is capped. Example: range 0..50 gives 50/100 = 0, so the step is 1, and 50/10
// gives a fast step of 5.
int stepOf(int64_t quotient) {
    if (quotient == 0) return 1;
    return static_cast<int>(std::min<int64_t>(quotient, std::numeric_limits<int>::max()));
}

// Dear ImGui's sliders abort on limits beyond half their type's range (the framework's default ranges,
// a hostile file); such a slider spans that half range.
int sliderLimit(int limit) {
    // Example: the default max of 2147483647 becomes 1073741823 here, while values inside the half
    // range pass through unchanged.
    return std::clamp(limit, std::numeric_limits<int>::min() / 2, std::numeric_limits<int>::max() / 2);
}
float sliderLimit(float limit) {
    // NaN would survive std::clamp, so it is pinned to 0 before clamping.
    if (std::isnan(limit)) return 0.0f;
    return std::clamp(limit, -std::numeric_limits<float>::max() / 2, std::numeric_limits<float>::max() / 2);
}

// The names straight from the value, so that a settled frame copies nothing.
bool enumName(void* data, int index, const char** text) {
    *text = static_cast<const EnumType*>(data)->names[static_cast<size_t>(index)].c_str();
    // ImGui::Combo calls this with indexes 0..count-1, where count is the one drawEnum passes.
    return true;
}

} // namespace

// [SECTION] Numbers

void drawBool(ofAbstractParameter& parameter) {
    auto& p = as<bool>(parameter);
    // All widgets edit a local copy and call set only when ImGui reports a change. An untouched
    // widget therefore never triggers the parameter's set.
    bool v = p.get();
    if (ImGui::Checkbox(p.getName().c_str(), &v)) p.set(v);
}

void drawIntInput(ofAbstractParameter& parameter) {
    auto& p = as<int>(parameter);
    int v = p.get();
    const int64_t d = intRange(p);
    // Step is 1% and fast step is 10% of the range, so the buttons scale with the parameter's
    // span.
    if (ImGui::InputInt(p.getName().c_str(), &v, stepOf(d / 100), stepOf(d / 10), 0)) {
        // InputInt does not bound typed values, so the result is clamped to the parameter's range
        // here. The clamp runs in float and goes back to int through saturateToInt.
        float clamped =
            ofClamp(static_cast<float>(v), static_cast<float>(p.getMin()), static_cast<float>(p.getMax()));
        p.set(ofxImGuiParameterDetail::saturateToInt(clamped));
    }
}

void drawIntDrag(ofAbstractParameter& parameter) {
    auto& p = as<int>(parameter);
    int v = p.get();
    // The drag moves 0.5% of the range per pixel, for example 5 per pixel on 0..1000. DragInt
    // itself holds the value inside min..max.
    float speed = static_cast<float>(intRange(p)) * 0.005f;
    if (ImGui::DragInt(p.getName().c_str(), &v, speed, p.getMin(), p.getMax(), "%d")) p.set(v);
}

void drawIntSlider(ofAbstractParameter& parameter) {
    auto& p = as<int>(parameter);
    int v = p.get();
    // Limits pass through sliderLimit, so the slider never sees bounds beyond half of int's range.
    if (ImGui::SliderInt(p.getName().c_str(), &v, sliderLimit(p.getMin()), sliderLimit(p.getMax()), "%d"))
        p.set(v);
}

void drawFloatInput(ofAbstractParameter& parameter) {
    auto& p = as<float>(parameter);
    float v = p.get();
    const float d = p.getMax() - p.getMin();
    // Example: a 0..2 range steps by 0.02 and fast-steps by 0.2. The typed value is clamped
    // afterwards, since InputFloat leaves it unbounded.
    if (ImGui::InputFloat(p.getName().c_str(), &v, d * 0.01f, d * 0.1f, "%f", 0)) {
        p.set(ofClamp(v, p.getMin(), p.getMax()));
    }
}

void drawFloatDrag(ofAbstractParameter& parameter) {
    auto& p = as<float>(parameter);
    float v = p.get();
    const float d = p.getMax() - p.getMin();
    // The drag speed is 0.5% of the range per pixel, and DragFloat clamps to the parameter's min
    // and max.
    if (ImGui::DragFloat(p.getName().c_str(), &v, d * 0.005f, p.getMin(), p.getMax(), "%.3f", 0)) p.set(v);
}

void drawFloatSlider(ofAbstractParameter& parameter) {
    auto& p = as<float>(parameter);
    float v = p.get();
    if (ImGui::SliderFloat(p.getName().c_str(), &v, sliderLimit(p.getMin()), sliderLimit(p.getMax()), "%.3f",
                           0))
        p.set(v);
}

// [SECTION] Choices, vectors, rectangles

void drawEnum(ofAbstractParameter& parameter) {
    auto& p = as<EnumType>(parameter);
    const EnumType& v = p.get();
    // The size_t name count is capped at int's max, because Combo takes an int count.
    const int count = static_cast<int>(std::min<size_t>(v.names.size(), std::numeric_limits<int>::max()));
    // The open list shows at most 5 rows at a time, and fewer when there are fewer names.
    const int height = count >= 5 ? 5 : count;
    int current = v.index;
    // The const_cast only adapts the pointer to Combo's void* user data; enumName reads the names
    // and never writes them.
    if (ImGui::Combo(p.getName().c_str(), &current, enumName, const_cast<EnumType*>(&v), count, height)) {
        // The new value keeps the same names and carries only the chosen index.
        EnumType chosen{current, v.names};
        p.set(chosen);
    }
}

void drawVec2f(ofAbstractParameter& parameter) {
    auto& p = as<ofVec2f>(parameter);
    ofVec2f v = p.get();
    float f[2] = {v.x, v.y};
    // Min and max are both 0, so ImGui applies no bounds and the drag runs freely at 1 unit per
    // pixel. The same holds for drawVec3f and drawVec4f.
    if (ImGui::DragFloat2(p.getName().c_str(), f, 1.0f, 0.0f, 0.0f, "%.3f", 0)) p.set(ofVec2f(f[0], f[1]));
}

void drawVec3f(ofAbstractParameter& parameter) {
    auto& p = as<ofVec3f>(parameter);
    ofVec3f v = p.get();
    float f[3] = {v.x, v.y, v.z};
    if (ImGui::DragFloat3(p.getName().c_str(), f, 1.0f, 0.0f, 0.0f, "%.3f", 0))
        p.set(ofVec3f(f[0], f[1], f[2]));
}

void drawVec4f(ofAbstractParameter& parameter) {
    auto& p = as<ofVec4f>(parameter);
    ofVec4f v = p.get();
    float f[4] = {v.x, v.y, v.z, v.w};
    if (ImGui::DragFloat4(p.getName().c_str(), f, 1.0f, 0.0f, 0.0f, "%.3f", 0)) {
        p.set(ofVec4f(f[0], f[1], f[2], f[3]));
    }
}

void drawRectangle(ofAbstractParameter& parameter) {
    auto& p = as<ofRectangle>(parameter);
    ofRectangle r = p.get();
    // Speed follows the larger span between the min and max rectangles' widths and heights.
    // Example: widths 0..1920 and heights 0..1080 give 19.2 per pixel.
    const float larger = std::max(p.getMax().width - p.getMin().width, p.getMax().height - p.getMin().height);
    // Spans of zero or less fall back to 0.01 per pixel. The fields themselves stay unbounded
    // because min and max are 0.
    const float speed = larger > 0.0f ? 0.01f * larger : 0.01f;
    float f[4] = {r.x, r.y, r.width, r.height};
    if (ImGui::DragFloat4(p.getName().c_str(), f, speed, 0.0f, 0.0f, "%.3f", 0)) {
        p.set(ofRectangle(f[0], f[1], f[2], f[3]));
    }
}

// [SECTION] Value types

void drawValueTypeFloatInput(ofAbstractParameter& parameter) {
    auto& p = as<ValueType<float>>(parameter);
    ValueType<float> v = p.get();
    // For the input style, minOrStep and maxOrStepFast serve as step and fast step, not limits, so
    // the typed value is not clamped.
    if (ImGui::InputFloat(p.getName().c_str(), &v.value, v.minOrStep, v.maxOrStepFast, "%f", 0)) p.set(v);
}

void drawValueTypeFloatSlider(ofAbstractParameter& parameter) {
    auto& p = as<ValueType<float>>(parameter);
    ValueType<float> v = p.get();
    // In the slider and drag styles, the same two fields act as the lower and upper limits.
    if (ImGui::SliderFloat(p.getName().c_str(), &v.value, sliderLimit(v.minOrStep),
                           sliderLimit(v.maxOrStepFast), "%.3f", 0))
        p.set(v);
}

void drawValueTypeFloatDrag(ofAbstractParameter& parameter) {
    auto& p = as<ValueType<float>>(parameter);
    ValueType<float> v = p.get();
    const float d = v.maxOrStepFast - v.minOrStep;
    // An empty or inverted range falls back to 0.01 per pixel.
    const float speed = d > 0.0f ? d * 0.005f : 0.01f;
    if (ImGui::DragFloat(p.getName().c_str(), &v.value, speed, v.minOrStep, v.maxOrStepFast, "%.3f", 0))
        p.set(v);
}

void drawValueTypeIntInput(ofAbstractParameter& parameter) {
    auto& p = as<ValueType<int>>(parameter);
    ValueType<int> v = p.get();
    if (ImGui::InputInt(p.getName().c_str(), &v.value, v.minOrStep, v.maxOrStepFast, 0)) p.set(v);
}

void drawValueTypeIntSlider(ofAbstractParameter& parameter) {
    auto& p = as<ValueType<int>>(parameter);
    ValueType<int> v = p.get();
    if (ImGui::SliderInt(p.getName().c_str(), &v.value, sliderLimit(v.minOrStep),
                         sliderLimit(v.maxOrStepFast), "%d"))
        p.set(v);
}

void drawValueTypeIntDrag(ofAbstractParameter& parameter) {
    auto& p = as<ValueType<int>>(parameter);
    ValueType<int> v = p.get();
    // The difference is taken in 64 bits so that extreme limits cannot overflow int.
    const int64_t d = static_cast<int64_t>(v.maxOrStepFast) - v.minOrStep;
    const float speed = d > 0 ? static_cast<float>(d) * 0.005f : 1.0f;
    if (ImGui::DragInt(p.getName().c_str(), &v.value, speed, v.minOrStep, v.maxOrStepFast, "%d")) p.set(v);
}

// [SECTION] Colours and text

void drawColor(ofAbstractParameter& parameter) {
    auto& p = as<ofColor>(parameter);
    ofColor c = p.get();
    // Each byte channel is scaled into the float range that ColorEdit4 edits and that the channel
    // lambda below multiplies back by 255.
    float f[4] = {c.r * 0.003921569f, c.g * 0.003921569f, c.b * 0.003921569f, c.a * 0.003921569f};
    if (ImGui::ColorEdit4(p.getName().c_str(), f, 0)) {
        // Typed-in values may leave 0..1 by any amount (or be NaN); clamped as floats, so the
        // conversion to an integer is always defined, and the channel is a byte.
        auto channel = [](float v) {
            const float scaled = v * 255.0f + 0.5f;
            // Example: 0.5 gives 128.0, which becomes 128. A value of 2 gives 510.5, capped at
            // 255. A value of -3 or NaN fails the > 0 test and gives 0.
            return static_cast<float>(static_cast<int>(scaled > 0.0f ? std::min(scaled, 255.0f) : 0.0f));
        };
        p.set(ofColor(channel(f[0]), channel(f[1]), channel(f[2]), channel(f[3])));
    }
}

void drawFloatColor(ofAbstractParameter& parameter) {
    auto& p = as<ofFloatColor>(parameter);
    ofFloatColor c = p.get();
    float f[4] = {c.r, c.g, c.b, c.a};
    // Unlike drawColor, the float channels are stored exactly as edited, with no clamping.
    if (ImGui::ColorEdit4(p.getName().c_str(), f, 0)) p.set(ofFloatColor(f[0], f[1], f[2], f[3]));
}

void drawString(ofAbstractParameter& parameter) {
    constexpr size_t bufferSize = 384;
    auto& p = as<std::string>(parameter);
    char buffer[bufferSize];
    const std::string& text = p.get();
    // At most 383 bytes are copied, leaving room for the terminator. A longer string shows
    // truncated, and an edit writes the truncated text back.
    const size_t n = std::min(text.size(), bufferSize - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    if (ImGui::InputText(p.getName().c_str(), buffer, bufferSize, 0, nullptr)) p.set(std::string(buffer));
}

// [SECTION] Players

void drawVideoPlayer(ofAbstractParameter& parameter) {
    auto& param = as<VideoPlayerRef>(parameter);
    VideoPlayerRef p = param.get();
    // An empty player draws nothing at all, not even its header.
    if (!p) return;
    // The header starts open the first time it appears; after that, the user's choice is kept.
    ImGui::SetNextItemOpen(true, ImGuiCond_Appearing);
    if (!ImGui::CollapsingHeader(param.getName().c_str(), 0) || !p->isLoaded()) return;
    const float d = p->getDuration();
    // The slider shows seconds, derived from the 0..1 position. Example: duration 10 at position
    // 0.25 shows 2.5, and the new seconds are divided back by the duration.
    float t = p->getPosition() * d;
    // A zero duration has no position to seek to.
    if (ImGui::SliderFloat("time", &t, 0.0f, sliderLimit(d), "%.3f", 0) && d > 0.0f) p->setPosition(t / d);
    if (ImGui::Button("play")) p->play();
    ImGui::SameLine(0.0f, -1.0f);
    if (ImGui::Button("stop")) p->stop();
    ImGui::SameLine(0.0f, -1.0f);
    if (ImGui::Button("pause/resume")) p->setPaused(!p->isPaused());
    // These three checkboxes only display state. Clicks change local copies that are discarded and
    // then read again next frame.
    bool loop = p->getLoopState() == OF_LOOP_NORMAL;
    bool playing = p->isPlaying();
    bool paused = p->isPaused();
    ImGui::Checkbox("is loop", &loop);
    ImGui::SameLine(0.0f, -1.0f);
    ImGui::Checkbox("is playing", &playing);
    ImGui::SameLine(0.0f, -1.0f);
    ImGui::Checkbox("is paused", &paused);
}

void drawSoundPlayer(ofAbstractParameter& parameter) {
    auto& param = as<SoundPlayerRef>(parameter);
    SoundPlayerRef p = param.get();
    if (!p) return;
    ImGui::SetNextItemOpen(true, ImGuiCond_Appearing);
    if (!ImGui::CollapsingHeader(param.getName().c_str(), 0) || !p->isLoaded()) return;
    float pos = p->getPosition();
    // The sound position is edited directly in its 0..1 form, with no conversion to seconds.
    if (ImGui::SliderFloat("position", &pos, 0.0f, 1.0f, "%.3f", 0)) p->setPosition(pos);
    if (ImGui::Button("play")) p->play();
    ImGui::SameLine(0.0f, -1.0f);
    if (ImGui::Button("stop")) p->stop();
    bool playing = p->isPlaying();
    ImGui::Checkbox("is playing", &playing);
}

// [SECTION] Textures

void drawTexture(ofAbstractParameter& parameter) {
    auto& p = as<MyTex>(parameter);
    // View state such as openness, fit and detail lives in the MyTex value, so every change must
    // go back through p.set.
    MyTex t = p.get();
    ImGui::SetNextItemOpen(t.isOpen, ImGuiCond_Appearing);
    const bool open = ImGui::CollapsingHeader(p.getName().c_str(), 0);
    if (!open) {
        // Closing is recorded only once, when the stored state still says open.
        if (t.isOpen) {
            t.isOpen = false;
            p.set(t);
        }
        return;
    }
    // A missing or unallocated texture leaves the header empty.
    if (!t.texture) return;
    const ofTexture& tex = t.texture->get();
    if (!tex.isAllocated()) return;
    bool changed = false;
    // The id scopes the "origin size" and "show detail" labels, so two texture views with
    // different ids do not share checkbox state.
    ImGui::PushID(t.id);
    bool originSize = !t.fitToWindow;
    if (ImGui::Checkbox("origin size", &originSize)) {
        t.fitToWindow = !originSize;
        changed = true;
    }
    ImGui::SameLine(0.0f, -1.0f);
    if (ImGui::Checkbox("show detail", &t.showDetail)) changed = true;
    const float w = tex.getWidth();
    const float h = tex.getHeight();
    if (t.showDetail) {
        ImGui::SameLine(0.0f, -1.0f);
        ImGui::TextDisabled("w: %.2f, h: %.2f, fmt: %s", w, h,
                            glInternalFormatName(tex.getTextureData().glInternalFormat));
    }
    ImGui::PopID();
    // The image either fits the available region with its aspect ratio kept, or is drawn at its
    // pixel size.
    ImVec2 size = t.fitToWindow ? ofxImGuiParameterDetail::fitImageSize(ImGui::GetContentRegionAvail(), w, h)
                                : ImVec2(w, h);
    // The GL texture name is passed to ImGui::Image as an ImTextureID through an integer cast.
    const auto textureName = static_cast<intptr_t>(tex.getTextureData().textureID);
    ImGui::Image(reinterpret_cast<ImTextureID>(textureName), size, ImVec2(0, 0), ImVec2(1, 1),
                 ImVec4(1, 1, 1, 1), ImVec4(0, 0, 0, 0));
    // State is written on the frame the header opens and whenever a checkbox changed. A settled,
    // open view sets nothing.
    if (!t.isOpen) {
        t.isOpen = true;
        p.set(t);
    } else if (changed) {
        p.set(t);
    }
}

// Maps a GL internal format to a display name for the detail line. Anything not listed gives
// "unknown glInternalFormat".
const char* glInternalFormatName(int32_t glInternalFormat) {
    switch (glInternalFormat) {
    case 0x1907:
        return "GL_RGB";
    case 0x1908:
        return "GL_RGBA";
    case 0x1909:
        return "GL_LUMINANCE";
    case 0x190A:
        return "GL_LUMINANCE_ALPHA";
    case 0x8040:
        return "GL_LUMINANCE8";
    case 0x8042:
        return "GL_LUMINANCE16";
    case 0x8045:
        return "GL_LUMINANCE8_ALPHA8";
    case 0x8051:
        return "GL_RGB8";
    case 0x8054:
        return "GL_RGB16";
    case 0x8058:
        return "GL_RGBA8";
    case 0x805B:
        return "GL_RGBA16";
    case 0x8229:
        return "GL_R8";
    case 0x822A:
        return "GL_R16";
    case 0x822E:
        return "GL_R32F";
    case 0x8814:
        return "GL_RGBA32F_ARB";
    case 0x8815:
        return "GL_RGB32F_ARB";
    case 0x8818:
        return "GL_LUMINANCE32F_ARB";
    default:
        return "unknown glInternalFormat";
    }
}

// [SECTION] Helpers

namespace ofxImGuiParameterDetail {

ImVec2 fitImageSize(ImVec2 avail, float width, float height) {
    // Compares aspect ratios. Example: a 400x300 region with a 1920x1080 image is width-limited
    // and gives 400x225. A 1000x1000 image in the same region gives 300x300.
    if (avail.x / avail.y < width / height) return ImVec2(avail.x, height * avail.x / width);
    return ImVec2(width * avail.y / height, avail.y);
}

std::shared_ptr<ofAbstractParameter> wrapTexture(ofAbstractParameter& parameter) {
    auto& texture = static_cast<ofParameter<ofTexture>&>(parameter);
    // Builds a new MyTex parameter for drawTexture, holding its own ofParameter<ofTexture> made
    // from the given one.
    auto wrapper = std::make_shared<ofParameter<MyTex>>();
    MyTex view{std::make_shared<ofParameter<ofTexture>>(texture), true, false, false,
               static_cast<int32_t>(static_cast<uint32_t>(ofGetElapsedTimeMillis()))};
    // The name carries an "[ofTexture]: " prefix before the texture parameter's own name.
    wrapper->setName("[ofTexture]: " + texture.getName());
    wrapper->set(view);
    return wrapper;
}

} // namespace ofxImGuiParameterDetail
