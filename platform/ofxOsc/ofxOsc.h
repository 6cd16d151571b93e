// Stand-in for the framework's OSC addon: OSC 1.0 messages and bundles sent over UDP.
//
// Requires: nothing beyond oscpack (encoding), POSIX sockets and name resolution. One sender is used
// from one thread at a time; a host name is looked up on a short-lived thread of its own.
//
//  [x] ofxOscMessage       address plus int32 (i), float32 (f) and string (s) arguments
//  [x] ofxOscBundle        ordered messages; encoded with the immediate time tag (1)
//  [x] ofxOscSender        broadcast allowed, one 327,680-byte packet buffer, one datagram per send
//  [x] encoded sizes       exact byte counts, so callers can split before a datagram overflows
//  [ ] receiving, nested bundles, time tags other than immediate, blobs, other argument types
#pragma once

#include "ofxOscBundle.h"
#include "ofxOscMessage.h"
#include "ofxOscSender.h"
