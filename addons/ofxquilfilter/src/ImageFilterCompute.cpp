#include "ImageFilterCompute.h"

#include "PassSchedule.h"
#include "ShaderSourceStore.h"

#include "ofFileUtils.h"

#include <epoxy/gl.h>

#include <string>

// How a kernel walks the image: each invocation takes a run of `run` texels along a row, or, `down`,
// down four neighbouring columns; invocations form work groups of groupX by groupY. The kernel
// receives the three as RUN, GROUP_X and GROUP_Y.
struct KernelFacts {
    const char* name = nullptr;
    int run = 1;
    bool down = false;
    int groupX = 64, groupY = 1;
};

// One stage kind: the fragment program its kernel reproduces, its kernels, where its result goes,
// how it reads its inputs, and, as a stage that runs inside another's pass (then.glsl), its define
// bit (a subtract's is its role's) and its result buffer's binding.
struct ImageFilterCompute::Facts {
    // Quads: the result buffer of the stage that wrote the input where it holds it, else an image.
    enum class Reads { Sampled, Images, Quads };
    Kind kind;
    const char* fragment; // none for the copies
    KernelFacts kernel, sums;
    Output output;
    Reads reads;
    bool readsTex2; // a second image of the first's size
    int thenBit = 0;
    int thenBinding = -1;
};

