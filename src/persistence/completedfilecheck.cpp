#include "persistence/completedfilecheck.h"

#include "platform/async/cancellation.h"
#include "platform/async/detached.h"
#include "platform/core/error.h"
#include "platform/core/pathnames.h"
#include "platform/core/text.h"

#include <QHash>

#include <atomic>

namespace lv {

namespace {

int checkAgainst(const CompletedFileCheck& check, ExportDirectoryResolving& access,
                 const std::function<bool()>& isCancelled)
{
    access.verifyRootIdentity();
    try {
        const int missing = check.verifyPaths(isCancelled);
        access.verifyRootIdentity();
        return missing;
    } catch (const Error&) {
        access.verifyRootIdentity();
        throw;
    }
}

} // namespace

Task<int> CompletedFileCheck::run(std::shared_ptr<ExportDirectoryResolving> directoryAccess) const
{
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto body = detached(TaskPriority::utility, [check = *this, directoryAccess, cancelled] {
        return checkAgainst(check, *directoryAccess, [cancelled] { return cancelled->load(); });
    });
    // Named, not a temporary of the co_await: g++ 12 destroys such temporaries twice.
    auto guarded = withCancellationHandler(std::move(body), [cancelled] { cancelled->store(true); });
    co_return co_await std::move(guarded);
}

int CompletedFileCheck::verifyPaths(const std::function<bool()>& isCancelled) const
{
    checker->contentsOfDirectory(root);

    QHash<QString, QStringList> namesByFolder;
    for (const QString& path : paths)
        namesByFolder[parentPath(path)].append(lastPathComponent(path));

    int missing = 0;
    for (auto it = namesByFolder.cbegin(); it != namesByFolder.cend(); ++it) {
        if (isCancelled && isCancelled())
            throw CancellationError();
        QSet<QString> listed;
        for (const QString& name : checker->fileNames(it.key()))
            listed.insert(nfc(name));
        for (const QString& name : it.value()) {
            if (!listed.contains(nfc(name)))
                ++missing;
        }
    }
    return missing;
}

} // namespace lv
