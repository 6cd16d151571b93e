#include "Spout.h"

#include "ofLog.h"
#include "spout_shared_memory.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace spout::detail;

namespace {

const char* kModule = "Spout";

// A failing call repeats every frame: each distinct complaint is logged once, until a call succeeds.
void reportOnce(std::string& last, const std::string& text) {
    if (text == last) return;
    last = text;
    ofLogError(kModule, "%s", text.c_str());
}

void drainGlErrors() {
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// Sets tight packing (no row length, no skips, no buffer object) for one transfer and restores the
// caller's state afterwards.
class PixelStoreScope {
public:
    explicit PixelStoreScope(bool pack) : pack(pack) {
        const GLenum buffer = pack ? GL_PIXEL_PACK_BUFFER_BINDING : GL_PIXEL_UNPACK_BUFFER_BINDING;
        glGetIntegerv(buffer, &savedBuffer);
        for (size_t i = 0; i < 4; ++i)
            glGetIntegerv(names()[i], &saved[i]);
        glBindBuffer(pack ? GL_PIXEL_PACK_BUFFER : GL_PIXEL_UNPACK_BUFFER, 0);
        glPixelStorei(names()[0], 1);
        for (size_t i = 1; i < 4; ++i)
            glPixelStorei(names()[i], 0);
    }
    ~PixelStoreScope() {
        for (size_t i = 0; i < 4; ++i)
            glPixelStorei(names()[i], saved[i]);
        glBindBuffer(pack ? GL_PIXEL_PACK_BUFFER : GL_PIXEL_UNPACK_BUFFER, GLuint(savedBuffer));
    }
    PixelStoreScope(const PixelStoreScope&) = delete;
    PixelStoreScope& operator=(const PixelStoreScope&) = delete;

private:
    const GLenum* names() const {
        static const GLenum packNames[4] = {GL_PACK_ALIGNMENT, GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS,
                                            GL_PACK_SKIP_PIXELS};
        static const GLenum unpackNames[4] = {GL_UNPACK_ALIGNMENT, GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS,
                                              GL_UNPACK_SKIP_PIXELS};
        return pack ? packNames : unpackNames;
    }
    bool pack;
    GLint saved[4] = {4, 0, 0, 0};
    GLint savedBuffer = 0;
};

GLenum bindingOf(GLenum target) {
    switch (target) {
    case GL_TEXTURE_2D:
        return GL_TEXTURE_BINDING_2D;
    case GL_TEXTURE_RECTANGLE:
        return GL_TEXTURE_BINDING_RECTANGLE;
    default:
        return 0;
    }
}

// Level-0 size of a texture, or false when it is no texture of that target.
bool textureSize(GLuint id, GLenum target, GLint& width, GLint& height) {
    const GLenum binding = bindingOf(target);
    if (binding == 0 || !glIsTexture(id)) return false;
    GLint previous = 0;
    glGetIntegerv(binding, &previous);
    glBindTexture(target, id);
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &height);
    glBindTexture(target, GLuint(previous));
    return glGetError() == GL_NO_ERROR;
}

void copyRows(uint8_t* dst, const uint8_t* src, unsigned width, unsigned height, bool invert) {
    const size_t row = size_t(width) * 4;
    for (unsigned y = 0; y < height; ++y)
        std::memcpy(dst + size_t(invert ? height - 1 - y : y) * row, src + size_t(y) * row, row);
}

// One-channel rows to grey BGRA.
void expandGrey(uint8_t* dst, const uint8_t* src, unsigned width, unsigned height, bool invert) {
    for (unsigned y = 0; y < height; ++y) {
        const uint8_t* s = src + size_t(y) * width;
        uint8_t* d = dst + size_t(invert ? height - 1 - y : y) * width * 4;
        for (unsigned x = 0; x < width; ++x, d += 4) {
            d[0] = d[1] = d[2] = s[x];
            d[3] = 255;
        }
    }
}

void swapRedBlue(uint8_t* dst, const uint8_t* src, unsigned width, unsigned height, bool invert) {
    for (unsigned y = 0; y < height; ++y) {
        const uint8_t* s = src + size_t(y) * width * 4;
        uint8_t* d = dst + size_t(invert ? height - 1 - y : y) * width * 4;
        for (unsigned x = 0; x < width; ++x, s += 4, d += 4) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            d[3] = s[3];
        }
    }
}

std::string& lastSenderError() {
    static std::string text;
    return text;
}

} // namespace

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
        ofLogError(kModule, "a sender name must have 1 to %zu characters (got %zu)", kMaxNameBytes - 1,
                   wanted.size());
        return false;
    }
    if (!writer->create(width, height, dxgiFormat)) return false;
    switch (registryAdd(wanted, writer->segmentName())) {
    case AddResult::Added:
        name = wanted;
        format = dxgiFormat;
        return true;
    case AddResult::NameTaken:
        ofLogError(kModule, "a sender named '%s' exists already", wanted.c_str());
        break;
    case AddResult::Full:
        ofLogError(kModule, "the sender registry is full (%u senders)", kRegistryCapacity);
        break;
    case AddResult::Failed:
        ofLogError(kModule, "cannot list sender '%s'", wanted.c_str());
        break;
    }
    writer->close(true);
    return false;
}

