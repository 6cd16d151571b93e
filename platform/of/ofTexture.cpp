/*
 * Keeps a GL texture behind a shared handle. Every allocate overload that takes a size or an
 * ofTextureData ends in allocate(data, glFormat, glType), which checks the size, maps legacy
 * luminance formats to core red or red-green storage, creates a fresh GL name wrapped in Name and
 * sets filters, wrap and swizzle. loadData uploads with glTexSubImage2D, reallocating first when
 * the texture is unallocated or too small, and loadPixels derives formats from ofPixels. readTo
 * and read_texture_to_pixels copy level 0 back through ofReadTexturePixels. The setters record
 * into texData and touch GL only once the texture is allocated.
 */
#include "ofTexture.h"

#include "ofGLProgrammableRenderer.h"
#include "ofGLUtils.h"
#include "ofLog.h"

// Owns one GL texture name; copying is deleted, so the shared_ptr in each ofTexture decides when
// the destructor runs.
struct ofTexture::Name {
    GLuint id = 0;
    explicit Name(GLuint id) : id(id) {}
    ~Name() {
        // Id 0 means nothing was generated; deletion is skipped when no GL context is alive.
        if (id != 0 && ofIsGLContextAlive()) glDeleteTextures(1, &id);
    }
    Name(const Name&) = delete;
    Name& operator=(const Name&) = delete;
};

namespace {

// These formats get bUseRGToRGBASwizzles in allocate(w, h, ...), so their red storage is shown as
// grey.
bool isLegacyLuminance(int f) {
    return f == GL_LUMINANCE || f == GL_LUMINANCE8 || f == GL_LUMINANCE16 || f == GL_LUMINANCE32F_ARB ||
           f == GL_LUMINANCE_ALPHA || f == GL_LUMINANCE8_ALPHA8;
}

// Core profiles have no luminance storage: keep the channel count in red (and green for alpha).
int coreInternalFormat(int f) {
    // Unsized GL_RED, GL_RG, GL_RGB and GL_RGBA become their 8-bit sized forms; unlisted formats
    // pass through unchanged, so GL_RGBA32F stays GL_RGBA32F.
    switch (f) {
    case GL_LUMINANCE:
    case GL_LUMINANCE8:
        return GL_R8;
    case GL_LUMINANCE16:
        return GL_R16;
    case GL_LUMINANCE32F_ARB:
        return GL_R32F;
    case GL_LUMINANCE_ALPHA:
    case GL_LUMINANCE8_ALPHA8:
        return GL_RG8;
    case GL_RED:
        return GL_R8;
    case GL_RG:
        return GL_RG8;
    case GL_RGB:
        return GL_RGB8;
    case GL_RGBA:
        return GL_RGBA8;
    default:
        return f;
    }
}

// Only the unsized luminance upload formats are remapped; sized ones are not upload formats.
int coreFormat(int f) {
    if (f == GL_LUMINANCE) return GL_RED;
    if (f == GL_LUMINANCE_ALPHA) return GL_RG;
    return f;
}

// The texture must already be bound on `target`. Grey makes R, G and B read red, with alpha read
// from green for a GL_RG format and 1 otherwise; off restores the identity, so turning the swizzle
// off undoes it.
void applySwizzle(GLenum target, bool grey, int glFormat) {
    GLint swz[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    if (grey) {
        const bool twoChannels = glFormat == GL_RG;
        swz[0] = swz[1] = swz[2] = GL_RED;
        swz[3] = twoChannels ? GL_GREEN : GL_ONE;
    }
    glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, swz);
}

} // namespace

// Upload format and type are derived from the internal format, and the target from the global
// rectangle-texture switch.
void ofTexture::allocate(int w, int h, int internalFormat) {
    allocate(w, h, internalFormat, ofGetUsingArbTex(), ofGetGLFormatFromInternal(internalFormat),
             ofGetGLTypeFromInternal(internalFormat));
}

void ofTexture::allocate(int w, int h, int internalFormat, int glFormat, int glType) {
    allocate(w, h, internalFormat, ofGetUsingArbTex(), glFormat, glType);
}

void ofTexture::allocate(int w, int h, int internalFormat, bool arb) {
    allocate(w, h, internalFormat, arb, ofGetGLFormatFromInternal(internalFormat),
             ofGetGLTypeFromInternal(internalFormat));
}

// Filters and wrap keep the ofTextureData defaults here, so values set on this handle before
// allocating are replaced.
void ofTexture::allocate(int w, int h, int internalFormat, bool arb, int glFormat, int glType) {
    ofTextureData data;
    data.width = float(w);
    data.height = float(h);
    data.glInternalFormat = internalFormat;
    data.textureTarget = arb ? GL_TEXTURE_RECTANGLE : GL_TEXTURE_2D;
    data.bUseRGToRGBASwizzles = isLegacyLuminance(internalFormat);
    allocate(data, glFormat, glType);
}

