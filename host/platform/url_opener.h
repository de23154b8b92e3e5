#pragma once
// Hands a URL to the system's opener.

#include <QString>

namespace gp::host {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Whether the opener could be started; what it makes of the URL is its own affair.
    virtual bool open(const QString& url) = 0;
};

} // namespace gp::host