bool SpoutSender::UpdateSender(const char* senderName, unsigned width, unsigned height) {
    if (!writer->isOpen() || !senderName || name != senderName) return false;
    if (width == writer->width() && height == writer->height()) return true;
    auto fresh = std::make_unique<FrameWriter>();
    if (!fresh->create(width, height, format)) return false;
    if (!registryReplaceSegment(name, writer->segmentName(), fresh->segmentName())) {
        ofLogError(kModule, "sender '%s' is no longer listed", name.c_str());
        return false;
    }
    writer = std::move(fresh); // the old frame is marked released and removed
    return true;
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
    if (!writer->isOpen()) return false;
    if ((width != writer->width() || height != writer->height()) &&
        !UpdateSender(name.c_str(), width, height))
        return false;
    const GLenum target = textureTarget ? textureTarget : GL_TEXTURE_2D;
    drainGlErrors();
    GLint texWidth = 0, texHeight = 0;
    if (!textureSize(textureID, target, texWidth, texHeight) || texWidth < GLint(width) ||
        texHeight < GLint(height)) {
        reportOnce(lastSenderError(), "sender '" + name + "': texture " + std::to_string(textureID) +
                                          " is no texture of at least " + std::to_string(width) + "x" +
                                          std::to_string(height));
        return false;
    }

    GLint previousRead = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, textureID, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    bool ok = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (!ok) {
        reportOnce(lastSenderError(), "sender '" + name + "': texture " + std::to_string(textureID) +
                                          " cannot be read back (not colour-renderable)");
    } else {
        GLint green = 0;
        glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE, &green);
        const bool grey = green == 0;
        PixelStoreScope store(true);
        if (!grey && !invert) {
            uint8_t* slot = writer->beginFrame();
            glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_BGRA, GL_UNSIGNED_BYTE, slot);
            ok = glGetError() == GL_NO_ERROR;
            ok ? writer->publish() : writer->abandon();
        } else {
            scratch.resize(size_t(width) * height * (grey ? 1 : 4));
            glReadPixels(0, 0, GLsizei(width), GLsizei(height), grey ? GL_RED : GL_BGRA, GL_UNSIGNED_BYTE,
                         scratch.data());
            ok = glGetError() == GL_NO_ERROR;
            if (ok) {
                uint8_t* slot = writer->beginFrame();
                grey ? expandGrey(slot, scratch.data(), width, height, invert)
                     : copyRows(slot, scratch.data(), width, height, invert);
                writer->publish();
            }
        }
        if (!ok) reportOnce(lastSenderError(), "sender '" + name + "': reading the texture back failed");
    }
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, hostFBO ? hostFBO : GLuint(previousRead));
    glDeleteFramebuffers(1, &fbo);
    if (ok) lastSenderError().clear();
    return ok;
}

bool SpoutSender::SendImage(const unsigned char* pixels, unsigned width, unsigned height, unsigned glFormat,
                            bool invert) {
    if (!writer->isOpen() || !pixels) return false;
    if (glFormat != GL_BGRA && glFormat != GL_RGBA && glFormat != GL_RED) {
        reportOnce(lastSenderError(), "sender '" + name + "': SendImage takes GL_BGRA, GL_RGBA or GL_RED");
        return false;
    }
    if ((width != writer->width() || height != writer->height()) &&
        !UpdateSender(name.c_str(), width, height))
        return false;
    uint8_t* slot = writer->beginFrame();
    if (glFormat == GL_BGRA)
        copyRows(slot, pixels, width, height, invert);
    else if (glFormat == GL_RGBA)
        swapRedBlue(slot, pixels, width, height, invert);
    else
        expandGrey(slot, pixels, width, height, invert);
    writer->publish();
    return true;
}

// [SECTION] SpoutReceiver

SpoutReceiver::SpoutReceiver() : reader(std::make_unique<FrameReader>()) {}

SpoutReceiver::~SpoutReceiver() = default;

bool SpoutReceiver::IsConnected() const {
    return reader->isOpen();
}

