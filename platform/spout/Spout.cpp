#include "Spout.h"

#include "ofGLUtils.h"
#include "ofLog.h"
#include "spout_shared_memory.h"

#include <epoxy/gl.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

using namespace spout::detail;

namespace {

const char* kModule = "Spout";

// A failing call repeats every frame: each distinct complaint is logged once, until a call succeeds.
void reportOnce(std::string& last, const std::string& text) {
    if (text == last) return;
    last = text;
    ofLogError(kModule, "%s", text.c_str());
}

// Tight unpacking (no row length, no skips, no buffer object) for one upload; the caller's state is
// put back afterwards.
class UnpackScope {
public:
    UnpackScope() {
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &savedBuffer);
        for (size_t i = 0; i < 4; ++i)
            glGetIntegerv(kNames[i], &saved[i]);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glPixelStorei(kNames[0], 1);
        for (size_t i = 1; i < 4; ++i)
            glPixelStorei(kNames[i], 0);
    }
    ~UnpackScope() {
        for (size_t i = 0; i < 4; ++i)
            glPixelStorei(kNames[i], saved[i]);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(savedBuffer));
    }
    UnpackScope(const UnpackScope&) = delete;
    UnpackScope& operator=(const UnpackScope&) = delete;

private:
    static constexpr GLenum kNames[4] = {GL_UNPACK_ALIGNMENT, GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS,
                                         GL_UNPACK_SKIP_PIXELS};
    GLint saved[4] = {4, 0, 0, 0};
    GLint savedBuffer = 0;
};

GLenum bindingOf(GLenum target) {
    return target == GL_TEXTURE_RECTANGLE ? GL_TEXTURE_BINDING_RECTANGLE : GL_TEXTURE_BINDING_2D;
}

// Rows of `channels` bytes a pixel (4: BGRA, or RGBA with swapRedBlue; 1: grey) into BGRA rows, the
// first row last when inverting. `spare` holds the flipped rows before a conversion.
void toBgra(uint8_t* dst, const uint8_t* src, unsigned width, unsigned height, int channels, bool swapRedBlue,
            bool invert, std::vector<uint8_t>& spare) {
    cv::Mat source(int(height), int(width), CV_8UC(channels), const_cast<uint8_t*>(src));
    cv::Mat target(int(height), int(width), CV_8UC4, dst);
    const int code = channels == 1 ? cv::COLOR_GRAY2BGRA : swapRedBlue ? cv::COLOR_RGBA2BGRA : -1;
    if (invert && code < 0) {
        cv::flip(source, target, 0);
        return;
    }
    if (invert) {
        spare.resize(source.total() * source.elemSize());
        cv::Mat flipped(source.rows, source.cols, source.type(), spare.data());
        cv::flip(source, flipped, 0);
        source = flipped;
    }
    if (code < 0)
        source.copyTo(target);
    else
        cv::cvtColor(source, target, code);
}

// How often a sender looks whether its registry entry is still there.
constexpr auto kListedLook = std::chrono::seconds(1);

std::string& lastSenderError() {
    static std::string text;
    return text;
}

// Why creating a sender of a name last failed. An output whose name another program holds is retried
// every frame by its owner: the cause is logged once per name, and a creation that failed for want of
// shared memory is not tried again for a second (each try would reserve and drop a whole segment).
struct CreateFailure {
    std::string cause;
    std::chrono::steady_clock::time_point at;
    bool resources = false;
};
std::mutex createFailuresMutex;
std::map<std::string, CreateFailure> createFailures;

void createFailed(const std::string& name, const std::string& cause, bool resources) {
    std::lock_guard<std::mutex> lock(createFailuresMutex);
    CreateFailure& f = createFailures[name];
    if (f.cause != cause) ofLogError(kModule, "%s", cause.c_str());
    f.cause = cause;
    f.at = std::chrono::steady_clock::now();
    f.resources = resources;
}

