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
    int maxConnections = 256;
    int maxConnectionsPerAddress = 32;
    int maxHeaderBytes = 16 * 1024;
    // What the TLS layer reads ahead off the socket (and one read of a body takes), and what a
    // body may hold before reading pauses.
    qint64 socketReadBufferBytes = 64 * 1024;
    qint64 bodyBufferBytes = 256 * 1024;
    // After an early reply to a body that was not read: how long and how much to discard before
    // closing, so the client reads the reply instead of a connection reset.
    int lingerMs = 2'000;
    qint64 lingerBytes = 1024 * 1024;
};

} // namespace gp
