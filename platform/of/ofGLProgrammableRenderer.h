// ofGLProgrammableRenderer: immediate-mode drawing on a GL 3.3+ core context.
//
// Requires: a current GL context (the GLFW window's, or the headless EGL one of the tests); main thread.
// setup() may be called on any current context; the window calls it once after creating its context,
// tests call ofSetupGLForTests(w, h). GL objects are created at setup() and reused: one VAO, one
// streaming vertex buffer and one index buffer that grow (rarely) and never shrink, so a settled frame
// allocates no GPU memory; a textured rectangle is one draw call.
//
// Coordinates: pixels, origin top-left, y down. On the screen y = 0 is the window's top row; inside an
// FBO y = 0 is texel row 0 (the first row glGetTexImage returns), so an FBO drawn to the screen shows
// what was drawn into it the same way up.
//
//  [x] matrix stacks (modelview, projection), ofSetupScreen (orthographic, z in -1..1), viewport stack
//  [x] style stack: colour, fill, line width, blend mode, rect mode, circle resolution
//  [x] default programs: colour, 2D texture, rectangle texture, bitmap text
//  [x] a user program bound by ofShader::begin draws everything and gets modelViewProjectionMatrix,
//      modelViewMatrix, projectionMatrix, textureMatrix, globalColor and "usingTexture"/"usingColors"
//      when it declares them, uploaded at every draw
//  [x] FBO stack: ofFbo::begin/end save and restore framebuffer, viewport and matrices
//  [x] counters of buffer allocations and draw calls (getStats) for benchmarks
//  [x] batches: outlines and bitmap text collected and drawn with one call each (beginBatch)
//  [ ] filled concave shapes (ofEndShape fills as a triangle fan), smoothing, multisampling
#pragma once

#include "ofColor.h"
#include "ofMatrix4x4.h"
#include "ofRectangle.h"

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ofTexture;
class ofFbo;
class ofMesh;

enum ofFillFlag { OF_OUTLINE = 0, OF_FILLED = 1 };
enum ofBlendMode {
    OF_BLENDMODE_DISABLED = 0,
    OF_BLENDMODE_ALPHA = 1,
    OF_BLENDMODE_ADD = 2,
    OF_BLENDMODE_SUBTRACT = 3,
    OF_BLENDMODE_MULTIPLY = 4,
    OF_BLENDMODE_SCREEN = 5
};
enum ofRectMode { OF_RECTMODE_CORNER = 0, OF_RECTMODE_CENTER = 1 };
enum ofMatrixMode { OF_MATRIX_MODELVIEW = 0, OF_MATRIX_PROJECTION = 1, OF_MATRIX_TEXTURE = 2 };
enum ofPrimitiveMode {
    OF_PRIMITIVE_TRIANGLES,
    OF_PRIMITIVE_TRIANGLE_STRIP,
    OF_PRIMITIVE_TRIANGLE_FAN,
    OF_PRIMITIVE_LINES,
    OF_PRIMITIVE_LINE_STRIP,
    OF_PRIMITIVE_LINE_LOOP,
    OF_PRIMITIVE_POINTS
};
enum ofPolyRenderMode { OF_MESH_POINTS, OF_MESH_WIREFRAME, OF_MESH_FILL };

struct ofStyle {
    ofFloatColor color = ofFloatColor(1, 1, 1, 1);
    ofFloatColor bgColor = ofFloatColor(60.f / 255.f, 60.f / 255.f, 60.f / 255.f, 1);
    bool bFill = true;
    float lineWidth = 1;
    ofBlendMode blendingMode = OF_BLENDMODE_ALPHA;
    ofRectMode rectMode = OF_RECTMODE_CORNER;
    int circleResolution = 32;
};

struct ofGLRendererStats {
    uint64_t bufferAllocations = 0; // glGenBuffers plus glBufferData calls with a new size
    uint64_t bytesAllocated = 0;    // sum of the sizes of those glBufferData calls
    uint64_t drawCalls = 0;         // glDrawArrays / glDrawElements
};

// One vertex of the streaming buffer: position (location 0), colour (1), texture coordinate (3).
struct ofGLVertex {
    float x, y, z;
    float r, g, b, a;
    float u, v;
};

class ofGLProgrammableRenderer {
public:
    ofGLProgrammableRenderer() = default;
    ~ofGLProgrammableRenderer();
    ofGLProgrammableRenderer(const ofGLProgrammableRenderer&) = delete;
    ofGLProgrammableRenderer& operator=(const ofGLProgrammableRenderer&) = delete;

    // [SECTION] Set-up and frame
    // Creates the GL objects on the current context (first call) and resets all state: default
    // framebuffer, screen of the given size, identity matrices, default style, no user program.
    void setup(int screenWidth, int screenHeight);
    bool isSetup() const { return vao != 0; }
    // Deletes the renderer's GL objects and marks the context gone (ofIsGLContextAlive). Runs in the
    // destructor too: the window releases the renderer with its context current, then destroys it.
    void releaseGL();
    void setScreenSize(int width, int height); // the window's drawable size changed
    int getScreenWidth() const { return screenW; }
    int getScreenHeight() const { return screenH; }
    // Per frame, around the application's draw: default framebuffer, full viewport, screen set-up,
    // background cleared when auto-background is on; finishRender checks unbalanced stacks.
    void startRender();
    void finishRender();
    void setBackgroundAuto(bool on) { bgAuto = on; }
    bool getBackgroundAuto() const { return bgAuto; }