bool createBackingOff(const std::string& name) {
    std::lock_guard<std::mutex> lock(createFailuresMutex);
    const auto it = createFailures.find(name);
    return it != createFailures.end() && it->second.resources &&
           std::chrono::steady_clock::now() - it->second.at < std::chrono::seconds(1);
}

void createSucceeded(const std::string& name) {
    std::lock_guard<std::mutex> lock(createFailuresMutex);
    createFailures.erase(name);
}

// Length of the valid UTF-8 sequence of a printable character at s[0], 0 when there is none: C0 and
// C1 controls and DEL (terminal commands), overlong forms, surrogates and truncated sequences.
size_t printableLength(std::string_view s) {
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned lead = b(0);
    if (lead < 0x80) return lead >= 0x20 && lead != 0x7f ? 1 : 0;
    const size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
    if (length == 0 || lead > 0xf4 || s.size() < length) return 0;
    uint32_t cp = lead & (0x7fu >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((b(i) & 0xc0) != 0x80) return 0;
        cp = (cp << 6) | (b(i) & 0x3f);
    }
    constexpr uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[length] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
    return cp <= 0x9f ? 0 : length;
}

} // namespace

std::string spout::printable(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    while (!name.empty()) {
        const size_t n = name[0] == '\\' ? 0 : printableLength(name);
        if (n > 0) {
            out.append(name.substr(0, n));
            name.remove_prefix(n);
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, name[0] == '\\' ? "\\\\" : "\\x%02x",
                      unsigned(static_cast<unsigned char>(name[0])));
        out += escaped;
        name.remove_prefix(1);
    }
    return out;
}

// [SECTION] SpoutSender

SpoutSender::SpoutSender() : writer(std::make_unique<FrameWriter>()) {}

SpoutSender::~SpoutSender() {
    ReleaseSender(0);
}

unsigned SpoutSender::GetWidth() const {
    return writer->width();
}
unsigned SpoutSender::GetHeight() const {
    return writer->height();
}

bool SpoutSender::CreateSender(const char* senderName, unsigned width, unsigned height, DWORD dxgiFormat) {
    ReleaseSender(0);
    const std::string wanted = senderName ? senderName : "";
    if (wanted.empty() || wanted.size() >= kMaxNameBytes) {
        createFailed(wanted,
                     "a sender name must have 1 to " + std::to_string(kMaxNameBytes - 1) +
                         " characters (got " + std::to_string(wanted.size()) + ")",
                     false);
        return false;
    }
    if (createBackingOff(wanted)) return false;
    const std::string shown = spout::printable(wanted);
    const std::string taken = "a sender named '" + shown + "' exists already";
    // Looked up before a segment is made for it: a name held elsewhere costs one registry look a try,
    // and so does a registry locked elsewhere (the next try looks again).
    const std::optional<bool> held = registryNameTaken(wanted);
    if (!held) return false;
    if (*held) {
        createFailed(wanted, taken, false);
        return false;
    }
    std::string why;
    if (!writer->create(width, height, dxgiFormat, &why)) {
        createFailed(wanted, "sender '" + shown + "': " + why, validSize(width, height));
        return false;
    }
    switch (registryAdd(wanted, writer->segmentName())) {
    case AddResult::Added:
        name = wanted;
        format = dxgiFormat;
        listedLookedAt = std::chrono::steady_clock::now();
        relistRefused = false;
        createSucceeded(wanted);
        return true;
    case AddResult::NameTaken:
        createFailed(wanted, taken, false);
        break;
    case AddResult::Full:
        createFailed(
            wanted, "the sender registry is full (" + std::to_string(kRegistryCapacity) + " senders)", false);
        break;
    case AddResult::Failed:
        createFailed(wanted, "cannot list sender '" + shown + "'", false);
        break;
    case AddResult::Busy:
        break;
    }
    writer->close(true);
    return false;
}

