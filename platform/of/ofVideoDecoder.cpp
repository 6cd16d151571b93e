#include "ofVideoDecoder.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <pthread.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ofVideoDetail {

namespace {

// Sequential reading beats a seek only for short gaps; farther targets are sought directly.
constexpr int maxFramesSkippedByReading = 8;
// Files that state no usable rate play at this one.
constexpr double fallbackFps = 30.0;
// OpenCV opens one file at a time in the whole process: a probe grinding through gigabytes of zeros
// would hold every other load with it. A video's probe takes milliseconds.
constexpr std::chrono::milliseconds probeTimeout{5000};
// A frame that takes this long to read is not in the file (a read grinding through zeros).
constexpr std::chrono::milliseconds readTimeout{5000};

std::string quoted(const std::string& path) {
    return "\"" + path + "\"";
}

// What a file the decoder refused starts with, when that says why: a playlist names other files.
std::string playlistKind(int fd) {
    char head[32] = {};
    const ssize_t n = ::pread(fd, head, sizeof head - 1, 0);
    if (n <= 0) return {};
    const std::string start(head, size_t(n));
    if (start.rfind("ffconcat", 0) == 0) return "a concat playlist";
    if (start.rfind("#EXTM3U", 0) == 0) return "an HLS playlist";
    return {};
}

} // namespace

