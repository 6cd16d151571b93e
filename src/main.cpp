#include "frame_heap.h"
#include "ofxQuilApp.h"

int main() {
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
