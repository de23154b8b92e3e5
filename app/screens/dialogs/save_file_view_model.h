#pragma once
// The app's own save dialog: a folder with its subfolders and files, and the name to save
// under. The chosen path is made here from the folder and the name as they are, so a name with
// "#" or "?" in it stays whole.

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>

namespace gp {

class SaveFileViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString folder READ folder NOTIFY folderChanged FINAL)
    Q_PROPERTY(QVariantList entries READ entries NOTIFY folderChanged FINAL)
    Q_PROPERTY(bool canGoUp READ canGoUp NOTIFY folderChanged FINAL)
    Q_PROPERTY(QString fileName READ fileName WRITE setFileName NOTIFY fileNameChanged FINAL)
    Q_PROPERTY(bool canSave READ canSave NOTIFY fileNameChanged FINAL)
    Q_PROPERTY(QUrl selectedFile READ selectedFile NOTIFY fileNameChanged FINAL)
    Q_PROPERTY(int baseNameLength READ baseNameLength NOTIFY fileNameChanged FINAL)

public:
    SaveFileViewModel(QString folder, QString suggestedName, QObject* parent = nullptr);

    QString folder() const { return m_folder; }
    // The folder's subfolders, then its files, each as {name, folder}, hidden ones left out.
    QVariantList entries() const { return m_entries; }
    bool canGoUp() const;
    QString fileName() const { return m_fileName; }
    void setFileName(const QString& name);
    // A name that is a file's name: not empty, no folder part, not "." or "..".
    bool canSave() const;
    // The file the name and the folder make (empty while the name cannot be saved).
    QUrl selectedFile() const;
    QString selectedPath() const;
    // The length of the name before its extension's dot (the whole name without one): what the
    // dialog selects at first, so that typing replaces the name and keeps the extension.
    int baseNameLength() const;

    // A subfolder opens; a file gives its name.
    Q_INVOKABLE void openEntry(int index);
    Q_INVOKABLE void goUp();
    // Ends the dialog with the chosen path, when the name can be saved.
    Q_INVOKABLE void accept();
    Q_INVOKABLE void cancel();
    // The accepting button's label: the "Save as" text without its trailing dots.
    Q_INVOKABLE QString saveLabel(const QString& saveAsText) const;

signals:
    void folderChanged();
    void fileNameChanged();
    void chosen(QString path);
    void cancelled();

private:
    void openFolder(const QString& path);

    QString m_folder;
    QVariantList m_entries;
    QString m_fileName;
};

} // namespace gp
