/*
 * Wraps the sharing library's sender and receiver in the classes the application uses. A Sender
 * creates its library sender lazily inside send, and releases it whenever the texture size changes
 * or a library call fails, so the next send creates it again. A Receiver tries to connect on each
 * receive while unconnected; once connected, it copies each frame into its own texture. Status
 * lines are printed with an immediate flush.
 */
#include "SpoutLib.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace SpoutLib {

// Status lines go straight out: the console may be a pipe that another program reads while we run.
static void printLine(const char* format, auto... args) {
    std::printf(format, args...);
    std::fflush(stdout);
}

Sender::Sender(const std::string& name)
    : tag("SpoutLib::Sender"), spout_sender(nullptr), name(name), width(0), height(0) {}

Sender::~Sender() {
    release();
}

void Sender::send(const ofTexture& texture, bool invert, DWORD format) {
    if (!texture.isAllocated()) {
        printLine("[%s] texture is not allocated\n", tag.c_str());
        return;
    }
    const auto w = static_cast<int32_t>(texture.getWidth());
    const auto h = static_cast<int32_t>(texture.getHeight());
    // On the first send width and height are 0, so this branch always runs; release then returns
    // early because no sender exists yet.
    if (w != width || h != height) {
        release();
        width = w;
        height = h;
    }
    if (!spout_sender) {
        spout_sender = new SpoutSender();
        // A failed create leaves spout_sender null, so the next send retries it.
        if (!spout_sender->CreateSender(name.c_str(), static_cast<unsigned>(width),
                                        static_cast<unsigned>(height), format)) {
            release();
            return;
        }
        printLine("[%s] '%s' is created\n", tag.c_str(), spout::printable(name).c_str());
    }
    const ofTextureData& data = texture.getTextureData();
    if (!spout_sender->SendTexture(data.textureID, static_cast<unsigned>(data.textureTarget),
                                   static_cast<unsigned>(width), static_cast<unsigned>(height), invert, 0))
        release();
}

void Sender::release() {
    if (!spout_sender) return;
    spout_sender->ReleaseSender(0);
    delete spout_sender;
    spout_sender = nullptr;
}

Receiver::Receiver(const std::string& name, int glFormat)
    : tag("SpoutLib::Receiver"), connected(false), name{}, width(0), height(0), gl_format(glFormat) {
    // name{} zeroed the array and at most 255 bytes are copied, so a NUL always remains; longer
    // names are cut short.
    std::memcpy(this->name, name.data(), std::min(name.size(), sizeof this->name - 1));
}

bool Receiver::receive(bool invert) {
    if (connected) {
        const ofTextureData& data = texture.getTextureData();
        if (spout_receiver.ReceiveTexture(name, width, height, data.textureID,
                                          static_cast<unsigned>(data.textureTarget), invert, 0)) {
            // ReceiveTexture may update width and height, and the texture is reallocated only when
            // its size no longer matches.
            if (static_cast<int32_t>(texture.getWidth()) != static_cast<int32_t>(width) ||
                static_cast<int32_t>(texture.getHeight()) != static_cast<int32_t>(height))
                texture.allocate(static_cast<int>(width), static_cast<int>(height), gl_format);
            return true;
        }
        // Clearing the texture makes isAllocated false, so callers that check it treat the input
        // as lost.
        texture.clear();
        spout_receiver.ReleaseReceiver();
        connected = false;
        return false;
    }
    if (!spout_receiver.CreateReceiver(name, width, height, false)) return false;
    // The name is another program's: shown escaped, so that it cannot steer the terminal.
    printLine("[%s] '%s' is created %ux%u\n", tag.c_str(), spout::printable(get_name()).c_str(), width,
              height);
    // The texture takes the size that CreateReceiver left in width and height.
    texture.allocate(static_cast<int>(width), static_cast<int>(height), gl_format);
    connected = true;
    return true;
}

std::string_view Receiver::get_name() const {
    return std::string_view(name, strnlen(name, sizeof name));
}

} // namespace SpoutLib
