/*
 * Carries certificates and keys from Qt to OpenSSL by serialising them, DER for certificates and
 * PEM for keys, and parsing the bytes into owning handles.
 */
#include "peer_link/tls/openssl_handles.h"

#include <QCryptographicHash>
#include <QStringList>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

namespace gp::tls {

QString errorText() {
    QStringList reasons;
    while (const unsigned long code = ERR_get_error()) {
        char buffer[256] = {};
        ERR_error_string_n(code, buffer, sizeof buffer);
        reasons << QString::fromLatin1(buffer);
    }
    return reasons.isEmpty() ? QStringLiteral("unknown error") : reasons.join(QStringLiteral("; "));
}

X509Ptr toX509(const QSslCertificate& certificate) {
    if (certificate.isNull())
        return nullptr;
    const QByteArray der = certificate.toDer();
    // d2i_X509 moves this pointer past what it has parsed, so it is a variable apart from the
    // array it starts in.
    auto* at = reinterpret_cast<const unsigned char*>(der.constData());
    return X509Ptr(d2i_X509(nullptr, &at, der.size()));
}

PkeyPtr toPkey(const QSslKey& key) {
    if (key.isNull())
        return nullptr;
    // The memory BIO reads these bytes in place without copying them, so pem has to outlive bio.
    const QByteArray pem = key.toPem();
    Owned<BIO, BIO_free_all> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    if (!bio)
        return nullptr;
    return PkeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

QString fingerprintOf(X509* certificate) {
    if (!certificate)
        return {};
    // Starting from null makes i2d_X509 allocate the buffer itself; it is released once the hash
    // is taken.
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    if (length <= 0)
        return {};
    const QByteArray hash = QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(der), length), QCryptographicHash::Sha1);
    OPENSSL_free(der);
    return QString::fromLatin1(hash.toHex());
}

} // namespace gp::tls