    // [SECTION] Matrices and viewport
    void matrixMode(ofMatrixMode mode);
    void pushMatrix();
    void popMatrix();
    void loadIdentityMatrix();
    void loadMatrix(const ofMatrix4x4& m);
    void multMatrix(const ofMatrix4x4& m);
    void translate(float x, float y, float z = 0);
    void scale(float x, float y, float z = 1);
    void rotateRad(float radians, float x, float y, float z);
    const ofMatrix4x4& getModelViewMatrix() const { return modelView; }
    const ofMatrix4x4& getProjectionMatrix() const { return projection; }
    ofMatrix4x4 getModelViewProjectionMatrix() const { return projection * modelView; }
    // Orthographic pixel screen of the current target (the viewport's size when w or h is 0).
    void setupScreen(float width = 0, float height = 0, float nearDist = -1, float farDist = 1);
    // (x, y) is the top-left corner in the current target's pixels; w or h < 0: the whole target.
    void viewport(float x, float y, float width, float height);
    ofRectangle getCurrentViewport() const { return currentViewport; }
    // Width and height of the current target (FBO or screen).
    int getTargetWidth() const;
    int getTargetHeight() const;
    bool isRenderingToFbo() const { return !fboStack.empty(); }

    // [SECTION] Style
    void pushStyle();
    void popStyle();
    const ofStyle& getStyle() const { return style; }
    void setStyle(const ofStyle& s);
    void setColor(float r, float g, float b, float a); // 0..255
    void setColor(const ofFloatColor& c) { style.color = c; }
    ofFloatColor getColor() const { return style.color; }
    void setFillMode(ofFillFlag fill) { style.bFill = fill == OF_FILLED; }
    ofFillFlag getFillMode() const { return style.bFill ? OF_FILLED : OF_OUTLINE; }
    void setLineWidth(float w);
    void setBlendMode(ofBlendMode mode);
    void setRectMode(ofRectMode mode) { style.rectMode = mode; }
    void setCircleResolution(int res) { style.circleResolution = res < 3 ? 3 : res; }
    void setDepthTest(bool on);
    void setBackgroundColor(const ofFloatColor& c) { style.bgColor = c; }
    void clear(float r, float g, float b, float a); // 0..1; colour, depth and stencil
    void clearAlpha();                              // alpha only, to 1 (ofClearAlpha)

    // [SECTION] Programs and textures
    void bindShader(GLuint program); // ofShader::begin
    void unbindShader();             // ofShader::end
    GLuint getCurrentUserProgram() const { return userProgram; }
    void forgetProgram(GLuint program); // a program was deleted: drop cached locations
    void bindTexture(const ofTexture& tex, int unit);
    void unbindTexture(const ofTexture& tex, int unit);

    // [SECTION] Frame buffers (ofFbo::begin/end)
    void beginFbo(const ofFbo& fbo, bool setupScreen);
    void endFbo();

    // [SECTION] Drawing
    void drawRectangle(float x, float y, float z, float w, float h);
    void drawLine(float x1, float y1, float z1, float x2, float y2, float z2);
    void drawTriangle(float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3,
                      float z3);
    void drawCircle(float x, float y, float z, float radius);
    void drawEllipse(float x, float y, float z, float w, float h);
    // Texture part (sx, sy, sw, sh) in texture pixels into (x, y, w, h): one draw call.
    void drawTexture(const ofTexture& tex, float x, float y, float z, float w, float h, float sx, float sy,
                     float sw, float sh);
    void drawMesh(const ofMesh& mesh, ofPolyRenderMode mode);
    // Bitmap text: 8 x 13 pixel cells, (x, y) on the first line's baseline, "\n" starts a new line.
    void drawString(std::string_view text, float x, float y, float z);
    // Raw vertices through the current program (user program, or the default one: textured when
    // `texture` is given); indices optional. The building block of the calls above.
    void drawVertices(GLenum primitive, const ofGLVertex* vertices, size_t count,
                      const uint32_t* indices = nullptr, size_t indexCount = 0,
                      const ofTexture* texture = nullptr);

    // [SECTION] Batches
    // Between beginBatch() and endBatch(), outlines (lines, line strips and loops of the default
    // untextured program) and bitmap text, both under an affine model-view matrix, are collected,
    // already placed by it, and drawn at endBatch() with one call for all outlines and then one for all
    // text; so within a batch text lies over every outline. The batch keeps the GL state they were
    // collected under (target, viewport, line width, blending, depth test, polygon mode, projection,
    // texture matrix) and draws them under it, before the next draw that comes under another state,
    // before any draw it cannot collect or a clear, when a frame buffer ends, at finishRender and at
    // setup; so it draws the same pixels in the same order as drawing one by one.
    // For overlays of many small records: llvmpipe keeps a copy of its fragment state, some tens of
    // kilobytes, for each call that switches program, so drawing them one call each made the driver's
    // memory grow with their number (and with how far its rasteriser fell behind).
    void beginBatch();
    void endBatch();
    bool isBatching() const { return batching; }

