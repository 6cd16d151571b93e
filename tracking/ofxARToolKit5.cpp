/*
 * Wraps one ARToolKit5 detection handle behind the ofxART interfaces. setup builds the camera
 * parameters, lookup table, handle and pattern handle, pushes the six parameters' values into the
 * handle and adds listeners that push every later edit. detect checks each frame against the
 * set-up size and a pixel format the detector reads, runs detection and copies the result into a
 * marker list, so the getters always read one frame's markers as a whole. One mutex guards the
 * handle and that list: every public method and listener takes it, and the private helpers run
 * with it already held. release_ar undoes set-up, and runs before a repeated setup, after a failed
 * one, from exit and from the destructor.
 */
#include "ofxARToolKit5.h"

#include "ofLog.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <sstream>

// [SECTION] tables and name lists

const int32_t AR_PIXEL_FORMAT_MAP[18] = {AR_PIXEL_FORMAT_MONO,
                                         -1,
                                         AR_PIXEL_FORMAT_RGB,
                                         AR_PIXEL_FORMAT_BGR,
                                         AR_PIXEL_FORMAT_RGBA,
                                         AR_PIXEL_FORMAT_BGRA,
                                         AR_PIXEL_FORMAT_RGB_565,
                                         -1,
                                         AR_PIXEL_FORMAT_NV21,
                                         -1,
                                         -1,
                                         AR_PIXEL_FORMAT_yuvs,
                                         AR_PIXEL_FORMAT_2vuy,
                                         -1,
                                         -1,
                                         -1,
                                         -1,
                                         -1};

// Indexed by the matrix-code parameter's value, which is a position in this table and not a
// detector constant.
const int32_t AR_MATRIX_CODE_TYPES[10] = {AR_MATRIX_CODE_3x3,
                                          AR_MATRIX_CODE_3x3_PARITY65,
                                          AR_MATRIX_CODE_3x3_HAMMING63,
                                          AR_MATRIX_CODE_4x4,
                                          AR_MATRIX_CODE_4x4_BCH_13_9_3,
                                          AR_MATRIX_CODE_4x4_BCH_13_5_5,
                                          AR_MATRIX_CODE_5x5_BCH_22_12_5,
                                          AR_MATRIX_CODE_5x5_BCH_22_7_7,
                                          AR_MATRIX_CODE_5x5,
                                          AR_MATRIX_CODE_6x6};

