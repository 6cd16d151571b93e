// Senders that break the rules: one that shrinks its segment under our mapping, ones whose frames never
// become readable, a name held by someone else, another user's registry. None may crash or flood us.
#include "Spout.h"
#include "SpoutLib.h"
#include "spout_fixture.h"
#include "test_pattern.h"
#include "unprivileged.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>

using namespace spouttest;
namespace sd = spout::detail;

namespace {

size_t countContaining(const std::vector<std::string>& lines, const std::string& needle) {
    return size_t(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.find(needle) != std::string::npos; }));
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}

std::string testName(std::string n) {
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
}

} // namespace

// [SECTION] A sender process that shrinks its segment under the receiver

class SpoutShrinkingSender : public SpoutTest, public ::testing::WithParamInterface<size_t> {
protected:
    void TearDown() override {
        hostile.reset();
        SpoutTest::TearDown();
    }
    std::unique_ptr<quiltest::ProcessGuard> hostile;
};

TEST_P(SpoutShrinkingSender, IsLostWithOneLineAndNeverCrashesTheReceiver) {
    const std::string out = dir.file("hostile.out");
    hostile = std::make_unique<quiltest::ProcessGuard>(
        std::vector<std::string>{QUIL_HOSTILE_SENDER, "shrinker", "64x48", std::to_string(GetParam())}, out,
        out + ".err");
    ASSERT_TRUE(hostile->started());
    ASSERT_TRUE(
        waitFor([&] { return readFile(out).find("ready") != std::string::npos || !hostile->running(); },
                std::chrono::seconds(60)))
        << readFile(out + ".err");
    ASSERT_TRUE(hostile->running()) << readFile(out + ".err");

    SpoutLib::Receiver receiver("shrinker", GL_RGBA8);
    ASSERT_TRUE(waitFor([&] { return receiver.receive(false); }, std::chrono::seconds(30)));
    ASSERT_TRUE(receiver.texture.isAllocated());
    ASSERT_TRUE(waitFor(
        [&] {
            EXPECT_TRUE(receiver.receive(false));
            return receiver.spout_receiver.IsFrameNew();
        },
        std::chrono::seconds(30)));
    EXPECT_TRUE(log->take().empty());

    hostile->signal(SIGUSR1);
    ASSERT_TRUE(
        waitFor([&] { return readFile(out).find("shrunk") != std::string::npos || !hostile->running(); },
                std::chrono::seconds(30)))
        << readFile(out + ".err");
    ASSERT_TRUE(hostile->running());

    EXPECT_FALSE(receiver.receive(false)); // this process survives the receive that meets the gone pages
    EXPECT_FALSE(receiver.connected);
    EXPECT_FALSE(receiver.texture.isAllocated());
    // Still listed and alive, but never taken again; no further line however often we try.
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(receiver.receive(false));
    const std::vector<std::string> lines = log->take();
    ASSERT_EQ(lines.size(), 1u) << joined(lines);
    EXPECT_NE(lines[0].find("sender 'shrinker' lost"), std::string::npos) << lines[0];
    EXPECT_TRUE(hostile->running());
}

INSTANTIATE_TEST_SUITE_P(ShrunkTo, SpoutShrinkingSender,
                         ::testing::Values(size_t(0), size_t(sd::kFrameHeaderBytes),
                                           size_t(sd::kFrameHeaderBytes + 5000)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::to_string(info.param) + "_bytes";
                         });

// [SECTION] Listed senders whose frames never become readable

namespace {

struct Unreadable {
    const char* what;
    uint64_t frame;  // the header's frame counter
    uint32_t latest; // its slot index
    uint64_t seq;    // that slot's sequence counter (odd: being written)
    uint64_t slotFrame;
};

// A frame segment of this process, listed under `name`, with the counters a broken writer left.
class PlantedSegment {
public:
    PlantedSegment(const std::string& name, uint32_t w, uint32_t h) : name(name) {
        const sd::ProcessStamp self = sd::selfStamp();
        segment = "/" + sd::prefix() + "." + std::to_string(self.pid) + "-" +
                  std::to_string(self.startTicks) + ".7" + std::to_string(++serial());
        bytes = sd::kFrameHeaderBytes + sd::kSlotCount * size_t(w) * h * 4;
        const int fd = shm_open(segment.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(ftruncate(fd, off_t(bytes)), 0);
        header =
            static_cast<sd::FrameHeader*>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        close(fd);
        new (header) sd::FrameHeader{};
        header->magic = sd::kFrameMagic;
        header->version = sd::kFrameVersion;
        header->headerBytes = sd::kFrameHeaderBytes;
        header->width = w;
        header->height = h;
        header->slotCount = sd::kSlotCount;
        header->ownerPid = self.pid;
        header->ownerStartTicks = self.startTicks;
        EXPECT_EQ(sd::registryAdd(name, segment), sd::AddResult::Added);
    }
    ~PlantedSegment() {
        sd::registryRemove(name, segment);
        munmap(header, bytes);
        shm_unlink(segment.c_str());
    }
    PlantedSegment(const PlantedSegment&) = delete;
    PlantedSegment& operator=(const PlantedSegment&) = delete;

    const std::string& segmentName() const { return segment; }
    std::string path() const { return "/dev/shm" + segment; }
    void list() { EXPECT_EQ(sd::registryAdd(name, segment), sd::AddResult::Added); }
    void unlist() { sd::registryRemove(name, segment); }
    void shrink(off_t to) {
        const int fd = shm_open(segment.c_str(), O_RDWR, 0);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(ftruncate(fd, to), 0);
        close(fd);
    }

    void breakHeader() { header->magic = 0; }
    void mendHeader() { header->magic = sd::kFrameMagic; }
    void release() { header->state = sd::kReleased; }
    void set(uint64_t frame, uint32_t latest, uint64_t seq, uint64_t slotFrame) {
        header->slots[0].seq = seq;
        header->slots[0].frame = slotFrame;
        header->latest = latest;
        header->frame = frame;
    }

private:
    static int& serial() {
        static int n = 0;
        return n;
    }
    std::string name, segment;
    size_t bytes = 0;
    sd::FrameHeader* header = nullptr;
};

} // namespace

class SpoutUnreadableSender : public SpoutTest, public ::testing::WithParamInterface<Unreadable> {};

TEST_P(SpoutUnreadableSender, IsLostAfterASecondWithOneLineUntilItShowsANewFrame) {
    const Unreadable& bad = GetParam();
    PlantedSegment planted("stuck", 16, 8);
    planted.set(bad.frame, bad.latest, bad.seq, bad.slotFrame);
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 8, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);

