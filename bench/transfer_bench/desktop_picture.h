#pragma once
// What the capture bench's X display shows: a picture like a working desktop (a gradient
// wallpaper, a photograph, a page of text and a panel), so the screenshot holds what
// screenshots hold rather than one flat colour that any encoder shrinks at once.

#include <QCoro/QCoroTask>

#include <QString>

namespace bench {

// Draws the picture with ImageMagick's convert into `folder` and makes it the root window's
// background on `display`; false, with `error` set, when either step failed.
QCoro::Task<bool> showDesktopPicture(QString display, int width, int height, QString folder,
                                     QString* error);

} // namespace bench
