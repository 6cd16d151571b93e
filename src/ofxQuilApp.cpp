#include "ofxQuilApp.h"

#include "ShaderSourceStore.h"
#include "ofGLUtils.h"
#include "ofGraphics.h"
#include "ofxImGui.h"

#include <algorithm>
#include <cmath>

ofxQuilApp::~ofxQuilApp() {
    ofRemoveListener(vertical_sync.parameterChangedE(), this, &ofxQuilApp::on_vertical_sync,
                     OF_EVENT_ORDER_AFTER_APP);
    ofRemoveListener(fps_limitation.parameterChangedE(), this, &ofxQuilApp::on_fps_limitation,
                     OF_EVENT_ORDER_AFTER_APP);
    ofRemoveListener(app_size.parameterChangedE(), this, &ofxQuilApp::on_app_size, OF_EVENT_ORDER_AFTER_APP);
}

void ofxQuilApp::setup() {
    ofDisableArbTex();

    loadShaderWithSourcePath(luminance_shader, __FILE__, "shaders/red2gray.vert", "shaders/luminance.frag",
                             "");

    ofxImGuiParameter::initAll();
    settings_panel.setup("Settings", 2);

    // Each default is stored before its listener exists, so defaults alone never reach the window.
    vertical_sync.set("vertical sync", true);
    ofAddListener(vertical_sync.parameterChangedE(), this, &ofxQuilApp::on_vertical_sync,
                  OF_EVENT_ORDER_AFTER_APP);
    settings_panel.add(vertical_sync);

    fps_limitation.set("fps limitation", 60, 1, 1000);
    ofAddListener(fps_limitation.parameterChangedE(), this, &ofxQuilApp::on_fps_limitation,
                  OF_EVENT_ORDER_AFTER_APP);
    settings_panel.add(fps_limitation);

    app_size.set("app size", ofVec2f(float(ofGetWidth()), float(ofGetHeight())));
    ofAddListener(app_size.parameterChangedE(), this, &ofxQuilApp::on_app_size, OF_EVENT_ORDER_AFTER_APP);
    settings_panel.add(app_size);

    // Only the panel keeps the group; its switches are members and are read by the frame and the draw.
    ofParameterGroup enable_group;
    enable_group.setName("Enable");
    enable_group.add(enable_tuio_2d_blob.set("Enable TUIO 2D Blob", true));
    enable_group.add(enable_tuio_2d_object.set("Enable TUIO 2D Object", false));
    enable_group.add(enable_draw_debug_info.set("Enable Draw Debug Info", true));
    enable_group.add(enable_draw_hotarea_2d_blob.set("Enable Draw HotArea 2D Blob", false));
    enable_group.add(enable_draw_hotarea_2d_object.set("Enable Draw HotArea 2D Object", false));
    settings_panel.add(enable_group);

    settings_panel.add(tuio.getParameterGroup());
    settings_panel.add(contour_finder.getParameterGroup());
    settings_panel.add(blob_tracker.getParameterGroup());
    ofParameterGroup& objects = object_tracker.getParameterGroup();
    objects.setName(objects.getName() + ":2Dobj");
    settings_panel.add(objects);
    settings_panel.add(filters.group);

    // The switches and their listeners exist before "settings.xml" is read, so saved outputs publish
    // from the first frame with an input.
    for (int id = 0; id < kQuilOutputCount; ++id) {
        auto component = std::make_shared<SpoutComponent>(kQuilOutputs[id].name);
        spout_components[id] = component;
        sender_group.add(component->enable);
    }

    spout_group.setName("Spout");
    receiver_group.setName("Receiver");
    receiver_group.add(receiver_name.set("name", ""));
    sender_group.setName("Sender");
    spout_group.add(receiver_group);
    spout_group.add(sender_group);
    tester_group.setName("Tester");
    tester_group.add(video_path.set("video path", ""));
    settings_panel.add(spout_group);
    settings_panel.add(tester_group);

    settings_panel.settingsFile = "settings.xml";
    settings_panel.load();

    // Started only now, from the "IP" and "Port" just loaded.
    tuio.setup();
}

// Values changed since the last Save are dropped: nothing is written at exit.
void ofxQuilApp::exit() {
    ofxImGuiParameter::exitAll();
}

void ofxQuilApp::windowResized(int width, int height) {
    app_size.set(ofVec2f(float(width), float(height)));
}

// A blank typed into "video path" or "name" is text, not a request to switch the live input.
void ofxQuilApp::keyPressed(int key) {
    if (key == ' ' && spout_receiver && !ofxImGui::wantsKeyboard())
        spout_receiver->spout_receiver.SelectSenderPanel(nullptr);
}

void ofxQuilApp::on_vertical_sync(bool& value) {
    ofSetVerticalSync(value);
}

void ofxQuilApp::on_fps_limitation(int& value) {
    ofSetFrameRate(value);
}

// A typed or hand-edited size may be anything: one that is not finite is refused and the window's own
// size put back; the rest is kept within 1 to 16,384 pixels. int() then truncates toward zero:
// (800.7, 600.2) asks for 800 x 600.
void ofxQuilApp::on_app_size(ofVec2f& value) {
    if (!std::isfinite(value.x) || !std::isfinite(value.y)) {
        ofLogWarning("ofxQuilApp") << "app size (" << value.x << ", " << value.y
                                   << ") is not a finite size, refused";
        value = ofVec2f(float(ofGetWidth()), float(ofGetHeight()));
        return;
    }
    value = ofVec2f(std::clamp(value.x, 1.0f, 16384.0f), std::clamp(value.y, 1.0f, 16384.0f));
    ofSetWindowShape(int(value.x), int(value.y));
}