    SpoutReceiver receiver;
    char name[256] = "stuck";
    unsigned w = 0, h = 0;
    ASSERT_TRUE(receiver.CreateReceiver(name, w, h, false));
    const auto connected = std::chrono::steady_clock::now();
    int receives = 0;
    while (receiver.ReceiveTexture(name, w, h, tex, GL_TEXTURE_2D, false, 0) &&
           std::chrono::steady_clock::now() - connected < std::chrono::seconds(60)) {
        EXPECT_FALSE(receiver.IsFrameNew());
        ++receives;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(std::chrono::steady_clock::now() - connected, std::chrono::seconds(1));
    EXPECT_GE(receives, 2);
    EXPECT_FALSE(receiver.IsConnected());
    std::vector<std::string> lines = log->take();
    ASSERT_EQ(lines.size(), 1u) << joined(lines);
    EXPECT_NE(lines[0].find("sender 'stuck' lost: no readable frame for a second"), std::string::npos)
        << lines[0];

    // Still listed: it is not taken back, and nothing more is logged, while its counters stay put.
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(receiver.ReceiveTexture(name, w, h, tex, GL_TEXTURE_2D, false, 0));
    EXPECT_TRUE(log->take().empty());

    // Once it writes a whole frame it is a sender like any other.
    planted.set(bad.frame + 1, 0, 2, bad.frame + 1);
    ASSERT_TRUE(receiver.ReceiveTexture(name, w, h, tex, GL_TEXTURE_2D, false, 0));
    ASSERT_TRUE(receiver.ReceiveTexture(name, w, h, tex, GL_TEXTURE_2D, false, 0));
    EXPECT_TRUE(receiver.IsFrameNew());
    EXPECT_TRUE(log->take().empty());
    glDeleteTextures(1, &tex);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpoutUnreadableSender,
                         ::testing::Values(Unreadable{"sequence counter stuck odd", 5, 0, 9, 5},
                                           Unreadable{"slot index out of range", 5, 7, 2, 5},
                                           Unreadable{"slot holds another frame", 5, 0, 2, 4},
                                           Unreadable{"no frame ever", 0, 0, 0, 0}),
                         [](const ::testing::TestParamInfo<Unreadable>& info) {
                             return testName(info.param.what);
                         });

// The size is checked at every look, but a shrink can land between that check and the copy: the copy
// itself must turn the fault into a failed read.
TEST_F(SpoutTest, ACopyThatMeetsTheShrunkPagesIsAFailedRead) {
    for (const off_t to : {off_t(0), off_t(sd::kFrameHeaderBytes)}) {
        PlantedSegment planted("shrinking", 32, 16);
        planted.set(1, 0, 2, 1);
        sd::FrameReader reader;
        ASSERT_EQ(reader.open(planted.segmentName()), sd::FrameReader::OpenResult::Ok);
        std::vector<uint8_t> dst(reader.frameBytes());
        uint64_t frame = 0;
        ASSERT_EQ(reader.read(dst.data(), frame), sd::FrameReader::ReadResult::Frame);
        EXPECT_EQ(frame, 1u);
        planted.shrink(to);
        EXPECT_EQ(reader.read(dst.data(), frame), sd::FrameReader::ReadResult::Fault) << to;
        EXPECT_EQ(reader.read(nullptr, frame),
                  to == 0 ? sd::FrameReader::ReadResult::Fault : sd::FrameReader::ReadResult::Frame);
        EXPECT_TRUE(reader.look().fault);
    }
}

// A fault the guard does not own still ends the process as SIGBUS always did.
TEST(SpoutGuard, AForeignSigbusStillEndsTheProcess) {
    sd::FrameReader reader; // installs the guard
    EXPECT_EQ(reader.open("/not-a-segment"), sd::FrameReader::OpenResult::Invalid);
    EXPECT_EXIT(
        {
            char path[] = "/tmp/quil_sigbus_XXXXXX";
            const int fd = mkstemp(path);
            unlink(path);
            if (fd < 0 || ftruncate(fd, 4096) != 0) std::_Exit(3);
            auto* p = static_cast<volatile char*>(mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0));
            (void)p[4096]; // past the end of the file
            std::_Exit(0);
        },
        [](int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); }, "");
}

