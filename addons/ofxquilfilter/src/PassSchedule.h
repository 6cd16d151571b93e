// The passes of one process of a chain, recorded in order between begin and run, then walked once.
// One rule joins passes: a pass takes in the passes right after it while each reads the result of
// the one before and the pass's stage has a linked program that runs them too (see
// ImageFilterCompute::joins); every other pass runs on its own, in order. The chain owns its
// schedule and the stages it adopts. Main thread, GL context current.
#pragma once

#include "ImageFilterCompute.h"

#include <vector>

class PassSchedule {
public:
    using Pass = ImageFilterCompute::Pass;

    PassSchedule();
    PassSchedule(const PassSchedule&) = delete;
    PassSchedule& operator=(const PassSchedule&) = delete;

    // The stage records its passes here while the schedule records, and its result buffer may feed
    // the passes after it.
    void adopt(ImageFilterCompute& stage);
    void begin();
    bool recording() const { return isRecording; }
    void record(const Pass& pass);
    // Runs every recorded pass, each joined one inside its leader; then records no more.
    void run();
    // The adopted stage whose result buffer holds the texels of `texture`, if any.
    const ImageFilterCompute* producerOf(const ofTexture& texture) const;

    bool joinPasses = true; // off: every pass runs on its own (for comparison)

private:
    std::vector<Pass> passes;
    std::vector<ImageFilterCompute*> stages;
    bool isRecording = false;
};
