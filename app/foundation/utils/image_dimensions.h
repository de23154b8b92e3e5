#pragma once
// The pixel size of an image file, read from its header without decoding the pixels.

#include <QCoro/QCoroTask>
#include <QString>

namespace gp {

// "<width>x<height>", for example "2880x1800". Fails with the decoder's message when the file
// is missing or not an image it can read.
QCoro::Task<QString> imageDimensionsText(QString path);

} // namespace gp
