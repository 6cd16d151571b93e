// End to end in one process: the application on the headless GL context plays the sample video and
// its TUIO bundles, caught on a loopback port and decoded, must carry every blob of the video's ground
// truth under a persistent id at its true position.
#include "app_fixture.h"
#include "osc_wire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

struct TruthBlob {
    int blob;
    float x, y;
    bool visible;
};

// frame -> blobs, from "frame,blob,x,y,visible".
std::map<int, std::vector<TruthBlob>> readTruth(const std::string& path) {
    std::map<int, std::vector<TruthBlob>> truth;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream s(line);
        char c;
        int f, b, v;
        float x, y;
        if (s >> f >> c >> b >> c >> x >> c >> y >> c >> v) truth[f].push_back({b, x, y, v == 1});
    }
    return truth;
}

struct SentBlob {
    int id;
    float x, y; // pixels
};

class EndToEndTuio : public apptest::AppTest {};

} // namespace

TEST_F(EndToEndTuio, EveryTruthBlobIsSentWithAPersistentIdAtItsPosition) {
    const auto truth = readTruth(QUIL_SAMPLE_TRUTH);
    ASSERT_FALSE(truth.empty());
    oscwire::UdpReceiver tuio;
    // Smoothing off, so a moving blob is sent where it is, not where it was a time constant ago.
    writeSettings("<TUIO><Port>" + std::to_string(tuio.port()) +
                  "</Port></TUIO>\n"
                  "<Blob_Tracker><position_smooth>0</position_smooth></Blob_Tracker>\n"
                  "<Tester><video_path>" QUIL_SAMPLE_VIDEO "</video_path></Tester>\n");
    ofxQuilApp& a = startApp();

    // Video frame of every update that had an input, in order, and whether it captured the
    // background: the n-th such update sent the bundle with fseq n. The player is paused and stepped
    // one frame per update, so a busy machine sees the same frames, only more slowly. The capture
    // window is held open for the first updates, which step through the video's empty beginning
    // (frames without truth rows); after it the stepping moves to just before the first frame with
    // blobs.
    struct Step {
        int videoFrame;
        bool captured;
    };
    const int firstShown = truth.begin()->first;
    std::vector<Step> steps;
    // Judged from 30 updates after the capture window, once the tracker has seen the new background.
    constexpr size_t kCaptured = 20, kSettling = 30, kJudgedSteps = 150;
    constexpr size_t firstJudged = kCaptured + kSettling;
    ASSERT_GT(firstShown, int(kSettling)) << "the sample video must begin with its empty scene";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    while (steps.size() < firstJudged + kJudgedSteps) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << steps.size() << " updates so far";
        if (!steps.empty()) {
            const int next = a.test_video.getCurrentFrame() + 1;
            ASSERT_TRUE(showVideoFrame(a, steps.size() < kCaptured ? next % firstShown
                                          : steps.size() == kCaptured
                                              ? firstShown - int(kSettling)
                                              : next % a.test_video.getTotalNumFrames()));
        }
        const bool capturing = steps.size() < kCaptured;
        holdCaptureWindow(a, capturing);
        const int32_t before = a.tuio.frameSeq;
        a.update();
        if (a.tuio.frameSeq != before) steps.push_back({a.test_video.getCurrentFrame(), capturing});
        a.draw();
        ofEvents().notifyDraw();
        // Until the video has opened, off the frame loop, updates have no input and send nothing.
    }

    std::map<int32_t, std::vector<SentBlob>> sent; // fseq -> blobs
    while (auto d = tuio.receive(std::chrono::milliseconds(300))) {
        oscwire::Bundle b;
        ASSERT_TRUE(oscwire::decodeBundle(*d, b));
        std::vector<SentBlob> blobs;
        std::set<int> setIds, aliveIds;
        int32_t fseq = -2;
        for (auto& m : b.messages) {
            ASSERT_EQ(m.address, "/tuio/2Dblb");
            ASSERT_FALSE(m.args.empty());
            if (m.args[0].s == "set") {
                ASSERT_EQ(m.types, "sifffffffffff");
                blobs.push_back({m.args[1].i, m.args[2].f * 640.0f, m.args[3].f * 480.0f});
                setIds.insert(m.args[1].i);
            } else if (m.args[0].s == "alive") {
                for (size_t k = 1; k < m.args.size(); ++k)
                    aliveIds.insert(m.args[k].i);
            } else if (m.args[0].s == "fseq") {
                fseq = m.args[1].i;
            }
        }
        EXPECT_EQ(setIds, aliveIds);
        sent[fseq] = blobs;
    }
    ASSERT_EQ(sent.size(), steps.size()) << "one bundle per update with input";

    // Every frame captured as background showed the empty scene.
    int captured = 0;
    for (const Step& s : steps)
        if (s.captured) {
            ++captured;
            EXPECT_EQ(truth.count(s.videoFrame), 0u)
                << "the capture window saw blobs in frame " << s.videoFrame;
        }
    ASSERT_GT(captured, 0) << "no update inside the capture window";
    std::map<int, std::pair<int, int>> idOfBlob; // truth blob -> (id, last step index seen)
    int judged = 0, misses = 0, emptyFrames = 0, ghosts = 0;
    double worst = 0;
    std::string firstMiss;
    for (size_t k = 0; k < steps.size(); ++k) {
        if (k + kSettling < firstJudged) continue;
        const auto t = truth.find(steps[k].videoFrame);
        const auto& blobs = sent[int32_t(k + 1)];
        if (t == truth.end()) { // the empty scene: nothing learnt as background shows up as a blob
            ++emptyFrames;
            ghosts += int(blobs.size());
            continue;
        }
        if (k < firstJudged) continue;
        for (const TruthBlob& tb : t->second) {
            // Wholly inside and clear of the border, where the hot area's strict edge cuts nothing.
            if (!tb.visible || tb.x < 20 || tb.x > 620 || tb.y < 20 || tb.y > 460) {
                idOfBlob.erase(tb.blob);
                continue;
            }
            ++judged;
            const SentBlob* best = nullptr;
            double bestD = 1e9;
            for (const SentBlob& s : blobs) {
                const double d = std::hypot(s.x - tb.x, s.y - tb.y);
                if (d < bestD) bestD = d, best = &s;
            }
            if (!best || bestD > 2.0) {
                ++misses;
                if (firstMiss.empty())
                    firstMiss = "frame " + std::to_string(steps[k].videoFrame) + " blob " +
                                std::to_string(tb.blob) + " at " + std::to_string(tb.x) + "," +
                                std::to_string(tb.y) + " nearest " + std::to_string(bestD);
                continue;
            }
            worst = std::max(worst, bestD);
            auto [it, fresh] = idOfBlob.try_emplace(tb.blob, best->id, int(k));
            if (!fresh) {
                EXPECT_EQ(it->second.first, best->id) << "blob " << tb.blob << " changed its id";
            }
        }
    }
    EXPECT_GT(judged, 300); // about three judged blobs per step
    EXPECT_EQ(ghosts, 0) << "blobs sent in " << emptyFrames << " frames of the empty scene";
    EXPECT_EQ(misses, 0) << "of " << judged << "; first: " << firstMiss;
    std::printf("judged %d truth blobs, worst distance %.2f px\n", judged, worst);
}
