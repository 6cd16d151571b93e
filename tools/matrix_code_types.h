// The matrix-code type names the marker tools take for --type, listed for --help and after a name
// that is none of them.
#pragma once

#include "ofxARToolKit5.h"

#include <cstdio>
#include <string>
#include <vector>

namespace quiltools {

inline void printMatrixCodeTypes(FILE* to) {
    std::vector<std::string> names;
    get_matrix_code_type_names(&names);
    std::fprintf(to, "NAME is one of:\n");
    for (const std::string& n : names)
        std::fprintf(to, "  %s\n", n.c_str());
}

} // namespace quiltools
