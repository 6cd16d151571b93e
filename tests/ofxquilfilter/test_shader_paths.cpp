/*
 * Table checks of two helpers from ShaderSourceStore. normalizeShaderPath makes the store key for
 * a path, so different spellings of one file meet at one key; parsePragmaInclude decides whether a
 * line is an include directive and gives its name. Each table row holds an input and the exact
 * expected result, and the input is printed on failure.
 */
#include "ShaderSourceStore.h"

#include <gtest/gtest.h>

namespace {

struct PathCase {
    const char* in;
    const char* out;
};

// Keys are lower case and separated by backslashes, so the slash and backslash spellings of a path
// match.
TEST(NormalizeShaderPath, Table) {
    const PathCase cases[] = {
        {"C:/Users/Dev/addons/ofxQuilFilter/src/shaders/addWeighted.frag",
         "c:\\users\\dev\\addons\\ofxquilfilter\\src\\shaders\\addweighted.frag"},
        {"C:\\Users\\Dev\\src\\shaders\\pass.vert", "c:\\users\\dev\\src\\shaders\\pass.vert"},
        {"/work/main/src/", "\\work\\main\\src"}, // trailing separator lost, leading kept
        {"a/b/../c", "a\\c"},                     // ".." with a separator removes a part
        {"a/b/..", "a\\b\\.."},                   // a final ".." stays
        {"a//b", "a\\\\b"},                       // two separators stay two
        {"a/./b", "a\\.\\b"},                     // "." parts stay
        {"../x", "x"},                            // nothing left to remove
        {"", ""},
        {"/", ""},
        {"\xc3\x84/B", "\xc3\x84\\b"}, // only ASCII capitals change
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizeShaderPath(c.in), c.out) << c.in;
}

TEST(NormalizeShaderPath, SlashesAndBackslashesMatch) {
    EXPECT_EQ(normalizeShaderPath("/w/Shaders/Flip.frag"), normalizeShaderPath("\\w\\shaders\\flip.frag"));
    std::string original = "A/B";
    // The argument is left unchanged; only the returned key is normalised.
    normalizeShaderPath(original);
    EXPECT_EQ(original, "A/B");
}

struct IncludeCase {
    const char* line;
    bool include;
    const char* name;
};

TEST(ParsePragmaInclude, Table) {
    // The name token's first character picks its closing character: <, double and single quotes
    // need the matching last character, while any other first character just loses both end
    // characters.
    const IncludeCase cases[] = {
        {"#pragma include <a.glsl>", true, "a.glsl"},
        {"#pragma include \"a.glsl\"", true, "a.glsl"},
        {"#pragma include 'a.glsl'", true, "a.glsl"},
        {"  #  pragma   include   <a.glsl>  trailing words", true, "a.glsl"},
        {"\t#pragma include <dir/a.glsl>\r", true, "dir/a.glsl"},
        {"#pragma include <>", true, ""},
        {"#pragma include xa.glslx", true, "a.glsl"}, // other first character: no end test
        {"#pragma include <a.glsl", false, ""},
        {"#pragma include \"a.glsl'", false, ""},
        {"#pragma include 'a.glsl\"", false, ""},
        {"#pragma include<a.glsl>", false, ""}, // second word runs into the name
        {"#pragma include <", false, ""},       // name token shorter than two
        {"#Pragma include <a.glsl>", false, ""},
        {"#pragma Include <a.glsl>", false, ""},
        {"#pragma once", false, ""},
        {"pragma include <a.glsl>", false, ""},
        {"// #pragma include <a.glsl>", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        // Prefilled so the tables show that every non-include line clears the name rather than
        // leaving the old value.
        std::string name = "stale";
        EXPECT_EQ(parsePragmaInclude(c.line, name), c.include) << c.line;
        EXPECT_EQ(name, c.name) << c.line;
    }
}

} // namespace
