// Files, paths, the data folder and atomic writes.
#include "ofFileUtils.h"
#include "test_support.h"
#include "unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
struct DataRootGuard {
    ~DataRootGuard() { ofSetDataPathRoot("data/"); }
};

// Writes all of `text` to `fd`, as a child reports to the test.
void tell(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// Runs `body` in a child that is pid 1 of a new PID namespace, and ends with what it returns (2 when the
// child is not pid 1). The child's pid here, or -1 and errno when there is no namespace or no child. Only
// that child goes into the namespace: this process's later children are of its own again.
pid_t forkIntoNewPidNamespace(const std::function<int()>& body) {
    const int home = ::open("/proc/self/ns/pid", O_RDONLY | O_CLOEXEC);
    if (home < 0) return -1;
    if (::unshare(CLONE_NEWPID) != 0) {
        const int why = errno;
        ::close(home);
        errno = why;
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(::getpid() == 1 ? body() : 2);
    const int why = errno;
    if (::setns(home, CLONE_NEWPID) != 0) {
        std::perror("cannot come back to this process's PID namespace");
        std::abort();
    }
    ::close(home);
    errno = why;
    return pid;
}

// The children a test started, each ended by its pid in every outcome; with a namespace's pid 1 goes
// all of its namespace.
struct Children {
    Children() = default;
    Children(const Children&) = delete;
    Children& operator=(const Children&) = delete;
    ~Children() {
        for (const pid_t pid : running) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // Each is expected to end with 0, within a deadline generous for a slow, busy machine.
    void waitForAll() {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::minutes(4); // within ctest's 300 s
        while (!running.empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::erase_if(running, [](pid_t pid) {
                int status = 0;
                if (::waitpid(pid, &status, WNOHANG) != pid) return false;
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                    << "child " << pid << " ended with status " << status
                    << " (2: not pid 1 of its namespace)";
                return true;
            });
        }
        EXPECT_TRUE(running.empty()) << "children still running after 4 minutes";
    }
    std::vector<pid_t> running;
};

} // namespace

TEST(Files, DataPathIsDataBesideTheExecutable) {
    DataRootGuard guard;
    std::string exeDir = ofFilePath::getCurrentExeDir();
    ASSERT_FALSE(exeDir.empty());
    EXPECT_EQ(exeDir.back(), '/');
    EXPECT_EQ(ofToDataPath("settings.xml", true), exeDir + "data/settings.xml");
    EXPECT_EQ(ofToDataPath("/abs/path.xml"), "/abs/path.xml");
    EXPECT_EQ(ofToDataPath("/abs/path.xml", true), "/abs/path.xml");
    ofSetDataPathRoot("/tmp/elsewhere/");
    EXPECT_EQ(ofToDataPath("a.xml", true), "/tmp/elsewhere/a.xml");
}

// Callers hand a resolved path on to functions that resolve it again (a panel's file to ofXml::load);
// run from the folder holding data/, as the program is, the second pass must not prefix data/ twice.
TEST(Files, DataPathOfAResolvedPathIsThatPath) {
    DataRootGuard guard;
    TempDir dir;
    fs::create_directories(dir.file("data/sub"));
    std::error_code ec;
    fs::path before = fs::current_path();
    fs::current_path(dir.path());
    ofSetDataPathRoot(dir.file("data/"));
    const std::string once = ofToDataPath("settings.xml");
    EXPECT_EQ(once, "data/settings.xml");
    EXPECT_EQ(ofToDataPath(once), once);
    EXPECT_EQ(ofToDataPath(once, true), dir.file("data/settings.xml"));
    EXPECT_EQ(ofToDataPath("sub/a.xml", true), dir.file("data/sub/a.xml"));
    // A name that only starts like the folder is still taken inside it.
    EXPECT_EQ(ofToDataPath("database.xml", true), dir.file("data/database.xml"));
    fs::current_path(dir.file("data/sub"));
    EXPECT_EQ(ofToDataPath("a.xml", true), dir.file("data/a.xml"));
    fs::current_path(before, ec);
}

TEST(Files, MissingFileReadsAsEmptyTextWithoutLogging) {
    LogCapture log;
    TempDir dir;
    EXPECT_EQ(ofBufferFromFile(dir.file("missing.txt")).getText(), "");
    EXPECT_EQ(ofBufferFromFile(dir.path()).size(), 0u); // a folder
    writeFile(dir.file("a.txt"), std::string("x\0y", 3));
    EXPECT_EQ(ofBufferFromFile(dir.file("a.txt"), true).size(), 3u);
    EXPECT_TRUE(log.lines().empty());
}

TEST(Files, PathPartsTable) {
    struct Case {
        const char* path;
        const char* enclosing;
        const char* fileName;
        const char* baseName;
        const char* ext;
    };
    const Case cases[] = {
        {"/a/b/c.frag", "/a/b/", "c.frag", "c", "frag"},
        {"/a/b/", "/a/", "b", "b", ""},
        {"\\x\\y\\pass.vert", "\\x\\y\\", "pass.vert", "pass", "vert"},
        {"name.tar.gz", "", "name.tar.gz", "name.tar", "gz"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ofFilePath::getEnclosingDirectory(c.path, false), c.enclosing) << c.path;
        EXPECT_EQ(ofFilePath::getFileName(c.path, false), c.fileName) << c.path;
        EXPECT_EQ(ofFilePath::getBaseName(c.path), c.baseName) << c.path;
        EXPECT_EQ(ofFilePath::getFileExt(c.path), c.ext) << c.path;
    }
    EXPECT_EQ(ofFilePath::join("/a/b/", "/c"), "/a/b/c");
    EXPECT_EQ(ofFilePath::join("/a/b", "c"), "/a/b/c");
    EXPECT_EQ(ofFilePath::removeTrailingSlash("/a/b//"), "/a/b");
    EXPECT_EQ(ofFilePath::addTrailingSlash("/a/b"), "/a/b/");
    EXPECT_TRUE(ofFilePath::isAbsolute("/a"));
    EXPECT_FALSE(ofFilePath::isAbsolute("a/b"));
    ofFile f("/a/b/c.frag");
    EXPECT_FALSE(f.exists()); // no error for a missing file
    EXPECT_EQ(f.getEnclosingDirectory(), "/a/b/");
    EXPECT_EQ(f.getFileName(), "c.frag");
    EXPECT_EQ(f.getAbsolutePath(), "/a/b/c.frag");
}

TEST(Files, AtomicWriteReplacesAndLeavesNoTempFile) {
    TempDir dir;
    std::string target = dir.file("settings.xml");
    writeFile(target, "old");
    EXPECT_TRUE(ofBufferToFile(target, ofBuffer(std::string("new content"))));
    EXPECT_EQ(readFile(target), "new content");
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"settings.xml"}));
    ofFile f(target);
    EXPECT_TRUE(f.isFile());
    EXPECT_EQ(f.getSize(), 11u);
    EXPECT_EQ(f.readToBuffer().getText(), "new content");
    EXPECT_TRUE(f.remove());
    EXPECT_FALSE(f.exists());
}

