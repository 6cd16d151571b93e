// koTUIO: sends a tracker's live set as one TUIO 1.1 bundle per frame and profile over UDP: blobs as
// "/tuio/2Dblb", marker objects as "/tuio/2Dobj", each bundle in TUIO's order: "alive" with the ids
// sent, then their "set" messages in ascending id order, then "fseq". Angles go out in [0, 2π).
//
// Main thread only. A frame too large for one 4,096-byte datagram (what common TUIO clients read) goes
// out as several bundles, each with the complete "alive" list; all but the last carry fseq -1 and the
// last the frame's count, so a TUIO client applies every part and commits the frame once. A frame
// takes at most 16 such datagrams: one that needs more (from 385 blobs or 410 objects on) sends the
// records with the lowest ids that fit.
//
// TUIO clients keep one frame count for every profile and drop a bundle whose fseq is up to 100 below
// the last they took, so both profiles share one count: every bundle of one frame carries the same
// fseq, one more than the last frame that sent anything. The caller marks where its frames begin.
//
// A profile that stops being sent (its switch off, the program ending, a new destination) is ended
// with one bundle whose "alive" is empty, so clients drop what it last listed. Setting the transport
// up again for the destination it already sends to keeps the socket; the count always goes on.
//
// A destination that cannot be set up (no route, a name that does not resolve) is tried again every
// few seconds from the sends, which never wait for it.
#pragma once

#include "koBlob.h"
#include "ofParameter.h"
#include "ofRectangle.h"
#include "ofxOsc.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class koTUIO {
public:
    koTUIO();
    ~koTUIO();
    koTUIO(const koTUIO&) = delete;
    koTUIO& operator=(const koTUIO&) = delete;

    ofParameterGroup& getParameterGroup() { return parameters; }

    // Starts or restarts the transport from "IP" and "Port".
    void setup();
    // Starts or restarts the transport from the arguments and writes them into "IP" and "Port".
    void setup(std::string host, int port);
    // Normalisation size: the input image's width and height in pixels.
    void setSize(float width, float height);

    // Begins the caller's next frame: the bundles sent from here to the next call carry one fseq. A
    // frame with nothing to send leaves the count as it is.
    void beginFrame() { frameCounted = false; }
    void sendBlobs(const std::map<int, koBlob>& blobs);
    void sendObjects(const std::map<int, koBlob>& objects);
    // When the profile has been sent since it was last ended: one bundle with an empty "alive" and
    // the frame's fseq. Nothing otherwise, so calling it every frame while a switch is off sends once.
    void endBlobs();
    void endObjects();
    // Ends both profiles, objects first as each frame sends them, in a frame of their own.
    void end();

    // Listener on "IP" and "Port": restores an invalid edit, re-targets the transport with valid values.
    void onAddressChanged(std::string& value);

    static bool isValidIP(std::string text);
    static bool isValidPort(std::string text);

    bool listenersAdded = false;
    ofxOscSender sender;
    std::string host = "127.0.0.1"; // address last handed to the transport
    int32_t port = 3333;            // port last handed to the transport

    ofParameter<std::string> ipParam;      // "IP"                = "127.0.0.1"
    ofParameter<std::string> portParam;    // "Port"              = "3333", decimal text
    ofParameter<bool> flipHorizontally;    // "flip horizontally" = false // mirror x and the angle
    ofParameter<bool> flipVertically;      // "flip vertically"   = false // mirror y and the angle
    ofParameter<ofRectangle> hotArea2dBlb; // "hotarea 2d blb"    = (0, 0, 1, 1) // normalised, strict
    ofParameter<ofRectangle> hotArea2dObj; // "hotarea 2d obj"    = (0, 0, 1, 1)
    ofParameterGroup parameters;           // "TUIO"

    int32_t frameSeq = 0; // fseq of the last frame that sent a bundle, of either profile; never reset
    float width = 1.0f;
    float height = 1.0f;

    // How often a destination that could not be set up is tried again.
    static constexpr std::chrono::seconds retryInterval{3};
    // Whole frames in a row after which a cut frame is reported again.
    static constexpr int wholeFramesEndingACut = 100;

    // Per-profile buffers reused every frame, whether clients may hold records of the profile, and
    // whether the frames being cut have been reported.
    struct Frame {
        std::vector<ofxOscMessage> sets;
        std::size_t setCount = 0;
        ofxOscMessage alive;
        ofxOscMessage fseq;
        ofxOscBundle bundle;
        bool live = false;      // a bundle went out since the profile was last ended
        bool cutLogged = false; // until wholeFramesEndingACut frames in a row go out whole
        int wholeSinceCut = 0;
    };

private:
    void startTransport();
    void retarget(bool hasDestination);
    void checkTransport();
    int32_t countFrame();

    Frame blbFrame;
    Frame objFrame;
    // The destination the transport is set up for; none before the first set-up and after a refused port.
    bool targeted = false;
    std::string targetHost;
    int32_t targetPort = 0;
    bool frameCounted = false;    // frameSeq already counts the frame begun last
    bool applying = false;        // setup(host, port) is writing "IP" and "Port"
    bool transportFailed = false; // reported; tried again at nextRetry
    std::chrono::steady_clock::time_point nextRetry;
};
