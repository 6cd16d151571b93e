// ofxQuilApp: the tracker application on the framework's window and main loop. Each frame takes the
// Spout input or the looping test video through the filter chain, the contour finder, the blob tracker
// and the TUIO sender, publishes the enabled Spout outputs and draws the debug grid under the panels.
// With 2D objects on, the marker step first finds the square markers in a grey copy of the input,
// sends them as TUIO 2D objects and hands the chain the grey image (markers painted over with the
// learnt background when "ar_stealth" is on).
//
// Requires: the window's GL context current on the main thread before construction (the filter chain
// compiles its shaders); the entry creates the object value-initialised, so fields without an
// initialiser start at zero.
#pragma once

#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BlobTracker.h"
#include "ContourFinder.h"
#include "ProcessFiltersGPU.h"
#include "SpoutComponent.h"
#include "SpoutLib.h"
#include "koTUIO.h"
#include "ofMain.h"
#include "ofxARToolKit5.h"
#include "ofxImGuiParameter.h"

// The six published outputs by output id, which is also the chain's order of its textures and the
// debug grid's order of its cells: the Spout sender's name and the chain's texture.
struct QuilOutput {
    const char* name;
    ofTexture Filters::*texture;
};
inline constexpr QuilOutput kQuilOutputs[] = {{"RAW", &Filters::rawTexture},
                                              {"RESULT", &Filters::resultTexture},
                                              {"BG", &Filters::bgTexture},
                                              {"FG", &Filters::fgTexture},
                                              {"HIGHPASS", &Filters::highpassTexture},
                                              {"AMPLIFY", &Filters::amplifyTexture}};
inline constexpr int kQuilOutputCount = int(std::size(kQuilOutputs));

// Frame buffers of the marker step for the texture they receive: a one-channel GL_R8 target of its
// size for the grey image; one of its size and format with a depth buffer for the stealth image.
ofFbo::Settings make_luminance_fbo_settings(const ofTexture& texture);
ofFbo::Settings make_stealth_fbo_settings(const ofTexture& texture);

// The rectangle in which the texture is drawn, centred in the cell at (x, y) with its aspect ratio
// kept and a 3-pixel margin on the side that limits it.
ofRectangle fit_texture_in_cell(const ofTexture& texture, float x, float y, float cellWidth,
                                float cellHeight);

class ofxQuilApp : public ofBaseApp {
public:
    using SpoutComponent = ::SpoutComponent;

    ~ofxQuilApp() override;

    void setup() override;
    void update() override;
    void draw() override;
    void exit() override;
    void windowResized(int width, int height) override;
    void keyPressed(int key) override;

    // The Spout receiver's image while it receives a foreign sender, else the test video's. Valid until
    // the next call; callers take a copy.
    ofTexture& select_input_texture();

    // [SECTION] The marker step
    // Finds the markers of input and appends one record per accepted marker; returns the texture the
    // chain is to process instead (the grey image, or the stealth image). input becomes the grey
    // texture when a grey pass ran.
    ofTexture detect_ar_objects(std::vector<koBlob>& records, ofTexture& input);
    // Whether a texture of that internal format goes through the grey pass (unknown formats: logged, yes).
    bool need_to_be_luminance(int glInternalFormat);
    bool luminance_fbo_needs_alloc(const ofTexture& texture);
    bool stealth_fbo_needs_alloc(const ofTexture& texture);
    // "AR_Debug": built and fed while 2D objects and the detector's debug mode are on, else cleared.
    void update_ar_debug_panel(const ofTexture& working);
    // The step's parts, in the order it runs them; OpenCV's errors stop at detect_ar_objects. Each
    // part logs once what leaves the detector without this frame's markers, until that changes.
    ofTexture run_marker_step(std::vector<koBlob>& records, ofTexture& input);
    bool setup_ar_toolkit(const ofTexture& input);   // for the input's size; false: not set up
    void draw_luminance(ofTexture& input);           // the grey pass; input becomes the grey image
    bool read_back_ar_pixels(const ofTexture& grey); // false: ar_pixels do not hold this frame
    void clean_up_ar_pixels();                       // adaptive threshold and median blur, in place
    size_t detect_ar_markers();                      // markers found in ar_pixels (0 when it failed)
    void add_ar_records(std::vector<koBlob>& records, size_t markerCount);
    ofTexture draw_ar_stealth(const ofTexture& grey, size_t markerCount);
    struct MarkerStepReports {
        std::string setup;      // the size the detector could not be set up for
        std::string failure;    // the text of the step's last exception
        bool luminance = false; // the luminance program was not linked
        bool read_back = false; // the grey image could not be read back
        bool detection = false; // the detector failed
    };

