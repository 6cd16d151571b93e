/*
 * Tests ProcessFiltersGPU end to end: the names and order of its parameter groups and stages, how
 * operator parameters and stage uniforms set each other, and what process() publishes over two or
 * three frames. Most tests process one frame that the chain takes as its background, advance the
 * frame number, then process a foreground frame and read the published textures back to compare
 * with arithmetic done here. Comparing GL names shows which published textures are the very same
 * texture rather than equal copies.
 */
#include "filter_test_util.h"

#include "ProcessFiltersGPU.h"

#include "ofEvents.h"

#include <algorithm>
#include <cmath>
#include <random>

using filtertest::readF32;
using filtertest::readU16;
using filtertest::readU8;

namespace {

class Chain : public filtertest::FilterGlTest {
protected:
    // The draw notification advances ofGetFrameNum; the chain re-points its published textures
    // only when that number differs from lastFrameNum, so a test calls this between frames it
    // wants published.
    static void nextFrame() { ofEvents().notifyDraw(); }
    // levels needs w*h entries; red, green and blue all get the level and alpha is opaque, so the
    // tests expect RAW to read back as the levels themselves.
    static ofTexture grey(int w, int h, const std::vector<uint8_t>& levels) {
        std::vector<uint8_t> rgba(w * h * 4);
        for (int i = 0; i < w * h; ++i) {
            rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = levels[i];
            rgba[i * 4 + 3] = 255;
        }
        return filtertest::makeRGBA8(w, h, rgba);
    }
    // Equal names mean two published textures are the same texture, not two with equal texels.
    static GLuint id(const ofTexture& t) { return t.getTextureData().textureID; }
    // Sums allocationCount over the listed stage slots; the slots hold base pointers, hence the
    // cast. A rise between two calls means some stage reallocated its output.
    static int allocations(ProcessFiltersGPU& c) {
        int n = 0;
        for (auto* slot :
             {&c.flipFilter, &c.learnFilter, &c.bgCaptureFilter, &c.bgCaptureAccumFilter,
              &c.bgFromAccumFilter, &c.accumFromLearnFilter, &c.subtractFilter, &c.smoothBlurH,
              &c.highpassBlurH, &c.noiseBlurH, &c.smoothBlurV, &c.highpassBlurV, &c.noiseBlurV,
              &c.amplifyFilter, &c.adaptiveThresholdFilter, &c.thresholdFilter, &c.foregroundHoldFilter}) {
            n += std::static_pointer_cast<ImageFilterGPU>(*slot)->allocationCount;
        }
        return n;
    }
};

// n bytes uniform in [lo, hi] inclusive; the fixed seed gives every run the same values, and
// disjoint ranges such as 0..100 and 150..255 make every texel of one frame brighter than the
// other.
std::vector<uint8_t> noise(int n, unsigned seed, int lo, int hi) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = uint8_t(d(rng));
    return v;
}

// True for an empty vector as well.
bool allZero(const std::vector<uint8_t>& v) {
    return std::all_of(v.begin(), v.end(), [](uint8_t b) { return b == 0; });
}

// [SECTION] Construction

