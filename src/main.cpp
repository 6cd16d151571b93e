#include "frame_heap.h"
#include "ofxQuilApp.h"

#include <cstdio>

int main() {
    // Each console line reaches a file or a pipe as it is printed, not at exit: a log being read, or
    // a program that reads our output while we run, sees what happened when it happened.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    keep_frame_memory_in_heap();

    ofGLWindowSettings settings;
    settings.width = 1280;
    settings.height = 640;
    settings.title = "";
    settings.windowMode = OF_WINDOW;
    settings.setGLVersion(4, 3);
    ofCreateWindow(settings);

    // Value-initialised: every field that no constructor sets starts at zero. Built only now,
    // since its components need the window's GL context.
    ofRunApp(new ofxQuilApp());
    return 0;
}
