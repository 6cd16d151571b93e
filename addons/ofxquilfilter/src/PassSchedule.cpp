/*
 * Collects the passes a chain's stages record during one process, then walks them once in
 * recording order, letting a pass absorb the passes right after it that its stage agrees to run
 * with it. Adopted stages point back here and can be found again by the texture their result
 * buffer holds.
 */
#include "PassSchedule.h"

namespace {

// Passes of one process (seventeen stages, the subtract twice): the list never grows in a frame.
constexpr size_t passCapacity = 32;

} // namespace

PassSchedule::PassSchedule() {
    passes.reserve(passCapacity);
}

void PassSchedule::adopt(ImageFilterCompute& stage) {
    stages.push_back(&stage);
    stage.schedule = this;
}

void PassSchedule::begin() {
    passes.clear();
    isRecording = true;
}

void PassSchedule::record(const Pass& pass) {
    passes.push_back(pass);
}

void PassSchedule::run() {
    // Recording stops before the walk, so recording() already reads false while the passes run.
    isRecording = false;
    const std::span<const Pass> all(passes);
    // For passes A, B, C where A joins [B] but not [B, C], taken ends at 1: A runs with [B], i
    // jumps by 2, and C runs alone.
    for (size_t i = 0; i < all.size();) {
        size_t taken = 0;
        while (joinPasses && i + 1 + taken < all.size() &&
               all[i].stage->joins(all[i], all.subspan(i + 1, taken + 1)))
            ++taken;
        all[i].stage->run(all[i], all.subspan(i + 1, taken));
        i += 1 + taken;
    }
    passes.clear();
}

// Matches by GL texture id and by size, and only among stages whose buffer currently holds their
// output; the first match in adoption order wins.
const ImageFilterCompute* PassSchedule::producerOf(const ofTexture& texture) const {
    if (!texture.isAllocated()) return nullptr;
    const unsigned int id = texture.getTextureData().textureID;
    for (const ImageFilterCompute* stage : stages) {
        if (stage->bufferHoldsOutput && stage->output.getTextureData().textureID == id &&
            stage->resultWidth == int(texture.getWidth()) && stage->resultHeight == int(texture.getHeight()))
            return stage;
    }
    return nullptr;
}
