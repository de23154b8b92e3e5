/*
 * Runs openssl in a temporary folder, loads the two PEM files into Qt types and takes the
 * fingerprint, so the identity does not depend on the folder, which goes when the function
 * returns.
 */
#include "support/test_identity.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace gp::test {

TestIdentity makeTestIdentity(const QString& commonName) {
    QTemporaryDir dir;
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                              "-subj", "/CN=" + commonName, "-keyout", dir.filePath("key.pem"),
                              "-out", dir.filePath("cert.pem")});
    // False when openssl cannot start, runs past 30 seconds or exits with an error. EXPECT records
    // the failure but lets the function go on and return an identity, whose certificate and key
    // are null if no files were made.
    const bool done = openssl.waitForFinished(30000) && openssl.exitCode() == 0;
    EXPECT_TRUE(done) << openssl.readAllStandardError().toStdString();
    TestIdentity id;
    QFile cert(dir.filePath("cert.pem")), key(dir.filePath("key.pem"));
    if (cert.open(QIODevice::ReadOnly))
        id.certificatePem = cert.readAll();
    if (key.open(QIODevice::ReadOnly))
        id.privateKeyPem = key.readAll();
    id.certificate = QSslCertificate(id.certificatePem, QSsl::Pem);
    id.privateKey = QSslKey(id.privateKeyPem, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
    id.fingerprint = QString::fromLatin1(
        QCryptographicHash::hash(id.certificate.toDer(), QCryptographicHash::Sha1).toHex());
    EXPECT_FALSE(id.certificate.isNull());
    EXPECT_FALSE(id.privateKey.isNull());
    return id;
}

} // namespace gp::test
