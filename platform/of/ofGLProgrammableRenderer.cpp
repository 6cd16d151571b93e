/*
 * Draws 2D and 3D primitives, meshes, textures and bitmap text through OpenGL 3.3 core, keeping
 * the fixed-function-style state (matrix stacks, style, bound program and texture, FBO targets) in
 * the renderer and handing it to GL as uniforms at each draw. Every draw goes through
 * drawVertices, which picks a program (forced, user-bound, textured or plain colour), uploads into
 * one shared streaming vertex/index buffer pair and issues the draw. While a batch is open,
 * untextured outlines and text are collected as already-transformed vertices together with the
 * DrawState they need, and flushBatch draws them later in one call each. GL objects exist only
 * between createGLObjects, triggered lazily when vao is 0, and releaseGL.
 */
#include "ofGLProgrammableRenderer.h"

#include "ofBitmapFont.h"
#include "ofFbo.h"
#include "ofGLUtils.h"
#include "ofLog.h"
#include "ofMesh.h"
#include "ofTexture.h"

#include <algorithm>
#include <cmath>

namespace {

// Attribute locations match createGLObjects: 0 position, 1 colour, 3 texture coordinate; location
// 2 is left without an input here. Texture coordinates pass through textureMatrix, so the texture
// matrix stack also works for the built-in programs.
const char* defaultVertex = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec4 color;
layout(location = 3) in vec2 texcoord;
uniform mat4 modelViewProjectionMatrix;
uniform mat4 textureMatrix;
out vec4 vColor;
out vec2 vTexCoord;
void main() {
    vColor = color;
    vTexCoord = (textureMatrix * vec4(texcoord, 0.0, 1.0)).xy;
    gl_Position = modelViewProjectionMatrix * vec4(position, 1.0);
}
)";

// Uses only the interpolated vertex colour, which already holds style.color or the mesh colours.
const char* colorFragment = R"(#version 330 core
in vec4 vColor;
in vec2 vTexCoord;
out vec4 fragColor;
void main() { fragColor = vColor; }
)";

// The vertex colour tints the texel; with the default white style colour the texture shows
// unchanged. The sampler is set to unit 0 in makeProgram.
const char* tex2DFragment = R"(#version 330 core
uniform sampler2D src_tex_unit0;
in vec4 vColor;
in vec2 vTexCoord;
out vec4 fragColor;
void main() { fragColor = texture(src_tex_unit0, vTexCoord) * vColor; }
)";

// Same as the 2D program but for GL_TEXTURE_RECTANGLE textures, which GL samples with coordinates
// in texels rather than 0..1.
const char* texRectFragment = R"(#version 330 core
uniform sampler2DRect src_tex_unit0;
in vec4 vColor;
in vec2 vTexCoord;
out vec4 fragColor;
void main() { fragColor = texture(src_tex_unit0, vTexCoord) * vColor; }
)";

// Glyph coverage is 0 or 1: pixels outside a glyph are discarded, so text needs no blending.
const char* textFragment = R"(#version 330 core
uniform sampler2D src_tex_unit0;
in vec4 vColor;
in vec2 vTexCoord;
out vec4 fragColor;
void main() {
    if (texture(src_tex_unit0, vTexCoord).r < 0.5) discard;
    fragColor = vColor;
}
)";

// Modes outside the switch fall back to GL_TRIANGLES.
GLenum glPrimitive(ofPrimitiveMode mode) {
    switch (mode) {
    case OF_PRIMITIVE_TRIANGLES:
        return GL_TRIANGLES;
    case OF_PRIMITIVE_TRIANGLE_STRIP:
        return GL_TRIANGLE_STRIP;
    case OF_PRIMITIVE_TRIANGLE_FAN:
        return GL_TRIANGLE_FAN;
    case OF_PRIMITIVE_LINES:
        return GL_LINES;
    case OF_PRIMITIVE_LINE_STRIP:
        return GL_LINE_STRIP;
    case OF_PRIMITIVE_LINE_LOOP:
        return GL_LINE_LOOP;
    case OF_PRIMITIVE_POINTS:
        return GL_POINTS;
    }
    return GL_TRIANGLES;
}

// The shader name is returned even when compilation fails, so the caller still attaches and links
// it; the failure then shows only in the error log, cut at 1023 characters.
GLuint compile(GLenum type, const char* src) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = GL_FALSE;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {0};
        glGetShaderInfoLog(s, sizeof(log), nullptr, log);
        ofLogError("ofGLProgrammableRenderer") << "default shader failed to compile: " << log;
    }
    return s;
}

} // namespace

// The window releases the renderer with its context current, just before destroying it; from then on
// handles released late forget their GL names instead of calling into a missing context.
ofGLProgrammableRenderer::~ofGLProgrammableRenderer() {
    releaseGL();
}

// GL names are deleted only when objects exist and the context is still usable; otherwise they are
// only forgotten.
void ofGLProgrammableRenderer::releaseGL() {
    if (vao != 0 && ofIsGLContextAlive()) {
        glDeleteVertexArrays(1, &vao);
        glDeleteBuffers(1, &vbo);
        glDeleteBuffers(1, &ibo);
        for (Program* p : {&colorProgram, &tex2DProgram, &texRectProgram, &textProgram})
            glDeleteProgram(p->id);
        glDeleteTextures(1, &fontTexture);
    }
    // Zeroing vao in either case is what makes setup, startRender, beginFbo or a draw call
    // createGLObjects again for a new context.
    vao = vbo = ibo = fontTexture = 0;
    vboCapacity = iboCapacity = 0;
    colorProgram = tex2DProgram = texRectProgram = textProgram = Program();
    // Cached uniform locations belong to programs of the released context, so they are dropped
    // with it.
    userPrograms.clear();
    batching = false; // what it held was for the released context
    batchLines.clear();
    batchText.clear();
    ofSetGLContextAlive(false);
}

