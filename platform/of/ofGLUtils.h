// GL format helpers and the rectangle-texture switch.
//
// Requires a GL context only for ofSetPixelStoreiAlignment. Our contexts are core profile: the legacy
// GL_LUMINANCE* enums are accepted as formats of ofTexture::allocate and mapped to one-channel (red)
// storage with a grey swizzle.
//
//  [x] ofGetGLFormatFromInternal / ofGetGLTypeFromInternal / ofGetNumChannelsFromGLFormat
//  [x] ofGetGLFormatFromPixelFormat / ofGetGLInternalFormatFromPixelFormat / ofGetGLType(pixels)
//  [x] ofSetPixelStoreiAlignment: largest of 8, 4, 2, 1 dividing a row's byte length
//  [x] ofReadTexturePixels: the one texture read-back (level 0, or its corner, rows back to back)
//  [x] ofGetGLMaxTextureSize: the largest side a texture or frame buffer may have
//  [x] ofGetUsingArbTex / ofEnableArbTex / ofDisableArbTex (on by default, as in the framework)
#pragma once

#include "ofPixels.h"

#include <epoxy/gl.h>

int ofGetGLFormatFromInternal(int glInternalFormat); // GL_R8 -> GL_RED, GL_RGBA32F -> GL_RGBA, ...
int ofGetGLTypeFromInternal(int glInternalFormat);   // GL_R8 -> GL_UNSIGNED_BYTE, GL_R32F -> GL_FLOAT, ...
int ofGetNumChannelsFromGLFormat(int glFormat);      // GL_RED 1, GL_RG 2, GL_RGB/GL_BGR 3, GL_RGBA/GL_BGRA 4
int ofGetBytesPerChannelFromGLType(int glType);      // GL_UNSIGNED_BYTE 1, GL_UNSIGNED_SHORT 2, GL_FLOAT 4
bool ofIsFloatGLInternalFormat(int glInternalFormat);

int ofGetGLFormatFromPixelFormat(ofPixelFormat pixelFormat); // GRAY -> GL_RED, RGBA -> GL_RGBA, BGR -> GL_BGR
int ofGetGLInternalFormatFromPixelFormat(ofPixelFormat pixelFormat); // 8-bit: GRAY -> GL_R8 ...

template <typename T> int ofGetGLType(const ofPixels_<T>&);
template <> int ofGetGLType(const ofPixels_<unsigned char>&);
template <> int ofGetGLType(const ofPixels_<unsigned short>&);
template <> int ofGetGLType(const ofPixels_<float>&);
template <typename T> int ofGetGLInternalFormat(const ofPixels_<T>&);
template <> int ofGetGLInternalFormat(const ofPixels_<unsigned char>&);  // GL_R8, GL_RG8, GL_RGB8, GL_RGBA8
template <> int ofGetGLInternalFormat(const ofPixels_<unsigned short>&); // GL_R16 ...
template <> int ofGetGLInternalFormat(const ofPixels_<float>&);          // GL_R32F ...

// GL_PACK_ALIGNMENT or GL_UNPACK_ALIGNMENT for rows of `width` pixels of `numChannels` channels.
void ofSetPixelStoreiAlignment(GLenum pname, int width, int bytesPerChannel, int numChannels);
void ofSetPixelStoreiAlignment(GLenum pname, int stride);

// Level 0 of a GL texture: its size and whether it holds red only (R8, R16, R32F ...).
struct ofTextureLevel {
    int width = 0;
    int height = 0;
    bool redOnly = false;
};
// False when `textureID` is no texture of `target` (GL_TEXTURE_2D or GL_TEXTURE_RECTANGLE).
bool ofGetTextureLevel(GLuint textureID, GLenum target, ofTextureLevel& level);

// Copies the corner width x height of level 0 of the texture into `data` as rows of glFormat/glType
// pixels stored back to back, whatever the caller's pack state (it is restored afterwards), and
// restores the texture binding. Writes nothing and returns false when the texture is no texture of
// that target at least that large, when `bytes` cannot hold the rows, or when GL refuses the read.
// Allocates nothing: per-frame read-backs (contour finder, marker step, texture senders) all come here.
bool ofReadTexturePixels(GLuint textureID, GLenum target, int width, int height, GLenum glFormat,
                         GLenum glType, void* data, size_t bytes);
// GL_MAX_TEXTURE_SIZE of the current context (16384 on llvmpipe); 0 without a context.
int ofGetGLMaxTextureSize();

bool ofGetUsingArbTex();
void ofEnableArbTex();
void ofDisableArbTex();
int ofGetTextureTarget(); // GL_TEXTURE_RECTANGLE while the switch is on, else GL_TEXTURE_2D

// Whether the context the GL objects live in still exists. The renderer's setup() sets it; the window
// clears it (ofGLProgrammableRenderer::releaseGL) before destroying its context, after which handles
// released late (static objects) forget their GL names instead of calling into a missing context.
bool ofIsGLContextAlive();
void ofSetGLContextAlive(bool alive);

// Keeps Mesa's GL driver mapped until the process ends. Mesa unloads it when the last context or
// display goes; the leak checker of a sanitizer build runs after that, and what the driver still held
// would show as leaks from an unknown module. Call once a context exists.
void ofPinGlDriver();
