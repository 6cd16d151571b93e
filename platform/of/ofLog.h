// ofLog.h: the framework's logger.
//
// Stands in for: openFrameworks 0.9 ofLog.
// Implements:
//  [x] ofLog / ofLogVerbose / ofLogNotice / ofLogWarning / ofLogError / ofLogFatalError stream objects,
//      with an optional module and printf-style variants
//  [x] global level (notice by default) and per-module levels
//  [x] console channel: "[" level padded to 7 "] " ["module: "] message, one line per message;
//      verbose/notice/warning to stdout, error/fatal to stderr
//  [x] replaceable channel (tests capture lines with it)
// Thread-safe: levels and the channel are guarded; a line is written in one call.
#pragma once

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

enum ofLogLevel {
    OF_LOG_VERBOSE,
    OF_LOG_NOTICE,
    OF_LOG_WARNING,
    OF_LOG_ERROR,
    OF_LOG_FATAL_ERROR,
    OF_LOG_SILENT
};

// [SECTION] Levels and channel

void ofSetLogLevel(ofLogLevel level);
void ofSetLogLevel(const std::string& module, ofLogLevel level);
ofLogLevel ofGetLogLevel();
ofLogLevel ofGetLogLevel(const std::string& module);
// Forgets every per-module level.
void ofResetLogLevels();

// "verbose", "notice", ... ; padded: "verbose", "notice ", "warning", " error ", " fatal ".
std::string ofGetLogLevelName(ofLogLevel level, bool pad = false);

// The console form of one line, without the trailing newline.
std::string ofFormatLogLine(ofLogLevel level, const std::string& module, const std::string& message);

class ofBaseLoggerChannel {
public:
    virtual ~ofBaseLoggerChannel() = default;
    virtual void log(ofLogLevel level, const std::string& module, const std::string& message) = 0;
};

class ofConsoleLoggerChannel : public ofBaseLoggerChannel {
public:
    void log(ofLogLevel level, const std::string& module, const std::string& message) override;
};

// nullptr restores the console channel.
void ofSetLoggerChannel(std::shared_ptr<ofBaseLoggerChannel> channel);
std::shared_ptr<ofBaseLoggerChannel> ofGetLoggerChannel();

// [SECTION] Stream objects: the line is emitted when the object is destroyed.

class ofLog {
public:
    ofLog() : ofLog(OF_LOG_NOTICE, std::string()) {}
    explicit ofLog(ofLogLevel level) : ofLog(level, std::string()) {}
    ofLog(ofLogLevel level, const std::string& message) { begin(level, "", message); }
    // A single argument is the message itself; more arguments make it a printf format.
    template <class... Args> ofLog(ofLogLevel level, const char* format, Args&&... args) {
        begin(level, "", formatMessage(format, std::forward<Args>(args)...));
    }
    ofLog(const ofLog&) = delete;
    ofLog& operator=(const ofLog&) = delete;
    virtual ~ofLog();

    template <class T> ofLog& operator<<(const T& value) {
        if (active) stream << value;
        return *this;
    }
    ofLog& operator<<(std::ostream& (*manip)(std::ostream&)) {
        if (active) manip(stream);
        return *this;
    }

protected:
    struct Deferred {};
    explicit ofLog(Deferred) {}
    void begin(ofLogLevel level, const std::string& module, const std::string& message);

    template <class... Args> static std::string formatMessage(const char* format, Args&&... args) {
        if (format == nullptr) return {};
        if constexpr (sizeof...(Args) == 0) {
            return format;
        } else {
            int n = std::snprintf(nullptr, 0, format, args...);
            if (n <= 0) return {};
            std::string out(static_cast<size_t>(n) + 1, '\0');
            std::snprintf(out.data(), out.size(), format, args...);
            out.resize(static_cast<size_t>(n));
            return out;
        }
    }

private:
    ofLogLevel level = OF_LOG_NOTICE;
    std::string module;
    std::ostringstream stream;
    bool active = false;
};

#define OF_DECLARE_LOG_LEVEL_CLASS(ClassName, Level)                                                         \
    class ClassName : public ofLog {                                                                         \
    public:                                                                                                  \
        explicit ClassName(const std::string& module = "") : ofLog(Deferred{}) { begin(Level, module, ""); } \
        ClassName(const std::string& module, const std::string& message) : ofLog(Deferred{}) {               \
            begin(Level, module, message);                                                                   \
        }                                                                                                    \
        template <class... Args>                                                                             \
        ClassName(const std::string& module, const char* format, Args&&... args) : ofLog(Deferred{}) {       \
            begin(Level, module, formatMessage(format, std::forward<Args>(args)...));                        \
        }                                                                                                    \
    };

OF_DECLARE_LOG_LEVEL_CLASS(ofLogVerbose, OF_LOG_VERBOSE)
OF_DECLARE_LOG_LEVEL_CLASS(ofLogNotice, OF_LOG_NOTICE)
OF_DECLARE_LOG_LEVEL_CLASS(ofLogWarning, OF_LOG_WARNING)
OF_DECLARE_LOG_LEVEL_CLASS(ofLogError, OF_LOG_ERROR)
OF_DECLARE_LOG_LEVEL_CLASS(ofLogFatalError, OF_LOG_FATAL_ERROR)

#undef OF_DECLARE_LOG_LEVEL_CLASS