TEST(Files, FailedWriteKeepsTheOldFileAndReports) {
    QUILTEST_RUN_UNPRIVILEGED(); // root reads and writes whatever the modes say
    LogCapture log;
    TempDir dir;
    std::string folder = dir.file("ro");
    ASSERT_TRUE(ofDirectory::createDirectory(folder, false));
    std::string target = folder + "/settings.xml";
    writeFile(target, "old");
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    EXPECT_FALSE(ofBufferToFile(target, ofBuffer(std::string("new"))));
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(readFile(target), "old");
    std::vector<std::string> left;
    for (auto& e : fs::directory_iterator(folder))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, (std::vector<std::string>{"settings.xml"}));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].level, OF_LOG_ERROR);
    EXPECT_FALSE(ofBufferToFile(dir.file("no/such/folder/x"), ofBuffer(std::string("x"))));
}

TEST(Files, FailedRenameLeavesTargetAndNoTempFile) {
    LogCapture log;
    TempDir dir;
    // A non-empty folder in the way is no file to replace: refused before anything is written, also for
    // root.
    std::string target = dir.file("settings.xml");
    ASSERT_TRUE(ofDirectory::createDirectory(target + "/inside", false, true));
    EXPECT_FALSE(ofBufferToFile(target, ofBuffer(std::string("new"))));
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"settings.xml"}));
    EXPECT_TRUE(ofDirectory::doesDirectoryExist(target + "/inside", false));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].module, "ofBufferToFile");
}

