/*
 * Implements the record file's blocking file primitives on POSIX calls. The low-level calls return
 * an errno value, which throwIfFailed turns into an exception carrying the path, so a method can
 * clean up before it throws. An append writes and syncs in one call; a whole-file replacement goes
 * through a synced temporary beside the target and a rename. removeStrayTemporaries finds
 * leftovers by the same name pattern that temporarySibling builds.
 */
#include "persistence/recordlog/productionjsonlrecordlogio.h"

#include "persistence/files/fileioservice.h"
#include "persistence/files/fileitemidentity.h"
#include "platform/fs/exclusivemove.h"
#include "platform/fs/syscalls.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

namespace lv {

namespace {

// Room left after the bytes read, for a parser that reads ahead (simdjson's padding).
constexpr qsizetype kReadPadding = 64;
// The log's folder, the records folder holding it and the state folder above.
constexpr int kNewHistoryFolderLevels = 3;
// Digits of the random part of a temporary's name (a 64-bit number in base 36).
constexpr qsizetype kMaxRandomDigits = 13;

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

// ".<name>." before the random part.
QString temporaryPrefix(const QString& path)
{
    return QStringLiteral(".") + QFileInfo(path).fileName() + u'.';
}

QString temporarySibling(const QString& path)
{
    return QFileInfo(path).path() + u'/' + temporaryPrefix(path)
           + QString::number(QRandomGenerator::global()->generate64(), 36);
}

// Accepts 1 to 13 characters from 0-9 and a-z, as temporarySibling produces them: 2^64 lies
// between 36^12 and 36^13, so 13 digits hold the largest number.
bool isRandomPart(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > kMaxRandomDigits)
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

QByteArray readRegularFile(const FileDescriptor& descriptor, const QString& path)
{
    struct stat status;
    throwIfFailed(sys::statDescriptor(descriptor.get(), status), path);
    // Opening a folder read-only succeeds, so the kind of item has to be checked on the
    // descriptor.
    if (S_ISDIR(status.st_mode))
        throwIfFailed(EISDIR, path);
    if (!S_ISREG(status.st_mode))
        throw Error::posix(EINVAL, QStringLiteral("Not a regular file"), path);
    const qint64 size = status.st_size;
    QByteArray contents;
    // Reserving first leaves the padding as spare capacity behind the contents: a 1000-byte file
    // gets room for 1064 bytes and a size of 1000.
    contents.reserve(size + kReadPadding);
    contents.resize(size);
    qint64 done = 0;
    throwIfFailed(sys::readAt(descriptor.get(), 0, contents.data(), size, done), path);
    // A file that shrank after the stat yields fewer bytes than size; the rest of the buffer was
    // never filled and must go.
    contents.truncate(done);
    return contents;
}

} // namespace

ProductionJSONLRecordLogIO::ProductionJSONLRecordLogIO(SyncDescriptor syncDescriptor)
    : m_syncDescriptor(syncDescriptor ? std::move(syncDescriptor) : SyncDescriptor(sys::syncDescriptor))
{
}

std::optional<QByteArray> ProductionJSONLRecordLogIO::readIfPresent(const QString& path) const
{
    // Non-blocking, so that a FIFO put in the file's place cannot stall the queue.
    FileDescriptor descriptor;
    if (const int failure = sys::openPath(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, descriptor); failure != 0) {
        const Error error = FileIOService::posixError(failure, path);
        // A missing folder stays an error, so that a caller cannot take it for a history that has
        // no file yet.
        if (FileItemIdentity::isFileNotFound(error) && FileItemIdentity::isMissingWithExistingParent(path))
            return std::nullopt;
        throw error;
    }
    return readRegularFile(descriptor, path);
}

void ProductionJSONLRecordLogIO::append(const QByteArray& bytes, const QString& path) const
{
    FileDescriptor descriptor;
    // Tried without O_CREAT first, because ENOENT is what tells that the name is new and its
    // folders need a sync; an append to an existing log skips that cost.
    int failure = sys::openPath(path, O_WRONLY | O_APPEND | O_CLOEXEC, descriptor);
    const bool creates = failure == ENOENT;
    if (creates)
        failure = sys::openPath(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, descriptor, 0600);
    throwIfFailed(failure, path);
    failure = sys::writeAll(descriptor.get(), bytes.constData(), bytes.size());
    if (failure == 0)
        failure = m_syncDescriptor(descriptor.get());
    throwIfFailed(failure, path);
    // Syncing a file does not make its folder entry durable, so a new log could otherwise vanish
    // in a crash with its contents.
    if (creates)
        synchronizeNewHistory(path);
}

// A new log lies in a history folder made for it, in the records folder, in the
// state folder: each name is made durable in its parent.
void ProductionJSONLRecordLogIO::synchronizeNewHistory(const QString& path) const
{
    // For /s/records/h/log this syncs /s/records/h, then /s/records, then /s.
    QString folder = QFileInfo(path).path();
    for (int level = 0; level < kNewHistoryFolderLevels; ++level) {
        synchronizeDirectory(folder);
        folder = QFileInfo(folder).path();
    }
}

void ProductionJSONLRecordLogIO::synchronizeDirectory(const QString& path) const
{
    // A folder cannot be opened for writing, hence the read-only flag.
    synchronize(path, O_RDONLY);
}

void ProductionJSONLRecordLogIO::writeAtomically(const QByteArray& bytes, const QString& path) const
{
    const QString temporary = temporarySibling(path);
    {
        // O_EXCL makes a name already taken fail instead of writing into that file; the umask
        // reduces mode 0666.
        FileDescriptor descriptor = openOrThrow(temporary, O_WRONLY | O_CREAT | O_EXCL, 0666);
        int failure = sys::writeAll(descriptor.get(), bytes.constData(), bytes.size());
        // The sync must come before the rename, or a crash could leave the final name on contents
        // that never reached the disk.
        if (failure == 0)
            failure = m_syncDescriptor(descriptor.get());
        if (failure != 0) {
            sys::unlinkPath(temporary);
            throwIfFailed(failure, path);
        }
    }
    // Readers of path see the old contents or the new, never a mixture. The folder is not synced
    // here; synchronizeDirectory does that.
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
    moveExclusively(source, destination);
}

void ProductionJSONLRecordLogIO::removeStrayTemporaries(const QString& path) const
{
    FileDescriptor folder;
    if (sys::openPath(QFileInfo(path).path(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, folder) != 0)
        return;
    // For log.jsonl the prefix is ".log.jsonl.": the name ".log.jsonl.1z9k" matches, while
    // ".log.jsonl.a-b" is kept because of its hyphen.
    const QByteArray prefix = sys::encodedPath(temporaryPrefix(path));
    // Names are gathered first and removed afterwards, so the folder does not change while it is
    // being listed.
    QList<QByteArray> strays;
    sys::listFolder(folder.get(), [&](const QByteArray& name, quint64) {
        if (name.startsWith(prefix) && isRandomPart(QByteArrayView(name).sliced(prefix.size())))
            strays.append(name);
    });
    for (const QByteArray& name : strays)
        sys::unlinkAt(folder.get(), name, false);
}

void ProductionJSONLRecordLogIO::synchronize(const QString& path, int flags) const
{
    FileDescriptor descriptor = openOrThrow(path, flags);
    throwIfFailed(m_syncDescriptor(descriptor.get()), path);
}

} // namespace lv
