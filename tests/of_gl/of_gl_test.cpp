// GL objects and the renderer on the headless EGL context: exact read-back of FBO passes, shared
// textures, shader failures, the pixel mapping of matrices, grey display, text.
#include "gl_test_context.h"

#include "ofFbo.h"
#include "ofGLUtils.h"
#include "ofGraphics.h"
#include "ofLog.h"
#include "ofMesh.h"
#include "ofPixels.h"
#include "ofShader.h"
#include "ofTexture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// One captured log call, with level, module and message kept as given so tests can match on them.
struct LogLine {
    ofLogLevel level;
    std::string module, message;
};

// A logger channel that records each call in arrival order instead of printing it; the fixture
// installs it, and tests read or clear `lines` between phases.
class CaptureLog : public ofBaseLoggerChannel {
public:
    void log(ofLogLevel level, const std::string& module, const std::string& message) override {
        lines.push_back({level, module, message});
    }
    // Linear scan over everything recorded: level and module must match exactly, and `part` only
    // has to occur somewhere in the message.
    bool has(ofLogLevel level, const std::string& module, const std::string& part) const {
        for (const LogLine& l : lines)
            if (l.level == level && l.module == module && l.message.find(part) != std::string::npos)
                return true;
        return false;
    }
    // Tests count these lines (one test expects exactly two), so a test clears them before the
    // phase it checks.
    std::vector<LogLine> lines;
};

// The system's vertex program style: explicit locations, position drives gl_Position through the MVP.
const char* passVert = R"(#version 430 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec4 color;
layout(location = 2) in vec3 normal;
layout(location = 3) in vec2 texCoord;
uniform mat4 modelViewProjectionMatrix;
out gl_PerVertex { vec4 gl_Position; };
out block { vec2 texCoord; } Out;
void main() {
    Out.texCoord = texCoord;
    gl_Position = modelViewProjectionMatrix * vec4(position, 1.0);
}
)";

// Writes values[column] into every row: known values for exact read-back.
const char* valuesFrag = R"(#version 430 core
uniform float values[4];
in block { vec2 texCoord; } In;
layout(location = 0) out vec3 fragColor;
void main() { fragColor = vec3(values[int(gl_FragCoord.x)], 0.0, 0.0); }
)";

// Writes 1.0 to all three channels, so every covered pixel reads back 255 in an 8-bit target: a
// coverage probe.
const char* whiteFrag = R"(#version 430 core
in block { vec2 texCoord; } In;
layout(location = 0) out vec3 fragColor;
void main() { fragColor = vec3(1.0); }
)";

// The two setup results are not checked. Success is judged only by the link: linkProgram can
// return true while the link failed, so isLinked is checked as well.
bool loadProgram(ofShader& s, const char* frag) {
    s.setupShaderFromSource(GL_VERTEX_SHADER, passVert);
    s.setupShaderFromSource(GL_FRAGMENT_SHADER, frag);
    return s.linkProgram() && s.isLinked();
}

// A 2D target with nearest filtering, whatever the ArbTex default is, so read-back by texel index
// gives exactly what was written.
ofFbo::Settings settingsFor(int w, int h, int internalFormat) {
    ofFbo::Settings s;
    s.width = w;
    s.height = h;
    s.internalformat = internalFormat;
    s.textureTarget = GL_TEXTURE_2D;
    s.minFilter = s.maxFilter = GL_NEAREST;
    return s;
}

// Each test gets the GL context from GlTest, 2D textures by default and captured logging. TearDown
// restores the logger and fails the test if a GL error is left pending.
class OfGl : public quiltest::GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        // New textures and default FBO settings then use GL_TEXTURE_2D; the filter test turns
        // ArbTex on and switches it off again.
        ofDisableArbTex();
        log = std::make_shared<CaptureLog>();
        previous = ofGetLoggerChannel();
        // The old channel was saved first, so TearDown can put it back.
        ofSetLoggerChannel(log);
    }
    void TearDown() override {
        ofSetLoggerChannel(previous);
        // Any GL error left over by the test body is reported here, after the logger is restored.
        EXPECT_EQ(quiltest::takeGlError(), GLenum(GL_NO_ERROR));
    }
    std::shared_ptr<CaptureLog> log;
    std::shared_ptr<ofBaseLoggerChannel> previous;
};

// [SECTION] Frame buffers

struct FormatCase {
    // Compared against the texture's reported internal format, so an allocation that silently
    // changes format fails.
    int internalFormat;
    // Value written into column x of every row.
    float values[4];
};

// Renders each case's values into a 4×3 target through valuesFrag. gl_FragCoord.x is x + 0.5 at
// pixel centres, so int() picks values[x]; for example, column 2 sees 2.5 and writes values[2].
TEST_F(OfGl, FboPassReadsBackExactlyPerFormat) {
    // Each value can be stored exactly: R8 in steps of 1/255, R16 in steps of 1/65535. R32F takes
    // a negative value and values above 1 because float targets are not clamped.
    const FormatCase cases[] = {
        {GL_R8, {0.f, 1.f / 255.f, 128.f / 255.f, 1.f}},
        {GL_R16, {0.f, 1.f / 65535.f, 40000.f / 65535.f, 1.f}},
        {GL_R32F, {-2.5f, 0.123456f, 1.f, 1234.5f}},
    };
    ofShader shader;
    ASSERT_TRUE(loadProgram(shader, valuesFrag));
    for (const FormatCase& c : cases) {
        // Failures then name the internal format enum of the case.
        SCOPED_TRACE(c.internalFormat);
        ofFbo fbo;
        fbo.allocate(settingsFor(4, 3, c.internalFormat));
        ASSERT_TRUE(fbo.isAllocated());
        EXPECT_EQ(fbo.getTexture().getTextureData().glInternalFormat, c.internalFormat);
        fbo.begin();
        ofClear(0, 0);
        shader.begin();
        // glUniform1fv acts on the bound program, so this call must come after shader.begin().
        glUniform1fv(shader.getUniformLocation("values"), 4, c.values);
        ofPushStyle();
        // The fragment writes only vec3, so blending is switched off and the written value lands
        // unchanged.
        ofDisableAlphaBlending();
        // Covers the whole target, so every texel gets a fragment.
        ofDrawRectangle(0, 0, fbo.getWidth(), fbo.getHeight());
        ofPopStyle();
        shader.end();
        fbo.end();

        const GLuint id = fbo.getTexture().getTextureData().textureID;
        const auto floats = quiltest::readTextureF32(id, GL_TEXTURE_2D, 4, 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                // Floats are stored as given and must match exactly; normalized formats go through
                // a conversion, so a tolerance of 1e-7 is allowed.
                if (c.internalFormat == GL_R32F)
                    EXPECT_EQ(floats[size_t(y * 4 + x)], c.values[x]);
                else
                    EXPECT_NEAR(floats[size_t(y * 4 + x)], c.values[x], 1e-7);
            }
        // Also checked through the framework's read: one channel, and the first row is 0, 1, 128,
        // 255, which is each value × 255.
        if (c.internalFormat == GL_R8) {
            ofPixels px;
            fbo.readToPixels(px);
            ASSERT_EQ(px.getNumChannels(), 1u);
            EXPECT_EQ(px[0], 0);
            EXPECT_EQ(px[1], 1);
            EXPECT_EQ(px[2], 128);
            EXPECT_EQ(px[3], 255);
        }
        // Read as raw 16-bit: 1/65535 and 40000/65535 come back as 1 and 40000.
        if (c.internalFormat == GL_R16) {
            const auto shorts = quiltest::readTextureU16(id, GL_TEXTURE_2D, 4, 3);
            EXPECT_EQ(shorts[1], 1);
            EXPECT_EQ(shorts[2], 40000);
        }
    }
}

