#include "ofxOscSender.h"

#include <ip/IpEndpointName.h>
#include <ip/UdpSocket.h>
#include <osc/OscOutboundPacketStream.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <exception>

namespace {

// oscpack's own lookup answers 0.0.0.0 for a name it cannot resolve, which the kernel then treats as
// this host; resolving here lets an unknown host fail instead.
bool resolveIPv4(const std::string& host, unsigned long& address, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &result);
    if (rc != 0 || result == nullptr) {
        error = "cannot resolve host \"" + host + "\": " + gai_strerror(rc);
        if (result != nullptr) freeaddrinfo(result);
        return false;
    }
    address = ntohl(reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(result);
    return true;
}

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
        default:
            stream << arg.s.c_str();
            break;
        }
    }
    stream << osc::EndMessage;
}

} // namespace

ofxOscSender::ofxOscSender() : buffer(packetBufferSize) {}

ofxOscSender::~ofxOscSender() = default;

bool ofxOscSender::setup(const std::string& host, int port) {
    socket.reset();
    lastError.clear();
    if (port < 0 || port > 65535) {
        lastError = "port " + std::to_string(port) + " out of range";
        return false;
    }
    unsigned long address = 0;
    if (!resolveIPv4(host, address, lastError)) return false;
    try {
        auto next = std::make_unique<UdpSocket>();
        next->SetEnableBroadcast(true);
        next->Connect(IpEndpointName(address, port));
        socket = std::move(next);
        return true;
    } catch (const std::exception& e) {
        lastError = "cannot connect to \"" + host + "\":" + std::to_string(port) + ": " + e.what();
        return false;
    }
}

bool ofxOscSender::send(std::size_t size) {
    try {
        socket->Send(buffer.data(), size);
        return true;
    } catch (const std::exception& e) {
        lastError = std::string("send failed: ") + e.what();
        return false;
    }
}

bool ofxOscSender::sendBundle(const ofxOscBundle& bundle) {
    if (!socket) {
        lastError = "not set up";
        return false;
    }
    const std::size_t size = bundle.getEncodedSize();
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
    if (!socket) {
        lastError = "not set up";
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
