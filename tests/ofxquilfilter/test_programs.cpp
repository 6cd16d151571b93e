// Each program against a CPU reference of the same arithmetic, on small fixtures read back.
#include "filter_test_util.h"

#include "ImageFilterGPU.h"
#include "ShaderSourceStore.h"

#include "ofFbo.h"
#include "ofGraphics.h"

#include <cmath>
#include <random>

using filtertest::readF32;
using filtertest::readU16;
using filtertest::readU8;

namespace {

// Fixture type only; every GL call in these tests relies on the setup of filtertest::FilterGlTest.
class Programs : public filtertest::FilterGlTest {};

// A fixed seed gives the same bytes on every run, so a failing pixel index can be reproduced; each
// byte is the low 8 bits of one draw.
std::vector<uint8_t> randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<uint8_t>(rng() & 0xff);
    return v;
}

// An 8-bit target stores round(255 x): exact unless the reference sits on a half level, where
// either neighbour is a correct rounding.
void expectLevels(const std::vector<uint8_t>& gpu, const std::vector<double>& levels, const char* what) {
    ASSERT_EQ(gpu.size(), levels.size());
    for (size_t i = 0; i < gpu.size(); ++i) {
        // The target saturates, so the reference is clamped first: an amplify reference of 283.6
        // expects 255 and a subtract reference of -190 expects 0.
        double ref = std::clamp(levels[i], 0.0, 255.0);
        double frac = ref - std::floor(ref);
        // A reference such as 76.5 accepts 76 or 77; every other value must match lround exactly.
        if (std::abs(frac - 0.5) < 1e-3) {
            EXPECT_TRUE(gpu[i] == std::floor(ref) || gpu[i] == std::ceil(ref)) << what << " at " << i;
        } else {
            EXPECT_EQ(gpu[i], std::lround(ref)) << what << " at " << i << " ref " << ref;
        }
    }
}

std::shared_ptr<ImageFilterGPU> stage(const std::string& frag, int format) {
    // Fragment names are given relative to "shaders/" and always paired with pass.vert; the output
    // texture uses the given internal format.
    auto s = std::make_shared<ImageFilterGPU>("shaders/pass.vert", "shaders/" + frag, format);
    // EXPECT rather than ASSERT, so a failed load is reported and the caller still gets the stage.
    EXPECT_TRUE(s->loaded) << frag;
    return s;
}

TEST_F(Programs, FlipMirrorsAndTurnsIntoLuminance) {
    const int w = 5, h = 3;
    std::vector<uint8_t> rgba = randomBytes(w * h * 4, 1);
    // Grey stays grey, full red gives 76.
    rgba[0] = rgba[1] = rgba[2] = 137;
    rgba[4] = 255, rgba[5] = 0, rgba[6] = 0;
    ofTexture in = filtertest::makeRGBA8(w, h, rgba);
    auto flip = stage("flip.frag", GL_R8);
    struct Case {
        bool vertical, horizontal;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (auto c : cases) {
        flip->add<bool>("bVerticalMirror").set(c.vertical);
        flip->add<bool>("bHorizontalMirror").set(c.horizontal);
        std::vector<double> ref(w * h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Mirroring reads the opposite column or row: with w = 5, output column 0 reads
                // input column 4.
                int sx = c.horizontal ? w - 1 - x : x;
                int sy = c.vertical ? h - 1 - y : y;
                const uint8_t* p = &rgba[(sy * w + sx) * 4];
                // Luminance weights sum to 1, so grey 137 stays 137; full red gives 0.299 x 255 =
                // 76.245, which rounds to 76.
                ref[y * w + x] = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
            }
        }
        // An empty texture stands in for the second input of single-input programs.
        auto out = readU8(flip->apply(in, ofTexture()));
        expectLevels(out, ref, "flip");
        if (!c.vertical && !c.horizontal) {
            EXPECT_EQ(out[0], 137);
            EXPECT_EQ(out[1], 76);
        }
    }
}

