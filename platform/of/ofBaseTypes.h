// ofBaseTypes: the interface of a video player.
//
// Stands in for: openFrameworks 0.9 ofBaseVideoPlayer (ofBaseTypes.h / ofVideoBaseTypes.h).
//  [x] ofLoopType
//  [x] the abstract player: load, transport, position (0..1), duration (s), frames, speed, loop,
//      size, texture and pixels of the current frame
//  [ ] the other base types of the original header (renderers, draws, has-texture): not needed here
#pragma once

#include <string>

#include "ofPixels.h"
#include "ofTexture.h"

enum ofLoopType { OF_LOOP_NONE = 0x01, OF_LOOP_PALINDROME = 0x02, OF_LOOP_NORMAL = 0x03 };

class ofBaseVideoPlayer {
public:
    virtual ~ofBaseVideoPlayer() = default;

    virtual bool load(std::string name) = 0;
    virtual void play() = 0;
    virtual void stop() = 0;
    virtual void close() = 0;
    virtual void update() = 0;

    virtual bool isFrameNew() const = 0;
    virtual bool isLoaded() const = 0;
    virtual bool isPlaying() const = 0;
    virtual bool isPaused() const = 0;
    virtual void setPaused(bool paused) = 0;

    virtual float getPosition() const = 0; // 0..1 of the duration
    virtual void setPosition(float pct) = 0;
    virtual float getDuration() const = 0; // seconds
    virtual int getCurrentFrame() const = 0;
    virtual void setFrame(int frame) = 0;
    virtual int getTotalNumFrames() const = 0;
    virtual float getSpeed() const = 0;
    virtual void setSpeed(float speed) = 0;
    virtual void setLoopState(ofLoopType state) = 0;
    virtual ofLoopType getLoopState() const = 0;
    virtual bool getIsMovieDone() const = 0;

    virtual float getWidth() const = 0;
    virtual float getHeight() const = 0;
    virtual ofTexture& getTexture() = 0;
    virtual const ofTexture& getTexture() const = 0;
    virtual ofPixels& getPixels() = 0;
    virtual const ofPixels& getPixels() const = 0;

    virtual void firstFrame() = 0;
    virtual void nextFrame() = 0;
    virtual void previousFrame() = 0;
};
