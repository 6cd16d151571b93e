// The marker step: a grey copy of the input on the GPU, read back (plain or through OpenCV's adaptive
// threshold and median blur), the detector's markers as records with the mid-line geometry, and the
// stealth image in which the learnt background covers every marker.
#include "ofxQuilApp.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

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

// OpenCV takes only odd sizes of 3 and more; one that a hand-edited file brought in is raised to the
// nearest such size, with one warning per value.
int usableOddSize(int value, const char* name, int32_t& lastRefused) {
    if (value >= 3 && value % 2 == 1) return value;
    const int usable = value < 3 ? 3 : value + 1;
    if (value != lastRefused) {
        ofLogWarning("ofxQuilApp") << "detect_ar_objects: \"" << name << "\" " << value
                                   << " is not an odd size of 3 or more; using " << usable;
        lastRefused = value;
    }
    return usable;
}

ofVec2f flat(const ofVec3f& v) {
    return ofVec2f(v.x, v.y);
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
    // 1. The detector, set up for this input's size.
    const int width = int(input.getWidth()), height = int(input.getHeight());
    if (!ar_toolkit->is_setup()) {
        if (!ar_toolkit->setup(width, height)) return input;
    } else if (float(ar_toolkit->get_width()) != input.getWidth() ||
               float(ar_toolkit->get_height()) != input.getHeight()) {
        ar_toolkit->exit();
        ar_pixels.clear();
        if (!ar_toolkit->setup(width, height)) return input;
    }

    // 2. The grey image.
    if (need_to_be_luminance(input.getTextureData().glInternalFormat)) {
        if (luminance_fbo_needs_alloc(input)) allocateGrey(luminance_fbo, make_luminance_fbo_settings(input));
        ofPushStyle();
        ofDisableDepthTest();
        ofDisableAlphaBlending();
        luminance_shader.begin();
        luminance_fbo.begin(true);
        ofSetColor(ofColor::white);
        input.draw(0, 0, luminance_fbo.getWidth(), luminance_fbo.getHeight());
        luminance_fbo.end();
        luminance_shader.end();
        ofPopStyle();
        input = luminance_fbo.getTexture();
    }

    // 3. Read back, plain or through OpenCV.
    if (!adaptive_threshold_filter.enable.get() && !median_blur_filter.enable.get()) {
        if (!ar_pixels.isAllocated()) ar_pixels.allocate(size_t(width), size_t(height), OF_PIXELS_GRAY);
        read_texture_to_pixels(input, ar_pixels);
    } else {
        cv::Mat src(height, width, CV_8UC1);
        ofPixels wrap;
        wrap.setFromExternalPixels(src.data, size_t(width), size_t(height), 1);
        read_texture_to_pixels(input, wrap);
        cv::Mat dst = src;
        if (adaptive_threshold_filter.enable.get()) {
            const int blockSize =
                usableOddSize(adaptive_threshold_filter.block_size.get(), "block_size", refused_block_size);
            cv::adaptiveThreshold(src, dst, double(adaptive_threshold_filter.max.get()),
                                  cv_adaptive_method != 0 ? cv::ADAPTIVE_THRESH_GAUSSIAN_C
                                                          : cv::ADAPTIVE_THRESH_MEAN_C,
                                  cv_threshold_type != 0 ? cv::THRESH_BINARY_INV : cv::THRESH_BINARY,
                                  blockSize, double(adaptive_threshold_filter.constant.get()));
        }
        if (median_blur_filter.enable.get()) {
            const int kernel =
                usableOddSize(median_blur_filter.kernel_size.get(), "kernel size", refused_kernel_size);
            cv::medianBlur(dst, dst, kernel);
        }
        ofPixels result;
        result.setFromExternalPixels(dst.data, size_t(width), size_t(height), 1);
        ar_pixels = result;
    }

    // 4. Detection. A failed one gives no records: the detector would still hold the markers of its
    // last success, which are not in this frame.
    const bool detected = ar_toolkit->detect(ar_pixels) == 0;
    const size_t n = detected ? ar_toolkit->get_marker_num() : 0;

    // 5. One record per four-cornered marker whose mid-lines cross.
    ofVec3f corners[8];
    for (size_t i = 0; i < n; ++i) {
        if (ar_toolkit->get_marker_corners(i, corners, 8) != 4) continue;
        koBlob blob;
        blob.id = -1;
        blob.points.clear();
        for (int k = 0; k < 4; ++k)
            blob.points.push_back(ofVec3f(corners[k].x, corners[k].y, 0));
        blob.numPoints = 4;
        float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
        for (int k = 1; k < 4; ++k) {
            minX = std::min(minX, corners[k].x), maxX = std::max(maxX, corners[k].x);
            minY = std::min(minY, corners[k].y), maxY = std::max(maxY, corners[k].y);
        }
        blob.boundingRect = ofRectangle(minX, minY, maxX - minX, maxY - minY);

        const ofVec2f c0 = flat(corners[0]), c1 = flat(corners[1]), c2 = flat(corners[2]),
                      c3 = flat(corners[3]);
        const ofVec2f a = c0 + (c3 - c0) * 0.5f, b = c1 + (c2 - c1) * 0.5f;
        const ofVec2f c = c0 + (c1 - c0) * 0.5f, d = c3 + (c2 - c3) * 0.5f;
        const ofVec2f r = b - a, s = d - c;
        const float rLength = r.length();
        const ofVec2f rHat = rLength > 0 ? r / rLength : r;
        float angle = std::acos(rHat.x);
        if (rHat.y < 0) angle = float(6.283185307179586 - double(angle));
        // Truncated to whole numbers first: a marker too small or too flat for them has no centre.
        const int32_t den = int32_t(r.x * s.y - s.x * r.y);
        const int32_t num = int32_t((c.x - a.x) * s.y - s.x * (c.y - a.y));
        if (den == 0) continue;
        const ofVec2f centre = a + r * (float(num) / float(den));
        blob.rotatedRect.x = centre.x;
        blob.rotatedRect.y = centre.y;
        blob.rotatedRect.width = rLength;
        blob.rotatedRect.height = s.length();
        blob.angle = angle;

        blob.centroid = ar_toolkit->get_marker_center(i);
        blob.classId = ar_toolkit->get_marker_id(i);
        records.push_back(blob);
    }

    // 7. Without stealth the chain gets the grey image.
    if (!ar_stealth.enable.get()) return input;

    // 6. Every four-cornered marker, recorded or not, grown by "scale" along its diagonals.
    ofMesh mesh(OF_PRIMITIVE_TRIANGLES);
    const float scale = ar_stealth.scale.get();
    for (size_t i = 0; i < n; ++i) {
        if (ar_toolkit->get_marker_corners(i, corners, 8) != 4) continue;
        ofVec2f p0 = flat(corners[0]), p1 = flat(corners[1]), p2 = flat(corners[2]), p3 = flat(corners[3]);
        ofVec2f u = p2 - p0, v = p3 - p1;
        u = (u.length() > 0 ? u / u.length() : ofVec2f(0, 0)) * scale;
        v = (v.length() > 0 ? v / v.length() : ofVec2f(0, 0)) * scale;
        p0 -= u, p2 += u, p1 -= v, p3 += v;
        for (const ofVec2f& p : {p0, p3, p1, p1, p3, p2})
            mesh.addVertex(ofVec3f(p.x, p.y, 0));
    }
    if (stealth_fbo_needs_alloc(input)) allocateGrey(stealth_fbo, make_stealth_fbo_settings(input));

    stealth_fbo.begin(true);
    ofEnableDepthTest();
    ofClear(0, 0, 0, 0);
    ofDisableDepthTest();
    input.draw(0, 0, stealth_fbo.getWidth(), stealth_fbo.getHeight());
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
