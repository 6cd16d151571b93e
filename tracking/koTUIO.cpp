#include "koTUIO.h"

#include "ofConstants.h"
#include "ofLog.h"
#include "ofUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <sstream>

namespace {

// Ports a datagram can go to; 0 (what a text without a number reads as) is no destination.
bool inPortRange(int32_t port) {
    return port >= 1 && port <= 65535;
}

// Where a profile's records land: the normalisation size in pixels, the mirrors and the hot area.
struct Placement {
    float width = 1.0f;
    float height = 1.0f;
    bool flipH = false;
    bool flipV = false;
    ofRectangle hotArea;
};

// Strict on all four sides; a NaN fails every comparison and so never passes.
bool insideHotArea(const ofRectangle& r, float x, float y) {
    return x > r.getMinX() && x < r.getMaxX() && y > r.getMinY() && y < r.getMaxY();
}

// A decimal int32 from the start of the text: leading blanks skipped, a sign accepted, the rest ignored.
bool readInt32(const std::string& text, int32_t& value) {
    std::istringstream stream(text);
    return static_cast<bool>(stream >> value);
}

void startMessage(ofxOscMessage& message, const std::string& address, const char* command) {
    message.clear();
    message.setAddress(address);
    message.addStringArg(command);
}

// The same direction in TUIO's range [0, 2π). A NaN stays NaN.
float tuioAngle(float angle) {
    constexpr double turn = 2 * std::numbers::pi;
    double a = std::fmod(static_cast<double>(angle), turn);
    if (a < 0) a += turn;
    const float reduced = static_cast<float>(a);
    if (static_cast<double>(reduced) >= turn) return 0.0f; // rounded up to 2π itself
    return reduced + 0.0f;                                 // and -0 is 0
}

// Normalised, hot-area-tested and mirrored position and angle of a record; false when it lies outside.
bool placeRecord(const koBlob& blob, const Placement& p, float& x, float& y, float& a) {
    x = p.width != 0 ? blob.centroid.x / p.width : blob.centroid.x;
    y = p.height != 0 ? blob.centroid.y / p.height : blob.centroid.y;
    if (!insideHotArea(p.hotArea, x, y)) return false;
    if (p.flipH) x = 1 - x;
    if (p.flipV) y = 1 - y;
    a = blob.angle;
    if (p.flipV) a = static_cast<float>(PI - static_cast<double>(a));
    if (p.flipH) a = -a;
    a = tuioAngle(a);
    return true;
}

bool addBlobSetArgs(ofxOscMessage& m, const koBlob& b, const Placement& p) {
    float x, y, a;
    if (!placeRecord(b, p, x, y, a)) return false;
    m.addFloatArg(x);
    m.addFloatArg(y);
    m.addFloatArg(a);
    m.addFloatArg(b.rotatedRect.width / p.width);
    m.addFloatArg(b.rotatedRect.height / p.height);
    m.addFloatArg(b.area / p.width / p.height);
    m.addFloatArg(b.displacement.x / p.width);
    m.addFloatArg(b.displacement.y / p.height);
    m.addFloatArg(0);
    m.addFloatArg(b.speed / p.width / p.height);
    m.addFloatArg(0);
    return true;
}

bool addObjectSetArgs(ofxOscMessage& m, const koBlob& b, const Placement& p) {
    float x, y, a;
    if (!placeRecord(b, p, x, y, a)) return false;
    m.addFloatArg(x);
    m.addFloatArg(y);
    m.addFloatArg(a);
    m.addFloatArg(b.displacement.x / p.width);
    m.addFloatArg(b.displacement.y / p.height);
    m.addFloatArg(0);
    m.addFloatArg(b.speed / p.width / p.height);
    m.addFloatArg(0);
    return true;
}

constexpr std::size_t element = ofxOscBundle::elementSizeField;
// What common TUIO clients read: receivers on oscpack's UDP socket take at most 4,098 bytes a datagram.
constexpr std::size_t clientDatagram = 4096;
// Datagrams a profile's frame may take, so that one frame never floods a client's socket buffer.
constexpr std::size_t maxParts = 16;

// Encoded size of an "alive" message with n ids.
std::size_t aliveSize(std::size_t addressLength, std::size_t n) {
    return ofxOscMessage::encodedSize(addressLength, n + 1, ofxOscMessage::padded(sizeof "alive") + 4 * n);
}

// Datagrams a frame of n records takes when every part holds "alive" with all n ids, as many "set"
// messages of setBytes (size field included) as fit, and "fseq" (fseqBytes, size field included).
std::size_t partsFor(std::size_t addressLength, std::size_t n, std::size_t setBytes, std::size_t fseqBytes) {
    const std::size_t fixed = ofxOscBundle::headerSize + element + aliveSize(addressLength, n) + fseqBytes;
    if (n == 0) return 1;
    if (fixed + setBytes > clientDatagram) return SIZE_MAX;
    const std::size_t perPart = (clientDatagram - fixed) / setBytes;
    return (n + perPart - 1) / perPart;
}

// The most of n records that go out in maxParts datagrams. The part count grows with the count of
// records, so a binary search finds it in a few steps.
std::size_t recordsThatFit(std::size_t addressLength, std::size_t n, std::size_t setBytes,
                           std::size_t fseqBytes) {
    const auto fits = [&](std::size_t k) {
        return partsFor(addressLength, k, setBytes, fseqBytes) <= maxParts;
    };
    if (fits(n)) return n;
    std::size_t lo = 0, hi = n; // fits(lo), !fits(hi)
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        (fits(mid) ? lo : hi) = mid;
    }
    return lo;
}

