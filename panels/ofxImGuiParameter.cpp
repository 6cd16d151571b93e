// Panel set-up, the registry and shared GUI object, the panel window, its menu, shortcuts and messages.
#include "ofxImGuiParameter.h"
#include "ofxImGuiParameterDetail.h"

#include "ofAppRunner.h"
#include "ofxImGui.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>

// Built in this order before the program's entry runs.
ofRectangle ofxImGuiParameter::defaultRect{10, 10, 320, 640};
std::vector<ofxImGuiParameter*> ofxImGuiParameter::panels;
ofEvent<void> ofxImGuiParameter::guiBeginEvent;
// Taken before a panel's own mutex, in setup and in clear alike, so the two locks are always
// acquired in the same order.
std::mutex ofxImGuiParameter::panelsMutex;
// Created by initAll and deleted by exitAll; drawAll draws nothing while it is null.
ofxImGui::Gui* ofxImGuiParameter::gui = nullptr;

namespace {

// Deletes children before their parent and the last node first, so nothing outlives what it hangs on.
void deleteNodes(std::vector<std::unique_ptr<ParameterPanelNode>>& nodes) {
    // Empties each node's children before popping it, so the node's destructor finds an empty
    // vector and the recursion depth is the tree depth, not the node count.
    while (!nodes.empty()) {
        deleteNodes(nodes.back()->children);
        nodes.pop_back();
    }
}

} // namespace

ParameterPanelNode::~ParameterPanelNode() {
    deleteNodes(children);
}

// [SECTION] Panel life cycle

ofxImGuiParameter::~ofxImGuiParameter() {
    // Takes the panel out of the registry, so drawAll never reaches a destroyed panel.
    clear();
}

bool ofxImGuiParameter::setup(const std::string& panelName, const ofRectangle& panelRect, int style) {
    std::lock_guard<std::mutex> registryLock(panelsMutex);
    std::lock_guard<std::mutex> panelLock(mutex);
    name = panelName;
    // Only filled when empty: a second setup under another name keeps the first file name.
    if (settingsFile.empty()) settingsFile = name + ".xml";
    rect = panelRect;
    // The GUI object may not exist yet; the flag is ImGui's default then.
    if (ImGui::GetCurrentContext()) ImGui::GetIO().MouseDrawCursor = false;
    // A repeated setup renews name and rect but adds no second listener and keeps the first widget
    // style.
    if (!registered) {
        panels.push_back(this);
        ofAddListener(ofEvents().keyPressed, this, &ofxImGuiParameter::keyPressed, OF_EVENT_ORDER_AFTER_APP);
        using namespace ofxImGuiParameterDetail;
        // For example, style 0 gives input fields, 2 gives drags, and 1 or 5 gives sliders.
        widgetStyle = style == 0 ? InputStyle : style == 2 ? DragStyle : SliderStyle;
        registered = true;
    }
    return true;
}

bool ofxImGuiParameter::setup(const std::string& panelName, int style) {
    return setup(panelName, defaultRect, style);
}

ParameterPanelNode* ofxImGuiParameter::add(ofAbstractParameter& parameter) {
    return buildNode(parameter, items);
}

ParameterPanelNode*
ofxImGuiParameter::buildNode(ofAbstractParameter& parameter,
                             std::vector<std::unique_ptr<ParameterPanelNode>>& destination) {
    // Matched by the run-time type name; a type with no kind adds nothing and returns nullptr.
    const ofxImGuiParameterDetail::ItemKind* kind = ofxImGuiParameterDetail::findItemKind(parameter.type());
    if (!kind) return nullptr;
    auto node = std::make_unique<ParameterPanelNode>();
    node->kind = kind;
    if (kind->isGroup()) {
        auto& group = static_cast<ofParameterGroup&>(parameter);
        // A child with no kind is skipped and its nullptr ignored, so a group may end up with
        // fewer children than the parameter group, or none.
        for (size_t i = 0; i < group.size(); ++i)
            buildNode(group.get(i), node->children);
    } else {
        const int style = kind->valueStyle ? kind->valueStyle(parameter) : widgetStyle;
        // A value type with a style outside 0..2, e.g. 3, is not added at all.
        if (style < 0 || style > 2) return nullptr;
        node->drawFn = kind->widgets[style];
    }
    node->parameter = kind->share(parameter);
    // Every new group header starts closed until a load or a click opens it.
    node->isOpen = 0;
    destination.push_back(std::move(node));
    // The node stays at the same address while it is owned here, because the vector moves only the
    // unique_ptrs when it grows.
    return destination.back().get();
}

void ofxImGuiParameter::unregister() {
    if (!registered) return;
    ofRemoveListener(ofEvents().keyPressed, this, &ofxImGuiParameter::keyPressed, OF_EVENT_ORDER_AFTER_APP);
    // Removal swaps in the last panel, so the drawing order of the remaining panels can change.
    auto it = std::find(panels.begin(), panels.end(), this);
    if (it != panels.end()) {
        *it = panels.back();
        panels.pop_back();
    }
    // Items are dropped, so a panel set up again starts empty and needs its parameters added anew.
    deleteNodes(items);
    registered = false;
}

