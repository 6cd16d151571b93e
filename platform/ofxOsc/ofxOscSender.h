#pragma once

#include "ofxOscBundle.h"
#include "ofxOscMessage.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class UdpSocket;

// Sends OSC packets to one UDP endpoint. The socket permits broadcast. Failures are reported by the
// return value with a description in getLastError(); nothing throws out and nothing is logged here.
class ofxOscSender {
public:
    static constexpr std::size_t packetBufferSize = 327680;
    // Largest UDP payload over IPv4 (65,535 minus the IP and UDP headers).
    static constexpr std::size_t maxDatagramSize = 65507;

    ofxOscSender();
    ~ofxOscSender();
    ofxOscSender(const ofxOscSender&) = delete;
    ofxOscSender& operator=(const ofxOscSender&) = delete;

    // Resolves the host (IPv4 name or dotted address), opens a socket and connects it to host:port,
    // replacing any earlier socket. On failure the earlier socket is closed too, so nothing is sent
    // until a later setup succeeds.
    bool setup(const std::string& host, int port);
    bool isReady() const { return socket != nullptr; }

    // Encodes the bundle into the packet buffer and sends it as one datagram. Refuses (false) when no
    // socket is set up or when the encoded bundle exceeds maxDatagramSize; callers split before that.
    bool sendBundle(const ofxOscBundle& bundle);
    bool sendMessage(const ofxOscMessage& message);

    const std::string& getLastError() const { return lastError; }

private:
    bool send(std::size_t size);

    std::vector<char> buffer;
    std::unique_ptr<UdpSocket> socket;
    std::string lastError;
};