namespace {

const char* const imageFilterGpuHeaderPath = QUIL_IMAGEFILTERGPU_HEADER_PATH;
// The vertex program of every stage that a kernel reproduces.
const char* const kernelVertex = "shaders/pass.vert";

using Kind = ImageFilterCompute::Kind;
using Input = ImageFilterCompute::Input;
using Output = ImageFilterCompute::Output;
using Facts = ImageFilterCompute::Facts;
using Reads = Facts::Reads;
using Pass = ImageFilterCompute::Pass;

// then.glsl's followers, in the order they run: a subtract (the pass's result minus the other image,
// or the other image minus it), an amplify, a threshold.
constexpr int thenSubtractFirst = 1, thenSubtractSecond = 2, thenAmplify = 4, thenThreshold = 8;

const Facts stageKinds[] = {
    {Kind::Copy,
     nullptr,
     {"shaders/copy_r8.comp", 16, false, 8, 8},
     {},
     Output::Bytes,
     Reads::Sampled,
     false},
    {Kind::Copy16,
     nullptr,
     {"shaders/copy_r16.comp", 1, false, 64, 1},
     {},
     Output::Image,
     Reads::Sampled,
     false},
    {Kind::Flip,
     "shaders/flip.frag",
     {"shaders/flip.comp", 16, false, 8, 8},
     {},
     Output::Bytes,
     Reads::Sampled,
     false},
    {Kind::Learn,
     "shaders/addWeighted.frag",
     {"shaders/addWeighted.comp", 1, false, 64, 1},
     {},
     Output::Image,
     Reads::Sampled,
     true},
    {Kind::Subtract,
     "shaders/subtract.frag",
     {"shaders/subtract.comp", 16, false, 8, 8},
     {},
     Output::Bytes,
     Reads::Quads,
     true,
     thenSubtractFirst,
     3},
    // Eight runs by eight rows a work group: a row of 64 runs would leave most of its invocations idle
    // at common widths, and llvmpipe pays for those too. The kernel sums four quads: RUN 16.
    {Kind::BlurH,
     "shaders/blur_h.frag",
     {"shaders/blur_h.comp", 16, false, 8, 8},
     {},
     Output::Floats,
     Reads::Quads,
     false},
    {Kind::BlurV,
     "shaders/blur_v.frag",
     {"shaders/blur_v.comp", 8, true, 64, 1},
     {},
     Output::Floats,
     Reads::Quads,
     false},
    {Kind::Amplify,
     "shaders/amplify.frag",
     {"shaders/amplify.comp", 16, false, 8, 8},
     {},
     Output::Bytes,
     Reads::Quads,
     false,
     thenAmplify,
     4},
    {Kind::Threshold,
     "shaders/threshold.frag",
     {"shaders/threshold.comp", 16, false, 8, 8},
     {},
     Output::Bytes,
     Reads::Quads,
     false,
     thenThreshold,
     5},
    {Kind::AdaptiveThreshold,
     "shaders/adaptiveThreshold.frag",
     {"shaders/adaptiveThreshold.comp", 64, true, 64, 1},
     {"shaders/adaptiveSums.comp", 64, false, 1, 64},
     Output::Bytes,
     Reads::Images,
     false},
};

const Facts& factsOf(Kind kind) {
    for (const Facts& f : stageKinds)
        if (f.kind == kind) return f;
    return stageKinds[0];
}

// The joint programs that a stage builds at load: the pass's input form, its followers (then.glsl
// bits) and the form of a subtract's other image. The mirror runs the background subtract (and the
// threshold where nothing lies between); a vertical blur the high-pass subtract, or the amplify and
// threshold. An amplify joins only the float results of a blur: on 8-bit ones the squares can fall on
// a rounding half, where the value the pass holds and the one a texture load gives could round apart.
struct JointProgram {
    Kind head;
    Input tex;
    int then;
    Input other;
};
const JointProgram jointPrograms[] = {
    {Kind::Flip, Input::Sampled, thenSubtractFirst, Input::QuadsR8},
    {Kind::Flip, Input::Sampled, thenSubtractSecond, Input::QuadsR8},
    {Kind::Flip, Input::Sampled, thenSubtractFirst | thenThreshold, Input::QuadsR8},
    {Kind::Flip, Input::Sampled, thenSubtractSecond | thenThreshold, Input::QuadsR8},
    {Kind::BlurV, Input::QuadsR32F, thenSubtractSecond, Input::QuadsR32F},
    {Kind::BlurV, Input::QuadsR32F, thenSubtractSecond, Input::QuadsR8},
    {Kind::BlurV, Input::QuadsR32F, thenAmplify, Input::Sampled},
    {Kind::BlurV, Input::QuadsR32F, thenAmplify | thenThreshold, Input::Sampled},
    {Kind::BlurV, Input::QuadsR32F, thenThreshold, Input::Sampled},
};

int groups(int n, int per) {
    return (n + per - 1) / per;
}

bool reads(const ofTexture& texture, unsigned int id) {
    return texture.isAllocated() && texture.getTextureData().textureID == id;
}

std::string formDefine(const char* input, Input form) {
    switch (form) {
    case Input::ImageR8:
        return std::string("#define ") + input + "_FORMAT r8\n";
    case Input::ImageR32F:
        return std::string("#define ") + input + "_FORMAT r32f\n";
    case Input::QuadsR8:
        return std::string("#define ") + input + "_QUADS rgba8\n";
    case Input::QuadsR32F:
        return std::string("#define ") + input + "_QUADS rgba32f\n";
    default:
        return std::string("#define ") + input + "_SAMPLED\n";
    }
}

std::string thenDefines(int then) {
    if (then == 0) return {};
    std::string defines;
    if (then & (thenSubtractFirst | thenSubtractSecond))
        defines += "#define THEN_SUBTRACT " + std::to_string(then & 3) + "\n";
    if (then & thenAmplify) defines += "#define THEN_AMPLIFY\n";
    if (then & thenThreshold) defines += "#define THEN_THRESHOLD\n";
    defines += "#define THEN_SUBTRACT_BINDING " + std::to_string(factsOf(Kind::Subtract).thenBinding) + "\n";
    defines += "#define THEN_AMPLIFY_BINDING " + std::to_string(factsOf(Kind::Amplify).thenBinding) + "\n";
    defines +=
        "#define THEN_THRESHOLD_BINDING " + std::to_string(factsOf(Kind::Threshold).thenBinding) + "\n";
    return defines;
}

// `text` with `defines` after its version line, compiled and linked.
bool buildKernel(ofShader& program, std::string text, const std::string& folder, const std::string& defines) {
    const size_t version = text.find("#version");
    const size_t lineEnd = version == std::string::npos ? std::string::npos : text.find('\n', version);
    if (lineEnd == std::string::npos) return false;
    text.insert(lineEnd + 1, defines);
    if (!program.setupShaderFromSource(GL_COMPUTE_SHADER, text, folder) || !program.linkProgram() ||
        !program.isLinked())
        return false;
    // Samplers and images keep their units; only the pool's uniforms change from pass to pass.
    program.setUniform1i("tex", 0);
    program.setUniform1i("tex2", 1);
    program.setUniform1i("rowSums", 1);
    program.setUniform1i("dst", 0);
    return true;
}

void bindSampler(int unit, unsigned int texture) {
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, texture);
    glActiveTexture(GL_TEXTURE0);
}

