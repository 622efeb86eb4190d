/*
 * Counts recorded files that the destination no longer lists. run() hands a copy of the check to a
 * detached task, which confirms the root's identity around verifyPaths; that lists the root, then
 * shares the recorded folders among threads, each comparing one folder's listing with its names at
 * a time. Cancellation travels through one atomic flag, set by the handler and polled before each
 * folder.
 */
#include "persistence/reconciliation/completedfilecheck.h"

#include "platform/async/cancellation.h"
#include "platform/async/detached.h"
#include "platform/core/error.h"
#include "platform/core/parallelparts.h"
#include "platform/core/pathnames.h"
#include "platform/core/text.h"

#include <algorithm>
#include <atomic>
#include <numeric>
#include <vector>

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
        // A swapped destination can itself cause the listing error. Checking the identity again
        // lets that finding replace the error; otherwise the original one goes on.
        access.verifyRootIdentity();
        throw;
    }
}

// A large history's folders are listed on this many threads.
constexpr int kListingThreads = 4;

// Text that is all ASCII is its own NFC form; most file names are.
QString normalizedName(const QString& name)
{
    return isAscii(name) ? name : nfc(name);
}

// Listing and record may spell one name differently: "é" as a single character or as "e" plus a
// combining accent. Both sides are brought to NFC before they are compared, or such a file would
// count as missing.
QSet<QString> normalizedNames(QSet<QString> names)
{
    if (std::all_of(names.cbegin(), names.cend(), [](const QString& name) { return isAscii(name); }))
        return names;
    QSet<QString> normalized;
    normalized.reserve(names.size());
    for (const QString& name : std::as_const(names))
        normalized.insert(nfc(name));
    return normalized;
}

int missingIn(const ReconciliationFileChecking& checker, const QString& folder, const QStringList& names)
{
    const QSet<QString> listed = normalizedNames(checker.fileNames(folder));
    // A name recorded twice is one file.
    QSet<QString> missing;
    for (const QString& name : names) {
        if (!listed.contains(normalizedName(name)))
            missing.insert(name);
    }
    return int(missing.size());
}

} // namespace

Task<int> CompletedFileCheck::run(std::shared_ptr<ExportDirectoryResolving> directoryAccess) const
{
    // Shared by the worker and the cancellation handler, so the flag lives until the last of them
    // lets go.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    // The check is captured by value, so the worker doesn't depend on this object staying alive.
    auto body = detached(TaskPriority::utility, [check = *this, directoryAccess, cancelled] {
        return checkAgainst(check, *directoryAccess, [cancelled] { return cancelled->load(); });
    });
    // Named, not a temporary of the co_await: g++ 12 destroys such temporaries twice.
    auto guarded = withCancellationHandler(std::move(body), [cancelled] { cancelled->store(true); });
    co_return co_await std::move(guarded);
}

int CompletedFileCheck::verifyPaths(const std::function<bool()>& isCancelled) const
{
    // Called only for its exception. ReconciliationFileChecker::fileNames takes a missing folder
    // as empty, so without this a vanished root would make every recorded file look missing.
    checker->contentsOfDirectory(root);

    const QStringList folders = namesByFolder.keys();
    const int parts = int(std::min<qsizetype>(kListingThreads, folders.size()));
    // Each part adds to its own slot, so the threads need no lock. Two folders give two parts, ten
    // give four.
    std::vector<int> missing(std::size_t(parts), 0);
    runPartsInParallel(parts, [&](int part) {
        // A part ends where the next one starts, so no folder is counted twice.
        const qsizetype end = partStart(folders.size(), part + 1, parts);
        for (qsizetype index = partStart(folders.size(), part, parts); index < end; ++index) {
            if (isCancelled && isCancelled())
                throw CancellationError();
            const QString& folder = folders[index];
            missing[std::size_t(part)] += missingIn(*checker, folder, namesByFolder.value(folder));
        }
    });
    return std::accumulate(missing.cbegin(), missing.cend(), 0);
}

void CompletedFileCheck::addPath(const QString& path)
{
    namesByFolder[parentPath(path)].append(lastPathComponent(path));
}

// Rebuilds full paths from the grouped names; a name recorded twice in a folder appears once.
QSet<QString> CompletedFileCheck::paths() const
{
    QSet<QString> all;
    for (auto folder = namesByFolder.cbegin(); folder != namesByFolder.cend(); ++folder) {
        for (const QString& name : folder.value())
            all.insert(pathInFolder(folder.key(), name));
    }
    return all;
}

} // namespace lv
