#pragma once
// The image viewer: one gallery item at a time over the whole window, with paging, zoom
// reports, keys, a menu and the actions on the image shown (copy, save as, the photo library,
// share, trash with undo, restore, delete for good, file information). The view binds to its
// properties and reports pages, scales and key presses; every decision is made here.

#include "foundation/async/shared_completion.h"
#include "foundation/host/host_channel.h"
#include "foundation/models/date_time.h"
#include "foundation/images/image_cache.h"
#include "foundation/timing/one_shot_timer.h"
#include "gallery/crop/crop_writer.h"
#include "gallery/images/viewer_pictures.h"
#include "gallery/store/gallery_notifier.h"
#include "gallery/viewer/image_file_actions.h"
#include "gallery/viewer/image_viewer_args.h"
#include "screens/notices/notice_host.h"
#include "screens/share/share_sheet.h"
#include "screens/viewer/decoded_image_provider.h"
#include "screens/viewer/viewer_rules.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

namespace gp {

// What the viewer reaches outside itself; the running app's come from imageViewerServices,
// tests hand in their own.
struct ImageViewerServices {
    GalleryNotifier* gallery = nullptr;
    QString storageFolder;
    HostChannel host{nullptr};
    bool desktop = true;
    bool phone = false;
    bool dark = false;
    // The app locale's language tag, for the dates.
    QString languageTag = QStringLiteral("en");
    std::function<DateTime()> now = &DateTime::now;
    // The platform's save dialog: the chosen path, none when cancelled.
    std::function<QCoro::Task<std::optional<QString>>(QString suggestedName)> showSaveDialog;
    // The yes-or-no question: true only for a yes.
    std::function<QCoro::Task<std::optional<bool>>(QString title, QString message)> confirm;
    // Opens a file with the desktop's default application.
    std::function<QCoro::Task<int>(QString path)> openFile;
    // The system share sheet for one file, anchored at a rectangle of the window.
    // Yields how the sheet ended.
    std::function<QCoro::Task<ShareOutcome>(QString path, QRectF anchor)> share;
    std::shared_ptr<PhotoLibrary> photoLibrary;
    // The file information sheet of one item.
    std::function<void(GalleryItem item)> showImageInfo;
    // Decodes an item's picture ahead into the image cache, fitted into the box (device
    // pixels) that the pages ask for; a decode that has not begun is dropped with its ticket.
    std::function<std::unique_ptr<PictureTicket>(GalleryItem item, QSize box)> precache;
    // The viewer's number in its pictures' URLs (see viewerPictureUrl), and the end of its
    // cached pictures once it closes.
    int pictures = 0;
    std::function<void()> releasePictures;
    // The width at which the gallery's thumbnail of an item is cached, none when it is not: the
    // page shows it while its own picture decodes.
    std::function<std::optional<int>(const GalleryItem& item)> cachedThumbnail;
    // The crop overlay over the picture, with the page's flight tag: the rectangle of pixels
    // chosen, none when cancelled.
    std::function<QCoro::Task<std::optional<QRect>>(QImage picture, QString tag)> openCropper;
    // The app's cache of decoded pictures, cleared once a crop is written.
    std::shared_ptr<ImageCache> imageCache;
    // Each step of a crop's file work (tests fail or hold steps with it).
    CropStepHook cropStep;
    // Closes the viewer's route, with the text the opener shows.
    std::function<void(std::optional<QString> result)> close;
    // Each piece of a "Save as" copy (tests break copies with it).
    CopyProgress saveProgress;
    TimerFactory timers = systemTimerFactory();
};

class ImageViewerViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY pagesChanged FINAL)
    Q_PROPERTY(QVariantList pages READ pages NOTIFY pagesChanged FINAL)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY changed FINAL)
    Q_PROPERTY(QString title READ title NOTIFY changed FINAL)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed FINAL)
    Q_PROPERTY(QString imageName READ imageName NOTIFY changed FINAL)
    Q_PROPERTY(bool trashed READ trashed NOTIFY changed FINAL)
    Q_PROPERTY(QString daysLeftText READ daysLeftText NOTIFY changed FINAL)
    Q_PROPERTY(bool hasPreviousPage READ hasPreviousPage NOTIFY changed FINAL)
    Q_PROPERTY(bool hasNextPage READ hasNextPage NOTIFY changed FINAL)
    Q_PROPERTY(bool previousShown READ previousShown NOTIFY changed FINAL)
    Q_PROPERTY(bool nextShown READ nextShown NOTIFY changed FINAL)
    Q_PROPERTY(bool desktop READ desktop CONSTANT FINAL)
    Q_PROPERTY(bool busy READ busy NOTIFY changed FINAL)
    Q_PROPERTY(bool pointerInside READ pointerInside WRITE setPointerInside NOTIFY changed FINAL)
    Q_PROPERTY(bool swipeToClose READ swipeToClose NOTIFY changed FINAL)
    Q_PROPERTY(bool swipeEnabled READ swipeEnabled NOTIFY changed FINAL)
    Q_PROPERTY(QVariantList menuEntries READ menuEntries NOTIFY changed FINAL)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor CONSTANT FINAL)
    Q_PROPERTY(QString currentPageTag READ currentPageTag NOTIFY changed FINAL)
    Q_PROPERTY(QObject* notices READ notices CONSTANT FINAL)
    Q_PROPERTY(QSize pictureBox READ pictureBox NOTIFY pictureBoxChanged FINAL)