void bindInput(const ofShader& program, int unit, const ofTexture& texture, Input input,
               const ImageFilterCompute* producer) {
    switch (input) {
    case Input::ImageR8:
    case Input::ImageR32F:
        glBindImageTexture(GLuint(unit), texture.getTextureData().textureID, 0, GL_FALSE, 0, GL_READ_ONLY,
                           input == Input::ImageR8 ? GL_R8 : GL_R32F);
        break;
    case Input::QuadsR8:
    case Input::QuadsR32F:
        glBindImageTexture(GLuint(unit), producer->quadView, 0, GL_FALSE, 0, GL_READ_ONLY,
                           input == Input::QuadsR8 ? GL_RGBA8 : GL_RGBA32F);
        program.setUniform2i(unit == 1 ? "texQuadsSize" : "tex2QuadsSize", producer->resultWidth,
                             producer->resultHeight);
        break;
    default:
        break;
    }
}

int programKey(bool sums, Input tex, Input tex2, int then) {
    return (sums ? 1 : 0) | int(tex) << 1 | int(tex2) << 4 | then << 7;
}

} // namespace

bool ImageFilterCompute::available() {
    return epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_ARB_compute_shader");
}

bool ImageFilterCompute::kindFor(const std::string& fragName, Kind& kind) {
    for (const Facts& f : stageKinds) {
        if (f.fragment != nullptr && fragName == f.fragment) {
            kind = f.kind;
            return true;
        }
    }
    return false;
}

ImageFilterCompute::ImageFilterCompute(int internalFormat)
    : ImageFilterGPU(internalFormat), kind(internalFormat == GL_R16 ? Kind::Copy16 : Kind::Copy) {
    loadCompute();
}

ImageFilterCompute::ImageFilterCompute(Kind kind, std::string vertName, std::string fragName,
                                       int internalFormat)
    : ImageFilterGPU(std::move(vertName), std::move(fragName), internalFormat), kind(kind) {
    loadCompute();
}

ImageFilterCompute::~ImageFilterCompute() {
    if (rowSums != 0) glDeleteTextures(1, &rowSums);
    if (quadView != 0) glDeleteTextures(1, &quadView);
    if (resultBuffer != 0) glDeleteBuffers(1, &resultBuffer);
}

const ImageFilterCompute::Facts& ImageFilterCompute::facts() const {
    return factsOf(kind);
}

bool ImageFilterCompute::loadCompute() {
    programs.clear();
    computeLoaded = false;
    const Facts& f = facts();
    if (f.kind == Kind::Copy && internalFormat != GL_R8) return false;
    const std::string folder = ofFile(imageFilterGpuHeaderPath, ofFile::ReadOnly).getEnclosingDirectory();
    // The kernel reproduces the compiled-in vertex and fragment programs: a stage whose program did
    // not link, or whose files on disk hold other texts, runs its programs as loaded.
    if (f.fragment != nullptr && !(loaded && shaderTextIsStored(folder + vertName, folder + kernelVertex) &&
                                   shaderTextIsStored(folder + fragName, folder + f.fragment)))
        return false;
    ShaderSource kernel = shaderSourceFromFileOrMemory(folder + f.kernel.name);
    kernelText = std::move(kernel.text);
    kernelFolder = std::move(kernel.folder);
    if (f.sums.name != nullptr) {
        ShaderSource sums = shaderSourceFromFileOrMemory(folder + f.sums.name);
        sumsText = std::move(sums.text);
        sumsFolder = std::move(sums.folder);
    }
    // The kernels for sampled inputs must link; those for other input forms are built at their first
    // use, the joint programs now.
    computeLoaded = program(false, Input::Sampled, Input::Sampled, 0) != nullptr &&
                    (f.sums.name == nullptr || program(true, Input::Sampled, Input::Sampled, 0) != nullptr);
    if (computeLoaded) buildJointPrograms();
    return computeLoaded;
}

bool ImageFilterCompute::buildProgram(ofShader& shader, bool sums, Input tex, Input tex2, int then) const {
    const Facts& f = facts();
    const KernelFacts& k = sums ? f.sums : f.kernel;
    std::string defines = "#define RUN " + std::to_string(k.run) + "\n#define GROUP_X " +
                          std::to_string(k.groupX) + "\n#define GROUP_Y " + std::to_string(k.groupY) + "\n";
    if (f.reads != Reads::Sampled) {
        if (tex != Input::Sampled) defines += formDefine("TEX", tex);
        if (f.readsTex2) defines += formDefine("TEX2", tex2);
    }
    if (then & (thenSubtractFirst | thenSubtractSecond)) defines += formDefine("TEX2", tex2);
    defines += thenDefines(then);
    return buildKernel(shader, sums ? sumsText : kernelText, sums ? sumsFolder : kernelFolder, defines);
}

