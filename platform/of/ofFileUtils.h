// ofFileUtils.h: files, paths, the data folder and byte buffers.
//
// Stands in for: openFrameworks 0.9 ofFile / ofFilePath / ofDirectory / ofBuffer / ofToDataPath.
// Requires: nothing; built on std::filesystem. Nothing here throws: filesystem errors become
// false / empty results.
// Implements:
//  [x] ofToDataPath(path, absolute): relative paths resolve against the data root, by default
//      "data/" beside the executable; ofSetDataPathRoot overrides; absolute paths pass unchanged
//  [x] ofBuffer (text and bytes), ofBufferFromFile (missing or unreadable: empty, no message),
//      ofBufferToFile (atomic: temp file in the same folder, fsync, rename; false on any failure;
//      a symbolic link is written through to its target, a replaced file keeps its mode with the
//      owner's read and write added; only regular files are written, and only when every link on the
//      way, the folders' too, is the user's or root's; temp files left over by ended writers are removed)
//  [x] ofKeepFileBeside: a file kept under a suffixed name beside it before it is replaced
//  [x] ofFilePath: getEnclosingDirectory, join, getFileName, getBaseName, getFileExt,
//      add/removeTrailingSlash, isAbsolute, getAbsolutePath, getCurrentExeDir, getCurrentWorkingDirectory
//  [x] ofFile: open, exists, path, getAbsolutePath, getFileName, getBaseName, getExtension,
//      getEnclosingDirectory, isFile, isDirectory, getSize, remove, readToBuffer
//  [x] ofDirectory::createDirectory / doesDirectoryExist / removeDirectory
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// [SECTION] Data folder

// Where relative paths resolve; a relative root is taken relative to the executable's folder.
void ofSetDataPathRoot(const std::string& root);
std::string ofGetDataPathRoot(); // absolute, ends with a separator
std::string ofToDataPath(const std::string& path, bool absolute = false);

// [SECTION] ofBuffer

class ofBuffer {
public:
    ofBuffer() = default;
    ofBuffer(const char* data, size_t size) { set(data, size); }
    explicit ofBuffer(const std::string& text) { set(text); }

    void set(const char* data, size_t size) { buffer.assign(data, data + size); }
    void set(const std::string& text) { buffer.assign(text.begin(), text.end()); }
    void append(const char* data, size_t size) { buffer.insert(buffer.end(), data, data + size); }
    void append(const std::string& text) { buffer.insert(buffer.end(), text.begin(), text.end()); }
    void clear() { buffer.clear(); }
    void allocate(size_t size) { buffer.assign(size, '\0'); }

    std::string getText() const { return std::string(buffer.begin(), buffer.end()); }
    operator std::string() const { return getText(); }
    char* getData() { return buffer.data(); }
    const char* getData() const { return buffer.data(); }
    size_t size() const { return buffer.size(); }
    bool empty() const { return buffer.empty(); }

    std::vector<std::string> getLines() const; // split at "\n", a final "\r" dropped from each line

private:
    std::vector<char> buffer;
};

// The whole file; relative paths go through ofToDataPath. Missing or unreadable: empty.
ofBuffer ofBufferFromFile(const std::string& path, bool binary = false);
// Writes atomically; false (and an error line, module "ofBufferToFile") when anything fails.
bool ofBufferToFile(const std::string& path, const ofBuffer& buffer, bool binary = false);

// Where a write of path lands: path itself, or where the symbolic links on its way lead, a folder's
// as well as the file's. False and `error` when that is no regular file and not missing either (a FIFO,
// a device, a folder: a rename would replace it), or when any link on the way belongs to a user other
// than this process's and root.
bool ofWriteTarget(const std::string& absolutePath, std::string& target, std::string& error);

