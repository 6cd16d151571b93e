/*
 * Checks where shader text comes from: the embedded store of program texts keyed by normalised
 * path, the choice between a file on disk and the stored text, include expansion, and what a stage
 * does when its program fails. Loading tests build ProcessFiltersGPU or ImageFilterGPU stages
 * under ScopedLogCapture and count the "from memory" notices to tell which source won. A path is
 * made to miss on disk by upper-casing its root, which needs a case-sensitive filesystem, or to
 * open another file through a symlink whose lexical ".." parts cancel. A stage whose program fails
 * keeps loaded false and copies its input unchanged.
 */
#include "filter_test_util.h"

#include "ImageFilterGPU.h"
#include "ProcessFiltersGPU.h"
#include "ShaderSourceStore.h"

#include "ofFileUtils.h"
#include "ofShader.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace fs = std::filesystem;
using filtertest::ScopedLogCapture;

namespace {

// Source roots from compile definitions; tests read the real files there and expect store keys for
// the same paths.
const std::string filterSrc = QUIL_FILTER_SRC_DIR;
const std::string appSrc = QUIL_APP_SRC_DIR;
const std::string fixtures = QUIL_SHADER_FIXTURES_DIR;

using quiltest::readFile;
using quiltest::writeFile;

std::string upper(std::string s) {
    // The cast to unsigned char keeps toupper defined for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

std::string fromMemory(const std::string& file) {
    // The exact notice the loader logs when it falls back to the store; tests count it by full
    // message.
    return "Load \"" + file + "\" from memory!!!";
}

// A path whose normalised key is that of `realPath` but which the kernel resolves into `dir`:
// normalisation drops the part before each ".." textually, the kernel goes up from a symlink's
// target. Returns {lexical path, where the file really is}.
std::pair<std::string, std::string> shadowOf(const quiltest::TempDir& dir, const std::string& realPath) {
    fs::path base = dir.path();
    int up = 0;
    // up counts the components of base other than the root: /tmp/x gives 2.
    for (const auto& part : base)
        up += (part != "/") ? 1 : 0;
    fs::path target = base / "shadow";
    // The link target is up + 1 levels below base/shadow. With base /tmp/x, the key drops tmp, x
    // and link for the three "..", while the kernel climbs from shadow/d0/d1/d2 back to shadow.
    for (int i = 0; i <= up; ++i)
        target /= "d" + std::to_string(i);
    fs::create_directories(target);
    fs::create_directory_symlink(target, base / "link");
    std::string lexical = (base / "link").string();
    for (int i = 0; i <= up; ++i)
        lexical += "/..";
    lexical += realPath;
    // From the target, up+1 levels up is base/shadow.
    return {lexical, (base / "shadow").string() + realPath};
}

// [SECTION] Store

TEST(ShaderStore, HoldsEveryProgramBehindASpaceLine) {
    const std::pair<std::string, std::string> rows[] = {
        {filterSrc, "pass.vert"},     {filterSrc, "flip.frag"},      {filterSrc, "addWeighted.frag"},
        {filterSrc, "subtract.frag"}, {filterSrc, "blur_h.frag"},    {filterSrc, "blur_v.frag"},
        {filterSrc, "amplify.frag"},  {filterSrc, "threshold.frag"}, {filterSrc, "adaptiveThreshold.frag"},
        {appSrc, "red2gray.vert"},    {appSrc, "luminance.frag"},
    };
    for (const auto& [dir, name] : rows) {
        std::string path = dir + "/shaders/" + name;
        // Lookup by the normalised path of the real file, as the loader does.
        auto it = embedded_shader_sources.find(normalizeShaderPath(path));
        ASSERT_NE(it, embedded_shader_sources.end()) << path;
        std::string text = it->second;
        // Each stored text is the file's content behind a leading line holding one space.
        EXPECT_EQ(text, " \n" + readFile(path)) << path;
        EXPECT_EQ(text.substr(0, 20), " \n#version 430 core\n") << path;
        // Keys hold no '/' and normalising a key again leaves it unchanged.
        EXPECT_EQ(it->first.find('/'), std::string::npos);
        EXPECT_EQ(it->first, normalizeShaderPath(it->first));
    }
}

// [SECTION] Loading

class ShaderLoader : public filtertest::FilterGlTest {};

TEST_F(ShaderLoader, FilesOnDiskWinWithoutNotices) {
    ScopedLogCapture log;
    // Building the chain loads every stage, and the capture is already running, so any fallback
    // notice would be seen.
    ProcessFiltersGPU chain;
    for (const auto& line : log->lines)
        EXPECT_EQ(line.message.find("from memory"), std::string::npos);
    EXPECT_EQ(log->countLevel(OF_LOG_ERROR, "ofShader"), 0);
    ASSERT_EQ(chain.shaderFilters.size(), 12u);
    for (const auto& stage : chain.shaderFilters)
        EXPECT_TRUE(stage->loaded) << stage->fragName;
}

TEST_F(ShaderLoader, StartWithoutFilesPrintsTwentySixNotices) {
    // The filesystem is case-sensitive and keys are lower case: an upper-cased root has no files
    // on disk but the same keys, as on a machine without the build tree.
    const std::string filterRoot = upper(filterSrc);
    const std::string appRoot = upper(appSrc);
    // If an upper-cased root exists, the disk would still serve the files and the test would not
    // measure the fallback.
    if (fs::exists(filterRoot) || fs::exists(appRoot)) GTEST_SKIP() << "case-insensitive filesystem";

    // The chain is built before the capture starts, so only the explicit loads below are counted.
    ProcessFiltersGPU chain;
    ScopedLogCapture log;
    // Twelve slots for the chain's stages and one more for the application's luminance program.
    std::vector<ofShader> programs(13);
    for (size_t i = 0; i < chain.shaderFilters.size(); ++i) {
        const auto& stage = *chain.shaderFilters[i];
        EXPECT_TRUE(loadShaderWithSourcePath(programs[i], filterRoot + "/ImageFilterGPU.h", stage.vertName,
                                             stage.fragName, ""));
        EXPECT_TRUE(programs[i].isLinked()) << stage.fragName;
    }
    EXPECT_TRUE(loadShaderWithSourcePath(programs[12], appRoot + "/ofxQuilApp.cpp", "shaders/red2gray.vert",
                                         "shaders/luminance.frag", ""));
    EXPECT_TRUE(programs[12].isLinked());

    int notices = 0;
    for (const auto& line : log->lines)
        notices += line.level == OF_LOG_NOTICE && line.module.empty() ? 1 : 0;
    // Thirteen programs with two stages each give 26 notices: pass.vert accounts for 12, and the
    // remaining fragment notices belong to the other stages' programs. Notices name the file in
    // lower case, as the key holds it.
    EXPECT_EQ(notices, 26);
    EXPECT_EQ(log->count(fromMemory("pass.vert"), OF_LOG_NOTICE), 12);
    EXPECT_EQ(log->count(fromMemory("addweighted.frag"), OF_LOG_NOTICE), 1);
    EXPECT_EQ(log->count(fromMemory("adaptivethreshold.frag"), OF_LOG_NOTICE), 1);
    EXPECT_EQ(log->count(fromMemory("blur_h.frag"), OF_LOG_NOTICE), 3);
    EXPECT_EQ(log->count(fromMemory("blur_v.frag"), OF_LOG_NOTICE), 3);
    EXPECT_EQ(log->count(fromMemory("red2gray.vert"), OF_LOG_NOTICE), 1);
    EXPECT_EQ(log->count(fromMemory("luminance.frag"), OF_LOG_NOTICE), 1);
    EXPECT_EQ(log->countLevel(OF_LOG_ERROR, "ofShader"), 0);
}

TEST_F(ShaderLoader, KernelsFromTheStoreTakeInTheirSharedInputs) {
    const std::string filterRoot = upper(filterSrc);
    if (fs::exists(filterRoot)) GTEST_SKIP() << "case-insensitive filesystem";
    // Shared sources read from disk, to find their text inside the expanded kernels.
    const std::string inputs = readFile(filterSrc + "/shaders/inputs.glsl");
    const std::string then = readFile(filterSrc + "/shaders/then.glsl");
    // Each kernel is paired with whether its expanded text must contain then.glsl.
    const std::pair<const char*, bool> kernels[] = {
        {"subtract.comp", false},     {"blur_h.comp", false},
        {"blur_v.comp", true},        {"amplify.comp", false},
        {"threshold.comp", false},    {"flip.comp", true},
        {"adaptiveSums.comp", false}, {"adaptiveThreshold.comp", false},
    };
    for (const auto& [name, joins] : kernels) {
        ScopedLogCapture log;
        // The upper-cased root misses on disk, so the text comes from the store with its includes
        // expanded.
        const ShaderSource source = shaderSourceFromFileOrMemory(filterRoot + "/shaders/" + name);
        // The notice names the key's file, in small letters.
        std::string key = name;
        std::transform(key.begin(), key.end(), key.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        EXPECT_EQ(log->count(fromMemory(key), OF_LOG_NOTICE), 1) << name;
        EXPECT_EQ(source.text.find("#pragma include"), std::string::npos) << name;
        EXPECT_NE(source.text.find(inputs), std::string::npos) << name;
        EXPECT_EQ(source.text.find(then) != std::string::npos, joins) << name;
        EXPECT_EQ(log->countLevel(OF_LOG_ERROR, "ofShader"), 0) << name;
    }
}

// Draws a 4x2 image through pass.vert and the fragment stage at `fragPath`; the red level at (0, 0).
int drawWith(const std::string& fragPath) {
    ImageFilterGPU stage(GL_R8);
    setupShaderFromFileOrMemory(stage.shader, GL_VERTEX_SHADER, filterSrc + "/shaders/pass.vert");
    setupShaderFromFileOrMemory(stage.shader, GL_FRAGMENT_SHADER, fragPath);
    // loaded needs both a successful link and a linked program.
    stage.loaded = stage.shader.linkProgram() && stage.shader.isLinked();
    // -1 marks a failed link and cannot be confused with a level from 0 to 255.
    if (!stage.loaded) return -1;
    ofTexture in = filtertest::makeR8(4, 2, std::vector<uint8_t>(8, 200));
    return filtertest::readU8(stage.apply(in, ofTexture()))[0];
}

TEST_F(ShaderLoader, FileAtTheBuildPlaceWinsAndAnEmptyOneFallsBack) {
    quiltest::TempDir dir;
    // lexical shares its key with the real threshold.frag but opens a file under the temporary
    // folder.
    auto [lexical, physical] = shadowOf(dir, filterSrc + "/shaders/threshold.frag");
    ASSERT_EQ(normalizeShaderPath(lexical), normalizeShaderPath(filterSrc + "/shaders/threshold.frag"));

    writeFile(physical, "#version 430 core\nlayout(location = 0) out vec3 fragColor;\n"
                        "void main() { fragColor = vec3(0.5); }\n");
    // Equal sizes show the lexical path really opens the shadow file; otherwise the kernel did not
    // resolve the link as this test assumes.
    ASSERT_EQ(readFile(lexical).size(), readFile(physical).size())
        << "kernel does not resolve the shadow path";
    {
        ScopedLogCapture log;
        EXPECT_EQ(drawWith(lexical), 128); // the file's constant, not a threshold of 200
        for (const auto& line : log->lines)
            EXPECT_EQ(line.message.find("from memory"), std::string::npos);
    }
    // An empty file is treated as absent: the loader takes the stored program for the same key.
    writeFile(physical, "");
    {
        ScopedLogCapture log;
        EXPECT_EQ(drawWith(lexical), 255); // the stored threshold program, its uniform at 0: 200 > 0
        EXPECT_EQ(log->count(fromMemory("threshold.frag"), OF_LOG_NOTICE), 1);
    }
}

TEST_F(ShaderLoader, EmptyNamesSetUpNoStage) {
    ScopedLogCapture log;
    ofShader shader;
    // Both names empty gives false; a vertex name alone gives true with only a vertex stage
    // attached.
    EXPECT_FALSE(loadShaderWithSourcePath(shader, filterSrc + "/ImageFilterGPU.h", "", "", ""));
    ofShader vertexOnly;
    EXPECT_TRUE(
        loadShaderWithSourcePath(vertexOnly, filterSrc + "/ImageFilterGPU.h", "shaders/pass.vert", "", ""));
    EXPECT_NE(vertexOnly.getShader(GL_VERTEX_SHADER), 0u);
    EXPECT_EQ(vertexOnly.getShader(GL_FRAGMENT_SHADER), 0u);
}

TEST_F(ShaderLoader, NameFoundNowhereLeavesTheStageACopyStageWithTheCompilerMessage) {
    ScopedLogCapture log;
    ImageFilterGPU stage("shaders/pass.vert", "shaders/no_such_program.frag", GL_R8);
    // A name found neither on disk nor in the store leaves the stage unloaded, with an ofShader
    // error.
    EXPECT_FALSE(stage.loaded);
    EXPECT_GT(log->countLevel(OF_LOG_ERROR, "ofShader"), 0);
    ofTexture in = filtertest::makeR8(3, 1, {7, 100, 250});
    // An unloaded stage copies its input: 7, 100 and 250 come back unchanged.
    EXPECT_EQ(filtertest::readU8(stage.apply(in, ofTexture())), (std::vector<uint8_t>{7, 100, 250}));
}

TEST_F(ShaderLoader, ProgramThatDoesNotCompileLeavesACopyStage) {
    quiltest::TempDir dir;
    writeFile(dir.file("broken.frag"), "#version 430 core\nvoid main() { this is not glsl; }\n");
    // Expressed relative to the filter source folder, the base the stage resolves its names
    // against.
    std::string relative = fs::relative(dir.file("broken.frag"), filterSrc).string();
    ScopedLogCapture log;
    ImageFilterGPU stage("shaders/pass.vert", relative, GL_R8);
    EXPECT_FALSE(stage.loaded);
    bool compilerMessage = false;
    for (const auto& line : log->lines) {
        // The compiler's message arrives as an ofShader error line that contains "reports:".
        compilerMessage = compilerMessage || (line.module == "ofShader" && line.level == OF_LOG_ERROR &&
                                              line.message.find("reports:") != std::string::npos);
    }
    EXPECT_TRUE(compilerMessage);
    ofTexture in = filtertest::makeR8(2, 2, {1, 2, 3, 4});
    EXPECT_EQ(filtertest::readU8(stage.apply(in, ofTexture())), (std::vector<uint8_t>{1, 2, 3, 4}));
}

// [SECTION] Includes (fixture rows of the store; none of the system's texts has an include line)

std::string stored(const std::string& name) {
    // Fixture texts live in the store too; at throws if a name has no row.
    return embedded_shader_sources.at(normalizeShaderPath(fixtures + "/" + name));
}

TEST(ShaderIncludes, TextWithoutIncludeGainsOnlyAFinalNewline) {
    // A final newline is added only when missing; CRLF endings inside are kept and empty text
    // stays empty.
    EXPECT_EQ(expandShaderIncludes("a\nb", fixtures), "a\nb\n");
    EXPECT_EQ(expandShaderIncludes("a\r\nb\n", fixtures), "a\r\nb\n");
    EXPECT_EQ(expandShaderIncludes("", fixtures), "");
    std::string pass = embedded_shader_sources.at(normalizeShaderPath(filterSrc + "/shaders/pass.vert"));
    // A real program text has no include line, so expansion can at most add a final newline.
    EXPECT_EQ(expandShaderIncludes(pass, filterSrc + "/shaders"), pass.back() == '\n' ? pass : pass + "\n");
}

TEST(ShaderIncludes, SelfIncludeIsTakenOnceMore) {
    ScopedLogCapture log(OF_LOG_VERBOSE);
    // self.glsl is expanded once more inside itself; at the next level its key is already taken,
    // so expansion goes no deeper and one verbose notice is logged.
    EXPECT_EQ(expandShaderIncludes(stored("self.glsl"), fixtures),
              " \nself before\n \nself before\nself after\n\nself after\n");
    EXPECT_EQ(log->count("self.glsl already included", OF_LOG_VERBOSE), 1);
}

TEST(ShaderIncludes, CycleEndsWhenAKeyComesUpAgain) {
    ScopedLogCapture log(OF_LOG_VERBOSE);
    // a includes b and b includes a: a and b are expanded once each, and the second a is skipped
    // without an error.
    EXPECT_EQ(expandShaderIncludes("#pragma include <cycle_a.glsl>", fixtures), " \na\n \nb\n\n\n");
    EXPECT_EQ(log->count("cycle_a.glsl already included", OF_LOG_VERBOSE), 1);
    EXPECT_EQ(log->countLevel(OF_LOG_ERROR, "ofShader"), 0);
}

TEST(ShaderIncludes, DepthLimitAfterThirtyTwoLevels) {
    ScopedLogCapture log;
    // Each nestN includes the next; levels 0 to 31 are expanded, level 32 is not, and one error is
    // logged at the limit.
    std::string out = expandShaderIncludes("#pragma include \"nest0.glsl\"", fixtures);
    EXPECT_NE(out.find("level 31\n"), std::string::npos);
    EXPECT_EQ(out.find("level 32"), std::string::npos);
    EXPECT_EQ(
        log->count("glsl header inclusion depth limit reached, might be caused by cyclic header inclusion",
                   OF_LOG_ERROR),
        1);
    // The 33rd include is an empty line behind level 31.
    EXPECT_NE(out.find("level 31\n\n"), std::string::npos);
}

TEST(ShaderIncludes, MissingRowDropsTheLineWithAnError) {
    ScopedLogCapture log;
    // An include with no stored row is dropped together with its line; the error names the
    // normalised path.
    EXPECT_EQ(expandShaderIncludes("x\n#pragma include <nope.glsl>\ny", fixtures), "x\ny\n");
    EXPECT_EQ(log->count("Could not open glsl include file " + normalizeShaderPath(fixtures + "/nope.glsl"),
                         OF_LOG_ERROR),
              1);
}

} // namespace
