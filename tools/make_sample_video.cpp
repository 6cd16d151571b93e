// make_sample_video: writes a looping test video and the ground truth of what
// it shows per frame.
//
//   make_sample_video OUT.avi TRUTH.csv [--width 640] [--height 480] [--fps 30]
//   [--seconds 24]
//                     [--empty-seconds 7] [--scene blobs|markers|specks] [--markers 3]
//                     [--specks 900]
//
// Both scenes begin with --empty-seconds of the empty scene, longer than the
// tracker's background capture window (3 s to 6 s after start), so that a first
// run learns a clean background; the rest shows the scene's objects. The files
// are written beside their final names and renamed into place, so a failed run
// leaves no half file. Frames of the empty beginning have no rows in the CSV.
//
// "blobs": four bright blobs on a dark background. Two sweep along paths that
// cross (never at the same time), one circles, one leaves the frame on the
// right and comes back; each motion repeats once over the shown part. Gaussian
// noise and a slow brightness drift make the picture harder to threshold. The
// CSV has "frame,blob,x,y,visible": centre in pixels (pixel centres at integer
// coordinates, y down), visible 1 while the blob lies wholly inside the frame.
//
// "markers": three printed 3x3 matrix-code markers (ids 5, 22 and 41, from the
// marker maker, each in its white quiet zone an eighth of its side wide) moving and turning in front of a
// grey wall, slightly blurred and noised like a camera picture. The CSV has
// "frame,marker,id,x,y,x0,y0,x1,y1,x2,y2,x3,y3": the marker's centre and its
// printed corners in pixels, top-left first and clockwise on screen; every
// marker stays in view.
//
// "specks": --specks fine bright specks (about 3 pixels across) on a jittered
// grid, each circling a few pixels round its place and blinking out for a
// fifth of the time at its own moments, so records come and go every frame:
// loads of many small blobs ("Min Size" 2 keeps them). The CSV has
// "frame,speck,x,y" for the specks shown.
#include "ar_marker_maker.h"
#include "arguments.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <array>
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
constexpr int kMatrixCode3x3 = 3; // the marker kit's type value of 3x3 codes without correction

std::vector<Blob> blobsAt(double phase, int w, int h) {
    return {
        {w * (0.5 + 0.38 * std::sin(phase)), h * 0.25}, // sweeps sideways
        {w * 0.5, h * (0.5 + 0.36 * std::cos(phase))},  // sweeps up and down
        {w * 0.28 + w * 0.12 * std::cos(2 * phase), h * 0.7 + h * 0.14 * std::sin(2 * phase)}, // circles
        {w * 0.82 + (w * 0.18 + 3 * kRadius) * std::sin(phase + kPi), h * 0.62}, // out right, back
    };
}

// An anti-aliased disc, so its centroid is the blob's centre to well under a
// pixel.
void drawBlob(cv::Mat& img, const Blob& b, double peak, double radius = kRadius) {
    const int x0 = std::max(0, int(std::floor(b.x - radius - 2))),
              x1 = std::min(img.cols - 1, int(b.x + radius + 2));
    const int y0 = std::max(0, int(std::floor(b.y - radius - 2))),
              y1 = std::min(img.rows - 1, int(b.y + radius + 2));
    for (int y = y0; y <= y1; ++y) {
        float* row = img.ptr<float>(y);
        for (int x = x0; x <= x1; ++x) {
            const double d = std::hypot(x - b.x, y - b.y);
            const double cover = std::clamp(radius + 0.5 - d, 0.0, 1.0);
            row[x] = float(row[x] * (1 - cover) + peak * cover);
        }
    }
}

constexpr double kSpeckRadius = 1.5;

// Whether speck i shows at `phase`: out 13 times a turn, each speck at its own
// moments.
bool speckShown(int i, double phase) {
    return std::sin(13 * phase + i * 2.4) < 0.8;
}

// Speck i at `phase`: a cell of a grid with as many cells as specks, a fixed
// jitter inside it, and a circle of 3 pixels round that place, each speck at
// its own point of the circle.
Blob speckAt(int i, int count, double phase, int w, int h) {
    const int cols = std::max(1, int(std::ceil(std::sqrt(count * double(w) / h)))),
              rows = (count + cols - 1) / cols;
    const double cw = double(w) / cols, ch = double(h) / rows;
    // A fixed pseudo-random jitter per speck, a quarter of a cell at most.
    const double jx = std::sin(i * 12.9898) * 0.25, jy = std::sin(i * 78.233) * 0.25;
    const double p = phase + i * 0.7;
    return {(i % cols + 0.5 + jx) * cw + 3 * std::cos(p), (i / cols + 0.5 + jy) * ch + 3 * std::sin(p)};
}

