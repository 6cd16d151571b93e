// The chain's compute path against its fragment programs, texel for texel; the adaptive threshold
// of both against an exact reference; the stage pool's misuse guard.
#include "filter_test_util.h"

#include "ImageFilterCompute.h"
#include "ImageFilterGPU.h"
#include "PassSchedule.h"
#include "ProcessFiltersGPU.h"

#include "ofEvents.h"

#include <cstring>

#include <algorithm>
#include <cmath>
#include <filesystem>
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

// The chain's switches, at their defaults unless a row names them.
struct ChainParameters {
    const char* name = "";
    bool flipV = false;
    bool flipH = false;
    bool dynamicSubtract = false;
    float speed = 1.0f;
    bool slowLearn = false;
    bool smoothEnable = true;
    int smooth = 4;
    bool highpassEnable = true;
    int blur = 10;
    int noise = 3;
    bool amplifyEnable = true;
    int amplify = 300;
    bool inverse = false;
    bool dynamicThreshold = false;
    int dynamicSize = 7;
    int imageThreshold = 20;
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
        {.name = "defaults"},
        {.name = "mirrored, learning",
         .flipV = true,
         .flipH = true,
         .dynamicSubtract = true,
         .speed = 300.0f},
        {.name = "slow learning, inverse",
         .flipH = true,
         .dynamicSubtract = true,
         .speed = 1000.0f,
         .slowLearn = true,
         .inverse = true},
        {.name = "all off", .smoothEnable = false, .highpassEnable = false, .amplifyEnable = false},
        {.name = "smooth off, high-pass on",
         .smoothEnable = false,
         .smooth = 0,
         .blur = 7,
         .noise = 2,
         .amplify = 128},
        {.name = "large kernels", .smooth = 15, .blur = 200, .noise = 30},
        {.name = "zero kernels",
         .smooth = 0,
         .blur = 0,
         .noise = 0,
         .amplify = 0,
         .dynamicSize = 0,
         .imageThreshold = 0},
        {.name = "adaptive", .dynamicThreshold = true},
        {.name = "adaptive large window, amplify off",
         .dynamicSubtract = true,
         .speed = 2000.0f,
         .smooth = 2,
         .blur = 5,
         .noise = 1,
         .amplifyEnable = false,
         .dynamicThreshold = true,
         .dynamicSize = 0,
         .imageThreshold = 255},
        {.name = "adaptive, all off",
         .smoothEnable = false,
         .highpassEnable = false,
         .amplifyEnable = false,
         .inverse = true,
         .dynamicThreshold = true,
         .dynamicSize = 3,
         .imageThreshold = 4},
        {.name = "amplify off, fixed threshold",
         .flipH = true,
         .smooth = 3,
         .blur = 6,
         .noise = 2,
         .amplifyEnable = false,
         .imageThreshold = 1},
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
    applyParameters(
        chain,
        {.name = "adaptive learning", .dynamicSubtract = true, .speed = 5.0f, .dynamicThreshold = true});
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

// The six published textures of a chain, in publication order.
std::vector<const ofTexture*> published(const ProcessFiltersGPU& c) {
    return {&c.rawTexture, &c.resultTexture,   &c.bgTexture,
            &c.fgTexture,  &c.highpassTexture, &c.amplifyTexture};
}

::testing::AssertionResult samePublished(const ProcessFiltersGPU& a, const ProcessFiltersGPU& b) {
    const char* labels[] = {"RAW", "RESULT", "BG", "FG", "HIGHPASS", "AMPLIFY"};
    auto pa = published(a), pb = published(b);
    for (size_t t = 0; t < pa.size(); ++t) {
        auto same = sameTexels(*pa[t], *pb[t]);
        if (!same) return same << " (" << labels[t] << ")";
    }
    return ::testing::AssertionSuccess();
}

// One frame through each chain, then the next frame number.
void processFrame(std::initializer_list<ProcessFiltersGPU*> chains, int w, int h, int frame) {
    const ofTexture in = sceneFrame(w, h, frame);
    for (ProcessFiltersGPU* chain : chains) {
        chain->subtractBackground.set(frame == 0);
        chain->process(in);
    }
    ofEvents().notifyDraw();
}

ImageFilterCompute& computeStage(const std::shared_ptr<ImageFilter<ofTexture>>& slot) {
    return dynamic_cast<ImageFilterCompute&>(*slot);
}

// [SECTION] Programs edited on disk

// The name under which a stage loads the file at `path`.
std::string stageName(const std::string& path) {
    return std::filesystem::relative(path, QUIL_FILTER_SRC_DIR).string();
}

// Every published texture's texels as read back, floats as their bytes.
std::vector<std::vector<uint8_t>> publishedTexels(const ProcessFiltersGPU& c) {
    std::vector<std::vector<uint8_t>> all;
    for (const ofTexture* t : published(c)) {
        if (t->getTextureData().glInternalFormat != GL_R32F) {
            all.push_back(readU8(*t));
            continue;
        }
        const std::vector<float> f = readF32(*t);
        std::vector<uint8_t> bytes(f.size() * sizeof(float));
        std::memcpy(bytes.data(), f.data(), bytes.size());
        all.push_back(std::move(bytes));
    }
    return all;
}

// Whether every texel holds the first one's value.
bool flat(const ofTexture& t) {
    const std::vector<float> v = readF32(t);
    return std::all_of(v.begin(), v.end(), [&](float x) { return x == v.front(); });
}

// The vertex program with every fragment sampling the input's first texel.
std::string sampleOneTexel(std::string vertex) {
    const std::string position = "position.xy / vec2(textureSize(tex, 0))";
    const size_t at = vertex.find(position);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) vertex.replace(at, position.size(), "vec2(0.5) / vec2(textureSize(tex, 0))");
    return vertex;
}

