#include "gl_test_context.h"
#include "koTUIO.h"
#include "osc_wire.h"
#include "test_helpers.h"

#include <gtest/gtest.h>

#include <ip/UdpSocket.h>
#include <osc/OscReceivedElements.h>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <utility>

using tracktest::blobAt;

namespace {

// [SECTION] Fixture: a koTUIO aimed at a loopback receiver

class Tuio : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_GT(rx.port(), 0);
        tuio.setup("127.0.0.1", rx.port());
        tuio.setSize(640, 480);
        log.lines().clear();
    }

    oscwire::Bundle next(oscwire::UdpReceiver& from) {
        oscwire::Bundle b;
        auto datagram = from.receive();
        EXPECT_TRUE(datagram.has_value()) << "no datagram";
        if (datagram) {
            EXPECT_LE(datagram->size(), 4096u);
            EXPECT_TRUE(oscwire::decodeBundle(*datagram, b)) << "malformed bundle";
            EXPECT_EQ(b.timeTag, 1u);
        }
        return b;
    }
    oscwire::Bundle next() { return next(rx); }

    // Sends one blob frame and returns its bundle.
    oscwire::Bundle blobs(const std::map<int, koBlob>& m) {
        tuio.beginFrame();
        tuio.sendBlobs(m);
        return next();
    }

    static std::map<int, koBlob> mapOf(std::vector<koBlob> records) {
        std::map<int, koBlob> m;
        for (koBlob& b : records)
            m[b.id] = b;
        return m;
    }
    static koBlob record(int id, float x, float y) {
        koBlob b = blobAt(x, y);
        b.id = id;
        return b;
    }

    // Ids of the "set" messages, the "alive" ids and the fseq value of a bundle; checks its layout in
    // TUIO's order: "alive", the "set" messages, "fseq".
    struct Layout {
        std::vector<int> sets, alive;
        int fseq = 0;
    };
    static Layout layout(const oscwire::Bundle& b, const std::string& address) {
        Layout l;
        EXPECT_GE(b.messages.size(), 2u);
        if (b.messages.size() < 2) return l;
        const oscwire::Message& alive = b.messages.front();
        const oscwire::Message& fseq = b.messages.back();
        EXPECT_EQ(alive.address, address);
        EXPECT_EQ(alive.types, "s" + std::string(alive.args.size() - 1, 'i'));
        EXPECT_EQ(alive.args[0].s, "alive");
        for (std::size_t k = 1; k < alive.args.size(); ++k)
            l.alive.push_back(alive.args[k].i);
        for (std::size_t k = 1; k + 1 < b.messages.size(); ++k) {
            const oscwire::Message& m = b.messages[k];
            EXPECT_EQ(m.address, address);
            EXPECT_EQ(m.args[0].s, "set");
            l.sets.push_back(m.args[1].i);
        }
        EXPECT_EQ(fseq.address, address);
        EXPECT_EQ(fseq.types, "si");
        EXPECT_EQ(fseq.args[0].s, "fseq");
        l.fseq = fseq.args[1].i;
        return l;
    }
    // The k-th "set" message of a bundle.
    static const oscwire::Message& set(const oscwire::Bundle& b, std::size_t k) {
        return b.messages.at(k + 1);
    }

    oscwire::UdpReceiver rx;
    tracktest::LogCapture log;
    koTUIO tuio;
};

koBlob measured(int id) {
    koBlob b = blobAt(160, 360, 32, 24);
    b.id = id;
    b.classId = 17;
    b.angle = 0.3f;
    b.area = 600;
    b.displacement.set(6.4f, -4.8f);
    b.speed = 0.5f;
    return b;
}

// [SECTION] Bundle layouts

TEST_F(Tuio, BlobBundleCarriesEveryArgumentInAscendingIdOrder) {
    oscwire::Bundle b = blobs(mapOf({measured(205), record(201, 320, 240)}));
    Layout l = layout(b, "/tuio/2Dblb");
    EXPECT_EQ(l.sets, (std::vector<int>{201, 205}));
    EXPECT_EQ(l.alive, (std::vector<int>{201, 205}));
    EXPECT_EQ(l.fseq, 1);

    const oscwire::Message& m = set(b, 1);
    ASSERT_EQ(m.types, "sifffffffffff");
    const float expected[] = {160 / 640.0f,
                              360 / 480.0f,
                              0.3f,
                              32 / 640.0f,
                              24 / 480.0f,
                              600 / 640.0f / 480.0f,
                              6.4f / 640,
                              -4.8f / 480,
                              0,
                              0.5f / 640.0f / 480.0f,
                              0};
    for (std::size_t k = 0; k < std::size(expected); ++k)
        EXPECT_EQ(m.args[k + 2].f, expected[k]) << "argument " << k + 3;
}

TEST_F(Tuio, ObjectBundleCarriesClassIdAndNoSize) {
    tuio.sendObjects(mapOf({measured(230)}));
    oscwire::Bundle b = next();
    Layout l = layout(b, "/tuio/2Dobj");
    EXPECT_EQ(l.sets, (std::vector<int>{230}));
    EXPECT_EQ(l.fseq, 1);
    const oscwire::Message& m = set(b, 0);
    ASSERT_EQ(m.types, "siiffffffff");
    EXPECT_EQ(m.args[1].i, 230);
    EXPECT_EQ(m.args[2].i, 17);
    const float expected[] = {
        160 / 640.0f, 360 / 480.0f, 0.3f, 6.4f / 640, -4.8f / 480, 0, 0.5f / 640.0f / 480.0f, 0};
    for (std::size_t k = 0; k < std::size(expected); ++k)
        EXPECT_EQ(m.args[k + 3].f, expected[k]) << "argument " << k + 4;
}

