// headless_gl.h: an OpenGL 4.3 core context for the command-line tools, made through EGL on Mesa's
// surfaceless platform (no X server, no window; draw into FBOs). Requires libegl-mesa0 at run time.
#pragma once

#include <string>

namespace quiltools {

// Creates the context once and makes it current on the calling thread; false with `error` set when not.
bool makeHeadlessGl(std::string* error);

} // namespace quiltools
