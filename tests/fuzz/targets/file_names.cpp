// A file name a peer offers with its upload: it is kept inside the folder it is joined to, or the
// file is refused; nothing is made outside that folder.

#include "foundation/files/file_saver.h"
#include "fuzz/fuzz_target.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

bool inside(const QString& path, const QString& folder) {
    return QDir::cleanPath(path).startsWith(folder + QLatin1Char('/'));
}

} // namespace

GP_FUZZ_TARGET(file_names) {
    const QString name = QString::fromUtf8(gp::fuzz::bytes(data, size));
    const QString safe = gp::safeRelativePath(name);
    GP_FUZZ_CHECK(!safe.isEmpty());
    GP_FUZZ_CHECK(!safe.startsWith(QLatin1Char('/')));
    const QStringList parts = safe.split(QLatin1Char('/'));
    GP_FUZZ_CHECK(parts.size() <= gp::kMaxNameFolders + 1);
    for (const QString& part : parts) {
        GP_FUZZ_CHECK(!part.isEmpty() && part != QLatin1String(".") && part != QLatin1String(".."));
        // Short enough for any file system, whole characters, and never a temporary's name.
        GP_FUZZ_CHECK(part.toUtf8().size() <= gp::kMaxFileNameBytes);
        GP_FUZZ_CHECK(QString::fromUtf8(part.toUtf8()) == part);
        static const QRegularExpression temporary(QStringLiteral(
            R"(^\.(glanceport-[0-9a-f]{16}|.+\.[0-9a-f]{32}\.[0-9a-f]{32})\.uploading$)"));
        GP_FUZZ_CHECK(!temporary.match(part).hasMatch());
        for (const QChar c : part) {
            const char16_t u = c.unicode();
            GP_FUZZ_CHECK(u > 0x1F && c != QLatin1Char(':') && c != QLatin1Char('\\'));
            GP_FUZZ_CHECK(!(u >= 0x7F && u <= 0x9F) && !(u >= 0x202A && u <= 0x202E) &&
                          !(u >= 0x2066 && u <= 0x2069) && u != 0x200E && u != 0x200F &&
                          u != 0x061C);
        }
    }
    // Stable: a safe name is its own safe form.
    GP_FUZZ_CHECK(gp::safeRelativePath(safe) == safe);

    gp::fuzz::resetScratch();
    const QString root = gp::fuzz::scratchFolder();
    const QString storage = root + QStringLiteral("/storage");
    QDir().mkpath(storage);
    try {
        const QString path =
            gp::fuzz::finish(gp::uniqueSessionFilePath(name, storage, {storage + "/taken"}));
        GP_FUZZ_CHECK(inside(path, storage));
        GP_FUZZ_CHECK(!QFileInfo::exists(path));
    } catch (const std::exception&) {
        // Refused: a name the file system cannot hold.
    }
    // Whatever folders were made lie in the storage folder.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString entry = it.next();
        GP_FUZZ_CHECK(entry == storage || inside(entry, storage));
    }
    return 0;
}