TEST(Files, AtomicWriteGoesThroughLinksAndKeepsTheMode) {
    TempDir dir;
    auto names = [&] {
        std::vector<std::string> n = dir.list();
        std::sort(n.begin(), n.end());
        return n;
    };
    const std::string target = dir.file("target.xml");
    const std::string link = dir.file("link.xml");
    writeFile(target, "old");
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    fs::create_symlink("target.xml", link);
    EXPECT_TRUE(ofBufferToFile(link, ofBuffer(std::string("new"))));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(target), "new");
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(names(), (std::vector<std::string>{"link.xml", "target.xml"}));

    // A loop of links is refused, with nothing written.
    fs::create_symlink("b", dir.file("a"));
    fs::create_symlink("a", dir.file("b"));
    LogCapture log;
    EXPECT_FALSE(ofBufferToFile(dir.file("a"), ofBuffer(std::string("x"))));
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "link.xml", "target.xml"}));
}

// Every link on the way is followed as the kernel follows it, a folder's too, so the target named is
// the file the path opens: also with ".." after a link, inside one, or with links in a chain.
TEST(Files, WriteTargetIsWhereThePathLeads) {
    TempDir dir;
    const fs::path root = fs::weakly_canonical(dir.path());
    fs::create_directories(root / "real/inner");
    writeFile((root / "real/inner/file.xml").string(), "old");
    fs::create_directory_symlink("real/inner", root / "deep");
    fs::create_directory_symlink(root / "real", root / "absolute");
    fs::create_directory_symlink("deep/..", root / "up");
    fs::create_symlink("../real/inner/file.xml", root / "real/file.xml");
    fs::create_symlink("absolute/file.xml", root / "chain.xml");
    for (const std::string path : {"real/inner/file.xml", "deep/file.xml", "deep/../file.xml", "up/file.xml",
                                   "absolute/./inner/../file.xml", "chain.xml", "real/missing/file.xml"}) {
        SCOPED_TRACE(path);
        std::string target, error;
        ASSERT_TRUE(ofWriteTarget((root / path).string(), target, error)) << error;
        EXPECT_EQ(target, fs::weakly_canonical(root / path).string());
    }
}

// Threads of one process writing one file at once: their temporary files carry the same pid, and none
// takes another's for one an ended process left, so every write succeeds and leaves one of them whole.
TEST(Files, ConcurrentWritesOfOneFileAllSucceed) {
    TempDir dir;
    const std::string target = dir.file("settings.xml");
    constexpr size_t size = 1 << 16;
    std::atomic<int> failed{0};
    auto writes = [&](char c) {
        const ofBuffer text(std::string(size, c));
        for (int i = 0; i < 100; ++i)
            failed += ofBufferToFile(target, text) ? 0 : 1;
    };
    std::thread a(writes, 'a'), b(writes, 'b');
    a.join();
    b.join();
    EXPECT_EQ(failed.load(), 0);
    const std::string text = readFile(target);
    EXPECT_TRUE(text == std::string(size, 'a') || text == std::string(size, 'b'));
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"settings.xml"}));
}

// Writers in two PID namespaces (two containers sharing a folder, say) both have pid 1, so the pid in a
// temporary file's name cannot tell them apart: each holds its file locked until the rename, and
// neither's tidy removes the other's. Making the namespaces needs root, as in CI.
TEST(Files, WritersInTwoPidNamespacesSavingIntoOneFolderAllSucceed) {
    TempDir dir;
    const std::string target = dir.file("settings.xml");
    constexpr int saves = 300;
    constexpr size_t size = 1 << 16;
    int gate[2];
    ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
    Children writers;
    for (const char fill : {'a', 'b'}) {
        const pid_t pid = forkIntoNewPidNamespace([&] {
            ::close(gate[1]);
            char go;
            while (::read(gate[0], &go, 1) < 0 && errno == EINTR) {
            }
            const std::string text(size, fill);
            int failed = 0;
            std::string first;
            for (int i = 0; i < saves; ++i) {
                std::string error;
                if (ofWriteFileAtomically(target, text.data(), text.size(), error)) continue;
                if (failed++ == 0) first = error;
            }
            if (failed > 0)
                tell(2, std::string(1, fill) + ": " + std::to_string(failed) + " of " +
                            std::to_string(saves) + " saves failed, the first: " + first + "\n");
            return failed > 0 ? 1 : 0;
        });
        if (pid < 0) {
            const int why = errno;
            ::close(gate[0]);
            ::close(gate[1]);
            GTEST_SKIP() << "cannot make a PID namespace: " << std::strerror(why);
        }
        writers.running.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]); // both start at once
    writers.waitForAll();
    const std::string text = readFile(target);
    EXPECT_TRUE(text == std::string(size, 'a') || text == std::string(size, 'b'));
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"settings.xml"}));
}

