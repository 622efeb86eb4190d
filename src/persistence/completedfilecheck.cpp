/*
 * Counts recorded files that the destination no longer lists, in a detached task. The root's
 * identity is checked before and after the count, so a number is returned only if both checks
 * pass. Cancelling the awaiting task sets a flag that the count reads between folders.
 */
#include "persistence/completedfilecheck.h"

#include "platform/async/cancellation.h"
#include "platform/async/detached.h"
#include "platform/core/error.h"
#include "platform/core/pathnames.h"
#include "platform/core/text.h"

#include <QHash>

#include <algorithm>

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
        // A swapped root may be the real cause of the failure. If so, this check throws and its
        // error replaces the original one.
        access.verifyRootIdentity();
        throw;
    }
}

// Text that is all ASCII is its own NFC form; most file names are.
QString normalizedName(const QString& name)
{
    const bool ascii = std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() < 0x80; });
    return ascii ? name : nfc(name);
}

} // namespace

Task<int> CompletedFileCheck::run(std::shared_ptr<ExportDirectoryResolving> directoryAccess) const
{
    // Shared by the worker and the cancellation handler, which may run on different threads, hence
    // atomic and owned by both closures.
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
    // The result is unused; the call is there for the error it may throw, even when there are no
    // paths to check.
    checker->contentsOfDirectory(root);

    // Grouping gives one listing per folder instead of one lookup per file: a/1, a/2 and b/3 need
    // two listings.
    QHash<QString, QStringList> namesByFolder;
    for (const QString& path : paths)
        namesByFolder[parentPath(path)].append(lastPathComponent(path));

    int missing = 0;
    for (auto it = namesByFolder.cbegin(); it != namesByFolder.cend(); ++it) {
        if (isCancelled && isCancelled())
            throw CancellationError();
        QSet<QString> listed;
        for (const QString& name : checker->fileNames(it.key()))
            listed.insert(normalizedName(name));
        // Both sides are normalized, since a file system may return an accented letter as two code
        // points where the record has one.
        for (const QString& name : it.value()) {
            if (!listed.contains(normalizedName(name)))
                ++missing;
        }
    }
    return missing;
}

} // namespace lv
