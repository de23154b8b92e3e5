/*
 * Tests the two file jobs of the phone side against real folders: moving shared attachments into
 * the gallery, and clearing plain files from the temporary and app-group folders. Each test forces
 * a platform, and the host is a fake messenger with prepared answers, so the iOS, Android and
 * desktop branches can run on one machine. A common fixture builds the folders, hands out steps
 * that point at them, and collects what ClearCacheAction logs. Its teardown undoes the platform
 * override and the log sink, which would otherwise carry over into later tests.
 */
#include "foundation/async.h"
#include "foundation/logging/logger.h"
#include "foundation/utils/platform.h"
#include "gallery/import/clear_cache.h"
#include "gallery/import/shared_media.h"
#include "gallery/store/gallery_notifier.h"
#include "support/fake_messenger.h"
#include "support/memory_stores.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace gp;
using gp::test::runTask;

namespace {

void write(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

// Hidden is needed for dot files to be listed, and the name order lets callers compare with a
// fixed list. A folder that does not exist also gives an empty list.
QStringList namesIn(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

class PhoneImport : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink captures this fixture, so it has to be replaced before the fixture is
        // destroyed. The sink that was there before is kept for TearDown to put back.
        m_previousSink = logging::setRecordSink([this](const LogRecord& record) {
            if (record.loggerName == "ClearCacheAction")
                logged << record.message;
        });
    }
    void TearDown() override {
        setPlatformForTesting(std::nullopt);
        logging::setRecordSink(std::move(m_previousSink));
    }

    // A temporary folder and an app-group folder, each with a plain file, a dot file, a
    // folder, and a link to a file elsewhere that must survive.
    void fillFolders() {
        for (const QString& folder : {temporary(), appGroup()}) {
            write(folder + "/picked.jpg");
            write(folder + "/.keep");
            write(folder + "/sub/inner.png");
            // A link may be made before its target exists, so the file outside can be written
            // last. Making the same link twice fails, so a test calls this once.
            ASSERT_EQ(::symlink(QFile::encodeName(outside()).constData(),
                                QFile::encodeName(folder + "/link.png").constData()),
                      0);
        }
        write(outside());
    }
    // The steps refer to the fixture and its messenger, so they must not outlive the test.
    ClearCacheSteps steps() {
        ClearCacheSteps s;
        s.temporaryFolder = [this] { return temporary(); };
        s.iosHost = HostChannel(&messenger, QString::fromLatin1(kIosHostChannel));
        return s;
    }
    QString temporary() const { return dir.path() + "/tmp"; }
    QString appGroup() const { return dir.path() + "/group"; }
    QString outside() const { return dir.path() + "/outside.png"; }

    QTemporaryDir dir;
    test::FakeMessenger messenger;
    QStringList logged;

private:
    logging::RecordSink m_previousSink;
};

} // namespace

TEST_F(PhoneImport, SharedFilesAreMovedIntoTheGalleryWhichComesToTheFront) {
    setPlatformForTesting(TargetPlatform::android);
    test::MemoryGalleryPersistence persistence(dir.path() + "/storage");
    GalleryNotifier gallery(persistence);
    // Shared attachments are not filtered by type.
    for (const char* name : {"a.png", "b.heic", "notes.pdf"})
        write(dir.path() + "/shared/" + name);
    QStringList info;
    QList<int> tabs;
    SharedMediaSteps s;
    s.gallery = &gallery;
    s.storageFolder = dir.path() + "/storage";
    s.isMounted = [] { return true; };
    s.showInfo = [&](QString text) { info << text; };
    s.selectHomeTab = [&](int tab) { tabs << tab; };
    // Four entries, one of them empty: the empty one is skipped, hence three files in the gallery
    // and the 3 in the message.
    SharedMedia media{{dir.path() + "/shared/a.png", std::nullopt, dir.path() + "/shared/b.heic",
                       dir.path() + "/shared/notes.pdf"}};

    EXPECT_TRUE(runTask(importSharedMedia(media, s)));

    EXPECT_EQ(gallery.state().size(), 3);
    EXPECT_EQ(namesIn(dir.path() + "/storage"), (QStringList{"a.png", "b.heic", "notes.pdf"}));
    EXPECT_TRUE(namesIn(dir.path() + "/shared").isEmpty()) << "moved, not copied";
    EXPECT_EQ(info, QStringList{"3 images added to Gallery"});
    EXPECT_EQ(tabs, QList<int>{1});

    // Nothing shared: nothing happens.
    info.clear();
    EXPECT_FALSE(runTask(importSharedMedia(SharedMedia{{std::nullopt}}, s)));
    EXPECT_TRUE(info.isEmpty());
}

