/*
 * Maps GL internal formats and ofPixels types to the format, type, channel count and byte size
 * used for pixel transfers, and reads level 0 of a texture into caller memory. ofReadTexturePixels
 * sizes rows with bytesPerPixel, gets the level's size from ofGetTextureLevel and sets a tight
 * pack alignment with ofSetPixelStoreiAlignment. It saves and restores the caller's pack settings,
 * pack buffer and texture binding around the read. Two file-scope flags are shared process-wide:
 * whether rectangle textures are the default target, and whether the GL context is alive. Every
 * function that calls GL needs a current context.
 */
#include "ofGLUtils.h"

#include <algorithm>
#include <cstdint>
#include <dlfcn.h>
#include <link.h>
#include <string_view>

namespace {
// Starts true, so ofGetTextureTarget gives GL_TEXTURE_RECTANGLE until ofDisableArbTex runs.
bool usingArbTex = true;
}

// Client format for an internal format; unlisted ones, e.g. GL_RGBA8 or GL_RGBA16F, fall to
// GL_RGBA, and luminance formats become red or red-green.
int ofGetGLFormatFromInternal(int glInternalFormat) {
    switch (glInternalFormat) {
    case GL_R8:
    case GL_R16:
    case GL_R16F:
    case GL_R32F:
    case GL_RED:
    case GL_LUMINANCE:
    case GL_LUMINANCE8:
    case GL_LUMINANCE16:
    case GL_LUMINANCE32F_ARB:
        return GL_RED;
    // Integer textures must be transferred with an _INTEGER format; GL rejects plain GL_RED for
    // them.
    case GL_R8UI:
    case GL_R16UI:
    case GL_R32UI:
    case GL_R8I:
    case GL_R16I:
    case GL_R32I:
        return GL_RED_INTEGER;
    case GL_RG8:
    case GL_RG16:
    case GL_RG16F:
    case GL_RG32F:
    case GL_RG:
    case GL_LUMINANCE_ALPHA:
    case GL_LUMINANCE8_ALPHA8:
        return GL_RG;
    case GL_RGB:
    case GL_RGB8:
    case GL_RGB16:
    case GL_RGB16F:
    case GL_RGB32F:
    case GL_SRGB8:
    case GL_R11F_G11F_B10F:
        return GL_RGB;
    case GL_DEPTH_COMPONENT:
    case GL_DEPTH_COMPONENT16:
    case GL_DEPTH_COMPONENT24:
    case GL_DEPTH_COMPONENT32:
    case GL_DEPTH_COMPONENT32F:
        return GL_DEPTH_COMPONENT;
    case GL_DEPTH24_STENCIL8:
    case GL_DEPTH32F_STENCIL8:
        return GL_DEPTH_STENCIL;
    case GL_STENCIL_INDEX8:
        return GL_STENCIL_INDEX;
    default:
        return GL_RGBA;
    }
}

// Component type paired with ofGetGLFormatFromInternal; 8-bit formats, including GL_R8UI, take the
// unsigned-byte default.
int ofGetGLTypeFromInternal(int glInternalFormat) {
    switch (glInternalFormat) {
    case GL_R16:
    case GL_RG16:
    case GL_RGB16:
    case GL_RGBA16:
    case GL_LUMINANCE16:
    case GL_R16UI:
    case GL_DEPTH_COMPONENT16:
        return GL_UNSIGNED_SHORT;
    case GL_R16F:
    case GL_RG16F:
    case GL_RGB16F:
    case GL_RGBA16F:
        return GL_HALF_FLOAT;
    case GL_R32F:
    case GL_RG32F:
    case GL_RGB32F:
    case GL_RGBA32F:
    case GL_LUMINANCE32F_ARB:
    case GL_DEPTH_COMPONENT32F:
    case GL_R11F_G11F_B10F:
        return GL_FLOAT;
    case GL_R32UI:
    case GL_DEPTH_COMPONENT24:
    case GL_DEPTH_COMPONENT32:
        return GL_UNSIGNED_INT;
    case GL_R8I:
        return GL_BYTE;
    case GL_R16I:
        return GL_SHORT;
    case GL_R32I:
        return GL_INT;
    case GL_DEPTH24_STENCIL8:
        return GL_UNSIGNED_INT_24_8;
    case GL_DEPTH32F_STENCIL8:
        return GL_FLOAT_32_UNSIGNED_INT_24_8_REV;
    default:
        return GL_UNSIGNED_BYTE;
    }
}