TEST_F(Tuio, EmptyFramesStillSendAliveAndCountingFseq) {
    for (int frame = 1; frame <= 3; ++frame) {
        oscwire::Bundle b = blobs({});
        ASSERT_EQ(b.messages.size(), 2u);
        EXPECT_EQ(b.messages[0].types, "s");
        EXPECT_EQ(layout(b, "/tuio/2Dblb").fseq, frame);
    }
    EXPECT_TRUE(rx.quiet());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(Tuio, TheCountStartsAgainAtOneAfterTheLargest) {
    tuio.frameSeq = std::numeric_limits<int32_t>::max() - 1;
    EXPECT_EQ(layout(blobs({}), "/tuio/2Dblb").fseq, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(layout(blobs({}), "/tuio/2Dblb").fseq, 1);
    EXPECT_EQ(layout(blobs({}), "/tuio/2Dblb").fseq, 2);
}

// [SECTION] Ending a profile

TEST_F(Tuio, EndingSendsOneEmptyAliveForEachProfileThatWasSent) {
    struct Case {
        const char* name;
        bool blobs, objects; // sent before the end
        bool endAll;         // end() rather than the profile's own end
    };
    const Case cases[] = {
        {.name = "blobs, ended alone", .blobs = true, .objects = false, .endAll = false},
        {.name = "objects, ended alone", .blobs = false, .objects = true, .endAll = false},
        {.name = "both, ended together", .blobs = true, .objects = true, .endAll = true},
        {.name = "blobs only, ended together", .blobs = true, .objects = false, .endAll = true},
        {.name = "nothing sent", .blobs = false, .objects = false, .endAll = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        koTUIO sender;
        sender.setup("127.0.0.1", rx.port());
        sender.setSize(640, 480);
        const auto m = mapOf({measured(205), record(201, 320, 240)});
        for (int frame = 0; frame < 2; ++frame) {
            sender.beginFrame();
            if (c.objects) {
                sender.sendObjects(m);
                EXPECT_EQ(layout(next(), "/tuio/2Dobj").alive.size(), 2u);
            }
            if (c.blobs) {
                sender.sendBlobs(m);
                EXPECT_EQ(layout(next(), "/tuio/2Dblb").alive.size(), 2u);
            }
        }
        // Repeated, as the application does every frame while a switch is off: one bundle each.
        for (int call = 0; call < 3; ++call) {
            sender.beginFrame();
            if (c.endAll) {
                sender.end();
            } else if (c.blobs) {
                sender.endBlobs();
            } else {
                sender.endObjects();
            }
        }
        // Objects first, as every frame sends them; each empty, with the next frame's fseq.
        for (const auto& [sent, address] :
             {std::pair{c.objects, "/tuio/2Dobj"}, std::pair{c.blobs, "/tuio/2Dblb"}}) {
            if (!sent) continue;
            oscwire::Bundle b = next();
            ASSERT_EQ(b.messages.size(), 2u);
            Layout l = layout(b, address);
            EXPECT_TRUE(l.alive.empty());
            EXPECT_EQ(l.fseq, 3);
        }
        EXPECT_TRUE(rx.quiet());
    }
}

TEST_F(Tuio, AProfileSentAgainAfterItsEndIsEndedAgain) {
    blobs(mapOf({measured(205)}));
    tuio.beginFrame();
    tuio.endBlobs();
    EXPECT_EQ(layout(next(), "/tuio/2Dblb").fseq, 2);
    tuio.beginFrame();
    tuio.endObjects(); // never sent: nothing, and no frame counted
    EXPECT_TRUE(rx.quiet());
    EXPECT_EQ(layout(blobs(mapOf({measured(205)})), "/tuio/2Dblb").alive, std::vector<int>{205});
    tuio.end();
    Layout l = layout(next(), "/tuio/2Dblb");
    EXPECT_TRUE(l.alive.empty());
    EXPECT_EQ(l.fseq, 4);
    EXPECT_TRUE(rx.quiet());
}

// [SECTION] A network that fails

// Refuses every send while it is down, as a lost route would.
struct DownNetwork {
    static inline std::atomic<bool> down{false};
    static ssize_t send(int socket, const void* data, std::size_t size, int flags) {
        if (!down) return ::send(socket, data, size, flags);
        errno = ENETUNREACH;
        return -1;
    }
};

TEST_F(Tuio, ALastingSendFailureIsReportedOncePerOutage) {
    ofxOscSender::setSendCall(DownNetwork::send);
    std::map<int, koBlob> large; // a frame of many datagrams
    for (int k = 0; k < 300; ++k)
        large[200 + k] = record(200 + k, 1 + (k % 600), 1 + (k / 600) * 50);
    for (int outage = 1; outage <= 2; ++outage) {
        SCOPED_TRACE(outage);
        DownNetwork::down = true;
        for (int frame = 0; frame < 3; ++frame) {
            tuio.beginFrame();
            tuio.sendObjects(mapOf({measured(230)}));
            tuio.sendBlobs(large);
        }
        EXPECT_TRUE(rx.quiet());
        ASSERT_EQ(log.lines().size(), static_cast<std::size_t>(outage));
        EXPECT_EQ(
            log.lines().back().rfind("[ error ] koTUIO: Cannot send a \"2Dobj\" bundle: send failed: ", 0),
            0u)
            << log.lines().back();
        DownNetwork::down = false;
        EXPECT_EQ(layout(blobs({}), "/tuio/2Dblb").fseq, 3 * outage + outage);
    }
    ofxOscSender::setSendCall(nullptr);
}

// [SECTION] Which records are sent

TEST_F(Tuio, SkipAndStrictHotAreaBorders) {
    struct Case {
        const char* name;
        float x, y; // pixels of a 640 x 480 image
        ofRectangle hotArea;
        bool sent;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const ofRectangle full(0, 0, 1, 1);
    const Case cases[] = {
        {"exactly (0, 0)", 0, 0, ofRectangle(-1, -1, 3, 3), false},
        {"(0, 5): x on the border", 0, 5, full, false},
        {"centre", 320, 240, full, true},
        {"x exactly 1", 640, 240, full, false},
        {"y exactly 1", 320, 480, full, false},
        {"y exactly 0", 320, 0, full, false},
        {"just inside", 0.01f, 479.9f, full, true},
        {"NaN", nan, 240, full, false},
        {"left half, on the left", 100, 240, ofRectangle(0, 0, 0.5f, 1), true},
        {"left half, on the right", 400, 240, ofRectangle(0, 0, 0.5f, 1), false},
        {"negative width covers the left half", 100, 240, ofRectangle(0.5f, 0, -0.5f, 1), true},
        {"on the middle border", 320, 240, ofRectangle(0, 0, 0.5f, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tuio.hotArea2dBlb = c.hotArea;
        tuio.hotArea2dObj = c.hotArea;
        const auto m = mapOf({record(210, c.x, c.y), record(211, 320, 240)});
        // 211 sits at the centre (0.5, 0.5) and shows whether the area contains it.
        std::vector<int> expected;
        if (c.sent) expected.push_back(210);
        if (c.hotArea.getMinX() < 0.5f && c.hotArea.getMaxX() > 0.5f) expected.push_back(211);
        Layout blb = layout(blobs(m), "/tuio/2Dblb");
        EXPECT_EQ(blb.sets, expected);
        EXPECT_EQ(blb.alive, expected);
        tuio.sendObjects(m);
        Layout obj = layout(next(), "/tuio/2Dobj");
        EXPECT_EQ(obj.alive, expected);
    }
}

TEST_F(Tuio, HotAreaIsTestedBeforeMirroring) {
    tuio.hotArea2dBlb = ofRectangle(0, 0, 0.5f, 1);
    tuio.flipHorizontally = true;
    oscwire::Bundle b = blobs(mapOf({record(201, 160, 240), record(202, 480, 240)}));
    EXPECT_EQ(layout(b, "/tuio/2Dblb").sets, (std::vector<int>{201}));
    EXPECT_EQ(set(b, 0).args[2].f, 0.75f);
}

TEST_F(Tuio, FlipsMirrorPositionAndAngleOnly) {
    struct Case {
        bool h, v;
        float x, y;
        double a; // as TUIO ranges angles, [0, 2π)
    };
    const double angle = 0.3f;
    const double pi = std::numbers::pi;
    const float cx = 160 / 640.0f, cy = 360 / 480.0f;
    const Case cases[] = {
        {.h = false, .v = false, .x = cx, .y = cy, .a = angle},
        {.h = true, .v = false, .x = 1 - cx, .y = cy, .a = 2 * pi - angle},
        {.h = false, .v = true, .x = cx, .y = 1 - cy, .a = pi - angle},
        {.h = true, .v = true, .x = 1 - cx, .y = 1 - cy, .a = pi + angle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "h " << c.h << " v " << c.v);
        tuio.flipHorizontally = c.h;
        tuio.flipVertically = c.v;
        oscwire::Bundle b = blobs(mapOf({measured(201)}));
        const auto& args = set(b, 0).args;
        EXPECT_EQ(args[2].f, c.x);
        EXPECT_EQ(args[3].f, c.y);
        EXPECT_NEAR(args[4].f, c.a, 1e-6);
        EXPECT_EQ(args[5].f, 32 / 640.0f);
        EXPECT_EQ(args[6].f, 24 / 480.0f);
        EXPECT_EQ(args[8].f, 6.4f / 640);
        EXPECT_EQ(args[9].f, -4.8f / 480);
        tuio.sendObjects(mapOf({measured(201)}));
        oscwire::Bundle o = next();
        EXPECT_EQ(set(o, 0).args[3].f, c.x);
        EXPECT_EQ(set(o, 0).args[4].f, c.y);
        EXPECT_NEAR(set(o, 0).args[5].f, c.a, 1e-6);
        EXPECT_EQ(set(o, 0).args[6].f, 6.4f / 640);
    }
}

// Every angle goes out in [0, 2π) naming the direction the mirrors give it; a blob's w and h stay.
TEST_F(Tuio, AnglesGoOutInOneTurnWithEveryFlip) {
    const double pi = std::numbers::pi;
    // Rotated boxes give blobs angles in [-π/2, 0]; markers come in [0, 2π), up to just below a turn.
    const float blobAngles[] = {-static_cast<float>(pi / 2), -1.2f, -0.3f, -1e-7f, -0.0f, 0.0f};
    const float markerAngles[] = {0.0f,
                                  0.3f,
                                  static_cast<float>(pi / 2),
                                  static_cast<float>(pi),
                                  4.5f,
                                  static_cast<float>(2 * pi - 1e-6),
                                  std::nextafter(static_cast<float>(2 * pi), 0.0f)};
    const struct {
        bool h, v;
    } flips[] = {
        {.h = false, .v = false}, {.h = true, .v = false}, {.h = false, .v = true}, {.h = true, .v = true}};
    // The direction an angle names, mirrored as the flips mirror it: v turns a into π - a, h into -a.
    const auto mirrored = [&](double a, bool h, bool v) {
        if (v) a = pi - a;
        return h ? -a : a;
    };
    const auto sameDirection = [](double sent, double expected) {
        return std::abs(std::cos(sent) - std::cos(expected)) < 2e-6 &&
               std::abs(std::sin(sent) - std::sin(expected)) < 2e-6;
    };
    for (const auto& f : flips) {
        tuio.flipHorizontally = f.h;
        tuio.flipVertically = f.v;
        for (const bool objects : {false, true}) {
            std::map<int, koBlob> m;
            const auto& angles = objects
                                     ? std::vector<float>(std::begin(markerAngles), std::end(markerAngles))
                                     : std::vector<float>(std::begin(blobAngles), std::end(blobAngles));
            for (std::size_t k = 0; k < angles.size(); ++k) {
                koBlob b = measured(201 + static_cast<int>(k));
                b.angle = angles[k];
                m[b.id] = b;
            }
            if (objects) {
                tuio.sendObjects(m);
            } else {
                tuio.sendBlobs(m);
            }
            const oscwire::Bundle got = next();
            ASSERT_EQ(layout(got, objects ? "/tuio/2Dobj" : "/tuio/2Dblb").sets.size(), angles.size());
            for (std::size_t k = 0; k < angles.size(); ++k) {
                SCOPED_TRACE(::testing::Message() << (objects ? "marker" : "blob") << " angle " << angles[k]
                                                  << " h " << f.h << " v " << f.v);
                const auto& args = set(got, k).args;
                const float a = args[objects ? 5 : 4].f;
                EXPECT_FALSE(std::signbit(a)) << a;
                EXPECT_GE(a, 0.0);
                EXPECT_LT(static_cast<double>(a), 2 * pi);
                EXPECT_TRUE(sameDirection(a, mirrored(angles[k], f.h, f.v))) << a;
                if (!objects) {
                    EXPECT_EQ(args[5].f, 32 / 640.0f);
                    EXPECT_EQ(args[6].f, 24 / 480.0f);
                }
            }
        }
    }
}

TEST_F(Tuio, ZeroSizeGuardsOnlyThePosition) {
    tuio.setSize(0, 0);
    koBlob b = record(201, 0.5f, 0.25f);
    b.displacement.set(0, 0);
    b.speed = 0;
    oscwire::Bundle got = blobs(mapOf({b}));
    ASSERT_EQ(layout(got, "/tuio/2Dblb").sets.size(), 1u);
    const auto& args = set(got, 0).args;
    EXPECT_EQ(args[2].f, 0.5f);
    EXPECT_EQ(args[3].f, 0.25f);
    EXPECT_TRUE(std::isinf(args[5].f));  // w
    EXPECT_TRUE(std::isinf(args[7].f));  // f
    EXPECT_TRUE(std::isnan(args[8].f));  // X = 0 / 0
    EXPECT_TRUE(std::isnan(args[11].f)); // m = 0 / 0 / 0
}

// [SECTION] Address tests, edits and restores

TEST(TuioAddress, IpTable) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"127.0.0.1", true},  {"255.255.255.255", true}, {"1.2.3.4.", true},   {"0.0.0.0", true},
        {"1.2.3.4x", true},   {" 1. 2.3.4", true},       {"+1.2.3.4", true},   {"1.2.3", false},
        {"1.2.3.4.5", false}, {"1.2.3.256", false},      {"1.-2.3.4", false},  {"1..3.4", false},
        {"", false},          {"localhost", false},      {"1.2.3.4..", false}, {"99999999999.1.1.1", false},
        {".1.2.3", false},    {"1.2.3.x4", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(koTUIO::isValidIP(c.text), c.valid) << '"' << c.text << '"';
}

TEST(TuioAddress, PortTable) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {{"0", false},      {"1", true},    {"3333", true},        {"65535", true},
                 {"3333abc", true}, {" 80", true},  {"65536", false},      {"-1", false},
                 {"", false},       {"abc", false}, {"99999999999", false}};
    for (const auto& c : cases)
        EXPECT_EQ(koTUIO::isValidPort(c.text), c.valid) << '"' << c.text << '"';
}

TEST(TuioParameters, GroupDefaultsAndListenerLifetime) {
    ofParameter<std::string> ip, port; // shared with the sender's, as a panel holds them
    {
        koTUIO tuio;
        ofParameterGroup& g = tuio.getParameterGroup();
        EXPECT_EQ(g.getName(), "TUIO");
        const char* names[] = {
            "IP", "Port", "flip horizontally", "flip vertically", "hotarea 2d blb", "hotarea 2d obj"};
        ASSERT_EQ(g.size(), std::size(names));
        for (std::size_t k = 0; k < g.size(); ++k)
            EXPECT_EQ(g.get(k).getName(), names[k]);
        EXPECT_EQ(tuio.ipParam.get(), "127.0.0.1");
        EXPECT_EQ(tuio.portParam.get(), "3333");
        EXPECT_FALSE(tuio.flipHorizontally.get());
        EXPECT_FALSE(tuio.flipVertically.get());
        for (const ofParameter<ofRectangle>* area : {&tuio.hotArea2dBlb, &tuio.hotArea2dObj}) {
            EXPECT_EQ(area->get(), ofRectangle(0, 0, 1, 1));
            EXPECT_EQ(area->getMin(), ofRectangle(0, 0, 0, 0));
            EXPECT_EQ(area->getMax(), ofRectangle(0, 0, 1, 1));
        }
        EXPECT_EQ(tuio.width, 1.0f);
        EXPECT_EQ(tuio.height, 1.0f);
        EXPECT_EQ(tuio.frameSeq, 0);

        // No listener before the first set-up, one per parameter however often it runs.
        EXPECT_FALSE(tuio.listenersAdded);
        EXPECT_EQ(tuio.ipParam.getNumListeners(), 0u);
        oscwire::UdpReceiver rx;
        tuio.setup("127.0.0.1", rx.port());
        tuio.setup();
        tuio.setup("127.0.0.1", rx.port());
        EXPECT_EQ(tuio.ipParam.getNumListeners(), 1u);
        EXPECT_EQ(tuio.portParam.getNumListeners(), 1u);
        ip.makeReferenceTo(tuio.ipParam);
        port.makeReferenceTo(tuio.portParam);
    }
    // The sender is gone; an edit through a surviving reference reaches no listener.
    EXPECT_EQ(ip.getNumListeners(), 0u);
    EXPECT_EQ(port.getNumListeners(), 0u);
    ip = std::string("10.0.0.1");
    EXPECT_EQ(ip.get(), "10.0.0.1");
}

TEST_F(Tuio, InvalidEditsAreRestoredAndTheTransportStays) {
    const std::string port = std::to_string(rx.port());
    for (const char* typed : {"1", "12", "127", "127.", "127.0", "127.0.0", "localhost", "1.2.3.256"}) {
        tuio.ipParam = std::string(typed);
        EXPECT_EQ(tuio.ipParam.get(), "127.0.0.1") << typed;
    }
    for (const char* typed : {"", "abc", "65536", "-5", "0"}) {
        tuio.portParam = std::string(typed);
        EXPECT_EQ(tuio.portParam.get(), port) << typed;
    }
    EXPECT_EQ(tuio.host, "127.0.0.1");
    EXPECT_EQ(tuio.port, rx.port());
    EXPECT_EQ(layout(blobs({}), "/tuio/2Dblb").alive.size(), 0u);
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

// The fseq of the next bundle from `from` (-2 when none arrives or it does not decode), checking its
// profile and whether its "alive" is empty.
int32_t fseqOf(oscwire::UdpReceiver& from, const char* address, bool empty) {
    oscwire::Bundle b;
    auto d = from.receive();
    if (!d || !oscwire::decodeBundle(*d, b)) return -2;
    const Tuio::Layout l = Tuio::layout(b, address);
    EXPECT_EQ(l.alive.empty(), empty);
    return l.fseq;
}

TEST(TuioSetup, SameAddressKeepsTheSocketAndANewOneIsEndedAtTheOldFirst) {
    struct Case {
        const char* name;
        bool moves; // to another port
        void (*apply)(koTUIO& tuio, int port);
    };
    const Case cases[] = {
        // A settings load sets both parameters, each running the listener.
        {"settings reload", false,
         [](koTUIO& t, int port) {
             t.ipParam = std::string("127.0.0.1");
             t.portParam = std::to_string(port);
         }},
        {"set-up from the parameters", false, [](koTUIO& t, int) { t.setup(); }},
        {"set-up with the same address", false, [](koTUIO& t, int port) { t.setup("127.0.0.1", port); }},
        {"port edited", true, [](koTUIO& t, int port) { t.portParam = std::to_string(port); }},
        {"set-up with another port", true, [](koTUIO& t, int port) { t.setup("127.0.0.1", port); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        oscwire::UdpReceiver rx, other;
        tracktest::LogCapture log;
        koTUIO tuio;
        tuio.setup("127.0.0.1", rx.port());
        tuio.setSize(640, 480);
        const auto one = Tuio::mapOf({measured(205)});
        const auto frame = [&](oscwire::UdpReceiver& to, int32_t fseq) {
            tuio.beginFrame();
            tuio.sendObjects(one);
            EXPECT_EQ(fseqOf(to, "/tuio/2Dobj", false), fseq);
            tuio.sendBlobs(one);
            EXPECT_EQ(fseqOf(to, "/tuio/2Dblb", false), fseq);
        };
        for (int k = 1; k <= 3; ++k)
            frame(rx, k);

        c.apply(tuio, c.moves ? other.port() : rx.port());
        EXPECT_TRUE(log.lines().empty()) << log.lines().front();
        oscwire::UdpReceiver& now = c.moves ? other : rx;
        if (c.moves) {
            // The old port's clients drop their records, once, in a frame of its own.
            EXPECT_EQ(fseqOf(rx, "/tuio/2Dobj", true), 4);
            EXPECT_EQ(fseqOf(rx, "/tuio/2Dblb", true), 4);
        }
        EXPECT_TRUE(rx.quiet());
        // The count goes on at either address.
        const int32_t next = c.moves ? 5 : 4;
        frame(now, next);
        // The switch turned off: its last bundle carries the next count, which clients take.
        tuio.beginFrame();
        tuio.endBlobs();
        EXPECT_EQ(fseqOf(now, "/tuio/2Dblb", true), next + 1);
        EXPECT_TRUE(rx.quiet());
        EXPECT_TRUE(other.quiet());
    }
}

TEST(TuioSetup, StoredValuesAreUsedWithTheirMessages) {
    oscwire::UdpReceiver rx;
    tracktest::LogCapture log;
    koTUIO tuio;
    tuio.ipParam = std::string("1.2.3"); // as a settings file loaded before the first set-up may hold
    tuio.portParam = std::string("70000");
    tuio.setup();
    EXPECT_EQ(tuio.host, "1.2.3");
    EXPECT_EQ(tuio.port, 70000);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"[ error ] koTUIO: Wrong IP format \"1.2.3\"",
                                                     "[ error ] koTUIO: Wrong range of port\"70000\""}));
    EXPECT_FALSE(tuio.sender.isReady()) << "no destination, nothing sent";
    tuio.beginFrame();
    tuio.sendBlobs({});
    EXPECT_EQ(log.lines().size(), 2u);

    // A later valid edit of one value is combined with the other, restored one; the count goes on
    // over the frame that had nowhere to go.
    tuio.portParam = std::to_string(rx.port());
    EXPECT_EQ(tuio.ipParam.get(), "1.2.3");
    tuio.ipParam = std::string("127.0.0.1");
    tuio.beginFrame();
    tuio.sendBlobs({});
    oscwire::Bundle b;
    auto d = rx.receive();
    ASSERT_TRUE(d.has_value());
    ASSERT_TRUE(oscwire::decodeBundle(*d, b));
    EXPECT_EQ(b.messages.back().args[1].i, 2);
}

TEST(TuioSetup, PortWithoutADestinationIsRefusedAndNothingIsSent) {
    // Every datagram would go to port 0: refused like an out-of-range port, until a valid one comes.
    const struct {
        const char* stored;
        const char* line;
    } cases[] = {{"0", "[ error ] koTUIO: Wrong range of port\"0\""},
                 {"abc", "[ error ] koTUIO: Wrong range of port\"0\""},
                 {"", "[ error ] koTUIO: Wrong range of port\"0\""},
                 {"-1", "[ error ] koTUIO: Wrong range of port\"-1\""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        oscwire::UdpReceiver rx;
        tracktest::LogCapture log;
        koTUIO tuio;
        tuio.portParam = std::string(c.stored);
        tuio.setup();
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.line});
        EXPECT_FALSE(tuio.sender.isReady());
        tuio.sendBlobs({});
        tuio.sendObjects({});
        EXPECT_EQ(log.lines().size(), 1u);

        // An edit to 0 falls back on the stored port, which is refused again with its line; a valid
        // port then starts the transport.
        tuio.portParam = std::string("0");
        EXPECT_FALSE(tuio.sender.isReady());
        EXPECT_EQ(log.lines(), (std::vector<std::string>{c.line, c.line}));
        tuio.portParam = std::to_string(rx.port());
        tuio.sendBlobs({});
        EXPECT_TRUE(rx.receive().has_value());
        EXPECT_EQ(log.lines().size(), 2u);

        // The direct set-up refuses it too and closes the transport, once the blobs sent are ended.
        tuio.setup("127.0.0.1", 0);
        EXPECT_EQ(log.lines().size(), 3u);
        EXPECT_EQ(log.lines().back(), "[ error ] koTUIO: Wrong range of port\"0\"");
        EXPECT_FALSE(tuio.sender.isReady());
        auto end = rx.receive();
        ASSERT_TRUE(end.has_value());
        oscwire::Bundle b;
        ASSERT_TRUE(oscwire::decodeBundle(*end, b));
        EXPECT_EQ(b.messages.size(), 2u) << "an empty \"alive\" and \"fseq\"";
        tuio.sendBlobs({});
        EXPECT_TRUE(rx.quiet());
    }
}

// Waits, sending empty frames, until the log holds a line containing the text.
bool sendUntilLogged(koTUIO& tuio, tracktest::LogCapture& log, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        tuio.sendBlobs({});
        for (const std::string& line : log.lines())
            if (line.find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(TuioSetup, UnresolvableHostSendsNothingAndLogsOnce) {
    oscwire::UdpReceiver rx;
    tracktest::LogCapture log;
    koTUIO tuio;
    tuio.setup("127.0.0.1", rx.port());
    tuio.ipParam = std::string("no-such-host.invalid"); // refused by the text test, restored
    EXPECT_EQ(tuio.ipParam.get(), "127.0.0.1");
    EXPECT_TRUE(log.lines().empty());

    // Direct set-up with a name bypasses the listener's restore: the name is tried (aside) and fails.
    tuio.setup("no-such-host.invalid", rx.port());
    ASSERT_TRUE(sendUntilLogged(tuio, log, "Cannot send to no-such-host.invalid"));
    std::size_t koTuioErrors = 0;
    for (const std::string& line : log.lines())
        if (line.rfind("[ error ] koTUIO: ", 0) == 0) ++koTuioErrors;
    // "Wrong IP format" for each set-up the edit runs, and exactly one line for the transport.
    std::size_t transportErrors = 0;
    for (const std::string& line : log.lines())
        if (line.find("Cannot send to no-such-host.invalid") != std::string::npos) ++transportErrors;
    EXPECT_EQ(transportErrors, 1u);
    EXPECT_EQ(koTuioErrors, log.lines().size());
    const std::size_t lines = log.lines().size();
    for (int k = 0; k < 5; ++k) {
        tuio.sendBlobs({});
        tuio.sendObjects({});
    }
    EXPECT_EQ(log.lines().size(), lines);
    EXPECT_TRUE(rx.quiet());

    tuio.setup("127.0.0.1", rx.port());
    tuio.sendBlobs({});
    auto d = rx.receive();
    EXPECT_TRUE(d.has_value());
}

// A host name for this machine, answered at once.
bool loopbackName(const std::string&, unsigned long& address, std::string&) {
    address = 0x7F000001; // 127.0.0.1
    return true;
}

// setup(host, port) writes "IP" and then "Port", and the listener runs inside each write: the new
// address is still applied once, with both values, and a host that is no dotted address is reported
// once. The old address's clients get one end bundle a profile; the new address's see the count go on.
TEST(TuioSetup, AnAddressSetUpDirectlyIsAppliedOnceAndWhole) {
    ofxOscSender::setNameLookup(loopbackName);
    const struct {
        const char* name;
        const char* host;
        std::vector<std::string> lines;
    } cases[] = {
        {.name = "another port", .host = "127.0.0.1", .lines = {}},
        {.name = "another address and port", .host = "0.0.0.0", .lines = {}}, // reaches 127.0.0.1
        {.name = "a host name and another port",
         .host = "tracker-peer",
         .lines = {"[ error ] koTUIO: Wrong IP format \"tracker-peer\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        oscwire::UdpReceiver rx, other;
        tracktest::LogCapture log;
        koTUIO tuio;
        tuio.setup("127.0.0.1", rx.port());
        tuio.setSize(640, 480);
        const auto one = Tuio::mapOf({measured(205)});
        for (int32_t k = 1; k <= 3; ++k) {
            tuio.beginFrame();
            tuio.sendObjects(one);
            tuio.sendBlobs(one);
            EXPECT_EQ(fseqOf(rx, "/tuio/2Dobj", false), k);
            EXPECT_EQ(fseqOf(rx, "/tuio/2Dblb", false), k);
        }

        tuio.setup(c.host, other.port());
        EXPECT_EQ(log.lines(), c.lines);
        EXPECT_EQ(tuio.ipParam.get(), c.host);
        EXPECT_EQ(tuio.portParam.get(), std::to_string(other.port()));
        EXPECT_EQ(fseqOf(rx, "/tuio/2Dobj", true), 4);
        EXPECT_EQ(fseqOf(rx, "/tuio/2Dblb", true), 4);
        EXPECT_TRUE(rx.quiet());

        std::optional<std::vector<char>> first;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!first && std::chrono::steady_clock::now() < deadline) {
            tuio.beginFrame();
            tuio.sendBlobs(one);
            first = other.receive(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(first.has_value()) << "nothing arrived at the new address";
        // Frames before a name's answer go nowhere but are counted; from the first that arrives on,
        // each arrives with the next count.
        oscwire::Bundle b;
        ASSERT_TRUE(oscwire::decodeBundle(*first, b));
        int32_t seen = Tuio::layout(b, "/tuio/2Dblb").fseq;
        EXPECT_GT(seen, 4);
        while (seen < tuio.frameSeq) {
            const int32_t expected = seen + 1;
            seen = fseqOf(other, "/tuio/2Dblb", false);
            ASSERT_EQ(seen, expected);
        }
        for (int32_t k = seen + 1; k <= seen + 3; ++k) {
            tuio.beginFrame();
            tuio.sendObjects(one);
            tuio.sendBlobs(one);
            EXPECT_EQ(fseqOf(other, "/tuio/2Dobj", false), k);
            EXPECT_EQ(fseqOf(other, "/tuio/2Dblb", false), k);
        }
        EXPECT_TRUE(other.quiet());
        EXPECT_TRUE(rx.quiet());
        EXPECT_EQ(log.lines(), c.lines);
    }
    ofxOscSender::setNameLookup(nullptr);
}

// Runs the body in a child process inside a network namespace of its own, whose loopback interface is
// down: every destination, 127.0.0.1 included, has no route until the body brings it up. The body's
// diagnostics come back through the pipe it is given, its result as the exit code; 77 when no namespace
// can be made here.
int inNetworkOfItsOwn(int (*body)(int report), std::string& report) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return -1;
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        ::close(pipeFds[0]);
        // The forked child has one thread, so a user namespace is possible where plain root is not.
        if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) ::_exit(77);
        ::_exit(body(pipeFds[1]));
    }
    ::close(pipeFds[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    char buffer[4096];
    for (;;) {
        pollfd p{pipeFds[0], POLLIN, 0};
        if (std::chrono::steady_clock::now() > deadline) break;
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        report.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            report += "\nthe child was ended after the deadline";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool bringLoopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

// A tracker started before the network is up: the set-up finds no route, fails with one line, is
// tried again from the sends and starts sending, with one line, once the route exists.
int sendsOnceARouteAppears(int report) {
    const auto say = [report](const std::string& text) {
        const std::string line = text + "\n";
        return ::write(report, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    };
    const int rx = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET; // any address: 127.0.0.1 does not exist before the loopback is up
    socklen_t len = sizeof a;
    if (::bind(rx, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(rx, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return say("no receiver"), 1;
    const int port = ntohs(a.sin_port);
    const std::string destination = "127.0.0.1:" + std::to_string(port);
    const auto arrived = [rx](int waitMs) {
        pollfd p{rx, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0) return false;
        char d[4096];
        return ::recv(rx, d, sizeof d, 0) > 0;
    };

    int result = 0;
    {
        tracktest::LogCapture log;
        koTUIO tuio;
        tuio.setup("127.0.0.1", port);
        tuio.setSize(640, 480);
        const std::map<int, koBlob> one{{205, measured(205)}};
        for (int frame = 0; frame < 20; ++frame) {
            tuio.sendBlobs(one);
            if (arrived(5)) result = 2;
        }
        if (log.lines().size() != 1 ||
            log.lines()[0].rfind("[ error ] koTUIO: Cannot send to " + destination + ": ", 0) != 0 ||
            log.lines()[0].find("unreachable") == std::string::npos)
            result = 3;
        if (!bringLoopbackUp()) return say("cannot bring the loopback interface up"), 4;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool sent = false;
        while (!sent && std::chrono::steady_clock::now() < deadline) {
            tuio.sendBlobs(one);
            sent = arrived(10);
        }
        if (!sent) result = 5;
        for (int frame = 0; frame < 5; ++frame) {
            tuio.sendBlobs(one);
            if (!arrived(2000)) result = 6;
        }
        if (log.lines().size() != 2 || log.lines()[1] != "[notice ] koTUIO: Sending to " + destination)
            result = result != 0 ? result : 7;
        for (const std::string& line : log.lines())
            say(line);
    }
    ::close(rx);
    return result;
}

TEST(TuioSetup, ADestinationWithoutARouteIsTriedAgainUntilItTakesBundles) {
    std::string report;
    const int result = inNetworkOfItsOwn(sendsOnceARouteAppears, report);
    if (result == 77) GTEST_SKIP() << "no network namespace can be made here";
    // 2: a bundle arrived before the route; 3: not one line for the failure; 5: nothing sent after
    // the route came; 6: frames lost after it; 7: not one line when sending started.
    EXPECT_EQ(result, 0) << report;
}

// A name service that cannot answer until the test lets it, as before the network is up.
struct LateNameService {
    static inline std::atomic<bool> answers{false};
    static inline std::atomic<int> asked{0};
    static bool lookup(const std::string& host, unsigned long& address, std::string& error) {
        ++asked;
        if (!answers) {
            error = "cannot resolve host \"" + host + "\": Temporary failure in name resolution";
            return false;
        }
        address = 0x7F000001; // 127.0.0.1
        return true;
    }
};

TEST(TuioSetup, ANameThatDoesNotResolveIsLookedUpAgainEveryFewSeconds) {
    ofxOscSender::setNameLookup(LateNameService::lookup);
    oscwire::UdpReceiver rx;
    tracktest::LogCapture log;
    koTUIO tuio;
    tuio.setup("tracker-peer", rx.port()); // no dot: the text test logs it, the set-up goes on
    ASSERT_TRUE(sendUntilLogged(tuio, log, "Cannot send to tracker-peer:"));
    const int firstAsked = LateNameService::asked;
    // The retry waits its interval: a run of frames asks again now and then, not every frame.
    for (int frame = 0; frame < 200; ++frame) {
        tuio.sendBlobs({});
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_LT(LateNameService::asked - firstAsked, 20);
    EXPECT_TRUE(rx.quiet());
    LateNameService::answers = true;
    ASSERT_TRUE(sendUntilLogged(tuio, log, "[notice ] koTUIO: Sending to tracker-peer:"));
    EXPECT_TRUE(rx.receive().has_value());
    std::size_t failures = 0;
    for (const std::string& line : log.lines())
        failures += line.find("Cannot send to") != std::string::npos;
    EXPECT_EQ(failures, 1u);
    ofxOscSender::setNameLookup(nullptr);
}

// [SECTION] Frames larger than one datagram

// A TUIO client as they are commonly built: oscpack's receiving socket and decoder, reading each
// datagram into a buffer of a fixed size (4,098 bytes in the reference client), a thread of its own.
class OscpackClient {
public:
    struct Part {
        std::size_t bytes = 0;
        std::string address;  // of every message
        bool whole = false;   // decoded without error
        bool ordered = false; // "alive" first, then the "set" messages, "fseq" last
        std::vector<int> sets, alive;
        int fseq = 0;
    };

    explicit OscpackClient(std::size_t readSize) : buffer(readSize) {
        // oscpack cannot report the port the kernel picks: take a free one and bind it.
        for (int attempt = 0; attempt < 20 && port == 0; ++attempt) {
            const int candidate = oscwire::freeLoopbackPort();
            try {
                socket.Bind(IpEndpointName("127.0.0.1", candidate));
                port = candidate;
            } catch (const std::exception&) {
            }
        }
        if (port != 0) {
            widenReceiveBuffer(port);
            reader = std::thread([this] { run(); });
        }
    }
    ~OscpackClient() {
        if (port == 0) return;
        // An empty datagram of its own wakes the reader up to stop.
        UdpTransmitSocket(IpEndpointName("127.0.0.1", port)).Send("", 0);
        reader.join();
    }

    int port = 0;

    // The parts of the next frame: datagrams up to the first whose fseq is not -1.
    std::vector<Part> frame(const std::string& address) {
        std::vector<Part> parts;
        std::unique_lock lock(mutex);
        while (arrived.wait_for(lock, std::chrono::seconds(30), [this] { return !queue.empty(); })) {
            parts.push_back(decode(queue.front()));
            queue.pop_front();
            parts.back().whole = parts.back().whole && parts.back().address == address;
            if (!parts.back().whole || parts.back().fseq != -1) break;
        }
        return parts;
    }
    // The next datagram, of either profile.
    std::optional<Part> next() {
        std::unique_lock lock(mutex);
        if (!arrived.wait_for(lock, std::chrono::seconds(30), [this] { return !queue.empty(); }))
            return std::nullopt;
        Part p = decode(queue.front());
        queue.pop_front();
        return p;
    }
    bool quiet() {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::lock_guard lock(mutex);
        return queue.empty();
    }

private:
    // A frame comes as up to 16 datagrams at once; the default buffer holds them with a margin, and
    // more room keeps them on a busy machine. oscpack hides its socket's descriptor, so it is found by
    // the port it is bound to.
    static void widenReceiveBuffer(int port) {
        for (int fd = 0; fd < 1024; ++fd) {
            sockaddr_in a{};
            socklen_t len = sizeof a;
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET ||
                ntohs(a.sin_port) != port)
                continue;
            oscwire::widenReceiveBuffer(fd);
            return;
        }
    }

    void run() {
        for (;;) {
            IpEndpointName from;
            const std::size_t n = socket.ReceiveFrom(from, buffer.data(), buffer.size());
            if (n == 0) return;
            std::lock_guard lock(mutex);
            queue.emplace_back(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
            arrived.notify_all();
        }
    }

    static Part decode(const std::vector<char>& d) {
        Part p;
        p.bytes = d.size();
        try {
            osc::ReceivedPacket packet(d.data(), static_cast<osc::osc_bundle_element_size_t>(d.size()));
            if (!packet.IsBundle()) return p;
            osc::ReceivedBundle bundle(packet);
            std::string commands; // one letter a message: a(live), s(et), f(seq)
            for (auto e = bundle.ElementsBegin(); e != bundle.ElementsEnd(); ++e) {
                osc::ReceivedMessage m(*e);
                if (e == bundle.ElementsBegin()) p.address = m.AddressPattern();
                if (p.address != m.AddressPattern()) return p;
                auto arg = m.ArgumentsBegin();
                const std::string command = (arg++)->AsString();
                commands += command[0];
                if (command == "set") {
                    p.sets.push_back((arg++)->AsInt32());
                } else if (command == "alive") {
                    for (; arg != m.ArgumentsEnd(); ++arg)
                        p.alive.push_back(arg->AsInt32());
                } else if (command == "fseq") {
                    p.fseq = arg->AsInt32();
                }
            }
            p.whole = true;
            p.ordered = commands == "a" + std::string(p.sets.size(), 's') + "f";
        } catch (const osc::Exception&) {
        }
        return p;
    }

    UdpSocket socket;
    std::vector<char> buffer;
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::vector<char>> queue;
    std::thread reader;
};

// Records a frame of the profile keeps: "alive" with n ids (12 + 4n bytes and its type tags, padded),
// "fseq" (32 bytes) and the bundle header (16) repeat in every part, and the 16 parts of 4,096 bytes
// share the "set" messages (84 bytes a blob, 76 an object). 384 blobs take 16 datagrams of 25 records
// and 385 would take 17; 409 objects take 16 of 26 and 410 would take 17.
constexpr int keptBlobs = 384;
constexpr int keptObjects = 409;

std::map<int, koBlob> spreadRecords(int count) {
    std::map<int, koBlob> m;
    for (int k = 0; k < count; ++k) {
        koBlob b = measured(300 + 7 * k);
        b.centroid.set(1 + k % 600, 1 + k % 470, 0);
        m[b.id] = b;
    }
    return m;
}

TEST(TuioSplit, FramesTakeAtMost16DatagramsOf4096BytesKeepingTheLowestIds) {
    // Whole up to the last count that fits, then cut to it, however many records come.
    const int counts[] = {10,  46,   300,  keptBlobs, keptBlobs + 1, keptObjects, keptObjects + 1,
                          800, 2000, 20000};
    tracktest::LogCapture log;
    OscpackClient client(4098); // the reference client's read size
    ASSERT_GT(client.port, 0);
    koTUIO tuio;
    tuio.setup("127.0.0.1", client.port);
    tuio.setSize(640, 480);
    for (const int records : counts) {
        const std::map<int, koBlob> m = spreadRecords(records);
        for (const bool objects : {false, true}) {
            const char* address = objects ? "/tuio/2Dobj" : "/tuio/2Dblb";
            const int kept = std::min(records, objects ? keptObjects : keptBlobs);
            std::vector<int> lowest;
            for (const auto& [id, b] : m)
                if (lowest.size() < static_cast<std::size_t>(kept)) lowest.push_back(id);
            for (int frame = 0; frame < 2; ++frame) {
                SCOPED_TRACE(::testing::Message()
                             << records << " records, " << address << " frame " << frame);
                const int32_t fseq = tuio.frameSeq + 1;
                tuio.beginFrame();
                objects ? tuio.sendObjects(m) : tuio.sendBlobs(m);
                const std::vector<OscpackClient::Part> parts = client.frame(address);
                ASSERT_FALSE(parts.empty());
                EXPECT_LE(parts.size(), 16u);
                std::vector<int> sets;
                for (const OscpackClient::Part& p : parts) {
                    ASSERT_TRUE(p.whole) << "a datagram of " << p.bytes << " bytes";
                    EXPECT_TRUE(p.ordered);
                    EXPECT_LE(p.bytes, 4096u);
                    EXPECT_EQ(p.alive, lowest) << "each part lists exactly the records sent";
                    sets.insert(sets.end(), p.sets.begin(), p.sets.end());
                }
                EXPECT_EQ(parts.back().fseq, fseq);
                EXPECT_EQ(sets, lowest) << "every kept record once, in ascending id order";
                if (records == (objects ? keptObjects : keptBlobs)) {
                    EXPECT_EQ(parts.size(), 16u) << "the largest frame sent whole fills all 16";
                }
                if (records <= 10) {
                    EXPECT_EQ(parts.size(), 1u);
                }
            }
        }
    }
    EXPECT_TRUE(client.quiet());
    // One line for each profile when its frames begin to be cut, none while they stay cut.
    EXPECT_EQ(
        log.lines(),
        (std::vector<std::string>{
            "[warning] koTUIO: \"2Dblb\": a frame of 385 records: sending the 384 with the lowest ids, what "
            "16 datagrams of 4096 bytes hold (not repeated until 100 frames in a row fit)",
            "[warning] koTUIO: \"2Dobj\": a frame of 410 records: sending the 409 with the lowest ids, what "
            "16 datagrams of 4096 bytes hold (not repeated until 100 frames in a row fit)"}));
}

// A count hovering at the limit is told once: a cut is reported again only after a run of whole frames.
TEST_F(Tuio, ACutIsReportedAgainOnlyAfterARunOfFramesThatFit) {
    const std::map<int, koBlob> large = spreadRecords(800), whole = spreadRecords(keptBlobs),
                                small = spreadRecords(10);
    const auto send = [&](const std::map<int, koBlob>& m) {
        tuio.sendBlobs(m);
        for (int parts = 1; layout(next(), "/tuio/2Dblb").fseq == -1; ++parts)
            ASSERT_LT(parts, 16);
    };
    send(large);
    send(large);
    for (int k = 0; k < 10; ++k) {
        send(whole);
        send(large);
    }
    for (int k = 1; k < koTUIO::wholeFramesEndingACut; ++k)
        send(small);
    send(large);
    EXPECT_EQ(log.lines().size(), 1u);
    for (int k = 0; k < koTUIO::wholeFramesEndingACut; ++k)
        send(small);
    send(large);
    EXPECT_TRUE(rx.quiet());
    ASSERT_EQ(log.lines().size(), 2u);
    for (const std::string& line : log.lines())
        EXPECT_NE(line.find("a frame of 800 records: sending the 384 with the lowest ids"), std::string::npos)
            << line;
}

// [SECTION] One frame count for both profiles

// The reference TUIO client's test of a bundle's fseq, with its one count for every profile: a count
// below the last one taken by at most 100 is a late frame and dropped. A count of 0 or less (-1 marks
// the parts before a frame's last) is always applied and moves nothing.
struct ReferenceClientCount {
    int32_t last = 0;
    bool takes(int32_t fseq) {
        if (fseq <= 0) return true;
        if (fseq < last && last - fseq <= 100) return false;
        last = fseq;
        return true;
    }
};

TEST(TuioFrames, BothProfilesShareOneCountThatTheReferenceClientNeverFindsLate) {
    enum class Change { ObjectsOff, ObjectsOn, BlobsOff, BlobsOn, Reload, Move };
    struct Event {
        int frame; // before which it happens
        Change change;
    };
    struct Case {
        const char* name;
        bool objects; // "Enable TUIO 2D Object" at the start; blobs are on
        std::vector<Event> events;
        int records = 2; // in each profile's frames; 100 take 4 datagrams
    };
    const Case cases[] = {
        {.name = "both on", .objects = true, .events = {}},
        {.name = "objects off for 90 frames",
         .objects = true,
         .events = {{30, Change::ObjectsOff}, {120, Change::ObjectsOn}}},
        {.name = "blobs off for 90 frames",
         .objects = true,
         .events = {{30, Change::BlobsOff}, {120, Change::BlobsOn}}},
        {.name = "a settings reload", .objects = true, .events = {{45, Change::Reload}}},
        {.name = "a port change", .objects = true, .events = {{45, Change::Move}}},
        {.name = "objects turned on late", .objects = false, .events = {{20, Change::ObjectsOn}}},
        {.name = "frames of several datagrams, objects off and on",
         .objects = true,
         .events = {{30, Change::ObjectsOff}, {120, Change::ObjectsOn}},
         .records = 100},
    };
    constexpr int frames = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::map<int, koBlob> records = spreadRecords(c.records);
        OscpackClient first(4098), second(4098);
        ASSERT_GT(first.port, 0);
        ASSERT_GT(second.port, 0);
        koTUIO tuio;
        tuio.setup("127.0.0.1", first.port);
        tuio.setSize(640, 480);
        OscpackClient* client = &first;
        std::map<const OscpackClient*, ReferenceClientCount> counts;
        bool objects = c.objects, blobs = true;
        bool objectsLive = false, blobsLive = false; // sent since last ended
        int32_t lastSent = 0;                        // fseq of the last step that sent a bundle
        int dropped = 0, miscounted = 0;
        std::string firstMiscount;

        // Runs one step of the sender and takes the frames it sends, one for each address expected, in
        // as many datagrams as each takes: all carry one count, one more than the last step's, and
        // each client takes every datagram.
        const auto step = [&](int frame, auto&& run) {
            std::vector<std::pair<OscpackClient*, const char*>> expected;
            run(expected);
            for (const auto& [to, address] : expected) {
                std::optional<OscpackClient::Part> p;
                do {
                    p = to->next();
                    ASSERT_TRUE(p.has_value()) << "frame " << frame << ": no " << address << " bundle";
                    ASSERT_TRUE(p->whole && p->ordered) << "frame " << frame;
                    EXPECT_EQ(p->address, address) << "frame " << frame;
                    dropped += !counts[to].takes(p->fseq);
                } while (p->fseq == -1);
                if (p->fseq != lastSent + 1 && miscounted++ == 0)
                    firstMiscount = "frame " + std::to_string(frame) + ": " + address + " fseq " +
                                    std::to_string(p->fseq) + " after " + std::to_string(lastSent);
            }
            if (!expected.empty()) ++lastSent;
        };
        // What the application's update does: the frame boundary, the switched-off profiles' ends,
        // then objects before blobs.
        const auto appFrame = [&](auto& expected) {
            tuio.beginFrame();
            if (!objects) tuio.endObjects();
            if (!blobs) tuio.endBlobs();
            if (!objects && std::exchange(objectsLive, false)) expected.emplace_back(client, "/tuio/2Dobj");
            if (!blobs && std::exchange(blobsLive, false)) expected.emplace_back(client, "/tuio/2Dblb");
            if (objects) {
                tuio.sendObjects(records);
                objectsLive = true;
                expected.emplace_back(client, "/tuio/2Dobj");
            }
            if (blobs) {
                tuio.sendBlobs(records);
                blobsLive = true;
                expected.emplace_back(client, "/tuio/2Dblb");
            }
        };
        // Between two updates, as the panel applies an edit or a settings load.
        const auto moveTo = [&](auto& expected) {
            tuio.portParam = std::to_string(second.port);
            if (std::exchange(objectsLive, false)) expected.emplace_back(client, "/tuio/2Dobj");
            if (std::exchange(blobsLive, false)) expected.emplace_back(client, "/tuio/2Dblb");
            client = &second;
        };
        const auto reload = [&](auto&) {
            tuio.ipParam = std::string(tuio.ipParam.get());
            tuio.portParam = std::string(tuio.portParam.get());
        };
        for (int frame = 0; frame < frames; ++frame) {
            for (const Event& e : c.events) {
                if (e.frame != frame) continue;
                if (e.change == Change::Move) step(frame, moveTo);
                if (e.change == Change::Reload) step(frame, reload);
                if (e.change == Change::ObjectsOff || e.change == Change::ObjectsOn)
                    objects = e.change == Change::ObjectsOn;
                if (e.change == Change::BlobsOff || e.change == Change::BlobsOn)
                    blobs = e.change == Change::BlobsOn;
            }
            step(frame, appFrame);
            if (::testing::Test::HasFatalFailure()) return;
        }
        EXPECT_EQ(dropped, 0) << "bundles the reference client drops as late";
        EXPECT_EQ(miscounted, 0) << "first: " << firstMiscount;
        EXPECT_TRUE(first.quiet());
        EXPECT_TRUE(second.quiet());
    }
}

// [SECTION] Decoded by liblo's oscdump

TEST_F(Tuio, OscdumpDecodesBothProfiles) {
    quiltest::TempDir dir;
    const int port = oscwire::freeLoopbackPort();
    quiltest::ProcessGuard dump({"oscdump", "-L", std::to_string(port)}, dir.file("dump.txt"),
                                dir.file("err.txt"));
    ASSERT_TRUE(dump.started());

    // oscdump prints nothing when it is ready: probe until a probe line shows.
    ofxOscSender probe;
    ASSERT_TRUE(probe.setup("127.0.0.1", port));
    ofxOscMessage ping;
    ping.setAddress("/probe");
    ping.addIntArg(1);
    bool ready = false;
    for (int k = 0; k < 100 && !ready; ++k) {
        probe.sendMessage(ping);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ready = !oscwire::readDump(dir.file("dump.txt")).empty();
    }
    ASSERT_TRUE(ready) << "oscdump did not start";

    tuio.portParam = std::to_string(port);
    tuio.sendObjects(mapOf({measured(230)}));
    tuio.sendBlobs(mapOf({measured(205), record(201, 320, 240)}));
    tuio.beginFrame();
    tuio.sendBlobs({});

    std::vector<oscwire::DumpLine> lines;
    for (int k = 0; k < 100; ++k) {
        lines = oscwire::readDump(dir.file("dump.txt"));
        std::size_t tuioLines = 0;
        for (const auto& l : lines)
            tuioLines += l.address != "/probe";
        if (tuioLines >= 9) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    dump.terminate();
    std::erase_if(lines, [](const oscwire::DumpLine& l) { return l.address == "/probe"; });
    ASSERT_EQ(lines.size(), 9u);

    using V = std::vector<std::string>;
    using oscwire::dumpFloat;
    const auto f = [](float v) { return dumpFloat(v); };
    const struct {
        const char* address;
        const char* types;
        V values;
    } expected[] = {
        {"/tuio/2Dobj", "si", {"alive", "230"}},
        {"/tuio/2Dobj",
         "siiffffffff",
         {"set", "230", "17", f(0.25f), f(0.75f), f(0.3f), f(0.01f), f(-0.01f), f(0), f(0.5f / 640 / 480),
          f(0)}},
        {"/tuio/2Dobj", "si", {"fseq", "1"}},
        {"/tuio/2Dblb", "sii", {"alive", "201", "205"}},
        {"/tuio/2Dblb",
         "sifffffffffff",
         {"set", "201", f(0.5f), f(0.5f), f(0), f(4 / 640.0f), f(6 / 480.0f), f(24 / 640.0f / 480), f(0),
          f(0), f(0), f(0), f(0)}},
        {"/tuio/2Dblb",
         "sifffffffffff",
         {"set", "205", f(0.25f), f(0.75f), f(0.3f), f(0.05f), f(0.05f), f(600 / 640.0f / 480), f(0.01f),
          f(-0.01f), f(0), f(0.5f / 640 / 480), f(0)}},
        {"/tuio/2Dblb", "si", {"fseq", "1"}},
        {"/tuio/2Dblb", "s", {"alive"}},
        {"/tuio/2Dblb", "si", {"fseq", "2"}},
    };
    for (std::size_t k = 0; k < lines.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(lines[k].address, expected[k].address);
        EXPECT_EQ(lines[k].types, expected[k].types);
        EXPECT_EQ(lines[k].values, expected[k].values);
    }
}

} // namespace