// [SECTION] Set-up and frame

ofGLProgrammableRenderer::Program ofGLProgrammableRenderer::makeProgram(const char* vert, const char* frag) {
    // Shaders are detached and deleted right after linking, since the linked program no longer
    // needs them. Missing uniforms give location -1, which drawVertices checks before setting each
    // one. glProgramUniform1i sets the sampler to texture unit 0 without making the program
    // current.
    Program p;
    p.id = glCreateProgram();
    GLuint vs = compile(GL_VERTEX_SHADER, vert), fs = compile(GL_FRAGMENT_SHADER, frag);
    glAttachShader(p.id, vs);
    glAttachShader(p.id, fs);
    glLinkProgram(p.id);
    glDetachShader(p.id, vs);
    glDetachShader(p.id, fs);
    glDeleteShader(vs);
    glDeleteShader(fs);
    p.mvp = glGetUniformLocation(p.id, "modelViewProjectionMatrix");
    p.texMat = glGetUniformLocation(p.id, "textureMatrix");
    p.sampler = glGetUniformLocation(p.id, "src_tex_unit0");
    if (p.sampler >= 0) glProgramUniform1i(p.id, p.sampler, 0);
    return p;
}

// Marks the context alive first, so handles created during set-up are treated as live.
void ofGLProgrammableRenderer::createGLObjects() {
    ofSetGLContextAlive(true);
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glGenBuffers(1, &ibo);
    // Counted in stats: two buffer names now, two storage allocations below, plus their bytes.
    stats.bufferAllocations += 2;
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    // The element buffer binding is stored in the VAO, so later draws that bind vao also get ibo.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    // Starting sizes: 64 KiB of vertices and 16 KiB of indices; upload grows them on demand.
    vboCapacity = 64 * 1024;
    iboCapacity = 16 * 1024;
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vboCapacity), nullptr, GL_STREAM_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(iboCapacity), nullptr, GL_STREAM_DRAW);
    stats.bufferAllocations += 2;
    stats.bytesAllocated += vboCapacity + iboCapacity;
    const GLsizei stride = sizeof(ofGLVertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(ofGLVertex, x)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(ofGLVertex, r)));
    // Location 2 gets a constant (0, 0, 1) instead of an array, so programs that read it still get
    // a defined value.
    glDisableVertexAttribArray(2);
    glVertexAttrib3f(2, 0.f, 0.f, 1.f);
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(ofGLVertex, u)));
    // The VAO is unbound before the array buffer; the attribute pointers already captured vbo, and
    // the element binding inside the VAO is left intact.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    // All four built-in programs share the vertex shader and differ only in the fragment stage.
    colorProgram = makeProgram(defaultVertex, colorFragment);
    tex2DProgram = makeProgram(defaultVertex, tex2DFragment);
    texRectProgram = makeProgram(defaultVertex, texRectFragment);
    textProgram = makeProgram(defaultVertex, textFragment);
    makeFontTexture();
}

// The atlas is one byte per texel, stored in the red channel of an R8 texture.
void ofGLProgrammableRenderer::makeFontTexture() {
    std::vector<unsigned char> atlas(size_t(ofBitmapFont::atlasWidth) * ofBitmapFont::atlasHeight, 0);
    ofBitmapFont::renderAtlas(atlas.data());
    glGenTextures(1, &fontTexture);
    glBindTexture(GL_TEXTURE_2D, fontTexture);
    GLint oldAlign = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &oldAlign);
    // Alignment 1 because atlas rows are tightly packed and need not be a multiple of 4 bytes; the
    // previous value is restored right after.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, ofBitmapFont::atlasWidth, ofBitmapFont::atlasHeight, 0, GL_RED,
                 GL_UNSIGNED_BYTE, atlas.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, oldAlign);
    // Nearest filtering keeps glyph edges hard for the 0.5 threshold in the text shader; MAX_LEVEL
    // 0 makes the texture complete without mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Returns every piece of renderer and GL state to its defaults for a w by h screen; any pending
// batch is drawn first so it is not lost to the reset.
void ofGLProgrammableRenderer::setup(int w, int h) {
    if (vao == 0) createGLObjects();
    ofSetGLContextAlive(true);
    endBatch();
    screenW = w;
    screenH = h;
    style = ofStyle();
    styleStack.clear();
    modelViewStack.clear();
    projectionStack.clear();
    textureStack.clear();
    fboStack.clear();
    currentMatrixMode = OF_MATRIX_MODELVIEW;
    textureMatrix.makeIdentityMatrix();
    userProgram = 0;
    userBound = false;
    unit0 = TextureBinding();
    framebuffer = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glUseProgram(0);
    setDepthTest(false);
    setPolygonMode(GL_FILL);
    applyBlendMode(style.blendingMode);
    glLineWidth(1.f);
    viewport(0, 0, float(w), float(h));
    setupScreen();
}

// Only stores the size; the viewport follows at the next startRender.
void ofGLProgrammableRenderer::setScreenSize(int w, int h) {
    screenW = w;
    screenH = h;
}