void ImageFilterCompute::buildJointPrograms() {
    for (const JointProgram& joint : jointPrograms) {
        if (joint.head != kind) continue;
        auto shader = std::make_unique<ofShader>();
        if (!buildProgram(*shader, false, joint.tex, joint.other, joint.then)) shader.reset();
        programs[programKey(false, joint.tex, joint.other, joint.then)] = std::move(shader);
    }
}

ofShader* ImageFilterCompute::program(bool sums, Input tex, Input tex2, int then) {
    const int key = programKey(sums, tex, tex2, then);
    auto it = programs.find(key);
    if (it == programs.end()) {
        if (then != 0) return nullptr; // joint programs are built at load
        auto shader = std::make_unique<ofShader>();
        if (!buildProgram(*shader, sums, tex, tex2, 0)) shader.reset();
        it = programs.emplace(key, std::move(shader)).first;
    }
    return it->second.get();
}

Input ImageFilterCompute::inputOf(const ofTexture& texture, bool quads,
                                  const ImageFilterCompute*& producer) const {
    producer = nullptr;
    if (!texture.isAllocated()) return Input::Sampled;
    if (quads && schedule != nullptr) {
        producer = schedule->producerOf(texture);
        if (producer != nullptr)
            return producer->facts().output == Output::Bytes ? Input::QuadsR8 : Input::QuadsR32F;
    }
    const int format = texture.getTextureData().glInternalFormat;
    return format == GL_R8 ? Input::ImageR8 : format == GL_R32F ? Input::ImageR32F : Input::Sampled;
}

bool ImageFilterCompute::computeApplies(const ofTexture& tex, const ofTexture& tex2) const {
    if (!computeLoaded || tex.getTextureData().textureTarget != GL_TEXTURE_2D) return false;
    return !facts().readsTex2 ||
           (tex2.isAllocated() && tex2.getWidth() == tex.getWidth() && tex2.getHeight() == tex.getHeight());
}

int ImageFilterCompute::thenFlags(const Pass& pass, std::span<const Pass> followers) const {
    int flags = 0, order = 0;
    const ImageFilterCompute* previous = pass.stage;
    for (const Pass& f : followers) {
        const Facts& facts = f.stage->facts();
        if (facts.thenBinding < 0 || facts.thenBit <= order) return -1;
        const unsigned int result = previous->output.getTextureData().textureID;
        int bit = facts.thenBit;
        if (facts.kind == Kind::Subtract) {
            // One side reads the result: a difference of the result with itself is no follower.
            if (reads(f.tex, result) == reads(f.tex2, result)) return -1;
            bit = reads(f.tex, result) ? thenSubtractFirst : thenSubtractSecond;
        } else if (!reads(f.tex, result)) {
            return -1;
        }
        order = facts.thenBit;
        flags |= bit;
        previous = f.stage;
    }
    return flags;
}

bool ImageFilterCompute::joins(const Pass& pass, std::span<const Pass> followers) const {
    const Pass& next = followers.back();
    if (!computeApplies(pass.tex, pass.tex2) || !next.stage->computeApplies(next.tex, next.tex2) ||
        next.tex.getWidth() != output.getWidth() || next.tex.getHeight() != output.getHeight())
        return false;
    const int then = thenFlags(pass, followers);
    if (then <= 0) return false;
    const Pass* subtract = nullptr;
    for (const Pass& f : followers)
        if (f.stage->kind == Kind::Subtract) subtract = &f;
    const ofTexture& other = subtract == nullptr          ? pass.tex2
                             : (then & thenSubtractFirst) ? subtract->tex2
                                                          : subtract->tex;
    // The joint pass reads its inputs while its followers write: none of them may write an input.
    for (const Pass& f : followers) {
        const unsigned int written = f.stage->output.getTextureData().textureID;
        if (f.stage == this || reads(pass.tex, written) || (subtract != nullptr && reads(other, written)))
            return false;
    }
    const ImageFilterCompute *producer = nullptr, *producer2 = nullptr;
    const Input texInput = facts().reads == Reads::Sampled
                               ? Input::Sampled
                               : inputOf(pass.tex, facts().reads == Reads::Quads, producer);
    const Input otherInput = subtract == nullptr ? Input::Sampled : inputOf(other, true, producer2);
    auto it = programs.find(programKey(false, texInput, otherInput, then));
    return it != programs.end() && it->second != nullptr;
}

