/*
 * Creates the device's TLS identity with OpenSSL and converts it between one-line Base64 bodies,
 * PEM and Qt's types. generateSecurityContext and certifyPrivateKey differ in where the key comes
 * from; both hand it to contextFor, which builds a request, self-signs a certificate from it and
 * derives the stored texts and the fingerprint. pemBody strips PEM framing and wrapPem puts it
 * back. Parsing and fingerprinting pass their input through pemBody first, so they take either
 * form. OpenSSL failures during creation become AppError through check.
 */
#include "foundation/identity/security_context.h"

#include "foundation/app_error.h"
#include "foundation/preferences/persistence_service.h"
#include "foundation/utils/owned_handle.h"

#include <QCryptographicHash>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>

namespace gp {

namespace {

constexpr long kValidityDays = 15330;
const char* const kTitle = "Glanceport";

using Pkey = Owned<EVP_PKEY, EVP_PKEY_free>;
using PkeyCtx = Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using Bignum = Owned<BIGNUM, BN_free>;
using Req = Owned<X509_REQ, X509_REQ_free>;
using Cert = Owned<X509, X509_free>;
using Bio = Owned<BIO, BIO_free_all>;
using EncoderCtx = Owned<OSSL_ENCODER_CTX, OSSL_ENCODER_CTX_free>;

// Reports the oldest entry of this thread's OpenSSL error queue and drops the rest, so that a
// later failure does not report a stale cause. The step name tells which call failed.
[[noreturn]] void fail(const char* step) {
    char buffer[256] = {};
    ERR_error_string_n(ERR_get_error(), buffer, sizeof buffer);
    ERR_clear_error();
    throw AppError(QStringLiteral("Creating the TLS identity failed (%1): %2")
                       .arg(QLatin1String(step), QLatin1String(buffer)));
}

void check(bool ok, const char* step) {
    if (!ok)
        fail(step);
}

Pkey generateRsaKey() {
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    check(ctx != nullptr, "key context");
    // The size and exponent can be set only after keygen_init has put the context into key
    // generation mode.
    check(EVP_PKEY_keygen_init(ctx.get()) > 0, "key init");
    check(EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), 2048) > 0, "key size");
    Bignum exponent(BN_new());
    // RSA_F4 is 65537. The set1 call below does not take over the number, so the Bignum handle
    // still frees it.
    check(exponent && BN_set_word(exponent.get(), RSA_F4) == 1, "exponent");
    check(EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) > 0, "exponent");
    // Must start as null, which tells OpenSSL to allocate the key itself.
    EVP_PKEY* key = nullptr;
    check(EVP_PKEY_generate(ctx.get(), &key) > 0, "key generation");
    return Pkey(key);
}

// CN is the app's title. O, OU, L and ST are written as empty UTF8Strings directly: the text
// entry functions refuse empty values. C is left out, since a country must be two letters.
void fillSubject(X509_NAME* name) {
    const auto* title = reinterpret_cast<const unsigned char*>(kTitle);
    // The length -1 means "measure the string"; the next -1 appends the entry and 0 gives it a
    // name component of its own. The order of the calls is thus the order in the encoded name: CN,
    // O, OU, L, ST.
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, title, -1, -1, 0) == 1, "CN");
    static const unsigned char empty[] = "";
    for (const char* field : {"O", "OU", "L", "ST"})
        check(X509_NAME_add_entry_by_txt(name, field, V_ASN1_UTF8STRING, empty, 0, -1, 0) == 1,
              field);
}

// The request only carries the subject and public key to buildCertificate; contextFor drops it
// afterwards. Version 0 is how PKCS#10 encodes its version 1. Signing comes last because the
// signature covers the fields set before it.
Req buildRequest(EVP_PKEY* key) {
    Req req(X509_REQ_new());
    check(req != nullptr, "request");
    check(X509_REQ_set_version(req.get(), 0) == 1, "request version");
    fillSubject(X509_REQ_get_subject_name(req.get()));
    check(X509_REQ_set_pubkey(req.get(), key) == 1, "request key");
    check(X509_REQ_sign(req.get(), key, EVP_sha256()) > 0, "request signature");
    return req;
}

