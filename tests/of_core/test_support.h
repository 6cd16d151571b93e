// Shared helpers for the framework core tests: a capturing log channel and a private temp folder.
#pragma once

#include "ofLog.h"

#include <memory>
#include <string>
#include <vector>

struct LogLine {
    ofLogLevel level;
    std::string module;
    std::string message;
};

class CapturingChannel : public ofBaseLoggerChannel {
public:
    void log(ofLogLevel level, const std::string& module, const std::string& message) override {
        lines.push_back({level, module, message});
    }
    std::vector<LogLine> lines;
};

// Installs a capturing channel for the scope, restores the console channel after.
class LogCapture {
public:
    LogCapture() : channel(std::make_shared<CapturingChannel>()) { ofSetLoggerChannel(channel); }
    ~LogCapture() { ofSetLoggerChannel(nullptr); }
    const std::vector<LogLine>& lines() const { return channel->lines; }

private:
    std::shared_ptr<CapturingChannel> channel;
};

// A fresh folder under the system temp folder, removed with everything in it at scope end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return dir; }
    std::string file(const std::string& name) const { return dir + "/" + name; }
    std::vector<std::string> list() const;

private:
    std::string dir;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);