constexpr const char* kUsage =
    "usage: make_sample_video OUT.avi TRUTH.csv [--width W] [--height H] [--fps F] [--seconds S] "
    "[--empty-seconds E] [--scene blobs|markers|specks] [--markers N] [--specks N]\n";

// Width and height 64 to 4096 pixels, 0.001 to 240 frames per second, 0.001 to 600 seconds.
int usage(const char* option, const char* value = nullptr) {
    if (option && value)
        std::fprintf(stderr, "make_sample_video: bad value '%s' for --%s\n", value, option);
    else if (option)
        std::fprintf(stderr, "make_sample_video: bad option %s\n", option);
    std::fputs(kUsage, stderr);
    return 2;
}

struct Marker {
    int id;
    cv::Point2d centre;
    double degrees; // turned clockwise on screen
};

// Where each marker is at `phase` (one turn over the shown part): one sweeps
// sideways turning once round, one circles turning the other way, one bobs up
// and down rocking; they never overlap.
std::vector<Marker> markersAt(double phase, int w, int h, int count) {
    if (count != 3) {
        // Any other count: a grid of markers, each circling in its cell and turning once round.
        const int cols = std::max(1, int(std::ceil(std::sqrt(count * double(w) / h)))),
                  rows = (count + cols - 1) / cols;
        std::vector<Marker> grid;
        for (int i = 0; i < count; ++i) {
            const double cx = (i % cols + 0.5) * w / cols, cy = (i / cols + 0.5) * h / rows;
            const double p = phase + i;
            grid.push_back(
                {(3 + 7 * i) % 64, {cx + 6 * std::cos(p), cy + 6 * std::sin(p)}, phase * 180 / kPi + 9 * i});
        }
        return grid;
    }
    return {
        {5, {w * (0.5 + 0.3 * std::sin(phase)), h * 0.2}, phase * 180 / kPi},
        {22,
         {w * 0.25 + w * 0.06 * std::cos(phase), h * 0.68 + w * 0.06 * std::sin(phase)},
         -phase * 180 / kPi},
        {41, {w * 0.72, h * 0.65 + h * 0.08 * std::sin(2 * phase)}, 30 * std::sin(phase)},
    };
}

