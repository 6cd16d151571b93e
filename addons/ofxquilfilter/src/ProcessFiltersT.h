// The chain's algorithm over an image type: sixteen stage slots, the intermediate images, set-up
// with seeding and couplings, and the per-frame process. Images are reached only through the
// stages and isEmpty/copy, which the derived chain supplies.
#pragma once

#include "Filters.h"
#include "ImageFilter.h"
#include "ParaSync.h"

#include "ofEvents.h"

#include <cstdint>
#include <memory>

template <class T> class ProcessFiltersT : public Filters {
public:
    virtual ~ProcessFiltersT() = default;

    void setup();
    // `input` must be allocated.
    void process(const T& input);

    // Slots, in slot order.
    std::shared_ptr<ImageFilter<T>> flipFilter;              // 0  mirror + luminance, 8 bit
    std::shared_ptr<ImageFilter<T>> learnFilter;             // 1  weighted sum, 16 bit
    std::shared_ptr<ImageFilter<T>> bgCaptureFilter;         // 2  copy, 8 bit
    std::shared_ptr<ImageFilter<T>> bgCaptureAccumFilter;    // 3  copy, 16 bit
    std::shared_ptr<ImageFilter<T>> bgFromAccumFilter;       // 4  copy, 8 bit
    std::shared_ptr<ImageFilter<T>> accumFromLearnFilter;    // 5  copy, 16 bit
    std::shared_ptr<ImageFilter<T>> subtractFilter;          // 6  difference, 8 bit
    std::shared_ptr<ImageFilter<T>> smoothBlurH;             // 7  float
    std::shared_ptr<ImageFilter<T>> highpassBlurH;           // 8  float
    std::shared_ptr<ImageFilter<T>> noiseBlurH;              // 9  float
    std::shared_ptr<ImageFilter<T>> smoothBlurV;             // 10 float
    std::shared_ptr<ImageFilter<T>> highpassBlurV;           // 11 float
    std::shared_ptr<ImageFilter<T>> noiseBlurV;              // 12 float
    std::shared_ptr<ImageFilter<T>> amplifyFilter;           // 13 8 bit
    std::shared_ptr<ImageFilter<T>> adaptiveThresholdFilter; // 14 8 bit
    std::shared_ptr<ImageFilter<T>> thresholdFilter;         // 15 8 bit
    // Holds the unsmoothed difference while the subtract stage draws the high-pass difference
    // (smoothing off, high-pass on); the subtract stage cannot sample what it draws into.
    std::shared_ptr<ImageFilter<T>> foregroundHoldFilter;

    T flipped;
    T background;      // 8 bit
    T backgroundAccum; // 16-bit accumulator, never published
    T foreground;
    T highpassed;
    T amplified;
    T thresholded;

    int32_t lastFrameNum = -1; // frame number of the last publication

protected:
    virtual void createFilters() = 0;
    virtual bool isEmpty(const T& image) = 0;
    virtual void copy(const T& src, T& dst) = 0;
    // Around the stages' passes of one process: the derived chain may record them at the start and
    // run them at the end, before the images are published.
    virtual void startPasses() {}
    virtual void finishPasses() {}
};

