// The real program in its window under Xvfb with its standard output going to a file, as to a log:
// each console line is in the file once printed, while the program still runs, not at its exit.
#include "app_fixture.h"
#include "gl_test_context.h"
#include "osc_wire.h"
#include "xvfb_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(EndToEndConsole, ALineReachesARedirectedStdoutWhileTheProgramRuns) {
    quiltest::TempDir work;
    quiltest::installProgram(work, QUIL_APP);
    // No input at all: the first frame says so on stdout, once, and the program runs on.
    oscwire::UdpReceiver tuio;
    std::ofstream(work.file("data/settings.xml"))
        << apptest::settingsXml("<TUIO><Port>" + std::to_string(tuio.port()) + "</Port></TUIO>\n");
    const std::string prefix = "qe2ec" + std::to_string(getpid());
    setenv("QUIL_SPOUT_PREFIX", prefix.c_str(), 1);
    // Standard output straight into a file, no terminal in between (the "pid" line tells XvfbRun that
    // the display was had).
    const std::string script = "./ofxQuilApp > app.out 2> app.err & p=$!; echo \"pid $p\"; "
                               "while [ ! -e stop ] && kill -0 $p 2>/dev/null; do sleep 0.05; done; "
                               "kill -TERM $p 2>/dev/null; wait $p; echo \"app exit $?\"";
    quiltest::XvfbRun run("bash", {"-c", script}, true, {}, work.path().string());
    unsetenv("QUIL_SPOUT_PREFIX");
    ASSERT_TRUE(run.started());

    const std::string line = "tex.isAllocated() == false\n";
    const auto printed = [&] {
        return quiltest::readFile(work.file("app.out")).find(line) != std::string::npos;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!printed() && std::chrono::steady_clock::now() < end &&
           run.out().find("app exit") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const bool seenWhileRunning = printed() && run.out().find("app exit") == std::string::npos;
    std::ofstream(work.file("stop")).put('\n');
    ASSERT_TRUE(run.waitFor("app exit", std::chrono::seconds(60))) << "SIGTERM did not end the program";
    EXPECT_TRUE(seenWhileRunning) << "the line was not in the file while the program ran: "
                                  << quiltest::readFile(work.file("app.out")) << run.out()
                                  << quiltest::readFile(work.file("app.err"));
    EXPECT_NE(run.out().find("app exit 0"), std::string::npos) << run.out();
    for (const auto& e : fs::directory_iterator("/dev/shm"))
        EXPECT_NE(e.path().filename().string().rfind(prefix + ".", 0), 0u) << e.path();
}

} // namespace
