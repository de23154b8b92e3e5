#pragma once
// The file information sheet of one gallery item: its file name (selectable, selected up to
// its first "."), pixel size and file size, time and where it came from.

#include "foundation/models/device.h"
#include "gallery/store/gallery_item.h"

#include <QObject>
#include <QString>

namespace gp {

struct ImageInfoSource {
    QString name;
    // The icon's meaning in the kit's icon table.
    QString icon;
};

// Where an item came from: this device for an item without a fingerprint or an alias (with
// the icon of `ownType`); else the saved device with its fingerprint (its edited name, else its
// name, and its type's icon); else the item's alias with a generic devices icon.
ImageInfoSource imageInfoSource(const GalleryItem& item, const QList<FavoriteDevice>& favorites,
                                DeviceType ownType);

class ImageInfoViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString fileName READ fileName CONSTANT FINAL)
    Q_PROPERTY(int selectionEnd READ selectionEnd CONSTANT FINAL)
    Q_PROPERTY(QString sizeText READ sizeText NOTIFY sizeTextChanged FINAL)
    Q_PROPERTY(QString dateText READ dateText CONSTANT FINAL)
    Q_PROPERTY(QString sourceName READ sourceName CONSTANT FINAL)
    Q_PROPERTY(QString sourceIcon READ sourceIcon CONSTANT FINAL)
    Q_PROPERTY(bool desktop READ desktop CONSTANT FINAL)

public:
    ImageInfoViewModel(GalleryItem item, ImageInfoSource source, QString dateText, bool desktop,
                       QObject* parent = nullptr);

    QString fileName() const { return m_item.fileName; }
    // The selection runs from 0 to the last "." of the name, the one before its extension; a
    // name without one selects nothing.
    int selectionEnd() const;
    QString sizeText() const { return m_sizeText; }
    QString dateText() const { return m_dateText; }
    QString sourceName() const { return m_source.name; }
    QString sourceIcon() const { return m_source.icon; }
    bool desktop() const { return m_desktop; }

    // Reads the size line from the file; it stays empty on failure.
    void loadSize(QString storageFolder);

signals:
    void sizeTextChanged();

private:
    GalleryItem m_item;
    ImageInfoSource m_source;
    QString m_dateText;
    bool m_desktop;
    QString m_sizeText;
};

} // namespace gp
