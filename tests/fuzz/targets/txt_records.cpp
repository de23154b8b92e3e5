// A resolved service's TXT record as an advertiser may publish it, read as the Avahi backend
// reads it, and the addresses then chosen to dial: canonical IPv4 only, each once, and an
// "ip4" claim outside the private and link-local ranges only where the resolve found the
// service too.

#include "discovery/mdns/avahi_txt.h"
#include "discovery/mdns/mdns_candidates.h"
#include "discovery/scan/ipv4.h"
#include "fuzz/fuzz_target.h"

#include <avahi-common/strlst.h>

#include <QSet>

namespace {
bool isPrivateOrLinkLocal(std::uint32_t a) {
    return (a >> 24) == 10 || (a >> 20) == ((172u << 4) | 1) || (a >> 16) == ((192u << 8) | 168) ||
           (a >> 16) == ((169u << 8) | 254);
}
} // namespace

GP_FUZZ_TARGET(txt_records) {
    // Entries as on the wire: a length byte, then that many bytes. A first entry of
    // "addresses=" names what the resolve reported, comma-separated.
    AvahiStringList* txt = nullptr;
    std::size_t at = 0;
    while (at < size) {
        const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
        txt = avahi_string_list_add_arbitrary(txt, data + at + 1, length);
        at += 1 + length;
    }
    // Avahi keeps its list newest first; the record order is the reverse.
    txt = avahi_string_list_reverse(txt);
    gp::MdnsServiceInfo service;
    service.txt = gp::readTxtRecord(txt);
    avahi_string_list_free(txt);
    if (!service.txt.isEmpty() && service.txt.first().first == QLatin1String("addresses")) {
        service.addresses = service.txt.first().second.split(QLatin1Char(','));
        service.txt.removeFirst();
    }
    const QStringList candidates =
        gp::rankCandidateAddresses(service, {QStringLiteral("192.168.1.5")}, std::nullopt);
    GP_FUZZ_CHECK(QSet<QString>(candidates.begin(), candidates.end()).size() == candidates.size());
    for (const QString& address : candidates) {
        const auto parsed = gp::parseIPv4(address);
        GP_FUZZ_CHECK(parsed && gp::numberToIp(*parsed) == address);
        GP_FUZZ_CHECK(isPrivateOrLinkLocal(*parsed) || service.addresses.contains(address));
    }
    return 0;
}
