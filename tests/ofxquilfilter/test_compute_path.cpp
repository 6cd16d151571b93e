// The chain's compute path against its fragment programs, texel for texel; the adaptive threshold
// of both against an exact reference; the stage pool's misuse guard.
#include "filter_test_util.h"

#include "ImageFilterCompute.h"
#include "ImageFilterGPU.h"
#include "ProcessFiltersGPU.h"

#include "ofEvents.h"

#include <cstring>

#include <algorithm>
#include <cmath>
#include <random>

using filtertest::readF32;
using filtertest::readU8;

namespace {

class AdaptiveThreshold : public filtertest::FilterGlTest {
protected:
    // The fragment stage, then the compute stage.
    std::vector<std::shared_ptr<ImageFilterGPU>> stages() {
        const char* frag = "shaders/adaptiveThreshold.frag";
        auto fragment = std::make_shared<ImageFilterGPU>("shaders/pass.vert", frag, GL_R8);
        EXPECT_TRUE(fragment->loaded);
        std::vector<std::shared_ptr<ImageFilterGPU>> all{fragment};
        EXPECT_TRUE(ImageFilterCompute::available());
        auto compute = std::make_shared<ImageFilterCompute>(ImageFilterCompute::Kind::AdaptiveThreshold,
                                                            "shaders/pass.vert", frag, GL_R8);
        EXPECT_TRUE(compute->computeLoaded);
        all.push_back(compute);
        return all;
    }
    static const char* pathOf(const std::shared_ptr<ImageFilterGPU>& s) {
        return dynamic_cast<ImageFilterCompute*>(s.get()) ? "compute" : "fragment";
    }
};

std::vector<uint8_t> randomLevels(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = uint8_t(rng() & 0xff);
    return v;
}

// Exact in integers: white where the level exceeds the window mean plus the offset by more than
// 1/512 level, as the fixed threshold's guard; the window (made odd, 3 to 255) cut at the border.
std::vector<uint8_t> adaptiveReference(const std::vector<uint8_t>& px, int w, int h, int threshold,
                                       int offset) {
    const int half = std::min((std::max(3, threshold) / 2 * 2 + 1) / 2, 127);
    std::vector<uint8_t> out(px.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int64_t sum = 0, n = 0;
            for (int j = std::max(0, y - half); j <= std::min(h - 1, y + half); ++j) {
                for (int i = std::max(0, x - half); i <= std::min(w - 1, x + half); ++i) {
                    sum += px[j * w + i];
                    ++n;
                }
            }
            // level > sum / n + offset + 1/512  <=>  512 (level - offset) n > 512 sum + n
            const int64_t level = px[y * w + x];
            out[y * w + x] = 512 * (level - offset) * n > 512 * sum + n ? 255 : 0;
        }
    }
    return out;
}

TEST_F(AdaptiveThreshold, FlatRegionsStayBlack) {
    const int w = 30, h = 30;
    for (auto& stage : stages())
        for (int level : {0, 1, 7, 100, 254, 255}) {
            ofTexture in = filtertest::makeR8(w, h, std::vector<uint8_t>(w * h, uint8_t(level)));
            for (int threshold : {0, 5, 20, 21, 100, 255}) {
                stage->add<int>("threshold").set(threshold);
                stage->add<int>("threshSize").set(0);
                auto out = readU8(stage->apply(in, ofTexture()));
                EXPECT_EQ(std::count(out.begin(), out.end(), 0), w * h)
                    << pathOf(stage) << " level " << level << " window for " << threshold;
            }
        }
}

