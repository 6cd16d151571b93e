/*
 * Creates a GL frame buffer with one texture per colour format and an optional depth or stencil
 * attachment, and releases it again. allocate() checks the size, fills in the colour formats,
 * builds the attachments and then restores the caller's frame buffer binding; an incomplete result
 * is cleared again. clear() releases the GL names and runs from the destructor, before every
 * allocation and in a move. begin() and end() pass drawing to the current GL renderer, and the
 * texture getters return an empty texture for an index out of range.
 */
#include "ofFbo.h"

#include "ofGLProgrammableRenderer.h"
#include "ofGLUtils.h"
#include "ofLog.h"

#include <utility>

ofFbo::Settings::Settings() : textureTarget(GLenum(ofGetTextureTarget())) {}

ofFbo::~ofFbo() {
    clear();
}

ofFbo::ofFbo(ofFbo&& o) noexcept {
    *this = std::move(o);
}

ofFbo& ofFbo::operator=(ofFbo&& o) noexcept {
    // Without this guard, clear() would free the very resources about to be taken over.
    if (this == &o) return *this;
    clear();
    settings = o.settings;
    // The source is left with name 0, so its destructor and clear() delete nothing.
    fboId = std::exchange(o.fboId, 0u);
    depthBuffer = std::exchange(o.depthBuffer, 0u);
    textures = std::move(o.textures);
    depthTexture = std::move(o.depthTexture);
    // A moved-from vector is only valid, not empty, so it is emptied explicitly.
    o.textures.clear();
    o.depthTexture.clear();
    o.settings = Settings();
    return *this;
}

// The Settings defaults apply here: one colour buffer and no depth or stencil.
void ofFbo::allocate(int width, int height, int internalformat, int numSamples) {
    Settings s;
    s.width = width;
    s.height = height;
    s.internalformat = internalformat;
    s.numSamples = numSamples;
    allocate(s);
}

