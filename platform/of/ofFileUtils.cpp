#include "ofFileUtils.h"

#include "ofLog.h"
#include "ofUtils.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

// [SECTION] Data folder

namespace {

std::mutex& dataRootMutex() {
    static std::mutex m;
    return m;
}

std::string& dataRootSetting() {
    static std::string root = "data/";
    return root;
}

std::string withTrailingSeparator(std::string path) {
    if (path.empty() || (path.back() != '/' && path.back() != '\\')) path += '/';
    return path;
}

std::string withoutTrailingSeparator(std::string path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    return path;
}

std::string errnoText() {
    return std::strerror(errno);
}

// Both separators count, so backslash paths (as Windows-style keys use) split the same way.
bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

bool startsAbsolute(const std::string& path) {
    return !path.empty() && isSeparator(path[0]);
}

// The last part of the path, ignoring trailing separators.
std::string lastPart(const std::string& path) {
    std::string p = withoutTrailingSeparator(path);
    size_t pos = p.find_last_of("/\\");
    return pos == std::string::npos ? p : p.substr(pos + 1);
}

std::string absoluteOf(const std::string& path) {
    if (startsAbsolute(path))
        return path.find('\\') == std::string::npos ? fs::path(path).lexically_normal().string() : path;
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(path), ec);
    if (ec) return path;
    return p.lexically_normal().string();
}

} // namespace

void ofSetDataPathRoot(const std::string& root) {
    std::lock_guard<std::mutex> lock(dataRootMutex());
    dataRootSetting() = root;
}

std::string ofGetDataPathRoot() {
    std::string root;
    {
        std::lock_guard<std::mutex> lock(dataRootMutex());
        root = dataRootSetting();
    }
    fs::path p(root);
    if (p.is_relative()) p = fs::path(ofFilePath::getCurrentExeDir()) / p;
    return withTrailingSeparator(p.lexically_normal().string());
}

// Whether `path` starts with all the parts of `folder`, a relative folder inside the working directory.
static bool isBelow(const fs::path& path, const fs::path& folder) {
    if (folder.empty() || *folder.begin() == ".." || folder == ".") return false;
    auto part = path.begin();
    for (const fs::path& want : folder) {
        if (part == path.end() || *part != want) return false;
        ++part;
    }
    return part != path.end();
}

std::string ofToDataPath(const std::string& path, bool absolute) {
    fs::path p(path);
    if (startsAbsolute(path)) return path;
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    // A relative result of an earlier call (relative to the working directory) already names a
    // place inside the data folder: taking it through again must not prefix the folder twice.
    fs::path root = fs::path(ofGetDataPathRoot()).lexically_normal();
    if (!root.has_filename()) root = root.parent_path();
    std::string resolved = (isBelow(p, ec ? fs::path() : root.lexically_relative(cwd)) ? cwd / p : root / p)
                               .lexically_normal()
                               .string();
    if (absolute) return resolved;
    // Relative form, relative to the working directory, when the data root lies below it.
    fs::path rel = fs::path(resolved).lexically_relative(cwd);
    if (rel.empty() || *rel.begin() == "..") return resolved;
    std::string out = rel.string();
    if (!path.empty() && (path.back() == '/') && (out.empty() || out.back() != '/')) out += '/';
    return out;
}

// [SECTION] ofBuffer