// A lasting failure is reported when it begins, not again for each datagram until one leaves. Only a
// bundle that left makes the profile live: clients hold nothing that never reached them.
void sendPart(const char* profile, ofxOscSender& sender, koTUIO::Frame& frame) {
    if (sender.sendBundle(frame.bundle)) {
        frame.live = true;
        return;
    }
    if (!sender.isReady() || sender.sendFailures() != 1) return;
    ofLogError("koTUIO") << "Cannot send a \"" << profile << "\" bundle: " << sender.getLastError()
                         << " (not repeated until bundles go out again)";
}

// Keeps the lowest ids that fit in maxParts datagrams and lists them in "alive". A cut is reported when
// it begins, and again only after a run of whole frames, so a count hovering at the limit says it once.
void cutToFit(const char* profile, const std::string& address, koTUIO::Frame& frame) {
    std::size_t largestSet = 0;
    for (std::size_t k = 0; k < frame.setCount; ++k)
        largestSet = std::max(largestSet, element + frame.sets[k].getEncodedSize());
    const std::size_t records = frame.setCount;
    frame.setCount =
        recordsThatFit(address.size(), records, largestSet, element + frame.fseq.getEncodedSize());
    startMessage(frame.alive, address, "alive");
    for (std::size_t k = 0; k < frame.setCount; ++k)
        frame.alive.addIntArg(frame.sets[k].getArgAsInt32(1));
    if (frame.setCount == records) {
        if (frame.cutLogged && ++frame.wholeSinceCut >= koTUIO::wholeFramesEndingACut)
            frame.cutLogged = false;
        return;
    }
    frame.wholeSinceCut = 0;
    if (frame.cutLogged) return;
    ofLogWarning("koTUIO") << "\"" << profile << "\": a frame of " << records << " records: sending the "
                           << frame.setCount << " with the lowest ids, what " << maxParts << " datagrams of "
                           << clientDatagram << " bytes hold (not repeated until "
                           << koTUIO::wholeFramesEndingACut << " frames in a row fit)";
    frame.cutLogged = true;
}

// Sends the frame as "alive", its "set" messages and "fseq". A frame larger than one datagram is split
// into bundles that each repeat the whole "alive" list; the parts before the last carry fseq -1, as
// the TUIO reference server does, so clients neither drop live ids nor count a frame twice.
void deliver(const char* profile, const std::string& address, ofxOscSender& sender, koTUIO::Frame& frame,
             int32_t frameSeq) {
    cutToFit(profile, address, frame);
    // Each "set" message's exact size is checked against the room left before it goes in.
    const std::size_t fixed = ofxOscBundle::headerSize + element + frame.alive.getEncodedSize() + element +
                              frame.fseq.getEncodedSize();
    std::size_t next = 0;
    do {
        frame.bundle.clear();
        frame.bundle.addMessage(frame.alive);
        std::size_t size = fixed;
        while (next < frame.setCount &&
               size + element + frame.sets[next].getEncodedSize() <= clientDatagram) {
            size += element + frame.sets[next].getEncodedSize();
            frame.bundle.addMessage(frame.sets[next]);
            ++next;
        }
        startMessage(frame.fseq, address, "fseq");
        frame.fseq.addIntArg(next == frame.setCount ? frameSeq : -1);
        frame.bundle.addMessage(frame.fseq);
        sendPart(profile, sender, frame);
    } while (next < frame.setCount);
}

