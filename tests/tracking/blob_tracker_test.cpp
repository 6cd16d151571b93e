/*
 * Tests BlobTracker, which takes one frame of detected koBlob records plus a time in milliseconds
 * per call and matches each existing track to its nearest new record. Unmatched records become new
 * tracks, and unmatched tracks are removed. The Tracker fixture steps the tracker and drains a
 * tracktest::EventRecorder into text such as "r201 u200 a202", where each letter is the event kind
 * and the number is the track id. The cases pin down id numbering from 200, conflict resolution,
 * event order, smoothing, and the one-time hold of a still record.
 */
#include "BlobTracker.h"
#include "test_helpers.h"

#include <gtest/gtest.h>

#include <cmath>

using tracktest::blobAt;

namespace {

// events is declared before tracker, so it is constructed before the tracker and destroyed after
// it.
class Tracker : public ::testing::Test {
protected:
    // Times far from the construction time, so the first step is never "the same millisecond".
    static constexpr uint64_t t0 = 50000;
    // Feeds one frame at nowMs and returns the events recorded since the last take.
    std::string step(const std::vector<koBlob>& frame, uint64_t nowMs) {
        tracker.track(frame, nowMs);
        return events.take();
    }
    std::vector<int> listIds() const {
        std::vector<int> ids;
        for (const koBlob& b : tracker.getTrackedBlobs())
            ids.push_back(b.id);
        return ids;
    }
    // Reads ids in the map's own iteration order and checks each key against the record's id.
    std::vector<int> mapIds() const {
        std::vector<int> ids;
        for (const auto& [id, b] : tracker.getBlobs()) {
            EXPECT_EQ(id, b.id);
            ids.push_back(id);
        }
        return ids;
    }

