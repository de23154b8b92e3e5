#pragma once
// Files another app shares into this one (phones): every shared file becomes a gallery item,
// moved into the storage folder, and the user is told how many came.

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace gp {

class GalleryNotifier;

// What the platform's share-in facility hands over: one entry per attachment, none where an
// attachment came without a file.
struct SharedMedia {
    QList<std::optional<QString>> attachmentPaths;
};

struct SharedMediaSteps {
    GalleryNotifier* gallery = nullptr;
    QString storageFolder;
    // The app's navigator is mounted.
    std::function<bool()> isMounted;
    std::function<void(QString)> showInfo;
    std::function<void(int)> selectHomeTab;
};

// Adds the shared files (moved on phones, copied on desktops), not filtered by type; when the
// navigator is mounted, says how many and shows the gallery tab. Nothing shared: nothing
// happens. Answers whether anything was taken in.
QCoro::Task<bool> importSharedMedia(SharedMedia media, SharedMediaSteps steps);

// "Image added to Gallery" for one file, else "<n> images added to Gallery".
QString imagesAddedText(int count);

} // namespace gp
