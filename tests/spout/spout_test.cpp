// The sharing layer between processes: texture_sender publishes, this process receives through GL.
#include "Spout.h"
#include "spout_fixture.h"
#include "test_pattern.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>

using namespace spouttest;
using spout::detail::FrameHeader;

namespace {

// Creates a GL_TEXTURE_2D of the given format and size, uploading data when it is given and
// leaving the contents undefined when data is null, and returns the id, which the caller deletes.
// An unpack alignment of 1 makes odd-width rows count as tightly packed: with the default of 4, a
// 5-pixel GL_RED row would be read as 8 bytes.
GLuint makeTexture(GLenum internalFormat, unsigned w, unsigned h, GLenum format = GL_BGRA,
                   const void* data = nullptr) {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), GLsizei(w), GLsizei(h), 0, format, GL_UNSIGNED_BYTE,
                 data);
    glBindTexture(GL_TEXTURE_2D, 0);
    return id;
}

// The pattern frame number a received RGBA image shows, after checking that every pixel matches it.
::testing::AssertionResult matchesPattern(const std::vector<uint8_t>& rgba, unsigned w, unsigned h,
                                          uint32_t* n) {
    // The pattern carries its frame number in blue of pixel (0, 0), so a number is only known
    // modulo 256, and every other pixel is checked against the pattern of that number.
    const uint32_t frame = rgba[2]; // blue of pixel (0, 0)
    uint8_t want[4];
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            quiltools::testPatternPixel(x, y, frame, want);
            const uint8_t* got = &rgba[(size_t(y) * w + x) * 4];
            // testPatternPixel yields BGRA while the read-back is RGBA, so index 0 of the received
            // pixel is compared with index 2 of the wanted one and the other way round; green and
            // alpha line up.
            if (got[0] != want[2] || got[1] != want[1] || got[2] != want[0] || got[3] != want[3])
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") differs from frame " << frame;
        }
    // n may be null; it is written only when every pixel matched.
    if (n) *n = frame;
    return ::testing::AssertionSuccess();
}

// The in/out arguments that CreateReceiver and ReceiveTexture take: a zero-filled 256-byte name,
// which means an empty name until copied over, and a size that stays 0 until the receiver fills it
// in.
struct Connection {
    SpoutReceiver receiver;
    char name[256] = {};
    unsigned width = 0, height = 0;
};

} // namespace

// Runs the frame test once for each (width, height) pair.
class SpoutProcesses : public SpoutTest,
                       public ::testing::WithParamInterface<std::pair<unsigned, unsigned>> {};

TEST_P(SpoutProcesses, ReceiverTakesEveryNewFrameWithTheSendersPixels) {
    const auto [w, h] = GetParam();
    // Puts the sender in another process at 200 frames per second, so new frames keep arriving
    // while the receiver polls.
    ASSERT_TRUE(startSender({"--name", "camera one", "--pattern", "--size",
                             std::to_string(w) + "x" + std::to_string(h), "--fps", "200"}));
    Connection c;
    std::strcpy(c.name, "camera one");
    // Connecting fills in the sender's size, so the destination texture below can be made to match
    // it.
    ASSERT_TRUE(c.receiver.CreateReceiver(c.name, c.width, c.height, false));
    EXPECT_STREQ(c.name, "camera one");
    EXPECT_EQ(c.width, w);
    EXPECT_EQ(c.height, h);
    const GLuint tex = makeTexture(GL_RGBA8, w, h);
    std::vector<uint32_t> seen;
    // Each poll receives into tex, but the texture is read back and checked only when IsFrameNew
    // reports a new frame, until three frames have been collected.
    ASSERT_TRUE(waitFor([&] {
        EXPECT_TRUE(c.receiver.ReceiveTexture(c.name, c.width, c.height, tex, GL_TEXTURE_2D, false, 0));
        if (c.receiver.IsFrameNew()) {
            uint32_t n = 0;
            EXPECT_TRUE(matchesPattern(quiltest::readTextureU8(tex, GL_TEXTURE_2D, int(w), int(h), GL_RGBA),
                                       w, h, &n));
            seen.push_back(n);
        }
        return seen.size() >= 3;
    }));
    // Two frames taken one after the other as new must show different pattern numbers, so a frame
    // is never reported as new twice.
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);
    EXPECT_EQ(quiltest::takeGlError(), GLenum(GL_NO_ERROR));
    glDeleteTextures(1, &tex);
}

