/*
 * Tests one GPU filter pass of ImageFilterGPU: when it allocates its framebuffer, that a plain
 * copy converts between internal formats whatever drawing style the caller left set, how its named
 * parameter pool behaves, that uniforms are read at each pass, that returned textures alias the
 * pass's output, and that a pass with no second image leaves texture unit 1 as it found it. Each
 * test builds small R8 textures with filtertest::makeR8 and reads results back with readU8 or
 * readU16 inside the GL fixture.
 */
#include "filter_test_util.h"

#include "ImageFilterGPU.h"

#include "ofGraphics.h"

using filtertest::readU16;
using filtertest::readU8;

namespace {

class Stages : public filtertest::FilterGlTest {};

// allocationCount counts framebuffer allocations. The first apply allocates, a second apply at the
// same 4x3 size reuses the framebuffer, and widening the input from 4 to 5 allocates again. The
// returned texture is expected to carry copy.output's texture ID, the GL_R8 format and the
// GL_TEXTURE_2D target.
TEST_F(Stages, AllocatesAtTheFirstPassAndOnlyOnASizeChange) {
    ImageFilterGPU copy(GL_R8);
    EXPECT_FALSE(copy.fbo.isAllocated());
    ofTexture a = filtertest::makeR8(4, 3, std::vector<uint8_t>(12, 9));
    ofTexture out = copy.apply(a, ofTexture());
    EXPECT_EQ(copy.allocationCount, 1);
    EXPECT_EQ(out.getWidth(), 4);
    copy.apply(a, ofTexture());
    EXPECT_EQ(copy.allocationCount, 1);
    ofTexture wider = filtertest::makeR8(5, 3, std::vector<uint8_t>(15, 9));
    out = copy.apply(wider, ofTexture());
    EXPECT_EQ(copy.allocationCount, 2);
    EXPECT_EQ(out.getWidth(), 5);
    EXPECT_EQ(out.getTextureData().textureID, copy.output.getTextureData().textureID);
    EXPECT_EQ(out.getTextureData().glInternalFormat, GL_R8);
    EXPECT_EQ(out.getTextureData().textureTarget, GL_TEXTURE_2D);
}

// A normalised byte v becomes v*257 in a 16-bit channel, so 128 becomes 32896 and 255 becomes
// 65535. Converting back to R8 must give the original bytes exactly.
TEST_F(Stages, CopyConvertsIntoTheInternalFormatWhateverStyleIsCurrent) {
    std::vector<uint8_t> px = {0, 1, 128, 255, 77, 3};
    ofTexture in = filtertest::makeR8(3, 2, px);
    ImageFilterGPU to16(GL_R16);
    ofPushStyle();
    ofSetColor(255, 0, 0, 40); // a tint and blending left by a caller must not reach the copy
    ofEnableAlphaBlending();
    // The pass runs and is read back between push and pop, so the tint and blending are still
    // current while it draws.
    auto out = readU16(to16.apply(in, ofTexture()));
    ofPopStyle();
    for (size_t i = 0; i < px.size(); ++i)
        EXPECT_EQ(out[i], px[i] * 257) << i;
    ImageFilterGPU to8(GL_R8);
    EXPECT_EQ(readU8(to8.apply(to16.output, ofTexture())), px);
}

// add returns the parameter already in the pool under that name, so the second add sees 20 and the
// pool still holds one entry. A new int's minimum is the lowest int, and a new float's maximum is
// 1.0. get on an unknown name throws out_of_range.
TEST_F(Stages, PoolAddIsGetOrAdd) {
    ImageFilterGPU s(GL_R8);
    s.add<int>("threshold").set(20);
    EXPECT_EQ(s.add<int>("threshold").get(), 20);
    EXPECT_EQ(s.parameters.size(), 1u);
    EXPECT_EQ(s.get<int>("threshold").getName(), "threshold");
    EXPECT_EQ(s.add<int>("x").getMin(), std::numeric_limits<int>::min());
    EXPECT_EQ(s.add<float>("f").getMax(), 1.0f);
    EXPECT_THROW(s.get<int>("absent"), std::out_of_range);
}

// String and ofVec2f parameters put straight into the pool must be skipped at upload: the pass
// must raise no GL error and no ofShader error log. The int threshold still takes effect: with
// threshold 100, input 100 gives 0 and 101 gives 255.
TEST_F(Stages, ParameterOfAnotherTypeIsNotUploaded) {
    filtertest::ScopedLogCapture log;
    auto s = std::make_shared<ImageFilterGPU>("shaders/pass.vert", "shaders/threshold.frag", GL_R8);
    s->add<int>("threshold").set(100);
    s->parameters["label"] = std::make_shared<ofParameter<std::string>>("label", "text");
    s->parameters["mirror"] = std::make_shared<ofParameter<ofVec2f>>("mirror", ofVec2f(1, 2));
    // Clears any pending GL error so the check after the pass sees only errors from the pass
    // itself.
    quiltest::takeGlError();
    ofTexture in = filtertest::makeR8(2, 1, {100, 101});
    EXPECT_EQ(readU8(s->apply(in, ofTexture())), (std::vector<uint8_t>{0, 255}));
    EXPECT_EQ(quiltest::takeGlError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(log->countLevel(OF_LOG_ERROR, "ofShader"), 0);
}

// The pass reads the parameter's value at apply time, not from a change event. With input 50,
// threshold 49 gives 255, and 50 set without notification gives 0 at the next pass.
TEST_F(Stages, UniformTakesEffectAtTheNextPassWithoutNotification) {
    auto s = std::make_shared<ImageFilterGPU>("shaders/pass.vert", "shaders/threshold.frag", GL_R8);
    auto& t = s->add<int>("threshold");
    ofTexture in = filtertest::makeR8(1, 1, {50});
    t.set(49);
    EXPECT_EQ(readU8(s->apply(in, ofTexture()))[0], 255);
    t.setWithoutEventNotifications(50);
    EXPECT_EQ(readU8(s->apply(in, ofTexture()))[0], 0);
}

// Both passes draw into the same output texture, so the handle kept from the first pass reads the
// second pass's bytes {3, 4}.
TEST_F(Stages, OutputHandlesStayValidAndShowTheLatestDrawing) {
    ImageFilterGPU copy(GL_R8);
    ofTexture first = copy.apply(filtertest::makeR8(2, 1, {1, 2}), ofTexture());
    copy.apply(filtertest::makeR8(2, 1, {3, 4}), ofTexture());
    EXPECT_EQ(readU8(first), (std::vector<uint8_t>{3, 4}));
}

// The subtract program samples whatever unit 1 holds when the pass binds nothing there: a pass
// without a second image must leave that unit as it found it.
TEST_F(Stages, PassWithoutASecondImageBindsNone) {
    ImageFilterGPU subtract("shaders/pass.vert", "shaders/subtract.frag", GL_R8);
    // Stops the test if the shaders failed to load, since every expectation below needs the
    // program.
    ASSERT_TRUE(subtract.loaded);
    ofTexture a = filtertest::makeR8(3, 1, {200, 100, 50});
    ofTexture b = filtertest::makeR8(3, 1, {10, 20, 30});
    // With a second image: 200-10, 100-20 and 50-30.
    EXPECT_EQ(readU8(subtract.apply(a, b)), (std::vector<uint8_t>{190, 80, 20}));

    // Puts a known texture on unit 1, then makes unit 0 active again so the pass starts with the
    // usual active unit.
    ofTexture onUnit1 = filtertest::makeR8(3, 1, {1, 2, 3});
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, onUnit1.getTextureData().textureID);
    glActiveTexture(GL_TEXTURE0);
    // With nothing bound by the pass, the program samples {1, 2, 3} from unit 1, giving 199, 98
    // and 47.
    const std::vector<uint8_t> out = readU8(subtract.apply(a, ofTexture()));
    GLint bound = 0;
    glActiveTexture(GL_TEXTURE1);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    // Reads the binding first, then unbinds unit 1 so later tests do not inherit the texture.
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(GLuint(bound), onUnit1.getTextureData().textureID);
    EXPECT_EQ(out, (std::vector<uint8_t>{199, 98, 47}));
    EXPECT_EQ(quiltest::takeGlError(), GLenum(GL_NO_ERROR));
}

} // namespace
