#include "app/staterootlock.h"

#include <QDir>
#include <QLockFile>

namespace lv {

StateRootLock::StateRootLock(QString stateRoot, std::unique_ptr<QLockFile> file)
    : m_stateRoot(std::move(stateRoot))
    , m_file(std::move(file))
{
}

StateRootLock::~StateRootLock() = default;

std::unique_ptr<StateRootLock> StateRootLock::acquire(const QString& stateRoot, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return nullptr;
    };
    if (!QDir().mkpath(stateRoot))
        return fail(QStringLiteral("Lumvale cannot create its state folder %1.").arg(stateRoot));
    auto file = std::make_unique<QLockFile>(stateRoot + u'/' + QLatin1String(kFileName));
    // Only a dead owner makes a lock stale, never its age: a week-long run keeps it.
    file->setStaleLockTime(0);
    if (file->tryLock(0))
        return std::unique_ptr<StateRootLock>(new StateRootLock(stateRoot, std::move(file)));
    if (file->error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host;
        QString application;
        file->getLockInfo(&pid, &host, &application);
        return fail(QStringLiteral("Lumvale is already running with the state folder %1 (process %2). "
                                   "Quit it before starting another one.")
                        .arg(stateRoot)
                        .arg(pid));
    }
    return fail(QStringLiteral("Lumvale cannot lock its state folder %1.").arg(stateRoot));
}

} // namespace lv
