// The filter chain on textures: creates the GPU stages, tests and shares textures, reloads shaders.
// Construct it with the GL context current (it compiles the programs); main thread. Where the
// context runs compute programs the stages run their compute forms, which publish the same texels;
// the fragment programs are loaded either way. Each process records the stages' passes in the
// chain's own schedule and runs them at its end, joining passes where that pays (PassSchedule.h);
// outside a process a stage runs at once.
#pragma once

#include "ImageFilterGPU.h"
#include "PassSchedule.h"
#include "ProcessFiltersT.h"

#include <memory>
#include <string>
#include <vector>

class ProcessFiltersGPU : public ProcessFiltersT<ofTexture> {
public:
    ProcessFiltersGPU();
    // useCompute false: fragment programs only (the reference the compute forms are tested against).
    explicit ProcessFiltersGPU(bool useCompute);
    ~ProcessFiltersGPU() override;

    // Reloads every stage's programs, kernels included, and decides again which of them runs.
    void reloadShaders() override;

    std::shared_ptr<ImageFilterGPU> makeCopyFilter(int internalFormat);
    std::shared_ptr<ImageFilterGPU> makeShaderFilter(std::string vertName, std::string fragName,
                                                     int internalFormat);

    // The twelve shader stages in creation order.
    std::vector<std::shared_ptr<ImageFilterGPU>> shaderFilters;
    bool computePath = false; // stages run their compute forms
    PassSchedule schedule;    // the passes of the running process

protected:
    void createFilters() override;
    bool isEmpty(const ofTexture& image) override;
    void copy(const ofTexture& src, ofTexture& dst) override;
    void startPasses() override;
    void finishPasses() override;

private:
    std::vector<std::shared_ptr<ImageFilterCompute>> computeStages; // every stage, on the compute path
};
