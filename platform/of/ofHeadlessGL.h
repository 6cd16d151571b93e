// ofHeadlessGL: an OpenGL 4.3 core context without a window, for the tools and the tests.
//
// Stands in for: nothing of the framework; openFrameworks always draws into a window. Here programs
// that only render into frame buffers (the texture sender and grabber, the GL tests, the benchmarks)
// get their context through EGL on Mesa's surfaceless platform, with no X server.
// Requires: libegl-mesa0 and libgl1-mesa-dri at run time; GL calls go through libepoxy. The context
// has no default framebuffer: draw into FBOs.
//  [x] one context per process, created on the first call (thread-safe), made current on the calling
//      thread by every call
//  [x] torn down at exit after the statics made once the program runs (their textures still see
//      the context), so no driver thread is left running when a leak checker stops the world
//  [ ] shared contexts, several contexts, a default framebuffer
#pragma once

#include <string>

struct ofHeadlessGLInfo {
    bool ok = false;
    std::string error;    // why creation failed, when it did
    std::string renderer; // GL_RENDERER, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)"
    std::string version;  // GL_VERSION
};

// Creates the context on the first call; makes it current on the calling thread at every call.
const ofHeadlessGLInfo& ofHeadlessGLContext();
