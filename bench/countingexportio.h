/*
 * Forwards file and record-log work to the production implementations while counting syncs and
 * calls that change files. The two wrappers can be given one shared SyncIntervals, which then
 * holds the sync spans of both, so that outside() can take the sync time out of the length of a
 * whole export. Counters go up before the forwarded call, so a call that throws has been counted
 * too. Counters are atomic and the span list is locked, because an export may call in from several
 * threads.
 */
#pragma once

// Counting wrappers around the file work of an export, for the whole-export
// benchmark: syncs with the time spans they took, and calls that change files.

#include "persistence/files/fileioservice.h"
#include "persistence/files/productionfileioservice.h"
#include "persistence/recordlog/productionjsonlrecordlogio.h"
#include "platform/fs/syscalls.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace lv::bench {

using SteadyTime = std::chrono::steady_clock::time_point;

// The time spans during which a sync ran, on any thread.
class SyncIntervals {
public:
    // Runs the work and returns its result, which may be void. The span is noted by a destructor,
    // so it is recorded after the result has been made and also when the work throws.
    template <class F>
    auto timed(F work) const
    {
        const SteadyTime start = std::chrono::steady_clock::now();
        struct Note {
            const SyncIntervals& intervals;
            SteadyTime start;
            ~Note() { intervals.add(start, std::chrono::steady_clock::now()); }
        } note {*this, start};
        return work();
    }

    // Counts finished timed() calls. This can be less than the syncs() of the wrappers: three
    // files synced one by one in a single synchronizeFiles() call add three there and one here.
    qint64 count() const
    {
        const std::lock_guard lock(m_mutex);
        return qint64(m_spans.size());
    }

    // The part of [from, to] in which no sync ran; overlapping syncs count once.
    std::chrono::nanoseconds outside(SteadyTime from, SteadyTime to) const
    {
        std::vector<std::pair<SteadyTime, SteadyTime>> spans;
        {
            // Copies the spans under the lock, so that sorting and adding up do not hold back
            // threads that are finishing a sync.
            const std::lock_guard lock(m_mutex);
            spans = m_spans;
        }
        // The sweep below needs the spans in order of their start; they were added in the order in
        // which they ended.
        std::sort(spans.begin(), spans.end());
        std::chrono::nanoseconds covered {0};
        SteadyTime reached = from;
        for (const auto& [start, end] : spans) {
            // Clips each span to the window and to what is already covered. For the window 0 to
            // 100 and the spans 10 to 30, 20 to 40 and 90 to 120, the parts added are 20, 10 and
            // 10, so covered is 40 and the result 60.
            const SteadyTime begin = std::max(start, reached);
            const SteadyTime finish = std::min(end, to);
            // False for a span outside the window or wholly inside earlier ones. Skipping it keeps
            // reached from moving back, which would count time twice.
            if (finish > begin) {
                covered += finish - begin;
                reached = finish;
            }
        }
        return (to - from) - covered;
    }

private:
    // Both times are taken before the lock, so waiting for another thread here does not lengthen
    // the span.
    void add(SteadyTime start, SteadyTime end) const
    {
        const std::lock_guard lock(m_mutex);
        m_spans.emplace_back(start, end);
    }

    // Mutable because the wrappers hold this object as const and still add spans through it.
    mutable std::mutex m_mutex;
    mutable std::vector<std::pair<SteadyTime, SteadyTime>> m_spans;
};

// The production file service, counting its syncs and every call that changes the file system.
class CountingFileIOService : public FileIOService {
public:
    // The pointer must not be null: every sync goes through it.
    explicit CountingFileIOService(std::shared_ptr<const SyncIntervals> syncs)
        : m_syncs(std::move(syncs))
    {
    }

    qint64 syncs() const { return m_syncCount.load(); }
    qint64 mutatingCalls() const { return m_mutating.load(); }

