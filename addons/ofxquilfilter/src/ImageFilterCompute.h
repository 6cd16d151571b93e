// A filter stage that runs its operation as a compute program when the context offers compute
// (GL 4.3), writing the same texels into the same frame-buffer texture as the fragment program it
// also loads. The fragment pass stays the reference and takes over where the compute form does not
// apply: a second image of another size (sampled stretched), or a window longer than the compute
// tile. Where the chain lets it, a pass also runs the pointwise stages that take its result (see
// `defers`). Main thread, GL context current.
#pragma once

#include "ImageFilterGPU.h"

#include <map>
#include <memory>
#include <span>
#include <string>

class ImageFilterCompute : public ImageFilterGPU {
public:
    enum class Kind { Copy, Flip, Learn, Subtract, BlurH, BlurV, Amplify, Threshold, AdaptiveThreshold };

    // Whether the current context runs compute programs.
    static bool available();
    // The compute form of the fragment program `fragName` ("shaders/flip.frag"...), if it has one.
    static bool kindFor(const std::string& fragName, Kind& kind);

    // Copy stage.
    ImageFilterCompute(int internalFormat);
    // Shader stage: loads the fragment program, then the compute program(s).
    ImageFilterCompute(Kind kind, std::string vertName, std::string fragName, int internalFormat);
    ~ImageFilterCompute() override;

    ofTexture apply(ofTexture tex, ofTexture tex2) override;
    bool loadCompute();

    // Runs the pass that waits for the stages after it, if one does (see `defers`). The chain
    // calls it at the end of each process; a stage calls it before any pass it cannot join.
    static void flushPending();

    // Set by the chain on the mirror and the vertical blurs: the pass waits, and the subtract,
    // amplify and threshold stages that take its result next run inside its dispatch, each still
    // writing its own texture. Off for a stage used on its own, whose texture is read at once.
    bool defers = false;

    Kind kind = Kind::Copy;
    ofShader compute;     // the stage's compute program
    ofShader computeSums; // adaptive threshold: its row sums
    bool computeLoaded = false;
    // The result buffer (of bytes or floats, four texels a quad) as a buffer texture of quads, and
    // the size it holds; the next passes read it in place of the frame-buffer texture.
    unsigned int quadView = 0;
    int resultWidth = 0, resultHeight = 0;
    int computePasses = 0;  // passes run by the compute program
    int fragmentPasses = 0; // passes that fell back on the fragment program or the copy draw

    // A stage that runs inside another stage's pass, with its own inputs (for a sequential run
    // should the joint program not build) and, for a subtract, which side the pass's result takes.
    struct Follower {
        ImageFilterCompute* stage = nullptr;
        ofTexture tex, tex2;
        int subtractRole = 0; // 1: the pass's result minus tex2, 2: tex minus the pass's result
    };

private:
    bool computeApplies(const ofTexture& tex, const ofTexture& tex2) const;
    void prepare(const ofTexture& tex);
    bool joinPending(const ofTexture& tex, const ofTexture& tex2);
    // Runs the pass on tex (and tex2) with `followers` inside; false if their joint program does
    // not build (nothing ran then).
    bool runPass(const ofTexture& tex, const ofTexture& tex2, std::span<const Follower> followers);
    // Where a pass puts its result: packed bytes or floats in the result buffer, copied into the
    // frame-buffer texture, or stored into the texture itself (16-bit targets).
    enum class Output { Bytes, Floats, Image };
    Output outputKind() const;
    // The pass's program (sums: the adaptive threshold's first) for inputs read as images of the
    // given kinds (sampled, R8 or R32F image, quads of R8 or R32F), with the followers' stages
    // `then` inside (their define bits; 0: none); compiled at first use. A variant that does not
    // build gives the sampled program, or nullptr where followers were asked for.
    ofShader* program(bool sums, int texInput, int tex2Input, int then = 0);
    std::map<int, std::unique_ptr<ofShader>> variants;
    void ensureRowSums(int width, int height);
    void ensureResultBuffer(int width, int height);
    void uploadResult(unsigned int target, int width, int height) const;
    unsigned int resultBuffer = 0; // shader storage, reused from frame to frame at one size
    long long resultBytes = 0;
    int resultStride = 0;     // quads of four texels per row
    unsigned int rowSums = 0; // adaptive threshold: R32UI row sums at the frame buffer's size
    int rowSumsWidth = 0, rowSumsHeight = 0;
};
