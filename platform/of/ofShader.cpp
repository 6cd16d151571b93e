#include "ofShader.h"

#include "ofFileUtils.h"
#include "ofGLProgrammableRenderer.h"
#include "ofGLUtils.h"
#include "ofLog.h"
#include "ofTexture.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

namespace {

// Stage name used only in log messages.
std::string nameForType(GLenum type) {
    switch (type) {
    case GL_VERTEX_SHADER:
        return "GL_VERTEX_SHADER";
    case GL_FRAGMENT_SHADER:
        return "GL_FRAGMENT_SHADER";
    case GL_GEOMETRY_SHADER:
        return "GL_GEOMETRY_SHADER";
    case GL_TESS_CONTROL_SHADER:
        return "GL_TESS_CONTROL_SHADER";
    case GL_TESS_EVALUATION_SHADER:
        return "GL_TESS_EVALUATION_SHADER";
    case GL_COMPUTE_SHADER:
        return "GL_COMPUTE_SHADER";
    default:
        return "UNKNOWN SHADER TYPE";
    }
}

// Reads the whole file byte for byte; a missing file and an empty one both give an empty string,
// which callers treat as failure.
std::string readTextFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// `#pragma include "name"` (or <name>, 'name'): the file's name, else empty.
std::string includeName(const std::string& line) {
    std::istringstream in(line);
    std::string hash, pragma, include, name;
    size_t start = line.find_first_not_of(" \t");
    // The first non-blank character must be '#'; blank and ordinary lines return empty at once.
    if (start == std::string::npos || line[start] != '#') return {};
    in.str(line.substr(start + 1));
    if (!(in >> pragma >> include >> name) || pragma != "pragma" || include != "include" || name.size() < 2)
        return {};
    const char open = name.front(), close = name.back();
    if ((open == '<' && close != '>') || (open == '"' && close != '"') || (open == '\'' && close != '\''))
        return {};
    // Strips the delimiters: a quoted common.glsl yields common.glsl.
    return name.substr(1, name.size() - 2);
}

std::string expandIncludes(const std::string& source, const std::filesystem::path& folder, int depth) {
    // Past 32 nested levels the nested text is dropped and an error logged, which stops cyclic
    // includes from recursing without end.
    if (depth > 32) {
        ofLogError("ofShader")
            << "glsl header inclusion depth limit reached, might be caused by cyclic header "
               "inclusion";
        return {};
    }
    if (source.find("#pragma") == std::string::npos) return source;
    std::istringstream in(source);
    std::ostringstream out;
    std::string line;
    while (std::getline(in, line)) {
        const std::string name = includeName(line);
        if (name.empty()) {
            // Every kept line gets a newline, so the result ends with one even when the input did
            // not.
            out << line << '\n';
            continue;
        }
        // Resolved against the including file's folder; nested includes resolve against their own
        // file's folder through parent_path.
        const std::filesystem::path path = folder / name;
        const std::string text = readTextFile(path);
        if (text.empty()) {
            ofLogError("ofShader") << "Could not open glsl include file " << path.string();
            // An unreadable or empty include is logged and its line removed, and expansion carries
            // on.
            continue;
        }
        out << expandIncludes(text, path.parent_path(), depth + 1) << '\n';
    }
    return out.str();
}

std::string infoLog(GLuint object, bool isProgram) {
    GLint length = 0;
    if (isProgram)
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    // The reported length counts the terminating NUL, so 0 or 1 means there is no log.
    if (length <= 1) return {};
    std::string log(size_t(length), '\0');
    if (isProgram)
        glGetProgramInfoLog(object, length, nullptr, log.data());
    else
        glGetShaderInfoLog(object, length, nullptr, log.data());
    // Drops the NUL and trailing newlines so the text sits cleanly after the "reports:" line.
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n'))
        log.pop_back();
    return log;
}

} // namespace

ofShader::~ofShader() {
    // Releases the program and its stages, provided a GL context is still alive.
    unload();
}

// Members start default, with no program and no stages, so the unload inside the assignment has
// nothing to delete.
ofShader::ofShader(ofShader&& o) noexcept {
    *this = std::move(o);
}

ofShader& ofShader::operator=(ofShader&& o) noexcept {
    if (this == &o) return *this;
    unload();
    // exchange zeroes o's id and flags, so o's destructor releases nothing that now belongs to
    // this object.
    program = std::exchange(o.program, 0u);
    shaders = std::move(o.shaders);
    o.shaders.clear();
    bLoaded = std::exchange(o.bLoaded, false);
    bLinked = std::exchange(o.bLinked, false);
    uniformLocations = std::move(o.uniformLocations);
    o.uniformLocations.clear();
    return *this;
}

bool ofShader::load(const std::string& shaderName) {
    // Example: "blur" loads blur.vert and blur.frag, with no geometry stage.
    return load(shaderName + ".vert", shaderName + ".frag");
}

