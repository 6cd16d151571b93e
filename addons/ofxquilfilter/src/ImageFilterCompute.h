// A filter stage that runs its operation as a compute kernel when the context offers compute
// (GL 4.3), writing the same texels into the same frame-buffer texture as the fragment program it
// also loads. The kernel runs only while the vertex and fragment programs that the loader found are
// the ones the kernel reproduces (edited files on disk run as written); the fragment pass takes over
// too where the compute form does not apply (a second image of another size, sampled stretched).
// Inside its chain's process a pass is recorded in the chain's schedule, which may join it to the
// pass before (PassSchedule.h); elsewhere it runs at once. Main thread, GL context current.
#pragma once

#include "ImageFilterGPU.h"

#include <map>
#include <memory>
#include <span>
#include <string>

class PassSchedule;

class ImageFilterCompute : public ImageFilterGPU {
public:
    enum class Kind {
        Copy,
        Copy16,
        Flip,
        Learn,
        Subtract,
        BlurH,
        BlurV,
        Amplify,
        Threshold,
        AdaptiveThreshold
    };
    // How a kernel reads an input: sampled, loaded as an R8 or R32F image, or as the quads of four
    // texels of the result buffer of the stage that wrote it.
    enum class Input { Sampled, ImageR8, ImageR32F, QuadsR8, QuadsR32F };
    // Where a pass puts its result: packed bytes or floats in the result buffer, copied into the
    // frame-buffer texture, or stored into the texture itself (16-bit targets).
    enum class Output { Bytes, Floats, Image };
    // The facts of a stage kind (one table row, in the source).
    struct Facts;

    // Whether the current context runs compute programs.
    static bool available();
    // The compute form of the fragment program `fragName` ("shaders/flip.frag"...), if it has one.
    static bool kindFor(const std::string& fragName, Kind& kind);

    // Copy stage (8 or 16 bit; other formats copy by drawing).
    explicit ImageFilterCompute(int internalFormat);
    // Shader stage: loads the fragment program, then the kernels.
    ImageFilterCompute(Kind kind, std::string vertName, std::string fragName, int internalFormat);
    ~ImageFilterCompute() override;

    ofTexture apply(ofTexture tex, ofTexture tex2) override;
    // Loads the kernels and the joint programs, and decides again whether the kernel runs (call it
    // after loadShader).
    bool loadCompute();

    // A pass of a stage: the stage and its inputs.
    struct Pass {
        ImageFilterCompute* stage = nullptr;
        ofTexture tex, tex2;
    };
    // Whether the kernel runs for these inputs.
    bool computeApplies(const ofTexture& tex, const ofTexture& tex2) const;
    // Whether this stage has a linked program that also runs `followers` (each reading the result
    // of the one before it, the first this stage's) on this pass.
    bool joins(const Pass& pass, std::span<const Pass> followers) const;
    // Runs `pass` with `followers` inside, as `joins` allowed; followers empty: the pass alone.
    void run(const Pass& pass, std::span<const Pass> followers);

    Kind kind = Kind::Copy;
    PassSchedule* schedule = nullptr; // the owning chain's, which records the passes of its process
    bool computeLoaded = false;       // the kernel runs: it linked, and the programs are its own
    bool bufferHoldsOutput = false;   // the result buffer holds the texels of `output`
    // The result buffer (of bytes or floats, four texels a quad) as a buffer texture of quads, and
    // the size it holds; the next passes read it in place of the frame-buffer texture.
    unsigned int quadView = 0;
    int resultWidth = 0, resultHeight = 0;
    int computePasses = 0;  // passes run by the kernel, alone or inside another stage's pass
    int fragmentPasses = 0; // passes that fell back on the fragment program or the copy draw

private:
    const Facts& facts() const;
    Input inputOf(const ofTexture& texture, bool quads, const ImageFilterCompute*& producer) const;
    // The main kernel (sums: the adaptive threshold's first) for inputs in the given forms, with
    // the followers' stages `then` (their define bits; 0: none) inside; nullptr if it did not link.
    ofShader* program(bool sums, Input tex, Input tex2, int then);
    bool buildProgram(ofShader& program, bool sums, Input tex, Input tex2, int then) const;
    void buildJointPrograms();
    int thenFlags(const Pass& pass, std::span<const Pass> followers) const;
    void allocateFor(const ofTexture& tex);
    void prepare(const ofTexture& tex);
    void ensureRowSums(int width, int height);
    void ensureResultBuffer(int width, int height);
    void uploadResult(unsigned int target, int width, int height) const;
    void runAlone(const ofTexture& tex, const ofTexture& tex2);
    void runPass(const ofTexture& tex, const ofTexture& tex2, std::span<const Pass> followers);
    void dispatch(bool sums, int width, int height) const;
    void runSums(Input texInput);
    void finishPass(std::span<const Pass> followers);

    // The kernels' texts as the loader found them at the last load, and their folders.
    std::string kernelText, kernelFolder, sumsText, sumsFolder;
    // By input forms and followers' bits; nullptr: did not link.
    std::map<int, std::unique_ptr<ofShader>> programs;
    unsigned int resultBuffer = 0; // shader storage, reused from frame to frame at one size
    long long resultBytes = 0;
    int resultStride = 0;     // quads of four texels per row
    unsigned int rowSums = 0; // adaptive threshold: R32UI row sums at the frame buffer's size
    int rowSumsWidth = 0, rowSumsHeight = 0;
};
