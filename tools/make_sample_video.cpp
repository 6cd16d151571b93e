// make_sample_video: writes a short looping test video of bright moving blobs on a dark background and
// the ground truth of every blob centre per frame.
//
//   make_sample_video OUT.avi TRUTH.csv [--width 640] [--height 480] [--fps 30] [--seconds 10]
//
// Four blobs: two sweep along paths that cross (never at the same time), one circles, one leaves the
// frame on the right and comes back. Every motion repeats once per clip, so the video loops without a
// jump. Gaussian noise and a slow brightness drift make the picture harder to threshold. The CSV has
// "frame,blob,x,y,visible": centre in pixels (pixel centres at integer coordinates, y down), visible 1
// while the blob lies wholly inside the frame. Both files are written beside their final names and
// renamed into place, so a failed run leaves no half file.
#include "arguments.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <getopt.h>
#include <string>
#include <vector>

namespace {

struct Blob {
    double x, y;
};

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadius = 16.0;

std::vector<Blob> blobsAt(double phase, int w, int h) {
    return {
        {w * (0.5 + 0.38 * std::sin(phase)), h * 0.25}, // sweeps sideways
        {w * 0.5, h * (0.5 + 0.36 * std::cos(phase))},  // sweeps up and down
        {w * 0.28 + w * 0.12 * std::cos(2 * phase), h * 0.7 + h * 0.14 * std::sin(2 * phase)}, // circles
        {w * 0.82 + (w * 0.18 + 3 * kRadius) * std::sin(phase + kPi), h * 0.62}, // out right, back
    };
}

// An anti-aliased disc, so its centroid is the blob's centre to well under a pixel.
void drawBlob(cv::Mat& img, const Blob& b, double peak) {
    const int x0 = std::max(0, int(std::floor(b.x - kRadius - 2))),
              x1 = std::min(img.cols - 1, int(b.x + kRadius + 2));
    const int y0 = std::max(0, int(std::floor(b.y - kRadius - 2))),
              y1 = std::min(img.rows - 1, int(b.y + kRadius + 2));
    for (int y = y0; y <= y1; ++y) {
        float* row = img.ptr<float>(y);
        for (int x = x0; x <= x1; ++x) {
            const double d = std::hypot(x - b.x, y - b.y);
            const double cover = std::clamp(kRadius + 0.5 - d, 0.0, 1.0);
            row[x] = float(row[x] * (1 - cover) + peak * cover);
        }
    }
}

// Width and height 64 to 4096 pixels, 0.001 to 240 frames per second, 0.001 to 600 seconds.
int usage(const char* option, const char* value = nullptr) {
    if (option && value)
        std::fprintf(stderr, "make_sample_video: bad value '%s' for --%s\n", value, option);
    else if (option)
        std::fprintf(stderr, "make_sample_video: bad option %s\n", option);
    std::fprintf(stderr, "usage: make_sample_video OUT.avi TRUTH.csv [--width W] [--height H] [--fps F] "
                         "[--seconds S]\n");
    return 2;
}

bool renameInto(const std::string& from, const std::string& to) {
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if (ec)
        std::fprintf(stderr, "make_sample_video: cannot rename %s to %s: %s\n", from.c_str(), to.c_str(),
                     ec.message().c_str());
    return !ec;
}

} // namespace

int main(int argc, char** argv) {
    int width = 640, height = 480;
    double fps = 30, seconds = 10;
    const option options[] = {{"width", required_argument, nullptr, 'w'},
                              {"height", required_argument, nullptr, 'h'},
                              {"fps", required_argument, nullptr, 'f'},
                              {"seconds", required_argument, nullptr, 's'},
                              {nullptr, 0, nullptr, 0}};
    opterr = 0;
    for (int c, index = 0; (c = getopt_long(argc, argv, "", options, &index)) != -1;) {
        long whole = 0;
        bool good = true;
        switch (c) {
        case 'w':
            good = quiltools::parseWhole(optarg, 64, 4096, whole);
            width = int(whole);
            break;
        case 'h':
            good = quiltools::parseWhole(optarg, 64, 4096, whole);
            height = int(whole);
            break;
        case 'f':
            good = quiltools::parseNumber(optarg, 0.001, 240, fps);
            break;
        case 's':
            good = quiltools::parseNumber(optarg, 0.001, 600, seconds);
            break;
        default:
            return usage(argv[optind - 1]);
        }
        if (!good) return usage(options[index].name, optarg);
    }
    if (argc - optind != 2) return usage(nullptr);
    const std::string videoPath = argv[optind], truthPath = argv[optind + 1];
    const int frames = std::max(1, int(std::lround(fps * seconds)));

    const std::filesystem::path videoFinal(videoPath);
    const std::string videoTemp =
        (videoFinal.parent_path() / (videoFinal.stem().string() + ".part.avi")).string();
    const std::string truthTemp = truthPath + ".part";
    try {
        cv::VideoWriter writer(videoTemp, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps,
                               cv::Size(width, height), true);
        if (!writer.isOpened()) {
            std::fprintf(stderr, "make_sample_video: cannot open %s for writing\n", videoTemp.c_str());
            return 1;
        }
        std::ofstream truth(truthTemp, std::ios::trunc);
        truth << "frame,blob,x,y,visible\n";
        cv::RNG rng(20240531);
        cv::Mat canvas(height, width, CV_32F), noise(height, width, CV_32F), grey, bgr;
        for (int f = 0; f < frames; ++f) {
            const double phase = 2 * kPi * f / frames;
            const double drift = std::sin(phase);
            canvas.setTo(cv::Scalar(24 + 10 * drift));
            const std::vector<Blob> blobs = blobsAt(phase, width, height);
            for (size_t i = 0; i < blobs.size(); ++i) {
                drawBlob(canvas, blobs[i], 215 + 25 * drift);
                const Blob& b = blobs[i];
                const bool visible = b.x - kRadius >= 0 && b.y - kRadius >= 0 && b.x + kRadius <= width - 1 &&
                                     b.y + kRadius <= height - 1;
                char line[96];
                std::snprintf(line, sizeof line, "%d,%zu,%.2f,%.2f,%d\n", f, i, b.x, b.y, visible ? 1 : 0);
                truth << line;
            }
            rng.fill(noise, cv::RNG::NORMAL, 0.0, 5.0);
            canvas += noise;
            canvas.convertTo(grey, CV_8U); // saturates
            cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);
            writer.write(bgr);
        }
        writer.release();
        truth.close();
        if (!truth) {
            std::fprintf(stderr, "make_sample_video: cannot write %s\n", truthTemp.c_str());
            return 1;
        }
    } catch (const cv::Exception& e) {
        std::fprintf(stderr, "make_sample_video: %s\n", e.what());
        return 1;
    }
    if (!renameInto(videoTemp, videoPath) || !renameInto(truthTemp, truthPath)) return 1;
    std::printf("make_sample_video: %d frames of %dx%d at %g fps in %s, truth in %s\n", frames, width, height,
                fps, videoPath.c_str(), truthPath.c_str());
    return 0;
}
