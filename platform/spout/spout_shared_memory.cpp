#include "spout_shared_memory.h"

#include "ofLog.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <poll.h>
#include <setjmp.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace spout::detail {

namespace {

const char* kModule = "Spout";

// [SECTION] Names

bool nameCharOk(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// "/<prefix>.<pid>-<ticks>.<n>": only names of this form are ever opened or unlinked on the word of
// the registry, so a scribbled entry cannot point us at someone else's segment.
bool parseSegmentName(const std::string& segment, ProcessStamp* owner) {
    const std::string head = "/" + prefix() + ".";
    if (segment.size() >= 64 || segment.compare(0, head.size(), head) != 0) return false;
    unsigned long long pid = 0, ticks = 0, n = 0;
    int used = 0;
    const std::string rest = segment.substr(head.size());
    if (std::sscanf(rest.c_str(), "%llu-%llu.%llu%n", &pid, &ticks, &n, &used) != 3) return false;
    if (size_t(used) != rest.size() || pid == 0 || pid > 0x7fffffffull) return false;
    if (rest.find_first_not_of("0123456789-.") != std::string::npos) return false;
    if (owner) *owner = ProcessStamp{int32_t(pid), ticks};
    return true;
}

// [SECTION] Processes

std::optional<uint64_t> readStartTicks(int32_t pid, char* state) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buf[1024];
    const ssize_t got = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (got <= 0) return std::nullopt;
    buf[got] = '\0';
    // The command name may hold spaces and parentheses: fields resume after the last ')'.
    const char* p = std::strrchr(buf, ')');
    if (!p) return std::nullopt;
    char st = 0;
    unsigned long long start = 0;
    // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime cutime cstime
    // priority nice threads itrealvalue starttime
    if (std::sscanf(p + 1, " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                    &st, &start) != 2)
        return std::nullopt;
    if (state) *state = st;
    return start;
}

// [SECTION] Registry layout

struct RegistryEntry {
    uint32_t used;
    int32_t pid;
    uint64_t startTicks;
    uint64_t order;
    char name[kMaxNameBytes];
    char segment[64];
};

struct RegistryData {
    uint32_t magic;
    uint32_t version;
    uint32_t capacity;
    uint32_t reserved;
    uint64_t nextOrder;
    RegistryEntry entries[kRegistryCapacity];
};
constexpr uint32_t kRegistryMagic = 0x51535052; // "RPSQ"
constexpr uint32_t kRegistryVersion = 1;

std::string entryText(const char* field, size_t size) {
    return std::string(field, strnlen(field, size));
}

// Compared in place, so that a settled sender's look at its own entry allocates nothing.
bool fieldIs(const char* field, size_t size, const std::string& text) {
    return strnlen(field, size) == text.size() && std::memcmp(field, text.data(), text.size()) == 0;
}

bool copyText(char* field, size_t size, const std::string& text) {
    if (text.size() >= size) return false;
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), text.size());
    return true;
}

// An entry is kept only while every field makes sense and its owner lives.
bool entryValid(const RegistryEntry& e) {
    if (e.used != 1) return false;
    if (strnlen(e.name, sizeof e.name) == sizeof e.name || e.name[0] == '\0') return false;
    if (strnlen(e.segment, sizeof e.segment) == sizeof e.segment) return false;
    ProcessStamp fromName;
    if (!parseSegmentName(entryText(e.segment, sizeof e.segment), &fromName)) return false;
    return fromName.pid == e.pid && fromName.startTicks == e.startTicks;
}

// The registry is opened at every sender creation and connection attempt, so a lasting problem would
// repeat every frame: each complaint is logged once, until an access succeeds.
std::mutex registryReportMutex;
std::string lastRegistryReport;

void reportRegistry(const std::string& text) {
    std::lock_guard<std::mutex> lock(registryReportMutex);
    if (text == lastRegistryReport) return;
    lastRegistryReport = text;
    ofLogError(kModule, "%s", text.c_str());
}

void registryFine() {
    std::lock_guard<std::mutex> lock(registryReportMutex);
    lastRegistryReport.clear();
}

std::string errnoText(const char* what, int err) {
    return std::string(what) + ": " + std::strerror(err);
}

// Shared-memory files are opened only so: a FIFO put in a file's place would hold a plain open until
// someone opens it for writing, and a link could lead anywhere.
constexpr int kOpenFlags = O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW;

// Why an opened shared-memory file is not one to use; empty when it is a regular file of ours.
std::string notOurs(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return "not a regular shared-memory file";
    if (st.st_uid != geteuid()) return "owned by another user (uid " + std::to_string(st.st_uid) + ")";
    return {};
}

// Only a segment that is not there at all is gone: one we merely cannot look at may still be in use.
bool segmentGone(const RegistryEntry& e) {
    const std::string path = "/dev/shm" + entryText(e.segment, sizeof e.segment);
    struct stat st {};
    return lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

void unlinkSegment(const std::string& segment) {
    if (shm_unlink(segment.c_str()) != 0 && errno != ENOENT)
        ofLogWarning(kModule, "cannot remove segment '%s': %s", segment.c_str(), std::strerror(errno));
}

// Drops invalid and dead entries; the number dropped.
size_t sweep(RegistryData& r) {
    size_t dropped = 0;
    for (RegistryEntry& e : r.entries) {
        if (e.used == 0) continue;
        const bool valid = entryValid(e);
        if (valid && processAlive(ProcessStamp{e.pid, e.startTicks})) continue;
        if (valid) unlinkSegment(entryText(e.segment, sizeof e.segment));
        std::memset(&e, 0, sizeof e);
        ++dropped;
    }
    return dropped;
}

bool registryEmpty(const RegistryData& r) {
    return std::none_of(std::begin(r.entries), std::end(r.entries),
                        [](const RegistryEntry& e) { return e.used != 0; });
}

enum class Access { Done, Absent, Busy, Failed };

// The registry lock is only ever tried: a lock that another process holds for over a second (one
// stopped or stuck inside a registry call) is reported once, until the lock is taken again.
std::mutex lockWatchMutex;
std::optional<std::chrono::steady_clock::time_point> lockHeldSince;
bool lockHeldReported = false;
constexpr auto kLockHeldReport = std::chrono::seconds(1);

void lockHeld() {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(lockWatchMutex);
    if (!lockHeldSince) lockHeldSince = now;
    if (lockHeldReported || now - *lockHeldSince < kLockHeldReport) return;
    lockHeldReported = true;
    ofLogWarning(kModule, "the sender registry has been locked by another process for over a second; "
                          "senders are neither listed nor found until it lets go");
}

void lockTaken() {
    std::lock_guard<std::mutex> lock(lockWatchMutex);
    lockHeldSince.reset();
    lockHeldReported = false;
}

// Entries of our own released senders that could not be unlisted while the lock was held elsewhere:
// removed at this process's next registry access, before anything else reads the registry. The flag
// lets every send and receive ask, for the price of one load, whether such an access is due.
std::mutex pendingMutex;
std::vector<std::pair<std::string, std::string>> pendingRemovals; // name, segment
std::atomic<bool> removalsPending{false};

void removeEntry(RegistryData& r, const std::string& name, const std::string& segment) {
    for (RegistryEntry& e : r.entries)
        if (e.used && entryText(e.name, sizeof e.name) == name &&
            entryText(e.segment, sizeof e.segment) == segment)
            std::memset(&e, 0, sizeof e);
}

void applyPendingRemovals(RegistryData& r) {
    std::lock_guard<std::mutex> lock(pendingMutex);
    for (const auto& [name, segment] : pendingRemovals)
        removeEntry(r, name, segment);
    pendingRemovals.clear();
    removalsPending.store(false, std::memory_order_relaxed);
}

// With no registry at all there is nothing left to unlist.
void dropPendingRemovals() {
    std::lock_guard<std::mutex> lock(pendingMutex);
    pendingRemovals.clear();
    removalsPending.store(false, std::memory_order_relaxed);
}

// How much a registry access does besides `f`. Tidy: starts a broken registry anew, drops dead entries
// and our put-off removals, and removes the registry once it is empty. Look: only reads, and reads
// nothing from /proc; `f` is not called for a registry that a tidy access would start anew.
enum class Mode { Tidy, Look };

// Runs `f` on the locked registry. Without `create`, a missing registry means no senders and `f`
// is not called (Absent); while another process holds the lock, `f` is not called either (Busy).
// Once `f` is done, an empty registry is removed while still locked; whoever opened it meanwhile
// notices the unlink after taking the lock and opens anew.
template <typename F> Access withRegistry(bool create, F&& f, Mode mode = Mode::Tidy) {
    // Kept between calls so that a receiver looking for senders every second allocates nothing.
    static thread_local std::string name, path;
    name.clear();
    name.append("/").append(prefix()).append(".").append(std::to_string(geteuid())).append(".registry");
    path.assign("/dev/shm").append(name);
    const bool tidy = mode == Mode::Tidy;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const int fd = shm_open(name.c_str(), O_RDWR | kOpenFlags | (create ? O_CREAT : 0), 0600);
        if (fd < 0) {
            if (errno == ENOENT && !create) {
                dropPendingRemovals();
                return Access::Absent;
            }
            reportRegistry(
                errno == ELOOP
                    ? "the sender registry '" + name + "' is refused: a symbolic link"
                    : errnoText(("cannot open the sender registry '" + name + "'").c_str(), errno));
            return Access::Failed;
        }
        // Looked at before the lock: a lock held on someone else's file would pass for a busy registry.
        struct stat mine {};
        if (fstat(fd, &mine) != 0) {
            reportRegistry(errnoText("cannot look at the sender registry", errno));
            ::close(fd);
            return Access::Failed;
        }
        if (const std::string wrong = notOurs(mine); !wrong.empty()) {
            reportRegistry("the sender registry '" + name + "' is refused: " + wrong);
            ::close(fd);
            return Access::Failed;
        }
        // Never waited for: a process stopped (or stuck) inside a registry call would stop every frame
        // of ours. A held lock is this call's failure; the caller looks again later.
        int locked = -1;
        while ((locked = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (locked != 0) {
            const int err = errno;
            ::close(fd);
            if (err == EWOULDBLOCK) {
                lockHeld();
                return Access::Busy;
            }
            reportRegistry(errnoText("cannot lock the sender registry", err));
            return Access::Failed;
        }
        lockTaken();
        struct stat current {};
        const bool listed = lstat(path.c_str(), &current) == 0;
        if (fstat(fd, &mine) != 0 || !listed || mine.st_ino != current.st_ino ||
            mine.st_dev != current.st_dev) {
            ::close(fd); // unlinked (or replaced) between our open and our lock
            if (!create && !listed) {
                dropPendingRemovals();
                return Access::Absent;
            }
            continue;
        }
        const bool sized = mine.st_size == off_t(sizeof(RegistryData));
        if (!sized && !tidy) {
            ::close(fd);
            return Access::Done;
        }
        if (mine.st_size != 0 && !sized) {
            ofLogError(kModule, "the sender registry has an unexpected size (%lld bytes); starting it anew",
                       static_cast<long long>(mine.st_size));
        }
        if (!sized && (ftruncate(fd, 0) != 0 || ftruncate(fd, sizeof(RegistryData)) != 0)) {
            reportRegistry(errnoText("cannot size the sender registry", errno));
            ::close(fd);
            return Access::Failed;
        }
        void* map = mmap(nullptr, sizeof(RegistryData), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED) {
            reportRegistry(errnoText("cannot map the sender registry", errno));
            ::close(fd);
            return Access::Failed;
        }
        RegistryData& r = *static_cast<RegistryData*>(map);
        const bool valid =
            r.magic == kRegistryMagic && r.version == kRegistryVersion && r.capacity == kRegistryCapacity;
        if (!valid && tidy) {
            if (r.magic != 0)
                ofLogError(kModule, "the sender registry holds no valid header; starting it anew");
            std::memset(&r, 0, sizeof r);
            r.magic = kRegistryMagic;
            r.version = kRegistryVersion;
            r.capacity = kRegistryCapacity;
            r.nextOrder = 1;
        }
        if (tidy) {
            sweep(r);
            applyPendingRemovals(r);
        }
        if (valid || tidy) f(r);
        registryFine();
        if (tidy && registryEmpty(r)) shm_unlink(name.c_str());
        munmap(map, sizeof(RegistryData));
        ::close(fd); // releases the lock
        return Access::Done;
    }
    reportRegistry("the sender registry keeps changing under us; giving up");
    return Access::Failed;
}

SenderInfo infoOf(const RegistryEntry& e) {
    return SenderInfo{entryText(e.name, sizeof e.name), entryText(e.segment, sizeof e.segment),
                      ProcessStamp{e.pid, e.startTicks}, e.order};
}

} // namespace

bool validSize(uint64_t width, uint64_t height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
           width * height * 4 <= kMaxFrameBytes;
}

std::string registryName() {
    return "/" + prefix() + "." + std::to_string(geteuid()) + ".registry";
}

std::string prefix() {
    const char* env = std::getenv("QUIL_SPOUT_PREFIX");
    std::string p = env ? env : "";
    if (p.empty() || p.size() > 32 || !std::all_of(p.begin(), p.end(), nameCharOk)) p = "quilspout";
    return p;
}

ProcessStamp selfStamp() {
    ProcessStamp s;
    s.pid = int32_t(getpid());
    s.startTicks = readStartTicks(s.pid, nullptr).value_or(0);
    return s;
}

bool processAlive(const ProcessStamp& p) {
    if (p.pid <= 0) return false;
    if (kill(p.pid, 0) != 0 && errno != EPERM) return false;
    char state = 0;
    const std::optional<uint64_t> start = readStartTicks(p.pid, &state);
    if (!start) return true; // no /proc: kill() is all we can tell
    if (state == 'Z' || state == 'X') return false;
    return p.startTicks == 0 || *start == p.startTicks;
}

// [SECTION] Registry calls

AddResult registryAdd(const std::string& name, const std::string& segment) {
    AddResult result = AddResult::Failed;
    const ProcessStamp self = selfStamp();
    const Access access = withRegistry(true, [&](RegistryData& r) {
        RegistryEntry* slot = nullptr;
        for (RegistryEntry& e : r.entries) {
            if (e.used && fieldIs(e.name, sizeof e.name, name)) {
                if (!segmentGone(e)) {
                    result = AddResult::NameTaken;
                    return;
                }
                std::memset(&e, 0, sizeof e); // its frame is gone: the name is free for a new sender
            }
            if (!e.used && !slot) slot = &e;
        }
        if (!slot) {
            result = AddResult::Full;
            return;
        }
        if (!copyText(slot->name, sizeof slot->name, name) ||
            !copyText(slot->segment, sizeof slot->segment, segment)) {
            std::memset(slot, 0, sizeof *slot);
            return;
        }
        slot->pid = self.pid;
        slot->startTicks = self.startTicks;
        slot->order = r.nextOrder++;
        slot->used = 1;
        result = AddResult::Added;
    });
    return access == Access::Busy ? AddResult::Busy : result;
}

std::optional<bool> registryNameTaken(const std::string& name) {
    bool taken = false;
    const Access access = withRegistry(false, [&](RegistryData& r) {
        taken = std::any_of(std::begin(r.entries), std::end(r.entries), [&](const RegistryEntry& e) {
            return e.used && fieldIs(e.name, sizeof e.name, name) && !segmentGone(e);
        });
    });
    if (access == Access::Busy || access == Access::Failed) return std::nullopt;
    return taken;
}

AddResult registryRelist(const std::string& name, const std::string& segment) {
    const int32_t pid = int32_t(getpid());
    bool listed = false;
    const Access access = withRegistry(
        false,
        [&](RegistryData& r) {
            listed = std::any_of(std::begin(r.entries), std::end(r.entries), [&](const RegistryEntry& e) {
                return e.used && e.pid == pid && fieldIs(e.name, sizeof e.name, name) &&
                       fieldIs(e.segment, sizeof e.segment, segment);
            });
        },
        Mode::Look);
    if (access == Access::Busy) return AddResult::Busy;
    if (access == Access::Failed) return AddResult::Failed;
    return listed ? AddResult::Added : registryAdd(name, segment);
}

std::optional<bool> registryReplaceSegment(const std::string& name, const std::string& oldSegment,
                                           const std::string& segment) {
    bool done = false;
    const Access access = withRegistry(false, [&](RegistryData& r) {
        for (RegistryEntry& e : r.entries) {
            if (e.used && entryText(e.name, sizeof e.name) == name &&
                entryText(e.segment, sizeof e.segment) == oldSegment) {
                done = copyText(e.segment, sizeof e.segment, segment);
                return;
            }
        }
    });
    if (access == Access::Busy) return std::nullopt;
    return done;
}

void registryRemove(const std::string& name, const std::string& segment) {
    const Access access = withRegistry(false, [&](RegistryData& r) { removeEntry(r, name, segment); });
    if (access != Access::Busy && access != Access::Failed) return;
    std::lock_guard<std::mutex> lock(pendingMutex);
    pendingRemovals.emplace_back(name, segment);
    removalsPending.store(true, std::memory_order_relaxed);
}

void registryFinishRemovals() {
    if (!removalsPending.load(std::memory_order_relaxed)) return;
    withRegistry(false, [](RegistryData&) {});
}

std::vector<SenderInfo> registryList(bool* readable) {
    std::vector<SenderInfo> out;
    const Access access = withRegistry(false, [&](RegistryData& r) {
        for (const RegistryEntry& e : r.entries)
            if (e.used) out.push_back(infoOf(e));
    });
    if (readable) *readable = access == Access::Done || access == Access::Absent;
    std::sort(out.begin(), out.end(),
              [](const SenderInfo& a, const SenderInfo& b) { return a.order < b.order; });
    return out;
}

std::optional<SenderInfo> registryFind(const std::string& name) {
    std::vector<SenderInfo> all = registryList();
    if (all.empty()) return std::nullopt;
    if (name.empty()) return all.back();
    for (const SenderInfo& s : all)
        if (s.name == name) return s;
    return std::nullopt;
}

size_t registryPurge() {
    size_t removed = 0;
    std::vector<std::string> listed;
    withRegistry(false, [&](RegistryData& r) {
        removed += sweep(r);
        for (const RegistryEntry& e : r.entries)
            if (e.used) listed.push_back(entryText(e.segment, sizeof e.segment));
    });
    // Segments of senders killed between creating and listing them are known only by their names.
    if (DIR* dir = opendir("/dev/shm")) {
        while (dirent* d = readdir(dir)) {
            const std::string segment = std::string("/") + d->d_name;
            ProcessStamp owner;
            if (!parseSegmentName(segment, &owner) || processAlive(owner)) continue;
            // Another user's leftovers are theirs to remove (and /dev/shm would not let us).
            struct stat st {};
            if (fstatat(dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != geteuid())
                continue;
            if (std::find(listed.begin(), listed.end(), segment) != listed.end()) continue;
            unlinkSegment(segment);
            ++removed;
        }
        closedir(dir);
    }
    return removed;
}

// [SECTION] Frame writer

bool FrameWriter::create(uint32_t width, uint32_t height, uint32_t format, std::string* why) {
    close(true);
    auto fail = [&](const std::string& text) {
        if (why) *why = text;
        return false;
    };
    if (!validSize(width, height))
        return fail("cannot share a frame of " + std::to_string(width) + "x" + std::to_string(height));
    static std::atomic<uint64_t> serial{0};
    const ProcessStamp self = selfStamp();
    char name[64];
    std::snprintf(name, sizeof name, "/%s.%d-%llu.%llu", prefix().c_str(), int(self.pid),
                  static_cast<unsigned long long>(self.startTicks),
                  static_cast<unsigned long long>(++serial));
    const int fd = shm_open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return fail(errnoText("cannot create a frame segment", errno));
    const size_t bytes = kFrameHeaderBytes + size_t(kSlotCount) * size_t(width) * height * 4;
    // posix_fallocate reserves the pages now, so a full /dev/shm fails here and not as SIGBUS later.
    void* map = MAP_FAILED;
    int err = 0;
    if (ftruncate(fd, off_t(bytes)) != 0)
        err = errno;
    else if ((err = posix_fallocate(fd, 0, off_t(bytes))) == 0) {
        map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED) err = errno;
    }
    ::close(fd);
    if (map == MAP_FAILED) {
        shm_unlink(name);
        return fail(
            errnoText(("cannot size a frame segment to " + std::to_string(bytes) + " bytes").c_str(), err));
    }
    header = new (map) FrameHeader{};
    header->magic = kFrameMagic;
    header->version = kFrameVersion;
    header->headerBytes = kFrameHeaderBytes;
    header->format = format;
    header->width = width;
    header->height = height;
    header->slotCount = kSlotCount;
    header->ownerPid = self.pid;
    header->ownerStartTicks = self.startTicks;
    header->frame.store(0, std::memory_order_release);
    segment = name;
    mappedBytes = bytes;
    w = width;
    h = height;
    frames = 0;
    writing = 0;
    return true;
}

void FrameWriter::close(bool unlink) {
    if (!header) return;
    header->state.store(kReleased, std::memory_order_release);
    munmap(header, mappedBytes);
    if (unlink) shm_unlink(segment.c_str());
    header = nullptr;
    mappedBytes = 0;
    segment.clear();
    w = h = 0;
}

uint8_t* FrameWriter::beginFrame() {
    writing = (header->latest.load(std::memory_order_relaxed) + 1) % kSlotCount;
    SlotHeader& s = header->slots[writing];
    s.seq.store(s.seq.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    return reinterpret_cast<uint8_t*>(header) + kFrameHeaderBytes + size_t(writing) * frameBytes();
}

void FrameWriter::publish() {
    SlotHeader& s = header->slots[writing];
    ++frames;
    s.frame.store(frames, std::memory_order_relaxed);
    s.seq.store(s.seq.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    header->latest.store(writing, std::memory_order_release);
    header->frame.store(frames, std::memory_order_release);
}

void FrameWriter::abandon() {
    SlotHeader& s = header->slots[writing];
    s.frame.store(0, std::memory_order_relaxed);
    s.seq.store(s.seq.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

// [SECTION] Guarded reads

namespace {

// A sender may shrink its segment while we map it; the next access to a page past the new end raises
// SIGBUS. Reads of a mapped segment run under a guard: the handler turns a fault inside the guarded
// range on this thread into a jump back out of the read, and hands any other SIGBUS to whoever handled
// it before us (the default: the process ends as it would have).
struct Guard {
    sigjmp_buf env;
    uintptr_t begin;
    uintptr_t end;
};
thread_local Guard* activeGuard = nullptr;
struct sigaction previousBus {};

void onBus(int sig, siginfo_t* info, void* context) {
    Guard* guard = activeGuard;
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    if (guard && info->si_code > 0 && address >= guard->begin && address < guard->end) {
        activeGuard = nullptr;
        siglongjmp(guard->env, 1);
    }
    if ((previousBus.sa_flags & SA_SIGINFO) && previousBus.sa_sigaction) {
        previousBus.sa_sigaction(sig, info, context);
        return;
    }
    if (previousBus.sa_handler != SIG_DFL && previousBus.sa_handler != SIG_IGN) {
        previousBus.sa_handler(sig);
        return;
    }
    signal(SIGBUS, SIG_DFL); // a fault repeats on return and ends the process; a sent signal is raised
    if (info->si_code <= 0) raise(SIGBUS);
}

void installBusHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = onBus;
        // SA_NODEFER: the jump leaves the handler without unblocking SIGBUS, so it must not be blocked.
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        if (sigaction(SIGBUS, &action, &previousBus) != 0)
            ofLogError(kModule, "cannot install the SIGBUS guard: %s", std::strerror(errno));
    });
}

// Runs body(context), which reads inside [begin, begin + bytes); false when such a read faulted and
// the body was cut short. A body owns nothing (no allocation, lock or destructor) that a cut could leak.
[[gnu::noinline]] bool runGuarded(const void* begin, size_t bytes, void (*body)(void*), void* context) {
    Guard guard;
    guard.begin = reinterpret_cast<uintptr_t>(begin);
    guard.end = guard.begin + bytes;
    if (sigsetjmp(guard.env, 0) != 0) return false;
    activeGuard = &guard;
    body(context);
    activeGuard = nullptr;
    return true;
}

// The fields of a header that bound every later access, copied out once.
struct HeaderCopy {
    uint32_t magic, version, headerBytes, slotCount, width, height;
    int32_t ownerPid;
    uint64_t ownerStartTicks;
};

struct ReadJob {
    const FrameHeader* header;
    const uint8_t* pixels; // slot 0
    size_t frameBytes;
    uint8_t* dst;
    uint64_t frame;
};

// The seqlock read: take the newest slot, copy it, and keep it only if its counter did not move.
void readNewest(void* context) {
    ReadJob& job = *static_cast<ReadJob*>(context);
    job.frame = 0;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const uint64_t frame = job.header->frame.load(std::memory_order_acquire);
        if (frame == 0) return;
        const uint32_t slot = job.header->latest.load(std::memory_order_acquire);
        if (slot >= kSlotCount) return;
        const SlotHeader& s = job.header->slots[slot];
        const uint64_t before = s.seq.load(std::memory_order_acquire);
        if ((before & 1u) != 0 || s.frame.load(std::memory_order_acquire) != frame) continue;
        if (job.dst) std::memcpy(job.dst, job.pixels + size_t(slot) * job.frameBytes, job.frameBytes);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (s.seq.load(std::memory_order_relaxed) == before) {
            job.frame = frame;
            return;
        }
    }
}

int openPidfd(int32_t pid) {
#ifdef SYS_pidfd_open
    return int(syscall(SYS_pidfd_open, pid_t(pid), 0));
#else
    (void)pid;
    return -1;
#endif
}

} // namespace

// [SECTION] Frame reader

FrameReader::OpenResult FrameReader::open(const std::string& name, std::string* why) {
    close();
    installBusHandler();
    auto fail = [&](OpenResult r, const std::string& text) {
        if (why) *why = text;
        return r;
    };
    ProcessStamp fromName;
    if (!parseSegmentName(name, &fromName)) return fail(OpenResult::Invalid, "not a frame segment name");
    const int fd = shm_open(name.c_str(), O_RDONLY | kOpenFlags, 0);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT) return fail(OpenResult::Missing, std::strerror(err));
        if (err == ELOOP)
            return fail(OpenResult::Invalid, "a symbolic link, not a regular shared-memory file");
        return fail(OpenResult::Unavailable, std::strerror(err));
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(OpenResult::Unavailable, std::strerror(err));
    }
    if (const std::string wrong = notOurs(st); !wrong.empty()) {
        ::close(fd);
        return fail(OpenResult::Invalid, wrong);
    }
    if (st.st_size < off_t(kFrameHeaderBytes)) {
        ::close(fd);
        return fail(OpenResult::Invalid, "segment shorter than its header");
    }
    const size_t bytes = size_t(st.st_size);
    if (bytes > kFrameHeaderBytes + kSlotCount * kMaxFrameBytes) {
        ::close(fd);
        return fail(OpenResult::BadSize, "segment of " + std::to_string(bytes) + " bytes");
    }
    void* map = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        const int err = errno;
        ::close(fd);
        return fail(OpenResult::Unavailable, std::strerror(err));
    }
    // One copy of the fields that bound every later access: the writer cannot move them afterwards.
    struct CopyJob {
        const FrameHeader* from;
        HeaderCopy to;
    } job{static_cast<const FrameHeader*>(map), {}};
    const bool copied = runGuarded(
        map, bytes,
        [](void* c) {
            CopyJob& j = *static_cast<CopyJob*>(c);
            j.to = HeaderCopy{j.from->magic, j.from->version, j.from->headerBytes, j.from->slotCount,
                              j.from->width, j.from->height,  j.from->ownerPid,    j.from->ownerStartTicks};
        },
        &job);
    const HeaderCopy& hd = job.to;
    std::string problem;
    OpenResult result = OpenResult::Ok;
    if (!copied) {
        result = OpenResult::Invalid;
        problem = "segment shrank while it was opened";
    } else if (hd.magic != kFrameMagic || hd.version != kFrameVersion ||
               hd.headerBytes != kFrameHeaderBytes || hd.slotCount != kSlotCount) {
        result = OpenResult::Invalid;
        problem = "no valid frame header";
    } else if (hd.ownerPid != fromName.pid || hd.ownerStartTicks != fromName.startTicks) {
        result = OpenResult::Invalid;
        problem = "owner does not match the segment name";
    } else if (!validSize(hd.width, hd.height)) {
        result = OpenResult::BadSize;
        problem = "size " + std::to_string(hd.width) + "x" + std::to_string(hd.height);
    } else if (bytes < kFrameHeaderBytes + size_t(kSlotCount) * hd.width * hd.height * 4) {
        result = OpenResult::Invalid;
        problem = "segment too short for " + std::to_string(hd.width) + "x" + std::to_string(hd.height);
    }
    if (result != OpenResult::Ok) {
        munmap(map, bytes);
        ::close(fd);
        return fail(result, problem);
    }
    segmentFd = fd;
    header = static_cast<const FrameHeader*>(map);
    mappedBytes = bytes;
    segment = name;
    w = hd.width;
    h = hd.height;
    owner = fromName;
    // The pidfd names the process that held the pid when it was taken: once the start time matches,
    // a later process under a reused pid can no longer pass for the sender.
    pidfd = openPidfd(owner.pid);
    if (pidfd >= 0 && owner.startTicks != 0 && readStartTicks(owner.pid, nullptr) != owner.startTicks) {
        ::close(pidfd);
        pidfd = -1;
    }
    return OpenResult::Ok;
}