namespace {

// The detector's three choices. An entry's position is the value its parameter holds and the detector
// receives (for the matrix codes, the index into AR_MATRIX_CODE_TYPES), so each list's length is the
// one limit of its parameter: the constructor's range, set-up and the listeners all take it from here.
constexpr const char* kMatrixCodeTypeNames[] = {"MATRIX_CODE_3x3",
                                                "MATRIX_CODE_3x3_PARITY65",
                                                "MATRIX_CODE_3x3_HAMMING63",
                                                "MATRIX_CODE_4x4",
                                                "MATRIX_CODE_4x4_BCH_13_9_3",
                                                "MATRIX_CODE_4x4_BCH_13_5_5",
                                                "MATRIX_CODE_5x5_BCH_22_12_5",
                                                "MATRIX_CODE_5x5_BCH_22_7_7",
                                                "MATRIX_CODE_5x5",
                                                "MATRIX_CODE_6x6"};
// Positions here are the detector's own mode values, since the listeners pass the parameter's
// value through unchanged.
constexpr const char* kPattDetectionModeNames[] = {
    "TEMPLATE_MATCHING_COLOR", "TEMPLATE_MATCHING_MONO", "MATRIX_CODE_DETECTION",
    "TEMPLATE_MATCHING_COLOR_AND_MATRIX", "TEMPLATE_MATCHING_MONO_AND_MATRIX"};
constexpr const char* kThresholdModeNames[] = {"MANUAL", "AUTO_MEDIAN", "AUTO_OTSU", "AUTO_ADAPTIVE",
                                               "AUTO_BRACKETING"};
// Keeps the names and the detector codes aligned, since one index reads both arrays.
static_assert(std::size(kMatrixCodeTypeNames) == std::size(AR_MATRIX_CODE_TYPES));

// Highest valid position in a list; for the five threshold modes this is 4.
template <size_t N> constexpr int lastValue(const char* const (&)[N]) {
    return int(N) - 1;
}
// True only for 0 to N-1; negative values fail before the size_t cast, so they cannot wrap to a
// huge index.
template <size_t N> constexpr bool inList(int value, const char* const (&)[N]) {
    return value >= 0 && size_t(value) < N;
}

// Each check below guards a listener or init_ar against a parameter holding a value past its list,
// for example one loaded from a file.
bool isThresholdMode(int value) {
    return inList(value, kThresholdModeNames);
}
bool isPattDetectionMode(int value) {
    return inList(value, kPattDetectionModeNames);
}
bool isMatrixCodeIndex(int value) {
    return inList(value, kMatrixCodeTypeNames);
}

// The threshold modes in which the detector settles on one threshold, which detection reads back;
// the adaptive mode has none.
bool computesOneThreshold(int mode) {
    // Only these modes make detect() copy the detector's chosen threshold back into "threshold".
    return mode == AR_LABELING_THRESH_MODE_AUTO_MEDIAN || mode == AR_LABELING_THRESH_MODE_AUTO_OTSU ||
           mode == AR_LABELING_THRESH_MODE_AUTO_BRACKETING;
}

// A null vector is ignored; otherwise the names are appended after whatever it already holds.
template <size_t N> void append(std::vector<std::string>* names, const char* const (&list)[N]) {
    if (!names) return;
    for (const char* n : list)
        names->emplace_back(n);
}

// Bytes a frame of w x h needs in a detector pixel format (NV21: a luma plane and half-size chroma).
size_t bytesNeeded(int arFormat, size_t w, size_t h) {
    // Formats the detector cannot read give 0.
    switch (arFormat) {
    case AR_PIXEL_FORMAT_MONO:
        return w * h;
    case AR_PIXEL_FORMAT_RGB:
    case AR_PIXEL_FORMAT_BGR:
        return 3 * w * h;
    case AR_PIXEL_FORMAT_RGBA:
    case AR_PIXEL_FORMAT_BGRA:
        return 4 * w * h;
    case AR_PIXEL_FORMAT_RGB_565:
    case AR_PIXEL_FORMAT_yuvs:
    case AR_PIXEL_FORMAT_2vuy:
        return 2 * w * h;
    case AR_PIXEL_FORMAT_NV21:
        // Chroma is rounded up in each direction: for 5 x 3 the luma takes 15 bytes, the chroma 2
        // * 3 * 2 = 12, so 27 in all.
        return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
    default:
        return 0;
    }
}

} // namespace

void get_matrix_code_type_names(std::vector<std::string>* names) {
    append(names, kMatrixCodeTypeNames);
}

void get_patt_detection_mode_names(std::vector<std::string>* names) {
    append(names, kPattDetectionModeNames);
}

void get_threshold_mode_names(std::vector<std::string>* names) {
    append(names, kThresholdModeNames);
}

// [SECTION] construction

ofxARToolKit5::ofxARToolKit5() {
    // The ranges here only bound the sliders; push_patt_ratio and push_threshold still pass any
    // value to the detector, which decides.
    pattRatio.set("patten ratio", 0.5f, 0.0f, 1.0f);
    threshold.set("threshold", 100, 0, 255);
    thresholdMode.set("threshold mode", AR_LABELING_THRESH_MODE_MANUAL, 0, lastValue(kThresholdModeNames));
    pattDetection.set("patt detection", AR_MATRIX_CODE_DETECTION, 0, lastValue(kPattDetectionModeNames));
    // Index 0, the first entry of AR_MATRIX_CODE_TYPES; this parameter is not added to
    // "parameters", so only its getter reaches it.
    matrixCodeType.set(0);
    debugMode.set("debug mode", false);
    parameters.setName("ofxARToolKit5");
    parameters.add(pattRatio, threshold, thresholdMode, pattDetection, debugMode);
    // Room for the most markers collect_markers keeps, so filling the list never reallocates.
    markers.reserve(AR_SQUARE_MAX);
}

ofxARToolKit5::~ofxARToolKit5() {
    exit();
}

// [SECTION] set-up and teardown

bool ofxARToolKit5::setup(int width, int height) {
    std::lock_guard<std::mutex> lock(mutex);
    // A second set-up without exit would lose the first handle: tear it down first.
    if (handle || paramLT) release_ar();
    // A failure here leaves nothing allocated, so there is nothing to release.
    if (arParamClear(&cparam, width, height, 4) < 0) return false;
    return init_ar();
}