    void moveItemExclusively(const QString& source, const QString& destination) const override
    {
        ++m_mutating;
        m_real.moveItemExclusively(source, destination);
    }
    std::optional<FileItemIdentity> directoryIdentity(const QString& path, bool followingSymlinks) const override
    {
        return m_real.directoryIdentity(path, followingSymlinks);
    }
    std::optional<FileItemIdentity> fileStatus(const QString& path) const override { return m_real.fileStatus(path); }
    QString storedName(const QString& path) const override { return m_real.storedName(path); }
    bool isInTrash(const QString& path) const override { return m_real.isInTrash(path); }
    void removeItem(const QString& path) const override
    {
        ++m_mutating;
        m_real.removeItem(path);
    }
    void removeFile(const QString& path) const override
    {
        ++m_mutating;
        m_real.removeFile(path);
    }
    QByteArray readRegularFile(const QString& path, qint64 offset, qint64 length) const override
    {
        return m_real.readRegularFile(path, offset, length);
    }
    void copyItem(const QString& source, const QString& destination) const override
    {
        ++m_mutating;
        m_real.copyItem(source, destination);
    }
    void copyItemBeneath(const QString& root, const QString& relativePath, const QString& target,
                         const std::function<bool()>& shouldStop) const override
    {
        // Counts as one change, whatever is copied beneath the root and whether or not shouldStop
        // ends it early.
        ++m_mutating;
        m_real.copyItemBeneath(root, relativePath, target, shouldStop);
    }
    void synchronize(const QString& path) const override
    {
        ++m_syncCount;
        m_syncs->timed([&] { m_real.synchronize(path); });
    }
    // One sync of the volume, or one per file.
    void synchronizeFiles(const QStringList& paths) const override
    {
        // An empty list has no first path to ask about the volume, and it adds neither a sync nor
        // a span.
        if (paths.isEmpty())
            return;
        // Asks about the first path and applies the answer to the whole list, so the paths should
        // share a volume. Twelve files add 1 where the volume is synced whole and 12 otherwise;
        // the time is noted as one span either way.
        m_syncCount += m_real.synchronizesVolumeWhole(paths.constFirst()) ? 1 : paths.size();
        m_syncs->timed([&] { m_real.synchronizeFiles(paths); });
    }
    bool synchronizesVolumeWhole(const QString& path) const override { return m_real.synchronizesVolumeWhole(path); }
    std::function<void()> folderSynchronizer(const QString& path) const override
    {
        // Counts when the returned function runs, each time it does, and not when it is made. The
        // function keeps a bare pointer to this service, so it must not be called after the
        // service is gone.
        return [this, real = m_real.folderSynchronizer(path)] {
            ++m_syncCount;
            m_syncs->timed(real);
        };
    }
    void setTimestamps(const QString& path, Date date) const override
    {
        ++m_mutating;
        m_real.setTimestamps(path, date);
    }
    std::optional<qint64> availableCapacity(const QString& path) const override
    {
        return m_real.availableCapacity(path);
    }
    std::optional<qint64> regularFileSize(const QString& path) const override { return m_real.regularFileSize(path); }
    ReadHandlePair openForReading(const QString& first, const QString& second,
                                  std::shared_ptr<DestinationIOExecuting> executor) const override
    {
        return m_real.openForReading(first, second, std::move(executor));
    }
    std::shared_ptr<FileDirectoryHandle> openDirectory(const QString& path) const override
    {
        // The handle comes straight from the production service, so what is done through it does
        // not reach the counters here.
        return m_real.openDirectory(path);
    }
    void replaceItem(const QString& temporaryPath, const QString& destinationPath) const override
    {
        ++m_mutating;
        m_real.replaceItem(temporaryPath, destinationPath);
    }

private:
    ProductionFileIOService m_real;
    std::shared_ptr<const SyncIntervals> m_syncs;
    // Mutable because the interface's methods are const and still have to count.
    mutable std::atomic<qint64> m_syncCount = 0;
    mutable std::atomic<qint64> m_mutating = 0;
};

// The production record-file primitives, counting their fsyncs and every write.
class CountingRecordLogIO : public JSONLRecordLogIO {
public:
    explicit CountingRecordLogIO(std::shared_ptr<const SyncIntervals> syncs)
        : m_syncs(std::move(syncs))
        , m_real([this](int descriptor) {
            ++m_syncCount;
            return m_syncs->timed([descriptor] { return sys::syncDescriptor(descriptor); });
        })
    {
    }

    qint64 syncs() const { return m_syncCount.load(); }
    qint64 mutatingCalls() const { return m_mutating.load(); }

    std::optional<QByteArray> readIfPresent(const QString& path) const override { return m_real.readIfPresent(path); }
    void append(const QByteArray& bytes, const QString& path) const override
    {
        ++m_mutating;
        m_real.append(bytes, path);
    }
    void synchronizeDirectory(const QString& path) const override { m_real.synchronizeDirectory(path); }
    void writeAtomically(const QByteArray& bytes, const QString& path) const override
    {
        ++m_mutating;
        m_real.writeAtomically(bytes, path);
    }
    void synchronizeFile(const QString& path) const override { m_real.synchronizeFile(path); }
    void moveItem(const QString& source, const QString& destination) const override
    {
        ++m_mutating;
        m_real.moveItem(source, destination);
    }
    void removeStrayTemporaries(const QString& path) const override
    {
        // Counted even when there turns out to be nothing to remove.
        ++m_mutating;
        m_real.removeStrayTemporaries(path);
    }

private:
    std::shared_ptr<const SyncIntervals> m_syncs;
    mutable std::atomic<qint64> m_syncCount = 0;
    mutable std::atomic<qint64> m_mutating = 0;
    // Declared last because its sync function uses the members above through this: they are built
    // before it and destroyed after it.
    ProductionJSONLRecordLogIO m_real;
};

} // namespace lv::bench