public:
    // The duration of every animated page change.
    static constexpr int kPageMillis = 500;
    // Where the viewer's notices float: clear of its bottom bar.
    static QMarginsF noticeMargin() { return {16, 0, 16, 80}; }

    ImageViewerViewModel(ImageViewerArgs args, ImageViewerServices services,
                         QObject* parent = nullptr);
    ~ImageViewerViewModel() override;

    int count() const { return int(m_args->items.size()); }
    QVariantList pages() const;
    int currentIndex() const { return m_currentIndex; }
    QString title() const;
    QString subtitle() const;
    QString imageName() const;
    bool trashed() const;
    QString daysLeftText() const;
    bool hasPreviousPage() const { return m_currentIndex > 0; }
    bool hasNextPage() const { return m_currentIndex < count() - 1; }
    bool previousShown() const { return hasPreviousPage() && m_pointerInside; }
    bool nextShown() const { return hasNextPage() && m_pointerInside; }
    bool desktop() const { return m_services.desktop; }
    bool busy() const;
    // The page whose crop is being written, -1 when none.
    int busyIndex() const;
    // Whether a crop of that item runs, from the overlay's opening until it is written or failed.
    bool isCropping(const QString& id) const { return !id.isEmpty() && m_croppingId == id; }
    bool pointerInside() const { return m_pointerInside; }
    void setPointerInside(bool inside);
    bool swipeToClose() const { return m_swipeToClose; }
    bool swipeEnabled() const { return m_swipeEnabled; }
    QVariantList menuEntries() const;
    QColor backgroundColor() const;
    QString currentPageTag() const;
    QObject* notices() const { return m_notices; }
    NoticeHost& noticeHost() const { return *m_notices; }

    // The box, in device pixels, that the pages' pictures are decoded to fit; empty until the
    // view has told its size.
    QSize pictureBox() const { return m_pictureBox; }
    // The view's size in its own units and its device pixel ratio.
    Q_INVOKABLE void setViewSize(qreal width, qreal height, qreal devicePixelRatio);
    // What a page's picture item shows for its entry's source: the picture decoded for the box
    // (nothing while the box is unknown), and over it, once zoomed past, the file's own picture
    // (nothing for a picture in memory, which is whole already).
    Q_INVOKABLE QUrl fittedSource(const QUrl& source, QSize box) const;
    Q_INVOKABLE QUrl fullSource(const QUrl& source) const;
    // Whether a page zoomed to `scale` needs the file's own picture in place of its decoded
    // one of that size.
    Q_INVOKABLE bool needsFullPicture(qreal scale, int decodedWidth, int decodedHeight) const;

    const ImageViewerArgs& args() const { return *m_args; }
    // The path of the image shown; empty when there is none.
    QString currentPath() const;
    // Whether a list-changing action (trash, restore, delete, undo) is running.
    bool listActionRunning() const { return m_listActionRunning; }

    // After the first frame: the neighbours of the first page are decoded ahead.
    Q_INVOKABLE void precacheNeighbours();
    // The page view settled on another page.
    Q_INVOKABLE void pageChanged(int index);
    // The zoomable image's scale after an interaction; NaN counts as zoomed.
    Q_INVOKABLE void scaleChanged(qreal scale);
    // The view finished the page animation it was asked for.
    Q_INVOKABLE void pageAnimationFinished();
    // A key press (auto-repeated ones included); answers whether the viewer used it.
    Q_INVOKABLE bool handleKey(int key, int modifiers);
    // Whether the viewer takes this key before the app's shortcuts do (Escape closes the viewer
    // only).
    Q_INVOKABLE bool takesKey(int key, int modifiers) const;
    Q_INVOKABLE void chooseMenuEntry(int entry);
    // A page's zoom state, owned by the page's view.
    Q_INVOKABLE QObject* newZoomController(QObject* owner) const;
    // The shadow's blur and the margins around the image in a window of that size.
    Q_INVOKABLE QVariantMap imageLayout(qreal width, qreal height) const;
    // The end of a vertical drag of the pages by `dy`: whether it closes the viewer.
    Q_INVOKABLE bool swipeCloses(qreal dy, qreal height) const;

    Q_INVOKABLE void goToPreviousPage();
    Q_INVOKABLE void goToNextPage();
    Q_INVOKABLE void closeViewer();
    Q_INVOKABLE void copyToClipboard();
    Q_INVOKABLE void saveAs();
    Q_INVOKABLE void saveToPhotoLibrary();
    Q_INVOKABLE void showInfo();
    // The share button's rectangle in the window is the sheet's anchor.
    Q_INVOKABLE void share(qreal x, qreal y, qreal width, qreal height);
    Q_INVOKABLE void crop();
    Q_INVOKABLE void moveToTrash();
    Q_INVOKABLE void restore();
    Q_INVOKABLE void deleteForGood();

    // The actions as tasks, for the invokables above and for tests that await them.
    QCoro::Task<> copyImageToClipboard();
    QCoro::Task<> saveImageAs();
    QCoro::Task<> saveImageToPhotoLibrary();
    QCoro::Task<> shareImage(QRectF anchor);
    QCoro::Task<> moveToTrashInViewer();
    QCoro::Task<> restoreInViewer();
    QCoro::Task<> deleteInViewer();
    // The notice's "Undo" after a trash.
    QCoro::Task<> undoTrash(bool jumpToLast);
    // Crops the image shown: the overlay, then the file written, the item stored and the page
    // shown afresh. Finished by the item's id, wherever its page has moved meanwhile.
    QCoro::Task<> cropImage();

