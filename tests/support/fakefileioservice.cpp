/*
 * Wraps a real file service and puts a checkpoint in front of most operations. Such a call first
 * passes enter(), which counts it, journals it and throws an injected failure if one is set; only
 * then does the real service act. Free space and trash answers can be replaced, and timestamps are
 * only remembered. One mutex guards the counts, journal, failures and timestamps, and it is not
 * held during the real work.
 */
#include "support/fakefileioservice.h"

namespace lv::test {

namespace {

// The opened folder a synchronize() call of this thread syncs instead of its path.
thread_local const std::function<void()>* openedFolderSync = nullptr;

} // namespace

// Without a service to wrap, calls go to the production one.
FakeFileIOService::FakeFileIOService(std::shared_ptr<const FileIOService> real)
    : m_real(real ? std::move(real) : std::make_shared<ProductionFileIOService>())
{
}

void FakeFileIOService::setFailure(Operation operation, const Error& error, int times)
{
    const std::lock_guard lock(m_mutex);
    // Replaces a failure set earlier for the same operation, along with what was left of its
    // count.
    m_failures[operation] = Failure{error.clone(), times};
}

void FakeFileIOService::clearFailure(Operation operation)
{
    const std::lock_guard lock(m_mutex);
    // The call count and the journal stay as they are.
    m_failures.erase(operation);
}

int FakeFileIOService::callCount(Operation operation) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_calls.find(operation);
    return found == m_calls.end() ? 0 : found->second;
}

void FakeFileIOService::setAvailableCapacity(std::optional<qint64> bytes)
{
    // Two levels of optional: the outer one says whether a test set an answer, the inner one is
    // that answer, so an unknown capacity can be set too.
    m_capacity = bytes;
}

void FakeFileIOService::setInTrash(bool inTrash)
{
    m_inTrash = inTrash;
}

std::optional<Date> FakeFileIOService::timestampSet(const QString& path) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_timestamps.constFind(path);
    return found == m_timestamps.cend() ? std::nullopt : std::optional<Date>(*found);
}

QList<FakeFileIOService::Call> FakeFileIOService::journal() const
{
    const std::lock_guard lock(m_mutex);
    return m_journal;
}

void FakeFileIOService::enter(Operation operation, const QString& path) const
{
    std::shared_ptr<const Error> error;
    {
        const std::lock_guard lock(m_mutex);
        // Counted and journaled before the failure is looked up, so failed calls show in both.
        ++m_calls[operation];
        m_journal.append(Call{operation, path});
        const auto found = m_failures.find(operation);
        if (found == m_failures.end())
            return;
        // Shares ownership of the error, since the entry may be erased before it is raised.
        error = found->second.error;
        // With times 2, the first call leaves 1, the second reaches 0 and erases the entry but
        // still throws, and the third passes. A negative count is never lowered.
        if (found->second.remaining > 0 && --found->second.remaining == 0)
            m_failures.erase(found);
    }
    // Thrown after the lock's scope has ended.
    error->raise();
}

void FakeFileIOService::moveItemExclusively(const QString& source, const QString& destination) const
{
    enter(Operation::moveItemExclusively, destination);
    // If the real move throws, the recorded date stays with the source.
    m_real->moveItemExclusively(source, destination);
    // A recorded date stays with the file, as a real one would.
    const std::lock_guard lock(m_mutex);
    if (const auto date = m_timestamps.constFind(source); date != m_timestamps.cend()) {
        m_timestamps.insert(destination, *date);
        m_timestamps.remove(source);
    }
}

std::optional<FileItemIdentity> FakeFileIOService::directoryIdentity(const QString& path, bool followingSymlinks) const
{
    enter(Operation::directoryIdentity, path);
    return m_real->directoryIdentity(path, followingSymlinks);
}

std::optional<FileItemIdentity> FakeFileIOService::fileStatus(const QString& path) const
{
    enter(Operation::fileStatus, path);
    return m_real->fileStatus(path);
}

