// Test support shared by every test executable.
//
// Headless OpenGL: an OpenGL 4.3 core context (Mesa answers with 4.5) created through EGL on Mesa's
// surfaceless platform, so GL tests need no X server. The context has no default framebuffer: draw into
// FBOs. Requires: libegl-mesa0 and libgl1-mesa-dri at run time; GL calls go through libepoxy.
//
//  [x] quiltest::glContext()        create the context once per process and make it current
//  [x] GlTest                       GoogleTest fixture: context current, our renderer reset to a
//                                   640 x 480 screen before every test (ofSetupGLForTests)
//  [x] readTexture* helpers         level 0 of any GL texture into a std::vector, rows back to back
//  [x] readFile, writeFile          a whole file in or out, as bytes
//  [x] TempDir                      fresh temporary folder, removed with everything in it at the end
//  [x] installProgram               a copy of a program and an empty data/ folder in a TempDir
//  [x] ProcessGuard                 start a program (own process group), wait with a time bound, end it
//                                   by its pid (signal to its group) in every outcome
//
// Usage:
//   class MyGl : public quiltest::GlTest {};
//   TEST_F(MyGl, Draws) { ofFbo fbo; ...; auto px = quiltest::readTextureU8(id, GL_TEXTURE_2D, w, h); }
//
//   quiltest::TempDir dir;                       // dir.path() / "settings.xml"
//   quiltest::ProcessGuard p({"oscdump", "-L", "9000"}, dir.file("out.txt"));
//   p.waitExit(std::chrono::seconds(5));         // std::optional<int>: exit code, or nothing on time-out
#pragma once

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "ofHeadlessGL.h"

namespace quiltest {

// [SECTION] Headless GL context

using GlContextInfo = ofHeadlessGLInfo;

// The process's headless context (ofHeadlessGL.h): created on first call, made current on the
// calling thread each call.
const GlContextInfo& glContext();

// Fixture: fails the test at SetUp when no context can be made; resets the framework's renderer
// (matrices, style, viewport, no FBO or user shader bound) to a screen of 640 x 480.
class GlTest : public ::testing::Test {
protected:
    void SetUp() override;
    static constexpr int screenWidth = 640;
    static constexpr int screenHeight = 480;
};

// [SECTION] Read-back of textures (binds the texture to `target`, restores pack alignment, unbinds)

// `format` is the GL pixel format to read (GL_RED, GL_RG, GL_RGB, GL_RGBA); result has w*h*channels values.
std::vector<uint8_t> readTextureU8(GLuint texture, GLenum target, int width, int height,
                                   GLenum format = GL_RED);
std::vector<uint16_t> readTextureU16(GLuint texture, GLenum target, int width, int height,
                                     GLenum format = GL_RED);
std::vector<float> readTextureF32(GLuint texture, GLenum target, int width, int height,
                                  GLenum format = GL_RED);
// glGetError drained: returns the first error seen since the last call (GL_NO_ERROR when none).
GLenum takeGlError();

// [SECTION] Files and temporary folder

// The whole file as bytes; empty when it cannot be read.
std::string readFile(const std::string& path);
// Writes `text` as the whole file, making its folder first.
void writeFile(const std::string& path, const std::string& text);

class TempDir {
public:
    TempDir(); // under $TMPDIR or /tmp, name "quiltest-XXXXXX"
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return dir; }
    std::string file(const std::string& name) const { return (dir / name).string(); }

private:
    std::filesystem::path dir;
};

// Copies `program` into `work` as "ofxQuilApp" (runnable by its owner) beside an empty "data/" folder, so
// the program runs on files of the test's own.
void installProgram(const TempDir& work, const std::string& program);

// [SECTION] Child process

class ProcessGuard {
public:
    // Starts argv[0] (searched in PATH) with the arguments; stdout/stderr go to the given files when
    // not empty (else they are inherited). The child leads a process group of its own, so helpers it
    // starts (xvfb-run's Xvfb) get the signals too. started() is false when the start failed.
    explicit ProcessGuard(const std::vector<std::string>& argv, const std::string& stdoutPath = "",
                          const std::string& stderrPath = "");
    ~ProcessGuard(); // terminate(2 s) when still running
    ProcessGuard(const ProcessGuard&) = delete;
    ProcessGuard& operator=(const ProcessGuard&) = delete;

    bool started() const { return childPid > 0; }
    pid_t pid() const { return childPid; }
    bool running(); // reaps the child when it has ended
    // Waits at most `timeout` for the child to end; its exit code (128 + signal when killed by one),
    // or nothing when it is still running.
    std::optional<int> waitExit(std::chrono::milliseconds timeout);
    // SIGTERM to the group, waits up to `grace`, then SIGKILL; always reaps. Returns the exit code.
    std::optional<int> terminate(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));
    // Sends a signal to the child's process group (e.g. SIGINT to test clean shut-down).
    void signal(int sig);

private:
    pid_t childPid = -1;
    std::optional<int> exitCode;
};

} // namespace quiltest
