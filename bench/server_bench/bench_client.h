#pragma once
// The client side of the server benchmark, run in a child process so that its sockets and
// memory are not counted with the server's.

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace gp::bench {

// Modes: "sequential <port> <requests> <connections>", "flood <port> <milliseconds>",
// "idle <port> <connections>", "overlimit <port> <connections>", "handshake-flood <port>
// <milliseconds>", "slow-bodies <port> <milliseconds>" (a paired peer's requests beside the
// attack). Prints "ready" when its connections are open (idle, overlimit) and one line
// "result ..." at the end.
int runClient(const QStringList& arguments);

} // namespace gp::bench