// An idle sender is not an unreadable one: its last frame stays readable however long it waits.
TEST_F(SpoutTest, IdleSenderIsKeptPastASecond) {
    SpoutSender sender;
    ASSERT_TRUE(sender.CreateSender("idle", 8, 4, 87));
    std::vector<uint8_t> px;
    quiltools::fillTestPattern(px, 8, 4, 3);
    ASSERT_TRUE(sender.SendImage(px.data(), 8, 4, GL_BGRA));
    SpoutReceiver receiver;
    char name[256] = "idle";
    unsigned w = 0, h = 0;
    ASSERT_TRUE(receiver.CreateReceiver(name, w, h, false));
    const auto start = std::chrono::steady_clock::now();
    int receives = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1500) || receives < 5) {
        ASSERT_TRUE(receiver.ReceiveTexture(name, w, h, 0, GL_TEXTURE_2D, false, 0));
        ++receives;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(log->take().empty());
}

// [SECTION] A refused sender creation, retried every frame

namespace {

// Names of our prefix created in /dev/shm while it watches.
class ShmCreations {
public:
    explicit ShmCreations(std::string prefix) : prefix(std::move(prefix)) {
        fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd >= 0) inotify_add_watch(fd, "/dev/shm", IN_CREATE);
    }
    ~ShmCreations() {
        if (fd >= 0) close(fd);
    }
    bool watching() const { return fd >= 0; }
    std::vector<std::string> take() {
        std::vector<std::string> names;
        alignas(inotify_event) char buf[8192];
        ssize_t n = 0;
        while ((n = read(fd, buf, sizeof buf)) > 0) {
            for (char* p = buf; p < buf + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                const std::string file = e->len ? e->name : "";
                if (file.rfind(prefix + ".", 0) == 0) names.push_back(file);
                p += sizeof(inotify_event) + e->len;
            }
        }
        return names;
    }

private:
    std::string prefix;
    int fd = -1;
};

ofTexture patternTexture(int w, int h) {
    std::vector<uint8_t> bgra;
    quiltools::fillTestPattern(bgra, uint32_t(w), uint32_t(h), 1);
    ofTexture t;
    t.allocate(w, h, GL_RGBA8);
    const GLenum target = GLenum(t.getTextureData().textureTarget);
    glBindTexture(target, t.getTextureData().textureID);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(target, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, bgra.data());
    glBindTexture(target, 0);
    return t;
}

} // namespace

TEST_F(SpoutTest, OutputWhoseNameIsHeldElsewhereLogsOnceAndMakesNoSegmentPerRetry) {
    auto holder = std::make_unique<SpoutSender>();
    ASSERT_TRUE(holder->CreateSender("RESULT", 8, 8, 87));
    const ofTexture frame = patternTexture(64, 48);
    ShmCreations creations(prefix);
    ASSERT_TRUE(creations.watching());
    SpoutLib::Sender output("RESULT");
    ::testing::internal::CaptureStdout();
    for (int i = 0; i < 60; ++i)
        output.send(frame, false, 87);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(output.spout_sender, nullptr);
    std::vector<std::string> lines = log->take();
    ASSERT_EQ(lines.size(), 1u) << joined(lines);
    EXPECT_NE(lines[0].find("a sender named 'RESULT' exists already"), std::string::npos) << lines[0];
    EXPECT_TRUE(creations.take().empty()) << "a segment was made for a name that is taken";

    // Once the name is free the next send creates it; a later refusal is worth a line again.
    holder.reset();
    ::testing::internal::CaptureStdout();
    output.send(frame, false, 87);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[SpoutLib::Sender] 'RESULT' is created\n");
    output.release();
    holder = std::make_unique<SpoutSender>();
    ASSERT_TRUE(holder->CreateSender("RESULT", 8, 8, 87));
    ::testing::internal::CaptureStdout();
    for (int i = 0; i < 5; ++i)
        output.send(frame, false, 87);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(countContaining(log->take(), "exists already"), 1u);
}