bool ofxARToolKit5::init_ar() {
    ofLogNotice("#### AR Camera Parameter ####", "");
    arParamDisp(&cparam);
    paramLT = arParamLTCreate(&cparam, 15);
    if (!paramLT) {
        release_ar();
        return false;
    }
    handle = arCreateHandle(paramLT);
    if (!handle) {
        release_ar();
        return false;
    }
    // Marks every entry as holding no marker until a detection writes it.
    for (ARMarkerInfo& m : handle->markerInfo)
        m.id = m.idPatt = m.idMatrix = -1;
    pattHandle = arPattCreateHandle();
    if (!pattHandle || arPattAttach(handle, pattHandle) < 0) {
        release_ar();
        return false;
    }

    // Pushed as they are: what the detector refuses leaves its own value in force, and says so.
    ARdouble ratio = 0;
    arGetPattRatio(handle, &ratio);
    if (float(ratio) != pattRatio.get())
        push_patt_ratio(pattRatio.get());
    else
        refusedPattRatio.reset();
    // Each listener is added only after the handle exists; release_ar removes it, so set-up after
    // set-up never stacks listeners.
    pattRatio.addListener(this, &ofxARToolKit5::on_patt_ratio);

    int thresh = 0;
    arGetLabelingThresh(handle, &thresh);
    if (thresh != threshold.get())
        push_threshold(threshold.get());
    else
        refusedThreshold.reset();
    threshold.addListener(this, &ofxARToolKit5::on_threshold);

    AR_LABELING_THRESH_MODE mode = 0;
    arGetLabelingThreshMode(handle, &mode);
    // An out-of-list parameter value is not pushed, and the detector keeps its own mode.
    if (thresholdMode.get() != mode && isThresholdMode(thresholdMode.get()))
        arSetLabelingThreshMode(handle, thresholdMode.get());
    // Read again so the read-back flag follows the mode the detector actually holds, whether or
    // not the push happened.
    arGetLabelingThreshMode(handle, &mode);
    autoThresholdReadBack = computesOneThreshold(mode);
    thresholdMode.addListener(this, &ofxARToolKit5::on_threshold_mode);

    int detection = 0;
    arGetPatternDetectionMode(handle, &detection);
    if (pattDetection.get() != detection && isPattDetectionMode(pattDetection.get()))
        arSetPatternDetectionMode(handle, pattDetection.get());
    pattDetection.addListener(this, &ofxARToolKit5::on_patt_detection);

    AR_MATRIX_CODE_TYPE type = 0;
    arGetMatrixCodeType(handle, &type);
    const int index = matrixCodeType.get();
    if (isMatrixCodeIndex(index) && AR_MATRIX_CODE_TYPES[index] != type)
        arSetMatrixCodeType(handle, AR_MATRIX_CODE_TYPES[index]);
    matrixCodeType.addListener(this, &ofxARToolKit5::on_matrix_code_type);

    int debug = 0;
    arGetDebugMode(handle, &debug);
    // Pushed only when the on/off states differ, whatever nonzero value the detector reports.
    if ((debug != 0) != debugMode.get()) arSetDebugMode(handle, debugMode.get() ? 1 : 0);
    debugMode.addListener(this, &ofxARToolKit5::on_debug_mode);
    return true;
}

// Runs with the mutex held and with any mix of partial state left by a failed init_ar.
void ofxARToolKit5::release_ar() {
    debugPixels.clear();
    debugTexture.clear();
    // Clears the pending upload so dbg_get_texture_ar_mono does not load pixels that are gone.
    debugDirty = false;
    // Listeners go before the handle, so no later parameter edit reaches a deleted handle.
    pattRatio.removeListener(this, &ofxARToolKit5::on_patt_ratio);
    threshold.removeListener(this, &ofxARToolKit5::on_threshold);
    thresholdMode.removeListener(this, &ofxARToolKit5::on_threshold_mode);
    pattDetection.removeListener(this, &ofxARToolKit5::on_patt_detection);
    matrixCodeType.removeListener(this, &ofxARToolKit5::on_matrix_code_type);
    debugMode.removeListener(this, &ofxARToolKit5::on_debug_mode);
    // Forces the next accepted frame to push its pixel format to whichever handle comes next.
    lastPixelFormat = -1;
    if (handle) {
        if (pattHandle) {
            // The pattern handle is detached before the handle it hangs on is deleted.
            arPattDetach(handle);
            arPattDeleteHandle(pattHandle);
            pattHandle = nullptr;
        }
        arDeleteHandle(handle);
        handle = nullptr;
    }
    // A pattern handle made while the detection handle failed to attach it.
    if (pattHandle) {
        arPattDeleteHandle(pattHandle);
        pattHandle = nullptr;
    }
    if (paramLT) {
        arParamLTFree(&paramLT);
        paramLT = nullptr;
    }
}

