// AR/ar.h: square matrix-code marker detection behind an ARToolKit5-style C API.
//
// Stands in for: ARToolKit5's libAR (the calls the marker wrapper makes), which is not packaged here.
// Written on our own from how printed markers look: a black border a quarter of the width wide, an
// N x N grid of cells in the middle half, locator cells at the top-left (black), bottom-left (black)
// and bottom-right (white), the other cells the code's bits.
// Requires: one thread per handle; frames of the handle's size in the pixel format set on it.
//
//  [x] camera parameters: arParamClear (ideal camera), arParamDisp, arParamLTCreate / arParamLTFree
//  [x] handles: arCreateHandle / arDeleteHandle, arPattCreateHandle / arPattDeleteHandle,
//      arPattAttach / arPattDetach
//  [x] settings with get/set pairs: pixel format, pattern ratio, labeling threshold, threshold mode,
//      pattern detection mode, matrix-code type, debug mode (setters refuse bad values with -1)
//  [x] threshold modes: manual, median, Otsu, adaptive (9 x 9 mean minus 7), bracketing
//  [x] dark-region labelling (8-connected), quadrilateral fitting with sub-pixel corners from side lines
//  [x] sampling the cell grid at the pattern ratio through a homography; the ten matrix-code types with
//      their parity, Hamming and BCH checks and corrections; direction, confidence, centre, clockwise
//      vertices, side lines
//  [x] the binarised debug image (labelInfo.bwImage: 255 dark, 0 light) while debug mode is on
//  [x] pixel formats read: every one of the list below (converted to grey; mono is read in place)
//  [ ] template (picture) patterns: a pattern handle holds none, idPatt is always -1
//  [ ] camera pose, lens distortion (the lookup table is the identity), white-region labelling
//
// The marker maker (rendering printable markers of every type) is in ar_marker_maker.h.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef double ARdouble;
typedef unsigned char ARUint8;

#define AR_SQUARE_MAX 60
#define AR_DIST_FACTOR_NUM_MAX 9
#define AR_LABELING_THRESH_DEFAULT 100
#define AR_PATT_RATIO_DEFAULT 0.5

// [SECTION] settings values

typedef int AR_PIXEL_FORMAT;
#define AR_PIXEL_FORMAT_INVALID -1
#define AR_PIXEL_FORMAT_RGB 0
#define AR_PIXEL_FORMAT_BGR 1
#define AR_PIXEL_FORMAT_RGBA 2
#define AR_PIXEL_FORMAT_BGRA 3
#define AR_PIXEL_FORMAT_ABGR 4
#define AR_PIXEL_FORMAT_MONO 5
#define AR_PIXEL_FORMAT_ARGB 6
#define AR_PIXEL_FORMAT_2vuy 7 // UYVY
#define AR_PIXEL_FORMAT_yuvs 8 // YUY2
#define AR_PIXEL_FORMAT_RGB_565 9
#define AR_PIXEL_FORMAT_RGBA_5551 10
#define AR_PIXEL_FORMAT_RGBA_4444 11
#define AR_PIXEL_FORMAT_420v 12 // luma plane first, then chroma
#define AR_PIXEL_FORMAT_420f 13
#define AR_PIXEL_FORMAT_NV21 14

typedef int AR_LABELING_THRESH_MODE;
#define AR_LABELING_THRESH_MODE_MANUAL 0
#define AR_LABELING_THRESH_MODE_AUTO_MEDIAN 1
#define AR_LABELING_THRESH_MODE_AUTO_OTSU 2
#define AR_LABELING_THRESH_MODE_AUTO_ADAPTIVE 3
#define AR_LABELING_THRESH_MODE_AUTO_BRACKETING 4

#define AR_TEMPLATE_MATCHING_COLOR 0
#define AR_TEMPLATE_MATCHING_MONO 1
#define AR_MATRIX_CODE_DETECTION 2
#define AR_TEMPLATE_MATCHING_COLOR_AND_MATRIX 3
#define AR_TEMPLATE_MATCHING_MONO_AND_MATRIX 4

// Low byte: the grid size N; high byte: the error-correction scheme.
typedef int AR_MATRIX_CODE_TYPE;
#define AR_MATRIX_CODE_3x3 0x03
#define AR_MATRIX_CODE_3x3_PARITY65 0x103
#define AR_MATRIX_CODE_3x3_HAMMING63 0x203
#define AR_MATRIX_CODE_4x4 0x04
#define AR_MATRIX_CODE_4x4_BCH_13_9_3 0x304
#define AR_MATRIX_CODE_4x4_BCH_13_5_5 0x404
#define AR_MATRIX_CODE_5x5 0x05
#define AR_MATRIX_CODE_5x5_BCH_22_12_5 0x405
#define AR_MATRIX_CODE_5x5_BCH_22_7_7 0x505
#define AR_MATRIX_CODE_6x6 0x06

#define AR_DEBUG_DISABLE 0
#define AR_DEBUG_ENABLE 1

// [SECTION] records

