#pragma once

#include "destination/exportdestinationresolver.h"
#include "persistence/files/fileitemidentity.h"
#include "platform/async/task.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace lv {

class DestinationIOExecuting;
class FileReadHandle;
class FileSystemService;

// Chooses the final name of a staged file: the first collision name that is
// free on disk and unclaimed, or an existing file with the same bytes to adopt.
// It only reads the destination; every blocking call runs on the request's executor.
class FinalNamePlanner {
public:
    static constexpr qint64 kEdgeChunkSize = 1024 * 1024;
    static constexpr qint64 kMiddleChunkSize = 8 * 1024 * 1024;
    static constexpr qint64 kStopCheckInterval = 32 * 1024 * 1024;
    static constexpr int kMaximumCollisionNumber = 10000;
    // Unclaimed candidates looked at in one trip to the destination.
    static constexpr qsizetype kCandidatesPerTrip = 4;

    struct Range {
        qint64 offset = 0;
        qint64 length = 0;
        friend bool operator==(const Range&, const Range&) = default;
    };

    class Plan {
    public:
        struct Move {
            QString path;
            friend bool operator==(const Move&, const Move&) = default;
        };
        // The file at `path` already holds the staged bytes; `storedName` is its
        // name as the folder stores it, `identity` what was seen before comparing.
        struct Adopt {
            QString path;
            QString storedName;
            FileItemIdentity identity;
            friend bool operator==(const Adopt&, const Adopt&) = default;
        };

        static Plan move(QString path) { return Plan(Move {std::move(path)}); }
        static Plan adopt(QString path, QString storedName, FileItemIdentity identity)
        {
            return Plan(Adopt {std::move(path), std::move(storedName), identity});
        }

        const std::variant<Move, Adopt>& value() const { return m_value; }
        friend bool operator==(const Plan&, const Plan&) = default;

    private:
        explicit Plan(std::variant<Move, Adopt> value) : m_value(std::move(value)) {}

        std::variant<Move, Adopt> m_value;
    };

    // Given a file name: whether another entry of the export history claims it.
    using NameTest = std::function<Task<bool>(QString filename)>;
    // Whether the export that asked for the plan has been abandoned.
    using StopTest = std::function<Task<bool>()>;

    struct Request {
        ExportDestinationResolver::Slot slot;
        QString stagedFile;
        bool allowsAdoption = false;
        std::shared_ptr<DestinationIOExecuting> io;
        NameTest isNameClaimed;
        StopTest shouldStop;
    };

    explicit FinalNamePlanner(std::shared_ptr<const FileSystemService> fileSystem,
                              qint64 edgeChunkSize = kEdgeChunkSize, qint64 middleChunkSize = kMiddleChunkSize,
                              qint64 stopCheckInterval = kStopCheckInterval);

    // Throws CancellationError, "Export" 2 when no name is usable, or a status error.
    Task<Plan> plan(Request request) const;

    // Head and tail first, then the middle in order; every byte exactly once.
    static QList<Range> comparisonRanges(qint64 size, qint64 edge, qint64 middle);
    // False for different or unreadable contents; throws only CancellationError.
    Task<bool> contentsMatch(std::shared_ptr<FileReadHandle> staged, std::shared_ptr<FileReadHandle> candidate,
                             QString candidatePath, qint64 size, StopTest shouldStop) const;
    // Blocking: the candidate's stored name when it folds to the candidate's own name.
    std::optional<QString> storedNameForAdoption(const QString& candidatePath) const;

    const std::shared_ptr<const FileSystemService> fileSystem;
    const qint64 edgeChunkSize;
    const qint64 middleChunkSize;
    const qint64 stopCheckInterval;

private:
    struct Candidate {
        int number = 0;
        QString path;
    };
    // Where a walk over candidates stopped: at the first missing one (no `existing`)
    // or the first that may hold the staged bytes; past the batch when at neither.
    struct Walk {
        qsizetype stop = 0;
        std::optional<FileItemIdentity> existing;
        // Read once, and only when an existing file is to be compared.
        std::optional<qint64> stagedSize;
    };

    // Blocking: the status reads of one trip.
    Walk walk(const QList<Candidate>& batch, const QString& stagedFile, std::optional<qint64> stagedSize,
              bool allowsAdoption) const;
    Task<std::optional<Plan>> adoptIfIdentical(Request request, QString candidate, FileItemIdentity identity,
                                               qint64 size) const;
    static void logCompareFailure(const QString& candidatePath, const std::exception& error);
};

} // namespace lv