void ofFbo::allocate(const Settings& s) {
    clear();
    if (s.width <= 0 || s.height <= 0) {
        ofLogError("ofFbo") << "allocate(): size " << s.width << " x " << s.height << " is not positive";
        return;
    }
    const int limit = ofGetGLMaxTextureSize();
    // A non-positive limit from the query skips this check.
    if (limit > 0 && (s.width > limit || s.height > limit)) {
        // Callers that retry every frame get one line per size, not a flood.
        static int refusedWidth = 0, refusedHeight = 0;
        if (s.width != refusedWidth || s.height != refusedHeight)
            ofLogError("ofFbo") << "allocate(): size " << s.width << " x " << s.height
                                << " is larger than GL_MAX_TEXTURE_SIZE " << limit << ", not allocated";
        // These statics are shared by every ofFbo, so another refused size logs again.
        refusedWidth = s.width;
        refusedHeight = s.height;
        return;
    }
    if (s.numSamples > 0)
        ofLogWarning("ofFbo") << "allocate(): multisampling is not supported, rendering single-sampled";
    settings = s;
    if (settings.colorFormats.empty())
        settings.colorFormats.assign(size_t(std::max(settings.numColorbuffers, 0)), settings.internalformat);
    // Explicit colorFormats take precedence over numColorbuffers, which is then recomputed.
    settings.numColorbuffers = int(settings.colorFormats.size());

    GLint previous = 0;
    // The current binding is saved here and restored at the end, so allocation leaves it
    // unchanged.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    glGenFramebuffers(1, &fboId);
    glBindFramebuffer(GL_FRAMEBUFFER, fboId);

    const bool arb = settings.textureTarget == GL_TEXTURE_RECTANGLE;
    std::vector<GLenum> drawBuffers;
    for (size_t i = 0; i < settings.colorFormats.size(); ++i) {
        ofTextureData data;
        data.width = float(settings.width);
        data.height = float(settings.height);
        data.glInternalFormat = settings.colorFormats[i];
        data.textureTarget = int(settings.textureTarget);
        data.minFilter = settings.minFilter;
        data.magFilter = settings.maxFilter;
        data.wrapModeHorizontal = settings.wrapModeHorizontal;
        data.wrapModeVertical = settings.wrapModeVertical;
        (void)arb;
        ofTexture tex;
        tex.allocate(data);
        const GLenum attachment = GLenum(GL_COLOR_ATTACHMENT0 + i);
        glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, settings.textureTarget,
                               tex.getTextureData().textureID, 0);
        // Listed in attachment order, so fragment output i writes texture i.
        drawBuffers.push_back(attachment);
        textures.push_back(std::move(tex));
    }
    // With no colour formats, the frame buffer holds depth only and draws to no colour buffer.
    if (drawBuffers.empty())
        glDrawBuffer(GL_NONE);
    else
        glDrawBuffers(GLsizei(drawBuffers.size()), drawBuffers.data());

    if (settings.useDepth || settings.useStencil) {
        GLint depthFormat = settings.depthStencilInternalFormat;
        // Example: useStencil with the default GL_DEPTH_COMPONENT24 becomes GL_DEPTH24_STENCIL8
        // and attaches at GL_DEPTH_STENCIL_ATTACHMENT.
        if (settings.useStencil && depthFormat != GL_DEPTH32F_STENCIL8) depthFormat = GL_DEPTH24_STENCIL8;
        const bool stencil = depthFormat == GL_DEPTH24_STENCIL8 || depthFormat == GL_DEPTH32F_STENCIL8;
        const GLenum attachment = stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
        if (settings.depthStencilAsTexture) {
            ofTextureData data;
            data.width = float(settings.width);
            data.height = float(settings.height);
            data.glInternalFormat = depthFormat;
            data.textureTarget = int(settings.textureTarget);
            data.minFilter = data.magFilter = GL_NEAREST;
            depthTexture.allocate(data);
            glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, settings.textureTarget,
                                   depthTexture.getTextureData().textureID, 0);
        } else {
            glGenRenderbuffers(1, &depthBuffer);
            glBindRenderbuffer(GL_RENDERBUFFER, depthBuffer);
            glRenderbufferStorage(GL_RENDERBUFFER, GLenum(depthFormat), settings.width, settings.height);
            glBindRenderbuffer(GL_RENDERBUFFER, 0);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, depthBuffer);
        }
    }
    // The status is read while this frame buffer is still bound, before the binding is restored.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        ofLogError("ofFbo") << "allocate(): frame buffer incomplete, status 0x" << std::hex << status;
        // After this, isAllocated() is false and the settings are back to their defaults.
        clear();
    }
}

void ofFbo::clear() {
    // Without a live context the names are only forgotten, not deleted.
    if (ofIsGLContextAlive()) {
        if (fboId != 0) glDeleteFramebuffers(1, &fboId);
        if (depthBuffer != 0) glDeleteRenderbuffers(1, &depthBuffer);
    }
    fboId = 0;
    depthBuffer = 0;
    textures.clear();
    depthTexture.clear();
    // Resetting the settings makes getWidth() and getHeight() return 0 after a clear.
    settings = Settings();
}

void ofFbo::begin(bool setupScreen) const {
    if (!isAllocated()) {
        ofLogError("ofFbo") << "begin(): frame buffer not allocated";
        return;
    }
    ofGetGLRenderer()->beginFbo(*this, setupScreen);
}

void ofFbo::end() const {
    // Returns silently, so a begin/end pair on an unallocated buffer leaves the renderer's stack
    // untouched.
    if (!isAllocated()) return;
    ofGetGLRenderer()->endFbo();
}

ofTexture& ofFbo::getTexture(int i) {
    // Example: with two textures, index 2 or -1 returns emptyTexture.
    return i >= 0 && i < int(textures.size()) ? textures[size_t(i)] : emptyTexture;
}
const ofTexture& ofFbo::getTexture(int i) const {
    return i >= 0 && i < int(textures.size()) ? textures[size_t(i)] : emptyTexture;
}

void ofFbo::readToPixels(ofPixels& pixels, int attachmentPoint) const {
    getTexture(attachmentPoint).readToPixels(pixels);
}
void ofFbo::readToPixels(ofShortPixels& pixels, int attachmentPoint) const {
    getTexture(attachmentPoint).readToPixels(pixels);
}
void ofFbo::readToPixels(ofFloatPixels& pixels, int attachmentPoint) const {
    getTexture(attachmentPoint).readToPixels(pixels);
}
