/*
 * Feeds dropped URIs to importDroppedPaths and checks what reaches the gallery, the storage
 * folder, the notices and the log. Each table row makes real files in a temporary folder of its
 * own, runs the import to its end against a fresh in-memory gallery, and compares the outcome. The
 * page's side is played by lambdas that record into one Outcome, while warnings arrive there
 * through a replaced log sink. Limits must be set before steps() is called, since it copies them.
 */
#include "foundation/logging/logger.h"
#include "gallery/import/dropped_files.h"
#include "gallery/store/gallery_notifier.h"
#include "screens/home/drop_import.h"
#include "support/memory_stores.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace gp;
using gp::test::runTask;

namespace {

// Creates the parent folders as well, so a row can name a nested path straight away. The one-byte
// default content is no real picture; the rows tell images from other files by name alone.
void write(const QString& path, const QByteArray& bytes = "x") {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// symlink() takes native bytes, hence encodeName on both paths. It returns 0 on success and fails
// if the path already exists.
void link(const QString& target, const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()),
              0);
}

QString uri(const QString& path) {
    return QUrl::fromLocalFile(path).toString();
}

// The counters, not flags, let a row notice a step that ran twice.
struct Outcome {
    QStringList info;
    QStringList errors;
    int popped = 0;
    QList<int> tabs;
    int allShown = 0;
    QStringList warnings;
};

class DropImport : public ::testing::Test {
protected:
    // Only warnings of the "HomePage" logger are kept. The sink captures this fixture, so TearDown
    // has to restore the earlier one.
    void SetUp() override {
        m_previousSink = logging::setRecordSink([this](const LogRecord& record) {
            if (record.loggerName == "HomePage" && record.level.value == LogLevel::warning().value)
                outcome.warnings << record.message;
        });
    }
    void TearDown() override { logging::setRecordSink(std::move(m_previousSink)); }

    // The lambdas read the fixture when they are called, but the limits are copied here; a later
    // change to `limits` does not reach steps already made.
    DropImportSteps steps() {
        DropImportSteps s;
        s.gallery = &gallery;
        s.storageFolder = [this] { return storage(); };
        s.isMounted = [this] { return mounted; };
        s.showInfo = [this](QString text) { outcome.info << text; };
        s.showError = [this](QString text) { outcome.errors << text; };
        s.popToFirstRoute = [this] { ++outcome.popped; };
        s.selectHomeTab = [this](int tab) { outcome.tabs << tab; };
        s.showAllImages = [this] { ++outcome.allShown; };
        s.limits = limits;
        return s;
    }
    QString drop() const { return dir.path() + "/drop"; }
    QString storage() const { return dir.path() + "/storage"; }
    QStringList storedNames() const {
        QStringList names;
        for (const GalleryItem& item : gallery.state())
            names << item.fileName;
        return names;
    }

    // Must stay above `persistence`, whose initialiser already uses its path.
    QTemporaryDir dir;
    test::MemoryGalleryPersistence persistence{dir.path() + "/storage"};
    GalleryNotifier gallery{persistence};
    bool mounted = true;
    DropListingLimits limits;
    Outcome outcome;

private:
    logging::RecordSink m_previousSink;
};

// Filled by position in the table below, so the order of the fields matters; the two flags at the
// end may be left out and are then false.
struct DropCase {
    const char* name;
    // Makes the files under the drop folder and answers the dropped URIs.
    std::function<QStringList(const QString& drop)> make;
    DropListingLimits limits;
    // Items added, newest first, by stored name.
    QStringList added;
    // The one notice: the info text, or the failure.
    QString info;
    bool failed = false;
    // Parts that the warnings hold, in order.
    QStringList warnings;
    bool unmountBeforeDispatch = false;
    bool failWrites = false;
};

} // namespace