void ofxARToolKit5::exit() {
    std::lock_guard<std::mutex> lock(mutex);
    release_ar();
}

bool ofxARToolKit5::is_setup() {
    std::lock_guard<std::mutex> lock(mutex);
    return handle != nullptr;
}

int ofxARToolKit5::get_width() {
    std::lock_guard<std::mutex> lock(mutex);
    // 0 before set-up and after exit, even though cparam keeps its last size.
    return handle ? cparam.xsize : 0;
}

int ofxARToolKit5::get_height() {
    std::lock_guard<std::mutex> lock(mutex);
    return handle ? cparam.ysize : 0;
}

// [SECTION] detection

bool ofxARToolKit5::accept_frame(const ofPixels& frame) {
    const int f = int(frame.getPixelFormat());
    // The frame's pixel format is used as an index into AR_PIXEL_FORMAT_MAP; values outside the
    // table or mapped to -1 count as unreadable.
    const int a = f >= 0 && size_t(f) < std::size(AR_PIXEL_FORMAT_MAP) ? AR_PIXEL_FORMAT_MAP[f] : -1;
    const size_t w = frame.getWidth(), h = frame.getHeight();
    enum { Fine, Size, Format, Short, Refused } kind = Fine;
    // Checks run in order, and only the first failure is reported: size, then format, then data
    // length, then the detector's acceptance.
    if (w != size_t(cparam.xsize) || h != size_t(cparam.ysize))
        kind = Size;
    else if (a < 0)
        kind = Format;
    else if (!frame.getData() || frame.getTotalBytes() < bytesNeeded(a, w, h))
        kind = Short;
    else if (f != lastPixelFormat) {
        if (arSetPixelFormat(handle, a) >= 0)
            lastPixelFormat = f;
        else
            kind = Refused;
    }
    if (kind == Fine) {
        // Clearing lets the same refusal be logged again if it comes back after a good frame.
        lastRefusal.clear();
        return true;
    }
    std::ostringstream why;
    switch (kind) {
    case Size:
        why << "frame of " << w << " x " << h << " refused: set up for " << cparam.xsize << " x "
            << cparam.ysize;
        break;
    case Format:
        why << "frame in pixel format " << f << " refused: the detector cannot read it";
        break;
    case Short:
        why << "frame in pixel format " << f << " refused: " << frame.getTotalBytes()
            << " bytes where the format needs " << bytesNeeded(a, w, h);
        break;
    default:
        why << "frame in pixel format " << f << " refused by the detector";
        break;
    }
    // One line per kind of refusal, not one per frame of a stream of them.
    if (why.str() != lastRefusal) {
        lastRefusal = why.str();
        ofLogWarning("ofxARToolKit5") << "detect(): " << lastRefusal;
    }
    return false;
}

int ofxARToolKit5::detect(const ofPixels& frame) {
    std::lock_guard<std::mutex> lock(mutex);
    // -1 without set-up, for a refused frame or for a failed detection; in each case
    // collect_markers is not reached, so the previous frame's markers stay readable.
    if (!handle) return -1;
    if (!accept_frame(frame)) return -1;
    if (arDetectMarker(handle, frame.getData()) < 0) return -1;
    // Runs before the debug copy and the marker copy; the mutex is still held, which is why
    // read_back_threshold silences the listener.
    if (autoThresholdReadBack) read_back_threshold();
    if (debugMode.get() && handle->labelInfo.bwImage) {
        // The mono image is copied with the frame's size, which accept_frame has already matched
        // to the set-up size.
        debugPixels.setFromPixels(handle->labelInfo.bwImage, frame.getWidth(), frame.getHeight(),
                                  OF_PIXELS_GRAY);
        // The texture is loaded later by dbg_get_texture_ar_mono, only when this flag shows new
        // pixels.
        debugDirty = true;
    }
    collect_markers(arGetMarker(handle), arGetMarkerNum(handle));
    return 0;
}

