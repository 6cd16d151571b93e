/*
 * Sends OSC messages and bundles, each as a single UDP datagram, over a connected socket of its
 * own. setup parses a numeric IPv4 address and connects at once; for a name it hands a shared
 * Lookup to a detached thread, and poll, which every send runs first, takes the finished answer
 * and connects. Each packet is encoded with oscpack into the sender's buffer after its exact
 * encoded size is checked against the datagram limit. The name lookup and the send call are
 * process-wide atomics that the static setters replace. Failures leave a description in lastError,
 * and setup or lookup failures also set failed.
 */
#include "ofxOscSender.h"

#include <osc/OscOutboundPacketStream.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <thread>

namespace {

// oscpack's own lookup answers 0.0.0.0 for a name it cannot resolve, which the kernel then treats as
// this host; resolving here lets an unknown host fail instead.
int getIPv4(const std::string& host, int flags, unsigned long& address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = flags;
    addrinfo* result = nullptr;
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &result);
    if (rc == 0 && result != nullptr)
        address = ntohl(reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr.s_addr);
    if (result != nullptr) freeaddrinfo(result);
    // Returns rc, except that success with no result becomes EAI_NONAME, so a caller never reads
    // an address that was not set.
    return result != nullptr ? rc : (rc != 0 ? rc : EAI_NONAME);
}

bool lookUpName(const std::string& host, unsigned long& address, std::string& error) {
    const int rc = getIPv4(host, 0, address);
    if (rc == 0) return true;
    error = "cannot resolve host \"" + host + "\": " + gai_strerror(rc);
    return false;
}

// These are shared by every sender and are atomic, so setters and senders on different threads do
// not race on them.
std::atomic<ofxOscSender::NameLookup> nameLookup{lookUpName};
std::atomic<ofxOscSender::SendCall> sendCall{::send};

void encode(osc::OutboundPacketStream& stream, const ofxOscMessage& message) {
    stream << osc::BeginMessage(message.getAddress().c_str());
    for (const ofxOscMessage::Arg& arg : message.getArgs()) {
        switch (arg.type) {
        case 'i':
            stream << static_cast<osc::int32>(arg.i);
            break;
        case 'f':
            stream << arg.f;
            break;
        // Any type other than 'i' or 'f' is written as a string; the add calls only ever store
        // 'i', 'f' or 's'.
        default:
            stream << arg.s.c_str();
            break;
        }
    }
    stream << osc::EndMessage;
}

} // namespace

struct ofxOscSender::Lookup {
    std::string host;
    int port = 0;
    std::mutex mutex;
    bool done = false;
    bool ok = false;
    unsigned long address = 0;
    std::string error;
};

ofxOscSender::ofxOscSender() : buffer(packetBufferSize) {}

ofxOscSender::~ofxOscSender() {
    closeSocket();
}

void ofxOscSender::setNameLookup(NameLookup lookup) {
    nameLookup = lookup != nullptr ? lookup : lookUpName;
}

void ofxOscSender::setSendCall(SendCall call) {
    sendCall = call != nullptr ? call : ::send;
}

void ofxOscSender::closeSocket() {
    if (socket >= 0) ::close(socket);
    socket = -1;
    failures = 0;
}

void ofxOscSender::close() {
    closeSocket();
    lookup.reset();
    failed = false;
}

