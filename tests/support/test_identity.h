#pragma once
// A throwaway TLS identity for tests: a self-signed certificate and its key, made by the
// openssl command.

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

namespace gp::test {

struct TestIdentity {
    QByteArray certificatePem;
    QByteArray privateKeyPem;
    QSslCertificate certificate;
    QSslKey privateKey;
    QString fingerprint; // lower-case SHA-1 of the DER form
};

// A self-signed RSA certificate with the given common name; fails the test when openssl fails.
TestIdentity makeTestIdentity(const QString& commonName = QStringLiteral("test"));

} // namespace gp::test
