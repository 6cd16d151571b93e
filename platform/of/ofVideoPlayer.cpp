#include "ofVideoPlayer.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "ofFileUtils.h"
#include "ofGLUtils.h"
#include "ofLog.h"

namespace {

// Sequential reading beats a seek only for short gaps; farther targets are sought directly.
constexpr int maxFramesSkippedByReading = 8;
// Files that state no usable rate play at this one.
constexpr double fallbackFps = 30.0;
// A load that failed is tried again this soon only for another name or a changed file.
constexpr auto retryFailedLoadAfter = std::chrono::seconds(5);
// A file being copied in changes at every look: under the same name it is tried at most this often.
constexpr auto retryChangedFileAfter = std::chrono::seconds(1);
// A loaded file is compared with what is at its path this often: one stat, whatever the update rate.
constexpr auto checkLoadedFileEvery = std::chrono::seconds(1);

} // namespace

ofVideoPlayer::FileStamp ofVideoPlayer::stampOf(const struct stat* status) {
    if (!status) return FileStamp{};
    return FileStamp{true, uint64_t(status->st_dev), uint64_t(status->st_ino), int64_t(status->st_size),
                     int64_t(status->st_mtim.tv_sec) * 1000000000 + status->st_mtim.tv_nsec};
}

ofVideoPlayer::ofVideoPlayer()
    : capture(std::make_unique<cv::VideoCapture>()), decoded(std::make_unique<cv::Mat>()) {
    // FFmpeg would print its own complaint at every retried load of a bad file; our one line per path
    // says it instead. Read once by OpenCV when its FFmpeg backend starts; a value set outside wins.
    setenv("OPENCV_FFMPEG_LOGLEVEL", "0", 0);
}

ofVideoPlayer::~ofVideoPlayer() = default;

bool ofVideoPlayer::fail(const std::string& name, const std::string& why) {
    if (lastFailedPath != name) {
        ofLogError("ofVideoPlayer") << why;
        lastFailedPath = name;
    }
    close();
    return false;
}

bool ofVideoPlayer::load(std::string name) {
    close();
    if (name.empty()) return fail(name, "load(): no file name given");
    std::string path = ofToDataPath(name);
    // The decoder would wait in open() for a FIFO's writer for ever (signals included) and read a
    // device without end: only a regular file, or a link to one, is played.
    struct stat status;
    const bool exists = ::stat(path.c_str(), &status) == 0;
    // Probing a file that is no video can take FFmpeg a good part of a second, and callers retry at
    // every frame: the same file under the same name is tried again only after a while.
    const FileStamp file = stampOf(exists ? &status : nullptr);
    const Clock::time_point now = Clock::now();
    if (refusedLoad && refusedLoad->name == name &&
        (now - refusedLoad->at < retryChangedFileAfter ||
         (refusedLoad->file == file && now - refusedLoad->at < retryFailedLoadAfter)))
        return false;
    refusedLoad = RefusedLoad{name, file, now}; // until this load succeeds
    if (!exists) return fail(name, "load(): cannot open \"" + path + "\"");
    if (!S_ISREG(status.st_mode)) return fail(name, "load(): \"" + path + "\" is not a regular file");
    try {
        if (!capture->open(path, cv::CAP_FFMPEG)) return fail(name, "load(): cannot open \"" + path + "\"");
        // Larger frames would leave the texture, and every frame buffer sized after it, unallocated.
        const int limit = ofGetGLMaxTextureSize();
        const double w = capture->get(cv::CAP_PROP_FRAME_WIDTH), h = capture->get(cv::CAP_PROP_FRAME_HEIGHT);
        if (limit > 0 && (w > limit || h > limit))
            return fail(name, "load(): \"" + path + "\" is " + std::to_string(int64_t(w)) + " x " +
                                  std::to_string(int64_t(h)) + " pixels, larger than GL_MAX_TEXTURE_SIZE " +
                                  std::to_string(limit));
        fps = capture->get(cv::CAP_PROP_FPS);
        if (!(fps > 0.0) || !std::isfinite(fps)) fps = fallbackFps;
        double count = capture->get(cv::CAP_PROP_FRAME_COUNT);
        totalFrames = (count >= 1.0 && std::isfinite(count)) ? int(count) : 1;
        decoderNext = 0;
        if (!readInto(0)) return fail(name, "load(): cannot decode a frame of \"" + path + "\"");
    } catch (const cv::Exception& e) {
        return fail(name, "load(): \"" + path + "\": " + e.what());
    }
    moviePath = name;
    lastFailedPath.reset();
    refusedLoad.reset();
    openedFile = file;
    fileCheckedAt = now;
    loaded = true;
    done = false;
    playhead = 0.0;
    shownFrame = 0;
    framePending = true;
    lastTick = Clock::now();
    return true;
}

