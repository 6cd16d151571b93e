// The application's wrappers: their printed lines, re-creation on size changes, lost senders, switches.
#include "SpoutComponent.h"
#include "SpoutLib.h"
#include "spout_fixture.h"
#include "test_pattern.h"

#include <csignal>

using namespace spouttest;

namespace {

// An RGBA8 ofTexture filled with pattern frame n; the pattern is uploaded as GL_BGRA, so blue of
// (0, 0) holds n once read back as RGBA.
ofTexture patternTexture(int w, int h, uint32_t n) {
    std::vector<uint8_t> bgra;
    quiltools::fillTestPattern(bgra, uint32_t(w), uint32_t(h), n);
    ofTexture t;
    t.allocate(w, h, GL_RGBA8);
    const GLenum target = GLenum(t.getTextureData().textureTarget);
    glBindTexture(target, t.getTextureData().textureID);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(target, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, bgra.data());
    glBindTexture(target, 0);
    return t;
}

// Returns everything f printed to stdout.
std::string captured(const std::function<void()>& f) {
    ::testing::internal::CaptureStdout();
    f();
    return ::testing::internal::GetCapturedStdout();
}

} // namespace

using SpoutWrappers = SpoutTest;

TEST_F(SpoutWrappers, SenderPrintsItsCreationAtTheFirstSendAndAgainAfterASizeChange) {
    SpoutLib::Sender sender("RESULT");
    EXPECT_EQ(sender.spout_sender, nullptr);
    // An unallocated texture prints one line and creates no sender.
    EXPECT_EQ(captured([&] { sender.send(ofTexture(), false, 87); }),
              "[SpoutLib::Sender] texture is not allocated\n");
    EXPECT_EQ(sender.spout_sender, nullptr);

    ofTexture small = patternTexture(32, 24, 0);
    // The sender is created lazily at the first send, which prints a line; the next send at the
    // same size prints nothing.
    EXPECT_EQ(captured([&] { sender.send(small, false, 87); }), "[SpoutLib::Sender] 'RESULT' is created\n");
    EXPECT_EQ(captured([&] { sender.send(small, false, 87); }), "");
    ASSERT_NE(sender.spout_sender, nullptr);
    EXPECT_EQ(sender.width, 32);

    ofTexture large = patternTexture(48, 40, 0);
    // A new size recreates the sender and prints again, yet only one sender is listed.
    EXPECT_EQ(captured([&] { sender.send(large, false, 87); }), "[SpoutLib::Sender] 'RESULT' is created\n");
    EXPECT_EQ(sender.height, 40);
    EXPECT_EQ(SpoutReceiver().GetSenderCount(), 1);
    // After release, nothing is listed.
    sender.release();
    EXPECT_EQ(sender.spout_sender, nullptr);
    EXPECT_EQ(SpoutReceiver().GetSenderCount(), 0);
}

TEST_F(SpoutWrappers, ReceiverConnectsFollowsASizeChangeAndLosesAKilledSender) {
    SpoutLib::Receiver receiver("", GL_RGBA8);
    EXPECT_EQ(receiver.get_name(), "");
    EXPECT_FALSE(receiver.receive(false)); // nobody sends yet
    // A second failed receive prints nothing, so a missing sender does not print on every frame.
    EXPECT_EQ(captured([&] { EXPECT_FALSE(receiver.receive(false)); }), "");

    SpoutLib::Sender local("local");
    local.send(patternTexture(20, 10, 7), false, 87);
    // Connecting prints the sender's name and size and allocates the wrapper's texture at that
    // size.
    EXPECT_EQ(captured([&] { EXPECT_TRUE(receiver.receive(false)); }),
              "[SpoutLib::Receiver] 'local' is created 20x10\n");
    EXPECT_EQ(receiver.get_name(), "local");
    ASSERT_TRUE(receiver.texture.isAllocated());
    EXPECT_EQ(receiver.texture.getWidth(), 20);
    EXPECT_TRUE(receiver.receive(false));
    const std::vector<uint8_t> got =
        quiltest::readTextureU8(receiver.texture.getTextureData().textureID,
                                GLenum(receiver.texture.getTextureData().textureTarget), 20, 10, GL_RGBA);
    EXPECT_EQ(got[2], 7); // blue of pixel (0, 0) carries the frame number

    // A size change is followed by the next receive, which reallocates the texture at 30x16.
    local.send(patternTexture(30, 16, 8), false, 87);
    EXPECT_TRUE(receiver.receive(false));
    EXPECT_EQ(receiver.texture.getWidth(), 30);
    EXPECT_EQ(receiver.texture.getHeight(), 16);
    local.release();
    // Losing the sender fails the receive, frees the texture and clears connected.
    EXPECT_FALSE(receiver.receive(false));
    EXPECT_FALSE(receiver.texture.isAllocated());
    EXPECT_FALSE(receiver.connected);

    // The connection took the sender's name: the receiver now waits for "local" again.
    EXPECT_EQ(receiver.get_name(), "local");
    // A new process publishing "local" is taken up by the same receiver.
    quiltest::ProcessGuard* p = startSender({"--name", "local", "--pattern", "--size", "24x18"});
    ASSERT_TRUE(p);
    EXPECT_EQ(captured([&] { EXPECT_TRUE(receiver.receive(false)); }),
              "[SpoutLib::Receiver] 'local' is created 24x18\n");
    p->signal(SIGKILL);
    ASSERT_TRUE(p->waitExit(std::chrono::seconds(60)));
    // A killed owner is noticed on the next receive; receives keep failing after that without a
    // new sender.
    EXPECT_FALSE(receiver.receive(false));
    EXPECT_FALSE(receiver.texture.isAllocated());
    EXPECT_FALSE(receiver.receive(false));
}

