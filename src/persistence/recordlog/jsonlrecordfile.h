#pragma once

#include "persistence/recordlog/jsonlrecordfilebase.h"
#include "persistence/recordlog/snapshotcoding.h"
#include "persistence/recordstore/recordvaluetransfer.h"
#include "platform/core/json.h"
#include "platform/core/parallelparts.h"

#include <QList>

#include <array>
#include <numeric>

namespace lv {

// One store's history for one destination: a snapshot (one compact JSON
// document, written whole by checkpoints, streamed both ways) and a log of JSON
// lines, one operation each, applied on top of it in file order.
template <class Snapshot, class Op>
class JSONLRecordFile : public JSONLRecordFileBase {
public:
    enum class SnapshotStatus { absent, loaded, corrupt };

    struct LoadResult {
        std::optional<Snapshot> snapshot;
        SnapshotStatus snapshotStatus = SnapshotStatus::absent;
        QList<Op> ops;
        std::shared_ptr<const Error> ioFailure;
        std::optional<bool> needsLogSeparator;
        qint64 replayBytes = 0;
    };

    using JSONLRecordFileBase::JSONLRecordFileBase;

    // Queues the line and returns at once; an operation that cannot be encoded
    // counts as a write failure.
    void append(const Op& op)
    {
        appendEncoded([&op] { return encode(op); });
    }

    // The lines append would queue for the operations, on any thread, a few
    // runs of them at once; throws json::EncodingError.
    static EncodedLines encodeLines(const QList<Op>& ops)
    {
        constexpr int kEncodingThreads = 4;
        std::array<QByteArray, kEncodingThreads> parts;
        runPartsInParallel(kEncodingThreads, [&ops, &parts](int part) {
            const qsizetype end = partStart(ops.size(), part + 1, kEncodingThreads);
            for (qsizetype index = partStart(ops.size(), part, kEncodingThreads); index < end; ++index) {
                parts[size_t(part)] += encode(ops.at(index));
                parts[size_t(part)] += '\n';
            }
        });
        EncodedLines lines;
        lines.text.reserve(std::accumulate(parts.cbegin(), parts.cend(), qsizetype(0),
                                           [](qsizetype sum, const QByteArray& part) { return sum + part.size(); }));
        for (const QByteArray& part : parts)
            lines.text += part;
        lines.count = ops.size();
        return lines;
    }

    // Writes the snapshot and empties the log. recovering writes despite a
    // recorded failure and clears it on success; resetCorrupt first moves the
    // present snapshot and log aside.
    Task<void> checkpoint(Snapshot snapshot, bool recovering, bool resetCorrupt)
    {
        auto transfer = std::make_shared<RecordValueTransfer<Snapshot>>(std::move(snapshot));
        return writeCheckpoint([transfer] { return encodeSnapshot(transfer->take()); },
                               [transfer] { transfer->discard(); }, recovering, resetCorrupt);
    }

    // Decodes what a load read; touches no shared state, so it runs on any
    // thread. Never throws: a failure other than a decoding error is a read failure.
    static LoadResult read(const ReadInputs& inputs, const RawFile& snapshotFile, const RawFile& logFile)
    {
        LoadResult result;
        const auto snapshotFailure = readSnapshot(inputs, snapshotFile, result);
        const auto logFailure = readLog(inputs, logFile, result);
        result.ioFailure = logFailure ? logFailure : snapshotFailure;
        return result;
    }

private:
    static QByteArray encode(const Op& op)
    {
        json::StreamWriter writer;
        writer.write(op);
        return writer.take();
    }

    static std::shared_ptr<const Error> readSnapshot(const ReadInputs& inputs, const RawFile& file, LoadResult& result)
    {
        std::shared_ptr<const Error> failure = file.error;
        if (!failure && file.bytes) {
            try {
                result.snapshot = decodeSnapshot<Snapshot>(*file.bytes);
                result.snapshotStatus = SnapshotStatus::loaded;
                return nullptr;
            } catch (const Error& error) {
                logReadFailure(*inputs.logger, "Failed to decode snapshot at %{private,mask.hash}s: %{private,mask.hash}s [%{public}s]",
                               inputs.snapshotPath, error);
                result.snapshotStatus = SnapshotStatus::corrupt;
                return nullptr;
            } catch (const std::exception& exception) {
                failure = readFailure(exception, inputs.snapshotPath);
            }
        }
        if (failure) {
            logReadFailure(*inputs.logger, "Failed to read snapshot at %{private,mask.hash}s: %{private,mask.hash}s [%{public}s]",
                           inputs.snapshotPath, *failure);
        }
        return failure;
    }

    static std::shared_ptr<const Error> readLog(const ReadInputs& inputs, const RawFile& file, LoadResult& result)
    {
        std::shared_ptr<const Error> failure = file.error;
        if (!failure) {
            try {
                decodeLog(inputs, file.bytes, result);
                return nullptr;
            } catch (const std::exception& exception) {
                failure = readFailure(exception, inputs.logPath);
            }
        }
        logReadFailure(*inputs.logger, "Failed to read log at %{private,mask.hash}s: %{private,mask.hash}s [%{public}s]",
                       inputs.logPath, *failure);
        result.ops.clear();
        result.needsLogSeparator.reset();
        result.replayBytes = 0;
        return failure;
    }

    static void decodeLog(const ReadInputs& inputs, const std::optional<QByteArray>& bytes, LoadResult& result)
    {
        if (!bytes) {
            result.needsLogSeparator = false;
            return;
        }
        result.needsLogSeparator = !bytes->isEmpty() && !bytes->endsWith('\n');
        result.replayBytes = bytes->size();
        forEachLogLine(*bytes, [&](QByteArrayView line) {
            try {
                result.ops.append(json::fromJson<Op>(json::decode(line)));
            } catch (const Error& error) {
                logReadFailure(*inputs.logger, "Skipping malformed log line in %{private,mask.hash}s: %{private,mask.hash}s [%{public}s]",
                               inputs.logPath, error);
            }
        });
    }
};

} // namespace lv
