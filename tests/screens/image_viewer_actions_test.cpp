// The viewer's actions on the real gallery notifier over a store in memory, with the host
// channel answered by a fake messenger.

#include "gallery/store/gallery_notifier.h"
#include "gallery/viewer/viewer_gallery_actions.h"
#include "screens/viewer/image_viewer_view_model.h"
#include "support/fake_messenger.h"
#include "support/full_file_system.h"
#include "support/gate.h"
#include "support/memory_stores.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace gp;
using gp::test::runTask;

// Waits on the event loop for the condition, failing the test when it does not come.
#define WAIT_TRUE(condition)                                                                       \
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, 5000)) << #condition

namespace {

// Both the notifier's clock and the viewer's return this instant, so whenDeleted can be compared
// exactly and the days left come out whole.
const DateTime kNow = *DateTime::parseIso("2024-05-31T12:00:00.000Z");

// The file name follows from the id, so item("a") stands for a.png, and the tests build paths in
// the storage folder by the same rule. All items share one timestamp, so the order checked in
// SetUp comes from the order of insertion.
GalleryItem item(const QString& id) {
    GalleryItem i;
    i.id = id;
    i.fileName = id + QStringLiteral(".png");
    i.timestamp = *DateTime::parseIso("2024-05-01T09:30:00.000Z");
    i.alias = QStringLiteral("Office Mac");
    return i;
}

// Reduces a list to its ids, so one comparison checks both which items are left and their order.
QStringList ids(const QList<GalleryItem>& items) {
    QStringList out;
    for (const auto& i : items)
        out << i.id;
    return out;
}

// A missing or unreadable file gives an empty array, so a comparison with expected bytes fails
// instead of stopping the test.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each test drives a view model built from services(), whose callbacks write into the members
// below, and then compares the viewer's own list, the gallery's state and the files on disk. The
// members are initialised in the order they are declared: storage needs home, persistence needs
// storage and gallery needs persistence, so they can't be reordered freely.
class ViewerActions : public ::testing::Test {
protected:
    test::TemporaryHome home;
    QString storage = home.path() + QStringLiteral("/storage");
    test::MemoryGalleryPersistence persistence{storage};
    GalleryNotifier gallery{persistence, [] { return kNow; }};
    test::FakeMessenger messenger;
    // One entry for each time the viewer asks to close, holding the text it passed along, if it
    // passed one.
    std::vector<std::optional<QString>> closes;
    // What the confirm dialog returns: empty stands for a dialog dismissed without a choice, false
    // for a refusal. It is read when the dialog is asked for, so a test may change it between two
    // actions on the same viewer.
    std::optional<bool> answer = true;
    // Logs the confirm dialogs as "title / message" and the save dialogs as "save " and the
    // suggested name, in the order they came.
    QStringList confirmations;
    // The path picked in the save dialog; empty means the dialog was cancelled.
    std::optional<QString> savePath;
    QStringList opened;
    QList<GalleryItem> infos;

    // Leaves three small files on disk and three matching items in the gallery, each file with
    // text of its own so that a copy can be traced to its source.
    void SetUp() override {
        QDir().mkpath(storage);
        QList<GalleryItem> items{item("a"), item("b"), item("c")};
        for (const auto& i : items) {
            QFile f(storage + "/" + i.fileName);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("pixels of " + i.id.toLatin1());
        }
        // Items are dispatched last to first because the gallery puts the newest in front: adding
        // c, b, a lists them as a, b, c.
        for (auto it = items.rbegin(); it != items.rend(); ++it)
            runTask(gallery.dispatch(AddGalleryItemAction{*it}));
        // The tests address gallery.state() by position, 0 for a up to 2 for c, so a wrong order
        // here would make their later checks meaningless.
        ASSERT_EQ(ids(gallery.state()), (QStringList{"a", "b", "c"}));
    }

