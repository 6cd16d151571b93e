#include "ofxQuilApp.h"

#include "ShaderSourceStore.h"
#include "ofGLUtils.h"
#include "ofGraphics.h"
#include "ofxImGui.h"

#include <algorithm>
#include <cmath>

namespace {

// A choice list from one of the detector's name lists, with the detector's current value selected.
ofxImGuiParameter::EnumType choice(void (*names)(std::vector<std::string>*), int index) {
    ofxImGuiParameter::EnumType e{index, {}};
    names(&e.names);
    return e;
}

} // namespace

// The listener tokens are the last members, so they go first: no listener outlives what it uses.
ofxQuilApp::~ofxQuilApp() = default;

void ofxQuilApp::setup() {
    ofDisableArbTex();

    loadShaderWithSourcePath(luminance_shader, QUIL_APP_SOURCE_PATH, "shaders/red2gray.vert",
                             "shaders/luminance.frag", "");

    // Set up with the input size by the marker step's first frame.
    ar_toolkit = std::make_shared<ofxARToolKit5>();

    ofxImGuiParameter::initAll();
    setup_settings_panel();
    setup_ar_panel();
    setup_spout_and_tester();

    settings_panel.settingsFile = "settings.xml";
    settings_panel.load();

    // Started only now, from the "IP" and "Port" just loaded.
    tuio.setup();
}

void ofxQuilApp::setup_settings_panel() {
    settings_panel.setup("Settings", 2);

    // Each default is stored before its listener exists, so defaults alone never reach the window.
    vertical_sync.set("vertical sync", true);
    listen(vertical_sync, &ofxQuilApp::on_vertical_sync);
    settings_panel.add(vertical_sync);

    fps_limitation.set("fps limitation", 60, 1, 1000);
    listen(fps_limitation, &ofxQuilApp::on_fps_limitation);
    settings_panel.add(fps_limitation);

    app_size.set("app size", ofVec2f(float(ofGetWidth()), float(ofGetHeight())));
    listen(app_size, &ofxQuilApp::on_app_size);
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
}

void ofxQuilApp::setup_ar_panel() {
    ar_toolkit_group.setName("ofxARToolKit5");
    ar_toolkit_group.add(ar_toolkit->get_patt_ratio_param());
    patt_detection_mode.set("patt detection mode", choice(get_patt_detection_mode_names,
                                                          ar_toolkit->get_patt_detection_param().get()));
    ar_toolkit_group.add(patt_detection_mode);
    matrix_code_type.set("matrix code type",
                         choice(get_matrix_code_type_names, ar_toolkit->get_matrix_code_type_param().get()));
    ar_toolkit_group.add(matrix_code_type);
    ar_toolkit_group.add(ar_toolkit->get_threshold_param());
    threshold_mode.set("threshold mode",
                       choice(get_threshold_mode_names, ar_toolkit->get_threshold_mode_param().get()));
    ar_toolkit_group.add(threshold_mode);
    ar_toolkit_group.add(ar_toolkit->get_debug_mode_param());
    listen(threshold_mode, &ofxQuilApp::on_threshold_mode);
    listen(patt_detection_mode, &ofxQuilApp::on_patt_detection_mode);
    listen(matrix_code_type, &ofxQuilApp::on_matrix_code_type);

    AdaptiveThresholdFilter& at = adaptive_threshold_filter;
    at.group.setName("adaptive threshold Filter");
    at.group.add(at.enable.set("enable", false));
    at.group.add(at.max.set("max", 255.0f, 1.0f, 255.0f));
    at.group.add(at.adaptive_method.set("adaptive_method",
                                        {1, {"ADAPTIVE_THRESH_MEAN_C", "ADAPTIVE_THRESH_GAUSSIAN_C"}}));
    listen(at.adaptive_method, &ofxQuilApp::on_adaptive_method);
    at.group.add(at.threshold_type.set("threshold_type", {0, {"THRESH_BINARY", "THRESH_BINARY_INV"}}));
    listen(at.threshold_type, &ofxQuilApp::on_threshold_type);
    at.group.add(at.block_size.set("block_size", 7, 3, 512));
    listen(at.block_size, &ofxQuilApp::make_odd);
    at.group.add(at.constant.set("constant", 0.0f, -128.0f, 128.0f));

    median_blur_filter.group.setName("median blur filter");
    median_blur_filter.group.add(median_blur_filter.enable.set("enable", false));
    median_blur_filter.group.add(median_blur_filter.kernel_size.set("kernel size", 5, 3, 512));
    listen(median_blur_filter.kernel_size, &ofxQuilApp::make_odd);

    ar_stealth.group.setName("ar_stealth");
    ar_stealth.group.add(ar_stealth.enable.set("enable", false));
    ar_stealth.group.add(ar_stealth.scale.set("scale", 5.0f, 1.0f, 255.0f));

    ar_panel.setup("AR", 2);
    ar_panel.add(ar_toolkit_group);
    ar_panel.add(adaptive_threshold_filter.group);
    ar_panel.add(median_blur_filter.group);
    ar_panel.add(ar_stealth.group);
    // Every listener is in place: the loaded modes reach the detector, even sizes become odd.
    ar_panel.load();
}

