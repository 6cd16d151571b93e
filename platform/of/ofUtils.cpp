/*
 * Measures elapsed time from a steady-clock tick stored in one atomic, converts text to numbers,
 * booleans and hex, and splits, joins, replaces, case-folds and trims strings. The start tick is
 * set during static initialisation, so elapsed times count from load. ofResetElapsedTimeCounter
 * overwrites that tick, and every elapsed query reads it through sinceStart. Number conversion
 * goes through ofFromString, so text with no number gives 0. Case folding and trimming look only
 * at ASCII letters and the six C whitespace characters, whatever the locale.
 */
#include "ofUtils.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A function-local static is initialised once, even across threads. The raw tick count is kept in
// an atomic so a reset and concurrent elapsed queries can touch it without a data race.
std::atomic<Clock::rep>& startTicks() {
    static std::atomic<Clock::rep> ticks{Clock::now().time_since_epoch().count()};
    return ticks;
}

// Starts the counter at program start-up rather than at the first query.
[[maybe_unused]] const bool startedAtLoad = (startTicks(), true);

// Rebuilds the stored count as a duration of the same clock before subtracting, so units match
// without conversion.
Clock::duration sinceStart() {
    return Clock::now().time_since_epoch() - Clock::duration(startTicks().load());
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

} // namespace

uint64_t ofGetElapsedTimeMillis() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart()).count());
}

uint64_t ofGetElapsedTimeMicros() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(sinceStart()).count());
}

// Seconds as float; float resolution coarsens as the run grows, for example about a quarter of a
// millisecond after one hour.
float ofGetElapsedTimef() {
    return std::chrono::duration<float>(sinceStart()).count();
}

void ofResetElapsedTimeCounter() {
    startTicks() = Clock::now().time_since_epoch().count();
}

// System time here is steady-clock time since its own epoch, not wall time; only ofGetUnixTime
// reads system_clock.
uint64_t ofGetSystemTimeMillis() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

uint64_t ofGetSystemTimeMicros() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count());
}

// Whole seconds since the Unix epoch, truncated to unsigned int.
unsigned int ofGetUnixTime() {
    return static_cast<unsigned int>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// Zero or negative values return at once without sleeping.
void ofSleepMillis(int millis) {
    if (millis > 0) std::this_thread::sleep_for(std::chrono::milliseconds(millis));
}

int ofToInt(const std::string& text) {
    return ofFromString<int>(text);
}
int64_t ofToInt64(const std::string& text) {
    return ofFromString<int64_t>(text);
}
float ofToFloat(const std::string& text) {
    return ofFromString<float>(text);
}
double ofToDouble(const std::string& text) {
    return ofFromString<double>(text);
}

// Trimming and lowercasing first make " TRUE " read as true. Other text is read as a number, so
// "2.5" gives true while "0" and "yes" give false.
bool ofToBool(const std::string& text) {
    std::string lower = ofToLower(ofTrim(text));
    if (lower == "true") return true;
    if (lower == "false") return false;
    return ofFromString<double>(lower) != 0;
}

// Takes the first byte as is, without trimming; empty text gives the null character.
char ofToChar(const std::string& text) {
    return text.empty() ? '\0' : text[0];
}

// std::hex accepts an optional "0x" prefix and stops at the first non-hex character; "ff" gives
// 255 and text with no digits gives 0.
int ofHexToInt(const std::string& text) {
    std::istringstream in(text);
    unsigned int v = 0;
    in >> std::hex >> v;
    return static_cast<int>(v);
}

// Casting through unsigned char keeps bytes of 0x80 and above positive, so each byte is exactly
// two uppercase digits: "Az" gives "417A".
std::string ofToHex(const std::string& text) {
    std::ostringstream out;
    for (unsigned char c : text)
        out << std::hex << std::uppercase << std::setfill('0') << std::setw(2) << int(c);
    return out.str();
}

std::vector<std::string> ofSplitString(const std::string& source, const std::string& delimiter,
                                       bool ignoreEmpty, bool trim) {
    std::vector<std::string> result;
    auto push = [&](std::string part) {
        if (trim) part = ofTrim(part);
        if (!(ignoreEmpty && part.empty())) result.push_back(std::move(part));
    };
    // With no delimiter to look for, the whole source becomes the single part, still subject to
    // trim and ignoreEmpty.
    if (delimiter.empty()) {
        push(source);
        return result;
    }
    size_t start = 0;
    // Empty fields are kept: "a,,b," split on "," gives "a", "", "b", "". With ignoreEmpty only
    // "a" and "b" remain, and an empty source gives no parts.
    while (true) {
        size_t pos = source.find(delimiter, start);
        if (pos == std::string::npos) {
            push(source.substr(start));
            break;
        }
        push(source.substr(start, pos - start));
        // Resuming after the whole delimiter keeps multi-character delimiters from overlapping.
        start = pos + delimiter.size();
    }
    return result;
}

// Puts the delimiter only between parts, so an empty vector gives "" and one part gives itself.
std::string ofJoinString(const std::vector<std::string>& parts, const std::string& delimiter) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += delimiter;
        out += parts[i];
    }
    return out;
}

void ofStringReplace(std::string& input, const std::string& searchStr, const std::string& replaceStr) {
    // An empty search string matches at every position; returning early keeps the loop from
    // running without end.
    if (searchStr.empty()) return;
    size_t pos = 0;
    while ((pos = input.find(searchStr, pos)) != std::string::npos) {
        input.replace(pos, searchStr.size(), replaceStr);
        // Moving past the inserted text keeps replacements from being searched again: replacing
        // "a" with "aa" in "aa" gives "aaaa" and stops.
        pos += replaceStr.size();
    }
}

// An empty needle is found at position 0, so it always gives true.
bool ofIsStringInString(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

// Only ASCII A to Z change; other bytes, including UTF-8 sequences, pass through unchanged.
std::string ofToLower(const std::string& text) {
    std::string out = text;
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

std::string ofToUpper(const std::string& text) {
    std::string out = text;
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
    return out;
}

std::string ofTrimFront(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    return text.substr(i);
}

std::string ofTrimBack(const std::string& text) {
    size_t n = text.size();
    while (n > 0 && isSpace(text[n - 1]))
        --n;
    return text.substr(0, n);
}

// Trimming the back first leaves less text for the front pass to copy; the result is the same in
// either order.
std::string ofTrim(const std::string& text) {
    return ofTrimFront(ofTrimBack(text));
}
