// File names from peers, free names, the no-overwrite move and the media-type table.

#include "foundation/files/file_saver.h"
#include "foundation/files/mime_types.h"
#include "foundation/files/upload_errors.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace gp;

namespace {

struct NameCase {
    const char* label;
    QString input;
    QString expected;
};

// Creates the file or empties an existing one; QFile closes it on return. The folder must exist
// already. A failed ASSERT_TRUE leaves only this helper, so the calling test goes on after it.
void touch(const QString& path, const QByteArray& content = "x") {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The path is split at both slash forms, and empty, "." and ".." parts are dropped one by one. A
// ".." does not take its parent along: "a\b/../c.png" gives a/b/c.png and not a/c.png. A leading
// slash becomes a "_" folder, which makes an absolute path relative, and each colon or control
// character becomes one underscore. When no part is left the name is "file", so the result is not
// empty.
TEST(FileSaver, SafeRelativePathKeepsEveryNameInsideItsFolder) {
    const NameCase cases[] = {
        {"plain", "shot.png", "shot.png"},
        {"dot-dot dropped", "a\\b/../c.png", "a/b/c.png"},
        {"absolute", "/etc/x.png", "_/etc/x.png"},
        {"drive letter", "C:\\dir\\x.png", "C_/dir/x.png"},
        {"only parents", "../..", "file"},
        {"empty", "", "file"},
        {"lone slash", "/", "_"},
        {"colon", "a:b.png", "a_b.png"},
        {"tab and newline", "a\tb\nc.png", "a_b_c.png"},
        {"nul and unit separator", QString("a") + QChar(0) + "b" + QChar(0x1F) + ".png",
         "a_b_.png"},
        {"double and trailing slashes", "a//b/", "a/b"},
        {"dot components", "./a/./b.png", "a/b.png"},
        {"dots inside a name", "..hidden..png", "..hidden..png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(safeRelativePath(c.input), c.expected) << c.label;
}

namespace {

// Measures bytes because the length limit on a name counts UTF-8 bytes, while QString::size()
// counts UTF-16 units: the euro sign is 1 unit but 3 bytes.
qsizetype utf8Bytes(const QString& text) {
    return text.toUtf8().size();
}

// A text whose UTF-8 form is `count` copies of `piece`.
QString repeated(const QString& piece, int count) {
    return piece.repeated(count);
}

} // namespace

// Each control becomes its own underscore instead of vanishing, so the four embedding controls
// give "____a.png". The no-break space U+00A0 passes through, although it follows directly on the
// C1 range, which ends at U+009F.
TEST(FileSaver, SafeRelativePathReplacesHiddenControls) {
    // Controls that reorder or hide text would show a name other than the one stored.
    const NameCase cases[] = {
        {"right-to-left override", QString("invoice") + QChar(0x202E) + "gnp.exe",
         "invoice_gnp.exe"},
        {"embeddings and pop", QString(QChar(0x202A)) + QChar(0x202B) + QChar(0x202C) +
                                   QChar(0x202D) + "a.png",
         "____a.png"},
        {"isolates", QString(QChar(0x2066)) + QChar(0x2067) + QChar(0x2068) + QChar(0x2069) + ".png",
         "____.png"},
        {"marks", QString("a") + QChar(0x200E) + QChar(0x200F) + QChar(0x061C) + ".png",
         "a___.png"},
        {"delete", QString("a") + QChar(0x7F) + ".png", "a_.png"},
        {"C1 controls", QString("a") + QChar(0x80) + QChar(0x85) + QChar(0x9F) + ".png",
         "a___.png"},
        {"letters around them stay", QString::fromUtf8("\xc3\xa9t\xc3\xa9 \xd7\xa9.png"),
         QString::fromUtf8("\xc3\xa9t\xc3\xa9 \xd7\xa9.png")},
        {"no-break space stays", QString("a") + QChar(0xA0) + ".png", QString("a") + QChar(0xA0) + ".png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(safeRelativePath(c.input), c.expected) << c.label;
}

// Each component may take 255 bytes of UTF-8. The stem is cut at a character boundary and the
// extension kept: ".png" leaves 251 bytes, room for 83 euro signs (249 bytes) but not for 84
// (252). ".jpeg" leaves 250 bytes, so 62 four-byte characters (248) stay. An extension too long to
// keep is cut like any other text: "x." and 253 letters make 255.
TEST(FileSaver, SafeRelativePathShortensLongComponentsKeepingTheExtension) {
    const QString euro = QString(QChar(0x20AC));            // 3 bytes in UTF-8
    const QString smile = QString::fromUcs4(U"\U0001F600"); // 4 bytes, two UTF-16 units
    struct Case {
        const char* label;
        QString input;
        QString expected;
    };
    const Case cases[] = {
        {"255 bytes stay", QString(251, 'a') + ".png", QString(251, 'a') + ".png"},
        {"300 ASCII bytes", QString(296, 'a') + ".png", QString(251, 'a') + ".png"},
        {"no extension", QString(300, 'b'), QString(255, 'b')},
        {"three-byte characters are not split", repeated(euro, 100) + ".png",
         repeated(euro, 83) + ".png"},
        {"four-byte characters are not split", repeated(smile, 80) + ".jpeg",
         repeated(smile, 62) + ".jpeg"},
        {"each component on its own", QString(300, 'd') + "/" + QString(300, 'e') + ".png",
         QString(255, 'd') + "/" + QString(251, 'e') + ".png"},
        {"an overlong extension is not kept", "x." + QString(300, 'f'), "x." + QString(253, 'f')},
    };
    for (const auto& c : cases) {
        const QString result = safeRelativePath(c.input);
        EXPECT_EQ(result, c.expected) << c.label;
        for (const QString& component : result.split('/')) {
            EXPECT_LE(utf8Bytes(component), 255) << c.label;
            // Never half a character: the text survives a round trip through UTF-8.
            EXPECT_EQ(QString::fromUtf8(component.toUtf8()), component) << c.label;
        }
    }
}

// Replacing the leading dot with an underscore is enough to stop a name from matching the
// temporary pattern. The match is exact, so 4 hex digits in place of 16 leave the name unchanged.
// Folder components are checked as well as the last one.
TEST(FileSaver, SafeRelativePathKeepsPeerNamesOutOfTheTemporaryNames) {
    // The start-up removes files of these names, so a received file must never carry one.
    const NameCase cases[] = {
        {"current form", ".glanceport-0123456789abcdef.uploading",
         "_glanceport-0123456789abcdef.uploading"},
        {"in a folder", "a/.glanceport-fedcba9876543210.uploading",
         "a/_glanceport-fedcba9876543210.uploading"},
        {"earlier form", ".s.png." + QString(32, 'a') + "." + QString(32, 'b') + ".uploading",
         "_s.png." + QString(32, 'a') + "." + QString(32, 'b') + ".uploading"},
        {"a near miss stays", ".glanceport-0123.uploading", ".glanceport-0123.uploading"},
        {"a folder of that name stays a folder name",
         ".glanceport-0123456789abcdef.uploading/x.png",
         "_glanceport-0123456789abcdef.uploading/x.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(safeRelativePath(c.input), c.expected) << c.label;
    // A long name that the shortening would turn into a temporary name is changed as well.
    const QString stem = "." + QString(178, 's') + "." + QString(32, 'a') + "." + QString(32, 'b');
    // The stem has 1 + 178 + 1 + 32 + 1 + 32 = 245 bytes and ".uploading" adds 10. With any other
    // sum the next check would no longer test what the shortening does.
    ASSERT_EQ(utf8Bytes(stem + ".uploading"), 255);
    // With "zzzz" the name has 259 bytes and does not look temporary, but cutting 4 bytes from the
    // stem removes just those letters and leaves a temporary name. The pattern therefore has to be
    // checked after the shortening. Swapping the dot for an underscore keeps the length at 255.
    EXPECT_EQ(safeRelativePath(stem + "zzzz.uploading"), "_" + stem.mid(1) + ".uploading");
}

// The outermost folders are kept, the surplus inner ones dropped, and the file name stays: nine
// folders d0 to d8 give d0 to d7 followed by x.png.
TEST(FileSaver, SafeRelativePathCapsTheFolderDepth) {
    struct Case {
        const char* label;
        int folders;
        int kept;
    };
    const Case cases[] = {{"shallow", 3, 3}, {"at the cap", 8, 8}, {"deeper", 9, 8}, {"2000 deep", 2000, 8}};
    for (const auto& c : cases) {
        QStringList parts;
        for (int i = 0; i < c.folders; ++i)
            parts << QString("d%1").arg(i);
        const QString result = safeRelativePath(parts.join('/') + "/x.png");
        QStringList expected = parts.mid(0, c.kept);
        expected << "x.png";
        EXPECT_EQ(result, expected.join('/')) << c.label;
    }
}

// The number has to fit inside the 255 bytes too. The shortened name is 251 letters plus ".png";
// "-2" needs two more bytes, so the stem gives up two letters and ends at 249. Both lookup
// functions have to do this.
TEST(FileSaver, NumberedNamesOfALongNameStayWithinTheLimit) {
    QTemporaryDir dir;
    const QString name = safeRelativePath(QString(300, 'n') + ".png");
    touch(dir.path() + "/" + name);
    const QString second = test::runTask(uniqueSessionFilePath(name, dir.path(), {}));
    const QString secondName = QFileInfo(second).fileName();
    EXPECT_EQ(secondName, QString(249, 'n') + "-2.png");
    touch(second);
    EXPECT_EQ(QFileInfo(test::runTask(uniqueFilePath(dir.path(), name))).fileName(),
              QString(249, 'n') + "-3.png");
}

// The stem ends at the last dot, and one trailing dash with digits is taken off it before the new
// number is added: "a-1-2.jpg" with 5 loses "-2" and becomes "a-1-5.jpg". A dash with no digits
// after it belongs to the stem, hence "x--2.png". The extension comes back in lower case, a
// trailing dot is dropped, and the stem may be empty, as in "-2.hidden".
TEST(FileSaver, NumberedFileNameReplacesTheLastNumberSuffix) {
    struct Case {
        QString name;
        int n;
        QString expected;
    };
    const Case cases[] = {
        {"shot.png", 2, "shot-2.png"},
        {"shot-3.PNG", 2, "shot-2.png"},
        {"notes", 4, "notes-4"},
        {"report.", 2, "report-2"},
        {".hidden", 2, "-2.hidden"},
        {"a-1-2.jpg", 5, "a-1-5.jpg"},
        {"a.tar.gz", 3, "a.tar-3.gz"},
        {"x-.png", 2, "x--2.png"},
        {"-7", 9, "-9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(numberedFileName(c.name, c.n), c.expected) << c.name.toStdString();
}

TEST(FileSaver, UniqueFilePathSkipsTakenFilesButNotFolders) {
    test::TemporaryHome dir;
    const QString folder = dir.path() + "/new/inner";

    // A missing folder (with a missing parent, inside the home) is created and the plain name
    // comes back.
    EXPECT_EQ(test::runTask(uniqueFilePath(folder, "x.png")), folder + "/x.png");
    EXPECT_TRUE(QDir(folder).exists());

    // A folder of the same name does not count as taken.
    QDir().mkpath(folder + "/x.png");
    EXPECT_EQ(test::runTask(uniqueFilePath(folder, "x.png")), folder + "/x.png");
    // The folder has to go first: touch() cannot open a path for writing while a folder holds it.
    QDir(folder + "/x.png").removeRecursively();

    touch(folder + "/x.png");
    touch(folder + "/x-2.png");
    EXPECT_EQ(test::runTask(uniqueFilePath(folder, "x.png")), folder + "/x-3.png");

    // Numbering restarts from the stem: x-3.png, then x-2.png, x-3.png again, x-4.png.
    touch(folder + "/x-3.png");
    EXPECT_EQ(test::runTask(uniqueFilePath(folder, "x-3.png")), folder + "/x-4.png");

    // A link that points nowhere is in the way too: writing to it would land elsewhere.
    ASSERT_TRUE(QFile::link(dir.path() + "/nowhere", folder + "/y.png"));
    // QFile::exists() follows links and reports false for a dangling one, so a lookup resting on
    // it alone would hand out y.png.
    EXPECT_EQ(test::runTask(uniqueFilePath(folder, "y.png")), folder + "/y-2.png");
}

// A folder whose disk is not mounted: outside the home, only the last folder of a path is made.
TEST(FileSaver, AFolderIsNotMadeWhereItsDiskIsMissing) {
    test::TemporaryHome home;
    QTemporaryDir media;
    const QString m = media.path();
    struct Case {
        const char* label;
        QString folder;
        // The topmost missing folder that forbids making the path, or nullopt when the path exists
        // or may be created.
        std::optional<QString> missing;
    };
    const Case cases[] = {
        {"exists", m, std::nullopt},
        {"only itself missing", m + "/glanceport", std::nullopt},
        {"missing inside the home", home.path() + "/.local/new/share/glanceport", std::nullopt},
        {"mount point gone", m + "/disk/share/glanceport", m + "/disk"},
        {"home gone", m + "/home/u/.local/share/glanceport", m + "/home"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(folderMissingAbove(c.folder), c.missing) << c.label;

    // The home itself gone: the folders inside it count as outside.
    const QString goneHome = m + "/users/u";
    // This changes HOME for the whole process, so it is put back before the checks below. The
    // check in between uses EXPECT, which does not leave the test early.
    qputenv("HOME", goneHome.toUtf8());
    EXPECT_EQ(folderMissingAbove(goneHome + "/.local/share/glanceport"), m + "/users");
    qputenv("HOME", home.path().toUtf8());

    // Neither a file's folder nor a session's is made there, and the peer's part of the error
    // names no path.
    const QString storage = m + "/disk/share/glanceport";
    // Pass 0 asks for a single file's path and pass 1 for a session's. ADD_FAILURE, unlike FAIL,
    // does not return, so the second pass runs even if the first one did not throw.
    for (int session = 0; session < 2; ++session) {
        try {
            if (session)
                test::runTask(uniqueSessionFilePath("a/b.png", storage, {}));
            else
                test::runTask(uniqueFilePath(storage, "b.png"));
            ADD_FAILURE() << "no error, session " << session;
        } catch (const FileSystemError& e) {
            EXPECT_TRUE(e.plainMessage().contains("its disk is not mounted"));
            EXPECT_FALSE(e.plainMessage().contains(m));
            EXPECT_EQ(e.path(), storage);
        }
    }
    EXPECT_FALSE(QFileInfo::exists(m + "/disk"));
}

// The names tried are x.png and x-2.png to x-10000.png, 1 + 9999 = 10000 in all. The loop leaves
// only the last of them free, so the first lookup succeeds on its final attempt and the second has
// nothing left.
TEST(FileSaver, UniqueFilePathGivesUpAfterTenThousandNames) {
    QTemporaryDir dir;
    touch(dir.path() + "/x.png");
    for (int n = 2; n <= 9999; ++n)
        touch(dir.path() + QString("/x-%1.png").arg(n), {});
    // One name is still free: the last one tried.
    EXPECT_EQ(test::runTask(uniqueFilePath(dir.path(), "x.png")), dir.path() + "/x-10000.png");
    touch(dir.path() + "/x-10000.png", {});
    try {
        test::runTask(uniqueFilePath(dir.path(), "x.png"));
        FAIL() << "no error";
    } catch (const FileSystemError& e) {
        EXPECT_EQ(e.plainMessage(), "Could not find an available file name after 10000 attempts");
        EXPECT_EQ(e.path(), dir.path() + "/x.png");
    }
}

// A session's path gets the same cleaning as in safeRelativePath: ".." is dropped, so the file
// stays under the base, and an empty name becomes "file". The third argument holds the full paths
// promised to other files, not bare names.
TEST(FileSaver, SessionPathsKeepSubFoldersAndSkipReservedNames) {
    QTemporaryDir dir;
    const QString base = dir.path();
    EXPECT_EQ(test::runTask(uniqueSessionFilePath("../a/b.png", base, {})), base + "/a/b.png");
    EXPECT_TRUE(QDir(base + "/a").exists());

    // Reserved for another file of the session: the next number, though no file exists yet.
    EXPECT_EQ(test::runTask(uniqueSessionFilePath("a/b.png", base, {base + "/a/b.png"})),
              base + "/a/b-2.png");
    // Now both reasons to skip a name come together: b.png is on disk and b-2.png is reserved, so
    // 3 is the first free number.
    touch(base + "/a/b.png");
    EXPECT_EQ(test::runTask(uniqueSessionFilePath("a/b.png", base, {base + "/a/b-2.png"})),
              base + "/a/b-3.png");
    EXPECT_EQ(test::runTask(uniqueSessionFilePath("", base, {})), base + "/file");
}

// The temporary name has 38 characters (12 before the digits, 16 hex digits, 10 after) and does
// not contain the final name, so a final name of 244 bytes cannot push it over the length limit.
TEST(FileSaver, TemporaryUploadPathIsHiddenBesideTheFinalFileAndShort) {
    const QString finalPath = "/data/in/" + QString(240, 'n') + ".png";
    const QString path = temporaryUploadPath(finalPath);
    static const QRegularExpression shape(R"(^/data/in/\.glanceport-[0-9a-f]{16}\.uploading$)");
    EXPECT_TRUE(shape.match(path).hasMatch()) << path.toStdString();
    // Two calls for the same final path differ, so two uploads of one name do not share a
    // temporary file.
    EXPECT_NE(path, temporaryUploadPath(finalPath));
}

// Several kept names sit close to the patterns: too few digits, capital hex digits, "s" where the
// earlier form has 32 characters, or text after ".uploading". The entries under "sub" show that
// the search goes into real sub-folders.
TEST(FileSaver, UploadLeftoversAreRemovedAndNothingElse) {
    QTemporaryDir dir;
    QTemporaryDir outside;
    const QString base = dir.path();
    const QStringList leftovers = {
        ".glanceport-0123456789abcdef.uploading", "sub/.glanceport-fedcba9876543210.uploading",
        ".shot.png." + QString(32, 'a') + "." + QString(32, 'b') + ".uploading", // earlier form
    };
    const QStringList kept = {
        "shot.png",
        "notes.uploading",
        ".glanceport-0123.uploading",
        ".glanceport-0123456789ABCDEF.uploading",
        ".shot.png.s." + QString(32, 'b') + ".uploading",
        "sub/.glanceport-0123456789abcdef.uploading.png",
    };
    QDir().mkpath(base + "/sub");
    for (const QString& name : leftovers + kept)
        touch(base + "/" + name);
    // Links are never followed: neither a linked folder nor a link of a leftover's name.
    const QString foreign = outside.path() + "/.glanceport-0000000000000000.uploading";
    // This file has a leftover's name and can be reached through the linked folder as well as
    // through the link in the base, so following either one would show as its loss.
    touch(foreign);
    ASSERT_TRUE(QFile::link(outside.path(), base + "/linked"));
    ASSERT_TRUE(QFile::link(foreign, base + "/.glanceport-1111111111111111.uploading"));

    EXPECT_EQ(removeUploadLeftovers(base), leftovers.size());
    for (const QString& name : leftovers)
        EXPECT_FALSE(QFile::exists(base + "/" + name)) << name.toStdString();
    for (const QString& name : kept)
        EXPECT_TRUE(QFile::exists(base + "/" + name)) << name.toStdString();
    EXPECT_TRUE(QFile::exists(foreign));
    EXPECT_TRUE(QFileInfo(base + "/.glanceport-1111111111111111.uploading").isSymLink());
    EXPECT_EQ(removeUploadLeftovers(base + "/missing"), 0);
}

// A refused move leaves both files as they were, so the caller can still move the same temporary
// file once the name is free, as the second half does.
TEST(FileSaver, MoveIntoPlaceNeverOverwrites) {
    QTemporaryDir dir;
    const QString temporary = dir.path() + "/.x.png.s.0.uploading";
    const QString final = dir.path() + "/x.png";
    touch(temporary, "new");
    touch(final, "old");
    try {
        test::runTask(moveIntoPlace(temporary, final));
        FAIL() << "no error";
    } catch (const UploadException& e) {
        EXPECT_EQ(e.code(), "WRITE_FAILED");
        EXPECT_EQ(e.message(), "Destination already exists: " + final);
    }
    EXPECT_EQ(contentOf(final), "old");
    EXPECT_EQ(contentOf(temporary), "new");

    QFile::remove(final);
    test::runTask(moveIntoPlace(temporary, final));
    EXPECT_EQ(contentOf(final), "new");
    EXPECT_FALSE(QFile::exists(temporary));
}

// A rename cannot cross file systems, so here the move has to copy the content and then delete the
// source.
TEST(FileSaver, MoveIntoPlaceAcrossVolumesCopiesAndRemovesTheTemporaryFile) {
    // /dev/shm is a tmpfs of its own; skip where it is the same volume as the temporary folder.
    QTemporaryDir shm("/dev/shm/gp-move-XXXXXX");
    QTemporaryDir dir;
    if (!shm.isValid())
        GTEST_SKIP() << "no /dev/shm";
    const QString temporary = shm.path() + "/.x.uploading";
    const QString final = dir.path() + "/x.png";
    touch(temporary, QByteArray(3 << 20, 'q'));
    test::runTask(moveIntoPlace(temporary, final));
    EXPECT_EQ(contentOf(final), QByteArray(3 << 20, 'q'));
    EXPECT_FALSE(QFile::exists(temporary));
}

TEST(FileSaver, DeleteAndRelativePaths) {
    QTemporaryDir dir;
    touch(dir.path() + "/f");
    test::runTask(deleteFileIfExists(dir.path() + "/f"));
    test::runTask(deleteFileIfExists(dir.path() + "/f")); // gone already: no error
    EXPECT_FALSE(QFile::exists(dir.path() + "/f"));
    QDir().mkpath(dir.path() + "/d");
    test::runTask(deleteFileIfExists(dir.path() + "/d")); // a folder is no file
    EXPECT_TRUE(QDir(dir.path() + "/d").exists());

    // The directory counts as a prefix only up to a slash: "/ab/c.png" starts with "/a" but is not
    // inside it and comes back whole, as does the directory itself.
    EXPECT_EQ(relativeToDirectory("/a/b/c.png", "/a"), "b/c.png");
    EXPECT_EQ(relativeToDirectory("/ab/c.png", "/a"), "/ab/c.png");
    EXPECT_EQ(relativeToDirectory("/a", "/a"), "/a");
}

// A name with no extension, an unlisted one or just a trailing dot falls back to
// application/octet-stream, so the caller gets a type for these too.
TEST(FileSaver, MimeTypeOfUsesTheExtensionCaseInsensitively) {
    struct File {
        QString fileName;
    };
    const std::pair<const char*, const char*> cases[] = {
        {"Shot.PNG", "image/png"},
        {"a.jpeg", "image/jpeg"},
        {"clip.mp4", "video/mp4"},
        {"song.mp3", "audio/mpeg"},
        {"notes.txt", "text/plain"},
        {"doc.pdf", "application/pdf"},
        {"data", "application/octet-stream"},
        {"archive.unknownext", "application/octet-stream"},
        {"trailing.", "application/octet-stream"},
    };
    for (const auto& [name, type] : cases)
        EXPECT_EQ(mimeTypeOf(File{name}), type) << name;
}
