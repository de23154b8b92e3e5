// The gallery page's model over a real gallery in a temporary folder and a real paired-device
// list in memory: the selection steps, the end of a selection when its items leave, the tab
// changes or the page goes, the page actions with their questions and notices (a failing write
// included), sharing through a fake share sheet, and rows that change in place.

#include "foundation/devices/favorites_notifier.h"
#include "gallery/store/gallery_notifier.h"
#include "screens/gallery/gallery_page_view_model.h"
#include "screens/home/home_tab.h"
#include "support/fake_share_sheet.h"
#include "support/memory_stores.h"
#include "support/qt_printers.h"
#include "support/test_env.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

using namespace gp;
using gp::test::runTask;

namespace {

const DateTime kNow = *DateTime::parseIso("2024-05-31T12:00:00.000Z");

class GalleryPage : public ::testing::Test {
protected:
    QTemporaryDir dir;
    test::MemoryGalleryPersistence persistence{dir.path()};
    GalleryNotifier gallery{persistence, [] { return kNow; }};
    FavoritesNotifier favorites{std::make_shared<test::MemoryFavoritesStore>()};
    HomeTabNotifier tabs;
    std::shared_ptr<test::FakeShareSheet> sheet = std::make_shared<test::FakeShareSheet>();
    std::shared_ptr<GalleryFilterMemory> memory = std::make_shared<GalleryFilterMemory>();
    QStringList infos, errors, asked, opened;
    QList<bool> homeFlags;
    std::optional<bool> answer = true;
    int hidden = 0, purges = 0;
    std::function<void(const QList<GalleryItem>&, int width)> prefetch;

    void SetUp() override { tabs.dispatch(SelectHomeTabAction{HomeTab::gallery}); }

    // Items with files, newest first as the gallery keeps them.
    void add(const QStringList& ids, std::optional<QString> fingerprint = std::nullopt) {
        for (const QString& id : ids) {
            QFile file(dir.path() + "/" + id + ".png");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("png");
            GalleryItem item;
            item.id = id;
            item.fileName = id + ".png";
            item.timestamp = kNow;
            item.fingerprint = fingerprint;
            item.alias = fingerprint;
            runTask(gallery.dispatch(AddGalleryItemAction{item}));
        }
    }

    std::unique_ptr<GalleryPageViewModel> make() {
        GalleryPageViewModel::Dependencies d;
        d.gallery = &gallery;
        d.favorites = &favorites;
        d.homeTab = &tabs;
        d.galleryTabShown = [this] { return tabs.state() == HomeTab::gallery; };
        d.memory = memory;
        d.itemPath = [this](const GalleryItem& i) { return dir.path() + "/" + i.fileName; };
        d.confirm = [this](QString title, QString message) -> QCoro::Task<std::optional<bool>> {
            asked << title + " | " + message;
            co_return answer;
        };
        d.showInfo = [this](QString t) { infos << t; };
        d.showError = [this](QString t) { errors << t; };
        d.hideNotice = [this] { ++hidden; };
        d.openImageViewer = [this](QList<GalleryItem> items, int index) {
            opened << QString::number(items.size()) + "@" + QString::number(index);
        };
        d.setGallerySelecting = [this](bool s) { homeFlags << s; };
        d.purgeOldTrash = [this] { ++purges; };
        d.shareSheet = sheet;
        d.now = [] { return kNow; };
        d.prefetchPictures = prefetch;
        return std::make_unique<GalleryPageViewModel>(std::move(d));
    }

    QStringList shownIds(GalleryPageViewModel& page) {
        QStringList out;
        for (const auto& i : page.itemsModel().items())
            out << i.id;
        return out;
    }
    int rowOf(GalleryPageViewModel& page, const QString& id) {
        return int(shownIds(page).indexOf(id));
    }
    QStringList trashed() {
        QStringList out;
        for (const auto& i : gallery.state())
            if (i.isInTrash())
                out << i.id;
        return out;
    }
};

} // namespace

