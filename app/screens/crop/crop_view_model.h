#pragma once
// The crop overlay over the viewer: the image fitted to the window, the crop rectangle with its
// handles, the aspect ratios, reset, cancel and done. The view reports drags in its own units;
// every rule is applied here, in image coordinates, and the result is the rectangle of pixels.

#include "gallery/crop/crop_localizations.h"
#include "screens/crop/crop_rules.h"

#include <QObject>
#include <QRect>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <optional>

namespace gp {

class CropViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUrl imageSource READ imageSource CONSTANT FINAL)
    Q_PROPERTY(QString tag READ tag CONSTANT FINAL)
    Q_PROPERTY(qreal imageX READ imageX NOTIFY changed FINAL)
    Q_PROPERTY(qreal imageY READ imageY NOTIFY changed FINAL)
    Q_PROPERTY(qreal imageViewWidth READ imageViewWidth NOTIFY changed FINAL)
    Q_PROPERTY(qreal imageViewHeight READ imageViewHeight NOTIFY changed FINAL)
    Q_PROPERTY(qreal cropX READ cropX NOTIFY changed FINAL)
    Q_PROPERTY(qreal cropY READ cropY NOTIFY changed FINAL)
    Q_PROPERTY(qreal cropWidth READ cropWidth NOTIFY changed FINAL)
    Q_PROPERTY(qreal cropHeight READ cropHeight NOTIFY changed FINAL)
    Q_PROPERTY(int aspect READ aspect NOTIFY changed FINAL)
    Q_PROPERTY(qreal toolbarHeight READ toolbarHeight CONSTANT FINAL)
    Q_PROPERTY(QString resetText READ resetText NOTIFY changed FINAL)
    Q_PROPERTY(QString doneText READ doneText NOTIFY changed FINAL)
    Q_PROPERTY(QString freeformText READ freeformText NOTIFY changed FINAL)
    Q_PROPERTY(QString squareText READ squareText NOTIFY changed FINAL)
    Q_PROPERTY(QString originalText READ originalText NOTIFY changed FINAL)
    Q_PROPERTY(QString cancelText READ cancelText NOTIFY changed FINAL)
    Q_PROPERTY(QString areaName READ areaName NOTIFY changed FINAL)

public:
    // The smallest side of the rectangle on screen, so its handles stay apart.
    static constexpr qreal kMinimumViewSize = 48;
    static constexpr qreal kMargin = 16;
    static constexpr qreal kToolbarHeight = 72;
    // How far a key press moves a handle, on screen.
    static constexpr qreal kNudge = 10;

    using Finish = std::function<void(std::optional<QRect> pixels)>;

    CropViewModel(QSize imageSize, QUrl imageSource, QString tag, Finish finish,
                  QObject* parent = nullptr);
    ~CropViewModel() override;

    QUrl imageSource() const { return m_source; }
    QString tag() const { return m_tag; }
    qreal imageX() const { return m_origin.x(); }
    qreal imageY() const { return m_origin.y(); }
    qreal imageViewWidth() const { return m_image.width() * m_scale; }
    qreal imageViewHeight() const { return m_image.height() * m_scale; }
    qreal cropX() const { return m_origin.x() + m_rect.x() * m_scale; }
    qreal cropY() const { return m_origin.y() + m_rect.y() * m_scale; }
    qreal cropWidth() const { return m_rect.width() * m_scale; }
    qreal cropHeight() const { return m_rect.height() * m_scale; }
    int aspect() const { return int(m_aspect); }
    qreal toolbarHeight() const { return kToolbarHeight; }
    QString resetText() const { return m_texts.reset(); }
    QString doneText() const { return m_texts.done(); }
    QString freeformText() const { return m_texts.freeform(); }
    QString squareText() const { return m_texts.square(); }
    QString originalText() const { return m_texts.original(); }
    QString cancelText() const { return m_texts.cancel(); }
    QString areaName() const;

    // The rectangle in image coordinates.
    QRectF cropRect() const { return m_rect; }
    // The pixels "Done" would deliver now.
    QRect pixelRect() const;

    Q_INVOKABLE QString handleName(int handle) const;
    // The eight handles: where each sits as fractions of the rectangle's width and height, its
    // object name and its accessible name.
    Q_INVOKABLE QVariantList handlePlaces() const;
    // The area the overlay has (the window's); the image is fitted inside its margins.
    Q_INVOKABLE void setViewSize(qreal width, qreal height);
    // A drag of a handle (or of the inside) began, went `dx`, `dy` on screen from where it
    // began, and ended.
    Q_INVOKABLE void beginDrag(int handle);
    Q_INVOKABLE void dragTo(qreal dx, qreal dy);
    Q_INVOKABLE void endDrag();
    // A key moved a handle by a step on screen.
    Q_INVOKABLE void nudge(int handle, int stepsX, int stepsY);
    Q_INVOKABLE void chooseAspect(int aspect);
    Q_INVOKABLE void reset();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void done();
    // Escape cancels the overlay and reaches nothing beneath it.
    Q_INVOKABLE bool takesKey(int key, int modifiers) const;
    Q_INVOKABLE bool handleKey(int key, int modifiers);
    // A language change: the texts are read again.
    Q_INVOKABLE void refreshTexts() { emit changed(); }

signals:
    void changed();

private:
    qreal minimumSize() const;
    void finish(std::optional<QRect> pixels);

    QSizeF m_image;
    QUrl m_source;
    QString m_tag;
    Finish m_finish;
    AppCropLocalizations m_texts;
    QRectF m_rect;
    CropAspect m_aspect = CropAspect::freeform;
    QPointF m_origin;
    qreal m_scale = 1;
    std::optional<CropHandle> m_dragged;
    QRectF m_dragStart;
};

} // namespace gp
