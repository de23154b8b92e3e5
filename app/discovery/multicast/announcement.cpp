/*
 * Turns one datagram into a typed announcement by decoding it, splitting it at "|" and checking
 * sender and port in turn.
 */
#include "discovery/multicast/announcement.h"

#include "discovery/scan/ipv4.h"
#include "foundation/app_error.h"

#include <QStringDecoder>
#include <QStringList>

namespace gp {

std::optional<HeardAnnouncement> readAnnouncement(const QByteArray& datagram,
                                                  const QString& sourceIp) {
    // Stateless treats the datagram as complete, so a character cut off at its end is an error and
    // not held back for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(datagram);
    if (decoder.hasError())
        throw AppError(QStringLiteral("Malformed UTF-8 in announcement from %1").arg(sourceIp));
    const QStringList fields = text.split(QLatin1Char('|'));
    // Fields after the third are ignored.
    if (fields.size() < 3 || !fields[0].startsWith(QLatin1Char('G')))
        return std::nullopt;
    const auto source = parseIPv4(sourceIp);
    if (!source)
        return std::nullopt;
    HeardAnnouncement heard;
    heard.ip = numberToIp(*source);
    heard.fingerprint = fields[1];
    const QString& portField = fields[2];
    if (portField == QLatin1String("exit")) {
        heard.kind = HeardAnnouncement::Kind::exit;
        return heard;
    }
    bool ok = false;
    const int port = portField.toInt(&ok);
    // "abc", "0" and "70000" all end here; the text is kept because no usable number exists.
    if (!ok || port < 1 || port > 65535) {
        heard.kind = HeardAnnouncement::Kind::invalidPort;
        heard.portField = portField;
        return heard;
    }
    heard.port = port;
    return heard;
}

} // namespace gp
