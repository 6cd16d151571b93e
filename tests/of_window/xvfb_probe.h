// Runs a test program under its own Xvfb (xvfb-run -a) and reads what it prints.
// The program's stdout and stderr go to files in a fresh temporary folder; the process group is
// ended by its pid when the run object goes, whatever happened.
// The server runs with -noreset: by default it resets whenever its last client leaves, and a client
// that connects during the reset cannot open the display. A run whose program or script starts short
// clients (xwininfo, import) beside the program under test would hit that now and then.
#pragma once

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gl_test_context.h"

namespace quiltest {

class XvfbRun {
public:
    // `prefix` goes before the program (e.g. {"env", "DISPLAY=:9999"}); `xvfb` false runs it bare.
    XvfbRun(const std::string& program, const std::vector<std::string>& args, bool xvfb = true,
            const std::vector<std::string>& prefix = {}, const std::string& workdir = "") {
        // xvfb-run -a can race another test for a display number; a lost race is retried.
        for (int attempt = 0; attempt < 4; ++attempt) {
            std::vector<std::string> argv = prefix;
            if (xvfb) argv.insert(argv.end(), {"xvfb-run", "-a", "-s", "-screen 0 1600x1000x24 -noreset"});
            if (!workdir.empty()) argv.insert(argv.begin(), {"env", "-C", workdir});
            argv.push_back(program);
            argv.insert(argv.end(), args.begin(), args.end());
            proc = std::make_unique<ProcessGuard>(argv, dir.file("out.txt"), dir.file("err.txt"));
            if (!xvfb || !lostDisplayRace()) return;
            proc.reset();
        }
    }

    bool started() const { return proc && proc->started(); }
    pid_t pid() const { return proc->pid(); }
    std::string out() const { return read(dir.file("out.txt")); }
    std::string err() const { return read(dir.file("err.txt")); }
    std::vector<std::string> outLines() const { return split(out()); }
    std::vector<std::string> errLines() const { return split(err()); }

    // Waits until stdout holds `needle`; false on time-out or when the program ended without it.
    bool waitFor(const std::string& needle, std::chrono::milliseconds timeout = std::chrono::seconds(90)) {
        auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (out().find(needle) != std::string::npos) return true;
            if (!proc->running()) return out().find(needle) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    std::optional<int> waitExit(std::chrono::milliseconds timeout = std::chrono::seconds(90)) {
        return proc->waitExit(timeout);
    }
    // The program's own pid, from the "pid N" line it prints first.
    pid_t programPid() {
        if (!waitFor("pid ")) return -1;
        for (auto& l : outLines())
            if (l.rfind("pid ", 0) == 0) return pid_t(std::stol(l.substr(4)));
        return -1;
    }
    std::string file(const std::string& name) const { return dir.file(name); }

private:
    bool lostDisplayRace() {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            if (!out().empty()) return false;
            if (!proc->running())
                return err().find("Xvfb failed to start") != std::string::npos ||
                       err().find("Server is already active") != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static std::vector<std::string> split(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }

    TempDir dir;
    std::unique_ptr<ProcessGuard> proc;
};

} // namespace quiltest
