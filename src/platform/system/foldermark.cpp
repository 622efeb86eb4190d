#include "platform/system/foldermark.h"

#include "platform/core/error.h"
#include "platform/core/json.h"
#include "platform/fs/syscalls.h"

#include <QUuid>

#include <cerrno>

#include <fcntl.h>

namespace lv {

namespace {

const QString kIdKey = QStringLiteral("folderId");

QString markPath(const QString& folder)
{
    return folder + u'/' + QLatin1String(FolderMark::kFileName);
}

// 0 or the errno value; EINVAL for anything but a small regular file of the right form.
int readMark(const QString& folder, QString& id)
{
    FileDescriptor file;
    if (const int error = sys::openPath(markPath(folder), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, file))
        return error;
    struct stat status {};
    if (const int error = sys::statDescriptor(file.get(), status))
        return error;
    if (!S_ISREG(status.st_mode) || status.st_size > FolderMark::kLargestFile)
        return EINVAL;
    QByteArray bytes(FolderMark::kLargestFile, '\0');
    qint64 done = 0;
    if (const int error = sys::readAt(file.get(), 0, bytes.data(), bytes.size(), done))
        return error;
    bytes.truncate(done);
    try {
        id = json::required<QString>(json::asObject(json::decode(bytes)), kIdKey);
    } catch (const Error&) {
        return EINVAL;
    }
    return id.isEmpty() ? EINVAL : 0;
}

int writeContents(int file, const QString& id)
{
    QJsonObject object;
    json::put(object, kIdKey, id);
    const QByteArray bytes = json::encode(object);
    if (const int error = sys::writeAll(file, bytes.constData(), bytes.size()))
        return error;
    return sys::syncDescriptor(file);
}

// The mark is durable before anyone relies on it; one that could not be written
// whole is removed again. A stop before the sync leaves a mark that reads as
// none, which only costs the folder its mark.
int writeMark(const QString& folder, const QString& id)
{
    FileDescriptor file;
    if (const int error = sys::openPath(markPath(folder), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, file,
                                        0644))
        return error;
    if (const int error = writeContents(file.get(), id)) {
        sys::unlinkPath(markPath(folder));
        return error;
    }
    FileDescriptor parent;
    if (const int error = sys::openPath(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, parent))
        return error;
    return sys::syncDescriptor(parent.get());
}

} // namespace

std::optional<QString> FolderMark::read(const QString& folder)
{
    QString id;
    if (readMark(folder, id) != 0)
        return std::nullopt;
    return id;
}

QString FolderMark::readOrMake(const QString& folder)
{
    QString id;
    int error = readMark(folder, id);
    if (error == ENOENT) {
        const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        error = writeMark(folder, made);
        // Another process marking the folder at the same moment wins; its id is the folder's.
        if (error == EEXIST)
            error = readMark(folder, id);
        else if (error == 0)
            id = made;
    }
    if (error != 0)
        throw Error::posix(error, QStringLiteral("The folder's mark cannot be read or written"), markPath(folder));
    return id;
}

} // namespace lv
