// The tools read their options strictly: a value that is not wholly one number inside its range is
// refused with exit 2, a line naming it and the usage line, never read as part of a number.
#include "arguments.h"
#include "gl_test_context.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using quiltest::readFile;

namespace {

// One command line that the tool must refuse. An empty `named` is found in any text, so that case
// is checked only by its exit code and usage line.
struct Refused {
    std::vector<std::string> argv;
    std::string named; // the text that the first line of the complaint must hold
};

TEST(ToolArguments, MalformedOrOutOfRangeValuesAreRefusedWithAUsageLine) {
    quiltest::TempDir dir;
    const std::string video = dir.file("out.avi"), truth = dir.file("truth.csv");
    // The cases cover trailing text, zero, overflow, a leading space, a stray argument, an unknown
    // option, a missing value, negative values, nan and inf, units, malformed or too-large sizes,
    // an unknown word, the `--opt=value` spelling, and a missing positional path.
    const std::vector<Refused> cases = {
        {{QUIL_TEXTURE_GRABBER, "--name", "a", "--count", "5x", "--out", dir.file("g")}, "'5x' for --count"},
        {{QUIL_TEXTURE_GRABBER, "--name", "a", "--count", "0", "--out", dir.file("g")}, "'0' for --count"},
        {{QUIL_TEXTURE_GRABBER, "--name", "a", "--out", dir.file("g"), "--timeout-ms", "1e20"},
         "'1e20' for --timeout-ms"},
        {{QUIL_TEXTURE_GRABBER, "--name", "a", "--out", dir.file("g"), "--timeout-ms", " 5"},
         "' 5' for --timeout-ms"},
        {{QUIL_TEXTURE_GRABBER, "--name", "a", "--out", dir.file("g"), "stray"}, "stray"},
        {{QUIL_TEXTURE_GRABBER, "--name", "a", "--out", dir.file("g"), "--colour"}, "--colour"},
        {{QUIL_TEXTURE_GRABBER, "--name", "a", "--count"}, "--count"},
        {{QUIL_TEXTURE_SENDER, "--name", "a", "--pattern", "--frames", "-1"}, "'-1' for --frames"},
        {{QUIL_TEXTURE_SENDER, "--name", "a", "--pattern", "--frames", "99999999999999999999"},
         "'99999999999999999999' for --frames"},
        {{QUIL_TEXTURE_SENDER, "--name", "a", "--pattern", "--fps", "nan"}, "'nan' for --fps"},
        {{QUIL_TEXTURE_SENDER, "--name", "a", "--pattern", "--fps", "30fps"}, "'30fps' for --fps"},
        {{QUIL_TEXTURE_SENDER, "--name", "a", "--pattern", "--size", "-1x5"}, "'-1x5' for --size"},
        {{QUIL_TEXTURE_SENDER, "--name", "a", "--pattern", "--size", "640x480x"}, "'640x480x' for --size"},
        {{QUIL_TEXTURE_SENDER, "--name", "a", "--pattern", "--size", "20000x100"}, "'20000x100' for --size"},
        {{QUIL_TEXTURE_SENDER, "--name", "a", "--pattern", "--then", "later"}, "'later' for --then"},
        {{QUIL_MAKE_SAMPLE_VIDEO, video, truth, "--width", "1e20"}, "'1e20' for --width"},
        {{QUIL_MAKE_SAMPLE_VIDEO, video, truth, "--height=48"}, "'48' for --height"},
        {{QUIL_MAKE_SAMPLE_VIDEO, video, truth, "--seconds", "inf"}, "'inf' for --seconds"},
        {{QUIL_MAKE_SAMPLE_VIDEO, video, truth, "--fps", ""}, "'' for --fps"},
        {{QUIL_MAKE_SAMPLE_VIDEO, video, "--width", "640"}, ""},
        {{QUIL_MAKE_SAMPLE_VIDEO, video, truth, "--scene", "specks", "--specks", "0"}, "'0' for --specks"},
        {{QUIL_MAKE_SAMPLE_VIDEO, video, truth, "--specks", "9x"}, "'9x' for --specks"},
    };
    // Each case spawns its tool once. The same out.txt and err.txt are reused because the guard
    // opens them with O_TRUNC, so err.txt holds only this case's complaint.
    for (const Refused& c : cases) {
        std::string line;
        for (auto& a : c.argv)
            line += a + " ";
        // The trace puts the whole command line into any failure message below.
        SCOPED_TRACE(line);
        const std::string err = dir.file("err.txt");
        quiltest::ProcessGuard p(c.argv, dir.file("out.txt"), err);
        ASSERT_TRUE(p.started());
        // waitExit gives nothing on time-out, which also fails this comparison. The guard then
        // ends the tool at the end of the iteration.
        EXPECT_EQ(p.waitExit(std::chrono::seconds(60)), 2);
        const std::string text = readFile(err);
        EXPECT_NE(text.find(c.named), std::string::npos) << text;
        EXPECT_NE(text.find("usage: "), std::string::npos) << text;
    }
    // Nothing was written on the way.
    EXPECT_FALSE(std::filesystem::exists(video));
    // Many cases name these two paths, so no tool may create its outputs before all of its options
    // have been checked.
    EXPECT_FALSE(std::filesystem::exists(truth));
}

// Asked for, the usage is an answer, not a complaint: on standard output, exit 0, nothing else done.
TEST(ToolArguments, HelpPrintsTheUsageAndExitsZeroForEveryTool) {
    quiltest::TempDir dir;
    for (const char* tool : {QUIL_MAKE_MARKER, QUIL_FIND_MARKERS, QUIL_MAKE_SAMPLE_VIDEO, QUIL_TEXTURE_SENDER,
                             QUIL_TEXTURE_GRABBER}) {
        // The usage line must start with the tool's file name, not with the path the test ran it
        // by.
        const std::string name = std::filesystem::path(tool).filename().string();
        SCOPED_TRACE(name);
        const std::string out = dir.file(name + ".out"), err = dir.file(name + ".err");
        quiltest::ProcessGuard p({tool, "--help"}, out, err);
        ASSERT_TRUE(p.started());
        EXPECT_EQ(p.waitExit(std::chrono::seconds(60)), 0);
        // rfind from position 0 tests only whether the output starts with "usage: <name> ".
        EXPECT_EQ(readFile(out).rfind("usage: " + name + " ", 0), 0u) << readFile(out);
        // Help must write nothing to standard error.
        EXPECT_EQ(readFile(err), "");
    }
}

TEST(ToolArguments, ValidOptionsInEitherSpellingAreTaken) {
    quiltest::TempDir dir;
    const std::string video = dir.file("clip.avi"), truth = dir.file("truth.csv");
    // Options use both `--opt=value` and `--opt value` and are mixed in among the two positional
    // paths, so position alone cannot decide which is which.
    quiltest::ProcessGuard p({QUIL_MAKE_SAMPLE_VIDEO, "--width=64", video, "--height", "64", truth, "--fps",
                              "10", "--seconds=0.5"},
                             dir.file("out.txt"), dir.file("err.txt"));
    ASSERT_TRUE(p.started());
    EXPECT_EQ(p.waitExit(std::chrono::seconds(120)), 0) << readFile(dir.file("err.txt"));
    // Five frames of four blobs, and the header.
    std::ifstream in(truth);
    int lines = 0;
    for (std::string l; std::getline(in, l);)
        ++lines;
    // 10 fps for 0.5 s gives 5 frames.
    EXPECT_EQ(lines, 1 + 5 * 4);
}

TEST(ToolArguments, TheSpeckSceneShowsMostOfItsSpecksInEveryFrame) {
    quiltest::TempDir dir;
    const std::string video = dir.file("specks.avi"), truth = dir.file("truth.csv");
    // 10 fps for 1 s gives 10 frames of 200 specks each.
    quiltest::ProcessGuard p({QUIL_MAKE_SAMPLE_VIDEO, video, truth, "--scene", "specks", "--specks", "200",
                              "--width", "160", "--height", "120", "--fps", "10", "--seconds", "1"},
                             dir.file("out.txt"), dir.file("err.txt"));
    ASSERT_TRUE(p.started());
    EXPECT_EQ(p.waitExit(std::chrono::seconds(120)), 0) << readFile(dir.file("err.txt"));
    EXPECT_TRUE(std::filesystem::exists(video));
    std::ifstream in(truth);
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(header, "frame,speck,x,y");
    std::map<int, int> perFrame;
    for (std::string l; std::getline(in, l);) {
        double x = -1, y = -1;
        int frame = -1, speck = -1;
        // Every line after the header must parse as four fields; ASSERT stops at the first one
        // that does not.
        ASSERT_EQ(std::sscanf(l.c_str(), "%d,%d,%lf,%lf", &frame, &speck, &x, &y), 4) << l;
        ++perFrame[frame];
    }
    // Ten frames from the first on; each blinks some specks out, never most of them.
    ASSERT_EQ(perFrame.size(), 10u);
    for (const auto& [frame, shown] : perFrame) {
        // Above 120 of 200 means more than 60 % of the specks are shown in each frame; below 200
        // means each frame blinks at least one out.
        EXPECT_GT(shown, 120) << "frame " << frame;
        EXPECT_LT(shown, 200) << "frame " << frame;
    }
}

// The parsers are called directly here with the range 0..100, without running a tool.
TEST(ToolArguments, NumbersAreReadWhollyAndInsideTheirRange) {
    struct Case {
        const char* text;
        bool whole;  // taken as a whole number in 0..100
        bool number; // taken as a number in 0..100
    } cases[] = {
        {"5", true, true},     {"100", true, true},   {"0", true, true},    {"5x", false, false},
        {"", false, false},    {"+5", false, false},  {" 5", false, false}, {"101", false, false},
        {"-1", false, false},  {"2.5", false, true},  {"1e1", false, true}, {"1e20", false, false},
        {"nan", false, false}, {"inf", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The -7 sentinels show whether a refused parse wrote to its output argument.
        long w = -7;
        double n = -7;
        EXPECT_EQ(quiltools::parseWhole(c.text, 0, 100, w), c.whole);
        EXPECT_EQ(quiltools::parseNumber(c.text, 0, 100, n), c.number);
        if (!c.whole) {
            EXPECT_EQ(w, -7); // untouched when refused
        }
        if (!c.number) {
            EXPECT_EQ(n, -7);
        }
    }
    unsigned w = 0, h = 0;
    EXPECT_TRUE(quiltools::parseSize("640x480", 1, 16384, w, h));
    EXPECT_EQ(w, 640u);
    EXPECT_EQ(h, 480u);
    // Refused sizes: one half missing, an uppercase X, a width of 0 below the minimum of 1, a
    // height of 16385 above the maximum, and spaces around the x.
    for (const char* bad : {"640", "x480", "640x", "640X480", "0x5", "5x16385", "6 x4"})
        EXPECT_FALSE(quiltools::parseSize(bad, 1, 16384, w, h)) << bad;
}

} // namespace
