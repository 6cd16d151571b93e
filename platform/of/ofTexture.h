// ofTexture: a handle to a GL texture in GPU memory.
//
// Requires: a current GL context (3.3+ core; tests use the EGL context of tests/support) for
// everything except construction, copying and the size getters. Main thread.
//
//  [x] copies share one GL texture under a reference count; the GL name is deleted with the last copy
//  [x] allocate(w, h, internalFormat [, arb, glFormat, glType]) / allocate(ofPixels): a new GL name for
//      this handle (other copies keep the old one); target from the rectangle-texture switch
//  [x] loadData(pixels / raw data): uploads into the shared texture, allocating when size or format differ
//  [x] readToPixels for 8-bit, 16-bit and float pixels, pack alignment set for any width
//  [x] read_texture_to_pixels into pixels the caller keeps between frames (ofReadTexturePixels)
//  [x] filters, wrap, red-to-grey swizzle (state of the GL texture, so every copy sees it)
//  [x] bind/unbind, draw through the current renderer (one draw call per textured rectangle)
//  [ ] compressed formats, mipmaps
#pragma once

#include "ofPixels.h"

#include <epoxy/gl.h>

#include <memory>

class ofTextureData {
public:
    unsigned int textureID = 0;        // GL name, 0 while unallocated
    int textureTarget = GL_TEXTURE_2D; // GL_TEXTURE_2D or GL_TEXTURE_RECTANGLE
    int glInternalFormat = GL_RGBA8;   // sized internal format as allocated (GL_R8, GL_R32F, ...)
    int glFormat = GL_RGBA;            // pixel format of uploads (GL_RED, GL_RGBA, ...)
    int glType = GL_UNSIGNED_BYTE;     // pixel type of uploads
    float width = 0, height = 0;       // size in pixels
    float tex_w = 0, tex_h = 0;        // allocated size in pixels
    float tex_t = 0, tex_u = 0;        // largest texture coordinate: 1 for 2D, the size for rectangle
    bool bAllocated = false;
    bool bFlipTexture = false; // draw with rows upside down
    int minFilter = GL_LINEAR, magFilter = GL_LINEAR;
    int wrapModeHorizontal = GL_CLAMP_TO_EDGE, wrapModeVertical = GL_CLAMP_TO_EDGE;
    bool bUseRGToRGBASwizzles = false; // red shown as grey (and green as alpha for two channels)
};

class ofTexture {
public:
    ofTexture() = default;
    ofTexture(const ofTexture&) = default; // shares the GL texture
    ofTexture(ofTexture&&) noexcept = default;
    ofTexture& operator=(const ofTexture&) = default;
    ofTexture& operator=(ofTexture&&) noexcept = default;
    virtual ~ofTexture() = default;

    // Empty storage of the given sized internal format (GL_R8, GL_R16, GL_R32F, GL_RGBA8, ...).
    // The legacy GL_LUMINANCE* formats become red storage with the grey swizzle.
    void allocate(int width, int height, int glInternalFormat);
    void allocate(int width, int height, int glInternalFormat, int glFormat, int glType);
    void allocate(int width, int height, int glInternalFormat, bool bUseARBExtension);
    void allocate(int width, int height, int glInternalFormat, bool bUseARBExtension, int glFormat,
                  int glType);
    // Settings from `data` (target, filters, wrap, format); width and height from it too.
    void allocate(const ofTextureData& data);
    void allocate(const ofTextureData& data, int glFormat, int glType);
    // Allocates to the pixels' size and format and uploads them; one-channel images get the grey swizzle.
    void allocate(const ofPixels& pix);
    void allocate(const ofShortPixels& pix);
    void allocate(const ofFloatPixels& pix);

    // Uploads into the texture; (re)allocates when it is unallocated or of another size or format.
    void loadData(const ofPixels& pix);
    void loadData(const ofShortPixels& pix);
    void loadData(const ofFloatPixels& pix);
    void loadData(const unsigned char* data, int w, int h, int glFormat);
    void loadData(const unsigned short* data, int w, int h, int glFormat);
    void loadData(const float* data, int w, int h, int glFormat);
    void loadData(const void* data, int w, int h, int glFormat, int glType);

    // Level 0 into `pixels`, allocated to the texture's size with the channels of its format.
    void readToPixels(ofPixels& pixels) const;
    void readToPixels(ofShortPixels& pixels) const;
    void readToPixels(ofFloatPixels& pixels) const;

    void clear(); // drops this handle's share; the GL name goes when no copy holds it
    bool isAllocated() const { return texData.bAllocated; }
    float getWidth() const { return texData.width; }
    float getHeight() const { return texData.height; }
    ofTextureData& getTextureData() { return texData; }
    const ofTextureData& getTextureData() const { return texData; }
    // Number of handles sharing this GL texture (0 when unallocated).
    long getShareCount() const { return name.use_count(); }

    void setTextureMinMagFilter(GLint minFilter, GLint magFilter);
    void setTextureWrap(GLint wrapModeHorizontal, GLint wrapModeVertical);
    void setRGToRGBASwizzles(bool rToRGBSwizzles);
    void setSwizzle(GLenum srcSwizzle, GLint dstChannel); // GL_TEXTURE_SWIZZLE_R etc. to GL_RED etc.

    void bind(int textureLocation = 0) const;
    void unbind(int textureLocation = 0) const;

    void draw(float x, float y) const;
    void draw(float x, float y, float z) const;
    void draw(float x, float y, float w, float h) const;
    void draw(float x, float y, float z, float w, float h) const;
    // The part (sx, sy, sw, sh) of the texture, in pixels, into (x, y, w, h).
    void drawSubsection(float x, float y, float w, float h, float sx, float sy, float sw, float sh) const;

private:
    struct Name; // owns the GL name; deleted with the last handle
    template <typename T> void readTo(ofPixels_<T>& pixels, GLenum type) const;
    template <typename T> void loadPixels(const ofPixels_<T>& pix, GLenum type);

    ofTextureData texData;
    std::shared_ptr<Name> name;
};

// Copies level 0 of the texture (its corner, when its storage is larger) into `pixels`, which the caller
// has allocated to the texture's width and height and to the channel count wanted (one channel reads
// red). Allocates nothing, so a caller that keeps its pixels reads every frame for free. A texture that
// must be drawn first (a colour image wanted as luminance) is drawn into a frame buffer the caller
// keeps, whose texture is read here.
void read_texture_to_pixels(const ofTexture& texture, ofPixels& pixels);
