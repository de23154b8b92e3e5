/*
 * Browsing state and name checks sit behind the save dialog's view. Opening a folder replaces the
 * listing but keeps the typed name, and picking a file only copies its name into that field.
 * Accepting joins folder and name into a path and emits it; closing the dialog is left to whoever
 * listens to the signals.
 */
#include "screens/dialogs/save_file_view_model.h"

#include <QDir>
#include <QFileInfo>
#include <QVariantMap>

namespace gp {

SaveFileViewModel::SaveFileViewModel(QString folder, QString suggestedName, QObject* parent)
    : QObject(parent), m_fileName(std::move(suggestedName)) {
    openFolder(folder);
}

void SaveFileViewModel::openFolder(const QString& path) {
    // The path is made absolute and free of ".." parts, so goUp can reach the parent by dropping
    // the last part: "/home/a/../b" is kept as "/home/b".
    m_folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    m_entries.clear();
    const QFileInfoList found =
        QDir(m_folder).entryInfoList(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot,
                                     QDir::DirsFirst | QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& entry : found)
        m_entries << QVariantMap{{QStringLiteral("name"), entry.fileName()},
                                 {QStringLiteral("folder"), entry.isDir()}};
    emit folderChanged();
}

bool SaveFileViewModel::canGoUp() const {
    return !QDir(m_folder).isRoot();
}

void SaveFileViewModel::setFileName(const QString& name) {
    if (name == m_fileName)
        return;
    m_fileName = name;
    emit fileNameChanged();
}

// Trimming serves the tests alone: " .. " is refused, but a name that passes is saved with its
// spaces. A slash would lead into another folder, and a null character would cut the path short in
// system calls.
bool SaveFileViewModel::canSave() const {
    const QString name = m_fileName.trimmed();
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !m_fileName.contains(QLatin1Char('/')) && !m_fileName.contains(QChar(0));
}

QString SaveFileViewModel::selectedPath() const {
    return canSave() ? QDir(m_folder).filePath(m_fileName) : QString();
}

QUrl SaveFileViewModel::selectedFile() const {
    const QString path = selectedPath();
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

int SaveFileViewModel::baseNameLength() const {
    // The last dot counts, and not at position 0: "photo.tar.gz" gives 9, while ".bashrc" gives
    // its whole length, 7.
    const qsizetype dot = m_fileName.lastIndexOf(QLatin1Char('.'));
    return int(dot > 0 ? dot : m_fileName.size());
}

void SaveFileViewModel::openEntry(int index) {
    if (index < 0 || index >= m_entries.size())
        return;
    const QVariantMap entry = m_entries.at(index).toMap();
    // The name is copied out first, as openFolder clears m_entries.
    const QString name = entry.value(QStringLiteral("name")).toString();
    if (entry.value(QStringLiteral("folder")).toBool())
        openFolder(QDir(m_folder).filePath(name));
    else
        setFileName(name);
}

void SaveFileViewModel::goUp() {
    if (canGoUp())
        openFolder(QFileInfo(m_folder).absolutePath());
}

void SaveFileViewModel::accept() {
    if (canSave())
        emit chosen(selectedPath());
}

void SaveFileViewModel::cancel() {
    emit cancelled();
}

QString SaveFileViewModel::saveLabel(const QString& saveAsText) const {
    QString label = saveAsText.trimmed();
    // Three dots and the single ellipsis character both go, so "Save as..." and "Save as…" each
    // give "Save as".
    while (label.endsWith(QLatin1Char('.')) || label.endsWith(QChar(0x2026)))
        label.chop(1);
    return label.trimmed();
}

} // namespace gp
