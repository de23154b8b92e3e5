#pragma once
// Where the gallery page meets the app: its view model built from the providers, with the
// confirmation dialog, the notices, the viewer, the share sheet and the home's selection flag
// wired in, and the factory that the home page makes each gallery tab's model with.

#include "foundation/providers/provider_container.h"

#include <QObject>
#include <QPointer>

namespace gp {

class AppRoot;
class GalleryPageViewModel;

// `setSelecting` tells the home that a selection started or ended; `page` is the page the model
// serves (its engine decodes the pictures).
GalleryPageViewModel* createGalleryPageViewModel(ProviderContainer& container,
                                                 std::function<void(bool)> setSelecting,
                                                 QObject* page = nullptr);

class GalleryPages : public QObject {
    Q_OBJECT
public:
    GalleryPages(ProviderContainer& container, QObject* home, QObject* parent = nullptr);

    // A model for one gallery page, which owns it.
    Q_INVOKABLE QObject* create(QObject* page);

private:
    ProviderContainer& m_container;
    // The home page's model (its setGallerySelecting).
    QPointer<QObject> m_home;
};

// Hands the root's home page its GalleryPages (as "galleryPages"); the page owns it.
void mountGalleryPage(ProviderContainer& container, AppRoot& root);

} // namespace gp