// A process that keeps the registry locked (as one stopped inside a registry call does) makes no call
// of ours wait: lookups find nothing, outputs are not created (and make no segment), a connected input
// keeps flowing, a release is unlisted once the lock is free; one line says why, once.
TEST_F(SpoutTest, ARegistryLockedElsewhereMakesNoCallWait) {
    ASSERT_TRUE(startSender({"--name", "camera", "--pattern", "--size", "16x8", "--fps", "100"}));
    SpoutLib::Receiver input("camera", GL_RGBA8);
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(input.receive(false));
    auto early = std::make_unique<SpoutSender>();
    ASSERT_TRUE(early->CreateSender("early", 8, 8, 87));
    quiltest::ProcessGuard* holder =
        startSender({"--name", "holder", "--pattern", "--size", "8x8", "--lock-registry"});
    ASSERT_TRUE(holder);
    ASSERT_TRUE(waitFor([&] { return senderOutput(1).find("registry locked") != std::string::npos; }));
    // Busy from here at the latest; no call of ours has met the lock yet.
    const auto start = std::chrono::steady_clock::now();
    ShmCreations creations(prefix);
    ASSERT_TRUE(creations.watching());

    early.reset(); // its entry cannot be removed now
    const ofTexture frame = patternTexture(8, 8);
    SpoutLib::Sender output("RESULT");
    SpoutLib::Receiver lookup("holder", GL_RGBA8);
    const std::string said = "locked by another process for over a second";
    std::vector<std::string> lines;
    int newFrames = 0;
    auto calls = [&] {
        output.send(frame, false, 87);
        EXPECT_FALSE(lookup.receive(false));
        EXPECT_TRUE(input.receive(false));
        newFrames += input.spout_receiver.IsFrameNew();
        for (std::string& l : log->take())
            lines.push_back(std::move(l));
    };
    ASSERT_TRUE(waitFor([&] {
        calls();
        return countContaining(lines, said) > 0 && newFrames >= 3;
    })) << joined(lines);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    for (int i = 0; i < 20; ++i)
        calls();
    EXPECT_EQ(lines.size(), 1u) << joined(lines);
    EXPECT_EQ(output.spout_sender, nullptr);
    EXPECT_TRUE(creations.take().empty()) << "an output made a segment while it could not be listed";
    EXPECT_TRUE(holder->running());

    // Free again: the next look finds the holder, the output is listed, the early sender is gone.
    holder->signal(SIGUSR1);
    ASSERT_TRUE(waitFor([&] { return senderOutput(1).find("registry free") != std::string::npos; }));
    ASSERT_TRUE(waitFor([&] { return lookup.receive(false); }));
    EXPECT_EQ(lookup.get_name(), "holder");
    output.send(frame, false, 87);
    EXPECT_NE(output.spout_sender, nullptr);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("[SpoutLib::Sender] 'RESULT' is created"), std::string::npos) << printed;
    char name[256] = {};
    std::vector<std::string> listed;
    for (int i = 0; SpoutReceiver().GetSenderName(i, name); ++i)
        listed.push_back(name);
    EXPECT_EQ(listed, (std::vector<std::string>{"camera", "holder", "RESULT"}));
    EXPECT_EQ(countContaining(log->take(), said), 0u);
}

// [SECTION] Listed senders that cannot be opened

// A listed sender that cannot be opened, newer than a live one: its segment is gone (released while
// another process held the registry lock, so its entry stays until its own process calls in again,
// which this one never does), it says it released while its owner lives, or it is refused as hostile.
// The receiver passes over it, every poll, with one line a receiver where it is worth one.
enum class Blocking { ReleasedUnderLock, Released, Refused };

struct BlockingCase {
    Blocking kind;
    const char* name;
    const char* logged; // once a receiver; nullptr: nothing
};

class SpoutBlockingEntry : public SpoutTest, public ::testing::WithParamInterface<BlockingCase> {};