bool SpoutSender::UpdateSender(const char* senderName, unsigned width, unsigned height) {
    if (!writer->isOpen() || !senderName || name != senderName) return false;
    if (width == writer->width() && height == writer->height()) return true;
    auto fresh = std::make_unique<FrameWriter>();
    std::string why;
    if (!fresh->create(width, height, format, &why)) {
        reportOnce(lastSenderError(), "sender '" + spout::printable(name) + "': " + why);
        return false;
    }
    const std::optional<bool> replaced =
        registryReplaceSegment(name, writer->segmentName(), fresh->segmentName());
    if (!replaced) return false; // the registry is locked elsewhere: tried again at the next send
    if (!*replaced) {
        reportOnce(lastSenderError(), "sender '" + spout::printable(name) + "' is no longer listed");
        return false;
    }
    writer = std::move(fresh); // the old frame is marked released and removed
    return true;
}

// Another process may have dropped our entry (a registry scribbled over is started anew): looked at
// once a second, and listed again when it went.
void SpoutSender::keepListed() {
    const auto now = std::chrono::steady_clock::now();
    if (now - listedLookedAt < kListedLook) return;
    listedLookedAt = now;
    const AddResult result = registryRelist(name, writer->segmentName());
    if (result == AddResult::Busy) return;
    const bool refused = result != AddResult::Added;
    if (refused && !relistRefused)
        ofLogError(kModule, "sender '%s' is no longer listed and cannot be listed again",
                   spout::printable(name).c_str());
    relistRefused = refused;
}

void SpoutSender::ReleaseSender(DWORD) {
    if (writer->isOpen()) {
        registryRemove(name, writer->segmentName());
        writer->close(true);
    }
    name.clear();
}

bool SpoutSender::SendTexture(unsigned textureID, unsigned textureTarget, unsigned width, unsigned height,
                              bool invert, unsigned hostFBO) {
    registryFinishRemovals();
    if (!writer->isOpen()) return false;
    keepListed();
    if ((width != writer->width() || height != writer->height()) &&
        !UpdateSender(name.c_str(), width, height))
        return false;
    const GLenum target = textureTarget ? textureTarget : GL_TEXTURE_2D;
    ofTextureLevel level;
    if (!ofGetTextureLevel(textureID, target, level) || level.width < int(width) ||
        level.height < int(height)) {
        reportOnce(lastSenderError(), "sender '" + spout::printable(name) + "': texture " +
                                          std::to_string(textureID) + " is no texture of at least " +
                                          std::to_string(width) + "x" + std::to_string(height));
        return false;
    }
    bool ok = false;
    if (!level.redOnly && !invert) {
        uint8_t* slot = writer->beginFrame();
        ok = ofReadTexturePixels(textureID, target, int(width), int(height), GL_BGRA, GL_UNSIGNED_BYTE, slot,
                                 writer->frameBytes());
        ok ? writer->publish() : writer->abandon();
    } else {
        const int channels = level.redOnly ? 1 : 4;
        scratch.resize(size_t(width) * height * size_t(channels));
        ok = ofReadTexturePixels(textureID, target, int(width), int(height), level.redOnly ? GL_RED : GL_BGRA,
                                 GL_UNSIGNED_BYTE, scratch.data(), scratch.size());
        if (ok) {
            toBgra(writer->beginFrame(), scratch.data(), width, height, channels, false, invert, spare);
            writer->publish();
        }
    }
    if (hostFBO) glBindFramebuffer(GL_READ_FRAMEBUFFER, hostFBO);
    if (!ok) {
        reportOnce(lastSenderError(),
                   "sender '" + spout::printable(name) + "': reading the texture back failed");
        return false;
    }
    lastSenderError().clear();
    return true;
}