// Writes bytes to path atomically: a temp file in the same folder, every write, flush, fsync and
// close checked, then renamed over the target. Symbolic links are followed, so the link stays and its
// target is replaced; a replaced file keeps its mode with the owner's read and write added (0 becomes
// 0600, 0444 becomes 0644), a new one gets 0644 (less the umask). Only what ofWriteTarget allows is
// written. The temp file is "." + name + "." + pid + "." + 8 hex digits + ".tmp", locked (flock) by its
// writer until the rename. Those left beside the target by writers that ended during a write are
// removed first: only files nobody holds locked that have not changed for an hour, whatever pid their
// name holds (another PID namespace or host may reuse it); at most 100 a write.
// On failure the target is untouched, the temp file removed, false returned and `error` describes
// what failed.
bool ofWriteFileAtomically(const std::string& absolutePath, const char* data, size_t size,
                           std::string& error);

// Keeps the regular file at path (symbolic links followed) under a second name beside it, its own
// name + suffix, or + suffix + ".1", ".2", ... when that is taken; `keptPath` says which. The file
// itself stays in place (where the file system allows hard links), so a later atomic write replaces
// it and keeps its mode. No regular file at path: true and an empty `keptPath`. False and `error`
// when the file could not be kept.
bool ofKeepFileBeside(const std::string& absolutePath, const std::string& suffix, std::string& keptPath,
                      std::string& error);

// [SECTION] ofFilePath

class ofFilePath {
public:
    static std::string getFileExt(const std::string& filename); // "png", without the dot
    static std::string removeExt(const std::string& filename);
    static std::string addLeadingSlash(const std::string& path);
    static std::string addTrailingSlash(const std::string& path);
    static std::string removeTrailingSlash(const std::string& path);
    static std::string getPathForDirectory(const std::string& path); // with trailing separator
    static std::string getAbsolutePath(const std::string& path, bool bRelativeToData = true);
    static bool isAbsolute(const std::string& path);
    static std::string getFileName(const std::string& filePath, bool bRelativeToData = true);
    static std::string getBaseName(const std::string& filePath); // file name without extension
    // The folder holding path, ending with a separator.
    static std::string getEnclosingDirectory(const std::string& filePath, bool bRelativeToData = true);
    static bool createEnclosingDirectory(const std::string& filePath, bool bRelativeToData = true,
                                         bool bRecursive = true);
    static std::string getCurrentWorkingDirectory();
    static std::string join(const std::string& path1, const std::string& path2);
    static std::string getCurrentExePath();
    static std::string getCurrentExeDir(); // ends with a separator
    static std::string getUserHomeDir();
    static std::string makeRelative(const std::string& from, const std::string& to);
};

// [SECTION] ofFile

class ofFile {
public:
    enum Mode { Reference, ReadOnly, WriteOnly, ReadWrite, Append };

    ofFile() = default;
    // Only remembers the path; a missing file is no error.
    explicit ofFile(const std::string& path, Mode mode = ReadOnly, bool binary = true) {
        open(path, mode, binary);
    }

    bool open(const std::string& path, Mode mode = ReadOnly, bool binary = true);
    void close() {}
    bool isOpen() const { return !myPath.empty(); }

    std::string path() const { return myPath; }
    std::string getAbsolutePath() const;
    std::string getFileName() const;
    std::string getBaseName() const;
    std::string getExtension() const;
    std::string getEnclosingDirectory() const; // absolute, ends with a separator

    bool exists() const;
    bool isFile() const;
    bool isDirectory() const;
    bool canRead() const;
    bool canWrite() const;
    uint64_t getSize() const;
    bool remove(bool recursive = false);
    ofBuffer readToBuffer() const;
    bool writeFromBuffer(const ofBuffer& buffer);

    static bool doesFileExist(const std::string& path, bool bRelativeToData = true);
    static bool removeFile(const std::string& path, bool bRelativeToData = true);

private:
    std::string myPath; // as given to open, resolved against the data folder
    Mode mode = Reference;
    bool binary = true;
};

// [SECTION] ofDirectory

class ofDirectory {
public:
    static bool createDirectory(const std::string& path, bool bRelativeToData = true, bool recursive = false);
    static bool doesDirectoryExist(const std::string& path, bool bRelativeToData = true);
    static bool isDirectoryEmpty(const std::string& path, bool bRelativeToData = true);
    static bool removeDirectory(const std::string& path, bool deleteIfNotEmpty, bool bRelativeToData = true);
};
