#pragma once
// Creating, loading and converting this device's TLS identity.

#include "foundation/identity/stored_security_context.h"

#include <QSslCertificate>
#include <QSslKey>

namespace gp {

class PersistenceService;

// A new identity: RSA 2048 with exponent 65537 and a self-signed v3 certificate for CN
// "Glanceport", serial 1, valid 15330 days from now, signed with SHA-256.
StoredSecurityContext generateSecurityContext();

// A new certificate (as above) for a stored key, with its fingerprint; the key is kept. Fails
// when the text is not a PKCS#1 RSA key.
StoredSecurityContext certifyPrivateKey(const QString& privateKey);

// Whether the certificate's public key is the public half of the private key (false when
// either cannot be read).
bool certificateMatchesKey(const QString& certificate, const QString& privateKey);

// The stored identity; fails when the key, the certificate or the fingerprint is missing.
StoredSecurityContext loadSecurityContext(const PersistenceService& persistence);

// SHA-1 of the certificate's DER bytes as 40 lower-case hex digits; the certificate in PEM
// or in body form.
QString certificateFingerprint(const QString& certificate);

// The Base64 body of a PEM text on one line (marker lines and line breaks dropped).
QString pemBody(const QString& pem);

// PEM forms for the TLS layer: the certificate with CR LF between its body lines, the PKCS#1
// key with LF. Neither ends with a line break.
QString certificatePem(const QString& body);
QString privateKeyPem(const QString& body);

// The identity as Qt's TLS types.
QSslCertificate sslCertificate(const StoredSecurityContext& context);
QSslKey sslPrivateKey(const StoredSecurityContext& context);

} // namespace gp