template <class AddArgs>
void sendBundle(const char* profile, ofxOscSender& sender, const std::map<int, koBlob>& records,
                int32_t frameSeq, const Placement& placement, bool withClass, koTUIO::Frame& frame,
                AddArgs addArgs) {
    const std::string address = std::string("/tuio/") + profile; // fits the small-string buffer
    startMessage(frame.fseq, address, "fseq");
    frame.fseq.addIntArg(frameSeq);
    frame.setCount = 0;
    for (const auto& entry : records) {
        const koBlob& b = entry.second;
        if (b.centroid.x == 0 && b.centroid.y == 0) continue;
        if (frame.setCount == frame.sets.size()) frame.sets.emplace_back();
        ofxOscMessage& m = frame.sets[frame.setCount];
        startMessage(m, address, "set");
        m.addIntArg(b.id);
        if (withClass) m.addIntArg(b.classId);
        if (!addArgs(m, b, placement)) continue;
        ++frame.setCount;
    }
    deliver(profile, address, sender, frame, frameSeq);
}

void sendBlobBundle(const char* profile, ofxOscSender& sender, const std::map<int, koBlob>& blobs,
                    int32_t frameSeq, const Placement& placement, koTUIO::Frame& frame) {
    sendBundle(profile, sender, blobs, frameSeq, placement, false, frame, addBlobSetArgs);
}

void sendObjectBundle(const char* profile, ofxOscSender& sender, const std::map<int, koBlob>& objects,
                      int32_t frameSeq, const Placement& placement, koTUIO::Frame& frame) {
    sendBundle(profile, sender, objects, frameSeq, placement, true, frame, addObjectSetArgs);
}

void logWrongIP(const std::string& text) {
    ofLogError("koTUIO") << "Wrong IP format \"" << text << "\"";
}
void logWrongPort(int32_t port) {
    ofLogError("koTUIO") << "Wrong range of port\"" << port << "\"";
}

} // namespace

koTUIO::koTUIO() {
    ipParam.set("IP", "127.0.0.1");
    portParam.set("Port", "3333");
    flipHorizontally.set("flip horizontally", false);
    flipVertically.set("flip vertically", false);
    hotArea2dBlb.set("hotarea 2d blb", ofRectangle(0, 0, 1, 1), ofRectangle(0, 0, 0, 0),
                     ofRectangle(0, 0, 1, 1));
    hotArea2dObj.set("hotarea 2d obj", ofRectangle(0, 0, 1, 1), ofRectangle(0, 0, 0, 0),
                     ofRectangle(0, 0, 1, 1));
    parameters.setName("TUIO");
    parameters.add(ipParam, portParam, flipHorizontally, flipVertically, hotArea2dBlb, hotArea2dObj);
}

koTUIO::~koTUIO() {
    if (listenersAdded) {
        ofRemoveListener(ipParam, this, &koTUIO::onAddressChanged, OF_EVENT_ORDER_AFTER_APP);
        ofRemoveListener(portParam, this, &koTUIO::onAddressChanged, OF_EVENT_ORDER_AFTER_APP);
    }
}

bool koTUIO::isValidIP(std::string text) {
    std::istringstream stream(text);
    std::string part;
    int parts = 0;
    while (std::getline(stream, part, '.')) {
        int32_t value = 0;
        if (!readInt32(part, value) || static_cast<uint32_t>(value) > 255) return false;
        ++parts;
    }
    return parts == 4;
}

bool koTUIO::isValidPort(std::string text) {
    int32_t value = 0;
    return readInt32(text, value) && inPortRange(value);
}

void koTUIO::startTransport() {
    if (!listenersAdded) {
        ofAddListener(ipParam, this, &koTUIO::onAddressChanged, OF_EVENT_ORDER_AFTER_APP);
        ofAddListener(portParam, this, &koTUIO::onAddressChanged, OF_EVENT_ORDER_AFTER_APP);
        listenersAdded = true;
    }
    // Send nothing until a valid port comes.
    retarget(inPortRange(port));
}

