// The real program in its window under Xvfb, given a FIFO as "video path": it keeps running frames
// without input, says why once, and SIGTERM still ends it cleanly.
#include "gl_test_context.h"
#include "xvfb_probe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

size_t count(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

TEST(EndToEndHostile, AFifoAsVideoPathNeitherHangsTheFramesNorBlocksSigterm) {
    quiltest::TempDir work;
    fs::copy_file(QUIL_APP, work.file("ofxQuilApp"));
    fs::permissions(work.file("ofxQuilApp"), fs::perms::owner_all);
    fs::create_directory(work.file("data"));
    const std::string fifo = work.file("data/camera.avi");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // No TUIO goes anywhere without input; the port is one that nothing uses.
    std::ofstream(work.file("data/settings.xml"))
        << "<?xml version=\"1.0\"?>\n<ofxImGuiParameter>\n<TUIO><Port>9</Port></TUIO>\n"
           "<Tester><video_path>camera.avi</video_path></Tester>\n</ofxImGuiParameter>\n";

    // The window's title names the frame rate once a frame has begun. The program's standard output
    // is a terminal (script), so each frame's line reaches app.out as it is printed and the frames are
    // counted while they run.
    const std::string script =
        "script -qfec 'echo $$ > app.pid; exec ./ofxQuilApp 2> app.err' /dev/null > app.out & s=$!; "
        "until [ -s app.pid ]; do kill -0 $s 2>/dev/null || break; sleep 0.05; done; "
        "p=$(cat app.pid); echo \"pid $p\"; "
        "until xwininfo -root -tree | grep -q '\"FPS: '; do "
        "kill -0 $s 2>/dev/null || break; sleep 0.1; done; echo titled; "
        "while [ ! -e stop ] && kill -0 $s 2>/dev/null; do sleep 0.05; done; "
        "kill -TERM $p; wait $s; echo \"app exit $?\"";
    quiltest::XvfbRun run("bash", {"-c", script}, true, {}, work.path().string());
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitFor("titled", std::chrono::seconds(60))) << run.err();
    EXPECT_EQ(quiltest::readFile(work.file("app.err")).find("Failed to open display"), std::string::npos);
    constexpr size_t kFrames = 5;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (count(quiltest::readFile(work.file("app.out")), "tex.isAllocated() == false") < kFrames &&
           std::chrono::steady_clock::now() < end && run.out().find("app exit") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_GE(count(quiltest::readFile(work.file("app.out")), "tex.isAllocated() == false"), kFrames)
        << "the frames stopped: " << quiltest::readFile(work.file("app.out"));

    std::ofstream(work.file("stop")).put('\n');
    ASSERT_TRUE(run.waitFor("app exit", std::chrono::seconds(60))) << "SIGTERM did not end the program";
    EXPECT_NE(run.out().find("app exit 0"), std::string::npos) << run.out();
    const std::string err = quiltest::readFile(work.file("app.err"));
    EXPECT_EQ(count(err, "is not a regular file"), 1u) << err;
}

} // namespace
