/*
 * Keeps the global threshold, the per-module thresholds and the output channel in one lazily built
 * state guarded by a single mutex. ofLog::begin decides once whether a message passes; text
 * streamed afterwards builds up in the ofLog and reaches the channel in its destructor. The
 * channel is fetched under the lock, but its log call runs after the lock is released, so a
 * channel that logs again does not deadlock on the mutex.
 */
#include "ofLog.h"

#include <map>
#include <mutex>

namespace {

struct LogState {
    std::mutex mutex;
    ofLogLevel level = OF_LOG_NOTICE;
    std::map<std::string, ofLogLevel> moduleLevels;
    // The console channel is the default until ofSetLoggerChannel replaces it.
    std::shared_ptr<ofBaseLoggerChannel> channel = std::make_shared<ofConsoleLoggerChannel>();
};

// Built on first use so loggers running during static initialisation find it ready.
LogState& state() {
    static LogState* s = new LogState(); // never destroyed: static destructors may still log
    return *s;
}

// OF_LOG_SILENT and above never log. A module's own level replaces the global one even when lower:
// with a global WARNING and a module set to VERBOSE, that module's notices still pass.
bool shouldLog(ofLogLevel level, const std::string& module) {
    if (level >= OF_LOG_SILENT) return false;
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ofLogLevel threshold = s.level;
    if (!module.empty()) {
        auto it = s.moduleLevels.find(module);
        if (it != s.moduleLevels.end()) threshold = it->second;
    }
    return level >= threshold;
}

} // namespace

void ofSetLogLevel(ofLogLevel level) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().level = level;
}

void ofSetLogLevel(const std::string& module, ofLogLevel level) {
    std::lock_guard<std::mutex> lock(state().mutex);
    // operator[] inserts the module or overwrites its earlier level.
    state().moduleLevels[module] = level;
}

ofLogLevel ofGetLogLevel() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().level;
}

ofLogLevel ofGetLogLevel(const std::string& module) {
    std::lock_guard<std::mutex> lock(state().mutex);
    auto it = state().moduleLevels.find(module);
    // A module with no level of its own reports the global level.
    return it == state().moduleLevels.end() ? state().level : it->second;
}

// Only the module overrides are dropped; the global level is kept.
void ofResetLogLevels() {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().moduleLevels.clear();
}

// With pad, each name is 7 characters wide so bracketed prefixes line up: "error" becomes " error
// ". Values outside the enum give seven spaces, or an empty string without pad.
std::string ofGetLogLevelName(ofLogLevel level, bool pad) {
    switch (level) {
    case OF_LOG_VERBOSE:
        return "verbose";
    case OF_LOG_NOTICE:
        return pad ? "notice " : "notice";
    case OF_LOG_WARNING:
        return "warning";
    case OF_LOG_ERROR:
        return pad ? " error " : "error";
    case OF_LOG_FATAL_ERROR:
        return pad ? " fatal " : "fatal";
    case OF_LOG_SILENT:
        return pad ? "silent " : "silent";
    }
    return pad ? "       " : "";
}

std::string ofFormatLogLine(ofLogLevel level, const std::string& module, const std::string& message) {
    std::string line = "[" + ofGetLogLevelName(level, true) + "] ";
    if (!module.empty()) line += module + ": ";
    line += message;
    return line;
}

void ofConsoleLoggerChannel::log(ofLogLevel level, const std::string& module, const std::string& message) {
    std::string line = ofFormatLogLine(level, module, message);
    line += '\n';
    // Levels from OF_LOG_ERROR upward go to stderr, the rest to stdout; each line is flushed so
    // the two streams interleave in order.
    FILE* out = level >= OF_LOG_ERROR ? stderr : stdout;
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
}

void ofSetLoggerChannel(std::shared_ptr<ofBaseLoggerChannel> channel) {
    // A null channel is replaced by a new console channel, so the state always holds a channel.
    if (!channel) channel = std::make_shared<ofConsoleLoggerChannel>();
    std::lock_guard<std::mutex> lock(state().mutex);
    state().channel = std::move(channel);
}

std::shared_ptr<ofBaseLoggerChannel> ofGetLoggerChannel() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().channel;
}

void ofLog::begin(ofLogLevel lvl, const std::string& mod, const std::string& message) {
    level = lvl;
    module = mod;
    // The filter is decided here once; when it fails, the message is not stored.
    active = shouldLog(lvl, mod);
    if (active) stream << message;
}

ofLog::~ofLog() {
    if (!active) return;
    // Holds its own reference, so the channel stays alive through the call even if another thread
    // replaces it meanwhile.
    std::shared_ptr<ofBaseLoggerChannel> channel = ofGetLoggerChannel();
    if (channel) channel->log(level, module, stream.str());
}