bool ofxOscSender::connect(const std::string& host, unsigned long address, int port) {
    const int next = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(static_cast<uint32_t>(address));
    to.sin_port = htons(static_cast<uint16_t>(port));
    // Broadcast is enabled before connect so that a broadcast address can be connected to. connect
    // fixes the peer, which lets send(2) be used and makes ICMP errors come back on this socket.
    if (next >= 0 && ::setsockopt(next, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0 &&
        ::connect(next, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
        socket = next;
        return true;
    }
    lastError = "cannot connect to \"" + host + "\":" + std::to_string(port) + ": " + std::strerror(errno);
    if (next >= 0) ::close(next);
    failed = true;
    return false;
}

bool ofxOscSender::setup(const std::string& host, int port) {
    close();
    lastError.clear();
    if (port < 1 || port > 65535) {
        lastError = "port " + std::to_string(port) + " out of range";
        failed = true;
        return false;
    }
    if (host.empty()) {
        lastError = "no host given";
        failed = true;
        return false;
    }
    unsigned long address = 0;
    if (getIPv4(host, AI_NUMERICHOST, address) == 0) return connect(host, address, port);

    // Not a numeric address: look the name up away from this thread. The thread holds its own share
    // of the state, so a lookup that outlives this sender or its next setup harms nothing.
    lookup = std::make_shared<Lookup>();
    lookup->host = host;
    lookup->port = port;
    try {
        // The thread captures its own shared_ptr and the lookup function as of now, so a later
        // setNameLookup, close or setup leaves this lookup untouched.
        std::thread([state = lookup, resolve = nameLookup.load()] {
            unsigned long found = 0;
            std::string error;
            const bool ok = resolve(state->host, found, error);
            std::lock_guard lock(state->mutex);
            state->ok = ok;
            state->address = found;
            state->error = std::move(error);
            state->done = true;
        }).detach();
    } catch (const std::exception& e) {
        lookup.reset();
        lastError = std::string("cannot start the lookup of \"") + host + "\": " + e.what();
        failed = true;
        return false;
    }
    return true;
}

void ofxOscSender::poll() {
    if (!lookup) return;
    std::shared_ptr<Lookup> finished;
    {
        std::lock_guard lock(lookup->mutex);
        // While the lookup is still running, return and leave it for a later send to collect.
        if (!lookup->done) return;
        finished = lookup;
    }
    // The lookup is dropped before connecting, so isResolving turns false whichever way the lookup
    // ended.
    lookup.reset();
    if (!finished->ok) {
        lastError = finished->error;
        failed = true;
        return;
    }
    connect(finished->host, finished->address, finished->port);
}

// The kernel answers an ICMP error from an earlier datagram by refusing this send (and clearing the
// error): the second try is the datagram's own.
bool ofxOscSender::send(std::size_t size) {
    const SendCall call = sendCall.load();
    // If the first send is refused because of an ICMP error left by an earlier datagram, it is
    // retried once; a second refusal adds one to the outage count.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (call(socket, buffer.data(), size, 0) == static_cast<ssize_t>(size)) {
            failures = 0;
            return true;
        }
    }
    lastError = std::string("send failed: ") + std::strerror(errno);
    ++failures;
    return false;
}

bool ofxOscSender::sendBundle(const ofxOscBundle& bundle) {
    poll();
    if (socket < 0) {
        // A setup or lookup error is kept in place rather than overwritten; otherwise the message
        // says whether a name is still being looked up.
        if (!failed) lastError = lookup ? "looking up \"" + lookup->host + "\"" : "not set up";
        return false;
    }
    const std::size_t size = bundle.getEncodedSize();
    // The size is checked before encoding, so an oversized bundle never reaches the network, even
    // though the buffer is larger than any allowed datagram.
    if (size > maxDatagramSize) {
        lastError = "bundle of " + std::to_string(size) + " bytes exceeds one datagram";
        return false;
    }
    try {
        osc::OutboundPacketStream stream(buffer.data(), buffer.size());
        stream << osc::BeginBundleImmediate;
        for (std::size_t i = 0; i < bundle.getMessageCount(); ++i)
            encode(stream, bundle.getMessageAt(i));
        stream << osc::EndBundle;
        return send(stream.Size());
    } catch (const osc::Exception& e) {
        lastError = std::string("encoding failed: ") + e.what();
        return false;
    }
}

bool ofxOscSender::sendMessage(const ofxOscMessage& message) {
    poll();
    if (socket < 0) {
        if (!failed) lastError = lookup ? "looking up \"" + lookup->host + "\"" : "not set up";
        return false;
    }
    const std::size_t size = message.getEncodedSize();
    if (size > maxDatagramSize) {
        lastError = "message of " + std::to_string(size) + " bytes exceeds one datagram";
        return false;
    }
    try {
        osc::OutboundPacketStream stream(buffer.data(), buffer.size());
        encode(stream, message);
        return send(stream.Size());
    } catch (const osc::Exception& e) {
        lastError = std::string("encoding failed: ") + e.what();
        return false;
    }
}