TEST_F(Programs, BlurWindowsAreCutAtTheBorder) {
    const int w = 12, h = 9;
    std::vector<uint8_t> px = randomBytes(w * h, 2);
    ofTexture in = filtertest::makeR8(w, h, px);
    for (bool horizontal : {true, false}) {
        auto blur = stage(horizontal ? "blur_h.frag" : "blur_v.frag", GL_R32F);
        // The values include 0, negatives, the int limits and 200, which is wider than either
        // image side.
        for (int hk : {4, 0, 1, 200, -3, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
            blur->add<int>("half_kernel").set(hk);
            auto out = readF32(blur->apply(in, ofTexture()));
            // Every negative half kernel, -3 and the int minimum alike, must give the input
            // unchanged.
            int eff = std::max(hk, 0); // below 0: passed through, as 0
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    double sum = 0;
                    int n = 0;
                    // The ±1000 cap keeps the reference loop finite for the int maximum; since
                    // texels outside are skipped, any half kernel of 11 or more already covers a
                    // whole 12-texel row.
                    for (int k = -std::min(eff, 1000); k <= std::min(eff, 1000); ++k) {
                        int sx = horizontal ? x + k : x, sy = horizontal ? y : y + k;
                        // The window is cut at the border and n counts only the texels inside, so
                        // edge pixels divide by fewer texels instead of padding.
                        if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
                        sum += px[sy * w + sx] / 255.0;
                        ++n;
                    }
                    EXPECT_NEAR(out[y * w + x], sum / n, 2e-6) << "hk " << hk << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST_F(Programs, BlurAtTheLeftBorderAveragesFiveTexels) {
    // Only texel 0 is 90. At x = 0 the window -4..4 keeps x 0..4, five texels: 90 / 5 = 18. At x =
    // 4 it keeps 0..8: 90 / 9 = 10. At x = 5 it starts at 1, so 0.
    std::vector<uint8_t> row = {90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ofTexture in = filtertest::makeR8(12, 1, row);
    auto blur = stage("blur_h.frag", GL_R32F);
    blur->add<int>("half_kernel").set(4);
    auto out = readF32(blur->apply(in, ofTexture()));
    EXPECT_NEAR(out[0] * 255.0, 90.0 / 5, 1e-4);
    EXPECT_NEAR(out[4] * 255.0, 90.0 / 9, 1e-4);
    EXPECT_NEAR(out[5] * 255.0, 0.0, 1e-6);
}

// The blurs read texels two at a time: on float inputs with distinct values, every size parity,
// window parity and border cut must give the in-order float sum of exactly the texels inside.
TEST_F(Programs, BlurOfFloatsSumsExactlyTheTexelsInsideInOrder) {
    struct Size {
        int w, h;
    } sizes[] = {{1, 1}, {2, 3}, {3, 2}, {7, 1}, {1, 6}, {10, 9}, {33, 4}};
    std::mt19937 rng(11);
    for (auto s : sizes) {
        std::vector<float> px(size_t(s.w) * s.h);
        for (auto& v : px)
            v = float(rng() % 100000) / 997.0f;
        ofTexture in = filtertest::makeR32F(s.w, s.h, px);
        for (bool horizontal : {true, false}) {
            auto blur = stage(horizontal ? "blur_h.frag" : "blur_v.frag", GL_R32F);
            for (int hk : {0, 1, 2, 3, 4, 5, 8, 40}) {
                blur->add<int>("half_kernel").set(hk);
                auto out = readF32(blur->apply(in, ofTexture()));
                for (int y = 0; y < s.h; ++y) {
                    for (int x = 0; x < s.w; ++x) {
                        // The sum is kept in float and added in ascending k order; EXPECT_FLOAT_EQ
                        // then allows only a few ULPs.
                        float sum = 0;
                        int n = 0;
                        for (int k = -hk; k <= hk; ++k) {
                            int sx = horizontal ? x + k : x, sy = horizontal ? y : y + k;
                            if (sx < 0 || sy < 0 || sx >= s.w || sy >= s.h) continue;
                            sum += px[size_t(sy) * s.w + sx];
                            ++n;
                        }
                        EXPECT_FLOAT_EQ(out[size_t(y) * s.w + x], sum / float(n))
                            << s.w << "x" << s.h << (horizontal ? " h" : " v") << " hk " << hk << " at " << x
                            << "," << y;
                    }
                }
            }
        }
    }
}

TEST_F(Programs, AmplifySquaresAndSaturates) {
    std::vector<uint8_t> levels(256);
    for (int i = 0; i < 256; ++i)
        levels[i] = uint8_t(i);
    // 256 levels in a 16x16 image, so the pixel index equals the input level.
    ofTexture in = filtertest::makeR8(16, 16, levels);
    auto amp = stage("amplify.frag", GL_R8);
    for (int factor : {128, 300, 0, 1}) {
        amp->add<int>("highpassAmp").set(factor);
        auto out = readU8(amp->apply(in, ofTexture()));
        std::vector<double> ref(256);
        for (int v = 0; v < 256; ++v)
            ref[v] = double(v) * v * factor / 128.0;
        expectLevels(out, ref, "amplify");
        if (factor == 128) {
            EXPECT_EQ(out[10], 100);
            EXPECT_EQ(out[15], 225);
            EXPECT_EQ(out[16], 255);
        }
        if (factor == 300) {
            EXPECT_LT(out[10], 255);
            EXPECT_EQ(out[11], 255);
        }
    }
}

TEST_F(Programs, ThresholdIsStrictlyAbove) {
    std::vector<uint8_t> levels(256);
    for (int i = 0; i < 256; ++i)
        levels[i] = uint8_t(i);
    ofTexture in = filtertest::makeR8(16, 16, levels);
    auto th = stage("threshold.frag", GL_R8);
    for (int t : {0, 1, 20, 128, 254, 255}) {
        th->add<int>("threshold").set(t);
        auto out = readU8(th->apply(in, ofTexture()));
        for (int v = 0; v < 256; ++v)
            ASSERT_EQ(out[v], v > t ? 255 : 0) << "threshold " << t << " level " << v;
    }
}

TEST_F(Programs, SubtractKeepsThePositivePart) {
    std::vector<uint8_t> a = randomBytes(40, 3), b = randomBytes(40, 4);
    a[0] = 10, b[0] = 200; // darker over brighter
    ofTexture ta = filtertest::makeR8(8, 5, a), tb = filtertest::makeR8(8, 5, b);
    auto sub = stage("subtract.frag", GL_R8);
    auto out = readU8(sub->apply(ta, tb));
    std::vector<double> ref(40);
    for (int i = 0; i < 40; ++i)
        ref[i] = double(a[i]) - b[i];
    expectLevels(out, ref, "subtract");
    EXPECT_EQ(out[0], 0);
}

TEST_F(Programs, WeightedSumMixesTowardsTheSecondImage) {
    std::vector<uint8_t> a = randomBytes(30, 5);
    std::vector<uint8_t> b = randomBytes(30, 6);
    ofTexture ta = filtertest::makeR8(6, 5, a), tb = filtertest::makeR8(6, 5, b);
    auto learn = stage("addWeighted.frag", GL_R16);
    for (float rate : {0.0f, 1.0f, 0.25f, 0.001f}) {
        learn->add<float>("fLearnRate").set(rate);
        // A 16-bit target, compared on the 0..65535 scale with a tolerance of one unit.
        auto out = readU16(learn->apply(ta, tb));
        for (int i = 0; i < 30; ++i) {
            // The rate weights the first input and 1 - rate the second: rate 0 gives b, rate 1
            // gives a, and a = 255, b = 0 at rate 0.25 gives 16383.75.
            double ref = (a[i] / 255.0 * rate + b[i] / 255.0 * (1.0 - rate)) * 65535.0;
            EXPECT_NEAR(out[i], ref, 1.0) << "rate " << rate << " at " << i;
        }
    }
}

// Window size for a `threshold` value, and the reference of the adaptive program.
int windowFor(int threshold) {
    // Odd, at least 3: 0 and 3 give 3, 4 and 5 give 5, 20 gives 21, and 254 and 255 both give 255.
    return std::max(3, threshold) / 2 * 2 + 1;
}

std::vector<int> adaptiveReference(const std::vector<uint8_t>& px, int w, int h, int window, int offset,
                                   std::vector<bool>& ambiguous) {
    // Box mean over a window x window square cut at the borders, plus offset; a pixel gives 255
    // only when it is strictly above that sum.
    int half = window / 2;
    std::vector<int> out(w * h);
    ambiguous.assign(w * h, false);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double sum = 0;
            int n = 0;
            for (int j = -half; j <= half; ++j) {
                for (int i = -half; i <= half; ++i) {
                    int sx = x + i, sy = y + j;
                    if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
                    sum += px[sy * w + sx];
                    ++n;
                }
            }
            double mean = sum / n + offset;
            double c = px[y * w + x];
            // Pixels within 1e-3 of the comparison value are flagged, because float rounding in
            // the program may go either way for them.
            ambiguous[y * w + x] = std::abs(c - mean) < 1e-3;
            out[y * w + x] = c > mean ? 255 : 0;
        }
    }
    return out;
}

TEST_F(Programs, AdaptiveThresholdWindowSizes) {
    struct Case {
        int threshold, window, w, h;
    } cases[] = {{0, 3, 13, 11},   {3, 3, 13, 11},     {4, 5, 13, 11},    {5, 5, 13, 11},
                 {20, 21, 48, 40}, {254, 255, 300, 5}, {255, 255, 300, 5}};
    auto ad = stage("adaptiveThreshold.frag", GL_R8);
    for (const auto& c : cases) {
        EXPECT_EQ(windowFor(c.threshold), c.window);
        // A convex ramp with a little noise: the local mean grows with the window, so the next
        // window size changes some results.
        std::vector<uint8_t> px = randomBytes(c.w * c.h, 7 + c.threshold);
        for (int y = 0; y < c.h; ++y) {
            for (int x = 0; x < c.w; ++x) {
                // The ramp runs from 0 at x = 0 to nearly 240 at the right edge; the noise (byte %
                // 13) - 6 adds -6..6.
                double ramp = 240.0 * x * x / double(c.w * c.w);
                px[y * c.w + x] = uint8_t(std::clamp(ramp + (px[y * c.w + x] % 13) - 6, 0.0, 255.0));
            }
        }
        ofTexture in = filtertest::makeR8(c.w, c.h, px);
        for (int offset : {0, 7, -5}) {
            // The `threshold` parameter selects the window size through windowFor and `threshSize`
            // carries the offset added to the mean.
            ad->add<int>("threshold").set(c.threshold);
            ad->add<int>("threshSize").set(offset);
            auto out = readU8(ad->apply(in, ofTexture()));
            std::vector<bool> amb, ambOther;
            auto ref = adaptiveReference(px, c.w, c.h, c.window, offset, amb);
            // A reference for the next odd window size; with offset 0 it must differ, or the
            // fixture could not catch a wrong window.
            auto other = adaptiveReference(px, c.w, c.h, c.window + 2, offset, ambOther);
            if (offset == 0) {
                EXPECT_NE(ref, other) << "fixture does not tell window " << c.window << " from the next";
            }
            for (size_t i = 0; i < out.size(); ++i) {
                // Flagged pixels are not checked.
                if (!amb[i]) {
                    EXPECT_EQ(out[i], ref[i]) << "threshold " << c.threshold << " at " << i;
                }
            }
        }
    }
}

TEST_F(Programs, AdaptiveCornerWindowHoldsFourTexels) {
    // 3x3 window at the corner: mean of the 2x2 corner block.
    std::vector<uint8_t> px = {100, 20, 0, 40, 60, 0, 0, 0, 0};
    ofTexture in = filtertest::makeR8(3, 3, px);
    auto ad = stage("adaptiveThreshold.frag", GL_R8);
    ad->add<int>("threshold").set(3);
    ad->add<int>("threshSize").set(0);
    ad->add<int>("threshSize").set(44); // mean 55 + 44 = 99 < 100
    EXPECT_EQ(readU8(ad->apply(in, ofTexture()))[0], 255);
    ad->add<int>("threshSize").set(45); // 100: not strictly above
    EXPECT_EQ(readU8(ad->apply(in, ofTexture()))[0], 0);
}

TEST_F(Programs, ApplicationLuminanceProgram) {
    ofShader lum;
    // As with the stages, shader names are resolved against the folder of the source path given
    // first.
    ASSERT_TRUE(loadShaderWithSourcePath(lum, std::string(QUIL_APP_SRC_DIR) + "/ofxQuilApp.cpp",
                                         "shaders/red2gray.vert", "shaders/luminance.frag", ""));
    ASSERT_TRUE(lum.isLinked());
    const int w = 4, h = 3;
    std::vector<uint8_t> rgba = randomBytes(w * h * 4, 9);
    rgba[0] = rgba[1] = rgba[2] = 77;
    ofTexture in = filtertest::makeRGBA8(w, h, rgba);
    // Nearest filtering makes each output pixel read exactly one texel, with no blending between
    // neighbours.
    in.setTextureMinMagFilter(GL_NEAREST, GL_NEAREST);
    ofFbo fbo;
    // A one-channel 8-bit target of the same size, so output pixels map one to one onto input
    // texels.
    fbo.allocate(w, h, GL_R8);
    fbo.begin();
    ofClear(0, 0);
    ofPushStyle();
    // Blending is off and the draw colour is white, so the random alpha bytes and the current
    // colour cannot change the written level.
    ofDisableAlphaBlending();
    ofSetColor(255);
    lum.begin();
    in.draw(0, 0);
    lum.end();
    ofPopStyle();
    fbo.end();
    std::vector<double> ref(w * h);
    for (int i = 0; i < w * h; ++i)
        ref[i] = 0.299 * rgba[i * 4] + 0.587 * rgba[i * 4 + 1] + 0.114 * rgba[i * 4 + 2];
    auto out = readU8(fbo.getTexture());
    expectLevels(out, ref, "luminance");
    EXPECT_EQ(out[0], 77);
}

} // namespace
