#include "composition/start_failure.h"

#include <QApplication>
#include <QMessageBox>

namespace gp {

void showStartFailure(const QString& reason) {
    const QString platform = QGuiApplication::platformName();
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
        platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Glanceport"),
                    QStringLiteral("Glanceport could not start."), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("startFailure"));
    box.setInformativeText(reason);
    box.exec();
}

} // namespace gp
