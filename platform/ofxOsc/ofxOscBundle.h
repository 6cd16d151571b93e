#pragma once

#include "ofxOscMessage.h"

#include <cstddef>
#include <vector>

// An ordered list of messages sent as one OSC bundle with the immediate time tag. Clearing keeps the
// message slots and their storage, so a bundle refilled every frame reuses them.
class ofxOscBundle {
public:
    // Appends a copy of the message.
    void addMessage(const ofxOscMessage& message);
    std::size_t getMessageCount() const { return count; }
    const ofxOscMessage& getMessageAt(std::size_t index) const { return messages[index]; }
    void clear() { count = 0; }

    // Bytes of the encoded bundle: "#bundle", the time tag, then each message behind its size field.
    std::size_t getEncodedSize() const;
    static constexpr std::size_t headerSize = 16;      // "#bundle\0" + 8-byte time tag
    static constexpr std::size_t elementSizeField = 4; // int32 length before each element

private:
    std::vector<ofxOscMessage> messages;
    std::size_t count = 0;
};