// Ending a nested FBO must rebind the outer one with its own 16×8 viewport and matrices, not the
// screen's; ending the outer one must return to framebuffer 0.
TEST_F(OfGl, FboEndRestoresOuterFboViewportAndMatrices) {
    ofFbo outer, inner;
    outer.allocate(settingsFor(16, 8, GL_RGBA8));
    inner.allocate(settingsFor(4, 4, GL_R8));
    const ofMatrix4x4 screenProjection = ofGetCurrentMatrix(OF_MATRIX_PROJECTION);
    outer.begin();
    // The outer model-view then differs from identity, so a restore to the wrong matrix would
    // show.
    ofTranslate(3, 2);
    const ofMatrix4x4 outerModelView = ofGetCurrentMatrix(OF_MATRIX_MODELVIEW);
    const ofMatrix4x4 outerProjection = ofGetCurrentMatrix(OF_MATRIX_PROJECTION);
    inner.begin();
    EXPECT_EQ(ofGetCurrentViewport().width, 4);
    inner.end();
    GLint bound = 0, vp[4] = {0};
    // GL is queried directly, so the check sees what is actually bound, not what the renderer
    // believes.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(GLuint(bound), outer.getId());
    EXPECT_EQ(vp[2], 16);
    EXPECT_EQ(vp[3], 8);
    EXPECT_TRUE(ofGetCurrentMatrix(OF_MATRIX_MODELVIEW) == outerModelView);
    EXPECT_TRUE(ofGetCurrentMatrix(OF_MATRIX_PROJECTION) == outerProjection);
    outer.end();
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_TRUE(ofGetCurrentMatrix(OF_MATRIX_PROJECTION) == screenProjection);
}

// [SECTION] Textures

TEST_F(OfGl, TextureCopiesShareOneGlNameUntilTheLastGoes) {
    // Held through unique_ptr so the first handle can be destroyed partway through the test.
    auto a = std::make_unique<ofTexture>();
    a->allocate(8, 4, GL_R8);
    const GLuint id = a->getTextureData().textureID;
    // A copy shares the GL name, and the share count becomes 2.
    ofTexture b = *a;
    EXPECT_EQ(b.getTextureData().textureID, id);
    EXPECT_EQ(a->getShareCount(), 2);
    // Destroying one of two handles must leave the texture alive for the other.
    a.reset();
    EXPECT_TRUE(glIsTexture(id));
    EXPECT_TRUE(b.isAllocated());

    // Re-allocating one handle leaves the other copy on the old texture.
    ofTexture c = b;
    // Allocating again gives c a new name, while b stays on the old 8-wide texture.
    c.allocate(9, 4, GL_R8);
    EXPECT_NE(c.getTextureData().textureID, id);
    EXPECT_EQ(b.getTextureData().textureID, id);
    EXPECT_EQ(b.getWidth(), 8.f);
    // b is now the only holder of the old name, so clearing it deletes the GL texture.
    b.clear();
    EXPECT_FALSE(glIsTexture(id));
    EXPECT_FALSE(b.isAllocated());
}

// A texture copied out of an FBO keeps the GL texture and its contents after the FBO is cleared
// and destroyed.
TEST_F(OfGl, FboTextureOutlivesTheFbo) {
    ofTexture kept;
    GLuint id = 0;
    {
        ofFbo fbo;
        fbo.allocate(settingsFor(2, 2, GL_R8));
        fbo.begin();
        // Fills the R8 target with 255, which is what the final read-back of the four texels
        // expects.
        ofClear(255, 255);
        fbo.end();
        kept = fbo.getTexture();
        id = kept.getTextureData().textureID;
        fbo.clear();
        EXPECT_TRUE(glIsTexture(id));
    }
    EXPECT_TRUE(glIsTexture(id));
    EXPECT_EQ(quiltest::readTextureU8(id, GL_TEXTURE_2D, 2, 2), std::vector<uint8_t>(4, 255));
}

// A source larger than the GL allows (a 20000-pixel-wide video) is refused with one line per size,
// however often it is offered, and leaves no GL error behind.
TEST_F(OfGl, SizesBeyondTheGlLimitAreRefusedWithOneLineEach) {
    const int limit = ofGetGLMaxTextureSize();
    ASSERT_GT(limit, 0);
    // One over the limit in width, one over in height, and a very wide source.
    const int sizes[][2] = {{limit + 1, 4}, {4, limit + 1}, {20000, 100}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]));
        // Cleared for each size, so the count below covers this size only.
        log->lines.clear();
        // Five attempts each for a texture and an FBO, yet exactly two lines are expected: one per
        // class, with the repeats silent.
        for (int attempt = 0; attempt < 5; ++attempt) {
            ofTexture t;
            t.allocate(size[0], size[1], GL_RGBA8);
            EXPECT_FALSE(t.isAllocated());
            ofFbo fbo;
            fbo.allocate(settingsFor(size[0], size[1], GL_R8));
            EXPECT_FALSE(fbo.isAllocated());
        }
        EXPECT_EQ(log->lines.size(), 2u);
        EXPECT_TRUE(log->has(OF_LOG_ERROR, "ofTexture", "GL_MAX_TEXTURE_SIZE"));
        EXPECT_TRUE(log->has(OF_LOG_ERROR, "ofFbo", "GL_MAX_TEXTURE_SIZE"));
        // A refused allocation must not leave a GL error behind.
        EXPECT_EQ(quiltest::takeGlError(), GLenum(GL_NO_ERROR));
    }
    // The limit itself is taken.
    ofTexture edge;
    // With limit + 1 refused and the limit itself accepted, the bound is inclusive.
    edge.allocate(limit, 1, GL_R8);
    EXPECT_TRUE(edge.isAllocated());
}