// Copies of the vertex program and of the threshold's program; the test edits a copy as an
// operator edits the file at the build place.
class ProgramCopies : public filtertest::FilterGlTest {
protected:
    void SetUp() override {
        filtertest::FilterGlTest::SetUp();
        ASSERT_TRUE(ImageFilterCompute::available());
        builtText = quiltest::readFile(std::string(QUIL_FILTER_SRC_DIR) + "/shaders/threshold.frag");
        builtVertex = quiltest::readFile(std::string(QUIL_FILTER_SRC_DIR) + "/shaders/pass.vert");
        quiltest::writeFile(copy, builtText);
        quiltest::writeFile(vertexCopy, builtVertex);
    }

    quiltest::TempDir dir;
    const std::string copy = dir.file("threshold.frag");
    const std::string vertexCopy = dir.file("pass.vert");
    std::string builtText, builtVertex;
};

// Every shader stage of both chains loads the vertex program's copy, the threshold stage the copy
// of its own program.
class EditedProgram : public ProgramCopies {
protected:
    void SetUp() override {
        ProgramCopies::SetUp();
        if (HasFatalFailure()) return;
        fragmentChain = std::make_unique<ProcessFiltersGPU>(false);
        computeChain = std::make_unique<ProcessFiltersGPU>(true);
        for (ProcessFiltersGPU* chain : {&fragment(), &compute()}) {
            for (auto& stage : chain->shaderFilters)
                stage->vertName = stageName(vertexCopy);
            std::static_pointer_cast<ImageFilterGPU>(chain->thresholdFilter)->fragName = stageName(copy);
            chain->reloadShaders();
        }
    }
    ProcessFiltersGPU& fragment() { return *fragmentChain; }
    ProcessFiltersGPU& compute() { return *computeChain; }
    // Frames through both chains; every published texture of the compute chain must be the fragment
    // chain's. The threshold's result is returned.
    std::vector<uint8_t> run(const char* step) {
        for (int frame = 0; frame < 3; ++frame) {
            processFrame({&fragment(), &compute()}, 37, 23, frame);
            EXPECT_TRUE(samePublished(fragment(), compute())) << step << ", frame " << frame;
        }
        return readU8(compute().resultTexture);
    }
    void reload() {
        compute().reloadShaders();
        fragment().reloadShaders();
    }
    // Compute passes of every stage but the threshold so far.
    int otherKernelPasses() {
        int n = 0;
        for (auto& stage : compute().shaderFilters)
            if (stage != compute().thresholdFilter)
                n += dynamic_cast<ImageFilterCompute&>(*stage).computePasses;
        return n;
    }
    int kernelPasses() { return otherKernelPasses() + computeStage(compute().thresholdFilter).computePasses; }

