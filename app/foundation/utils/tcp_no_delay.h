#pragma once
// Qt's HTTP client leaves Nagle's algorithm on for its connections and offers no way to turn it
// off. A request body's last short segment then waits for the peer's delayed acknowledgement,
// tens of milliseconds on every upload, however small the file. The sockets are found through
// the process's descriptor folder, /dev/fd, which Linux, macOS and the BSDs all have.

#include <QString>

namespace gp {

// Sets TCP_NODELAY on every TCP socket of this process that is connected to host:port (an IP
// address; a host name matches nothing). Answers how many sockets it set, and logs that count
// at FINE.
int disableNagleTowards(const QString& host, int port);

} // namespace gp
