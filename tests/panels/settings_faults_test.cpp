// Saving and loading settings files that the operator made odd: damaged, unreadable, linked, with
// their own mode, or another program's document. Nothing of theirs is lost or silently refused.
#include "panel_test_support.h"

#include "gl_test_context.h"
#include "ofUtils.h"
#include "unprivileged.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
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

// A save writes only regular files: the file itself, or the one the user's own links lead to (the links
// stay), a folder's on the way as well as the file's. A FIFO or a device, at the path or behind a link,
// and a link of another user anywhere on the way are refused with one line and left as they are, and so
// is whatever they lead to. Rows that need root (a device node, another user's link) run where the tests
// run as root, as in CI.
TEST_F(SettingsFaults, OnlyRegularFilesAreSavedAndOnlyThroughTheUsersOwnLinks) {
    const std::string old = "<ofxImGuiParameter><value>7</value></ofxImGuiParameter>";
    struct Case {
        const char* what;
        const char* at = "settings.xml"; // the file saved, in the case's folder
        // Makes `file` and what it leads to in `folder`; false when this user cannot.
        std::function<bool(const std::string& file, const fs::path& folder)> make;
        const char* refused = nullptr; // the error line after "not saved: " + file, none when saved
        // What the path leads to: left as it was when refused, saved otherwise. target.xml when none.
        const char* leadsTo = nullptr;
    };
    auto fifo = [](const fs::path& at) { return ::mkfifo(at.c_str(), 0644) == 0; };
    auto zero = [](const fs::path& at) { return ::mknod(at.c_str(), S_IFCHR | 0644, ::makedev(1, 5)) == 0; };
    auto regular = [&](const fs::path& at) {
        writeFile(at.string(), old);
        return true;
    };
    auto linkTo = [](const std::string& file, const fs::path& target) {
        fs::create_symlink(target.filename(), file);
        return true;
    };
    // The folder "data" a link to the folder "real", which holds the settings file.
    auto dataLinkedToReal = [&](const fs::path& folder) {
        fs::create_directory(folder / "real");
        fs::create_directory_symlink("real", folder / "data");
        return regular(folder / "real/settings.xml");
    };
    auto givenAway = [](const fs::path& link) { return ::lchown(link.c_str(), 65534, 65534) == 0; };
    const Case cases[] = {
        {.what = "regular file", .make = [&](auto& f, auto&) { return regular(f); }},
        {.what = "link to a regular file",
         .make = [&](auto& f, auto& d) { return regular(d / "target.xml") && linkTo(f, d / "target.xml"); }},
        {.what = "FIFO",
         .make = [&](auto& f, auto&) { return fifo(f); },
         .refused = " is a FIFO, not a regular file"},
        {.what = "link to a FIFO",
         .make = [&](auto& f, auto& d) { return fifo(d / "fifo") && linkTo(f, d / "fifo"); },
         .refused = " leads to {folder}/fifo, a FIFO, not a regular file",
         .leadsTo = "fifo"},
        {.what = "device node",
         .make = [&](auto& f, auto&) { return zero(f); },
         .refused = " is a character device, not a regular file"},
        {.what = "link to a device node",
         .make = [&](auto& f, auto& d) { return zero(d / "zero") && linkTo(f, d / "zero"); },
         .refused = " leads to {folder}/zero, a character device, not a regular file",
         .leadsTo = "zero"},
        {.what = "another user's link to a regular file",
         .make =
             [&](auto& f, auto& d) {
                 return regular(d / "target.xml") && linkTo(f, d / "target.xml") &&
                        ::lchown(f.c_str(), 65534, 65534) == 0;
             },
         .refused = " is a symbolic link of user 65534, neither this process's user nor root",
         .leadsTo = "target.xml"},
        {.what = "the user's own link to a folder on the way",
         .at = "data/settings.xml",
         .make = [&](auto&, auto& d) { return dataLinkedToReal(d); },
         .leadsTo = "real/settings.xml"},
        {.what = "another user's link to a folder on the way",
         .at = "data/settings.xml",
         .make = [&](auto&, auto& d) { return dataLinkedToReal(d) && givenAway(d / "data"); },
         .refused =
             " leads through {folder}/data, a symbolic link of user 65534, neither this process's user "
             "nor root",
         .leadsTo = "real/settings.xml"},
        {.what = "another user's link behind the user's own on the way",
         .at = "mine/settings.xml",
         .make =
             [&](auto&, auto& d) {
                 fs::create_directory_symlink("data", d / "mine");
                 return dataLinkedToReal(d) && givenAway(d / "data");
             },
         .refused =
             " leads through {folder}/data, a symbolic link of user 65534, neither this process's user "
             "nor root",
         .leadsTo = "real/settings.xml"},
    };
    // Every entry in the folder, links not followed, with its type.
    auto everything = [](const fs::path& folder) {
        std::vector<std::string> entries;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            entries.push_back(fs::relative(e.path(), folder).string() + " " +
                              std::to_string(static_cast<int>(e.symlink_status().type())));
        std::sort(entries.begin(), entries.end());
        return entries;
    };
    std::vector<std::string> notRun;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quiltest::TempDir folder;
        const std::string at = folder.file(c.at);
        panel.settingsFile = at;
        if (!c.make(at, folder.path())) {
            notRun.push_back(std::string(c.what) + " (" + std::strerror(errno) + ")");
            continue;
        }
        const fs::path leadsTo = folder.path() / (c.leadsTo ? c.leadsTo : "target.xml");
        struct stat before, targetBefore;
        ASSERT_EQ(::lstat(at.c_str(), &before), 0);
        const bool hasTarget = ::lstat(leadsTo.c_str(), &targetBefore) == 0;
        const auto entriesBefore = everything(folder.path());
        ScopedLogCapture log;
        const bool saved = panel.save();
        const auto lines = log.take();
        struct stat after;
        ASSERT_EQ(::lstat(at.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT) << "a link stays a link";
        EXPECT_EQ(everything(folder.path()), entriesBefore) << "links stay links, nothing written beside";
        if (!c.refused) {
            EXPECT_TRUE(saved);
            EXPECT_TRUE(isPanelFile(at));
            if (hasTarget) {
                EXPECT_TRUE(isPanelFile(leadsTo.string()));
            }
            continue;
        }
        EXPECT_FALSE(saved);
        std::string line = c.refused;
        if (const size_t hole = line.find("{folder}"); hole != std::string::npos)
            line.replace(hole, 8, folder.path().string());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, OF_LOG_ERROR);
        EXPECT_EQ(lines[0].message, "not saved: " + at + line);
        EXPECT_EQ(after.st_ino, before.st_ino) << "replaced";
        if (hasTarget) {
            struct stat targetAfter;
            ASSERT_EQ(::lstat(leadsTo.c_str(), &targetAfter), 0) << "what the link leads to is gone";
            EXPECT_EQ(targetAfter.st_ino, targetBefore.st_ino) << "what the link leads to was replaced";
            if (S_ISREG(targetAfter.st_mode)) {
                EXPECT_EQ(readFile(leadsTo.string()), old);
            }
        }
    }
    if (!notRun.empty()) GTEST_SKIP() << "rows that need root not run: " << ofJoinString(notRun, ", ");
}