    tracktest::EventRecorder events;
    BlobTracker tracker;
};

TEST_F(Tracker, FirstFrameNumbersRecordsFrom200InInputOrder) {
    const std::vector<koBlob> frame = {blobAt(50, 50), blobAt(10, 10), blobAt(30, 30)};
    EXPECT_EQ(step(frame, t0), "a200 a201 a202");
    EXPECT_EQ(listIds(), (std::vector<int>{200, 201, 202}));
    EXPECT_EQ(mapIds(), (std::vector<int>{200, 201, 202}));
    EXPECT_EQ(tracker.nextId, 203);
    EXPECT_EQ(tracker.lastTimeMs, static_cast<int32_t>(t0));
    for (std::size_t k = 0; k < 3; ++k) {
        const koBlob& b = tracker.getTrackedBlobs()[k];
        EXPECT_EQ(b.centroid.x, frame[k].centroid.x);
        EXPECT_FLOAT_EQ(b.birthTime, t0 / 1000.0f);
        EXPECT_EQ(b.age, 0);
        EXPECT_EQ(b.stillTime, 0);
        // Each of the three colour channels stays at most 254, and no bits above the low 24 are
        // set.
        for (int shift : {0, 8, 16})
            EXPECT_LE((b.color >> shift) & 0xFF, 254);
        EXPECT_EQ(b.color & ~0xFFFFFF, 0);
        EXPECT_EQ(events.last[k].blob.color, b.color);
        EXPECT_EQ(events.senders[k], nullptr);
    }
    // blobAt records carry id -1; the tracker numbers its own copies and leaves the caller's frame
    // as it was.
    EXPECT_EQ(frame[0].id, -1) << "the input is not changed";
}

TEST_F(Tracker, EmptyFrameEndsEveryTrackAndIdsAreNeverReused) {
    step({blobAt(10, 10), blobAt(20, 20)}, t0);
    EXPECT_EQ(step({}, t0 + 20), "r200 r201");
    EXPECT_EQ(events.last[1].blob.centroid.x, 20) << "a removal carries the last state";
    EXPECT_TRUE(tracker.getTrackedBlobs().empty());
    EXPECT_TRUE(tracker.getBlobs().empty());
    // After every track ends, numbering goes on from 202; 200 and 201 are not given out again.
    EXPECT_EQ(step({blobAt(10, 10)}, t0 + 40), "a202");
}

TEST_F(Tracker, SecondCallInTheSameMillisecondChangesNothing) {
    step({blobAt(10, 10)}, t0);
    const koBlob before = tracker.getTrackedBlobs()[0];
    // A repeated timestamp ignores the frame completely, even one that would add two tracks or
    // remove all of them.
    EXPECT_EQ(step({blobAt(90, 90), blobAt(5, 5)}, t0), "");
    EXPECT_EQ(step({}, t0), "");
    EXPECT_EQ(listIds(), (std::vector<int>{200}));
    EXPECT_EQ(tracker.getTrackedBlobs()[0].centroid.x, before.centroid.x);
    EXPECT_EQ(tracker.nextId, 201);
    EXPECT_EQ(tracker.lastTimeMs, static_cast<int32_t>(t0));
}

// Two tracks at (10, 10) and (30, 10) whose nearest new record is the same one.
TEST_F(Tracker, ConflictsGoToTheNearerTrackThenToTheEarlierOne) {
    struct Case {
        const char* name;
        float contestedX;
        const char* events;
        int survivor;
    };
    // x = 22 is 12 from track 200 and 8 from track 201, so 201 wins; x = 18 is the reverse; at x =
    // 20 both are 10 away, and the earlier track, 200, wins.
    const Case cases[] = {
        {"later track nearer", 22, "r200 u201 a202", 201},
        {"earlier track nearer", 18, "r201 u200 a202", 200},
        {"equal distance", 20, "r201 u200 a202", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlobTracker t;
        t.track({blobAt(10, 10), blobAt(30, 10)}, t0);
        events.take();
        // The loser does not turn to the free record at (100, 100): that one starts a new track.
        t.track({blobAt(c.contestedX, 10), blobAt(100, 100)}, t0 + 20);
        EXPECT_EQ(events.take(), c.events);
        ASSERT_EQ(t.getTrackedBlobs().size(), 2u);
        EXPECT_EQ(t.getTrackedBlobs()[0].id, c.survivor);
        EXPECT_EQ(t.getTrackedBlobs()[1].id, 202);
        EXPECT_EQ(t.getBlobs().size(), 2u);
        EXPECT_EQ(t.getBlobs().count(c.survivor == 200 ? 201 : 200), 0u);
    }
}

TEST_F(Tracker, EventsComeAsRemovalsThenUpdatesThenAdditions) {
    step({blobAt(10, 10), blobAt(14, 10), blobAt(30, 10)}, t0);
    // 201's nearest record (11, 10) is nearer to 200, so 201 is removed although (300, 10) is free;
    // 202 keeps (29, 10); the two records nobody holds are new, in input order.
    EXPECT_EQ(step({blobAt(700, 700), blobAt(11, 10), blobAt(29, 10), blobAt(300, 10)}, t0 + 20),
              "r201 u200 u202 a203 a204");
    EXPECT_EQ(listIds(), (std::vector<int>{200, 202, 203, 204}));
    // Additions follow input order: (700, 700) comes before (300, 10) in the frame, so it becomes
    // 203.
    EXPECT_EQ(tracker.getTrackedBlobs()[2].centroid.x, 700);
    EXPECT_EQ(tracker.getTrackedBlobs()[3].centroid.x, 300);
    EXPECT_EQ(mapIds(), (std::vector<int>{200, 202, 203, 204}));
}

TEST_F(Tracker, NearestRecordIsTakenHoweverFar) {
    step({blobAt(10, 10)}, t0);
    // A position smooth of 0 makes the track jump straight to its detection.
    tracker.positionSmooth = 0;
    EXPECT_EQ(step({blobAt(2000, 1500)}, t0 + 20), "u200");
    EXPECT_EQ(tracker.getTrackedBlobs()[0].centroid.x, 2000);
}

TEST_F(Tracker, SmoothingDisplacementAndSpeed) {
    struct Case {
        float positionSmooth, sizeSmooth;
        uint64_t dtMs;
        float expectX, expectW, expectSpeed;
    };
    // Track at (100, 100) 4 x 6; the detection moves to (110, 100), 14 x 6.
    const Case cases[] = {
        {0.05f, 0.0f, 20, 104.0f, 14.0f, 0.2f},   // 0.02 / 0.05 = 0.4 of the way; size follows
        {0.0f, 0.05f, 20, 110.0f, 8.0f, 0.5f},    // 10 pixels in 20 ms
        {0.05f, 0.05f, 100, 110.0f, 14.0f, 0.1f}, // factor capped at 1
    };
    for (const Case& c : cases) {
        BlobTracker t;
        t.positionSmooth = c.positionSmooth;
        t.sizeSmooth = c.sizeSmooth;
        t.track({blobAt(100, 100)}, t0);
        koBlob moved = blobAt(110, 100, 14, 6);
        moved.angle = 0.5f;
        moved.area = 99;
        t.track({moved}, t0 + c.dtMs);
        const koBlob& b = t.getTrackedBlobs()[0];
        EXPECT_NEAR(b.centroid.x, c.expectX, 1e-4);
        EXPECT_EQ(b.centroid.y, 100);
        EXPECT_NEAR(b.rotatedRect.x, c.expectX, 1e-4);
        EXPECT_NEAR(b.rotatedRect.width, c.expectW, 1e-4);
        EXPECT_NEAR(b.displacement.x, c.expectX - 100, 1e-4);
        EXPECT_EQ(b.displacement.y, 0);
        // Speed is displacement per millisecond: 4 pixels in 20 ms is 0.2, 10 in 20 is 0.5, and 10
        // in 100 is 0.1.
        EXPECT_NEAR(b.speed, c.expectSpeed, 1e-6);
        EXPECT_EQ(b.angle, 0.5f) << "angle smooth 0 follows the detection";
        EXPECT_EQ(b.area, 99) << "area is not smoothed";
        EXPECT_NEAR(b.age, c.dtMs / 1000.0f, 1e-4);
        EXPECT_EQ(t.getBlobs().at(200).centroid.x, b.centroid.x);
    }
}

TEST_F(Tracker, StillRecordIsHeldOnceAfterOneSecond) {
    step({blobAt(40, 40)}, t0);
    std::string log;
    // Same place every 100 ms; at 1100 ms the still time first passes one second, so that frame
    // reports h200 instead of u200, and later frames go back to u200 without a second hold.
    for (uint64_t dt = 100; dt <= 1500; dt += 100) {
        log += step({blobAt(40, 40)}, t0 + dt) + (dt == 1100 ? "|" : " ");
        if (dt == 1100) {
            EXPECT_GT(events.last[0].blob.stillTime, 1.0f);
            EXPECT_GT(tracker.getBlobs().at(200).stillTime, 1.0f) << "the map keeps the held state";
            // After the hold, the list copy's stillTime is -1, while the map and the event keep
            // the time that triggered it.
            EXPECT_EQ(tracker.getTrackedBlobs()[0].stillTime, -1.0f);
        }
    }
    EXPECT_EQ(log, "u200 u200 u200 u200 u200 u200 u200 u200 u200 u200 h200|u200 u200 u200 u200 ");
    EXPECT_EQ(tracker.getTrackedBlobs()[0].stillTime, -1.0f);
}

TEST_F(Tracker, RecordThatOnceMovedFastIsNeverHeld) {
    tracker.positionSmooth = 0;
    step({blobAt(0, 40)}, t0);
    // 140 pixels in 20 ms; the track is marked -1 at once.
    EXPECT_EQ(step({blobAt(140, 40)}, t0 + 20), "u200"); // 7 pixels per millisecond
    EXPECT_EQ(tracker.getTrackedBlobs()[0].stillTime, -1.0f);
    std::string log;
    // Even 2.5 seconds motionless after the fast move produces no hold event.
    for (uint64_t t = t0 + 500; t <= t0 + 3000; t += 500)
        log += step({blobAt(140, 40)}, t);
    EXPECT_EQ(log.find('h'), std::string::npos);
}

TEST_F(Tracker, TrackKeepsItsFirstRecordsFields) {
    koBlob first = blobAt(10, 10);
    first.timestampMs = 1234;
    step({first}, t0);
    const int color = tracker.getTrackedBlobs()[0].color;
    koBlob next = blobAt(11, 10);
    next.timestampMs = 9999;
    next.classId = 7;
    step({next}, t0 + 20);
    const koBlob& b = tracker.getTrackedBlobs()[0];
    EXPECT_EQ(b.timestampMs, 1234);
    EXPECT_EQ(b.color, color);
    EXPECT_FLOAT_EQ(b.birthTime, t0 / 1000.0f);
    // classId is the only field here taken from the newest detection; timestampMs, color and
    // birthTime stay as they were first recorded.
    EXPECT_EQ(b.classId, 7) << "matching ignores class ids; the newest detection's is kept";
}

// Both three-candidate cases are ties at distance 3, between index 1 and index 2, so the lower
// index, 1, is returned; no candidates gives -1.
TEST(TrackerMatch, NearestLowestIndexAmongEqualsAndMinusOneWhenEmpty) {
    BlobTracker t;
    EXPECT_EQ(t.matchNearest({}, blobAt(0, 0)), -1);
    EXPECT_EQ(t.matchNearest({blobAt(5, 0), blobAt(0, 3), blobAt(-3, 0)}, blobAt(0, 0)), 1);
    EXPECT_EQ(t.matchNearest({blobAt(5, 0), blobAt(3, 0), blobAt(-3, 0)}, blobAt(0, 0)), 1);
}

// Checks the group name, its three members in order, and the defaults: position smooth 0.05 with a
// maximum of 1, size smooth 0, and ids starting at 200.
TEST(TrackerParameters, GroupAndDefaults) {
    BlobTracker t;
    EXPECT_EQ(t.getParameterGroup().getName(), "Blob Tracker");
    ASSERT_EQ(t.getParameterGroup().size(), 3u);
    EXPECT_EQ(t.getParameterGroup().get(0).getName(), "position smooth");
    EXPECT_EQ(t.getParameterGroup().get(1).getName(), "size smooth");
    EXPECT_EQ(t.getParameterGroup().get(2).getName(), "angle smooth");
    EXPECT_EQ(t.positionSmooth.get(), 0.05f);
    EXPECT_EQ(t.positionSmooth.getMax(), 1.0f);
    EXPECT_EQ(t.sizeSmooth.get(), 0.0f);
    EXPECT_EQ(t.nextId, 200);
}

} // namespace
