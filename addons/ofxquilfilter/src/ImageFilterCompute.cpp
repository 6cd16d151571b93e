#include "ImageFilterCompute.h"

#include "ShaderSourceStore.h"

#include "ofFileUtils.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <memory>
#include <unordered_map>

namespace {

const char* const imageFilterGpuHeaderPath = QUIL_IMAGEFILTERGPU_HEADER_PATH;

// Longest half window of the blurs' runs held in registers (the programs' MAX_HALF).
constexpr int maxBlurHalf = 256;
// Texels per work group or invocation run along the processed direction (the programs' RUN).
constexpr int pointRun = 16;
constexpr int blurHRun = 16;
constexpr int blurVRun = 8;
constexpr int adaptiveRun = 64;

int groups(int n, int per) {
    return (n + per - 1) / per;
}

const char* computeName(ImageFilterCompute::Kind kind, int internalFormat) {
    using Kind = ImageFilterCompute::Kind;
    switch (kind) {
    case Kind::Copy:
        return internalFormat == GL_R16 ? "shaders/copy_r16.comp" : "shaders/copy_r8.comp";
    case Kind::Flip:
        return "shaders/flip.comp";
    case Kind::Learn:
        return "shaders/addWeighted.comp";
    case Kind::Subtract:
        return "shaders/subtract.comp";
    case Kind::BlurH:
        return "shaders/blur_h.comp";
    case Kind::BlurV:
        return "shaders/blur_v.comp";
    case Kind::Amplify:
        return "shaders/amplify.comp";
    case Kind::Threshold:
        return "shaders/threshold.comp";
    case Kind::AdaptiveThreshold:
        return "shaders/adaptiveThreshold.comp";
    }
    return "";
}

bool loadComputeProgram(ofShader& program, const std::string& name) {
    std::string folder = ofFile(imageFilterGpuHeaderPath, ofFile::ReadOnly).getEnclosingDirectory();
    return setupShaderFromFileOrMemory(program, GL_COMPUTE_SHADER, folder + name) && program.linkProgram() &&
           program.isLinked();
}

// The text of the shader `name`: the file beside the sources, else the compiled-in copy (as the
// plain load takes them); empty if neither is there.
std::string shaderText(const std::string& name) {
    const std::string path =
        ofFile(imageFilterGpuHeaderPath, ofFile::ReadOnly).getEnclosingDirectory() + name;
    std::string text = ofBufferFromFile(path, false).getText();
    if (!text.empty()) return text;
    auto it = embedded_shader_sources.find(normalizeShaderPath(path));
    return it == embedded_shader_sources.end() ? std::string() : it->second;
}

// The program `name` with `defines` after its version line, and the stages that run inside a pass
// (then.glsl) where `then` is set.
bool loadComputeVariant(ofShader& program, const std::string& name, const std::string& defines, bool then) {
    std::string text = shaderText(name);
    const size_t version = text.find("#version");
    if (version == std::string::npos) return false;
    const size_t lineEnd = text.find('\n', version);
    if (lineEnd == std::string::npos) return false;
    std::string prefix = defines;
    if (then) {
        const std::string stages = shaderText("shaders/then.glsl");
        if (stages.empty()) return false;
        prefix += stages;
    }
    text.insert(lineEnd + 1, prefix);
    return program.setupShaderFromSource(GL_COMPUTE_SHADER, text) && program.linkProgram() &&
           program.isLinked();
}

// The pass that waits for the stages after it: its stage, its inputs and the stages that joined
// (a subtract or an amplify, then a threshold, at most), held without allocating from frame to frame.
struct PendingPass {
    ImageFilterCompute* head = nullptr;
    ofTexture tex, tex2;
    std::array<ImageFilterCompute::Follower, 2> followers{};
    int count = 0;

