#include "BlobTracker.h"

#include "ofUtils.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

double squaredDistance(const koBlob& a, const koBlob& b) {
    const double dx = static_cast<double>(a.centroid.x) - static_cast<double>(b.centroid.x);
    const double dy = static_cast<double>(a.centroid.y) - static_cast<double>(b.centroid.y);
    return dx * dx + dy * dy;
}

// The fields a track hands on to the record that continues it.
void takeOver(koBlob& next, const koBlob& track) {
    next.id = track.id;
    next.age = track.age;
    next.stillTime = track.stillTime;
    next.birthTime = track.birthTime;
    next.color = track.color;
    next.timestampMs = track.timestampMs;
}

// Share of the way to the new value for time constant tau; tau 0 gives infinity and so 1.
float smoothing(float dtS, float tau) {
    return std::min(dtS / tau, 1.0f);
}

} // namespace

BlobTracker::BlobTracker()
    : lastTimeMs(static_cast<int32_t>(static_cast<uint32_t>(ofGetElapsedTimeMillis()))) {
    parameters.setName("Blob Tracker");
    parameters.add(positionSmooth.set("position smooth", 0.05f, 0.0f, 1.0f));
    parameters.add(sizeSmooth.set("size smooth", 0.0f, 0.0f, 1.0f));
    parameters.add(angleSmooth.set("angle smooth", 0.0f, 0.0f, 1.0f));
}

int BlobTracker::matchNearest(const std::vector<koBlob>& candidates, const koBlob& blob) {
    int best = -1;
    double bestDistance = 0;
    for (std::size_t j = 0; j < candidates.size(); ++j) {
        const double d = squaredDistance(candidates[j], blob);
        if (best < 0 || d < bestDistance) {
            best = static_cast<int>(j);
            bestDistance = d;
        }
    }
    return best;
}

void BlobTracker::lose(koBlob& tracked) {
    eventArg = tracked;
    blobs.erase(tracked.id);
    blobRemoved.notify(nullptr, eventArg);
    tracked.id = -1;
}

void BlobTracker::track(const std::vector<koBlob>& newBlobs) {
    track(newBlobs, ofGetElapsedTimeMillis());
}

void BlobTracker::track(const std::vector<koBlob>& newBlobs, uint64_t nowMs) {
    const int32_t now32 = static_cast<int32_t>(static_cast<uint32_t>(nowMs));
    const int32_t dt = static_cast<int32_t>(static_cast<uint32_t>(now32) - static_cast<uint32_t>(lastTimeMs));
    if (dt == 0) return;
    const float nowS = static_cast<float>(static_cast<double>(nowMs) / 1000.0);

    work = newBlobs;
    matchTracks();
    updateTracks(static_cast<float>(dt), nowS);
    addTracks(nowS);
    lastTimeMs = now32;
}

// Each track claims its nearest new record; a conflict goes to the nearer track.
void BlobTracker::matchTracks() {
    workOf.assign(trackedBlobs.size(), -1);
    ownerOf.assign(work.size(), -1);
    for (std::size_t i = 0; i < trackedBlobs.size(); ++i) {
        koBlob& t = trackedBlobs[i];
        const int j = matchNearest(work, t);
        if (j < 0) {
            lose(t);
            continue;
        }
        koBlob& w = work[static_cast<std::size_t>(j)];
        const int k = ownerOf[static_cast<std::size_t>(j)];
        if (k < 0) {
            takeOver(w, t);
            ownerOf[static_cast<std::size_t>(j)] = static_cast<int>(i);
            workOf[i] = j;
            continue;
        }
        koBlob& holder = trackedBlobs[static_cast<std::size_t>(k)];
        if (squaredDistance(w, holder) > squaredDistance(w, t)) {
            takeOver(w, t);
            ownerOf[static_cast<std::size_t>(j)] = static_cast<int>(i);
            workOf[i] = j;
            workOf[static_cast<std::size_t>(k)] = -1;
            lose(holder);
        } else {
            lose(t);
        }
    }
}

// Lost tracks leave the list (compacted in place, order kept); survivors take their new record, are
// smoothed towards it and reported updated or held.
void BlobTracker::updateTracks(float dtMs, float nowS) {
    const float dtS = dtMs / 1000.0f;
    const float positionFactor = smoothing(dtS, positionSmooth.get());
    const float sizeFactor = smoothing(dtS, sizeSmooth.get());
    const float angleFactor = smoothing(dtS, angleSmooth.get());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < trackedBlobs.size(); ++i) {
        if (trackedBlobs[i].id == -1) continue;
        koBlob& t = trackedBlobs[kept];
        if (kept != i) t = std::move(trackedBlobs[i]);
        const ofVec3f oldCentroid = t.centroid;
        const ofRectangle oldBox = t.rotatedRect;
        const float oldAngle = t.angle;
        // The work record is not read again (its id is taken), so swapping hands its points over
        // without copying them and leaves it the old buffer for the next frame's copy.
        std::swap(t, work[static_cast<std::size_t>(workOf[i])]);
        ++kept;

        t.centroid.x = oldCentroid.x + positionFactor * (t.centroid.x - oldCentroid.x);
        t.centroid.y = oldCentroid.y + positionFactor * (t.centroid.y - oldCentroid.y);
        t.centroid.z = oldCentroid.z + positionFactor * (t.centroid.z - oldCentroid.z);
        t.rotatedRect.x = oldBox.x + positionFactor * (t.rotatedRect.x - oldBox.x);
        t.rotatedRect.y = oldBox.y + positionFactor * (t.rotatedRect.y - oldBox.y);
        t.rotatedRect.width = oldBox.width + sizeFactor * (t.rotatedRect.width - oldBox.width);
        t.rotatedRect.height = oldBox.height + sizeFactor * (t.rotatedRect.height - oldBox.height);
        t.angle = oldAngle + angleFactor * (t.angle - oldAngle);

        t.displacement.x = t.centroid.x - oldCentroid.x;
        t.displacement.y = t.centroid.y - oldCentroid.y;
        t.speed = sqrtf(t.displacement.x * t.displacement.x + t.displacement.y * t.displacement.y) / dtMs;
        t.age = nowS - t.birthTime;
        if (t.speed < 7) {
            if (t.stillTime != -1) t.stillTime = nowS - t.birthTime;
        } else {
            t.stillTime = -1;
        }
        report(t);
    }
    trackedBlobs.erase(trackedBlobs.begin() + static_cast<std::ptrdiff_t>(kept), trackedBlobs.end());
}

// The map entry takes the record as it is; a record still for over a second is reported held once.
void BlobTracker::report(koBlob& t) {
    koBlob& entry = blobs[t.id];
    entry = t;
    eventArg = entry;
    if (t.stillTime > 1) {
        t.stillTime = -1;
        blobHeld.notify(nullptr, eventArg);
    } else {
        blobUpdated.notify(nullptr, eventArg);
    }
}

// Unclaimed records become new tracks, in input order.
void BlobTracker::addTracks(float nowS) {
    for (koBlob& w : work) {
        if (w.id != -1) continue;
        w.id = nextId++;
        w.birthTime = nowS;
        const int r = static_cast<int>(ofRandom(0, 255));
        const int g = static_cast<int>(ofRandom(0, 255));
        const int b = static_cast<int>(ofRandom(0, 255));
        w.color = (r << 16) | (g << 8) | b;
        blobs[w.id] = w;
        eventArg = w;
        blobAdded.notify(nullptr, eventArg);
        trackedBlobs.push_back(std::move(w));
    }
}
