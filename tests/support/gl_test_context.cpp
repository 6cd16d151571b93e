/*
 * Implements the test support declared in gl_test_context.h: texture read-back through
 * glGetTexImage, draining of GL errors, whole-file reads and writes, a folder made by mkdtemp and
 * removed on destruction, and a child-process guard built on posix_spawnp. GlTest::SetUp must make
 * the headless context current before ofSetupGLForTests runs, then drains GL errors so each test
 * starts from GL_NO_ERROR. ProcessGuard keeps the child's pid and a cached exit code: once
 * running() or terminate() reaps the child and sets exitCode, signal() and the destructor no
 * longer send signals to that pid.
 */
#include "gl_test_context.h"

#include "ofGLProgrammableRenderer.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace quiltest {

namespace {

template <typename T>
std::vector<T> readTexture(GLuint texture, GLenum target, int width, int height, GLenum format, GLenum type) {
    // Any format other than GL_RG, GL_RGB or GL_RGBA counts as one channel (GL_RED, for example).
    // A 4 x 2 GL_RGBA read therefore gives 4 * 2 * 4 = 32 values.
    int channels = 1;
    switch (format) {
    case GL_RG:
        channels = 2;
        break;
    case GL_RGB:
        channels = 3;
        break;
    case GL_RGBA:
        channels = 4;
        break;
    default:
        channels = 1;
        break;
    }
    std::vector<T> out(size_t(width) * size_t(height) * size_t(channels));
    GLint oldAlign = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &oldAlign);
    // Pack alignment 1 keeps rows back to back. At the usual 4, a 3-pixel GL_RGB uint8 row of 9
    // bytes would be padded to 12, and glGetTexImage would write past a vector sized w*h*channels.
    // The old value is restored afterwards.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(target, texture);
    // The vector's size comes from width and height, not from GL, so they must match the texture's
    // level 0 size.
    glGetTexImage(target, 0, format, type, out.data());
    // Binds 0 afterwards, not whatever was bound before the call.
    glBindTexture(target, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, oldAlign);
    return out;
}

} // namespace

const GlContextInfo& glContext() {
    return ofHeadlessGLContext();
}

void GlTest::SetUp() {
    const GlContextInfo& info = glContext();
    ASSERT_TRUE(info.ok) << "headless GL context: " << info.error;
    ofSetupGLForTests(screenWidth, screenHeight);
    // Clears any errors left by earlier tests or by setup, so a test's own takeGlError sees only
    // its own errors.
    takeGlError();
}

std::vector<uint8_t> readTextureU8(GLuint texture, GLenum target, int width, int height, GLenum format) {
    return readTexture<uint8_t>(texture, target, width, height, format, GL_UNSIGNED_BYTE);
}
std::vector<uint16_t> readTextureU16(GLuint texture, GLenum target, int width, int height, GLenum format) {
    return readTexture<uint16_t>(texture, target, width, height, format, GL_UNSIGNED_SHORT);
}
std::vector<float> readTextureF32(GLuint texture, GLenum target, int width, int height, GLenum format) {
    return readTexture<float>(texture, target, width, height, format, GL_FLOAT);
}

GLenum takeGlError() {
    GLenum first = GL_NO_ERROR;
    // GL can hold several error flags at once, so the loop runs until glGetError reports none;
    // only the first error found is returned.
    for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError())
        if (first == GL_NO_ERROR) first = e;
    return first;
}

// [SECTION] TempDir

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A stream that failed to open yields no characters, so a missing file reads as an empty
    // string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& text) {
    // These overloads take no error_code and throw std::filesystem::filesystem_error when the
    // folder or file cannot be made.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR both fall back to /tmp.
    std::string templ = std::string(base && *base ? base : "/tmp") + "/quiltest-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so it needs a writable, NUL-terminated buffer rather
    // than the string's own storage.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    // On failure `dir` stays empty: the test gets a non-fatal failure and the destructor removes
    // nothing.
    if (mkdtemp(buf.data()) != nullptr)
        dir = buf.data();
    else
        ADD_FAILURE() << "mkdtemp failed: " << std::strerror(errno);
}

TempDir::~TempDir() {
    if (dir.empty()) return;
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(dir, ec);
}

void installProgram(const TempDir& work, const std::string& program) {
    // copy_file with default options fails if ofxQuilApp already exists, so each TempDir takes one
    // installed program. The permissions call then sets the mode to exactly rwx for the owner.
    std::filesystem::copy_file(program, work.file("ofxQuilApp"));
    std::filesystem::permissions(work.file("ofxQuilApp"), std::filesystem::perms::owner_all);
    std::filesystem::create_directory(work.file("data"));
}

// [SECTION] ProcessGuard

ProcessGuard::ProcessGuard(const std::vector<std::string>& argv, const std::string& stdoutPath,
                           const std::string& stderrPath) {
    // With no argv nothing is spawned, childPid stays -1 and started() is false.
    if (argv.empty()) return;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!stdoutPath.empty())
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!stderrPath.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A process group id of 0 makes the child lead a new group whose id equals its pid, which is
    // what lets signal() address the group as -childPid.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    // childPid is set only when the spawn succeeds; a PATH miss or exec failure leaves the guard
    // not started.
    if (posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ) == 0) childPid = pid;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
}

ProcessGuard::~ProcessGuard() {
    if (childPid > 0 && !exitCode) terminate();
}

bool ProcessGuard::running() {
    if (childPid <= 0 || exitCode) return false;
    int status = 0;
    // WNOHANG returns 0 while the child runs. It returns the pid once and then the child is
    // reaped, so its status is cached in exitCode. For example, a child killed by SIGKILL (9)
    // records 128 + 9 = 137.
    pid_t r = waitpid(childPid, &status, WNOHANG);
    if (r == childPid) {
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return r == 0;
}

std::optional<int> ProcessGuard::waitExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        // The child is polled every 10 ms until it ends or the deadline passes.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return exitCode;
}

void ProcessGuard::signal(int sig) {
    // A negative pid sends the signal to the whole process group, so children of the child get it
    // too.
    if (childPid > 0 && !exitCode) ::kill(-childPid, sig);
}

std::optional<int> ProcessGuard::terminate(std::chrono::milliseconds grace) {
    if (childPid <= 0) return std::nullopt;
    if (!running()) return exitCode;
    signal(SIGTERM);
    if (waitExit(grace)) return exitCode;
    // After the grace period, SIGKILL goes to the group and a blocking waitpid reaps the child.
    signal(SIGKILL);
    int status = 0;
    if (waitpid(childPid, &status, 0) == childPid)
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exitCode;
}

} // namespace quiltest
