// Loading shader stages from disk with the compiled-in store as fallback, and include expansion.
#include "ShaderSourceStore.h"

#include "ofFileUtils.h"
#include "ofLog.h"
#include "ofShader.h"

#include <epoxy/gl.h>

#include <string_view>

namespace {

// Nesting beyond this depth yields empty text and an error, which also stops include cycles the
// seen-list would miss.
constexpr int maxIncludeDepth = 32;

// The key's last part: keys always use backslashes, whatever the platform.
std::string keyFileName(const std::string& key) {
    size_t slash = key.find_last_of('\\');
    return slash == std::string::npos ? key : key.substr(slash + 1);
}

// The real folder of a path on this platform, without a trailing separator. The framework's shader
// set-up resolves leftover includes from disk relative to it, so it must name a folder that exists
// here; its normalised form is the folder part of the path's key.
std::string realFolder(const std::string& path) {
    // The size check keeps a lone root separator such as "/" instead of emptying the string.
    std::string folder = ofFilePath::getEnclosingDirectory(path, false);
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    return folder;
}

// Null when the store has no text under that key.
const char* storedText(const std::string& key) {
    auto it = embedded_shader_sources.find(key);
    return it == embedded_shader_sources.end() ? nullptr : it->second;
}

} // namespace

// Stage names are appended to the folder of sourceFilePath, and only non-empty names are set up. A
// stage's own set-up result is not checked; the return value is the link result alone.
bool loadShaderWithSourcePath(ofShader& shader, const std::string& sourceFilePath,
                              const std::string& vertName, const std::string& fragName,
                              const std::string& geomName) {
    std::string folder = ofFile(sourceFilePath, ofFile::ReadOnly).getEnclosingDirectory();
    if (!vertName.empty()) setupShaderFromFileOrMemory(shader, GL_VERTEX_SHADER, folder + vertName);
    if (!fragName.empty()) setupShaderFromFileOrMemory(shader, GL_FRAGMENT_SHADER, folder + fragName);
    if (!geomName.empty()) setupShaderFromFileOrMemory(shader, GL_GEOMETRY_SHADER, folder + geomName);
    return shader.linkProgram();
}

// The folder is passed along so the framework can resolve any includes left in the text from disk,
// relative to it.
bool setupShaderFromFileOrMemory(ofShader& shader, unsigned int type, const std::string& path) {
    ShaderSource source = shaderSourceFromFileOrMemory(path);
    return shader.setupShaderFromSource(static_cast<GLenum>(type), source.text, source.folder);
}

// The file wins. Only when its text is empty, whether the file is missing or blank, is the stored
// text used under the path's normalised key. Includes are expanded only in that branch, so a file
// read from disk keeps its include lines for the framework to resolve.
ShaderSource shaderSourceFromFileOrMemory(const std::string& path) {
    ShaderSource source{ofBufferFromFile(path, false).getText(), realFolder(path)};
    if (source.text.empty()) {
        const std::string key = normalizeShaderPath(path);
        if (const char* stored = storedText(key)) {
            ofLog() << "Load \"" << keyFileName(key) << "\" from memory!!!";
            source.text = stored;
        }
        source.text = expandShaderIncludes(source.text, source.folder);
    }
    return source;
}

// True when storedPath's stored text is what path yields. With no file, the store's text for path
// must equal it. With a file holding "void main(){}", the stored text must be " \nvoid main(){}".
bool shaderTextIsStored(const std::string& path, const std::string& storedPath) {
    const char* built = storedText(normalizeShaderPath(storedPath));
    if (built == nullptr) return false;
    const std::string text = ofBufferFromFile(path, false).getText();
    if (text.empty()) {
        const char* fallback = storedText(normalizeShaderPath(path));
        return fallback != nullptr && std::string_view(fallback) == built;
    }
    // A stored text is the file behind a line holding a single space.
    const std::string_view body(built);
    return body.substr(0, 2) == " \n" && body.substr(2) == text;
}

std::string expandShaderIncludes(const std::string& text, const std::string& folder) {
    std::vector<std::string> includedKeys;
    return expandShaderIncludes(text, folder, includedKeys, 0);
}

// includedKeys is shared down the recursion, so each header is inserted at most once per top-level
// expansion, at its first occurrence.
std::string expandShaderIncludes(const std::string& text, const std::string& folder,
                                 std::vector<std::string>& includedKeys, int depth) {
    if (depth > maxIncludeDepth) {
        ofLogError("ofShader")
            << "glsl header inclusion depth limit reached, might be caused by cyclic header "
               "inclusion";
        return {};
    }
    std::string out;
    out.reserve(text.size() + 1);
    size_t start = 0;
    // Every line written gets a newline, so "a\nb" becomes "a\nb\n"; the extra reserved byte
    // covers that final newline.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;

        std::string name;
        if (!parsePragmaInclude(line, name)) {
            out += line;
            out += '\n';
            continue;
        }
        // The include name is resolved against the including text's folder, and its absolute path
        // is normalised into the key used for both the seen-list and the store.
        std::string resolved = ofFile(ofFilePath::join(folder, name), ofFile::Reference).getAbsolutePath();
        std::string key = normalizeShaderPath(resolved);
        bool seen = false;
        for (const std::string& k : includedKeys)
            seen = seen || k == key;
        // A repeated header is dropped silently; its include line is not copied to the output
        // either.
        if (seen) {
            ofLogVerbose("ofShader") << name << " already included";
            continue;
        }
        includedKeys.push_back(key);
        // Includes come only from the store, never from disk; a header missing from the store is
        // dropped with an error and the expansion goes on.
        const char* stored = storedText(key);
        if (stored == nullptr) {
            ofLogError("ofShader") << "Could not open glsl include file " << key;
            continue;
        }
        // The header is expanded relative to its own folder, so its nested includes resolve from
        // where it lives.
        out += expandShaderIncludes(stored, realFolder(resolved), includedKeys, depth + 1);
        out += '\n';
    }
    return out;
}