TEST_F(AdaptiveThreshold, MatchesExactReference) {
    struct Case {
        int w, h, threshold, offset;
    } cases[] = {{13, 11, 3, 0},  {13, 11, 4, 2},   {31, 17, 20, 7},   {31, 17, 21, -3},
                 {64, 48, 99, 1}, {64, 48, 255, 0}, {300, 5, 254, 20}, {7, 1, 255, 0}};
    for (auto& stage : stages())
        for (const auto& c : cases) {
            // Noise over plateaus: many windows are flat or differ from their centre by a fraction.
            std::vector<uint8_t> px = randomLevels(c.w * c.h, unsigned(c.w * 31 + c.threshold));
            for (int i = 0; i < c.w * c.h; ++i)
                if ((i / 5) % 3 != 0) px[i] = uint8_t(40 + (i / (5 * c.w)) % 4);
            ofTexture in = filtertest::makeR8(c.w, c.h, px);
            stage->add<int>("threshold").set(c.threshold);
            stage->add<int>("threshSize").set(c.offset);
            EXPECT_EQ(readU8(stage->apply(in, ofTexture())),
                      adaptiveReference(px, c.w, c.h, c.threshold, c.offset))
                << pathOf(stage) << " " << c.w << "x" << c.h << " threshold " << c.threshold << " offset "
                << c.offset;
        }
}

// [SECTION] Rounding into 8 bits

// The compute forms round their 8-bit results themselves: they must round every value as the
// fragment programs' 8-bit targets do, at and beside the halfway points between levels too.
class EightBitRounding : public filtertest::FilterGlTest {};

TEST_F(EightBitRounding, AmplifyRoundsAsTheFragmentTarget) {
    ASSERT_TRUE(ImageFilterCompute::available());
    // Float inputs around every level and halfway point of the square root of the outputs' levels,
    // a few ulps apart, and plain levels of an 8-bit image.
    std::vector<float> values;
    for (int amp : {128, 300}) {
        for (int half = 0; half <= 2 * 255 + 1; ++half) {
            const double target = half / 2.0 * 128.0 / amp; // v^2 giving that output level
            float v = float(std::sqrt(target * 255.0) / 255.0);
            for (int i = 0; i < 6; ++i)
                v = std::nextafter(v, 0.0f);
            for (int i = 0; i < 13; ++i, v = std::nextafter(v, 2.0f))
                values.push_back(v);
        }
    }
    for (int level = 0; level < 256; ++level)
        values.push_back(float(level) / 255.0f);
    const int w = 97, h = int((values.size() + w - 1) / w);
    values.resize(size_t(w) * h, 0.5f);
    ofTexture in = filtertest::makeR32F(w, h, values);
    auto fragment = std::make_shared<ImageFilterGPU>("shaders/pass.vert", "shaders/amplify.frag", GL_R8);
    auto compute = std::make_shared<ImageFilterCompute>(ImageFilterCompute::Kind::Amplify,
                                                        "shaders/pass.vert", "shaders/amplify.frag", GL_R8);
    ASSERT_TRUE(compute->computeLoaded);
    for (int amp : {1, 64, 128, 300}) {
        fragment->add<int>("highpassAmp").set(amp);
        compute->add<int>("highpassAmp").set(amp);
        auto a = readU8(fragment->apply(in, ofTexture()));
        auto b = readU8(compute->apply(in, ofTexture()));
        ASSERT_EQ(a.size(), b.size());
        int differing = 0, first = -1;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i] && differing++ == 0) first = int(i);
        EXPECT_EQ(differing, 0) << "amplify " << amp << ", first at input "
                                << values[size_t(std::max(first, 0))];
    }
}

TEST_F(EightBitRounding, LuminanceRoundsAsTheFragmentTarget) {
    ASSERT_TRUE(ImageFilterCompute::available());
    // Random colours and every grey, both mirrors, at an odd size.
    const int w = 301, h = 223;
    std::mt19937 rng(17);
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = (i % 4 == 3) ? 255 : uint8_t(rng());
    for (int g = 0; g < 256; ++g)
        for (int k = 0; k < 3; ++k)
            rgba[size_t(g) * 4 + k] = uint8_t(g);
    ofTexture in = filtertest::makeRGBA8(w, h, rgba);
    auto fragment = std::make_shared<ImageFilterGPU>("shaders/pass.vert", "shaders/flip.frag", GL_R8);
    auto compute = std::make_shared<ImageFilterCompute>(ImageFilterCompute::Kind::Flip, "shaders/pass.vert",
                                                        "shaders/flip.frag", GL_R8);
    ASSERT_TRUE(compute->computeLoaded);
    for (int mirrors = 0; mirrors < 4; ++mirrors) {
        for (auto* stage :
             {static_cast<ImageFilterGPU*>(fragment.get()), static_cast<ImageFilterGPU*>(compute.get())}) {
            stage->add<bool>("bVerticalMirror").set(mirrors & 1);
            stage->add<bool>("bHorizontalMirror").set(mirrors & 2);
        }
        EXPECT_EQ(readU8(fragment->apply(in, ofTexture())), readU8(compute->apply(in, ofTexture())))
            << "mirrors " << mirrors;
    }
}

