#include "nginx_anchor.h"

#include "instance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>

#include <QCoro/QCoroProcess>
#include <QCoro/QCoroTimer>

#include <cstdio>

namespace bench {

using namespace std::chrono_literals;

namespace {

const QString kNginx = QStringLiteral("/usr/sbin/nginx");

bool writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

// A configuration that touches nothing outside `folder`: no system config, logs, pid file or
// temp folders; one worker, as our receiver uses one thread; PUT written to `folder`/root.
QByteArray configText(const QString& folder, int port) {
    const QByteArray f = folder.toUtf8();
    return "daemon off;\n"
           "master_process on;\n"
           "worker_processes 1;\n"
           // The bench's folders are private to the user that runs it: so are the workers.
           "user root root;\n"
           "pid " +
           f +
           "/nginx.pid;\n"
           "error_log " +
           f +
           "/error.log warn;\n"
           "events { worker_connections 64; }\n"
           "http {\n"
           "  access_log off;\n"
           "  client_body_temp_path " +
           f +
           "/body-temp;\n"
           "  proxy_temp_path " +
           f +
           "/proxy-temp;\n"
           "  fastcgi_temp_path " +
           f +
           "/fastcgi-temp;\n"
           "  uwsgi_temp_path " +
           f +
           "/uwsgi-temp;\n"
           "  scgi_temp_path " +
           f +
           "/scgi-temp;\n"
           "  client_max_body_size 0;\n"
           "  server {\n"
           "    listen 127.0.0.1:" +
           QByteArray::number(port) +
           " ssl;\n"
           "    ssl_certificate " +
           f +
           "/cert.pem;\n"
           "    ssl_certificate_key " +
           f +
           "/key.pem;\n"
           // As our receiver does: a client certificate is asked for and taken unverified,
           // so both handshakes carry the same work; and TLS 1.3, which this nginx leaves out
           // by default, so both negotiate the same protocol and cipher suite with curl
           // (TLS_AES_256_GCM_SHA384).
           "    ssl_verify_client optional_no_ca;\n"
           "    ssl_protocols TLSv1.2 TLSv1.3;\n"
           "    root " +
           f +
           "/root;\n"
           "    location / { dav_methods PUT; dav_access user:rw; }\n"
           "  }\n"
           "}\n";
}

} // namespace

NginxAnchor::NginxAnchor(QString folder) : m_folder(std::move(folder)) {}

NginxAnchor::~NginxAnchor() {
    stop();
}

QCoro::Task<bool> NginxAnchor::start(int port, const QByteArray& certificatePem,
                                     const QByteArray& privateKeyPem) {
    m_port = port;
    if (!QFileInfo(kNginx).isExecutable()) {
        std::printf("nginx anchor: %s is missing (the bench packages install nginx-light)\n",
                    qPrintable(kNginx));
        co_return false;
    }
    for (const char* sub : {"/root", "/body-temp"})
        QDir().mkpath(m_folder + QLatin1String(sub));
    const QString config = m_folder + QStringLiteral("/nginx.conf");
    if (!writeFile(config, configText(m_folder, port)) ||
        !writeFile(m_folder + QStringLiteral("/cert.pem"), certificatePem) ||
        !writeFile(m_folder + QStringLiteral("/key.pem"), privateKeyPem)) {
        std::printf("nginx anchor: cannot write its files under %s\n", qPrintable(m_folder));
        co_return false;
    }
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    endWithParent(*m_process);
    m_process->start(kNginx, {QStringLiteral("-p"), m_folder, QStringLiteral("-c"), config,
                              QStringLiteral("-e"), m_folder + QStringLiteral("/error.log")});
    auto process = qCoro(*m_process);
    if (!co_await process.waitForStarted(5s))
        co_return false;
    // Listening once a plain TCP connection is accepted.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (m_process->state() != QProcess::Running)
            break;
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
        if (probe.waitForConnected(100))
            co_return true;
        co_await QCoro::sleepFor(50ms);
    }
    QFile log(m_folder + QStringLiteral("/error.log"));
    log.open(QIODevice::ReadOnly);
    std::printf("nginx anchor: did not start listening: %s%s\n", m_process->readAll().constData(),
                log.readAll().constData());
    co_return false;
}

void NginxAnchor::stop() {
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    m_process->terminate();
    if (!m_process->waitForFinished(5000))
        m_process->kill();
    m_process->waitForFinished(5000);
}

QString NginxAnchor::url(const QString& name) const {
    return QStringLiteral("https://127.0.0.1:%1/%2").arg(m_port).arg(name);
}

QString NginxAnchor::storedPath(const QString& name) const {
    return m_folder + QStringLiteral("/root/") + name;
}

} // namespace bench
