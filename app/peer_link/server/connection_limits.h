#pragma once
// The bounds every connection of the server lives within.

#include <QtGlobal>

namespace gp {

struct ConnectionLimits {
    int handshakeTimeoutMs = 10'000;
    // From the connection's start or a kept-alive request's first byte to its last header byte.
    int headerTimeoutMs = 10'000;
    // Waiting for the client with nothing arriving: between requests, or for body bytes.
    int idleTimeoutMs = 30'000;
    // A body read from the client must bring this much (or the rest of its declared length)
    // within each window, or the connection closes: a body trickled a byte at a time would
    // otherwise hold its place for as long as each byte restarts the idle bound. The window
    // is paused while the body's reader holds the body back.
    int bodyWindowMs = 10'000;
    qint64 bodyWindowMinBytes = 16 * 1024;
    // Replies queued and not yet taken by the socket above which no further request of the
    // connection is parsed (a client that sends requests and reads no reply); the connection
    // closes when its queue has not moved for the idle time.
    qint64 maxUnsentBytes = 64 * 1024;
    int maxConnections = 256;
    // Places beyond maxConnections for clients whose certificate is a paired device's; such a
    // connection never gives way to a newcomer.
    int pairedPlaces = 16;
    int maxConnectionsPerAddress = 32;
    int maxHeaderBytes = 16 * 1024;
    // What one read of a body takes off the TLS layer, and what a body may hold before reading
    // pauses.
    qint64 socketReadBufferBytes = 64 * 1024;
    qint64 bodyBufferBytes = 256 * 1024;
    // After an early reply to a body that was not read: how long and how much to discard before
    // closing, so the client reads the reply instead of a connection reset.
    int lingerMs = 2'000;
    qint64 lingerBytes = 1024 * 1024;
};

} // namespace gp