// [SECTION] Both paths of the chain

struct ChainParameters {
    const char* name;
    bool flipV = false, flipH = false;
    bool dynamicSubtract = false;
    float speed = 1.0f;
    bool slowLearn = false;
    bool smoothEnable = true;
    int smooth = 4;
    bool highpassEnable = true;
    int blur = 10, noise = 3;
    bool amplifyEnable = true;
    int amplify = 300;
    bool inverse = false, dynamicThreshold = false;
    int dynamicSize = 7, imageThreshold = 20;
};

void applyParameters(Filters& c, const ChainParameters& p) {
    c.flipVertical.set(p.flipV);
    c.flipHorizontal.set(p.flipH);
    c.dynamicSubtract.set(p.dynamicSubtract);
    c.subtractSpeed.set(p.speed);
    c.slowLearn.set(p.slowLearn);
    c.smoothEnable.set(p.smoothEnable);
    c.smooth.set(p.smooth);
    c.highpassEnable.set(p.highpassEnable);
    c.highpassBlur.set(p.blur);
    c.highpassNoise.set(p.noise);
    c.amplifyEnable.set(p.amplifyEnable);
    c.amplify.set(p.amplify);
    c.inverse.set(p.inverse);
    c.dynamicThreshold.set(p.dynamicThreshold);
    c.dynamicThresholdSize.set(p.dynamicSize);
    c.imageThreshold.set(p.imageThreshold);
}

// A noisy colour background with a bright and a dark block moving over it.
ofTexture sceneFrame(int w, int h, int frame) {
    std::mt19937 rng(unsigned(frame * 7919 + w));
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    const int bx = (frame * 3) % std::max(1, w - 6), by = h / 3;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
            for (int k = 0; k < 3; ++k)
                p[k] = uint8_t(70 + 40 * k + (rng() % 23));
            if (x >= bx && x < bx + 6 && y >= by && y < by + 5) p[0] = p[1] = p[2] = 230;
            if (x >= w - bx - 5 && x < w - bx && y >= 2 * h / 3 && y < 2 * h / 3 + 4) p[0] = p[1] = p[2] = 10;
            p[3] = 255;
        }
    }
    return filtertest::makeRGBA8(w, h, rgba);
}

// Equal size, format and bits.
::testing::AssertionResult sameTexels(const ofTexture& a, const ofTexture& b) {
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return ::testing::AssertionFailure() << "sizes differ";
    const int format = a.getTextureData().glInternalFormat;
    if (format != b.getTextureData().glInternalFormat)
        return ::testing::AssertionFailure() << "formats differ";
    if (format == GL_R32F) {
        auto fa = readF32(a), fb = readF32(b);
        for (size_t i = 0; i < fa.size(); ++i)
            if (std::memcmp(&fa[i], &fb[i], sizeof(float)) != 0)
                return ::testing::AssertionFailure()
                       << "float texel " << i << ": " << fa[i] << " vs " << fb[i];
        return ::testing::AssertionSuccess();
    }
    auto ua = readU8(a), ub = readU8(b);
    for (size_t i = 0; i < ua.size(); ++i)
        if (ua[i] != ub[i])
            return ::testing::AssertionFailure()
                   << "texel " << i << ": " << int(ua[i]) << " vs " << int(ub[i]);
    return ::testing::AssertionSuccess();
}

class ComputePath : public filtertest::FilterGlTest {};

