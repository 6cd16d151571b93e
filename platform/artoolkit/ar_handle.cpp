// Camera parameters, handles and settings of the detection API.
#include "AR/ar.h"
#include "ar_detector.h"
#include "ar_matrix_code.h"

#include <cstdio>
#include <exception>
#include <new>

extern "C" {

// [SECTION] camera parameters

int arParamClear(ARParam* param, int xsize, int ysize, int dist_function_version) {
    // Rejects a null param, sizes below 1 and distortion versions outside 1..4 with -1. The struct
    // is then reset, so every field not set below is zero.
    if (!param || xsize < 1 || ysize < 1 || dist_function_version < 1 || dist_function_version > 4) return -1;
    *param = ARParam{};
    param->xsize = xsize;
    param->ysize = ysize;
    // Default pinhole guess: both focal lengths equal the image width in pixels, and the principal
    // point is the image centre. For example, 640 x 480 gives f = 640, cx = 320 and cy = 240. The
    // reset above leaves every other entry of mat at 0.
    const double f = xsize, cx = xsize / 2.0, cy = ysize / 2.0;
    param->mat[0][0] = f;
    param->mat[0][2] = cx;
    param->mat[1][1] = f;
    param->mat[1][2] = cy;
    param->mat[2][2] = 1.0;
    param->dist_function_version = dist_function_version;
    if (dist_function_version == 4) {
        // k1 k2 p1 p2 zero; fx fy x0 y0 as the matrix; scale 1.
        param->dist_factor[4] = f;
        param->dist_factor[5] = f;
        param->dist_factor[6] = cx;
        param->dist_factor[7] = cy;
        param->dist_factor[8] = 1.0;
    } else {
        // Versions 1 to 3 put the image centre in slots 0 and 1 and 1.0 in slot 3. Slot 2 and the
        // slots after 3 keep the zero from the reset.
        param->dist_factor[0] = cx;
        param->dist_factor[1] = cy;
        param->dist_factor[3] = 1.0;
    }
    return 0;
}

int arParamDisp(const ARParam* param) {
    if (!param) return -1;
    std::printf("--------------------------------------\n");
    std::printf("SIZE = %d, %d\n", param->xsize, param->ysize);
    std::printf("Distortion function version %d, factors:", param->dist_function_version);
    // Prints the size, the distortion version and factors, then the first four columns of each
    // matrix row, to stdout, and flushes; it returns -1 only for a null param.
    for (double d : param->dist_factor)
        std::printf(" %g", d);
    std::printf("\n");
    for (const auto& row : param->mat)
        std::printf("%7.5f %7.5f %7.5f %7.5f\n", row[0], row[1], row[2], row[3]);
    std::printf("--------------------------------------\n");
    std::fflush(stdout);
    return 0;
}

// The parameters are copied by value, so the caller's ARParam may change or go away afterwards.
// Both axes get the same offset. nothrow new turns an allocation failure into nullptr instead of
// an exception crossing the C API.
ARParamLT* arParamLTCreate(const ARParam* param, int offset) {
    if (!param || param->xsize < 1 || param->ysize < 1 || offset < 0) return nullptr;
    ARParamLT* lt = new (std::nothrow) ARParamLT{};
    if (!lt) return nullptr;
    lt->param = *param;
    lt->xOff = offset;
    lt->yOff = offset;
    return lt;
}

// Takes the address of the caller's pointer so it can null it. A second call on the same variable
// then returns -1 instead of deleting twice.
int arParamLTFree(ARParamLT** paramLT_p) {
    if (!paramLT_p || !*paramLT_p) return -1;
    delete *paramLT_p;
    *paramLT_p = nullptr;
    return 0;
}

// [SECTION] handles

ARHandle* arCreateHandle(ARParamLT* paramLT) {
    if (!paramLT || paramLT->param.xsize < 1 || paramLT->param.ysize < 1) return nullptr;
    // handle stays null until its own allocation succeeds, so the catch below frees only what was
    // actually allocated.
    ARHandle* handle = nullptr;
    try {
        handle = new ARHandle{};
        handle->detector = new ARDetector{};
        ARDetector& d = *handle->detector;
        d.width = handle->xsize = paramLT->param.xsize;
        d.height = handle->ysize = paramLT->param.ysize;
        // The product is taken in size_t so a large frame cannot overflow int; 640 x 480 gives
        // 307200 zeroed bytes in bin.
        const size_t pixels = size_t(d.width) * size_t(d.height);
        d.bin.assign(pixels, 0);
        d.squares.reserve(256);
    } catch (const std::bad_alloc&) {
        if (handle) delete handle->detector;
        delete handle;
        return nullptr;
    }
    // Only the pointer is stored. arDeleteHandle does not free paramLT, so the caller frees it
    // separately with arParamLTFree.
    handle->arParamLT = paramLT;
    handle->labelInfo.xsize = handle->xsize;
    handle->labelInfo.ysize = handle->ysize;
    // Every marker slot starts with -1 in all three id fields.
    for (ARMarkerInfo& m : handle->markerInfo)
        m.id = m.idPatt = m.idMatrix = -1;
    return handle;
}

// Frees the detector and then the handle. Any attached pattern handle and the paramLT stay with
// the caller.
int arDeleteHandle(ARHandle* handle) {
    if (!handle) return -1;
    delete handle->detector;
    delete handle;
    return 0;
}

// Returns nullptr on allocation failure; patt_num_max starts at 50.
ARPattHandle* arPattCreateHandle(void) {
    ARPattHandle* p = new (std::nothrow) ARPattHandle{};
    if (p) p->patt_num_max = 50;
    return p;
}

int arPattDeleteHandle(ARPattHandle* pattHandle) {
    if (!pattHandle) return -1;
    delete pattHandle;
    return 0;
}

int arPattAttach(ARHandle* handle, ARPattHandle* pattHandle) {
    // One pattern handle per handle: attaching while one is attached returns -1, so detach first.
    // arDeleteHandle does not free an attached pattern handle.
    if (!handle || !pattHandle || handle->pattHandle) return -1;
    handle->pattHandle = pattHandle;
    return 0;
}

int arPattDetach(ARHandle* handle) {
    if (!handle || !handle->pattHandle) return -1;
    // Only the link is cleared; the pattern handle still needs arPattDeleteHandle.
    handle->pattHandle = nullptr;
    return 0;
}

// [SECTION] settings

int arSetPixelFormat(ARHandle* handle, AR_PIXEL_FORMAT pixFormat) {
    if (!handle || pixFormat < AR_PIXEL_FORMAT_RGB || pixFormat > AR_PIXEL_FORMAT_NV21) return -1;
    handle->detector->pixelFormat = pixFormat;
    return 0;
}

int arGetPixelFormat(ARHandle* handle, AR_PIXEL_FORMAT* pixFormat) {
    if (!handle || !pixFormat) return -1;
    *pixFormat = handle->detector->pixelFormat;
    return 0;
}

int arSetPattRatio(ARHandle* handle, ARdouble pattRatio) {
    // Written as a negated test so NaN is refused too, since every comparison with NaN is false.
    // Only values strictly between 0 and 1 pass.
    if (!handle || !(pattRatio > 0.0 && pattRatio < 1.0)) return -1;
    handle->detector->pattRatio = pattRatio;
    return 0;
}

int arGetPattRatio(ARHandle* handle, ARdouble* pattRatio) {
    if (!handle || !pattRatio) return -1;
    *pattRatio = handle->detector->pattRatio;
    return 0;
}

int arSetLabelingThresh(ARHandle* handle, int thresh) {
    // 0..255 inclusive, the range of an 8-bit intensity.
    if (!handle || thresh < 0 || thresh > 255) return -1;
    handle->detector->thresh = thresh;
    return 0;
}

int arGetLabelingThresh(ARHandle* handle, int* thresh) {
    if (!handle || !thresh) return -1;
    *thresh = handle->detector->thresh;
    return 0;
}

int arSetLabelingThreshMode(ARHandle* handle, AR_LABELING_THRESH_MODE mode) {
    if (!handle || mode < AR_LABELING_THRESH_MODE_MANUAL || mode > AR_LABELING_THRESH_MODE_AUTO_BRACKETING)
        return -1;
    ARDetector& d = *handle->detector;
    // Only a real change of mode resets the frame count and sets the bracket step back to 8.
    // Setting the current mode again keeps the automatic threshold's progress.
    if (d.threshMode != mode) {
        d.threshMode = mode;
        d.frameCount = 0;
        d.bracketStep = 8;
    }
    return 0;
}

int arGetLabelingThreshMode(ARHandle* handle, AR_LABELING_THRESH_MODE* mode) {
    if (!handle || !mode) return -1;
    *mode = handle->detector->threshMode;
    return 0;
}

int arSetPatternDetectionMode(ARHandle* handle, int mode) {
    if (!handle || mode < AR_TEMPLATE_MATCHING_COLOR || mode > AR_TEMPLATE_MATCHING_MONO_AND_MATRIX)
        return -1;
    handle->detector->pattDetectionMode = mode;
    return 0;
}

int arGetPatternDetectionMode(ARHandle* handle, int* mode) {
    if (!handle || !mode) return -1;
    *mode = handle->detector->pattDetectionMode;
    return 0;
}

int arSetMatrixCodeType(ARHandle* handle, AR_MATRIX_CODE_TYPE type) {
    // Accepts exactly the ten types ar::code knows, the same set the marker maker encodes.
    if (!handle || !ar::code::isKnownType(type)) return -1;
    handle->detector->matrixCodeType = type;
    return 0;
}

int arGetMatrixCodeType(ARHandle* handle, AR_MATRIX_CODE_TYPE* type) {
    if (!handle || !type) return -1;
    *type = handle->detector->matrixCodeType;
    return 0;
}

int arSetDebugMode(ARHandle* handle, int mode) {
    if (!handle || (mode != AR_DEBUG_DISABLE && mode != AR_DEBUG_ENABLE)) return -1;
    handle->detector->debugMode = mode;
    // Disabling also drops labelInfo's bwImage pointer, so no debug image stays published after
    // debug mode ends.
    if (mode == AR_DEBUG_DISABLE) handle->labelInfo.bwImage = nullptr;
    return 0;
}

int arGetDebugMode(ARHandle* handle, int* mode) {
    if (!handle || !mode) return -1;
    *mode = handle->detector->debugMode;
    return 0;
}

// [SECTION] detection

int arDetectMarker(ARHandle* handle, const ARUint8* dataPtr) {
    // Refuses a frame while the pixel format is AR_PIXEL_FORMAT_INVALID.
    if (!handle || !dataPtr || handle->detector->pixelFormat == AR_PIXEL_FORMAT_INVALID) return -1;
    try {
        return ar::detail::detect(handle, dataPtr);
    } catch (const std::exception&) { // OpenCV's and the allocator's failures stay on this side of the C API
        return -1;
    }
}

int arGetMarkerNum(ARHandle* handle) {
    // -1 for a null handle, otherwise the marker count stored on the handle.
    return handle ? handle->markerNum : -1;
}

ARMarkerInfo* arGetMarker(ARHandle* handle) {
    // nullptr when there are no markers, so callers must test the count or the pointer before
    // indexing.
    return handle && handle->markerNum > 0 ? handle->markerInfo : nullptr;
}

} // extern "C"
