/*
 * Backs the diagnostics page with two streams of data. Log entries go from the notifier through
 * LogLinesModel::sync(), which keeps a ready-made time prefix beside each entry, and come out as
 * rows or as copied text. The machine's description is fetched by a coroutine, while the other
 * values are read through the dependencies whenever a getter runs. The coroutines here can outlive
 * the page, so after an await they check a QPointer to the model before touching it, and work from
 * local copies of the callbacks.
 */
#include "screens/network_log/network_log_view_model.h"

#include "foundation/app_error.h"
#include "foundation/async.h"
#include "foundation/logging/logger.h"
#include "foundation/logging/network_log.h"
#include "foundation/settings/settings_notifier.h"
#include "texts/translations.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSysInfo>

#include <algorithm>

namespace gp {

namespace {
const QString kNetworkLogViewModelLogger = QStringLiteral("NetworkLog");

// Ten significant digits without trailing zeros: 1920.0 gives "1920" and 1.25 gives "1.25".
QString number(double value) {
    return QString::number(value, 'g', 10);
}

// The value of the first "key: value" line with that key in a /proc text.
QString procValue(const QByteArray& text, const QByteArray& key) {
    for (const QByteArray& line : text.split('\n')) {
        const int colon = line.indexOf(':');
        // The key is trimmed because cpuinfo pads it with tabs before the colon. Only the first
        // colon splits the line, so a value may hold more of them; a line without one gives -1 and
        // is passed over.
        if (colon > 0 && line.left(colon).trimmed() == key)
            return QString::fromUtf8(line.mid(colon + 1).trimmed());
    }
    return {};
}

QByteArray readProc(const char* path) {
    QFile file(QString::fromLatin1(path));
    // /proc files report no size: read until the end.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

QString LogTimeFormatter::format(const DateTime& time, const QLocale& locale) {
    // The cached name starts empty, so the first call takes over the locale it is given; later
    // calls replace it only when the language tag differs.
    if (m_localeName != locale.bcp47Name()) {
        m_localeName = locale.bcp47Name();
        m_locale = locale;
    }
    return m_locale.toString(time.toLocal().toQDateTime().time(), QStringLiteral("HH:mm:ss"));
}

QString logLinePrefix(const LogEntry& entry, LogTimeFormatter& formatter, const QLocale& locale) {
    return QLatin1Char('[') + formatter.format(entry.timestamp, locale) + QStringLiteral("] ");
}

QString mapText(const QList<std::pair<QString, QString>>& entries) {
    QStringList parts;
    for (const auto& [key, value] : entries)
        parts << key + QStringLiteral(": ") + value;
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// Cuts the wrapper off by position, so it depends on the exact shape of settingsStateToString().
// "SettingsState(port: 1)" has 22 characters: 7 are taken from offset 14, giving "{port: 1}". A
// renamed record needs both numbers changed.
QString bracedSettingsText(const SettingsState& settings) {
    const QString text = settingsStateToString(settings);
    // "SettingsState(" is 14 characters; the record ends with ")".
    return QLatin1Char('{') + text.mid(14, text.size() - 15) + QLatin1Char('}');
}

QString commandLineText(const QString& program, const QStringList& arguments) {
    return arguments.isEmpty() ? program
                               : program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
}

QString describeThisComputer() {
    const QByteArray cpu = readProc("/proc/cpuinfo");
    const QByteArray memory = readProc("/proc/meminfo");
    // Each processor's block starts with a "processor" line. The search with a newline in front
    // misses one at the very start of the file, which the second term adds: two processors give 1
    // + 1. An unreadable file gives 0.
    const int processors = int(cpu.count("\nprocessor")) + (cpu.startsWith("processor") ? 1 : 0);
    return mapText({
        {QStringLiteral("computerName"), QSysInfo::machineHostName()},
        {QStringLiteral("hostName"), QSysInfo::machineHostName()},
        {QStringLiteral("arch"), QSysInfo::currentCpuArchitecture()},
        {QStringLiteral("model"), procValue(cpu, "model name")},
        {QStringLiteral("kernelVersion"),
         QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion()},
        {QStringLiteral("osRelease"), QSysInfo::productVersion()},
        {QStringLiteral("activeCPUs"), QString::number(processors)},
        {QStringLiteral("memorySize"), procValue(memory, "MemTotal")},
        {QStringLiteral("cpuFrequency"), procValue(cpu, "cpu MHz")},
        {QStringLiteral("systemGUID"), QString::fromLatin1(QSysInfo::machineUniqueId())},
    });
}

QStringList describeDisplays() {
    QStringList out;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (int i = 0; i < screens.size(); ++i) {
        const QScreen* s = screens.at(i);
        const QRect all = s->geometry();
        // The available geometry leaves out space reserved by panels. A 1920 by 1080 screen at the
        // origin with a 40 high bar on top gives size "(1920, 1080)", visiblePosition "(0, 40)"
        // and visibleSize "(1920, 1040)".
        const QRect visible = s->availableGeometry();
        out << mapText({
            {QStringLiteral("id"), QString::number(i)},
            {QStringLiteral("name"), s->name()},
            {QStringLiteral("size"),
             QStringLiteral("(%1, %2)").arg(number(all.width()), number(all.height()))},
            {QStringLiteral("visiblePosition"),
             QStringLiteral("(%1, %2)").arg(number(visible.x()), number(visible.y()))},
            {QStringLiteral("visibleSize"),
             QStringLiteral("(%1, %2)").arg(number(visible.width()), number(visible.height()))},
            {QStringLiteral("scaleFactor"), number(s->devicePixelRatio())},
        });
    }
    return out;
}

int LogLinesModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant LogLinesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    if (role == prefixRole)
        return m_prefixes.at(index.row());
    const QString& message = m_entries.at(index.row()).log;
    if (role == messageRole)
        return message;
    if (role == lineRole || role == Qt::DisplayRole)
        return m_prefixes.at(index.row()) + message;
    // Both parts are escaped, so "<" or "&" in a logged message shows as text and cannot break the
    // markup around it.
    if (role == richRole)
        return QStringLiteral("<span style=\"font-weight:700\">") +
               m_prefixes.at(index.row()).toHtmlEscaped() + QStringLiteral("</span>") +
               message.toHtmlEscaped();
    return {};
}

QHash<int, QByteArray> LogLinesModel::roleNames() const {
    return {
        {prefixRole, "prefix"}, {messageRole, "message"}, {richRole, "rich"}, {lineRole, "line"}};
}

// Compares the new list with the rows shown and picks the smallest change. With 3 rows and 5
// entries whose first 3 are equal, rows 3 to 4 are inserted, and views keep their place. A shorter
// list or a changed earlier entry resets the model.
void LogLinesModel::sync(const QList<LogEntry>& entries, const QLocale& locale) {
    const auto old = m_entries.size();
    // The size test must come first: std::equal reads as many new entries as there are old ones.
    const bool appended =
        entries.size() >= old && std::equal(m_entries.cbegin(), m_entries.cend(), entries.cbegin());
    if (appended && entries.size() == old)
        return;
    if (appended) {
        beginInsertRows({}, int(old), int(entries.size() - 1));
        // Entries and prefixes grow together, since data() and lines() use one index for both.
        // Rows already there keep the prefix made with the locale of their arrival; only a reset
        // formats them again.
        for (auto i = old; i < entries.size(); ++i) {
            m_entries << entries.at(i);
            m_prefixes << logLinePrefix(entries.at(i), m_formatter, locale);
        }
        endInsertRows();
    } else {
        beginResetModel();
        m_entries = entries;
        m_prefixes.clear();
        for (const LogEntry& entry : entries)
            m_prefixes << logLinePrefix(entry, m_formatter, locale);
        endResetModel();
    }
    emit countChanged();
}

QStringList LogLinesModel::lines() const {
    QStringList out;
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        out << m_prefixes.at(i) + m_entries.at(i).log;
    return out;
}

NetworkLogViewModel::NetworkLogViewModel(Dependencies deps, QObject* parent)
    : QObject(parent), m_deps(std::move(deps)) {
    const auto syncLog = [this] {
        m_lines.sync(m_deps.log->state(), m_deps.locale());
        emit logChanged();
    };
    // Takes in what was logged before the page opened; the connection below brings only later
    // changes. The log and the settings must be set, while the network may be null.
    syncLog();
    connect(m_deps.log, &NotifierBase::stateChanged, this, syncLog);
    connect(m_deps.settings, &NotifierBase::stateChanged, this, &NetworkLogViewModel::infoChanged);
    if (m_deps.network)
        connect(m_deps.network, &NotifierBase::stateChanged, this,
                &NetworkLogViewModel::infoChanged);
}

QString NetworkLogViewModel::deviceName() const {
    return m_deps.settings->state().deviceName;
}

QString NetworkLogViewModel::ipText() const {
    const QStringList ips = m_deps.localIps();
    return ips.isEmpty() ? QStringLiteral("-") : ips.join(QLatin1Char('\n'));
}

QString NetworkLogViewModel::portText() const {
    // The setting, not the running server's port: what the user set is what support asks for.
    return QString::number(m_deps.settings->state().port);
}

QString NetworkLogViewModel::osText() const {
    return QStringLiteral("macOS\n") + m_deps.osVersion() + QLatin1Char('\n') + m_deps.localeName();
}

QString NetworkLogViewModel::commandLine() const {
    return commandLineText(m_deps.programPath(), m_deps.launchArgs());
}

QString NetworkLogViewModel::displays() const {
    return m_deps.fetchDisplays().join(QLatin1Char('\n'));
}

QString NetworkLogViewModel::settingsText() const {
    return bracedSettingsText(m_deps.settings->state());
}

// Stores the description for the page. A failed fetch leaves none, which the getter shows as "-".
QCoro::Task<> NetworkLogViewModel::start() {
    const QPointer<NetworkLogViewModel> self(this);
    // The function is copied because a coroutine lambda reads its captures from the function
    // object, which must stay alive across the await even if the model is deleted.
    auto fetch = m_deps.fetchSystemInfo;
    std::optional<QString> info;
    try {
        info = co_await fetch();
    } catch (const std::exception&) {
        // The row keeps showing "-".
    }
    if (!self)
        co_return;
    self->m_systemInfo = info;
    emit self->infoChanged();
}

QString NetworkLogViewModel::logText() const {
    return m_lines.lines().join(QLatin1Char('\n'));
}

// Fetches the description anew instead of using the one start() stored. Unlike start(), it lets a
// failed fetch reach the caller, so that a copy is abandoned; a fetch that succeeds with none
// still yields "-".
QCoro::Task<QString> NetworkLogViewModel::systemInfoText() {
    const QPointer<NetworkLogViewModel> self(this);
    auto fetch = m_deps.fetchSystemInfo;
    std::optional<QString> info;
    info = co_await fetch();
    if (!self)
        throw AppError(QStringLiteral("The page has gone"));
    co_return self->systemInfoBlocks(info.value_or(QStringLiteral("-")));
}

// A block is a label, a newline and its value, and an empty line parts the blocks: "A\n1\n\nB\n2".
// A value may itself span lines, as the addresses do.
QString NetworkLogViewModel::systemInfoBlocks(const QString& systemInfo) const {
    const auto translations = currentTranslations();
    const auto& texts = translations->diagnostics();
    const auto block = [](const QString& label, const QString& value) {
        return label + QLatin1Char('\n') + value;
    };
    const QStringList blocks = {
        block(translations->settingsPage().deviceName(), deviceName()),
        block(texts.ip(), ipText()),
        block(texts.diagnosticsPort(), portText()),
        block(texts.os(), osText()),
        block(texts.commandLine(), commandLine()),
        block(texts.systemInfo(), systemInfo),
        block(texts.displays(), displays()),
        block(translations->navigation().settings(), settingsText()),
    };
    return blocks.join(QStringLiteral("\n\n"));
}

void NetworkLogViewModel::copyNetworkLog() {
    m_deps.setClipboard(logText());
    m_deps.showInfo(currentTranslations()->notices().copiedToClipboard());
}

void NetworkLogViewModel::clearLog() {
    // The rows are not touched here; they follow through sync() when the notifier reports its new
    // state.
    m_deps.log->clear();
}

void NetworkLogViewModel::copySystemInfo() {
    runDetached(
        [](QPointer<NetworkLogViewModel> self) -> QCoro::Task<> {
            if (!self)
                co_return;
            // A copy, so the callbacks can still be called if the model is deleted during the
            // await.
            const Dependencies deps = self->m_deps;
            QString text;
            try {
                text = co_await self->systemInfoText();
            } catch (const std::exception& e) {
                // A failed copy ends without a notice, and says why in the log.
                Logger::get(kNetworkLogViewModelLogger)
                    .warning(QStringLiteral("Copying the system information failed"), errorText(e));
                // The exception ends here, so runDetached() does not report the same failure
                // again.
                co_return;
            }
            deps.setClipboard(text);
            if (self)
                deps.showInfo(currentTranslations()->notices().copiedToClipboard());
        }(this),
        QStringLiteral("Copying the system information failed"), kNetworkLogViewModelLogger);
}

void NetworkLogViewModel::reset() {
    runDetached(
        [](QPointer<NetworkLogViewModel> self) -> QCoro::Task<> {
            if (self)
                co_await self->resetFlow();
        }(this),
        QStringLiteral("The reset failed"), kNetworkLogViewModelLogger);
}

// Asks first, then resets. The translations are held in a local so that both texts of the question
// come from the same language.
QCoro::Task<> NetworkLogViewModel::resetFlow() {
    const QPointer<NetworkLogViewModel> self(this);
    const Dependencies deps = m_deps;
    const auto translations = currentTranslations();
    const std::optional<bool> answer =
        co_await deps.confirm(translations->diagnostics().resetSettingsQuestion(),
                              translations->diagnostics().resetWarning());
    // "Cancel", a dismissed dialog and a page deleted while the question was open all stop here;
    // only "OK" goes on.
    if (!answer.value_or(false) || !self)
        co_return;
    try {
        co_await deps.resetAll();
    } catch (const std::exception& e) {
        // Uses the local copy, not m_deps, because the model may be gone by the time the reset
        // fails.
        deps.showError(errorText(e));
    }
}

} // namespace gp
