// The app's start-up without a window (its server starts at once) in the home it is given, for
// the kill harness: each line on standard input is one gallery action done as the gallery page
// and the viewer do it, one after another:
//     trash <id> | restore <id> | delete <id> | crop <id> | import <path>
// It prints "done <line>" once the action's list is written (and, for a deletion, its file is
// gone), or "failed <line>: <why>". Ends when standard input closes.

#include "composition/app_context.h"
#include "composition/bootstrap.h"
#include "foundation/async.h"
#include "foundation/preferences/persistence_service.h"
#include "foundation/providers/core_providers.h"
#include "gallery/crop/crop_writer.h"
#include "gallery/store/gallery_notifier.h"
#include "gallery/store/gallery_paths.h"
#include "support/headless_app.h"
#include "support/stdin_lines.h"

#include <QApplication>
#include <QImage>

#include <cstdio>

namespace {

void print(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

std::optional<gp::GalleryItem> itemOf(gp::GalleryNotifier& gallery, const QString& id) {
    for (const gp::GalleryItem& item : gallery.state())
        if (item.id == id)
            return item;
    return std::nullopt;
}

// The viewer's crop of the item: its left half.
QCoro::Task<> crop(gp::GalleryNotifier& gallery, QString storageFolder, QString id) {
    const auto item = itemOf(gallery, id);
    if (!item)
        throw gp::AppError(QStringLiteral("no item ") + id);
    const QString path = gp::galleryItemPath(storageFolder, *item);
    const QImage image(path);
    if (image.isNull())
        throw gp::AppError(QStringLiteral("cannot decode ") + path);
    const QImage cropped = image.copy(0, 0, std::max(1, image.width() / 2), image.height())
                               .convertToFormat(QImage::Format_RGBA8888);
    gp::CropJob job;
    job.gallery = &gallery;
    job.storageFolder = storageFolder;
    job.itemId = id;
    job.sourcePath = path;
    job.output = gp::cropOutputFor(item->fileName);
    job.pixels =
        QByteArray(reinterpret_cast<const char*>(cropped.constBits()), cropped.sizeInBytes());
    job.width = cropped.width();
    job.height = cropped.height();
    auto written = gp::writeCrop(std::move(job));
    co_await std::move(written);
}

QCoro::Task<> act(QString line) {
    const auto container = gp::appContext().container;
    if (!container) {
        print(QStringLiteral("failed %1: the start-up has not finished").arg(line));
        co_return;
    }
    const qsizetype space = line.indexOf(QLatin1Char(' '));
    const QString verb = line.left(space);
    const QString argument = space < 0 ? QString() : line.mid(space + 1);
    auto gallery = container->readShared<gp::GalleryProvider>();
    const QString storageFolder = container->read<gp::PersistenceProvider>().storageFolder();
    const gp::GalleryPredicate named = [argument](const gp::GalleryItem& item) {
        return item.id == argument;
    };
    // g++ 12 [awaited-temporaries]
    const bool trash = verb == QStringLiteral("trash");
    const bool restore = verb == QStringLiteral("restore");
    const bool remove = verb == QStringLiteral("delete");
    const bool cropIt = verb == QStringLiteral("crop");
    const bool import = verb == QStringLiteral("import");
    if (!trash && !restore && !remove && !cropIt && !import) {
        print(QStringLiteral("failed %1: not an action").arg(line));
        co_return;
    }
    try {
        if (trash || restore) {
            gp::UpdateGalleryItemsAction update;
            update.predicate = named;
            if (trash)
                update.whenDeleted = gp::DateTime::now();
            co_await gallery->dispatch(std::move(update));
        } else if (remove) {
            gp::DeleteGalleryItemsAction deletion;
            deletion.predicate = named;
            co_await gallery->dispatch(std::move(deletion));
        } else if (cropIt) {
            co_await crop(*gallery, storageFolder, argument);
        } else {
            gp::AddFilesToGalleryAction add;
            add.destination = storageFolder;
            add.paths = QStringList(argument);
            co_await gallery->dispatch(std::move(add));
        }
    } catch (const std::exception& e) {
        print(QStringLiteral("failed %1: %2").arg(line, gp::errorText(e)));
        co_return;
    }
    print(QStringLiteral("done ") + line);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    gp::test::prepareHeadlessApp();

    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    gp::appContext().arguments = arguments;
    gp::runDetached(gp::appMain(arguments), QStringLiteral("Start-up failed"));

    gp::test::StdinLines reader(act, QStringLiteral("Gallery action failed"));
    return app.exec();
}