TEST_P(SpoutBlockingEntry, IsPassedOverForTheNewestSenderThatOpens) {
    ASSERT_TRUE(startSender({"--name", "camera", "--pattern", "--size", "16x8", "--fps", "100"}));
    std::unique_ptr<PlantedSegment> planted;
    const char* blocking = GetParam().name;
    if (GetParam().kind == Blocking::ReleasedUnderLock) {
        quiltest::ProcessGuard* stale =
            startSender({"--name", "stale", "--pattern", "--size", "8x8", "--then", "release"});
        ASSERT_TRUE(stale);
        quiltest::ProcessGuard* holder =
            startSender({"--name", "holder", "--pattern", "--size", "8x8", "--lock-registry"});
        ASSERT_TRUE(holder);
        ASSERT_TRUE(waitFor([&] { return senderOutput(2).find("registry locked") != std::string::npos; }));
        stale->signal(SIGUSR2); // stops sending and releases, under the lock
        ASSERT_TRUE(waitFor([&] { return senderOutput(1).find("released") != std::string::npos; }));
        ASSERT_EQ(holder->terminate(std::chrono::seconds(30)), std::optional<int>(0)); // the lock is free
        ASSERT_TRUE(stale->running());
    } else {
        planted = std::make_unique<PlantedSegment>(blocking, 16, 8);
        planted->set(1, 0, 2, 1);
        GetParam().kind == Blocking::Refused ? planted->breakHeader() : planted->release();
    }

    ::testing::internal::CaptureStdout();
    SpoutLib::Receiver input("", GL_RGBA8);
    SpoutLib::Receiver named(blocking, GL_RGBA8);
    int polls = 0, newFrames = 0;
    const bool flowing = waitFor(
        [&] {
            ++polls;
            EXPECT_FALSE(named.receive(false));
            if (!input.receive(false)) return false;
            newFrames += input.spout_receiver.IsFrameNew();
            return newFrames >= 3;
        },
        std::chrono::seconds(30));
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(flowing) << "no frame in " << polls << " polls";
    EXPECT_EQ(input.get_name(), "camera");
    EXPECT_EQ(printed, "[SpoutLib::Receiver] 'camera' is created 16x8\n");
    EXPECT_FALSE(named.connected);
    // One line a receiver however often it was passed over.
    const std::vector<std::string> lines = log->take();
    const char* logged = GetParam().logged;
    EXPECT_EQ(lines.size(), logged ? 2u : 0u) << joined(lines);
    if (logged) {
        EXPECT_EQ(countContaining(lines, logged), 2u) << joined(lines);
    }
    if (GetParam().kind != Blocking::ReleasedUnderLock) return;

    // The gone segment's entry outlives it while its owner lives, but holds its name no longer.
    ASSERT_TRUE(startSender({"--name", "stale", "--pattern", "--size", "8x8", "--fps", "100"}));
    EXPECT_TRUE(waitFor([&] { return named.receive(false); }, std::chrono::seconds(30)));
    EXPECT_EQ(named.get_name(), "stale");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpoutBlockingEntry,
    ::testing::Values(BlockingCase{.kind = Blocking::ReleasedUnderLock,
                                   .name = "stale",
                                   .logged = "sender 'stale' passed over: its frame segment is gone"},
                      BlockingCase{.kind = Blocking::Released, .name = "released", .logged = nullptr},
                      BlockingCase{.kind = Blocking::Refused,
                                   .name = "hostile",
                                   .logged = "sender 'hostile' refused: no valid frame header"}),
    [](const ::testing::TestParamInfo<BlockingCase>& info) {
        switch (info.param.kind) {
        case Blocking::ReleasedUnderLock:
            return "ReleasedUnderAHeldLock";
        case Blocking::Released:
            return "ReleasedWhileItsOwnerLives";
        case Blocking::Refused:
            break;
        }
        return "RefusedAsHostile";
    });

// Space moves on to the next sender that can be taken: a refused entry (a FIFO for a segment) and a
// gone one (its segment never made) between live senders are passed over with one line each, the
// count wraps round, and a second press before any receive counts from the sender the first selected.
TEST_F(SpoutTest, SelectSenderPanelPassesOverEntriesThatCannotBeTaken) {
    struct Planted {
        std::string name, segment;
        ~Planted() {
            sd::registryRemove(name, segment);
            unlink(("/dev/shm" + segment).c_str());
        }
    };
    const sd::ProcessStamp self = sd::selfStamp();
    const auto plant = [&](const char* name, const char* serial, bool fifo) {
        auto p = std::make_unique<Planted>();
        p->name = name;
        p->segment = "/" + prefix + "." + std::to_string(self.pid) + "-" + std::to_string(self.startTicks) +
                     "." + serial;
        if (fifo) {
            EXPECT_EQ(mkfifo(("/dev/shm" + p->segment).c_str(), 0600), 0) << std::strerror(errno);
        }
        EXPECT_EQ(sd::registryAdd(p->name, p->segment), sd::AddResult::Added);
        return p;
    };
    ASSERT_TRUE(startSender({"--name", "camera", "--pattern", "--size", "16x8"}));
    const auto intruder = plant("intruder", "97", true);
    ASSERT_TRUE(startSender({"--name", "studio", "--pattern", "--size", "8x8"}));
    ASSERT_TRUE(startSender({"--name", "monitor", "--pattern", "--size", "8x4"}));
    const auto ghost = plant("ghost", "98", false);

    SpoutReceiver receiver;
    char name[256] = "camera";
    unsigned w = 0, h = 0;
    ASSERT_TRUE(receiver.CreateReceiver(name, w, h, false));
    const struct {
        int presses;                    // before the next receive
        std::vector<std::string> moves; // what each press said it moves to
        std::string connected;          // after the receive
    } steps[] = {
        {.presses = 1, .moves = {"studio"}, .connected = "studio"},
        {.presses = 1, .moves = {"monitor"}, .connected = "monitor"},
        {.presses = 1, .moves = {"camera"}, .connected = "camera"},
        {.presses = 2, .moves = {"studio", "monitor"}, .connected = "monitor"},
        {.presses = 1, .moves = {"camera"}, .connected = "camera"},
        {.presses = 1, .moves = {"studio"}, .connected = "studio"},
    };
    std::vector<std::string> lines;
    for (const auto& step : steps) {
        SCOPED_TRACE("to " + step.connected);
        for (const std::string& move : step.moves) {
            ::testing::internal::CaptureStdout();
            EXPECT_TRUE(receiver.SelectSenderPanel(nullptr));
            const std::string printed = ::testing::internal::GetCapturedStdout();
            EXPECT_NE(printed.find("Spout receiver moves to '" + move + "'\n"), std::string::npos) << printed;
            EXPECT_EQ(printed.find("moves to", printed.find("moves to") + 1), std::string::npos) << printed;
        }
        ASSERT_TRUE(receiver.ReceiveTexture(name, w, h, 0, GL_TEXTURE_2D, false, 0));
        EXPECT_EQ(std::string(name), step.connected);
        for (std::string& l : log->take())
            lines.push_back(std::move(l));
    }
    EXPECT_EQ(lines.size(), 2u) << joined(lines);
    EXPECT_EQ(countContaining(lines, "sender 'intruder' refused: not a regular shared-memory file"), 1u)
        << joined(lines);
    EXPECT_EQ(countContaining(lines, "sender 'ghost' passed over: its frame segment is gone"), 1u)
        << joined(lines);
}

