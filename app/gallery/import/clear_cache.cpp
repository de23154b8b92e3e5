/*
 * Deletes leftover plain files from the temporary folder on Android and iOS, and from the
 * app-group folder on iOS. ClearCacheAction::dispatch lets one run through at a time and hands it
 * to clearTemporaryFiles, which starts a task for each folder and wraps it in clearLogged, so that
 * a failure in one does not stop the other. The steps supply the folder and the host channel.
 */
#include "gallery/import/clear_cache.h"

#include "foundation/app_error.h"
#include "foundation/host/host_handles.h"
#include "foundation/logging/logger.h"
#include "foundation/utils/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace gp {

namespace {

const Logger& log() {
    return Logger::get(QStringLiteral("ClearCacheAction"));
}

// The plain files directly in `folder`: links (to files or folders) and folders are not listed.
QFileInfoList plainFilesIn(const QString& folder) {
    QFileInfoList files;
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries)
        if (!entry.isSymLink() && entry.isFile())
            files << entry;
    return files;
}

void deleteFile(const QFileInfo& file) {
    QFile target(file.filePath());
    if (!target.remove())
        log().warning(QStringLiteral("Failed to delete file: ") + target.errorString() +
                      QStringLiteral(", path = '") + file.filePath() + QLatin1Char('\''));
}

// An exception thrown inside a task surfaces where the task is awaited, so the await has to sit
// within this try.
QCoro::Task<> clearLogged(QCoro::Task<> step) {
    try {
        co_await std::move(step);
    } catch (const std::exception& error) {
        log().warning(QStringLiteral("Failed to clear cache: ") + errorText(error),
                      errorText(error));
    }
}

} // namespace

// Has no wait inside, so the deletions are done by the time the call returns its task.
QCoro::Task<> clearTemporaryFolder(QString folder) {
    for (const QFileInfo& file : plainFilesIn(folder))
        deleteFile(file);
    co_return;
}

QCoro::Task<> clearAppGroupFolder(HostChannel host) {
    const MethodResult answer = co_await host.invoke(QStringLiteral("getAppGroupDirectory"));
    if (!answer.isSuccess())
        throw AppError(QStringLiteral("getAppGroupDirectory failed: ") +
                       (answer.errorMessage.isEmpty() ? QStringLiteral("not implemented")
                                                      : answer.errorMessage));
    // A successful answer may still carry no folder; that is logged and ends the task normally,
    // whereas a failed call throws.
    if (answer.value.isNull() || !answer.value.canConvert<QString>()) {
        log().warning(QStringLiteral("Failed to get app group directory"));
        co_return;
    }
    const QString folder = answer.value.toString();
    log().info(QStringLiteral("GROUP DIRECTORY: ") + folder);
    for (const QFileInfo& file : plainFilesIn(folder)) {
        if (file.fileName().startsWith(QLatin1Char('.')))
            continue;
        log().info(QStringLiteral("Deleting ") + file.filePath());
        deleteFile(file);
    }
}

QCoro::Task<> clearTemporaryFiles(ClearCacheSteps steps) {
    // Both start at once (a task runs up to its first wait when made); each one's failure is
    // logged on its own.
    QCoro::Task<> folder = clearTemporaryFolder(steps.temporaryFolder());
    QCoro::Task<> temporary = clearLogged(std::move(folder));
    std::optional<QCoro::Task<>> group;
    if (isCurrentPlatformIn({TargetPlatform::ios})) {
        QCoro::Task<> appGroup = clearAppGroupFolder(steps.iosHost);
        group.emplace(clearLogged(std::move(appGroup)));
    }
    // Awaiting in turn does not hold up the app-group task, which is already under way.
    co_await std::move(temporary);
    if (group)
        co_await std::move(*group);
}

QCoro::Task<> ClearCacheAction::dispatch() {
    if (!isCurrentPlatformIn({TargetPlatform::android, TargetPlatform::ios}))
        co_return;
    if (m_running) {
        // A copy, because the run resets m_running before it completes, while this wait is still
        // going on.
        const SharedCompletion<> running = *m_running;
        co_await running.wait();
        co_return;
    }
    SharedCompletion<> run;
    // Set before the first wait, so a dispatch arriving during the run finds it and joins.
    m_running = run;
    co_await clearTemporaryFiles(m_steps);
    // Reset before complete, so a waiter that resumes and dispatches again starts a new run
    // instead of joining the finished one.
    if (m_running == run)
        m_running.reset();
    run.complete();
}

std::shared_ptr<ClearCacheAction> ClearCacheProvider::create(ProviderContainer& container) {
    ClearCacheSteps steps;
    steps.temporaryFolder = [] { return QDir::tempPath(); };
    steps.iosHost = HostChannel(container.read<HostHandlesProvider>().messenger,
                                QString::fromLatin1(kIosHostChannel));
    return std::make_shared<ClearCacheAction>(std::move(steps));
}

} // namespace gp