void ofxARToolKit5::collect_markers(const ARMarkerInfo* info, int count) {
    markers.clear();
    if (!info) return;
    // At most AR_SQUARE_MAX entries are read, matching the reserve in the constructor.
    count = std::min(count, AR_SQUARE_MAX);
    for (int i = 0; i < count; ++i) {
        const ARMarkerInfo& m = info[i];
        // A template match wins over a matrix match; an entry with neither id is skipped.
        const bool isTemplate = m.idPatt >= 0;
        if (!isTemplate && m.idMatrix < 0) continue;
        // markerTypeMask bit 1 admits matrix markers and bit 2 admits template markers.
        if (!(markerTypeMask & (isTemplate ? 2 : 1))) continue;
        Marker r;
        // The high bit is set on template ids so that they never collide with matrix ids: template
        // 5 becomes 0x80000005, a negative int32, while matrix 5 stays 5.
        r.id = isTemplate ? int32_t(uint32_t(m.idPatt) | 0x80000000u) : m.idMatrix;
        r.center.set(float(m.pos[0]), float(m.pos[1]), 0.0f);
        // Rotates the corners by the marker's direction so that corners[0] is vertex[(-dir) & 3]:
        // for dir 1 the order is vertex 3, 0, 1, 2.
        const int c = (-m.dir) & 3;
        for (int k = 0; k < 4; ++k) {
            const ARdouble* v = m.vertex[(c + k) & 3];
            r.corners[size_t(k)].set(float(v[0]), float(v[1]), 0.0f);
        }
        markers.push_back(r);
    }
}

void ofxARToolKit5::read_back_threshold() {
    int t = 0;
    arGetLabelingThresh(handle, &t);
    // With events off, on_threshold does not run: it would lock the mutex detect already holds,
    // and push the value straight back.
    threshold.disableEvents();
    threshold.set(t);
    threshold.enableEvents();
}

size_t ofxARToolKit5::get_marker_num() {
    std::lock_guard<std::mutex> lock(mutex);
    return markers.size();
}

int ofxARToolKit5::get_marker_id(size_t index) {
    std::lock_guard<std::mutex> lock(mutex);
    return index < markers.size() ? markers[index].id : -1;
}

ofVec3f ofxARToolKit5::get_marker_center(size_t index) {
    std::lock_guard<std::mutex> lock(mutex);
    return index < markers.size() ? markers[index].center : ofVec3f(0, 0, 0);
}

size_t ofxARToolKit5::get_marker_corners(size_t index, ofVec3f* out, size_t max) {
    std::lock_guard<std::mutex> lock(mutex);
    if (index >= markers.size() || !out) return 0;
    const size_t n = std::min<size_t>(max, 4);
    // At most four corners are copied; max 2 gives the first two.
    std::copy_n(markers[index].corners.begin(), n, out);
    return n;
}

// [SECTION] debug

void ofxARToolKit5::set_debug(bool on) {
    {
        // The lock is released before debugMode.set, since std::mutex is not recursive and the
        // listener locks it again.
        std::lock_guard<std::mutex> lock(mutex);
        if (!handle) return;
    }
    // Its listener takes the mutex and pushes the mode.
    debugMode.set(on);
}

// Reports the parameter, which can read true before set-up even though nothing was pushed.
bool ofxARToolKit5::is_debug() {
    std::lock_guard<std::mutex> lock(mutex);
    return debugMode.get();
}

ofTexture& ofxARToolKit5::dbg_get_texture_ar_mono() {
    std::lock_guard<std::mutex> lock(mutex);
    if (!debugMode.get()) ofLogWarning() << "dbg_get_texture_ar_mono(): debug mode is not enabled";
    // Uploads only after a detection stored new pixels; otherwise the last texture is returned as
    // it is.
    if (debugDirty) {
        debugTexture.loadData(debugPixels);
        debugDirty = false;
    }
    return debugTexture;
}

// [SECTION] parameters

