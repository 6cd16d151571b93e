// koTUIO: sends a tracker's live set as one TUIO 1.1 bundle per frame and profile over UDP: blobs as
// "/tuio/2Dblb", marker objects as "/tuio/2Dobj", each bundle in TUIO's order: "alive" with the ids
// sent, then their "set" messages in ascending id order, then "fseq". Angles go out in [0, 2π).
//
// Main thread only. A frame too large for one 4,096-byte datagram (what common TUIO clients read) goes
// out as several bundles, each with the complete "alive" list; all but the last carry fseq -1 and the
// last the frame's counter, so a TUIO client applies every part and commits the frame once. Only a
// frame whose "alive" list leaves no room in 4,096 bytes for one "set" and "fseq" (from 788 blobs or
// 790 objects on) takes larger datagrams.
//
// A profile that stops being sent (its switch off, the program ending) is ended with one bundle whose
// "alive" is empty, so clients drop what it last listed.
#pragma once

#include "koBlob.h"
#include "ofParameter.h"
#include "ofRectangle.h"
#include "ofxOsc.h"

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

    void sendBlobs(const std::map<int, koBlob>& blobs);
    void sendObjects(const std::map<int, koBlob>& objects);
    // When the profile has been sent since it was last ended: one bundle with an empty "alive" and
    // the next fseq. Nothing otherwise, so calling it every frame while a switch is off sends once.
    void endBlobs();
    void endObjects();
    // Ends both profiles, objects first as each frame sends them.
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

    int32_t objFrameSeq = 0; // bundles of "2Dobj" sent; never reset by a set-up
    int32_t blbFrameSeq = 0; // bundles of "2Dblb" sent since the last set-up
    float width = 1.0f;
    float height = 1.0f;

    // Per-profile buffers reused every frame, whether clients may hold records of the profile, and the
    // once-only notes about oversized frames.
    struct Frame {
        std::vector<ofxOscMessage> sets;
        std::size_t setCount = 0;
        ofxOscMessage alive;
        ofxOscMessage fseq;
        ofxOscBundle bundle;
        bool live = false; // a bundle went out since the profile was last ended
        bool largeLogged = false;
        bool truncateLogged = false;
    };

private:
    void startTransport();
    void reportTransportFailure();

    Frame blbFrame;
    Frame objFrame;
    std::string failedHost; // last address whose transport failed, so it is reported once
    int32_t failedPort = -1;
};