void ofVideoPlayer::close() {
    if (capture->isOpened()) capture->release();
    texture.clear();
    pixels.clear();
    moviePath.clear();
    loaded = playing = paused = done = frameNew = framePending = false;
    fps = 0.0;
    totalFrames = 0;
    playhead = 0.0;
    shownFrame = -1;
    decoderNext = 0;
}

void ofVideoPlayer::play() {
    if (!loaded) return;
    if (done) {
        playhead = speed >= 0.0f ? 0.0 : getDuration();
        done = false;
    }
    playing = true;
    paused = false;
    lastTick = Clock::now();
}

void ofVideoPlayer::stop() {
    if (!loaded) return;
    playing = false;
    paused = false;
    done = false;
    playhead = 0.0;
}

void ofVideoPlayer::setPaused(bool pause) {
    if (!loaded) return;
    if (paused && !pause) lastTick = Clock::now();
    paused = pause;
}

float ofVideoPlayer::getDuration() const {
    return loaded ? float(totalFrames / fps) : 0.0f;
}

float ofVideoPlayer::getPosition() const {
    double duration = getDuration();
    return duration > 0.0 ? float(std::clamp(playhead / duration, 0.0, 1.0)) : 0.0f;
}

void ofVideoPlayer::setPosition(float pct) {
    if (!loaded || !std::isfinite(pct)) return;
    playhead = std::clamp(double(pct), 0.0, 1.0) * getDuration();
    done = false;
    lastTick = Clock::now();
}

int ofVideoPlayer::frameAt(double seconds) const {
    // The small bias keeps frame n at n / fps from rounding down to n - 1.
    int frame = int(std::floor(seconds * fps + 1e-6));
    return std::clamp(frame, 0, std::max(totalFrames - 1, 0));
}

int ofVideoPlayer::getCurrentFrame() const {
    return loaded ? frameAt(playhead) : 0;
}

void ofVideoPlayer::setFrame(int frame) {
    if (!loaded) return;
    playhead = std::clamp(frame, 0, totalFrames - 1) / fps;
    done = false;
    lastTick = Clock::now();
}

void ofVideoPlayer::setSpeed(float newSpeed) {
    if (std::isfinite(newSpeed)) speed = newSpeed;
}

void ofVideoPlayer::applyLoop() {
    double duration = getDuration();
    if (duration <= 0.0) return;
    if (playhead >= 0.0 && playhead < duration) return;
    switch (loopState) {
    case OF_LOOP_NORMAL:
        playhead = std::fmod(playhead, duration);
        if (playhead < 0.0) playhead += duration;
        break;
    case OF_LOOP_PALINDROME:
        // Reflect at the end that was passed and run the other way.
        playhead = playhead >= duration ? 2.0 * duration - playhead : -playhead;
        playhead = std::clamp(playhead, 0.0, std::nextafter(duration, 0.0));
        speed = -speed;
        break;
    case OF_LOOP_NONE:
    default:
        playhead = std::clamp(playhead, 0.0, std::nextafter(duration, 0.0));
        playing = false;
        done = true;
        break;
    }
}