TEST_F(Chain, ParametersGroupsAndStages) {
    ProcessFiltersGPU chain;
    EXPECT_EQ(chain.group.getName(), "Quil");
    std::vector<std::string> top;
    for (size_t i = 0; i < chain.group.size(); ++i)
        top.push_back(chain.group.get(i).getName());
    // Top-level order is checked because the panel lists the groups in this order.
    EXPECT_EQ(top, (std::vector<std::string>{"Flip Vertical (v)", "Flip Horizontal (h)", "Background",
                                             "Smooth", "Highpass", "Amplify", "Output"}));
    auto names = [](ofParameterGroup& g) {
        std::vector<std::string> n;
        for (size_t i = 0; i < g.size(); ++i)
            n.push_back(g.get(i).getName());
        return n;
    };
    EXPECT_EQ(names(chain.backgroundGroup),
              (std::vector<std::string>{"Subtract BG (b)", "Dynamic Subtract", "Subtract Speed"}));
    EXPECT_EQ(names(chain.highpassGroup), (std::vector<std::string>{"Enable", "Blur", "Noise"}));
    EXPECT_EQ(names(chain.outputGroup),
              (std::vector<std::string>{"Inverse (i)", "Dynamic Threshold", "Dynamic Threshold Size",
                                        "Image Threshold"}));
    EXPECT_EQ(chain.slowLearn.getName(), "");
    EXPECT_EQ(chain.subtractSpeed.getMax(), 2000.0f);
    EXPECT_EQ(chain.amplify.get(), 300);
    EXPECT_EQ(chain.lastFrameNum, -1);

    // Three blur_h/blur_v pairs follow subtract; the checks at indices 3, 4 and 5 tie the first
    // pair to smoothing and the next horizontal blur to the high-pass.
    std::vector<std::string> frags;
    for (auto& s : chain.shaderFilters)
        frags.push_back(s->fragName);
    EXPECT_EQ(frags,
              (std::vector<std::string>{"shaders/flip.frag", "shaders/addWeighted.frag",
                                        "shaders/subtract.frag", "shaders/blur_h.frag", "shaders/blur_v.frag",
                                        "shaders/blur_h.frag", "shaders/blur_v.frag", "shaders/blur_h.frag",
                                        "shaders/blur_v.frag", "shaders/amplify.frag",
                                        "shaders/adaptiveThreshold.frag", "shaders/threshold.frag"}));
    EXPECT_EQ(chain.shaderFilters[3], chain.smoothBlurH);
    EXPECT_EQ(chain.shaderFilters[4], chain.smoothBlurV);
    EXPECT_EQ(chain.shaderFilters[5], chain.highpassBlurH);
    // Uniforms are seeded and uploaded in name order.
    EXPECT_EQ(chain.flipFilter->parameters.begin()->first, "bHorizontalMirror");
    EXPECT_EQ(chain.adaptiveThresholdFilter->parameters.begin()->first, "threshSize");
    EXPECT_EQ(chain.noiseBlurV->get<int>("half_kernel").get(), 3);
    EXPECT_EQ(chain.adaptiveThresholdFilter->get<int>("threshold").get(), 20);
}

TEST_F(Chain, OperatorParametersReachTheirUniformsAtOnce) {
    ProcessFiltersGPU chain;
    // One operator setting feeds several stages: smooth sets both blur passes of smoothing, and
    // imageThreshold sets both the fixed and the adaptive threshold.
    chain.smooth.set(7);
    EXPECT_EQ(chain.smoothBlurH->get<int>("half_kernel").get(), 7);
    EXPECT_EQ(chain.smoothBlurV->get<int>("half_kernel").get(), 7);
    chain.imageThreshold.set(33);
    EXPECT_EQ(chain.thresholdFilter->get<int>("threshold").get(), 33);
    EXPECT_EQ(chain.adaptiveThresholdFilter->get<int>("threshold").get(), 33);
    chain.flipHorizontal.set(true);
    EXPECT_TRUE(chain.flipFilter->get<bool>("bHorizontalMirror").get());
    chain.highpassNoise.set(0);
    chain.highpassBlur.set(1);
    chain.amplify.set(5);
    chain.dynamicThresholdSize.set(2);
    chain.flipVertical.set(true);
    EXPECT_EQ(chain.noiseBlurH->get<int>("half_kernel").get(), 0);
    EXPECT_EQ(chain.highpassBlurV->get<int>("half_kernel").get(), 1);
    EXPECT_EQ(chain.amplifyFilter->get<int>("highpassAmp").get(), 5);
    EXPECT_EQ(chain.adaptiveThresholdFilter->get<int>("threshSize").get(), 2);
    EXPECT_TRUE(chain.flipFilter->get<bool>("bVerticalMirror").get());
    // No direction: a stage uniform set directly sets its operator parameter.
    chain.smoothBlurV->get<int>("half_kernel").set(2);
    // Setting the vertical uniform set smooth, and smooth then set the horizontal uniform too, so
    // the pair cannot drift apart.
    EXPECT_EQ(chain.smooth.get(), 2);
    EXPECT_EQ(chain.smoothBlurH->get<int>("half_kernel").get(), 2);
}

// [SECTION] Process