// A sender's name is another program's text: on the console and in the log its control characters
// (a window title, a screen clear, a C1 CSI) and bytes that are not UTF-8 show escaped; text is kept.
TEST_F(SpoutWrappers, SenderNamesReachTheConsoleAndTheLogEscaped) {
    const std::string hostile = "cam\x1b]0;owned\x07"
                                "era\x1b[2J\xc2\x9b"
                                "1m\\ \xc3\xbc"
                                "ber\xff";
    // The expected text: control bytes and bytes that are not valid UTF-8 appear as \x escapes, a
    // backslash is doubled, and the valid letter is kept as it is.
    const std::string shown = "cam\\x1b]0;owned\\x07era\\x1b[2J\\xc2\\x9b1m\\\\ \xc3\xbc"
                              "ber\\xff";
    ASSERT_TRUE(startSender({"--name", hostile, "--pattern", "--size", "8x8"}));
    EXPECT_NE(senderOutput(0).find("'" + shown + "' 8x8 ready"), std::string::npos) << senderOutput(0);

    SpoutLib::Receiver receiver("", GL_RGBA8);
    EXPECT_EQ(captured([&] { EXPECT_TRUE(receiver.receive(false)); }),
              "[SpoutLib::Receiver] '" + shown + "' is created 8x8\n");
    EXPECT_EQ(receiver.get_name(), hostile); // the name itself is not changed
    // The panel's list is escaped in the same way, so no raw ESC byte reaches stdout.
    const std::string listed = captured([&] { receiver.spout_receiver.SelectSenderPanel(nullptr); });
    EXPECT_NE(listed.find("'" + shown + "'"), std::string::npos) << listed;
    EXPECT_EQ(listed.find('\x1b'), std::string::npos) << listed;

    SpoutSender second;
    // The refusal line in the log uses the escaped form too.
    EXPECT_FALSE(second.CreateSender(hostile.c_str(), 8, 8, 87));
    const std::vector<std::string> lines = log->take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("a sender named '" + shown + "' exists already"), std::string::npos) << lines[0];
}

TEST_F(SpoutWrappers, ReceiverKeepsTheFirst255CharactersOfItsName) {
    // A longer name is cut to 255 characters, and a name of exactly 255 is kept whole.
    SpoutLib::Receiver longName(std::string(300, 'x'), GL_RGBA8);
    EXPECT_EQ(longName.get_name(), std::string(255, 'x'));
    SpoutLib::Receiver exact(std::string(255, 'y'), GL_RGBA8);
    EXPECT_EQ(exact.get_name(), std::string(255, 'y'));
}

TEST_F(SpoutWrappers, SwitchHoldsOneSenderExactlyWhileOn) {
    SpoutComponent component("HIGHPASS");
    EXPECT_EQ(component.enable.getName(), "HIGHPASS");
    EXPECT_FALSE(component.enable.get());
    EXPECT_EQ(component.sender, nullptr);
    // Switching off while already off creates nothing.
    component.enable = false;
    EXPECT_EQ(component.sender, nullptr);
    component.enable = true;
    ASSERT_NE(component.sender, nullptr);
    const SpoutLib::Sender* first = component.sender.get();
    // Switching on while on keeps the same sender object; its name is the switch's name.
    component.enable = true;
    EXPECT_EQ(component.sender.get(), first);
    EXPECT_EQ(component.sender->name, "HIGHPASS");
    EXPECT_EQ(captured([&] { component.sender->send(patternTexture(8, 8, 0), false, 87); }),
              "[SpoutLib::Sender] 'HIGHPASS' is created\n");
    EXPECT_EQ(SpoutReceiver().GetSenderCount(), 1);
    // Switching off destroys the sender, and with it the listed sender.
    component.enable = false;
    EXPECT_EQ(component.sender, nullptr);
    EXPECT_EQ(SpoutReceiver().GetSenderCount(), 0);
}

TEST_F(SpoutWrappers, SwitchOutlivingItsComponentNoLongerCallsIt) {
    ofParameter<bool> kept;
    {
        SpoutComponent component("FG");
        // A plain assignment copies only the value, so kept is not tied to the component.
        kept = component.enable; // assignment only copies the value ...
    }
    auto component = std::make_unique<SpoutComponent>("BG");
    ofParameter<bool> shared(component->enable); // ... a copy shares the record, as a panel holds it
    component.reset();
    // The test passes when this assignment changes only the value and does nothing else, since the
    // component it was copied from is already destroyed.
    shared = true; // must not reach the destroyed component
    EXPECT_TRUE(shared.get());
}
