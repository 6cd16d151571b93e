/*
 * Builds a desktop OpenGL 4.3 core context through EGL on Mesa's surfaceless platform, with no
 * window and no surface. The display and context live in function-local statics, so once a context
 * exists, later calls only make it current again on the calling thread. Each setup step checks a
 * needed extension or EGL call and stops at the first failure with its message.
 */
#include "headless_gl.h"

#include <epoxy/egl.h>

#include <cstring>

namespace quiltools {

namespace {

// Whole-word match in a space-separated list: "EGL_KHR_surfaceless" is not found in
// "EGL_KHR_surfaceless_context", because the next character there is '_'. A null list gives false.
bool hasExtension(const char* list, const char* name) {
    if (!list) return false;
    const size_t n = std::strlen(name);
    // After a partial hit the search goes on past it, so a later exact entry is still found.
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}

} // namespace

bool makeHeadlessGl(std::string* error) {
    static EGLDisplay display = EGL_NO_DISPLAY;
    static EGLContext context = EGL_NO_CONTEXT;
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return false;
    };
    // On this path `error` is never set, even when making the context current fails.
    if (context != EGL_NO_CONTEXT)
        return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE;
    // Querying EGL_NO_DISPLAY lists client extensions, which must include the platform before the
    // platform display is asked for.
    if (!hasExtension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_MESA_platform_surfaceless"))
        return fail("EGL_MESA_platform_surfaceless is not available");
    display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor))
        return fail("eglInitialize failed");
    if (!hasExtension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context"))
        return fail("EGL_KHR_surfaceless_context is not available");
    if (!eglBindAPI(EGL_OPENGL_API)) return fail("eglBindAPI(EGL_OPENGL_API) failed");
    EGLConfig config = nullptr;
    EGLint count = 0;
    // A config that needs no surface type is tried first, with pbuffer-capable configs as the
    // fallback.
    for (EGLint surfaceType : {EGLint(0), EGLint(EGL_PBUFFER_BIT)}) {
        const EGLint attribs[] = {EGL_SURFACE_TYPE, surfaceType, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                  EGL_NONE};
        if (eglChooseConfig(display, attribs, &config, 1, &count) && count > 0) break;
    }
    if (count <= 0) return fail("no EGL config for desktop OpenGL");
    const EGLint ctxAttribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 4,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, ctxAttribs);
    if (context == EGL_NO_CONTEXT) return fail("eglCreateContext for OpenGL 4.3 core failed");
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
        return fail("eglMakeCurrent failed");
    return true;
}

} // namespace quiltools