TEST_F(Chain, FirstCallCapturesSoTheDifferenceIsBlack) {
    ProcessFiltersGPU chain;
    auto px = noise(24 * 16, 1, 0, 255);
    // With no background yet, the first call captures this frame, so BG equals RAW, the difference
    // is zero everywhere, the float foreground is 0 and the threshold leaves RESULT black.
    chain.process(grey(24, 16, px));
    EXPECT_EQ(readU8(chain.rawTexture), px);
    EXPECT_EQ(readU8(chain.bgTexture), px);
    EXPECT_TRUE(allZero(readU8(chain.resultTexture)));
    auto fg = readF32(chain.fgTexture);
    EXPECT_TRUE(std::all_of(fg.begin(), fg.end(), [](float f) { return f == 0.0f; }));
}

TEST_F(Chain, SubtractHeldCapturesEveryCall) {
    ProcessFiltersGPU chain;
    chain.process(grey(16, 8, noise(128, 2, 0, 100)));
    nextFrame();
    // Held on, the switch captures again on this call; the second frame's levels 150..255 all
    // exceed the first's 0..100, so without a re-capture RESULT would have white texels.
    chain.subtractBackground.set(true);
    auto second = noise(128, 3, 150, 255);
    chain.process(grey(16, 8, second));
    EXPECT_EQ(readU8(chain.bgTexture), second);
    EXPECT_TRUE(allZero(readU8(chain.resultTexture)));
}

TEST_F(Chain, LearnThenCaptureInOneCallKeepsTheCapture) {
    ProcessFiltersGPU chain;
    chain.process(grey(16, 8, noise(128, 4, 0, 100)));
    nextFrame();
    chain.dynamicSubtract.set(true);
    chain.subtractBackground.set(true);
    // The tested values give a learn rate of speed / 1000: 200 gives 0.2, 1000 gives 1.0.
    chain.subtractSpeed.set(200.0f);
    auto second = noise(128, 5, 150, 255);
    chain.process(grey(16, 8, second));
    EXPECT_EQ(chain.learnFilter->get<float>("fLearnRate").get(), 0.2f);
    // Capture overrides learning in the same call: background and its accumulator point at the
    // capture stages' outputs, not at the learned image.
    EXPECT_EQ(id(chain.background), id(chain.bgCaptureFilter->output));
    EXPECT_EQ(id(chain.backgroundAccum), id(chain.bgCaptureAccumFilter->output));
    EXPECT_EQ(readU8(chain.bgTexture), second);
}

TEST_F(Chain, SubtractSpeedThousandLearnsAtRateOneOrTenthWhenSlow) {
    ProcessFiltersGPU chain;
    chain.process(grey(16, 8, noise(128, 6, 0, 255)));
    nextFrame();
    chain.dynamicSubtract.set(true);
    chain.subtractSpeed.set(1000.0f);
    auto second = noise(128, 7, 0, 255);
    chain.process(grey(16, 8, second));
    EXPECT_EQ(chain.learnFilter->get<float>("fLearnRate").get(), 1.0f);
    auto accum = readU16(chain.backgroundAccum);
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(accum[i], second[i] * 257) << i;
    EXPECT_EQ(id(chain.bgTexture), id(chain.bgFromAccumFilter->output));
    EXPECT_EQ(readU8(chain.bgTexture), second);

    nextFrame();
    // Slow learning divides the rate by ten, giving 0.1 here.
    chain.slowLearn.set(true);
    auto third = noise(128, 8, 0, 255);
    chain.process(grey(16, 8, third));
    EXPECT_EQ(chain.learnFilter->get<float>("fLearnRate").get(), 0.1f);
    accum = readU16(chain.backgroundAccum);
    for (int i = 0; i < 128; ++i) {
        // Blend in unit values, then 16-bit: third 255 and second 0 give 0.1 * 65535 = 6553.5; the
        // 1.5 tolerance absorbs rounding and the float 0.1f.
        double ref = (third[i] / 255.0 * 0.1f + second[i] / 255.0 * (1.0 - 0.1f)) * 65535.0;
        EXPECT_NEAR(accum[i], ref, 1.5) << i;
    }
}

