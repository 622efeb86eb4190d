/*
 * Turns Linux file calls into functions that take paths as QString or bytes and report a failure
 * as an errno value. Text paths pass through encodedPath on the way to the kernel, and
 * canonicalPath uses decodedPath on the way back. Calls that a signal can interrupt go through
 * retrying. The opening functions hand the new descriptor to a FileDescriptor of the caller, while
 * raw descriptors passed in stay the caller's to close. Both link-refusing opens try openat2 first
 * and walk the path part by part on ENOSYS. Nothing is remembered between calls except the file
 * offsets the kernel keeps for the descriptors.
 */
#include "platform/fs/syscalls.h"

#include "platform/core/pathnames.h"

#include <QList>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace lv::sys {

namespace {

// Runs `call` until it is not interrupted; 0 on success, else errno.
template <class F>
int retrying(F call)
{
    for (;;) {
        // Callers assign the call's result to a captured variable, so a byte count or new
        // descriptor survives the loop while only success or errno is returned. errno is read
        // straight after the call, before another call can change it.
        if (call() >= 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

// 1 MiB: the size of the read buffers and the most one copy step asks for, which bounds the work
// between two calls of shouldStop.
constexpr qint64 kChunk = 1 << 20;

// A byte that is not part of valid UTF-8 becomes the lone low surrogate
// U+DC80..U+DCFF, which no valid text contains, so it converts back to itself.
constexpr char16_t kByteEscapeBase = 0xDC00;

// U+DC00 to U+DC7F are not escapes: a byte below 0x80 is valid UTF-8 by itself and needs none.
bool isByteEscape(char16_t unit)
{
    return unit >= kByteEscapeBase + 0x80 && unit <= kByteEscapeBase + 0xFF;
}

// Other lone surrogates are written as their three-byte form, which reads back
// as escapes: the bytes stay the same on every later round trip.
void appendUtf8(QByteArray& bytes, char32_t scalar)
{
    if (scalar < 0x80) {
        bytes.append(static_cast<char>(scalar));
    } else if (scalar < 0x800) {
        // For U+00E9, 0xE9 >> 6 is 3 and gives 0xC3; the low six bits, 0x29, give 0xA9.
        bytes.append(static_cast<char>(0xC0 | (scalar >> 6)));
        bytes.append(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else if (scalar < 0x10000) {
        // U+20AC becomes E2 82 AC. A lone U+D800 also lands here and becomes ED A0 80, which
        // validUtf8SequenceLength rejects byte by byte, so it reads back as U+DCED U+DCA0 U+DC80.
        bytes.append(static_cast<char>(0xE0 | (scalar >> 12)));
        bytes.append(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        bytes.append(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else {
        bytes.append(static_cast<char>(0xF0 | (scalar >> 18)));
        bytes.append(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
        bytes.append(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        bytes.append(static_cast<char>(0x80 | (scalar & 0x3F)));
    }
}

// A position past the end counts as no continuation byte, so a sequence cut off by the end of the
// input is invalid.
bool isContinuation(const QByteArray& bytes, qsizetype at)
{
    return at < bytes.size() && (static_cast<uchar>(bytes.at(at)) & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at `at`, or 0: overlong forms,
// encoded surrogates and values past U+10FFFF are not well formed.
qsizetype validUtf8SequenceLength(const QByteArray& bytes, qsizetype at)
{
    const uchar lead = static_cast<uchar>(bytes.at(at));
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    // The bounds of the second byte carry the checks that the lead byte cannot make alone; later
    // bytes may be any continuation byte.
    uchar low = 0x80;
    uchar high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only encode values below 0x80 in two bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 80 80 would be an overlong U+0000, so E0 needs at least A0 next. ED A0 80 would be
        // the surrogate U+D800, so ED allows at most 9F.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 8F BF BF would be an overlong U+FFFF, and F4 90 80 80 would be U+110000, one past the
        // last code point.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (at + 1 >= bytes.size())
        return 0;
    const uchar second = static_cast<uchar>(bytes.at(at + 1));
    if (second < low || second > high)
        return 0;
    for (qsizetype k = 2; k < length; ++k) {
        if (!isContinuation(bytes, at + k))
            return 0;
    }
    return length;
}

// Expects a length that validUtf8SequenceLength returned, never 0, and checks nothing again. The
// mask for that length strips the marker bits of the lead byte: E2 82 AC gives 0x2, then 0x82,
// then 0x20AC.
char32_t decodedScalar(const QByteArray& bytes, qsizetype at, qsizetype length)
{
    static constexpr uchar kLeadMasks[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t scalar = static_cast<uchar>(bytes.at(at)) & kLeadMasks[length];
    for (qsizetype k = 1; k < length; ++k)
        scalar = (scalar << 6) | (static_cast<uchar>(bytes.at(at + k)) & 0x3F);
    return scalar;
}

// An empty function means that the copy cannot be stopped.
bool stopping(const std::function<bool()>& shouldStop)
{
    return shouldStop && shouldStop();
}

// Copies from the current offsets of both descriptors to the end of the source. It can therefore
// take over from copy_file_range after some chunks are already copied.
int readWriteCopy(int source, int destination, const std::function<bool()>& shouldStop)
{
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (;;) {
        if (stopping(shouldStop))
            return ECANCELED;
        ssize_t count = -1;
        if (const int error = retrying([&] { return count = ::read(source, buffer.data(), buffer.size()); }))
            return error;
        if (count == 0)
            return 0;
        if (const int error = writeAll(destination, buffer.constData(), count))
            return error;
    }
}

} // namespace

namespace {

// Opens `parts` one at a time below `base`, refusing links on the way.
int walkWithoutSymlinks(int base, const QList<QByteArray>& parts, int flags, FileDescriptor& descriptor)
{
    FileDescriptor folder;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // The first part is looked up below base and each later one below the folder just checked,
        // so replacing a folder higher up with a link cannot redirect the rest of the walk.
        const int at = i == 0 ? base : folder.get();
        FileDescriptor next;
        // O_PATH with O_NOFOLLOW yields a descriptor of the link itself instead of failing, so its
        // type can be tested below. It also avoids opening the item for reading or writing.
        if (const int error = openAt(at, parts[i], O_PATH | O_NOFOLLOW | O_CLOEXEC, next))
            return error;
        struct stat status {};
        if (const int error = statDescriptor(next.get(), status))
            return error;
        if (S_ISLNK(status.st_mode))
            return ELOOP;
        if (i + 1 < parts.size() && !S_ISDIR(status.st_mode))
            return ENOTDIR;
        // The last part is opened again, now with the caller's flags. O_NOFOLLOW is repeated
        // because the name may have become a link since the check.
        if (i + 1 == parts.size())
            return openAt(at, parts[i], flags | O_NOFOLLOW, descriptor);
        // Keeps this folder open as the base of the next part; the name is not looked up again.
        folder = std::move(next);
    }
    return ENOENT;
}

// Empty parts are dropped, so "/a//b/" gives "a" and "b". The parts "." and ".." stay in the list.
QList<QByteArray> pathParts(const QByteArray& bytes)
{
    QList<QByteArray> parts = bytes.split('/');
    parts.removeAll(QByteArray());
    return parts;
}

int openAt2(int folderDescriptor, const QByteArray& path, int flags, quint64 resolve, FileDescriptor& descriptor)
{
    // Zeroed as a whole because openat2 refuses a structure with unexpected values in the fields
    // left unset.
    open_how how {};
    how.flags = static_cast<quint64>(flags);
    how.resolve = resolve;
    long result = -1;
    const int error = retrying([&] {
        return result = ::syscall(SYS_openat2, folderDescriptor, path.constData(), &how, sizeof how);
    });
    if (error == 0)
        descriptor.reset(static_cast<int>(result));
    return error;
}

} // namespace

int openWithoutSymlinksByWalking(const QString& path, int flags, FileDescriptor& descriptor)
{
    const QByteArray bytes = encodedPath(path);
    FileDescriptor root;
    // An absolute path starts at an open "/", a relative one at the working directory through
    // AT_FDCWD.
    if (bytes.startsWith('/')) {
        if (const int error = openPath(QStringLiteral("/"), O_PATH | O_DIRECTORY | O_CLOEXEC, root))
            return error;
    }
    // No parts means either "/" itself, opened as "." below the root, or an empty path, which is
    // ENOENT as it is for the kernel.
    const QList<QByteArray> parts = pathParts(bytes);
    if (parts.isEmpty())
        return root.isValid() ? openAt(root.get(), ".", flags, descriptor) : ENOENT;
    return walkWithoutSymlinks(root.isValid() ? root.get() : AT_FDCWD, parts, flags, descriptor);
}

int openBeneath(int rootDescriptor, const QString& relativePath, int flags, FileDescriptor& descriptor)
{
    const int error =
        openAt2(rootDescriptor, encodedPath(relativePath), flags, RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, descriptor);
    // Only a missing system call leads to the walk. ELOOP, EXDEV and other errors are answers
    // about the path and go to the caller.
    if (error == ENOSYS)
        return openBeneathByWalking(rootDescriptor, relativePath, flags, descriptor);
    return error;
}

int openBeneathByWalking(int rootDescriptor, const QString& relativePath, int flags, FileDescriptor& descriptor)
{
    const QByteArray bytes = encodedPath(relativePath);
    const QList<QByteArray> parts = pathParts(bytes);
    // The walk does not track how deep it is, so any ".." is refused, even in "a/../b", which
    // would end inside the folder.
    if (bytes.startsWith('/') || parts.contains(QByteArrayLiteral("..")))
        return EXDEV;
    if (parts.isEmpty())
        return ENOENT;
    return walkWithoutSymlinks(rootDescriptor, parts, flags, descriptor);
}

QByteArray encodedPath(const QString& path)
{
    QByteArray bytes;
    // Three bytes per UTF-16 unit is the upper bound: a surrogate pair takes four bytes for two
    // units, and an escape takes one.
    bytes.reserve(path.size() * 3);
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path.at(i).unicode();
        // Pairs are tested before escapes because the low half of a real pair can lie in the
        // escape range: U+10080 is D800 DC80 and must become four bytes, not end in a raw 0x80.
        // The ++i consumes that low half.
        if (QChar::isHighSurrogate(unit) && i + 1 < path.size() && QChar::isLowSurrogate(path.at(i + 1).unicode()))
            appendUtf8(bytes, QChar::surrogateToUcs4(unit, path.at(++i).unicode()));
        else if (isByteEscape(unit))
            bytes.append(static_cast<char>(unit - kByteEscapeBase));
        else
            appendUtf8(bytes, unit);
    }
    return bytes;
}

QString decodedPath(const QByteArray& bytes)
{
    QString path;
    path.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        const qsizetype length = validUtf8SequenceLength(bytes, i);
        // Only one byte is escaped before decoding resumes, so valid text after a bad byte is
        // kept: C3 28 becomes U+DCC3 followed by "(".
        if (length == 0) {
            path.append(QChar(static_cast<char16_t>(kByteEscapeBase + static_cast<uchar>(bytes.at(i)))));
            ++i;
            continue;
        }
        const char32_t scalar = decodedScalar(bytes, i, length);
        if (QChar::requiresSurrogates(scalar)) {
            path.append(QChar(QChar::highSurrogate(scalar)));
            path.append(QChar(QChar::lowSurrogate(scalar)));
        } else {
            path.append(QChar(static_cast<char16_t>(scalar)));
        }
        i += length;
    }
    return path;
}

int statPath(const QString& path, bool followLinks, struct stat& status)
{
    const QByteArray bytes = encodedPath(path);
    // Without followLinks a symbolic link is described itself, so a dangling link still succeeds.
    const int flags = followLinks ? 0 : AT_SYMLINK_NOFOLLOW;
    return retrying([&] { return ::fstatat(AT_FDCWD, bytes.constData(), &status, flags); });
}

int statDescriptor(int descriptor, struct stat& status)
{
    return retrying([&] { return ::fstat(descriptor, &status); });
}

int statxPath(const QString& path, bool followLinks, struct statx& status)
{
    const QByteArray bytes = encodedPath(path);
    const int flags = followLinks ? 0 : AT_SYMLINK_NOFOLLOW;
    return retrying(
        [&] { return ::statx(AT_FDCWD, bytes.constData(), flags, STATX_BASIC_STATS | STATX_BTIME, &status); });
}

int statxDescriptor(int descriptor, struct statx& status)
{
    // AT_EMPTY_PATH with an empty name makes statx describe the descriptor itself.
    return retrying([&] { return ::statx(descriptor, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &status); });
}

int statAt(int folderDescriptor, const QByteArray& name, struct stat& status)
{
    return retrying([&] { return ::fstatat(folderDescriptor, name.constData(), &status, AT_SYMLINK_NOFOLLOW); });
}

int openPath(const QString& path, int flags, FileDescriptor& descriptor, mode_t mode)
{
    return openAt(AT_FDCWD, encodedPath(path), flags, descriptor, mode);
}

// Only success touches `descriptor`; after a failure it still holds what it held before. The mode
// matters only when the flags can create a file, and the umask still applies to it.
int openAt(int folderDescriptor, const QByteArray& name, int flags, FileDescriptor& descriptor, mode_t mode)
{
    int result = -1;
    const int error = retrying([&] { return result = ::openat(folderDescriptor, name.constData(), flags, mode); });
    if (error == 0)
        descriptor.reset(result);
    return error;
}

int openWithoutSymlinks(const QString& path, int flags, FileDescriptor& descriptor)
{
    const int error = openAt2(AT_FDCWD, encodedPath(path), flags, RESOLVE_NO_SYMLINKS, descriptor);
    if (error == ENOSYS)
        return openWithoutSymlinksByWalking(path, flags, descriptor);
    return error;
}

int renameNoReplace(const QString& source, const QString& destination)
{
    const QByteArray from = encodedPath(source);
    const QByteArray to = encodedPath(destination);
    // The kernel checks for the destination and renames in one step, so no other process can
    // create it in between.
    return retrying([&] { return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE); });
}

int renameReplacing(const QString& source, const QString& destination)
{
    const QByteArray from = encodedPath(source);
    const QByteArray to = encodedPath(destination);
    return retrying([&] { return ::rename(from.constData(), to.constData()); });
}

int hardLink(const QString& source, const QString& destination)
{
    const QByteArray from = encodedPath(source);
    const QByteArray to = encodedPath(destination);
    // link(2) on Linux does not follow a symbolic link as source, and it fails with EEXIST rather
    // than replace the destination.
    return retrying([&] { return ::link(from.constData(), to.constData()); });
}

int unlinkPath(const QString& path)
{
    return unlinkAt(AT_FDCWD, encodedPath(path), false);
}

int unlinkAt(int folderDescriptor, const QByteArray& name, bool isFolder)
{
    // AT_REMOVEDIR makes the call act like rmdir, which removes only an empty folder. Without it a
    // folder is refused.
    return retrying([&] { return ::unlinkat(folderDescriptor, name.constData(), isFolder ? AT_REMOVEDIR : 0); });
}

int makeFolder(const QString& path, mode_t mode)
{
    const QByteArray bytes = encodedPath(path);
    return retrying([&] { return ::mkdir(bytes.constData(), mode); });
}

// Recurses upwards until a path exists or parentPath returns its argument, then creates the
// folders from the top down, each with the same mode.
int makeFolders(const QString& path, mode_t mode)
{
    struct stat status {};
    if (statPath(path, true, status) == 0)
        return 0;
    const QString parent = parentPath(path);
    if (parent != path) {
        if (const int error = makeFolders(parent, mode))
            return error;
    }
    const int error = makeFolder(path, mode);
    // Another process may create the folder between the check and mkdir, which counts as success.
    return error == EEXIST ? 0 : error;
}

// pread leaves the file offset alone. A short read is continued: if 6 of 10 bytes arrive, the next
// call asks for 4 at offset + 6. Reaching the end of the file still returns 0, so a caller that
// needs the full length must compare `done`.
int readAt(int descriptor, qint64 offset, char* buffer, qint64 length, qint64& done)
{
    done = 0;
    while (done < length) {
        ssize_t count = -1;
        if (const int error = retrying([&] { return count = ::pread(descriptor, buffer + done, length - done, offset + done); }))
            return error;
        if (count == 0)
            break;
        done += count;
    }
    return 0;
}

// Starts at the current file offset and reads until a read returns 0 instead of relying on a
// reported size. After an error `contents` holds the bytes read so far.
int readToEnd(int descriptor, QByteArray& contents)
{
    contents.clear();
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (;;) {
        ssize_t count = -1;
        if (const int error = retrying([&] { return count = ::read(descriptor, buffer.data(), buffer.size()); }))
            return error;
        if (count == 0)
            return 0;
        contents.append(buffer.constData(), count);
    }
}

// write may accept fewer bytes than offered, so the rest is offered again. After an error an
// unknown part of the data may already be in the file.
int writeAll(int descriptor, const char* data, qint64 length)
{
    qint64 done = 0;
    while (done < length) {
        ssize_t count = -1;
        if (const int error = retrying([&] { return count = ::write(descriptor, data + done, length - done); }))
            return error;
        done += count;
    }
    return 0;
}

int replaceContents(int descriptor, const char* data, qint64 length)
{
    if (const int error = retrying([&] { return ::ftruncate(descriptor, 0); }))
        return error;
    // ftruncate does not move the file offset. Writing on from an old offset of 100 would leave
    // 100 zero bytes at the start.
    if (::lseek(descriptor, 0, SEEK_SET) != 0)
        return errno;
    return writeAll(descriptor, data, length);
}

int syncDescriptor(int descriptor)
{
    return retrying([&] { return ::fsync(descriptor); });
}

int tryLockExclusively(int descriptor)
{
    // The lock belongs to the open file description, so it lasts until that is unlocked or its
    // last descriptor is closed.
    return retrying([&] { return ::flock(descriptor, LOCK_EX | LOCK_NB); });
}

int syncVolume(int descriptor)
{
    return retrying([&] { return ::syncfs(descriptor); });
}

bool volumeSyncIsDurable(int descriptor)
{
    struct statfs volume;
    // A volume that cannot be identified counts as not durable.
    if (retrying([&] { return ::fstatfs(descriptor, &volume); }) != 0)
        return false;
    // The casts are needed where f_type is a signed 32-bit type: these values exceed its range,
    // and braces refuse a narrowing conversion.
    constexpr std::array<decltype(volume.f_type), 8> kUnsynced{
        0x65735546, // FUSE
        0x6969, // NFS
        0x517B, // SMB
        decltype(volume.f_type)(0xFF534D42), // CIFS
        decltype(volume.f_type)(0xFE534D42), // SMB2
        0x01021997, // 9P
        0x00C36400, // Ceph
        0x5346414F, // AFS
    };
    // The list names the exceptions, so a file system type not in it counts as durable.
    return std::ranges::find(kUnsynced, volume.f_type) == kUnsynced.end();
}

int copyContents(int sourceDescriptor, int destinationDescriptor, const std::function<bool()>& shouldStop)
{
    if (stopping(shouldStop))
        return ECANCELED;
    // FICLONE shares the whole source file whatever the file offsets are. Any failure just leads
    // to the copying below.
    if (::ioctl(destinationDescriptor, FICLONE, sourceDescriptor) == 0)
        return 0;
    for (off64_t copied = 0;;) {
        if (stopping(shouldStop))
            return ECANCELED;
        ssize_t count = -1;
        const int error = retrying([&] {
            // Null offsets make the kernel use and advance the offsets of both descriptors, which
            // is what lets readWriteCopy continue from the same place.
            return count = ::copy_file_range(sourceDescriptor, nullptr, destinationDescriptor, nullptr, kChunk, 0);
        });
        // These errors mean that this pair of files or this kernel does not support the call, not
        // that the copy itself failed.
        if (error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP)
            return readWriteCopy(sourceDescriptor, destinationDescriptor, shouldStop);
        // Zero bytes without an error is the end of the source, so this returns 0.
        if (error != 0 || count == 0)
            return error;
        // Writing back while copying leaves little for the caller's fsync; only a hint, so its result is ignored.
        ::sync_file_range(destinationDescriptor, copied, count, SYNC_FILE_RANGE_WRITE);
        // Serves only to place the write-back hint, which fits when the destination was at offset
        // 0 at the start.
        copied += count;
    }
}

// A length of 0 reaches to the end of the file. Pages not yet written to disk are not dropped, so
// sync first after writing.
int dropCachedPages(int descriptor, qint64 offset, qint64 length)
{
    // posix_fadvise returns the error instead of setting errno.
    return ::posix_fadvise(descriptor, offset, length, POSIX_FADV_DONTNEED);
}

int canonicalPath(const QString& path, QString& resolved)
{
    const QByteArray bytes = encodedPath(path);
    // With a null buffer realpath allocates the result with malloc, so it must be released with
    // free. Each part of the path must exist.
    const std::unique_ptr<char, void (*)(void*)> real(::realpath(bytes.constData(), nullptr), &::free);
    if (!real)
        return errno;
    resolved = decodedPath(QByteArray(real.get()));
    return 0;
}

int descriptorPath(int descriptor, QByteArray& path)
{
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(descriptor);
    QByteArray buffer(PATH_MAX, Qt::Uninitialized);
    ssize_t count = -1;
    if (const int error = retrying([&] { return count = ::readlink(link.constData(), buffer.data(), buffer.size()); }))
        return error;
    // readlink adds no terminating zero, so the count alone marks the end. The bytes are returned
    // undecoded, and Linux appends " (deleted)" when the file has been unlinked.
    path = buffer.left(count);
    return 0;
}

int listFolder(int folderDescriptor, const std::function<void(const QByteArray& name, quint64 inode)>& visit)
{
    // fdopendir takes over the descriptor it is given, so it gets a duplicate.
    const int duplicate = ::fcntl(folderDescriptor, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0)
        return errno;
    // The duplicate shares its read position with folderDescriptor, hence the rewinddir below:
    // without it a second listing would begin where the first ended.
    DIR* folder = ::fdopendir(duplicate);
    if (!folder) {
        // Saved before close can overwrite it. A failed fdopendir leaves the duplicate open, so it
        // is closed here.
        const int error = errno;
        ::close(duplicate);
        return error;
    }
    ::rewinddir(folder);
    int error = 0;
    for (;;) {
        // readdir returns null both at the end and on failure; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(folder);
        if (!entry) {
            error = errno;
            break;
        }
        // Copies the name, since the entry may be overwritten by the next readdir.
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            visit(name, entry->d_ino);
    }
    ::closedir(folder);
    return error;
}

int availableBytes(const QString& path, qint64& bytes)
{
    const QByteArray encoded = encodedPath(path);
    struct statvfs volume {};
    if (const int error = retrying([&] { return ::statvfs(encoded.constData(), &volume); }))
        return error;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
    // 4096 bytes are 4,096,000 bytes.
    bytes = static_cast<qint64>(volume.f_bavail) * static_cast<qint64>(volume.f_frsize);
    return 0;
}

// Returns an errno value, not a bool: 0 means reachable, so a plain truth test reads the wrong way
// round.
int volumeIsReachable(const QString& path)
{
    const QByteArray encoded = encodedPath(path);
    struct statvfs volume {};
    return retrying([&] { return ::statvfs(encoded.constData(), &volume); });
}

// The access time is passed as it is, not left out with UTIME_OMIT: the exFAT
// FUSE driver then sets the modification time to the present instead.
int setModificationTime(const QString& path, qint64 seconds, qint64 nanoseconds)
{
    const QByteArray encoded = encodedPath(path);
    struct stat status {};
    if (const int error = retrying([&] { return ::stat(encoded.constData(), &status); }))
        return error;
    // The first entry is the access time, the second the modification time. Both stat and
    // utimensat follow links here, so they act on the same file.
    const timespec times[2] = {status.st_atim, {static_cast<time_t>(seconds), static_cast<long>(nanoseconds)}};
    return retrying([&] { return ::utimensat(AT_FDCWD, encoded.constData(), times, 0); });
}

int setDescriptorModificationTime(int descriptor, const struct timespec& time)
{
    struct stat status {};
    if (const int error = statDescriptor(descriptor, status))
        return error;
    const timespec times[2] = {status.st_atim, time};
    return retrying([&] { return ::futimens(descriptor, times); });
}

} // namespace lv::sys