Cert buildCertificate(X509_REQ* req, EVP_PKEY* key) {
    Cert cert(X509_new());
    check(cert != nullptr, "certificate");
    check(X509_set_version(cert.get(), X509_VERSION_3) == 1, "version");
    check(ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1) == 1, "serial");
    X509_NAME* subject = X509_REQ_get_subject_name(req);
    check(X509_set_subject_name(cert.get(), subject) == 1, "subject");
    // Issuer and subject are the same name, and the key that signs below is the one being
    // certified: that makes the certificate self-signed.
    check(X509_set_issuer_name(cert.get(), subject) == 1, "issuer");
    check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0) != nullptr, "validity");
    // Both ends count from the current time: offset 0 for the start, and kValidityDays days plus 0
    // seconds for the end, where the null pointer means "now".
    check(X509_time_adj_ex(X509_getm_notAfter(cert.get()), static_cast<int>(kValidityDays), 0,
                           nullptr) != nullptr,
          "validity");
    // A get0 result is borrowed from the request and must not be freed here; the certificate takes
    // its own reference.
    EVP_PKEY* requestKey = X509_REQ_get0_pubkey(req);
    check(requestKey != nullptr && X509_set_pubkey(cert.get(), requestKey) == 1, "public key");
    // Any field changed after this call would invalidate the signature.
    check(X509_sign(cert.get(), key, EVP_sha256()) > 0, "signature");
    return cert;
}

QString bioText(BIO* bio) {
    char* data = nullptr;
    // The bytes still belong to the BIO, so they are copied into the string before the caller's
    // handle releases it.
    const long size = BIO_get_mem_data(bio, &data);
    return QString::fromLatin1(data, static_cast<qsizetype>(size));
}

QString certificatePemText(X509* cert) {
    Bio bio(BIO_new(BIO_s_mem()));
    check(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "certificate PEM");
    return bioText(bio.get());
}

// PKCS#1 ("type-specific") PEM through the encoder API; the buffer is wiped after use.
QString privateKeyPkcs1Pem(EVP_PKEY* key) {
    EncoderCtx ctx(OSSL_ENCODER_CTX_new_for_pkey(key, OSSL_KEYMGMT_SELECT_KEYPAIR, "PEM",
                                                 "type-specific", nullptr));
    // OpenSSL can return a context even when no encoder fits the requested format, hence the count
    // besides the null test.
    check(ctx && OSSL_ENCODER_CTX_get_num_encoders(ctx.get()) > 0, "key encoder");
    // Null and 0 ask the encoder to allocate the buffer, which is then ours to free.
    unsigned char* data = nullptr;
    size_t size = 0;
    check(OSSL_ENCODER_to_data(ctx.get(), &data, &size) == 1, "key encoding");
    const QString pem =
        QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    OPENSSL_clear_free(data, size);
    return pem;
}

// Splits the body into lines of 64 characters: 130 characters give lines of 64, 64 and 2. The
// separator goes only between body lines; the breaks next to the BEGIN and END markers are LF in
// either case.
QString wrapPem(const QString& body, const char* label, const QString& separator) {
    QStringList lines;
    for (qsizetype i = 0; i < body.size(); i += 64)
        lines << body.mid(i, 64);
    return QStringLiteral("-----BEGIN %1-----\n").arg(QLatin1String(label)) +
           lines.join(separator) + QStringLiteral("\n-----END %1-----").arg(QLatin1String(label));
}

// Gives an empty array for invalid Base64, which both parse functions turn into a null handle.
QByteArray base64Body(const QString& body) {
    auto decoded = QByteArray::fromBase64Encoding(pemBody(body).toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

// The stored PKCS#1 key; null when it is not one.
Pkey parsePrivateKey(const QString& body) {
    const QByteArray der = base64Body(body);
    const auto* data = reinterpret_cast<const unsigned char*>(der.constData());
    // d2i advances the pointer it is given, so it gets the local copy; der has to stay alive until
    // the call returns.
    Pkey key(der.isEmpty() ? nullptr : d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &data, der.size()));
    // An unreadable key is an ordinary answer here. Errors left in the queue would turn up in the
    // message of a later, unrelated fail().
    ERR_clear_error();
    return key;
}

Cert parseCertificate(const QString& body) {
    const QByteArray der = base64Body(body);
    const auto* data = reinterpret_cast<const unsigned char*>(der.constData());
    Cert cert(der.isEmpty() ? nullptr : d2i_X509(nullptr, &data, der.size()));
    ERR_clear_error();
    return cert;
}

StoredSecurityContext contextFor(EVP_PKEY* key) {
    Req req = buildRequest(key);
    Cert cert = buildCertificate(req.get(), key);
    const QString certPem = certificatePemText(cert.get());
    StoredSecurityContext context;
    // Hashed from the same PEM text that is stored below, so fingerprint and certificate belong
    // together.
    context.certificateHash = certificateFingerprint(certPem);
    context.privateKey = pemBody(privateKeyPkcs1Pem(key));
    context.certificate = pemBody(certPem);
    return context;
}

} // namespace

