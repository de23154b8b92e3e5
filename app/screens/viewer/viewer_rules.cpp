/*
 * Stateless decisions for the viewer: a key press, the kind of device or a page move goes in, and
 * an action, menu or list of pages comes out.
 */
#include "screens/viewer/viewer_rules.h"

namespace gp {

ViewerKeyAction viewerKeyAction(int key, Qt::KeyboardModifiers modifiers, bool trashed) {
    // Other flags are masked away, such as the keypad flag that Qt can set on arrow keys, since
    // the exact comparisons below would fail on them.
    const Qt::KeyboardModifiers relevant =
        modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier);
    if (relevant == Qt::ControlModifier) {
        switch (key) {
        case Qt::Key_C:
            return ViewerKeyAction::copy;
        case Qt::Key_S:
            return ViewerKeyAction::saveAs;
        case Qt::Key_I:
            return ViewerKeyAction::showInfo;
        default:
            return ViewerKeyAction::none;
        }
    }
    // Control together with another modifier ends here as well, so Ctrl+Shift+S does nothing, and
    // neither does Shift+Delete.
    if (relevant != Qt::NoModifier)
        return ViewerKeyAction::none;
    switch (key) {
    case Qt::Key_Delete:
        return trashed ? ViewerKeyAction::deleteForGood : ViewerKeyAction::moveToTrash;
    case Qt::Key_Right:
        return ViewerKeyAction::next;
    case Qt::Key_Left:
        return ViewerKeyAction::previous;
    case Qt::Key_Backspace:
    case Qt::Key_Escape:
    case Qt::Key_Exit:
        return ViewerKeyAction::close;
    default:
        return ViewerKeyAction::none;
    }
}

QList<ViewerMenuEntry> viewerMenuEntries(bool desktop, bool phone, bool trashed) {
    QList<ViewerMenuEntry> entries;
    if (!trashed) {
        if (desktop)
            entries << ViewerMenuEntry::copy << ViewerMenuEntry::saveAs;
        if (phone)
            entries << ViewerMenuEntry::saveToGallery;
    }
    entries << ViewerMenuEntry::fileInfo;
    return entries;
}

QList<int> precacheIndexes(int current, int next, int count) {
    QList<int> indexes;
    const auto add = [&](int index) {
        if (index >= 0 && index < count)
            indexes << index;
    };
    // The neighbour skipped is the page just left: 4 to 5 adds only 6, 5 to 4 adds only 3, while a
    // jump from 2 to 7 adds 6 and 8.
    if (next != current + 1)
        add(next - 1);
    if (current != next + 1)
        add(next + 1);
    return indexes;
}

} // namespace gp
