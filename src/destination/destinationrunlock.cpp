#include "destination/destinationrunlock.h"

#include "model/destination/exportdestinationerror.h"
#include "platform/core/errorsignature.h"
#include "platform/core/json.h"
#include "platform/core/logger.h"
#include "platform/fs/syscalls.h"

#include <QDir>
#include <QHash>
#include <QSysInfo>

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace lv {

namespace {

const QString kPidKey = QStringLiteral("pid");
const QString kHostKey = QStringLiteral("host");

const Logger& logger()
{
    static const Logger instance(QStringLiteral("ExportDestination"));
    return instance;
}

struct Registry {
    std::mutex mutex;
    QHash<QString, std::weak_ptr<DestinationRunLock>> locks;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

QString keyOf(const QString& folder)
{
    QString resolved;
    return sys::canonicalPath(folder, resolved) == 0 ? resolved : QDir::cleanPath(folder);
}

// The open file is still the one the name leads to: a holder letting go removes the name first.
bool isAtItsName(int descriptor, const QString& path)
{
    struct stat open {};
    struct stat named {};
    return sys::statDescriptor(descriptor, open) == 0 && sys::statPath(path, false, named) == 0
        && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// "process N on HOST", from what the holder wrote; absent when it cannot be read.
std::optional<QString> ownerOf(int descriptor)
{
    QByteArray bytes(DestinationRunLock::kLargestOwnerFile, '\0');
    qint64 done = 0;
    if (sys::readAt(descriptor, 0, bytes.data(), bytes.size(), done) != 0)
        return std::nullopt;
    bytes.truncate(done);
    try {
        const QJsonObject object = json::asObject(json::decode(bytes));
        return QStringLiteral("process %1 on %2")
            .arg(json::required<qint64>(object, kPidKey))
            .arg(json::required<QString>(object, kHostKey));
    } catch (const Error&) {
        return std::nullopt;
    }
}

void writeOwner(int descriptor, const DestinationRunLock::Options& options)
{
    QJsonObject object;
    json::put(object, kPidKey, options.pid);
    json::put(object, kHostKey, options.host);
    const QByteArray bytes = json::encode(object);
    if (const int error = sys::replaceContents(descriptor, bytes.constData(), bytes.size()))
        logger().notice("Could not name this process in the destination's lock [%{public}s]",
                        errorSignature(Error::posix(error)));
}

// 0 or the errno value; `created` tells whether this call made the file.
int openLockFile(const QString& path, FileDescriptor& file, bool& created)
{
    constexpr int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int error = sys::openPath(path, flags | O_CREAT | O_EXCL, file, 0644);
    created = error == 0;
    if (error == EEXIST)
        error = sys::openPath(path, flags, file);
    struct stat status {};
    if (error == 0 && (error = sys::statDescriptor(file.get(), status)) == 0 && !S_ISREG(status.st_mode))
        error = EINVAL;
    return error;
}

} // namespace

DestinationRunLock::Options DestinationRunLock::systemOptions()
{
    return {&sys::tryLockExclusively, static_cast<qint64>(::getpid()), QSysInfo::machineHostName()};
}

std::shared_ptr<DestinationRunLock> DestinationRunLock::take(const QString& folder, const Options& options)
{
    const QString path = QDir(folder).filePath(QLatin1String(kFileName));
    Registry& shared = registry();
    const std::lock_guard guard(shared.mutex);
    const QString key = keyOf(folder);
    if (std::shared_ptr<DestinationRunLock> held = shared.locks.value(key).lock())
        return held;
    // A holder letting go between the open and the lock leaves the name to a new file: try that one.
    for (int attempt = 0; attempt < 3; ++attempt) {
        FileDescriptor file;
        bool created = false;
        if (const int error = openLockFile(path, file, created))
            throw Error::posix(error, QStringLiteral("The destination's lock file cannot be opened"), path);
        const int error = options.tryLock(file.get());
        if (error == EWOULDBLOCK)
            throw ExportDestinationError::inUse(folder, ownerOf(file.get()));
        std::shared_ptr<DestinationRunLock> lock;
        if (error != 0) {
            logger().error("The destination cannot be locked; exporting without a lock: %{private,mask.hash}s "
                           "[%{public}s]",
                           folder, errorSignature(Error::posix(error)));
            if (created)
                sys::unlinkPath(path);
            lock.reset(new DestinationRunLock(path, FileDescriptor()));
        } else if (isAtItsName(file.get(), path)) {
            writeOwner(file.get(), options);
            lock.reset(new DestinationRunLock(path, std::move(file)));
        } else {
            continue;
        }
        shared.locks.insert(key, lock);
        return lock;
    }
    throw ExportDestinationError::inUse(folder, std::nullopt);
}

DestinationRunLock::DestinationRunLock(QString path, FileDescriptor file)
    : m_path(std::move(path))
    , m_file(std::move(file))
{
}

// The name goes first, while the lock is still held, so that nobody takes a file
// about to vanish; a take in this process meanwhile waits for the file's close.
DestinationRunLock::~DestinationRunLock()
{
    const std::lock_guard guard(registry().mutex);
    if (m_file.isValid() && isAtItsName(m_file.get(), m_path))
        sys::unlinkPath(m_path);
    m_file.reset();
}

} // namespace lv
