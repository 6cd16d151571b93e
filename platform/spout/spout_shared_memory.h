// spout_shared_memory.h: the process-shared side of texture sharing (no GL in here).
//
// Two kinds of POSIX shared-memory segments, all named "/<prefix>...":
//  - the registry "/<prefix>.<uid>.registry", one per user: the list of that user's live senders (name,
//    frame segment, owner process, start order), guarded by flock() on the segment itself; the kernel
//    drops the lock of a process that dies, so a killed sender never blocks anyone. The lock is only
//    tried, never waited for: while another process holds it (a stopped one can, for ever) a call
//    reads nothing and the caller tries again at its next look. Removed when its last entry goes. Another
//    user's registry is never opened, so their senders neither block nor flood ours.
//  - one frame segment per sender "/<prefix>.<pid>-<start>.<n>": a header (magic, version, size,
//    format, owner, frame counter, state) and two BGRA8 pixel slots, each under a sequence counter,
//    so a reader copies the slot written last and can tell a copy that raced the writer.
// <prefix> is "quilspout" unless QUIL_SPOUT_PREFIX is set (tests use their own to stay apart).
// Everything read from a segment was written by another process and is checked before use. The writer
// can also shrink the segment under a reader's mapping, which turns the reader's next access into
// SIGBUS: every read of a mapped frame segment runs guarded, and a fault there is a failed read.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace spout::detail {

constexpr size_t kMaxNameBytes = 256; // with the terminating NUL
constexpr uint32_t kMaxSide = 16384;
constexpr uint64_t kMaxFrameBytes = 512ull << 20;
constexpr uint32_t kSlotCount = 2;
constexpr uint32_t kRegistryCapacity = 64;

// Both sides of a frame within the limits a receiver accepts.
bool validSize(uint64_t width, uint64_t height);

std::string prefix();
std::string registryName(); // "/<prefix>.<uid>.registry"

// A process, told apart from a later one with the same pid by its start time (clock ticks since boot).
struct ProcessStamp {
    int32_t pid = 0;
    uint64_t startTicks = 0;
};
ProcessStamp selfStamp();
// False once the process has ended (also while it is a zombie) or its pid went to another process.
bool processAlive(const ProcessStamp& p);

// [SECTION] Registry

struct SenderInfo {
    std::string name;
    std::string segment;
    ProcessStamp owner;
    uint64_t order = 0; // start order: larger is newer
};

enum class AddResult { Added, NameTaken, Full, Busy, Failed };

// Every call takes the registry lock when it is free, drops the entries of dead owners (unlinking their
// segments) and removes the registry once it is empty. A lock held elsewhere for over a second is
// logged once. Busy (or nullopt): the lock was held elsewhere; nothing was read or changed. The registry
// is opened only when it is a regular file of this user's, never through a link, and never waits.
// A name is held by a live sender whose frame segment exists: an entry whose segment is gone (its owner
// released while the lock was held elsewhere, or someone removed it) gives its name up to a new sender.
AddResult registryAdd(const std::string& name, const std::string& segment);
// Whether a live sender holds that name (a cheap look before creating a segment for it); nullopt when
// the registry could not be read now.
std::optional<bool> registryNameTaken(const std::string& name);
// Lists our sender again when its entry went (a registry scribbled over is started anew): Added when
// it is listed now. Looking costs no allocation and reads nothing from /proc while the entry is there.
AddResult registryRelist(const std::string& name, const std::string& segment);
std::optional<bool> registryReplaceSegment(const std::string& name, const std::string& oldSegment,
                                           const std::string& segment);
// An entry that cannot be removed now (lock held elsewhere) is removed at this process's next access.
void registryRemove(const std::string& name, const std::string& segment);
// Makes such a pending removal now when the lock is free; costs one atomic load when none is pending.
// Every send and receive calls it, so a stale entry of ours outlives the other process's lock by at
// most a frame.
void registryFinishRemovals();
// Live senders, oldest first; `readable` tells whether the registry could be read (no registry at all
// is read as empty).
std::vector<SenderInfo> registryList(bool* readable = nullptr);
// By exact name; the empty name finds the newest sender.
std::optional<SenderInfo> registryFind(const std::string& name);
// Drops dead entries and orphaned frame segments of dead processes; the number of segments removed.
size_t registryPurge();

// [SECTION] Frame segments

