#include "records/recordedfilescan.h"

#include "platform/async/cancellation.h"
#include "platform/async/detached.h"
#include "platform/core/error.h"
#include "records/recordedfileprobe.h"

#include <atomic>

namespace lv {

namespace {

void throwIfCancelled(const std::atomic<bool>& cancelled)
{
    if (cancelled)
        throw CancellationError();
}

template <class T, class Test>
Task<T> underRootIdentity(std::shared_ptr<ExportDirectoryResolving> access, Test test)
{
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto body = detached(TaskPriority::medium, [access, cancelled, test = std::move(test)] {
        access->verifyRootIdentity();
        try {
            T result = test(*cancelled);
            access->verifyRootIdentity();
            return result;
        } catch (const Error&) {
            access->verifyRootIdentity();
            throw;
        }
    });
    // Named, not a temporary of the co_await: g++ 12 destroys such temporaries twice.
    auto guarded = withCancellationHandler(std::move(body), [cancelled] { cancelled->store(true); });
    co_return co_await std::move(guarded);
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
    return underRootIdentity<QList<qsizetype>>(
        m_directoryAccess, [paths = std::move(paths), root = m_root, checker = m_checker](
                               const std::atomic<bool>& cancelled) {
            QList<qsizetype> missing;
            for (qsizetype index = 0; index < paths.size(); ++index) {
                throwIfCancelled(cancelled);
                if (recordedfile::isMissing(paths[index]))
                    missing.append(index);
            }
            throwIfCancelled(cancelled);
            checker->contentsOfDirectory(root);
            return missing;
        });
}

Task<bool> RecordedFileScan::anyPathExists(QStringList paths) const
{
    return underRootIdentity<bool>(m_directoryAccess, [paths = std::move(paths), root = m_root, checker = m_checker](
                                                          const std::atomic<bool>& cancelled) {
        for (const QString& path : paths) {
            throwIfCancelled(cancelled);
            if (!recordedfile::isMissing(path))
                return true;
        }
        throwIfCancelled(cancelled);
        checker->contentsOfDirectory(root);
        return false;
    });
}

} // namespace lv
