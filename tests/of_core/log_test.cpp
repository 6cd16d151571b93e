// Logging: line format, stream per level, levels and modules.
#include "ofLog.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace {
// Restores the global level whatever a test set.
struct LevelGuard {
    // Resets the global level to notice and then calls ofResetLogLevels, so a test that raises or
    // silences logging cannot change which lines later tests see. Because this runs in a
    // destructor, it also runs when an ASSERT returns from the test early.
    ~LevelGuard() {
        ofSetLogLevel(OF_LOG_NOTICE);
        ofResetLogLevels();
    }
};
} // namespace

TEST(Log, ConsoleLineFormatAndStreamPerLevel) {
    struct Case {
        ofLogLevel level;
        const char* module;
        const char* message;
        const char* line;
        bool toStderr;
    };
    LevelGuard guard;
    // The level is raised to verbose so that the first case reaches the console; at the default
    // notice level that case would be dropped, as the next test shows.
    ofSetLogLevel(OF_LOG_VERBOSE);
    const Case cases[] = {
        {OF_LOG_VERBOSE, "ofShader", "v", "[verbose] ofShader: v\n", false},
        {OF_LOG_NOTICE, "", "plain", "[notice ] plain\n", false},
        {OF_LOG_NOTICE, "ofxImGuiParameter", "Load a from b", "[notice ] ofxImGuiParameter: Load a from b\n",
         false},
        {OF_LOG_WARNING, "ofxQuilApp", "w", "[warning] ofxQuilApp: w\n", false},
        {OF_LOG_ERROR, "koTUIO", "e", "[ error ] koTUIO: e\n", true},
        {OF_LOG_FATAL_ERROR, "x", "f", "[ fatal ] x: f\n", true},
        {OF_LOG_NOTICE, "#### AR Camera Parameter ####", "", "[notice ] #### AR Camera Parameter ####: \n",
         false},
    };
    for (const Case& c : cases) {
        // Both streams are captured afresh for each case, so each expectation sees only that one
        // call's output. The expected layout is a level tag padded to seven characters inside
        // brackets, then "module: " when the module is not empty, then the message and a newline.
        // A non-empty module with an empty message still gives "module: ".
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        switch (c.level) {
        case OF_LOG_VERBOSE:
            ofLogVerbose(c.module) << c.message;
            break;
        case OF_LOG_NOTICE:
            ofLogNotice(c.module) << c.message;
            break;
        case OF_LOG_WARNING:
            // Warning goes through the two-argument form instead of the stream form, so that form
            // is checked against the same line layout.
            ofLogWarning(c.module, c.message);
            break;
        case OF_LOG_ERROR:
            ofLogError(c.module) << c.message;
            break;
        default:
            ofLogFatalError(c.module) << c.message;
            break;
        }
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        // Error and fatal lines are expected on stderr and the rest on stdout; the opposite stream
        // must stay empty, so no line is written to both.
        EXPECT_EQ(c.toStderr ? err : out, c.line);
        EXPECT_EQ(c.toStderr ? out : err, "");
    }
}

TEST(Log, DefaultLevelIsNoticeSoVerboseIsDropped) {
    LevelGuard guard;
    EXPECT_EQ(ofGetLogLevel(), OF_LOG_NOTICE);
    LogCapture log;
    ofLogVerbose("m") << "hidden";
    ofLogNotice("m") << "shown " << 3 << ' ' << 0.5;
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].message, "shown 3 0.5");
}

TEST(Log, ModuleLevelOverridesGlobalAndSilentDropsAll) {
    LevelGuard guard;
    LogCapture log;
    ofSetLogLevel("chatty", OF_LOG_VERBOSE);
    ofSetLogLevel("quiet", OF_LOG_SILENT);
    ofLogVerbose("chatty") << "a";
    ofLogError("quiet") << "b";
    ofLogVerbose("other") << "c";
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].message, "a");
}

TEST(Log, PrintfFormsAndPercentInPlainMessages) {
    LogCapture log;
    ofLogNotice("ofxImGuiParameter", "Save %s to %s", "Settings", "/tmp/settings.xml");
    ofLogNotice("m", "100% literal");
    ofLog(OF_LOG_WARNING, "n=%d", 5);
    ASSERT_EQ(log.lines().size(), 3u);
    EXPECT_EQ(log.lines()[0].message, "Save Settings to /tmp/settings.xml");
    EXPECT_EQ(log.lines()[1].message, "100% literal");
    EXPECT_EQ(log.lines()[2].message, "n=5");
    EXPECT_EQ(log.lines()[2].module, "");
}
