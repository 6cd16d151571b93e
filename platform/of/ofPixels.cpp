/*
 * Maps between pixel formats, channel counts and image types, and implements ofPixels_ storage,
 * where pixels points either into the owned storage vector or at caller memory, and width, height,
 * channels and format describe it. allocate is the one place that sizes owned storage.
 * setFromPixels allocates, then copies; setFromExternalPixels drops owned storage and wraps.
 * Copying goes through adopt, so a copy always owns its bytes. Moves swap every member, which
 * keeps an owned pointer aimed at the buffer that travelled with it.
 */
#include "ofPixels.h"

#include <algorithm>
#include <cstring>

// Any format not listed, such as UNKNOWN or NATIVE, gives 0, so allocating by such a format
// produces width*height*0 = 0 values.
int ofPixelFormatNumChannels(ofPixelFormat format) {
    switch (format) {
    case OF_PIXELS_GRAY:
        return 1;
    case OF_PIXELS_GRAY_ALPHA:
        return 2;
    case OF_PIXELS_RGB:
    case OF_PIXELS_BGR:
        return 3;
    case OF_PIXELS_RGBA:
    case OF_PIXELS_BGRA:
        return 4;
    case OF_PIXELS_RGB565:
    case OF_PIXELS_YUY2:
    case OF_PIXELS_UYVY:
    case OF_PIXELS_UV:
    case OF_PIXELS_VU:
        return 2;
    case OF_PIXELS_NV12:
    case OF_PIXELS_NV21:
    case OF_PIXELS_YV12:
    case OF_PIXELS_I420:
    case OF_PIXELS_Y:
    case OF_PIXELS_U:
    case OF_PIXELS_V:
        return 1;
    default:
        return 0;
    }
}

// Only 1 to 4 map to a format; 0 or 5 and above give UNKNOWN, which is how allocating by channel
// count can leave the format unknown.
ofPixelFormat ofPixelFormatFromNumChannels(int channels) {
    switch (channels) {
    case 1:
        return OF_PIXELS_GRAY;
    case 2:
        return OF_PIXELS_GRAY_ALPHA;
    case 3:
        return OF_PIXELS_RGB;
    case 4:
        return OF_PIXELS_RGBA;
    default:
        return OF_PIXELS_UNKNOWN;
    }
}

// GRAY_ALPHA and every packed or YUV format have no image type and give OF_IMAGE_UNDEFINED.
ofImageType ofImageTypeFromPixelFormat(ofPixelFormat format) {
    switch (format) {
    case OF_PIXELS_GRAY:
        return OF_IMAGE_GRAYSCALE;
    case OF_PIXELS_RGB:
    case OF_PIXELS_BGR:
        return OF_IMAGE_COLOR;
    case OF_PIXELS_RGBA:
    case OF_PIXELS_BGRA:
        return OF_IMAGE_COLOR_ALPHA;
    default:
        return OF_IMAGE_UNDEFINED;
    }
}

namespace {
// OF_IMAGE_UNDEFINED maps to UNKNOWN, which allocates zero channels.
ofPixelFormat formatFromImageType(ofImageType type) {
    switch (type) {
    case OF_IMAGE_GRAYSCALE:
        return OF_PIXELS_GRAY;
    case OF_IMAGE_COLOR:
        return OF_PIXELS_RGB;
    case OF_IMAGE_COLOR_ALPHA:
        return OF_PIXELS_RGBA;
    default:
        return OF_PIXELS_UNKNOWN;
    }
}
} // namespace

// Starts from the default empty state and copies through adopt, so wrapped memory is duplicated
// into owned storage.
template <typename T> ofPixels_<T>::ofPixels_(const ofPixels_& other) {
    adopt(other);
}

// Swapping with a default-constructed object leaves other empty: null pixels, zero sizes, UNKNOWN
// format.
template <typename T> ofPixels_<T>::ofPixels_(ofPixels_&& other) noexcept {
    swap(other);
}

template <typename T> ofPixels_<T>& ofPixels_<T>::operator=(const ofPixels_& other) {
    if (this != &other) adopt(other);
    return *this;
}

// clear runs first so the old buffer is freed now instead of being handed to other by the swap;
// other ends up empty.
template <typename T> ofPixels_<T>& ofPixels_<T>::operator=(ofPixels_&& other) noexcept {
    if (this != &other) {
        clear();
        swap(other);
    }
    return *this;
}

