// The frame loop while the video it plays is replaced 20 times (good files, a 4 GB file of zeros past
// its start, a FIFO, a playlist naming the FIFO), beside the same loop with nothing replaced: the
// longest pause of the loop and its 99th-percentile frame time. The player opens, checks and decodes
// off the loop, so the longest pause should stay within a few frame times.
#include "gl_test_context.h"

#include "ofGLProgrammableRenderer.h"
#include "ofGLUtils.h"
#include "ofVideoPlayer.h"
#include "video_input_choice.h"

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void writeVideo(const std::string& path, int w, int h, int frames, unsigned seed) {
    cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30,
                           cv::Size(w, h));
    cv::Mat image(h, w, CV_8UC3);
    cv::theRNG().state = seed;
    for (int i = 0; i < frames; ++i) {
        cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(256));
        writer.write(image);
    }
}

struct Figures {
    double longestMs = 0, p99Ms = 0;
    int frames = 0, newFrames = 0;
};

// Runs the loop at about 60 passes a second for `seconds`, calling `between(k)` at every half second.
Figures runLoop(const std::string& path, double seconds, const std::function<void(int)>& between) {
    ofVideoPlayer player;
    std::vector<double> ms;
    const auto start = Clock::now();
    auto nextChange = start + std::chrono::milliseconds(500);
    int changes = 0;
    Figures f;
    while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
        if (Clock::now() >= nextChange) {
            between(changes++);
            nextChange += std::chrono::milliseconds(500);
        }
        const auto began = Clock::now();
        quiltest::chooseVideoInput(player, path);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - began).count());
        f.newFrames += player.isFrameNew();
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    std::sort(ms.begin(), ms.end());
    f.frames = int(ms.size());
    f.longestMs = ms.empty() ? 0 : ms.back();
    f.p99Ms = ms.empty() ? 0 : ms[size_t(double(ms.size() - 1) * 0.99)];
    return f;
}

void print(const char* what, const Figures& f) {
    std::printf("%-36s %6d passes %6d new frames   longest pause %8.2f ms   p99 %7.2f ms\n", what, f.frames,
                f.newFrames, f.longestMs, f.p99Ms);
}

} // namespace

int main() {
    if (!quiltest::glContext().ok) {
        std::fprintf(stderr, "no headless GL context\n");
        return 1;
    }
    ofSetupGLForTests(640, 480);
    char folder[] = "/tmp/bench_video-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string dir = folder;
    const std::string a = dir + "/a.avi", b = dir + "/b.avi", huge = dir + "/huge.avi",
                      fifo = dir + "/fifo.avi", playlist = dir + "/list.avi", playing = dir + "/playing.avi";
    writeVideo(a, 640, 480, 60, 1);
    writeVideo(b, 320, 240, 60, 2);
    {
        std::ifstream in(b, std::ios::binary);
        std::string head(20000, '\0');
        in.read(head.data(), std::streamsize(head.size()));
        std::ofstream(huge, std::ios::binary).write(head.data(), in.gcount());
    }
    if (::truncate(huge.c_str(), off_t(4) << 30) != 0 || ::mkfifo(fifo.c_str(), 0600) != 0) return 1;
    std::ofstream(playlist) << "ffconcat version 1.0\nfile fifo.avi\n";
    const auto putAt = [&](const std::string& from) {
        const std::string staged = playing + ".new";
        std::filesystem::remove(staged);
        if (::link(from.c_str(), staged.c_str()) == 0) ::rename(staged.c_str(), playing.c_str());
    };

    putAt(a);
    print("nothing replaced", runLoop(playing, 11.0, [](int) {}));
    const std::vector<std::string> cycle = {b, huge, a, fifo, b, playlist, a, huge, b, a};
    print("replaced 20 times, every 0.5 s", runLoop(playing, 11.0, [&](int k) {
              if (k < 20) putAt(cycle[size_t(k) % cycle.size()]);
          }));
    std::filesystem::remove_all(dir);
    return 0;
}
