// The filter chain on textures: creates the GPU stages, tests and shares textures, reloads shaders.
// Construct it with the GL context current (it compiles the twelve programs); main thread. Where
// the context runs compute programs the stages run their compute forms, which publish the same
// texels; the fragment programs are loaded either way.
#pragma once

#include "ImageFilterGPU.h"
#include "ProcessFiltersT.h"

#include <memory>
#include <string>
#include <vector>

class ProcessFiltersGPU : public ProcessFiltersT<ofTexture> {
public:
    ProcessFiltersGPU();
    // useCompute false: fragment programs only (the reference the compute forms are tested against).
    explicit ProcessFiltersGPU(bool useCompute);
    ~ProcessFiltersGPU() override = default;

    void reloadShaders() override;

    std::shared_ptr<ImageFilterGPU> makeCopyFilter(int internalFormat);
    std::shared_ptr<ImageFilterGPU> makeShaderFilter(std::string vertName, std::string fragName,
                                                     int internalFormat);

    // The twelve shader stages in creation order.
    std::vector<std::shared_ptr<ImageFilterGPU>> shaderFilters;
    bool computePath = false; // stages run their compute forms

protected:
    void createFilters() override;
    bool isEmpty(const ofTexture& image) override;
    void copy(const ofTexture& src, ofTexture& dst) override;
    void finishPasses() override;
};