TEST_F(Chain, AllEnablesOffShareOneTextureAndThresholdThePlainDifference) {
    ProcessFiltersGPU chain;
    chain.smoothEnable.set(false);
    chain.highpassEnable.set(false);
    chain.amplifyEnable.set(false);
    auto bg = noise(20 * 10, 9, 0, 255), fg = noise(20 * 10, 10, 0, 255);
    chain.process(grey(20, 10, bg));
    nextFrame();
    chain.process(grey(20, 10, fg));
    // With every enable off, foreground, high-pass and amplify publish the subtract stage's own
    // texture.
    EXPECT_EQ(id(chain.fgTexture), id(chain.highpassTexture));
    EXPECT_EQ(id(chain.fgTexture), id(chain.amplifyTexture));
    EXPECT_EQ(id(chain.fgTexture), id(chain.subtractFilter->output));
    auto result = readU8(chain.resultTexture);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(result[i], std::max(0, fg[i] - bg[i]) > 20 ? 255 : 0) << i;
}

// CPU box mean of the blur programs on float images.
std::vector<double> boxMean(const std::vector<double>& in, int w, int h, int hk, bool horizontal) {
    std::vector<double> out(in.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double sum = 0;
            int n = 0;
            for (int k = -hk; k <= hk; ++k) {
                int sx = horizontal ? x + k : x, sy = horizontal ? y : y + k;
                // The window is cut at the border: n counts only texels inside, so an edge texel
                // with hk 2 averages 3 values rather than 5.
                if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
                sum += in[sy * w + sx];
                ++n;
            }
            // With hk 0 the window is the texel alone and out equals in.
            out[y * w + x] = sum / n;
        }
    }
    return out;
}

TEST_F(Chain, SmoothingOffHighpassOnKeepsTheUnsmoothedForeground) {
    ProcessFiltersGPU chain;
    chain.smoothEnable.set(false);
    chain.highpassBlur.set(2);
    chain.highpassNoise.set(1);
    const int w = 20, h = 12;
    auto bg = noise(w * h, 11, 0, 80), fg = noise(w * h, 12, 0, 255);
    chain.process(grey(w, h, bg));
    nextFrame();
    chain.process(grey(w, h, fg));

    std::vector<double> diff(w * h);
    for (int i = 0; i < w * h; ++i)
        diff[i] = std::max(0, fg[i] - bg[i]) / 255.0;
    std::vector<uint8_t> diff8(w * h);
    for (int i = 0; i < w * h; ++i)
        diff8[i] = uint8_t(std::lround(diff[i] * 255));
    EXPECT_EQ(readU8(chain.fgTexture), diff8);
    // Even with smoothing off, the published foreground lives in a texture of its own, not in the
    // subtract stage's output.
    EXPECT_NE(id(chain.fgTexture), id(chain.subtractFilter->output));

    // Reference high-pass: the difference minus its 5 x 5 box mean (half 2), clamped to 0..1 and
    // rounded to a level, then a 3 x 3 mean (half 1) for the noise blur.
    auto blurred = boxMean(boxMean(diff, w, h, 2, true), w, h, 2, false);
    std::vector<double> hp(w * h);
    for (int i = 0; i < w * h; ++i)
        hp[i] = std::lround(std::clamp(diff[i] - blurred[i], 0.0, 1.0) * 255) / 255.0;
    auto ref = boxMean(boxMean(hp, w, h, 1, true), w, h, 1, false);
    auto got = readF32(chain.highpassTexture);
    // One level of tolerance, since a texel rounded the other way before the noise blur shifts a
    // mean by less than a level.
    for (int i = 0; i < w * h; ++i)
        EXPECT_NEAR(got[i], ref[i], 1.0 / 255 + 1e-5) << i;
    double err = 0;
    for (int i = 0; i < w * h; ++i)
        err = std::max(err, std::abs(got[i] - ref[i]));
    EXPECT_LT(err, 1.0 / 255 + 1e-5);
}

