#include "ofHeadlessGL.h"

#include "ofGLUtils.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstring>
#include <mutex>
#include <string>

namespace {

struct EglState {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    ofHeadlessGLInfo info;
};

EglState& eglState() {
    static EglState* state = new EglState();
    return *state;
}

// The context is released and the display terminated at exit, which joins Mesa's rasteriser threads:
// what runs after (the leak checker of a sanitizer build runs last) finds one thread and a driver at
// rest. This object is made before main, so its destructor runs after those of the statics made later
// (which may still delete GL objects on the live context); GL calls after it find no context and do
// nothing.
struct TeardownAtExit {
    ~TeardownAtExit() {
        EglState& s = eglState();
        if (s.display == EGL_NO_DISPLAY) return;
        eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (s.context != EGL_NO_CONTEXT) eglDestroyContext(s.display, s.context);
        eglTerminate(s.display);
        eglReleaseThread();
        s.context = EGL_NO_CONTEXT;
        s.display = EGL_NO_DISPLAY;
        s.info.ok = false;
    }
} teardownAtExit;

bool hasExtension(const char* list, const char* name) {
    if (!list) return false;
    const size_t n = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}

// Empty on success, else why it failed.
const char* createContext(EglState& s) {
    if (!hasExtension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_MESA_platform_surfaceless"))
        return "EGL_MESA_platform_surfaceless is not available (install libegl-mesa0)";
    s.display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (s.display == EGL_NO_DISPLAY || !eglInitialize(s.display, &major, &minor))
        return "eglInitialize failed on the surfaceless platform";
    if (!hasExtension(eglQueryString(s.display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context"))
        return "EGL_KHR_surfaceless_context is not available";
    if (!eglBindAPI(EGL_OPENGL_API)) return "eglBindAPI(EGL_OPENGL_API) failed";
    EGLConfig config = nullptr;
    EGLint count = 0;
    for (EGLint surfaceType : {EGLint(0), EGLint(EGL_PBUFFER_BIT)}) {
        const EGLint attribs[] = {EGL_SURFACE_TYPE,
                                  surfaceType,
                                  EGL_RENDERABLE_TYPE,
                                  EGL_OPENGL_BIT,
                                  EGL_RED_SIZE,
                                  8,
                                  EGL_GREEN_SIZE,
                                  8,
                                  EGL_BLUE_SIZE,
                                  8,
                                  EGL_NONE};
        if (eglChooseConfig(s.display, attribs, &config, 1, &count) && count > 0) break;
    }
    if (count <= 0) return "no EGL config for desktop OpenGL";
    const EGLint ctxAttribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 4,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    s.context = eglCreateContext(s.display, config, EGL_NO_CONTEXT, ctxAttribs);
    if (s.context == EGL_NO_CONTEXT) return "eglCreateContext for OpenGL 4.3 core failed";
    if (!eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, s.context))
        return "eglMakeCurrent without surface failed";
    ofPinGlDriver();
    return "";
}

} // namespace

const ofHeadlessGLInfo& ofHeadlessGLContext() {
    static std::once_flag once;
    EglState& s = eglState();
    std::call_once(once, [&] {
        s.info.error = createContext(s);
        s.info.ok = s.info.error.empty();
        if (!s.info.ok) return;
        s.info.renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        s.info.version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    });
    if (s.info.ok && eglGetCurrentContext() != s.context)
        eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, s.context);
    return s.info;
}
