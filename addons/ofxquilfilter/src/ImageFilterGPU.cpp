#include "ImageFilterGPU.h"

#include "ShaderSourceStore.h"

#include "ofGraphics.h"
#include "ofVec2f.h"
#include "ofVec3f.h"
#include "ofVec4f.h"

#include <epoxy/gl.h>

#include <typeinfo>

namespace {

const char* const imageFilterGpuHeaderPath = QUIL_IMAGEFILTERGPU_HEADER_PATH;

void uploadUniform(const ofShader& shader, const std::string& name, const ofAbstractParameter& parameter) {
    // The run-time type decides, in the upload table's order; other types are not uploaded. The
    // type_info is compared rather than type()'s name, which would be a string built every pass.
    const std::type_info& type = typeid(parameter);
    if (type == typeid(ofParameter<float>)) {
        shader.setUniform1f(name, parameter.cast<float>().get());
    } else if (type == typeid(ofParameter<ofVec2f>)) {
        shader.setUniform2f(name, parameter.cast<ofVec2f>().get());
    } else if (type == typeid(ofParameter<ofVec3f>)) {
        shader.setUniform3f(name, parameter.cast<ofVec3f>().get());
    } else if (type == typeid(ofParameter<ofVec4f>)) {
        shader.setUniform4f(name, parameter.cast<ofVec4f>().get());
    } else if (type == typeid(ofParameter<int>)) {
        shader.setUniform1i(name, parameter.cast<int>().get());
    } else if (type == typeid(ofParameter<bool>)) {
        shader.setUniform1i(name, parameter.cast<bool>().get() ? 1 : 0);
    }
}

} // namespace

void ImageFilterGPU::uploadParameters(const ofShader& program) const {
    for (const auto& [name, parameter] : parameters)
        uploadUniform(program, name, *parameter);
}

ImageFilterGPU::ImageFilterGPU(int internalFormat) : internalFormat(internalFormat) {}

ImageFilterGPU::ImageFilterGPU(std::string vertName, std::string fragName, int internalFormat)
    : vertName(std::move(vertName)), fragName(std::move(fragName)), internalFormat(internalFormat) {
    loadShader();
}

bool ImageFilterGPU::loadShader() {
    // The loader reports a program as loaded once any stage reached the compiler; a program that
    // did not compile or link would draw nothing, so such a stage stays a copy stage.
    loaded = loadShaderWithSourcePath(shader, imageFilterGpuHeaderPath, vertName, fragName, "") &&
             shader.isLinked();
    return loaded;
}

void ImageFilterGPU::allocate(int width, int height) {
    ofFbo::Settings settings;
    settings.width = width;
    settings.height = height;
    settings.internalformat = internalFormat;
    settings.useDepth = false;
    settings.useStencil = false;
    settings.depthStencilAsTexture = false;
    settings.minFilter = GL_NEAREST;
    settings.maxFilter = GL_NEAREST;
    fbo.allocate(settings);
    fbo.getTexture().setTextureMinMagFilter(GL_NEAREST, GL_NEAREST);
    output = fbo.getTexture();
    ++allocationCount;
}

ofTexture ImageFilterGPU::apply(ofTexture tex, ofTexture tex2) {
    if (!fbo.isAllocated() || tex.getWidth() != fbo.getWidth() || tex.getHeight() != fbo.getHeight()) {
        allocate(static_cast<int>(tex.getWidth()), static_cast<int>(tex.getHeight()));
    }
    // No clear: with blending off both passes overwrite every texel of the frame buffer.
    fbo.begin(true);
    // Both passes draw opaque white with blending off: a copy must not be tinted or blended by
    // whatever style the caller left current.
    ofPushStyle();
    ofDisableAlphaBlending();
    ofFill();
    ofSetColor(255);
    if (loaded) {
        shader.begin();
        uploadParameters(shader);
        shader.setUniformTexture("tex", tex, 0);
        if (tex2.isAllocated()) shader.setUniformTexture("tex2", tex2, 1);
        ofDrawRectangle(0, 0, fbo.getWidth(), fbo.getHeight());
        shader.end();
    } else {
        tex.draw(0, 0);
    }
    ofPopStyle();
    fbo.end();
    return output;
}
