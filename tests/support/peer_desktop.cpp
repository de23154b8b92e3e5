#include "support/peer_desktop.h"

#include "foundation/models/json_mapping.h"
#include "support/tls_test_tools.h"

namespace gp::test {

PeerDesktop::PeerDesktop(const TestIdentity& identity) : m_server(identity) {
    m_server.setHandler(
        [this, fingerprint = identity.fingerprint](const TlsTestServer::Request& request) {
            if (request.target.startsWith("/corvane/remote/info"))
                return TlsTestServer::Reply{200, QByteArray::fromStdString(Json{
                                                     {"alias", "Peer"},
                                                     {"deviceType", "android"},
                                                     {"fingerprint", fingerprint.toStdString()},
                                                     {"port", m_server.port()},
                                                     {"version", "G10"}}.dump())};
            if (request.target == "/corvane/remote/capture")
                return TlsTestServer::Reply{200, R"({"message":"OK"})"};
            return TlsTestServer::Reply{404, "{}"};
        });
}

FavoriteDevice pairedPeerRecord(const TestIdentity& peer, quint16 port) {
    return FavoriteDevice{"record-of-peer",    peer.fingerprint, "127.0.0.1",         port, "Peer",
                          DeviceType::android, std::nullopt,     QString("peers-id"), true, false,
                          std::nullopt,        std::nullopt};
}

bool uploadOneFile(TlsTestClient& client, const QString& name, const QByteArray& content) {
    const Json offer = {{"pairId", "record-of-peer"},
                        {"files",
                         {{"f1",
                           {{"id", "f1"},
                            {"fileName", name.toStdString()},
                            {"size", content.size()},
                            {"fileType", "image/png"}}}}}};
    client.send(httpRequest("POST", "/corvane/remote/pre-upload", {},
                            QByteArray::fromStdString(offer.dump())));
    const auto accepted = client.readReply();
    if (!accepted || accepted->status != 200)
        return false;
    const Json session = Json::parse(accepted->body.toStdString(), nullptr, false);
    if (!session.is_object() || !session.contains("sessionId"))
        return false;
    const QByteArray target =
        "/corvane/remote/upload?sessionId=" +
        QByteArray::fromStdString(session["sessionId"].get<std::string>()) +
        "&fileId=f1&token=" + QByteArray::fromStdString(session["files"]["f1"].get<std::string>());
    client.send("POST " + target + " HTTP/1.1\r\nhost: x\r\ncontent-length: " +
                QByteArray::number(content.size()) + "\r\n\r\n" + content);
    const auto stored = client.readReply();
    return stored && stored->status == 200;
}

} // namespace gp::test
