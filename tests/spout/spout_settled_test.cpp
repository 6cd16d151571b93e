// A settled output and input cost no allocation per frame: every operator new of this executable is
// counted while a test asks for it, on the asking thread only.
#include "SpoutLib.h"
#include "allocation_count.h"
#include "spout_fixture.h"
#include "test_pattern.h"

using namespace spouttest;

namespace {

ofTexture filledTexture(int w, int h, int internalFormat, GLenum format, int channels) {
    std::vector<uint8_t> bytes(size_t(w) * h * size_t(channels));
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 13);
    ofTexture t;
    t.allocate(w, h, internalFormat);
    const GLenum target = GLenum(t.getTextureData().textureTarget);
    glBindTexture(target, t.getTextureData().textureID);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(target, 0, 0, 0, w, h, format, GL_UNSIGNED_BYTE, bytes.data());
    glBindTexture(target, 0);
    return t;
}

// The read calls this process has made so far (all threads), or -1 when the kernel does not say.
long readCalls() {
    const std::string io = readFile("/proc/self/io");
    const size_t at = io.find("syscr: ");
    return at == std::string::npos ? -1 : std::strtol(io.c_str() + at + 7, nullptr, 10);
}

} // namespace

TEST_F(SpoutTest, SettledSendsAndReceivesAllocateNothing) {
    if (!allocation_count::kCounting) GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
    const ofTexture grey = filledTexture(64, 48, GL_R8, GL_RED, 1);
    const ofTexture colour = filledTexture(64, 48, GL_RGBA8, GL_BGRA, 4);
    // Names past any short-string buffer, so a name handed out by value would allocate.
    SpoutLib::Sender greyOut("grey output of the chain"), colourOut("colour output of the chain");
    SpoutLib::Receiver in("colour output of the chain", GL_RGBA8);
    SpoutLib::Receiver greyIn("grey output of the chain", GL_RGBA8);
    size_t shown = 0; // name characters handed out, as the frame's name display compares them
    int newFrames = 0;
    auto frame = [&] {
        greyOut.send(grey, true, 87); // read back, flipped and widened to BGRA
        colourOut.send(colour, false, 87);
        for (SpoutLib::Receiver* r : {&in, &greyIn}) {
            r->receive(false);
            newFrames += r->spout_receiver.IsFrameNew();
            shown += r->get_name().size();
        }
    };
    ::testing::internal::CaptureStdout();
    for (int i = 0; i < 5; ++i)
        frame();
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(in.connected && greyIn.connected);

    newFrames = 0;
    const long readsBefore = readCalls();
    const int64_t counted = allocation_count::during([&] {
        for (int i = 0; i < 20; ++i)
            frame();
    });
    const long reads = readCalls() - readsBefore;
    EXPECT_EQ(counted, 0) << "allocations in 20 settled frames";
    EXPECT_EQ(newFrames, 40);
    // Liveness comes from a pidfd: 40 receives read no file (the count includes one read of /proc/self/io).
    if (readsBefore >= 0) {
        EXPECT_LE(reads, 2) << "read calls in 20 settled frames";
    }
    EXPECT_TRUE(log->take().empty());
}
