// This device's TLS identity: the certificate as OpenSSL reads it, the fingerprint, the PEM forms.

#include "foundation/app_error.h"
#include "foundation/identity/security_context.h"
#include "support/test_env.h"

#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace gp;

namespace {

const StoredSecurityContext& identity() {
    static const StoredSecurityContext context = generateSecurityContext();
    return context;
}

// Runs openssl with the text on its input.
QString openssl(const QStringList& arguments, const QByteArray& input) {
    QProcess process;
    process.start("openssl", arguments);
    if (!process.waitForStarted(5000))
        return {};
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(20000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

TEST(SecurityContext, CertificateAsTheToolSeesIt) {
    const QByteArray pem = certificatePem(identity().certificate).toLatin1();
    const QString text = openssl({"x509", "-noout", "-text", "-nameopt", "RFC2253"}, pem);
    ASSERT_FALSE(text.isEmpty());
    EXPECT_TRUE(text.contains("Version: 3 (0x2)"));
    EXPECT_TRUE(text.contains("Serial Number: 1 (0x1)"));
    EXPECT_TRUE(text.contains("Signature Algorithm: sha256WithRSAEncryption"));
    EXPECT_TRUE(text.contains("Public-Key: (2048 bit)"));
    EXPECT_TRUE(text.contains("Exponent: 65537 (0x10001)"));
    EXPECT_TRUE(text.contains("CN=Glanceport")) << text.toStdString();

    const QSslCertificate cert(pem, QSsl::Pem);
    ASSERT_FALSE(cert.isNull());
    EXPECT_EQ(cert.subjectInfo(QSslCertificate::CommonName), QStringList{"Glanceport"});
    EXPECT_EQ(cert.issuerDisplayName(), "Glanceport");
    const qint64 days = cert.effectiveDate().daysTo(cert.expiryDate());
    EXPECT_EQ(days, 15330);
    EXPECT_LE(qAbs(cert.effectiveDate().secsTo(QDateTime::currentDateTimeUtc())), 120);

    // The key and the certificate belong together, and the key is PKCS#1.
    const QString keyPem = privateKeyPem(identity().privateKey);
    EXPECT_TRUE(keyPem.startsWith("-----BEGIN RSA PRIVATE KEY-----\n"));
    EXPECT_FALSE(sslPrivateKey(identity()).isNull());
    EXPECT_EQ(openssl({"rsa", "-noout", "-modulus"}, keyPem.toLatin1()),
              openssl({"x509", "-noout", "-modulus"}, pem));
}

TEST(SecurityContext, FingerprintIsTheToolsSha1InLowerCase) {
    const QString printed = openssl({"x509", "-noout", "-fingerprint", "-sha1"},
                                    certificatePem(identity().certificate).toLatin1());
    ASSERT_TRUE(printed.contains('=')) << printed.toStdString();
    const QString expected = printed.section('=', 1).trimmed().remove(':').toLower();
    EXPECT_EQ(identity().certificateHash, expected);
    EXPECT_EQ(identity().certificateHash.size(), 40);
    EXPECT_EQ(certificateFingerprint(identity().certificate), expected);
}

TEST(SecurityContext, LineEndsDoNotChangeBodyOrFingerprint) {
    const QString crlf = certificatePem(identity().certificate);
    QString lf = crlf;
    lf.replace("\r\n", "\n");
    EXPECT_NE(crlf, lf);
    EXPECT_EQ(pemBody(crlf), identity().certificate);
    EXPECT_EQ(pemBody(lf), identity().certificate);
    EXPECT_EQ(certificateFingerprint(crlf), certificateFingerprint(lf));
    EXPECT_THROW(certificateFingerprint("not base64 !"), AppError);
}

TEST(SecurityContext, PemFormsCutBodiesInto64CharacterLines) {
    const QString body(128, 'A');
    EXPECT_EQ(certificatePem(body), "-----BEGIN CERTIFICATE-----\n" + QString(64, 'A') + "\r\n" +
                                        QString(64, 'A') + "\n-----END CERTIFICATE-----");
    EXPECT_EQ(privateKeyPem(QString(70, 'B')), "-----BEGIN RSA PRIVATE KEY-----\n" +
                                                   QString(64, 'B') + "\n" + QString(6, 'B') +
                                                   "\n-----END RSA PRIVATE KEY-----");
}

TEST(SecurityContext, TextFormHidesThePrivateKey) {
    const QString text = toText(identity());
    EXPECT_FALSE(text.contains(identity().privateKey));
    EXPECT_TRUE(text.contains(identity().certificateHash));
    EXPECT_EQ(fromJson<StoredSecurityContext>(toJson(identity())), identity());
}

} // namespace