// A save killed before its rename leaves its hidden temporary file beside the settings file: the next
// save removes those left over, at most 100 at a time, and nothing else. A writer holds its file locked
// until the rename, and the pid in the name proves nothing (a writer in another PID namespace or on
// another host may have any): what goes is a file nobody holds that has not changed for longer than any
// write takes. Not one held by a live writer, not a fresh one (its writer may not have locked it yet),
// not a name of another form, not a link (nor what it leads to), not a folder.
TEST_F(SettingsFaults, ASaveRemovesTheTemporaryFilesOfEndedSavesOnly) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string ended = std::to_string(child), own = std::to_string(::getpid());
    writeFile(dir.file("victim"), "not ours");
    // Written two hours ago, as a leftover is: longer than any write takes.
    auto plantOld = [&](const std::string& name) {
        writeFile(dir.file(name), std::string(4096, 'x'));
        fs::last_write_time(dir.file(name), fs::file_time_type::clock::now() - std::chrono::hours(2));
    };
    const std::string held = ".settings.xml." + ended + ".3333ABCD.tmp",
                      fresh = ".settings.xml." + ended + ".4444ABCD.tmp";
    struct Planted {
        std::string name;
        fs::file_type type = fs::file_type::regular;
        bool removed = false;
        bool fresh = false; // written just now, as by a writer that has not locked it yet
        bool held = false;  // locked, as by a live writer
    } planted[] = {
        {.name = ".settings.xml." + ended + ".0123ABCD.tmp", .removed = true},
        // This process's pid, from an earlier process that had it: this one is not writing that file.
        {.name = ".settings.xml." + own + ".0123ABCD.tmp", .removed = true},
        // A live process's pid, as another namespace's writer may have: nobody holds the file.
        {.name = ".settings.xml." + std::to_string(::getppid()) + ".0123ABCD.tmp", .removed = true},
        {.name = held, .held = true},
        {.name = fresh, .fresh = true},
        {.name = ".settings.xml." + ended + ".0123abcd.tmp"},
        {.name = ".settings.xml." + ended + ".123ABCD.tmp"},
        {.name = ".settings.xml.0" + ended + ".0123ABCD.tmp"},
        {.name = ".other.xml." + ended + ".0123ABCD.tmp"},
        {.name = ".settings.xml." + ended + ".1111ABCD.tmp", .type = fs::file_type::symlink},
        {.name = ".settings.xml." + ended + ".2222ABCD.tmp", .type = fs::file_type::directory},
    };
    std::vector<int> locks;
    for (const Planted& p : planted) {
        const std::string at = dir.file(p.name);
        if (p.type == fs::file_type::regular && p.fresh) writeFile(at, std::string(4096, 'x'));
        if (p.type == fs::file_type::regular && !p.fresh) plantOld(p.name);
        if (p.type == fs::file_type::symlink) fs::create_symlink("victim", at);
        if (p.type == fs::file_type::directory) fs::create_directory(at);
        if (p.held) {
            locks.push_back(::open(at.c_str(), O_RDWR | O_CLOEXEC));
            ASSERT_EQ(::flock(locks.back(), LOCK_EX | LOCK_NB), 0) << p.name << ": " << std::strerror(errno);
        }
    }
    const bool saved = panel.save();
    for (const int fd : locks)
        ::close(fd);
    ASSERT_TRUE(saved);
    for (const Planted& p : planted)
        EXPECT_EQ(fs::symlink_status(dir.file(p.name)).type(), p.removed ? fs::file_type::not_found : p.type)
            << p.name;
    EXPECT_EQ(readFile(dir.file("victim")), "not ours");
    // Once its writer has let go and it is old, the held one goes too.
    std::error_code aged;
    fs::last_write_time(dir.file(held), fs::file_time_type::clock::now() - std::chrono::hours(2), aged);
    ASSERT_FALSE(aged) << aged.message();
    ASSERT_TRUE(panel.save());
    EXPECT_FALSE(fs::exists(dir.file(held)));
    fs::remove(dir.file(fresh));

    // However many there are, one save removes a bounded number; the next ones the rest.
    for (int n = 0; n < 150; ++n)
        plantOld(".settings.xml." + ended + "." + ofToHex(uint32_t(n)) + ".tmp");
    auto endedLeft = [&] {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(dir.path()))
            n += e.path().filename().string().starts_with(".settings.xml." + ended + ".") &&
                 e.symlink_status().type() == fs::file_type::regular;
        return n;
    };
    ASSERT_TRUE(panel.save());
    EXPECT_EQ(endedLeft(), 50u + 2u); // and the two of other forms above
    ASSERT_TRUE(panel.save());
    EXPECT_EQ(endedLeft(), 2u);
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