    std::span<const ImageFilterCompute::Follower> joined() const { return {followers.data(), size_t(count)}; }
    bool contains(const ImageFilterCompute* stage) const {
        if (stage == head) return true;
        for (const auto& f : joined())
            if (f.stage == stage) return true;
        return false;
    }
    const ImageFilterCompute& last() const { return count == 0 ? *head : *followers[size_t(count - 1)].stage; }
};

PendingPass& pendingPass() {
    static PendingPass pass;
    return pass;
}

// The followers' program defines, as a variant key's bits: subtract role (two bits), amplify,
// threshold.
int thenFlags(std::span<const ImageFilterCompute::Follower> followers) {
    using Kind = ImageFilterCompute::Kind;
    int flags = 0;
    for (const auto& f : followers) {
        if (f.stage->kind == Kind::Subtract) flags |= f.subtractRole;
        if (f.stage->kind == Kind::Amplify) flags |= 4;
        if (f.stage->kind == Kind::Threshold) flags |= 8;
    }
    return flags;
}

std::string thenDefines(int flags) {
    std::string defines;
    if (flags & 3) defines += "#define THEN_SUBTRACT " + std::to_string(flags & 3) + "\n";
    if (flags & 4) defines += "#define THEN_AMPLIFY\n";
    if (flags & 8) defines += "#define THEN_THRESHOLD\n";
    return defines;
}

// Storage bindings of the followers' results (then.glsl).
int thenBinding(ImageFilterCompute::Kind kind) {
    using Kind = ImageFilterCompute::Kind;
    return kind == Kind::Subtract ? 3 : kind == Kind::Amplify ? 4 : 5;
}

// The stages whose result buffer holds the texels of a texture (by texture name): the buffer and
// the texture are written in the same pass, and a stage leaves when it draws by fragment program.
std::unordered_map<unsigned int, const ImageFilterCompute*>& bufferedTextures() {
    static std::unordered_map<unsigned int, const ImageFilterCompute*> map;
    return map;
}

void forget(const ImageFilterCompute* stage) {
    auto& map = bufferedTextures();
    for (auto it = map.begin(); it != map.end();)
        it = it->second == stage ? map.erase(it) : std::next(it);
}

enum Input { Sampled = 0, ImageR8 = 1, ImageR32F = 2, QuadsR8 = 3, QuadsR32F = 4 };

// How a pass reads `texture`: as the buffer of the stage that wrote it where the pass reads four
// texels at once (`quads`), else as an R8 or R32F image, else sampled.
int inputOf(const ofTexture& texture, bool quads, const ImageFilterCompute*& producer) {
    producer = nullptr;
    if (!texture.isAllocated()) return Sampled;
    const auto& data = texture.getTextureData();
    if (quads) {
        auto it = bufferedTextures().find(data.textureID);
        if (it != bufferedTextures().end() && it->second->resultWidth == int(texture.getWidth()) &&
            it->second->resultHeight == int(texture.getHeight())) {
            producer = it->second;
            return producer->internalFormat == GL_R8 ? QuadsR8 : QuadsR32F;
        }
    }
    return data.glInternalFormat == GL_R8 ? ImageR8 : data.glInternalFormat == GL_R32F ? ImageR32F : Sampled;
}

void bindInput(const ofShader& program, int unit, const ofTexture& texture, int input,
               const ImageFilterCompute* producer) {
    switch (input) {
    case ImageR8:
    case ImageR32F:
        glBindImageTexture(GLuint(unit), texture.getTextureData().textureID, 0, GL_FALSE, 0, GL_READ_ONLY,
                           input == ImageR8 ? GL_R8 : GL_R32F);
        break;
    case QuadsR8:
    case QuadsR32F:
        glBindImageTexture(GLuint(unit), producer->quadView, 0, GL_FALSE, 0, GL_READ_ONLY,
                           input == QuadsR8 ? GL_RGBA8 : GL_RGBA32F);
        program.setUniform2i(unit == 1 ? "texQuadsSize" : "tex2QuadsSize", producer->resultWidth,
                             producer->resultHeight);
        break;
    default:
        break;
    }
}

void setSamplerUnits(ofShader& program) {
    program.setUniform1i("tex", 0);
    program.setUniform1i("tex2", 1);
    program.setUniform1i("rowSums", 1);
    program.setUniform1i("dst", 0);
}

void bindSampler(int unit, unsigned int texture) {
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, texture);
    glActiveTexture(GL_TEXTURE0);
}