// Filters set through ofTexture reach the GL object. The texture target follows the ArbTex switch,
// both for new textures and for FBO settings made after the switch.
TEST_F(OfGl, MinMagFilterAndTargetFollowSwitch) {
    ofTexture t;
    t.allocate(4, 4, GL_R32F);
    t.setTextureMinMagFilter(GL_NEAREST, GL_NEAREST);
    GLint minF = 0, magF = 0;
    // Bound only to query, then unbound again.
    glBindTexture(GL_TEXTURE_2D, t.getTextureData().textureID);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minF);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magF);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(minF, GL_NEAREST);
    EXPECT_EQ(magF, GL_NEAREST);
    EXPECT_EQ(t.getTextureData().textureTarget, GL_TEXTURE_2D);

    // With ArbTex on, settings built afterwards default to GL_TEXTURE_RECTANGLE, and so do new
    // textures.
    ofEnableArbTex();
    ofFbo::Settings s;
    EXPECT_EQ(s.textureTarget, GLenum(GL_TEXTURE_RECTANGLE));
    ofTexture r;
    r.allocate(3, 2, GL_R8);
    EXPECT_EQ(r.getTextureData().textureTarget, GL_TEXTURE_RECTANGLE);
    // Switched back off, so the rest of the test and the fixture's state are 2D again.
    ofDisableArbTex();
    EXPECT_EQ(ofFbo::Settings().textureTarget, GLenum(GL_TEXTURE_2D));
}

