// The compiled-in shader sources and the loader that prefers files on disk and falls back on them.
//
// A component names its shader files relative to the folder of one of its own source files and
// passes that file's absolute build-time path; edited files found there win, anywhere else the
// copies compiled into the program are used. Keys of the store are normalised absolute build-time
// paths (lower case, backslash separators, no trailing separator). Main thread, GL context current.
#pragma once

#include <map>
#include <string>
#include <vector>

class ofShader;

// Filled during static initialisation, never changed afterwards. Each text begins with a line
// holding a single space, followed by the file as it was at build time.
extern const std::map<std::string, const char*> embedded_shader_sources;

// Sets up the stages whose names are not empty (vertex, fragment, geometry) from the folder of
// `sourceFilePath`, then links; the result is the link's.
bool loadShaderWithSourcePath(ofShader& shader, const std::string& sourceFilePath,
                              const std::string& vertName, const std::string& fragName,
                              const std::string& geomName);

// One stage from the file at `path`, or from the store when the file is missing or empty.
bool setupShaderFromFileOrMemory(ofShader& shader, unsigned int type, const std::string& path);

// The text that setupShaderFromFileOrMemory sets up for `path` (the file as it is, else the stored
// copy with its includes expanded, announced by the notice), and the folder against which the
// framework resolves the include lines that a file on disk still holds.
struct ShaderSource {
    std::string text;
    std::string folder;
};
ShaderSource shaderSourceFromFileOrMemory(const std::string& path);

// Whether the text that the loader takes for `path` is the compiled-in text of `storedPath`:
// programs derived from a stored text hold only while the loaded one is that text. Prints nothing.
bool shaderTextIsStored(const std::string& path, const std::string& storedPath);

// Replaces "#pragma include" lines by the stored texts they name, resolved against `folder`.
std::string expandShaderIncludes(const std::string& text, const std::string& folder);
std::string expandShaderIncludes(const std::string& text, const std::string& folder,
                                 std::vector<std::string>& includedKeys, int depth);

// True when `line` is an include line; `name` then holds the file name (emptied in every case).
bool parsePragmaInclude(const std::string& line, std::string& name);

std::string normalizeShaderPath(std::string path);