void ofTexture::allocate(const ofTextureData& data) {
    allocate(data, ofGetGLFormatFromInternal(data.glInternalFormat),
             ofGetGLTypeFromInternal(data.glInternalFormat));
}

void ofTexture::allocate(const ofTextureData& data, int glFormat, int glType) {
    // A non-positive size also clears the handle, so isAllocated() turns false instead of leaving
    // a stale texture.
    if (data.width <= 0 || data.height <= 0) {
        ofLogError("ofTexture") << "allocate(): size " << data.width << " x " << data.height
                                << " is not positive, texture left unallocated";
        clear();
        return;
    }
    const int limit = ofGetGLMaxTextureSize();
    // A limit of 0 or less skips the check. With a limit of 4096, a 5000 x 100 request is refused.
    if (limit > 0 && (data.width > limit || data.height > limit)) {
        // A source that keeps offering the same size gets one line, not one per frame.
        static float refusedWidth = 0, refusedHeight = 0;
        // The statics are shared by every ofTexture, so two textures refused with different sizes
        // in turn log on each call.
        if (data.width != refusedWidth || data.height != refusedHeight)
            ofLogError("ofTexture") << "allocate(): size " << data.width << " x " << data.height
                                    << " is larger than GL_MAX_TEXTURE_SIZE " << limit
                                    << ", texture left unallocated";
        refusedWidth = data.width;
        refusedHeight = data.height;
        clear();
        return;
    }
    // A new GL name for this handle: copies made earlier keep showing the old texture.
    clear();
    texData = data;
    // GL_LUMINANCE8 becomes GL_R8 here, while the grey swizzle was already requested from the
    // legacy format.
    texData.glInternalFormat = coreInternalFormat(data.glInternalFormat);
    texData.glFormat = coreFormat(glFormat);
    texData.glType = glType;
    texData.tex_w = data.width;
    texData.tex_h = data.height;
    const bool rect = texData.textureTarget == GL_TEXTURE_RECTANGLE;
    // Rectangle textures are addressed in pixels, so 640 x 480 gives largest coordinates 640 and
    // 480; 2D textures use 1.
    texData.tex_t = rect ? data.width : 1.f;
    texData.tex_u = rect ? data.height : 1.f;
    if (rect) { // rectangle textures take neither mipmaps nor repeat
        // Only GL_NEAREST survives; any other minifying filter, mipmap ones included, becomes
        // GL_LINEAR.
        if (texData.minFilter != GL_NEAREST) texData.minFilter = GL_LINEAR;
        texData.wrapModeHorizontal = texData.wrapModeVertical = GL_CLAMP_TO_EDGE;
    }

    GLuint id = 0;
    glGenTextures(1, &id);
    // The name is wrapped straight after glGenTextures, so the last handle to drop it deletes it.
    name = std::make_shared<Name>(id);
    texData.textureID = id;
    const GLenum target = GLenum(texData.textureTarget);
    glBindTexture(target, id);
    // Depth formats take only depth uploads; everything else accepts its own format.
    glTexImage2D(target, 0, texData.glInternalFormat, int(data.width), int(data.height), 0,
                 GLenum(ofGetGLFormatFromInternal(texData.glInternalFormat)),
                 GLenum(ofGetGLTypeFromInternal(texData.glInternalFormat)), nullptr);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, texData.minFilter);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, texData.magFilter);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, texData.wrapModeHorizontal);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, texData.wrapModeVertical);
    // Only level 0 is ever specified, so the maximum level is pinned to it.
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, 0);
    applySwizzle(target, texData.bUseRGToRGBASwizzles, texData.glFormat);
    // Leaves the target unbound rather than pointing at this texture.
    glBindTexture(target, 0);
    texData.bAllocated = true;
}

template <typename T> void ofTexture::loadPixels(const ofPixels_<T>& pix, GLenum type) {
    // A format of OF_PIXELS_UNKNOWN falls back to one chosen from the channel count.
    if (!pix.isAllocated() || pix.getWidth() == 0 || pix.getHeight() == 0) {
        ofLogError("ofTexture") << "loadData(): pixels not allocated";
        return;
    }
    const int glFormat = ofGetGLFormatFromPixelFormat(
        pix.getPixelFormat() == OF_PIXELS_UNKNOWN ? ofPixelFormatFromNumChannels(int(pix.getNumChannels()))
                                                  : pix.getPixelFormat());
    const int internal = ofGetGLInternalFormat(pix);
    // Storage is reused only when width, height and internal format all match; otherwise a new GL
    // name is created.
    const bool sameStorage = isAllocated() && texData.width == float(pix.getWidth()) &&
                             texData.height == float(pix.getHeight()) && texData.glInternalFormat == internal;
    // The grey swizzle is set only on reallocation; with reused storage the swizzle set earlier
    // stays.
    if (!sameStorage) {
        allocate(int(pix.getWidth()), int(pix.getHeight()), internal, ofGetUsingArbTex(), glFormat,
                 int(type));
        // A grey image should look grey wherever it is drawn.
        if (pix.getNumChannels() == 1 || pix.getNumChannels() == 2) setRGToRGBASwizzles(true);
    }
    // The size now matches the storage, so loadData uploads without reallocating.
    loadData(pix.getData(), int(pix.getWidth()), int(pix.getHeight()), glFormat, int(type));
}

