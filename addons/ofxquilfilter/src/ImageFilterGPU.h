// A GPU pass of the filter chain: draws tex (and tex2) through its program into its own frame
// buffer and hands back that frame buffer's texture. Without a loaded program it copies tex into
// its internal format. Main thread, GL context current (also for the shader-stage constructor).
#pragma once

#include "ImageFilter.h"

#include "ofFbo.h"
#include "ofShader.h"
#include "ofTexture.h"

#include <string>

class ImageFilterGPU : public ImageFilter<ofTexture> {
public:
    // Copy stage.
    explicit ImageFilterGPU(int internalFormat);
    // Shader stage: loads its program at once.
    ImageFilterGPU(std::string vertName, std::string fragName, int internalFormat);
    ~ImageFilterGPU() override = default;

    ofTexture apply(ofTexture tex, ofTexture tex2) override;

    // Names are resolved against the build-time folder of this header; files there win over the store.
    bool loadShader();
    void allocate(int width, int height);
    // Uploads every pool parameter to `program` by its type, in key order.
    void uploadParameters(const ofShader& program) const;

    ofShader shader;
    ofFbo fbo;               // one colour texture, no depth or stencil; allocated at the first pass
    bool loaded = false;     // selects the shader pass; false for a copy stage
    std::string vertName;    // e.g. "shaders/pass.vert"; empty for a copy stage
    std::string fragName;    // e.g. "shaders/flip.frag"; empty for a copy stage
    int internalFormat = 0;  // GL_R8, GL_R16 or GL_R32F
    int allocationCount = 0; // frame-buffer allocations so far: a settled chain adds none
};
