#pragma once
// An image provider's answer for a picture decoded on another thread: the decoding side
// finishes it through a queued call, so that it is finished on the response's own thread.

#include <QImage>
#include <QQuickImageResponse>
#include <QQuickTextureFactory>
#include <QString>

namespace gp {

class DecodedImageResponse : public QQuickImageResponse {
    Q_OBJECT
public:
    QQuickTextureFactory* textureFactory() const override {
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }
    QString errorString() const override { return m_error; }

public slots:
    void finish(const QImage& image, const QString& error) {
        m_image = image;
        m_error = error;
        emit finished();
    }

private:
    QImage m_image;
    QString m_error;
};

} // namespace gp