// Unknown formats count as one channel, so this never returns 0.
int ofGetNumChannelsFromGLFormat(int glFormat) {
    switch (glFormat) {
    case GL_RED:
    case GL_RED_INTEGER:
    case GL_LUMINANCE:
    case GL_ALPHA:
    case GL_DEPTH_COMPONENT:
    case GL_STENCIL_INDEX:
        return 1;
    case GL_RG:
    case GL_LUMINANCE_ALPHA:
    case GL_DEPTH_STENCIL:
        return 2;
    case GL_RGB:
    case GL_BGR:
        return 3;
    case GL_RGBA:
    case GL_BGRA:
        return 4;
    default:
        return 1;
    }
}

// Unknown types count as one byte; the packed GL_UNSIGNED_INT_24_8 counts as 4.
int ofGetBytesPerChannelFromGLType(int glType) {
    switch (glType) {
    case GL_UNSIGNED_BYTE:
    case GL_BYTE:
        return 1;
    case GL_UNSIGNED_SHORT:
    case GL_SHORT:
    case GL_HALF_FLOAT:
        return 2;
    case GL_FLOAT:
    case GL_UNSIGNED_INT:
    case GL_INT:
    case GL_UNSIGNED_INT_24_8:
        return 4;
    default:
        return 1;
    }
}

// True for half and 32-bit float formats, including the packed GL_R11F_G11F_B10F.
bool ofIsFloatGLInternalFormat(int f) {
    switch (f) {
    case GL_R16F:
    case GL_RG16F:
    case GL_RGB16F:
    case GL_RGBA16F:
    case GL_R32F:
    case GL_RG32F:
    case GL_RGB32F:
    case GL_RGBA32F:
    case GL_LUMINANCE32F_ARB:
    case GL_R11F_G11F_B10F:
        return true;
    default:
        return false;
    }
}

// Luma and chroma planes are one or two channels; GL_RGB565 is reported as GL_RGB.
int ofGetGLFormatFromPixelFormat(ofPixelFormat pixelFormat) {
    switch (pixelFormat) {
    case OF_PIXELS_GRAY:
    case OF_PIXELS_Y:
    case OF_PIXELS_U:
    case OF_PIXELS_V:
        return GL_RED;
    case OF_PIXELS_GRAY_ALPHA:
    case OF_PIXELS_UV:
    case OF_PIXELS_VU:
        return GL_RG;
    case OF_PIXELS_RGB:
    case OF_PIXELS_RGB565:
        return GL_RGB;
    case OF_PIXELS_BGR:
        return GL_BGR;
    case OF_PIXELS_RGBA:
        return GL_RGBA;
    case OF_PIXELS_BGRA:
        return GL_BGRA;
    default:
        return GL_RED;
    }
}

// Only the channel count matters: BGRA has 4 channels and gets GL_RGBA8 like RGBA; any count other
// than 1, 2 or 3 gets GL_RGBA8.
int ofGetGLInternalFormatFromPixelFormat(ofPixelFormat pixelFormat) {
    switch (ofPixelFormatNumChannels(pixelFormat)) {
    case 1:
        return GL_R8;
    case 2:
        return GL_RG8;
    case 3:
        return GL_RGB8;
    default:
        return GL_RGBA8;
    }
}

template <> int ofGetGLType(const ofPixels_<unsigned char>&) {
    return GL_UNSIGNED_BYTE;
}
template <> int ofGetGLType(const ofPixels_<unsigned short>&) {
    return GL_UNSIGNED_SHORT;
}
template <> int ofGetGLType(const ofPixels_<float>&) {
    return GL_FLOAT;
}