QString FakeFileIOService::storedName(const QString& path) const
{
    enter(Operation::storedName, path);
    return m_real->storedName(path);
}

bool FakeFileIOService::isInTrash(const QString& path) const
{
    // Does not pass enter(), so it is neither counted nor journaled and cannot be made to fail.
    return m_inTrash ? *m_inTrash : m_real->isInTrash(path);
}

void FakeFileIOService::removeItem(const QString& path) const
{
    enter(Operation::removeItem, path);
    m_real->removeItem(path);
}

void FakeFileIOService::removeFile(const QString& path) const
{
    enter(Operation::removeFile, path);
    m_real->removeFile(path);
}

void FakeFileIOService::copyItem(const QString& source, const QString& destination) const
{
    enter(Operation::copyItem, destination);
    m_real->copyItem(source, destination);
}

void FakeFileIOService::copyItemBeneath(const QString& root, const QString& relativePath, const QString& target,
                                        const std::function<bool()>& shouldStop) const
{
    enter(Operation::copyItemBeneath, target);
    m_real->copyItemBeneath(root, relativePath, target, shouldStop);
}

void FakeFileIOService::synchronize(const QString& path) const
{
    // Takes the opened folder and empties the slot at once, so that no later sync on this thread
    // picks it up, even when enter() throws.
    const std::function<void()>* opened = std::exchange(openedFolderSync, nullptr);
    enter(Operation::synchronize, path);
    if (opened)
        (*opened)();
    else
        m_real->synchronize(path);
}

std::function<void()> FakeFileIOService::folderSynchronizer(const QString& path) const
{
    // Through the virtual synchronize(), so that subclasses see the sync as any other.
    return [this, path, opened = m_real->folderSynchronizer(path)] {
        // The folder is opened when the synchronizer is made, not at each sync. The slot hands it
        // to synchronize(), whose signature has room only for a path. The returned function keeps
        // a plain pointer to this service, which has to outlive it.
        openedFolderSync = &opened;
        // A shared_ptr made with a deleter runs it even for a null pointer, so the slot is emptied
        // on leaving, also when an override throws or never reaches the base synchronize().
        const std::shared_ptr<void> reset(nullptr, [](void*) { openedFolderSync = nullptr; });
        synchronize(path);
    };
}

void FakeFileIOService::setTimestamps(const QString& path, Date date) const
{
    const std::lock_guard lock(m_mutex);
    // The file itself is not touched; a later date for the same path replaces this one.
    m_timestamps.insert(path, date);
}

std::optional<qint64> FakeFileIOService::availableCapacity(const QString& path) const
{
    return m_capacity ? *m_capacity : m_real->availableCapacity(path);
}

std::optional<qint64> FakeFileIOService::regularFileSize(const QString& path) const
{
    enter(Operation::regularFileSize, path);
    return m_real->regularFileSize(path);
}

FileSystemService::ReadHandlePair FakeFileIOService::openForReading(
    const QString& first, const QString& second, std::shared_ptr<DestinationIOExecuting> executor) const
{
    // Only the first of the two paths is journaled.
    enter(Operation::openForReading, first);
    return m_real->openForReading(first, second, std::move(executor));
}

QByteArray FakeFileIOService::readRegularFile(const QString& path, qint64 offset, qint64 length) const
{
    enter(Operation::readRegularFile, path);
    return m_real->readRegularFile(path, offset, length);
}

std::shared_ptr<FileDirectoryHandle> FakeFileIOService::openDirectory(const QString& path) const
{
    enter(Operation::openDirectory, path);
    return m_real->openDirectory(path);
}

void FakeFileIOService::replaceItem(const QString& temporaryPath, const QString& destinationPath) const
{
    enter(Operation::replaceItem, destinationPath);
    m_real->replaceItem(temporaryPath, destinationPath);
}

} // namespace lv::test
