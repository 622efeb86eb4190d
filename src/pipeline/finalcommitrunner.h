#pragma once

#include "persistence/files/fileitemidentity.h"
#include "pipeline/commitoutcome.h"
#include "pipeline/commitstepobserver.h"
#include "pipeline/finalcommit.h"
#include "platform/async/continuation.h"
#include "platform/async/taskhandle.h"
#include "platform/core/date.h"

#include <QHash>
#include <QList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace lv {

class DestinationIOExecuting;
class ExportDirectoryResolving;
class FileSystemService;

// The record side of a moved version, shared by the moves of one group: those of
// one store have their in-progress lines made durable once before the renames and
// their ends recorded together, in one admission, after them. Main thread.
class FinalCommitRecording {
public:
    // One member's end: its final name, or none when nothing was committed.
    using End = std::pair<std::shared_ptr<const FinalCommitRecording>, std::optional<QString>>;

    virtual ~FinalCommitRecording() = default;
    // Members with the same key share a store: its flush and finish serve them all.
    virtual const void* storeKey() const = 0;
    // Makes every line the store holds durable; throws the store's failure.
    virtual Task<void> flush() const = 0;
    // Records the ends of members of this store in their order and closes their commits.
    virtual Task<void> finish(QList<End> ends) const = 0;
};

// Runs final commits as tasks of their own and keeps the last one begun, which a
// job awaits when no earlier job still runs (it is a cancelled job's). Moves begun
// while a group is in its barrier join the next group, of at most kMaximumGroup
// members, and so do those begun in the same turn as the first. A group whose
// members' jobs have all handed off is held open while another job stages, so that
// one barrier's syncs serve many files. Main thread only; the file steps run on the
// destination's I/O executor. A commit is durable when its task ends: no record may
// call a file done before its data and its name survive a power cut.
class FinalCommitRunner {
public:
    static constexpr qsizetype kMaximumGroup = 64;

    // The record store's finish: records the version done under the name, or
    // nothing without one, and closes the store's open final commit.
    using Finish = std::function<Task<void>(std::optional<QString> filename)>;

    struct Request {
        FinalCommit commit;
        std::shared_ptr<DestinationIOExecuting> io;
        std::shared_ptr<ExportDirectoryResolving> directories;
        std::shared_ptr<const FileSystemService> fileSystem;
        // The asset's creation date, given to moved and taken-over files.
        std::optional<Date> creationDate;
        Finish finish;
        // Takes the place of `finish` when present: the move is flushed and recorded with its group's.
        std::shared_ptr<const FinalCommitRecording> recording = nullptr;
        // Told the steps of a move; absent: nobody watches.
        std::shared_ptr<const CommitStepObserver> steps = nullptr;
        // Called once, on the main thread, as the group's file steps are queued (at once while
        // a test holds the group): destination work begun after it runs after those steps.
        std::function<void()> handOff = nullptr;
        // Called once, on the main thread, once the move's file is under its final name; with a
        // syncIO its folder sync and its record come after.
        std::function<void()> renamed = nullptr;
        // The move's staged file, dated and synced ahead by syncAhead; the barrier waits for it.
        std::optional<TaskHandle<void>> syncedAhead = std::nullopt;
    };

    // A staged file of a group to go under `target`, with the date it is given first.
    struct StagedMove {
        QString staged;
        QString target;
        std::optional<Date> date;
        // Present when dated and synced ahead: its failure, if any, stands where the barrier would have synced.
        std::optional<std::exception_ptr> syncedAhead = std::nullopt;
    };

    // What the renames of a group leave to sync: each move's own failure, as commitMoves answers
    // them, and per folder they touched its synchronizer and that of the folders above it (which
    // uses the resolver given to renameMoves: it must outlive them).
    struct Renamed {
        struct Folder {
            QString path;
            std::function<void()> synchronize;
            std::function<void()> synchronizeAbove;
        };
        QList<std::exception_ptr> failures;
        QList<Folder> folders;
    };

    // syncIO, when given, runs syncAhead's syncs and the folder syncs of each group beside
    // the destination's executor, so that later work there does not wait for them.
    // anotherJobStages, when given, tells whether a job still stages whose moves may join a
    // held group; release() is to be called once it turns false.
    explicit FinalCommitRunner(std::shared_ptr<const CommitStepObserver> steps = nullptr,
                               std::shared_ptr<DestinationIOExecuting> syncIO = nullptr,
                               std::function<bool()> anotherJobStages = nullptr);
    // Ends its groups: no flush or file step starts after it; what a barrier renamed is
    // still recorded while its store is there, and every other member fails with a
    // cancellation, its commit closed. Later moves fail the same way.
    void end();
    ~FinalCommitRunner();
    FinalCommitRunner(const FinalCommitRunner&) = delete;
    FinalCommitRunner& operator=(const FinalCommitRunner&) = delete;

    // Begins the barrier of a group held open for a job that no longer stages.
    void release();

    // Spawns the commit, its steps told to this runner's observer, and keeps its handle as finalCommitTask() until it ends.
    TaskHandle<CommitOutcome> begin(Request request);
    // The commit in progress, if any.
    std::optional<TaskHandle<CommitOutcome>> finalCommitTask() const;