template <> int ofGetGLInternalFormat(const ofPixels_<unsigned char>& p) {
    return ofGetGLInternalFormatFromPixelFormat(p.getPixelFormat());
}
template <> int ofGetGLInternalFormat(const ofPixels_<unsigned short>& p) {
    switch (p.getNumChannels()) {
    case 1:
        return GL_R16;
    case 2:
        return GL_RG16;
    case 3:
        return GL_RGB16;
    default:
        return GL_RGBA16;
    }
}
template <> int ofGetGLInternalFormat(const ofPixels_<float>& p) {
    switch (p.getNumChannels()) {
    case 1:
        return GL_R32F;
    case 2:
        return GL_RG32F;
    case 3:
        return GL_RGB32F;
    default:
        return GL_RGBA32F;
    }
}

// Largest of 8, 4, 2, 1 that divides the row stride, so GL pads no row: 24 gives 8, 12 gives 4, 30
// gives 2, 15 gives 1.
void ofSetPixelStoreiAlignment(GLenum pname, int stride) {
    int align = 1;
    if (stride % 8 == 0)
        align = 8;
    else if (stride % 4 == 0)
        align = 4;
    else if (stride % 2 == 0)
        align = 2;
    glPixelStorei(pname, align);
}

// Stride is width × bytes per channel × channels; width 5 of 8-bit RGB gives 15, so alignment 1.
void ofSetPixelStoreiAlignment(GLenum pname, int width, int bytesPerChannel, int numChannels) {
    ofSetPixelStoreiAlignment(pname, width * bytesPerChannel * numChannels);
}

namespace {

// Binding query for the two supported targets; 0 for any other, which callers treat as unsupported
// before binding anything.
GLenum bindingOf(GLenum target) {
    switch (target) {
    case GL_TEXTURE_2D:
        return GL_TEXTURE_BINDING_2D;
    case GL_TEXTURE_RECTANGLE:
        return GL_TEXTURE_BINDING_RECTANGLE;
    default:
        return 0;
    }
}

// Channels × bytes per channel; GL_RGBA with GL_HALF_FLOAT gives 4 × 2 = 8.
int bytesPerPixel(GLenum format, GLenum type) {
    const int channels = ofGetNumChannelsFromGLFormat(int(format == GL_RED_INTEGER ? GL_RED : format));
    return channels * ofGetBytesPerChannelFromGLType(int(type));
}

// Binds the texture for queries and puts the caller's binding back when done.
class BindScope {
public:
    // Saves this target's binding on the active unit before binding; callers check bindingOf
    // first, since a target without a binding query cannot be saved.
    BindScope(GLenum target, GLuint id) : target(target) {
        glGetIntegerv(bindingOf(target), &previous);
        glBindTexture(target, id);
    }
    ~BindScope() { glBindTexture(target, GLuint(previous)); }
    BindScope(const BindScope&) = delete;
    BindScope& operator=(const BindScope&) = delete;

private:
    GLenum target;
    GLint previous = 0;
};

// Clears pending errors so the final glGetError reports only this function's calls; the limit of
// 16 ends the loop even if errors keep coming.
void drainGlErrors() {
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

} // namespace

// Returns false for an unsupported target, name 0, a non-texture name, or any error raised by the
// queries. redOnly means green, blue and alpha sizes are all zero. The binding is restored after
// the error check, because the return value is evaluated before the scope ends.
bool ofGetTextureLevel(GLuint textureID, GLenum target, ofTextureLevel& level) {
    if (bindingOf(target) == 0 || textureID == 0 || !glIsTexture(textureID)) return false;
    drainGlErrors();
    BindScope bound(target, textureID);
    GLint green = 0, blue = 0, alpha = 0;
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &level.width);
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &level.height);
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_GREEN_SIZE, &green);
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_BLUE_SIZE, &blue);
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_ALPHA_SIZE, &alpha);
    level.redOnly = green == 0 && blue == 0 && alpha == 0;
    return glGetError() == GL_NO_ERROR;
}