template <class T> void ProcessFiltersT<T>::setup() {
    createFilters();

    flipFilter->template add<bool>("bVerticalMirror").set(flipVertical.get());
    flipFilter->template add<bool>("bHorizontalMirror").set(flipHorizontal.get());
    learnFilter->template add<float>("fLearnRate").set(0.0f);
    smoothBlurH->template add<int>("half_kernel").set(smooth.get());
    smoothBlurV->template add<int>("half_kernel").set(smooth.get());
    highpassBlurH->template add<int>("half_kernel").set(highpassBlur.get());
    highpassBlurV->template add<int>("half_kernel").set(highpassBlur.get());
    noiseBlurH->template add<int>("half_kernel").set(highpassNoise.get());
    noiseBlurV->template add<int>("half_kernel").set(highpassNoise.get());
    amplifyFilter->template add<int>("highpassAmp").set(amplify.get());
    adaptiveThresholdFilter->template add<int>("threshSize").set(dynamicThresholdSize.get());
    adaptiveThresholdFilter->template add<int>("threshold").set(imageThreshold.get());
    thresholdFilter->template add<int>("threshold").set(imageThreshold.get());

    ParaSync::create<bool>({&flipVertical, &flipFilter->template get<bool>("bVerticalMirror")});
    ParaSync::create<bool>({&flipHorizontal, &flipFilter->template get<bool>("bHorizontalMirror")});
    ParaSync::create<int>({&smooth, &smoothBlurH->template get<int>("half_kernel"),
                           &smoothBlurV->template get<int>("half_kernel")});
    ParaSync::create<int>({&highpassBlur, &highpassBlurH->template get<int>("half_kernel"),
                           &highpassBlurV->template get<int>("half_kernel")});
    ParaSync::create<int>({&highpassNoise, &noiseBlurH->template get<int>("half_kernel"),
                           &noiseBlurV->template get<int>("half_kernel")});
    ParaSync::create<int>({&amplify, &amplifyFilter->template get<int>("highpassAmp")});
    ParaSync::create<int>({&imageThreshold, &thresholdFilter->template get<int>("threshold"),
                           &adaptiveThresholdFilter->template get<int>("threshold")});
    ParaSync::create<int>({&dynamicThresholdSize, &adaptiveThresholdFilter->template get<int>("threshSize")});
}

template <class T> void ProcessFiltersT<T>::process(const T& input) {
    const T none;
    startPasses();

    flipped = flipFilter->apply(input, none);

    if (dynamicSubtract.get() && !isEmpty(backgroundAccum)) {
        const float rate =
            static_cast<float>(static_cast<double>(subtractSpeed.get()) * (slowLearn.get() ? 0.0001 : 0.001));
        learnFilter->template get<float>("fLearnRate").set(rate);
        T learned = learnFilter->apply(flipped, backgroundAccum);
        backgroundAccum = accumFromLearnFilter->apply(learned, none);
        background = bgFromAccumFilter->apply(backgroundAccum, none);
    }

    if (subtractBackground.get() || isEmpty(background)) {
        background = bgCaptureFilter->apply(flipped, none);
        backgroundAccum = bgCaptureAccumFilter->apply(background, none);
    }

    T difference = inverse.get() ? subtractFilter->apply(background, flipped)
                                 : subtractFilter->apply(flipped, background);

    if (smoothEnable.get()) {
        foreground = smoothBlurV->apply(smoothBlurH->apply(difference, none), none);
    } else {
        foreground = difference;
    }

    if (highpassEnable.get()) {
        if (!smoothEnable.get()) foreground = foregroundHoldFilter->apply(difference, none);
        T blurred = highpassBlurV->apply(highpassBlurH->apply(foreground, none), none);
        T highpassDifference = subtractFilter->apply(foreground, blurred);
        highpassed = noiseBlurV->apply(noiseBlurH->apply(highpassDifference, none), none);
    } else {
        highpassed = foreground;
    }

    amplified = amplifyEnable.get() ? amplifyFilter->apply(highpassed, none) : highpassed;

    thresholded = dynamicThreshold.get() ? adaptiveThresholdFilter->apply(amplified, none)
                                         : thresholdFilter->apply(amplified, none);
    finishPasses();

    const uint64_t frame = ofGetFrameNum();
    if (frame != static_cast<uint64_t>(static_cast<int64_t>(lastFrameNum))) {
        lastFrameNum = static_cast<int32_t>(static_cast<uint32_t>(frame));
        copy(flipped, rawTexture);
        copy(background, bgTexture);
        copy(foreground, fgTexture);
        copy(highpassed, highpassTexture);
        copy(amplified, amplifyTexture);
        copy(thresholded, resultTexture);
    }
}