std::vector<std::string> ofBuffer::getLines() const {
    std::vector<std::string> lines = ofSplitString(getText(), "\n");
    for (auto& l : lines)
        if (!l.empty() && l.back() == '\r') l.pop_back();
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

ofBuffer ofBufferFromFile(const std::string& path, bool) {
    ofBuffer buffer;
    std::error_code ec;
    std::string resolved = ofToDataPath(path, true);
    if (!fs::is_regular_file(resolved, ec)) return buffer;
    std::ifstream in(resolved, std::ios::binary);
    if (!in) return buffer;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return buffer;
    buffer.set(content);
    return buffer;
}

namespace {

// A link another user made (in a shared folder, say) could aim a save at any file this process may
// write: only the user's own links and root's are followed, the folders' on the way as well as the file's.
bool trustedLink(const std::string& path, const fs::path& link, const struct stat& st, std::string& error) {
    if (st.st_uid == ::geteuid() || st.st_uid == 0) return true;
    const std::string whose =
        "a symbolic link of user " + std::to_string(st.st_uid) + ", neither this process's user nor root";
    error = link == fs::path(path).lexically_normal()
                ? path + " is " + whose
                : path + " leads through " + link.string() + ", " + whose;
    return false;
}

// The file that a path finally names: every symbolic link on the way, a folder's or the file's, is
// checked and replaced by what it holds (a relative one read from its own folder), so that a write goes
// through them to their target instead of replacing them by a plain file. Parts after one that is
// missing or no folder stay as they are, for the write to fail on. Stops after 40 links, as the kernel
// does.
bool followLinks(const std::string& path, fs::path& file, std::string& error) {
    std::vector<fs::path> rest; // the parts still to walk, the next one last
    auto walkNext = [&rest](const fs::path& parts) {
        const size_t at = rest.size();
        for (const fs::path& part : parts.relative_path())
            rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(at), part);
    };
    fs::path done = fs::path(path).root_path(); // holds no link: each part was looked at
    walkNext(path);
    for (int links = 0; !rest.empty();) {
        const fs::path part = rest.back();
        rest.pop_back();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            done = done.empty() || done.filename() == ".." ? done / part : done.parent_path();
            continue;
        }
        const fs::path next = done / part;
        struct stat st;
        const bool there = ::lstat(next.c_str(), &st) == 0;
        if (!there || !S_ISLNK(st.st_mode)) {
            done = next;
            if (there && S_ISDIR(st.st_mode)) continue;
            for (; !rest.empty(); rest.pop_back())
                done /= rest.back();
            break;
        }
        if (++links > 40) {
            error = "too many symbolic links at " + next.string();
            return false;
        }
        if (!trustedLink(path, next, st, error)) return false;
        std::error_code ec;
        const fs::path held = fs::read_symlink(next, ec);
        if (ec) {
            error = "cannot read the link " + next.string() + ": " + ec.message();
            return false;
        }
        if (held.is_absolute()) done = held.root_path();
        walkNext(held);
    }
    file = done;
    return true;
}

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// The temporary file of a write of `file` by process `pid`: hidden, beside it. The pid tells an operator
// who wrote it, nothing more: a writer in another PID namespace or on another host may have the same.
std::string tempFileName(const std::string& file, pid_t pid, uint32_t tag) {
    return "." + file + "." + std::to_string(pid) + "." + ofToHex(tag) + ".tmp";
}

// Whether `name` is a temporary file of `file` exactly as tempFileName writes it.
bool isTempFileOf(std::string_view name, const std::string& file) {
    const std::string prefix = "." + file + ".";
    if (!name.starts_with(prefix)) return false;
    name.remove_prefix(prefix.size());
    pid_t pid = 0;
    uint32_t tag = 0;
    const auto pidRead = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (pidRead.ec != std::errc() || pid <= 0 || pidRead.ptr == name.data() + name.size()) return false;
    const auto tagRead = std::from_chars(pidRead.ptr + 1, name.data() + name.size(), tag, 16);
    if (tagRead.ec != std::errc()) return false;
    return prefix + std::string(name) == tempFileName(file, pid, tag);
}

// The names of the temporary files this process is writing now, each registered while its write runs
// (its random part tells those of one folder from another's).
std::mutex& tempFilesMutex() {
    static std::mutex m;
    return m;
}
std::multiset<std::string>& tempFilesBeingWritten() {
    static std::multiset<std::string> paths;
    return paths;
}
struct TempFileBeingWritten {
    explicit TempFileBeingWritten(std::string p) : path(std::move(p)) {
        std::lock_guard<std::mutex> lock(tempFilesMutex());
        tempFilesBeingWritten().insert(path);
    }
    ~TempFileBeingWritten() {
        std::lock_guard<std::mutex> lock(tempFilesMutex());
        tempFilesBeingWritten().erase(tempFilesBeingWritten().find(path));
    }
    TempFileBeingWritten(const TempFileBeingWritten&) = delete;
    TempFileBeingWritten& operator=(const TempFileBeingWritten&) = delete;
    const std::string path;
};

bool beingWrittenHere(const std::string& tempName) {
    std::lock_guard<std::mutex> lock(tempFilesMutex());
    return tempFilesBeingWritten().count(tempName) != 0;
}