void ofxImGuiParameter::clear() {
    std::lock_guard<std::mutex> registryLock(panelsMutex);
    std::lock_guard<std::mutex> panelLock(mutex);
    unregister();
}

bool ofxImGuiParameter::isSetup() {
    std::lock_guard<std::mutex> panelLock(mutex);
    return registered;
}

// [SECTION] Registry and GUI object

void ofxImGuiParameter::initAll() {
    std::lock_guard<std::mutex> registryLock(panelsMutex);
    if (!gui) gui = new ofxImGui::Gui();
    // setup runs on every initAll, even when the Gui already exists.
    gui->setup();
}

void ofxImGuiParameter::drawAll() {
    std::lock_guard<std::mutex> registryLock(panelsMutex);
    if (!gui) return;
    gui->begin();
    // Fired inside the GUI frame before any panel, so listeners can draw their own windows.
    guiBeginEvent.notify(gui);
    for (size_t i = 0; i < panels.size(); ++i)
        panels[i]->draw();
    gui->end();
}

void ofxImGuiParameter::exitAll() {
    std::lock_guard<std::mutex> registryLock(panelsMutex);
    while (!panels.empty()) {
        ofxImGuiParameter* panel = panels.back();
        // unregister also moves the last panel into the slot it removes; here that slot is the
        // last one, so the loop pops panels from the back.
        panel->unregister();
        // A panel that lost its registered flag some other way must still leave the registry.
        if (!panels.empty() && panels.back() == panel) panels.pop_back();
    }
    // Only the shared Gui is freed; the panel objects stay with their owners, unregistered.
    delete gui;
    gui = nullptr;
}

// [SECTION] Drawing

void ParameterPanelNode::draw() {
    // Each nesting level adds 8 pixels, e.g. a leaf two groups deep sits 24 pixels in.
    ImGui::Indent(8.0f);
    if (drawFn) {
        drawFn(*parameter);
    } else {
        // Applied only when the header appears, so a loaded open state takes effect on its first
        // frame and the user's clicks win afterwards.
        ImGui::SetNextItemOpen(isOpen != 0, ImGuiCond_Appearing);
        if (ImGui::CollapsingHeader(parameter->getName().c_str(), 0)) {
            for (size_t i = 0; i < children.size(); ++i) {
                // IDs by position keep children with equal names apart.
                ImGui::PushID(static_cast<int>(i));
                children[i]->draw();
                ImGui::PopID();
            }
            // Recorded every frame so save writes the header state as shown.
            isOpen = 1;
        } else {
            isOpen = 0;
        }
    }
    ImGui::Unindent(8.0f);
}

void ofxImGuiParameter::draw() {
    // The message is drawn even while the panel itself is hidden.
    if (messageFrames != 0) drawMessage();
    if (!visible) return;
    // Position and size are only imposed when the window first appears; after that the window
    // reports them back into rect.
    ImGui::SetNextWindowPos(ImVec2(rect.x, rect.y), ImGuiCond_Appearing, ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(rect.width, rect.height), ImGuiCond_Appearing);
    if (ImGui::Begin(name.c_str(), nullptr,
                     ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_HorizontalScrollbar)) {
        const ImVec2 pos = ImGui::GetWindowPos();
        const ImVec2 size = ImGui::GetWindowSize();
        // Keeps rect on the user's moves and resizes, so save writes where the window is.
        rect.set(pos.x, pos.y, size.x, size.y);
        // Read by keyPressed to decide whether unmodified shortcuts reach this panel.
        focused = ImGui::IsWindowFocused(0);
        if (ImGui::BeginMenuBar()) {
            if (ImGui::BeginMenu("File")) {
                if (ImGui::MenuItem("Save", "Ctrl+S", false, true)) saveWithMessage();
                if (ImGui::MenuItem("Load", "Ctrl+L", false, true)) loadWithMessage();
                ImGui::EndMenu();
            }
            if (ImGui::BeginMenu("Option")) {
                bool hidden = !visible;
                if (ImGui::MenuItem("Hidden", "Crtl+H", &hidden)) visible = !hidden;
                ImGui::MenuItem("Lock Shortcut", nullptr, &lockShortcut);
                ImGui::MenuItem("Enable Message", nullptr, &enableMessage);
                if (enableMessage) ImGui::MenuItem("Message Auto Gone", nullptr, &messageAutoGone);
                ImGui::EndMenu();
            }
            ImGui::EndMenuBar();
        }
        // Both item events fire only while the window is open and not collapsed.
        beforeItemsEvent.notify(this);
        for (size_t i = 0; i < items.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            items[i]->draw();
            ImGui::PopID();
        }
        afterItemsEvent.notify(this);
    }
    // End pairs with Begin whether or not Begin returned true.
    ImGui::End();
}

