// ofxARToolKit5: square matrix-code marker detection (the artoolkit library's C API) behind
// ofxART::Toolable and ofxART::Debuggable, its settings mirrored as parameters for the "AR" panel.
//
// Detection is 2D only: no camera pose, no pattern files, so every marker found is a matrix-code
// marker. Records hold an id, the centre and four corners, corner 0 on the printed top-left corner and
// the rest clockwise on screen.
// Requires: the main thread; a current GL context for dbg_get_texture_ar_mono() only. Every public
// operation and parameter listener takes the wrapper's (non-recursive) mutex.
#pragma once

#include "AR/ar.h"
#include "ofParameter.h"
#include "ofPixels.h"
#include "ofTexture.h"
#include "ofVec3f.h"
#include "ofxART.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// ARToolKit5 pixel format of each ofPixelFormat 0..17, -1 where there is none.
extern const int32_t AR_PIXEL_FORMAT_MAP[18];
// ARToolKit5 matrix-code type of each matrix-code index 0..9 (the "matrix code type" choice).
extern const int32_t AR_MATRIX_CODE_TYPES[10];

// Append the list's names in value order; a null pointer does nothing.
void get_matrix_code_type_names(std::vector<std::string>* names);    // "MATRIX_CODE_3x3", ...
void get_patt_detection_mode_names(std::vector<std::string>* names); // "TEMPLATE_MATCHING_COLOR", ...
void get_threshold_mode_names(std::vector<std::string>* names);      // "MANUAL", "AUTO_MEDIAN", ...

class ofxARToolKit5 : public ofxART::Toolable, public ofxART::Debuggable {
public:
    struct Marker {
        int32_t id;                     // matrix-code id; a template marker's pattern id | 0x80000000
        ofVec3f center;                 // frame pixels, z 0
        std::array<ofVec3f, 4> corners; // frame pixels, z 0; corner 0 the printed top-left
    };

    ofxARToolKit5();
    virtual ~ofxARToolKit5();
    ofxARToolKit5(const ofxARToolKit5&) = delete;
    ofxARToolKit5& operator=(const ofxARToolKit5&) = delete;

    // [SECTION] ofxART::Toolable
    int detect(const ofPixels& frame) override;
    size_t get_marker_num() override;
    int get_marker_id(size_t index) override;
    ofVec3f get_marker_center(size_t index) override;
    size_t get_marker_corners(size_t index, ofVec3f* out, size_t max) override;

    // [SECTION] ofxART::Debuggable
    void set_debug(bool on) override; // only while set up
    bool is_debug() override;

    // [SECTION] set-up and teardown
    // For frames of that size; false on failure (nothing stays allocated). Call only while not set up.
    bool setup(int width, int height);
    void exit();
    bool is_setup();
    int get_width(); // set-up size, 0 while not set up
    int get_height();

    // The binarised image of the last detection in debug mode (uploaded when newer); empty until then.
    ofTexture& dbg_get_texture_ar_mono();

    // [SECTION] parameters (the "AR" panel shows them; writes reach the listeners below)
    ofParameter<float>& get_patt_ratio_param();
    ofParameter<int>& get_threshold_param();
    ofParameter<int>& get_threshold_mode_param();
    ofParameter<int>& get_patt_detection_param();
    ofParameter<int>& get_matrix_code_type_param();
    ofParameter<bool>& get_debug_mode_param();

protected:
    // Records from the detector's marker list (detection's last step); a seam for tests too.
    void collect_markers(const ARMarkerInfo* info, int count);

    bool init_ar();
    void release_ar();
    void read_back_threshold();
    // Into the handle as it is, at set-up and from the listeners alike; a refusal is logged.
    void push_patt_ratio(float value);
    void push_threshold(int value);
    bool accept_frame(const ofPixels& frame); // refusals of frames the detector cannot read

    void on_patt_ratio(float& value);
    void on_threshold(int& value);
    void on_threshold_mode(int& value);
    void on_patt_detection(int& value);
    void on_matrix_code_type(int& value);
    void on_debug_mode(bool& value);

    ARHandle* handle = nullptr;
    ARParamLT* paramLT = nullptr;
    ARPattHandle* pattHandle = nullptr;
    ARParam cparam{};
    int32_t lastPixelFormat = -1;
    ofPixels debugPixels;
    ofTexture debugTexture;

    ofParameterGroup parameters;     // "ofxARToolKit5"
    ofParameter<float> pattRatio;    // = 0.5  // 0..1, share of the marker's width the cell grid spans
    ofParameter<int> threshold;      // = 100  // 0..255, dark at or below; read back in modes 1, 2, 4
    ofParameter<int> thresholdMode;  // = 0    // 0..4, see get_threshold_mode_names
    ofParameter<int> pattDetection;  // = 2    // 0..4, see get_patt_detection_mode_names
    ofParameter<int> matrixCodeType; // = 0    // index into AR_MATRIX_CODE_TYPES; no name, no range
    ofParameter<bool> debugMode;     // = false // keep the binarised image

    std::mutex mutex;
    bool autoThresholdReadBack = false; // the mode in force computes one threshold (1, 2 or 4)
    bool debugDirty = false;            // debugPixels newer than debugTexture
    uint8_t markerTypeMask = 3;         // bit 0 matrix-code markers, bit 1 template markers
    std::vector<Marker> markers;        // of the last successful detection, in the detector's order

    std::string lastRefusal; // the last frame refusal logged, so a stream of bad frames logs once
    std::optional<float> refusedPattRatio; // the last "patten ratio" and "threshold" the detector
    std::optional<int> refusedThreshold;   // refused, logged once each; empty once one is taken
};
