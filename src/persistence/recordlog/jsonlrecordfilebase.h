#pragma once

#include "persistence/files/atomicfilereplacing.h"
#include "persistence/recordlog/jsonliofailurestate.h"
#include "persistence/recordlog/jsonlrecordlogio.h"
#include "platform/async/serialqueue.h"
#include "platform/async/task.h"
#include "platform/core/logger.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lv {

// What a record file does that does not depend on its snapshot and operation
// types: the log framing, the I/O queue work, the counters and the failure state.
// Counters and the failure callback belong to the main thread. Always owned
// through a shared_ptr: queued work reaches the file only weakly.
class JSONLRecordFileBase : public std::enable_shared_from_this<JSONLRecordFileBase> {
public:
    // What a load copies from the file and hands to the background read.
    struct ReadInputs {
        QString snapshotPath;
        QString logPath;
        std::shared_ptr<const JSONLRecordLogIO> logIO;
        std::shared_ptr<const Logger> logger;
    };

    // A file as read: its bytes, no file, or the error of the read.
    struct RawFile {
        std::optional<QByteArray> bytes;
        std::shared_ptr<const Error> error;
    };

    JSONLRecordFileBase(QString snapshotPath, QString logPath, std::shared_ptr<SerialQueue> ioQueue,
                        std::shared_ptr<const Logger> logger, std::shared_ptr<const AtomicFileReplacing> fileReplacer,
                        std::shared_ptr<const JSONLRecordLogIO> logIO);
    virtual ~JSONLRecordFileBase() = default;

    const QString& snapshotPath() const;
    const QString& logPath() const;
    const std::shared_ptr<SerialQueue>& ioQueue() const { return m_ioQueue; }
    ReadInputs readInputs() const;

    struct RawFiles {
        RawFile snapshot;
        RawFile log;
    };
    // Blocking; the owner runs it on ioQueue so that the read sees every write
    // queued before it. Removes the strays of interrupted atomic writes first.
    static RawFiles readFiles(const ReadInputs& inputs);
    // One file; never throws: any failure of the read is its error.
    static RawFile readFile(const JSONLRecordLogIO& logIO, const QString& path);

    qint64 submittedRevision() const { return m_submittedRevision; }
    qint64 flushedRevision() const { return m_flushedRevision; }
    qint64 replayOperationCount() const { return m_replayOperationCount; }
    qint64 replayBytes() const { return m_replayBytes; }
    bool needsLogSeparator() const { return m_needsLogSeparator; }
    // Seeded by the owner after a load.
    void setReplayOperationCount(qint64 count) { m_replayOperationCount = count; }
    void setReplayBytes(qint64 bytes) { m_replayBytes = bytes; }
    void setNeedsLogSeparator(bool needed) { m_needsLogSeparator = needed; }

    // Called on the main thread, at most once per recorded failure.
    void setOnPersistenceFailure(std::function<void(const Error&)> callback);
    void notifyPersistenceFailureOnce();

    // Operations encoded off the main thread: each encoding followed by '\n'.
    struct EncodedLines {
        QByteArray text;
        qint64 count = 0;
    };
    // Queues lines as appends of their operations would, at once.
    void appendEncodedLines(EncodedLines lines);

    // Appends made on the main thread until the returned guard is dropped are
    // written with one write and made durable with one sync, in their order.
    [[nodiscard]] std::shared_ptr<void> batchAppends();

    // Returns when every append queued before the call is written or dropped;
    // throws the recorded failure.
    Task<void> flush();
    // Blocks until everything queued has run; never throws.
    void synchronousFlush();

    // "<name less its last extension>.broken-<yyyyMMddTHHmmss>[.<extension>]"; the
    // snapshot keeps no extension, the log keeps its own.
    static QString brokenSnapshotPath(const QString& snapshotPath, const QDateTime& utc);
    static QString brokenLogPath(const QString& logPath, const QDateTime& utc);

protected:
    void appendEncoded(const std::function<QByteArray()>& encode);
    Task<void> writeCheckpoint(std::function<QByteArray()> encode, std::function<void()> discard, bool recovering,
                               bool resetCorrupt);

    static void forEachLogLine(QByteArrayView bytes, const std::function<void(QByteArrayView)>& visit);
    static void logReadFailure(const Logger& logger, const char* format, const QString& path, const Error& error);
    // Any exception of a read as the error it reports.
    static std::shared_ptr<const Error> readFailure(const std::exception& exception, const QString& path);

private:
    struct IOContext;
    struct PendingAppend;

    void submitLines(QByteArray lines);
    void endBatch();

    std::shared_ptr<IOContext> m_io;
    // The last append queued, while lines may still join it.
    std::shared_ptr<PendingAppend> m_openAppend;
    std::shared_ptr<SerialQueue> m_ioQueue;
    std::function<void(const Error&)> m_onPersistenceFailure;
    qint64 m_submittedRevision = 0;
    qint64 m_flushedRevision = 0;
    qint64 m_replayOperationCount = 0;
    qint64 m_replayBytes = 0;
    bool m_needsLogSeparator = false;
    int m_batchDepth = 0;
    QByteArray m_batchedLines;
};

} // namespace lv
