#pragma once
// The receive anchor: Debian's nginx taking the same file by WebDAV PUT over TLS, started here
// inside the bench's network namespace with a configuration and folders of its own.

#include <QProcess>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

namespace bench {

class NginxAnchor {
public:
    // Everything nginx writes lies under `folder`, which is created.
    explicit NginxAnchor(QString folder);
    ~NginxAnchor();

    // Serves https://127.0.0.1:`port`/ with this certificate; false with a reason printed when
    // nginx is missing or did not start listening.
    QCoro::Task<bool> start(int port, const QByteArray& certificatePem,
                            const QByteArray& privateKeyPem);
    void stop();

    QString url(const QString& name) const;
    // Where a PUT file ends up.
    QString storedPath(const QString& name) const;

private:
    QString m_folder;
    int m_port = 0;
    std::unique_ptr<QProcess> m_process;
};

} // namespace bench
