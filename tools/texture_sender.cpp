// texture_sender: publishes a video file or a test pattern under a sender name, frame by frame through a
// GL texture, as another program sharing its picture would.
//
//   texture_sender --name NAME (--video PATH | --pattern) [--size 640x480] [--fps 30] [--frames N]
//                  [--then exit|release|hold] [--lock-registry]
//
// --frames N stops sending after N frames (0, the default: never), and so does SIGUSR2 at once; then
// "exit" releases and ends, "release" releases and waits for a signal, touching nothing meanwhile, "hold"
// keeps the sender listed without new frames until a signal. SIGINT and SIGTERM release the sender and
// end with 0. Prints one "ready" line once listed.
// --lock-registry then takes the sender registry's lock and keeps it while sending, as a sender stopped
// inside a registry call would, and prints "registry locked"; SIGUSR1 lets go of it ("registry free").
#include "Spout.h"
#include "arguments.h"
#include "ofHeadlessGL.h"
#include "spout_shared_memory.h"
#include "test_pattern.h"

#include <epoxy/gl.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <getopt.h>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

volatile std::sig_atomic_t stopRequested = 0;
volatile std::sig_atomic_t unlockRequested = 0;
volatile std::sig_atomic_t endRequested = 0;
void onEnd(int) {
    endRequested = 1;
}
void onSignal(int) {
    stopRequested = 1;
}
void onUnlock(int) {
    unlockRequested = 1;
}

