// Test helpers for OSC on the wire: a loopback UDP receiver, a strict hand-written OSC 1.0 decoder
// (independent of the encoder under test) and a parser of the lines liblo's oscdump prints.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace oscwire {

struct Arg {
    char type = 0;
    int32_t i = 0;
    float f = 0.0f;
    std::string s;
};

struct Message {
    std::string address;
    std::string types; // without the leading ','
    std::vector<Arg> args;
};

struct Bundle {
    uint64_t timeTag = 0;
    std::vector<Message> messages;
};

// [SECTION] Loopback receiver on a port the kernel picks

// Room for bursts of datagrams: beyond the system's limit where the process may (CAP_NET_ADMIN), up to
// the limit elsewhere, which still holds a frame's 16 datagrams of 4,096 bytes several times over.
inline void widenReceiveBuffer(int fd) {
    const int size = 1 << 22;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

// A thread drains the socket into a queue as datagrams arrive, so a burst of large datagrams (a split
// frame) is not lost to a small socket buffer while the test is busy.
class UdpReceiver {
public:
    // On the given port, or on one the kernel picks (0); port() is 0 when the port is taken.
    explicit UdpReceiver(int onPort = 0) {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(onPort));
        widenReceiveBuffer(fd);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            socklen_t len = sizeof a;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
            boundPort = ntohs(a.sin_port);
        }
        reader = std::thread([this] { drain(); });
    }
    ~UdpReceiver() {
        stop = true;
        reader.join();
        if (fd >= 0) ::close(fd);
    }
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    int port() const { return boundPort; }

    // The next datagram, or nothing when none arrives within the timeout.
    std::optional<std::vector<char>>
    receive(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) {
        std::unique_lock lock(mutex);
        if (!arrived.wait_for(lock, timeout, [this] { return !queue.empty(); })) return std::nullopt;
        std::vector<char> d = std::move(queue.front());
        queue.pop_front();
        return d;
    }

    // True when nothing arrives within the grace period.
    bool quiet(std::chrono::milliseconds grace = std::chrono::milliseconds(100)) {
        std::this_thread::sleep_for(grace);
        std::lock_guard lock(mutex);
        return queue.empty();
    }

private:
    void drain() {
        std::vector<char> data(70000);
        while (!stop) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::recv(fd, data.data(), data.size(), 0);
            if (n < 0) continue;
            std::lock_guard lock(mutex);
            queue.emplace_back(data.begin(), data.begin() + n);
            arrived.notify_all();
        }
    }

    int fd = -1;
    int boundPort = 0;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::vector<char>> queue;
    std::thread reader;
};

// A port free at the moment of the call (bound to 0, read back, released).
inline int freeLoopbackPort() {
    UdpReceiver r;
    return r.port();
}

// [SECTION] Strict OSC 1.0 decoding

class Reader {
public:
    Reader(const char* data, std::size_t size) : p(data), end(data + size) {}
    bool ok = true;
    std::size_t left() const { return static_cast<std::size_t>(end - p); }
    uint32_t u32() {
        if (left() < 4) return fail(), 0u;
        uint32_t v;
        std::memcpy(&v, p, 4);
        p += 4;
        return ntohl(v);
    }
    // A NUL-terminated string padded with NULs to a multiple of 4.
    std::string str() {
        const char* z = static_cast<const char*>(std::memchr(p, 0, left()));
        if (z == nullptr) return fail(), std::string();
        std::string s(p, z);
        std::size_t padded = (s.size() + 4) & ~std::size_t(3);
        if (padded > left()) return fail(), std::string();
        for (std::size_t k = s.size(); k < padded; ++k)
            if (p[k] != 0) fail();
        p += padded;
        return s;
    }
    const char* pos() const { return p; }
    void skip(std::size_t n) { p += n; }

private:
    void fail() { ok = false; }
    const char* p;
    const char* end;
};

inline bool decodeMessage(const char* data, std::size_t size, Message& m) {
    Reader r(data, size);
    m.address = r.str();
    std::string tags = r.str();
    if (!r.ok || tags.empty() || tags[0] != ',') return false;
    m.types = tags.substr(1);
    m.args.clear();
    for (char t : m.types) {
        Arg a;
        a.type = t;
        if (t == 'i') {
            a.i = static_cast<int32_t>(r.u32());
        } else if (t == 'f') {
            uint32_t bits = r.u32();
            std::memcpy(&a.f, &bits, 4);
        } else if (t == 's') {
            a.s = r.str();
        } else {
            return false;
        }
        m.args.push_back(a);
    }
    return r.ok && r.left() == 0;
}

inline bool decodeBundle(const std::vector<char>& datagram, Bundle& b) {
    Reader r(datagram.data(), datagram.size());
    if (r.str() != "#bundle") return false;
    const uint64_t hi = r.u32();
    b.timeTag = (hi << 32) | r.u32();
    b.messages.clear();
    while (r.ok && r.left() > 0) {
        const uint32_t n = r.u32();
        if (!r.ok || n % 4 != 0 || n > r.left()) return false;
        Message m;
        if (!decodeMessage(r.pos(), n, m)) return false;
        b.messages.push_back(std::move(m));
        r.skip(n);
    }
    return r.ok;
}

// [SECTION] liblo's oscdump as an independent decoder

// One printed message: "<time tag> <address> <types> <values...>", strings in double quotes.
struct DumpLine {
    std::string address;
    std::string types;
    std::vector<std::string> values; // strings without their quotes; numbers as printed
};

inline std::vector<DumpLine> readDump(const std::string& path) {
    std::vector<DumpLine> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string stamp;
        DumpLine d;
        if (!(ls >> stamp >> d.address)) continue;
        // A message without arguments prints no type field.
        std::string token;
        if (ls >> d.types) {
            while (ls >> token) {
                if (token.size() >= 2 && token.front() == '"' && token.back() == '"')
                    token = token.substr(1, token.size() - 2);
                d.values.push_back(token);
            }
        }
        lines.push_back(std::move(d));
    }
    return lines;
}

// oscdump prints floats with "%f".
inline std::string dumpFloat(float f) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", static_cast<double>(f));
    return buf;
}

} // namespace oscwire
