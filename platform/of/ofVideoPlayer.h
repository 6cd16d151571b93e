// ofVideoPlayer: plays a video file into a texture, on OpenCV's videoio (FFmpeg backend).
//
// Stands in for: openFrameworks 0.9 ofVideoPlayer.
// Requires: the main thread; a current GL context for load, update, close and destruction.
//  [x] load a file (a relative name is looked up in the data folder); ONE error line per path that
//      cannot be opened or decoded, however often its load is retried; a path that is not a regular
//      file (a FIFO, a device, a folder) or whose frames exceed GL_MAX_TEXTURE_SIZE is refused before
//      it is read; a failed load is tried again (and not merely refused at once) only for another
//      name, a changed file (device, inode, size or modification time; at most once a second) or
//      after 5 seconds; a file that stops decoding while it plays is closed as a failed load; a file
//      that changes on disk while loaded (device, inode, size or modification time, looked at once a
//      second) is opened again in update(), keeping the play state, or closed as a failed load
//  [x] plays at the file's own frame rate by elapsed time, whatever the update rate; speed factor
//  [x] loop states: OF_LOOP_NORMAL (default), OF_LOOP_NONE (stops on the last frame), OF_LOOP_PALINDROME
//  [x] duration, position, frames; seeking by position or frame, also while paused or stopped
//  [x] each new frame goes into one RGB texture, reused from frame to frame; isFrameNew is true
//      only after the update that brought a new frame
//  [ ] audio, asynchronous loading, pixel formats other than RGB
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "ofBaseTypes.h"
#include "ofPixels.h"
#include "ofTexture.h"

namespace cv {
class VideoCapture;
class Mat;
} // namespace cv

class ofVideoPlayer : public ofBaseVideoPlayer {
public:
    ofVideoPlayer();
    ~ofVideoPlayer() override;
    ofVideoPlayer(const ofVideoPlayer&) = delete;
    ofVideoPlayer& operator=(const ofVideoPlayer&) = delete;

    // Opens the file and shows its first frame; false (and nothing loaded) when it cannot, at once when
    // the same unchanged file failed under that name less than 5 seconds ago.
    bool load(std::string name) override;
    void play() override;
    void stop() override; // halts and rewinds to the first frame
    void close() override;
    // Opens the file again when it changed on disk, then advances by the time since the previous update
    // and decodes the frame due, if it changed.
    void update() override;

    bool isFrameNew() const override { return frameNew; }
    bool isLoaded() const override { return loaded; }
    bool isPlaying() const override { return playing; }
    bool isPaused() const override { return paused; }
    void setPaused(bool paused) override;

    float getPosition() const override;
    void setPosition(float pct) override;
    float getDuration() const override;
    int getCurrentFrame() const override; // the frame due at the play head
    void setFrame(int frame) override;
    int getTotalNumFrames() const override { return loaded ? totalFrames : 0; }
    float getSpeed() const override { return speed; }
    void setSpeed(float speed) override;
    void setLoopState(ofLoopType state) override { loopState = state; }
    ofLoopType getLoopState() const override { return loopState; }
    bool getIsMovieDone() const override { return done; }

    float getWidth() const override { return loaded ? float(pixels.getWidth()) : 0.0f; }
    float getHeight() const override { return loaded ? float(pixels.getHeight()) : 0.0f; }
    ofTexture& getTexture() override { return texture; }
    const ofTexture& getTexture() const override { return texture; }
    ofPixels& getPixels() override { return pixels; }
    const ofPixels& getPixels() const override { return pixels; }

    void firstFrame() override { setFrame(0); }
    void nextFrame() override { setFrame(getCurrentFrame() + 1); }
    void previousFrame() override { setFrame(getCurrentFrame() - 1); }

    // The name as given to the last successful load; empty while nothing is loaded.
    const std::string& getMoviePath() const { return moviePath; }
    float getFrameRate() const { return loaded ? float(fps) : 0.0f; } // the file's frames per second

private:
    using Clock = std::chrono::steady_clock;

    bool fail(const std::string& name, const std::string& why);
    int frameAt(double seconds) const;
    bool decode(int frame);
    bool readInto(int frame);
    void applyLoop();
    void reopenIfChanged(Clock::time_point now);

    std::unique_ptr<cv::VideoCapture> capture;
    std::unique_ptr<cv::Mat> decoded; // the decoder's output, reused
    ofPixels pixels;                  // RGB copy of the frame in the texture
    ofTexture texture;

    std::string moviePath;
    std::optional<std::string> lastFailedPath; // the path whose failure was logged last; reset by a good load
    struct FileStamp {
        bool exists = false;
        uint64_t device = 0, inode = 0;
        int64_t size = 0, mtimeNs = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp stampOf(const struct stat* status); // null: no such file
    struct RefusedLoad {
        std::string name;
        FileStamp file;
        Clock::time_point at;
    };
    std::optional<RefusedLoad> refusedLoad; // the last load that failed, not retried unchanged for a while
    FileStamp openedFile;                   // the file as the last good load found it
    Clock::time_point fileCheckedAt;        // when openedFile was last compared with the path
    bool loaded = false;
    bool playing = false;
    bool paused = false;
    bool done = false;
    bool frameNew = false;
    bool framePending = false; // decoded since the last update

    double fps = 0.0;
    int totalFrames = 0;
    double playhead = 0.0; // seconds into the file
    int shownFrame = -1;   // frame in the texture
    int decoderNext = 0;   // frame the decoder reads next without seeking
    float speed = 1.0f;
    ofLoopType loopState = OF_LOOP_NORMAL;
    Clock::time_point lastTick;
};