FileStamp FileStamp::of(const struct stat& status) {
    return FileStamp{true, uint64_t(status.st_dev), uint64_t(status.st_ino), int64_t(status.st_size),
                     int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

// [SECTION] FileLook

struct FileLook::State {
    explicit State(std::string path) : path(std::move(path)) {}
    const std::string path;
    mutable std::mutex m;
    bool done = false;
    std::optional<FileStamp> stamp;
};

FileLook::FileLook(const std::string& path) : state(std::make_shared<State>(path)) {
    try {
        std::thread([state = state] {
            pthread_setname_np(pthread_self(), "ofVideoLook");
            struct stat status;
            const FileStamp seen =
                ::stat(state->path.c_str(), &status) == 0 ? FileStamp::of(status) : FileStamp{};
            std::lock_guard<std::mutex> lock(state->m);
            state->stamp = seen;
            state->done = true;
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: this look sees nothing, and the next one tries again.
        state->done = true;
    }
}

const std::string& FileLook::path() const {
    return state->path;
}

bool FileLook::done() const {
    std::lock_guard<std::mutex> lock(state->m);
    return state->done;
}

std::optional<FileStamp> FileLook::stamp() const {
    std::lock_guard<std::mutex> lock(state->m);
    return state->stamp;
}

// [SECTION] VideoDecoder: opening

struct VideoDecoder::Capture {
    cv::VideoCapture video;
    cv::Mat decoded; // the decoder's output, reused
    int next = 0;    // frame the decoder reads next without seeking; -1 after a failed read
};

VideoDecoder::VideoDecoder(std::string path, int textureLimit)
    : path(std::move(path)), textureLimit(textureLimit) {}

std::shared_ptr<VideoDecoder> VideoDecoder::start(const std::string& path, int textureLimit) {
    std::shared_ptr<VideoDecoder> decoder(new VideoDecoder(path, textureLimit));
    try {
        std::thread([self = decoder] { self->run(); }).detach();
    } catch (const std::system_error& e) {
        decoder->state = Opening::Failed;
        decoder->failure_ = "no thread to open " + quoted(path) + " on: " + e.what();
        decoder->ended_ = Clock::now();
        decoder->threadEnded = true;
    }
    return decoder;
}

// Returns why the file cannot be played, or nothing once its first frame is in a slot.
std::string VideoDecoder::open(Capture& capture) {
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer, and is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? "cannot open " + quoted(path)
                               : "cannot open " + quoted(path) + ": " + std::strerror(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status;
    if (::fstat(fd, &status) != 0) return "cannot open " + quoted(path) + ": " + std::strerror(errno);
    if (!S_ISREG(status.st_mode)) return quoted(path) + " is not a regular file";
    {
        std::lock_guard<std::mutex> lock(m);
        file_ = FileStamp::of(status);
    }
    // The decoder opens the descriptor's own file: a rename over the path no longer changes what it reads.
    const std::vector<int> bounds = {cv::CAP_PROP_OPEN_TIMEOUT_MSEC, int(probeTimeout.count()),
                                     cv::CAP_PROP_READ_TIMEOUT_MSEC, int(readTimeout.count())};
    const Clock::time_point probing = Clock::now();
    const bool opened = capture.video.open("/proc/self/fd/" + std::to_string(fd), cv::CAP_FFMPEG, bounds);
    const bool probedTooLong = Clock::now() - probing >= probeTimeout;
    if (!opened) {
        const std::string playlist = playlistKind(fd);
        if (!playlist.empty()) return quoted(path) + " is " + playlist + " naming other files: not played";
        return "cannot open " + quoted(path);
    }
    // Larger frames would leave the texture, and every frame buffer sized after it, unallocated.
    const double w = capture.video.get(cv::CAP_PROP_FRAME_WIDTH),
                 h = capture.video.get(cv::CAP_PROP_FRAME_HEIGHT);
    if (textureLimit > 0 && (w > textureLimit || h > textureLimit))
        return quoted(path) + " is " + std::to_string(int64_t(w)) + " x " + std::to_string(int64_t(h)) +
               " pixels, larger than GL_MAX_TEXTURE_SIZE " + std::to_string(textureLimit);
    Probe probe;
    probe.fps = capture.video.get(cv::CAP_PROP_FPS);
    if (!(probe.fps > 0.0) || !std::isfinite(probe.fps)) probe.fps = fallbackFps;
    const double count = capture.video.get(cv::CAP_PROP_FRAME_COUNT);
    probe.totalFrames = (count >= 1.0 && std::isfinite(count) && count < 1e9) ? int(count) : 1;
    capture.next = 0;
    if (!decode(capture, 0, slots[0].pixels))
        return probedTooLong ? quoted(path) + " was still being probed after 5 seconds: not played"
                             : "cannot decode a frame of " + quoted(path);
    std::lock_guard<std::mutex> lock(m);
    probe_ = probe;
    slots[0].index = 0;
    return {};
}

void VideoDecoder::run() {
    pthread_setname_np(pthread_self(),
                       "ofVideoDecoder"); // tests and people find the player's threads by name
    Capture capture;
    std::string why;
    try {
        why = open(capture);
    } catch (const cv::Exception& e) {
        why = quoted(path) + ": " + e.what();
    }
    std::unique_lock<std::mutex> lock(m);
    state = why.empty() ? Opening::Ready : Opening::Failed;
    failure_ = why;
    ended_ = Clock::now();
    changed.notify_all();
    while (state == Opening::Ready && !stopping) {
        const int index = nextToDecode();
        if (index < 0) {
            changed.wait(lock);
            continue;
        }
        Slot& slot = freeSlot();
        slot.busy = true;
        slot.index = -1;
        lock.unlock();
        bool ok = false;
        try {
            ok = decode(capture, index, slot.pixels);
        } catch (const cv::Exception&) {
            capture.next = -1;
        }
        lock.lock();
        slot.busy = false;
        slot.index = index;
        slot.failed = !ok;
    }
    lock.unlock();
    capture.video.release();
    lock.lock();
    threadEnded = true;
    changed.notify_all();
}

VideoDecoder::Opening VideoDecoder::opening() const {
    std::lock_guard<std::mutex> lock(m);
    return state;
}

void VideoDecoder::waitUntilOpened() const {
    std::unique_lock<std::mutex> lock(m);
    changed.wait(lock, [this] { return state != Opening::Running; });
}

Clock::time_point VideoDecoder::endedAt() const {
    std::lock_guard<std::mutex> lock(m);
    return ended_;
}

std::optional<FileStamp> VideoDecoder::file() const {
    std::lock_guard<std::mutex> lock(m);
    return file_;
}

std::string VideoDecoder::failure() const {
    std::lock_guard<std::mutex> lock(m);
    return failure_;
}

VideoDecoder::Probe VideoDecoder::probe() const {
    std::lock_guard<std::mutex> lock(m);
    return probe_;
}

void VideoDecoder::stop() {
    std::lock_guard<std::mutex> lock(m);
    stopping = true;
    changed.notify_all();
}

bool VideoDecoder::ended() const {
    std::lock_guard<std::mutex> lock(m);
    return threadEnded;
}

// [SECTION] VideoDecoder: frames

bool VideoDecoder::holds(int index) const {
    for (const Slot& slot : slots)
        if (!slot.busy && slot.index == index) return true;
    return false;
}

int VideoDecoder::nextToDecode() const {
    if (!holds(wantDue)) return wantDue;
    if (wantNext >= 0 && !holds(wantNext)) return wantNext;
    return -1;
}

VideoDecoder::Slot& VideoDecoder::freeSlot() {
    // Three slots and at most two wanted frames: one always holds neither.
    for (Slot& slot : slots)
        if (!slot.busy && slot.index != wantDue && slot.index != wantNext) return slot;
    return slots[0];
}

void VideoDecoder::want(int due, int next) {
    std::lock_guard<std::mutex> lock(m);
    if (due == wantDue && next == wantNext) return;
    wantDue = due;
    wantNext = next;
    changed.notify_all();
}

std::optional<VideoDecoder::Frame> VideoDecoder::take(int due, int shown, int direction, ofPixels& into) {
    std::lock_guard<std::mutex> lock(m);
    Slot* best = nullptr;
    for (Slot& slot : slots) {
        if (slot.busy || slot.index < 0) continue;
        if (slot.failed) {
            const Frame failed{slot.index, true};
            slot.index = -1;
            return failed;
        }
        const bool between = direction > 0   ? shown < slot.index && slot.index < due
                             : direction < 0 ? due < slot.index && slot.index < shown
                                             : false;
        if (slot.index == due) {
            best = &slot;
            break;
        }
        if (between && (!best || std::abs(due - slot.index) < std::abs(due - best->index))) best = &slot;
    }
    if (!best) return std::nullopt;
    const Frame frame{best->index, false};
    into.swap(best->pixels);
    best->index = -1;
    changed.notify_all();
    return frame;
}

bool VideoDecoder::decode(Capture& capture, int index, ofPixels& into) const {
    // After a failed read the decoder's position is unknown (next < 0): seek.
    const bool nearAhead =
        capture.next >= 0 && index > capture.next && index - capture.next <= maxFramesSkippedByReading;
    if (index != capture.next && !nearAhead) {
        capture.next = -1;
        if (!capture.video.set(cv::CAP_PROP_POS_FRAMES, double(index))) return false;
        capture.next = index;
    }
    while (capture.next < index) {
        if (!capture.video.grab()) {
            capture.next = -1;
            return false;
        }
        ++capture.next;
    }
    cv::Mat& decoded = capture.decoded;
    if (!capture.video.read(decoded) || decoded.empty() || decoded.depth() != CV_8U) {
        capture.next = -1;
        return false;
    }
    ++capture.next;

    const int w = decoded.cols, h = decoded.rows;
    if (textureLimit > 0 && (w > textureLimit || h > textureLimit)) return false;
    if (int(into.getWidth()) != w || int(into.getHeight()) != h || into.getNumChannels() != 3)
        into.allocate(size_t(w), size_t(h), OF_PIXELS_RGB);
    cv::Mat rgb(h, w, CV_8UC3, into.getData());
    switch (decoded.channels()) {
    case 1:
        cv::cvtColor(decoded, rgb, cv::COLOR_GRAY2RGB);
        return true;
    case 3:
        cv::cvtColor(decoded, rgb, cv::COLOR_BGR2RGB);
        return true;
    case 4:
        cv::cvtColor(decoded, rgb, cv::COLOR_BGRA2RGB);
        return true;
    default:
        return false;
    }
}

} // namespace ofVideoDetail