TEST_F(Chain, InverseMakesDarkerRegionsWhite) {
    const int w = 64, h = 48;
    // Both frames are 200 except a 16 x 16 square at 20 in the foreground, so the plain clamped
    // difference is zero everywhere and only inversion can show the square.
    std::vector<uint8_t> bg(w * h, 200), fg(w * h, 200);
    for (int y = 16; y < 32; ++y)
        for (int x = 24; x < 40; ++x)
            fg[y * w + x] = 20;
    for (bool inverse : {false, true}) {
        ProcessFiltersGPU chain;
        chain.inverse.set(inverse);
        chain.process(grey(w, h, bg));
        nextFrame();
        chain.process(grey(w, h, fg));
        auto result = readU8(chain.resultTexture);
        if (inverse) {
            // Texel x 32, y 24 lies inside the square (x 24..39, y 16..31).
            EXPECT_EQ(result[24 * w + 32], 255);
        } else {
            EXPECT_TRUE(allZero(result));
        }
    }
}

TEST_F(Chain, PublishesOncePerFrameNumber) {
    ProcessFiltersGPU chain;
    // lastFrameNum starts at -1, so advancing first makes this call publish.
    nextFrame();
    chain.process(grey(8, 4, noise(32, 13, 0, 255)));
    EXPECT_EQ(uint64_t(chain.lastFrameNum), ofGetFrameNum());
    // With smoothing on by default, FG publishes the vertical smoothing blur's output.
    GLuint smoothed = id(chain.smoothBlurV->output);
    EXPECT_EQ(id(chain.fgTexture), smoothed);
    chain.smoothEnable.set(false);
    chain.highpassEnable.set(false);
    chain.process(grey(8, 4, noise(32, 14, 0, 255)));
    EXPECT_EQ(id(chain.fgTexture), smoothed); // same frame: nothing re-pointed
    // The internal foreground already follows the new switches even though the published FG kept
    // the previous texture.
    EXPECT_EQ(id(chain.foreground), id(chain.subtractFilter->output));
    nextFrame();
    chain.process(grey(8, 4, noise(32, 15, 0, 255)));
    EXPECT_EQ(id(chain.fgTexture), id(chain.subtractFilter->output));
}

TEST_F(Chain, SizeChangeReallocatesAndKeepsTheOldBackground) {
    ProcessFiltersGPU chain;
    chain.process(grey(8, 6, noise(48, 16, 0, 255)));
    nextFrame();
    // Taken after the first frame's allocations, so later same-size frames must add none.
    int settled = allocations(chain);
    chain.process(grey(8, 6, noise(48, 17, 0, 255)));
    nextFrame();
    chain.process(grey(8, 6, noise(48, 18, 0, 255)));
    EXPECT_EQ(allocations(chain), settled);
    nextFrame();
    chain.process(grey(9, 6, noise(54, 19, 0, 255)));
    EXPECT_GT(allocations(chain), settled);
    EXPECT_EQ(chain.rawTexture.getWidth(), 9);
    EXPECT_EQ(chain.resultTexture.getWidth(), 9);
    // BG keeps the old 8-wide capture until a capture at the new size, which the next call forces.
    EXPECT_EQ(chain.bgTexture.getWidth(), 8);
    nextFrame();
    chain.subtractBackground.set(true);
    chain.process(grey(9, 6, noise(54, 20, 0, 255)));
    EXPECT_EQ(chain.bgTexture.getWidth(), 9);
}

TEST_F(Chain, NegativeHalfKernelGivesADefinedOutput) {
    ProcessFiltersGPU chain;
    chain.smoothBlurH->get<int>("half_kernel").set(-5); // only code can go below the range
    const int w = 10, h = 6;
    // Foreground levels 100..255 always exceed background 0..50, so the difference needs no clamp.
    auto bg = noise(w * h, 21, 0, 50), fg = noise(w * h, 22, 100, 255);
    chain.highpassEnable.set(false);
    chain.process(grey(w, h, bg));
    nextFrame();
    chain.process(grey(w, h, fg));
    std::vector<double> diff(w * h);
    for (int i = 0; i < w * h; ++i)
        diff[i] = (fg[i] - bg[i]) / 255.0;
    // A half kernel of 0 makes boxMean the identity, so the reference is the plain difference.
    auto ref = boxMean(diff, w, h, 0, false);
    auto got = readF32(chain.fgTexture);
    for (int i = 0; i < w * h; ++i)
        EXPECT_NEAR(got[i], ref[i], 1e-6) << i; // passed through, as 0
}

} // namespace