TEST_F(ComputePath, PublishesTheFragmentProgramsTexelsFrameByFrame) {
    ASSERT_TRUE(ImageFilterCompute::available());
    const ChainParameters sets[] = {
        {"defaults"},
        {"mirrored, learning", true, true, true, 300.0f},
        {"slow learning, inverse", false, true, true, 1000.0f, true, true, 4, true, 10, 3, true, 300, true},
        {"all off", false, false, false, 1.0f, false, false, 4, false, 10, 3, false},
        {"smooth off, high-pass on", false, false, false, 1.0f, false, false, 0, true, 7, 2, true, 128},
        {"large kernels", false, false, false, 1.0f, false, true, 15, true, 200, 30, true, 300},
        {"zero kernels", false, false, false, 1.0f, false, true, 0, true, 0, 0, true, 0, false, false, 0, 0},
        {"adaptive", false, false, false, 1.0f, false, true, 4, true, 10, 3, true, 300, false, true, 7, 20},
        {"adaptive large window, amplify off", false, false, true, 2000.0f, false, true, 2, true, 5, 1, false,
         300, false, true, 0, 255},
        {"adaptive, all off", false, false, false, 1.0f, false, false, 4, false, 10, 3, false, 300, true,
         true, 3, 4},
        {"amplify off, fixed threshold", false, true, false, 1.0f, false, true, 3, true, 6, 2, false, 300,
         false, false, 7, 1},
    };
    struct Size {
        int w, h;
        // The first wider than a work group of the horizontal blur covers (eight runs of 16 texels); the
        // last narrower than a run of 16 texels.
    } sizes[] = {{150, 70}, {64, 48}, {37, 23}, {13, 7}};
    const char* labels[] = {"RAW", "RESULT", "BG", "FG", "HIGHPASS", "AMPLIFY"};
    for (const auto& size : sizes) {
        ProcessFiltersGPU fragment(false), compute(true);
        ASSERT_FALSE(fragment.computePath);
        ASSERT_TRUE(compute.computePath);
        for (size_t s = 0; s < std::size(sets); ++s) {
            for (int frame = 0; frame < 5; ++frame) {
                // Mid-stream: the next set switches modes at the same size; the last frame of each
                // set runs at another size (background stretched until the next capture).
                const bool otherSize = frame == 3;
                const int w = otherSize ? size.w + 3 : size.w, h = otherSize ? size.h - 2 : size.h;
                ofTexture in = sceneFrame(w, h, int(s) * 5 + frame);
                for (ProcessFiltersGPU* chain : {&fragment, &compute}) {
                    applyParameters(*chain, sets[s]);
                    chain->subtractBackground.set(frame == 1 || frame == 4);
                    chain->process(in);
                }
                ofEvents().notifyDraw();
                ofTexture* a[] = {&fragment.rawTexture, &fragment.resultTexture,   &fragment.bgTexture,
                                  &fragment.fgTexture,  &fragment.highpassTexture, &fragment.amplifyTexture};
                ofTexture* b[] = {&compute.rawTexture, &compute.resultTexture,   &compute.bgTexture,
                                  &compute.fgTexture,  &compute.highpassTexture, &compute.amplifyTexture};
                for (int t = 0; t < 6; ++t)
                    EXPECT_TRUE(sameTexels(*a[t], *b[t]))
                        << labels[t] << ", " << sets[s].name << ", " << w << "x" << h << ", frame " << frame;
            }
        }
        // Every compute stage ran its compute form, and the fragment programs only on the
        // stretched background.
        for (auto& stage : compute.shaderFilters) {
            auto* c = dynamic_cast<ImageFilterCompute*>(stage.get());
            ASSERT_NE(c, nullptr) << stage->fragName;
            EXPECT_GT(c->computePasses, 0) << stage->fragName;
            if (c->kind != ImageFilterCompute::Kind::Learn && c->kind != ImageFilterCompute::Kind::Subtract) {
                EXPECT_EQ(c->fragmentPasses, 0) << stage->fragName;
            }
        }
    }
}

