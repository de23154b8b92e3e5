/*
 * Decides between Qt Quick's software renderer and its default by looking at the environment, the
 * platform plugin and the X server's extensions. The probe borrows the toolkit's own connection,
 * so it needs the application object.
 */
#include "platform/linux/scene_graph_backend.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

namespace gp::host {

namespace {

bool hasExtension(xcb_connection_t* connection, const char* name) {
    const auto cookie =
        xcb_query_extension(connection, static_cast<uint16_t>(std::strlen(name)), name);
    // xcb allocates the reply with malloc and leaves it to the caller to free; null, on an error,
    // is fine for free().
    xcb_query_extension_reply_t* reply = xcb_query_extension_reply(connection, cookie, nullptr);
    const bool present = reply && reply->present;
    std::free(reply);
    return present;
}

} // namespace

bool xServerOffersDirectRendering() {
    if (!qApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    return hasExtension(connection, "DRI3") || hasExtension(connection, "DRI2");
}

bool chooseSceneGraphBackend() {
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") ||
        qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        return false;
    // Off X (offscreen, tests) Qt Quick picks its renderer as it always did.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    // An unset or non-numeric value reads as 0. A nonzero one settles the matter without asking
    // the server.
    const bool softwareGl = qEnvironmentVariableIntValue("LIBGL_ALWAYS_SOFTWARE") != 0;
    if (!softwareGl && xServerOffersDirectRendering())
        return false;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return true;
}

} // namespace gp::host
