/*
 * Sends OSC bundles over loopback UDP to a test receiver and decodes them with oscwire, checking
 * encoding, sizes and argument values against what the bundle and message report. Further tests
 * cover set-up failures, a name lookup run aside through an injectable service, a retry after port
 * unreachable, and refusals counted through an injectable send call. The OscSend fixture binds the
 * receiver first and aims the sender at its port, so each test starts ready to send.
 */
#include "ofxOsc.h"
#include "osc_wire.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

namespace {

class OscSend : public ::testing::Test {
protected:
    void SetUp() override {
        // A port of 0 or less means the receiver could not bind.
        ASSERT_GT(receiver.port(), 0);
        ASSERT_TRUE(sender.setup("127.0.0.1", receiver.port())) << sender.getLastError();
    }

    oscwire::Bundle receiveBundle() {
        oscwire::Bundle b;
        // The datagram's size goes into lastSize for comparison with getEncodedSize. A missing or
        // undecodable datagram fails the test and yields an empty bundle.
        auto datagram = receiver.receive();
        EXPECT_TRUE(datagram.has_value());
        if (datagram) {
            lastSize = datagram->size();
            EXPECT_TRUE(oscwire::decodeBundle(*datagram, b));
        }
        return b;
    }

    oscwire::UdpReceiver receiver;
    ofxOscSender sender;
    std::size_t lastSize = 0;
};

// String k has 3k characters, so lengths 0, 3, 6, 9 and 12 cover every remainder mod 4. Floats
// step by 0.125 from -3, values a float holds exactly, so equality checks are exact.
ofxOscMessage makeMessage(const std::string& address, int strings, int ints, int floats) {
    ofxOscMessage m;
    m.setAddress(address);
    for (int k = 0; k < strings; ++k)
        m.addStringArg(std::string(static_cast<std::size_t>(k * 3), 'x'));
    for (int k = 0; k < ints; ++k)
        m.addIntArg(-7 + k * 1000000);
    for (int k = 0; k < floats; ++k)
        m.addFloatArg(0.125f * static_cast<float>(k) - 3.0f);
    return m;
}

TEST_F(OscSend, BundleArrivesAsOneDatagramWithImmediateTagAndExactSize) {
    struct Case {
        const char* address;
        int strings, ints, floats;
    };
    // Addresses and strings of every length modulo 4 exercise the padding; 0 to 13 arguments the tags.
    const Case cases[] = {{"/a", 0, 0, 0},           {"/ab", 1, 0, 0},         {"/abc", 2, 1, 1},
                          {"/tuio/2Dblb", 1, 1, 11}, {"/tuio/2Dobj", 1, 2, 8}, {"/x/yyyyyyy", 5, 3, 2}};
    ofxOscBundle bundle;
    for (const Case& c : cases)
        bundle.addMessage(makeMessage(c.address, c.strings, c.ints, c.floats));
    ASSERT_TRUE(sender.sendBundle(bundle)) << sender.getLastError();

    oscwire::Bundle got = receiveBundle();
    // In OSC, a time tag of 1 means "immediately".
    EXPECT_EQ(got.timeTag, 1u);
    // The datagram is exactly the size the bundle reports.
    EXPECT_EQ(lastSize, bundle.getEncodedSize());
    ASSERT_EQ(got.messages.size(), std::size(cases));
    for (std::size_t k = 0; k < got.messages.size(); ++k) {
        const ofxOscMessage& sent = bundle.getMessageAt(k);
        const oscwire::Message& m = got.messages[k];
        EXPECT_EQ(m.address, sent.getAddress());
        ASSERT_EQ(m.args.size(), sent.getNumArgs());
        for (std::size_t a = 0; a < m.args.size(); ++a) {
            EXPECT_EQ(m.args[a].type, sent.getArgType(a));
            EXPECT_EQ(m.args[a].i, sent.getArgAsInt32(a));
            EXPECT_EQ(m.args[a].f, sent.getArgAsFloat(a));
            EXPECT_EQ(m.args[a].s, sent.getArgAsString(a));
        }
    }
    // Nothing else arrives, so the whole bundle travelled as one datagram.
    EXPECT_TRUE(receiver.quiet());
}

TEST_F(OscSend, EmptyBundleAndReusedBundleKeepOrder) {
    ofxOscBundle bundle;
    ASSERT_TRUE(sender.sendBundle(bundle));
    EXPECT_TRUE(receiveBundle().messages.empty());
    // An empty bundle is the header alone.
    EXPECT_EQ(lastSize, ofxOscBundle::headerSize);

    for (int round = 0; round < 2; ++round) {
        // clear() must drop the earlier messages, so round 1 receives two messages, not five.
        bundle.clear();
        for (int k = 0; k < 3 - round; ++k)
            bundle.addMessage(makeMessage("/m" + std::to_string(k), 0, 1, 0));
        ASSERT_TRUE(sender.sendBundle(bundle));
        oscwire::Bundle got = receiveBundle();
        ASSERT_EQ(got.messages.size(), static_cast<std::size_t>(3 - round));
        for (std::size_t k = 0; k < got.messages.size(); ++k)
            EXPECT_EQ(got.messages[k].address, "/m" + std::to_string(k));
    }
}

TEST_F(OscSend, SpecialFloatsAndIntLimitsSurvive) {
    ofxOscMessage m;
    m.setAddress("/v");
    m.addIntArg(std::numeric_limits<int32_t>::min());
    m.addIntArg(std::numeric_limits<int32_t>::max());
    m.addFloatArg(std::numeric_limits<float>::infinity());
    m.addFloatArg(std::numeric_limits<float>::quiet_NaN());
    ofxOscBundle bundle;
    bundle.addMessage(m);
    ASSERT_TRUE(sender.sendBundle(bundle));
    oscwire::Bundle got = receiveBundle();
    ASSERT_EQ(got.messages.size(), 1u);
    EXPECT_EQ(got.messages[0].types, "iiff");
    EXPECT_EQ(got.messages[0].args[0].i, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(got.messages[0].args[1].i, std::numeric_limits<int32_t>::max());
    // NaN never compares equal, so the special floats are checked by kind.
    EXPECT_TRUE(std::isinf(got.messages[0].args[2].f));
    EXPECT_TRUE(std::isnan(got.messages[0].args[3].f));
}

TEST_F(OscSend, OversizeBundleIsRefusedAndSenderStaysUsable) {
    ofxOscBundle bundle;
    ofxOscMessage m = makeMessage("/tuio/2Dblb", 1, 1, 11);
    // Grows the bundle until its encoding passes the limit by one message.
    while (bundle.getEncodedSize() <= ofxOscSender::maxDatagramSize)
        bundle.addMessage(m);
    EXPECT_FALSE(sender.sendBundle(bundle));
    EXPECT_FALSE(sender.getLastError().empty());
    // A refusal sends nothing, and the sender is used again below.
    EXPECT_TRUE(receiver.quiet());

    bundle.clear();
    // Each bundle element is a 4-byte size followed by the message, so the loop stops when one
    // more element would pass the limit. What is left fits and is sent whole.
    while (bundle.getEncodedSize() + 4 + m.getEncodedSize() <= ofxOscSender::maxDatagramSize)
        bundle.addMessage(m);
    ASSERT_TRUE(sender.sendBundle(bundle));
    EXPECT_EQ(receiveBundle().messages.size(), bundle.getMessageCount());
    EXPECT_EQ(lastSize, bundle.getEncodedSize());
}

// Waits for a name lookup to end; true when it did within the deadline.
bool lookupEnds(ofxOscSender& sender) {
    // The deadline stops a hung lookup from blocking the run, and each poll lets the sender take
    // up a finished lookup.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (sender.poll(); sender.isResolving(); sender.poll()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST_F(OscSend, FailedSetupClosesTheSocketUntilAValidAddress) {
    ofxOscBundle bundle;
    bundle.addMessage(makeMessage("/m", 0, 1, 0));
    const struct {
        // A host name is accepted by setup and fails later. An empty host and ports outside
        // 1..65535 fail at once.
        std::string host;
        int port;
        bool refusedAtOnce; // a name is looked up aside and fails later
    } bad[] = {{"no-such-host.invalid", receiver.port(), false},
               {"", receiver.port(), true},
               {"127.0.0.1", 70000, true},
               {"127.0.0.1", 0, true},
               {"127.0.0.1", -1, true}};
    for (const auto& b : bad) {
        SCOPED_TRACE(b.host + ":" + std::to_string(b.port));
        EXPECT_EQ(sender.setup(b.host, b.port), !b.refusedAtOnce);
        // Every bad address ends with lookupFailed set, an error text, the sender not ready and
        // sends refused.
        ASSERT_TRUE(lookupEnds(sender));
        EXPECT_TRUE(sender.lookupFailed());
        EXPECT_FALSE(sender.getLastError().empty());
        EXPECT_FALSE(sender.isReady());
        EXPECT_FALSE(sender.sendBundle(bundle));
        EXPECT_TRUE(receiver.quiet(std::chrono::milliseconds(20)));
    }
    // A good name afterwards makes the sender usable again.
    ASSERT_TRUE(sender.setup("localhost", receiver.port())) << sender.getLastError();
    ASSERT_TRUE(lookupEnds(sender));
    ASSERT_TRUE(sender.sendBundle(bundle)) << sender.getLastError();
    EXPECT_EQ(receiveBundle().messages.size(), 1u);
}

// A name service that answers only when the test lets it, counting what it is asked.
struct StalledLookup {
    // These statics are shared, under the mutex, between the test and whichever thread calls
    // lookup.
    static inline std::mutex mutex;
    static inline std::condition_variable released;
    static inline bool open = false;
    static inline std::vector<std::string> asked;
    static bool lookup(const std::string& host, unsigned long& address, std::string&) {
        std::unique_lock lock(mutex);
        asked.push_back(host);
        // Blocks until release() opens it or 60 seconds pass.
        released.wait_for(lock, std::chrono::seconds(60), [] { return open; });
        address = 0x7F000001; // 127.0.0.1
        return true;
    }
    static void release() {
        std::lock_guard lock(mutex);
        open = true;
        released.notify_all();
    }
};

TEST_F(OscSend, NumericAddressesNeverAskTheNameServiceAndANameNeverBlocks) {
    // Every host the installed service is asked gets recorded, so an empty list proves the numeric
    // forms never reach it.
    ofxOscSender::setNameLookup(StalledLookup::lookup);
    ofxOscBundle bundle;
    bundle.addMessage(makeMessage("/m", 0, 1, 0));
    // Parsed on the spot, inet_aton forms included ("127.1" is 127.0.0.1).
    for (const char* numeric : {"127.0.0.1", "127.1", "0x7f.1"}) {
        ASSERT_TRUE(sender.setup(numeric, receiver.port())) << numeric << ": " << sender.getLastError();
        EXPECT_TRUE(sender.isReady()) << numeric;
        ASSERT_TRUE(sender.sendBundle(bundle));
        receiveBundle();
    }
    EXPECT_TRUE(StalledLookup::asked.empty());

    // The stalled lookup holds up nothing: every send returns, refusing while the name is pending.
    ASSERT_TRUE(sender.setup("tracker-host.example", receiver.port()));
    for (int k = 0; k < 100; ++k)
        EXPECT_FALSE(sender.sendBundle(bundle));
    EXPECT_TRUE(sender.isResolving());
    EXPECT_FALSE(sender.lookupFailed());
    EXPECT_TRUE(receiver.quiet(std::chrono::milliseconds(20)));
    StalledLookup::release();
    ASSERT_TRUE(lookupEnds(sender));
    ASSERT_TRUE(sender.sendBundle(bundle)) << sender.getLastError();
    receiveBundle();
    {
        std::lock_guard lock(StalledLookup::mutex);
        // One name gives exactly one lookup.
        EXPECT_EQ(StalledLookup::asked, std::vector<std::string>{"tracker-host.example"});
    }
    // Restores the default lookup for later tests.
    ofxOscSender::setNameLookup(nullptr);
}

TEST(OscSender, ASendRefusedAfterAPortUnreachableIsTriedAgain) {
    // Nothing listens on this loopback port, so each datagram draws a port unreachable.
    const int port = oscwire::freeLoopbackPort();
    ASSERT_GT(port, 0);
    ofxOscSender sender;
    ASSERT_TRUE(sender.setup("127.0.0.1", port)) << sender.getLastError();
    ofxOscBundle bundle;
    // While nothing listens, each datagram comes back as "port unreachable", and the connected
    // socket refuses the send after it: every bundle still leaves, on its second try.
    for (int k = 0; k < 6; ++k) {
        bundle.clear();
        bundle.addMessage(makeMessage("/m", 0, 1, 0));
        EXPECT_TRUE(sender.sendBundle(bundle)) << k << ": " << sender.getLastError();
        // sendFailures stays 0 because the second try succeeded.
        EXPECT_EQ(sender.sendFailures(), 0u);
    }
    // A receiver starting now gets the very next bundle, and each one after it.
    oscwire::UdpReceiver receiver(port);
    ASSERT_EQ(receiver.port(), port) << "the port was taken meanwhile";
    for (int k = 0; k < 3; ++k) {
        bundle.clear();
        bundle.addMessage(makeMessage("/m" + std::to_string(k), 0, 1, 0));
        EXPECT_TRUE(sender.sendBundle(bundle)) << sender.getLastError();
        auto datagram = receiver.receive();
        ASSERT_TRUE(datagram.has_value()) << "bundle " << k << " was lost";
        oscwire::Bundle got;
        ASSERT_TRUE(oscwire::decodeBundle(*datagram, got));
        ASSERT_EQ(got.messages.size(), 1u);
        EXPECT_EQ(got.messages[0].address, "/m" + std::to_string(k));
    }
}

// A network that refuses every send while it is down.
struct DownNetwork {
    static inline std::atomic<bool> down{false};
    static inline std::atomic<int> calls{0};
    // While the network is up this passes through to the real send; while down it fails with
    // ENETUNREACH. calls counts every attempt.
    static ssize_t send(int socket, const void* data, std::size_t size, int flags) {
        ++calls;
        if (!down) return ::send(socket, data, size, flags);
        errno = ENETUNREACH;
        return -1;
    }
};

TEST(OscSender, ALastingFailureCountsItsRefusedDatagramsUntilOneLeaves) {
    oscwire::UdpReceiver receiver;
    ofxOscSender sender;
    ASSERT_TRUE(sender.setup("127.0.0.1", receiver.port()));
    ofxOscSender::setSendCall(DownNetwork::send);
    ofxOscBundle bundle;
    bundle.addMessage(makeMessage("/m", 0, 1, 0));
    DownNetwork::down = true;
    DownNetwork::calls = 0;
    for (std::size_t k = 1; k <= 3; ++k) {
        EXPECT_FALSE(sender.sendBundle(bundle));
        EXPECT_EQ(sender.sendFailures(), k);
    }
    // Three bundles at two tries each make 6 calls.
    EXPECT_EQ(DownNetwork::calls, 6) << "each refused datagram is tried twice, no more";
    EXPECT_NE(sender.getLastError().find("unreachable"), std::string::npos) << sender.getLastError();
    DownNetwork::down = false;
    EXPECT_TRUE(sender.sendBundle(bundle));
    // One datagram leaving resets the count.
    EXPECT_EQ(sender.sendFailures(), 0u);
    EXPECT_TRUE(receiver.receive().has_value());
    // Restores the real send call for later tests.
    ofxOscSender::setSendCall(nullptr);
}

TEST(OscSender, BroadcastDestinationIsAccepted) {
    ofxOscSender sender;
    // Connecting a UDP socket to the broadcast address is refused (EACCES) without SO_BROADCAST.
    // Where the machine has no route at all the kernel answers "unreachable" instead: skip then.
    if (!sender.setup("255.255.255.255", 9)) {
        // "ermission" matches both "Permission" and "permission". A permission refusal fails the
        // test, and any other error skips it.
        ASSERT_EQ(sender.getLastError().find("ermission"), std::string::npos) << sender.getLastError();
        GTEST_SKIP() << "no route for broadcast here: " << sender.getLastError();
    }
    EXPECT_TRUE(sender.isReady());
}

TEST(OscSender, MessageSizesMatchTheEncoding) {
    // address 12 + tags ",sifffffffffff" 16 + "set" 4 + 12 numbers 48 = 80
    EXPECT_EQ(makeMessage("/tuio/2Dblb", 1, 1, 11).getEncodedSize(), 4u + 12 + 16 + 48);
    ofxOscMessage m;
    m.setAddress("/tuio/2Dblb");
    m.addStringArg("alive");
    // The address takes 12, the ",s" tags with their NUL pad to 4, and "alive" with its NUL pads
    // to 8, for 24 in all.
    EXPECT_EQ(m.getEncodedSize(), 12u + 4 + 8);
    for (int k = 0; k < 2; ++k)
        m.addIntArg(k);
    // The tags ",sii" plus NUL pad to 8 and the two ints take 8, giving 12 + 8 + 8 + 8 = 36.
    EXPECT_EQ(m.getEncodedSize(), 12u + 8 + 8 + 8);
    m.clear();
    EXPECT_EQ(m.getNumArgs(), 0u);
    // After clear() the size counts 4 bytes for the address and 4 for the lone "," tag, so the
    // address is emptied too.
    EXPECT_EQ(m.getEncodedSize(), 4u + 4);
}

} // namespace