// Rows of odd widths are 3 bytes or 12 bytes long; the 3-byte rows are not a multiple of GL's
// default alignment of 4, yet the read-back must be packed with no row padding.
TEST_F(OfGl, ReadToPixelsOddWidthsRowsBackToBack) {
    const unsigned char bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    ofTexture t8;
    t8.allocate(3, 5, GL_R8);
    // Fifteen bytes as five rows of three.
    t8.loadData(bytes, 3, 5, GL_RED);
    ofPixels p8;
    t8.readToPixels(p8);
    ASSERT_EQ(p8.getWidth(), 3u);
    ASSERT_EQ(p8.getHeight(), 5u);
    EXPECT_EQ(std::vector<unsigned char>(p8.begin(), p8.end()),
              std::vector<unsigned char>(bytes, bytes + 15));

    const float floats[] = {0.5f, -1.f, 3.25f, 7.f, 8.f, 9.f};
    ofTexture tf;
    tf.allocate(3, 2, GL_R32F);
    tf.loadData(floats, 3, 2, GL_RED);
    ofFloatPixels pf;
    tf.readToPixels(pf);
    EXPECT_EQ(std::vector<float>(pf.begin(), pf.end()), std::vector<float>(floats, floats + 6));
    // Read as 8-bit the float values are clamped to 0..1.
    ofPixels pb;
    tf.readToPixels(pb);
    // Read as 8-bit: 0.5 × 255 = 127.5 gives 128, −1 clamps to 0, and 3.25 clamps to 255.
    EXPECT_EQ(pb[0], 128);
    EXPECT_EQ(pb[1], 0);
    EXPECT_EQ(pb[2], 255);

    ofPixels one;
    one.allocate(3, 1, OF_PIXELS_GRAY);
    // As the expectations show, the arguments 3, 1, 1 give an alignment of 1 and 6, 4, 1 give 8.
    ofSetPixelStoreiAlignment(GL_PACK_ALIGNMENT, 3, 1, 1);
    GLint align = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    EXPECT_EQ(align, 1);
    ofSetPixelStoreiAlignment(GL_PACK_ALIGNMENT, 6, 4, 1);
    glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    EXPECT_EQ(align, 8);
    // Put back to GL's default of 4, so later reads in this test and the fixture see the usual
    // state.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

// The one read-back of the framework: rows arrive back to back whatever pack state the caller left,
// that state and the texture binding come back unchanged, and a read that does not fit writes nothing.
TEST_F(OfGl, TextureReadBackKeepsTheCallersStateAndWritesOnlyWhatFits) {
    const int w = 5, h = 3;
    std::vector<unsigned char> rgba(w * h * 4);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = static_cast<unsigned char>(i * 7 + 1);
    ofTexture t;
    t.allocate(w, h, GL_RGBA8);
    t.loadData(rgba.data(), w, h, GL_RGBA);
    const GLuint id = t.getTextureData().textureID;
    const GLenum target = GLenum(t.getTextureData().textureTarget);
    // Expected byte c of pixel (x, y) in BGRA order, taken from the RGBA source: byte 0 is source
    // byte 2 (blue), byte 2 is source byte 0 (red).
    auto bgra = [&](int x, int y, int c) {
        const unsigned char* p = &rgba[size_t(y * w + x) * 4];
        const int order[4] = {2, 1, 0, 3};
        return p[order[c]];
    };

    // Another texture is bound on the same target, and a pack buffer is bound. While a pack buffer
    // is bound, GL treats a read's pointer as an offset into that buffer, so the read must get
    // around it and still write to memory.
    GLuint other = 0, packBuffer = 0;
    glGenTextures(1, &other);
    glBindTexture(target, other);
    glGenBuffers(1, &packBuffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffer);
    glBufferData(GL_PIXEL_PACK_BUFFER, 4096, nullptr, GL_STREAM_READ);
    const GLenum names[4] = {GL_PACK_ALIGNMENT, GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS, GL_PACK_SKIP_PIXELS};
    // Alignment 8, row length 17, skipping one row and two pixels: if the read honoured these,
    // rows would be padded and offset.
    const GLint callers[4] = {8, 17, 1, 2};
    for (int i = 0; i < 4; ++i)
        glPixelStorei(names[i], callers[i]);

    struct Case {
        int width, height;
        size_t bytes;
        bool ok;
    };
    // Cases: an exact fit; a 3×2 read, which returns the first three columns of the first two
    // rows; a buffer one byte short; one column too many; one row too many. The last two fail even
    // with 4096 bytes of room.
    for (const Case c : {Case{w, h, size_t(w * h * 4), true}, Case{3, 2, 3 * 2 * 4, true},
                         Case{w, h, size_t(w * h * 4 - 1), false}, Case{w + 1, h, 4096, false},
                         Case{w, h + 1, 4096, false}}) {
        // Sixteen extra bytes of 0xAB past the given size catch overruns; a refused read must
        // leave every byte at 0xAB.
        std::vector<unsigned char> out(c.bytes + 16, 0xAB);
        EXPECT_EQ(ofReadTexturePixels(id, target, c.width, c.height, GL_BGRA, GL_UNSIGNED_BYTE, out.data(),
                                      c.bytes),
                  c.ok)
            << c.width << "x" << c.height << " into " << c.bytes;
        for (size_t i = 0; i < out.size(); ++i) {
            const size_t pixel = i / 4;
            const int x = int(pixel % size_t(c.width)), y = int(pixel / size_t(c.width));
            // A byte is expected from the texture only if the read succeeded and the byte lies
            // within width × height × 4.
            const bool inside = c.ok && i < size_t(c.width * c.height * 4);
            // ASSERT stops at the first wrong byte, so one failure does not flood the output.
            ASSERT_EQ(int(out[i]), inside ? int(bgra(x, y, int(i % 4))) : 0xAB) << "byte " << i;
        }
    }
    // Texture name 0 is refused.
    EXPECT_FALSE(ofReadTexturePixels(0, target, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, rgba.data(), rgba.size()));

    // Each pack parameter must still hold the caller's value; it is then reset to GL's default,
    // alignment 4 and the rest 0.
    for (int i = 0; i < 4; ++i) {
        GLint now = -1;
        glGetIntegerv(names[i], &now);
        EXPECT_EQ(now, callers[i]) << "pack state " << i;
        glPixelStorei(names[i], i == 0 ? 4 : 0);
    }
    GLint bound = 0, buffer = 0;
    glGetIntegerv(target == GL_TEXTURE_2D ? GL_TEXTURE_BINDING_2D : GL_TEXTURE_BINDING_RECTANGLE, &bound);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &buffer);
    // The caller's binding on the texture's target survives the read.
    EXPECT_EQ(GLuint(bound), other);
    EXPECT_EQ(GLuint(buffer), packBuffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glDeleteBuffers(1, &packBuffer);
    glBindTexture(target, 0);
    glDeleteTextures(1, &other);

    // Grey pixels of an odd width, as the contour finder and the marker step read them.
    const unsigned char grey[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
    ofTexture g;
    g.allocate(7, 3, GL_R8);
    g.loadData(grey, 7, 3, GL_RED);
    ofPixels px;
    px.allocate(7, 3, 1);
    // Seven one-byte pixels per row is not a multiple of 4, and the rows must still come back back
    // to back into the preallocated 7×3 grey pixels.
    read_texture_to_pixels(g, px);
    EXPECT_EQ(std::vector<unsigned char>(px.begin(), px.end()), std::vector<unsigned char>(grey, grey + 21));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// An R8 texture drawn into RGBA shows its value in red only, unless the RG-to-RGBA swizzle is on;
// then green and blue repeat it. Alpha reads 255 in both cases.
TEST_F(OfGl, OneChannelTextureShowsGreyOnlyWithSwizzle) {
    const unsigned char v[] = {100, 100, 100, 100};
    ofTexture t;
    t.allocate(2, 2, GL_R8);
    t.loadData(v, 2, 2, GL_RED);
    ofFbo fbo;
    fbo.allocate(settingsFor(2, 2, GL_RGBA8));
    const GLuint out = fbo.getTexture().getTextureData().textureID;
    for (bool grey : {false, true}) {
        ofTexture copy = t; // the swizzle is state of the shared GL texture
        // Set on a copy while `t` is drawn: the result shows only because the two share one GL
        // texture.
        copy.setRGToRGBASwizzles(grey);
        fbo.begin();
        ofClear(0, 0);
        t.draw(0, 0, 2, 2);
        fbo.end();
        const auto px = quiltest::readTextureU8(out, GL_TEXTURE_2D, 2, 2, GL_RGBA);
        EXPECT_EQ(px[0], 100);
        EXPECT_EQ(px[1], grey ? 100 : 0);
        EXPECT_EQ(px[2], grey ? 100 : 0);
        EXPECT_EQ(px[3], 255);
    }
    // Loading from grey pixels turns the swizzle on by itself.
    ofPixels grey;
    grey.allocate(2, 1, OF_PIXELS_GRAY);
    ofTexture fromPixels;
    // `grey` is allocated but never filled; the check below is on the flag, not on pixel values.
    fromPixels.loadData(grey);
    EXPECT_TRUE(fromPixels.getTextureData().bUseRGToRGBASwizzles);
}

// [SECTION] Shaders

TEST_F(OfGl, CompileFailureIsLoggedAndNotFatal) {
    // A failed fragment compile returns false and logs the stage name along with the driver's
    // message, which quotes the offending identifier.
    ofShader s;
    EXPECT_TRUE(s.setupShaderFromSource(GL_VERTEX_SHADER, passVert));
    EXPECT_FALSE(
        s.setupShaderFromSource(GL_FRAGMENT_SHADER, "#version 430 core\nvoid main() { nonsense; }\n"));
    EXPECT_TRUE(log->has(OF_LOG_ERROR, "ofShader", "GL_FRAGMENT_SHADER"));
    EXPECT_TRUE(log->has(OF_LOG_ERROR, "ofShader", "nonsense")); // the driver's message
    // A stage reached the compiler: the link call reports true, the link failure goes to the log.
    EXPECT_TRUE(s.linkProgram());
    // Loaded yet not linked: the program exists, but drawing with it must do nothing and raise no
    // GL error.
    EXPECT_TRUE(s.isLoaded());
    EXPECT_FALSE(s.isLinked());
    EXPECT_TRUE(log->has(OF_LOG_ERROR, "ofShader", "link"));

    ofFbo fbo;
    fbo.allocate(settingsFor(2, 2, GL_R8));
    fbo.begin();
    ofClear(0, 0);
    s.begin();
    ofDrawRectangle(0, 0, 2, 2); // draws nothing, no GL error
    s.end();
    fbo.end();
    // The target stays at the value it was cleared to.
    EXPECT_EQ(quiltest::readTextureU8(fbo.getTexture().getTextureData().textureID, GL_TEXTURE_2D, 2, 2),
              std::vector<uint8_t>(4, 0));
}

// Linking with no stages returns false and logs; a stage mismatch links with true returned but
// isLinked false; setting up a stage after a link discards the old program.
TEST_F(OfGl, LinkWithoutStagesAndLinkFailure) {
    ofShader none;
    EXPECT_FALSE(none.linkProgram());
    EXPECT_TRUE(log->has(OF_LOG_ERROR, "ofShader",
                         "linkProgram(): trying to link GLSL program, but no shaders created yet"));

    // Both stages compile, but the fragment stage reads an input the vertex stage never writes.
    ofShader mismatch;
    EXPECT_TRUE(mismatch.setupShaderFromSource(GL_VERTEX_SHADER, passVert));
    EXPECT_TRUE(mismatch.setupShaderFromSource(
        GL_FRAGMENT_SHADER,
        "#version 430 core\nin vec4 missingInput;\nout vec4 c;\nvoid main() { c = missingInput; }\n"));
    // Cleared so that "failed to link" must come from this link, not from the earlier cases.
    log->lines.clear();
    EXPECT_TRUE(mismatch.linkProgram());
    EXPECT_FALSE(mismatch.isLinked());
    EXPECT_TRUE(log->has(OF_LOG_ERROR, "ofShader", "failed to link"));

    // Setting up a stage after a link starts a fresh program.
    ofShader s;
    ASSERT_TRUE(loadProgram(s, whiteFrag));
    const GLuint first = s.getProgram();
    s.setupShaderFromSource(GL_FRAGMENT_SHADER, whiteFrag);
    // After a new stage is set up the object is no longer loaded, and the vertex stage it had is
    // gone.
    EXPECT_FALSE(s.isLoaded());
    EXPECT_EQ(s.getShader(GL_VERTEX_SHADER), 0u);
    // Either the old program name was deleted, or the object now holds another program.
    EXPECT_FALSE(glIsProgram(first) && s.getProgram() == first);
}

// Uniform setters of each kind reach the linked program; they are checked by querying GL and by
// rendering their sum into one float pixel.
TEST_F(OfGl, UniformsReachTheProgram) {
    const char* frag = R"(#version 430 core
uniform int i1; uniform float f1; uniform vec2 f2; uniform vec3 f3; uniform vec4 f4; uniform ivec2 i2;
uniform mat4 m;
in block { vec2 texCoord; } In;
layout(location = 0) out vec3 fragColor;
void main() { fragColor = vec3(float(i1) + f1 + f2.x + f3.y + f4.w + float(i2.y) + m[3][0]); }
)";
    ofShader s;
    ASSERT_TRUE(loadProgram(s, frag));
    s.setUniform1i("i1", 7);
    s.setUniform1f("f1", 0.5f);
    s.setUniform2f("f2", 1.f, 2.f);
    s.setUniform3f("f3", ofVec3f(3.f, 4.f, 5.f));
    s.setUniform4f("f4", 6.f, 7.f, 8.f, 9.f);
    s.setUniform2i("i2", 10, 11);
    s.setUniformMatrix4f("m", ofMatrix4x4::newTranslationMatrix(12.f, 0, 0));
    s.setUniform1f("notThere", 1.f); // ignored
    GLint i = 0;
    GLfloat f[4] = {0};
    glGetUniformiv(s.getProgram(), s.getUniformLocation("i1"), &i);
    EXPECT_EQ(i, 7);
    glGetUniformfv(s.getProgram(), s.getUniformLocation("f3"), f);
    EXPECT_EQ(f[1], 4.f);
    glGetUniformfv(s.getProgram(), s.getUniformLocation("f4"), f);
    EXPECT_EQ(f[3], 9.f);
    // An unknown name gives location −1, which is why the setter above has no effect.
    EXPECT_EQ(s.getUniformLocation("notThere"), -1);
    // Matches the explicit layout location in passVert.
    EXPECT_EQ(s.getAttributeLocation("position"), 0);

    ofFbo fbo;
    // A 1×1 float target holds the sum without clamping, so it can be compared exactly.
    fbo.allocate(settingsFor(1, 1, GL_R32F));
    fbo.begin();
    ofDisableAlphaBlending(); // the programs write vec3: blending would read an undefined alpha
    s.begin();
    ofDrawRectangle(0, 0, 1, 1);
    s.end();
    fbo.end();
    // 7 + 0.5 + 1 + 4 + 9 + 11 + 12
    EXPECT_EQ(quiltest::readTextureF32(fbo.getTexture().getTextureData().textureID, GL_TEXTURE_2D, 1, 1)[0],
              44.5f);
}

// A user program given the renderer's matrix maps pixel coordinates with y downward onto the FBO:
// y = 0 lands in the first row read back.
TEST_F(OfGl, UserShaderMatrixMapsPixelsYDown) {
    ofShader s;
    ASSERT_TRUE(loadProgram(s, whiteFrag));
    ofFbo fbo;
    fbo.allocate(settingsFor(4, 3, GL_R8));
    fbo.begin();
    ofClear(0, 0);
    ofDisableAlphaBlending();
    s.begin();
    ofDrawRectangle(1, 0, 2, 1); // row 0, columns 1 and 2
    ofPushMatrix();
    ofTranslate(0, 2);
    ofDrawRectangle(3, 0, 1, 1); // row 2, column 3, through the model-view matrix
    ofPopMatrix();
    s.end();
    fbo.end();
    // Row-major 4×3: indices 1 and 2 in row 0, and index 2 × 4 + 3 = 11 for row 2, column 3.
    const std::vector<uint8_t> expect = {0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 255};
    EXPECT_EQ(quiltest::readTextureU8(fbo.getTexture().getTextureData().textureID, GL_TEXTURE_2D, 4, 3),
              expect);
}

// The program's sampler is never set, so it reads unit 0, where t.draw binds the texture. Nearest
// filtering and a one-to-one size copy each texel to its pixel exactly.
TEST_F(OfGl, TexturedDrawThroughUserShaderSamplesUnitZero) {
    const char* frag = R"(#version 430 core
uniform sampler2D tex;
in block { vec2 texCoord; } In;
layout(location = 0) out vec3 fragColor;
void main() { fragColor = texture(tex, In.texCoord).rgb; }
)";
    ofShader s;
    ASSERT_TRUE(loadProgram(s, frag));
    const unsigned char v[] = {10, 20, 30, 40, 50, 60};
    ofTexture t;
    t.allocate(3, 2, GL_R8);
    t.setTextureMinMagFilter(GL_NEAREST, GL_NEAREST);
    t.loadData(v, 3, 2, GL_RED);
    ofFbo fbo;
    fbo.allocate(settingsFor(3, 2, GL_R8));
    ofDisableAlphaBlending();
    s.begin(); // bound before the FBO, as the application's grey pass does
    fbo.begin();
    t.draw(0, 0, 3, 2);
    fbo.end();
    s.end();
    EXPECT_EQ(quiltest::readTextureU8(fbo.getTexture().getTextureData().textureID, GL_TEXTURE_2D, 3, 2),
              std::vector<uint8_t>(v, v + 6));
}

// [SECTION] Drawing

TEST_F(OfGl, RectangleLinesAndMeshLandOnTheirPixels) {
    // A filled rectangle and a two-triangle mesh must land on exactly their pixels in an 8×6 grey
    // target, with nothing else lit.
    ofFbo fbo;
    fbo.allocate(settingsFor(8, 6, GL_R8));
    fbo.begin();
    ofClear(0, 0);
    ofSetColor(255);
    ofDrawRectangle(ofRectangle(2, 1, 3, 2));
    ofMesh mesh;
    mesh.setMode(OF_PRIMITIVE_TRIANGLES);
    for (auto p : {ofVec3f(6, 4), ofVec3f(8, 4), ofVec3f(8, 6), ofVec3f(6, 4), ofVec3f(8, 6), ofVec3f(6, 6)})
        mesh.addVertex(p);
    mesh.draw();
    fbo.end();
    const auto px = quiltest::readTextureU8(fbo.getTexture().getTextureData().textureID, GL_TEXTURE_2D, 8, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            // The rectangle at (2, 1) sized 3×2 covers columns 2–4 and rows 1–2.
            const bool rect = x >= 2 && x < 5 && y >= 1 && y < 3;
            const bool quad = x >= 6 && y >= 4;
            EXPECT_EQ(px[size_t(y * 8 + x)], rect || quad ? 255 : 0) << x << "," << y;
        }
}

// Pop restores colour, alpha, fill mode and blending from push, and the model-view from its push.
TEST_F(OfGl, StyleAndMatrixStacksRestore) {
    ofSetColor(10, 20, 30, 40);
    ofFill();
    const ofMatrix4x4 before = ofGetCurrentMatrix(OF_MATRIX_MODELVIEW);
    ofPushStyle();
    ofPushMatrix();
    ofSetHexColor(0xFF0099);
    ofNoFill();
    ofDisableAlphaBlending();
    ofTranslate(5, 6);
    ofScale(2, 3);
    ofRotateDeg(30);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(ofGetStyle().color.getHex(), 0xFF0099);
    ofPopMatrix();
    ofPopStyle();
    // Blending was on before the push, so popping the style must switch it back on.
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(ofGetFill(), OF_FILLED);
    const ofColor c = ofGetStyle().color;
    EXPECT_EQ(c, ofColor(10, 20, 30, 40));
    EXPECT_TRUE(ofGetCurrentMatrix(OF_MATRIX_MODELVIEW) == before);
}

// "AB" drawn at baseline y = 20 from x = 10 may only ink within the 16-pixel-wide span of two
// 8-pixel cells and the 9 rows above the baseline. Each half must show ink.
TEST_F(OfGl, BitmapStringInksInsideItsCell) {
    ofFbo fbo;
    fbo.allocate(settingsFor(64, 40, GL_R8));
    fbo.begin();
    ofClear(0, 0);
    ofSetColor(255);
    ofDrawBitmapString("AB", 10, 20);
    fbo.end();
    const auto px =
        quiltest::readTextureU8(fbo.getTexture().getTextureData().textureID, GL_TEXTURE_2D, 64, 40);
    int inked = 0, outside = 0, left = 0, right = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 64; ++x) {
            if (px[size_t(y * 64 + x)] == 0) continue;
            ++inked;
            if (x < 10 || x >= 26 || y < 11 || y >= 20) ++outside; // two cells, glyphs above the baseline
            (x < 18 ? left : right)++;
        }
    EXPECT_GT(left, 10);  // "A"
    EXPECT_GT(right, 10); // "B"
    EXPECT_EQ(outside, 0);
    EXPECT_GT(inked, 0);
}

