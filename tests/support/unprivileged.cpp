#include "unprivileged.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <iostream>
#include <pwd.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace quiltest {

namespace {

// Set in the child's environment: a child that finds itself still root must not start another.
constexpr const char* kChildMark = "QUILTEST_UNPRIVILEGED_CHILD";
// One small test case; the bound only keeps a hung child from holding the run until ctest's time-out.
constexpr auto kChildDeadline = std::chrono::seconds(200);
// What the failure message quotes of the child's output: its end, where GoogleTest's summary is.
constexpr size_t kOutputQuoted = 64 * 1024;

struct User {
    std::string name;
    uid_t uid;
    gid_t gid;
};

User unprivilegedUser() {
    if (const passwd* pw = ::getpwnam("nobody")) return {"nobody", pw->pw_uid, pw->pw_gid};
    return {"uid 65534", 65534, 65534};
}

// Removed with everything in it, whoever made the files inside.
struct Folder {
    fs::path path;
    ~Folder() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

// Ended by its pid in every outcome.
struct Child {
    pid_t pid = -1;
    ~Child() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
};

// After fork only async-signal-safe calls: the message and the errno written with write().
[[noreturn]] void childFails(const char* step) {
    const int err = errno;
    char digits[16];
    int n = 0;
    for (int e = err; n < 15 && (n == 0 || e > 0); e /= 10)
        digits[n++] = char('0' + e % 10);
    const char prefix[] = "unprivileged child: ", middle[] = " failed, errno ";
    (void)!::write(STDERR_FILENO, prefix, sizeof prefix - 1);
    (void)!::write(STDERR_FILENO, step, std::strlen(step));
    (void)!::write(STDERR_FILENO, middle, sizeof middle - 1);
    while (n > 0)
        (void)!::write(STDERR_FILENO, &digits[--n], 1);
    (void)!::write(STDERR_FILENO, "\n", 1);
    ::_exit(126);
}

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// A sanitizer's "suppressions=" path may lie where the user cannot read it (a clone under /root): the
// child reads a copy in its own folder, or a leak check that finds anything would report only that it
// cannot read the file.
std::string withReadableSuppressions(const std::string& name, const std::string& value,
                                     const fs::path& folder) {
    std::string out;
    std::stringstream items(value);
    std::string item;
    bool first = true;
    while (std::getline(items, item, ':')) {
        const std::string key = "suppressions=";
        if (startsWith(item, key)) {
            const fs::path copy = folder / (name + ".supp");
            std::error_code ec;
            if (fs::copy_file(item.substr(key.size()), copy, fs::copy_options::overwrite_existing, ec)) {
                fs::permissions(copy, fs::perms(0644), ec);
                item = key + copy.string();
            }
        }
        out += (first ? "" : ":") + item;
        first = false;
    }
    return out;
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs `testName` in a copy of this executable as `user`; what went wrong, or nothing when it passed.
std::string runAs(const User& user, const std::string& testName) {
    // The child's own folder, reachable from anywhere: the executable (a copy, as the build folder may
    // be closed to others) and its output beside it, its temporary folder inside, owned by the user.
    std::string pattern = (fs::temp_directory_path() / "quiltest-unprivileged-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return "mkdtemp " + pattern + ": " + std::strerror(errno);
    Folder folder{pattern};
    std::error_code ec;
    fs::permissions(folder.path, fs::perms(0755), ec);
    fs::path exe = fs::read_symlink("/proc/self/exe", ec).filename();
    exe = folder.path / (exe.empty() ? fs::path("test") : exe);
    const fs::path home = folder.path / "tmp";
    const fs::path output = folder.path / "output.txt";
    if (fs::copy_file("/proc/self/exe", exe, ec)) fs::permissions(exe, fs::perms(0755), ec);
    if (ec) return "cannot copy this test executable to " + exe.string() + ": " + ec.message();
    if (!fs::create_directory(home, ec)) return "cannot make " + home.string() + ": " + ec.message();
    if (::chown(home.c_str(), user.uid, user.gid) != 0)
        return "cannot give " + home.string() + " to " + user.name + ": " + std::strerror(errno);

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (startsWith(name, "GTEST_") || name == "TMPDIR" || name == "HOME" || name == kChildMark) continue;
        if (name.size() > 11 && name.compare(name.size() - 11, 11, "SAN_OPTIONS") == 0)
            env.push_back(name + "=" +
                          withReadableSuppressions(name, entry.substr(name.size() + 1), folder.path));
        else
            env.push_back(entry);
    }
    env.push_back("TMPDIR=" + home.string());
    env.push_back("HOME=" + home.string());
    env.push_back(std::string(kChildMark) + "=1");
    const std::vector<std::string> args = {exe.string(), "--gtest_filter=" + testName, "--gtest_color=no"};

    std::vector<char*> argv, envp;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) return "cannot open " + output.string() + ": " + std::strerror(errno);
    const pid_t parent = ::getpid();
    Child child;
    child.pid = ::fork();
    if (child.pid == 0) {
        if (::dup2(out, STDOUT_FILENO) < 0 || ::dup2(out, STDERR_FILENO) < 0) ::_exit(126);
        ::close_range(3, ~0U, 0);
        if (::chdir(home.c_str()) != 0) childFails("chdir");
        if (::setgroups(0, nullptr) != 0) childFails("setgroups");
        if (::setresgid(user.gid, user.gid, user.gid) != 0) childFails("setresgid");
        if (::setresuid(user.uid, user.uid, user.uid) != 0) childFails("setresuid");
        // Set after the change of user, which clears it: the child ends with the test run.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        childFails("execve (is the temporary folder reachable by the user and not mounted noexec?)");
    }
    ::close(out);
    if (child.pid < 0) return std::string("fork: ") + std::strerror(errno);

    int status = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + kChildDeadline;
    while (!(ended = ::waitpid(child.pid, &status, WNOHANG) == child.pid) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended) child.pid = -1;

    std::string text = readAll(output);
    if (text.size() > kOutputQuoted) text = "...\n" + text.substr(text.size() - kOutputQuoted);
    std::string problem;
    if (!ended)
        problem = "did not end within " + std::to_string(kChildDeadline.count()) + " s";
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        problem = WIFEXITED(status) ? "failed, exit code " + std::to_string(WEXITSTATUS(status))
                                    : "failed, signal " + std::to_string(WTERMSIG(status));
    else if (text.find("[  PASSED  ] 1 test.") == std::string::npos ||
             text.find("[  SKIPPED ]") != std::string::npos)
        problem = "did not run to a pass (skipped, or no such test)";
    return problem.empty() ? problem : problem + "; its output:\n" + text;
}

} // namespace

bool ranUnprivileged(const char* file, int line) {
    if (::geteuid() != 0) return false;
    if (std::getenv(kChildMark)) {
        ADD_FAILURE_AT(file, line)
            << "still root after dropping to an unprivileged user: the case cannot run";
        return true;
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string testName = std::string(test->test_suite_name()) + "." + test->name();
    const User user = unprivilegedUser();
    const std::string how = "run as " + user.name + " (uid " + std::to_string(user.uid) + ")";
    const std::string problem = runAs(user, testName);
    if (problem.empty())
        std::cout << "    " << testName << " passed, " << how << "\n";
    else
        ADD_FAILURE_AT(file, line) << testName << ", " << how << ": " << problem;
    return true;
}

} // namespace quiltest