signals:
    void changed();
    void pagesChanged();
    // The view animates to the page over kPageMillis, linear, then calls pageAnimationFinished.
    void animatePage(int index);
    // The view shows the page at once.
    void jumpToPage(int index);
    void pictureBoxChanged();

private:
    enum class ListChange { trash, restore, remove };

    QCoro::Task<> animateToPage(int index);
    void jumpTo(int index);
    void showInfoNotice(const QString& text, std::optional<NoticeAction> action = std::nullopt);
    void showErrorNotice(const QString& text);
    QCoro::Task<> changeList(ListChange change);
    QCoro::Task<> applyListChange(ListChange change, QString id);
    int indexOfId(const QString& id) const;
    void rebuild();
    void start(QCoro::Task<> task, const char* what);
    void showCroppedPicture(int index, const QString& id, const QImage& picture);
    void endCrop(const QString& id);
    void precacheAt(std::initializer_list<int> indexes);
    void precacheItem(const GalleryItem& item);

    // Shared with the running actions, which may outlive the viewer.
    std::shared_ptr<ImageViewerArgs> m_args;
    ImageViewerServices m_services;
    NoticeHost* m_notices;
    int m_currentIndex = 0;
    // The item whose crop runs, and the one whose cropped picture shows with the spinner.
    QString m_croppingId;
    QString m_busyId;
    // The pictures shown in place of their files, by item id (the pages' order may change).
    QHash<QString, std::shared_ptr<DecodedImageHandle>> m_decodedPictures;
    bool m_pointerInside = false;
    bool m_swipeToClose = true;
    bool m_swipeEnabled = true;
    bool m_listActionRunning = false;
    bool m_rebuilding = false;
    std::optional<SharedCompletion<>> m_pageAnimation;
    QSize m_pictureBox;
    // The neighbours being decoded ahead; the next page change drops those not yet begun.
    std::vector<std::unique_ptr<PictureTicket>> m_precaching;
    // Asked for before the view told its size: done once it does.
    bool m_neighboursWanted = false;
};

} // namespace gp
