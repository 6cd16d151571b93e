// scripts/run names where the tracker it starts sends TUIO: what the settings file holds, else the
// program's defaults.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "gl_test_context.h"

namespace {

// Runs the script under bash with --tuio-target and the single-quoted settings path, so names with
// spaces pass whole, and returns all it printed on stdout; stderr and the exit status are not
// looked at.
std::string tuioTargetOf(const std::string& settings) {
    const std::string command =
        std::string("bash '") + QUIL_RUN_SCRIPT + "' --tuio-target '" + settings + "'";
    FILE* out = ::popen(command.c_str(), "r");
    // This text never matches an expected target, so a failed start shows up as a failed
    // comparison.
    if (!out) return "cannot run the script";
    std::string text;
    char buf[256];
    while (std::fgets(buf, sizeof buf, out))
        text += buf;
    ::pclose(out);
    return text;
}

TEST(RunScript, NamesThePortAndAddressTheSettingsHoldOrTheDefaults) {
    struct Row {
        const char* what;
        const char* body; // inside <ofxImGuiParameter>; nullptr: no file at all
        const char* target;
    } rows[] = {
        {.what = "no settings file", .body = nullptr, .target = "127.0.0.1:3333"},
        {.what = "no TUIO group",
         .body = "<Tester><video_path>a.avi</video_path></Tester>",
         .target = "127.0.0.1:3333"},
        {.what = "both, as the panel writes them",
         .body = "\n\t<TUIO IsOpen=\"true\">\n\t\t<IP>192.168.1.20</IP>\n\t\t<Port>4444</Port>\n\t</TUIO>\n",
         .target = "192.168.1.20:4444"},
        {.what = "only the port, on one line",
         .body = "<TUIO><Port>3334</Port></TUIO><Tester><video_path>a.avi</video_path></Tester>",
         .target = "127.0.0.1:3334"},
        {.what = "only the address", .body = "<TUIO><IP>10.0.0.9</IP></TUIO>", .target = "10.0.0.9:3333"},
    };
    quiltest::TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The file is named after the row; a row without a body writes nothing, so the script gets
        // a path where no file exists.
        const std::string file = dir.file(std::string(row.what) + ".xml");
        if (row.body)
            std::ofstream(file) << "<?xml version=\"1.0\"?>\n<ofxImGuiParameter>" << row.body
                                << "</ofxImGuiParameter>\n";
        // The script must print exactly address:port and one newline.
        EXPECT_EQ(tuioTargetOf(file), std::string(row.target) + "\n");
    }
}

} // namespace