// Holds the registry's lock on a descriptor of its own; -1 when it cannot.
int lockRegistry() {
    const int fd = shm_open(spout::detail::registryName().c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void say(const std::string& name, const char* what) {
    std::printf("texture_sender: '%s' %s\n", spout::printable(name).c_str(), what);
    std::fflush(stdout);
}

constexpr const char* kUsage = "usage: texture_sender --name NAME (--video PATH | --pattern) [--size WxH] "
                               "[--fps F] [--frames N] [--then exit|release|hold] [--lock-registry]\n";

// Sizes 1 to 16384 pixels a side, 0.001 to 1000 frames per second.
int usage(const char* option = nullptr, const char* value = nullptr) {
    if (option && value)
        std::fprintf(stderr, "texture_sender: bad value '%s' for --%s\n", value, option);
    else if (option)
        std::fprintf(stderr, "texture_sender: bad argument %s\n", option);
    std::fputs(kUsage, stderr);
    return 2;
}

void waitForSignal() {
    while (!stopRequested)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

} // namespace

int main(int argc, char** argv) {
    std::string name, video, then = "exit";
    bool pattern = false, lock = false;
    unsigned width = 640, height = 480;
    double fps = 30;
    long frames = 0;
    const option options[] = {
        {"name", required_argument, nullptr, 'n'}, {"video", required_argument, nullptr, 'v'},
        {"pattern", no_argument, nullptr, 'p'},    {"size", required_argument, nullptr, 's'},
        {"fps", required_argument, nullptr, 'f'},  {"frames", required_argument, nullptr, 'c'},
        {"then", required_argument, nullptr, 't'}, {"lock-registry", no_argument, nullptr, 'l'},
        {"help", no_argument, nullptr, 'h'},       {nullptr, 0, nullptr, 0}};
    opterr = 0;
    for (int c, index = 0; (c = getopt_long(argc, argv, "", options, &index)) != -1;) {
        bool good = true;
        switch (c) {
        case 'n':
            name = optarg;
            break;
        case 'v':
            video = optarg;
            break;
        case 'p':
            pattern = true;
            break;
        case 's':
            good = quiltools::parseSize(optarg, 1, 16384, width, height);
            break;
        case 'f':
            good = quiltools::parseNumber(optarg, 0.001, 1000, fps);
            break;
        case 'c':
            good = quiltools::parseWhole(optarg, 0, LONG_MAX, frames);
            break;
        case 't':
            then = optarg;
            good = then == "exit" || then == "release" || then == "hold";
            break;
        case 'l':
            lock = true;
            break;
        case 'h':
            std::fputs(kUsage, stdout);
            return 0;
        default:
            return usage(argv[optind - 1]);
        }
        if (!good) return usage(options[index].name, optarg);
    }
    if (optind != argc) return usage(argv[optind]);
    if (name.empty() || pattern == !video.empty()) return usage();
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGUSR1, onUnlock);
    std::signal(SIGUSR2, onEnd);

    cv::VideoCapture capture;
    cv::Mat frame, bgra;
    try {
        if (!video.empty()) {
            if (!capture.open(video, cv::CAP_FFMPEG) || !capture.read(frame) || frame.empty()) {
                std::fprintf(stderr, "texture_sender: cannot read video '%s'\n", video.c_str());
                return 1;
            }
            width = unsigned(frame.cols);
            height = unsigned(frame.rows);
        }
    } catch (const cv::Exception& e) {
        std::fprintf(stderr, "texture_sender: %s\n", e.what());
        return 1;
    }

    const ofHeadlessGLInfo& gl = ofHeadlessGLContext();
    if (!gl.ok) {
        std::fprintf(stderr, "texture_sender: no GL context: %s\n", gl.error.c_str());
        return 1;
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 nullptr);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    SpoutSender sender;
    if (!sender.CreateSender(name.c_str(), width, height, DXGI_FORMAT_B8G8R8A8_UNORM)) {
        std::fprintf(stderr, "texture_sender: cannot create sender '%s'\n", spout::printable(name).c_str());
        glDeleteTextures(1, &texture);
        return 1;
    }
    say(name, (std::to_string(width) + "x" + std::to_string(height) + " ready").c_str());
    int registryLock = -1;
    if (lock) {
        registryLock = lockRegistry();
        if (registryLock < 0) {
            std::perror("texture_sender: locking the registry");
            return 1;
        }
        say(name, "registry locked");
    }

    std::vector<uint8_t> pixels;
    const auto period = std::chrono::duration<double>(1.0 / fps);
    auto next = std::chrono::steady_clock::now();
    int status = 0;
    for (long n = 0; !stopRequested && !endRequested && (frames == 0 || n < frames); ++n) {
        if (unlockRequested && registryLock >= 0) {
            close(registryLock);
            registryLock = -1;
            say(name, "registry free");
        }
        const uint8_t* data = nullptr;
        if (pattern) {
            quiltools::fillTestPattern(pixels, width, height, uint32_t(n));
            data = pixels.data();
        } else {
            try {
                if (n > 0 && !capture.read(frame)) { // loop the file
                    capture.set(cv::CAP_PROP_POS_FRAMES, 0);
                    if (!capture.read(frame)) frame.release();
                }
                if (frame.empty() || frame.cols != int(width) || frame.rows != int(height)) {
                    std::fprintf(stderr, "texture_sender: video '%s' stopped decoding\n", video.c_str());
                    status = 1;
                    break;
                }
                cv::cvtColor(frame, bgra, frame.channels() == 1 ? cv::COLOR_GRAY2BGRA : cv::COLOR_BGR2BGRA);
            } catch (const cv::Exception& e) {
                std::fprintf(stderr, "texture_sender: %s\n", e.what());
                status = 1;
                break;
            }
            data = bgra.data;
        }
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(width), GLsizei(height), GL_BGRA, GL_UNSIGNED_BYTE,
                        data);
        if (!sender.SendTexture(texture, GL_TEXTURE_2D, width, height, false, 0)) {
            std::fprintf(stderr, "texture_sender: sending frame %ld failed\n", n);
            status = 1;
            break;
        }
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
        std::this_thread::sleep_until(next);
    }
    if (status == 0 && !stopRequested && then == "hold") waitForSignal();
    if (registryLock >= 0) close(registryLock); // our own release below takes the lock too
    sender.ReleaseSender();
    if (status == 0 && !stopRequested && then == "release") {
        say(name, "released");
        waitForSignal();
    }
    glDeleteTextures(1, &texture);
    return status;
}
