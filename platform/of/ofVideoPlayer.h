// ofVideoPlayer: plays a video file into a texture, on OpenCV's videoio (FFmpeg backend).
//
// Stands in for: openFrameworks 0.9 ofVideoPlayer.
// Requires: the main thread; a current GL context for load, loadAsync, update, close and destruction.
//  [x] load (blocking) and loadAsync (the frame loop's: never waits on the file); a relative name is
//      looked up in the data folder. Opening, checking, probing and decoding run on threads of the
//      player's own (ofVideoDecoder.h), never on the caller's: a file that takes its time holds no
//      frame, and the texture is filled on the caller's thread from what they decoded
//  [x] ONE error line per path that cannot be opened or decoded, however often its load is retried;
//      a path that is not a regular file (a FIFO, a device, a folder), a file that names other files
//      (a playlist: only formats that hold their own frames are read) or whose frames exceed
//      GL_MAX_TEXTURE_SIZE is refused; a failed load is tried again only for another name, a changed
//      file (at most once a second) or 5 seconds after it ended; a load still running after 5 seconds
//      says so once, and is never started twice
//  [x] a file that changes on disk while loaded (device, inode, size or modification time, looked at
//      once a second) is opened again while it plays on; the new one takes over when opened, keeping
//      the play state, or the player closes as a failed load; a file that stops decoding is closed
//      as a failed load
//  [x] plays at the file's own frame rate by elapsed time, whatever the update rate; speed factor; the
//      frame due next is decoded ahead, and a seek shows once its frame is decoded
//  [x] loop states: OF_LOOP_NORMAL (default), OF_LOOP_NONE (stops on the last frame), OF_LOOP_PALINDROME
//  [x] duration, position, frames; seeking by position or frame, also while paused or stopped
//  [x] each new frame goes into one RGB texture, reused from frame to frame; isFrameNew is true
//      only after the update that brought a new frame
//  [ ] audio, pixel formats other than RGB
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ofBaseTypes.h"
#include "ofPixels.h"
#include "ofTexture.h"
#include "ofVideoDecoder.h"

class ofVideoPlayer : public ofBaseVideoPlayer {
public:
    ofVideoPlayer();
    ~ofVideoPlayer() override;
    ofVideoPlayer(const ofVideoPlayer&) = delete;
    ofVideoPlayer& operator=(const ofVideoPlayer&) = delete;

    // Opens the file and shows its first frame, waiting for both; false (and nothing loaded) when it
    // cannot, at once when the same file failed under that name less than a second ago, or less than 5
    // seconds ago and has not changed since.
    bool load(std::string name) override;
    // The same without waiting: starts the load, or looks in on the one running; isLoaded() turns true
    // in the call that finds it done. Loading another name drops what is loaded and any load of another
    // name still running, which is never shown.
    void loadAsync(std::string name);
    void play() override;
    void stop() override; // halts and rewinds to the first frame
    void close() override;
    // Takes over a finished load or reload, opens the file again when it changed on disk, then advances
    // by the time since the previous update and shows the frame due once it is decoded.
    void update() override;

    bool isFrameNew() const override { return frameNew; }
    // Whether the texture shows the frame due at the play head: after a seek, once it is decoded.
    bool isShowingCurrentFrame() const { return loaded && shownFrame == getCurrentFrame(); }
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
    using Clock = ofVideoDetail::Clock;
    using FileStamp = ofVideoDetail::FileStamp;
    using Decoder = ofVideoDetail::VideoDecoder;

    bool fail(const std::string& name, const std::string& why);
    int frameAt(double seconds) const;
    int frameAfter(int frame) const;
    void applyLoop();
    void startOpening(const std::string& name, bool reopen);
    void dropOpening();
    void dropDecoder(std::shared_ptr<Decoder>& decoder);
    bool mayStartAnother();
    void followOpening(Clock::time_point now);
    void takeOver(Clock::time_point now);
    std::optional<bool> pathChanged(const std::string& name, const FileStamp& from, Clock::time_point now);
    bool openingOvertaken(Clock::time_point now);
    void reopenIfChanged(Clock::time_point now);
    void showDue(int due);
    void fileEndsAt(int frame);

    std::shared_ptr<Decoder> decoder; // the file playing
    ofPixels pixels;                  // RGB copy of the frame in the texture
    ofTexture texture;

    // The newest load in flight: of another file while nothing plays, or of the file playing, to take
    // over from it once opened.
    std::shared_ptr<Decoder> opening;
    std::string openingName;
    bool openingReplaces = false; // reopens the file playing
    bool openingSaidSlow = false;
    // Loads dropped before they ended and still running: they count against starting more.
    std::vector<std::shared_ptr<Decoder>> dropped;

    std::string moviePath;
    std::optional<std::string> lastFailedPath; // the path whose failure was logged last; reset by a good load
    struct RefusedLoad {
        std::string name;
        std::optional<FileStamp> file; // as the failed load found it
        Clock::time_point at;          // when it ended
    };
    std::optional<RefusedLoad> refusedLoad; // the last load that failed, not retried unchanged for a while
    FileStamp openedFile;                   // the file as the last good load opened it
    std::optional<ofVideoDetail::FileLook> look;        // the look at the path in flight
    std::string lookName;                               // the name it looks at
    std::vector<ofVideoDetail::FileLook> strandedLooks; // looks at names no longer asked for, still running
    Clock::time_point lookedAt;                         // when the last look began
    bool loaded = false;
    bool playing = false;
    bool paused = false;
    bool done = false;
    bool frameNew = false;
    bool framePending = false; // taken since the last update

    double fps = 0.0;
    int totalFrames = 0;
    double playhead = 0.0; // seconds into the file
    int shownFrame = -1;   // frame in the texture
    float speed = 1.0f;
    ofLoopType loopState = OF_LOOP_NORMAL;
    Clock::time_point lastTick;
};
