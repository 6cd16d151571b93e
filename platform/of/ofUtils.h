// ofUtils.h: time since start, text conversion and string helpers.
//
// Stands in for: openFrameworks 0.9 ofUtils (and pulls in ofMath.h as the framework does).
// Implements:
//  [x] ofGetElapsedTimeMillis / Micros / f since start-up, ofResetElapsedTimeCounter,
//      ofGetSystemTimeMillis / Micros (monotonic), ofGetUnixTime, ofSleepMillis
//  [x] ofToString (plain, precision, width + fill, precision + width + fill, vectors "{a, b}")
//  [x] ofFromString<T> by stream extraction: no number gives 0, out-of-range numbers give the
//      type's largest value of that sign (never undefined)
//  [x] ofToInt, ofToInt64, ofToFloat, ofToDouble, ofToBool, ofToHex, ofHexToInt, ofToChar
//  [x] ofSplitString, ofJoinString, ofStringReplace, ofIsStringInString, ofToLower, ofToUpper,
//      ofTrim, ofTrimFront, ofTrimBack
#pragma once

#include "ofMath.h"

#include <cstdint>
#include <iomanip>
#include <locale>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

// [SECTION] Time
uint64_t ofGetElapsedTimeMillis();
uint64_t ofGetElapsedTimeMicros();
float ofGetElapsedTimef();
void ofResetElapsedTimeCounter();
uint64_t ofGetSystemTimeMillis();
uint64_t ofGetSystemTimeMicros();
unsigned int ofGetUnixTime();
void ofSleepMillis(int millis);

// [SECTION] To text
template <class T> std::string ofToString(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}
inline std::string ofToString(const std::string& value) {
    return value;
}
inline std::string ofToString(const char* value) {
    return value ? value : "";
}

template <class T> std::string ofToString(const T& value, int precision) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(precision) << value;
    return out.str();
}
template <class T> std::string ofToString(const T& value, int width, char fill) {
    std::ostringstream out;
    out << std::setfill(fill) << std::setw(width) << value;
    return out.str();
}
template <class T> std::string ofToString(const T& value, int precision, int width, char fill) {
    std::ostringstream out;
    out << std::fixed << std::setfill(fill) << std::setw(width) << std::setprecision(precision) << value;
    return out.str();
}
template <class T> std::string ofToString(const std::vector<T>& values) {
    std::ostringstream out;
    out << "{";
    for (size_t i = 0; i < values.size(); ++i)
        out << (i ? ", " : "") << values[i];
    out << "}";
    return out.str();
}

// [SECTION] From text
template <class T> T ofFromString(const std::string& text) {
    if constexpr (std::is_same_v<T, std::string>) {
        return text;
    } else {
        T value{};
        std::istringstream in(text);
        in.imbue(std::locale::classic());
        in >> value;
        return value;
    }
}

int ofToInt(const std::string& text);
int64_t ofToInt64(const std::string& text);
float ofToFloat(const std::string& text);
double ofToDouble(const std::string& text);
// "true"/"false" in any case, else a number read by stream ("1" is true); anything else is false.
bool ofToBool(const std::string& text);
char ofToChar(const std::string& text);
int ofHexToInt(const std::string& text);

template <class T> std::string ofToHex(const T& value) {
    std::ostringstream out;
    if constexpr (std::is_integral_v<T>) {
        using U = std::make_unsigned_t<T>;
        out << std::hex << std::uppercase << std::setfill('0') << std::setw(sizeof(T) * 2)
            << static_cast<uint64_t>(static_cast<U>(value));
    } else {
        out << std::hex << std::uppercase << std::setfill('0') << std::setw(sizeof(T) * 2) << value;
    }
    return out.str();
}
std::string ofToHex(const std::string& text); // two hex digits per byte
inline std::string ofToHex(const char* text) {
    return ofToHex(std::string(text ? text : ""));
}

// [SECTION] Strings
std::vector<std::string> ofSplitString(const std::string& source, const std::string& delimiter,
                                       bool ignoreEmpty = false, bool trim = false);
std::string ofJoinString(const std::vector<std::string>& parts, const std::string& delimiter);
void ofStringReplace(std::string& input, const std::string& searchStr, const std::string& replaceStr);
bool ofIsStringInString(const std::string& haystack, const std::string& needle);
std::string ofToLower(const std::string& text);
std::string ofToUpper(const std::string& text);
std::string ofTrimFront(const std::string& text);
std::string ofTrimBack(const std::string& text);
std::string ofTrim(const std::string& text);