// 37x23 gives odd rows that do not fill 4-byte words, and 640x480 a frame of more than a megabyte.
INSTANTIATE_TEST_SUITE_P(Sizes, SpoutProcesses,
                         ::testing::Values(std::pair{64u, 48u}, std::pair{37u, 23u}, std::pair{640u, 480u}));

TEST_F(SpoutTest, EmptyNameConnectsToTheNewestSender) {
    ASSERT_TRUE(startSender({"--name", "older", "--pattern", "--size", "16x8"}));
    ASSERT_TRUE(startSender({"--name", "newer", "--pattern", "--size", "24x12"}));
    Connection c;
    // c.name is still empty here, so the receiver takes the newest sender, "newer", and writes its
    // name and its 24x12 size back.
    ASSERT_TRUE(c.receiver.CreateReceiver(c.name, c.width, c.height, false));
    EXPECT_STREQ(c.name, "newer");
    EXPECT_EQ(c.width, 24u);
    Connection byName;
    std::strcpy(byName.name, "older");
    ASSERT_TRUE(byName.receiver.CreateReceiver(byName.name, byName.width, byName.height, false));
    EXPECT_EQ(byName.width, 16u);
    Connection missing;
    std::strcpy(missing.name, "nobody");
    // A failed connection leaves the requested name in place, as the next check shows.
    EXPECT_FALSE(missing.receiver.CreateReceiver(missing.name, missing.width, missing.height, false));
    EXPECT_STREQ(missing.name, "nobody");
    // Both sender processes are still alive, so both are listed.
    EXPECT_EQ(c.receiver.GetSenderCount(), 2);
}

// A program's own outputs (here named by the receiver's exclusions, published by another process so
// that their age is known) are never connected to: not as the newest sender, not by their name, not
// by the panel.
TEST_F(SpoutTest, ExcludedSendersAreNeverConnectedTo) {
    ASSERT_TRUE(startSender({"--name", "camera", "--pattern", "--size", "16x8"}));
    ASSERT_TRUE(startSender({"--name", "studio", "--pattern", "--size", "24x12"}));
    ASSERT_TRUE(startSender({"--name", "RESULT", "--pattern", "--size", "8x8"}));
    ASSERT_TRUE(startSender({"--name", "BG", "--pattern", "--size", "8x8"}));
    Connection newest;
    // The exclusions are set before connecting: the newest sender is BG, then RESULT, and both are
    // passed over, so "studio" is taken.
    newest.receiver.SetExcludedSenders({"RESULT", "BG"});
    ASSERT_TRUE(newest.receiver.CreateReceiver(newest.name, newest.width, newest.height, false));
    EXPECT_STREQ(newest.name, "studio");

    Connection named;
    named.receiver.SetExcludedSenders({"RESULT", "BG"});
    std::strcpy(named.name, "RESULT");
    ASSERT_TRUE(named.receiver.CreateReceiver(named.name, named.width, named.height, false));
    // Asking for an excluded name behaves like the empty name and also falls through to the newest
    // sender that is not excluded.
    EXPECT_STREQ(named.name, "studio") << "a name of an own output counts as the empty name";

    // From "studio", the panel moves over the two senders that are not excluded in turn: camera,
    // studio, camera.
    for (const std::string next : {"camera", "studio", "camera"}) {
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(named.receiver.SelectSenderPanel(nullptr));
        const std::string printed = ::testing::internal::GetCapturedStdout();
        // Excluded senders are still printed in the list, but they are never the one moved to.
        EXPECT_NE(printed.find("'RESULT' 8x8 pid"), std::string::npos) << printed; // listed, not taken
        EXPECT_NE(printed.find("moves to '" + next + "'"), std::string::npos) << printed;
        // Texture 0 copies no pixels; the receive is what applies the panel's choice and writes
        // the new name back into named.name.
        ASSERT_TRUE(
            named.receiver.ReceiveTexture(named.name, named.width, named.height, 0, GL_TEXTURE_2D, false, 0));
        EXPECT_EQ(std::string(named.name), next);
    }

    // Excluded once connected: the connection is dropped and the next one passes over it.
    Connection late;
    // Connecting here works, because no exclusions are set yet.
    std::strcpy(late.name, "BG");
    ASSERT_TRUE(late.receiver.CreateReceiver(late.name, late.width, late.height, false));
    late.receiver.SetExcludedSenders({"BG"});
    EXPECT_FALSE(late.receiver.IsConnected());
    // The name still reads "BG", which is now excluded, so it counts as empty; the newest sender
    // not excluded is then RESULT.
    ASSERT_TRUE(late.receiver.ReceiveTexture(late.name, late.width, late.height, 0, GL_TEXTURE_2D, false, 0));
    EXPECT_STREQ(late.name, "RESULT");
}

