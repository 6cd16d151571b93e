// Spout.h: texture sharing between programs on one machine.
//
// Stands in for: Spout 2 (SpoutSender, SpoutReceiver), which shares GPU textures on Windows. Here no GPU
// texture crosses a process: a sender reads its texture back and publishes the frame into POSIX shared
// memory, listed by name in a shared registry; a receiver maps the frame and uploads each new one into
// its own GL texture. Pixels travel as BGRA8, rows top first (the texture's first row first); a
// one-channel texture is shared as grey.
// Requires: a current GL context on the calling thread for SendTexture / ReceiveTexture; one thread
// per object. Log lines go through ofLog, module "Spout".
//  [x] SpoutSender: CreateSender, UpdateSender, SendTexture, SendImage, ReleaseSender
//  [x] SpoutReceiver: CreateReceiver (by name; empty name or useActive: the newest sender that is not
//      excluded, SetExcludedSenders naming a program's own outputs),
//      ReceiveTexture (uploads new frames only; follows a sender that re-creates itself at a new size),
//      ReleaseReceiver, SelectSenderPanel (prints the senders, moves on to the next one it can take),
//      GetSenderCount, GetSenderName, IsFrameNew
//  [x] a sender that released or whose process died is a failed receive; its stale registry entry and
//      segment are removed by the next registry access of anyone
//  [x] a listed sender whose segment is gone (one line) or was refused is passed over: the receiver
//      takes the newest one (of its name) that opens; one that cannot be opened for now (descriptors,
//      memory, permission) is tried again once a second (one line); an unlisting that a lock held
//      elsewhere put off is made at the owner's next send or receive once the lock is free, and a new
//      sender may take a name whose segment is gone meanwhile
//  [x] a sender whose registry entry went (a registry scribbled over is started anew) lists itself
//      again within a second of sending
//  [x] a segment or registry that is not a regular file of ours (a FIFO, a link, another user's file)
//      is refused with one line, never waited on
//  [x] a sender of 0 x 0, over 16384 per side or over 512 MB per frame is refused with a log line
//  [x] no sender can crash a receiver: a segment that shrinks under it is a failed receive (one line,
//      that segment never taken again); a listed sender without a readable frame for a second is lost
//      (one line) until it shows a new frame
//  [x] a creation refused (name held elsewhere, registry full, no memory) is logged once per name and
//      cause and costs no shared memory when retried every frame
//  [x] a settled send or receive allocates nothing and reads nothing from /proc
//  [x] no call waits on another process: a registry whose lock is held elsewhere is not read this time
//      (one line once it is held for over a second), an output is listed and unlisted once it is free
//  [x] names from other processes reach the console and the log escaped (spout::printable)
//  [ ] no selection dialog, no DirectX formats beyond recording the number a sender was created with
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using DWORD = uint32_t;

// The one DirectX format a sender is created with here, under its Windows name: recorded, never used.
enum DXGI_FORMAT : DWORD { DXGI_FORMAT_B8G8R8A8_UNORM = 87 };

namespace spout::detail {
class FrameWriter;
class FrameReader;
struct SenderInfo;
} // namespace spout::detail

namespace spout {
// A sender name fit for a console or a log line: control characters (C0, DEL, C1), bytes that are not
// UTF-8 and the backslash show as \xNN (\\ for the backslash), so that no name can move the cursor,
// clear the screen or retitle a terminal.
std::string printable(std::string_view name);
} // namespace spout

class SpoutSender {
public:
    SpoutSender();
    ~SpoutSender(); // releases the sender
    SpoutSender(const SpoutSender&) = delete;
    SpoutSender& operator=(const SpoutSender&) = delete;

    // Lists a sender of that name and size. False when the name is empty, longer than 255 characters or
    // held by another live sender, when the size is out of range, or when shared memory fails.
    bool CreateSender(const char* name, unsigned width, unsigned height, DWORD format = 0);
    // Re-creates the frame at a new size under the same name; connected receivers follow.
    bool UpdateSender(const char* name, unsigned width, unsigned height);
    // Publishes level 0 of the GL texture (width x height from its corner); a size that differs from the
    // sender's re-creates it at that size. hostFBO is bound again as read framebuffer afterwards when not
    // 0; otherwise the previous binding is restored.
    bool SendTexture(unsigned textureID, unsigned textureTarget, unsigned width, unsigned height,
                     bool invert = true, unsigned hostFBO = 0);
    // Publishes pixels from memory: glFormat GL_BGRA, GL_RGBA or GL_RED, 8 bits, rows tightly packed.
    bool SendImage(const unsigned char* pixels, unsigned width, unsigned height, unsigned glFormat,
                   bool invert = false);
    void ReleaseSender(DWORD msec = 0);