bool SpoutSender::SendImage(const unsigned char* pixels, unsigned width, unsigned height, unsigned glFormat,
                            bool invert) {
    registryFinishRemovals();
    if (!writer->isOpen() || !pixels) return false;
    keepListed();
    if (glFormat != GL_BGRA && glFormat != GL_RGBA && glFormat != GL_RED) {
        reportOnce(lastSenderError(),
                   "sender '" + spout::printable(name) + "': SendImage takes GL_BGRA, GL_RGBA or GL_RED");
        return false;
    }
    if ((width != writer->width() || height != writer->height()) &&
        !UpdateSender(name.c_str(), width, height))
        return false;
    toBgra(writer->beginFrame(), pixels, width, height, glFormat == GL_RED ? 1 : 4, glFormat == GL_RGBA,
           invert, spare);
    writer->publish();
    return true;
}

// [SECTION] SpoutReceiver

namespace {

// A listed sender whose frames cannot be read for this long counts as lost.
constexpr auto kUnreadableLimit = std::chrono::seconds(1);
// How often a listed segment that could not be opened for now is tried again.
constexpr auto kRetryAfter = std::chrono::seconds(1);

void writeName(char* name, const std::string& connected) {
    if (!name) return;
    std::memset(name, 0, kMaxNameBytes);
    std::memcpy(name, connected.data(), std::min(connected.size(), kMaxNameBytes - 1));
}

} // namespace

SpoutReceiver::SpoutReceiver() : reader(std::make_unique<FrameReader>()) {}

SpoutReceiver::~SpoutReceiver() = default;

bool SpoutReceiver::IsConnected() const {
    return reader->isOpen();
}

bool SpoutReceiver::excluded(const std::string& sender) const {
    return std::find(excludedNames.begin(), excludedNames.end(), sender) != excludedNames.end();
}

void SpoutReceiver::SetExcludedSenders(std::vector<std::string> names) {
    excludedNames = std::move(names);
    if (reader->isOpen() && excluded(connectedName)) ReleaseReceiver();
    if (excluded(selectedName)) selectedName.clear();
}

namespace {
// A refused texture is remembered as "texture:<id>:<segment>", a refused sender by its segment.
constexpr const char* kTextureKey = "texture:";

std::string refusedSegment(const std::string& key) {
    if (key.rfind(kTextureKey, 0) != 0) return key;
    const size_t colon = key.find(':', std::char_traits<char>::length(kTextureKey));
    return colon == std::string::npos ? key : key.substr(colon + 1);
}
} // namespace

void SpoutReceiver::forgetUnlisted(const std::vector<SenderInfo>& senders) {
    const auto unlisted = [&](const std::string& segment) {
        return std::none_of(senders.begin(), senders.end(),
                            [&](const SenderInfo& s) { return s.segment == segment; });
    };
    std::erase_if(gone, unlisted);
    std::erase_if(refused, [&](const std::string& key) { return unlisted(refusedSegment(key)); });
    std::erase_if(unreadable, [&](const Unreadable& u) { return unlisted(u.segment); });
    std::erase_if(retrying, [&](const Retrying& r) { return unlisted(r.segment); });
}

// The newest listed sender of that name (for the empty name, the newest that is not excluded) that
// opens: an entry that cannot be opened is passed over, so that a stale or hostile one hides no sender
// listed before it.
bool SpoutReceiver::connect(std::string wanted, char* name, unsigned& width, unsigned& height) {
    // An excluded name asked for counts as no name: the newest sender that is not excluded.
    if (excluded(wanted)) {
        wanted.clear();
        writeName(name, wanted);
    }
    bool readable = false;
    const std::vector<SenderInfo> senders = registryList(&readable);
    // Only segments still listed are remembered (a segment name is never used twice), so the lists
    // stay within the registry's size however many senders come and go. A registry that could not be
    // read lists nothing, which says nothing about what is listed.
    if (readable) forgetUnlisted(senders);
    for (auto it = senders.rbegin(); it != senders.rend(); ++it)
        if ((wanted.empty() ? !excluded(it->name) : it->name == wanted) &&
            openSender(*it, name, width, height))
            return true;
    return false;
}