// An unlisting that a lock held elsewhere put off is made at the owner's next call into the sharing
// layer once the lock is free, here a frame's send or receive; until then other programs still find the
// entry (and pass over its gone segment). Nothing else in this process touches the registry meanwhile.
enum class NextCall { Send, Receive };

class SpoutPutOffRemoval : public SpoutTest, public ::testing::WithParamInterface<NextCall> {
protected:
    // What another process's receiver asking for "stale" said: it passes over a listed entry with a line.
    std::string lookForStaleElsewhere() {
        const std::string out = dir.file("looker" + std::to_string(++lookers) + ".out");
        quiltest::ProcessGuard looker({QUIL_TEXTURE_GRABBER, "--name", "stale", "--count", "1", "--out",
                                       dir.file("frames"), "--timeout-ms", "200"},
                                      out, out + ".err");
        EXPECT_EQ(looker.waitExit(std::chrono::seconds(60)), std::optional<int>(1));
        return readFile(out) + readFile(out + ".err");
    }
    int lookers = 0;
};

TEST_P(SpoutPutOffRemoval, IsMadeAtTheNextSendOrReceiveOnceTheLockIsFree) {
    ASSERT_TRUE(startSender({"--name", "camera", "--pattern", "--size", "16x8", "--fps", "100"}));
    ::testing::internal::CaptureStdout();
    SpoutLib::Receiver input("camera", GL_RGBA8);
    ASSERT_TRUE(waitFor([&] { return input.receive(false); }));
    const ofTexture frame = patternTexture(8, 8);
    SpoutLib::Sender output("RESULT");
    output.send(frame, false, 87);
    ASSERT_NE(output.spout_sender, nullptr);
    auto stale = std::make_unique<SpoutSender>();
    ASSERT_TRUE(stale->CreateSender("stale", 8, 8, 87));

    quiltest::ProcessGuard* holder =
        startSender({"--name", "holder", "--pattern", "--size", "8x8", "--lock-registry"});
    ASSERT_TRUE(holder);
    ASSERT_TRUE(waitFor([&] { return senderOutput(1).find("registry locked") != std::string::npos; }));
    stale.reset(); // cannot be unlisted now
    holder->signal(SIGUSR1);
    ASSERT_TRUE(waitFor([&] { return senderOutput(1).find("registry free") != std::string::npos; }));

    const std::string passedOver = "sender 'stale' passed over";
    std::string said = lookForStaleElsewhere();
    EXPECT_NE(said.find(passedOver), std::string::npos) << said;
    if (GetParam() == NextCall::Send)
        output.send(frame, false, 87);
    else
        EXPECT_TRUE(input.receive(false));
    said = lookForStaleElsewhere();
    EXPECT_EQ(said.find(passedOver), std::string::npos) << said;
    ::testing::internal::GetCapturedStdout();
    EXPECT_NE(output.spout_sender, nullptr);
    EXPECT_TRUE(input.connected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpoutPutOffRemoval, ::testing::Values(NextCall::Send, NextCall::Receive),
                         [](const ::testing::TestParamInfo<NextCall>& info) {
                             return info.param == NextCall::Send ? "Send" : "Receive";
                         });

// Another user's registry (and the single shared one of older builds) is neither read nor rewritten.
TEST_F(SpoutTest, ForeignRegistriesAreLeftAlone) {
    const std::string own = sd::registryName();
    EXPECT_NE(own.find("." + std::to_string(geteuid()) + "."), std::string::npos) << own;
    const std::vector<std::string> foreign{"/dev/shm/" + prefix + ".registry",
                                           "/dev/shm/" + prefix + "." + std::to_string(geteuid() + 1) +
                                               ".registry"};
    const std::string junk(20000, 'j');
    for (const std::string& path : foreign) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0000);
        ASSERT_GE(fd, 0) << path;
        ASSERT_EQ(write(fd, junk.data(), junk.size()), ssize_t(junk.size()));
        close(fd);
    }
    SpoutSender sender;
    ASSERT_TRUE(sender.CreateSender("mine", 8, 8, 87));
    SpoutReceiver receiver;
    char name[256] = "mine";
    unsigned w = 0, h = 0;
    EXPECT_TRUE(receiver.CreateReceiver(name, w, h, false));
    EXPECT_EQ(receiver.GetSenderCount(), 1);
    sender.ReleaseSender();
    EXPECT_TRUE(log->take().empty());
    for (const std::string& path : foreign) {
        EXPECT_EQ(readFile(path), junk) << path;
        unlink(path.c_str());
    }
}

