#pragma once
// Starting at login as an XDG autostart entry: <config>/autostart/glanceport.desktop, which
// starts the program hidden.

#include "platform/login_item.h"

#include <QString>

namespace gp::host {

class XdgLoginItem : public LoginItem {
public:
    // `program` is the executable the entry starts; `configDir` the XDG config folder.
    XdgLoginItem(QString program, QString configDir);
    // This program in the user's config folder.
    static XdgLoginItem forThisProgram();

    bool isEnabled() override;
    void setEnabled(bool enabled) override;

    QString entryPath() const;
    // The Exec value: the program quoted by the desktop-entry rules, then "/startup".
    static QString execLine(const QString& program);

private:
    QString m_program;
    QString m_configDir;
};

} // namespace gp::host
