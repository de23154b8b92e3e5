#include "platform/linux/xdg_url_opener.h"

#include <QProcess>

namespace gp::host {

bool XdgUrlOpener::open(const QString& url) {
    // Detached: the opener may run for as long as it likes, and its output is not ours.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {url});
}

} // namespace gp::host