TEST_F(GalleryPage, SelectionSteps) {
    add({"d", "c", "b", "a"});
    auto page = make();
    enum Op { longPress, tap, selectAll, invert, close };
    struct Step {
        const char* name;
        Op op;
        QString id;
        bool selecting;
        QStringList selection;
    };
    const QList<Step> steps{
        {"long press A selects it", longPress, "a", true, {"a"}},
        {"tap B adds it", tap, "b", true, {"a", "b"}},
        {"tap A removes it", tap, "a", true, {"b"}},
        {"tap B empties the selection and ends it", tap, "b", false, {}},
        {"long press C starts again", longPress, "c", true, {"c"}},
        {"a long press on a selected tile keeps it", longPress, "c", true, {"c"}},
        {"a long press on another adds it", longPress, "a", true, {"c", "a"}},
        {"invert: the others in shown order", invert, {}, true, {"b", "d"}},
        {"select all: shown order", selectAll, {}, true, {"a", "b", "c", "d"}},
        {"invert of all ends the selection", invert, {}, false, {}},
        {"close after a tap-less start", close, {}, false, {}},
    };
    for (const Step& s : steps) {
        switch (s.op) {
        case longPress:
            page->longPress(rowOf(*page, s.id));
            break;
        case tap:
            page->tap(rowOf(*page, s.id));
            break;
        case selectAll:
            page->selectAllShown();
            break;
        case invert:
            page->invertSelection();
            break;
        case close:
            page->startSelection();
            page->endSelection();
            break;
        }
        EXPECT_EQ(page->selecting(), s.selecting) << s.name;
        EXPECT_EQ(page->selection(), s.selection) << s.name;
    }
    // Every change of selection mode reached the home, once.
    EXPECT_EQ(homeFlags, QList<bool>({true, false, true, false, true, false}));
    EXPECT_EQ(hidden, 3);
    // Outside selection mode a tap opens the viewer on the shown items.
    page->tap(2);
    EXPECT_EQ(opened, QStringList({"4@2"}));
}

TEST_F(GalleryPage, SelectionEndsWhenItsItemLeavesTheTabChangesOrThePageGoes) {
    add({"b", "a"});
    auto page = make();
    page->longPress(rowOf(*page, "a"));
    // The item leaves the shown items elsewhere (the viewer trashed it): after the frame.
    runTask(gallery.dispatch(
        UpdateGalleryItemsAction{[](const GalleryItem& i) { return i.id == "a"; }, kNow}));
    EXPECT_TRUE(page->selecting());
    QTest::qWait(0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->selecting());
    EXPECT_EQ(page->selection(), QStringList());

    page->longPress(rowOf(*page, "b"));
    tabs.dispatch(SelectHomeTabAction{HomeTab::capture});
    EXPECT_FALSE(page->selecting());
    EXPECT_EQ(homeFlags, QList<bool>({true, false, true, false}));

    tabs.dispatch(SelectHomeTabAction{HomeTab::gallery});
    page->startSelection();
    page.reset();
    EXPECT_EQ(homeFlags.last(), false);
}

TEST_F(GalleryPage, TrashRestoreAndDeleteWithTheirNotices) {
    add({"e", "d", "c", "b", "a"});
    auto page = make();
    page->longPress(rowOf(*page, "a"));
    runTask(page->trashSelected());
    EXPECT_EQ(trashed(), QStringList({"a"}));
    EXPECT_FALSE(page->selecting());

    page->longPress(rowOf(*page, "b"));
    page->tap(rowOf(*page, "c"));
    page->tap(rowOf(*page, "d"));
    runTask(page->trashSelected());
    EXPECT_EQ(infos, QStringList({"Moved to Trash", "(3) Moved to Trash"}));
    EXPECT_EQ(shownIds(*page), QStringList({"e"}));

    page->selectTrash();
    EXPECT_EQ(purges, 1);
    EXPECT_TRUE(page->inTrash());
    EXPECT_EQ(page->shownCount(), 4);
    page->longPress(rowOf(*page, "b"));
    runTask(page->restoreSelected());
    EXPECT_EQ(infos.last(), "Restored");

    // Delete: cancelled and dismissed keep everything, confirmed deletes the file too.
    page->longPress(rowOf(*page, "a"));
    for (const std::optional<bool> no : {std::optional<bool>(false), std::optional<bool>()}) {
        answer = no;
        runTask(page->deleteSelected());
        EXPECT_TRUE(page->selecting());
        EXPECT_EQ(page->selection(), QStringList({"a"}));
    }
    answer = true;
    runTask(page->deleteSelected());
    EXPECT_EQ(asked, QStringList(3, "Delete permanently? | Delete a.png?"));
    EXPECT_EQ(infos.last(), "Deleted permanently");
    EXPECT_FALSE(QFile::exists(dir.path() + "/a.png"));
    EXPECT_FALSE(page->selecting());

    // "Empty Now": all of the trash, asked as a count, without selection mode.
    runTask(gallery.dispatch(
        UpdateGalleryItemsAction{[](const GalleryItem& i) { return i.id == "e"; }, kNow}));
    ASSERT_EQ(page->shownCount(), 3);
    EXPECT_TRUE(page->emptyNowShown());
    runTask(page->emptyTrashNow());
    EXPECT_EQ(asked.last(), "Delete permanently? | 3 files selected");
    EXPECT_EQ(infos.last(), "(3) Deleted permanently");
    EXPECT_EQ(gallery.state().size(), 1);
    EXPECT_EQ(page->shownCount(), 0);
    EXPECT_FALSE(page->emptyNowShown());
    EXPECT_EQ(homeFlags.count(true), homeFlags.count(false));
    EXPECT_EQ(errors, QStringList());
}