// Far longer than any write takes, as a write changes its file as it goes (clocks of hosts that share
// a folder may differ by minutes).
constexpr time_t tempFileAbandonedSeconds = 60 * 60;

bool unchangedForLong(const struct stat& st) {
    return st.st_mtim.tv_sec < ::time(nullptr) - tempFileAbandonedSeconds;
}

// A write killed between creating its temporary file and the rename leaves that file (as large as the
// document) beside the target for good: the next write removes those that are provably left over. Each
// writer holds a lock on its file until the rename, so a file goes only when its lock can be taken
// without waiting, and only when it has not changed for longer than any write takes: that covers the
// moment between a writer's create and its lock, and file systems whose locks other hosts do not see.
// Only regular files of our own name form go, links are never followed, and a folder of any size costs a
// bounded scan.
void removeLeftoverTempFiles(const fs::path& folder, const std::string& file) {
    constexpr int entriesLooked = 10000, filesRemoved = 100;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const int dirFd = ::dirfd(dir);
    int looked = 0, removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (++looked > entriesLooked || removed >= filesRemoved) break;
        struct stat st;
        if (!isTempFileOf(entry->d_name, file) || beingWrittenHere(entry->d_name) ||
            ::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            !unchangedForLong(st))
            continue;
        const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        // Removed while locked, and only if the name still is the file that was locked.
        struct stat held, named;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && unchangedForLong(held) &&
            ::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino &&
            ::unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
}

// Keeps a temporary file's lock for the scope: a descriptor of its own, closed at the end.
struct LockHolder {
    explicit LockHolder(int d) : fd(d) {}
    ~LockHolder() {
        if (fd >= 0) ::close(fd);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    const int fd;
};

} // namespace

bool ofWriteTarget(const std::string& absolutePath, std::string& target, std::string& error) {
    fs::path file;
    if (!followLinks(absolutePath, file, error)) return false;
    struct stat st;
    if (::lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = file == fs::path(absolutePath).lexically_normal()
                    ? absolutePath + " is " + kindOf(st.st_mode)
                    : absolutePath + " leads to " + file.string() + ", " + kindOf(st.st_mode);
        error += ", not a regular file";
        return false;
    }
    target = file.string();
    return true;
}

bool ofWriteFileAtomically(const std::string& absolutePath, const char* data, size_t size,
                           std::string& error) {
    std::string resolved;
    if (!ofWriteTarget(absolutePath, resolved, error)) return false;
    const fs::path target(resolved);
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    removeLeftoverTempFiles(folder, target.filename().string());
    // Drawn from the system at each write: a generator seeded once would hand a forked child its parent's
    // sequence, and two such children that are both pid 1 of their PID namespaces the same names.
    static std::mutex sourceMutex;
    static std::random_device source;
    uint32_t tag;
    {
        std::lock_guard<std::mutex> lock(sourceMutex);
        tag = source();
    }
    const fs::path temp = folder / tempFileName(target.filename().string(), ::getpid(), tag);
    const TempFileBeingWritten writing(temp.filename().string());
    // The file that is replaced keeps its mode (an operator's 0600 stays 0600), with the owner's read and
    // write added: a file we wrote must be one we can read back and save again. A new one gets 0644.
    struct stat old;
    const bool replacing = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);

    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot create " + temp.string() + ": " + errnoText();
        return false;
    }
    // Locked until the rename, through a second descriptor that outlives the checked close: another
    // writer's tidy, in any PID namespace or on any host that sees the lock, leaves the file alone. Where
    // the file system has no locks its age alone keeps it.
    ::flock(fd, LOCK_EX | LOCK_NB);
    const LockHolder holder(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    auto fail = [&](const std::string& what) {
        error = what + " " + temp.string() + ": " + errnoText();
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return false;
    };
    size_t written = 0;
    while (written < size) {
        ssize_t n = ::write(fd, data + written, size - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("cannot write");
        }
        written += static_cast<size_t>(n);
    }
    if (replacing && ::fchmod(fd, (old.st_mode & 07777) | S_IRUSR | S_IWUSR) != 0)
        return fail("cannot set the mode of");
    if (::fsync(fd) != 0) return fail("cannot sync");
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return fail("cannot close");
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        error = "cannot rename " + temp.string() + " to " + target.string() + ": " + errnoText();
        ::unlink(temp.c_str());
        return false;
    }
    // Make the rename itself durable.
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

