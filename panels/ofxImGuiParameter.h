// ofxImGuiParameter: Dear ImGui panels that show and edit trees of framework parameters.
//
// One panel is one ImGui window with a "File" and an "Option" menu, one widget per parameter chosen by
// the parameter's value type, keyboard shortcuts (Ctrl+S, Ctrl+L, Ctrl+H; with Alt+Shift on every
// panel at once), short result messages and an XML settings file of its own.
// The module keeps a registry of set-up panels and the one shared `ofxImGui::Gui`; `drawAll` draws
// every registered panel inside one GUI frame.
// Requires: the main thread; `initAll` before the first `setup`; a panel's `setup` before its `add`.
// Nothing that runs inside a panel's draw (menu commands, listeners fired by widgets or by a load) may
// call setup, clear, initAll, drawAll or exitAll: the registry mutex is held and is not recursive.
#pragma once

#include "ofEvent.h"
#include "ofEvents.h"
#include "ofParameter.h"
#include "ofRectangle.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ofxImGui {
class Gui;
}
namespace ofxImGuiParameterDetail {
struct ItemKind;
}

// A widget function draws one item per frame.
using ofxImGuiDrawFn = void (*)(ofAbstractParameter&);

// One item of a panel's tree: a leaf with its widget, or a group (no widget) with its children.
struct ParameterPanelNode {
    std::shared_ptr<ofAbstractParameter> parameter;          // shares the added parameter's value record
    const ofxImGuiParameterDetail::ItemKind* kind = nullptr; // found once, when the item is added
    ofxImGuiDrawFn drawFn = nullptr; // one of the kind's widgets; nullptr marks a group
    uint64_t isOpen = 0;             // a group header's open state, 0 or 1
    std::vector<std::unique_ptr<ParameterPanelNode>> children;

    ParameterPanelNode() = default;
    ~ParameterPanelNode();
    ParameterPanelNode(const ParameterPanelNode&) = delete;
    ParameterPanelNode& operator=(const ParameterPanelNode&) = delete;

    void draw();
};

class ofxImGuiParameter {
public:
    // A choice among named entries; `index` is not checked against `names`.
    struct EnumType {
        int32_t index;
        std::vector<std::string> names;
    };

    // A number carrying its own widget: style 0 input field (step, fast step), 1 slider (min, max),
    // 2 drag control (lower and upper limit; speed 0.5 % of their distance). Never clamped by the type.
    template <class T> struct ValueType {
        T value;
        T minOrStep;
        T maxOrStepFast;
        int32_t style;
    };

    ofxImGuiParameter() = default;
    ~ofxImGuiParameter();
    ofxImGuiParameter(const ofxImGuiParameter&) = delete;
    ofxImGuiParameter& operator=(const ofxImGuiParameter&) = delete;

    // style 0: input fields, 2: drag controls, anything else: sliders (fixed by the first set-up).
    bool setup(const std::string& name, const ofRectangle& rect, int style);
    bool setup(const std::string& name, int style);
    // A parameter or a whole group; nullptr when the type has no widget.
    ParameterPanelNode* add(ofAbstractParameter& parameter);
    ParameterPanelNode* buildNode(ofAbstractParameter& parameter,
                                  std::vector<std::unique_ptr<ParameterPanelNode>>& destination);
    void clear();
    bool isSetup();

    // An empty path means `settingsFile`; both resolve against the data folder.
    bool load(const std::string& path = "");
    bool save(const std::string& path = "");

    void draw();
    void keyPressed(ofKeyEventArgs& args);
    void handleShortcut(ofKeyEventArgs& args);
    void loadWithMessage();
    void saveWithMessage();
    void showMessage(const std::string& title, const std::string& text);
    void drawMessage();

    static void initAll();
    static void drawAll();
    static void exitAll();

    const std::string& getName() const { return name; }
    const ofRectangle& getRect() const { return rect; }
    bool isVisible() const { return visible; }
    const std::vector<std::unique_ptr<ParameterPanelNode>>& getItems() const { return items; }

    ofEvent<void> beforeItemsEvent; // inside the window, after the menu bar; sender: the panel
    ofEvent<void> afterItemsEvent;  // after the items; sender: the panel
    std::string settingsFile;       // relative to the data folder; set-up defaults it to name + ".xml"

    static ofRectangle defaultRect;     // = (10, 10, 320, 640)
    static ofEvent<void> guiBeginEvent; // right after the GUI frame begins; sender: the Gui

private:
    friend struct ofxImGuiParameterTestAccess;

    void unregister();

    std::mutex mutex;
    int widgetStyle = 1; // int and float items: 0 input fields, 1 sliders, 2 drags; fixed by the first setup
    std::string name;
    std::string messageText;
    std::string messageTitle;
    ofRectangle rect{0, 0, 0, 0};
    std::vector<std::unique_ptr<ParameterPanelNode>> items;
    uint64_t messageFrames = 0; // frames the message still shows; 0: none
    bool visible = true;
    bool registered = false;
    bool lockShortcut = false;
    bool focused = false;
    bool enableMessage = true;
    bool messageAutoGone = true;

    static std::vector<ofxImGuiParameter*> panels;
    static std::mutex panelsMutex;
    static ofxImGui::Gui* gui;
};
