#pragma once

#include "platform/fs/filedescriptor.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lv {

// Keeps a second process from exporting into the same destination while a run
// writes there: an exclusive flock on a hidden file in the destination root,
// which names its owner. The kernel frees the lock when its owner dies, so a
// file left by a crash is a lock that the next run takes over; the holder
// removes the file when it lets go. Where the volume cannot lock, the run goes
// on without a lock and says so in the log. One process shares one lock per
// folder. Blocking; taken and let go on the destination's executor.
class DestinationRunLock {
public:
    static constexpr auto kFileName = ".lumvale-lock";
    static constexpr qint64 kLargestOwnerFile = 4096;

    struct Options {
        // flock(2) without waiting; tests refuse it.
        std::function<int(int descriptor)> tryLock;
        // What the lock file says of this process.
        qint64 pid = 0;
        QString host;
    };
    static Options systemOptions();

    // This process's lock of `folder`. Throws ExportDestinationError::inUse while
    // another process holds it, and a POSIX error when the lock file cannot be opened.
    static std::shared_ptr<DestinationRunLock> take(const QString& folder, const Options& options = systemOptions());
    ~DestinationRunLock();

    DestinationRunLock(const DestinationRunLock&) = delete;
    DestinationRunLock& operator=(const DestinationRunLock&) = delete;

    // Whether the volume gave a lock; false where the run goes on without one.
    bool isLocked() const { return m_file.isValid(); }

private:
    DestinationRunLock(QString path, FileDescriptor file);

    const QString m_path;
    FileDescriptor m_file;
};

} // namespace lv
