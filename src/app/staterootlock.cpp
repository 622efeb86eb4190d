#include "app/staterootlock.h"

#include "platform/core/logger.h"
#include "platform/fs/syscalls.h"

#include <QSysInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace lv {

namespace {

// The owner's lines are a few dozen bytes; a larger file is read only this far.
constexpr qint64 kMaximumOwnerBytes = 4096;
// A file removed by its owner between our open and our lock is opened again, this often.
constexpr int kAttempts = 8;

const Logger& logger()
{
    static const Logger instance(QStringLiteral("App"));
    return instance;
}

// What the lock file says of the process that wrote it; a process id of 0 when it says nothing usable.
struct Owner {
    qint64 processId = 0;
    QString host;
};

int openLockFile(const QString& path, FileDescriptor& descriptor)
{
    return sys::openPath(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, descriptor, 0644);
}

int writeOwnerLines(int descriptor, const QByteArray& contents)
{
    return sys::replaceContents(descriptor, contents.constData(), contents.size());
}

QString thisHost()
{
    return QSysInfo::machineHostName();
}

// The lines of a file that other versions wrote through QLockFile too: process id, program, host.
QByteArray ownerLines()
{
    return QByteArray::number(qint64(::getpid())) + "\nlumvale\n" + thisHost().toUtf8() + '\n';
}

Owner readOwner(int descriptor)
{
    QByteArray contents(kMaximumOwnerBytes, Qt::Uninitialized);
    qint64 done = 0;
    if (sys::readAt(descriptor, 0, contents.data(), contents.size(), done) != 0)
        return {};
    const QList<QByteArray> lines = contents.first(done).split('\n');
    bool isNumber = false;
    const qint64 processId = lines.constFirst().trimmed().toLongLong(&isNumber);
    if (!isNumber || processId <= 0 || lines.size() < 3)
        return {};
    return {processId, QString::fromUtf8(lines.at(2).trimmed())};
}

bool namesAnotherHost(const Owner& owner)
{
    return owner.processId != 0 && !owner.host.isEmpty() && owner.host != thisHost();
}

bool isAlive(qint64 processId)
{
    return ::kill(pid_t(processId), 0) == 0 || errno == EPERM;
}

bool isSameFile(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

QString runningElsewhere(const QString& stateRoot, const QString& path, const Owner& owner)
{
    return QStringLiteral("Lumvale is already running on the computer \u201C%1\u201D with the state folder %2. "
                          "Quit it there before starting it here. If it no longer runs there, delete %3.")
        .arg(owner.host, stateRoot, path);
}

QString runningHere(const QString& stateRoot, const Owner& owner)
{
    if (owner.processId == 0) {
        return QStringLiteral("Lumvale is already running with the state folder %1. Quit it before starting another one.")
            .arg(stateRoot);
    }
    return QStringLiteral("Lumvale is already running with the state folder %1 (process %2). "
                          "Quit it before starting another one.")
        .arg(stateRoot)
        .arg(owner.processId);
}

QString cannotLock(const QString& stateRoot, int error)
{
    if (error == ENOSPC || error == EDQUOT) {
        return QStringLiteral("Lumvale cannot lock its state folder %1: the disk is full. "
                              "Free some space on it, then start Lumvale again.")
            .arg(stateRoot);
    }
    return QStringLiteral("Lumvale cannot lock its state folder %1: %2.")
        .arg(stateRoot, QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

StateRootLock::StateRootLock(QString stateRoot, FileDescriptor file)
    : m_stateRoot(std::move(stateRoot))
    , m_file(std::move(file))
{
}

// The file goes while still locked, and only if it is still ours, so that a
// launch that opened it meanwhile finds it gone and opens the new one.
StateRootLock::~StateRootLock()
{
    const QString path = m_stateRoot + u'/' + QLatin1String(kFileName);
    struct stat held {};
    struct stat named {};
    if (sys::statDescriptor(m_file.get(), held) == 0 && sys::statPath(path, false, named) == 0
        && isSameFile(held, named))
        sys::unlinkPath(path);
}

std::unique_ptr<StateRootLock> StateRootLock::acquire(const QString& stateRoot, QString* error, const Calls& calls)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return nullptr;
    };
    if (const int failure = sys::makeFolders(stateRoot)) {
        if (failure == ENOSPC || failure == EDQUOT)
            return fail(cannotLock(stateRoot, failure));
        return fail(QStringLiteral("Lumvale cannot create its state folder %1.").arg(stateRoot));
    }
    const QString path = stateRoot + u'/' + QLatin1String(kFileName);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        FileDescriptor file;
        if (const int failure = calls.open ? calls.open(path, file) : openLockFile(path, file))
            return fail(cannotLock(stateRoot, failure));
        struct stat opened {};
        if (const int failure = sys::statDescriptor(file.get(), opened))
            return fail(cannotLock(stateRoot, failure));
        if (!S_ISREG(opened.st_mode))
            return fail(cannotLock(stateRoot, EINVAL));
        const int locking = sys::tryLockExclusively(file.get());
        const Owner owner = readOwner(file.get());
        if (locking == EWOULDBLOCK)
            return fail(namesAnotherHost(owner) ? runningElsewhere(stateRoot, path, owner) : runningHere(stateRoot, owner));
        if (locking == 0) {
            // The owner removed the file as it quit: the lock is on a name that is gone.
            struct stat named {};
            if (sys::statPath(path, false, named) != 0 || !isSameFile(opened, named))
                continue;
        } else {
            // A volume without advisory locks: only the file's word is left.
            logger().notice("The state folder's volume cannot lock files (errno %{public}d)", locking);
            if (!namesAnotherHost(owner) && owner.processId != ::getpid() && owner.processId != 0
                && isAlive(owner.processId))
                return fail(runningHere(stateRoot, owner));
        }
        if (namesAnotherHost(owner))
            return fail(runningElsewhere(stateRoot, path, owner));
        // The lock holds without the lines; they only serve the next launch's message.
        const QByteArray lines = ownerLines();
        if (const int failure = calls.write ? calls.write(file.get(), lines) : writeOwnerLines(file.get(), lines))
            logger().notice("The state folder's lock file cannot name its owner (errno %{public}d)", failure);
        return std::unique_ptr<StateRootLock>(new StateRootLock(stateRoot, std::move(file)));
    }
    return fail(cannotLock(stateRoot, EAGAIN));
}

} // namespace lv