std::unique_ptr<FrameReader> SpoutReceiver::openable(const SenderInfo& info) {
    // A segment that shrank under us or sent us garbage is not opened again: its sender is hostile or
    // broken, and a sender that starts anew gets a segment of another name. Nor is one found gone (a
    // segment name is never used twice): its entry outlives it only while its owner cannot unlist it.
    if (std::find(refused.begin(), refused.end(), info.segment) != refused.end() ||
        std::find(gone.begin(), gone.end(), info.segment) != gone.end())
        return nullptr;
    // One that could not be opened for now (descriptors, memory, permission) is tried once a second.
    const auto now = std::chrono::steady_clock::now();
    const auto retry = std::find_if(retrying.begin(), retrying.end(),
                                    [&](const Retrying& r) { return r.segment == info.segment; });
    if (retry != retrying.end() && now - retry->at < kRetryAfter) return nullptr;
    auto fresh = std::make_unique<FrameReader>();
    std::string why;
    const FrameReader::OpenResult result = fresh->open(info.segment, &why);
    if (result == FrameReader::OpenResult::Unavailable) {
        if (retry != retrying.end()) {
            retry->at = now;
            return nullptr;
        }
        retrying.push_back(Retrying{info.segment, now});
        ofLogWarning(kModule, "sender '%s' cannot be opened now (%s); trying again every second",
                     spout::printable(info.name).c_str(), why.c_str());
        return nullptr;
    }
    if (retry != retrying.end()) retrying.erase(retry);
    if (result == FrameReader::OpenResult::Missing) {
        gone.push_back(info.segment);
        ofLogWarning(kModule, "sender '%s' passed over: its frame segment is gone",
                     spout::printable(info.name).c_str());
        return nullptr;
    }
    if (result != FrameReader::OpenResult::Ok) {
        refused.push_back(info.segment);
        if (result == FrameReader::OpenResult::BadSize)
            ofLogError(kModule, "sender '%s' refused: %s is outside 1..%u per side and %llu MB per frame",
                       spout::printable(info.name).c_str(), why.c_str(), kMaxSide,
                       static_cast<unsigned long long>(kMaxFrameBytes >> 20));
        else
            ofLogError(kModule, "sender '%s' refused: %s", spout::printable(info.name).c_str(), why.c_str());
        return nullptr;
    }
    // Released, or its owner ended, between its unlisting and the removal of its segment.
    const FrameReader::Look look = fresh->look();
    if (look.released || !fresh->ownerAlive()) {
        gone.push_back(info.segment);
        return nullptr;
    }
    // A sender given up on for want of readable frames is taken back once it shows a new one.
    const auto stale = std::find_if(unreadable.begin(), unreadable.end(),
                                    [&](const Unreadable& u) { return u.segment == info.segment; });
    if (stale != unreadable.end()) {
        uint64_t frame = 0;
        if (look.fault || look.frame == stale->frame ||
            fresh->read(nullptr, frame) != FrameReader::ReadResult::Frame)
            return nullptr;
        unreadable.erase(stale);
    }
    return fresh;
}

bool SpoutReceiver::openSender(const SenderInfo& info, char* name, unsigned& width, unsigned& height) {
    std::unique_ptr<FrameReader> fresh = openable(info);
    if (!fresh) return false;
    reader = std::move(fresh);
    connectedName = info.name;
    selectedSegment = info.segment;
    lastFrame = 0;
    lastReadable = std::chrono::steady_clock::now();
    unreadableLooks = 0;
    writeName(name, connectedName);
    width = reader->width();
    height = reader->height();
    const size_t bytes = reader->frameBytes();
    if (scratch.size() != bytes) scratch.assign(bytes, 0);
    return true;
}

bool SpoutReceiver::CreateReceiver(char* name, unsigned& width, unsigned& height, bool useActive) {
    frameNew = false;
    std::string wanted;
    if (!selectedName.empty())
        wanted = std::exchange(selectedName, std::string());
    else if (!useActive && name)
        wanted.assign(name, strnlen(name, kMaxNameBytes - 1));
    return connect(wanted, name, width, height);
}