TEST_F(GalleryPage, AFailedWriteIsShownAndKeepsTheListAndTheSelection) {
    add({"b", "a"});
    auto page = make();
    page->longPress(rowOf(*page, "a"));
    persistence.failWrites = true;
    runTask(page->trashSelected());
    EXPECT_EQ(errors, QStringList(1, "Could not write the preferences file"));
    EXPECT_EQ(trashed(), QStringList());
    EXPECT_EQ(infos, QStringList());
    EXPECT_TRUE(page->selecting());

    page->tap(rowOf(*page, "b"));
    runTask(page->deleteSelected());
    EXPECT_EQ(errors.size(), 2);
    EXPECT_TRUE(page->selecting());
    EXPECT_EQ(page->selection(), QStringList({"a", "b"}));
    EXPECT_EQ(gallery.state().size(), 2);
    EXPECT_TRUE(QFile::exists(dir.path() + "/b.png"));
}

TEST_F(GalleryPage, ShareOutcomes) {
    add({"c", "b", "a"});
    auto page = make();
    const QRectF anchor(10, 20, 48, 48);
    page->longPress(rowOf(*page, "c"));
    page->tap(rowOf(*page, "a"));
    // Success ends the selection; the files go in selection order.
    runTask(page->shareSelected(anchor, nullptr));
    ASSERT_EQ(sheet->offers.size(), 1);
    EXPECT_EQ(sheet->offers[0].paths, QStringList({dir.path() + "/c.png", dir.path() + "/a.png"}));
    EXPECT_EQ(sheet->offers[0].anchor, anchor);
    EXPECT_FALSE(page->selecting());

    // Dismissed: selection mode stays.
    sheet->answer = ShareOutcome::dismissed;
    page->longPress(rowOf(*page, "b"));
    runTask(page->shareSelected(anchor, nullptr));
    EXPECT_TRUE(page->selecting());
    EXPECT_EQ(errors, QStringList());

    // A failure ends it and shows its text.
    sheet->answer.reset();
    runTask(page->shareSelected(anchor, nullptr));
    EXPECT_FALSE(page->selecting());
    EXPECT_EQ(errors, QStringList({"Sharing failed"}));
    EXPECT_EQ(sheet->offers.size(), 3);

    // Copied: the selection ends and the notice says where the files went.
    infos.clear();
    sheet->answer = ShareOutcome::copied;
    page->longPress(rowOf(*page, "b"));
    runTask(page->shareSelected(anchor, nullptr));
    EXPECT_FALSE(page->selecting());
    EXPECT_EQ(infos, QStringList({"Copied to clipboard"}));
}

TEST_F(GalleryPage, ChipsAndAnEmptiedSourceReturnToAll) {
    auto page = make();
    // Empty: "Start taking screenshots!", chosen; no "Select".
    ASSERT_EQ(page->chips().size(), 1);
    EXPECT_EQ(page->chips()[0].toMap()["label"], "Start taking screenshots!");
    EXPECT_EQ(page->chips()[0].toMap()["selected"], true);
    EXPECT_FALSE(page->selectShown());
    EXPECT_EQ(page->emptyText(), "Your screenshots will appear here");

    add({"a1", "a2"}, QString("fp-a"));
    add({"b1"}, QString("fp-b"));
    add({"own"});
    ASSERT_EQ(page->chips().size(), 4);
    EXPECT_TRUE(page->selectShown());
    page->selectFilter(1);
    EXPECT_EQ(*memory, (GalleryFilterMemory{1, QString("fp-a")}));
    EXPECT_EQ(shownIds(*page), QStringList({"a2", "a1"}));
    // A second page (the tab rebuilt) starts on the remembered source.
    EXPECT_EQ(make()->filter(), 1);

    page->startSelection();
    page->selectAllShown();
    runTask(page->trashSelected());
    EXPECT_EQ(page->filter(), kAllFilter);
    EXPECT_EQ(*memory, GalleryFilterMemory());
    EXPECT_EQ(shownIds(*page), QStringList({"own", "b1"}));
}

