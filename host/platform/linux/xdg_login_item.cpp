#include "platform/linux/xdg_login_item.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <optional>

namespace gp::host {

namespace {

// Characters that make an Exec argument need quotes.
bool needsQuotes(const QString& argument) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    if (argument.isEmpty())
        return true;
    for (const QChar c : argument)
        if (reserved.contains(c))
            return true;
    return false;
}

// Quotes one argument: inside double quotes '"', '`', '$' and '\' take a backslash; '%' is
// doubled, since a lone one starts a field code.
QString quoteArgument(const QString& argument) {
    QString out;
    for (const QChar c : argument) {
        if (c == QLatin1Char('%'))
            out += QStringLiteral("%%");
        else if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                 c == QLatin1Char('\\'))
            out += QLatin1Char('\\') + QString(c);
        else
            out += c;
    }
    return needsQuotes(argument) ? QLatin1Char('"') + out + QLatin1Char('"') : out;
}

// A string value of a desktop entry escapes its backslashes once more.
QString escapeValue(const QString& value) {
    QString out = value;
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return out;
}

// The value of `key` in the entry's [Desktop Entry] group, as written; none without one.
std::optional<QString> entryValue(const QString& path, QLatin1String key) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq).trimmed() == key)
            return line.mid(eq + 1).trimmed();
    }
    return std::nullopt;
}

} // namespace

XdgLoginItem::XdgLoginItem(QString program, QString configDir)
    : m_program(std::move(program)), m_configDir(std::move(configDir)) {}

XdgLoginItem XdgLoginItem::forThisProgram() {
    return XdgLoginItem(QCoreApplication::applicationFilePath(),
                        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

QString XdgLoginItem::entryPath() const {
    return m_configDir + QStringLiteral("/autostart/glanceport.desktop");
}

QString XdgLoginItem::execLine(const QString& program) {
    return quoteArgument(program) + QStringLiteral(" /startup");
}

// Only an entry that starts this program counts: one that names an older path (the program
// moved or was reinstalled elsewhere) would start nothing, so it is written again.
bool XdgLoginItem::isEnabled() {
    const QString path = entryPath();
    return entryValue(path, QLatin1String("Hidden")) != QLatin1String("true") &&
           entryValue(path, QLatin1String("Exec")) == escapeValue(execLine(m_program));
}

void XdgLoginItem::setEnabled(bool enabled) {
    const QString path = entryPath();
    if (!enabled) {
        QFile::remove(path);
        return;
    }
    QDir().mkpath(m_configDir + QStringLiteral("/autostart"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Glanceport\n"
                                         "Exec=%1\n"
                                         "Icon=glanceport\n"
                                         "Terminal=false\n")
                              .arg(escapeValue(execLine(m_program)));
    const QByteArray bytes = entry.toUtf8();
    // The entry fits in the save file's buffer, so a full disk shows only at the flush, which
    // commit() does not report: an empty entry would replace a working one.
    if (file.write(bytes) != bytes.size() || !file.flush() || file.error() != QFileDevice::NoError)
        return;
    file.commit();
}

} // namespace gp::host