    std::unique_ptr<ProcessFiltersGPU> fragmentChain, computeChain; // made with the context
};

TEST_F(EditedProgram, RunsAsEditedWhileTheOtherStagesKeepTheirKernels) {
    ImageFilterCompute& threshold = computeStage(compute().thresholdFilter);
    ASSERT_TRUE(threshold.computeLoaded) << "an unedited copy is the program the kernel reproduces";
    const std::vector<uint8_t> asBuilt = run("as built");
    EXPECT_GT(threshold.computePasses, 0);
    EXPECT_GT(std::count(asBuilt.begin(), asBuilt.end(), 255), 0) << "the scene has foreground";

    // White where the built program gives black, and the other way round.
    std::string edited = builtText;
    const std::string decision = "? 1.0 : 0.0";
    ASSERT_NE(edited.find(decision), std::string::npos);
    edited.replace(edited.find(decision), decision.size(), "? 0.0 : 1.0");
    quiltest::writeFile(copy, edited);
    reload();
    EXPECT_FALSE(threshold.computeLoaded);
    for (auto& stage : compute().shaderFilters) {
        if (stage == compute().thresholdFilter) continue;
        EXPECT_TRUE(computeStage(stage).computeLoaded) << stage->fragName;
    }

    const int thresholdKernel = threshold.computePasses, thresholdFragment = threshold.fragmentPasses;
    const int others = otherKernelPasses();
    const std::vector<uint8_t> inverted = run("edited");
    EXPECT_EQ(threshold.computePasses, thresholdKernel);
    EXPECT_EQ(threshold.fragmentPasses, thresholdFragment + 3);
    EXPECT_GT(otherKernelPasses(), others);
    // The same frames as before: the edit's result, texel for texel.
    ASSERT_EQ(inverted.size(), asBuilt.size());
    for (size_t i = 0; i < inverted.size(); ++i)
        ASSERT_EQ(inverted[i], 255 - asBuilt[i]) << "texel " << i;

    quiltest::writeFile(copy, builtText);
    reload();
    EXPECT_TRUE(threshold.computeLoaded);
    EXPECT_EQ(run("restored"), asBuilt);
    EXPECT_EQ(threshold.fragmentPasses, thresholdFragment + 3);
}

TEST_F(EditedProgram, AProgramThatNoLongerCompilesLeavesACopyStageAndNoKernel) {
    quiltest::writeFile(copy, "#version 430 core\nvoid main() { not glsl; }\n");
    {
        filtertest::ScopedLogCapture log;
        reload();
    }
    EXPECT_FALSE(computeStage(compute().thresholdFilter).computeLoaded);
    run("broken");
    // RESULT is the amplified image as it is, levels between black and white included.
    for (ProcessFiltersGPU* chain : {&fragment(), &compute()}) {
        EXPECT_FALSE(std::static_pointer_cast<ImageFilterGPU>(chain->thresholdFilter)->loaded);
        const std::vector<uint8_t> amplified = readU8(chain->amplifyTexture);
        const auto grey = [](uint8_t v) { return v > 0 && v < 255; };
        EXPECT_GT(std::count_if(amplified.begin(), amplified.end(), grey), 0);
        EXPECT_EQ(chain->resultTexture.getTextureData().glInternalFormat, GL_R8);
        EXPECT_EQ(readU8(chain->resultTexture), amplified) << (chain == &compute() ? "compute" : "fragment");
    }
}

TEST_F(EditedProgram, AnEditedVertexProgramTakesEveryStageOffItsKernelUntilRestored) {
    auto kernels = [&](bool expected, const char* step) {
        for (auto& stage : compute().shaderFilters)
            EXPECT_EQ(computeStage(stage).computeLoaded, expected) << step << ", " << stage->fragName;
    };
    kernels(true, "an unedited copy");
    run("as built");
    const auto asBuilt = publishedTexels(compute());
    EXPECT_FALSE(flat(compute().rawTexture));

    quiltest::writeFile(vertexCopy, sampleOneTexel(builtVertex));
    reload();
    kernels(false, "edited");
    // The copy stages draw through no program of ours.
    for (auto* slot :
         {&compute().bgCaptureFilter, &compute().bgCaptureAccumFilter, &compute().bgFromAccumFilter,
          &compute().accumFromLearnFilter, &compute().foregroundHoldFilter})
        EXPECT_TRUE(computeStage(*slot).computeLoaded);
    const int passes = kernelPasses();
    run("edited");
    EXPECT_EQ(kernelPasses(), passes);
    EXPECT_TRUE(flat(compute().rawTexture)) << "every pass samples one texel";

    quiltest::writeFile(vertexCopy, builtVertex);
    reload();
    kernels(true, "restored");
    run("restored");
    EXPECT_GT(kernelPasses(), passes);
    EXPECT_EQ(publishedTexels(compute()), asBuilt);
}

