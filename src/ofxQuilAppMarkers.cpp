// The marker step: a grey copy of the input on the GPU, read back (plain or through OpenCV's adaptive
// threshold and median blur), the detector's markers as records with the mid-line geometry, and the
// stealth image in which the learnt background covers every marker. OpenCV only ever gets windows it
// takes, and an error it raises anyway ends the frame's step, not the program; whatever
// leaves the detector without this frame's markers is logged once.
#include "ofxQuilApp.h"

#include "ofGLUtils.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>

ofFbo::Settings make_luminance_fbo_settings(const ofTexture& texture) {
    ofFbo::Settings s;
    s.width = int(texture.getWidth());
    s.height = int(texture.getHeight());
    s.internalformat = GL_R8;
    s.textureTarget = GL_TEXTURE_2D;
    s.useDepth = false;
    s.useStencil = false;
    return s;
}

ofFbo::Settings make_stealth_fbo_settings(const ofTexture& texture) {
    ofFbo::Settings s;
    s.width = int(texture.getWidth());
    s.height = int(texture.getHeight());
    s.internalformat = texture.getTextureData().glInternalFormat;
    s.textureTarget = GL_TEXTURE_2D;
    s.useDepth = true;
    s.useStencil = false;
    return s;
}

namespace {

bool needsAlloc(const ofFbo& fbo, const ofTexture& texture) {
    return !fbo.isAllocated() || fbo.getWidth() != texture.getWidth() ||
           fbo.getHeight() != texture.getHeight();
}

void allocateGrey(ofFbo& fbo, const ofFbo::Settings& settings) {
    fbo.clear();
    fbo.allocate(settings);
    fbo.getTexture().setRGToRGBASwizzles(true);
}

// Level 0 of the texture into pixels allocated to its size; false when nothing was read.
bool read_grey_pixels(const ofTexture& texture, ofPixels& pixels) {
    const ofTextureData& data = texture.getTextureData();
    return ofReadTexturePixels(data.textureID, GLenum(data.textureTarget), int(pixels.getWidth()),
                               int(pixels.getHeight()),
                               GLenum(ofGetGLFormatFromPixelFormat(pixels.getPixelFormat())),
                               GL_UNSIGNED_BYTE, pixels.getData(), pixels.getTotalBytes());
}

// "block_size" reaches OpenCV's adaptive threshold as its range gives it, 3 to 512 made odd (513):
// the threshold takes any odd window, larger than the image too (it repeats the border pixels). The
// median blur of 8-bit images counts its histograms in 16 bits, which overflow for windows over
// 255 x 255: wrong medians, then an error.
constexpr int largestBlockSize = 513;
constexpr int largestMedianKernel = 255;

// The odd window of at least 3 and at most `largest` nearest to value (an even one is raised by one,
// as the parameters' listener does), with one warning per value that it had to change; the stored
// value stays as it is.
int usableWindow(int value, int largest, const char* name, const char* tooLarge, int32_t& lastRefused) {
    const int odd = value < 3 ? 3 : value % 2 == 1 ? value : value + 1; // INT_MAX itself is odd
    const int usable = std::min(odd, largest);
    if (usable == value) return value;
    if (value != lastRefused) {
        if (odd > largest)
            ofLogWarning("ofxQuilApp") << "detect_ar_objects: \"" << name << "\" " << value << " " << tooLarge
                                       << "; using " << usable;
        else
            ofLogWarning("ofxQuilApp") << "detect_ar_objects: \"" << name << "\" " << value
                                       << " is not an odd size of 3 or more; using " << usable;
        lastRefused = value;
    }
    return usable;
}

ofVec2f flat(const ofVec3f& v) {
    return ofVec2f(v.x, v.y);
}

// A marker's record from its four corners: the corners, their bounding box, and the rotated box of
// the two mid-lines (sides, direction, crossing point). None when the mid-lines' cross product,
// truncated to a whole number, is 0: a marker too small or too flat for a centre.
std::optional<koBlob> marker_record(std::span<const ofVec3f, 4> corners, const ofVec3f& centre, int id) {
    const ofVec2f c0 = flat(corners[0]), c1 = flat(corners[1]), c2 = flat(corners[2]), c3 = flat(corners[3]);
    const ofVec2f a = c0 + (c3 - c0) * 0.5f, b = c1 + (c2 - c1) * 0.5f;
    const ofVec2f c = c0 + (c1 - c0) * 0.5f, d = c3 + (c2 - c3) * 0.5f;
    const ofVec2f r = b - a, s = d - c;
    const int32_t den = int32_t(r.x * s.y - s.x * r.y);
    const int32_t num = int32_t((c.x - a.x) * s.y - s.x * (c.y - a.y));
    if (den == 0) return std::nullopt;

    koBlob blob;
    blob.id = -1;
    blob.points.clear();
    float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (const ofVec3f& k : corners) {
        blob.points.push_back(ofVec3f(k.x, k.y, 0));
        minX = std::min(minX, k.x), maxX = std::max(maxX, k.x);
        minY = std::min(minY, k.y), maxY = std::max(maxY, k.y);
    }
    blob.numPoints = 4;
    blob.boundingRect = ofRectangle(minX, minY, maxX - minX, maxY - minY);

    const float rLength = r.length();
    const ofVec2f rHat = rLength > 0 ? r / rLength : r;
    float angle = std::acos(rHat.x);
    if (rHat.y < 0) angle = float(6.283185307179586 - double(angle));
    const ofVec2f crossing = a + r * (float(num) / float(den));
    blob.rotatedRect.x = crossing.x;
    blob.rotatedRect.y = crossing.y;
    blob.rotatedRect.width = rLength;
    blob.rotatedRect.height = s.length();
    blob.angle = angle;
    blob.centroid = centre;
    blob.classId = id;
    return blob;
}

// The two triangles of each four-cornered marker, every corner pushed `scale` pixels outwards along
// its diagonal.
ofMesh stealth_mesh(ofxART::Toolable& detector, size_t count, float scale) {
    ofMesh mesh(OF_PRIMITIVE_TRIANGLES);
    ofVec3f corners[8];
    for (size_t i = 0; i < count; ++i) {
        if (detector.get_marker_corners(i, corners, 8) != 4) continue;
        ofVec2f p0 = flat(corners[0]), p1 = flat(corners[1]), p2 = flat(corners[2]), p3 = flat(corners[3]);
        ofVec2f u = p2 - p0, v = p3 - p1;
        u = (u.length() > 0 ? u / u.length() : ofVec2f(0, 0)) * scale;
        v = (v.length() > 0 ? v / v.length() : ofVec2f(0, 0)) * scale;
        p0 -= u, p2 += u, p1 -= v, p3 += v;
        for (const ofVec2f& p : {p0, p3, p1, p1, p3, p2})
            mesh.addVertex(ofVec3f(p.x, p.y, 0));
    }
    return mesh;
}

// An exception's text on one line.
std::string oneLine(const char* what) {
    std::string text = what ? what : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

} // namespace

bool ofxQuilApp::need_to_be_luminance(int glInternalFormat) {
    switch (glInternalFormat) {
    case GL_RGB:
    case GL_RGBA:
    case GL_RGB8:
    case GL_RGB16:
    case GL_RGBA8:
    case GL_RGBA16:
    case GL_RGBA32F:
    case GL_RGB32F:
        return true;
    case GL_R8:
        return false;
    default:
        ofLogWarning("ofxQuilApp", "need_to_be_luminance: unknown glInternalFormat - %d ", glInternalFormat);
        return true;
    }
}

bool ofxQuilApp::luminance_fbo_needs_alloc(const ofTexture& texture) {
    return needsAlloc(luminance_fbo, texture);
}

bool ofxQuilApp::stealth_fbo_needs_alloc(const ofTexture& texture) {
    return needsAlloc(stealth_fbo, texture);
}

ofTexture ofxQuilApp::detect_ar_objects(std::vector<koBlob>& records, ofTexture& input) {
    const size_t before = records.size();
    try {
        ofTexture out = run_marker_step(records, input);
        marker_step_reports.failure.clear();
        return out;
    } catch (const std::exception& e) {
        // OpenCV's errors (and memory running out) end this frame's step, never the program.
        records.resize(before);
        const std::string what = oneLine(e.what());
        if (what != marker_step_reports.failure)
            ofLogError("ofxQuilApp")
                << "detect_ar_objects: the marker step failed, no markers in this frame: " << what;
        marker_step_reports.failure = what;
        return input;
    }
}

ofTexture ofxQuilApp::run_marker_step(std::vector<koBlob>& records, ofTexture& input) {
    if (!setup_ar_toolkit(input)) return input;
    if (need_to_be_luminance(input.getTextureData().glInternalFormat)) draw_luminance(input);
    size_t count = 0;
    if (read_back_ar_pixels(input)) {
        clean_up_ar_pixels();
        count = detect_ar_markers();
    }
    add_ar_records(records, count);
    // Without stealth the chain gets the grey image.
    return ar_stealth.enable.get() ? draw_ar_stealth(input, count) : input;
}

bool ofxQuilApp::setup_ar_toolkit(const ofTexture& input) {
    const int width = int(input.getWidth()), height = int(input.getHeight());
    if (ar_toolkit->is_setup()) {
        if (float(ar_toolkit->get_width()) == input.getWidth() &&
            float(ar_toolkit->get_height()) == input.getHeight())
            return true;
        ar_toolkit->exit();
        ar_pixels.clear();
    }
    const bool ready = ar_toolkit->setup(width, height);
    // Tried again every frame; said once per size.
    const std::string size = ready ? "" : std::to_string(width) + " x " + std::to_string(height);
    if (!ready && size != marker_step_reports.setup)
        ofLogError("ofxQuilApp") << "detect_ar_objects: the marker detector cannot be set up for " << size
                                 << "; no markers until it can";
    marker_step_reports.setup = size;
    return ready;
}

void ofxQuilApp::draw_luminance(ofTexture& input) {
    if (luminance_fbo_needs_alloc(input)) allocateGrey(luminance_fbo, make_luminance_fbo_settings(input));
    // Without its program the draw would leave the grey image black for the whole run; the plain
    // texture draw still gives the red channel, in which printed markers show as well.
    const bool program = luminance_shader.isLinked();
    if (!program && !marker_step_reports.luminance)
        ofLogError("ofxQuilApp") << "detect_ar_objects: the luminance program is not linked; the markers "
                                    "are looked for in the input's red channel";
    marker_step_reports.luminance = !program;
    ofPushStyle();
    ofDisableDepthTest();
    ofDisableAlphaBlending();
    if (program) luminance_shader.begin();
    luminance_fbo.begin(true);
    ofSetColor(ofColor::white);
    input.draw(0, 0, luminance_fbo.getWidth(), luminance_fbo.getHeight());
    luminance_fbo.end();
    if (program) luminance_shader.end();
    ofPopStyle();
    input = luminance_fbo.getTexture();
}

bool ofxQuilApp::read_back_ar_pixels(const ofTexture& grey) {
    const size_t width = size_t(grey.getWidth()), height = size_t(grey.getHeight());
    if (!ar_pixels.isAllocated() || ar_pixels.getWidth() != width || ar_pixels.getHeight() != height ||
        ar_pixels.getPixelFormat() != OF_PIXELS_GRAY)
        ar_pixels.allocate(width, height, OF_PIXELS_GRAY);
    const bool read = read_grey_pixels(grey, ar_pixels);
    // Pixels that are not this frame's would show the detector an old or an empty image.
    if (!read && !marker_step_reports.read_back)
        ofLogError("ofxQuilApp") << "detect_ar_objects: the grey image of " << width << " x " << height
                                 << " could not be read back; no markers until it can";
    marker_step_reports.read_back = !read;
    return read;
}

void ofxQuilApp::clean_up_ar_pixels() {
    const bool threshold = adaptive_threshold_filter.enable.get(), blur = median_blur_filter.enable.get();
    if (!threshold && !blur) return;
    const int width = int(ar_pixels.getWidth()), height = int(ar_pixels.getHeight());
    // Both filters work in place on the detector's frame.
    cv::Mat image(height, width, CV_8UC1, ar_pixels.getData());
    if (threshold) {
        const int blockSize =
            usableWindow(adaptive_threshold_filter.block_size.get(), largestBlockSize, "block_size",
                         "is larger than its range allows (3 to 512, made odd)", refused_block_size);
        cv::adaptiveThreshold(image, image, double(adaptive_threshold_filter.max.get()),
                              cv_adaptive_method != 0 ? cv::ADAPTIVE_THRESH_GAUSSIAN_C
                                                      : cv::ADAPTIVE_THRESH_MEAN_C,
                              cv_threshold_type != 0 ? cv::THRESH_BINARY_INV : cv::THRESH_BINARY, blockSize,
                              double(adaptive_threshold_filter.constant.get()));
    }
    if (blur) {
        const int kernel =
            usableWindow(median_blur_filter.kernel_size.get(), largestMedianKernel, "kernel size",
                         "is larger than OpenCV's median of 8-bit images takes", refused_kernel_size);
        cv::medianBlur(image, image, kernel);
    }
}

size_t ofxQuilApp::detect_ar_markers() {
    // A failed detection gives no records: the detector would still hold the markers of its last
    // success, which are not in this frame.
    const bool detected = ar_toolkit->detect(ar_pixels) == 0;
    if (!detected && !marker_step_reports.detection)
        ofLogError("ofxQuilApp") << "detect_ar_objects: the marker detector failed on a frame of "
                                 << ar_pixels.getWidth() << " x " << ar_pixels.getHeight()
                                 << "; no markers until it succeeds";
    marker_step_reports.detection = !detected;
    return detected ? ar_toolkit->get_marker_num() : 0;
}

void ofxQuilApp::add_ar_records(std::vector<koBlob>& records, size_t count) {
    ofVec3f corners[8];
    for (size_t i = 0; i < count; ++i) {
        if (ar_toolkit->get_marker_corners(i, corners, 8) != 4) continue;
        const std::span<const ofVec3f, 4> four(corners, 4);
        if (auto record = marker_record(four, ar_toolkit->get_marker_center(i), ar_toolkit->get_marker_id(i)))
            records.push_back(*record);
    }
}

ofTexture ofxQuilApp::draw_ar_stealth(const ofTexture& grey, size_t count) {
    // Every four-cornered marker, recorded or not.
    const ofMesh mesh = stealth_mesh(*ar_toolkit, count, ar_stealth.scale.get());
    if (stealth_fbo_needs_alloc(grey)) allocateGrey(stealth_fbo, make_stealth_fbo_settings(grey));

    stealth_fbo.begin(true);
    ofEnableDepthTest();
    ofClear(0, 0, 0, 0);
    ofDisableDepthTest();
    grey.draw(0, 0, stealth_fbo.getWidth(), stealth_fbo.getHeight());
    // The enlarged quads take the depth of z = 0; the rest keeps the cleared depth.
    ofEnableDepthTest();
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthFunc(GL_ALWAYS);
    mesh.draw(OF_MESH_FILL);
    // The background lands only where the quads left their depth.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthFunc(GL_EQUAL);
    glDepthMask(GL_FALSE);
    ofTexture background = filters.bgTexture;
    background.setRGToRGBASwizzles(true);
    background.draw(0, 0, stealth_fbo.getWidth(), stealth_fbo.getHeight());
    background.setRGToRGBASwizzles(false);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    ofDisableDepthTest();
    stealth_fbo.end();
    return stealth_fbo.getTexture();
}

void ofxQuilApp::update_ar_debug_panel(const ofTexture& working) {
    if (enable_tuio_2d_object.get() && ar_toolkit && ar_toolkit->is_debug()) {
        if (!ar_debug_panel.isSetup()) {
            ar_debug_panel.setup("AR_Debug", ofxImGuiParameter::defaultRect, 1);
            ar_debug_panel.settingsFile = "AR_Debug.xml";
            ar_debug_panel.add(ar_mono_debug.set("ar_mono_debug", ofTexture()));
            ar_debug_panel.add(ar_stealth_in_bg.set("ar_stealth_in_bg", ofTexture()));
            ar_debug_panel.load();
        }
        ar_mono_debug.set(ar_toolkit->dbg_get_texture_ar_mono());
        ar_stealth_in_bg.set(working);
    } else if (ar_debug_panel.isSetup()) {
        ar_debug_panel.clear();
    }
}
