// Helpers of the filter tests: log capture, textures from byte arrays, read-back.
#pragma once

#include "gl_test_context.h"

#include "ofGLUtils.h"
#include "ofLog.h"
#include "ofTexture.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace filtertest {

struct LogLine {
    ofLogLevel level;
    std::string module;
    std::string message;
};

// Collects every line while alive, at every level; restores the console and the level afterwards.
class LogCapture : public ofBaseLoggerChannel {
public:
    // Appends under the mutex, so lines logged from several threads do not race on the vector.
    void log(ofLogLevel level, const std::string& module, const std::string& message) override {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back({level, module, message});
    }
    // Counts lines whose message and level both match exactly; the module is not compared.
    int count(const std::string& message, ofLogLevel level) const {
        int n = 0;
        for (const auto& l : lines)
            n += (l.message == message && l.level == level) ? 1 : 0;
        return n;
    }
    // Counts lines at this level from this module whatever their text, as the pool test does for
    // the errors a ParameterPool reports.
    int countLevel(ofLogLevel level, const std::string& module) const {
        int n = 0;
        for (const auto& l : lines)
            n += (l.level == level && l.module == module) ? 1 : 0;
        return n;
    }
    std::vector<LogLine> lines;
    std::mutex mutex;
};

class ScopedLogCapture {
public:
    // Reads the current level before anything changes it, so the destructor can put it back; the
    // level given here decides which lines reach the capture while it lives.
    explicit ScopedLogCapture(ofLogLevel level = OF_LOG_NOTICE) : previous(ofGetLogLevel()) {
        capture = std::make_shared<LogCapture>();
        ofSetLoggerChannel(capture);
        ofSetLogLevel(level);
    }
    // Detaches the capture first and restores the level second, the reverse of the constructor's
    // order.
    ~ScopedLogCapture() {
        ofSetLoggerChannel(nullptr);
        ofSetLogLevel(previous);
    }
    // Both operators reach the capture's lines and counters, as in log->countLevel(...).
    LogCapture& operator*() { return *capture; }
    LogCapture* operator->() { return capture.get(); }

private:
    std::shared_ptr<LogCapture> capture;
    ofLogLevel previous;
};

// data must hold at least w*h bytes, one red level per texel, row after row.
inline ofTexture makeR8(int w, int h, const std::vector<uint8_t>& data) {
    ofTexture t;
    t.allocate(w, h, GL_R8);
    t.loadData(data.data(), w, h, GL_RED);
    return t;
}

// data holds w*h*4 bytes in R, G, B, A order.
inline ofTexture makeRGBA8(int w, int h, const std::vector<uint8_t>& data) {
    ofTexture t;
    t.allocate(w, h, GL_RGBA8);
    t.loadData(data.data(), w, h, GL_RGBA);
    return t;
}

// data holds w*h floats, kept unnormalized in a 32-bit float red texture.
inline ofTexture makeR32F(int w, int h, const std::vector<float>& data) {
    ofTexture t;
    t.allocate(w, h, GL_R32F);
    t.loadData(data.data(), w, h, GL_RED);
    return t;
}

// Each read-back passes the texture's GL name and size and reads it as GL_TEXTURE_2D, which
// matches only while rectangle textures are off.
inline std::vector<uint8_t> readU8(const ofTexture& t) {
    return quiltest::readTextureU8(t.getTextureData().textureID, GL_TEXTURE_2D, int(t.getWidth()),
                                   int(t.getHeight()));
}
inline std::vector<uint16_t> readU16(const ofTexture& t) {
    return quiltest::readTextureU16(t.getTextureData().textureID, GL_TEXTURE_2D, int(t.getWidth()),
                                    int(t.getHeight()));
}
inline std::vector<float> readF32(const ofTexture& t) {
    return quiltest::readTextureF32(t.getTextureData().textureID, GL_TEXTURE_2D, int(t.getWidth()),
                                    int(t.getHeight()));
}

// The stages' programs need two-dimensional textures.
class FilterGlTest : public quiltest::GlTest {
protected:
    // Switched off after the base setup and before any test body allocates, so every texture made
    // is GL_TEXTURE_2D with normalized coordinates, the target the read-backs pass.
    void SetUp() override {
        quiltest::GlTest::SetUp();
        ofDisableArbTex();
    }
};

} // namespace filtertest
