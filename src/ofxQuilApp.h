// ofxQuilApp: the tracker application on the framework's window and main loop. Each frame takes the
// Spout input or the looping test video through the filter chain, the contour finder, the blob tracker
// and the TUIO sender, publishes the enabled Spout outputs and draws the debug grid under the panels.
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

#include "BlobTracker.h"
#include "ContourFinder.h"
#include "ProcessFiltersGPU.h"
#include "SpoutComponent.h"
#include "SpoutLib.h"
#include "koTUIO.h"
#include "ofMain.h"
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

    // [SECTION] The draw's parts, in the order draw() runs them (the frame benchmark times each)
    // Inside a style the caller pushed: opaque white, filled, no blending, then the six outputs in
    // their cells. Returns the RAW image's rectangle, the frame of every overlay.
    ofRectangle draw_output_grid();
    // The hot areas whose switches are on, filled and blended, over the RAW image.
    void draw_hot_areas();
    // The tracked blobs and marker objects whose switches are on, over the RAW rectangle.
    void draw_tracked_records(const ofRectangle& raw);

    // [SECTION] Listeners of the window parameters
    void on_vertical_sync(bool& value);
    void on_fps_limitation(int& value);
    void on_app_size(ofVec2f& value);

    // [SECTION] Members, in construction order
    ofParameter<ofVec2f> app_size;                   // "app size": client size in pixels
    ofParameter<bool> enable_draw_debug_info;        // "Enable Draw Debug Info" = true: the grid
    ofParameter<bool> enable_draw_hotarea_2d_blob;   // "Enable Draw HotArea 2D Blob" = false
    ofParameter<bool> enable_draw_hotarea_2d_object; // "Enable Draw HotArea 2D Object" = false
    ofParameter<bool> enable_tuio_2d_blob;   // "Enable TUIO 2D Blob" = true: contours, tracking, 2Dblb
    ofParameter<bool> enable_tuio_2d_object; // "Enable TUIO 2D Object" = false: markers, 2Dobj
    ofParameter<bool> vertical_sync;         // "vertical sync" = true
    ofParameter<int> fps_limitation;         // "fps limitation" = 60, 1..1000 frames per second
    ProcessFiltersGPU filters;               // group "Quil", six published textures
    ContourFinder contour_finder;            // RESULT to blob records
    BlobTracker blob_tracker;                // group "Blob Tracker"
    BlobTracker object_tracker;              // group "Blob Tracker:2Dobj" after set-up
    koTUIO tuio;                             // group "TUIO"
    ofVideoPlayer test_video;                // the looping test input
    ofxImGuiParameter settings_panel;        // "Settings", file "settings.xml"
    int32_t bg_learn_start_ms = 3000;        // background capture from here, ms since start
    ofShader luminance_shader;               // loaded in set-up
    int32_t cv_adaptive_method = 1;          // OpenCV adaptive method: 0 mean, 1 Gaussian
    int32_t cv_threshold_type;               // OpenCV threshold: 0 plain, 1 inverted; 0 by value-init
    std::map<int, std::shared_ptr<SpoutComponent>> spout_components; // outputs 0..5, RAW..AMPLIFY
    std::shared_ptr<SpoutLib::Receiver> spout_receiver;              // created at the first input choice
    ofParameterGroup spout_group;                                    // "Spout": "Receiver", then "Sender"
    ofParameterGroup sender_group;                                   // "Sender": the six output switches
    ofParameterGroup receiver_group;                                 // "Receiver": "name"
    ofParameterGroup tester_group;                                   // "Tester": "video path"
    ofParameter<std::string> receiver_name; // "name": sender to receive, then received
    ofParameter<std::string> video_path;    // "video path": file of the test video
    float last_receive_attempt = 0.0f;      // elapsed seconds of the input choice's last Spout receive
};