TEST_F(DropImport, EachDropImportsItsImagesAndSaysHowMany) {
    const std::vector<DropCase> cases = {
        {"folder with hidden, text and a sub-folder",
         [](const QString& d) {
             // Only a.png and sub/b.jpg count: the hidden file and the text file are passed over
             // without a warning, and the sub-folder is entered.
             write(d + "/f/a.png");
             write(d + "/f/.hidden.png");
             write(d + "/f/notes.txt");
             write(d + "/f/sub/b.jpg");
             return QStringList{uri(d + "/f")};
         },
         {},
         {"a.png", "b.jpg"},
         "2 images added to Gallery",
         false,
         {}},
        {"one png",
         [](const QString& d) {
             write(d + "/one.png");
             return QStringList{uri(d + "/one.png")};
         },
         {},
         {"one.png"},
         "Image added to Gallery",
         false,
         {}},
        {"a lone text file",
         [](const QString& d) {
             write(d + "/notes.txt");
             return QStringList{uri(d + "/notes.txt")};
         },
         {},
         {},
         {},
         true,
         {}},
        {"a uri that is no file among good ones",
         [](const QString& d) {
             // The web address costs one warning and is skipped; the files on either side of it
             // still come in, in their dropped order.
             write(d + "/a.png");
             write(d + "/b.webp");
             return QStringList{uri(d + "/a.png"), "https://example.invalid/c.png",
                                uri(d + "/b.webp")};
         },
         {},
         {"a.png", "b.webp"},
         "2 images added to Gallery",
         false,
         {"Could not process dropped URI https://example.invalid/c.png"}},
        {"a link loop and links to a folder and a file outside",
         [](const QString& d) {
             // None of the three links may be followed: the loop would lead back into /f, and the
             // other two would bring in c.png from outside the dropped folder. Only a.png is left.
             write(d + "/f/a.png");
             link(d + "/f", d + "/f/loop");
             write(d + "/outside/c.png");
             link(d + "/outside", d + "/f/elsewhere");
             link(d + "/outside/c.png", d + "/f/c-link.png");
             return QStringList{uri(d + "/f")};
         },
         {},
         {"a.png"},
         "Image added to Gallery",
         false,
         {}},
        {"the depth cap",
         [](const QString& d) {
             // The first limit is the depth. With 2, p0 at depth 0, p1 at 1 and p2 at 2 are taken
             // and d3 is not entered. The expected order fits a walk by name, in which d1 comes
             // before p0.png, so the deepest file is collected first.
             write(d + "/f/p0.png");
             write(d + "/f/d1/p1.png");
             write(d + "/f/d1/d2/p2.png");
             write(d + "/f/d1/d2/d3/p3.png");
             return QStringList{uri(d + "/f")};
         },
         {2, 100},
         {"p2.png", "p1.png", "p0.png"},
         "3 images added to Gallery",
         false,
         {"Stopped listing the dropped folder ", "/f at depth 2"}},
        {"the file cap over two folders",
         [](const QString& d) {
             // The second limit counts files over the whole drop: a.png and b.png use up the two,
             // so neither c.png nor the second folder's d.png comes in.
             for (const char* name : {"a", "b", "c"})
                 write(d + "/f/" + name + ".png");
             write(d + "/g/d.png");
             return QStringList{uri(d + "/f"), uri(d + "/g")};
         },
         {32, 2},
         {"a.png", "b.png"},
         "2 images added to Gallery",
         false,
         {"/f at 2 files"}},
        {"a page gone before the dispatch",
         [](const QString& d) {
             // The file itself is fine; the page is reported as gone, so nothing is stored and
             // neither a notice nor an error is shown.
             write(d + "/one.png");
             return QStringList{uri(d + "/one.png")};
         },
         {},
         {},
         {},
         false,
         {},
         true},
        {"three paths, one missing",
         [](const QString& d) {
             // gone.png is named but not written. The expected notice counts the three paths,
             // while the gallery ends up with the two files that exist.
             write(d + "/a.png");
             write(d + "/c.jpeg");
             return QStringList{uri(d + "/a.png"), uri(d + "/gone.png"), uri(d + "/c.jpeg")};
         },
         {},
         {"a.png", "c.jpeg"},
         "3 images added to Gallery",
         false,
         {}},
        {"a failed store write",
         [](const QString& d) {
             // The store refuses the write: the error notice and the warning appear, and the
             // gallery stays empty.
             write(d + "/one.png");
             return QStringList{uri(d + "/one.png")};
         },
         {},
         {},
         {},
         true,
         {"Could not add dropped images to the gallery"},
         false,
         true},
    };
    for (const DropCase& row : cases) {
        SCOPED_TRACE(row.name);
        // A fresh folder, store and gallery for each row, so no file or stored name carries over
        // and changes the next row's result.
        QTemporaryDir root;
        test::MemoryGalleryPersistence store(root.path() + "/storage");
        store.failWrites = row.failWrites;
        GalleryNotifier rowGallery(store);
        outcome = {};
        limits = row.limits;
        const QStringList uris = row.make(root.path() + "/drop");
        // steps() points at the fixture's gallery and folder, so those two and the mounted check
        // are replaced by the row's own before the run.
        DropImportSteps s = steps();
        s.gallery = &rowGallery;
        s.storageFolder = [&] { return root.path() + "/storage"; };
        // The listing is the only wait before the dispatch: a page gone by then adds nothing.
        s.isMounted = [&] { return !row.unmountBeforeDispatch; };

        runTask(importDroppedPaths(s, uris));

        QStringList names;
        for (const GalleryItem& item : rowGallery.state())
            names << item.fileName;
        // One action puts its files first, in the order they were collected.
        EXPECT_EQ(names, row.added);
        // The folder is listed by name while `added` is in gallery order, so a sorted copy is
        // compared: p2, p1, p0 becomes p0, p1, p2. The row with failing writes is left out.
        if (!row.failWrites) {
            QStringList files = row.added;
            files.sort();
            EXPECT_EQ(QDir(root.path() + "/storage").entryList(QDir::Files, QDir::Name), files);
        }
        EXPECT_EQ(outcome.info, row.info.isEmpty() ? QStringList{} : QStringList{row.info});
        // A row that expects an info text is one whose import went through; the expected pop and
        // tab choice follow from that.
        const bool imported = !row.info.isEmpty();
        EXPECT_EQ(outcome.popped, imported ? 1 : 0);
        EXPECT_EQ(outcome.tabs, imported ? QList<int>{1} : QList<int>{});
        // The gallery is set to show all images before the images come in (whether or not
        // they then can be stored).
        EXPECT_EQ(outcome.allShown, imported || row.failWrites ? 1 : 0);
        EXPECT_EQ(outcome.errors,
                  row.failed ? QStringList{"Failed to add images to Gallery"} : QStringList{});
        // The messages hold the temporary folder's path, which differs from run to run, so fixed
        // parts are looked for in the joined text instead of whole lines.
        const QString warned = outcome.warnings.join('\n');
        for (const QString& part : row.warnings)
            EXPECT_TRUE(warned.contains(part)) << warned.toStdString();
        if (row.warnings.isEmpty()) {
            EXPECT_TRUE(outcome.warnings.isEmpty()) << warned.toStdString();
        }
        // Covers the lone text file and the page that was gone: with nothing imported the store
        // must not have been written at all.
        if (!imported && !row.failWrites) {
            EXPECT_EQ(store.writes, 0);
        }
    }
}