bool ofShader::load(const std::string& vertName, const std::string& fragName, const std::string& geomName) {
    // Setup failures are not checked here; linkProgram runs regardless and its result is returned.
    if (!vertName.empty()) setupShaderFromFile(GL_VERTEX_SHADER, vertName);
    if (!fragName.empty()) setupShaderFromFile(GL_FRAGMENT_SHADER, fragName);
    if (!geomName.empty()) setupShaderFromFile(GL_GEOMETRY_SHADER, geomName);
    return linkProgram();
}

bool ofShader::setupShaderFromFile(GLenum type, const std::string& filename) {
    // The file's folder becomes the base for its includes.
    const std::filesystem::path path = ofToDataPath(filename, true);
    const std::string source = readTextFile(path);
    // An empty file counts as unreadable: nothing is compiled and no program is created.
    if (source.empty()) {
        ofLogError("ofShader") << "setupShaderFromFile(): couldn't load " << nameForType(type) << " shader "
                               << " from \"" << path.string() << "\"";
        return false;
    }
    return setupShaderFromSource(type, source, path.parent_path().string());
}

bool ofShader::checkAndCreateProgram() {
    // Created lazily with the first stage and reused for later stages until unload resets it to 0.
    if (program == 0) program = glCreateProgram();
    return program != 0;
}

bool ofShader::setupShaderFromSource(GLenum type, const std::string& sourceIn, const std::string& folder) {
    // A new stage after a link starts a new program.
    if (bLoaded) unload();
    if (!checkAndCreateProgram()) {
        ofLogError("ofShader") << "setupShaderFromSource(): couldn't create GLSL program";
        return false;
    }
    // An empty folder makes includes resolve against the current directory.
    const std::string source =
        expandIncludes(sourceIn, std::filesystem::path(folder.empty() ? std::string(".") : folder), 0);
    GLuint shader = glCreateShader(type);
    if (shader == 0) {
        ofLogError("ofShader") << "setupShaderFromSource(): failed creating " << nameForType(type)
                               << " shader";
        return false;
    }
    // Setting up the same stage type twice replaces the earlier shader object.
    auto old = shaders.find(type);
    if (old != shaders.end()) glDeleteShader(old->second); // not attached before the link
    // The stage is kept even when it does not compile: the link that follows reports the failure.
    shaders[type] = shader;
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    // The log is fetched on success too, where its warnings are shown only at verbose level.
    const std::string log = infoLog(shader, false);
    if (status == GL_TRUE) {
        ofLogVerbose("ofShader") << "setupShaderFromSource(): " << nameForType(type) << " shader compiled";
        if (!log.empty()) ofLogVerbose("ofShader") << nameForType(type) << " shader reports:\n" << log;
        return true;
    }
    ofLogError("ofShader") << "setupShaderFromSource(): " << nameForType(type) << " shader failed to compile";
    ofLogError("ofShader") << nameForType(type) << " shader reports:\n" << log;
    return false;
}

bool ofShader::linkProgram() {
    // With no stages nothing changes and the current bLoaded is returned, which is false on a
    // fresh or unloaded shader.
    if (shaders.empty()) {
        ofLogError("ofShader") << "linkProgram(): trying to link GLSL program, but no shaders created yet";
        return bLoaded;
    }
    for (const auto& [type, shader] : shaders)
        glAttachShader(program, shader);
    // The renderer's attribute layout; explicit layout qualifiers in a shader win over these.
    glBindAttribLocation(program, 0, "position");
    glBindAttribLocation(program, 1, "color");
    glBindAttribLocation(program, 2, "normal");
    glBindAttribLocation(program, 3, "texcoord");
    // Attribute bindings take effect only at link time, so they must come before this call.
    glLinkProgram(program);
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    bLinked = status == GL_TRUE;
    if (bLinked) {
        ofLogVerbose("ofShader") << "checkProgramLinkStatus(): program " << program << " linked";
    } else {
        ofLogError("ofShader") << "checkProgramLinkStatus(): program failed to link";
        ofLogError("ofShader") << "ofShader: program reports:\n" << infoLog(program, true);
    }
    // Locations can change with each link, so cached ones are discarded.
    uniformLocations.clear();
    ofGetGLRenderer()->forgetProgram(program);
    // bLoaded and the true result mean a link was attempted, even a failed one; success is held
    // only in bLinked.
    bLoaded = true;
    return true;
}

void ofShader::unload() {
    // Without a live context the GL calls are skipped and the ids are simply forgotten.
    if ((program != 0 || !shaders.empty()) && ofIsGLContextAlive()) {
        // When the renderer has this program current it is unbound first, so it is not left using
        // a deleted id.
        if (program != 0 && ofGetGLRenderer()->getCurrentUserProgram() == program)
            ofGetGLRenderer()->unbindShader();
        // Deleting the program detaches its stages; a stage never attached is simply deleted.
        if (program != 0) {
            ofGetGLRenderer()->forgetProgram(program);
            glDeleteProgram(program);
        }
        for (const auto& [type, shader] : shaders)
            glDeleteShader(shader);
    }
    shaders.clear();
    program = 0;
    bLoaded = false;
    bLinked = false;
    uniformLocations.clear();
}

