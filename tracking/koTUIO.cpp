#include "koTUIO.h"

#include "ofConstants.h"
#include "ofLog.h"
#include "ofUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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
// What common TUIO clients read: receivers on oscpack's UDP socket take at most 4,098 bytes a
// datagram, so frames are cut into datagrams of at most 4,096 whenever the "alive" list allows.
constexpr std::size_t clientDatagram = 4096;
constexpr std::size_t udpDatagram = ofxOscSender::maxDatagramSize;

// Encoded size of an "alive" message with n ids.
std::size_t aliveSize(const std::string& address, std::size_t n) {
    return ofxOscMessage::encodedSize(address.size(), n + 1, ofxOscMessage::padded(sizeof "alive") + 4 * n);
}

// A lasting failure is reported when it begins, not again for each datagram until one leaves.
void sendPart(const char* profile, ofxOscSender& sender, koTUIO::Frame& frame) {
    if (sender.sendBundle(frame.bundle) || !sender.isReady() || sender.sendFailures() != 1) return;
    ofLogError("koTUIO") << "Cannot send a \"" << profile << "\" bundle: " << sender.getLastError()
                         << " (not repeated until bundles go out again)";
}

// Keeps the lowest ids whose "alive" list takes half a UDP datagram, for a frame whose list cannot
// share one with a "set" message: each part still carries hundreds of records instead of one.
void keepLowestIds(const char* profile, const std::string& address, koTUIO::Frame& frame) {
    const std::size_t records = frame.setCount;
    std::size_t keep = records;
    while (keep > 0 && element + aliveSize(address, keep) > udpDatagram / 2)
        --keep;
    frame.setCount = keep;
    startMessage(frame.alive, address, "alive");
    for (std::size_t k = 0; k < keep; ++k)
        frame.alive.addIntArg(frame.sets[k].getArgAsInt32(1));
    if (frame.truncateLogged) return;
    ofLogError("koTUIO") << "A \"" << profile << "\" frame of " << records
                         << " records cannot be sent: sending the " << keep << " with the lowest ids";
    frame.truncateLogged = true;
}

// The largest datagram the frame's parts may take: a client datagram whenever "alive", the largest
// "set" and "fseq" fit into one together; the UDP limit only for a frame whose "alive" list leaves no
// room for that, which such clients cannot read.
std::size_t partLimit(const char* profile, const std::string& address, koTUIO::Frame& frame) {
    const std::size_t fseqBytes = element + frame.fseq.getEncodedSize();
    std::size_t largestSet = 0;
    for (std::size_t k = 0; k < frame.setCount; ++k)
        largestSet = std::max(largestSet, element + frame.sets[k].getEncodedSize());
    const auto fits = [&](std::size_t aliveBytes, std::size_t limit) {
        return ofxOscBundle::headerSize + element + aliveBytes + largestSet + fseqBytes <= limit;
    };
    if (fits(frame.alive.getEncodedSize(), clientDatagram)) return clientDatagram;
    if (!frame.largeLogged) {
        ofLogError("koTUIO") << "A \"" << profile << "\" frame of " << frame.setCount
                             << " records has an \"alive\" list too long for " << clientDatagram
                             << "-byte datagrams: sent in datagrams of up to " << udpDatagram
                             << " bytes, which some TUIO clients cannot read";
        frame.largeLogged = true;
    }
    if (!fits(frame.alive.getEncodedSize(), udpDatagram)) keepLowestIds(profile, address, frame);
    return udpDatagram;
}

// Sends the frame as "alive", its "set" messages and "fseq". A frame larger than one datagram is split
// into bundles that each repeat the whole "alive" list; the parts before the last carry fseq -1, as
// the TUIO reference server does, so clients neither drop live ids nor count a frame twice.
void deliver(const char* profile, const std::string& address, ofxOscSender& sender, koTUIO::Frame& frame,
             int32_t frameSeq) {
    const std::size_t limit = partLimit(profile, address, frame);
    // Each "set" message's exact size is checked against the room left before it goes in.
    const std::size_t fixed = ofxOscBundle::headerSize + element + frame.alive.getEncodedSize() + element +
                              frame.fseq.getEncodedSize();
    std::size_t next = 0;
    do {
        frame.bundle.clear();
        frame.bundle.addMessage(frame.alive);
        std::size_t size = fixed;
        while (next < frame.setCount && size + element + frame.sets[next].getEncodedSize() <= limit) {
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
    startMessage(frame.alive, address, "alive");
    startMessage(frame.fseq, address, "fseq");
    frame.fseq.addIntArg(frameSeq);
    frame.setCount = 0;
    frame.live = true;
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
        frame.alive.addIntArg(b.id);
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
    blbFrameSeq = 0;
    if (!listenersAdded) {
        ofAddListener(ipParam, this, &koTUIO::onAddressChanged, OF_EVENT_ORDER_AFTER_APP);
        ofAddListener(portParam, this, &koTUIO::onAddressChanged, OF_EVENT_ORDER_AFTER_APP);
        listenersAdded = true;
    }
    // Send nothing until a valid port comes.
    if (!inPortRange(port)) {
        sender.close();
        return;
    }
    if (sender.setup(host, port)) {
        failedHost.clear();
        failedPort = -1;
        return;
    }
    reportTransportFailure();
}

// An address change sets the transport up several times over; report each failing address once.
void koTUIO::reportTransportFailure() {
    if (host == failedHost && port == failedPort) return;
    ofLogError("koTUIO") << "Cannot send to " << host << ":" << port
                         << ", nothing is sent until the address changes: " << sender.getLastError();
    failedHost = host;
    failedPort = port;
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
        sender.close();
        return;
    }
    host = newHost;
    port = newPort;
    ipParam.set(newHost);
    portParam.set(ofToString(newPort));
    startTransport();
}

void koTUIO::setSize(float w, float h) {
    width = w;
    height = h;
}

void koTUIO::sendBlobs(const std::map<int, koBlob>& blobs) {
    ++blbFrameSeq;
    const Placement placement{width, height, flipHorizontally.get(), flipVertically.get(),
                              hotArea2dBlb.get()};
    sendBlobBundle("2Dblb", sender, blobs, blbFrameSeq, placement, blbFrame);
    if (sender.lookupFailed()) reportTransportFailure();
}

void koTUIO::sendObjects(const std::map<int, koBlob>& objects) {
    ++objFrameSeq;
    const Placement placement{width, height, flipHorizontally.get(), flipVertically.get(),
                              hotArea2dObj.get()};
    sendObjectBundle("2Dobj", sender, objects, objFrameSeq, placement, objFrame);
    if (sender.lookupFailed()) reportTransportFailure();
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
    endObjects();
    endBlobs();
}

void koTUIO::onAddressChanged(std::string&) {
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
