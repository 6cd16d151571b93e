// The chain's six published images, frame by frame over a short moving sequence, against a CPU
// reference of the same arithmetic written with OpenCV. Each image is checked against the reference
// computed from the published images it is made of (RAW from the input, FG from RAW and BG, HIGHPASS
// from FG, AMPLIFY from HIGHPASS, RESULT from AMPLIFY), so a skipped stage or an ignored switch shows
// at the image where it happens, and float rounding of one stage does not spread into the next.
#include "filter_test_util.h"

#include "ProcessFiltersGPU.h"

#include "ofEvents.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 64, kHeight = 48;
constexpr int kFrames = 6;
constexpr int kRecaptureFrame = 4; // "Subtract BG (b)" is ticked for this frame only

// [SECTION] Input sequence

// A colour scene: a gradient background with some texture, per-frame sensor noise, and moving blobs
// from faint (a few levels, where the amplification does not saturate) to bright.
cv::Mat sceneFrame(int frame) {
    cv::Mat bgr(kHeight, kWidth, CV_64FC3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            bgr.at<cv::Vec3d>(y, x) = cv::Vec3d(40 + x, 60 + y + (x * 7 % 5), 50 + (x + y) / 2);
    if (frame > 0) {
        struct Blob {
            int x, y, r;
            double gain;
        } blobs[] = {{8 + 5 * frame, 12, 5, 90},
                     {50 - 3 * frame, 30 + frame, 4, 9},
                     {20, 10 + 4 * frame, 3, 35},
                     {34 + frame, 38, 7, 5}};
        cv::Mat layer = cv::Mat::zeros(bgr.size(), CV_64FC3);
        for (const Blob& b : blobs)
            cv::circle(layer, cv::Point(b.x, b.y), b.r, cv::Scalar::all(b.gain), cv::FILLED);
        bgr += layer;
    }
    cv::Mat noise(kHeight, kWidth, CV_64FC3);
    cv::RNG rng(1000 + frame);
    rng.fill(noise, cv::RNG::UNIFORM, -3, 4);
    bgr += noise;
    cv::Mat bgr8;
    bgr.convertTo(bgr8, CV_8UC3); // rounds and saturates
    return bgr8;
}

ofTexture uploadRGBA(const cv::Mat& bgr8) {
    cv::Mat rgba;
    cv::cvtColor(bgr8, rgba, cv::COLOR_BGR2RGBA);
    return filtertest::makeRGBA8(rgba.cols, rgba.rows, std::vector<uint8_t>(rgba.datastart, rgba.dataend));
}

// [SECTION] The arithmetic of the stages

// A published image as values 0..1 (8-bit images as level / 255).
cv::Mat readBack(const ofTexture& t) {
    std::vector<float> v = filtertest::readF32(t);
    cv::Mat m(int(t.getHeight()), int(t.getWidth()), CV_32F, v.data());
    cv::Mat d;
    m.convertTo(d, CV_64F);
    return d;
}

cv::Mat toLevels(const cv::Mat& unit) {
    cv::Mat levels = unit * 255.0;
    for (auto it = levels.begin<double>(); it != levels.end<double>(); ++it)
        *it = std::round(*it);
    return levels;
}

// Rec. 601 luminance in levels, before the 8-bit target rounds it.
cv::Mat luminanceLevels(const cv::Mat& bgr8, bool flipVertical) {
    cv::Mat bgr;
    bgr8.convertTo(bgr, CV_64FC3);
    cv::Mat lum;
    cv::transform(bgr, lum, cv::Matx13d(0.114, 0.587, 0.299));
    if (flipVertical) cv::flip(lum, lum, 0);
    return lum;
}

// Box mean along rows or columns over +-half texels, the window cut at the border.
cv::Mat boxMean(const cv::Mat& src, int half, bool horizontal) {
    half = std::max(half, 0);
    const cv::Size k = horizontal ? cv::Size(2 * half + 1, 1) : cv::Size(1, 2 * half + 1);
    cv::Mat sum, count;
    cv::boxFilter(src, sum, CV_64F, k, cv::Point(-1, -1), false, cv::BORDER_CONSTANT);
    cv::boxFilter(cv::Mat::ones(src.size(), CV_64F), count, CV_64F, k, cv::Point(-1, -1), false,
                  cv::BORDER_CONSTANT);
    return sum / count;
}

cv::Mat squareBoxMean(const cv::Mat& src, int half) {
    return boxMean(boxMean(src, half, true), half, false);
}

// The amplify program in levels: (255 v)^2 * amp / 128, before the 8-bit target saturates it.
cv::Mat amplifyLevels(const cv::Mat& unit, int amp) {
    cv::Mat v = unit * 255.0;
    return v.mul(v) * (amp / 128.0);
}

// The adaptive threshold on 8-bit levels, exactly: white where level > window mean + offset, that is
// level * n > sum + offset * n in whole numbers. `ties` marks where both sides are equal (flat
// regions with offset 0, among others): black, as the strict comparison says.
cv::Mat adaptiveThreshold(const cv::Mat& levels, int threshold, int offset, cv::Mat* ties) {
    const int window = std::max(3, threshold) / 2 * 2 + 1;
    cv::Mat sum, count;
    cv::boxFilter(levels, sum, CV_64F, cv::Size(window, window), cv::Point(-1, -1), false,
                  cv::BORDER_CONSTANT);
    cv::boxFilter(cv::Mat::ones(levels.size(), CV_64F), count, CV_64F, cv::Size(window, window),
                  cv::Point(-1, -1), false, cv::BORDER_CONSTANT);
    const cv::Mat lhs = levels.mul(count), rhs = sum + offset * count;
    if (ties) *ties = lhs == rhs;
    cv::Mat white = lhs > rhs; // 255 where true
    cv::Mat out;
    white.convertTo(out, CV_64F);
    return out;
}

cv::Mat fixedThreshold(const cv::Mat& levels, int threshold) {
    cv::Mat out;
    cv::Mat(levels > threshold).convertTo(out, CV_64F);
    return out;
}

// [SECTION] Comparisons

std::string at(int i) {
    return "(" + std::to_string(i % kWidth) + ", " + std::to_string(i / kWidth) + ")";
}

// An 8-bit image against exact levels: the target rounds to the nearest level, so each texel must be
// within half a level (and a hair for the GPU's float arithmetic) of the clamped exact value.
::testing::AssertionResult levelsMatch(const cv::Mat& gotUnit, const cv::Mat& exactLevels) {
    const cv::Mat got = toLevels(gotUnit);
    int bad = 0;
    std::ostringstream first;
    for (int i = 0; i < int(got.total()); ++i) {
        const double want = std::clamp(exactLevels.at<double>(i), 0.0, 255.0);
        if (std::abs(got.at<double>(i) - want) > 0.5 + 1e-3) {
            if (bad++ < 3) first << " " << at(i) << " got " << got.at<double>(i) << " want " << want << ";";
        }
    }
    if (bad == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bad << " texels differ:" << first.str();
}

::testing::AssertionResult valuesNear(const cv::Mat& got, const cv::Mat& want, double tolerance) {
    int bad = 0;
    std::ostringstream first;
    for (int i = 0; i < int(got.total()); ++i) {
        if (std::abs(got.at<double>(i) - want.at<double>(i)) > tolerance) {
            if (bad++ < 3)
                first << " " << at(i) << " got " << got.at<double>(i) << " want " << want.at<double>(i)
                      << ";";
        }
    }
    if (bad == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bad << " texels differ:" << first.str();
}

bool differs(const cv::Mat& a, const cv::Mat& b) {
    return cv::norm(a, b, cv::NORM_INF) > 0.5;
}

// [SECTION] The table

struct Case {
    const char* name;
    bool smooth, highpass, dynamicThreshold, flipVertical, reloadFirst;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

const Case kCases[] = {
    {"Defaults", true, true, false, false, false},
    {"DynamicThreshold", true, true, true, false, false},
    {"NoSmoothingFlippedVertically", false, true, false, true, false},
    {"NoSmoothingDynamicThreshold", false, true, true, false, false},
    {"NoHighpassDynamicThreshold", true, false, true, false, false},
    {"NeitherSmoothingNorHighpass", false, false, false, false, false},
    {"DynamicThresholdAfterReloadingTheShaders", true, true, true, false, true},
};

class ChainReference : public filtertest::FilterGlTest, public ::testing::WithParamInterface<Case> {};
class ChainReferenceFlat : public filtertest::FilterGlTest {};

TEST_P(ChainReference, EveryPublishedImageFollowsTheCpuReferenceFrameByFrame) {
    const Case& c = GetParam();
    ProcessFiltersGPU chain;
    if (c.reloadFirst) chain.reloadShaders();
    chain.smoothEnable.set(c.smooth);
    chain.highpassEnable.set(c.highpass);
    chain.dynamicThreshold.set(c.dynamicThreshold);
    chain.flipVertical.set(c.flipVertical);
    // The adaptive window follows "Image Threshold": 9 x 9 here, so borders and interior both count.
    chain.imageThreshold.set(c.dynamicThreshold ? 9 : 20);
    chain.dynamicThresholdSize.set(3);
    const int smooth = chain.smooth.get(), blur = chain.highpassBlur.get(), noise = chain.highpassNoise.get();
    const int amp = chain.amplify.get(), threshold = chain.imageThreshold.get();
    const int offset = chain.dynamicThresholdSize.get();

    cv::Mat background; // levels
    int whiteFrames = 0, unsaturated = 0, thresholdsDiffer = 0;
    for (int f = 0; f < kFrames; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        ofEvents().notifyDraw(); // a new frame number: the chain publishes
        chain.subtractBackground.set(f == kRecaptureFrame);
        const cv::Mat input = sceneFrame(f);
        chain.process(uploadRGBA(input));
        chain.subtractBackground.set(false);

        const cv::Mat raw = readBack(chain.rawTexture), bg = readBack(chain.bgTexture);
        const cv::Mat fg = readBack(chain.fgTexture), hp = readBack(chain.highpassTexture);
        const cv::Mat amplified = readBack(chain.amplifyTexture), result = readBack(chain.resultTexture);

        EXPECT_TRUE(levelsMatch(raw, luminanceLevels(input, c.flipVertical))) << "RAW";

        // The first frame and the re-capture take the background from RAW; others keep it.
        if (f == 0 || f == kRecaptureFrame) background = toLevels(raw);
        EXPECT_FALSE(differs(toLevels(bg), background)) << "BG";

        cv::Mat difference = cv::max(toLevels(raw) - toLevels(bg), 0.0) / 255.0;
        if (c.smooth)
            EXPECT_TRUE(valuesNear(fg, squareBoxMean(difference, smooth), 1e-5)) << "FG";
        else
            EXPECT_TRUE(valuesNear(fg, difference, 1e-6)) << "FG";

        if (c.highpass) {
            // The high-pass difference is drawn into 8 bits before the noise blur.
            const cv::Mat hpDifference = toLevels(cv::max(fg - squareBoxMean(fg, blur), 0.0)) / 255.0;
            // A texel of that difference rounded the other way moves a mean by under 1/16 level.
            EXPECT_TRUE(valuesNear(hp, squareBoxMean(hpDifference, noise), 0.5 / 255.0)) << "HIGHPASS";
        } else {
            EXPECT_TRUE(valuesNear(hp, fg, 0.0)) << "HIGHPASS";
        }

        const cv::Mat ampLevels = amplifyLevels(hp, amp);
        EXPECT_TRUE(levelsMatch(amplified, ampLevels)) << "AMPLIFY";

        const cv::Mat a = toLevels(amplified);
        const cv::Mat fixed = fixedThreshold(a, threshold);
        const cv::Mat adaptive = adaptiveThreshold(a, threshold, offset, nullptr);
        EXPECT_FALSE(differs(toLevels(result), c.dynamicThreshold ? adaptive : fixed)) << "RESULT";

        whiteFrames += cv::countNonZero(toLevels(result)) > 0;
        unsaturated += cv::countNonZero((a > 0) & (a < 255));
        thresholdsDiffer += differs(fixed, adaptive);
    }
    // The sequence tells the switches apart: results with white, amplified levels that did not
    // saturate, and frames where the two thresholds disagree.
    EXPECT_GE(whiteFrames, 3);
    EXPECT_GT(unsaturated, 20);
    EXPECT_GE(thresholdsDiffer, 3);
}

INSTANTIATE_TEST_SUITE_P(Switches, ChainReference, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

// A flat region wider than the window: its mean equals every texel in it, so with offset 0 the strict
// comparison leaves it black however the float sum of the window rounds; its rim, whose window
// reaches the darker surround, is white.
TEST_F(ChainReferenceFlat, FlatRegionsAreBlackWithOffsetZero) {
    for (int level : {1, 37, 100, 200}) {
        SCOPED_TRACE("level " + std::to_string(level));
        ProcessFiltersGPU chain;
        chain.smoothEnable.set(false);
        chain.highpassEnable.set(false);
        chain.amplifyEnable.set(false);
        chain.dynamicThreshold.set(true);
        chain.dynamicThresholdSize.set(0);
        chain.imageThreshold.set(9);
        cv::Mat frame(kHeight, kWidth, CV_8UC3, cv::Scalar::all(50));
        ofEvents().notifyDraw();
        chain.process(uploadRGBA(frame));
        cv::rectangle(frame, cv::Rect(10, 8, 30, 30), cv::Scalar::all(50 + level), cv::FILLED);
        ofEvents().notifyDraw();
        chain.process(uploadRGBA(frame));

        const cv::Mat amplified = toLevels(readBack(chain.amplifyTexture));
        cv::Mat ties;
        const cv::Mat want = adaptiveThreshold(amplified, 9, 0, &ties);
        EXPECT_GT(cv::countNonZero(ties(cv::Rect(14, 12, 22, 22))), 22 * 22 - 1) << "the inside is flat";
        EXPECT_GT(cv::countNonZero(want), 0) << "the rim is white";
        EXPECT_FALSE(differs(toLevels(readBack(chain.resultTexture)), want));
    }
}

} // namespace