// The switches and their listeners exist before "settings.xml" is read, so saved outputs publish from
// the first frame with an input.
void ofxQuilApp::setup_spout_and_tester() {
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
}

// Values changed since the last Save are dropped: nothing is written at exit. TUIO clients are told
// that every record is gone.
void ofxQuilApp::exit() {
    tuio.end();
    ar_panel.clear();
    if (ar_debug_panel.isSetup()) ar_debug_panel.clear();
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

// A typed or hand-edited size may be anything: one that gives no window (not finite, or a side below
// one pixel, as a text that does not parse reads as 0) is refused and the window's own size put back;
// the rest is kept within 1 to 16,384 pixels. int() then truncates toward zero: (800.7, 600.2) asks
// for 800 x 600.
void ofxQuilApp::on_app_size(ofVec2f& value) {
    const bool finite = std::isfinite(value.x) && std::isfinite(value.y);
    if (!finite || value.x < 1.0f || value.y < 1.0f) {
        ofLogWarning("ofxQuilApp") << "app size (" << value.x << ", " << value.y << ") is not "
                                   << (finite ? "a size of at least 1 x 1" : "a finite size") << ", refused";
        value = ofVec2f(float(ofGetWidth()), float(ofGetHeight()));
        return;
    }
    value = ofVec2f(std::min(value.x, 16384.0f), std::min(value.y, 16384.0f));
    ofSetWindowShape(int(value.x), int(value.y));
}

void ofxQuilApp::on_patt_detection_mode(ofxImGuiParameter::EnumType& value) {
    if (ar_toolkit) ar_toolkit->get_patt_detection_param().set(value.index);
}

void ofxQuilApp::on_matrix_code_type(ofxImGuiParameter::EnumType& value) {
    if (ar_toolkit) ar_toolkit->get_matrix_code_type_param().set(value.index);
}

void ofxQuilApp::on_threshold_mode(ofxImGuiParameter::EnumType& value) {
    if (ar_toolkit) ar_toolkit->get_threshold_mode_param().set(value.index);
}

void ofxQuilApp::on_adaptive_method(ofxImGuiParameter::EnumType& value) {
    cv_adaptive_method = value.index != 0 ? 1 : 0;
}

void ofxQuilApp::on_threshold_type(ofxImGuiParameter::EnumType& value) {
    cv_threshold_type = value.index != 0 ? 1 : 0;
}

// value is the parameter's own storage: raising it here stores without notifying again, and without
// a range test (512 becomes 513).
void ofxQuilApp::make_odd(int& value) {
    if (value % 2 == 0) ++value;
}