    // [SECTION] The draw's parts, in the order draw() runs them (the frame benchmark times each)
    // Inside a style the caller pushed: opaque white, filled, no blending, then the six outputs in
    // their cells. Returns the RAW image's rectangle, the frame of every overlay.
    ofRectangle draw_output_grid();
    // The hot areas whose switches are on, filled and blended, over the RAW image.
    void draw_hot_areas();
    // The tracked blobs and marker objects whose switches are on, over the RAW rectangle.
    void draw_tracked_records(const ofRectangle& raw);

    // [SECTION] Set-up's parts, in the order setup() runs them, and its listener registrations
    // "Settings" from its window parameters to the filter chain's group "Quil".
    void setup_settings_panel();
    // "AR" with its four groups and their listeners, then "AR.xml" loaded.
    void setup_ar_panel();
    // The six outputs with their switches, then "Spout" and "Tester", the last groups of "Settings".
    void setup_spout_and_tester();
    // Adds a member listener at priority 200 to the parameter's change event; its token in `listeners`
    // removes it.
    template <class T> void listen(ofParameter<T>& parameter, void (ofxQuilApp::*listener)(T&)) {
        listeners.push_back(parameter.newListener([this, listener](T& value) { (this->*listener)(value); },
                                                  OF_EVENT_ORDER_AFTER_APP));
    }

    // [SECTION] Listeners of the window parameters
    void on_vertical_sync(bool& value);
    void on_fps_limitation(int& value);
    void on_app_size(ofVec2f& value);

    // [SECTION] Listeners of the "AR" panel's parameters
    void on_patt_detection_mode(ofxImGuiParameter::EnumType& value);
    void on_matrix_code_type(ofxImGuiParameter::EnumType& value);
    void on_threshold_mode(ofxImGuiParameter::EnumType& value);
    void on_adaptive_method(ofxImGuiParameter::EnumType& value);
    void on_threshold_type(ofxImGuiParameter::EnumType& value);
    // "block_size" and "kernel size": an even value is raised by one in place, without notification.
    void make_odd(int& value);

    // [SECTION] Records of the marker-image groups
    struct AdaptiveThresholdFilter {
        ofParameterGroup group;                                   // "adaptive threshold Filter"
        ofParameter<bool> enable;                                 // = false
        ofParameter<float> max;                                   // = 255  // 1..255, value of a set pixel
        ofParameter<ofxImGuiParameter::EnumType> adaptive_method; // = "ADAPTIVE_THRESH_GAUSSIAN_C"
        ofParameter<ofxImGuiParameter::EnumType> threshold_type;  // = "THRESH_BINARY"
        ofParameter<int> block_size;                              // = 7    // 3..512, odd, pixels
        ofParameter<float> constant;                              // = 0    // -128..128, subtracted
    };
    struct MedianBlurFilter {
        ofParameterGroup group;       // "median blur filter"
        ofParameter<bool> enable;     // = false
        ofParameter<int> kernel_size; // = 5 // 3..512, odd, pixels
    };
    struct ArStealth {
        ofParameterGroup group;   // "ar_stealth"
        ofParameter<bool> enable; // = false: paint the markers over with the learnt background
        ofParameter<float> scale; // = 5 // 1..255, pixels each corner is pushed outwards
    };

