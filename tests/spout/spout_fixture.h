// What the texture-sharing tests share: a fixture that gives every test its own registry (a private
// QUIL_SPOUT_PREFIX inherited by the processes it starts) and checks that no shared-memory segment of
// it is left in /dev/shm; a started texture_sender that is ready once it printed its line.
#pragma once

#include "gl_test_context.h"
#include "ofLog.h"
#include "spout_shared_memory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace spouttest {

inline std::vector<std::string> segmentsWithPrefix(const std::string& prefix) {
    std::vector<std::string> out;
    if (DIR* dir = opendir("/dev/shm")) {
        while (dirent* d = readdir(dir))
            if (std::string(d->d_name).rfind(prefix + ".", 0) == 0) out.push_back(d->d_name);
        closedir(dir);
    }
    return out;
}

// Polls `done` every few milliseconds until it holds or `limit` passes.
inline bool waitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    return done();
}

using quiltest::readFile;

class CaptureLog : public ofBaseLoggerChannel {
public:
    void log(ofLogLevel level, const std::string& module, const std::string& message) override {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(ofFormatLogLine(level, module, message));
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(lines, {});
    }

private:
    std::mutex mutex;
    std::vector<std::string> lines;
};

class SpoutTest : public quiltest::GlTest {
protected:
    void SetUp() override {
        prefix = "qspt" + std::to_string(getpid()) + "_" + std::to_string(++counter());
        setenv("QUIL_SPOUT_PREFIX", prefix.c_str(), 1);
        log = std::make_shared<CaptureLog>();
        ofSetLoggerChannel(log);
        quiltest::GlTest::SetUp();
    }
    void TearDown() override {
        senders.clear(); // ends every started process
        spout::detail::registryPurge();
        EXPECT_TRUE(segmentsWithPrefix(prefix).empty()) << "segments left behind in /dev/shm";
        ofSetLoggerChannel(nullptr);
        unsetenv("QUIL_SPOUT_PREFIX");
    }

    // Starts texture_sender with these arguments and waits until it is listed; nullptr when it never was.
    quiltest::ProcessGuard* startSender(const std::vector<std::string>& args) {
        std::vector<std::string> argv{QUIL_TEXTURE_SENDER};
        argv.insert(argv.end(), args.begin(), args.end());
        const std::string out = dir.file("sender" + std::to_string(senders.size()) + ".out");
        senders.push_back(std::make_unique<quiltest::ProcessGuard>(argv, out, out + ".err"));
        quiltest::ProcessGuard* p = senders.back().get();
        outputs.push_back(out);
        if (!p->started()) return nullptr;
        const bool ready =
            waitFor([&] { return readFile(out).find("ready") != std::string::npos || !p->running(); });
        if (!ready || readFile(out).find("ready") == std::string::npos) {
            ADD_FAILURE() << "texture_sender did not get ready: " << readFile(out + ".err");
            return nullptr;
        }
        return p;
    }
    std::string senderOutput(size_t i) const { return readFile(outputs.at(i)); }

    static int& counter() {
        static int n = 0;
        return n;
    }

    std::string prefix;
    std::shared_ptr<CaptureLog> log;
    quiltest::TempDir dir;
    std::vector<std::unique_ptr<quiltest::ProcessGuard>> senders;
    std::vector<std::string> outputs;
};

} // namespace spouttest