// Each frame begins on the default framebuffer with a full-screen viewport and screen projection.
// FBO frames left open by the previous frame are dropped with a warning.
void ofGLProgrammableRenderer::startRender() {
    if (vao == 0) createGLObjects();
    if (!fboStack.empty()) {
        ofLogWarning("ofGLProgrammableRenderer")
            << "startRender(): " << fboStack.size() << " ofFbo::begin() without end() in the last frame";
        fboStack.clear();
    }
    framebuffer = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    modelViewStack.clear();
    projectionStack.clear();
    viewport(0, 0, float(screenW), float(screenH));
    setupScreen();
    // Automatic background clearing uses the style's background colour, already in 0..1.
    if (bgAuto) clear(style.bgColor.r, style.bgColor.g, style.bgColor.b, style.bgColor.a);
}

// Draws and closes any open batch. Unbalanced style pushes are only reported; the style stack
// stays as it is.
void ofGLProgrammableRenderer::finishRender() {
    endBatch();
    if (!styleStack.empty()) {
        ofLogWarning("ofGLProgrammableRenderer")
            << "finishRender(): " << styleStack.size() << " ofPushStyle() without ofPopStyle()";
    }
    modelViewStack.clear();
    projectionStack.clear();
}

// [SECTION] Matrices and viewport

void ofGLProgrammableRenderer::matrixMode(ofMatrixMode mode) {
    // Chooses which of the three matrices the following push, pop, load, multiply and transform
    // calls change.
    currentMatrixMode = mode;
}

namespace {
// Any mode other than projection or texture resolves to the model-view matrix.
template <typename F>
void withMatrix(ofMatrixMode mode, ofMatrix4x4& mv, ofMatrix4x4& proj, ofMatrix4x4& tex, F f) {
    f(mode == OF_MATRIX_PROJECTION ? proj : mode == OF_MATRIX_TEXTURE ? tex : mv);
}
} // namespace

void ofGLProgrammableRenderer::pushMatrix() {
    switch (currentMatrixMode) {
    case OF_MATRIX_PROJECTION:
        projectionStack.push_back(projection);
        break;
    case OF_MATRIX_TEXTURE:
        textureStack.push_back(textureMatrix);
        break;
    default:
        modelViewStack.push_back(modelView);
        break;
    }
}

// An unbalanced pop is logged and leaves the current matrix unchanged.
void ofGLProgrammableRenderer::popMatrix() {
    auto pop = [](std::vector<ofMatrix4x4>& stack, ofMatrix4x4& m) {
        if (stack.empty()) {
            ofLogError("ofGLProgrammableRenderer") << "popMatrix(): more pops than pushes";
            return;
        }
        m = stack.back();
        stack.pop_back();
    };
    switch (currentMatrixMode) {
    case OF_MATRIX_PROJECTION:
        pop(projectionStack, projection);
        break;
    case OF_MATRIX_TEXTURE:
        pop(textureStack, textureMatrix);
        break;
    default:
        pop(modelViewStack, modelView);
        break;
    }
}

void ofGLProgrammableRenderer::loadIdentityMatrix() {
    withMatrix(currentMatrixMode, modelView, projection, textureMatrix,
               [](ofMatrix4x4& m) { m.makeIdentityMatrix(); });
}
void ofGLProgrammableRenderer::loadMatrix(const ofMatrix4x4& n) {
    withMatrix(currentMatrixMode, modelView, projection, textureMatrix, [&](ofMatrix4x4& m) { m = n; });
}
void ofGLProgrammableRenderer::multMatrix(const ofMatrix4x4& n) {
    // The product order m * n follows ofMatrix4x4's own convention.
    withMatrix(currentMatrixMode, modelView, projection, textureMatrix, [&](ofMatrix4x4& m) { m = m * n; });
}
void ofGLProgrammableRenderer::translate(float x, float y, float z) {
    withMatrix(currentMatrixMode, modelView, projection, textureMatrix,
               [&](ofMatrix4x4& m) { m.translate(x, y, z); });
}
void ofGLProgrammableRenderer::scale(float x, float y, float z) {
    withMatrix(currentMatrixMode, modelView, projection, textureMatrix,
               [&](ofMatrix4x4& m) { m.scale(x, y, z); });
}
void ofGLProgrammableRenderer::rotateRad(float radians, float x, float y, float z) {
    withMatrix(currentMatrixMode, modelView, projection, textureMatrix,
               [&](ofMatrix4x4& m) { m.rotateRad(radians, x, y, z); });
}

// The size of the innermost FBO while one is open, else the screen.
int ofGLProgrammableRenderer::getTargetWidth() const {
    return fboStack.empty() ? screenW : fboStack.back().width;
}
int ofGLProgrammableRenderer::getTargetHeight() const {
    return fboStack.empty() ? screenH : fboStack.back().height;
}

// Zero or negative w and h take the current viewport's size. Example: viewport 800 by 600 on
// screen gives an orthographic box 0..800 in x with y 0 at the top and 600 at the bottom. The
// model-view matrix is reset as well.
void ofGLProgrammableRenderer::setupScreen(float w, float h, float nearDist, float farDist) {
    if (w <= 0) w = currentViewport.width;
    if (h <= 0) h = currentViewport.height;
    // Screen: y = 0 is the top row. FBO: y = 0 is texel row 0, the bottom of GL's window space.
    projection = fboStack.empty() ? ofMatrix4x4::newOrthoMatrix(0, w, h, 0, nearDist, farDist)
                                  : ofMatrix4x4::newOrthoMatrix(0, w, 0, h, nearDist, farDist);
    modelView.makeIdentityMatrix();
}