bool ofKeepFileBeside(const std::string& absolutePath, const std::string& suffix, std::string& keptPath,
                      std::string& error) {
    keptPath.clear();
    fs::path file;
    if (!followLinks(absolutePath, file, error)) return false;
    struct stat st;
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
    for (int n = 0; n < 1000; ++n) {
        const std::string candidate = file.string() + suffix + (n == 0 ? "" : "." + std::to_string(n));
        // A second name for the same file: it stays where it is until a write replaces it, so the write
        // still finds its mode and a failed write leaves it in place.
        if (::link(file.c_str(), candidate.c_str()) == 0) {
            keptPath = candidate;
            return true;
        }
        if (errno == EEXIST) continue;
        // A file system without hard links: the file moves, never over another one.
        if (errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK) {
            if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) {
                keptPath = candidate;
                return true;
            }
            if (errno == EEXIST) continue;
        }
        error = "cannot keep " + file.string() + " as " + candidate + ": " + errnoText();
        return false;
    }
    error = "cannot keep " + file.string() + ": every name up to " + file.string() + suffix + ".999 is taken";
    return false;
}

bool ofBufferToFile(const std::string& path, const ofBuffer& buffer, bool) {
    std::string error;
    if (ofWriteFileAtomically(ofToDataPath(path, true), buffer.getData(), buffer.size(), error)) return true;
    ofLogError("ofBufferToFile") << "couldn't write " << path << ": " << error;
    return false;
}

// [SECTION] ofFilePath

std::string ofFilePath::getFileExt(const std::string& filename) {
    std::string ext = fs::path(lastPart(filename)).extension().string();
    return ext.empty() ? ext : ext.substr(1);
}

std::string ofFilePath::removeExt(const std::string& filename) {
    fs::path p(filename);
    return p.replace_extension().string();
}

std::string ofFilePath::addLeadingSlash(const std::string& path) {
    return (!path.empty() && path[0] == '/') ? path : "/" + path;
}

std::string ofFilePath::addTrailingSlash(const std::string& path) {
    if (path.empty()) return path;
    return withTrailingSeparator(path);
}

std::string ofFilePath::removeTrailingSlash(const std::string& path) {
    return withoutTrailingSeparator(path);
}

std::string ofFilePath::getPathForDirectory(const std::string& path) {
    return addTrailingSlash(path);
}

std::string ofFilePath::getAbsolutePath(const std::string& path, bool bRelativeToData) {
    if (bRelativeToData) return ofToDataPath(path, true);
    return absoluteOf(path);
}

bool ofFilePath::isAbsolute(const std::string& path) {
    return startsAbsolute(path);
}

std::string ofFilePath::getFileName(const std::string& filePath, bool bRelativeToData) {
    return lastPart(bRelativeToData ? ofToDataPath(filePath) : filePath);
}

std::string ofFilePath::getBaseName(const std::string& filePath) {
    return fs::path(lastPart(filePath)).stem().string();
}

std::string ofFilePath::getEnclosingDirectory(const std::string& filePath, bool bRelativeToData) {
    std::string p = withoutTrailingSeparator(bRelativeToData ? ofToDataPath(filePath) : filePath);
    size_t pos = p.find_last_of("/\\");
    if (pos == std::string::npos) return "";
    return p.substr(0, pos + 1);
}

bool ofFilePath::createEnclosingDirectory(const std::string& filePath, bool bRelativeToData,
                                          bool bRecursive) {
    return ofDirectory::createDirectory(getEnclosingDirectory(filePath, bRelativeToData), false, bRecursive);
}

std::string ofFilePath::getCurrentWorkingDirectory() {
    std::error_code ec;
    fs::path p = fs::current_path(ec);
    return ec ? std::string() : p.string();
}

std::string ofFilePath::join(const std::string& path1, const std::string& path2) {
    if (path1.empty()) return path2;
    if (path2.empty()) return path1;
    std::string a = path1;
    while (!a.empty() && (a.back() == '/' || a.back() == '\\'))
        a.pop_back();
    size_t start = 0;
    while (start < path2.size() && (path2[start] == '/' || path2[start] == '\\'))
        ++start;
    return a + "/" + path2.substr(start);
}