void ofTexture::allocate(const ofPixels& pix) {
    loadPixels(pix, GL_UNSIGNED_BYTE);
}
void ofTexture::allocate(const ofShortPixels& pix) {
    loadPixels(pix, GL_UNSIGNED_SHORT);
}
void ofTexture::allocate(const ofFloatPixels& pix) {
    loadPixels(pix, GL_FLOAT);
}
void ofTexture::loadData(const ofPixels& pix) {
    loadPixels(pix, GL_UNSIGNED_BYTE);
}
void ofTexture::loadData(const ofShortPixels& pix) {
    loadPixels(pix, GL_UNSIGNED_SHORT);
}
void ofTexture::loadData(const ofFloatPixels& pix) {
    loadPixels(pix, GL_FLOAT);
}

void ofTexture::loadData(const unsigned char* data, int w, int h, int glFormat) {
    loadData(data, w, h, glFormat, GL_UNSIGNED_BYTE);
}
void ofTexture::loadData(const unsigned short* data, int w, int h, int glFormat) {
    loadData(data, w, h, glFormat, GL_UNSIGNED_SHORT);
}
void ofTexture::loadData(const float* data, int w, int h, int glFormat) {
    loadData(data, w, h, glFormat, GL_FLOAT);
}

void ofTexture::loadData(const void* data, int w, int h, int glFormat, int glType) {
    // Null data or a non-positive size logs and leaves the texture untouched.
    if (!data || w <= 0 || h <= 0) {
        ofLogError("ofTexture") << "loadData(): no data or empty size";
        return;
    }
    glFormat = coreFormat(glFormat);
    // Only a larger upload reallocates. A 320 x 240 upload into a 640 x 480 texture fills the
    // corner: width becomes 320 while tex_w stays 640.
    if (!isAllocated() || w > int(texData.tex_w) || h > int(texData.tex_h)) {
        int internal = GL_RGBA8;
        const int channels = ofGetNumChannelsFromGLFormat(glFormat);
        const int bytes = ofGetBytesPerChannelFromGLType(glType);
        static const int byte8[] = {GL_R8, GL_RG8, GL_RGB8, GL_RGBA8};
        static const int short16[] = {GL_R16, GL_RG16, GL_RGB16, GL_RGBA16};
        static const int float32[] = {GL_R32F, GL_RG32F, GL_RGB32F, GL_RGBA32F};
        // Chosen from type and channel count: GL_RG with GL_UNSIGNED_SHORT gives 2 channels, 2
        // bytes, so GL_RG16.
        internal = glType == GL_FLOAT ? float32[channels - 1]
                   : bytes == 2       ? short16[channels - 1]
                                      : byte8[channels - 1];
        allocate(w, h, internal, ofGetUsingArbTex(), glFormat, glType);
        // One- and two-channel data gets the grey swizzle, as in loadPixels.
        if (channels <= 2) setRGToRGBASwizzles(true);
    }
    texData.width = float(w);
    texData.height = float(h);
    texData.glFormat = glFormat;
    texData.glType = glType;
    const GLenum target = GLenum(texData.textureTarget);
    // The global unpack alignment is saved, set from the row's width, bytes per channel and
    // channels, and restored after the upload so other uploads keep their value.
    GLint oldAlign = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &oldAlign);
    ofSetPixelStoreiAlignment(GL_UNPACK_ALIGNMENT, w, ofGetBytesPerChannelFromGLType(glType),
                              ofGetNumChannelsFromGLFormat(glFormat));
    glBindTexture(target, texData.textureID);
    glTexSubImage2D(target, 0, 0, 0, w, h, GLenum(glFormat), GLenum(glType), data);
    glBindTexture(target, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, oldAlign);
}

