/*
 * Implements the shared test helpers. TempDir makes a unique folder under the system temp folder
 * with mkdtemp and removes it, contents included, at scope end. readFile and writeFile move whole
 * files as raw bytes. Filesystem errors are collected into error codes rather than thrown, so a
 * failed cleanup does not abort the test run.
 */
#include "test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "of_core_XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    dir = made ? made : "";
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have left a folder read-only.
    for (auto& e : fs::recursive_directory_iterator(dir, ec))
        if (e.is_directory(ec)) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir, ec);
}

std::vector<std::string> TempDir::list() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dir, ec))
        names.push_back(e.path().filename().string());
    return names;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}