// [SECTION] Batches

// Records the way the debug view draws them: a turned outline box and a cross under a scale, a closed
// contour, then two labels in window coordinates. Each in a cell of its own, so nothing overlaps.
void drawRecords(int count) {
    ofNoFill();
    for (int i = 0; i < count; ++i) {
        const float x = float(i % 4) * 40 + 4, y = float(i / 4) * 40 + 4;
        ofPushMatrix();
        ofTranslate(x, y, 0);
        ofScale(1.5f, 1.25f, 1);
        // The rotation turns about (8, 6), the centre of the cross, inside the scaled frame.
        ofPushMatrix();
        ofTranslate(8, 6, 0);
        ofRotateDeg(float(7 * i));
        ofTranslate(-8, -6, 0);
        ofSetHexColor(0x0000FF);
        ofDrawRectangle(3, 2, 10, 8);
        ofSetHexColor(0x0099FF);
        ofDrawLine(0, 6, 16, 6);
        ofDrawLine(8, 0, 8, 12);
        ofPopMatrix();
        ofSetHexColor(0xFF0099);
        ofBeginShape();
        for (const ofVec2f& p : {ofVec2f(1, 1), ofVec2f(14, 2), ofVec2f(12, 11), ofVec2f(2, 9)})
            ofVertex(p.x, p.y);
        // Closed, so the contour joins its last point back to the first.
        ofEndShape(true);
        ofPopMatrix();
        ofSetHexColor(0xFF0000);
        // Drawn after both pops, so the label uses the unscaled frame, below the record's shapes.
        ofDrawBitmapString(std::to_string(i), x + 2, y + 26);
    }
}

