// End to end in one process: the application on the headless GL context plays the marker sample video
// with 2D objects on. The decoded TUIO bundles must carry every marker of the video's ground truth with
// its class id at its true position; the markers make 2D blobs of their own until "ar_stealth" paints
// them over with the learnt background, and then none.
#include "app_fixture.h"
#include "osc_wire.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace {

struct TruthMarker {
    int id;
    float x, y;
};

// frame -> markers, from "frame,marker,id,x,y,x0,y0,...".
std::map<int, std::vector<TruthMarker>> readTruth(const std::string& path) {
    std::map<int, std::vector<TruthMarker>> truth;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream s(line);
        char c;
        int f, m, id;
        float x, y;
        if (s >> f >> c >> m >> c >> id >> c >> x >> c >> y) truth[f].push_back({id, x, y});
    }
    return truth;
}

struct SentObject {
    int classId;
    float x, y; // pixels
};

class EndToEndMarkers : public apptest::AppTest {};

} // namespace

TEST_F(EndToEndMarkers, ObjectsArriveWithTheirIdsWhereTheMarkersAreAndStealthLeavesNoBlobs) {
    const auto truth = readTruth(QUIL_SAMPLE_MARKERS_TRUTH);
    ASSERT_FALSE(truth.empty());
    const int firstMarkerFrame = truth.begin()->first;
    ASSERT_GT(firstMarkerFrame, 6) << "the marker video must begin with its empty scene";
    oscwire::UdpReceiver tuio;
    // Positions as detected (no smoothing); blobs up to 300 pixels a side, so a marker's white parts
    // count as blobs while they are not painted over.
    writeSettings("<Enable><Enable_TUIO_2D_Object>true</Enable_TUIO_2D_Object></Enable>\n"
                  "<TUIO><Port>" +
                  std::to_string(tuio.port()) +
                  "</Port></TUIO>\n"
                  "<Contour_Finder><Max_Size>300</Max_Size></Contour_Finder>\n"
                  "<Blob_Tracker_2Dobj><position_smooth>0</position_smooth></Blob_Tracker_2Dobj>\n"
                  "<Tester><video_path>" QUIL_SAMPLE_MARKERS "</video_path></Tester>\n");
    // The grown quads must cover each marker's white quiet zone, a tenth of its side wide.
    std::ofstream(data.file("AR.xml"), std::ios::binary)
        << apptest::settingsXml("<ar_stealth><scale>25</scale></ar_stealth>\n");
    ofxQuilApp& a = startApp();
    ASSERT_FALSE(a.ar_stealth.enable.get());

    // One step per update with input: video frame, stealth on or off, and the count its bundles carry.
    struct Step {
        int videoFrame;
        bool stealth;
        int32_t fseq;
    };
    std::vector<Step> steps;
    // The player is paused and stepped one frame per update, so a busy machine sees the same frames,
    // only later. The capture window is held open for the first 20 updates, which stay in the video's
    // empty beginning; then the steps go on from just before the first marker frame: 15 updates that
    // showed markers without stealth, then 15 with it.
    constexpr size_t kCaptured = 20;
    int stealthFrom = -1; // first video frame processed with stealth on
    int shownWithout = 0, shownWith = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    for (int last = -1; shownWith < 15;) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << shownWithout << " and " << shownWith << " updates showed markers so far";
        if (!steps.empty()) {
            const int next = a.test_video.getCurrentFrame() + 1;
            ASSERT_TRUE(showVideoFrame(a, steps.size() < kCaptured ? next % firstMarkerFrame
                                          : steps.size() == kCaptured
                                              ? firstMarkerFrame - 5
                                              : next % a.test_video.getTotalNumFrames()));
        }
        const bool capturing = steps.size() < kCaptured;
        holdCaptureWindow(a, capturing);
        const int32_t before = a.tuio.frameSeq;
        a.update();
        const int frame = a.test_video.getCurrentFrame(); // the frame this update processed
        const bool sent = a.tuio.frameSeq != before;
        if (sent) steps.push_back({frame, a.ar_stealth.enable.get(), a.tuio.frameSeq});
        a.draw();
        ofEvents().notifyDraw();
        // Until the video has opened, off the frame loop, updates have no input and send nothing.
        if (capturing) continue;
        if (!sent) continue;
        if (frame < last) break;
        last = frame;
        if (truth.count(frame) == 0 || frame < firstMarkerFrame + 5) continue;
        if (a.ar_stealth.enable.get())
            ++shownWith;
        else if (++shownWithout == 15) {
            a.ar_stealth.enable.set(true);
            stealthFrom = frame + 1;
        }
    }
    ASSERT_GT(stealthFrom, 0) << "the video never reached its markers";

    std::map<int32_t, std::vector<SentObject>> objects; // 2Dobj fseq -> objects
    std::map<int32_t, int> blobs;                       // 2Dblb fseq -> blobs set
    while (auto d = tuio.receive(std::chrono::milliseconds(300))) {
        oscwire::Bundle b;
        ASSERT_TRUE(oscwire::decodeBundle(*d, b));
        ASSERT_FALSE(b.messages.empty());
        const bool isObject = b.messages.front().address == "/tuio/2Dobj";
        std::vector<SentObject> sent;
        int sets = 0;
        int32_t fseq = -2;
        for (auto& m : b.messages) {
            ASSERT_EQ(m.address, isObject ? "/tuio/2Dobj" : "/tuio/2Dblb");
            if (m.args[0].s == "set") {
                ++sets;
                if (isObject) sent.push_back({m.args[2].i, m.args[3].f * 640.0f, m.args[4].f * 480.0f});
            } else if (m.args[0].s == "fseq") {
                fseq = m.args[1].i;
            }
        }
        if (isObject)
            objects[fseq] = sent;
        else
            blobs[fseq] = sets;
    }

    // Judged from the fifth marker frame on, once the tracker has seen the markers come in.
    int judged = 0, misses = 0, framesWithoutStealth = 0, framesWithBlobsWithoutStealth = 0, stealthBlobs = 0,
        stealthFrames = 0;
    double worst = 0;
    std::string firstMiss;
    for (const Step& s : steps) {
        const auto t = truth.find(s.videoFrame);
        if (t == truth.end() || s.videoFrame < firstMarkerFrame + 5) continue;
        for (const TruthMarker& tm : t->second) {
            ++judged;
            double best = 1e9;
            for (const SentObject& o : objects[s.fseq])
                if (o.classId == tm.id) best = std::min(best, double(std::hypot(o.x - tm.x, o.y - tm.y)));
            if (best > 2.0) {
                ++misses;
                if (firstMiss.empty())
                    firstMiss = "frame " + std::to_string(s.videoFrame) + " id " + std::to_string(tm.id) +
                                " nearest " + std::to_string(best);
                continue;
            }
            worst = std::max(worst, best);
        }
        if (!s.stealth) {
            ++framesWithoutStealth;
            framesWithBlobsWithoutStealth += blobs[s.fseq] > 0;
        } else if (s.videoFrame > stealthFrom) {
            ++stealthFrames;
            stealthBlobs += blobs[s.fseq];
        }
    }
    EXPECT_GT(judged, 30);
    EXPECT_EQ(misses, 0) << "of " << judged << "; first: " << firstMiss;
    ASSERT_GT(framesWithoutStealth, 5);
    EXPECT_GT(framesWithBlobsWithoutStealth, framesWithoutStealth / 2) << "the markers made no blobs";
    ASSERT_GT(stealthFrames, 5);
    EXPECT_EQ(stealthBlobs, 0) << "blobs in " << stealthFrames << " frames with stealth on";
    std::printf("judged %d markers, worst distance %.2f px; %d of %d frames with blobs before stealth\n",
                judged, worst, framesWithBlobsWithoutStealth, framesWithoutStealth);
}
