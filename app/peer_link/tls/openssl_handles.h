#pragma once
// Owning handles for OpenSSL objects and the conversions from the toolkit's certificate and key
// types, for the connections that drive TLS themselves (the server's and the upload sender's),
// so their bytes go between the socket and our own buffers without the toolkit's copies.

#include "foundation/utils/owned_handle.h"

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace gp::tls {

using SslContextPtr = Owned<SSL_CTX, SSL_CTX_free>;
using SslPtr = Owned<SSL, SSL_free>;
using X509Ptr = Owned<X509, X509_free>;
using PkeyPtr = Owned<EVP_PKEY, EVP_PKEY_free>;

// The reasons on this thread's OpenSSL error queue, oldest first, joined by "; "; empties the
// queue. "unknown error" when it is empty.
QString errorText();

// Null when the certificate or key is null or cannot be read.
X509Ptr toX509(const QSslCertificate& certificate);
PkeyPtr toPkey(const QSslKey& key);

// The hex SHA-1 of the certificate's DER form, lower case: the fingerprint peers pin. Empty for
// a null certificate.
QString fingerprintOf(X509* certificate);

} // namespace gp::tls
