#pragma once

#include "ofxOscBundle.h"
#include "ofxOscMessage.h"

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Sends OSC packets to one UDP endpoint. The socket permits broadcast. Failures are reported by the
// return value with a description in getLastError(); nothing throws out and nothing is logged here.
//
// The socket is connected, so an ICMP error for one datagram (a port nothing listens on yet) makes the
// kernel refuse the next send, which then never leaves: a refused send is tried once more. The socket
// is our own, since oscpack's drops the result of its send.
//
// A numeric address is parsed on the spot (AI_NUMERICHOST: no name service is asked). A host name is
// looked up on a thread of its own, so a stalling resolver never holds up the caller's frames; until
// the answer arrives nothing is sent, and the first send after it connects the socket.
class ofxOscSender {
public:
    // Resolves a host name to an IPv4 address in host byte order; false with a description. Runs on
    // the lookup thread.
    using NameLookup = bool (*)(const std::string& host, unsigned long& address, std::string& error);
    // Sends one datagram on a connected socket, as send(2) does.
    using SendCall = ssize_t (*)(int socket, const void* data, std::size_t size, int flags);
    static constexpr std::size_t packetBufferSize = 327680;
    // Largest UDP payload over IPv4 (65,535 minus the IP and UDP headers).
    static constexpr std::size_t maxDatagramSize = 65507;

    ofxOscSender();
    ~ofxOscSender();
    ofxOscSender(const ofxOscSender&) = delete;
    ofxOscSender& operator=(const ofxOscSender&) = delete;

    // Opens a socket connected to host:port (an IPv4 dotted address or a name), replacing any earlier
    // socket; port 1 to 65535. On failure the earlier socket is closed too, so nothing is sent until a
    // later setup succeeds. A name gives true at once and is looked up meanwhile (isResolving()).
    bool setup(const std::string& host, int port);
    // Closes the socket and forgets any lookup in progress: nothing is sent until the next setup.
    void close();
    bool isReady() const { return socket >= 0; }
    bool isResolving() const { return lookup != nullptr; }
    // The last setup's name could not be resolved (or connected); stays true until the next setup.
    bool lookupFailed() const { return failed; }
    // Takes the answer of a finished lookup, connecting the socket; every send does this first.
    void poll();

    // Replaces the name lookup (getaddrinfo by default) for names set up from now on.
    static void setNameLookup(NameLookup lookup);
    // Replaces the socket's send (send(2) by default), so a failing network can be played.
    static void setSendCall(SendCall call);

    // Encodes the bundle into the packet buffer and sends it as one datagram. Refuses (false) when no
    // socket is set up or when the encoded bundle exceeds maxDatagramSize; callers split before that.
    bool sendBundle(const ofxOscBundle& bundle);
    bool sendMessage(const ofxOscMessage& message);

    const std::string& getLastError() const { return lastError; }
    // Datagrams the socket refused in a row, each after its second try; 0 once one leaves and after
    // every setup. 1 marks the start of an outage.
    std::size_t sendFailures() const { return failures; }

    struct Lookup; // shared with the lookup thread, which may outlive the sender

private:
    bool send(std::size_t size);
    bool connect(const std::string& host, unsigned long address, int port);
    void closeSocket();

    std::vector<char> buffer;
    int socket = -1;
    std::size_t failures = 0;
    std::shared_ptr<Lookup> lookup; // the name being looked up, if any
    bool failed = false;
    std::string lastError;
};