bool SpoutReceiver::lose(const char* why, bool refuse) {
    ofLogError(kModule, "sender '%s' lost: %s", spout::printable(connectedName).c_str(), why);
    if (refuse)
        refused.push_back(reader->segmentName());
    else
        unreadable.push_back(Unreadable{reader->segmentName(), reader->look().frame});
    ReleaseReceiver();
    return false;
}

bool SpoutReceiver::ReceiveTexture(char* name, unsigned& width, unsigned& height, unsigned textureID,
                                   unsigned textureTarget, bool invert, unsigned) {
    frameNew = false;
    registryFinishRemovals();
    if (!reader->isOpen()) return CreateReceiver(name, width, height, false);
    if (!selectedName.empty()) {
        const std::string target = std::exchange(selectedName, std::string());
        if (target != connectedName && connect(target, name, width, height)) return true;
    }
    const FrameReader::Look look = reader->look();
    if (look.fault) return lose("its frame segment shrank under the receiver", true);
    if (look.released || !reader->ownerAlive()) {
        // A sender that re-created its frame at a new size is listed under the same name anew; the
        // segment left behind is passed over as released.
        if (connect(connectedName, name, width, height)) return true;
        ReleaseReceiver();
        return false;
    }
    writeName(name, connectedName);
    if (width != reader->width() || height != reader->height()) {
        width = reader->width();
        height = reader->height();
        return true;
    }
    Taken taken = Taken::Frame;
    if (textureID != 0 && look.frame != lastFrame) {
        taken = upload(textureID, textureTarget ? textureTarget : GL_TEXTURE_2D, invert);
    } else if (look.frame == 0 || look.frame != lastFrame) {
        uint64_t frame = 0;
        const FrameReader::ReadResult r = reader->read(nullptr, frame);
        taken = r == FrameReader::ReadResult::Frame   ? Taken::Frame
                : r == FrameReader::ReadResult::Fault ? Taken::Fault
                                                      : Taken::Nothing;
    }
    const auto now = std::chrono::steady_clock::now();
    switch (taken) {
    case Taken::Fault:
        return lose("its frame segment shrank under the receiver", true);
    case Taken::Nothing:
        // A late call after a stall must not judge alone: it takes a second and a few looks.
        if (++unreadableLooks >= 3 && now - lastReadable >= kUnreadableLimit)
            return lose("no readable frame for a second", false);
        break;
    case Taken::Frame:
    case Taken::NotMine:
        lastReadable = now;
        unreadableLooks = 0;
        break;
    }
    return true;
}

SpoutReceiver::Taken SpoutReceiver::upload(unsigned textureID, unsigned target, bool invert) {
    const unsigned w = reader->width(), h = reader->height();
    ofTextureLevel level;
    if (!ofGetTextureLevel(textureID, target, level) || level.width != int(w) || level.height != int(h)) {
        std::string key = std::string(kTextureKey) + std::to_string(textureID) + ":" + reader->segmentName();
        if (std::find(refused.begin(), refused.end(), key) == refused.end()) {
            refused.push_back(std::move(key));
            ofLogError(kModule, "receiver of '%s': texture %u is not a %ux%u texture; frame not taken",
                       spout::printable(connectedName).c_str(), textureID, w, h);
        }
        return Taken::NotMine;
    }
    // Copied out of the sender's memory first: only our own copy may reach GL, since a fault inside the
    // driver could not be recovered from.
    uint64_t frame = 0;
    const FrameReader::ReadResult r = reader->read(scratch.data(), frame);
    if (r == FrameReader::ReadResult::Fault) return Taken::Fault;
    if (r == FrameReader::ReadResult::NoFrame) return Taken::Nothing;
    const uint8_t* source = scratch.data();
    if (invert) {
        flipped.resize(scratch.size());
        cv::flip(cv::Mat(int(h), int(w), CV_8UC4, scratch.data()),
                 cv::Mat(int(h), int(w), CV_8UC4, flipped.data()), 0);
        source = flipped.data();
    }
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    GLint previous = 0;
    glGetIntegerv(bindingOf(target), &previous);
    glBindTexture(target, textureID);
    {
        UnpackScope store;
        glTexSubImage2D(target, 0, 0, 0, GLsizei(w), GLsizei(h), GL_BGRA, GL_UNSIGNED_BYTE, source);
    }
    glBindTexture(target, GLuint(previous));
    if (glGetError() != GL_NO_ERROR) {
        ofLogError(kModule, "receiver of '%s': uploading the frame failed",
                   spout::printable(connectedName).c_str());
        return Taken::NotMine;
    }
    lastFrame = frame;
    frameNew = true;
    return Taken::Frame;
}