typedef struct {
    int xsize, ysize;
    ARdouble mat[3][4];                           // projection: focal length, principal point
    ARdouble dist_factor[AR_DIST_FACTOR_NUM_MAX]; // version 4: k1 k2 p1 p2 fx fy x0 y0 s
    int dist_function_version;
} ARParam;

typedef struct {
    ARParam param;
    int xOff, yOff; // border offset of the (identity) lookup table
} ARParamLT;

typedef struct {
    int area;               // pixels of the dark region
    int id;                 // = idMatrix (no patterns): the code's id, or -1
    int idPatt, idMatrix;   // idPatt is always -1
    int dir;                // 0..3: vertex (4 - dir) % 4 is the printed top-left corner
    int dirPatt, dirMatrix; // dirMatrix = dir
    ARdouble cf;            // confidence 0..1
    ARdouble cfPatt, cfMatrix;
    ARdouble pos[2];       // centre of the square (diagonals' crossing)
    ARdouble line[4][3];   // side i from vertex i to i + 1: a x + b y + c = 0, (a, b) unit
    ARdouble vertex[4][2]; // clockwise on screen (y down)
    int errorCorrected;    // bits the code's correction changed
} ARMarkerInfo;

typedef struct {
    ARUint8* bwImage; // frame-sized, 255 dark / 0 light; null unless debug mode is on after a detection
    int xsize, ysize;
} ARLabelInfo;

typedef struct ARPattHandle {
    int patt_num; // always 0: no patterns are loaded
    int patt_num_max;
} ARPattHandle;

struct ARDetector; // internal state of a handle

typedef struct ARHandle {
    int xsize, ysize;
    int markerNum;
    ARMarkerInfo markerInfo[AR_SQUARE_MAX];
    ARLabelInfo labelInfo;
    ARPattHandle* pattHandle;
    ARParamLT* arParamLT;
    struct ARDetector* detector;
} ARHandle;

// [SECTION] camera parameters

// Ideal camera of that size: focal length the width, principal point at the centre, no distortion.
// -1 on a size under 1 or a distortion-function version outside 1..4.
int arParamClear(ARParam* param, int xsize, int ysize, int dist_function_version);
// Prints the size, the distortion version and the 3 x 4 matrix to standard output.
int arParamDisp(const ARParam* param);
// The (identity) distortion lookup table for `param`; null on a null or invalid param.
ARParamLT* arParamLTCreate(const ARParam* param, int offset);
// Frees *paramLT_p and sets it to null; -1 on a null argument.
int arParamLTFree(ARParamLT** paramLT_p);

// [SECTION] handles

// A detection handle for frames of paramLT's size; null on failure. Defaults: threshold 100, manual,
// template matching colour, 3x3, pattern ratio 0.5, pixel format invalid, debug off.
ARHandle* arCreateHandle(ARParamLT* paramLT);
int arDeleteHandle(ARHandle* handle);
ARPattHandle* arPattCreateHandle(void);
int arPattDeleteHandle(ARPattHandle* pattHandle);
int arPattAttach(ARHandle* handle, ARPattHandle* pattHandle); // -1 when one is attached already
int arPattDetach(ARHandle* handle);                           // -1 when none is attached

// [SECTION] settings: 0 on success, -1 on a null handle or a bad value

int arSetPixelFormat(ARHandle* handle, AR_PIXEL_FORMAT pixFormat); // 0..14
int arGetPixelFormat(ARHandle* handle, AR_PIXEL_FORMAT* pixFormat);
int arSetPattRatio(ARHandle* handle, ARdouble pattRatio); // strictly between 0 and 1
int arGetPattRatio(ARHandle* handle, ARdouble* pattRatio);
int arSetLabelingThresh(ARHandle* handle, int thresh); // 0..255
int arGetLabelingThresh(ARHandle* handle, int* thresh);
int arSetLabelingThreshMode(ARHandle* handle, AR_LABELING_THRESH_MODE mode); // 0..4
int arGetLabelingThreshMode(ARHandle* handle, AR_LABELING_THRESH_MODE* mode);
int arSetPatternDetectionMode(ARHandle* handle, int mode); // 0..4
int arGetPatternDetectionMode(ARHandle* handle, int* mode);
int arSetMatrixCodeType(ARHandle* handle, AR_MATRIX_CODE_TYPE type); // one of the ten types
int arGetMatrixCodeType(ARHandle* handle, AR_MATRIX_CODE_TYPE* type);
int arSetDebugMode(ARHandle* handle, int mode); // AR_DEBUG_DISABLE or AR_DEBUG_ENABLE
int arGetDebugMode(ARHandle* handle, int* mode);

// [SECTION] detection

// Finds the squares of one frame (xsize * ysize pixels in the handle's pixel format). -1 on a null
// handle, no pixel format set or null bytes. Template-only detection modes (0, 1) find squares but
// read no ids.
int arDetectMarker(ARHandle* handle, const ARUint8* dataPtr);
int arGetMarkerNum(ARHandle* handle);
ARMarkerInfo* arGetMarker(ARHandle* handle); // null when there are none

#ifdef __cplusplus
}
#endif