// A negative width or height means the whole current target, e.g. w = -1 inside a 256 by 128 FBO
// gives a 256 by 128 viewport.
void ofGLProgrammableRenderer::viewport(float x, float y, float w, float h) {
    if (w < 0 || h < 0) {
        w = float(getTargetWidth());
        h = float(getTargetHeight());
    }
    currentViewport = ofRectangle(x, y, w, h);
    applyViewport();
}

// On screen, top-left y is turned into GL's bottom-left y: screenH 600, y 100, height 200 gives
// glY 300. Inside an FBO y is used as given. viewportBox keeps the result for batch state
// comparisons.
void ofGLProgrammableRenderer::applyViewport() {
    const ofRectangle& v = currentViewport;
    const float glY = fboStack.empty() ? float(screenH) - v.y - v.height : v.y;
    viewportBox = {int(v.x), int(glY), int(v.width), int(v.height)};
    glViewport(viewportBox[0], viewportBox[1], viewportBox[2], viewportBox[3]);
}

// [SECTION] Style

void ofGLProgrammableRenderer::pushStyle() {
    // A full copy, so popStyle restores colour, fill, blend mode and line width together.
    styleStack.push_back(style);
}

// Goes through setStyle so the GL blend state and line width follow the restored style.
void ofGLProgrammableRenderer::popStyle() {
    if (styleStack.empty()) {
        ofLogError("ofGLProgrammableRenderer") << "popStyle(): more pops than pushes";
        return;
    }
    setStyle(styleStack.back());
    styleStack.pop_back();
}

// Only blend mode and line width have GL state; the rest of the style is read at each draw.
void ofGLProgrammableRenderer::setStyle(const ofStyle& s) {
    style = s;
    applyBlendMode(style.blendingMode);
    glLineWidth(style.lineWidth);
}

void ofGLProgrammableRenderer::setColor(float r, float g, float b, float a) {
    // Takes 0..255 and stores 0..1: (255, 128, 0, 255) becomes (1, about 0.502, 0, 1). Only
    // vertices built afterwards carry the new colour.
    style.color = ofFloatColor(r / 255.f, g / 255.f, b / 255.f, a / 255.f);
}

void ofGLProgrammableRenderer::setLineWidth(float w) {
    style.lineWidth = w;
    glLineWidth(w);
}

void ofGLProgrammableRenderer::setBlendMode(ofBlendMode mode) {
    style.blendingMode = mode;
    applyBlendMode(mode);
}

// Subtract uses reverse subtraction, so the result is destination minus source times source alpha.
// The default alpha mode blends alpha separately, so destination alpha accumulates as source alpha
// plus destination alpha times one minus source alpha.
void ofGLProgrammableRenderer::applyBlendMode(ofBlendMode mode) {
    if (mode == OF_BLENDMODE_DISABLED) {
        glDisable(GL_BLEND);
        return;
    }
    glEnable(GL_BLEND);
    glBlendEquation(mode == OF_BLENDMODE_SUBTRACT ? GL_FUNC_REVERSE_SUBTRACT : GL_FUNC_ADD);
    switch (mode) {
    case OF_BLENDMODE_ADD:
    case OF_BLENDMODE_SUBTRACT:
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        break;
    case OF_BLENDMODE_MULTIPLY:
        glBlendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case OF_BLENDMODE_SCREEN:
        glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ONE);
        break;
    default:
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        break;
    }
}

// The flag is cached so drawState can tell whether a batch was collected under another depth
// setting.
void ofGLProgrammableRenderer::setDepthTest(bool on) {
    depthTest = on;
    if (on)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
}

// Collected lines and text are drawn before the clear; otherwise they would land on top of the
// cleared target later.
void ofGLProgrammableRenderer::clear(float r, float g, float b, float a) {
    flushBatch();
    glClearColor(r, g, b, a);
    glClearDepth(1.0);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

// Only the alpha channel is written, set to 1; the colour mask is then restored for all channels.
void ofGLProgrammableRenderer::clearAlpha() {
    flushBatch();
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// [SECTION] Programs and textures

void ofGLProgrammableRenderer::bindShader(GLuint program) {
    // userBound stays true even for program 0, and drawVertices then draws nothing until
    // unbindShader.
    userBound = true;
    userProgram = program;
    glUseProgram(program);
}

void ofGLProgrammableRenderer::unbindShader() {
    userBound = false;
    userProgram = 0;
    glUseProgram(0);
}

// Drops the cached uniform locations of a program, so a later program given the same id has its
// locations looked up again.
void ofGLProgrammableRenderer::forgetProgram(GLuint program) {
    userPrograms.erase(std::remove_if(userPrograms.begin(), userPrograms.end(),
                                      [&](const Program& p) { return p.id == program; }),
                       userPrograms.end());
}

// Locations are looked up once per program id and cached; -1 marks a uniform the program lacks.
// The returned reference stays valid only until another new program is added to userPrograms.
ofGLProgrammableRenderer::Program& ofGLProgrammableRenderer::programFor(GLuint id) {
    for (Program& p : userPrograms)
        if (p.id == id) return p;
    Program p;
    p.id = id;
    p.mvp = glGetUniformLocation(id, "modelViewProjectionMatrix");
    p.mv = glGetUniformLocation(id, "modelViewMatrix");
    p.proj = glGetUniformLocation(id, "projectionMatrix");
    p.texMat = glGetUniformLocation(id, "textureMatrix");
    p.color = glGetUniformLocation(id, "globalColor");
    p.usingTexture = glGetUniformLocation(id, "usingTexture");
    p.usingColors = glGetUniformLocation(id, "usingColors");
    userPrograms.push_back(p);
    return userPrograms.back();
}

// The texture is bound on the given unit and the active unit is returned to 0. Only a unit 0
// binding is recorded, together with its largest texture coordinates, since draws sample unit 0 by
// default.
void ofGLProgrammableRenderer::bindTexture(const ofTexture& tex, int unit) {
    const ofTextureData& d = tex.getTextureData();
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GLenum(d.textureTarget), d.textureID);
    glActiveTexture(GL_TEXTURE0);
    if (unit == 0) unit0 = TextureBinding{d.textureID, GLenum(d.textureTarget), d.tex_t, d.tex_u};
}

void ofGLProgrammableRenderer::unbindTexture(const ofTexture& tex, int unit) {
    const ofTextureData& d = tex.getTextureData();
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GLenum(d.textureTarget), 0);
    glActiveTexture(GL_TEXTURE0);
    if (unit == 0) unit0 = TextureBinding();
}