TEST_F(SpoutTest, SelectSenderPanelListsTheSendersAndMovesOnToTheNextOne) {
    for (const char* n : {"first", "second", "third"})
        ASSERT_TRUE(startSender({"--name", n, "--pattern", "--size", "8x8"}));
    Connection c;
    std::strcpy(c.name, "second");
    ASSERT_TRUE(c.receiver.CreateReceiver(c.name, c.width, c.height, false));
    // From "second", each panel call moves to the next sender in the listing and wraps around:
    // third, first, and then second again.
    const std::vector<std::string> expected{"third", "first", "second"};
    for (const std::string& next : expected) {
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(c.receiver.SelectSenderPanel(nullptr));
        const std::string printed = ::testing::internal::GetCapturedStdout();
        for (const char* n : {"'first'", "'second'", "'third'"})
            EXPECT_NE(printed.find(n), std::string::npos) << printed;
        EXPECT_NE(printed.find("moves to '" + next + "'"), std::string::npos) << printed;
        ASSERT_TRUE(c.receiver.ReceiveTexture(c.name, c.width, c.height, 0, GL_TEXTURE_2D, false, 0));
        EXPECT_EQ(std::string(c.name), next);
    }
}

TEST_F(SpoutTest, SelectSenderPanelWithoutSendersReportsNothingToMoveTo) {
    SpoutReceiver r;
    ::testing::internal::CaptureStdout();
    // Without senders the call returns false, but it still prints the caption it was given and a
    // count of 0.
    EXPECT_FALSE(r.SelectSenderPanel("pick one"));
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("pick one"), std::string::npos);
    EXPECT_NE(printed.find("Spout senders: 0"), std::string::npos);
}

TEST_F(SpoutTest, ReleasedSenderIsAFailedReceiveWhileItsProcessLives) {
    // The sender publishes three frames and then releases its sender while its process stays
    // alive.
    quiltest::ProcessGuard* p =
        startSender({"--name", "brief", "--pattern", "--size", "8x8", "--frames", "3", "--then", "release"});
    ASSERT_TRUE(p);
    Connection c;
    std::strcpy(c.name, "brief");
    // The release can happen before the connection is made, so the connection itself may fail; the
    // receive is checked only when it succeeded.
    const bool connected = c.receiver.CreateReceiver(c.name, c.width, c.height, false);
    ASSERT_TRUE(waitFor([&] { return senderOutput(0).find("released") != std::string::npos; }));
    ASSERT_TRUE(p->running());
    if (connected) {
        EXPECT_FALSE(c.receiver.ReceiveTexture(c.name, c.width, c.height, 0, GL_TEXTURE_2D, false, 0));
    }
    EXPECT_FALSE(c.receiver.IsConnected());
    EXPECT_FALSE(c.receiver.ReceiveTexture(c.name, c.width, c.height, 0, GL_TEXTURE_2D, false, 0));
    // After the release nothing is listed and no segment with the fixture's prefix remains, so
    // cleanup does not wait for the process to exit.
    EXPECT_EQ(c.receiver.GetSenderCount(), 0);
    EXPECT_TRUE(segmentsWithPrefix(prefix).empty());
}

