// A datagram on the multicast group, from any address, with any bytes: it is read as an
// announcement or ignored, and what is dialled afterwards is only ever the sender's own
// address in canonical form with a port in range.

#include "discovery/multicast/announcement.h"
#include "discovery/scan/ipv4.h"
#include "foundation/app_error.h"
#include "foundation/logging/peer_field.h"
#include "fuzz/fuzz_target.h"

GP_FUZZ_TARGET(announcements) {
    if (size < 1)
        return 0;
    // The first bytes up to a newline are the sender's address as the socket reported it.
    const QByteArray input = gp::fuzz::bytes(data, size);
    const qsizetype split = input.indexOf('\n');
    const QString source =
        split < 0 ? QStringLiteral("10.0.0.9") : QString::fromLatin1(input.left(split));
    const QByteArray datagram = split < 0 ? input : input.mid(split + 1);
    std::optional<gp::HeardAnnouncement> heard;
    try {
        heard = gp::readAnnouncement(datagram, source);
    } catch (const gp::AppError&) {
        return 0;
    }
    if (!heard)
        return 0;
    const auto parsed = gp::parseIPv4(heard->ip);
    GP_FUZZ_CHECK(parsed && gp::numberToIp(*parsed) == heard->ip);
    GP_FUZZ_CHECK(gp::parseIPv4(source) == parsed);
    switch (heard->kind) {
    case gp::HeardAnnouncement::Kind::endpoint:
        GP_FUZZ_CHECK(heard->port >= 1 && heard->port <= 65535);
        break;
    case gp::HeardAnnouncement::Kind::exit:
        GP_FUZZ_CHECK(heard->port == 0);
        break;
    case gp::HeardAnnouncement::Kind::invalidPort:
        // The log line keeps a bounded piece of whatever the port field held.
        GP_FUZZ_CHECK(gp::loggedPeerField(heard->portField).size() <=
                      gp::kLoggedPeerFieldLength + 40);
        break;
    }
    return 0;
}