    const std::string& GetName() const { return name; }
    unsigned GetWidth() const;
    unsigned GetHeight() const;

private:
    bool publish(bool invert, unsigned width, unsigned height);
    void keepListed();

    std::string name;
    DWORD format = 0;
    std::chrono::steady_clock::time_point listedLookedAt; // last look at our registry entry
    bool relistRefused = false;                           // listing it again failed at that look
    std::unique_ptr<spout::detail::FrameWriter> writer;
    std::vector<uint8_t> scratch; // read-back of a texture that needs converting or flipping
    std::vector<uint8_t> spare;   // flipped rows before a conversion
};

class SpoutReceiver {
public:
    SpoutReceiver();
    ~SpoutReceiver();
    SpoutReceiver(const SpoutReceiver&) = delete;
    SpoutReceiver& operator=(const SpoutReceiver&) = delete;

    // Connects to the sender named by `name` (a NUL-terminated array of at least 256 bytes), or to the
    // newest sender when it is empty or useActive is set, or to the one SelectSenderPanel moved on to.
    // Writes the connected name back into `name` and the sender's size into width and height.
    bool CreateReceiver(char* name, unsigned& width, unsigned& height, bool useActive = false);
    // Connected: reports the sender's name and size and, when a new frame exists and width x height is the
    // sender's size, uploads it into level 0 of the texture (nothing is uploaded for textureID 0).
    // Returns true while the sender lives, also when there was nothing new; false once it is lost (the
    // connection is then released): it released, its process ended, its segment shrank under us, or
    // no frame of it could be read for a second. A size that differs from width x height is reported with no
    // upload, so the caller can re-allocate first. Not connected: the same as CreateReceiver.
    bool ReceiveTexture(char* name, unsigned& width, unsigned& height, unsigned textureID = 0,
                        unsigned textureTarget = 0, bool invert = false, unsigned hostFBO = 0);
    void ReleaseReceiver();
    // Prints the message (when not null) and the live senders, the connected one marked, then moves this
    // receiver on to the next sender (wrapping) after the one last selected (or connected to) that is
    // not excluded and can be taken, passing over refused and gone entries; the next receive connects
    // to it. False when there is no sender to move to.
    bool SelectSenderPanel(const char* message = nullptr);
    // Senders this receiver never connects to, whatever it is asked: a program's own outputs, which it
    // must not take back as its input. A name among them asked for counts as the empty name (and is
    // cleared in the caller's array); a connection to one of them is released.
    void SetExcludedSenders(std::vector<std::string> names);

    int GetSenderCount() const;
    // The name of the index-th live sender (oldest first) into name[0..maxSize).
    bool GetSenderName(int index, char* name, int maxSize = 256) const;
    // Whether the last ReceiveTexture uploaded a frame it had not uploaded before.
    bool IsFrameNew() const { return frameNew; }
    bool IsConnected() const;

private:
    enum class Taken { Frame, Nothing, Fault, NotMine };
    struct Unreadable {
        std::string segment;
        uint64_t frame; // the frame counter when it was given up on
    };
    struct Retrying {
        std::string segment;
        std::chrono::steady_clock::time_point at; // when opening it last failed
    };

    bool excluded(const std::string& sender) const;
    bool connect(std::string wanted, char* name, unsigned& width, unsigned& height);
    void forgetUnlisted(const std::vector<spout::detail::SenderInfo>& senders);
    // The sender's segment opened, or null when it cannot be taken now (saying why once).
    std::unique_ptr<spout::detail::FrameReader> openable(const spout::detail::SenderInfo& info);
    bool openSender(const spout::detail::SenderInfo& info, char* name, unsigned& width, unsigned& height);
    Taken upload(unsigned textureID, unsigned textureTarget, bool invert);
    bool lose(const char* why, bool refuse); // logs, remembers the segment, releases; false

    std::unique_ptr<spout::detail::FrameReader> reader;
    std::string connectedName;
    std::string selectedName;               // set by SelectSenderPanel, taken up by the next receive
    std::string selectedSegment;            // the sender last selected or connected to
    std::vector<std::string> refused;       // listed segments (and textures) reported as unusable
    std::vector<std::string> gone;          // listed segments found missing or released
    std::vector<Unreadable> unreadable;     // senders lost for want of a readable frame
    std::vector<Retrying> retrying;         // listed segments that could not be opened for now
    std::vector<std::string> excludedNames; // never connected to (a program's own outputs)
    std::vector<uint8_t> scratch;           // the frame copied out of the sender's memory
    std::vector<uint8_t> flipped;           // the same, rows reversed, when inverting
    uint64_t lastFrame = 0;
    std::chrono::steady_clock::time_point lastReadable; // last look that found a readable frame
    int unreadableLooks = 0;                            // looks without one since
    bool frameNew = false;
};