void FrameReader::close() {
    if (pidfd >= 0) ::close(pidfd);
    pidfd = -1;
    if (segmentFd >= 0) ::close(segmentFd);
    segmentFd = -1;
    if (!header) return;
    munmap(const_cast<FrameHeader*>(header), mappedBytes);
    header = nullptr;
    mappedBytes = 0;
    segment.clear();
    w = h = 0;
}

FrameReader::Look FrameReader::look() const {
    Look out;
    if (!header) return out;
    // A segment that shrank below the frames it announced is lost even while nothing touches the gone
    // pages: a sender that stopped after shrinking would otherwise look merely idle.
    struct stat st {};
    if (fstat(segmentFd, &st) != 0 || st.st_size < off_t(kFrameHeaderBytes + kSlotCount * frameBytes())) {
        out.fault = true;
        return out;
    }
    struct LookJob {
        const FrameHeader* header;
        Look look;
    } job{header, {}};
    out.fault = !runGuarded(
        header, mappedBytes,
        [](void* c) {
            LookJob& j = *static_cast<LookJob*>(c);
            j.look.released = j.header->state.load(std::memory_order_acquire) != kLive;
            j.look.frame = j.header->frame.load(std::memory_order_acquire);
        },
        &job);
    if (!out.fault) {
        out.released = job.look.released;
        out.frame = job.look.frame;
    }
    return out;
}

bool FrameReader::ownerAlive() const {
    if (pidfd < 0) return processAlive(owner);
    pollfd p{pidfd, POLLIN, 0};
    return poll(&p, 1, 0) == 0; // readable once the process has exited
}

FrameReader::ReadResult FrameReader::read(uint8_t* dst, uint64_t& frame) const {
    frame = 0;
    if (!header) return ReadResult::NoFrame;
    ReadJob job{header, reinterpret_cast<const uint8_t*>(header) + kFrameHeaderBytes, frameBytes(), dst, 0};
    if (!runGuarded(header, mappedBytes, readNewest, &job)) return ReadResult::Fault;
    frame = job.frame;
    return frame != 0 ? ReadResult::Frame : ReadResult::NoFrame;
}

} // namespace spout::detail
