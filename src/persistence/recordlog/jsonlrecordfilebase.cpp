/*
 * Keeps a snapshot and its log on disk: main-thread calls count revisions and queue the work, and
 * the blocking writes run one after another on a serial queue. Queued jobs hold the shared
 * IOContext, so they can finish after the file object is gone. Appended lines are gathered by
 * batches and by an append still waiting in the queue, then written together. A write failure is
 * recorded in the context, stops later appends and is reported once on the main thread; a
 * successful recovering checkpoint clears it. Flushes and checkpoints queue behind earlier work
 * and then advance the flushed revision.
 */
#include "persistence/recordlog/jsonlrecordfilebase.h"

#include "platform/async/mainthread.h"
#include "platform/core/errorsignature.h"
#include "platform/core/pathnames.h"
#include "platform/fs/syscalls.h"


#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <utility>

namespace lv {

struct JSONLRecordFileBase::IOContext {
    QString snapshotPath;
    QString logPath;
    std::shared_ptr<const Logger> logger;
    std::shared_ptr<const AtomicFileReplacing> fileReplacer;
    std::shared_ptr<const JSONLRecordLogIO> logIO;
    JSONLIOFailureState failures;
    // The revision up to which appends are written and synced; set on the queue.
    std::atomic<qint64> durableRevision = 0;
};

// An append waiting on the queue; lines submitted before it starts join it.
struct JSONLRecordFileBase::PendingAppend {
    // Guards the fields below: the main thread adds lines while the queue may be taking them.
    std::mutex mutex;
    QByteArray lines;
    qint64 revision = 0;
    bool taken = false;
};

namespace {

QString temporarySnapshotPath(const QString& snapshotPath)
{
    // Lies beside the snapshot, so the rename that replaces it stays within one folder.
    return snapshotPath + QStringLiteral(".tmp");
}

// Every file a checkpoint writes atomically.
void removeStrayTemporaries(const JSONLRecordLogIO& logIO, const QString& snapshotPath, const QString& logPath)
{
    logIO.removeStrayTemporaries(snapshotPath);
    logIO.removeStrayTemporaries(temporarySnapshotPath(snapshotPath));
    logIO.removeStrayTemporaries(logPath);
}

bool itemExists(const QString& path)
{
    struct stat status;
    return sys::statPath(path, false, status) == 0;
}

qint64 fileSize(const QString& path)
{
    // A path that stat cannot read counts as empty, so moveBrokenFilesAside passes over a missing
    // log.
    struct stat status;
    return sys::statPath(path, false, status) == 0 ? qint64(status.st_size) : 0;
}

QString stamp(const QDateTime& utc)
{
    // Whole seconds only: 14:07:09 UTC ends in T140709, and two resets within that second would
    // get the same stamp.
    return utc.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss"));
}

// Splits "folder/name.ext" into "folder/name" and "ext" (empty when there is none).
std::pair<QString, QString> splitExtension(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    // A dot in a folder name or at the start of the file name begins no extension: in "a/.log" the
    // slash is at 1 and the dot at 2, so the whole path is returned.
    if (dot <= slash + 1)
        return {path, {}};
    return {path.left(dot), path.mid(dot + 1)};
}

} // namespace

JSONLRecordFileBase::JSONLRecordFileBase(QString snapshotPath, QString logPath, std::shared_ptr<SerialQueue> ioQueue,
                                         std::shared_ptr<const Logger> logger,
                                         std::shared_ptr<const AtomicFileReplacing> fileReplacer,
                                         std::shared_ptr<const JSONLRecordLogIO> logIO)
    : m_io(std::make_shared<IOContext>())
    , m_ioQueue(std::move(ioQueue))
{
    m_io->snapshotPath = std::move(snapshotPath);
    m_io->logPath = std::move(logPath);
    m_io->logger = std::move(logger);
    m_io->fileReplacer = std::move(fileReplacer);
    m_io->logIO = std::move(logIO);
}

const QString& JSONLRecordFileBase::snapshotPath() const
{
    return m_io->snapshotPath;
}

const QString& JSONLRecordFileBase::logPath() const
{
    return m_io->logPath;
}

JSONLRecordFileBase::ReadInputs JSONLRecordFileBase::readInputs() const
{
    return {m_io->snapshotPath, m_io->logPath, m_io->logIO, m_io->logger};
}

JSONLRecordFileBase::RawFiles JSONLRecordFileBase::readFiles(const ReadInputs& inputs)
{
    // Clears leftovers before reading. Each file then carries its own error, so a snapshot that
    // cannot be read does not keep the log from being read.
    removeStrayTemporaries(*inputs.logIO, inputs.snapshotPath, inputs.logPath);
    RawFile snapshot = readFile(*inputs.logIO, inputs.snapshotPath);
    RawFile log = readFile(*inputs.logIO, inputs.logPath);
    return {std::move(snapshot), std::move(log)};
}

JSONLRecordFileBase::RawFile JSONLRecordFileBase::readFile(const JSONLRecordLogIO& logIO, const QString& path)
{
    try {
        return {logIO.readIfPresent(path), nullptr};
    } catch (const std::exception& exception) {
        return {std::nullopt, readFailure(exception, path)};
    }
}

std::shared_ptr<const Error> JSONLRecordFileBase::readFailure(const std::exception& exception, const QString& path)
{
    // The project's own errors keep their type, lack of memory becomes ENOMEM and other exceptions
    // become EIO with their text. The clone outlives the catch block of the caller.
    if (const auto* error = dynamic_cast<const Error*>(&exception))
        return error->clone();
    if (dynamic_cast<const std::bad_alloc*>(&exception))
        return Error::posix(ENOMEM, {}, path).clone();
    return Error::posix(EIO, QString::fromUtf8(exception.what()), path).clone();
}

void JSONLRecordFileBase::setOnPersistenceFailure(std::function<void(const Error&)> callback)
{
    m_onPersistenceFailure = std::move(callback);
}

void JSONLRecordFileBase::notifyPersistenceFailureOnce()
{
    // Taking the failure marks it as reported even when no callback is set.
    const std::shared_ptr<const Error> failure = m_io->failures.takeUnreported();
    if (failure && m_onPersistenceFailure)
        m_onPersistenceFailure(*failure);
}

void JSONLRecordFileBase::appendEncoded(const std::function<QByteArray()>& encode)
{
    assertMainThread();
    QByteArray encoded;
    try {
        encoded = encode();
    } catch (const Error& error) {
        // The lost operation still takes a revision, so durableRevision falls short of the count
        // and a flush goes on to the recorded failure.
        ++m_submittedRevision;
        m_io->logger->error("Failed to encode log op for %{private,mask.hash}s: %{private,mask.hash}s [%{public}s]",
                            m_io->logPath, error.description(), errorSignature(error));
        m_io->failures.recordFailure(error);
        notifyPersistenceFailureOnce();
        return;
    }
    encoded.append('\n');
    appendEncodedLines({std::move(encoded), 1});
}

void JSONLRecordFileBase::appendEncodedLines(EncodedLines lines)
{
    assertMainThread();
    if (lines.count == 0)
        return;
    m_submittedRevision += lines.count;
    m_replayOperationCount += lines.count;
    // Leaves out the newline of each line: two lines of 10 and 20 bytes arrive as 32 and add 30.
    m_replayBytes += lines.text.size() - lines.count;
    // When the log ends inside a line, the first new operation would be glued to that rest and
    // neither would decode. One newline is enough, since the lines written from then on end in
    // their own.
    if (std::exchange(m_needsLogSeparator, false))
        lines.text.prepend('\n');
    if (m_batchDepth > 0)
        m_batchedLines.append(lines.text);
    else
        submitLines(std::move(lines.text));
}

std::shared_ptr<void> JSONLRecordFileBase::batchAppends()
{
    assertMainThread();
    ++m_batchDepth;
    // A shared_ptr runs its deleter even for a null pointer, so releasing the last copy ends the
    // batch. The deleter keeps the file alive until then, and the release must happen on the main
    // thread.
    return std::shared_ptr<void>(nullptr, [self = shared_from_this()](void*) { self->endBatch(); });
}

void JSONLRecordFileBase::endBatch()
{
    assertMainThread();
    // Nested batches submit nothing themselves: with depth 2 the first end leaves 1, and the
    // second sends the lines of both as one block.
    if (--m_batchDepth == 0 && !m_batchedLines.isEmpty())
        submitLines(std::exchange(m_batchedLines, QByteArray()));
}

// Lines that arrive while a write and its sync run go out together with one sync.
void JSONLRecordFileBase::submitLines(QByteArray lines)
{
    // The pointer is used on the main thread alone; the lock is for the contents, which the queued
    // job takes.
    if (m_openAppend) {
        const std::lock_guard lock(m_openAppend->mutex);
        if (!m_openAppend->taken) {
            m_openAppend->lines.append(lines);
            // Raised with the lines, so that the job's single store to durableRevision covers
            // those that joined late.
            m_openAppend->revision = m_submittedRevision;
            return;
        }
    }
    m_openAppend = std::make_shared<PendingAppend>();
    m_openAppend->lines = std::move(lines);
    m_openAppend->revision = m_submittedRevision;
    m_ioQueue->async([io = m_io, pending = m_openAppend, weakFile = weak_from_this()] {
        QByteArray line;
        qint64 revision = 0;
        {
            const std::lock_guard lock(pending->mutex);
            // From here on the main thread opens a new append; lines added to this one now would
            // not be written.
            pending->taken = true;
            line = std::move(pending->lines);
            revision = pending->revision;
        }
        // After a failure later lines are dropped, so the log does not go on past a gap.
        if (io->failures.failure())
            return;
        try {
            io->logIO->append(line, io->logPath);
            // Stored only once the append has returned; if it throws, the revision stays where it
            // was.
            io->durableRevision.store(revision);
        } catch (const Error& error) {
            io->logger->error("Failed to append log line to %{private,mask.hash}s: %{private,mask.hash}s [%{public}s]",
                              io->logPath, error.description(), errorSignature(error));
            io->failures.recordFailure(error);
            // The callback belongs to the main thread. The weak pointer lets the file be destroyed
            // in the meantime; the failure itself stays in the context.
            postToMainThread([weakFile] {
                if (const auto file = weakFile.lock())
                    file->notifyPersistenceFailureOnce();
            });
        }
    });
}

Task<void> JSONLRecordFileBase::flush()
{
    assertMainThread();
    // Keeps the file alive while the coroutine is suspended.
    const auto self = shared_from_this();
    // Lines submitted during the wait are not claimed: with 5 captured and 2 more appended
    // meanwhile, m_flushedRevision moves to 5, not 7.
    const qint64 captured = m_submittedRevision;
    // Already written and synced: no queue round trip.
    if (m_io->durableRevision.load() >= captured && !m_io->failures.failure()) {
        m_flushedRevision = std::max(m_flushedRevision, captured);
        co_return;
    }
    // Named, not a temporary of the co_await: g++ 12 destroys such temporaries twice.
    auto barrier = m_ioQueue->run([io = m_io] { return io->failures.failure(); });
    // The serial queue runs the barrier after the appends queued before it, so the failure it
    // returns includes theirs.
    const std::shared_ptr<const Error> failure = co_await std::move(barrier);
    notifyPersistenceFailureOnce();
    if (failure)
        failure->raise();
    // Another flush may have moved further during the wait; the maximum keeps the revision from
    // going back.
    m_flushedRevision = std::max(m_flushedRevision, captured);
}

void JSONLRecordFileBase::synchronousFlush()
{
    assertMainThread();
    // The empty job blocks the main thread until the jobs queued before it are done. A failure
    // goes to the callback instead of being thrown, and leaves m_flushedRevision unchanged.
    m_ioQueue->sync([] {});
    notifyPersistenceFailureOnce();
    if (!m_io->failures.failure())
        m_flushedRevision = m_submittedRevision;
}

namespace {

// The first second from now under which neither broken name is taken, so that
// the pair is never split over two stamps.
QDateTime freeBrokenStamp(const QString& snapshotPath, const QString& logPath)
{
    // If only the log's name is taken at second 09, both files still move on to second 10.
    QDateTime stamp = QDateTime::currentDateTimeUtc();
    while (itemExists(JSONLRecordFileBase::brokenSnapshotPath(snapshotPath, stamp))
           || itemExists(JSONLRecordFileBase::brokenLogPath(logPath, stamp)))
        stamp = stamp.addSecs(1);
    return stamp;
}

// Moves the undecodable snapshot and the log that belongs to it out of the way
// under one time stamp, so that neither the old history nor the lines written
// since the last checkpoint are lost when the reset empties the log.
void moveBrokenFilesAside(const JSONLRecordLogIO& logIO, const QString& snapshotPath, const QString& logPath)
{
    const QDateTime stamp = freeBrokenStamp(snapshotPath, logPath);
    // The log goes first: if moving the snapshot then fails, the undecodable snapshot still stands
    // and the next load finds it corrupt. A log left behind alone would be replayed as if there
    // had been no snapshot.
    if (fileSize(logPath) > 0)
        logIO.moveItem(logPath, JSONLRecordFileBase::brokenLogPath(logPath, stamp));
    if (itemExists(snapshotPath))
        logIO.moveItem(snapshotPath, JSONLRecordFileBase::brokenSnapshotPath(snapshotPath, stamp));
}

// Until the rename the old pair stands; after it the new snapshot stands with
// the old log, whose upserts and deletes replay to the same history.
void commitSnapshot(const JSONLRecordLogIO& logIO, const AtomicFileReplacing& replacer, const QByteArray& bytes,
                    const QString& snapshotPath, const QString& logPath)
{
    const QString temporary = temporarySnapshotPath(snapshotPath);
    logIO.writeAtomically(bytes, temporary);
    // Synced before the rename, or a crash could leave the snapshot's name on incomplete contents.
    logIO.synchronizeFile(temporary);
    replacer.replaceItem(temporary, snapshotPath);
    // Makes the rename durable before the log is emptied; otherwise a crash could leave the old
    // snapshot with an empty log and lose the operations between them.
    logIO.synchronizeDirectory(parentPath(snapshotPath));
    logIO.writeAtomically({}, logPath);
    // Makes the emptied log durable under its name before later appends rely on it.
    logIO.synchronizeDirectory(parentPath(logPath));
}

} // namespace

Task<void> JSONLRecordFileBase::writeCheckpoint(std::function<QByteArray()> encode, std::function<void()> discard,
                                                bool recovering, bool resetCorrupt)
{
    assertMainThread();
    const auto self = shared_from_this();
    // Taken before the wait, like in flush, so operations submitted while the checkpoint runs are
    // not counted as flushed by it.
    const qint64 captured = m_submittedRevision;
    // Lines submitted from now on go to the log the checkpoint leaves.
    m_openAppend.reset();
    auto work = m_ioQueue->run(
        [io = m_io, encode = std::move(encode), discard = std::move(discard), recovering,
         resetCorrupt]() -> std::shared_ptr<const Error> {
            if (!recovering) {
                if (auto recorded = io->failures.failure()) {
                    // encode would have taken the snapshot; as it is not called here, the snapshot
                    // is released explicitly.
                    discard();
                    return recorded;
                }
            }
            QByteArray bytes;
            try {
                bytes = encode();
            } catch (const Error& error) {
                // Not recorded as a write failure: no file has been touched yet, so appends can go
                // on.
                return error.clone();
            }
            removeStrayTemporaries(*io->logIO, io->snapshotPath, io->logPath);
            try {
                if (resetCorrupt)
                    moveBrokenFilesAside(*io->logIO, io->snapshotPath, io->logPath);
                commitSnapshot(*io->logIO, *io->fileReplacer, bytes, io->snapshotPath, io->logPath);
            } catch (const Error& error) {
                // Recorded so that appends queued behind this job stop as well; if an earlier
                // failure is being recovered from, that one is kept.
                io->failures.recordFailure(error);
                return error.clone();
            }
            // Cleared only once the new pair stands; appends queued behind this job then write
            // again.
            if (recovering)
                io->failures.clear();
            return nullptr;
        });
    const std::shared_ptr<const Error> failure = co_await std::move(work);
    notifyPersistenceFailureOnce();
    if (failure)
        failure->raise();
    m_replayOperationCount = 0;
    m_replayBytes = 0;
    m_flushedRevision = std::max(m_flushedRevision, captured);
    // The log was emptied, so there is no unfinished line left to separate from.
    m_needsLogSeparator = false;
}

QString JSONLRecordFileBase::brokenSnapshotPath(const QString& snapshotPath, const QDateTime& utc)
{
    return splitExtension(snapshotPath).first + QStringLiteral(".broken-") + stamp(utc);
}

// Keeps the extension, which the snapshot's broken name drops: "history.jsonl" becomes
// "history.broken-", the stamp and ".jsonl".
QString JSONLRecordFileBase::brokenLogPath(const QString& logPath, const QDateTime& utc)
{
    const auto [base, extension] = splitExtension(logPath);
    QString path = base + QStringLiteral(".broken-") + stamp(utc);
    if (!extension.isEmpty())
        path += u'.' + extension;
    return path;
}

void JSONLRecordFileBase::forEachLogLine(QByteArrayView bytes, const std::function<void(QByteArrayView)>& visit)
{
    // For "ab\n\ncd" this visits "ab", skips the empty line at 3 and visits "cd", whose end is
    // taken from the size 6 as no newline follows. The views point into bytes and are valid only
    // as long as it is.
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        if (end > start)
            visit(bytes.sliced(start, end - start));
        start = end + 1;
    }
}

void JSONLRecordFileBase::logReadFailure(const Logger& logger, const char* format, const QString& path,
                                         const Error& error)
{
    // The format must take three strings in this order: path, description, signature.
    logger.write(LogLevel::error, format, {path, error.description(), errorSignature(error)});
}

} // namespace lv