TEST_F(SpoutTest, KilledSenderIsAFailedReceiveAndItsLeftoversAreRemoved) {
    quiltest::ProcessGuard* p = startSender({"--name", "doomed", "--pattern", "--size", "32x32"});
    ASSERT_TRUE(p);
    Connection c;
    std::strcpy(c.name, "doomed");
    ASSERT_TRUE(c.receiver.CreateReceiver(c.name, c.width, c.height, false));
    EXPECT_TRUE(c.receiver.ReceiveTexture(c.name, c.width, c.height, 0, GL_TEXTURE_2D, false, 0));
    p->signal(SIGKILL);
    ASSERT_TRUE(p->waitExit(std::chrono::seconds(60)));
    // Checked before any receive: the killed process removed nothing itself, so the leftovers stay
    // until a receiver notices the dead owner.
    EXPECT_FALSE(segmentsWithPrefix(prefix).empty()); // a killed sender cleans nothing itself
    // This failed receive is what removes the killed sender's segments, as the next check after it
    // shows.
    EXPECT_FALSE(c.receiver.ReceiveTexture(c.name, c.width, c.height, 0, GL_TEXTURE_2D, false, 0));
    EXPECT_FALSE(c.receiver.IsConnected());
    EXPECT_TRUE(segmentsWithPrefix(prefix).empty());
}

TEST_F(SpoutTest, StaleEntryOfAKilledSenderDoesNotBlockANewSenderOfThatName) {
    quiltest::ProcessGuard* p = startSender({"--name", "phoenix", "--pattern", "--size", "8x8"});
    ASSERT_TRUE(p);
    p->signal(SIGKILL);
    ASSERT_TRUE(p->waitExit(std::chrono::seconds(60)));
    // The stale "phoenix" entry from the killed process must not make the new sender's creation
    // fail as a duplicate.
    ASSERT_TRUE(startSender({"--name", "phoenix", "--pattern", "--size", "12x10"}));
    Connection c;
    std::strcpy(c.name, "phoenix");
    ASSERT_TRUE(c.receiver.CreateReceiver(c.name, c.width, c.height, false));
    EXPECT_EQ(c.width, 12u);
    // The killed sender's entry has been pruned, so only the new 12x10 sender is counted.
    EXPECT_EQ(c.receiver.GetSenderCount(), 1);
}

TEST_F(SpoutTest, NameHeldByALiveSenderIsRefused) {
    ASSERT_TRUE(startSender({"--name", "taken", "--pattern", "--size", "8x8"}));
    SpoutSender second;
    // The name is held by a live process, so the second sender is refused and logs exactly one
    // line.
    EXPECT_FALSE(second.CreateSender("taken", 8, 8, 87));
    const std::vector<std::string> lines = log->take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("'taken' exists already"), std::string::npos) << lines[0];
    // An empty name, a 256-character name and a 0x0 size are each refused with one log line, three
    // lines in all.
    EXPECT_FALSE(second.CreateSender("", 8, 8, 87));
    EXPECT_FALSE(second.CreateSender(std::string(256, 'n').c_str(), 8, 8, 87));
    EXPECT_FALSE(second.CreateSender("zero", 0, 0, 87));
    EXPECT_EQ(log->take().size(), 3u);
}

