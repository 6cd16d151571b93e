// ofBaseSoundPlayer.h: the interface of a sound player.
//
// Stands in for: openFrameworks 0.9 ofBaseSoundPlayer (ofSoundBaseTypes.h).
// Implements:
//  [x] the abstract interface: loading, transport, position, volume, pan, speed, loop, multi-play
//  [ ] a concrete player: this program plays no sound; panels show any player handed to them
#pragma once

#include <string>

class ofBaseSoundPlayer {
public:
    virtual ~ofBaseSoundPlayer() = default;

    virtual bool load(const std::string& fileName, bool stream = false) = 0;
    virtual void unload() = 0;
    virtual void play() = 0;
    virtual void stop() = 0;

    virtual void setVolume(float vol) = 0; // 0..1
    virtual void setPan(float vol) = 0;    // -1 left .. 1 right
    virtual void setSpeed(float spd) = 0;  // 1 = normal
    virtual void setPaused(bool bP) = 0;
    virtual void setLoop(bool bLp) = 0;
    virtual void setMultiPlay(bool bMp) = 0;
    virtual void setPosition(float pct) = 0; // 0..1 of the length
    virtual void setPositionMS(int ms) = 0;

    virtual int getPositionMS() const = 0;
    virtual float getPosition() const = 0;
    virtual bool isPlaying() const = 0;
    virtual float getSpeed() const = 0;
    virtual float getPan() const = 0;
    virtual bool isLoaded() const = 0;
    virtual float getVolume() const = 0;
};
