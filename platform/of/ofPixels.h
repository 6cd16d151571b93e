// ofPixels: an image in CPU memory, rows stored back to back without padding.
//
//  [x] ofPixels_<T> for unsigned char (ofPixels), unsigned short (ofShortPixels), float (ofFloatPixels)
//  [x] allocate by channel count or by ofPixelFormat; owned storage or wrapped external memory
//      (setFromExternalPixels: no copy, the caller keeps the memory alive)
//  [x] copies always own their bytes (copying a wrapper copies the pixels)
//  [x] setFromPixels, getData, getLine, operator[], size, clear, swap
//  [ ] planar YUV formats: the enum values exist, allocation treats them by their channel count
#pragma once

#include <cstddef>
#include <vector>

enum ofImageType {
    OF_IMAGE_GRAYSCALE = 0x00,
    OF_IMAGE_COLOR = 0x01,
    OF_IMAGE_COLOR_ALPHA = 0x02,
    OF_IMAGE_UNDEFINED = 0x03
};

enum ofPixelFormat {
    OF_PIXELS_GRAY = 0,
    OF_PIXELS_GRAY_ALPHA = 1,
    OF_PIXELS_RGB = 2,
    OF_PIXELS_BGR = 3,
    OF_PIXELS_RGBA = 4,
    OF_PIXELS_BGRA = 5,
    OF_PIXELS_RGB565 = 6,
    OF_PIXELS_NV12 = 7,
    OF_PIXELS_NV21 = 8,
    OF_PIXELS_YV12 = 9,
    OF_PIXELS_I420 = 10,
    OF_PIXELS_YUY2 = 11,
    OF_PIXELS_UYVY = 12,
    OF_PIXELS_Y = 13,
    OF_PIXELS_U = 14,
    OF_PIXELS_V = 15,
    OF_PIXELS_UV = 16,
    OF_PIXELS_VU = 17,
    OF_PIXELS_NUM_FORMATS = 18,
    OF_PIXELS_UNKNOWN = -1,
    OF_PIXELS_NATIVE = -2
};

// Channels of a format as stored in our interleaved layout (GRAY 1, GRAY_ALPHA 2, RGB/BGR 3, RGBA/BGRA 4;
// RGB565 and the YUV formats count as their bytes per pixel: 2, planar ones 1).
int ofPixelFormatNumChannels(ofPixelFormat format);
ofPixelFormat ofPixelFormatFromNumChannels(int channels); // 1 GRAY, 2 GRAY_ALPHA, 3 RGB, 4 RGBA
ofImageType ofImageTypeFromPixelFormat(ofPixelFormat format);

template <typename PixelType> class ofPixels_ {
public:
    ofPixels_() = default;
    ofPixels_(const ofPixels_& other);
    ofPixels_(ofPixels_&& other) noexcept;
    ofPixels_& operator=(const ofPixels_& other);
    ofPixels_& operator=(ofPixels_&& other) noexcept;
    ~ofPixels_() = default;

    // Owned storage, zero-filled on a size change; same size and format keep the bytes.
    void allocate(size_t width, size_t height, size_t channels);
    void allocate(size_t width, size_t height, ofPixelFormat format);
    void allocate(size_t width, size_t height, ofImageType type);

    // Copies `data` (width*height*channels values) into owned storage.
    void setFromPixels(const PixelType* data, size_t width, size_t height, size_t channels);
    void setFromPixels(const PixelType* data, size_t width, size_t height, ofPixelFormat format);
    void setFromPixels(const PixelType* data, size_t width, size_t height, ofImageType type);
    // Wraps `data` without copying; the memory must outlive this object or the next allocate/clear.
    void setFromExternalPixels(PixelType* data, size_t width, size_t height, size_t channels);
    void setFromExternalPixels(PixelType* data, size_t width, size_t height, ofPixelFormat format);

    void clear(); // releases owned storage, forgets wrapped memory; isAllocated() becomes false
    void set(PixelType value);
    void swap(ofPixels_& other) noexcept;

    PixelType* getData() { return pixels; }
    const PixelType* getData() const { return pixels; }
    PixelType* getPixels() { return pixels; }
    const PixelType* getPixels() const { return pixels; }
    PixelType* getLine(size_t y) { return pixels + y * width * channels; }
    const PixelType* getLine(size_t y) const { return pixels + y * width * channels; }
    PixelType& operator[](size_t i) { return pixels[i]; }
    const PixelType& operator[](size_t i) const { return pixels[i]; }
    PixelType* begin() { return pixels; }
    PixelType* end() { return pixels + size(); }
    const PixelType* begin() const { return pixels; }
    const PixelType* end() const { return pixels + size(); }

    bool isAllocated() const { return pixels != nullptr; }
    bool isWrapping() const { return pixels != nullptr && storage.empty(); }
    size_t getWidth() const { return width; }
    size_t getHeight() const { return height; }
    size_t getNumChannels() const { return channels; }
    size_t getBytesPerChannel() const { return sizeof(PixelType); }
    size_t getBytesPerPixel() const { return sizeof(PixelType) * channels; }
    size_t getBitsPerPixel() const { return getBytesPerPixel() * 8; }
    size_t getBytesStride() const { return getBytesPerPixel() * width; }
    size_t getTotalBytes() const { return size() * sizeof(PixelType); }
    size_t size() const { return width * height * channels; } // number of PixelType values
    ofPixelFormat getPixelFormat() const { return format; }
    ofImageType getImageType() const { return ofImageTypeFromPixelFormat(format); }

private:
    void adopt(const ofPixels_& other);

    std::vector<PixelType> storage; // empty while wrapping external memory
    PixelType* pixels = nullptr;
    size_t width = 0;
    size_t height = 0;
    size_t channels = 0;
    ofPixelFormat format = OF_PIXELS_UNKNOWN;
};

using ofPixels = ofPixels_<unsigned char>;
using ofShortPixels = ofPixels_<unsigned short>;
using ofFloatPixels = ofPixels_<float>;

extern template class ofPixels_<unsigned char>;
extern template class ofPixels_<unsigned short>;
extern template class ofPixels_<float>;