// What a receiver remembers of a refused segment lasts while the registry lists it: a registry it could
// not read (locked elsewhere) lists nothing but unlists nothing either, and a segment unlisted and listed
// again is judged anew.
TEST_F(SpoutTest, ARefusedSegmentIsForgottenOnlyOnceTheRegistryNoLongerListsIt) {
    PlantedSegment planted("hostile", 16, 8);
    planted.set(1, 0, 2, 1);
    planted.breakHeader();
    SpoutReceiver receiver;
    char name[256] = "hostile";
    unsigned w = 0, h = 0;
    EXPECT_FALSE(receiver.CreateReceiver(name, w, h, false));
    const std::string refused = "sender 'hostile' refused";
    EXPECT_EQ(countContaining(log->take(), refused), 1u);

    quiltest::ProcessGuard* holder =
        startSender({"--name", "holder", "--pattern", "--size", "8x8", "--lock-registry"});
    ASSERT_TRUE(holder);
    ASSERT_TRUE(waitFor([&] { return senderOutput(0).find("registry locked") != std::string::npos; }));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(receiver.CreateReceiver(name, w, h, false));
    holder->signal(SIGUSR1);
    ASSERT_TRUE(waitFor([&] { return senderOutput(0).find("registry free") != std::string::npos; }));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(receiver.CreateReceiver(name, w, h, false));
    std::vector<std::string> lines = log->take();
    EXPECT_EQ(countContaining(lines, refused), 0u) << joined(lines);

    planted.unlist();
    EXPECT_FALSE(receiver.CreateReceiver(name, w, h, false));
    planted.mendHeader();
    planted.list();
    EXPECT_TRUE(receiver.CreateReceiver(name, w, h, false));
    EXPECT_EQ(w, 16u);
    lines = log->take();
    EXPECT_EQ(countContaining(lines, refused), 0u) << joined(lines);
}

// A segment that cannot be opened for now (here for want of permission, as an ordinary user) is no gone
// one: it is tried again once a second, with one line, and taken once it opens.
TEST_F(SpoutTest, ASegmentThatCannotBeOpenedForNowIsTriedAgainUntilItOpens) {
    QUILTEST_RUN_UNPRIVILEGED();
    ASSERT_TRUE(startSender({"--name", "camera", "--pattern", "--size", "16x8", "--fps", "100"}));
    const std::optional<sd::SenderInfo> camera = sd::registryFind("camera");
    ASSERT_TRUE(camera);
    const std::string path = "/dev/shm" + camera->segment;
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    SpoutReceiver receiver;
    char name[256] = "camera";
    unsigned w = 0, h = 0;
    const auto firstTry = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(receiver.CreateReceiver(name, w, h, false));
    std::vector<std::string> lines = log->take();
    ASSERT_EQ(lines.size(), 1u) << joined(lines);
    EXPECT_NE(lines[0].find("sender 'camera' cannot be opened now (Permission denied)"), std::string::npos)
        << lines[0];

    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    EXPECT_TRUE(
        waitFor([&] { return receiver.CreateReceiver(name, w, h, false); }, std::chrono::seconds(30)));
    EXPECT_GE(std::chrono::steady_clock::now() - firstTry, std::chrono::seconds(1)) << "tried again at once";
    EXPECT_EQ(w, 16u);
    lines = log->take();
    EXPECT_TRUE(lines.empty()) << joined(lines);
}

// [SECTION] Names in /dev/shm that are no regular shared-memory files of ours

// A FIFO would hold a plain open until someone opens it for writing (stopping every frame), a link
// could lead anywhere, and a file of another user's is none of ours: each is refused with one line.
enum class Where { Segment, Registry };
enum class Stand { Fifo, Link, ForeignOwner };

struct NotRegular {
    const char* what;
    Where where;
    Stand stand;
    const char* logged;
};

class SpoutNotARegularFile : public SpoutTest, public ::testing::WithParamInterface<NotRegular> {
protected:
    void TearDown() override {
        sd::registryRemove("intruder", segmentName());
        for (const std::string& path : made)
            unlink(path.c_str());
        SpoutTest::TearDown();
    }
    // A name of this process's form that no sender of ours uses.
    std::string segmentName() const {
        const sd::ProcessStamp self = sd::selfStamp();
        return "/" + prefix + "." + std::to_string(self.pid) + "-" + std::to_string(self.startTicks) + ".99";
    }
    // Puts the FIFO, the link or the foreign file at `path`; a link leads to `target`.
    void plant(const std::string& path, const std::string& target) {
        made.push_back(path);
        switch (GetParam().stand) {
        case Stand::Fifo:
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
            break;
        case Stand::Link:
            ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << std::strerror(errno);
            break;
        case Stand::ForeignOwner:
            ASSERT_EQ(chown(path.c_str(), geteuid() + 1, gid_t(-1)), 0) << std::strerror(errno);
            break;
        }
    }
    std::vector<std::string> made;
};

