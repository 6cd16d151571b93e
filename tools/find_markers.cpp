// find_markers: the markers the tracker's detector finds in image files.
//
//   find_markers [--type NAME] IMAGE...
//
// Each image goes to the grey and through the marker wrapper at its default parameters, with the
// matrix-code type NAME (default "MATRIX_CODE_3x3"). One line per marker:
//   id cx cy x0 y0 x1 y1 x2 y2 x3 y3
// the centre and the four corners in pixels, the first on the printed top-left corner, clockwise.
// An image that cannot be read gives one line on standard error and exit status 1.
#include "matrix_code_types.h"
#include "ofLog.h"
#include "ofxARToolKit5.h"

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage = "usage: find_markers [--type NAME] IMAGE...\n";

// Set-up prints the camera parameters to standard output; keep them out of the marker lines.
bool setupQuietly(ofxARToolKit5& ar, int w, int h) {
    std::fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    if (saved >= 0 && null >= 0) dup2(null, 1);
    const bool ok = ar.setup(w, h);
    std::fflush(stdout);
    if (saved >= 0) {
        dup2(saved, 1);
        close(saved);
    }
    if (null >= 0) close(null);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    std::string typeName = "MATRIX_CODE_3x3";
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help") {
            std::fputs(kUsage, stdout);
            quiltools::printMatrixCodeTypes(stdout);
            return 0;
        }
        if (a == "--type" && i + 1 < argc)
            typeName = argv[++i];
        else
            files.push_back(a);
    }
    if (files.empty()) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    std::vector<std::string> names;
    get_matrix_code_type_names(&names);
    int index = -1;
    for (size_t k = 0; k < names.size(); ++k)
        if (names[k] == typeName) index = int(k);
    if (index < 0) {
        std::fprintf(stderr, "find_markers: unknown type \"%s\"\n", typeName.c_str());
        quiltools::printMatrixCodeTypes(stderr);
        return 1;
    }
    ofSetLogLevel(OF_LOG_WARNING);
    // Our own line says which file could not be read; OpenCV's would be a second one.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);

    ofxARToolKit5 ar;
    ar.get_matrix_code_type_param().set(index);
    int status = 0;
    for (const std::string& file : files) {
        cv::Mat grey;
        try {
            grey = cv::imread(file, cv::IMREAD_GRAYSCALE);
        } catch (const std::exception&) {
            grey.release();
        }
        if (grey.empty()) {
            std::fprintf(stderr, "find_markers: cannot read \"%s\"\n", file.c_str());
            status = 1;
            continue;
        }
        if (!grey.isContinuous()) grey = grey.clone();
        if (ar.get_width() != grey.cols || ar.get_height() != grey.rows) {
            ar.exit();
            if (!setupQuietly(ar, grey.cols, grey.rows)) {
                std::fprintf(stderr, "find_markers: cannot set the detector up for \"%s\"\n", file.c_str());
                status = 1;
                continue;
            }
        }
        ofPixels pixels;
        pixels.setFromExternalPixels(grey.data, size_t(grey.cols), size_t(grey.rows), OF_PIXELS_GRAY);
        if (ar.detect(pixels) != 0) {
            std::fprintf(stderr, "find_markers: detection failed on \"%s\"\n", file.c_str());
            status = 1;
            continue;
        }
        for (size_t m = 0; m < ar.get_marker_num(); ++m) {
            const ofVec3f c = ar.get_marker_center(m);
            ofVec3f corners[4];
            ar.get_marker_corners(m, corners, 4);
            std::printf("%d %.2f %.2f", ar.get_marker_id(m), c.x, c.y);
            for (const ofVec3f& p : corners)
                std::printf(" %.2f %.2f", p.x, p.y);
            std::printf("\n");
        }
    }
    return status;
}
