#pragma once
// The viewer's fixed rules: what a key does, which menu entries show, and which neighbours are
// decoded ahead after a page change.

#include <QList>
#include <QString>
#include <Qt>

namespace gp {

enum class ViewerKeyAction {
    none,
    copy,
    saveAs,
    showInfo,
    moveToTrash,
    deleteForGood,
    next,
    previous,
    close
};

// The viewer's keys, Control standing for Command. They act on trashed items too: only Delete
// differs, deleting a trashed item for good.
ViewerKeyAction viewerKeyAction(int key, Qt::KeyboardModifiers modifiers, bool trashed);

enum class ViewerMenuEntry { copy, saveAs, saveToGallery, fileInfo };

// In the menu's order: copy and save as on desktops, save to the photo library on phones, both
// only for live items; file information always.
QList<ViewerMenuEntry> viewerMenuEntries(bool desktop, bool phone, bool trashed);

// The pages to decode ahead when the page view moves from `current` to `next`: after a step
// forward only the next one, after a step back only the previous one, after a jump both
// neighbours. Indexes outside the `count` pages are left out.
QList<int> precacheIndexes(int current, int next, int count);

} // namespace gp
