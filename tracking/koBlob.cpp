/*
 * Defines the four blob events and stamps each new record's creation time.
 */
#include "koBlob.h"

#include "ofUtils.h"

Poco::FIFOEvent<koBlob> blobAdded;
Poco::FIFOEvent<koBlob> blobRemoved;
Poco::FIFOEvent<koBlob> blobUpdated;
Poco::FIFOEvent<koBlob> blobHeld;

koBlob::koBlob() : timestampMs(static_cast<float>(ofGetElapsedTimeMillis())) {}
