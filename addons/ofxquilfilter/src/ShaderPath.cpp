// Path normalisation and include-line parsing: no framework, so the generated store can use them
// during static initialisation.
#include "ShaderSourceStore.h"

#include <cctype>

// Lowers ASCII capitals and turns '/' into '\', then splits on '\' and rebuilds, so "A/b/../C/"
// becomes "a\c". Each ".." removes the part before it. Empty parts in the middle and "." parts are
// kept as they are.
std::string normalizeShaderPath(std::string path) {
    for (char& c : path) {
        if (c == '/')
            c = '\\';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c != '\\') {
            part += c;
            continue;
        }
        if (part == "..") {
            // Nothing left to remove (a relative path climbing out): the ".." is dropped.
            if (!parts.empty()) parts.pop_back();
        } else {
            parts.push_back(part);
        }
        part.clear();
    }
    // A final part with no separator after it is kept. A trailing separator leaves this part
    // empty, so the result never ends in '\'.
    if (!part.empty()) parts.push_back(part);

    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '\\';
        out += parts[i];
    }
    return out;
}

namespace {

bool isBlank(char c) {
    // The cast keeps characters above 127 from reaching std::isspace as negative values, which it
    // does not accept.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Skips blanks, then takes the run of non-blanks and leaves `pos` just past it. At the end of the
// line the result is empty.
std::string nextToken(const std::string& line, size_t& pos) {
    while (pos < line.size() && isBlank(line[pos]))
        ++pos;
    size_t start = pos;
    while (pos < line.size() && !isBlank(line[pos]))
        ++pos;
    return line.substr(start, pos - start);
}

} // namespace

bool parsePragmaInclude(const std::string& line, std::string& name) {
    name.clear();
    size_t pos = 0;
    while (pos < line.size() && isBlank(line[pos]))
        ++pos;
    if (pos >= line.size() || line[pos] != '#') return false;
    ++pos;
    std::string pragma = nextToken(line, pos);
    std::string include = nextToken(line, pos);
    std::string file = nextToken(line, pos);
    if (pragma != "pragma" || include != "include" || file.size() < 2) return false;
    char first = file.front();
    char last = file.back();
    if (first == '<' && last != '>') return false;
    if (first == '"' && last != '"') return false;
    if (first == '\'' && last != '\'') return false;
    // The first and last characters are taken as delimiters and dropped, so "\"x.glsl\"" gives
    // "x.glsl".
    name = file.substr(1, file.size() - 2);
    return true;
}
