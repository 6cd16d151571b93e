// The video player's work off the caller's thread: looking at a path, and opening, checking, probing
// and decoding one file. Internal to ofVideoPlayer.
//
// Requires: nothing of GL; any thread may own the handles, one thread at a time.
// A file can hold a thread for as long as it likes (a probe grinding through gigabytes of zeros, a read
// stuck on a stalled file system): each piece of work runs on a detached thread of its own that holds
// its state, so a stuck one holds neither its caller nor the program's exit. Asked to stop, a thread
// ends as soon as the call it is in returns.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ofPixels.h"

struct stat;

namespace ofVideoDetail {

using Clock = std::chrono::steady_clock;

// Which file a path names, and as what: a file replaced, rewritten or truncated differs in one field.
struct FileStamp {
    bool exists = false;
    uint64_t device = 0, inode = 0;
    int64_t size = 0, mtimeNs = 0;
    bool operator==(const FileStamp&) const = default;
    static FileStamp of(const struct stat& status);
};

// One stat of a path, on a thread of its own.
class FileLook {
public:
    explicit FileLook(const std::string& path);
    const std::string& path() const;
    bool done() const;
    std::optional<FileStamp> stamp() const; // what the path named, once done; nothing when it could not look

private:
    struct State;
    std::shared_ptr<State> state;
};

// One video file, opened and decoded on a thread of its own. The file is opened once without
// blocking and checked on that descriptor, and the decoder reads that same open file, so what was
// checked is what plays whatever is renamed over the path meanwhile.
class VideoDecoder : public std::enable_shared_from_this<VideoDecoder> {
public:
    enum class Opening { Running, Ready, Failed };
    struct Probe {
        double fps = 0.0;
        int totalFrames = 0;
    };
    // A decoded frame handed over, or the frame the file could not give.
    struct Frame {
        int index = -1;
        bool failed = false;
    };

    // Starts the thread: it opens `path`, checks it, probes it and decodes its first frame, whose sides
    // must not exceed `textureLimit` (0: no limit).
    static std::shared_ptr<VideoDecoder> start(const std::string& path, int textureLimit);
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    Opening opening() const;
    void waitUntilOpened() const; // blocks: for callers that asked for a blocking load
    Clock::time_point startedAt() const { return started; }
    Clock::time_point endedAt() const;     // when opening ended
    std::optional<FileStamp> file() const; // the file opened, once checked
    std::string failure() const;           // why opening failed, in a sentence that names the path
    Probe probe() const;                   // once Ready

    // The frame due now and the one likely due next (-1: none); decoded in that order.
    void want(int due, int next);
    // A frame that failed to decode, else `due` or, nearest to it, a decoded frame strictly between
    // `shown` and `due` in the direction of play (+1 or -1; 0: only `due`), its pixels swapped into `into`.
    std::optional<Frame> take(int due, int shown, int direction, ofPixels& into);

    void stop();        // the thread ends once its current call returns
    bool ended() const; // the thread has ended

private:
    explicit VideoDecoder(std::string path, int textureLimit);
    struct Slot {
        int index = -1;
        bool failed = false;
        bool busy = false; // being decoded into
        ofPixels pixels;
    };
    struct Capture;

    void run();
    std::string open(Capture& capture);
    bool decode(Capture& capture, int index, ofPixels& into) const;
    bool holds(int index) const;
    int nextToDecode() const;
    Slot& freeSlot();

    const std::string path;
    const int textureLimit;
    const Clock::time_point started = Clock::now();

    mutable std::mutex m;
    mutable std::condition_variable changed;
    Opening state = Opening::Running;
    Clock::time_point ended_;
    std::optional<FileStamp> file_;
    std::string failure_;
    Probe probe_;
    int wantDue = 0, wantNext = -1;
    Slot slots[3]; // the frame due, the one next, and one being decoded
    bool stopping = false;
    bool threadEnded = false;
};

} // namespace ofVideoDetail
