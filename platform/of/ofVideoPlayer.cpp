#include "ofVideoPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>

#include "ofFileUtils.h"
#include "ofGLUtils.h"
#include "ofLog.h"

namespace {

// A load that failed is tried again this long after it ended only for another name or a changed file.
constexpr auto retryFailedLoadAfter = std::chrono::seconds(5);
// A file being copied in changes at every look: under the same name it is tried at most this often.
constexpr auto retryChangedFileAfter = std::chrono::seconds(1);
// A path is looked at this often: one stat, whatever the update rate.
constexpr auto lookAtPathEvery = std::chrono::seconds(1);
// A load running this long is said to be slow, once.
constexpr auto slowLoadAfter = std::chrono::seconds(5);
// Loads dropped while still running (each on a thread stuck in its file) beyond which no more start.
constexpr size_t maxDroppedLoadsRunning = 3;
// Looks at paths no longer asked for and still running (each stuck in a stat) beyond which no more start.
constexpr size_t maxStrandedLooks = 3;

// Only containers that hold their own frames, from the file protocol alone: a playlist or an image
// sequence would make the decoder open whatever files, devices or addresses it names.
constexpr const char* captureOptions = "protocol_whitelist;file|format_whitelist;avi,mov,mp4,m4a,3gp,3g2,mj2,"
                                       "matroska,webm,mpegts,mpeg,mpegvideo,flv,ogg,asf,nut,mxf,gif,"
                                       "mjpeg,h264,hevc,m4v,ivf,yuv4mpegpipe";

void configureDecoderOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        // FFmpeg would print its own complaint at every retried load of a bad file; our one line per path
        // says it instead. Read once by OpenCV when its FFmpeg backend starts; a value set outside wins.
        setenv("OPENCV_FFMPEG_LOGLEVEL", "0", 0);
        // Read by OpenCV at every open. Options set outside are kept; the lists come last, so they win.
        const char* outside = std::getenv("OPENCV_FFMPEG_CAPTURE_OPTIONS");
        const std::string options =
            outside && *outside ? std::string(outside) + "|" + captureOptions : captureOptions;
        setenv("OPENCV_FFMPEG_CAPTURE_OPTIONS", options.c_str(), 1);
    });
}

} // namespace

ofVideoPlayer::ofVideoPlayer() {
    configureDecoderOnce();
}

ofVideoPlayer::~ofVideoPlayer() {
    close();
}

bool ofVideoPlayer::fail(const std::string& name, const std::string& why) {
    if (lastFailedPath != name) {
        ofLogError("ofVideoPlayer") << why;
        lastFailedPath = name;
    }
    close();
    return false;
}

// [SECTION] Loading

bool ofVideoPlayer::load(std::string name) {
    close();
    loadAsync(name);
    while (opening && !loaded) {
        opening->waitUntilOpened();
        followOpening(Clock::now());
    }
    return loaded;
}

void ofVideoPlayer::loadAsync(std::string name) {
    const Clock::time_point now = Clock::now();
    if (loaded && name == moviePath) {
        followOpening(now);
        return;
    }
    if (loaded) close();
    if (opening && openingName != name) dropOpening();
    followOpening(now);
    if (loaded) return;
    if (opening) {
        if (openingOvertaken(now)) startOpening(name, false);
        return;
    }
    if (name.empty()) {
        fail(name, "load(): no file name given");
        return;
    }
    if (refusedLoad && refusedLoad->name == name) {
        // Probing a file that is no video can take FFmpeg a good part of a second, and callers retry at
        // every frame: the same file under the same name is tried again only after a while.
        const auto since = now - refusedLoad->at;
        if (since < retryChangedFileAfter) return;
        if (since < retryFailedLoadAfter) {
            const FileStamp refused = refusedLoad->file.value_or(FileStamp{});
            if (!pathChanged(name, refused, now).value_or(false)) return;
        }
    }
    startOpening(name, false);
}

