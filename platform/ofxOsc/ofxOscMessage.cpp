/*
 * Builds an OSC message while keeping argBytes, the encoded size of its arguments, current, so the
 * full size is known without encoding.
 */
#include "ofxOscMessage.h"

ofxOscMessage::Arg& ofxOscMessage::push(char type) {
    Arg& arg = args.emplace_back();
    arg.type = type;
    return arg;
}

void ofxOscMessage::addIntArg(int32_t value) {
    push('i').i = value;
    argBytes += 4;
}

void ofxOscMessage::addFloatArg(float value) {
    push('f').f = value;
    argBytes += 4;
}

void ofxOscMessage::addStringArg(const std::string& value) {
    push('s').s = value;
    // Counts the string plus its NUL, padded to 4: "abc" takes 4 bytes, "abcd" takes 8.
    argBytes += padded(value.size() + 1);
}

void ofxOscMessage::clear() {
    address.clear();
    args.clear();
    argBytes = 0;
}

std::size_t ofxOscMessage::encodedSize(std::size_t addressLength, std::size_t numArgs, std::size_t argBytes) {
    // Type tags: a leading ',' and a terminating NUL around one letter per argument.
    return padded(addressLength + 1) + padded(numArgs + 2) + argBytes;
}

std::size_t ofxOscMessage::getEncodedSize() const {
    // For "/a" with two ints: padded(3) gives 4, padded(4) gives 4, plus 8 argument bytes, for 16.
    return encodedSize(address.size(), args.size(), argBytes);
}