// Keeps other's explicit format when it has one; with UNKNOWN the channel-count overload
// re-derives it, so a 5-channel source stays UNKNOWN.
template <typename T> void ofPixels_<T>::adopt(const ofPixels_& other) {
    // An unallocated source empties this object instead of allocating one.
    if (!other.isAllocated()) {
        clear();
        return;
    }
    // A copy of a wrapper owns its bytes: the wrapped memory belongs to someone else.
    if (other.format != OF_PIXELS_UNKNOWN)
        setFromPixels(other.pixels, other.width, other.height, other.format);
    else
        setFromPixels(other.pixels, other.width, other.height, other.channels);
}

template <typename T> void ofPixels_<T>::allocate(size_t w, size_t h, size_t ch) {
    ofPixelFormat f = ofPixelFormatFromNumChannels(int(ch));
    // Reuse only applies to owned storage with identical width, height and channels: the bytes
    // stay and only format is refreshed; a wrapping object, whose storage is empty, always
    // reallocates.
    if (!storage.empty() && w == width && h == height && ch == channels) {
        format = f;
        return;
    }
    // Zero-filled to w*h*ch values, e.g. 640x480x3 gives 921600, but at least 1, so pixels is
    // never null and isAllocated() is true even for a 0x0 request.
    storage.assign(std::max<size_t>(w * h * ch, 1), T(0));
    pixels = storage.data();
    width = w;
    height = h;
    channels = ch;
    format = f;
}

// The channel overload sets a count-derived format, which is overwritten here, so BGR (3 channels,
// first recorded as RGB) ends up as BGR.
template <typename T> void ofPixels_<T>::allocate(size_t w, size_t h, ofPixelFormat f) {
    allocate(w, h, size_t(ofPixelFormatNumChannels(f)));
    format = f;
}

template <typename T> void ofPixels_<T>::allocate(size_t w, size_t h, ofImageType type) {
    allocate(w, h, formatFromImageType(type));
}

template <typename T> void ofPixels_<T>::setFromPixels(const T* data, size_t w, size_t h, size_t ch) {
    allocate(w, h, ch);
    // A null data or zero-sized image only allocates, leaving zeros or, on the reuse path, the
    // previous bytes.
    if (data && w * h * ch > 0) std::memmove(pixels, data, w * h * ch * sizeof(T));
}

template <typename T> void ofPixels_<T>::setFromPixels(const T* data, size_t w, size_t h, ofPixelFormat f) {
    setFromPixels(data, w, h, size_t(ofPixelFormatNumChannels(f)));
    format = f;
}

template <typename T> void ofPixels_<T>::setFromPixels(const T* data, size_t w, size_t h, ofImageType type) {
    setFromPixels(data, w, h, formatFromImageType(type));
}

// Swapping with an empty vector frees the owned capacity, so isWrapping() is true for non-null
// data; null data leaves the object unallocated with zero sizes.
template <typename T> void ofPixels_<T>::setFromExternalPixels(T* data, size_t w, size_t h, size_t ch) {
    std::vector<T>().swap(storage);
    pixels = data;
    width = data ? w : 0;
    height = data ? h : 0;
    channels = data ? ch : 0;
    format = data ? ofPixelFormatFromNumChannels(int(ch)) : OF_PIXELS_UNKNOWN;
}

template <typename T> void ofPixels_<T>::setFromExternalPixels(T* data, size_t w, size_t h, ofPixelFormat f) {
    setFromExternalPixels(data, w, h, size_t(ofPixelFormatNumChannels(f)));
    // Only a non-null wrap takes f; a null one stays UNKNOWN.
    if (data) format = f;
}

template <typename T> void ofPixels_<T>::clear() {
    // Swapping with an empty vector releases the capacity too, not only the elements.
    std::vector<T>().swap(storage);
    pixels = nullptr;
    width = height = channels = 0;
    format = OF_PIXELS_UNKNOWN;
}

template <typename T> void ofPixels_<T>::set(T value) {
    // Writes size() values; does nothing when unallocated.
    if (pixels) std::fill(pixels, pixels + size(), value);
}

template <typename T> void ofPixels_<T>::swap(ofPixels_& other) noexcept {
    // A vector's buffer keeps its address when swapped, so owned pointers stay valid.
    storage.swap(other.storage);
    std::swap(pixels, other.pixels);
    std::swap(width, other.width);
    std::swap(height, other.height);
    std::swap(channels, other.channels);
    std::swap(format, other.format);
}

template class ofPixels_<unsigned char>;
template class ofPixels_<unsigned short>;
template class ofPixels_<float>;
