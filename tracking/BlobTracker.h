// BlobTracker: follows records from frame to frame under persistent ids, smooths position and size,
// measures displacement, speed and age, reports a record held still for over a second, and notifies
// the four blob events (removals, then updates and holds, then additions).
#pragma once

#include "koBlob.h"
#include "ofParameter.h"

#include <cstdint>
#include <map>
#include <vector>

class BlobTracker {
public:
    BlobTracker();

    // One tracking step at the current elapsed time. Every input record carries id -1.
    void track(const std::vector<koBlob>& newBlobs);
    // The same step at the elapsed time nowMs (milliseconds since framework start-up); birth times
    // and ages are taken from the same reading, in seconds.
    void track(const std::vector<koBlob>& newBlobs, uint64_t nowMs);

    // Index of the candidate whose centroid (x, y) is nearest, the lowest among equals; -1 when empty.
    int matchNearest(const std::vector<koBlob>& candidates, const koBlob& blob);

    const std::map<int, koBlob>& getBlobs() const { return blobs; }
    const std::vector<koBlob>& getTrackedBlobs() const { return trackedBlobs; }
    ofParameterGroup& getParameterGroup() { return parameters; }

    std::vector<koBlob> trackedBlobs; // tracking order: survivors keep their order, new tracks appended
    std::map<int, koBlob> blobs;      // live set by id: a copy of each record as last updated or added
    int32_t nextId = 200;             // only ever increases
    int32_t lastTimeMs = 0;           // low 32 bits of the elapsed milliseconds of the last effective step

    ofParameterGroup parameters;       // "Blob Tracker"
    ofParameter<float> positionSmooth; // = 0.05 // 0..1, time constant in s of centroid and box centre
    ofParameter<float> sizeSmooth;     // = 0    // 0..1, time constant in s of the box's width and height
    ofParameter<float> angleSmooth;    // = 0    // 0..1, time constant in s of the angle

private:
    // The step's three passes over `work`, the copy of this frame's records.
    void matchTracks();
    void updateTracks(float dtMs, float nowS);
    void addTracks(float nowS);
    // Copies a survivor into its map entry and notifies its update, or its hold.
    void report(koBlob& tracked);
    void lose(koBlob& tracked);

    // Reused every step so a settled frame allocates nothing beyond the records' own copies.
    std::vector<koBlob> work;
    std::vector<int> workOf;  // tracked index -> work index it holds, or -1
    std::vector<int> ownerOf; // work index -> tracked index holding it, or -1
    koBlob eventArg;          // the copy handed to each notification
};
