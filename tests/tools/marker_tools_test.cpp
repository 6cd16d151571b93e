// The two marker tools as people run them: make_marker writes a PNG, find_markers reads image files
// and prints one line per marker, corner 0 on the printed top-left.
#include "gl_test_context.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// status stays -1 when the process never started or gave no exit status; out and err hold the
// whole captured streams.
struct Outcome {
    int status = -1;
    std::string out, err;
};

// Starts argv as a process with stdout and stderr going to two files in dir, waits at most 60
// seconds, then reads both files back whole; every call uses the same two file names.
Outcome run(const quiltest::TempDir& dir, const std::vector<std::string>& argv) {
    const std::string out = dir.file("stdout.txt"), err = dir.file("stderr.txt");
    quiltest::ProcessGuard p(argv, out, err);
    Outcome r;
    // A process that did not start gives status -1 and empty text, without reading the files.
    if (!p.started()) return r;
    // A timeout or a missing exit status also becomes -1, which no test takes as success.
    r.status = p.waitExit(std::chrono::seconds(60)).value_or(-1);
    auto slurp = [](const std::string& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

// Splits text into lines of whitespace-separated numbers; reading a line stops at its first
// non-number, so a line of words still counts but gives a short or empty vector.
std::vector<std::vector<double>> lines(const std::string& text) {
    std::vector<std::vector<double>> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<double> v;
        double x;
        while (fields >> x)
            v.push_back(x);
        out.push_back(v);
    }
    return out;
}

TEST(MarkerTools, MadeMarkersAreFoundWithTheirIdAndPrintedTopLeftFirst) {
    quiltest::TempDir dir;
    struct Case {
        const char* type;
        const char* id;
        int turns; // quarter turns clockwise of the image before it is searched
    } cases[] = {{"MATRIX_CODE_3x3", "33", 0},
                 {"MATRIX_CODE_3x3", "33", 1},
                 {"MATRIX_CODE_4x4_BCH_13_9_3", "511", 2},
                 {"MATRIX_CODE_5x5", "4194303", 3},
                 {"MATRIX_CODE_6x6", "2147483647", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.id + " turned " + std::to_string(c.turns));
        const std::string png = dir.file("marker.png");
        Outcome made =
            run(dir, {QUIL_MAKE_MARKER, "--type", c.type, "--size", "240", "--quiet", "40", c.id, png});
        ASSERT_EQ(made.status, 0) << made.err;
        cv::Mat image = cv::imread(png, cv::IMREAD_UNCHANGED);
        ASSERT_EQ(image.type(), CV_8UC1);
        ASSERT_EQ(image.cols, 320);
        // at() takes row then column; (20, 20) lies inside the white quiet zone, (45, 45) just
        // inside the black border.
        EXPECT_EQ(image.at<uint8_t>(20, 20), 255) << "quiet zone";
        EXPECT_EQ(image.at<uint8_t>(45, 45), 0) << "border";
        // Printed top-left (39.5, 39.5) after the turns, in pixel-centred coordinates of 320 x 320.
        double x = 39.5, y = 39.5;
        // One clockwise quarter turn of a 320 x 320 image moves (x, y) to (319 - y, x): (39.5,
        // 39.5) goes to (279.5, 39.5), and a second turn to (279.5, 279.5).
        for (int k = 0; k < c.turns; ++k) {
            cv::rotate(image, image, cv::ROTATE_90_CLOCKWISE);
            const double nx = 319 - y, ny = x;
            x = nx, y = ny;
        }
        cv::Mat colour;
        // Saved as three-channel BGR, so find_markers is run on a colour file rather than the
        // single-channel PNG make_marker wrote.
        cv::cvtColor(image, colour, cv::COLOR_GRAY2BGR);
        ASSERT_TRUE(cv::imwrite(png, colour));
        Outcome found = run(dir, {QUIL_FIND_MARKERS, "--type", c.type, png});
        ASSERT_EQ(found.status, 0) << found.err;
        const auto l = lines(found.out);
        ASSERT_EQ(l.size(), 1u) << found.out;
        // Eleven numbers: the id, the centre x and y, then eight more, whose first pair is corner
        // 0.
        ASSERT_EQ(l[0].size(), 11u) << found.out;
        // The id is read as a double and cast back; 2147483647 is exact in a double, so the string
        // compare holds.
        EXPECT_EQ(std::to_string(int64_t(l[0][0])), c.id);
        // The centre of a 320-pixel image in pixel-centred coordinates is 159.5, whatever the
        // turns.
        EXPECT_NEAR(l[0][1], 159.5, 0.5);
        EXPECT_NEAR(l[0][2], 159.5, 0.5);
        EXPECT_NEAR(l[0][3], x, 1.0);
        EXPECT_NEAR(l[0][4], y, 1.0);
    }
}

TEST(MarkerTools, FindMarkersDefaultsTo3x3AndReportsUnreadableFiles) {
    quiltest::TempDir dir;
    const std::string a = dir.file("a.png"), b = dir.file("b.png"), bad = dir.file("not-an-image.png");
    ASSERT_EQ(run(dir, {QUIL_MAKE_MARKER, "5", a}).status, 0);
    ASSERT_EQ(run(dir, {QUIL_MAKE_MARKER, "--size", "100", "60", b}).status, 0);
    std::ofstream(bad) << "no picture here";
    // The unreadable file sits between the two good ones: both markers must still be printed in
    // order, while the exit status is 1 and stderr has exactly one line naming the bad file.
    Outcome found = run(dir, {QUIL_FIND_MARKERS, a, bad, b});
    EXPECT_EQ(found.status, 1);
    const auto l = lines(found.out);
    ASSERT_EQ(l.size(), 2u) << found.out;
    EXPECT_EQ(l[0][0], 5);
    EXPECT_EQ(l[1][0], 60);
    EXPECT_EQ(std::count(found.err.begin(), found.err.end(), '\n'), 1) << found.err;
    EXPECT_NE(found.err.find("not-an-image.png"), std::string::npos) << found.err;
}

TEST(MarkerTools, MakeMarkerRefusesWhatItCannotDraw) {
    quiltest::TempDir dir;
    const std::string out = dir.file("x.png");
    const struct {
        std::vector<std::string> argv;
        const char* said; // what the complaint names: the type's range, the type names, the usage
    } bad[] = {
        {.argv = {QUIL_MAKE_MARKER, "64", out}, .said = "ids are 0 to 63"},
        {.argv = {QUIL_MAKE_MARKER, "--type", "MATRIX_CODE_3x3_HAMMING63", "8", out},
         .said = "ids are 0 to 7"},
        {.argv = {QUIL_MAKE_MARKER, "--type", "MATRIX_CODE_7x7", "1", out},
         .said =
             "  MATRIX_CODE_3x3\n  MATRIX_CODE_3x3_PARITY65\n  MATRIX_CODE_3x3_HAMMING63\n  MATRIX_CODE_4x4\n"
             "  MATRIX_CODE_4x4_BCH_13_9_3\n  MATRIX_CODE_4x4_BCH_13_5_5\n  MATRIX_CODE_5x5_BCH_22_12_5\n"
             "  MATRIX_CODE_5x5_BCH_22_7_7\n  MATRIX_CODE_5x5\n  MATRIX_CODE_6x6\n"},
        {.argv = {QUIL_MAKE_MARKER, "-1", out}, .said = "ids are 0 to 63"},
        {.argv = {QUIL_MAKE_MARKER, "--size", "4", "1", out}, .said = "size 4"},
        {.argv = {QUIL_MAKE_MARKER, "1"}, .said = "usage: make_marker"},
    };
    for (const auto& c : bad) {
        // Labels each case by its second-to-last argument: the id in most cases, but the program
        // path in the usage case, which has no output path.
        SCOPED_TRACE(c.argv[c.argv.size() - 2]);
        Outcome r = run(dir, c.argv);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
    // All cases share x.png, so its absence shows none of the refused runs wrote a file.
    EXPECT_FALSE(std::ifstream(out).good());
}

} // namespace