// Whether the file changed again since the load in flight opened it: that load would only show what is
// gone. Looked at once the load has run a second, as a file being copied in changes at every look.
bool ofVideoPlayer::openingOvertaken(Clock::time_point now) {
    const std::optional<FileStamp> file = opening->file();
    return file && now - opening->startedAt() >= retryChangedFileAfter &&
           pathChanged(openingName, *file, now).value_or(false);
}

void ofVideoPlayer::startOpening(const std::string& name, bool reopen) {
    dropOpening();
    if (!mayStartAnother()) return; // tried again at the next call
    opening = Decoder::start(ofToDataPath(name), ofGetGLMaxTextureSize());
    openingName = name;
    openingReplaces = reopen;
    openingSaidSlow = false;
    look.reset(); // a look begun before this load says nothing about what it opens
}

void ofVideoPlayer::dropOpening() {
    if (opening) dropDecoder(opening);
    openingReplaces = false;
}

void ofVideoPlayer::dropDecoder(std::shared_ptr<Decoder>& gone) {
    gone->stop();
    if (!gone->ended()) dropped.push_back(std::move(gone));
    gone.reset();
}

bool ofVideoPlayer::mayStartAnother() {
    std::erase_if(dropped, [](const std::shared_ptr<Decoder>& d) { return d->ended(); });
    return dropped.size() < maxDroppedLoadsRunning;
}

// Hands over a load that ended well, closes under the failed-load rule on one that failed, and says
// once that one is slow.
void ofVideoPlayer::followOpening(Clock::time_point now) {
    if (!opening) return;
    switch (opening->opening()) {
    case Decoder::Opening::Running:
        if (!openingSaidSlow && now - opening->startedAt() >= slowLoadAfter) {
            openingSaidSlow = true;
            ofLogWarning("ofVideoPlayer")
                << "load(): \"" << ofToDataPath(openingName) << "\" is still opening after 5 seconds; "
                << (openingReplaces ? "the file it replaces plays on until it is opened"
                                    : "no video until then");
        }
        return;
    case Decoder::Opening::Failed: {
        const std::string name = openingName;
        RefusedLoad refused{name, opening->file(), opening->endedAt()};
        const std::string why = "load(): " + opening->failure();
        dropOpening();
        fail(name, why); // a reload that fails closes the file it would have replaced
        refusedLoad = refused;
        return;
    }
    case Decoder::Opening::Ready:
        takeOver(now);
        return;
    }
}

void ofVideoPlayer::takeOver(Clock::time_point now) {
    const bool keepPlayState = openingReplaces && loaded;
    const bool wasPlaying = playing, wasPaused = paused, wasDone = done;
    const double at = playhead;
    const Clock::time_point tick = lastTick;
    if (decoder) dropDecoder(decoder);
    decoder = std::move(opening);
    openingReplaces = false;
    const Decoder::Probe probe = decoder->probe();
    fps = probe.fps;
    totalFrames = probe.totalFrames;
    moviePath = openingName;
    openedFile = decoder->file().value_or(FileStamp{});
    lastFailedPath.reset();
    refusedLoad.reset();
    look.reset();
    lookedAt = now;
    loaded = true;
    if (const auto first = decoder->take(0, -1, 0, pixels); first && !first->failed) texture.loadData(pixels);
    shownFrame = 0;
    framePending = true;
    if (keepPlayState) {
        playing = wasPlaying;
        paused = wasPaused;
        done = wasDone;
        playhead = at; // past the new end: wrapped or clamped as at any other update
        lastTick = tick;
    } else {
        playing = paused = done = false;
        playhead = 0.0;
        lastTick = now;
    }
}