// [SECTION] Shortcuts

void ofxImGuiParameter::keyPressed(ofKeyEventArgs& args) {
    // Keys typed into a text field are text, not commands.
    if (ofxImGui::wantsKeyboard()) return;
    // A hidden panel never gets its own keys, so after Ctrl+H only Ctrl+Alt+Shift+H shows it
    // again.
    const bool ownKeys = !lockShortcut && visible && focused;
    const bool everyPanel = ofGetKeyPressed(OF_KEY_ALT) && ofGetKeyPressed(OF_KEY_SHIFT);
    if (ownKeys || everyPanel) handleShortcut(args);
}

void ofxImGuiParameter::handleShortcut(ofKeyEventArgs& args) {
    // Ctrl is required; letters count in either case, e.g. Ctrl+s saves.
    if (!ofGetKeyPressed(OF_KEY_CONTROL)) return;
    switch (args.key) {
    case 'H':
    case 'h':
        visible = !visible;
        break;
    case 'L':
    case 'l':
        loadWithMessage();
        break;
    case 'S':
    case 's':
        saveWithMessage();
        break;
    default:
        break;
    }
}

// [SECTION] Messages

void ofxImGuiParameter::loadWithMessage() {
    // An empty path loads settingsFile.
    if (load("")) {
        showMessage("Info", "Load Success");
    } else {
        showMessage("Error", "Load Failed");
    }
}

void ofxImGuiParameter::saveWithMessage() {
    if (save("")) {
        showMessage("Info", "Save Success");
    } else {
        showMessage("Error", "Save Failed");
    }
}

void ofxImGuiParameter::showMessage(const std::string& title, const std::string& text) {
    // With messages off, the result is dropped and any shown message keeps its remaining frames.
    if (!enableMessage) return;
    messageTitle = name + "::" + title;
    messageText = text;
    // At 60 frames per second this is 30 frames, half a second.
    messageFrames = ofxImGuiParameterDetail::messageFrameCount(ofGetFrameRate());
}

void ofxImGuiParameter::drawMessage() {
    const ImVec2 titleSize = ImGui::CalcTextSize(messageTitle.c_str(), nullptr, false, -1.0f);
    const ImVec2 textSize = ImGui::CalcTextSize(messageText.c_str(), nullptr, false, -1.0f);
    ImVec2 buttonSize(0, 0);
    if (messageAutoGone) {
        // One frame fewer per draw; at 0, draw stops calling drawMessage.
        --messageFrames;
    } else {
        // Without auto-gone the count never falls, and only Confirm ends the message.
        buttonSize = ImGui::CalcTextSize("Confirm", nullptr, false, -1.0f);
    }
    const int width =
        std::max({160, static_cast<int>(textSize.x + 5 + 5), static_cast<int>(titleSize.x + 5 + 5)});
    // For example, text 13 high with a 19-high button gives 13 + 58 + 19 = 90.
    const int height = std::max(30, static_cast<int>(textSize.y + 3 + 5 + 50 + buttonSize.y));
    const int textOffset = (width - static_cast<int>(textSize.x)) / 2;
    const int buttonOffset = (width - static_cast<int>(buttonSize.x)) / 2;
    // Centred in the application window every frame, since the position is forced with
    // ImGuiCond_Always.
    const int x = (ofGetWidth() - width) / 2;
    const int y = (ofGetHeight() - height) / 2;
    ImGui::SetNextWindowPos(ImVec2(static_cast<float>(x), static_cast<float>(y)), ImGuiCond_Always,
                            ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(static_cast<float>(width), static_cast<float>(height)), ImGuiCond_Always);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                   ImGuiWindowFlags_NoCollapse;
    if (ImGui::Begin(messageTitle.c_str(), nullptr, flags)) {
        ImGui::Dummy(ImVec2(3, 3));
        ImGui::NewLine();
        ImGui::SameLine(static_cast<float>(textOffset));
        ImGui::TextUnformatted(messageText.c_str());
        if (!messageAutoGone) {
            ImGui::Dummy(ImVec2(5, 5));
            ImGui::NewLine();
            ImGui::SameLine(static_cast<float>(buttonOffset));
            if (ImGui::Button("Confirm")) messageFrames = 0;
        }
    }
    ImGui::End();
}

// [SECTION] Helpers of the window and the settings file

namespace ofxImGuiParameterDetail {

uint64_t messageFrameCount(float frameRate) {
    // For example, 60 gives 30 and 1.5 gives 0.75, which becomes 0.
    const float frames = frameRate * 5.0f / 10.0f;
    // NaN, negative and absurd rates give no message rather than an undefined conversion.
    if (!(frames >= 1.0f) || frames >= 1.0e9f) return 0;
    return static_cast<uint64_t>(frames);
}

int32_t saturateToInt(double value) {
    // Beyond the range clamps, e.g. 3e9 gives 2147483647; in range truncates toward zero, so -2.7
    // gives -2.
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

} // namespace ofxImGuiParameterDetail
