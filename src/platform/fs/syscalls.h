#pragma once

#include "platform/fs/filedescriptor.h"

#include <QByteArray>
#include <QString>

#include <functional>

#include <sys/stat.h>
#include <sys/types.h>

// Thin wrappers over the Linux calls the file layer is built on. Each returns
// 0 or the errno value of the failure and repeats a call interrupted by a signal.
namespace lv::sys {

// The one pair of conversions between paths as text and as the bytes the
// kernel keeps. Lossless for every byte string: UTF-8 is decoded strictly, each
// byte outside it becomes the lone surrogate U+DC80..U+DCFF and is written back
// as that byte; a leading U+FEFF is a character like any other.
QByteArray encodedPath(const QString& path);
QString decodedPath(const QByteArray& bytes);

int statPath(const QString& path, bool followLinks, struct stat& status);
int statDescriptor(int descriptor, struct stat& status);
int statAt(int folderDescriptor, const QByteArray& name, struct stat& status);
// The basic fields and, where the file system keeps it, the birth time (STATX_BTIME in stx_mask).
int statxPath(const QString& path, bool followLinks, struct statx& status);
int statxDescriptor(int descriptor, struct statx& status);

int openPath(const QString& path, int flags, FileDescriptor& descriptor, mode_t mode = 0600);
int openAt(int folderDescriptor, const QByteArray& name, int flags, FileDescriptor& descriptor, mode_t mode = 0600);
// Opens `path` refusing a symbolic link in any component, the last one included.
int openWithoutSymlinks(const QString& path, int flags, FileDescriptor& descriptor);
// The same, one component at a time: what openWithoutSymlinks falls back to
// where the kernel (or a sandbox) has no openat2.
int openWithoutSymlinksByWalking(const QString& path, int flags, FileDescriptor& descriptor);
// Opens `relativePath` below the open folder `rootDescriptor`, refusing a symbolic
// link in any component (ELOOP) and any way out of the folder (EXDEV).
int openBeneath(int rootDescriptor, const QString& relativePath, int flags, FileDescriptor& descriptor);
// The same by walking, where the kernel has no openat2.
int openBeneathByWalking(int rootDescriptor, const QString& relativePath, int flags, FileDescriptor& descriptor);

// renameat2 with RENAME_NOREPLACE: EEXIST when the destination exists.
int renameNoReplace(const QString& source, const QString& destination);
// Plain rename; replaces the destination.
int renameReplacing(const QString& source, const QString& destination);
int hardLink(const QString& source, const QString& destination);
int unlinkPath(const QString& path);
int unlinkAt(int folderDescriptor, const QByteArray& name, bool isFolder);
int makeFolder(const QString& path, mode_t mode = 0755);
// The folder and every missing folder above it; 0 when the path already exists.
int makeFolders(const QString& path, mode_t mode = 0755);

// Positioned reads until `length` bytes or the end of the file; `done` counts what was read.
int readAt(int descriptor, qint64 offset, char* buffer, qint64 length, qint64& done);
int readToEnd(int descriptor, QByteArray& contents);
int writeAll(int descriptor, const char* data, qint64 length);
// Truncates the open file and writes `data` from its start.
int replaceContents(int descriptor, const char* data, qint64 length);
int syncDescriptor(int descriptor);
// An exclusive flock(2) without waiting: EWOULDBLOCK while another open file holds it.
int tryLockExclusively(int descriptor);
// syncfs(2) of the volume holding the descriptor's item.
int syncVolume(int descriptor);
// Whether a syncfs(2) of the descriptor's volume makes its files durable: not on FUSE,
// whose servers see no such sync, nor on network file systems.
bool volumeSyncIsDurable(int descriptor);
// Clone where the volume can, else copy_file_range, else read and write.
// `shouldStop` is asked before each chunk; a true answer ends the copy with ECANCELED.
int copyContents(int sourceDescriptor, int destinationDescriptor, const std::function<bool()>& shouldStop = {});
// Drops the cached pages of a range so that a large read does not fill the page cache.
int dropCachedPages(int descriptor, qint64 offset, qint64 length);

// The absolute path with every link, "." and ".." resolved (realpath(3)).
int canonicalPath(const QString& path, QString& resolved);
// The path the kernel reports for an open descriptor (the /proc/self/fd link).
int descriptorPath(int descriptor, QByteArray& path);
// Names in a folder with the inode numbers readdir reports ("." and ".." left out).
int listFolder(int folderDescriptor, const std::function<void(const QByteArray& name, quint64 inode)>& visit);

int availableBytes(const QString& path, qint64& bytes);
int volumeIsReachable(const QString& path);
int setModificationTime(const QString& path, qint64 seconds, qint64 nanoseconds);
int setDescriptorModificationTime(int descriptor, const struct timespec& time);

} // namespace lv::sys
