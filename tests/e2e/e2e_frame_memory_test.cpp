// The real program under Xvfb on about 400 fine specks ("Min Size" 2 keeps them): once the frames have
// settled, its main thread takes next to no minor page faults a frame. Hundreds of records make the GL
// driver and the contour finder take and free megabytes of 64 KiB blocks a frame; where these lay at
// the top of the heap, glibc gave them back to the system and the next frame faulted them in again,
// about 900 faults a frame. Frames are counted by the frame numbers of the TUIO bundles, not by time.
#include "gl_test_context.h"
#include "osc_wire.h"
#include "program_faults.h"
#include "xvfb_probe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// A blob bundle that ends its frame: its frame number and the records it lists.
struct BlobFrame {
    int32_t frame = -1;
    std::size_t records = 0;
};

BlobFrame blobFrameOf(const std::vector<char>& datagram) {
    oscwire::Bundle b;
    if (!oscwire::decodeBundle(datagram, b) || b.messages.size() < 2) return {};
    const oscwire::Message &alive = b.messages.front(), &fseq = b.messages.back();
    if (fseq.address != "/tuio/2Dblb" || fseq.args.size() < 2 || fseq.args[0].s != "fseq") return {};
    return {.frame = fseq.args[1].i, .records = alive.args.size() - 1};
}

} // namespace

TEST(EndToEndFrameMemory, ASettledFrameOfHundredsOfRecordsFaultsInNoMemory) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer's allocator serves malloc here: glibc's heap settings do not apply";
#endif
    quiltest::TempDir work;
    quiltest::installProgram(work, QUIL_APP);
    oscwire::UdpReceiver tuio;
    std::ofstream(work.file("data/settings.xml"))
        << "<?xml version=\"1.0\"?>\n<ofxImGuiParameter>\n<TUIO><Port>" << tuio.port()
        << "</Port></TUIO>\n<Contour_Finder><Min_Size>2</Min_Size></Contour_Finder>\n"
           "<Tester><video_path>" QUIL_SAMPLE_SPECKS "</video_path></Tester>\n</ofxImGuiParameter>\n";
    const std::string script = "./ofxQuilApp > app.out 2> app.err & p=$!; echo \"pid $p\"; "
                               "while [ ! -e stop ] && kill -0 $p 2>/dev/null; do sleep 0.05; done; "
                               "kill -TERM $p; wait $p; echo \"app exit $?\"";
    quiltest::XvfbRun run("bash", {"-c", script}, true, {}, work.path().string());
    ASSERT_TRUE(run.started());
    const pid_t program = run.programPid();
    ASSERT_GT(program, 0) << run.out();

    // After the empty scene (learnt as background) the specks come; some frames later every buffer
    // has grown to their number, and the frames after that are counted.
    constexpr int32_t kSettling = 30, kCounted = 60;
    constexpr std::size_t kMany = 100;
    int32_t firstMany = -1, countedFrom = -1, manyFrames = 0;
    long faultsFrom = -1, faults = -1;
    BlobFrame last;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    while (!(countedFrom >= 0 && last.frame >= countedFrom + kCounted) &&
           std::chrono::steady_clock::now() < deadline) {
        const auto d = tuio.receive(std::chrono::milliseconds(500));
        if (!d) continue;
        const BlobFrame f = blobFrameOf(*d);
        if (f.frame < 0) continue;
        last = f;
        if (firstMany < 0 && f.records >= kMany) firstMany = f.frame;
        if (countedFrom < 0 && firstMany >= 0 && f.frame >= firstMany + kSettling) {
            countedFrom = f.frame;
            faultsFrom = quiltest::mainThreadMinorFaults(program);
        } else if (countedFrom >= 0) {
            manyFrames += f.records >= kMany;
            faults = quiltest::mainThreadMinorFaults(program);
        }
    }
    std::ofstream(work.file("stop")).put('\n');
    ASSERT_GE(countedFrom, 0) << "no frame of many records: " << quiltest::readFile(work.file("app.err"));
    ASSERT_GE(last.frame, countedFrom + kCounted) << "frames stopped coming";
    ASSERT_GE(faultsFrom, 0);
    ASSERT_GE(faults, faultsFrom);
    // Bundles may be missed, but most frames counted must have shown the specks.
    EXPECT_GT(manyFrames, kCounted / 2);

    const double perFrame = double(faults - faultsFrom) / double(last.frame - countedFrom);
    RecordProperty("minor_faults_per_frame", std::to_string(perFrame));
    // A new largest record count still grows a buffer now and then; giving the blocks back cost ~900.
    constexpr double kGrowthPerFrame = 50;
    EXPECT_LT(perFrame, kGrowthPerFrame) << "over frames " << countedFrom << " to " << last.frame;

    ASSERT_TRUE(run.waitFor("app exit", std::chrono::seconds(90))) << run.err();
    EXPECT_NE(run.out().find("app exit 0"), std::string::npos)
        << run.out() << quiltest::readFile(work.file("app.err"));
}