// The decoder keeps reading the inode it opened: a file truncated, rewritten, replaced, or deleted and
// put back under its path would otherwise play its remnant, or the old file, for good.
void ofVideoPlayer::reopenIfChanged(Clock::time_point now) {
    if (now - fileCheckedAt < checkLoadedFileEvery) return;
    fileCheckedAt = now;
    struct stat status;
    const bool exists = ::stat(ofToDataPath(moviePath).c_str(), &status) == 0;
    if (stampOf(exists ? &status : nullptr) == openedFile) return;
    const bool wasPlaying = playing, wasPaused = paused, wasDone = done;
    const double at = playhead;
    const Clock::time_point tick = lastTick;
    // A load that fails has closed the player under the failed-load rule, with its one line.
    if (!load(moviePath)) return;
    playing = wasPlaying;
    paused = wasPaused;
    done = wasDone;
    playhead = at; // past the new end: wrapped or clamped as at any other update
    lastTick = tick;
}

void ofVideoPlayer::update() {
    frameNew = false;
    if (!loaded) return;
    Clock::time_point now = Clock::now();
    reopenIfChanged(now);
    if (!loaded) return;
    if (playing && !paused) {
        playhead += std::chrono::duration<double>(now - lastTick).count() * speed;
        applyLoop();
    }
    lastTick = now;
    int due = frameAt(playhead);
    if (due != shownFrame && decode(due)) framePending = true;
    if (framePending) {
        frameNew = true;
        framePending = false;
    }
}

bool ofVideoPlayer::decode(int frame) {
    try {
        if (readInto(frame)) {
            shownFrame = frame;
            return true;
        }
    } catch (const cv::Exception& e) {
        ofLogError("ofVideoPlayer") << "update(): \"" << moviePath << "\": " << e.what();
    }
    // Containers may state more frames than they hold: the file ends at the first frame that fails.
    if (frame > 0 && frame < totalFrames) {
        totalFrames = frame;
        applyLoop();
        int again = frameAt(playhead);
        if (again < frame) {
            try {
                if (readInto(again)) {
                    shownFrame = again;
                    return true;
                }
            } catch (const cv::Exception&) {
            }
        }
    }
    // A file that stops decoding (truncated or rewritten under us) is a failed load: closed, so that
    // the caller loads it again, under the rule that keeps a failed file from being retried at once.
    const std::string name = moviePath;
    const std::string path = ofToDataPath(name);
    struct stat status;
    const bool exists = ::stat(path.c_str(), &status) == 0;
    fail(name, "update(): cannot decode frame " + std::to_string(frame) + " of \"" + path +
                   "\"; closed, to be tried again once the file changes or in 5 seconds");
    refusedLoad = RefusedLoad{name, stampOf(exists ? &status : nullptr), Clock::now()};
    return false;
}

bool ofVideoPlayer::readInto(int frame) {
    // After a failed read the decoder's position is unknown (decoderNext < 0): seek.
    bool nearAhead =
        decoderNext >= 0 && frame > decoderNext && frame - decoderNext <= maxFramesSkippedByReading;
    if (frame != decoderNext && !nearAhead) {
        decoderNext = -1;
        if (!capture->set(cv::CAP_PROP_POS_FRAMES, double(frame))) return false;
        decoderNext = frame;
    }
    while (decoderNext < frame) {
        if (!capture->grab()) {
            decoderNext = -1;
            return false;
        }
        ++decoderNext;
    }
    if (!capture->read(*decoded) || decoded->empty() || decoded->depth() != CV_8U) {
        decoderNext = -1;
        return false;
    }
    ++decoderNext;

    int w = decoded->cols, h = decoded->rows;
    const int limit = ofGetGLMaxTextureSize();
    if (limit > 0 && (w > limit || h > limit)) return false;
    if (int(pixels.getWidth()) != w || int(pixels.getHeight()) != h || pixels.getNumChannels() != 3) {
        pixels.allocate(size_t(w), size_t(h), OF_PIXELS_RGB);
    }
    cv::Mat rgb(h, w, CV_8UC3, pixels.getData());
    switch (decoded->channels()) {
    case 1:
        cv::cvtColor(*decoded, rgb, cv::COLOR_GRAY2RGB);
        break;
    case 3:
        cv::cvtColor(*decoded, rgb, cv::COLOR_BGR2RGB);
        break;
    case 4:
        cv::cvtColor(*decoded, rgb, cv::COLOR_BGRA2RGB);
        break;
    default:
        return false;
    }
    texture.loadData(pixels);
    return true;
}
