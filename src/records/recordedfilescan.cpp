/*
 * Tests recorded paths on pool threads, for the missing ones or for any that is present. Each
 * public method makes one cancel flag, wraps its test in root identity checks and wraps that in a
 * cancellation handler that sets the flag. The detached tests poll the flag between paths. A clean
 * "missing" answer also needs a listing of the root.
 */
#include "records/recordedfilescan.h"

#include "platform/async/cancellation.h"
#include "platform/async/detached.h"
#include "platform/async/taskgroup.h"
#include "platform/core/error.h"
#include "records/recordedfileprobe.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <exception>
#include <vector>

namespace lv {

namespace {

using Flag = std::shared_ptr<std::atomic<bool>>;

// Below this many paths a single task tests them all.
constexpr qsizetype kPathsPerSlice = 8192;
constexpr int kMostSlices = 4;

void throwIfCancelled(const std::atomic<bool>& cancelled)
{
    if (cancelled)
        throw CancellationError();
}

// One contiguous run of paths; its failure is kept, so that the first failing
// path in list order is the one reported.
struct SliceOutcome {
    // Indexes into the whole list, not into the slice, so outcomes can be joined without an
    // offset.
    QList<qsizetype> missing;
    std::exception_ptr failure;
};

// Stops at its first failure, cancellation included, and returns it as a value, so the other
// slices still run to their own end.
SliceOutcome testSlice(const QStringList& paths, qsizetype begin, qsizetype end, const std::atomic<bool>& cancelled)
{
    SliceOutcome outcome;
    try {
        for (qsizetype index = begin; index < end; ++index) {
            throwIfCancelled(cancelled);
            if (recordedfile::isMissing(paths[index]))
                outcome.missing.append(index);
        }
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    return outcome;
}

// One status read per path, spread over a few pool threads for a large history.
Task<QList<qsizetype>> missingInSlices(QStringList paths, Flag cancelled)
{
    // Whole division: 20000 paths give 2 slices, and 100000 give 12, cut to 4 or to the thread
    // count if that is lower. The inner max keeps the upper bound at 1 or more, as clamp requires.
    const qsizetype slices = std::clamp<qsizetype>(paths.size() / kPathsPerSlice, 1,
                                                   std::min(kMostSlices, std::max(1, QThread::idealThreadCount())));
    // Rounded up so that no extra slice is needed for a remainder: 20001 paths in 2 slices make
    // runs of 10001 and 10000.
    const qsizetype perSlice = (paths.size() + slices - 1) / slices;
    std::vector<Task<SliceOutcome>> tasks;
    // An empty list still starts one task over an empty range. perSlice is 0 then, and the loop
    // ends because tasks is no longer empty.
    for (qsizetype begin = 0; begin < paths.size() || tasks.empty(); begin += perSlice) {
        const qsizetype end = std::min(paths.size(), begin + perSlice);
        tasks.push_back(detached(TaskPriority::medium, [paths, begin, end, cancelled] {
            return testSlice(paths, begin, end, *cancelled);
        }));
    }
    auto all = whenAll(std::move(tasks));
    const QList<SliceOutcome> outcomes = co_await std::move(all);
    QList<qsizetype> missing;
    for (const SliceOutcome& outcome : outcomes) {
        // Each slice stopped at its own first failing path, so the first failure met in slice
        // order belongs to the earliest one in the list.
        if (outcome.failure)
            std::rethrow_exception(outcome.failure);
        missing.append(outcome.missing);
    }
    co_return missing;
}

Task<void> verifyIdentity(std::shared_ptr<ExportDirectoryResolving> access)
{
    auto verified = detached(TaskPriority::medium, [access] { access->verifyRootIdentity(); });
    co_await std::move(verified);
}

// The identity is checked before the test and after it, after a failed one too;
// a refusal wins over the test's outcome.
template <class T>
Task<T> underRootIdentity(std::shared_ptr<ExportDirectoryResolving> access, Task<T> test)
{
    // A refusal here leaves the coroutine before the test is awaited.
    auto before = verifyIdentity(access);
    co_await std::move(before);
    std::optional<T> result;
    std::exception_ptr failure;
    try {
        result = co_await std::move(test);
    } catch (...) {
        failure = std::current_exception();
    }
    auto after = verifyIdentity(access);
    co_await std::move(after);
    if (failure)
        std::rethrow_exception(failure);
    // Without a failure the await above has filled result, so it holds a value here.
    co_return std::move(*result);
}

// Cancelling only sets the flag. A status call already under way finishes, and the test throws at
// its next poll.
template <class T>
Task<T> cancellable(Task<T> body, Flag cancelled)
{
    // Named, not a temporary of the co_await: g++ 12 destroys such temporaries twice.
    auto guarded = withCancellationHandler(std::move(body), [cancelled] { cancelled->store(true); });
    co_return co_await std::move(guarded);
}

// The entries are dropped; the call matters for the exception it raises when the root cannot be
// listed.
Task<void> listRoot(QString root, std::shared_ptr<const ReconciliationFileChecking> checker, Flag cancelled)
{
    auto listed = detached(TaskPriority::medium, [root, checker, cancelled] {
        throwIfCancelled(*cancelled);
        checker->contentsOfDirectory(root);
    });
    co_await std::move(listed);
}

// The listing follows the tests because under a vanished root every path reads as missing. Its
// exception then keeps those indexes from the caller.
Task<QList<qsizetype>> missingThenListRoot(QStringList paths, QString root,
                                           std::shared_ptr<const ReconciliationFileChecking> checker, Flag cancelled)
{
    auto tested = missingInSlices(std::move(paths), cancelled);
    QList<qsizetype> missing = co_await std::move(tested);
    auto listed = listRoot(root, checker, cancelled);
    co_await std::move(listed);
    co_return missing;
}

} // namespace

RecordedFileScan::RecordedFileScan(QString root, std::shared_ptr<const ReconciliationFileChecking> checker,
                                   std::shared_ptr<ExportDirectoryResolving> directoryAccess)
    : m_root(std::move(root))
    , m_checker(std::move(checker))
    , m_directoryAccess(std::move(directoryAccess))
{
}

Task<QList<qsizetype>> RecordedFileScan::missingPaths(QStringList paths) const
{
    // The flag is shared because this function returns before the work is done. The members are
    // copied into the tasks too, so the scan need not outlive them.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    return cancellable(underRootIdentity(m_directoryAccess,
                                         missingThenListRoot(std::move(paths), m_root, m_checker, cancelled)),
                       cancelled);
}

Task<bool> RecordedFileScan::anyPathExists(QStringList paths) const
{
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto firstPresent = detached(TaskPriority::medium, [paths = std::move(paths), root = m_root, checker = m_checker,
                                                        cancelled] {
        for (const QString& path : paths) {
            throwIfCancelled(*cancelled);
            if (!recordedfile::isMissing(path))
                return true;
        }
        // Polled once more for a cancellation during the last path's test, and for an empty list,
        // which never enters the loop.
        throwIfCancelled(*cancelled);
        checker->contentsOfDirectory(root);
        return false;
    });
    return cancellable(underRootIdentity(m_directoryAccess, std::move(firstPresent)), cancelled);
}

} // namespace lv