// A stage made while the vertex program on disk is edited starts on its fragment program, whatever
// its kind; made from an unedited copy, on its kernel.
TEST_F(ProgramCopies, AStageMadeWithAnEditedVertexProgramStartsOnItsFragmentProgram) {
    const struct {
        const char* frag;
        int format;
    } stages[] = {{"shaders/flip.frag", GL_R8},      {"shaders/addWeighted.frag", GL_R16},
                  {"shaders/subtract.frag", GL_R8},  {"shaders/blur_h.frag", GL_R32F},
                  {"shaders/blur_v.frag", GL_R32F},  {"shaders/amplify.frag", GL_R8},
                  {"shaders/threshold.frag", GL_R8}, {"shaders/adaptiveThreshold.frag", GL_R8}};
    const int w = 37, h = 23;
    const ofTexture in = filtertest::makeR8(w, h, randomLevels(w * h, 3));
    const ofTexture in2 = filtertest::makeR8(w, h, randomLevels(w * h, 4));
    for (bool edited : {false, true}) {
        quiltest::writeFile(vertexCopy, edited ? sampleOneTexel(builtVertex) : builtVertex);
        for (const auto& s : stages) {
            ImageFilterCompute::Kind kind;
            ASSERT_TRUE(ImageFilterCompute::kindFor(s.frag, kind));
            ImageFilterGPU fragment(stageName(vertexCopy), s.frag, s.format);
            ImageFilterCompute compute(kind, stageName(vertexCopy), s.frag, s.format);
            for (ImageFilterGPU* stage : {&fragment, static_cast<ImageFilterGPU*>(&compute)}) {
                stage->add<float>("fLearnRate").set(0.5f);
                stage->add<int>("half_kernel").set(3);
                stage->add<int>("highpassAmp").set(300);
                stage->add<int>("threshold").set(100);
                stage->add<int>("threshSize").set(0);
            }
            EXPECT_EQ(compute.computeLoaded, !edited) << s.frag << (edited ? ", edited" : "");
            const ofTexture a = fragment.apply(in, in2), b = compute.apply(in, in2);
            EXPECT_TRUE(sameTexels(a, b)) << s.frag << (edited ? ", edited" : "");
            EXPECT_EQ(flat(b), edited) << s.frag;
            EXPECT_EQ(compute.computePasses, edited ? 0 : 1) << s.frag;
        }
    }
}

// [SECTION] Chains in one process

TEST_F(ComputePath, TwoChainsSideBySideGiveTheTexturesOfOneAlone) {
    const ChainParameters first{.name = "learning", .dynamicSubtract = true, .speed = 300.0f};
    const ChainParameters second{.name = "adaptive, inverse", .inverse = true, .dynamicThreshold = true};
    ProcessFiltersGPU alone(true), reference(false);
    applyParameters(alone, first);
    applyParameters(reference, second);
    std::vector<std::vector<uint8_t>> aloneResults;
    for (int frame = 0; frame < 4; ++frame) {
        processFrame({&alone}, 37, 23, frame);
        aloneResults.push_back(readU8(alone.resultTexture));
    }
    ProcessFiltersGPU left(true), right(true);
    applyParameters(left, first);
    applyParameters(right, second);
    for (int frame = 0; frame < 4; ++frame) {
        // The other chain at another size and with other switches, between each of the first's frames.
        processFrame({&left}, 37, 23, frame);
        processFrame({&right, &reference}, 64, 48, frame);
        EXPECT_EQ(readU8(left.resultTexture), aloneResults[size_t(frame)]) << "frame " << frame;
        EXPECT_TRUE(samePublished(right, reference)) << "frame " << frame;
    }
}