TEST_F(SpoutTest, SenderRecreatedAtANewSizeIsFollowedByItsReceivers) {
    SpoutSender sender;
    ASSERT_TRUE(sender.CreateSender("resizing", 16, 16, 87));
    std::vector<uint8_t> px;
    // The sender starts at 16x16 with pattern frame 1; the receiver connects at that size.
    quiltools::fillTestPattern(px, 16, 16, 1);
    ASSERT_TRUE(sender.SendImage(px.data(), 16, 16, GL_BGRA));
    Connection c;
    std::strcpy(c.name, "resizing");
    ASSERT_TRUE(c.receiver.CreateReceiver(c.name, c.width, c.height, false));
    quiltools::fillTestPattern(px, 40, 30, 2);
    // A new size recreates the sender at 40x30 with pattern frame 2.
    ASSERT_TRUE(sender.SendImage(px.data(), 40, 30, GL_BGRA));
    // A receive into texture 0 follows the size change, and the new frame is still reported as new
    // by the next receive into tex.
    ASSERT_TRUE(c.receiver.ReceiveTexture(c.name, c.width, c.height, 0, GL_TEXTURE_2D, false, 0));
    EXPECT_EQ(c.width, 40u);
    EXPECT_EQ(c.height, 30u);
    const GLuint tex = makeTexture(GL_RGBA8, 40, 30);
    ASSERT_TRUE(c.receiver.ReceiveTexture(c.name, c.width, c.height, tex, GL_TEXTURE_2D, false, 0));
    EXPECT_TRUE(c.receiver.IsFrameNew());
    uint32_t n = 0;
    EXPECT_TRUE(matchesPattern(quiltest::readTextureU8(tex, GL_TEXTURE_2D, 40, 30, GL_RGBA), 40, 30, &n));
    EXPECT_EQ(n, 2u);
    // Nothing new: the texture is left alone.
    ASSERT_TRUE(c.receiver.ReceiveTexture(c.name, c.width, c.height, tex, GL_TEXTURE_2D, false, 0));
    EXPECT_FALSE(c.receiver.IsFrameNew());
    glDeleteTextures(1, &tex);
}

TEST_F(SpoutTest, OneChannelTextureIsSharedAsGreyAndInvertFlipsTheRows) {
    const unsigned w = 5, h = 3;
    // Three rows whose tens digit gives the row: 10..14, 20..24, 30..34.
    const uint8_t grey[w * h] = {10, 11, 12, 13, 14, 20, 21, 22, 23, 24, 30, 31, 32, 33, 34};
    const GLuint src = makeTexture(GL_R8, w, h, GL_RED, grey);
    const GLuint dst = makeTexture(GL_RGBA8, w, h);
    SpoutSender sender;
    ASSERT_TRUE(sender.CreateSender("grey", w, h, 87));
    Connection c;
    std::strcpy(c.name, "grey");
    ASSERT_TRUE(c.receiver.CreateReceiver(c.name, c.width, c.height, false));
    // One send and one receive per pass; with invert the rows come out flipped, so row 0 of dst
    // shows 30..34.
    for (bool invert : {false, true}) {
        ASSERT_TRUE(sender.SendTexture(src, GL_TEXTURE_2D, w, h, invert, 0));
        ASSERT_TRUE(c.receiver.ReceiveTexture(c.name, c.width, c.height, dst, GL_TEXTURE_2D, false, 0));
        ASSERT_TRUE(c.receiver.IsFrameNew());
        const std::vector<uint8_t> got = quiltest::readTextureU8(dst, GL_TEXTURE_2D, w, h, GL_RGBA);
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x) {
                const uint8_t want = grey[(invert ? h - 1 - y : y) * w + x];
                const uint8_t* p = &got[(y * w + x) * 4];
                // A grey value is widened to the same value in R, G and B with opaque alpha.
                EXPECT_TRUE(p[0] == want && p[1] == want && p[2] == want && p[3] == 255)
                    << "invert " << invert << " at (" << x << ", " << y << ")";
            }
    }
    EXPECT_EQ(quiltest::takeGlError(), GLenum(GL_NO_ERROR));
    GLuint both[2] = {src, dst};
    glDeleteTextures(2, both);
}

// [SECTION] A foreign writer's bad segments

namespace {

// Lists a hand-made frame segment under `name`, as a broken or hostile sender might.
std::string plantSegment(const std::string& name, uint32_t w, uint32_t h, uint32_t magic, size_t bytes,
                         int serial) {
    // The segment carries this process's pid and start ticks both in its name and as the header's
    // owner, so the owner counts as alive and the receiver's refusal can only come from the
    // contents.
    const spout::detail::ProcessStamp self = spout::detail::selfStamp();
    const std::string segment = "/" + spout::detail::prefix() + "." + std::to_string(self.pid) + "-" +
                                std::to_string(self.startTicks) + "." + std::to_string(900000 + serial);
    // O_EXCL makes the call fail if a segment of that name is left over from an earlier run.
    const int fd = shm_open(segment.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, off_t(bytes)), 0);
    void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping stays valid after the descriptor is closed.
    close(fd);
    // Placement new zeroes the header before the fields are set; ftruncate has zero-filled every
    // byte after it.
    auto* hd = new (map) FrameHeader{};
    hd->magic = magic;
    hd->version = spout::detail::kFrameVersion;
    hd->headerBytes = spout::detail::kFrameHeaderBytes;
    hd->width = w;
    hd->height = h;
    hd->slotCount = spout::detail::kSlotCount;
    hd->ownerPid = self.pid;
    hd->ownerStartTicks = self.startTicks;
    // The segment remains after the unmap until shm_unlink, so the test removes it by hand at its
    // end.
    munmap(map, bytes);
    EXPECT_EQ(spout::detail::registryAdd(name, segment), spout::detail::AddResult::Added);
    return segment;
}

