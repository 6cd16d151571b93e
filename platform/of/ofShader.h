// ofShader: a GLSL program.
//
// Requires: a current GL context, main thread. Failures are logged with the module "ofShader" and
// never stop the program.
//
//  [x] setupShaderFromSource(type, source[, folder]): compiles one stage; a compile failure logs the
//      stage type and the driver's message; "#pragma include" lines still in the text are read from
//      disk relative to `folder`; setting up a stage of an already linked program starts afresh
//  [x] linkProgram(): binds position 0, color 1, normal 2, texcoord 3, links and logs a link failure;
//      "no shaders created yet" when no stage was set up (false); true once any stage reached the
//      compiler (also when a compile or the link failed)
//  [x] load(vert, frag[, geom]) and setupShaderFromFile from files (relative: the data folder)
//  [x] begin()/end(): the renderer draws with this program and feeds it modelViewProjectionMatrix,
//      modelViewMatrix, projectionMatrix, textureMatrix and globalColor when it declares them
//  [x] uniforms work inside or outside begin()/end() (glProgramUniform*)
#pragma once

#include "ofMatrix4x4.h"

#include <epoxy/gl.h>

#include <map>
#include <string>
#include <vector>

class ofTexture;

class ofShader {
public:
    ofShader() = default;
    ~ofShader();
    ofShader(const ofShader&) = delete;
    ofShader& operator=(const ofShader&) = delete;
    ofShader(ofShader&& other) noexcept;
    ofShader& operator=(ofShader&& other) noexcept;

    bool load(const std::string& vertName, const std::string& fragName, const std::string& geomName = "");
    bool load(const std::string& shaderName); // shaderName + ".vert" and ".frag"
    bool setupShaderFromSource(GLenum type, const std::string& source,
                               const std::string& sourceDirectoryPath = "");
    bool setupShaderFromFile(GLenum type, const std::string& filename);
    bool linkProgram();
    void unload();

    // Whether linkProgram() accepted the program (see above); isLinked() whether GL linked it.
    bool isLoaded() const { return bLoaded; }
    bool isLinked() const { return bLinked; }
    GLuint getProgram() const { return program; }
    GLuint getShader(GLenum type) const;

    void begin() const;
    void end() const;

    void setUniform1i(const std::string& name, int v1) const;
    void setUniform2i(const std::string& name, int v1, int v2) const;
    void setUniform3i(const std::string& name, int v1, int v2, int v3) const;
    void setUniform4i(const std::string& name, int v1, int v2, int v3, int v4) const;
    void setUniform1f(const std::string& name, float v1) const;
    void setUniform2f(const std::string& name, float v1, float v2) const;
    void setUniform3f(const std::string& name, float v1, float v2, float v3) const;
    void setUniform4f(const std::string& name, float v1, float v2, float v3, float v4) const;
    // Vector overloads for any type with x, y (z, w) members: ofVec2f, ofVec3f, ofVec4f.
    template <typename V> void setUniform2f(const std::string& name, const V& v) const {
        setUniform2f(name, float(v.x), float(v.y));
    }
    template <typename V> void setUniform3f(const std::string& name, const V& v) const {
        setUniform3f(name, float(v.x), float(v.y), float(v.z));
    }
    template <typename V> void setUniform4f(const std::string& name, const V& v) const {
        setUniform4f(name, float(v.x), float(v.y), float(v.z), float(v.w));
    }
    void setUniform1fv(const std::string& name, const float* v, int count = 1) const;
    void setUniform1iv(const std::string& name, const int* v, int count = 1) const;
    void setUniformMatrix4f(const std::string& name, const ofMatrix4x4& m, int count = 1) const;
    // Binds the texture on `textureLocation` and points the sampler there; the binding stays.
    void setUniformTexture(const std::string& name, const ofTexture& tex, int textureLocation) const;
    void setUniformTexture(const std::string& name, int textureTarget, GLint textureID,
                           int textureLocation) const;

    GLint getUniformLocation(const std::string& name) const; // -1 when absent (cached)
    GLint getAttributeLocation(const std::string& name) const;
    void bindAttribute(GLuint location, const std::string& name) const;

private:
    bool checkAndCreateProgram();

    GLuint program = 0;
    std::map<GLenum, GLuint> shaders; // stages set up since the last link or unload
    bool bLoaded = false;
    bool bLinked = false;
    mutable std::map<std::string, GLint> uniformLocations;
};