bool SpoutReceiver::connect(const std::string& wanted, char* name, unsigned& width, unsigned& height) {
    const std::optional<SenderInfo> info = registryFind(wanted);
    if (!info) return false;
    auto fresh = std::make_unique<FrameReader>();
    std::string why;
    const FrameReader::OpenResult result = fresh->open(info->segment, &why);
    if (result != FrameReader::OpenResult::Ok) {
        if (result != FrameReader::OpenResult::Missing &&
            std::find(refused.begin(), refused.end(), info->segment) == refused.end()) {
            refused.push_back(info->segment);
            if (result == FrameReader::OpenResult::BadSize)
                ofLogError(kModule, "sender '%s' refused: %s is outside 1..%u per side and %llu MB per frame",
                           info->name.c_str(), why.c_str(), kMaxSide,
                           static_cast<unsigned long long>(kMaxFrameBytes >> 20));
            else
                ofLogError(kModule, "sender '%s' refused: %s", info->name.c_str(), why.c_str());
        }
        return false;
    }
    reader = std::move(fresh);
    connectedName = info->name;
    lastFrame = 0;
    if (name) {
        std::memset(name, 0, kMaxNameBytes);
        std::memcpy(name, connectedName.data(), std::min(connectedName.size(), kMaxNameBytes - 1));
    }
    width = reader->width();
    height = reader->height();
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

bool SpoutReceiver::ReceiveTexture(char* name, unsigned& width, unsigned& height, unsigned textureID,
                                   unsigned textureTarget, bool invert, unsigned) {
    frameNew = false;
    if (!reader->isOpen()) return CreateReceiver(name, width, height, false);
    if (!selectedName.empty()) {
        const std::string target = std::exchange(selectedName, std::string());
        if (target != connectedName && connect(target, name, width, height)) return true;
    }
    if (!reader->senderLive()) {
        // A sender that re-created its frame at a new size is listed under the same name anew.
        const std::optional<SenderInfo> again = registryFind(connectedName);
        if (again && again->segment != reader->segmentName() && connect(connectedName, name, width, height))
            return true;
        ReleaseReceiver();
        return false;
    }
    if (name) {
        std::memset(name, 0, kMaxNameBytes);
        std::memcpy(name, connectedName.data(), std::min(connectedName.size(), kMaxNameBytes - 1));
    }
    if (width != reader->width() || height != reader->height()) {
        width = reader->width();
        height = reader->height();
        return true;
    }
    if (textureID != 0 && reader->latestFrame() != lastFrame)
        upload(textureID, textureTarget ? textureTarget : GL_TEXTURE_2D, invert);
    return true;
}

bool SpoutReceiver::upload(unsigned textureID, unsigned target, bool invert) {
    const unsigned w = reader->width(), h = reader->height();
    drainGlErrors();
    GLint texWidth = 0, texHeight = 0;
    if (!textureSize(textureID, target, texWidth, texHeight) || texWidth != GLint(w) ||
        texHeight != GLint(h)) {
        const std::string key = "texture:" + std::to_string(textureID) + ":" + reader->segmentName();
        if (std::find(refused.begin(), refused.end(), key) == refused.end()) {
            refused.push_back(key);
            ofLogError(kModule, "receiver of '%s': texture %u is not a %ux%u texture; frame not taken",
                       connectedName.c_str(), textureID, w, h);
        }
        return false;
    }
    GLint previous = 0;
    glGetIntegerv(bindingOf(target), &previous);
    glBindTexture(target, textureID);
    uint64_t frame = 0;
    {
        PixelStoreScope store(false);
        frame = reader->read([&](const uint8_t* pixels) {
            const uint8_t* source = pixels;
            if (invert) {
                scratch.resize(reader->frameBytes());
                copyRows(scratch.data(), pixels, w, h, true);
                source = scratch.data();
            }
            glTexSubImage2D(target, 0, 0, 0, GLsizei(w), GLsizei(h), GL_BGRA, GL_UNSIGNED_BYTE, source);
        });
    }
    glBindTexture(target, GLuint(previous));
    if (glGetError() != GL_NO_ERROR) {
        ofLogError(kModule, "receiver of '%s': uploading the frame failed", connectedName.c_str());
        return false;
    }
    if (frame == 0) return false;
    lastFrame = frame;
    frameNew = true;
    return true;
}

void SpoutReceiver::ReleaseReceiver() {
    reader->close();
    connectedName.clear();
    lastFrame = 0;
    frameNew = false;
}

bool SpoutReceiver::SelectSenderPanel(const char* message) {
    const std::vector<SenderInfo> senders = registryList();
    if (message) std::printf("%s\n", message);
    std::printf("Spout senders: %zu\n", senders.size());
    int current = -1;
    for (size_t i = 0; i < senders.size(); ++i) {
        FrameReader probe;
        const bool open = probe.open(senders[i].segment) == FrameReader::OpenResult::Ok;
        const bool connected = reader->isOpen() && senders[i].name == connectedName;
        if (connected) current = int(i);
        std::printf("  %c %zu. '%s' %ux%u pid %d\n", connected ? '*' : ' ', i + 1, senders[i].name.c_str(),
                    open ? probe.width() : 0u, open ? probe.height() : 0u, int(senders[i].owner.pid));
    }
    bool moved = false;
    if (!senders.empty()) {
        const SenderInfo& next = senders[size_t(current + 1) % senders.size()];
        if (current < 0 || next.name != connectedName) {
            selectedName = next.name;
            std::printf("Spout receiver moves to '%s'\n", next.name.c_str());
            moved = true;
        }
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