// what names the case and its generated test name; logged is the text that the one refusal line
// must contain.
struct BadSegment {
    const char* what;
    uint32_t width, height, magic;
    size_t bytes;
    const char* logged;
};

} // namespace

class SpoutBadSegments : public SpoutTest, public ::testing::WithParamInterface<BadSegment> {};

TEST_P(SpoutBadSegments, AreRefusedWithOneLogLine) {
    const BadSegment& bad = GetParam();
    const std::string segment = plantSegment("bad", bad.width, bad.height, bad.magic, bad.bytes, 1);
    Connection c;
    std::strcpy(c.name, "bad");
    // Three attempts, but only one log line is expected, so a refused segment is not logged again
    // on every retry.
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_FALSE(c.receiver.CreateReceiver(c.name, c.width, c.height, false));
    const std::vector<std::string> lines = log->take();
    ASSERT_EQ(lines.size(), 1u) << bad.what;
    EXPECT_NE(lines[0].find("sender 'bad' refused"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(bad.logged), std::string::npos) << lines[0];
    // A refused connection reports no size.
    EXPECT_EQ(c.width, 0u);
    // The segment was planted by hand, so its registry entry and the segment itself are removed
    // here.
    spout::detail::registryRemove("bad", segment);
    shm_unlink(segment.c_str());
}

constexpr uint32_t kMagic = spout::detail::kFrameMagic;
constexpr size_t kHead = spout::detail::kFrameHeaderBytes;
// "over 512 MB": 16384 × 16384 × 4 bytes is 1 GiB for a single image. "short segment": 100 bytes
// after the header, far below the 12288 of one 64x48 image. "no header": room for 2 × 12288 bytes
// of images, but a magic other than kFrameMagic.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpoutBadSegments,
    ::testing::Values(BadSegment{"zero size", 0, 0, kMagic, kHead, "size 0x0"},
                      BadSegment{"too wide", 20000, 10, kMagic, kHead, "size 20000x10"},
                      BadSegment{"over 512 MB", 16384, 16384, kMagic, kHead, "size 16384x16384"},
                      BadSegment{"short segment", 64, 48, kMagic, kHead + 100, "too short"},
                      BadSegment{"no header", 64, 48, 0x12345678, kHead + 2 * 64 * 48 * 4,
                                 "no valid frame header"}),
    [](const ::testing::TestParamInfo<BadSegment>& info) {
        // Test names may hold only letters, digits and underscores, so "over 512 MB" becomes
        // "over_512_MB".
        std::string n = info.param.what;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// [SECTION] The tools end to end

#ifdef QUIL_TEXTURE_GRABBER
TEST_F(SpoutTest, GrabberSavesTheSendersFramesAsPng) {
    ASSERT_TRUE(startSender({"--name", "for grabs", "--pattern", "--size", "32x16", "--fps", "60"}));
    quiltest::ProcessGuard grabber({QUIL_TEXTURE_GRABBER, "--name", "for grabs", "--count", "3", "--out",
                                    dir.file("png"), "--timeout-ms", "90000"},
                                   dir.file("grabber.out"), dir.file("grabber.err"));
    // The grabber must exit with 0 within two minutes; otherwise its stderr is shown.
    ASSERT_EQ(grabber.waitExit(std::chrono::seconds(120)), std::optional<int>(0))
        << readFile(dir.file("grabber.err"));
    for (const char* file : {"frame_0000.png", "frame_0001.png", "frame_0002.png"}) {
        const cv::Mat bgr = cv::imread(dir.file("png/") + file, cv::IMREAD_COLOR);
        ASSERT_EQ(bgr.cols, 32) << file;
        ASSERT_EQ(bgr.rows, 16);
        // imread gives BGR, the same order as the wanted BGRA pixel, so channels 0 to 2 are
        // compared as they stand; blue of (0, 0) gives the frame number.
        const uint32_t n = bgr.at<cv::Vec3b>(0, 0)[0];
        uint8_t want[4];
        for (int y = 0; y < bgr.rows; ++y)
            for (int x = 0; x < bgr.cols; ++x) {
                quiltools::testPatternPixel(uint32_t(x), uint32_t(y), n, want);
                const cv::Vec3b got = bgr.at<cv::Vec3b>(y, x);
                ASSERT_TRUE(got[0] == want[0] && got[1] == want[1] && got[2] == want[2])
                    << file << " (" << x << ", " << y << ")";
            }
    }
}

TEST_F(SpoutTest, SenderPublishesTheSampleVideo) {
    ASSERT_TRUE(startSender({"--name", "video", "--video", QUIL_SAMPLE_VIDEO}));
    // With the empty name, the grabber takes the newest sender and must report that it connected
    // to 'video' at 640x480.
    quiltest::ProcessGuard grabber({QUIL_TEXTURE_GRABBER, "--name", "", "--count", "2", "--out",
                                    dir.file("video"), "--timeout-ms", "90000"},
                                   dir.file("grabber.out"), dir.file("grabber.err"));
    ASSERT_EQ(grabber.waitExit(std::chrono::seconds(120)), std::optional<int>(0))
        << readFile(dir.file("grabber.err"));
    EXPECT_NE(readFile(dir.file("grabber.out")).find("connected to 'video' 640x480"), std::string::npos);
    const cv::Mat frame = cv::imread(dir.file("video/frame_0001.png"), cv::IMREAD_GRAYSCALE);
    ASSERT_EQ(frame.cols, 640);
    double lo = 0, hi = 0;
    cv::minMaxLoc(frame, &lo, &hi);
    // Together, a dark minimum and a bright maximum show the frame is neither blank nor uniform.
    EXPECT_LT(lo, 40);  // dark background ...
    EXPECT_GT(hi, 180); // ... bright blobs
}

// Out of time, the grabber says what went wrong: a name that nobody lists is named as such, with what
// is listed; a sender that is listed but gave too few frames gets the count.
TEST_F(SpoutTest, GrabberOutOfTimeSaysWhetherItsSenderWasListed) {
    // At 10 frames per second, the 300 ms timeout can never yield a million frames.
    ASSERT_TRUE(startSender({"--name", "camera", "--pattern", "--size", "8x8", "--fps", "10"}));
    const struct {
        const char* name;
        const char* count;
        const char* said;
    } cases[] = {
        {.name = "NOPE",
         .count = "1",
         .said = "texture_grabber: no sender named 'NOPE' is listed (listed: 'camera')\n"},
        {.name = "camera", .count = "1000000", .said = " of 1000000 frames\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string err = dir.file(std::string(c.name) + ".err");
        quiltest::ProcessGuard grabber({QUIL_TEXTURE_GRABBER, "--name", c.name, "--count", c.count, "--out",
                                        dir.file("frames"), "--timeout-ms", "300"},
                                       dir.file("grabber.out"), err);
        // In both cases the timeout makes the grabber exit with 1, and stderr holds exactly one
        // line, as counted below.
        EXPECT_EQ(grabber.waitExit(std::chrono::seconds(120)), std::optional<int>(1));
        const std::string said = readFile(err);
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

TEST_F(SpoutTest, SenderRefusesAVideoItCannotRead) {
    quiltest::ProcessGuard p({QUIL_TEXTURE_SENDER, "--name", "x", "--video", dir.file("missing.avi")},
                             dir.file("out"), dir.file("err"));
    // A video file that does not exist makes the sender exit with 1 and say so on stderr.
    EXPECT_EQ(p.waitExit(std::chrono::seconds(60)), std::optional<int>(1));
    EXPECT_NE(readFile(dir.file("err")).find("cannot read video"), std::string::npos);
}
#endif
