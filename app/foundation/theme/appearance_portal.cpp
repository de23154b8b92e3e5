/*
 * Reads the desktop's colour preference and accent colour over D-Bus and passes on later changes.
 * A read sends one call with a time limit, turns a failed reply into an AppError and strips the
 * variants from the value, which a static function then interprets. Values from the change signal
 * are stripped the same way, so they can go to the same static functions. The bus connection is
 * the only state, and no read depends on an earlier one.
 */
#include "foundation/theme/appearance_portal.h"

#include "foundation/app_error.h"

#include <QCoro/QCoroDBus>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCall>

namespace gp {

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");

const QString kColorSchemeKey = QStringLiteral("color-scheme");
const QString kAccentColorKey = QStringLiteral("accent-color");

// The portal's Read wraps the value in one or two variants, depending on its version.
QVariant unwrapped(QVariant value) {
    // Peels any depth, so a 1 inside two variants comes out as 1, and a value with no wrapper
    // passes through unchanged.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

QDBusMessage readCall(const QString& key) {
    auto message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    message << kNamespace << key;
    return message;
}

// The type is tested before the arguments because an error message can carry arguments too, and
// its error text would otherwise pass for a value.
QVariant readValue(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage)
        throw AppError(reply.errorName() + QStringLiteral(": ") + reply.errorMessage());
    if (reply.arguments().isEmpty())
        throw AppError(QStringLiteral("Empty reply from the desktop portal"));
    return unwrapped(reply.arguments().constFirst());
}

void requireConnected(const QDBusConnection& bus) {
    if (!bus.isConnected())
        throw AppError(QStringLiteral("No session bus"));
}
} // namespace

AppearancePortal::AppearancePortal(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)) {
    // The slot takes the whole message: Qt 6.4's D-Bus signal hooks refuse a QDBusVariant
    // parameter.
    if (m_bus.isConnected())
        m_bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                      SLOT(onSettingChanged(QDBusMessage)));
}

// The texts are made out of line: g++ 12 [string-literals]
QCoro::Task<QVariant> AppearancePortal::read(QString key) {
    // Tested inside the coroutine, so the caller meets the failure as an exception when it awaits
    // the task, just like a failed reply.
    requireConnected(m_bus);
    const QDBusMessage reply = co_await m_bus.asyncCall(readCall(key), kReadTimeoutMillis);
    co_return readValue(reply);
}

QCoro::Task<std::optional<bool>> AppearancePortal::readPrefersDark() {
    co_return prefersDarkFrom(co_await read(kColorSchemeKey));
}

QCoro::Task<std::optional<QColor>> AppearancePortal::readAccentColor() {
    co_return accentColorFrom(co_await read(kAccentColorKey));
}

// A value that does not convert to a number leaves ok false and counts as no preference; unlike
// the accent colour, nothing is thrown here.
std::optional<bool> AppearancePortal::prefersDarkFrom(const QVariant& colorScheme) {
    bool ok = false;
    const uint value = colorScheme.toUInt(&ok);
    if (ok && value == 1)
        return true;
    if (ok && value == 2)
        return false;
    return std::nullopt;
}

std::optional<QColor> AppearancePortal::accentColorFrom(const QVariant& accentColor) {
    // D-Bus structures arrive undecoded as a QDBusArgument, so any other type cannot be the
    // triple.
    if (accentColor.userType() != qMetaTypeId<QDBusArgument>())
        throw AppError(QStringLiteral("The accent colour is not an RGB triple"));
    const auto argument = accentColor.value<QDBusArgument>();
    // The signature is checked before extraction: with another layout the zeros set below could
    // survive and pass for black.
    if (argument.currentSignature() != QLatin1String("(ddd)"))
        throw AppError(QStringLiteral("The accent colour is not an RGB triple"));
    double red = 0, green = 0, blue = 0;
    // The argument must be const here, as the const overloads read a structure and the others
    // write one. The components have to be taken in order between begin and end.
    argument.beginStructure();
    argument >> red >> green >> blue;
    argument.endStructure();
    // A component outside 0..1 is the portal's way of saying "no accent colour".
    const auto inRange = [](double v) { return v >= 0.0 && v <= 1.0; };
    // One bad component is enough: (-1, -1, -1) gives none, and so does a NaN, which fails both
    // comparisons.
    if (!inRange(red) || !inRange(green) || !inRange(blue))
        return std::nullopt;
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green),
                            static_cast<float>(blue));
}

void AppearancePortal::onSettingChanged(const QDBusMessage& message) {
    const auto arguments = message.arguments();
    // The size is tested first because the indexing needs it. The portal sends this signal for
    // other namespaces too, and those are dropped here.
    if (arguments.size() == 3 && arguments[0].toString() == kNamespace)
        emit settingChanged(arguments[1].toString(), unwrapped(arguments[2]));
}

} // namespace gp