// Whether what `name` names differs from `from`, by a look begun at most once a second; nothing until
// a look has ended.
std::optional<bool> ofVideoPlayer::pathChanged(const std::string& name, const FileStamp& from,
                                               Clock::time_point now) {
    if (look && lookName != name) {
        // Of a file no longer asked for: left to end, and counted while it has not, should it be stuck.
        if (!look->done()) strandedLooks.push_back(std::move(*look));
        look.reset();
    }
    if (look && look->done()) {
        const std::optional<FileStamp> seen = look->stamp();
        look.reset();
        if (seen) return *seen != from;
    }
    std::erase_if(strandedLooks, [](const ofVideoDetail::FileLook& l) { return l.done(); });
    if (!look && now - lookedAt >= lookAtPathEvery && strandedLooks.size() < maxStrandedLooks) {
        look.emplace(ofToDataPath(name));
        lookName = name;
        lookedAt = now;
    }
    return std::nullopt;
}

// The decoder keeps reading the inode it opened: a file truncated, rewritten, replaced, or deleted and
// put back under its path would otherwise play its remnant, or the old file, for good.
void ofVideoPlayer::reopenIfChanged(Clock::time_point now) {
    if (opening ? openingOvertaken(now) : pathChanged(moviePath, openedFile, now).value_or(false))
        startOpening(moviePath, true);
}

void ofVideoPlayer::close() {
    dropOpening();
    if (decoder) dropDecoder(decoder);
    texture.clear();
    pixels.clear();
    moviePath.clear();
    loaded = playing = paused = done = frameNew = framePending = false;
    fps = 0.0;
    totalFrames = 0;
    playhead = 0.0;
    shownFrame = -1;
}

// [SECTION] Playing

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

// The frame likely due after `frame`, to be decoded ahead of time; -1 when none is.
int ofVideoPlayer::frameAfter(int frame) const {
    if (!playing || paused || totalFrames < 2) return -1;
    const int step = speed >= 0.0f ? 1 : -1;
    const int next = frame + step;
    if (next >= 0 && next < totalFrames) return next;
    switch (loopState) {
    case OF_LOOP_NORMAL:
        return next < 0 ? totalFrames - 1 : 0;
    case OF_LOOP_PALINDROME:
        return frame - step;
    case OF_LOOP_NONE:
    default:
        return -1;
    }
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

void ofVideoPlayer::update() {
    frameNew = false;
    Clock::time_point now = Clock::now();
    followOpening(now);
    if (!loaded) return;
    reopenIfChanged(now);
    if (playing && !paused) {
        playhead += std::chrono::duration<double>(now - lastTick).count() * speed;
        applyLoop();
    }
    lastTick = now;
    showDue(frameAt(playhead));
    if (!loaded) return;
    if (framePending) {
        frameNew = true;
        framePending = false;
    }
}

// Asks for the frame due, and shows it, or the nearest on the way to it, once decoded: the texture
// keeps what it shows until then.
void ofVideoPlayer::showDue(int due) {
    decoder->want(due, frameAfter(due));
    if (due == shownFrame) return;
    // A frame on the way to the one due is worth showing only while playing towards it.
    const int direction = !playing || paused ? 0 : speed >= 0.0f ? 1 : -1;
    const auto frame = decoder->take(due, shownFrame, direction, pixels);
    if (!frame) return;
    if (frame->failed) {
        fileEndsAt(frame->index);
        return;
    }
    texture.loadData(pixels);
    shownFrame = frame->index;
    framePending = true;
}

void ofVideoPlayer::fileEndsAt(int frame) {
    if (frame >= totalFrames) return; // asked for before the end moved below it
    // Containers may state more frames than they hold: the file ends at the first frame that fails.
    if (frame > 0) {
        totalFrames = frame;
        applyLoop();
        return;
    }
    // A file that stops decoding (truncated or rewritten under us) is a failed load: closed, so that
    // the caller loads it again, under the rule that keeps a failed file from being retried at once.
    const std::string name = moviePath;
    const FileStamp file = openedFile;
    fail(name, "update(): cannot decode frame " + std::to_string(frame) + " of \"" + ofToDataPath(name) +
                   "\"; closed, to be tried again once the file changes or in 5 seconds");
    refusedLoad = RefusedLoad{name, file, Clock::now()};
}
