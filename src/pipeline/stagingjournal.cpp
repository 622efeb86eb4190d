/*
 * Keeps an append-only log of staging files per destination and replays it to find what earlier
 * runs left. The first call for a destination loads its log into memory, where entries of other
 * processes and names of this one are kept apart; after that, add and drop change both the memory
 * and the log, while release changes the memory alone. A sweep deletes the leftovers, keeps the
 * entries it could not finish and writes the log anew. One mutex covers the public calls, and the
 * private helpers expect it to be held.
 */
#include "pipeline/stagingjournal.h"

#include "persistence/files/fileioservice.h"
#include "pipeline/stagingfilenames.h"
#include "pipeline/variantexporterlogger.h"
#include "platform/core/errorsignature.h"
#include "platform/core/json.h"
#include "platform/core/logger.h"
#include "platform/fs/syscalls.h"

#include <QDir>
#include <QUuid>

#include <cerrno>

#include <fcntl.h>

namespace lv {

namespace {

// A journal holds a handful of lines; anything longer is read only this far.
constexpr qint64 kMaximumJournalBytes = 1 << 20;

// These keys are the format on disk. With a key renamed, lines written by an earlier run would be
// skipped on loading and their files would stay behind.
const QString kAddKey = QStringLiteral("add");
const QString kDropKey = QStringLiteral("drop");
const QString kFolderKey = QStringLiteral("folder");
const QString kNameKey = QStringLiteral("name");
const QString kProcessKey = QStringLiteral("process");

QByteArray line(const QString& key, const QJsonObject& payload)
{
    QJsonObject object;
    object.insert(key, payload);
    return json::encode(object) + '\n';
}

QByteArray addLine(const QString& folder, const QString& name, const QString& process)
{
    QJsonObject payload;
    json::put(payload, kFolderKey, folder);
    json::put(payload, kNameKey, name);
    json::put(payload, kProcessKey, process);
    return line(kAddKey, payload);
}

QByteArray dropLine(const QString& name)
{
    QJsonObject payload;
    json::put(payload, kNameKey, name);
    return line(kDropKey, payload);
}

QByteArray readBounded(const QString& path)
{
    // A link, a pipe or a folder at this path reads as an empty journal, the same as a missing
    // file; O_NONBLOCK keeps the open from waiting on a pipe.
    FileDescriptor file;
    struct stat status {};
    if (sys::openPath(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, file) != 0
        || sys::statDescriptor(file.get(), status) != 0 || !S_ISREG(status.st_mode))
        return {};
    QByteArray contents(std::min<qint64>(status.st_size, kMaximumJournalBytes), Qt::Uninitialized);
    qint64 done = 0;
    sys::readAt(file.get(), 0, contents.data(), contents.size(), done);
    // The buffer starts uninitialized, so it is cut to the bytes that were really read.
    contents.truncate(done);
    return contents;
}

void write(const QString& path, const QByteArray& bytes, int flags)
{
    // The flags decide what becomes of existing lines: O_APPEND keeps them and O_TRUNC empties the
    // file. Without O_CREAT a missing journal is an error.
    FileDescriptor file;
    int error = sys::openPath(path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC | flags, file);
    if (error == 0)
        error = sys::writeAll(file.get(), bytes.constData(), bytes.size());
    if (error != 0)
        throw FileIOService::posixError(error, path);
}

// The folder as journalled: below the root, without a trailing "/".
QString journalledFolder(QString folder)
{
    // "2024/05/" becomes "2024/05", and a lone "/" becomes empty, which removeLeftovers takes as
    // the root itself.
    while (folder.endsWith(u'/'))
        folder.chop(1);
    return folder;
}

} // namespace

// The id is new for each instance, which is how loaded tells lines of an earlier run from this
// one's.
StagingJournal::StagingJournal(QString folder)
    : m_folder(std::move(folder))
    , m_process(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
{
}

void StagingJournal::add(const QString& destinationId, const QString& relativeFolder, const QString& name)
{
    const std::lock_guard lock(m_mutex);
    // Loading comes before the append, so the replay sees what was there before this call. The
    // name enters memory last: if the write throws, it is not counted as this process's own.
    Destination& destination = loaded(destinationId);
    const QString folder = journalledFolder(relativeFolder);
    QDir().mkpath(m_folder);
    write(journalPath(destinationId), addLine(folder, name, m_process), O_APPEND | O_CREAT);
    destination.own.insert(name, folder);
}

void StagingJournal::drop(const QString& destinationId, const QString& name)
{
    const std::lock_guard lock(m_mutex);
    try {
        Destination& destination = loaded(destinationId);
        if (!destination.own.remove(name))
            return;
        // While another name is pending, a drop line is appended; when the last one goes, the file
        // is truncated instead, so the journal does not grow without end.
        const bool isEmpty = destination.own.isEmpty() && destination.earlier.isEmpty();
        write(journalPath(destinationId), isEmpty ? QByteArray() : dropLine(name), isEmpty ? O_TRUNC : O_APPEND);
    } catch (const Error& error) {
        variantExporterLogger().error("Could not update the staging journal: %{private,mask.hash}s [%{public}s]",
                                      describeError(error), errorSignature(error));
    }
}

void StagingJournal::release(const QString& destinationId, const QString& name)
{
    const std::lock_guard lock(m_mutex);
    Destination& destination = loaded(destinationId);
    // Nothing is written here. The add line is still in the journal, so a later process finds the
    // file even if this one ends before its next sweep.
    if (const auto own = destination.own.constFind(name); own != destination.own.cend()) {
        destination.earlier.append(Entry{*own, name, m_process});
        destination.own.erase(own);
    }
}

int StagingJournal::sweep(const QString& destinationId, const QString& root)
{
    const std::lock_guard lock(m_mutex);
    Destination& destination = loaded(destinationId);
    if (destination.earlier.isEmpty())
        return 0;
    // With the root out of reach, for example an unplugged volume, the entries are kept for
    // another try.
    FileDescriptor rootFolder;
    if (sys::openPath(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC, rootFolder) != 0)
        return 0;
    int removed = 0;
    QList<Entry> kept;
    for (const Entry& entry : std::as_const(destination.earlier)) {
        if (!removeLeftovers(rootFolder.get(), entry, removed))
            kept.append(entry);
    }
    // Memory is updated even if the rewrite below fails. The old lines then remain on disk, and a
    // later run finds those files gone and forgets them.
    destination.earlier = kept;
    try {
        rewrite(destinationId, destination);
    } catch (const Error& error) {
        variantExporterLogger().error("Could not update the staging journal: %{private,mask.hash}s [%{public}s]",
                                      describeError(error), errorSignature(error));
    }
    if (removed > 0) {
        variantExporterLogger().notice("Removed %{public}d staging files left by an earlier run in %{private,mask.hash}s",
                                       removed, root);
    }
    return removed;
}

StagingJournal::Destination& StagingJournal::loaded(const QString& destinationId)
{
    Destination& destination = m_destinations[destinationId];
    if (std::exchange(destination.isLoaded, true))
        return destination;
    // Replays the lines in order: add A, add B, drop A leaves B alone. The hash holds the latest
    // entry of a name, and the list keeps the order in which names were added.
    QHash<QString, Entry> live;
    QList<QString> order;
    for (const QByteArray& text : readBounded(journalPath(destinationId)).split('\n')) {
        try {
            const QJsonObject object = json::asObject(json::decode(text));
            if (object.contains(kAddKey)) {
                const QJsonObject added = json::asObject(object.value(kAddKey));
                const QString name = json::required<QString>(added, kNameKey);
                live.insert(name, {json::required<QString>(added, kFolderKey), name,
                                   json::required<QString>(added, kProcessKey)});
                order.append(name);
            } else if (object.contains(kDropKey)) {
                live.remove(json::required<QString>(json::asObject(object.value(kDropKey)), kNameKey));
            }
        } catch (const json::DecodingError&) {
            // A line cut short by a kill, or an empty one.
        }
    }
    for (const QString& name : std::as_const(order)) {
        if (const auto entry = live.constFind(name); entry != live.cend() && entry->process != m_process) {
            destination.earlier.append(*entry);
            // Erasing the entry keeps a name that was added twice from being listed twice.
            live.erase(entry);
        }
    }
    return destination;
}

// Whether nothing of the entry is left to remove: its files are gone, or they
// are not what this system makes (no staging name, not a regular file, a folder
// reached only through a link or out of the root).
bool StagingJournal::removeLeftovers(int rootFolder, const Entry& entry, int& removed)
{
    if (!StagingFileNames::isStagingName(entry.name))
        return true;
    FileDescriptor opened;
    int folder = rootFolder;
    if (!entry.folder.isEmpty()) {
        const int error = sys::openBeneath(rootFolder, entry.folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, opened);
        if (error == ENOENT || error == ENOTDIR || error == ELOOP || error == EXDEV)
            return true;
        // Other errors, such as a denied permission, may pass, so the entry is kept.
        if (error != 0)
            return false;
        folder = opened.get();
    }
    bool isDone = true;
    // Both names are tried even if the first fails; one failure is enough to keep the entry, and a
    // file already gone does not count against it on the next sweep.
    for (const QString& name : {entry.name, StagingFileNames::heicSourceName(entry.name)}) {
        const QByteArray bytes = sys::encodedPath(name);
        struct stat status {};
        const int error = sys::statAt(folder, bytes, status);
        if (error == ENOENT || (error == 0 && !S_ISREG(status.st_mode)))
            continue;
        if (error == 0 && sys::unlinkAt(folder, bytes, false) == 0)
            ++removed;
        else
            isDone = false;
    }
    return isDone;
}

QString StagingJournal::journalPath(const QString& destinationId) const
{
    // The id becomes a file name, so "../x" or "a/b" is refused before it can lead out of the
    // journal folder.
    if (destinationId.isEmpty() || destinationId.contains(u'/') || destinationId.startsWith(u'.'))
        throw Error::posix(EINVAL, QStringLiteral("Not a destination id"), destinationId);
    return m_folder + u'/' + destinationId + QStringLiteral(".jsonl");
}

void StagingJournal::rewrite(const QString& destinationId, const Destination& destination) const
{
    QByteArray contents;
    for (const Entry& entry : destination.earlier)
        contents += addLine(entry.folder, entry.name, entry.process);
    for (auto own = destination.own.cbegin(); own != destination.own.cend(); ++own)
        contents += addLine(own.value(), own.key(), m_process);
    const QString path = journalPath(destinationId);
    const QString temporary = path + QStringLiteral(".new");
    // A temporary file left by an interrupted rewrite would make O_EXCL fail, so it is removed
    // first. The rename then swaps the whole journal in one step, and a failed write leaves the
    // old one in place.
    sys::unlinkPath(temporary);
    write(temporary, contents, O_CREAT | O_EXCL);
    if (const int error = sys::renameReplacing(temporary, path)) {
        sys::unlinkPath(temporary);
        throw FileIOService::posixError(error, path);
    }
}

} // namespace lv