StoredSecurityContext generateSecurityContext() {
    Pkey key = generateRsaKey();
    return contextFor(key.get());
}

// The certificate's validity starts anew at the time of the call, and its fingerprint changes with
// it.
StoredSecurityContext certifyPrivateKey(const QString& privateKey) {
    Pkey key = parsePrivateKey(privateKey);
    if (!key)
        throw AppError(QStringLiteral("The stored private key is not an RSA private key"));
    return contextFor(key.get());
}

bool certificateMatchesKey(const QString& certificate, const QString& privateKey) {
    Cert cert = parseCertificate(certificate);
    Pkey key = parsePrivateKey(privateKey);
    // The null tests come first, so OpenSSL sees only parsed objects. A mismatch also queues an
    // error, which is why the queue is cleared before returning.
    const bool matches = cert && key && X509_check_private_key(cert.get(), key.get()) == 1;
    ERR_clear_error();
    return matches;
}

StoredSecurityContext loadSecurityContext(const PersistenceService& persistence) {
    auto key = persistence.getPrivateKey();
    auto cert = persistence.getCertificate();
    auto fingerprint = persistence.getFingerprint();
    if (!key)
        throw AppError(QStringLiteral("The private key \"key\" is missing"));
    if (!cert)
        throw AppError(QStringLiteral("The certificate \"cert\" is missing"));
    if (!fingerprint)
        throw AppError(QStringLiteral("The fingerprint \"fingerprint\" is missing"));
    // The three values are passed on as stored; the fingerprint is not recomputed from the
    // certificate.
    return {*key, *cert, *fingerprint};
}

QString pemBody(const QString& pem) {
    QString text = pem;
    // Without this a CR would stay at the end of each line and end up inside the Base64 body,
    // since certificatePem writes CR LF.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QString body;
    for (const auto& line : text.split(QLatin1Char('\n'))) {
        // Standard Base64 has no "-", so a body line cannot be mistaken for a marker. A text
        // already in body form comes back unchanged.
        if (line.isEmpty() || line.startsWith(QLatin1String("-----")))
            continue;
        body += line;
    }
    return body;
}

QString certificateFingerprint(const QString& certificate) {
    const auto decoded = QByteArray::fromBase64Encoding(pemBody(certificate).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw AppError(QStringLiteral("The certificate is not valid Base64"));
    return QString::fromLatin1(
        QCryptographicHash::hash(*decoded, QCryptographicHash::Sha1).toHex());
}

QString certificatePem(const QString& body) {
    return wrapPem(body, "CERTIFICATE", QStringLiteral("\r\n"));
}

QString privateKeyPem(const QString& body) {
    // The label announces PKCS#1 content and so has to agree with the "type-specific" encoding in
    // privateKeyPkcs1Pem.
    return wrapPem(body, "RSA PRIVATE KEY", QStringLiteral("\n"));
}

// Text that Qt cannot parse gives a null certificate, not an exception; the same holds for the key
// below.
QSslCertificate sslCertificate(const StoredSecurityContext& context) {
    return QSslCertificate(certificatePem(context.certificate).toLatin1(), QSsl::Pem);
}

QSslKey sslPrivateKey(const StoredSecurityContext& context) {
    return QSslKey(privateKeyPem(context.privateKey).toLatin1(), QSsl::Rsa, QSsl::Pem,
                   QSsl::PrivateKey);
}

} // namespace gp