// Two writers forked from one process that has saved before, each pid 1 of its own PID namespace, still
// name their temporary files apart: the names' random part is not the parent's sequence carried on.
// Each write fails at its first byte (a file size limit of 0), and the error names the file.
TEST(Files, WritersForkedIntoTwoPidNamespacesNameTheirTemporaryFilesApart) {
    TempDir dir;
    ASSERT_TRUE(ofBufferToFile(dir.file("before.xml"), ofBuffer(std::string("saved first"))));
    Children writers;
    std::vector<int> replies;
    for (int n = 0; n < 2; ++n) {
        int reply[2];
        ASSERT_EQ(::pipe2(reply, O_CLOEXEC), 0);
        replies.push_back(reply[0]);
        const pid_t pid = forkIntoNewPidNamespace([&] {
            ::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit;
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 0;
            ::setrlimit(RLIMIT_FSIZE, &limit);
            std::string error;
            const bool saved = ofWriteFileAtomically(dir.file("settings.xml"), "x", 1, error);
            tell(reply[1], error);
            return saved ? 1 : 0;
        });
        const int why = errno;
        ::close(reply[1]);
        if (pid < 0) {
            for (const int fd : replies)
                ::close(fd);
            GTEST_SKIP() << "cannot make a PID namespace: " << std::strerror(why);
        }
        writers.running.push_back(pid);
    }
    writers.waitForAll();
    std::vector<std::string> named;
    for (const int fd : replies) {
        std::string error(512, '\0');
        const ssize_t n = ::read(fd, error.data(), error.size());
        ::close(fd);
        error.resize(n > 0 ? static_cast<size_t>(n) : 0);
        EXPECT_NE(error.find("File too large"), std::string::npos) << error;
        const size_t from = error.find("/.settings.xml.1."), to = error.find(".tmp:");
        ASSERT_NE(from, std::string::npos) << error;
        ASSERT_NE(to, std::string::npos) << error;
        named.push_back(error.substr(from, to - from));
    }
    EXPECT_NE(named[0], named[1]);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"before.xml"}));
}

TEST(Files, KeepFileBesideTakesTheFirstFreeName) {
    TempDir dir;
    const std::string file = dir.file("s.xml");
    std::string kept, error;
    EXPECT_TRUE(ofKeepFileBeside(file, ".bad", kept, error)); // no file: nothing to keep
    EXPECT_EQ(kept, "");
    writeFile(file, "one");
    writeFile(file + ".bad", "earlier");
    ASSERT_TRUE(ofKeepFileBeside(file, ".bad", kept, error)) << error;
    EXPECT_EQ(kept, file + ".bad.1");
    EXPECT_EQ(readFile(kept), "one");
    EXPECT_EQ(readFile(file + ".bad"), "earlier");
    EXPECT_EQ(readFile(file), "one"); // still in place until a write replaces it
}

TEST(Files, Directories) {
    TempDir dir;
    std::string nested = dir.file("a/b/c");
    EXPECT_FALSE(ofDirectory::doesDirectoryExist(nested, false));
    EXPECT_FALSE(ofDirectory::createDirectory(nested, false, false));
    EXPECT_TRUE(ofDirectory::createDirectory(nested, false, true));
    EXPECT_TRUE(ofDirectory::doesDirectoryExist(nested, false));
    EXPECT_TRUE(ofFile(nested).isDirectory());
}
