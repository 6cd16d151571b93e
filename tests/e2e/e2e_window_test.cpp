// The real program in its window under Xvfb on the sample video that shows blobs from its first frame
// (the program plays it in real time, however slowly it runs): a screenshot of the root window shows
// the "Settings" panel at (10, 10) and, as the switches say, the six stages where the grid puts them,
// the hot areas over the RAW image and the blob outlines, or none of them; TUIO bundles arrive
// meanwhile; closing leaves the settings file as it was.
#include "gl_test_context.h"
#include "osc_wire.h"
#include "xvfb_probe.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

struct Shot {
    cv::Mat bgr;
    int ox = 0, oy = 0; // window origin on the root
    cv::Vec3b at(int x, int y) const { return bgr.at<cv::Vec3b>(oy + y, ox + x); }
    // Red tint of the 2D-blob hot area: red clearly above green (on the grey image).
    bool red(int x, int y) const {
        const cv::Vec3b p = at(x, y);
        return int(p[2]) - int(p[1]) > 15;
    }
    // Green tint of the 2D-object hot area: green clearly above red and blue.
    bool green(int x, int y) const {
        const cv::Vec3b p = at(x, y);
        return int(p[1]) - int(p[2]) > 15 && int(p[1]) - int(p[0]) > 15;
    }
    // What a blob's drawing puts over the grey image: its blue rectangle and cross, magenta contour and
    // red labels; far stronger than either hot area's tint.
    bool blobDrawing(int x, int y) const {
        const cv::Vec3b p = at(x, y);
        return int(p[0]) - int(p[1]) > 60 || int(p[2]) - int(p[1]) > 60;
    }
    // A bright blob or a blob's drawing at the point: a tint barely shows on a bright blob (green
    // stays high under either tint there), and a drawing covers it. The blobs move, so which points
    // they hide depends on the frame shot.
    bool hiddenByABlob(int x, int y) const { return int(at(x, y)[1]) > 150 || blobDrawing(x, y); }
};

struct DrawCase {
    const char* name;
    const char* enable;                     // the "Enable" group of the settings
    bool grid;                              // the six images
    bool blobHotArea, objectHotArea, blobs; // drawn over the RAW image
};

// TUIO 2D Object is on wherever 2D Blob is off, so that bundles still show the frames going by.
const DrawCase drawCases[] = {
    {"GridWithTheBlobHotArea", "<Enable_Draw_HotArea_2D_Blob>true</Enable_Draw_HotArea_2D_Blob>", true, true,
     false, true},
    {"GridWithTheObjectHotAreaAndNoBlobs",
     "<Enable_TUIO_2D_Blob>false</Enable_TUIO_2D_Blob><Enable_TUIO_2D_Object>true</Enable_TUIO_2D_Object>"
     "<Enable_Draw_HotArea_2D_Object>true</Enable_Draw_HotArea_2D_Object>",
     true, false, true, false},
    {"NoDebugInfoOnlyThePanel",
     "<Enable_Draw_Debug_Info>false</Enable_Draw_Debug_Info><Enable_TUIO_2D_Blob>false</Enable_TUIO_2D_Blob>"
     "<Enable_TUIO_2D_Object>true</Enable_TUIO_2D_Object>"
     "<Enable_Draw_HotArea_2D_Object>true</Enable_Draw_HotArea_2D_Object>",
     false, false, false, false},
};

void PrintTo(const DrawCase& c, std::ostream* os) {
    *os << c.name;
}

class EndToEndWindow : public ::testing::TestWithParam<DrawCase> {};

} // namespace

