#pragma once
// An X server of a benchmark's own (Xvfb at 1280x800), on which the benchmark runs itself again
// once per variant of what it measures; each child prints its figures as one JSON line last.

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace gp::test {

class BenchXServer {
public:
    BenchXServer() {
        m_xvfb.start("Xvfb", {"-displayfd", "1", "-noreset", "-s", "0", "-nolisten", "tcp",
                              "-screen", "0", "1280x800x24"});
        if (m_xvfb.waitForStarted(5000) && m_xvfb.waitForReadyRead(10000))
            m_display = ":" + QString::fromLatin1(m_xvfb.readLine().trimmed());
    }
    ~BenchXServer() {
        m_xvfb.terminate();
        m_xvfb.waitForFinished(5000);
    }
    BenchXServer(const BenchXServer&) = delete;
    BenchXServer& operator=(const BenchXServer&) = delete;

    bool isReady() const { return !m_display.isEmpty(); }

    // This program with the arguments `variant` and `argument`, on the X server through xcb;
    // its last line of output read as JSON (empty when it printed none in time).
    QJsonObject runVariant(const QString& variant, const QString& argument, int timeoutMs) const {
        QProcess child;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", m_display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {variant, argument});
        child.waitForFinished(timeoutMs);
        const QByteArray out = child.readAllStandardOutput().trimmed();
        return QJsonDocument::fromJson(out.split('\n').last()).object();
    }

private:
    QProcess m_xvfb;
    QString m_display;
};

} // namespace gp::test