    // The callbacks capture the fixture, which outlives the view models the tests create as
    // locals. Tests that need sharing, a photo library or save progress add them to the returned
    // object before handing it to the view model.
    ImageViewerServices services() {
        ImageViewerServices s;
        s.gallery = &gallery;
        s.storageFolder = storage;
        s.host = HostChannel(&messenger);
        s.now = [] { return kNow; };
        s.close = [this](std::optional<QString> result) { closes.push_back(result); };
        s.confirm = [this](QString title, QString message) -> QCoro::Task<std::optional<bool>> {
            confirmations << title + " / " + message;
            // g++ 12 [co-return-member]
            const std::optional<bool> given = answer;
            co_return given;
        };
        s.showSaveDialog = [this](QString suggested) -> QCoro::Task<std::optional<QString>> {
            confirmations << "save " + suggested;
            const std::optional<QString> chosen = savePath;
            co_return chosen;
        };
        // The path is logged just as it arrives, so a test can see that nothing was quoted or
        // escaped on the way.
        s.openFile = [this](QString path) -> QCoro::Task<int> {
            opened << path;
            co_return 0;
        };
        s.showImageInfo = [this](GalleryItem shown) { infos << shown; };
        return s;
    }

    // An empty list means the whole gallery. A test passes its own list to show a viewer whose
    // items differ from what the gallery holds.
    std::unique_ptr<ImageViewerViewModel> viewer(int index, QList<GalleryItem> items = {}) {
        ImageViewerArgs args;
        args.items = items.isEmpty() ? gallery.state() : items;
        args.initialIndex = index;
        return std::make_unique<ImageViewerViewModel>(std::move(args), services());
    }

