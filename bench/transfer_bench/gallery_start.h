#pragma once
// The start of a whole instance with a gallery of 10,000 screenshots beside the same instance
// with an empty gallery, on one Xvfb display, window shown: the time from the start to the first
// painted frame and to the listening server, as medians of a few alternating runs, and the
// ratio of the two. Then what one gallery change (an item added, as a received screenshot adds
// it) costs in a store of 10,000 items beside an empty one.

#include <QStringList>

#include <QCoro/QCoroTask>

namespace bench {

// Printable lines; `root` holds the instances' home folders.
QCoro::Task<QStringList> measureGalleryStart(QString root, int port);

} // namespace bench
