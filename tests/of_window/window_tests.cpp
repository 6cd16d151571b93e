// The real window and main loop, run as a program under Xvfb.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include "xvfb_probe.h"

using quiltest::XvfbRun;

namespace {

// Counts lines that begin with `prefix`; `rfind(prefix, 0)` only tests position 0, so "exit" also
// matches "exit frame=3" but not a line that merely contains it.
int count(const std::vector<std::string>& lines, const std::string& prefix) {
    return int(std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// Lines that are callbacks (drops the pid line and the status line).
std::vector<std::string> callbacks(const std::vector<std::string>& lines) {
    // Keeps the callback lines in their printed order, so tests can compare the whole sequence
    // exactly.
    std::vector<std::string> out;
    for (auto& l : lines)
        if (l.rfind("pid ", 0) != 0 && l.rfind("status ", 0) != 0) out.push_back(l);
    return out;
}

} // namespace

// With three frames, setup and the first update see an invisible window, and every draw sees a
// visible one; exit reports frame=3 after the three passes and comes before "destroyed".
TEST(MainLoop, CallsSetupOnceThenUpdateAndDrawPerPassShowingTheWindowAfterTheFirstUpdate) {
    XvfbRun run(OF_WINDOW_PROBE, {"--frames", "3"});
    ASSERT_TRUE(run.started());
    ASSERT_EQ(run.waitExit(), 0) << run.err();
    std::vector<std::string> expected = {
        "setup frame=0 visible=0 size=640x480 vsync=1 target=0",
        "update frame=0 visible=0",
        "draw frame=0 visible=1",
        "update frame=1 visible=1",
        "draw frame=1 visible=1",
        "update frame=2 visible=1",
        "draw frame=2 visible=1",
        "exit frame=3",
        "destroyed",
    };
    EXPECT_EQ(callbacks(run.outLines()), expected) << run.out();
    // Passes when the last "status" text in stdout is also the first "status 0", so no second
    // status line follows it.
    EXPECT_EQ(run.out().find("status 0"), run.out().rfind("status"));
}

TEST(MainLoop, EscapeInTheKeyPathClosesTheWindowAndExitRunsOnce) {
    XvfbRun run(OF_WINDOW_PROBE, {"--escape-after", "2"});
    ASSERT_TRUE(run.started());
    ASSERT_EQ(run.waitExit(), 0) << run.err();
    auto lines = run.outLines();
    // The probe sends Escape once at its chosen pass; exactly one press and one exit line must
    // appear.
    EXPECT_EQ(count(lines, "key pressed 27"), 1) << run.out();
    EXPECT_EQ(count(lines, "exit"), 1);
    // The pass that saw the key finishes; no update runs after it.
    EXPECT_EQ(count(lines, "update"), 3);
    EXPECT_EQ(lines.back(), "status 0");
}

// Modifiers go down before the letter and come up after it, so ctrl/shift on each press reflect
// the held modifier; only lines starting with "key " are compared.
TEST(MainLoop, RealKeyEventsArriveMappedWithModifierStateAndEscapeCloses) {
    XvfbRun run(OF_WINDOW_PROBE, {"--xkeys-after", "1"});
    ASSERT_TRUE(run.started());
    ASSERT_EQ(run.waitExit(), 0) << run.err();
    std::vector<std::string> keys;
    for (auto& l : run.outLines())
        if (l.rfind("key ", 0) == 0) keys.push_back(l);
    std::vector<std::string> expected = {
        "key pressed " + std::to_string(0x0201) + " ctrl=1 shift=0", // left control
        "key pressed 115 ctrl=1 shift=0",                            // 's'
        "key released 115",
        "key released " + std::to_string(0x0201),
        "key pressed " + std::to_string(0x0801) + " ctrl=0 shift=1", // left shift
        "key pressed 65 ctrl=0 shift=1",                             // 'A'
        "key released 65",
        "key released " + std::to_string(0x0801),
        "key pressed 27 ctrl=0 shift=0",
        "key released 27", // the same poll delivers it before the loop ends
    };
    EXPECT_EQ(keys, expected) << run.out();
    EXPECT_EQ(count(run.outLines(), "exit"), 1);
}

// Parameterised over the signal number sent to the running program.
class SignalEndsLoop : public ::testing::TestWithParam<int> {};

TEST_P(SignalEndsLoop, ExitRunsOnceAndStatusIsZero) {
    XvfbRun run(OF_WINDOW_PROBE, {});
    ASSERT_TRUE(run.started());
    // The program's own pid from its "pid N" line, not `run.pid()`, which belongs to the xvfb-run
    // wrapper that the guard started.
    pid_t pid = run.programPid();
    ASSERT_GT(pid, 0) << run.err();
    // Waiting for the fourth draw makes sure the loop is running passes before the signal arrives.
    ASSERT_TRUE(run.waitFor("draw frame=3")) << run.out() << run.err();
    ASSERT_EQ(::kill(pid, GetParam()), 0);
    ASSERT_EQ(run.waitExit(), 0) << run.err();
    auto lines = run.outLines();
    EXPECT_EQ(count(lines, "exit"), 1) << run.out();
    EXPECT_EQ(count(lines, "destroyed"), 1);
    EXPECT_EQ(lines.back(), "status 0");
}

// Runs the signal test once with SIGINT and once with SIGTERM.
INSTANTIATE_TEST_SUITE_P(SigIntAndSigTerm, SignalEndsLoop, ::testing::Values(SIGINT, SIGTERM));

TEST(MainLoop, SignalWhileTheAppIsBuiltStillRunsSetupAndExitOnce) {
    XvfbRun run(OF_WINDOW_PROBE, {"--sigterm-in-constructor"});
    ASSERT_TRUE(run.started());
    ASSERT_EQ(run.waitExit(), 0) << run.err();
    auto lines = callbacks(run.outLines());
    // Setup, exit and destroyed only: no update or draw runs once the signal came during
    // construction.
    ASSERT_EQ(lines.size(), 3u) << run.out();
    // Only the prefix is checked, since the rest of the setup line carries size and vsync details.
    EXPECT_EQ(lines[0].rfind("setup frame=0", 0), 0u) << run.out();
    EXPECT_EQ(lines[1], "exit frame=0");
    EXPECT_EQ(lines[2], "destroyed");
    EXPECT_EQ(run.outLines().back(), "status 0");
}

TEST(Window, ResizeFromTheAppIsReportedOnceWithTheNewSize) {
    XvfbRun run(OF_WINDOW_PROBE, {"--resize-after", "2", "800", "600", "--frames", "8"});
    ASSERT_TRUE(run.started());
    ASSERT_EQ(run.waitExit(), 0) << run.err();
    auto lines = run.outLines();
    // Across eight frames the resize is reported only once, and the reported size matches the
    // window's size.
    EXPECT_EQ(count(lines, "resized"), 1) << run.out();
    EXPECT_EQ(count(lines, "resized 800x600 size=800x600"), 1) << run.out();
}

TEST(Window, ResizeByThePlatformReachesWindowResized) {
    XvfbRun run(OF_WINDOW_PROBE, {"--xresize-after", "2", "1024", "768", "--frames", "8"});
    ASSERT_TRUE(run.started());
    ASSERT_EQ(run.waitExit(), 0) << run.err();
    EXPECT_EQ(count(run.outLines(), "resized 1024x768 size=1024x768"), 1) << run.out();
}

TEST(Window, NoDisplayGivesOneErrorLineAndNonZeroStatus) {
    // Runs without Xvfb, with WAYLAND_DISPLAY removed and a display number that has no server, so
    // GLFW cannot connect.
    XvfbRun run(OF_WINDOW_PROBE, {"--frames", "1"}, false, {"env", "-u", "WAYLAND_DISPLAY", "DISPLAY=:9999"});
    ASSERT_TRUE(run.started());
    auto status = run.waitExit();
    // A value here means the program exited within the wait; only a non-zero status is required.
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(*status, 0);
    auto err = run.errLines();
    ASSERT_EQ(err.size(), 1u) << run.err();
    const std::string prefix = "[ error ] ofAppRunner: cannot initialise GLFW: ";
    EXPECT_EQ(err[0].rfind(prefix, 0), 0u) << err[0];
    // Some reason text must follow the fixed prefix.
    EXPECT_GT(err[0].size(), prefix.size()) << err[0];
    // Nothing reaches stdout, not even the pid line.
    EXPECT_EQ(run.out(), "");
}