struct alignas(64) SlotHeader {
    std::atomic<uint64_t> seq;   // odd while the slot is being written
    std::atomic<uint64_t> frame; // frame number the slot holds
};

struct FrameHeader {
    uint32_t magic;
    uint32_t version;
    uint32_t headerBytes; // pixels start here
    uint32_t format;      // the DXGI format the sender was created with; pixels are always BGRA8
    uint32_t width;
    uint32_t height;
    uint32_t slotCount;
    uint32_t reserved;
    int32_t ownerPid;
    uint32_t pad;
    uint64_t ownerStartTicks;
    std::atomic<uint64_t> frame;  // last complete frame, 0 before the first
    std::atomic<uint32_t> latest; // slot of that frame
    std::atomic<uint32_t> state;  // kLive or kReleased
    SlotHeader slots[kSlotCount];
};
constexpr uint32_t kFrameMagic = 0x51535046; // "FPSQ"
constexpr uint32_t kFrameVersion = 1;
constexpr uint32_t kFrameHeaderBytes = 4096;
constexpr uint32_t kLive = 0;
constexpr uint32_t kReleased = 1;
static_assert(sizeof(FrameHeader) <= kFrameHeaderBytes);
static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free,
              "shared-memory counters must be lock-free to work across processes");

class FrameWriter {
public:
    FrameWriter() = default;
    ~FrameWriter() { close(true); }
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // Creates a fresh segment of that size (not yet listed in the registry); `why` says what failed.
    bool create(uint32_t width, uint32_t height, uint32_t format, std::string* why = nullptr);
    // Marks the frame released (readers see it at their next look), then unmaps and unlinks.
    void close(bool unlink);

    bool isOpen() const { return header != nullptr; }
    const std::string& segmentName() const { return segment; }
    uint32_t width() const { return w; }
    uint32_t height() const { return h; }
    size_t frameBytes() const { return size_t(w) * h * 4; }

    // The slot to fill, rows top first; publish() makes it the current frame.
    uint8_t* beginFrame();
    void publish();
    // Ends a frame begun but not filled (a failed read-back): the slot counts as untouched.
    void abandon();
    uint64_t frameCount() const { return frames; }

private:
    std::string segment;
    FrameHeader* header = nullptr;
    size_t mappedBytes = 0;
    uint32_t w = 0, h = 0;
    uint32_t writing = 0;
    uint64_t frames = 0;
};

class FrameReader {
public:
    FrameReader() = default;
    ~FrameReader() { close(); }
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    // Missing: no such segment. Unavailable: it could not be opened or mapped now (out of descriptors or
    // memory, no permission), which may pass. Invalid: not a regular file of ours, or not a frame segment.
    enum class OpenResult { Ok, Missing, Unavailable, Invalid, BadSize };
    // Maps and checks a sender's segment, never waiting and never through a link; `why` says what was
    // wrong when it is not Ok.
    OpenResult open(const std::string& segment, std::string* why = nullptr);
    void close();

    bool isOpen() const { return header != nullptr; }
    const std::string& segmentName() const { return segment; }
    uint32_t width() const { return w; }
    uint32_t height() const { return h; }
    size_t frameBytes() const { return size_t(w) * h * 4; }

    // What the sender's header says now. `fault`: the segment is shorter than its frames or could not
    // be read (it shrank); the other fields are then meaningless.
    struct Look {
        bool fault = false;
        bool released = false;
        uint64_t frame = 0; // last complete frame, 0 before the first
    };
    Look look() const;
    // False once the owner process has ended (also while it is a zombie). Polls a pidfd taken at open,
    // so it costs one system call and reads nothing from /proc.
    bool ownerAlive() const;

    enum class ReadResult { Frame, NoFrame, Fault };
    // Copies the newest complete frame (rows top first, frameBytes() long) into `dst` and checks that
    // the writer did not touch it meanwhile, retrying a few times; `frame` is its number. NoFrame when
    // no frame exists or every try raced the writer (or its counters make no sense); Fault when the
    // segment shrank under us. With a null `dst` only tells whether a frame could be read now.
    ReadResult read(uint8_t* dst, uint64_t& frame) const;

private:
    std::string segment;
    const FrameHeader* header = nullptr;
    size_t mappedBytes = 0;
    uint32_t w = 0, h = 0;
    ProcessStamp owner;
    int segmentFd = -1; // kept open to see the segment's size
    int pidfd = -1;
};

} // namespace spout::detail