// [SECTION] Frame buffers

void ofGLProgrammableRenderer::beginFbo(const ofFbo& fbo, bool doSetupScreen) {
    if (vao == 0) createGLObjects();
    FboFrame f;
    GLint previous = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    f.previousFbo = previous;
    f.previousViewport = currentViewport;
    f.previousModelView = modelView;
    f.previousProjection = projection;
    f.width = int(fbo.getWidth());
    f.height = int(fbo.getHeight());
    fboStack.push_back(f);
    framebuffer = fbo.getId();
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    if (doSetupScreen) {
        viewport(0, 0, float(f.width), float(f.height));
        setupScreen(float(f.width), float(f.height));
    }
}

// An end without a begin is logged and changes nothing.
void ofGLProgrammableRenderer::endFbo() {
    if (fboStack.empty()) {
        ofLogError("ofFbo") << "end(): no matching begin()";
        return;
    }
    FboFrame f = fboStack.back();
    fboStack.pop_back();
    framebuffer = GLuint(f.previousFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    currentViewport = f.previousViewport;
    // The restored viewport is reapplied under the now-outer target's y rule, which also refreshes
    // viewportBox.
    applyViewport();
    modelView = f.previousModelView;
    projection = f.previousProjection;
    flushBatchIfStateChanged(); // what it holds for the ended target is there when that is read
}

// [SECTION] Drawing

ofGLVertex ofGLProgrammableRenderer::vertex(float x, float y, float z, float u, float v) const {
    // The colour comes from style.color, so a vertex keeps the colour current when it was built.
    return ofGLVertex{x, y, z, style.color.r, style.color.g, style.color.b, style.color.a, u, v};
}

// Data is always written at offset 0. A buffer grows to the larger of the size needed and double
// its capacity: at 64 KiB, 100 KiB needed gives 128 KiB and 200 KiB gives 200 KiB. The caller must
// bind vao first, since the element buffer is reached through it.
void ofGLProgrammableRenderer::upload(const ofGLVertex* vertices, size_t count, const uint32_t* indices,
                                      size_t indexCount) {
    const size_t bytes = count * sizeof(ofGLVertex);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    if (bytes > vboCapacity) {
        vboCapacity = std::max(bytes, vboCapacity * 2);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vboCapacity), nullptr, GL_STREAM_DRAW);
        ++stats.bufferAllocations;
        stats.bytesAllocated += vboCapacity;
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), vertices);
    if (indices && indexCount > 0) {
        const size_t ibytes = indexCount * sizeof(uint32_t);
        if (ibytes > iboCapacity) {
            iboCapacity = std::max(ibytes, iboCapacity * 2);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(iboCapacity), nullptr, GL_STREAM_DRAW);
            ++stats.bufferAllocations;
            stats.bytesAllocated += iboCapacity;
        }
        glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, GLsizeiptr(ibytes), indices);
    }
}

// While batching, a change of draw state first draws what was collected; untextured, non-indexed
// outlines are then collected, and any other draw flushes the batch so drawing order is kept.
// Programs are chosen in this order: forced, user-bound, textured (rectangle or 2D by target),
// plain colour.
void ofGLProgrammableRenderer::drawVertices(GLenum primitive, const ofGLVertex* vertices, size_t count,
                                            const uint32_t* indices, size_t indexCount,
                                            const ofTexture* texture) {
    if (count == 0) return;
    if (vao == 0) createGLObjects();
    if (batching) {
        flushBatchIfStateChanged();
        if (!indices && !texture && collectOutline(primitive, vertices, count)) return;
        flushBatch();
    }
    // A user program that failed to link draws nothing rather than whatever program GL has left over.
    if (!forced && userBound && userProgram == 0) return;

    GLuint texId = 0;
    GLenum texTarget = GL_TEXTURE_2D;
    if (texture) {
        texId = texture->getTextureData().textureID;
        texTarget = GLenum(texture->getTextureData().textureTarget);
    } else if (unit0.id != 0) {
        texId = unit0.id;
        texTarget = unit0.target;
    }
    Program* p = nullptr;
    if (forced)
        p = const_cast<Program*>(forced);
    else if (userBound)
        p = &programFor(userProgram);
    else if (texId != 0)
        p = texTarget == GL_TEXTURE_RECTANGLE ? &texRectProgram : &tex2DProgram;
    else
        p = &colorProgram;

    glUseProgram(p->id);
    // Each uniform is set only where the program has it, so user programs may declare any subset.
    const ofMatrix4x4 mvp = projection * modelView;
    if (p->mvp >= 0) glUniformMatrix4fv(p->mvp, 1, GL_FALSE, mvp.getPtr());
    if (p->mv >= 0) glUniformMatrix4fv(p->mv, 1, GL_FALSE, modelView.getPtr());
    if (p->proj >= 0) glUniformMatrix4fv(p->proj, 1, GL_FALSE, projection.getPtr());
    if (p->texMat >= 0) glUniformMatrix4fv(p->texMat, 1, GL_FALSE, textureMatrix.getPtr());
    if (p->color >= 0) glUniform4f(p->color, style.color.r, style.color.g, style.color.b, style.color.a);
    if (p->usingTexture >= 0) glUniform1f(p->usingTexture, texId != 0 ? 1.f : 0.f);
    if (p->usingColors >= 0) glUniform1f(p->usingColors, 1.f);
    if (texture) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(texTarget, texId);
    }

    glBindVertexArray(vao);
    upload(vertices, count, indices, indexCount);
    if (indices && indexCount > 0)
        glDrawElements(primitive, GLsizei(indexCount), GL_UNSIGNED_INT, nullptr);
    else
        glDrawArrays(primitive, 0, GLsizei(count));
    ++stats.drawCalls;
    glBindVertexArray(0);

    // Drawing with a passed texture left it on unit 0; that is removed and any texture bound
    // through bindTexture is put back.
    if (texture) { // leave unit 0 as ofTexture::bind left it
        glBindTexture(texTarget, 0);
        if (unit0.id != 0) glBindTexture(unit0.target, unit0.id);
    }
    // With no user program, GL returns to program 0; after a forced program while a user program
    // is bound, the user program becomes current again. A user program drawn normally is already
    // current.
    if (!userBound || forced) glUseProgram(userBound ? userProgram : 0);
}

