#include "koTUIO.h"

#include "ofConstants.h"
#include "ofLog.h"
#include "ofUtils.h"

#include <algorithm>
#include <cstdint>
#include <sstream>

namespace {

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

// Normalised, hot-area-tested and mirrored position and angle of a record; false when it lies outside.
bool placeRecord(const koBlob& blob, float width, float height, bool flipH, bool flipV,
                 const ofRectangle& hotArea, float& x, float& y, float& a) {
    x = width != 0 ? blob.centroid.x / width : blob.centroid.x;
    y = height != 0 ? blob.centroid.y / height : blob.centroid.y;
    if (!insideHotArea(hotArea, x, y)) return false;
    if (flipH) x = 1 - x;
    if (flipV) y = 1 - y;
    a = blob.angle;
    if (flipV) a = static_cast<float>(PI - static_cast<double>(a));
    if (flipH) a = -a;
    return true;
}

bool addBlobSetArgs(ofxOscMessage& m, const std::pair<const int, koBlob>& entry, float width, float height,
                    bool flipH, bool flipV, const ofRectangle& hotArea) {
    const koBlob& b = entry.second;
    float x, y, a;
    if (!placeRecord(b, width, height, flipH, flipV, hotArea, x, y, a)) return false;
    m.addFloatArg(x);
    m.addFloatArg(y);
    m.addFloatArg(a);
    m.addFloatArg(b.rotatedRect.width / width);
    m.addFloatArg(b.rotatedRect.height / height);
    m.addFloatArg(b.area / width / height);
    m.addFloatArg(b.displacement.x / width);
    m.addFloatArg(b.displacement.y / height);
    m.addFloatArg(0);
    m.addFloatArg(b.speed / width / height);
    m.addFloatArg(0);
    return true;
}

bool addObjectSetArgs(ofxOscMessage& m, const std::pair<const int, koBlob>& entry, float width, float height,
                      bool flipH, bool flipV, const ofRectangle& hotArea) {
    const koBlob& b = entry.second;
    float x, y, a;
    if (!placeRecord(b, width, height, flipH, flipV, hotArea, x, y, a)) return false;
    m.addFloatArg(x);
    m.addFloatArg(y);
    m.addFloatArg(a);
    m.addFloatArg(b.displacement.x / width);
    m.addFloatArg(b.displacement.y / height);
    m.addFloatArg(0);
    m.addFloatArg(b.speed / width / height);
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

void sendPart(const char* profile, ofxOscSender& sender, koTUIO::Frame& frame) {
    if (sender.sendBundle(frame.bundle) || !sender.isReady() || frame.sendFailureLogged) return;
    ofLogError("koTUIO") << "Cannot send a \"" << profile << "\" bundle: " << sender.getLastError();
    frame.sendFailureLogged = true;
}

// Sends the frame's "set" messages with "alive" and "fseq". A frame larger than one datagram is split
// into bundles that each repeat the whole "alive" list; the parts before the last carry fseq -1, as
// the TUIO reference server does, so clients neither drop live ids nor count a frame twice.
void deliver(const char* profile, const std::string& address, ofxOscSender& sender, koTUIO::Frame& frame,
             int32_t frameSeq) {
    const std::size_t fseqBytes = element + frame.fseq.getEncodedSize();
    std::size_t largestSet = 0;
    for (std::size_t k = 0; k < frame.setCount; ++k)
        largestSet = std::max(largestSet, element + frame.sets[k].getEncodedSize());

    // Every part repeats the whole "alive" list, so it may take at most half a client datagram.
    // Beyond that the frame goes out in datagrams up to the UDP limit, which such clients cannot
    // read; ids are left out only when the list cannot share one of those with a "set" message.
    std::size_t limit = clientDatagram;
    if (element + frame.alive.getEncodedSize() > clientDatagram / 2) {
        limit = udpDatagram;
        if (!frame.largeLogged) {
            ofLogError("koTUIO") << "A \"" << profile << "\" frame of " << frame.setCount
                                 << " records has an \"alive\" list too long for " << clientDatagram
                                 << "-byte datagrams: sent in datagrams of up to " << udpDatagram
                                 << " bytes, which some TUIO clients cannot read";
            frame.largeLogged = true;
        }
        const std::size_t records = frame.setCount;
        const auto fits = [&](std::size_t n) {
            return ofxOscBundle::headerSize + element + aliveSize(address, n) + fseqBytes + largestSet <=
                   udpDatagram;
        };
        if (!fits(records)) {
            // The frame is cut anyway: keep the lowest ids whose list takes half a datagram, so
            // each part still carries hundreds of records instead of one.
            std::size_t keep = records;
            while (keep > 0 && element + aliveSize(address, keep) > udpDatagram / 2)
                --keep;
            frame.setCount = keep;
            startMessage(frame.alive, address, "alive");
            for (std::size_t k = 0; k < keep; ++k)
                frame.alive.addIntArg(frame.sets[k].getArgAsInt32(1));
            if (!frame.truncateLogged) {
                ofLogError("koTUIO") << "A \"" << profile << "\" frame of " << records
                                     << " records cannot be sent: sending the " << keep
                                     << " with the lowest ids";
                frame.truncateLogged = true;
            }
        }
    }

    // Each "set" message's exact size is checked against the room left before it goes in.
    const std::size_t fixed = ofxOscBundle::headerSize + element + frame.alive.getEncodedSize() + fseqBytes;
    std::size_t next = 0;
    do {
        frame.bundle.clear();
        std::size_t size = fixed;
        while (next < frame.setCount && size + element + frame.sets[next].getEncodedSize() <= limit) {
            size += element + frame.sets[next].getEncodedSize();
            frame.bundle.addMessage(frame.sets[next]);
            ++next;
        }
        frame.bundle.addMessage(frame.alive);
        startMessage(frame.fseq, address, "fseq");
        frame.fseq.addIntArg(next == frame.setCount ? frameSeq : -1);
        frame.bundle.addMessage(frame.fseq);
        sendPart(profile, sender, frame);
    } while (next < frame.setCount);
}

template <class AddArgs>
void sendBundle(const char* profile, ofxOscSender& sender, const std::map<int, koBlob>& records,
                int32_t frameSeq, float width, float height, bool flipH, bool flipV,
                const ofRectangle& hotArea, bool withClass, koTUIO::Frame& frame, AddArgs addArgs) {
    const std::string address = std::string("/tuio/") + profile; // fits the small-string buffer
    startMessage(frame.alive, address, "alive");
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
        if (!addArgs(m, entry, width, height, flipH, flipV, hotArea)) continue;
        ++frame.setCount;
        frame.alive.addIntArg(b.id);
    }
    deliver(profile, address, sender, frame, frameSeq);
}

void sendBlobBundle(const char* profile, ofxOscSender& sender, const std::map<int, koBlob>& blobs,
                    int32_t frameSeq, float width, float height, bool flipH, bool flipV,
                    const ofRectangle& hotArea, koTUIO::Frame& frame) {
    sendBundle(profile, sender, blobs, frameSeq, width, height, flipH, flipV, hotArea, false, frame,
               addBlobSetArgs);
}

void sendObjectBundle(const char* profile, ofxOscSender& sender, const std::map<int, koBlob>& objects,
                      int32_t frameSeq, float width, float height, bool flipH, bool flipV,
                      const ofRectangle& hotArea, koTUIO::Frame& frame) {
    sendBundle(profile, sender, objects, frameSeq, width, height, flipH, flipV, hotArea, true, frame,
               addObjectSetArgs);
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
    return readInt32(text, value) && value >= 1 && value <= 65535;
}

void koTUIO::startTransport() {
    blbFrameSeq = 0;
    if (!listenersAdded) {
        ofAddListener(ipParam, this, &koTUIO::onAddressChanged, OF_EVENT_ORDER_AFTER_APP);
        ofAddListener(portParam, this, &koTUIO::onAddressChanged, OF_EVENT_ORDER_AFTER_APP);
        listenersAdded = true;
    }
    // Port 0 is no destination (a text without a number reads as 0): send nothing until a valid one.
    if (port < 1 || port > 65535) {
        sender.close();
        return;
    }
    if (sender.setup(host, port)) {
        failedHost.clear();
        failedPort = -1;
        blbFrame.sendFailureLogged = objFrame.sendFailureLogged = false;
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
    if (port < 1 || port > 65535) logWrongPort(port);
    startTransport();
}

void koTUIO::setup(std::string newHost, int newPort) {
    if (!isValidIP(newHost)) logWrongIP(newHost);
    if (newPort < 1 || newPort > 65535) {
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
    sendBlobBundle("2Dblb", sender, blobs, blbFrameSeq, width, height, flipHorizontally.get(),
                   flipVertically.get(), hotArea2dBlb.get(), blbFrame);
    if (sender.lookupFailed()) reportTransportFailure();
}

void koTUIO::sendObjects(const std::map<int, koBlob>& objects) {
    ++objFrameSeq;
    sendObjectBundle("2Dobj", sender, objects, objFrameSeq, width, height, flipHorizontally.get(),
                     flipVertically.get(), hotArea2dObj.get(), objFrame);
    if (sender.lookupFailed()) reportTransportFailure();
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