ofParameter<float>& ofxARToolKit5::get_patt_ratio_param() {
    { std::lock_guard<std::mutex> lock(mutex); }
    return pattRatio;
}
ofParameter<int>& ofxARToolKit5::get_threshold_param() {
    { std::lock_guard<std::mutex> lock(mutex); }
    return threshold;
}
ofParameter<int>& ofxARToolKit5::get_threshold_mode_param() {
    { std::lock_guard<std::mutex> lock(mutex); }
    return thresholdMode;
}
ofParameter<int>& ofxARToolKit5::get_patt_detection_param() {
    { std::lock_guard<std::mutex> lock(mutex); }
    return pattDetection;
}
ofParameter<int>& ofxARToolKit5::get_matrix_code_type_param() {
    { std::lock_guard<std::mutex> lock(mutex); }
    return matrixCodeType;
}
ofParameter<bool>& ofxARToolKit5::get_debug_mode_param() {
    { std::lock_guard<std::mutex> lock(mutex); }
    return debugMode;
}

// The detector takes ratios strictly between 0 and 1 and thresholds 0 to 255. Set-up and the
// listeners push alike, the value as it is, so a value from "AR.xml" is refused or taken by one rule
// at start and at every reload (a clamp would turn a refused 1000 into 255, which finds no marker). A
// refusal is said once per value, not again at each set-up (every size change) nor for the same value
// set again; a value taken in between lets the next refusal be told.
void ofxARToolKit5::push_patt_ratio(float value) {
    // Success forgets any earlier refusal, so a later refusal of that same value is reported once
    // more.
    if (arSetPattRatio(handle, value) >= 0) {
        refusedPattRatio.reset();
        return;
    }
    // NaN never equals itself, so a repeated NaN is matched explicitly; otherwise every push of
    // NaN would warn. Example: 1000 refused warns, a second 1000 is silent, 0.5 taken resets, then
    // 1000 warns again.
    const bool told = refusedPattRatio &&
                      (*refusedPattRatio == value || (std::isnan(*refusedPattRatio) && std::isnan(value)));
    if (told) return;
    refusedPattRatio = value;
    ARdouble kept = 0;
    // The warning names the value the detector kept, read back after the refusal.
    arGetPattRatio(handle, &kept);
    ofLogWarning("ofxARToolKit5") << "\"patten ratio\" " << value
                                  << " is refused by the detector, which keeps " << kept;
}

void ofxARToolKit5::push_threshold(int value) {
    if (arSetLabelingThresh(handle, value) >= 0) {
        refusedThreshold.reset();
        return;
    }
    // An empty optional never equals an int, so the first refusal always warns.
    if (refusedThreshold == value) return;
    refusedThreshold = value;
    int kept = 0;
    arGetLabelingThresh(handle, &kept);
    ofLogWarning("ofxARToolKit5") << "\"threshold\" " << value << " is refused by the detector, which keeps "
                                  << kept;
}

void ofxARToolKit5::on_patt_ratio(float& value) {
    std::lock_guard<std::mutex> lock(mutex);
    // Edits made before set-up or after exit are not pushed; init_ar pushes the value current at
    // that time.
    if (handle) push_patt_ratio(value);
}

void ofxARToolKit5::on_threshold(int& value) {
    std::lock_guard<std::mutex> lock(mutex);
    if (handle) push_threshold(value);
}

void ofxARToolKit5::on_threshold_mode(int& value) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!handle || !isThresholdMode(value)) return;
    arSetLabelingThreshMode(handle, value);
    // The flag follows the requested mode directly, which the detector accepted unless it refused
    // the call.
    autoThresholdReadBack = computesOneThreshold(value);
}

void ofxARToolKit5::on_patt_detection(int& value) {
    std::lock_guard<std::mutex> lock(mutex);
    if (handle && isPattDetectionMode(value)) arSetPatternDetectionMode(handle, value);
}

void ofxARToolKit5::on_matrix_code_type(int& value) {
    std::lock_guard<std::mutex> lock(mutex);
    // The value is a position, translated through AR_MATRIX_CODE_TYPES before it reaches the
    // detector.
    if (handle && isMatrixCodeIndex(value)) arSetMatrixCodeType(handle, AR_MATRIX_CODE_TYPES[value]);
}

void ofxARToolKit5::on_debug_mode(bool& value) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!handle) return;
    arSetDebugMode(handle, value ? 1 : 0);
    // Turning debug off drops the stored image and texture, and the pending upload, so turning it
    // back on never shows an old frame.
    if (!value) {
        debugPixels.clear();
        debugTexture.clear();
        debugDirty = false;
    }
}