    // Lets the notice that follows a trash (one turn later) and the queued replies arrive.
    static void settle() {
        // One pass may queue events that only a later pass delivers, so several are made; the
        // fixed count keeps the wait bounded.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

// One reply of the host: answer prepares the messenger and notice is the text the viewer must then
// show.
struct CopyRow {
    const char* name;
    std::function<void(test::FakeMessenger&)> answer;
    const char* notice;
};

class CopyAnswers : public ViewerActions, public ::testing::WithParamInterface<CopyRow> {};

TEST_P(CopyAnswers, OnlyTrueCountsAsCopied) {
    // The reply has to be in place before the copy starts, since the messenger answers during the
    // call.
    GetParam().answer(messenger);
    auto model = viewer(1);
    runTask(model->copyImageToClipboard());
    // Exactly one call must have gone out; its arguments are read next. Index 1 is b, hence b.png
    // in the path.
    ASSERT_EQ(messenger.calls, QStringList{"copyImage"});
    EXPECT_EQ(messenger.callArguments.value(0).toMap().value("imagePath").toString(),
              storage + "/b.png");
    EXPECT_EQ(model->noticeHost().message(), QString::fromLatin1(GetParam().notice));
}

// The textTrue row guards against a loose conversion: QVariant turns the text "true" into true
// with toBool(), yet it must not count as success. The notImplemented row prepares no reply at
// all.
INSTANTIATE_TEST_SUITE_P(
    Table, CopyAnswers,
    ::testing::Values(
        CopyRow{"copied", [](auto& m) { m.answer("copyImage", true); }, "Copied to clipboard"},
        CopyRow{"refused", [](auto& m) { m.answer("copyImage", false); }, "Failed to copy"},
        CopyRow{"null", [](auto& m) { m.answer("copyImage", QVariant()); }, "Failed to copy"},
        CopyRow{"textTrue", [](auto& m) { m.answer("copyImage", "true"); }, "Failed to copy"},
        CopyRow{"error", [](auto& m) { m.fail("copyImage"); }, "Failed to copy"},
        CopyRow{"notImplemented", [](auto&) {}, "Failed to copy"}),
    [](const auto& info) { return std::string(info.param.name); });

// savePath stays empty, so the dialog reports a cancel. The viewer still has to suggest the item's
// own file name, but writes no notice.
TEST_F(ViewerActions, SaveAsCancelledDoesNothing) {
    auto model = viewer(0);
    runTask(model->saveImageAs());
    EXPECT_EQ(confirmations, QStringList{"save a.png"});
    EXPECT_FALSE(model->noticeHost().shown());
}

TEST_F(ViewerActions, SaveAsCopiesAndOffersToOpenTheCopy) {
    // The space and the apostrophe would show up as a wrong path if the name were quoted or split
    // between the dialog, the copy and the open call.
    savePath = home.path() + "/Pictures with space/it's mine.png";
    QDir().mkpath(home.path() + "/Pictures with space");
    auto model = viewer(2);
    runTask(model->saveImageAs());
    EXPECT_EQ(readAll(*savePath), QByteArray("pixels of c"));
    ASSERT_EQ(model->noticeHost().message(), "Image saved");
    ASSERT_EQ(model->noticeHost().actionLabel(), "Open");
    // Opening runs as a task of its own, so the event loop has to turn before the path appears in
    // opened.
    model->noticeHost().runAction();
    settle();
    EXPECT_EQ(opened, QStringList{*savePath});
}

TEST_F(ViewerActions, SaveAsThatBreaksOffLeavesTheOldFileWhole) {
    // Large enough for several pieces, so the copy breaks off half way.
    QFile big(storage + "/a.png");
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // 1,048,576 bytes take the place of the short text SetUp wrote to a.png, which is the image
    // shown when no index is given.
    big.write(QByteArray(1024 * 1024, 'p'));
    big.close();
    savePath = home.path() + "/existing.png";
    QFile existing(*savePath);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();

    auto s = services();
    // Throws at the first report above 307,200 bytes, under a third of the file, so part of the
    // copy has already been written when the error comes.
    s.saveProgress = [](qint64 written) {
        if (written > 300 * 1024)
            throw AppError("No space left on device");
    };
    ImageViewerArgs args;
    args.items = gallery.state();
    ImageViewerViewModel model(std::move(args), std::move(s));
    runTask(model.saveImageAs());
    // The target may only be replaced once the copy is complete; writing straight into it would
    // have lost "keep me" by now.
    EXPECT_EQ(readAll(*savePath), QByteArray("keep me"));
    EXPECT_EQ(model.noticeHost().message(), "No space left on device");
    EXPECT_EQ(model.noticeHost().textRole(), "onError");
    // The storage folder is a directory, so the Files filter leaves it out, and a visible leftover
    // of the broken copy would appear beside existing.png.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files), QStringList{"existing.png"});
}

// A small image fits in the save file's buffer: only the flush at the end meets the full disk.
TEST_F(ViewerActions, SaveAsOntoAFullDiskLeavesTheOldFileAndSaysTheDiskIsFull) {
    test::FullFileSystem disk;
    GP_REQUIRE_MOUNTED(disk);
    // The old file is written first and the space used up after it, so the target exists but the
    // copy has no room.
    savePath = disk.fillAfterWriting("existing.png", "keep me");
    ASSERT_FALSE(savePath->isEmpty());
    auto model = viewer(0);
    runTask(model->saveImageAs());
    EXPECT_EQ(readAll(*savePath), QByteArray("keep me"));
    // Looks for the system's text for a full disk anywhere in the message, so words around it
    // don't matter.
    EXPECT_TRUE(model->noticeHost().message().contains("No space left on device"))
        << model->noticeHost().message().toStdString();
    EXPECT_EQ(model->noticeHost().textRole(), "onError");
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files), QStringList{"existing.png"});
}

TEST_F(ViewerActions, SaveAsOntoTheImageItselfLosesNothing) {
    // Source and target are the same file. Opening the target for writing before the source was
    // read would truncate it and leave nothing to copy.
    savePath = storage + "/b.png";
    auto model = viewer(1);
    runTask(model->saveImageAs());
    EXPECT_EQ(readAll(storage + "/b.png"), QByteArray("pixels of b"));
    EXPECT_EQ(model->noticeHost().message(), "Image saved");
}

TEST_F(ViewerActions, TrashTheMiddleOfThreeThenUndo) {
    auto model = viewer(1);
    // The spy has to be connected before the trash, or the jump would be missed.
    QSignalSpy jumps(model.get(), &ImageViewerViewModel::jumpToPage);
    runTask(model->moveToTrashInViewer());
    settle();
    // Trashing takes b out of the viewer's list, while the gallery keeps it at position 1 with
    // whenDeleted set. That is why gallery.state()[1] below is still b.
    EXPECT_EQ(ids(model->args().items), (QStringList{"a", "c"}));
    // The index stays 1 but now means c, which moved up into the gap.
    EXPECT_EQ(model->currentIndex(), 1);
    // last() on an empty spy is undefined, so the test must stop here if no jump came.
    ASSERT_FALSE(jumps.isEmpty());
    EXPECT_EQ(jumps.last().value(0).toInt(), 1);
    EXPECT_TRUE(gallery.state()[1].whenDeleted.has_value());
    EXPECT_EQ(*gallery.state()[1].whenDeleted, kNow);
    ASSERT_EQ(model->noticeHost().message(), "Moved to Trash");
    ASSERT_EQ(model->noticeHost().actionLabel(), "Undo");

    runTask(model->undoTrash(false));
    EXPECT_EQ(ids(model->args().items), (QStringList{"a", "b", "c"}));
    // The undo puts b back in its old place and shows it again, rather than staying on c.
    EXPECT_EQ(model->currentIndex(), 1);
    EXPECT_FALSE(gallery.state()[1].whenDeleted.has_value());
    EXPECT_EQ(model->noticeHost().message(), "Restored");
    // -1 means that no removal is waiting to be undone.
    EXPECT_EQ(model->args().removedIndex, -1);
}

TEST_F(ViewerActions, TrashTheOnlyImageClosesWithTheText) {
    // The viewer gets only b while the gallery holds three items, so closing has to depend on the
    // viewer's own list.
    auto model = viewer(0, {item("b")});
    runTask(model->moveToTrashInViewer());
    ASSERT_EQ(closes.size(), 1u);
    // The text travels with the close request and the viewer raises no notice itself, as the check
    // on noticeHost() below confirms.
    EXPECT_EQ(closes[0], QString("Moved to Trash"));
    EXPECT_TRUE(gallery.state()[1].whenDeleted.has_value());
    EXPECT_FALSE(model->noticeHost().shown());
}

TEST_F(ViewerActions, TrashTheLastOfSeveralShowsThePreviousAndUndoFindsItAgain) {
    // Index 2 is the last of three. With two items left it is out of range and drops to 1; the
    // undo restores c and index 2.
    auto model = viewer(2);
    runTask(model->moveToTrashInViewer());
    settle();
    EXPECT_EQ(ids(model->args().items), (QStringList{"a", "b"}));
    EXPECT_EQ(model->currentIndex(), 1);
    EXPECT_EQ(model->noticeHost().message(), "Moved to Trash");
    runTask(model->undoTrash(true));
    EXPECT_EQ(ids(model->args().items), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(model->currentIndex(), 2);
}

// Calls the gallery actions directly, without a view model, to reach a state where the remembered
// position no longer exists.
TEST_F(ViewerActions, UndoAfterTheListShrankGoesToItsEnd) {
    ImageViewerArgs args;
    args.items = gallery.state();
    // Takes c out from position 2. Deleting a next leaves only b, so the remembered position lies
    // past the end of a list of one.
    runTask(setTrashedAt(gallery, args, 2, false, kNow));
    runTask(deleteItemForGood(gallery, args, 0));
    ASSERT_EQ(ids(args.items), QStringList{"b"});
    // c can't go back to position 2, so it is appended and its new index, 1, is returned.
    EXPECT_EQ(runTask(undoTrashInViewer(gallery, args)), 1);
    EXPECT_EQ(ids(args.items), (QStringList{"b", "c"}));
    // The first undo used up the removal, so the second has nothing to restore and answers -2.
    EXPECT_EQ(runTask(undoTrashInViewer(gallery, args)), -2);
}

TEST_F(ViewerActions, RestoreTakesTheItemOutOfTheTrash) {
    // The function accepts every item, so the viewer below opens on a gallery that is wholly in
    // the trash.
    runTask(gallery.dispatch(UpdateGalleryItemsAction{[](auto&) { return true; }, kNow}));
    auto model = viewer(0);
    ASSERT_TRUE(model->trashed());
    // Trashed and viewed at the same fixed instant, so none of the 30 days has passed.
    EXPECT_EQ(model->daysLeftText(), "30 days left until permanently deleted");
    runTask(model->restoreInViewer());
    EXPECT_FALSE(gallery.state()[0].whenDeleted.has_value());
    // A restored item leaves the list of a viewer showing the trash, though the gallery still
    // holds it.
    EXPECT_EQ(ids(model->args().items), (QStringList{"b", "c"}));
    EXPECT_EQ(model->noticeHost().message(), "Restored");
}

TEST_F(ViewerActions, DeleteAsksFirst) {
    auto model = viewer(1);
    // A dismissed dialog and an explicit no are both refusals: neither may touch the item or its
    // file.
    for (std::optional<bool> no : {std::optional<bool>(), std::optional<bool>(false)}) {
        answer = no;
        runTask(model->deleteInViewer());
        EXPECT_EQ(ids(gallery.state()), (QStringList{"a", "b", "c"}));
        EXPECT_TRUE(QFile::exists(storage + "/b.png"));
    }
    // Both refusals logged the same question; this reads the first. The file name in it tells the
    // user which image is meant.
    EXPECT_EQ(confirmations.value(0), "Delete permanently? / Delete b.png?");

    answer = true;
    runTask(model->deleteInViewer());
    EXPECT_EQ(ids(gallery.state()), (QStringList{"a", "c"}));
    // Deleting for good removes the image file as well as the gallery item.
    EXPECT_FALSE(QFile::exists(storage + "/b.png"));
    EXPECT_EQ(ids(model->args().items), (QStringList{"a", "c"}));
    EXPECT_EQ(model->noticeHost().message(), "Deleted permanently");
}

TEST_F(ViewerActions, AFailedStoreWriteLeavesTheListAndShowsTheError) {
    auto model = viewer(1);
    // Set only now, because the writes made by SetUp had to succeed.
    persistence.failWrites = true;
    // Both actions run on the same viewer, so the second also shows that the first failure left it
    // usable. answer is still true, so the delete gets past its question and on to the failing
    // write.
    for (auto action : {&ImageViewerViewModel::moveToTrashInViewer,
                        &ImageViewerViewModel::deleteInViewer}) {
        runTask(((*model).*action)());
        EXPECT_EQ(ids(model->args().items), (QStringList{"a", "b", "c"}));
        EXPECT_EQ(model->currentIndex(), 1);
        EXPECT_EQ(model->noticeHost().message(), persistence.failure);
        EXPECT_EQ(model->noticeHost().textRole(), "onError");
        // The flag is up while a write runs, and a failure has to lower it just as success does.
        EXPECT_FALSE(model->listActionRunning());
    }
    EXPECT_FALSE(gallery.state()[1].whenDeleted.has_value());
    // The image file must survive when the store can't record the deletion, or the gallery would
    // list an item with no picture.
    EXPECT_TRUE(QFile::exists(storage + "/b.png"));
    EXPECT_EQ(model->args().removedIndex, -1);
}

TEST_F(ViewerActions, AHeldDeleteTrashesOnlyTheImageShown) {
    auto model = viewer(0);
    test::Gate gate;
    // Writes from here on stop at the gate, so the first action stays unfinished until the test
    // opens it.
    persistence.writeGate = &gate;
    // The first press trashes "a"; the repeats arrive while its write is still held.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(model->handleKey(Qt::Key_Delete, Qt::NoModifier));
    // Gives the repeated presses every chance to act while the first is still held.
    settle();
    EXPECT_TRUE(model->listActionRunning());
    gate.open();
    WAIT_TRUE(!model->listActionRunning());
    settle();
    // Without the guard the presses could go on to b and c, as each becomes the image shown once
    // the one before it is gone.
    EXPECT_TRUE(gallery.state()[0].whenDeleted.has_value());
    EXPECT_FALSE(gallery.state()[1].whenDeleted.has_value());
    EXPECT_FALSE(gallery.state()[2].whenDeleted.has_value());
    EXPECT_EQ(ids(model->args().items), (QStringList{"b", "c"}));
}

TEST_F(ViewerActions, AFailedShareShowsItsText) {
    auto s = services();
    QStringList shared;
    // Decides the fake's behaviour and is read at each share: empty throws, a value is returned.
    // It hides the fixture's own answer. Being captured by reference, it and shared are declared
    // before the model that uses them.
    std::optional<ShareOutcome> answer;
    s.share = [&shared, &answer](QString path, QRectF anchor) -> QCoro::Task<ShareOutcome> {
        // Logged before the throw, so a failed share can still be checked for its path and anchor.
        shared << path + QStringLiteral(" at %1,%2").arg(anchor.x()).arg(anchor.y());
        if (!answer)
            throw AppError("No application can take this file");
        co_return *answer;
    };
    ImageViewerArgs args;
    args.items = gallery.state();
    args.initialIndex = 2;
    ImageViewerViewModel model(std::move(args), std::move(s));
    runTask(model.shareImage(QRectF(10, 20, 60, 60)));
    EXPECT_EQ(shared, QStringList{storage + "/c.png at 10,20"});
    EXPECT_EQ(model.noticeHost().message(), "No application can take this file");

    // The file copied to the clipboard is said so; one opened elsewhere needs no word.
    model.noticeHost().close();
    // The error notice was closed just before, so a notice seen after this share could only come
    // from the share itself.
    answer = ShareOutcome::success;
    runTask(model.shareImage(QRectF(10, 20, 60, 60)));
    EXPECT_FALSE(model.noticeHost().shown());
    answer = ShareOutcome::copied;
    runTask(model.shareImage(QRectF(10, 20, 60, 60)));
    EXPECT_EQ(model.noticeHost().message(), "Copied to clipboard");
}

class FakePhotoLibrary : public PhotoLibrary {
public:
    // Empty means the save succeeds; otherwise it is called to throw the failure under test.
    std::function<void()> outcome;
    QStringList saved;
    QCoro::Task<> saveImage(QString path, QString album) override {
        // Recorded before the outcome runs, so the failing rows can also check the path and the
        // album.
        saved << album + ": " + path;
        // Calling an empty std::function would throw std::bad_function_call, so success has to
        // skip it.
        if (outcome)
            outcome();
        // Makes the function a coroutine, so an exception from outcome is carried by the task to
        // whoever awaits it.
        co_return;
    }
};

struct LibraryRow {
    const char* name;
    std::function<void()> outcome;
    const char* notice;
};

class PhotoLibraryFailures : public ViewerActions,
                             public ::testing::WithParamInterface<LibraryRow> {};

TEST_P(PhotoLibraryFailures, MapToTheirTexts) {
    auto library = std::make_shared<FakePhotoLibrary>();
    library->outcome = GetParam().outcome;
    auto s = services();
    s.photoLibrary = library;
    s.desktop = false;
    s.phone = true;
    ImageViewerArgs args;
    args.items = gallery.state();
    ImageViewerViewModel model(std::move(args), std::move(s));
    runTask(model.saveImageToPhotoLibrary());
    // No index is given, so the first item, a, is saved, under the album name the viewer supplies.
    EXPECT_EQ(library->saved, QStringList{"Glanceport: " + storage + "/a.png"});
    EXPECT_EQ(model.noticeHost().message(), QString::fromLatin1(GetParam().notice));
}

using Kind = PhotoLibrary::FailureKind;
// The empty function in the first row lets the save succeed. In the others the notice depends only
// on the failure's kind: the detail text, such as "heic", isn't shown.
INSTANTIATE_TEST_SUITE_P(
    Table, PhotoLibraryFailures,
    ::testing::Values(
        LibraryRow{"saved", {}, "Saved to system gallery"},
        LibraryRow{"denied", [] { throw PhotoLibrary::Failure(Kind::accessDenied, "denied"); },
                   "Permission to access the gallery is denied."},
        LibraryRow{"full", [] { throw PhotoLibrary::Failure(Kind::notEnoughSpace, "full"); },
                   "Not enough space for storage."},
        LibraryRow{"format",
                   [] { throw PhotoLibrary::Failure(Kind::unsupportedFormat, "heic"); },
                   "Unsupported file formats."},
        LibraryRow{"other", [] { throw PhotoLibrary::Failure(Kind::other, "?"); },
                   "An unexpected error has occurred."}),
    [](const auto& info) { return std::string(info.param.name); });

// Only PhotoLibrary::Failure is turned into a notice. A std::logic_error passes through the view
// model's task and is thrown again by runTask.
TEST_F(ViewerActions, OtherPhotoLibraryFaultsReachTheCaller) {
    auto library = std::make_shared<FakePhotoLibrary>();
    library->outcome = [] { throw std::logic_error("not a library failure"); };
    auto s = services();
    s.photoLibrary = library;
    ImageViewerArgs args;
    args.items = gallery.state();
    ImageViewerViewModel model(std::move(args), std::move(s));
    EXPECT_THROW(runTask(model.saveImageToPhotoLibrary()), std::logic_error);
}

} // namespace