template <typename T> void ofTexture::readTo(ofPixels_<T>& pixels, GLenum type) const {
    if (!isAllocated()) {
        ofLogError("ofTexture") << "readToPixels(): texture not allocated";
        return;
    }
    // Reads the whole allocated storage (tex_w x tex_h), not the last upload size, with channels
    // from the internal format; GL_RED_INTEGER is read as GL_RED.
    const int glFormat = ofGetGLFormatFromInternal(texData.glInternalFormat);
    const int channels = ofGetNumChannelsFromGLFormat(glFormat);
    const int w = int(texData.tex_w), h = int(texData.tex_h);
    pixels.allocate(size_t(w), size_t(h), size_t(channels));
    ofReadTexturePixels(texData.textureID, GLenum(texData.textureTarget), w, h,
                        GLenum(glFormat == GL_RED_INTEGER ? GL_RED : glFormat), type, pixels.getData(),
                        pixels.getTotalBytes());
}

// Size and format come from the caller's pixels, not the texture, and nothing is allocated here.
void read_texture_to_pixels(const ofTexture& texture, ofPixels& pixels) {
    const ofTextureData& data = texture.getTextureData();
    ofReadTexturePixels(data.textureID, GLenum(data.textureTarget), int(pixels.getWidth()),
                        int(pixels.getHeight()),
                        GLenum(ofGetGLFormatFromPixelFormat(pixels.getPixelFormat())), GL_UNSIGNED_BYTE,
                        pixels.getData(), pixels.getTotalBytes());
}

void ofTexture::readToPixels(ofPixels& pixels) const {
    readTo(pixels, GL_UNSIGNED_BYTE);
}
void ofTexture::readToPixels(ofShortPixels& pixels) const {
    readTo(pixels, GL_UNSIGNED_SHORT);
}
void ofTexture::readToPixels(ofFloatPixels& pixels) const {
    readTo(pixels, GL_FLOAT);
}

// Resets texData too, so isAllocated() is false and filters, wrap and swizzle flags return to
// defaults.
void ofTexture::clear() {
    name.reset();
    texData = ofTextureData();
}

// Stored even when unallocated, but an allocate by size replaces texData and loses it.
void ofTexture::setTextureMinMagFilter(GLint minFilter, GLint magFilter) {
    texData.minFilter = minFilter;
    texData.magFilter = magFilter;
    if (!isAllocated()) return;
    const GLenum target = GLenum(texData.textureTarget);
    glBindTexture(target, texData.textureID);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, magFilter);
    glBindTexture(target, 0);
}

void ofTexture::setTextureWrap(GLint wrapH, GLint wrapV) {
    texData.wrapModeHorizontal = wrapH;
    texData.wrapModeVertical = wrapV;
    if (!isAllocated()) return;
    const GLenum target = GLenum(texData.textureTarget);
    glBindTexture(target, texData.textureID);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, wrapH);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, wrapV);
    glBindTexture(target, 0);
}

void ofTexture::setRGToRGBASwizzles(bool on) {
    texData.bUseRGToRGBASwizzles = on;
    if (!isAllocated()) return;
    const GLenum target = GLenum(texData.textureTarget);
    glBindTexture(target, texData.textureID);
    // The format comes from the internal format, so GL_RG8 storage takes alpha from green.
    applySwizzle(target, on, ofGetGLFormatFromInternal(texData.glInternalFormat));
    glBindTexture(target, 0);
}

// Not recorded in texData, so the next allocate resets it.
void ofTexture::setSwizzle(GLenum srcSwizzle, GLint dstChannel) {
    if (!isAllocated()) return;
    const GLenum target = GLenum(texData.textureTarget);
    glBindTexture(target, texData.textureID);
    glTexParameteri(target, srcSwizzle, dstChannel);
    glBindTexture(target, 0);
}

void ofTexture::bind(int textureLocation) const {
    if (!isAllocated()) return;
    // Unallocated textures bind nothing; the renderer does the binding.
    ofGetGLRenderer()->bindTexture(*this, textureLocation);
}

void ofTexture::unbind(int textureLocation) const {
    if (!isAllocated()) return;
    ofGetGLRenderer()->unbindTexture(*this, textureLocation);
}

// Drawn at the last upload size, sampling that whole region.
void ofTexture::draw(float x, float y) const {
    draw(x, y, 0, texData.width, texData.height);
}
void ofTexture::draw(float x, float y, float z) const {
    draw(x, y, z, texData.width, texData.height);
}
void ofTexture::draw(float x, float y, float w, float h) const {
    draw(x, y, 0, w, h);
}
void ofTexture::draw(float x, float y, float z, float w, float h) const {
    if (!isAllocated()) return;
    ofGetGLRenderer()->drawTexture(*this, x, y, z, w, h, 0, 0, texData.width, texData.height);
}
// Source rectangle in pixels, drawn at z 0.
void ofTexture::drawSubsection(float x, float y, float w, float h, float sx, float sy, float sw,
                               float sh) const {
    if (!isAllocated()) return;
    ofGetGLRenderer()->drawTexture(*this, x, y, 0, w, h, sx, sy, sw, sh);
}
