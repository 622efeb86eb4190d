/*
 * Reads, appends to, replaces, moves and syncs log files by path, turning a failed call's errno
 * value into a thrown Error. Descriptors are held by FileDescriptor objects for the length of one
 * operation, and nothing is kept between calls. Appending and atomic writing sync the file but not
 * its folder, so a caller that needs a new name to survive a power loss also calls
 * synchronizeDirectory.
 */
#include "persistence/productionjsonlrecordlogio.h"

#include "persistence/fileioservice.h"
#include "persistence/fileitemidentity.h"
#include "platform/fs/syscalls.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>

namespace lv {

namespace {

void throwIfFailed(int errnoValue, const QString& path)
{
    if (errnoValue != 0)
        throw FileIOService::posixError(errnoValue, path);
}

FileDescriptor openOrThrow(const QString& path, int flags, mode_t mode = 0600)
{
    FileDescriptor descriptor;
    throwIfFailed(sys::openPath(path, flags | O_CLOEXEC, descriptor, mode), path);
    return descriptor;
}

void synchronize(const QString& path, int flags)
{
    FileDescriptor descriptor = openOrThrow(path, flags);
    throwIfFailed(sys::syncDescriptor(descriptor.get()), path);
}

// Stays in the target's folder because a rename can't cross volumes. "/a/log.jsonl" gives
// "/a/.log.jsonl." plus a random base-36 number; the leading dot hides it from ordinary listings.
QString temporarySibling(const QString& path)
{
    const QFileInfo info(path);
    return info.path() + QStringLiteral("/.") + info.fileName() + u'.'
           + QString::number(QRandomGenerator::global()->generate64(), 36);
}

} // namespace

std::optional<QByteArray> ProductionJSONLRecordLogIO::readIfPresent(const QString& path) const
{
    FileDescriptor descriptor;
    if (const int failure = sys::openPath(path, O_RDONLY | O_CLOEXEC, descriptor); failure != 0) {
        const Error error = FileIOService::posixError(failure, path);
        // Only a file missing from a folder that still exists counts as absent. If the folder is
        // gone too, the error is thrown, so a lost location isn't taken for an empty log.
        if (FileItemIdentity::isFileNotFound(error) && FileItemIdentity::isMissingWithExistingParent(path))
            return std::nullopt;
        throw error;
    }
    QByteArray contents;
    throwIfFailed(sys::readToEnd(descriptor.get(), contents), path);
    return contents;
}

void ProductionJSONLRecordLogIO::append(const QByteArray& bytes, const QString& path) const
{
    // O_APPEND puts the bytes at the file's current end, wherever that is at the time of the
    // write.
    FileDescriptor descriptor = openOrThrow(path, O_WRONLY | O_APPEND | O_CREAT, 0600);
    int failure = sys::writeAll(descriptor.get(), bytes.constData(), bytes.size());
    if (failure == 0)
        failure = sys::syncDescriptor(descriptor.get());
    throwIfFailed(failure, path);
}

void ProductionJSONLRecordLogIO::synchronizeDirectory(const QString& path) const
{
    synchronize(path, O_RDONLY);
}

void ProductionJSONLRecordLogIO::writeAtomically(const QByteArray& bytes, const QString& path) const
{
    const QString temporary = temporarySibling(path);
    {
        // O_EXCL makes a name already in use fail instead of being overwritten. The umask narrows
        // 0666, whereas a log created by append starts at 0600.
        FileDescriptor descriptor = openOrThrow(temporary, O_WRONLY | O_CREAT | O_EXCL, 0666);
        int failure = sys::writeAll(descriptor.get(), bytes.constData(), bytes.size());
        // Synced before the rename, so that the final name never points at contents that haven't
        // reached the disk.
        if (failure == 0)
            failure = sys::syncDescriptor(descriptor.get());
        if (failure != 0) {
            sys::unlinkPath(temporary);
            // The error names the file the caller asked for, not the temporary one.
            throwIfFailed(failure, path);
        }
    }
    if (const int failure = sys::renameReplacing(temporary, path); failure != 0) {
        sys::unlinkPath(temporary);
        throwIfFailed(failure, path);
    }
}

void ProductionJSONLRecordLogIO::synchronizeFile(const QString& path) const
{
    synchronize(path, O_WRONLY);
}

void ProductionJSONLRecordLogIO::moveItem(const QString& source, const QString& destination) const
{
    // An existing destination makes the move fail and stays as it was.
    throwIfFailed(sys::renameNoReplace(source, destination), destination);
}

} // namespace lv
