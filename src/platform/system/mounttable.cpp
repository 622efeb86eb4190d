/*
 * Reads a mountinfo file into a list of mounts and answers which mount has an id or holds a path.
 * Reading collects the whole text first and then parses it line by line, dropping a line whose
 * fields do not fit. Entries keep the order of the file, which the path lookup relies on to choose
 * between mounts stacked on one point.
 */
#include "platform/system/mounttable.h"

#include "platform/core/error.h"
#include "platform/fs/syscalls.h"
#include "platform/system/pathcontainment.h"

#include <QList>

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace lv {

namespace {

// A table of a few thousand mounts is well below this.
constexpr qint64 kMaximumTableBytes = 16 * 1024 * 1024;

int octalDigit(char c)
{
    return c >= '0' && c <= '7' ? c - '0' : -1;
}

// mountinfo writes blanks, tabs, line feeds and backslashes as three-digit octal escapes.
QString unescaped(QByteArrayView field)
{
    QByteArray bytes;
    bytes.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // A backslash without three octal digits after it is kept as an ordinary character.
        if (field[i] == '\\' && i + 3 < field.size() && octalDigit(field[i + 1]) >= 0
            && octalDigit(field[i + 2]) >= 0 && octalDigit(field[i + 3]) >= 0) {
            // For example \040 gives 0 * 64 + 4 * 8 + 0 = 32, a blank.
            bytes.append(char(octalDigit(field[i + 1]) * 64 + octalDigit(field[i + 2]) * 8 + octalDigit(field[i + 3])));
            i += 3;
        } else {
            bytes.append(field[i]);
        }
    }
    return sys::decodedPath(bytes);
}

bool parseDevice(QByteArrayView field, dev_t& device)
{
    // Without a colon the index is -1: the major part is then empty and the minor part the whole
    // field, so both slices stay in bounds and the result is false.
    const qsizetype colon = field.indexOf(':');
    bool majorOk = false;
    bool minorOk = false;
    const uint major = field.first(colon < 0 ? 0 : colon).toUInt(&majorOk);
    const uint minor = field.sliced(colon + 1).toUInt(&minorOk);
    device = makedev(major, minor);
    return colon > 0 && majorOk && minorOk;
}

bool parseLine(QByteArrayView line, MountTable::Entry& entry)
{
    const QList<QByteArray> fields = line.toByteArray().split(' ');
    // The number of optional fields before the lone "-" varies, so type and source are counted
    // from it and not from the start of the line. A missing separator gives -1 and fails the same
    // test.
    const qsizetype separator = fields.indexOf(QByteArray("-"));
    if (separator < 6 || separator + 2 >= fields.size())
        return false;
    bool idOk = false;
    bool parentOk = false;
    entry.mountId = fields[0].toLongLong(&idOk);
    entry.parentId = fields[1].toLongLong(&parentOk);
    // Unescaping comes after the split on blanks; done earlier, a mount point with a blank in its
    // name would fall apart into two fields.
    entry.root = unescaped(fields[3]);
    entry.mountPoint = unescaped(fields[4]);
    entry.mountOptions = QString::fromUtf8(fields[5]);
    entry.type = unescaped(fields[separator + 1]);
    entry.source = unescaped(fields[separator + 2]);
    if (separator + 3 < fields.size())
        entry.superOptions = QString::fromUtf8(fields[separator + 3]);
    return idOk && parentOk && parseDevice(fields[2], entry.device);
}

} // namespace

MountTable MountTable::parse(QByteArrayView text)
{
    MountTable table;
    for (const QByteArray& line : text.toByteArray().split('\n')) {
        Entry entry;
        if (parseLine(line, entry))
            table.entries.append(entry);
    }
    return table;
}

MountTable MountTable::read(const QString& path)
{
    FileDescriptor descriptor;
    if (const int error = sys::openPath(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, descriptor))
        throw Error::posix(error, {}, path);
    struct stat status {};
    if (const int error = sys::statDescriptor(descriptor.get(), status))
        throw Error::posix(error, {}, path);
    // O_NONBLOCK keeps the open from waiting on a FIFO, and this check then turns away whatever is
    // not a regular file.
    if (!S_ISREG(status.st_mode))
        throw Error::posix(EINVAL, {}, path);
    QByteArray text;
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    // Files under /proc report a size of 0, so the text is read until a read returns nothing.
    for (;;) {
        qint64 done = 0;
        if (const int error = sys::readAt(descriptor.get(), text.size(), chunk.data(), chunk.size(), done))
            throw Error::posix(error, {}, path);
        if (done == 0)
            break;
        text.append(chunk.constData(), done);
        if (text.size() > kMaximumTableBytes)
            throw Error::posix(EFBIG, {}, path);
    }
    return parse(text);
}

// Both lookups return a pointer into entries, or null when nothing matches; it holds only while
// the table lives and its list is unchanged.
const MountTable::Entry* MountTable::entryWithId(qint64 mountId) const
{
    for (const Entry& entry : entries) {
        if (entry.mountId == mountId)
            return &entry;
    }
    return nullptr;
}

const MountTable::Entry* MountTable::entryContaining(const QString& path) const
{
    const Entry* best = nullptr;
    for (const Entry& entry : entries) {
        if (isPathInside(path, entry.mountPoint) && (!best || entry.mountPoint.size() >= best->mountPoint.size()))
            best = &entry;
    }
    return best;
}

} // namespace lv
