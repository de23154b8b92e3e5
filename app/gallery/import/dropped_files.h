#pragma once
// Turns the file URIs of a drop into the image files it holds: plain files by their name, and
// folders listed on a worker thread, recursively, without following links, within caps that
// keep a dropped home folder or a link loop from running away.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

namespace gp {

struct DropListingLimits {
    // Folder levels below a dropped folder that are still entered.
    int maxDepth = 32;
    // Files collected from the whole drop.
    int maxFiles = 10000;
};

struct DroppedImages {
    // In the order of the URIs, each folder in its listing order (by name).
    QStringList paths;
    // URIs that are no local file, or a folder that could not be read, with the reason.
    QList<std::pair<QString, QString>> failures;
    // Dropped folders whose listing stopped at a cap, with the cap's description.
    QList<std::pair<QString, QString>> capped;
};

// Pure and blocking: what a drop of `uris` collects. Runs on any thread.
DroppedImages listDroppedImages(const QStringList& uris, const DropListingLimits& limits);

// The same on a worker thread, answered on the caller's; the failures and caps are logged as
// warnings under "HomePage".
QCoro::Task<QStringList> collectDroppedImages(QStringList uris, DropListingLimits limits);

} // namespace gp
