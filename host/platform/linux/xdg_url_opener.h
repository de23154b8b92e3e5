#pragma once
// The system opener of the desktop, xdg-open, started without a shell.

#include "platform/url_opener.h"

namespace gp::host {

class XdgUrlOpener : public UrlOpener {
public:
    bool open(const QString& url) override;
};

} // namespace gp::host