// With a texture bound on unit 0, coordinates run up to its largest values, so the whole texture
// spans the rectangle. Filled rectangles draw as a fan, outlines as a loop.
void ofGLProgrammableRenderer::drawRectangle(float x, float y, float z, float w, float h) {
    if (style.rectMode == OF_RECTMODE_CENTER) {
        x -= w * 0.5f;
        y -= h * 0.5f;
    }
    const float tu = unit0.id != 0 ? unit0.texU : 1.f, tv = unit0.id != 0 ? unit0.texV : 1.f;
    const ofGLVertex v[4] = {vertex(x, y, z, 0, 0), vertex(x + w, y, z, tu, 0),
                             vertex(x + w, y + h, z, tu, tv), vertex(x, y + h, z, 0, tv)};
    drawVertices(style.bFill ? GL_TRIANGLE_FAN : GL_LINE_LOOP, v, 4);
}

void ofGLProgrammableRenderer::drawLine(float x1, float y1, float z1, float x2, float y2, float z2) {
    const ofGLVertex v[2] = {vertex(x1, y1, z1), vertex(x2, y2, z2)};
    drawVertices(GL_LINES, v, 2);
}

void ofGLProgrammableRenderer::drawTriangle(float x1, float y1, float z1, float x2, float y2, float z2,
                                            float x3, float y3, float z3) {
    const ofGLVertex v[3] = {vertex(x1, y1, z1), vertex(x2, y2, z2), vertex(x3, y3, z3)};
    drawVertices(style.bFill ? GL_TRIANGLES : GL_LINE_LOOP, v, 3);
}

void ofGLProgrammableRenderer::drawCircle(float x, float y, float z, float radius) {
    drawEllipse(x, y, z, radius * 2, radius * 2);
}

// w and h are diameters. Filled: centre plus n + 1 rim points, the last repeating the first to
// close the fan; outlined: n points that the loop closes. With n = 20 that is 22 and 20 vertices.
void ofGLProgrammableRenderer::drawEllipse(float x, float y, float z, float w, float h) {
    scratch.clear();
    const int n = style.circleResolution;
    if (style.bFill) scratch.push_back(vertex(x, y, z));
    for (int i = 0; i <= n; ++i) {
        if (!style.bFill && i == n) break;
        const float a = float(2.0 * M_PI * i / n);
        scratch.push_back(vertex(x + std::cos(a) * w * 0.5f, y + std::sin(a) * h * 0.5f, z));
    }
    drawVertices(style.bFill ? GL_TRIANGLE_FAN : GL_LINE_LOOP, scratch.data(), scratch.size());
}

// Source pixels map to texture coordinates by u = sx / tex_w * tex_t: tex_w 256, tex_t 1, sx 64,
// sw 128 gives u0 0.25 and u1 0.75. Unallocated or zero-sized textures draw nothing.
void ofGLProgrammableRenderer::drawTexture(const ofTexture& tex, float x, float y, float z, float w, float h,
                                           float sx, float sy, float sw, float sh) {
    const ofTextureData& d = tex.getTextureData();
    if (!d.bAllocated || d.tex_w <= 0 || d.tex_h <= 0) return;
    float u0 = sx / d.tex_w * d.tex_t, u1 = (sx + sw) / d.tex_w * d.tex_t;
    float v0 = sy / d.tex_h * d.tex_u, v1 = (sy + sh) / d.tex_h * d.tex_u;
    if (d.bFlipTexture) std::swap(v0, v1);
    if (style.rectMode == OF_RECTMODE_CENTER) {
        x -= w * 0.5f;
        y -= h * 0.5f;
    }
    const ofGLVertex v[4] = {vertex(x, y, z, u0, v0), vertex(x + w, y, z, u1, v0),
                             vertex(x + w, y + h, z, u1, v1), vertex(x, y + h, z, u0, v1)};
    drawVertices(GL_TRIANGLE_FAN, v, 4, nullptr, 0, &tex);
}