    // Dates and syncs a staged file as soon as it is written, while the rest of its commit
    // is prepared, so that its barrier waits for it instead of syncing it; without a syncIO
    // the barrier syncs it. The move that begins from the file takes the sync over.
    void syncAhead(std::shared_ptr<const FileSystemService> fileSystem, QString staged, std::optional<Date> date);
    // Waits for a sync no move took over, before the staged file is removed; never throws.
    Task<void> forgetSyncAhead(QString staged);

    // The commit itself; never throws.
    static Task<CommitOutcome> runFinalCommit(Request request);

    // Blocking barrier over a group of moves, after a check of the destination root:
    // every staged file dated and synced (or its sync ahead waited for), then the renames in the
    // group's order, then one sync per folder they touched. A member fails only for its own
    // failure (its error in the answer, null for a renamed and durable member; a taken name is
    // one), each after a root check whose failure replaces it; members renamed before their
    // folder's sync failed keep their in-progress records, for the next run to take over. A
    // failed sync of the volume, which serves every member, and a replaced root throw and
    // fail the whole group.
    static QList<std::exception_ptr> commitMoves(const FileSystemService& fileSystem,
                                                 ExportDirectoryResolving& directories,
                                                 const QList<StagedMove>& moves, const CommitStepObserver* steps);
    // commitMoves in two steps: up to the renames, each folder opened for its sync; then the
    // folder syncs, answering each move's failure.
    static Renamed renameMoves(const FileSystemService& fileSystem, ExportDirectoryResolving& directories,
                               const QList<StagedMove>& moves, const CommitStepObserver* steps);
    static QList<std::exception_ptr> syncFolders(const Renamed& renamed, const QList<StagedMove>& moves,
                                                 const CommitStepObserver* steps);

private:
    struct Member {
        Request request;
        std::shared_ptr<const FinalCommitRecording> recording;
        std::optional<Continuation<CommitOutcome>> done;
        CommitOutcome outcome;
        std::optional<std::exception_ptr> syncedAhead = std::nullopt;
        // Its own failure, set before its outcome: it takes no further step.
        std::exception_ptr failure = nullptr;
        // Its job went on to the next one without waiting for this group.
        bool handedOff = false;
    };
    struct Slot {
        std::optional<TaskHandle<CommitOutcome>> task;
        quint64 ticket = 0;
        // Moves waiting for the next barrier, in the order they were begun.
        QList<Member> waiting;
        bool inBarrier = false;
        // Set when the runner goes: no barrier step starts after it.
        bool ended = false;
        std::shared_ptr<DestinationIOExecuting> syncIO;
        std::function<bool()> anotherJobStages;
    };

    static Task<CommitOutcome> perform(Request request);
    static Task<CommitOutcome> joinGroup(std::shared_ptr<Slot> slot, Request request);
    static bool isHeld(const Slot& slot);
    // No member's job waits for the group, which has room for more.
    static bool mayHoldOpen(const Slot& slot);
    static bool holdsOpen(const Slot& slot);
    static void startBarrierIfDue(const std::shared_ptr<Slot>& slot);
    static Task<void> runGroups(std::shared_ptr<Slot> slot);
    static Task<void> runBarrier(QList<Member>& group, std::shared_ptr<const Slot> slot);
    static void throwIfEnded(const std::shared_ptr<const Slot>& slot);
    static Task<void> flushGroup(QList<Member>& group);
    static Task<void> awaitSyncsAhead(QList<Member>& group);
    static Task<void> syncStaged(std::shared_ptr<DestinationIOExecuting> io,
                                 std::shared_ptr<const FileSystemService> fileSystem, QString staged,
                                 std::optional<Date> date);
    static Task<void> moveGroup(QList<Member>& group, std::shared_ptr<DestinationIOExecuting> syncIO);
    static Task<void> finishGroup(const QList<Member>& group);
    static std::shared_ptr<const FinalCommitRecording> recordingOf(const Request& request);
    // Calls a member's hand-off or rename callback, at most once.
    static void tellOnce(std::function<void()>& callback);
    static Task<CommitOutcome> adopt(Request request, FinalCommit::Adopt adopt);
    static Task<CommitOutcome> takeOver(Request request, FinalCommit::Interrupted interrupted);

    static QList<std::exception_ptr> syncStagedFiles(const FileSystemService& fileSystem,
                                                     ExportDirectoryResolving& directories,
                                                     const QList<StagedMove>& moves);
    static std::exception_ptr ownFailure(ExportDirectoryResolving& directories);

    // A file an interrupted commit left under its final name, or an adopted one:
    // synced as it is, with its folder and the folders above it.
    static void takeOverFile(const FileSystemService& fileSystem, ExportDirectoryResolving& directories,
                             const QString& path);
    // Absent when the item is missing or cannot be read.
    static std::optional<FileItemIdentity> currentIdentity(const FileSystemService& fileSystem, const QString& path);

    std::shared_ptr<Slot> m_slot;
    std::shared_ptr<const CommitStepObserver> m_steps;
    std::shared_ptr<DestinationIOExecuting> m_syncIO;
    QHash<QString, TaskHandle<void>> m_syncsAhead;
};

} // namespace lv
