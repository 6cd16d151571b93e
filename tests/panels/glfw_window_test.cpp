// Panels on the framework's real GLFW window: the GUI renders without GL errors, real X key and mouse
// events reach both the framework's listeners and ImGui, and the shortcuts act through that path.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "xvfb_probe.h"

using quiltest::readFile;
using quiltest::XvfbRun;

namespace {

std::vector<std::string> withPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> out;
    for (auto& l : lines)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

std::vector<int> rgb(const std::string& text) {
    std::vector<int> v;
    std::stringstream s(text);
    for (std::string part; std::getline(s, part, ',');)
        v.push_back(std::stoi(part));
    return v;
}

class PanelsOnGlfw : public ::testing::Test {
protected:
    std::vector<std::string> run(const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"--dir", dir.path().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        XvfbRun probe(PANEL_WINDOW_PROBE, args, true, {}, dir.path().string());
        EXPECT_TRUE(probe.started());
        EXPECT_EQ(probe.waitExit(), 0) << probe.out() << probe.err();
        err = probe.err();
        return probe.outLines();
    }
    quiltest::TempDir dir;
    std::string err;
};

} // namespace

TEST_F(PanelsOnGlfw, RendersEveryFrameWithoutGlErrorsAndWritesTheLayoutFileAtExit) {
    auto lines = run({"--frames", "5"});
    EXPECT_TRUE(withPrefix(lines, "glerror").empty()) << err;
    auto draws = withPrefix(lines, "draw frame=");
    ASSERT_EQ(draws.size(), 5u);
    for (auto& d : draws) {
        // Inside the panel: ImGui's dark window over the white clear; outside it: the clear colour.
        auto inside =
            rgb(d.substr(d.find("inside=") + 7, d.find(' ', d.find("inside=")) - d.find("inside=") - 7));
        auto outside = rgb(d.substr(d.find("outside=") + 8));
        ASSERT_EQ(inside.size(), 3u) << d;
        ASSERT_EQ(outside.size(), 3u) << d;
        for (int c : inside)
            EXPECT_LT(c, 80) << d;
        for (int c : outside)
            EXPECT_EQ(c, 255) << d;
    }
    EXPECT_EQ(withPrefix(lines, "exit").size(), 1u);
    // Dear ImGui's layout file in the working directory, with the panel where set-up put it.
    const std::string ini = readFile(dir.file("imgui.ini"));
    EXPECT_NE(ini.find("[Window][P]\nPos=10,10\nSize=300,400"), std::string::npos) << ini;
}

TEST_F(PanelsOnGlfw, RealKeysReachTheAppThenComponentsThenImGuiAndCtrlAltShiftSavesEveryPanel) {
    auto lines = run({"--frames", "6", "--xkeys-after", "1"});
    std::vector<std::string> keys;
    for (auto& l : lines)
        if (l.find(" key ") != std::string::npos || l.rfind("imgui char", 0) == 0 ||
            l.find("Save ") != std::string::npos)
            keys.push_back(l);
    const std::string p = (dir.path() / "p.xml").string(), q = (dir.path() / "q.xml").string();
    std::vector<std::string> expected = {
        "app key 513",
        "component key 513", // left control
        "app key 1025",
        "component key 1025", // left alt
        "app key 2049",
        "component key 2049", // left shift
        "app key 83",
        "component key 83", // 'S'
        "[notice ] ofxImGuiParameter: Save P to " + p,
        "[notice ] ofxImGuiParameter: Save Q to " + q,
        "app key 97",
        "component key 97",
        "imgui char 97", // the GLFW backend still gets the character after the framework
    };
    EXPECT_EQ(keys, expected);
    EXPECT_NE(readFile(p).find("<toggle>false</toggle>"), std::string::npos);
    EXPECT_NE(readFile(q).find("<count>3</count>"), std::string::npos);
    EXPECT_TRUE(withPrefix(lines, "glerror").empty());
}

TEST_F(PanelsOnGlfw, RealClickReachesTheAppAndTogglesTheCheckBox) {
    auto lines = run({"--frames", "8", "--click-after", "2"});
    auto click = withPrefix(lines, "click ");
    ASSERT_EQ(click.size(), 1u);
    ASSERT_NE(click[0].find("focused=1"), std::string::npos) << click[0];
    const std::string at = click[0].substr(6, click[0].find(' ', 6) - 6);
    EXPECT_EQ(withPrefix(lines, "app mouse pressed " + at + " 0").size(), 1u);
    EXPECT_EQ(withPrefix(lines, "toggle "), std::vector<std::string>{"toggle 1"});
}