// Mesh colours and texture coordinates replace the style colour and zero coordinates vertex by
// vertex; vertices past the end of either list keep the defaults.
void ofGLProgrammableRenderer::drawMesh(const ofMesh& mesh, ofPolyRenderMode mode) {
    const auto& verts = mesh.getVertices();
    if (verts.empty()) return;
    const auto& colors = mesh.getColors();
    const auto& tcs = mesh.getTexCoords();
    scratch.resize(verts.size());
    for (size_t i = 0; i < verts.size(); ++i) {
        ofGLVertex& v = scratch[i];
        v = vertex(verts[i].x, verts[i].y, verts[i].z);
        if (i < colors.size()) {
            v.r = colors[i].r;
            v.g = colors[i].g;
            v.b = colors[i].b;
            v.a = colors[i].a;
        }
        if (i < tcs.size()) {
            v.u = tcs[i].x;
            v.v = tcs[i].y;
        }
    }
    // The triangle test uses the mesh's own primitive, taken before points mode replaces it.
    GLenum primitive = glPrimitive(mesh.getMode());
    const bool triangles =
        primitive == GL_TRIANGLES || primitive == GL_TRIANGLE_STRIP || primitive == GL_TRIANGLE_FAN;
    if (mode == OF_MESH_POINTS) primitive = GL_POINTS;
    // Wireframe draws triangle primitives as lines through the polygon mode, which is set back to
    // fill afterwards.
    if (mode == OF_MESH_WIREFRAME && triangles) setPolygonMode(GL_LINE);
    const auto& idx = mesh.getIndices();
    drawVertices(primitive, scratch.data(), scratch.size(), idx.empty() ? nullptr : idx.data(), idx.size());
    if (mode == OF_MESH_WIREFRAME && triangles) setPolygonMode(GL_FILL);
}

void ofGLProgrammableRenderer::setPolygonMode(GLenum mode) {
    polygonMode = mode;
    glPolygonMode(GL_FRONT_AND_BACK, mode);
}

// penY is the baseline, each glyph's cell starting ascent above it. A newline returns to x and
// moves down lineHeight; a tab advances four cells; a space advances one cell without a quad. Each
// glyph adds two triangles, six vertices, so "ab" gives 12.
void ofGLProgrammableRenderer::drawString(std::string_view text, float x, float y, float z) {
    if (vao == 0) createGLObjects();
    scratch.clear();
    float penX = x, penY = y;
    for (unsigned char c : text) {
        if (c == '\n') {
            penX = x;
            penY += ofBitmapFont::lineHeight;
            continue;
        }
        if (c == '\t') {
            penX += ofBitmapFont::cellWidth * 4;
            continue;
        }
        if (c != ' ') {
            float u0, v0, u1, v1;
            ofBitmapFont::glyphTexCoords(c, u0, v0, u1, v1);
            const float top = penY - ofBitmapFont::ascent;
            const float bottom = top + ofBitmapFont::cellHeight;
            const float right = penX + ofBitmapFont::cellWidth;
            const ofGLVertex a = vertex(penX, top, z, u0, v0), b = vertex(right, top, z, u1, v0),
                             cc = vertex(right, bottom, z, u1, v1), d = vertex(penX, bottom, z, u0, v1);
            scratch.insert(scratch.end(), {a, b, cc, a, cc, d});
        }
        penX += ofBitmapFont::cellWidth;
    }
    if (scratch.empty()) return;
    // Text is collected only when the model-view matrix keeps w at 1; the vertices are stored
    // already transformed.
    if (batching && modelViewIsAffine()) {
        flushBatchIfStateChanged();
        keepBatchState();
        for (const ofGLVertex& v : scratch)
            collect(batchText, v);
        return;
    }
    drawText(scratch.data(), scratch.size());
}

// Text always draws with the text program, also while a user program is bound.
void ofGLProgrammableRenderer::drawText(const ofGLVertex* vertices, size_t count) {
    // unit0 is pointed at the font texture so drawVertices samples it, then restored with the
    // program and texture that were bound before.
    const TextureBinding hadUnit0 = unit0;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, fontTexture);
    unit0 = TextureBinding{fontTexture, GL_TEXTURE_2D, 1, 1};
    forced = &textProgram;
    drawVertices(GL_TRIANGLES, vertices, count);
    forced = nullptr;
    unit0 = hadUnit0;
    glBindTexture(GL_TEXTURE_2D, 0);
    if (unit0.id != 0) glBindTexture(unit0.target, unit0.id);
    if (userBound) glUseProgram(userProgram);
}

// [SECTION] Batches

void ofGLProgrammableRenderer::beginBatch() {
    // Only sets the flag; drawVertices and drawString collect while it is set.
    batching = true;
}

// What was collected is drawn before batching stops.
void ofGLProgrammableRenderer::endBatch() {
    flushBatch();
    batching = false;
}

// Applying the model-view matrix now lets vertices collected under different matrices share one
// draw with an identity model-view matrix; w is dropped, which modelViewIsAffine makes exact.
void ofGLProgrammableRenderer::collect(std::vector<ofGLVertex>& into, const ofGLVertex& v) const {
    float p[4];
    modelView.transformPoint(v.x, v.y, v.z, p);
    into.push_back(ofGLVertex{p[0], p[1], p[2], v.r, v.g, v.b, v.a, v.u, v.v});
}

