// Saving and loading settings files that the operator made odd: damaged, unreadable, linked, with
// their own mode, or another program's document. Nothing of theirs is lost or silently refused.
#include "panel_test_support.h"

#include "gl_test_context.h"
#include "unprivileged.h"

#include <pugixml.hpp>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

using quiltest::readFile;
using quiltest::writeFile;

namespace {

mode_t modeOf(const std::string& path) {
    struct stat st;
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

bool isPanelFile(const std::string& path) {
    pugi::xml_document d;
    return d.load_file(path.c_str()) && std::string(d.document_element().name()) == "ofxImGuiParameter" &&
           d.document_element().child("Settings4ofxImGuiParameter");
}

} // namespace

class SettingsFaults : public ::testing::Test {
protected:
    void SetUp() override {
        panel.setup("Panel", 2);
        panel.add(value);
        file = dir.file("settings.xml");
        panel.settingsFile = file;
    }
    void TearDown() override { panel.clear(); }

    quiltest::TempDir dir;
    std::string file;
    ofxImGuiParameter panel;
    ofParameter<int> value{"value", 5, 0, 10};
};

TEST_F(SettingsFaults, SavingOverAFileThatDoesNotParseKeepsItBeside) {
    const std::string damaged[] = {"<ofxImGuiParameter><value>7</ofxImGuiParameter>", "not xml at all"};
    ScopedLogCapture log;
    for (const std::string& text : damaged) {
        writeFile(file, text);
        EXPECT_FALSE(panel.load());
        ASSERT_TRUE(panel.save());
        EXPECT_TRUE(isPanelFile(file));
    }
    // Each save kept its own copy; an earlier one is never overwritten.
    EXPECT_EQ(readFile(file + ".bad"), damaged[0]);
    EXPECT_EQ(readFile(file + ".bad.1"), damaged[1]);
    int kept = 0;
    for (const auto& line : log.take()) {
        if (line.module == "ofxImGuiParameter" && line.level == OF_LOG_WARNING &&
            line.message.find(file + ".bad") != std::string::npos)
            ++kept;
    }
    EXPECT_EQ(kept, 2);

    // A file that loads is saved over as before, nothing kept.
    ASSERT_TRUE(panel.save());
    EXPECT_FALSE(fs::exists(file + ".bad.2"));
}

TEST_F(SettingsFaults, SavingOverAFileThatCannotBeReadKeepsItBeside) {
    QUILTEST_RUN_UNPRIVILEGED(); // root reads and writes whatever the modes say
    writeFile(file, "<ofxImGuiParameter><value>7</value></ofxImGuiParameter>");
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    EXPECT_FALSE(panel.load());
    ASSERT_TRUE(panel.save());
    EXPECT_TRUE(panel.load()) << "the next start cannot read the file it saved";
    ASSERT_EQ(::chmod((file + ".bad").c_str(), 0600), 0);
    EXPECT_EQ(readFile(file + ".bad"), "<ofxImGuiParameter><value>7</value></ofxImGuiParameter>");
}

TEST_F(SettingsFaults, ALinkedFileIsWrittenThroughToItsTarget) {
    fs::create_directory(dir.file("real"));
    const std::string target = dir.file("real/target.xml");
    struct Case {
        const char* name;
        std::string linkText; // what the link holds: relative to its own folder, or absolute
    };
    for (const Case& k : {Case{"relative", "real/target.xml"}, Case{"absolute", target}}) {
        SCOPED_TRACE(k.name);
        fs::remove(file);
        fs::remove(target);
        fs::create_symlink(k.linkText, file);
        // A dangling link is created through, then saved over through.
        value = 3;
        ASSERT_TRUE(panel.save());
        value = 8;
        ASSERT_TRUE(panel.save());
        EXPECT_TRUE(fs::is_symlink(file));
        EXPECT_EQ(fs::read_symlink(file), k.linkText);
        ASSERT_TRUE(isPanelFile(target));
        value = 0;
        ASSERT_TRUE(panel.load());
        EXPECT_EQ(value.get(), 8);
    }
    // A damaged target is kept beside the target, and the link stays a link.
    writeFile(target, "<broken");
    ASSERT_TRUE(panel.save());
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(readFile(target + ".bad"), "<broken");
    EXPECT_TRUE(isPanelFile(target));
    EXPECT_FALSE(fs::exists(file + ".bad"));
}

// The owner's read and write are always kept too: the next start must read the file it saved.
TEST_F(SettingsFaults, ASavedFileKeepsItsMode) {
    struct Case {
        mode_t mode, saved;
    };
    for (const Case& c : {Case{.mode = 0600, .saved = 0600}, Case{.mode = 0640, .saved = 0640},
                          Case{.mode = 0444, .saved = 0644}, Case{.mode = 0, .saved = 0600}}) {
        SCOPED_TRACE(c.mode);
        writeFile(file, "<ofxImGuiParameter/>");
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        ASSERT_TRUE(panel.save());
        EXPECT_EQ(modeOf(file), c.saved);
        ::chmod(file.c_str(), 0600);
        EXPECT_TRUE(isPanelFile(file));
        fs::remove(file);
        fs::remove(file + ".bad"); // kept where the file could not be read
    }
}

TEST_F(SettingsFaults, AnotherProgramsDocumentLogsOneLineAtLoad) {
    writeFile(file, "<config><value>7</value></config>");
    ScopedLogCapture log;
    EXPECT_FALSE(panel.load());
    EXPECT_EQ(value.get(), 5);
    const auto lines = log.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, OF_LOG_ERROR);
    EXPECT_EQ(lines[0].module, "ofxImGuiParameter");
    EXPECT_NE(lines[0].message.find(file), std::string::npos) << lines[0].message;
    EXPECT_NE(lines[0].message.find("<config>"), std::string::npos) << lines[0].message;
}
