// texture_grabber: connects to a named sender and saves its next N new frames as PNG files, going through
// a GL texture as any receiving program would.
//
//   texture_grabber --name NAME --count N --out DIR [--timeout-ms 10000]
//
// Files are DIR/frame_0000.png upwards (colour, the sender's alpha dropped). An empty name takes the
// newest sender. Waits for the sender to appear and follows it when it reconnects; ends with 0 once N
// frames are saved, with 1 when the time runs out first (saying so, or that no sender of the name is
// listed when none ever was).
#include "Spout.h"
#include "arguments.h"
#include "ofHeadlessGL.h"

#include <epoxy/gl.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <getopt.h>
#include <string>
#include <thread>

namespace {

constexpr const char* kUsage = "usage: texture_grabber --name NAME --count N --out DIR [--timeout-ms MS]\n";

// At most a million frames; the time limit 1 ms to one day.
int usage(const char* option = nullptr, const char* value = nullptr) {
    if (option && value)
        std::fprintf(stderr, "texture_grabber: bad value '%s' for --%s\n", value, option);
    else if (option)
        std::fprintf(stderr, "texture_grabber: bad argument %s\n", option);
    std::fputs(kUsage, stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string name, out;
    long count = 1, timeoutMs = 10000;
    bool named = false;
    const option options[] = {
        {"name", required_argument, nullptr, 'n'}, {"count", required_argument, nullptr, 'c'},
        {"out", required_argument, nullptr, 'o'},  {"timeout-ms", required_argument, nullptr, 't'},
        {"help", no_argument, nullptr, 'h'},       {nullptr, 0, nullptr, 0}};
    opterr = 0;
    for (int c, index = 0; (c = getopt_long(argc, argv, "", options, &index)) != -1;) {
        bool good = true;
        switch (c) {
        case 'n':
            name = optarg;
            named = true;
            break;
        case 'c':
            good = quiltools::parseWhole(optarg, 1, 1000000, count);
            break;
        case 'o':
            out = optarg;
            break;
        case 't':
            good = quiltools::parseWhole(optarg, 1, 86400000, timeoutMs);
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
    if (!named || out.empty()) return usage();
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    const ofHeadlessGLInfo& gl = ofHeadlessGLContext();
    if (!gl.ok) {
        std::fprintf(stderr, "texture_grabber: no GL context: %s\n", gl.error.c_str());
        return 1;
    }

    SpoutReceiver receiver;
    char senderName[256] = {};
    std::strncpy(senderName, name.c_str(), sizeof senderName - 1);
    unsigned width = 0, height = 0, texWidth = 0, texHeight = 0;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    cv::Mat bgra, bgr;
    long saved = 0;
    bool everConnected = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (saved < count && std::chrono::steady_clock::now() < deadline) {
        const bool wasConnected = receiver.IsConnected();
        if (!receiver.ReceiveTexture(senderName, width, height,
                                     texWidth == width && texHeight == height ? texture : 0, GL_TEXTURE_2D,
                                     false, 0)) {
            if (wasConnected)
                std::fprintf(stderr, "texture_grabber: lost '%s'\n", spout::printable(senderName).c_str());
            std::strncpy(senderName, name.c_str(), sizeof senderName - 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (!wasConnected)
            std::printf("texture_grabber: connected to '%s' %ux%u\n", spout::printable(senderName).c_str(),
                        width, height);
        everConnected = true;
        if (width != texWidth || height != texHeight) {
            glBindTexture(GL_TEXTURE_2D, texture);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_BGRA,
                         GL_UNSIGNED_BYTE, nullptr);
            texWidth = width;
            texHeight = height;
            continue;
        }
        if (!receiver.IsFrameNew()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        bgra.create(int(height), int(width), CV_8UC4);
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, bgra.data);
        char file[32];
        std::snprintf(file, sizeof file, "frame_%04ld.png", saved);
        const std::string path = (std::filesystem::path(out) / file).string();
        try {
            cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
            if (!cv::imwrite(path, bgr)) {
                std::fprintf(stderr, "texture_grabber: cannot write %s\n", path.c_str());
                break;
            }
        } catch (const cv::Exception& e) {
            std::fprintf(stderr, "texture_grabber: %s\n", e.what());
            break;
        }
        std::printf("texture_grabber: %s\n", path.c_str());
        ++saved;
    }
    std::fflush(stdout);
    glDeleteTextures(1, &texture);
    receiver.ReleaseReceiver();
    if (saved == count) return 0;
    // Never connected to a name that nobody lists: that, not a count of frames, is what went wrong.
    bool listed = false;
    std::string names;
    char listedName[256] = {};
    for (int i = 0; receiver.GetSenderName(i, listedName, sizeof listedName); ++i) {
        listed = listed || name.empty() || name == listedName;
        names += std::string(names.empty() ? "" : ", ") + "'" + spout::printable(listedName) + "'";
    }
    if (!everConnected && !listed && name.empty())
        std::fprintf(stderr, "texture_grabber: no sender is listed\n");
    else if (!everConnected && !listed)
        std::fprintf(stderr, "texture_grabber: no sender named '%s' is listed (listed: %s)\n",
                     spout::printable(name).c_str(), names.empty() ? "none" : names.c_str());
    else
        std::fprintf(stderr, "texture_grabber: saved %ld of %ld frames\n", saved, count);
    return 1;
}
