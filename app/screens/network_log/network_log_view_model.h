#pragma once
// The network log and diagnostics page: the log lines as they arrive, copied or cleared; this
// machine's description for support, copied as text; and the reset of all data.

#ifndef Q_MOC_RUN
#include "foundation/models/device.h"
#endif

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QLocale>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace gp {

class NetworkLogNotifier;
class NotifierBase;
class SettingsNotifier;
struct SettingsState;

// The log's clock: hours 0-23, minutes and seconds, two digits each, in the locale's digits.
// One pattern per locale, made when the locale is first asked for.
class LogTimeFormatter {
public:
    QString format(const DateTime& time, const QLocale& locale);

private:
    QString m_localeName;
    QLocale m_locale;
};

// "[" time "] ", the bold prefix of a log line.
QString logLinePrefix(const LogEntry& entry, LogTimeFormatter& formatter, const QLocale& locale);
// "{" key: value, ... "}".
QString mapText(const QList<std::pair<QString, QString>>& entries);
// The settings record's text between braces, without its class name.
QString bracedSettingsText(const SettingsState& settings);
// The executable's path, and the arguments after one blank each when there are any.
QString commandLineText(const QString& program, const QStringList& arguments);
// This machine from QSysInfo and the kernel's cpuinfo and meminfo, as a map text.
QString describeThisComputer();
// One map text per screen: id, name, size, visiblePosition, visibleSize, scaleFactor.
QStringList describeDisplays();

// The log's rows; lines that arrive are appended, a clear or a replaced list resets them.
class LogLinesModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)
public:
        // "rich": the line as rich text with its prefix bold (the app's font has figures of one
    // width, so the times line up; Qt 6.4 cannot ask a font for them); "line": as copied.
    enum Role { prefixRole = Qt::UserRole + 1, messageRole, richRole, lineRole };

    explicit LogLinesModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_entries.size()); }

    void sync(const QList<LogEntry>& entries, const QLocale& locale);
    // The rows' texts, as copied.
    QStringList lines() const;

signals:
    void countChanged();

private:
    QList<LogEntry> m_entries;
    QStringList m_prefixes;
    LogTimeFormatter m_formatter;
};

class NetworkLogViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* lines READ lines CONSTANT FINAL)
    Q_PROPERTY(bool empty READ empty NOTIFY logChanged FINAL)
    Q_PROPERTY(QString deviceName READ deviceName NOTIFY infoChanged FINAL)
    Q_PROPERTY(QString ipText READ ipText NOTIFY infoChanged FINAL)
    Q_PROPERTY(QString portText READ portText NOTIFY infoChanged FINAL)
    Q_PROPERTY(QString osText READ osText NOTIFY infoChanged FINAL)
    Q_PROPERTY(QString commandLine READ commandLine NOTIFY infoChanged FINAL)
    Q_PROPERTY(QString systemInfo READ systemInfo NOTIFY infoChanged FINAL)
    Q_PROPERTY(QString displays READ displays NOTIFY infoChanged FINAL)
    Q_PROPERTY(QString settingsText READ settingsText NOTIFY infoChanged FINAL)

public:
    struct Dependencies {
        NetworkLogNotifier* log = nullptr;
        SettingsNotifier* settings = nullptr;
        // The network state's notifier and its local addresses, the preferred one first.
        NotifierBase* network = nullptr;
        std::function<QStringList()> localIps;
        std::function<QStringList()> launchArgs;
        std::function<QString()> programPath;
        std::function<QString()> osVersion;
        std::function<QString()> localeName;
        // None when the description cannot be had.
        std::function<QCoro::Task<std::optional<QString>>()> fetchSystemInfo;
        std::function<QStringList()> fetchDisplays;
        std::function<QLocale()> locale;
        std::function<void(QString)> setClipboard;
        std::function<void(QString)> showInfo;
        std::function<void(QString)> showError;
        // "OK" true, "Cancel" false, none when dismissed.
        std::function<QCoro::Task<std::optional<bool>>(QString title, QString message)> confirm;
        std::function<QCoro::Task<>()> resetAll;
    };

    explicit NetworkLogViewModel(Dependencies dependencies, QObject* parent = nullptr);

    QObject* lines() { return &m_lines; }
    bool empty() const { return m_lines.count() == 0; }
    QString deviceName() const;
    QString ipText() const;
    QString portText() const;
    QString osText() const;
    QString commandLine() const;
    QString systemInfo() const { return m_systemInfo.value_or(QStringLiteral("-")); }
    QString displays() const;
    QString settingsText() const;

    // Fetches the description; until it arrives "System info" shows "-".
    QCoro::Task<> start();
    // The log as text: one line per entry, no final newline.
    QString logText() const;
    QCoro::Task<QString> systemInfoText();

    Q_INVOKABLE void copyNetworkLog();
    Q_INVOKABLE void clearLog();
    Q_INVOKABLE void copySystemInfo();
    Q_INVOKABLE void reset();
    QCoro::Task<> resetFlow();

signals:
    void logChanged();
    void infoChanged();

private:
    // The eight blocks, outside any coroutine: g++ 12 [braced-lists]
    QString systemInfoBlocks(const QString& systemInfo) const;

    Dependencies m_deps;
    LogLinesModel m_lines;
    std::optional<QString> m_systemInfo;
};

} // namespace gp