TEST_F(ComputePath, ChainMadeAgainAfterTheFirstIsDestroyedRunsAsTheFirst) {
    std::shared_ptr<ImageFilter<ofTexture>> kept;
    for (int round = 0; round < 2; ++round) {
        auto chain = std::make_unique<ProcessFiltersGPU>(true);
        ProcessFiltersGPU reference(false);
        for (int frame = 0; frame < 3; ++frame) {
            processFrame({chain.get(), &reference}, 37, 23, frame);
            EXPECT_TRUE(samePublished(*chain, reference)) << "round " << round << ", frame " << frame;
        }
        if (round == 0) kept = chain->thresholdFilter;
    }
    // A stage that outlives its chain runs on its own.
    const ofTexture in = filtertest::makeR8(5, 1, {0, 20, 21, 200, 255});
    kept->add<int>("threshold").set(20);
    EXPECT_EQ(readU8(kept->apply(in, ofTexture())), (std::vector<uint8_t>{0, 0, 255, 255, 255}));
}

// The blurs' windows are not limited by the kernels: a half width of hundreds of texels runs as a
// kernel and gives the fragment program's floats.
TEST_F(ComputePath, WideBlurWindowsRunAsKernels) {
    const int w = 300, h = 280;
    std::mt19937 rng{5};
    std::vector<uint8_t> px(size_t(w) * h);
    for (auto& b : px)
        b = uint8_t(rng());
    const ofTexture in = filtertest::makeR8(w, h, px);
    for (const char* frag : {"shaders/blur_h.frag", "shaders/blur_v.frag"}) {
        ImageFilterCompute::Kind kind;
        ASSERT_TRUE(ImageFilterCompute::kindFor(frag, kind));
        ImageFilterGPU fragment("shaders/pass.vert", frag, GL_R32F);
        ImageFilterCompute compute(kind, "shaders/pass.vert", frag, GL_R32F);
        for (int half : {257, 270, 299}) {
            fragment.add<int>("half_kernel").set(half);
            compute.add<int>("half_kernel").set(half);
            EXPECT_TRUE(sameTexels(fragment.apply(in, ofTexture()), compute.apply(in, ofTexture())))
                << frag << ", half kernel " << half;
        }
        EXPECT_EQ(compute.computePasses, 3) << frag;
        EXPECT_EQ(compute.fragmentPasses, 0) << frag;
    }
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
    // The compute stages join a schedule, whose stages' buffers feed the stages after them.
    auto stage = [](PassSchedule& schedule, bool compute, const char* frag,
                    int half) -> std::shared_ptr<ImageFilterGPU> {
        std::shared_ptr<ImageFilterGPU> s;
        ImageFilterCompute::Kind kind;
        if (compute && ImageFilterCompute::kindFor(frag, kind)) {
            auto c = std::make_shared<ImageFilterCompute>(kind, "shaders/pass.vert", frag, GL_R32F);
            schedule.adopt(*c);
            s = c;
        } else {
            s = std::make_shared<ImageFilterGPU>("shaders/pass.vert", frag, GL_R32F);
        }
        s->add<int>("half_kernel").set(half);
        return s;
    };
    const struct { int w, h; } sizes[] = {{37, 23}, {13, 7}, {150, 7}};
    for (const auto& size : sizes) {
        for (int half = 0; half <= 12; ++half) {
            std::mt19937 rng{unsigned(half)};
            std::vector<uint8_t> px(size_t(size.w) * size.h);
            for (auto& b : px)
                b = uint8_t(rng());
            const ofTexture in = filtertest::makeR8(size.w, size.h, px);
            ofTexture fragment = in, compute = in;
            PassSchedule schedule;
            std::vector<std::shared_ptr<ImageFilterGPU>> alive; // a stage's buffer goes with it
            for (const char* frag : {"shaders/blur_h.frag", "shaders/blur_v.frag", "shaders/blur_h.frag"}) {
                alive.push_back(stage(schedule, false, frag, half));
                fragment = alive.back()->apply(fragment, ofTexture());
                alive.push_back(stage(schedule, true, frag, half));
                compute = alive.back()->apply(compute, ofTexture());
                EXPECT_TRUE(sameTexels(fragment, compute))
                    << frag << ", " << size.w << "x" << size.h << ", half kernel " << half;
            }
        }
    }
}
