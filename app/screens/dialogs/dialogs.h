#pragma once
// The shared dialogs and sheets, opened as routes on a navigator and awaited from C++. Each
// answers once; dismissed any other way than by its buttons, it answers none.

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace gp {

class Navigator;

// "Cancel" answers false, "OK" true.
QCoro::Task<std::optional<bool>> showConfirmDialog(Navigator& navigator, QString title,
                                                   QString message);
// Its one button answers true.
QCoro::Task<std::optional<bool>> showConfirmSheet(Navigator& navigator, QString title,
                                                  QString message, QString buttonLabel,
                                                  bool destructive);
// The app's save dialog, opened in the folder (the home folder when empty) with the suggested
// name: the chosen path, or none when cancelled.
QCoro::Task<std::optional<QString>> showSaveDialog(Navigator& navigator, QString suggestedName,
                                                   QString folder = {});

} // namespace gp