// A settings load re-applies the address the transport already sends to: the socket stays. A new
// destination first ends what the old one's clients hold, in a frame of its own. The frame count goes
// on either way, so no client sees it go back (it would drop the frames as late), not even one at an
// address sent to before.
void koTUIO::retarget(bool hasDestination) {
    if (hasDestination && targeted && host == targetHost && port == targetPort) {
        if (!sender.isReady() && !sender.isResolving()) {
            sender.setup(host, port);
            nextRetry = std::chrono::steady_clock::now() + retryInterval;
        }
        checkTransport();
        return;
    }
    if (targeted) end();
    targeted = hasDestination;
    targetHost = host;
    targetPort = port;
    transportFailed = false;
    if (!hasDestination) {
        sender.close();
        return;
    }
    sender.setup(host, port);
    checkTransport();
}

// Reports a destination that cannot be set up once, tries it again every retryInterval, and says when
// sending starts after such a failure. Called before each send; it never waits for the network.
void koTUIO::checkTransport() {
    if (!targeted) return;
    sender.poll();
    if (sender.isReady()) {
        if (transportFailed) ofLogNotice("koTUIO") << "Sending to " << targetHost << ":" << targetPort;
        transportFailed = false;
        return;
    }
    if (sender.isResolving()) return;
    const auto now = std::chrono::steady_clock::now();
    if (!transportFailed) {
        ofLogError("koTUIO") << "Cannot send to " << targetHost << ":" << targetPort << ": "
                             << sender.getLastError() << " (tried again every " << retryInterval.count()
                             << " s, not repeated)";
        transportFailed = true;
        nextRetry = now + retryInterval;
        return;
    }
    if (now < nextRetry) return;
    nextRetry = now + retryInterval;
    sender.setup(targetHost, targetPort);
    if (sender.isReady()) {
        ofLogNotice("koTUIO") << "Sending to " << targetHost << ":" << targetPort;
        transportFailed = false;
    }
}

void koTUIO::setup() {
    host = ipParam.get();
    port = ofToInt(portParam.get());
    if (!isValidIP(host)) logWrongIP(host);
    if (!inPortRange(port)) logWrongPort(port);
    startTransport();
}

void koTUIO::setup(std::string newHost, int newPort) {
    if (!isValidIP(newHost)) logWrongIP(newHost);
    if (!inPortRange(newPort)) {
        // Refused before anything changes: the parameters' own listener would otherwise re-target
        // the transport with the earlier port from inside this call.
        logWrongPort(newPort);
        retarget(false);
        return;
    }
    host = newHost;
    port = newPort;
    // The listener runs again inside these sets, while "Port" still holds the earlier value; the
    // transport is set up once, below, with both.
    applying = true;
    ipParam.set(newHost);
    portParam.set(ofToString(newPort));
    applying = false;
    startTransport();
}

void koTUIO::setSize(float w, float h) {
    width = w;
    height = h;
}

// The first bundle of a frame counts it. After the largest count (a year and more at 60 frames a
// second) it starts again at 1, which clients take as a restart, being far more than 100 below.
int32_t koTUIO::countFrame() {
    if (!frameCounted) frameSeq = frameSeq == std::numeric_limits<int32_t>::max() ? 1 : frameSeq + 1;
    frameCounted = true;
    return frameSeq;
}

void koTUIO::sendBlobs(const std::map<int, koBlob>& blobs) {
    const int32_t seq = countFrame();
    const Placement placement{width, height, flipHorizontally.get(), flipVertically.get(),
                              hotArea2dBlb.get()};
    checkTransport();
    sendBlobBundle("2Dblb", sender, blobs, seq, placement, blbFrame);
}

void koTUIO::sendObjects(const std::map<int, koBlob>& objects) {
    const int32_t seq = countFrame();
    const Placement placement{width, height, flipHorizontally.get(), flipVertically.get(),
                              hotArea2dObj.get()};
    checkTransport();
    sendObjectBundle("2Dobj", sender, objects, seq, placement, objFrame);
}

void koTUIO::endBlobs() {
    if (!blbFrame.live) return;
    sendBlobs({});
    blbFrame.live = false;
}

void koTUIO::endObjects() {
    if (!objFrame.live) return;
    sendObjects({});
    objFrame.live = false;
}

void koTUIO::end() {
    beginFrame();
    endObjects();
    endBlobs();
}

void koTUIO::onAddressChanged(std::string&) {
    if (applying) return;
    bool ipInvalid = false;
    if (!isValidIP(ipParam.get())) {
        ipParam.set(host);
        ipInvalid = true;
    }
    if (!isValidPort(portParam.get())) {
        portParam.set(ofToString(port));
        if (ipInvalid) return;
    }
    setup(ipParam.get(), ofToInt(portParam.get()));
}
