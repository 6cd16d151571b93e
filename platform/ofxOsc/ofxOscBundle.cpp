/*
 * Fills the bundle's reusable message slots and sums the bytes its encoding will take.
 */
#include "ofxOscBundle.h"

void ofxOscBundle::addMessage(const ofxOscMessage& message) {
    if (count < messages.size()) {
        // Reuses a slot left behind by clear, keeping its storage.
        messages[count] = message;
    } else {
        messages.push_back(message);
    }
    ++count;
}

std::size_t ofxOscBundle::getEncodedSize() const {
    std::size_t size = headerSize;
    for (std::size_t i = 0; i < count; ++i)
        size += elementSizeField + messages[i].getEncodedSize();
    return size;
}