void SpoutReceiver::ReleaseReceiver() {
    reader->close();
    connectedName.clear();
    lastFrame = 0;
    frameNew = false;
    unreadableLooks = 0;
}

bool SpoutReceiver::SelectSenderPanel(const char* message) {
    bool readable = true;
    const std::vector<SenderInfo> senders = registryList(&readable);
    if (readable) forgetUnlisted(senders);
    if (message) std::printf("%s\n", message);
    if (!readable) std::printf("Spout senders: not readable now (the registry is locked elsewhere)\n");
    std::printf("Spout senders: %zu\n", senders.size());
    const std::string connectedSegment = reader->isOpen() ? reader->segmentName() : std::string();
    for (size_t i = 0; i < senders.size(); ++i) {
        FrameReader probe;
        const bool open = probe.open(senders[i].segment) == FrameReader::OpenResult::Ok;
        std::printf("  %c %zu. '%s' %ux%u pid %d%s\n", senders[i].segment == connectedSegment ? '*' : ' ',
                    i + 1, spout::printable(senders[i].name).c_str(), open ? probe.width() : 0u,
                    open ? probe.height() : 0u, int(senders[i].owner.pid),
                    excluded(senders[i].name) ? " (passed over)" : "");
    }
    // Counted from the sender last selected, so that a second press before the next receive goes on
    // from the first one's choice, and one that then could not be taken does not hold the count back.
    const auto indexOf = [&](const std::string& segment) {
        const auto it = std::find_if(senders.begin(), senders.end(),
                                     [&](const SenderInfo& s) { return s.segment == segment; });
        return it == senders.end() ? -1 : int(it - senders.begin());
    };
    const int from = indexOf(selectedSegment) >= 0 ? indexOf(selectedSegment) : indexOf(connectedSegment);
    // The next one (wrapping) that is not excluded and can be taken: refused and gone entries are passed
    // over, each saying why once. Round to the connected one, a choice still pending is dropped.
    bool moved = false;
    for (size_t step = 1; step <= senders.size(); ++step) {
        const SenderInfo& next = senders[size_t(from + int(step)) % senders.size()];
        if (excluded(next.name)) continue;
        const bool connected = next.segment == connectedSegment;
        if (!connected && !openable(next)) continue;
        if (connected && selectedName.empty()) break;
        selectedName = next.name;
        selectedSegment = next.segment;
        std::printf("Spout receiver moves to '%s'\n", spout::printable(next.name).c_str());
        moved = true;
        break;
    }
    std::fflush(stdout);
    return moved;
}

int SpoutReceiver::GetSenderCount() const {
    return int(registryList().size());
}

bool SpoutReceiver::GetSenderName(int index, char* name, int maxSize) const {
    const std::vector<SenderInfo> senders = registryList();
    if (!name || maxSize <= 0 || index < 0 || size_t(index) >= senders.size()) return false;
    const std::string& s = senders[size_t(index)].name;
    if (s.size() >= size_t(maxSize)) return false;
    std::memcpy(name, s.c_str(), s.size() + 1);
    return true;
}