int halfKernel(const ImageFilterCompute& stage) {
    auto it = stage.parameters.find("half_kernel");
    if (it == stage.parameters.end()) return 0;
    const auto* value = dynamic_cast<const ofParameter<int>*>(it->second.get());
    return value == nullptr ? 0 : value->get();
}

} // namespace

bool ImageFilterCompute::available() {
    return epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_ARB_compute_shader");
}

bool ImageFilterCompute::kindFor(const std::string& fragName, Kind& kind) {
    static const std::pair<const char*, Kind> table[] = {
        {"shaders/flip.frag", Kind::Flip},
        {"shaders/addWeighted.frag", Kind::Learn},
        {"shaders/subtract.frag", Kind::Subtract},
        {"shaders/blur_h.frag", Kind::BlurH},
        {"shaders/blur_v.frag", Kind::BlurV},
        {"shaders/amplify.frag", Kind::Amplify},
        {"shaders/threshold.frag", Kind::Threshold},
        {"shaders/adaptiveThreshold.frag", Kind::AdaptiveThreshold},
    };
    for (const auto& [name, k] : table) {
        if (fragName == name) {
            kind = k;
            return true;
        }
    }
    return false;
}

ImageFilterCompute::ImageFilterCompute(int internalFormat) : ImageFilterGPU(internalFormat) {
    loadCompute();
}

ImageFilterCompute::ImageFilterCompute(Kind kind, std::string vertName, std::string fragName,
                                       int internalFormat)
    : ImageFilterGPU(std::move(vertName), std::move(fragName), internalFormat), kind(kind) {
    loadCompute();
}

ImageFilterCompute::~ImageFilterCompute() {
    if (pendingPass().contains(this)) flushPending();
    forget(this);
    if (rowSums != 0) glDeleteTextures(1, &rowSums);
    if (quadView != 0) glDeleteTextures(1, &quadView);
    if (resultBuffer != 0) glDeleteBuffers(1, &resultBuffer);
}

ImageFilterCompute::Output ImageFilterCompute::outputKind() const {
    if (kind == Kind::Learn || internalFormat == GL_R16) return Output::Image;
    if (kind == Kind::BlurH || kind == Kind::BlurV) return Output::Floats;
    return Output::Bytes;
}

void ImageFilterCompute::ensureResultBuffer(int width, int height) {
    // Rows in quads of four texels, padded to whole quads: a word of bytes or a vec4 of floats.
    const int stride = (width + 3) / 4;
    const long long bytes = (outputKind() == Output::Bytes ? 4LL : 16LL) * stride * height;
    resultStride = stride;
    resultWidth = width;
    resultHeight = height;
    if (resultBuffer != 0 && resultBytes == bytes) return;
    if (resultBuffer == 0) glGenBuffers(1, &resultBuffer);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, resultBuffer);
    glBufferData(GL_SHADER_STORAGE_BUFFER, GLsizeiptr(bytes), nullptr, GL_DYNAMIC_COPY);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
    // The same store as a buffer texture of quads, which the next passes load four texels at a time.
    if (quadView == 0) glGenTextures(1, &quadView);
    glBindTexture(GL_TEXTURE_BUFFER, quadView);
    glTexBuffer(GL_TEXTURE_BUFFER, outputKind() == Output::Bytes ? GL_RGBA8 : GL_RGBA32F, resultBuffer);
    glBindTexture(GL_TEXTURE_BUFFER, 0);
    resultBytes = bytes;
    ++allocationCount;
}

