// ofFbo: a GL frame buffer object with colour textures and optional depth/stencil.
//
// Requires: a current GL context, main thread. begin()/end() go through the current renderer, which
// keeps a stack of bound frame buffers, viewports and matrices; end() restores what begin() found.
//
//  [x] Settings as the framework has them; allocate(settings) / allocate(w, h, internalFormat)
//  [x] colour attachments are ofTextures: getTexture() copies share the GL texture and outlive the FBO
//  [x] depth (and stencil) as renderbuffer or, with depthStencilAsTexture, as a depth texture
//  [x] begin(setupScreen) maps pixel (0, 0) to texel row 0, y down; matrices restored by end()
//  [x] allocation only in allocate(); begin/end/readToPixels allocate no GPU memory
//  [ ] multisampling: numSamples > 0 is logged and rendered single-sampled
#pragma once

#include "ofPixels.h"
#include "ofTexture.h"

#include <epoxy/gl.h>

#include <vector>

class ofFbo {
public:
    struct Settings {
        Settings(); // textureTarget follows the rectangle-texture switch at construction

        int width = 0;
        int height = 0;
        int numColorbuffers = 1;
        std::vector<GLint> colorFormats; // per colour buffer; empty: numColorbuffers of internalformat
        bool useDepth = false;
        bool useStencil = false;
        bool depthStencilAsTexture = false;
        GLenum textureTarget = GL_TEXTURE_2D;
        GLint internalformat = GL_RGBA;
        GLint depthStencilInternalFormat = GL_DEPTH_COMPONENT24;
        int wrapModeHorizontal = GL_CLAMP_TO_EDGE;
        int wrapModeVertical = GL_CLAMP_TO_EDGE;
        int minFilter = GL_LINEAR;
        int maxFilter = GL_LINEAR;
        int numSamples = 0;
    };

    ofFbo() = default;
    ~ofFbo();
    ofFbo(const ofFbo&) = delete;
    ofFbo& operator=(const ofFbo&) = delete;
    ofFbo(ofFbo&& other) noexcept;
    ofFbo& operator=(ofFbo&& other) noexcept;

    void allocate(const Settings& settings);
    void allocate(int width, int height, int internalformat = GL_RGBA, int numSamples = 0);
    bool isAllocated() const { return fboId != 0; }
    void clear(); // releases the frame buffer; textures handed out keep their GL names

    // Draw into this frame buffer; with setupScreen the viewport and an orthographic screen of its size.
    void begin(bool setupScreen = true) const;
    void end() const;

    ofTexture& getTexture() { return textures.empty() ? emptyTexture : textures[0]; }
    const ofTexture& getTexture() const { return textures.empty() ? emptyTexture : textures[0]; }
    ofTexture& getTexture(int attachmentPoint);
    const ofTexture& getTexture(int attachmentPoint) const;
    ofTexture& getDepthTexture() { return depthTexture; }
    int getNumTextures() const { return int(textures.size()); }

    float getWidth() const { return float(settings.width); }
    float getHeight() const { return float(settings.height); }
    unsigned int getId() const { return fboId; }
    const Settings& getSettings() const { return settings; }

    void readToPixels(ofPixels& pixels, int attachmentPoint = 0) const;
    void readToPixels(ofShortPixels& pixels, int attachmentPoint = 0) const;
    void readToPixels(ofFloatPixels& pixels, int attachmentPoint = 0) const;

    void draw(float x, float y) const { getTexture().draw(x, y); }
    void draw(float x, float y, float w, float h) const { getTexture().draw(x, y, w, h); }

private:
    Settings settings;
    unsigned int fboId = 0;
    unsigned int depthBuffer = 0; // renderbuffer, when depth is not a texture
    std::vector<ofTexture> textures;
    ofTexture depthTexture;
    ofTexture emptyTexture;
};

using ofFboSettings = ofFbo::Settings;