    // [SECTION] Counters
    const ofGLRendererStats& getStats() const { return stats; }
    void resetStats() { stats = {}; }

private:
    struct Program {
        GLuint id = 0;
        GLint mvp = -1, mv = -1, proj = -1, texMat = -1, color = -1, usingTexture = -1, usingColors = -1,
              sampler = -1;
    };
    struct FboFrame {
        GLint previousFbo;
        ofRectangle previousViewport;
        ofMatrix4x4 previousModelView, previousProjection;
        int width, height;
    };
    struct View {
        ofRectangle viewport;
        ofMatrix4x4 modelView, projection;
    };

    void createGLObjects();
    Program makeProgram(const char* vert, const char* frag);
    Program& programFor(GLuint userId);
    void applyBlendMode(ofBlendMode mode);
    void applyViewport();
    void upload(const ofGLVertex* vertices, size_t count, const uint32_t* indices, size_t indexCount);
    ofGLVertex vertex(float x, float y, float z, float u = 0, float v = 0) const;
    void makeFontTexture();
    // Adds the outline's segments as lines placed by the model-view matrix; false when it cannot be
    // collected (then drawn at once).
    bool collectOutline(GLenum primitive, const ofGLVertex* vertices, size_t count);
    void collect(std::vector<ofGLVertex>& into, const ofGLVertex& v) const;
    bool modelViewIsAffine() const;
    void drawText(const ofGLVertex* vertices, size_t count);
    void setPolygonMode(GLenum mode);
    // What a draw's pixels depend on besides its vertices and program; tracked as it is applied.
    struct DrawState {
        GLuint framebuffer = 0;
        std::array<GLint, 4> viewport{}; // as given to glViewport
        float lineWidth = 1;
        ofBlendMode blendMode = OF_BLENDMODE_ALPHA;
        bool depthTest = false;
        GLenum polygonMode = GL_FILL;
        ofMatrix4x4 projection, textureMatrix;
        bool operator==(const DrawState&) const = default;
    };
    DrawState drawState() const;
    void switchDrawState(const DrawState& from, const DrawState& to);
    // Called before every draw and where a target's pixels are read (end of an FBO): draws what was
    // collected when the state differs from the one it was collected under.
    void flushBatchIfStateChanged();
    void keepBatchState(); // the state the next collected draws come under, when nothing is held
    void flushBatch();

    int screenW = 0, screenH = 0;
    bool bgAuto = true;
    ofStyle style;
    std::vector<ofStyle> styleStack;
    ofMatrixMode currentMatrixMode = OF_MATRIX_MODELVIEW;
    ofMatrix4x4 modelView, projection, textureMatrix;
    std::vector<ofMatrix4x4> modelViewStack, projectionStack, textureStack;
    ofRectangle currentViewport;
    std::vector<FboFrame> fboStack;
    GLuint framebuffer = 0; // what the renderer last bound as the draw target
    std::array<GLint, 4> viewportBox{};
    bool depthTest = false;
    GLenum polygonMode = GL_FILL;

    GLuint vao = 0, vbo = 0, ibo = 0;
    size_t vboCapacity = 0, iboCapacity = 0; // bytes
    Program colorProgram, tex2DProgram, texRectProgram, textProgram;
    std::vector<Program> userPrograms; // cached uniform locations by program name
    GLuint userProgram = 0;
    bool userBound = false;          // ofShader::begin ran; userProgram 0 then means "failed to link"
    const Program* forced = nullptr; // program for the next draws regardless of the above (text)
    GLuint fontTexture = 0;
    struct TextureBinding {
        GLuint id = 0;
        GLenum target = GL_TEXTURE_2D;
        float texU = 1, texV = 1;
    } unit0; // what ofTexture::bind left on unit 0, textured draws of ofDrawRectangle use it
    std::vector<ofGLVertex> scratch; // reused vertex storage for shapes and text
    bool batching = false;
    std::vector<ofGLVertex> batchLines, batchText; // collected, in model-view-placed coordinates
    DrawState batchState;                          // current when the collected ones were added
    ofGLRendererStats stats;
};

// The renderer of the current (only) context; created on first use.
std::shared_ptr<ofGLProgrammableRenderer>& ofGetGLRenderer();
std::shared_ptr<ofGLProgrammableRenderer>& ofGetCurrentRenderer();
bool ofIsGLProgrammableRenderer();
// Initialises the renderer on whatever context is current (tests: the EGL context) for a screen of
// width x height; resets every renderer state. The window's set-up calls the same.
void ofSetupGLForTests(int width, int height);
