// What the application's input choice does with its test video, once per call: tests and benchmarks
// of the player drive it as the frame loop does.
#pragma once

#include <string>

#include "ofVideoPlayer.h"

namespace quiltest {

inline void chooseVideoInput(ofVideoPlayer& p, const std::string& name) {
    if (!p.isLoaded()) {
        p.loadAsync(name);
        if (p.isLoaded()) {
            p.setLoopState(OF_LOOP_NORMAL);
            p.play();
        }
    } else {
        p.update();
    }
}

} // namespace quiltest