void ImageFilterCompute::ensureResultBuffer(int width, int height) {
    // Rows in quads of four texels, padded to whole quads: a word of bytes or a vec4 of floats.
    const bool bytes = facts().output == Output::Bytes;
    const int stride = (width + 3) / 4;
    const long long size = (bytes ? 4LL : 16LL) * stride * height;
    resultStride = stride;
    resultWidth = width;
    resultHeight = height;
    if (resultBuffer != 0 && resultBytes == size) return;
    if (resultBuffer == 0) glGenBuffers(1, &resultBuffer);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, resultBuffer);
    glBufferData(GL_SHADER_STORAGE_BUFFER, GLsizeiptr(size), nullptr, GL_DYNAMIC_COPY);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
    // The same store as a buffer texture of quads, which the next passes load four texels at a time.
    if (quadView == 0) glGenTextures(1, &quadView);
    glBindTexture(GL_TEXTURE_BUFFER, quadView);
    glTexBuffer(GL_TEXTURE_BUFFER, bytes ? GL_RGBA8 : GL_RGBA32F, resultBuffer);
    glBindTexture(GL_TEXTURE_BUFFER, 0);
    resultBytes = size;
    ++allocationCount;
}

void ImageFilterCompute::uploadResult(unsigned int target, int width, int height) const {
    // The texture update reads the buffer on the CPU side: the dispatch's writes must be done.
    glMemoryBarrier(GL_PIXEL_BUFFER_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT |
                    GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT);
    GLint alignment = 4, rowLength = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    const bool bytes = facts().output == Output::Bytes;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, resultStride * 4);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, resultBuffer);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RED, bytes ? GL_UNSIGNED_BYTE : GL_FLOAT,
                    nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

void ImageFilterCompute::ensureRowSums(int width, int height) {
    if (rowSums != 0 && rowSumsWidth == width && rowSumsHeight == height) return;
    if (rowSums != 0) glDeleteTextures(1, &rowSums);
    glGenTextures(1, &rowSums);
    glBindTexture(GL_TEXTURE_2D, rowSums);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_R32UI, width, height);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    rowSumsWidth = width;
    rowSumsHeight = height;
    ++allocationCount;
}

void ImageFilterCompute::allocateFor(const ofTexture& tex) {
    if (fbo.isAllocated() && tex.getWidth() == fbo.getWidth() && tex.getHeight() == fbo.getHeight()) return;
    allocate(static_cast<int>(tex.getWidth()), static_cast<int>(tex.getHeight()));
    bufferHoldsOutput = false; // a new texture
}

void ImageFilterCompute::prepare(const ofTexture& tex) {
    allocateFor(tex);
    const int w = static_cast<int>(fbo.getWidth());
    const int h = static_cast<int>(fbo.getHeight());
    if (kind == Kind::AdaptiveThreshold) ensureRowSums(w, h);
    if (facts().output != Output::Image) ensureResultBuffer(w, h);
}

ofTexture ImageFilterCompute::apply(ofTexture tex, ofTexture tex2) {
    if (schedule != nullptr && schedule->recording()) {
        // The texture exists from now on; the schedule writes it in its run.
        allocateFor(tex);
        schedule->record({this, tex, tex2});
        return output;
    }
    runAlone(tex, tex2);
    return output;
}

void ImageFilterCompute::run(const Pass& pass, std::span<const Pass> followers) {
    if (followers.empty()) {
        runAlone(pass.tex, pass.tex2);
    } else {
        runPass(pass.tex, pass.tex2, followers);
    }
}

void ImageFilterCompute::runAlone(const ofTexture& tex, const ofTexture& tex2) {
    if (computeApplies(tex, tex2)) {
        runPass(tex, tex2, {});
        return;
    }
    ++fragmentPasses;
    ImageFilterGPU::apply(tex, tex2);
    bufferHoldsOutput = false; // the frame buffer no longer matches the result buffer
}

void ImageFilterCompute::dispatch(bool sums, int width, int height) const {
    const KernelFacts& k = sums ? facts().sums : facts().kernel;
    const int across = k.down ? groups(width, 4) : groups(width, k.run);
    const int along = k.down ? groups(height, k.run) : height;
    glDispatchCompute(GLuint(groups(across, k.groupX)), GLuint(groups(along, k.groupY)), 1);
}