// Draws `count` records into a fresh 160×320 RGBA target and returns the pixels. 160 holds four
// cells, and 320 holds eight rows, enough for 32 records. drawCalls gets the difference in the
// renderer's counter.
std::vector<uint8_t> drawnRecords(int count, bool batched, uint64_t& drawCalls) {
    ofFbo fbo;
    fbo.allocate(settingsFor(160, 320, GL_RGBA8));
    fbo.begin();
    ofClear(0, 0);
    ofDisableAlphaBlending();
    ofGLProgrammableRenderer& r = *ofGetGLRenderer();
    const uint64_t before = r.getStats().drawCalls;
    if (batched) r.beginBatch();
    drawRecords(count);
    if (batched) r.endBatch();
    drawCalls = r.getStats().drawCalls - before;
    fbo.end();
    // Restores blending, which was disabled above for this target.
    ofEnableAlphaBlending();
    return quiltest::readTextureU8(fbo.getTexture().getTextureData().textureID, GL_TEXTURE_2D, 160, 320,
                                   GL_RGBA);
}

// For 1, 7 and 32 records, a batch issues two draw calls and gives pixel-for-pixel the same image
// as drawing one by one, which takes five calls per record.
TEST_F(OfGl, ABatchDrawsManyRecordsWithTwoCallsAndTheSamePixelsAsOneByOne) {
    for (const int count : {1, 7, 32}) {
        SCOPED_TRACE(count);
        uint64_t oneByOne = 0, batched = 0;
        const std::vector<uint8_t> expected = drawnRecords(count, false, oneByOne);
        const std::vector<uint8_t> got = drawnRecords(count, true, batched);
        EXPECT_EQ(oneByOne, uint64_t(5 * count)); // box, two lines, contour, label
        EXPECT_EQ(batched, 2u);                   // every outline, then every label
        // A channel of 0x99 occurs only in the cross and contour colours, so this shows the
        // batched outlines were drawn at all.
        EXPECT_GT(std::count(got.begin(), got.end(), uint8_t(0x99)), 0);
        ASSERT_EQ(got.size(), expected.size());
        size_t differing = 0, first = 0;
        for (size_t k = 0; k < got.size(); k += 4)
            if (!std::equal(got.begin() + long(k), got.begin() + long(k) + 4, expected.begin() + long(k)))
                first = differing++ ? first : k / 4;
        EXPECT_EQ(differing, 0u)
            << "pixels the batch draws otherwise than the records one by one, the first at (" << first % 160
            << ", " << first / 160 << ")";
    }
}

