// make_marker: a printable PNG of one matrix-code marker.
//
//   make_marker [--type NAME] [--size PIXELS] [--quiet PIXELS] ID OUTPUT.png
//
// NAME is one of the matrix-code names ("MATRIX_CODE_3x3", the default, ... "MATRIX_CODE_6x6");
// PIXELS --size is the marker's width, black border included (default 256); --quiet the white margin
// around it (default a quarter of the size). The drawing itself is armarker::render
// (platform/artoolkit/ar_marker_maker.h), which other programs call to put markers into images.
#include "ar_marker_maker.h"
#include "matrix_code_types.h"
#include "ofxARToolKit5.h"

#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: make_marker [--type NAME] [--size PIXELS] [--quiet PIXELS] ID OUTPUT.png\n";

int usage() {
    std::fputs(kUsage, stderr);
    return 1;
}

bool toInt(const std::string& text, long long* out) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno) return false;
    *out = v;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string typeName = "MATRIX_CODE_3x3";
    long long size = 256, quiet = -1;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help") {
            std::fputs(kUsage, stdout);
            quiltools::printMatrixCodeTypes(stdout);
            return 0;
        }
        if ((a == "--type" || a == "--size" || a == "--quiet") && i + 1 < argc) {
            const std::string v = argv[++i];
            if (a == "--type")
                typeName = v;
            else if (!toInt(v, a == "--size" ? &size : &quiet))
                return usage();
        } else {
            rest.push_back(a);
        }
    }
    long long id = 0;
    if (rest.size() != 2 || !toInt(rest[0], &id)) return usage();
    std::vector<std::string> names;
    get_matrix_code_type_names(&names);
    int type = -1;
    for (size_t k = 0; k < names.size(); ++k)
        if (names[k] == typeName) type = AR_MATRIX_CODE_TYPES[k];
    if (type < 0) {
        std::fprintf(stderr, "make_marker: unknown type \"%s\"\n", typeName.c_str());
        quiltools::printMatrixCodeTypes(stderr);
        return 1;
    }
    if (quiet < 0) quiet = size / 4;
    if (size < 8 || size > 16384 || quiet > 16384) {
        std::fprintf(stderr, "make_marker: size %lld or quiet zone %lld out of range (size 8..16384)\n", size,
                     quiet);
        return 1;
    }
    const int64_t ids = armarker::idCount(type);
    if (id < 0 || id >= ids) {
        std::fprintf(stderr, "make_marker: id %lld is out of range for %s: its ids are 0 to %lld\n", id,
                     typeName.c_str(), static_cast<long long>(ids - 1));
        return 1;
    }
    const cv::Mat image = armarker::render(type, id, int(size), int(quiet));
    if (image.empty()) {
        std::fprintf(stderr, "make_marker: id %lld of %s cannot be drawn\n", id, typeName.c_str());
        return 1;
    }
    try {
        if (!cv::imwrite(rest[1], image)) throw std::runtime_error("cannot write");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_marker: cannot write \"%s\": %s\n", rest[1].c_str(), e.what());
        return 1;
    }
    return 0;
}