    // [SECTION] Members, in construction order
    ofParameter<ofVec2f> app_size;                   // "app size": client size in pixels
    ofParameter<bool> enable_draw_debug_info;        // "Enable Draw Debug Info" = true: the grid
    ofParameter<bool> enable_draw_hotarea_2d_blob;   // "Enable Draw HotArea 2D Blob" = false
    ofParameter<bool> enable_draw_hotarea_2d_object; // "Enable Draw HotArea 2D Object" = false
    ofParameter<bool> enable_tuio_2d_blob;     // "Enable TUIO 2D Blob" = true: contours, tracking, 2Dblb
    ofParameter<bool> enable_tuio_2d_object;   // "Enable TUIO 2D Object" = false: markers, 2Dobj
    ofParameter<bool> vertical_sync;           // "vertical sync" = true
    ofParameter<int> fps_limitation;           // "fps limitation" = 60, 1..1000 frames per second
    ProcessFiltersGPU filters;                 // group "Quil", six published textures
    ContourFinder contour_finder;              // RESULT to blob records
    BlobTracker blob_tracker;                  // group "Blob Tracker"
    BlobTracker object_tracker;                // group "Blob Tracker:2Dobj" after set-up
    koTUIO tuio;                               // group "TUIO"
    ofVideoPlayer test_video;                  // the looping test input
    ofxImGuiParameter settings_panel;          // "Settings", file "settings.xml"
    int32_t bg_learn_start_ms = 3000;          // background capture from here, ms since start
    std::shared_ptr<ofxARToolKit5> ar_toolkit; // the marker detector, created in set-up
    ofPixels ar_pixels;                        // the 8-bit grey frame handed to the detector
    ofFbo stealth_fbo;                         // the stealth image, with a depth buffer
    ofFbo luminance_fbo;                       // the grey image, GL_R8
    ofShader luminance_shader;                 // loaded in set-up
    ofParameter<ofTexture> ar_mono_debug;      // "ar_mono_debug": the detector's binarised image
    ofParameter<ofTexture> ar_stealth_in_bg;   // "ar_stealth_in_bg": the image handed to the chain
    ofxImGuiParameter ar_debug_panel;          // "AR_Debug", built on first need
    ofxImGuiParameter ar_panel;                // "AR", file "AR.xml"
    ofParameter<ofxImGuiParameter::EnumType> threshold_mode;      // "threshold mode" of the detector
    ofParameter<ofxImGuiParameter::EnumType> patt_detection_mode; // "patt detection mode"
    ofParameter<ofxImGuiParameter::EnumType> matrix_code_type;    // "matrix code type"
    ofParameterGroup ar_toolkit_group;                            // "ofxARToolKit5"
    AdaptiveThresholdFilter adaptive_threshold_filter;
    MedianBlurFilter median_blur_filter;
    ArStealth ar_stealth;
    int32_t cv_adaptive_method = 1; // OpenCV adaptive method: 0 mean, 1 Gaussian
    int32_t cv_threshold_type;      // OpenCV threshold: 0 plain, 1 inverted; 0 by value-init
    std::map<int, std::shared_ptr<SpoutComponent>> spout_components; // outputs 0..5, RAW..AMPLIFY
    std::shared_ptr<SpoutLib::Receiver> spout_receiver;              // created at the first input choice
    ofParameterGroup spout_group;                                    // "Spout": "Receiver", then "Sender"
    ofParameterGroup sender_group;                                   // "Sender": the six output switches
    ofParameterGroup receiver_group;                                 // "Receiver": "name"
    ofParameterGroup tester_group;                                   // "Tester": "video path"
    ofParameter<std::string> receiver_name; // "name": sender to receive, then received
    ofParameter<std::string> video_path;    // "video path": file of the test video
    float last_receive_attempt = 0.0f;      // elapsed seconds of the input choice's last Spout receive
    bool no_input_said = false;             // "no input" printed since the last frame that had one
    std::vector<koBlob> marker_records;     // this frame's marker records, reused from frame to frame
    int32_t refused_block_size = 3;         // the last "block_size" and "kernel size" the marker step
    int32_t refused_kernel_size = 3;        // could not hand to OpenCV (3: none yet), logged once each
    MarkerStepReports marker_step_reports;  // what the marker step has logged and still holds

    // [SECTION] Listener registrations
    // Tokens of set-up's ten registrations. The last members, so they are the first to go: no listener
    // runs on a member that is already gone.
    std::vector<ofEventListener> listeners;
};
