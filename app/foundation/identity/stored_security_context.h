#pragma once
// This device's TLS identity: the private key and the self-signed certificate as one-line
// Base64 bodies, and the certificate's fingerprint.

#include "foundation/models/json_mapping.h"

namespace gp {

struct StoredSecurityContext {
    QString privateKey;      // PKCS#1 RSA private key, DER in Base64; a secret
    QString certificate;     // X.509 certificate, DER in Base64
    QString certificateHash; // SHA-1 of the certificate's DER bytes, 40 lower-case hex digits

    bool operator==(const StoredSecurityContext&) const = default;
};

// Hand-written so that the text form never shows the private key.
template <> struct JsonCodec<StoredSecurityContext> {
    static Json toJson(const StoredSecurityContext& v) {
        Json o = Json::object();
        o["privateKey"] = v.privateKey.toStdString();
        o["certificate"] = v.certificate.toStdString();
        o["certificateHash"] = v.certificateHash.toStdString();
        return o;
    }
    static StoredSecurityContext fromJson(const Json& j) {
        if (!j.is_object())
            throw MappingError(QStringLiteral("Expected a map for StoredSecurityContext"));
        auto text = [&](const char* key) {
            const auto it = j.find(key);
            if (it == j.end() || it->is_null())
                throw MappingError(
                    QStringLiteral("StoredSecurityContext: missing required key \"%1\"")
                        .arg(QLatin1String(key)));
            return JsonCodec<QString>::fromJson(*it);
        };
        return {text("privateKey"), text("certificate"), text("certificateHash")};
    }
    static QString toText(const StoredSecurityContext& v) {
        return QStringLiteral("StoredSecurityContext(privateKey: <hidden>, certificate: %1, "
                              "certificateHash: %2)")
            .arg(v.certificate, v.certificateHash);
    }
};

} // namespace gp
