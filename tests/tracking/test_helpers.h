// Shared by the tracking tests: records at chosen places, a recorder of the four blob events and a
// capture of log lines.
#pragma once

#include "koBlob.h"
#include "ofLog.h"

#include <Poco/Delegate.h>

#include <memory>
#include <string>
#include <vector>

namespace tracktest {

inline koBlob blobAt(float x, float y, float w = 4, float h = 6) {
    koBlob b;
    b.id = -1;
    b.centroid.set(x, y, 0);
    b.rotatedRect.set(x, y, w, h);
    b.boundingRect.set(x - w / 2, y - h / 2, w, h);
    b.area = w * h;
    b.points = {ofVec3f(x - 1, y - 1, 0), ofVec3f(x + 1, y - 1, 0), ofVec3f(x, y + 1, 0)};
    b.numPoints = 3;
    return b;
}

struct Event {
    char kind; // 'a'dded, 'r'emoved, 'u'pdated, 'h'eld
    koBlob blob;
};

// Subscribes to the four events for its lifetime.
class EventRecorder {
public:
    EventRecorder() {
        blobAdded += Poco::delegate(this, &EventRecorder::onAdded);
        blobRemoved += Poco::delegate(this, &EventRecorder::onRemoved);
        blobUpdated += Poco::delegate(this, &EventRecorder::onUpdated);
        blobHeld += Poco::delegate(this, &EventRecorder::onHeld);
    }
    ~EventRecorder() {
        blobAdded -= Poco::delegate(this, &EventRecorder::onAdded);
        blobRemoved -= Poco::delegate(this, &EventRecorder::onRemoved);
        blobUpdated -= Poco::delegate(this, &EventRecorder::onUpdated);
        blobHeld -= Poco::delegate(this, &EventRecorder::onHeld);
    }
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    // "r200 u201 a202": kind and id of every event since the last call.
    std::string take() {
        std::string s;
        for (const Event& e : events)
            s += (s.empty() ? "" : " ") + std::string(1, e.kind) + std::to_string(e.blob.id);
        last = std::move(events);
        events.clear();
        return s;
    }
    std::vector<Event> last; // the events returned by the last take()
    std::vector<const void*> senders;

private:
    void record(char kind, const void* sender, koBlob& b) {
        events.push_back({kind, b});
        senders.push_back(sender);
    }
    void onAdded(const void* s, koBlob& b) { record('a', s, b); }
    void onRemoved(const void* s, koBlob& b) { record('r', s, b); }
    void onUpdated(const void* s, koBlob& b) { record('u', s, b); }
    void onHeld(const void* s, koBlob& b) { record('h', s, b); }
    std::vector<Event> events;
};

// Captures log lines as the console would print them, for its lifetime.
class LogCapture {
public:
    struct Channel : ofBaseLoggerChannel {
        std::vector<std::string> lines;
        void log(ofLogLevel level, const std::string& module, const std::string& message) override {
            lines.push_back(ofFormatLogLine(level, module, message));
        }
    };
    LogCapture() : channel(std::make_shared<Channel>()) { ofSetLoggerChannel(channel); }
    ~LogCapture() { ofSetLoggerChannel(nullptr); }
    std::vector<std::string>& lines() { return channel->lines; }

private:
    std::shared_ptr<Channel> channel;
};

} // namespace tracktest