TEST_F(ComputePath, SettledChainAllocatesNothing) {
    ProcessFiltersGPU chain(true);
    applyParameters(chain, {"adaptive learning", false, false, true, 5.0f, false, true, 4, true, 10, 3, true,
                            300, false, true, 7, 20});
    auto allocations = [&] {
        int n = 0;
        for (auto* slot :
             {&chain.flipFilter, &chain.learnFilter, &chain.bgCaptureFilter, &chain.bgCaptureAccumFilter,
              &chain.bgFromAccumFilter, &chain.accumFromLearnFilter, &chain.subtractFilter,
              &chain.smoothBlurH, &chain.highpassBlurH, &chain.noiseBlurH, &chain.smoothBlurV,
              &chain.highpassBlurV, &chain.noiseBlurV, &chain.amplifyFilter, &chain.adaptiveThresholdFilter,
              &chain.thresholdFilter, &chain.foregroundHoldFilter})
            n += std::static_pointer_cast<ImageFilterGPU>(*slot)->allocationCount;
        return n;
    };
    for (int frame = 0; frame < 2; ++frame) {
        chain.subtractBackground.set(frame == 0);
        chain.process(sceneFrame(40, 30, frame));
    }
    const int settled = allocations();
    for (int frame = 2; frame < 6; ++frame) {
        chain.subtractBackground.set(frame == 4);
        chain.process(sceneFrame(40, 30, frame));
    }
    EXPECT_EQ(allocations(), settled);
}

// [SECTION] Stage pool

TEST(StagePool, WrongTypeLogsAndGivesADetachedParameter) {
    filtertest::ScopedLogCapture log;
    ParameterPool pool;
    pool.add<int>("threshold").set(20);
    ofParameter<float>& wrong = pool.get<float>("threshold");
    wrong.set(0.5f);
    ofParameter<bool>& wrongAdd = pool.add<bool>("threshold");
    wrongAdd.set(true);
    EXPECT_EQ(pool.get<int>("threshold").get(), 20);
    EXPECT_EQ(pool.parameters.size(), 1u);
    EXPECT_EQ(log->countLevel(OF_LOG_ERROR, "ParameterPool"), 2);
}

} // namespace
// Each blur reads the one before from its buffer, whose rows end in a padded quad: at widths that
// are not a multiple of four the padding holds whatever the stage computed there (NaN from the
// empty windows past the edge, for a blur), which must count as nothing.
TEST_F(ComputePath, BlursReadTheBufferOfTheBlurBefore) {
    auto stage = [](bool compute, const char* frag, int half) -> std::shared_ptr<ImageFilterGPU> {
        std::shared_ptr<ImageFilterGPU> s;
        ImageFilterCompute::Kind kind;
        if (compute && ImageFilterCompute::kindFor(frag, kind)) {
            s = std::make_shared<ImageFilterCompute>(kind, "shaders/pass.vert", frag, GL_R32F);
        } else {
            s = std::make_shared<ImageFilterGPU>("shaders/pass.vert", frag, GL_R32F);
        }
        s->add<int>("half_kernel").set(half);
        return s;
    };
    const struct {
        int w, h;
    } sizes[] = {{37, 23}, {13, 7}, {150, 7}};
    for (const auto& size : sizes) {
        for (int half = 0; half <= 12; ++half) {
            std::mt19937 rng{unsigned(half)};
            std::vector<uint8_t> px(size_t(size.w) * size.h);
            for (auto& b : px)
                b = uint8_t(rng());
            const ofTexture in = filtertest::makeR8(size.w, size.h, px);
            ofTexture fragment = in, compute = in;
            std::vector<std::shared_ptr<ImageFilterGPU>> alive; // a stage's buffer goes with it
            for (const char* frag : {"shaders/blur_h.frag", "shaders/blur_v.frag", "shaders/blur_h.frag"}) {
                alive.push_back(stage(false, frag, half));
                fragment = alive.back()->apply(fragment, ofTexture());
                alive.push_back(stage(true, frag, half));
                compute = alive.back()->apply(compute, ofTexture());
                EXPECT_TRUE(sameTexels(fragment, compute))
                    << frag << ", " << size.w << "x" << size.h << ", half kernel " << half;
            }
        }
    }
}