void ImageFilterCompute::runSums(Input texInput) {
    ofShader* sums = program(true, texInput, Input::Sampled, 0);
    if (sums == nullptr) sums = program(true, Input::Sampled, Input::Sampled, 0);
    uploadParameters(*sums);
    glBindImageTexture(0, rowSums, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_R32UI);
    glUseProgram(sums->getProgram());
    dispatch(true, int(fbo.getWidth()), int(fbo.getHeight()));
    glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
    glBindImageTexture(0, 0, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_R32UI);
    bindSampler(1, rowSums);
}

void ImageFilterCompute::runPass(const ofTexture& tex, const ofTexture& tex2,
                                 std::span<const Pass> followers) {
    prepare(tex);
    for (const Pass& f : followers)
        f.stage->prepare(f.tex);
    const Facts& f = facts();
    const int then = followers.empty() ? 0 : thenFlags({this, tex, tex2}, followers);
    const Pass* subtract = nullptr;
    for (const Pass& follower : followers)
        if (follower.stage->kind == Kind::Subtract) subtract = &follower;
    // A subtract inside the pass reads its other image in the second input's place.
    const ofTexture& second = subtract == nullptr          ? tex2
                              : (then & thenSubtractFirst) ? subtract->tex2
                                                           : subtract->tex;
    const ImageFilterCompute *producer = nullptr, *producer2 = nullptr;
    const bool sampled = f.reads == Reads::Sampled;
    Input texInput = sampled ? Input::Sampled : inputOf(tex, f.reads == Reads::Quads, producer);
    Input tex2Input = subtract != nullptr       ? inputOf(second, true, producer2)
                      : f.readsTex2 && !sampled ? inputOf(second, f.reads == Reads::Quads, producer2)
                                                : Input::Sampled;
    ofShader* pass = program(false, texInput, tex2Input, then);
    if (pass == nullptr && then == 0) {
        // Without its input variant a pass samples its inputs.
        texInput = tex2Input = Input::Sampled;
        pass = program(false, texInput, tex2Input, 0);
    }
    if (pass == nullptr) {
        // Followers that `joins` did not allow: each pass on its own.
        runAlone(tex, tex2);
        for (const Pass& follower : followers)
            follower.stage->runAlone(follower.tex, follower.tex2);
        return;
    }
    const int w = static_cast<int>(fbo.getWidth());
    const int h = static_cast<int>(fbo.getHeight());

    GLint previousProgram = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previousProgram);
    uploadParameters(*pass);
    for (const Pass& follower : followers)
        follower.stage->uploadParameters(*pass);
    if (f.output != Output::Image) pass->setUniform1i("stride", resultStride);
    bindSampler(0, tex.getTextureData().textureID);
    if (second.isAllocated()) bindSampler(1, second.getTextureData().textureID);
    bindInput(*pass, 1, tex, texInput, producer);
    bindInput(*pass, 2, second, tex2Input, producer2);
    for (const Pass& follower : followers)
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, GLuint(follower.stage->facts().thenBinding),
                         follower.stage->resultBuffer);
    if (f.sums.name != nullptr) runSums(texInput);
    if (f.output == Output::Image) {
        glBindImageTexture(0, output.getTextureData().textureID, 0, GL_FALSE, 0, GL_WRITE_ONLY,
                           GLenum(internalFormat));
    } else {
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, resultBuffer);
    }
    glUseProgram(pass->getProgram());
    dispatch(false, w, h);
    finishPass(followers);

    glBindImageTexture(0, 0, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_R8);
    if (texInput != Input::Sampled) glBindImageTexture(1, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R8);
    if (tex2Input != Input::Sampled) glBindImageTexture(2, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R8);
    bindSampler(1, 0);
    bindSampler(0, 0);
    glUseProgram(GLuint(previousProgram));
}

void ImageFilterCompute::finishPass(std::span<const Pass> followers) {
    const int w = static_cast<int>(fbo.getWidth());
    const int h = static_cast<int>(fbo.getHeight());
    if (facts().output == Output::Image) {
        glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT |
                        GL_TEXTURE_UPDATE_BARRIER_BIT | GL_FRAMEBUFFER_BARRIER_BIT |
                        GL_PIXEL_BUFFER_BARRIER_BIT);
        bufferHoldsOutput = false;
    } else {
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, 0);
        uploadResult(output.getTextureData().textureID, w, h);
        bufferHoldsOutput = true;
    }
    ++computePasses;
    for (const Pass& f : followers) {
        ImageFilterCompute& stage = *f.stage;
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, GLuint(stage.facts().thenBinding), 0);
        stage.uploadResult(stage.output.getTextureData().textureID, w, h);
        stage.bufferHoldsOutput = true;
        ++stage.computePasses;
    }
}
