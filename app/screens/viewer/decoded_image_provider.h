#pragma once
// Pictures held in memory for the views, "image://decoded/<n>": the cropped picture a viewer
// page shows until its file is written, and the full picture under the crop overlay. Each stays
// registered until its owner releases it; the provider only hands them out.

#include <QImage>
#include <QQuickImageProvider>
#include <QUrl>

#include <utility>

class QQmlEngine;

namespace gp {

inline constexpr const char* kDecodedImageProviderId = "decoded";

// Registers the picture and answers its URL.
QUrl registerDecodedImage(const QImage& image);
void releaseDecodedImage(const QUrl& url);

// Installs the provider on the engine unless it has one already.
void installDecodedImageProvider(QQmlEngine& engine);

// Keeps one registered picture for as long as it lives.
class DecodedImageHandle {
public:
    DecodedImageHandle() = default;
    explicit DecodedImageHandle(const QImage& image) : m_url(registerDecodedImage(image)) {}
    DecodedImageHandle(const DecodedImageHandle&) = delete;
    DecodedImageHandle& operator=(const DecodedImageHandle&) = delete;
    DecodedImageHandle(DecodedImageHandle&& other) noexcept
        : m_url(std::exchange(other.m_url, {})) {}
    DecodedImageHandle& operator=(DecodedImageHandle&& other) noexcept {
        if (this != &other) {
            releaseDecodedImage(m_url);
            m_url = std::exchange(other.m_url, {});
        }
        return *this;
    }
    ~DecodedImageHandle() { releaseDecodedImage(m_url); }
    const QUrl& url() const { return m_url; }

private:
    QUrl m_url;
};

class DecodedImageProvider : public QQuickImageProvider {
public:
    DecodedImageProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

} // namespace gp