// Returns 0 for a stage that was never set up.
GLuint ofShader::getShader(GLenum type) const {
    auto it = shaders.find(type);
    return it == shaders.end() ? 0 : it->second;
}

void ofShader::begin() const {
    if (!bLoaded) {
        ofLogError("ofShader") << "begin(): couldn't begin, shader not loaded";
        return;
    }
    // After a failed link, 0 is bound instead of the unlinked program.
    ofGetGLRenderer()->bindShader(bLinked ? program : 0);
}

void ofShader::end() const {
    // Unbinds only when begin could have bound something.
    if (bLoaded) ofGetGLRenderer()->unbindShader();
}

GLint ofShader::getUniformLocation(const std::string& name) const {
    // An unlinked program gives -1, which the setters treat as an absent uniform.
    if (!bLinked) return -1;
    auto it = uniformLocations.find(name);
    if (it != uniformLocations.end()) return it->second;
    const GLint loc = glGetUniformLocation(program, name.c_str());
    // A -1 result is cached too, so an unknown name is queried once per link.
    uniformLocations.emplace(name, loc);
    return loc;
}

GLint ofShader::getAttributeLocation(const std::string& name) const {
    // Not cached; every call queries GL.
    return bLinked ? glGetAttribLocation(program, name.c_str()) : -1;
}

void ofShader::bindAttribute(GLuint location, const std::string& name) const {
    // Takes effect only at the next linkProgram, whose own bindings for position, color, normal
    // and texcoord are made later and win for those names.
    if (program != 0) glBindAttribLocation(program, location, name.c_str());
}

// Declares loc in the setter's body and runs the call only for a found uniform, so every setter
// does nothing before a successful link or for a name the linked program does not expose.
#define OF_SHADER_UNIFORM(call)                                                                              \
    const GLint loc = getUniformLocation(name);                                                              \
    if (loc != -1) call

void ofShader::setUniform1i(const std::string& name, int v1) const {
    OF_SHADER_UNIFORM(glProgramUniform1i(program, loc, v1));
}
void ofShader::setUniform2i(const std::string& name, int v1, int v2) const {
    OF_SHADER_UNIFORM(glProgramUniform2i(program, loc, v1, v2));
}
void ofShader::setUniform3i(const std::string& name, int v1, int v2, int v3) const {
    OF_SHADER_UNIFORM(glProgramUniform3i(program, loc, v1, v2, v3));
}
void ofShader::setUniform4i(const std::string& name, int v1, int v2, int v3, int v4) const {
    OF_SHADER_UNIFORM(glProgramUniform4i(program, loc, v1, v2, v3, v4));
}
void ofShader::setUniform1f(const std::string& name, float v1) const {
    OF_SHADER_UNIFORM(glProgramUniform1f(program, loc, v1));
}
void ofShader::setUniform2f(const std::string& name, float v1, float v2) const {
    OF_SHADER_UNIFORM(glProgramUniform2f(program, loc, v1, v2));
}
void ofShader::setUniform3f(const std::string& name, float v1, float v2, float v3) const {
    OF_SHADER_UNIFORM(glProgramUniform3f(program, loc, v1, v2, v3));
}
void ofShader::setUniform4f(const std::string& name, float v1, float v2, float v3, float v4) const {
    OF_SHADER_UNIFORM(glProgramUniform4f(program, loc, v1, v2, v3, v4));
}
// count is the number of array elements written starting at loc.
void ofShader::setUniform1fv(const std::string& name, const float* v, int count) const {
    OF_SHADER_UNIFORM(glProgramUniform1fv(program, loc, count, v));
}
void ofShader::setUniform1iv(const std::string& name, const int* v, int count) const {
    OF_SHADER_UNIFORM(glProgramUniform1iv(program, loc, count, v));
}
void ofShader::setUniformMatrix4f(const std::string& name, const ofMatrix4x4& m, int count) const {
    // The floats from getPtr are passed without transposing.
    OF_SHADER_UNIFORM(glProgramUniformMatrix4fv(program, loc, count, GL_FALSE, m.getPtr()));
}

// Takes the target and id from the texture's own data.
void ofShader::setUniformTexture(const std::string& name, const ofTexture& tex, int textureLocation) const {
    const ofTextureData& d = tex.getTextureData();
    setUniformTexture(name, d.textureTarget, GLint(d.textureID), textureLocation);
}

void ofShader::setUniformTexture(const std::string& name, int textureTarget, GLint textureID,
                                 int textureLocation) const {
    // Before a successful link no texture is bound and no sampler set.
    if (!bLinked) return;
    // Binds on unit GL_TEXTURE0 + textureLocation, restores unit 0 as active so later binds land
    // there, then points the sampler at that unit: textureLocation 2 binds on GL_TEXTURE2 and sets
    // the sampler to 2.
    glActiveTexture(GLenum(GL_TEXTURE0 + textureLocation));
    glBindTexture(GLenum(textureTarget), GLuint(textureID));
    glActiveTexture(GL_TEXTURE0);
    setUniform1i(name, textureLocation);
}
