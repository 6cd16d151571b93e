/*
 * Builds the chain's stages, choosing for each the compute form or the fragment form. It then
 * brackets every process with the schedule's begin and run. Compute stages are adopted by the
 * schedule and kept in computeStages, so the destructor can detach them and a reload reaches their
 * kernels. Shader stages of either form are also listed in shaderFilters, in creation order.
 */
#include "ProcessFiltersGPU.h"

#include "ImageFilterCompute.h"

#include <epoxy/gl.h>

// Asks for the compute path exactly when the context supports it.
ProcessFiltersGPU::ProcessFiltersGPU() : ProcessFiltersGPU(ImageFilterCompute::available()) {}

// The compute path needs both the request and a context that runs compute programs. setup() runs
// here, in the derived constructor, so its call to createFilters reaches this class's version.
ProcessFiltersGPU::ProcessFiltersGPU(bool useCompute)
    : computePath(useCompute && ImageFilterCompute::available()) {
    setup();
}

ProcessFiltersGPU::~ProcessFiltersGPU() {
    // A stage kept alive by another owner runs on its own from now on.
    for (auto& stage : computeStages)
        stage->schedule = nullptr;
}

void ProcessFiltersGPU::reloadShaders() {
    for (auto& stage : shaderFilters)
        stage->loadShader();
    for (auto& stage : computeStages)
        stage->loadCompute();
}

// On the compute path a copy stage is adopted and kept in computeStages but not in shaderFilters,
// so reloadShaders reaches it only through loadCompute.
std::shared_ptr<ImageFilterGPU> ProcessFiltersGPU::makeCopyFilter(int internalFormat) {
    if (!computePath) return std::make_shared<ImageFilterGPU>(internalFormat);
    auto stage = std::make_shared<ImageFilterCompute>(internalFormat);
    schedule.adopt(*stage);
    computeStages.push_back(stage);
    return stage;
}

// kindFor decides whether the fragment program has a compute form; one without it stays a fragment
// stage even on the compute path. Both forms go into shaderFilters.
std::shared_ptr<ImageFilterGPU>
ProcessFiltersGPU::makeShaderFilter(std::string vertName, std::string fragName, int internalFormat) {
    ImageFilterCompute::Kind kind;
    std::shared_ptr<ImageFilterGPU> stage;
    if (computePath && ImageFilterCompute::kindFor(fragName, kind)) {
        auto compute = std::make_shared<ImageFilterCompute>(kind, std::move(vertName), std::move(fragName),
                                                            internalFormat);
        schedule.adopt(*compute);
        computeStages.push_back(compute);
        stage = compute;
    } else {
        stage = std::make_shared<ImageFilterGPU>(std::move(vertName), std::move(fragName), internalFormat);
    }
    shaderFilters.push_back(stage);
    return stage;
}

// Twelve shader stages and five copy stages; the three blur pairs share program files but are
// separate objects, each with its own parameters.
void ProcessFiltersGPU::createFilters() {
    const std::string pass = "shaders/pass.vert";
    flipFilter = makeShaderFilter(pass, "shaders/flip.frag", GL_R8);
    learnFilter = makeShaderFilter(pass, "shaders/addWeighted.frag", GL_R16);
    bgCaptureFilter = makeCopyFilter(GL_R8);
    accumFromLearnFilter = makeCopyFilter(GL_R16);
    bgCaptureAccumFilter = makeCopyFilter(GL_R16);
    bgFromAccumFilter = makeCopyFilter(GL_R8);
    subtractFilter = makeShaderFilter(pass, "shaders/subtract.frag", GL_R8);
    smoothBlurH = makeShaderFilter(pass, "shaders/blur_h.frag", GL_R32F);
    smoothBlurV = makeShaderFilter(pass, "shaders/blur_v.frag", GL_R32F);
    highpassBlurH = makeShaderFilter(pass, "shaders/blur_h.frag", GL_R32F);
    highpassBlurV = makeShaderFilter(pass, "shaders/blur_v.frag", GL_R32F);
    noiseBlurH = makeShaderFilter(pass, "shaders/blur_h.frag", GL_R32F);
    noiseBlurV = makeShaderFilter(pass, "shaders/blur_v.frag", GL_R32F);
    amplifyFilter = makeShaderFilter(pass, "shaders/amplify.frag", GL_R8);
    adaptiveThresholdFilter = makeShaderFilter(pass, "shaders/adaptiveThreshold.frag", GL_R8);
    thresholdFilter = makeShaderFilter(pass, "shaders/threshold.frag", GL_R8);
    // The difference image is 8 bit: holding it in 8 bits keeps its values.
    foregroundHoldFilter = makeCopyFilter(GL_R8);
}

// An unallocated texture counts as empty, which is how process detects a background that was never
// captured.
bool ProcessFiltersGPU::isEmpty(const ofTexture& image) {
    return !image.isAllocated();
}

// Assignment makes dst refer to the same GL texture as src; no texels are copied.
void ProcessFiltersGPU::copy(const ofTexture& src, ofTexture& dst) {
    dst = src;
}

// On the fragment path nothing is recorded, so each stage draws the moment it is applied.
void ProcessFiltersGPU::startPasses() {
    if (computePath) schedule.begin();
}

void ProcessFiltersGPU::finishPasses() {
    if (computePath) schedule.run();
}