TEST_P(SpoutNotARegularFile, IsRefusedWithOneLineAndNeverWaitedOn) {
    const NotRegular& c = GetParam();
    if (c.stand == Stand::ForeignOwner && geteuid() != 0) GTEST_SKIP() << "only root gives a file away";
    // The regular file a link or a foreign owner leads to: a frame of ours, or an empty file.
    std::unique_ptr<PlantedSegment> frame;
    std::string path, target;
    if (c.where == Where::Segment) {
        frame =
            std::make_unique<PlantedSegment>(c.stand == Stand::ForeignOwner ? "intruder" : "target", 16, 8);
        frame->set(1, 0, 2, 1);
        target = frame->path();
        path = c.stand == Stand::ForeignOwner ? target : "/dev/shm" + segmentName();
        plant(path, target);
        if (c.stand != Stand::ForeignOwner) {
            ASSERT_EQ(sd::registryAdd("intruder", segmentName()), sd::AddResult::Added);
        }
    } else {
        path = "/dev/shm" + sd::registryName();
        target = "/dev/shm/" + prefix + ".elsewhere";
        made.push_back(target);
        const int fd = open((c.stand == Stand::ForeignOwner ? path : target).c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        close(fd);
        plant(path, target);
    }

    SpoutReceiver receiver;
    char name[256] = "intruder";
    unsigned w = 0, h = 0;
    auto tries = std::async(std::launch::async, [&] {
        int connected = 0;
        for (int i = 0; i < 3; ++i)
            connected += receiver.CreateReceiver(name, w, h, false);
        if (c.where == Where::Registry) {
            SpoutSender sender;
            connected += sender.CreateSender("mine", 8, 8, 87);
        }
        return connected;
    });
    if (tries.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the receiver waits on " << c.what;
        const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); // lets a FIFO's open go on
        tries.wait();
        if (writer >= 0) close(writer);
    }
    EXPECT_EQ(tries.get(), 0);
    const std::vector<std::string> lines = log->take();
    EXPECT_EQ(lines.size(), 1u) << joined(lines);
    EXPECT_EQ(countContaining(lines, c.logged), 1u) << joined(lines);
    if (c.where == Where::Registry && c.stand != Stand::Fifo) {
        struct stat st {};
        ASSERT_EQ(stat((c.stand == Stand::Link ? target : path).c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 0) << "the registry's file was written";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpoutNotARegularFile,
    ::testing::Values(NotRegular{.what = "segment FIFO",
                                 .where = Where::Segment,
                                 .stand = Stand::Fifo,
                                 .logged = "sender 'intruder' refused: not a regular shared-memory file"},
                      NotRegular{.what = "segment link",
                                 .where = Where::Segment,
                                 .stand = Stand::Link,
                                 .logged = "sender 'intruder' refused: a symbolic link"},
                      NotRegular{.what = "segment of another user",
                                 .where = Where::Segment,
                                 .stand = Stand::ForeignOwner,
                                 .logged = "sender 'intruder' refused: owned by another user"},
                      NotRegular{.what = "registry FIFO",
                                 .where = Where::Registry,
                                 .stand = Stand::Fifo,
                                 .logged = "' is refused: not a regular shared-memory file"},
                      NotRegular{.what = "registry link",
                                 .where = Where::Registry,
                                 .stand = Stand::Link,
                                 .logged = "' is refused: a symbolic link"},
                      NotRegular{.what = "registry of another user",
                                 .where = Where::Registry,
                                 .stand = Stand::ForeignOwner,
                                 .logged = "' is refused: owned by another user"}),
    [](const ::testing::TestParamInfo<NotRegular>& info) { return testName(info.param.what); });

// [SECTION] Registry entries lost and names left behind

// A registry whose header was scribbled over is started anew, empty, at its next access: its live
// senders (textures sent by other processes, an image sent by this one) list themselves again within a
// second of sending, and are found again.
TEST_F(SpoutTest, SendersListThemselvesAgainAfterTheRegistryWasStartedAnew) {
    ASSERT_TRUE(startSender({"--name", "camera", "--pattern", "--size", "16x8", "--fps", "100"}));
    ASSERT_TRUE(startSender({"--name", "monitor", "--pattern", "--size", "8x8", "--fps", "100"}));
    SpoutSender picture;
    ASSERT_TRUE(picture.CreateSender("picture", 4, 4, 87));
    std::vector<uint8_t> px;
    quiltools::fillTestPattern(px, 4, 4, 1);
    const int fd = open(("/dev/shm" + sd::registryName()).c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const uint32_t junk = 0xdeadbeef;
    ASSERT_EQ(pwrite(fd, &junk, sizeof junk, 0), ssize_t(sizeof junk));
    close(fd);
    const auto names = [] {
        std::vector<std::string> out;
        for (const sd::SenderInfo& s : sd::registryList())
            out.push_back(s.name);
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<std::string> all{"camera", "monitor", "picture"};
    EXPECT_TRUE(waitFor(
        [&] {
            picture.SendImage(px.data(), 4, 4, GL_BGRA);
            return names() == all;
        },
        std::chrono::seconds(30)))
        << names().size() << " listed";
    SpoutReceiver receiver;
    char name[256] = "monitor";
    unsigned w = 0, h = 0;
    EXPECT_TRUE(receiver.CreateReceiver(name, w, h, false));
    EXPECT_EQ(w, 8u);
}