bool ofReadTexturePixels(GLuint textureID, GLenum target, int width, int height, GLenum glFormat,
                         GLenum glType, void* data, size_t bytes) {
    const int pixelBytes = bytesPerPixel(glFormat, glType);
    // Dividing instead of multiplying checks capacity without overflow: width 100 in RGBA bytes
    // gives rowBytes 400, and bytes 39999 gives 99 rows, less than 100, so false.
    if (width <= 0 || height <= 0 || pixelBytes <= 0 || !data) return false;
    const size_t rowBytes = size_t(width) * size_t(pixelBytes);
    if (bytes / rowBytes < size_t(height)) return false;
    ofTextureLevel level;
    // The level may be larger than the area requested, but never smaller.
    if (!ofGetTextureLevel(textureID, target, level) || level.width < width || level.height < height)
        return false;

    // Tight rows: no row length, no skips, no pack buffer; alignment that divides the row exactly.
    GLint saved[4] = {4, 0, 0, 0};
    const GLenum names[4] = {GL_PACK_ALIGNMENT, GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS, GL_PACK_SKIP_PIXELS};
    GLint packBuffer = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
    for (size_t i = 0; i < 4; ++i)
        glGetIntegerv(names[i], &saved[i]);
    // With a pack buffer bound, data would be read as an offset into it instead of a client
    // pointer.
    if (packBuffer != 0) glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // Alignment from rowBytes keeps rows exactly rowBytes apart, which the size check above
    // assumes; 3 RGB bytes give 9, so alignment 1.
    ofSetPixelStoreiAlignment(GL_PACK_ALIGNMENT, int(rowBytes));
    for (size_t i = 1; i < 4; ++i)
        glPixelStorei(names[i], 0);

    bool read = true;
    // Exact size: the whole level is read. Otherwise only the top-left width × height corner is
    // read, which needs GL 4.5 or the extension; the size is clamped because GLsizei is an int.
    if (level.width == width && level.height == height) {
        BindScope bound(target, textureID);
        glGetTexImage(target, 0, glFormat, glType, data);
    } else if (epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_get_texture_sub_image")) {
        // Storage larger than the part wanted (a sender sharing the corner of a larger texture).
        glGetTextureSubImage(textureID, 0, 0, 0, 0, width, height, 1, glFormat, glType,
                             GLsizei(std::min<size_t>(bytes, size_t(INT32_MAX))), data);
    } else {
        // Neither read is possible; settings are still restored below.
        read = false;
    }
    // Errors are checked before restoring, so only the read itself decides the result.
    const bool ok = read && glGetError() == GL_NO_ERROR;

    for (size_t i = 0; i < 4; ++i)
        glPixelStorei(names[i], saved[i]);
    if (packBuffer != 0) glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(packBuffer));
    return ok;
}

bool ofGetUsingArbTex() {
    return usingArbTex;
}
void ofEnableArbTex() {
    usingArbTex = true;
}
void ofDisableArbTex() {
    usingArbTex = false;
}
// Rectangle textures take texel coordinates; 2D textures take 0..1 coordinates.
int ofGetTextureTarget() {
    return usingArbTex ? GL_TEXTURE_RECTANGLE : GL_TEXTURE_2D;
}

namespace {
// Cleared when the renderer's releaseGL marks the context gone.
bool glContextAlive = false;
}

// Needs a current context.
int ofGetGLMaxTextureSize() {
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size;
}

bool ofIsGLContextAlive() {
    return glContextAlive;
}
void ofSetGLContextAlive(bool alive) {
    glContextAlive = alive;
}

// Walks loaded objects and reopens each whose name contains "_dri.so" or "libgallium" with
// RTLD_NOLOAD. This loads nothing but adds a reference that is never released, so the library
// stays mapped even if it is later closed elsewhere. The main program's empty name matches
// nothing, and returning 0 continues the walk.
void ofPinGlDriver() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
            if (name.find("_dri.so") != name.npos || name.find("libgallium") != name.npos)
                dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD);
            return 0;
        },
        nullptr);
}
