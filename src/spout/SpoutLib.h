// SpoutLib: the application's thin wrappers over the texture-sharing library: one published output
// (Sender) and the one input (Receiver). They print their status lines on standard output.
// Requires: the GL context current on the calling (main) thread.
#pragma once

#include "Spout.h"
#include "ofTexture.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace SpoutLib {

// One output: created in the sharing library at the first send, re-created when the texture size
// changes or a call fails.
class Sender {
public:
    explicit Sender(const std::string& name);
    ~Sender();
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    void send(const ofTexture& texture, bool invert, DWORD format);
    void release();

    std::string tag;
    SpoutSender* spout_sender;
    std::string name;
    int32_t width;
    int32_t height;
};

// The input: connects on the first receive that finds its sender, drops the connection (and clears its
// texture) when the sender is lost.
class Receiver {
public:
    Receiver(const std::string& name, int glFormat);
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    bool receive(bool invert);
    // The name array up to its NUL; a view of it, valid until the next receive.
    std::string_view get_name() const;

    std::string tag;
    bool connected;
    char name[256];
    SpoutReceiver spout_receiver;
    uint32_t width;
    uint32_t height;
    int32_t gl_format;
    ofTexture texture;
};

} // namespace SpoutLib