void ImageFilterCompute::uploadResult(unsigned int target, int width, int height) const {
    // The texture update reads the buffer on the CPU side: the dispatch's writes must be done.
    glMemoryBarrier(GL_PIXEL_BUFFER_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT |
                    GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT);
    GLint alignment = 4, rowLength = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    const bool bytes = outputKind() == Output::Bytes;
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

bool ImageFilterCompute::loadCompute() {
    if (pendingPass().contains(this)) flushPending();
    if (kind == Kind::Copy && internalFormat != GL_R8 && internalFormat != GL_R16) {
        computeLoaded = false;
        return false;
    }
    computeLoaded = loadComputeProgram(compute, computeName(kind, internalFormat));
    if (kind == Kind::AdaptiveThreshold)
        computeLoaded = computeLoaded && loadComputeProgram(computeSums, "shaders/adaptiveSums.comp");
    // Samplers keep their units; only the pool's uniforms change from pass to pass.
    for (ofShader* program : {&compute, &computeSums}) {
        if (program->isLinked()) setSamplerUnits(*program);
    }
    variants.clear();
    return computeLoaded;
}

ofShader* ImageFilterCompute::program(bool sums, int texInput, int tex2Input, int then) {
    ofShader& sampled = sums ? computeSums : compute;
    if (texInput == 0 && tex2Input == 0 && then == 0) return &sampled;
    const int key = (sums ? 1 : 0) | texInput << 1 | tex2Input << 4 | then << 7;
    auto it = variants.find(key);
    if (it == variants.end()) {
        static const char* const forms[] = {"", "_FORMAT r8", "_FORMAT r32f", "_QUADS rgba8",
                                            "_QUADS rgba32f"};
        std::string defines = thenDefines(then);
        if (texInput != Sampled) defines += std::string("#define TEX") + forms[texInput] + "\n";
        if (tex2Input != Sampled) defines += std::string("#define TEX2") + forms[tex2Input] + "\n";
        auto variant = std::make_unique<ofShader>();
        const char* name = sums ? "shaders/adaptiveSums.comp" : computeName(kind, internalFormat);
        if (loadComputeVariant(*variant, name, defines, then != 0)) {
            setSamplerUnits(*variant);
        } else {
            variant.reset();
        }
        it = variants.emplace(key, std::move(variant)).first;
    }
    if (it->second) return it->second.get();
    // Without its input variant a pass samples its inputs; followers run on their own instead.
    return then == 0 ? &sampled : nullptr;
}

bool ImageFilterCompute::computeApplies(const ofTexture& tex, const ofTexture& tex2) const {
    // A copy stage without compute, or a shader stage whose fragment program failed, copies: the
    // compute form of a failed program would not be what the stage does.
    if (!computeLoaded || (kind != Kind::Copy && !loaded)) return false;
    if (tex.getTextureData().textureTarget != GL_TEXTURE_2D) return false;
    if ((kind == Kind::Learn || kind == Kind::Subtract) &&
        (!tex2.isAllocated() || tex2.getWidth() != tex.getWidth() || tex2.getHeight() != tex.getHeight()))
        return false;
    if (kind == Kind::BlurH || kind == Kind::BlurV) {
        const int extent = static_cast<int>(kind == Kind::BlurH ? tex.getWidth() : tex.getHeight());
        if (std::clamp(halfKernel(*this), 0, extent) > maxBlurHalf) return false;
    }
    return true;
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

void ImageFilterCompute::flushPending() {
    PendingPass& pending = pendingPass();
    if (pending.head == nullptr) return;
    const PendingPass pass = pending;
    pending = PendingPass();
    if (pass.head->runPass(pass.tex, pass.tex2, pass.joined())) return;
    // The joint program did not build: the pass, then each follower on its own.
    pass.head->runPass(pass.tex, pass.tex2, {});
    for (const auto& f : pass.joined())
        f.stage->apply(f.tex, f.tex2);
}

void ImageFilterCompute::prepare(const ofTexture& tex) {
    if (!fbo.isAllocated() || tex.getWidth() != fbo.getWidth() || tex.getHeight() != fbo.getHeight()) {
        forget(this);
        allocate(static_cast<int>(tex.getWidth()), static_cast<int>(tex.getHeight()));
    }
    const int w = static_cast<int>(fbo.getWidth());
    const int h = static_cast<int>(fbo.getHeight());
    if (kind == Kind::AdaptiveThreshold) ensureRowSums(w, h);
    if (outputKind() != Output::Image) ensureResultBuffer(w, h);
}

bool ImageFilterCompute::joinPending(const ofTexture& tex, const ofTexture& tex2) {
    PendingPass& pending = pendingPass();
    if (pending.head == nullptr || pending.contains(this)) return false;
    const ImageFilterCompute& last = pending.last();
    const unsigned int result = last.output.getTextureData().textureID;
    auto is = [](const ofTexture& t, unsigned int id) { return t.isAllocated() && t.getTextureData().textureID == id; };
    Follower follower{this, tex, tex2, 0};
    switch (kind) {
    case Kind::Subtract:
        // First after the pass only, and never of the pass's result against itself.
        if (pending.count > 0 || (is(tex, result) && is(tex2, result))) return false;
        follower.subtractRole = is(tex, result) ? 1 : is(tex2, result) ? 2 : 0;
        if (follower.subtractRole == 0) return false;
        break;
    case Kind::Amplify:
        // Only on the float results of a blur: on 8-bit ones the squares can fall on a rounding
        // half, where the value the pass holds and the one a texture load gives could round apart.
        if (pending.head->kind != Kind::BlurV || pending.count > 0 || !is(tex, result)) return false;
        break;
    case Kind::Threshold:
        // Last of all: nothing joins after a threshold.
        if (last.kind == Kind::Threshold || !is(tex, result)) return false;
        break;
    default:
        return false;
    }
    if (!computeApplies(tex, tex2) || int(tex.getWidth()) != pending.head->resultWidth ||
        int(tex.getHeight()) != pending.head->resultHeight)
        return false;
    prepare(tex);
    pending.followers[size_t(pending.count++)] = std::move(follower);
    return true;
}

ofTexture ImageFilterCompute::apply(ofTexture tex, ofTexture tex2) {
    if (joinPending(tex, tex2)) return output;
    flushPending();
    if (!computeApplies(tex, tex2)) {
        ++fragmentPasses;
        forget(this); // the frame buffer no longer matches the result buffer
        return ImageFilterGPU::apply(tex, tex2);
    }
    prepare(tex);
    if (defers && (kind == Kind::Flip || kind == Kind::BlurV)) {
        PendingPass& pending = pendingPass();
        pending.head = this;
        pending.tex = tex;
        pending.tex2 = tex2;
        return output;
    }
    runPass(tex, tex2, {});
    return output;
}

bool ImageFilterCompute::runPass(const ofTexture& tex, const ofTexture& tex2,
                                 std::span<const Follower> followers) {
    const int w = static_cast<int>(fbo.getWidth());
    const int h = static_cast<int>(fbo.getHeight());
    const GLuint target = output.getTextureData().textureID;
    const Output out = outputKind();

    // Flip, learn and the copies sample their inputs; the others load them as images, which their
    // variants for R8 and R32F inputs declare.
    const bool images = kind != Kind::Flip && kind != Kind::Learn && kind != Kind::Copy;
    // Pointwise passes and the blurs read four neighbours of a row at once.
    const bool quads = kind == Kind::Subtract || kind == Kind::Amplify || kind == Kind::Threshold ||
                       kind == Kind::BlurH || kind == Kind::BlurV;
    // A subtract inside the pass reads its other image in the second input's place.
    const Follower* subtract = nullptr;
    for (const auto& f : followers)
        if (f.stage->kind == Kind::Subtract) subtract = &f;
    const ofTexture second = subtract ? (subtract->subtractRole == 1 ? subtract->tex2 : subtract->tex) : tex2;
    const ImageFilterCompute *producer = nullptr, *producer2 = nullptr;
    const int texInput = images ? inputOf(tex, quads, producer) : Sampled;
    const int tex2Input = images || subtract ? inputOf(second, true, producer2) : Sampled;
    ofShader* passProgram = program(false, texInput, tex2Input, thenFlags(followers));
    if (passProgram == nullptr) return false;
    ofShader& pass = *passProgram;

    GLint previousProgram = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previousProgram);
    uploadParameters(pass);
    for (const auto& f : followers)
        f.stage->uploadParameters(pass);
    if (out != Output::Image) pass.setUniform1i("stride", resultStride);
    bindSampler(0, tex.getTextureData().textureID);
    if (second.isAllocated()) bindSampler(1, second.getTextureData().textureID);
    bindInput(pass, 1, tex, texInput, producer);
    bindInput(pass, 2, second, tex2Input, producer2);
    for (const auto& f : followers)
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, GLuint(thenBinding(f.stage->kind)), f.stage->resultBuffer);

    if (kind == Kind::AdaptiveThreshold) {
        ofShader& sums = *program(true, texInput, Sampled);
        uploadParameters(sums);
        glBindImageTexture(0, rowSums, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_R32UI);
        glUseProgram(sums.getProgram());
        glDispatchCompute(GLuint(groups(h, 64)), GLuint(groups(w, adaptiveRun)), 1);
        glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
        glBindImageTexture(0, 0, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_R32UI);
        bindSampler(1, rowSums);
    } else if (out == Output::Image) {
        glBindImageTexture(0, target, 0, GL_FALSE, 0, GL_WRITE_ONLY, GLenum(internalFormat));
    }
    if (out != Output::Image) glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, resultBuffer);
    glUseProgram(pass.getProgram());
    switch (kind) {
    case Kind::AdaptiveThreshold:
        glDispatchCompute(GLuint(groups(groups(w, 4), 64)), GLuint(groups(h, adaptiveRun)), 1);
        break;
    case Kind::BlurH:
        // Eight runs by eight rows a work group: a row of 64 runs would leave most of its
        // invocations idle at common widths, and llvmpipe pays for those too.
        glDispatchCompute(GLuint(groups(groups(w, blurHRun), 8)), GLuint(groups(h, 8)), 1);
        break;
    case Kind::BlurV:
        glDispatchCompute(GLuint(groups(groups(w, 4), 64)), GLuint(groups(h, blurVRun)), 1);
        break;
    default:
        if (out == Output::Image) {
            glDispatchCompute(GLuint(groups(w, 64)), GLuint(h), 1);
        } else {
            glDispatchCompute(GLuint(groups(groups(w, pointRun), 8)), GLuint(groups(h, 8)), 1);
        }
        break;
    }
    if (out == Output::Image) {
        glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT |
                        GL_TEXTURE_UPDATE_BARRIER_BIT | GL_FRAMEBUFFER_BARRIER_BIT |
                        GL_PIXEL_BUFFER_BARRIER_BIT);
    } else {
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, 0);
        uploadResult(target, w, h);
        bufferedTextures()[target] = this;
    }
    for (const auto& f : followers) {
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, GLuint(thenBinding(f.stage->kind)), 0);
        const GLuint followerTarget = f.stage->output.getTextureData().textureID;
        f.stage->uploadResult(followerTarget, w, h);
        bufferedTextures()[followerTarget] = f.stage;
        ++f.stage->computePasses;
    }

    glBindImageTexture(0, 0, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_R8);
    if (texInput != Sampled) glBindImageTexture(1, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R8);
    if (tex2Input != Sampled) glBindImageTexture(2, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R8);
    bindSampler(1, 0);
    bindSampler(0, 0);
    glUseProgram(GLuint(previousProgram));
    ++computePasses;
    return true;
}