TEST_F(PhoneImport, IosClearsThePlainFilesOfBothFoldersAndJoinsARunInFlight) {
    setPlatformForTesting(TargetPlatform::ios);
    fillFolders();
    messenger.answer("getAppGroupDirectory", appGroup());
    ClearCacheAction action(steps());

    // The host answers later: the second dispatch finds the first run in flight.
    bool firstDone = false, secondDone = false;
    // The coroutine takes its references as parameters, not captures: the lambda object is gone
    // after this statement while the coroutine may still be suspended, and captures would dangle.
    runDetached(
        [](ClearCacheAction& a, bool& done) -> QCoro::Task<> {
            co_await a.dispatch();
            done = true;
        }(action, firstDone),
        "clear");
    runTask([](ClearCacheAction& a, bool& done) -> QCoro::Task<> {
        co_await a.dispatch();
        done = true;
    }(action, secondDone));
    EXPECT_TRUE(secondDone);
    // runTask waited for the second dispatch only; this lets the detached first one finish before
    // its flag is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(firstDone);
    // One host call for two dispatches shows that the second joined the first run.
    EXPECT_EQ(messenger.calls, QStringList{"getAppGroupDirectory"});

    // The two folders differ over dot files: .keep is deleted from the temporary folder but stays
    // in the app group. Links and subfolders stay in both.
    EXPECT_EQ(namesIn(temporary()), (QStringList{"link.png", "sub"}));
    EXPECT_EQ(namesIn(appGroup()), (QStringList{".keep", "link.png", "sub"}));
    EXPECT_TRUE(QFile::exists(outside()));
    EXPECT_TRUE(QFile::exists(appGroup() + "/sub/inner.png"));
    EXPECT_TRUE(logged.contains("GROUP DIRECTORY: " + appGroup()));
    EXPECT_TRUE(logged.contains("Deleting " + appGroup() + "/picked.jpg"));

    // The run has ended: the next dispatch starts a new one.
    runTask(action.dispatch());
    EXPECT_EQ(messenger.calls.size(), 2);
}

TEST_F(PhoneImport, ANullAppGroupAnswerIsLoggedAndTheTemporaryFolderStillCleared) {
    setPlatformForTesting(TargetPlatform::ios);
    fillFolders();
    messenger.answer("getAppGroupDirectory", QVariant());
    runTask(clearTemporaryFiles(steps()));
    EXPECT_TRUE(logged.contains("Failed to get app group directory"))
        << logged.join('\n').toStdString();
    EXPECT_EQ(namesIn(temporary()), (QStringList{"link.png", "sub"}));
    // Without an answer the folder's path is unknown, so its files stay.
    EXPECT_TRUE(QFile::exists(appGroup() + "/picked.jpg"));

    // Android has no app group: only the temporary folder.
    setPlatformForTesting(TargetPlatform::android);
    // The iOS run has already cleared the temporary folder, so a new file is needed to show that
    // Android clears it too.
    write(temporary() + "/again.jpg");
    messenger.calls.clear();
    ClearCacheAction action(steps());
    runTask(action.dispatch());
    EXPECT_TRUE(messenger.calls.isEmpty());
    EXPECT_FALSE(QFile::exists(temporary() + "/again.jpg"));
}

TEST_F(PhoneImport, TheDesktopClearsNothing) {
    fillFolders();
    // An answer is prepared although no call is expected: if a desktop did ask, it would get a
    // real folder, and files lost there would show below.
    messenger.answer("getAppGroupDirectory", appGroup());
    for (const auto platform :
         {TargetPlatform::macos, TargetPlatform::linux, TargetPlatform::windows}) {
        setPlatformForTesting(platform);
        ClearCacheAction action(steps());
        runTask(action.dispatch());
    }
    EXPECT_TRUE(messenger.calls.isEmpty());
    // One check after all three platforms is enough: nothing refills the folders between the runs,
    // so a deletion in any of them would show here.
    EXPECT_EQ(namesIn(temporary()), (QStringList{".keep", "link.png", "picked.jpg", "sub"}));
    EXPECT_EQ(namesIn(appGroup()), (QStringList{".keep", "link.png", "picked.jpg", "sub"}));
}