// Every line primitive becomes plain segments so outlines of any kind join one GL_LINES draw. A
// trailing odd vertex of GL_LINES is skipped; a strip of 4 vertices gives 3 segments (6 vertices)
// and a loop of 4 gives 4 segments (8 vertices).
bool ofGLProgrammableRenderer::collectOutline(GLenum primitive, const ofGLVertex* vertices, size_t count) {
    if (primitive != GL_LINES && primitive != GL_LINE_STRIP && primitive != GL_LINE_LOOP) return false;
    // Only what the default colour program would draw, through an affine model-view matrix (w stays 1).
    if (forced || userBound || unit0.id != 0 || !modelViewIsAffine()) return false;
    keepBatchState();
    if (primitive == GL_LINES) {
        for (size_t i = 0; i + 1 < count; i += 2) {
            collect(batchLines, vertices[i]);
            collect(batchLines, vertices[i + 1]);
        }
        return true;
    }
    for (size_t i = 0; i + 1 < count; ++i) {
        collect(batchLines, vertices[i]);
        collect(batchLines, vertices[i + 1]);
    }
    if (primitive == GL_LINE_LOOP && count > 1) {
        collect(batchLines, vertices[count - 1]);
        collect(batchLines, vertices[0]);
    }
    return true;
}

// Collected vertices are placed by x, y, z alone: a model-view matrix that changes w cannot be applied.
bool ofGLProgrammableRenderer::modelViewIsAffine() const {
    return modelView.at(3, 0) == 0 && modelView.at(3, 1) == 0 && modelView.at(3, 2) == 0 &&
           modelView.at(3, 3) == 1;
}

// Everything besides the model-view matrix and colour, which collected vertices already carry,
// that decides how collected vertices are drawn.
ofGLProgrammableRenderer::DrawState ofGLProgrammableRenderer::drawState() const {
    return DrawState{.framebuffer = framebuffer,
                     .viewport = viewportBox,
                     .lineWidth = style.lineWidth,
                     .blendMode = style.blendingMode,
                     .depthTest = depthTest,
                     .polygonMode = polygonMode,
                     .projection = projection,
                     .textureMatrix = textureMatrix};
}

// GL already holds `from`; only what differs is applied.
void ofGLProgrammableRenderer::switchDrawState(const DrawState& from, const DrawState& to) {
    // Projection and texture matrices are only assigned here, since they reach GL as uniforms at
    // the next draw.
    if (to.framebuffer != from.framebuffer) glBindFramebuffer(GL_FRAMEBUFFER, to.framebuffer);
    if (to.viewport != from.viewport)
        glViewport(to.viewport[0], to.viewport[1], to.viewport[2], to.viewport[3]);
    if (to.lineWidth != from.lineWidth) glLineWidth(to.lineWidth);
    if (to.blendMode != from.blendMode) applyBlendMode(to.blendMode);
    if (to.depthTest != from.depthTest) (to.depthTest ? glEnable : glDisable)(GL_DEPTH_TEST);
    if (to.polygonMode != from.polygonMode) glPolygonMode(GL_FRONT_AND_BACK, to.polygonMode);
    projection = to.projection;
    textureMatrix = to.textureMatrix;
}

// A batch may only grow under the state it was collected under; a difference draws it first.
void ofGLProgrammableRenderer::flushBatchIfStateChanged() {
    if (batchLines.empty() && batchText.empty()) return;
    if (drawState() != batchState) flushBatch();
}

// Only the first collected draw of a batch records the state, so every later addition must match
// it.
void ofGLProgrammableRenderer::keepBatchState() {
    if (batchLines.empty() && batchText.empty()) batchState = drawState();
}

// Draws what was collected under the state it was collected under, then returns to the current one;
// the storage is kept for the next.
void ofGLProgrammableRenderer::flushBatch() {
    // batching is turned off during the flush so the draws below run at once instead of being
    // collected again, then turned back on.
    if (!batching || (batchLines.empty() && batchText.empty())) return;
    batching = false;
    const DrawState now = drawState();
    const ofMatrix4x4 mv = modelView;
    const Program* const drawing = forced; // a text draw that could not be collected flushes first
    switchDrawState(now, batchState);
    // Collected vertices are already transformed, so the model-view matrix is identity while they
    // draw.
    modelView.makeIdentityMatrix();
    if (!batchLines.empty()) {
        // Lines always draw with the plain colour program, as collectOutline only accepts what
        // that program would draw.
        forced = &colorProgram;
        drawVertices(GL_LINES, batchLines.data(), batchLines.size());
    }
    forced = nullptr;
    if (!batchText.empty()) drawText(batchText.data(), batchText.size());
    forced = drawing;
    // The state from before the flush is reapplied in GL and in the renderer, with the model-view
    // matrix and forced program.
    switchDrawState(batchState, now);
    modelView = mv;
    batchLines.clear();
    batchText.clear();
    batching = true;
}

// [SECTION] Globals

std::shared_ptr<ofGLProgrammableRenderer>& ofGetGLRenderer() {
    // One renderer for the process, created on first use.
    static std::shared_ptr<ofGLProgrammableRenderer> renderer;
    // Also after the window released it: a fresh renderer creates its GL objects at setup().
    if (!renderer) renderer = std::make_shared<ofGLProgrammableRenderer>();
    return renderer;
}

// The only renderer, so the current one is always the GL renderer.
std::shared_ptr<ofGLProgrammableRenderer>& ofGetCurrentRenderer() {
    return ofGetGLRenderer();
}

bool ofIsGLProgrammableRenderer() {
    return true;
}

// Needs a current GL context, since setup creates the GL objects when none exist.
void ofSetupGLForTests(int width, int height) {
    ofGetGLRenderer()->setup(width, height);
}