TEST_F(GalleryPage, RowsChangeInPlace) {
    add({"e", "d", "c", "b", "a"});
    auto page = make();
    GalleryItemsModel& model = page->itemsModel();
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    page->longPress(rowOf(*page, "b"));
    EXPECT_EQ(changed.size(), 1);
    page->tap(rowOf(*page, "c"));
    page->tap(rowOf(*page, "e"));
    runTask(page->trashSelected());
    EXPECT_EQ(shownIds(*page), QStringList({"a", "d"}));
    // "e" alone, then "b" and "c" together.
    EXPECT_EQ(removed.size(), 2);
    EXPECT_EQ(reset.size(), 0);

    add({"f"});
    EXPECT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    // A crop raises a version: that row changes, nothing moves.
    changed.clear();
    GalleryItem cropped = gallery.state()[1];
    cropped.version = 1;
    runTask(gallery.dispatch(AddGalleryItemAction{cropped}));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(model.data(model.index(1), GalleryItemsModel::ImageRole).toUrl(),
              QUrl("image://gallery/a/1"));
    EXPECT_EQ(reset.size(), 0);
}

// The grid's table over the shown items: row-major (from the right when mirrored), fillers after
// the last item, and the items' changes as cells that change in place, with only the last row
// coming or going. Qt's model tester checks every signal against the table's contents.
TEST_F(GalleryPage, TheGridsTableFollowsTheItemsInPlace) {
    add({"e", "d", "c", "b", "a"}); // shown a, b, c, d, e
    auto page = make();
    GalleryGridModel& cells = page->cellsModel();
    QAbstractItemModelTester tester(&cells, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The table as text: rows by "|", fillers as ".".
    const auto table = [&] {
        QStringList rows;
        for (int r = 0; r < cells.rowCount(); ++r) {
            QStringList row;
            for (int c = 0; c < cells.columnCount(); ++c) {
                const QModelIndex at = cells.index(r, c);
                const int item = cells.data(at, GalleryGridModel::ItemIndexRole).toInt();
                const QString id = cells.data(at, GalleryItemsModel::IdRole).toString();
                EXPECT_EQ(item < 0, id.isEmpty()) << r << "," << c;
                if (item >= 0) {
                    EXPECT_EQ(shownIds(*page)[item], id);
                }
                row << (item < 0 ? "." : id);
            }
            rows << row.join(' ');
        }
        return rows.join(" | ");
    };
    QSignalSpy removed(&cells, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&cells, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&cells, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&cells, &QAbstractItemModel::dataChanged);
    // The first row of the changed cells; -1 for none.
    const auto firstChangedRow = [&] {
        int first = -1;
        for (const QList<QVariant>& signal : changed) {
            const int row = signal[0].toModelIndex().row();
            first = first < 0 ? row : std::min(first, row);
        }
        return first;
    };

    cells.setColumns(2);
    EXPECT_EQ(table(), "a b | c d | e .");
    cells.setMirrored(true);
    EXPECT_EQ(table(), "b a | d c | . e");
    cells.setMirrored(false);
    EXPECT_EQ(reset.size(), 1);
    reset.clear();
    changed.clear();

    struct Step {
        const char* what;
        std::function<void()> run;
        const char* table;
        int removedRows, insertedRows, firstChanged;
    };
    const Step steps[] = {
        // "c" leaves: "d" and "e" move up a cell, the last row goes.
        {"trash c",
         [&] {
             page->longPress(rowOf(*page, "c"));
             runTask(page->trashSelected());
         },
         "a b | d e", 1, 0, 1},
        // Selecting marks a cell in place.
        {"select d", [&] { page->longPress(rowOf(*page, "d")); }, "a b | d e", 0, 0, 1},
        // A new first item shifts every cell; a row comes at the end.
        {"add f",
         [&] {
             page->endSelection();
             add({"f"});
         },
         "f a | b d | e .", 0, 1, 0},
        // Three columns: the table is laid out afresh.
        {"3 columns", [&] { cells.setColumns(3); }, "f a b | d e .", 0, 0, -1},
    };
    for (const Step& step : steps) {
        removed.clear();
        inserted.clear();
        changed.clear();
        step.run();
        EXPECT_EQ(table(), step.table) << step.what;
        EXPECT_EQ(removed.size(), step.removedRows) << step.what;
        EXPECT_EQ(inserted.size(), step.insertedRows) << step.what;
        EXPECT_EQ(firstChangedRow(), step.firstChanged) << step.what;
    }
    EXPECT_EQ(reset.size(), 1); // the column change only
}

// A tile's drag carries its own file first; the other selected ones come along only when two
// or more are selected; an unselected tile in selection mode joins the selection first.
TEST_F(GalleryPage, ADraggedTileCarriesItsFileAndTheRestOfTheSelection) {
    add({"d", "c", "b", "a"}); // shown a, b, c, d
    auto page = make();
    const auto uris = [this](const QStringList& ids) {
        QString list;
        for (const QString& id : ids)
            list += QUrl::fromLocalFile(dir.path() + "/" + id + ".png").toString() + "\r\n";
        return list;
    };
    struct Case {
        const char* name;
        QStringList selectedBefore; // empty: not selecting
        QString dragged;
        QStringList carried;
        QStringList selectedAfter;
    };
    const std::vector<Case> cases = {
        {"one tile outside selection mode", {}, "b", {"b"}, {}},
        {"one of three selected", {"a", "c", "d"}, "c", {"c", "a", "d"}, {"a", "c", "d"}},
        {"the only selected one", {"b"}, "b", {"b"}, {"b"}},
        {"an unselected tile joins the selection", {"d"}, "a", {"a", "d"}, {"d", "a"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        page->endSelection();
        for (const QString& id : row.selectedBefore)
            page->longPress(rowOf(*page, id));

        const QVariantMap data = page->startDrag(rowOf(*page, row.dragged));

        EXPECT_EQ(data.value("text/uri-list").toString(), uris(row.carried));
        EXPECT_EQ(data.value("application/x-glanceport-gallery-item-ids").toString(),
                  row.carried.join('\n'));
        EXPECT_EQ(page->selection(), row.selectedAfter);
    }
    EXPECT_TRUE(page->startDrag(99).isEmpty());
}

// The row the scroll reaches next is decoded ahead: both rows next to the view before the first
// scroll, then only the one in the scroll's direction; nothing is asked while the rows in view
// stay, and nothing once the page goes.
TEST_F(GalleryPage, TheRowAheadOfTheScrollIsDecodedFirst) {
    QStringList ids;
    for (int i = 19; i >= 0; --i)
        ids << QString::number(i);
    // Shown newest first: "0" to "19", five rows of four.
    add(ids);
    QList<QStringList> requests;
    prefetch = [&requests](const QList<GalleryItem>& items, int width) {
        QStringList out;
        for (const GalleryItem& item : items)
            out << item.id;
        requests << out;
        if (!items.isEmpty()) {
            EXPECT_EQ(width, 500);
        }
    };
    auto page = make();
    page->cellsModel().setColumns(4);
    struct Step {
        double contentY;
        std::optional<QStringList> ahead;
    };
    // Rows 100 high, 150 in view.
    for (const Step& s : {Step{-8, QStringList({"8", "9", "10", "11"})}, Step{0, std::nullopt},
                          // Down: row 3 comes next, not row 0 behind.
                          Step{120, QStringList({"12", "13", "14", "15"})}, Step{130, std::nullopt},
                          // Up, with row 0 in view: nothing above it.
                          Step{90, QStringList()},
                          // Down to the last row: nothing below it.
                          Step{260, QStringList()},
                          // Up again: row 1 comes next.
                          Step{220, QStringList({"4", "5", "6", "7"})}}) {
        requests.clear();
        page->prefetchAround(s.contentY, 150, 100, 500);
        if (s.ahead) {
            ASSERT_EQ(requests.size(), 1) << s.contentY;
            EXPECT_EQ(requests[0], *s.ahead) << s.contentY;
        } else {
            EXPECT_TRUE(requests.isEmpty()) << s.contentY;
        }
    }
    requests.clear();
    page.reset();
    EXPECT_EQ(requests, QList<QStringList>({QStringList()}));
}
