// The real program in its window under Xvfb, given a FIFO as "video path" or beside a process that
// keeps the sender registry locked: it keeps running frames, says why once, and SIGTERM still ends it
// cleanly.
#include "app_fixture.h"
#include "gl_test_context.h"
#include "osc_wire.h"
#include "xvfb_probe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

size_t count(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

std::vector<std::string> segmentsWithPrefix(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator("/dev/shm"))
        if (e.path().filename().string().rfind(prefix + ".", 0) == 0) out.push_back(e.path().string());
    return out;
}

// Things another process can do to the program: a FIFO as "video path" (no writer ever comes), the
// sender registry locked by a process that never lets go (as one stopped inside a registry call
// would). Neither may stop the frames or keep SIGTERM from ending the program.
TEST(EndToEndHostile, NeitherAFifoNorALockedRegistryHangsTheFramesOrBlocksSigterm) {
    struct Case {
        const char* what;
        bool fifoVideo;      // "video path" names a FIFO
        bool lockedRegistry; // a sender holds the registry's lock all along
        const char* logFile; // where the one line about it goes
        const char* line;
    } cases[] = {
        {.what = "FIFO as video path",
         .fifoVideo = true,
         .lockedRegistry = false,
         .logFile = "app.err",
         .line = "is not a regular file"},
        {.what = "registry locked",
         .fifoVideo = false,
         .lockedRegistry = true,
         .logFile = "app.out",
         .line = "locked by another process for over a second"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quiltest::TempDir work;
        quiltest::installProgram(work, QUIL_APP);
        if (c.fifoVideo) {
            ASSERT_EQ(::mkfifo(work.file("data/camera.avi").c_str(), 0600), 0);
        }
        // No TUIO goes anywhere without input; a video put at the path later gives frames that send it.
        oscwire::UdpReceiver tuio;
        std::ofstream(work.file("data/settings.xml"))
            << "<?xml version=\"1.0\"?>\n<ofxImGuiParameter>\n<TUIO><Port>" << tuio.port()
            << "</Port></TUIO>\n<Tester><video_path>camera.avi</video_path></Tester>\n</ofxImGuiParameter>\n";

        // A registry of this case's own, shared with the program through the environment.
        const std::string prefix = "qe2eh" + std::to_string(getpid());
        setenv("QUIL_SPOUT_PREFIX", prefix.c_str(), 1);
        std::unique_ptr<quiltest::ProcessGuard> holder;
        if (c.lockedRegistry) {
            holder = std::make_unique<quiltest::ProcessGuard>(
                std::vector<std::string>{QUIL_TEXTURE_SENDER, "--name", "holder", "--pattern", "--size",
                                         "8x8", "--fps", "5", "--lock-registry"},
                work.file("holder.out"), work.file("holder.err"));
            ASSERT_TRUE(holder->started());
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (quiltest::readFile(work.file("holder.out")).find("registry locked") == std::string::npos &&
                   holder->running() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ASSERT_NE(quiltest::readFile(work.file("holder.out")).find("registry locked"), std::string::npos)
                << quiltest::readFile(work.file("holder.err"));
        }

        // The window's title names the frame rate once a frame has begun. The program's standard
        // output is a terminal (script), so each frame's line reaches app.out as it is printed and the
        // frames are counted while they run.
        const std::string script =
            "script -qfec 'echo $$ > app.pid; exec ./ofxQuilApp 2> app.err' /dev/null > app.out & s=$!; "
            "until [ -s app.pid ]; do kill -0 $s 2>/dev/null || break; sleep 0.05; done; "
            "p=$(cat app.pid); echo \"pid $p\"; "
            "until xwininfo -root -tree | grep -q '\"FPS: '; do "
            "kill -0 $s 2>/dev/null || break; sleep 0.1; done; echo titled; "
            "while [ ! -e stop ] && kill -0 $s 2>/dev/null; do sleep 0.05; done; "
            "kill -TERM $p; wait $s; echo \"app exit $?\"";
        quiltest::XvfbRun run("bash", {"-c", script}, true, {}, work.path().string());
        unsetenv("QUIL_SPOUT_PREFIX");
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.waitFor("titled", std::chrono::seconds(60))) << run.err();
        EXPECT_EQ(quiltest::readFile(work.file("app.err")).find("Failed to open display"), std::string::npos);
        // Frames go on past the line (the receiver's first look is a second in): the video then put at
        // the path is taken and its frames send TUIO.
        auto said = [&] { return count(quiltest::readFile(work.file(c.logFile)), c.line) > 0; };
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (!said() && std::chrono::steady_clock::now() < end &&
               run.out().find("app exit") == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(said()) << quiltest::readFile(work.file(c.logFile));
        EXPECT_TRUE(tuio.quiet()) << "a frame without input sent TUIO";
        const std::string staged = work.file("camera.avi");
        fs::copy_file(QUIL_SAMPLE_VIDEO, staged);
        ASSERT_EQ(::rename(staged.c_str(), work.file("data/camera.avi").c_str()), 0);
        constexpr int kFrames = 5;
        int sent = 0;
        while (sent < kFrames && std::chrono::steady_clock::now() < end &&
               run.out().find("app exit") == std::string::npos)
            sent += tuio.receive(std::chrono::milliseconds(500)).has_value();
        EXPECT_GE(sent, kFrames) << "the frames stopped: " << quiltest::readFile(work.file("app.out"));
        EXPECT_EQ(count(quiltest::readFile(work.file("app.out")), "tex.isAllocated() == false"), 1u);

        std::ofstream(work.file("stop")).put('\n');
        ASSERT_TRUE(run.waitFor("app exit", std::chrono::seconds(60))) << "SIGTERM did not end the program";
        EXPECT_NE(run.out().find("app exit 0"), std::string::npos) << run.out();
        EXPECT_EQ(count(quiltest::readFile(work.file(c.logFile)), c.line), 1u)
            << quiltest::readFile(work.file(c.logFile));
        if (holder) {
            EXPECT_TRUE(holder->running());
            holder->terminate();
        }
        EXPECT_TRUE(segmentsWithPrefix(prefix).empty());
    }
}

// A video replaced, while it plays, by a huge file whose probe grinds through gigabytes of zeros (what a
// download that reserves the full size leaves): the file playing plays on and TUIO keeps flowing while
// the new one is probed off the frame loop, and Escape ends the program at once, the probe still going.
TEST(EndToEndHostile, AVideoThatTakesAgesToOpenHoldsNeitherTheFramesNorEscape) {
    quiltest::TempDir work;
    quiltest::installProgram(work, QUIL_APP);
    fs::copy_file(QUIL_SAMPLE_VIDEO, work.file("data/camera.avi"));
    oscwire::UdpReceiver tuio;
    std::ofstream(work.file("data/settings.xml"))
        << apptest::settingsXml("<TUIO><Port>" + std::to_string(tuio.port()) +
                                "</Port></TUIO>\n<Tester><video_path>camera.avi</video_path></Tester>\n");
    const std::string script =
        "./ofxQuilApp > app.out 2> app.err & p=$!; echo \"pid $p\"; "
        "while [ ! -e go ] && kill -0 $p 2>/dev/null; do sleep 0.02; done; "
        "echo escape; " QUIL_X_CLOSE_WINDOW " 'FPS: ' escape; wait $p; echo \"app exit $?\"";
    quiltest::XvfbRun run("bash", {"-c", script}, true, {}, work.path().string());
    ASSERT_TRUE(run.started());
    const auto bundlesWithin = [&](std::chrono::seconds span) {
        int n = 0;
        for (const auto end = std::chrono::steady_clock::now() + span;
             std::chrono::steady_clock::now() < end;)
            n += tuio.receive(std::chrono::milliseconds(100)).has_value();
        return n;
    };
    int bundles = 0;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(3);
         bundles < 10 && std::chrono::steady_clock::now() < end;)
        bundles += tuio.receive(std::chrono::milliseconds(500)).has_value();
    ASSERT_GE(bundles, 10) << quiltest::readFile(work.file("app.err"));

    // The first 20,000 bytes of the video, then zeros up to 4 GB, sparse; put over the path at once.
    {
        std::ifstream in(QUIL_SAMPLE_VIDEO, std::ios::binary);
        std::string head(20000, '\0');
        in.read(head.data(), std::streamsize(head.size()));
        std::ofstream(work.file("huge.avi"), std::ios::binary).write(head.data(), in.gcount());
    }
    ASSERT_EQ(::truncate(work.file("huge.avi").c_str(), off_t(4) << 30), 0);
    ASSERT_EQ(::rename(work.file("huge.avi").c_str(), work.file("data/camera.avi").c_str()), 0);
    // The path is looked at once a second: from then on the new file's probe runs, for seconds, while
    // the file it replaces plays on.
    bundlesWithin(std::chrono::seconds(1)); // what came before, and that second
    EXPECT_GE(bundlesWithin(std::chrono::seconds(2)), 3) << "the frames stopped while the new file opened";

    std::ofstream(work.file("go")).put('\n');
    ASSERT_TRUE(run.waitFor("escape", std::chrono::seconds(30)));
    const auto pressed = std::chrono::steady_clock::now();
    ASSERT_TRUE(run.waitFor("app exit", std::chrono::seconds(120))) << "Escape did not end the program";
    const auto took = std::chrono::steady_clock::now() - pressed;
    EXPECT_LT(took, std::chrono::seconds(10))
        << "the program ended " << std::chrono::duration<double>(took).count() << " s after Escape";
    EXPECT_NE(run.out().find("app exit 0"), std::string::npos)
        << run.out() << quiltest::readFile(work.file("app.err"));
}

} // namespace