TEST_P(EndToEndWindow, TheProgramDrawsWhatItsSwitchesSayAndSendsTuio) {
    const DrawCase& dc = GetParam();
    quiltest::TempDir work;
    quiltest::installProgram(work, QUIL_APP);
    oscwire::UdpReceiver tuio;
    const std::string settings = "<?xml version=\"1.0\"?>\n<ofxImGuiParameter>\n"
                                 "<Enable>" +
                                 std::string(dc.enable) +
                                 "</Enable>\n"
                                 "<TUIO><Port>" +
                                 std::to_string(tuio.port()) +
                                 "</Port></TUIO>\n"
                                 "<Tester><video_path>" QUIL_SAMPLE_VIDEO_BUSY
                                 "</video_path></Tester>\n</ofxImGuiParameter>\n";
    std::ofstream(work.file("data/settings.xml")) << settings;

    // The screenshot is taken inside the same X server, when the test says so (file "go").
    const std::string script = "./ofxQuilApp > app.out 2> app.err & p=$!; echo \"pid $p\"; "
                               "while [ ! -e go ] && kill -0 $p 2>/dev/null; do sleep 0.05; done; "
                               "xwininfo -root -tree > tree.txt; import -window root shot.png; echo shot; "
                               "while [ ! -e stop ]; do sleep 0.05; done; "
                               "kill -TERM $p; wait $p; echo \"app exit $?\"";
    quiltest::XvfbRun run("bash", {"-c", script}, true, {}, work.path().string());
    ASSERT_TRUE(run.started());

    // Past the background capture window, with bundles flowing.
    int bundles = 0;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(180)) {
        if (auto d = tuio.receive(std::chrono::milliseconds(500))) {
            oscwire::Bundle b;
            ASSERT_TRUE(oscwire::decodeBundle(*d, b));
            ++bundles;
        }
        if (bundles > 30 && std::chrono::steady_clock::now() - start > std::chrono::seconds(9)) break;
    }
    ASSERT_GT(bundles, 30) << quiltest::readFile(work.file("app.err"));
    std::ofstream(work.file("go")).put('\n');
    ASSERT_TRUE(run.waitFor("shot", std::chrono::seconds(90))) << run.err();
    const int before = bundles;
    const auto shown = std::chrono::steady_clock::now();
    while (bundles == before && std::chrono::steady_clock::now() - shown < std::chrono::seconds(90))
        bundles += tuio.receive(std::chrono::milliseconds(500)).has_value();
    EXPECT_GT(bundles, before) << "no bundles while the window was shown";
    std::ofstream(work.file("stop")).put('\n');
    ASSERT_TRUE(run.waitFor("app exit", std::chrono::seconds(90)));
    EXPECT_NE(run.out().find("app exit 0"), std::string::npos)
        << run.out() << quiltest::readFile(work.file("app.err"));
    EXPECT_EQ(quiltest::readFile(work.file("data/settings.xml")), settings)
        << "closing changed the settings file";

    // The window's place on the root: "<id> "FPS: ..." ... WxH+x+y  +X+Y".
    const std::string tree = quiltest::readFile(work.file("tree.txt"));
    int w = 0, h = 0, ox = 0, oy = 0;
    {
        std::istringstream lines(tree);
        for (std::string l; std::getline(lines, l);) {
            const size_t title = l.find("\"FPS: ");
            if (title == std::string::npos) continue;
            // Geometry after the class names: "WxH+x+y  +X+Y", the last pair on the root.
            const size_t geometry = l.find_first_of("0123456789", l.rfind(')'));
            int rx = 0, ry = 0;
            if (geometry != std::string::npos &&
                std::sscanf(l.c_str() + geometry, "%dx%d+%d+%d +%d+%d", &w, &h, &rx, &ry, &ox, &oy) == 6)
                break;
        }
    }
    ASSERT_EQ(w, 1280) << tree;
    ASSERT_EQ(h, 640) << tree;
    Shot shot;
    shot.ox = ox;
    shot.oy = oy;
    shot.bgr = cv::imread(work.file("shot.png"), cv::IMREAD_COLOR);
    ASSERT_FALSE(shot.bgr.empty());
    if (const char* keep = std::getenv("QUIL_KEEP_SCREENSHOT"))
        fs::copy_file(work.file("shot.png"), keep, fs::copy_options::overwrite_existing);

    // The window's background, as cleared before each frame, shows in the strip and around the images.
    const cv::Vec3b bg = shot.at(2, 2);
    auto isBackground = [&](int x, int y) {
        const cv::Vec3b p = shot.at(x, y);
        for (int k = 0; k < 3; ++k)
            if (std::abs(int(p[k]) - int(bg[k])) > 3) return false;
        return true;
    };
    auto backgroundShare = [&](int x0, int y0, int x1, int y1) {
        int n = 0, total = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x, ++total)
                n += isBackground(x, y);
        return total ? double(n) / total : 1.0;
    };

    // "Settings" at (10, 10), 320 wide, reaching below the window's 640 rows.
    EXPECT_GT(backgroundShare(0, 0, 9, 640), 0.999) << "left of the panel";
    EXPECT_GT(backgroundShare(0, 0, 330, 9), 0.999) << "above the panel";
    EXPECT_LT(backgroundShare(11, 11, 329, 639), 0.01) << "the panel does not fill (10, 10) to (330, 640)";
    // Right of the panel only the images, or with the debug view off nothing at all.
    if (!dc.grid) {
        EXPECT_GT(backgroundShare(331, 0, 1280, 640), 0.999) << "drawn right of the panel";
        return;
    }
    // Its right edge at x = 330: the RAW image (tinted by its hot area) from 331 on.
    for (int y = 60; y < 280; y += 20) {
        EXPECT_FALSE(shot.red(327, y) || shot.green(327, y)) << "panel at y " << y;
        if (shot.hiddenByABlob(333, y)) continue;
        EXPECT_EQ(shot.red(333, y), dc.blobHotArea) << "RAW image right of the panel at y " << y;
        EXPECT_EQ(shot.green(333, y), dc.objectHotArea) << "RAW image right of the panel at y " << y;
    }

    // The six cells of 343.33 x 320, each holding a 340.33 x 255.25 image centred in it; the margins
    // above and below show the background (blob labels may run over them a little).
    const float cw = (1280.0f - 250.0f) / 3.0f;
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 3; ++c) {
            const int x0 = std::max(int(250 + c * cw + 1.5f) + 2, 335),
                      x1 = int(250 + c * cw + 1.5f + 340.33f) - 2;
            const int y0 = int(r * 320 + 32.375f) + 2, y1 = int(r * 320 + 32.375f + 255.25f) - 2;
            SCOPED_TRACE("cell " + std::to_string(r) + "," + std::to_string(c));
            EXPECT_LT(backgroundShare(x0, y0, x1, y1), 0.05) << "no image in the cell";
            EXPECT_GT(backgroundShare(x0, r * 320 + 1, x1, y0 - 4), 0.95) << "above the image";
            EXPECT_GT(backgroundShare(x0, y1 + 4, x1, r * 320 + 319), 0.95) << "below the image";
        }
    }
    // The hot area (0, 0, 1, 1) covers exactly the RAW image: (251.5, 32.375) to (591.8, 287.6).
    const auto tinted = [&](int x, int y) { return dc.blobHotArea ? shot.red(x, y) : shot.green(x, y); };
    int top = -1, bottom = -1, right = -1;
    for (int y = 0; y < 320; ++y)
        if (tinted(450, y)) (top < 0 ? top = y : 0), bottom = y;
    for (int x = 335; x < 600; ++x)
        if (tinted(x, 160)) right = x;
    EXPECT_NEAR(top, 32.4, 1.5);
    EXPECT_NEAR(bottom, 287.6, 1.5);
    EXPECT_NEAR(right, 591.8, 1.5);

    // Blobs in the RAW image (bright on the dark scene), and their drawing over it only while 2D blobs
    // are on.
    int bright = 0, drawn = 0;
    for (int y = 33; y < 287; ++y)
        for (int x = 335; x < 591; ++x) {
            const cv::Vec3b p = shot.at(x, y);
            bright += std::min({p[0], p[1], p[2]}) > 150;
            drawn += shot.blobDrawing(x, y);
        }
    if (dc.blobs) {
        if (bright > 20) {
            EXPECT_GT(drawn, 0) << "blobs in view but none drawn";
        }
    } else {
        ASSERT_GT(bright, 20) << "no blob in view: nothing to leave undrawn";
        EXPECT_EQ(drawn, 0) << "blob outlines drawn with 2D blobs off";
    }
}

INSTANTIATE_TEST_SUITE_P(Draw, EndToEndWindow, ::testing::ValuesIn(drawCases),
                         [](const ::testing::TestParamInfo<DrawCase>& p) {
                             return std::string(p.param.name);
                         });