// A filled rectangle can't be collected: the line held before it is drawn first, the rectangle
// over it, and collecting resumes, so the later line lands on top.
TEST_F(OfGl, WhatABatchCannotCollectDrawsAfterWhatItCollectedAndTheBatchGoesOn) {
    ofFbo fbo;
    fbo.allocate(settingsFor(16, 8, GL_R8));
    fbo.begin();
    ofClear(0, 0);
    ofDisableAlphaBlending();
    ofGLProgrammableRenderer& r = *ofGetGLRenderer();
    const uint64_t before = r.getStats().drawCalls;
    r.beginBatch();
    ofSetColor(255);
    // y = 2.5 is the centre of row 2.
    ofDrawLine(0, 2.5f, 16, 2.5f); // collected
    ofFill();
    ofSetColor(0);
    // Black over columns 4–7, hiding the first line there.
    ofDrawRectangle(4, 0, 4, 8); // filled: drawn at once, over the line
    ofSetColor(255);
    ofDrawLine(6.5f, 0, 6.5f, 8); // collected again, over the rectangle
    EXPECT_TRUE(r.isBatching());
    r.endBatch();
    EXPECT_FALSE(r.isBatching());
    // The first line flushed before the rectangle, the rectangle itself, and the second line at
    // endBatch.
    EXPECT_EQ(r.getStats().drawCalls - before, 3u);
    fbo.end();
    ofEnableAlphaBlending();
    const auto px =
        quiltest::readTextureU8(fbo.getTexture().getTextureData().textureID, GL_TEXTURE_2D, 16, 8);
    for (int x = 0; x < 16; ++x)
        EXPECT_EQ(px[size_t(2 * 16 + x)], (x >= 4 && x < 8 && x != 6) ? 0 : 255) << "row 2, column " << x;
    for (int y = 0; y < 8; ++y)
        EXPECT_EQ(px[size_t(y * 16 + 6)], 255) << "column 6, row " << y;
}

// What a batch holds across one change of the state its draws depend on: two targets of the same size
// (so that a change of target changes nothing else), a program and a texture a change may use.
struct BatchScene {
    // Both targets share one size, so switching between them changes nothing else.
    static constexpr int width = 64, height = 48;
    ofFbo a, b;
    ofShader white;
    ofTexture grey; // R8, 128 everywhere: a textured outline draws dark red
};

// Collectable outlines and text over a filled rectangle drawn at once, the line crossing the text.
void drawHeld() {
    ofFill();
    ofSetColor(64);
    ofDrawRectangle(2, 2, 36, 20);
    ofNoFill();
    ofSetHexColor(0x0000FF);
    ofDrawRectangle(4, 4, 30, 14);
    ofSetHexColor(0x00FF00);
    ofDrawLine(0, 12, 40, 12);
    ofSetHexColor(0xFF0000);
    ofDrawBitmapString("Ab", 8, 16);
}

// Overlapping what is held, so that the order of the two shows.
void drawOutlinesAfter() {
    ofNoFill();
    ofSetHexColor(0xFFFF00);
    ofDrawRectangle(10, 8, 30, 20);
    ofDrawLine(0, 14, 64, 30);
}
void drawAfter() {
    drawOutlinesAfter();
    ofSetHexColor(0x00FFFF);
    ofDrawBitmapString("xY", 16, 20);
}
// Text clear of the outlines after it: a batch draws its text over all its outlines.
void drawTextFirstAfter() {
    ofSetHexColor(0x00FFFF);
    ofDrawBitmapString("xY", 44, 42);
    drawOutlinesAfter();
}

// A named change made in the middle of a batch, with what is drawn after it and whether the
// targets are also read right at the change.
struct BatchChangeCase {
    const char* name;
    void (*change)(BatchScene&);
    void (*after)() = drawAfter; // outlines first: the change is seen by an outline, else by text
    bool readAtChange = false;   // the change itself must leave all that was drawn before it in the targets
};

// Both targets, a then b, each 64 × 48 × 4 bytes, joined into one vector.
std::vector<uint8_t> readScene(BatchScene& s) {
    std::vector<uint8_t> px;
    for (const ofFbo* f : {&s.a, &s.b}) {
        const auto one = quiltest::readTextureU8(f->getTexture().getTextureData().textureID, GL_TEXTURE_2D,
                                                 BatchScene::width, BatchScene::height, GL_RGBA);
        px.insert(px.end(), one.begin(), one.end());
    }
    return px;
}

// Held draws, the change, the draws after it, into a (and b); both targets at the change when the case
// reads them there, then at the end.
std::vector<uint8_t> drawAcrossChange(const BatchChangeCase& c, BatchScene& s, bool batched) {
    // Resets the renderer to one fixed setup, so every run starts alike whatever the case before
    // it changed (line width, blending, depth, viewport).
    ofSetupGLForTests(640, 480);
    // b is cleared outside any batch, before a is entered.
    s.b.begin();
    ofClear(0, 0);
    s.b.end();
    s.a.begin();
    ofClear(0, 0);
    ofDisableAlphaBlending();
    ofGLProgrammableRenderer& r = *ofGetGLRenderer();
    if (batched) r.beginBatch();
    drawHeld();
    c.change(s);
    // Read while the batch may still hold draws, so the change itself must have flushed what came
    // before it.
    std::vector<uint8_t> px = c.readAtChange ? readScene(s) : std::vector<uint8_t>();
    c.after();
    r.endBatch();
    // Ends a only if an FBO is still being rendered to.
    if (r.isRenderingToFbo()) s.a.end();
    const std::vector<uint8_t> atEnd = readScene(s);
    px.insert(px.end(), atEnd.begin(), atEnd.end());
    return px;
}

// Counts pixels with any non-zero colour channel; used only in the failure message.
size_t litPixels(const std::vector<uint8_t>& rgba) {
    size_t n = 0;
    for (size_t k = 0; k < rgba.size(); k += 4)
        n += (rgba[k] | rgba[k + 1] | rgba[k + 2]) != 0;
    return n;
}

