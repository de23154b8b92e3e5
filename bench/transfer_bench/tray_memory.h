#pragma once
// The memory of the app waiting in the tray, beside two other tray tools, on one Xvfb display
// with openbox: the instance started hidden (-startup), the instance with its home window shown,
// Debian's flameshot daemon and Debian's kdeconnect daemon with its window (kdeconnect-app),
// one after the other, each for ten seconds from its start. Once without a tray panel and once
// with an XEmbed tray panel, since a tray to dock in changes what a tray icon costs. For each:
// the peak and the resident size at the end split into anonymous and file-backed pages, the
// ratios against the goals, where the resident pages lie, and the time from a show request to
// the first frame of a window started hidden.

#include <QStringList>

#include <QCoro/QCoroTask>

namespace bench {

// Printable lines (Markdown tables); `root` holds the programs' home folders.
QCoro::Task<QStringList> measureTrayMemory(QString root, int port);

} // namespace bench