std::string ofFilePath::getCurrentExePath() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

std::string ofFilePath::getCurrentExeDir() {
    std::string exe = getCurrentExePath();
    if (exe.empty()) return addTrailingSlash(getCurrentWorkingDirectory());
    return addTrailingSlash(fs::path(exe).parent_path().string());
}

std::string ofFilePath::getUserHomeDir() {
    const char* home = std::getenv("HOME");
    return home ? home : "";
}

std::string ofFilePath::makeRelative(const std::string& from, const std::string& to) {
    return fs::path(absoluteOf(to)).lexically_relative(absoluteOf(from)).string();
}

// [SECTION] ofFile

bool ofFile::open(const std::string& path, Mode m, bool b) {
    myPath = ofToDataPath(path);
    mode = m;
    binary = b;
    return exists();
}

std::string ofFile::getAbsolutePath() const {
    return absoluteOf(myPath);
}
std::string ofFile::getFileName() const {
    return lastPart(myPath);
}
std::string ofFile::getBaseName() const {
    return fs::path(lastPart(myPath)).stem().string();
}
std::string ofFile::getExtension() const {
    return ofFilePath::getFileExt(myPath);
}

std::string ofFile::getEnclosingDirectory() const {
    return ofFilePath::getEnclosingDirectory(getAbsolutePath(), false);
}

bool ofFile::exists() const {
    std::error_code ec;
    return !myPath.empty() && fs::exists(myPath, ec);
}

bool ofFile::isFile() const {
    std::error_code ec;
    return fs::is_regular_file(myPath, ec);
}

bool ofFile::isDirectory() const {
    std::error_code ec;
    return fs::is_directory(myPath, ec);
}

bool ofFile::canRead() const {
    return ::access(myPath.c_str(), R_OK) == 0;
}
bool ofFile::canWrite() const {
    return ::access(myPath.c_str(), W_OK) == 0;
}

uint64_t ofFile::getSize() const {
    std::error_code ec;
    auto s = fs::file_size(myPath, ec);
    return ec ? 0 : static_cast<uint64_t>(s);
}

bool ofFile::remove(bool recursive) {
    std::error_code ec;
    if (recursive) return fs::remove_all(myPath, ec) > 0 && !ec;
    return fs::remove(myPath, ec) && !ec;
}

ofBuffer ofFile::readToBuffer() const {
    return ofBufferFromFile(getAbsolutePath(), binary);
}

bool ofFile::writeFromBuffer(const ofBuffer& buffer) {
    return ofBufferToFile(getAbsolutePath(), buffer, binary);
}

bool ofFile::doesFileExist(const std::string& path, bool bRelativeToData) {
    std::error_code ec;
    return fs::exists(bRelativeToData ? ofToDataPath(path) : path, ec);
}

bool ofFile::removeFile(const std::string& path, bool bRelativeToData) {
    std::error_code ec;
    return fs::remove(bRelativeToData ? ofToDataPath(path) : path, ec) && !ec;
}

// [SECTION] ofDirectory

bool ofDirectory::createDirectory(const std::string& path, bool bRelativeToData, bool recursive) {
    std::string p = bRelativeToData ? ofToDataPath(path) : path;
    std::error_code ec;
    if (fs::is_directory(p, ec)) return true;
    if (recursive) return fs::create_directories(p, ec) && !ec;
    return fs::create_directory(p, ec) && !ec;
}

bool ofDirectory::doesDirectoryExist(const std::string& path, bool bRelativeToData) {
    std::error_code ec;
    return fs::is_directory(bRelativeToData ? ofToDataPath(path) : path, ec);
}

bool ofDirectory::isDirectoryEmpty(const std::string& path, bool bRelativeToData) {
    std::error_code ec;
    return fs::is_empty(bRelativeToData ? ofToDataPath(path) : path, ec);
}

bool ofDirectory::removeDirectory(const std::string& path, bool deleteIfNotEmpty, bool bRelativeToData) {
    std::string p = bRelativeToData ? ofToDataPath(path) : path;
    std::error_code ec;
    if (deleteIfNotEmpty) return fs::remove_all(p, ec) > 0 && !ec;
    return fs::remove(p, ec) && !ec;
}