// The printed square's corners, top-left first and clockwise on screen.
std::array<cv::Point2f, 4> cornersOf(const Marker& m, double side) {
    const double a = m.degrees * kPi / 180, half = side / 2;
    const double base[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    std::array<cv::Point2f, 4> out;
    for (int k = 0; k < 4; ++k) {
        const double x = base[k][0] * half, y = base[k][1] * half;
        out[size_t(k)] = cv::Point2f(float(m.centre.x + x * std::cos(a) - y * std::sin(a)),
                                     float(m.centre.y + x * std::sin(a) + y * std::cos(a)));
    }
    return out;
}

// Pastes the marker image (its printed square at (quiet, quiet), `size` a side)
// so that the printed square's corners land on `corners`, pixel centres at
// integer coordinates.
void placeMarker(cv::Mat& frame, const cv::Mat& marker, int size, int quiet,
                 const std::array<cv::Point2f, 4>& corners) {
    const float lo = float(quiet) - 0.5f, hi = float(quiet + size) - 0.5f;
    const cv::Point2f src[4] = {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}};
    const cv::Mat h = cv::getPerspectiveTransform(src, corners.data());
    cv::warpPerspective(marker, frame, h, frame.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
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
    double fps = 30, seconds = 24, emptySeconds = 7;
    bool emptyGiven = false;
    long markerCount = 3, speckCount = 900;
    std::string scene = "blobs";
    const option options[] = {{"width", required_argument, nullptr, 'w'},
                              {"height", required_argument, nullptr, 'h'},
                              {"fps", required_argument, nullptr, 'f'},
                              {"seconds", required_argument, nullptr, 's'},
                              {"empty-seconds", required_argument, nullptr, 'e'},
                              {"scene", required_argument, nullptr, 'c'},
                              {"markers", required_argument, nullptr, 'm'},
                              {"specks", required_argument, nullptr, 'k'},
                              {"help", no_argument, nullptr, 'H'},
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
        case 'e':
            good = quiltools::parseNumber(optarg, 0, 600, emptySeconds);
            emptyGiven = true;
            break;
        case 'c':
            scene = optarg;
            good = scene == "blobs" || scene == "markers" || scene == "specks";
            break;
        case 'm':
            good = quiltools::parseWhole(optarg, 1, 30, markerCount);
            break;
        case 'k':
            good = quiltools::parseWhole(optarg, 1, 20000, speckCount);
            break;
        case 'H':
            std::fputs(kUsage, stdout);
            return 0;
        default:
            return usage(argv[optind - 1]);
        }
        if (!good) return usage(options[index].name, optarg);
    }
    if (argc - optind != 2) return usage(nullptr);
    const std::string videoPath = argv[optind], truthPath = argv[optind + 1];
    // The default lead-in gives way to a clip too short for it; a lead-in asked for must fit.
    if (!emptyGiven && emptySeconds >= seconds) emptySeconds = 0;
    if (emptySeconds >= seconds) {
        std::fprintf(stderr, "make_sample_video: --empty-seconds must be shorter than --seconds\n");
        return 2;
    }
    const bool markerScene = scene == "markers", speckScene = scene == "specks";
    const int frames = std::max(1, int(std::lround(fps * seconds)));
    const int emptyFrames = std::min(frames - 1, int(std::lround(fps * emptySeconds)));

    // Markers about 80 pixels a side at 640 x 480, in a quiet zone an eighth of
    // that wide.
    const std::vector<Marker> layout = markersAt(0, width, height, markerCount);
    const int cols = std::max(1, int(std::ceil(std::sqrt(markerCount * double(width) / height))));
    const int rows = (markerCount + cols - 1) / cols;
    const double cell = markerCount == 3 ? std::min(width, height) / 3.0
                                         : std::min(double(width) / cols, double(height) / rows);
    const int side = std::max(24, int(std::lround(cell / 2)));
    const int quiet = side / 8;
    std::vector<cv::Mat> markerImages;
    if (markerScene)
        for (const Marker& m : layout)
            markerImages.push_back(armarker::render(kMatrixCode3x3, m.id, side, quiet));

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
        truth << (markerScene  ? "frame,marker,id,x,y,x0,y0,x1,y1,x2,y2,x3,y3\n"
                  : speckScene ? "frame,speck,x,y\n"
                               : "frame,blob,x,y,visible\n");
        cv::RNG rng(20240531);
        cv::Mat canvas(height, width, CV_32F), noise(height, width, CV_32F), grey, bgr;
        char line[256];
        for (int f = 0; f < frames; ++f) {
            const bool shown = f >= emptyFrames;
            const double phase = shown ? 2 * kPi * (f - emptyFrames) / (frames - emptyFrames) : 0.0;
            if (markerScene) {
                grey.create(height, width, CV_8U);
                grey.setTo(cv::Scalar(150));
                const std::vector<Marker> markers = markersAt(phase, width, height, markerCount);
                for (size_t i = 0; shown && i < markers.size(); ++i) {
                    const auto c = cornersOf(markers[i], side);
                    placeMarker(grey, markerImages[i], side, quiet, c);
                    std::snprintf(line, sizeof line,
                                  "%d,%zu,%d,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f\n", f, i,
                                  markers[i].id, markers[i].centre.x, markers[i].centre.y, c[0].x, c[0].y,
                                  c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y);
                    truth << line;
                }
                // A camera's softness and grain.
                grey.convertTo(canvas, CV_32F);
                cv::GaussianBlur(canvas, canvas, cv::Size(0, 0), 0.7);
                rng.fill(noise, cv::RNG::NORMAL, 0.0, 3.0);
            } else if (speckScene) {
                canvas.setTo(cv::Scalar(24));
                for (int i = 0; shown && i < speckCount; ++i) {
                    if (!speckShown(i, phase)) continue;
                    const Blob b = speckAt(i, int(speckCount), phase, width, height);
                    drawBlob(canvas, b, 230, kSpeckRadius);
                    std::snprintf(line, sizeof line, "%d,%d,%.2f,%.2f\n", f, i, b.x, b.y);
                    truth << line;
                }
                rng.fill(noise, cv::RNG::NORMAL, 0.0, 5.0);
            } else {
                const double drift = std::sin(phase);
                canvas.setTo(cv::Scalar(24 + 10 * drift));
                const std::vector<Blob> blobs = blobsAt(phase, width, height);
                for (size_t i = 0; shown && i < blobs.size(); ++i) {
                    drawBlob(canvas, blobs[i], 215 + 25 * drift);
                    const Blob& b = blobs[i];
                    const bool visible = b.x - kRadius >= 0 && b.y - kRadius >= 0 &&
                                         b.x + kRadius <= width - 1 && b.y + kRadius <= height - 1;
                    std::snprintf(line, sizeof line, "%d,%zu,%.2f,%.2f,%d\n", f, i, b.x, b.y,
                                  visible ? 1 : 0);
                    truth << line;
                }
                rng.fill(noise, cv::RNG::NORMAL, 0.0, 5.0);
            }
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
    std::printf("make_sample_video: %d frames of %dx%d at %g fps (%d of the "
                "empty scene first) in %s, truth "
                "in %s\n",
                frames, width, height, fps, emptyFrames, videoPath.c_str(), truthPath.c_str());
    return 0;
}
