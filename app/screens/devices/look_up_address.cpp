#include "screens/devices/look_up_address.h"

#include "discovery/scan/ipv4.h"

#include <QStringList>

namespace gp {

std::optional<LookUpTarget> parseLookUpAddress(const QString& text, int portSetting) {
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.size() > 2 || !isIPv4Address(parts.front()))
        return std::nullopt;
    qlonglong port = portSetting;
    if (parts.size() == 2) {
        bool isNumber = false;
        const qlonglong typed = parts.back().toLongLong(&isNumber, 10);
        // Letters fall back to the setting; a number outside the range would dial another
        // port than the one typed (-1 becomes the scheme's default).
        if (isNumber)
            port = typed;
    }
    if (port < 1 || port > 65535)
        return std::nullopt;
    return LookUpTarget{parts.front(), int(port)};
}

} // namespace gp