// For each change, batched and one-by-one drawing must give identical pixels in both targets, and
// no batch may be left open.
TEST_F(OfGl, ABatchDrawsWhatItHoldsUnderTheStateItWasCollectedUnderWhenThatChanges) {
    const BatchChangeCase cases[] = {
        {.name = "user program",
         .change =
             [](BatchScene& s) {
                 s.white.begin();
                 ofSetHexColor(0xFF0000);
                 ofDrawRectangle(6, 6, 20, 30); // white, by the program
                 s.white.end();
             }},
        {.name = "line width", .change = [](BatchScene&) { ofSetLineWidth(3); }},
        {.name = "blend mode", .change = [](BatchScene&) { ofEnableBlendMode(OF_BLENDMODE_ADD); }},
        {.name = "depth test", .change = [](BatchScene&) { ofEnableDepthTest(); }},
        {.name = "wireframe mesh",
         .change =
             [](BatchScene&) {
                 ofMesh m(OF_PRIMITIVE_TRIANGLES);
                 for (const ofVec3f& v : {ofVec3f(44, 4, 0), ofVec3f(60, 4, 0), ofVec3f(52, 20, 0)})
                     m.addVertex(v);
                 m.drawWireframe();
             }},
        {.name = "frame buffer begin and end",
         .change =
             [](BatchScene& s) {
                 s.b.begin();
                 drawHeld();
                 s.b.end();
             },
         .readAtChange = true},
        {.name = "viewport", .change = [](BatchScene&) { ofViewport(8, 4, 48, 40); }},
        {.name = "projection",
         .change =
             [](BatchScene&) {
                 ofSetMatrixMode(OF_MATRIX_PROJECTION);
                 ofTranslate(7, 5, 0);
                 ofSetMatrixMode(OF_MATRIX_MODELVIEW);
             },
         .after = drawTextFirstAfter},
        {.name = "model-view matrix that changes w",
         .change =
             [](BatchScene&) {
                 ofMatrix4x4 m;
                 m.at(3, 3) = 2; // every point at half its coordinates
                 ofPushMatrix();
                 ofLoadMatrix(m);
                 drawTextFirstAfter(); // text while the batch still holds some
                 ofPopMatrix();
             }},
        {.name = "texture matrix",
         .change =
             [](BatchScene&) {
                 ofSetMatrixMode(OF_MATRIX_TEXTURE);
                 ofTranslate(0.03f, 0.07f, 0);
                 ofSetMatrixMode(OF_MATRIX_MODELVIEW);
             },
         .after = drawTextFirstAfter},
        {.name = "texture bound on unit 0",
         .change =
             [](BatchScene& s) {
                 s.grey.bind();
                 ofSetColor(255);
                 ofDrawRectangle(6, 6, 20, 30); // sampled: dark red
                 s.grey.unbind();
             }},
        {.name = "clear", .change = [](BatchScene&) { ofClear(0, 0); }},
        {.name = "alpha clear", .change = [](BatchScene&) { ofClearAlpha(); }, .readAtChange = true},
        {.name = "finishRender",
         .change = [](BatchScene&) { ofGetGLRenderer()->finishRender(); },
         .readAtChange = true},
        {.name = "setup",
         .change =
             [](BatchScene& s) {
                 ofSetupGLForTests(640, 480);
                 s.a.begin();
                 // Re-enters a with blending off, as drawAcrossChange did before the change.
                 ofDisableAlphaBlending();
             },
         .readAtChange = true},
    };
    BatchScene scene;
    ofFbo::Settings target = settingsFor(BatchScene::width, BatchScene::height, GL_RGBA8);
    // A depth buffer gives the depth-test case something to test against.
    target.useDepth = true;
    scene.a.allocate(target);
    scene.b.allocate(target);
    ASSERT_TRUE(loadProgram(scene.white, whiteFrag));
    // 128 in every texel of the grey texture, sampled by the texture case.
    const std::vector<uint8_t> grey(BatchScene::width * BatchScene::height, 128);
    scene.grey.allocate(BatchScene::width, BatchScene::height, GL_R8);
    scene.grey.loadData(grey.data(), BatchScene::width, BatchScene::height, GL_RED);
    for (const BatchChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The scene is reused for both runs; each run clears both targets first, so the two
        // results can be compared.
        const std::vector<uint8_t> expected = drawAcrossChange(c, scene, false);
        const std::vector<uint8_t> got = drawAcrossChange(c, scene, true);
        EXPECT_FALSE(ofGetGLRenderer()->isBatching());
        ASSERT_EQ(got.size(), expected.size());
        size_t differing = 0;
        for (size_t k = 0; k < got.size(); k += 4)
            differing +=
                !std::equal(got.begin() + long(k), got.begin() + long(k) + 4, expected.begin() + long(k));
        EXPECT_EQ(differing, 0u) << "lit pixels batched " << litPixels(got) << ", one by one "
                                 << litPixels(expected);
    }
}

// [SECTION] Pixels

TEST(OfPixels, WrapsExternalMemoryWithoutCopy) {
    // Six bytes, all 7.
    std::vector<unsigned char> buffer(3 * 2, 7);
    ofPixels wrap;
    // Wraps the vector's memory: writes on either side show on the other.
    wrap.setFromExternalPixels(buffer.data(), 3, 2, 1);
    EXPECT_EQ(wrap.getData(), buffer.data());
    EXPECT_TRUE(wrap.isWrapping());
    buffer[4] = 99;
    EXPECT_EQ(wrap[4], 99);
    wrap[0] = 1;
    EXPECT_EQ(buffer[0], 1);

    ofPixels copy = wrap; // owns its bytes
    EXPECT_NE(copy.getData(), buffer.data());
    EXPECT_EQ(copy[4], 99);
    buffer[4] = 0;
    EXPECT_EQ(copy[4], 99);
    // One channel is taken as grey, and the copy keeps that format.
    EXPECT_EQ(copy.getPixelFormat(), OF_PIXELS_GRAY);

    wrap.clear();
    EXPECT_FALSE(wrap.isAllocated());
    EXPECT_EQ(buffer[0], 1); // clearing a wrapper leaves the memory alone
}

// Allocating again at the same size keeps the contents; at a new size they come back zeroed.
TEST(OfPixels, AllocateKeepsBytesOnSameSize) {
    ofFloatPixels p;
    p.allocate(4, 3, OF_PIXELS_RGBA);
    // 4 × 3 pixels of 4 floats each is 48.
    EXPECT_EQ(p.size(), 48u);
    EXPECT_EQ(p.getNumChannels(), 4u);
    p[5] = 2.5f;
    p.allocate(4, 3, OF_PIXELS_RGBA);
    EXPECT_EQ(p[5], 2.5f);
    // Now 5 × 3 with one channel, 15 floats, and the element at index 5 reads 0.
    p.allocate(5, 3, 1);
    EXPECT_EQ(p[5], 0.f);
    // One channel at width 5, so row 1 starts 5 floats into the data.
    EXPECT_EQ(p.getLine(1), p.getData() + 5);
    EXPECT_EQ(ofGetGLFormatFromPixelFormat(OF_PIXELS_GRAY), GL_RED);
    EXPECT_EQ(ofGetGLFormatFromInternal(GL_R32F), GL_RED);
    EXPECT_EQ(ofGetGLTypeFromInternal(GL_R16), GL_UNSIGNED_SHORT);
    EXPECT_EQ(ofGetNumChannelsFromGLFormat(GL_RGBA), 4);
}

} // namespace
