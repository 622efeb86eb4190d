/*
 * Runs final commits so that a move renames nothing before its bytes and the record line naming it
 * are durable. Moves wait in a shared slot, and one barrier at a time works them off in groups:
 * flush the stores, await early syncs, sync the staged files, rename, sync the folders, complete
 * the records. Adopted and taken-over files bypass the queue. An error stays with its member or
 * store where it can, while a cancellation or a lost destination root fails the rest of the group.
 * Barriers hold the slot, not the runner, and so can outlive it.
 */
#include "pipeline/finalcommitrunner.h"

#include "persistence/files/destinationioexecuting.h"
#include "persistence/files/exportdirectoryresolving.h"
#include "persistence/files/fileioservice.h"
#include "pipeline/variantexporterlogger.h"
#include "platform/async/cancellation.h"
#include "platform/async/spawn.h"
#include "platform/core/erroras.h"
#include "platform/core/errorsignature.h"
#include "platform/core/logger.h"
#include "platform/core/pathnames.h"

#include <algorithm>

namespace lv {

namespace {

// A finish given as a function: a store of its own, with nothing to flush.
class FunctionRecording : public FinalCommitRecording {
public:
    explicit FunctionRecording(FinalCommitRunner::Finish finish)
        : m_finish(std::move(finish))
    {
    }
    // Its own address as key keeps it apart from every other member, so it is finished by itself.
    const void* storeKey() const override { return this; }
    Task<void> flush() const override { co_return; }
    Task<void> finish(QList<End> ends) const override
    {
        for (const End& end : ends) {
            Task<void> finishing = m_finish(end.second);
            co_await std::move(finishing);
        }
    }

private:
    FinalCommitRunner::Finish m_finish;
};

// A failure or collision gives no name, which tells the recording that the version ended without a
// committed file.
std::optional<QString> recordedName(const CommitOutcome& outcome)
{
    if (outcome.kind != CommitOutcome::Kind::committed)
        return std::nullopt;
    return outcome.filename;
}

// The date goes on before the sync, so that it is durable with the bytes.
void dateAndSynchronize(const FileSystemService& fileSystem, const QString& path, const std::optional<Date>& date)
{
    if (date)
        fileSystem.setTimestamps(path, *date);
    fileSystem.synchronize(path);
}

bool isTakenName(const std::exception_ptr& error)
{
    // An error that is not a std::exception counts as an ordinary failure, not as a taken name.
    const std::exception* thrown = errorAs<std::exception>(error);
    return thrown && FileIOService::isDestinationExistsError(*thrown);
}

// Requests may share a group only when they hold the very same executor, resolver and file system,
// because moveGroup uses the first member's for all of them.
bool sharesDestination(const FinalCommitRunner::Request& one, const FinalCommitRunner::Request& other)
{
    return one.io == other.io && one.directories == other.directories && one.fileSystem == other.fileSystem;
}

} // namespace

FinalCommitRunner::FinalCommitRunner(std::shared_ptr<const CommitStepObserver> steps,
                                     std::shared_ptr<DestinationIOExecuting> syncIO,
                                     std::function<bool()> anotherJobStages)
    : m_slot(std::make_shared<Slot>())
    , m_steps(std::move(steps))
    , m_syncIO(std::move(syncIO))
{
    // The slot keeps what a barrier needs, so that one still running does not reach back to the
    // runner.
    m_slot->syncIO = m_syncIO;
    m_slot->anotherJobStages = std::move(anotherJobStages);
}

FinalCommitRunner::~FinalCommitRunner()
{
    end();
}

void FinalCommitRunner::end()
{
    // The flag overrides every hold, so the barrier starts even for a group kept open. It then
    // fails the waiting moves, and each awaiting commit is resumed instead of left hanging.
    m_slot->ended = true;
    startBarrierIfDue(m_slot);
}

// For whoever kept the group open to call once the reason is gone; nothing here polls for it.
void FinalCommitRunner::release()
{
    startBarrierIfDue(m_slot);
}

void FinalCommitRunner::startBarrierIfDue(const std::shared_ptr<Slot>& slot)
{
    // The empty test has to come before holdsOpen, which reads the first waiting member.
    if (slot->inBarrier || slot->waiting.isEmpty() || (!slot->ended && holdsOpen(*slot)))
        return;
    // Set before the spawn, so that further calls in this turn do not start a second barrier;
    // runGroups clears it.
    slot->inBarrier = true;
    // On a later turn, so that moves begun in this one join the group.
    spawn([slot] { return runGroups(slot); });
}

TaskHandle<CommitOutcome> FinalCommitRunner::begin(Request request)
{
    request.steps = m_steps;
    // Taking the early sync out of the map gives it to this move alone; a later commit from the
    // same staged path would sync anew.
    if (const auto* move = std::get_if<FinalCommit::Move>(&request.commit.value());
        move && m_syncsAhead.contains(move->from))
        request.syncedAhead = m_syncsAhead.take(move->from);
    // The ticket tells this commit from newer ones at its end: when commit 1 ends after commit 2
    // began, the held ticket is 2 and the stored task stays.
    const quint64 ticket = ++m_slot->ticket;
    const std::weak_ptr<Slot> slot = m_slot;
    auto handle = spawn([request = std::move(request), slot, ticket]() -> Task<CommitOutcome> {
        CommitOutcome outcome;
        // With the slot already gone there is no queue to join, and a move is committed as a group
        // of one.
        if (const auto held = slot.lock(); held && std::holds_alternative<FinalCommit::Move>(request.commit.value())) {
            Task<CommitOutcome> joined = joinGroup(held, request);
            outcome = co_await std::move(joined);
        } else {
            Task<CommitOutcome> committed = runFinalCommit(request);
            outcome = co_await std::move(committed);
        }
        // A later commit may hold the slot by now; only this one's is cleared.
        if (const auto held = slot.lock(); held && held->ticket == ticket)
            held->task.reset();
        co_return outcome;
    });
    m_slot->task = handle;
    return handle;
}

// Knows only the commit begun last: it is absent once that one ended, even while an earlier one is
// still waiting.
std::optional<TaskHandle<CommitOutcome>> FinalCommitRunner::finalCommitTask() const
{
    return m_slot->task;
}

void FinalCommitRunner::syncAhead(std::shared_ptr<const FileSystemService> fileSystem, QString staged,
                                  std::optional<Date> date)
{
    // Without a sync executor nothing starts early, and the barrier dates and syncs the staged
    // file itself.
    if (!m_syncIO)
        return;
    m_syncsAhead.insert(staged, spawn([io = m_syncIO, fileSystem = std::move(fileSystem), staged, date] {
                            return syncStaged(io, fileSystem, staged, date);
                        }));
}

Task<void> FinalCommitRunner::forgetSyncAhead(QString staged)
{
    // Waits for a running sync instead of dropping it, so that the staged file is not removed
    // underneath it. A path without an early sync gives an invalid handle and returns at once.
    const TaskHandle<void> sync = m_syncsAhead.take(staged);
    if (!sync.isValid())
        co_return;
    try {
        Task<void> waiting = sync.value();
        co_await std::move(waiting);
    } catch (...) {
        // Nothing is committed from the file; it is removed next.
    }
}

Task<void> FinalCommitRunner::syncStaged(std::shared_ptr<DestinationIOExecuting> io,
                                         std::shared_ptr<const FileSystemService> fileSystem, QString staged,
                                         std::optional<Date> date)
{
    // Where the barrier syncs the volume whole, that one sync serves the group's files.
    Task<void> step = io->run([fileSystem, staged, date] {
        // On a volume synced whole only the date is set here, so the bytes are not yet durable
        // when this step ends; syncStagedFiles still includes the file in the common sync.
        if (!fileSystem->synchronizesVolumeWhole(staged))
            dateAndSynchronize(*fileSystem, staged, date);
        else if (date)
            fileSystem->setTimestamps(staged, *date);
    });
    co_await std::move(step);
}

Task<CommitOutcome> FinalCommitRunner::runFinalCommit(Request request)
{
    // A group of one lets a lone commit use the same barrier and finishing steps as a full group.
    QList<Member> group{Member{request, recordingOf(request), std::nullopt, {}}};
    if (std::holds_alternative<FinalCommit::Move>(request.commit.value())) {
        // With a null slot the end of the runner cannot cancel this barrier, and without a sync
        // executor the folders are synced in the same step as the rename.
        Task<void> barrier = runBarrier(group, nullptr);
        co_await std::move(barrier);
        co_return group.constFirst().outcome;
    }
    try {
        group.first().outcome = co_await perform(request);
    } catch (...) {
        // The error becomes an outcome instead of leaving the coroutine, so that finishGroup still
        // closes the commit at its store.
        group.first().outcome = CommitOutcome::failed(std::current_exception());
    }
    Task<void> finished = finishGroup(group);
    co_await std::move(finished);
    co_return group.constFirst().outcome;
}

Task<CommitOutcome> FinalCommitRunner::joinGroup(std::shared_ptr<Slot> slot, Request request)
{
    Task<CommitOutcome> joined = withCheckedContinuation<CommitOutcome>(
        [&slot, &request](Continuation<CommitOutcome> done) {
            // Appended before the hold is examined, because those tests look at the waiting list
            // including this move.
            slot->waiting.append(Member{request, recordingOf(request), std::move(done), {}});
            // The next job stages meanwhile, and its moves may join this group.
            if (Member& joined = slot->waiting.last(); isHeld(*slot) || mayHoldOpen(*slot)) {
                // The flag is set before the callback is used up: afterwards it alone shows that
                // this member was handed off.
                joined.handedOff = joined.request.handOff != nullptr;
                tellOnce(joined.request.handOff);
            }
            // Comes after the hand-off, since holdsOpen keeps a group open only when every waiting
            // member has been handed off.
            startBarrierIfDue(slot);
        },
        QStringLiteral("FinalCommitRunner::joinGroup"));
    co_return co_await std::move(joined);
}

bool FinalCommitRunner::isHeld(const Slot& slot)
{
    // The first member's observer answers for the group, so the list must not be empty here.
    const auto& steps = slot.waiting.constFirst().request.steps;
    return steps && steps->holdsGroup(slot.waiting.size());
}

// Tells whether the group could stay open, without asking if another job stages. joinGroup needs
// this answer before the hand-off, so a member that can still be handed off counts as well.
bool FinalCommitRunner::mayHoldOpen(const Slot& slot)
{
    if (!slot.anotherJobStages || slot.waiting.size() >= kMaximumGroup)
        return false;
    return std::ranges::all_of(slot.waiting, [](const Member& member) {
        return member.handedOff || member.request.handOff != nullptr;
    });
}

// Stricter than mayHoldOpen: every member must already have been handed off. With three waiting
// and one not handed off, the group starts at once unless the observer holds it, so no job waits
// for a commit that waits for further jobs.
bool FinalCommitRunner::holdsOpen(const Slot& slot)
{
    if (isHeld(slot))
        return true;
    return mayHoldOpen(slot)
        && std::ranges::all_of(slot.waiting, [](const Member& member) { return member.handedOff; })
        && slot.anotherJobStages();
}

Task<void> FinalCommitRunner::runGroups(std::shared_ptr<Slot> slot)
{
    // Once the runner went, every group still waiting fails at once and closes its commits.
    while (!slot->waiting.isEmpty() && (slot->ended || !holdsOpen(*slot))) {
        // A group goes to one destination; a move to another waits for the next.
        const Request& first = slot->waiting.constFirst().request;
        // A group is an unbroken run from the front, which keeps the order of arrival.
        // Destinations A, A, B, A make three groups, the first of two moves if the limit allows,
        // the others of one.
        qsizetype size = 1;
        while (size < std::min(slot->waiting.size(), kMaximumGroup)
               && sharesDestination(first, slot->waiting.at(size).request))
            ++size;
        QList<Member> group = slot->waiting.first(size);
        // Removed before the barrier suspends, so that moves arriving meanwhile are left for a
        // later group.
        slot->waiting.remove(0, size);
        Task<void> barrier = runBarrier(group, slot);
        co_await std::move(barrier);
        // Resumed only after the records were finished, so a caller that sees its outcome finds
        // the store's part done as well.
        for (Member& member : group)
            member.done->resume(std::move(member.outcome));
    }
    // Nothing suspends between the last loop test and this line, so no move can slip in unseen. A
    // group still held open waits for release, end or another move to start a new barrier.
    slot->inBarrier = false;
}

void FinalCommitRunner::throwIfEnded(const std::shared_ptr<const Slot>& slot)
{
    // A null slot belongs to a commit outside the queue, which the runner's end does not cancel.
    if (slot && slot->ended)
        throw CancellationError();
}

Task<void> FinalCommitRunner::runBarrier(QList<Member>& group, std::shared_ptr<const Slot> slot)
{
    std::exception_ptr failure;
    try {
        throwIfEnded(slot);
        Task<void> flushed = flushGroup(group);
        co_await std::move(flushed);
    } catch (...) {
        // Kept for later, because co_await cannot stand in a catch block and the early syncs have
        // to be awaited before the failure takes effect.
        failure = std::current_exception();
    }
    // Also on a failure: the staged files are removed once their members fail.
    Task<void> synced = awaitSyncsAhead(group);
    co_await std::move(synced);
    try {
        if (failure)
            std::rethrow_exception(failure);
        // Asked again, since the runner may have ended during the waits above. Once moveGroup has
        // started, ending the runner no longer stops the renames.
        throwIfEnded(slot);
        Task<void> moved = moveGroup(group, slot ? slot->syncIO : nullptr);
        co_await std::move(moved);
    } catch (...) {
        // No done line for any member still going; those renamed keep their in-progress records for the next run.
        failure = std::current_exception();
        for (Member& member : group) {
            // A member that failed earlier, for instance with its store's flush, keeps its own
            // error.
            if (!member.failure)
                member.failure = failure;
        }
    }
    // A collision has its outcome set but no failure, so it passes through here unchanged.
    for (Member& member : group) {
        if (member.failure)
            member.outcome = CommitOutcome::failed(member.failure);
    }
    // Reached on failure too, because every member's commit has to be closed at its store; failed
    // members hand over no name.
    Task<void> finished = finishGroup(group);
    co_await std::move(finished);
}

// A file under its final name that no durable line names would be exported again as a duplicate.
// A store that cannot flush fails only its own members.
Task<void> FinalCommitRunner::flushGroup(QList<Member>& group)
{
    // One flush covers all members of a store: for keys S, T, S the first two members flush and
    // the third relies on the first.
    QList<const void*> flushed;
    for (const Member& member : group) {
        const void* key = member.recording->storeKey();
        if (flushed.contains(key))
            continue;
        flushed.append(key);
        try {
            Task<void> flushing = member.recording->flush();
            co_await std::move(flushing);
        } catch (const CancellationError&) {
            // Passed on to runBarrier, which fails every member without an error of its own and
            // renames nothing.
            throw;
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            for (Member& other : group) {
                if (other.recording->storeKey() == key)
                    other.failure = failure;
            }
        }
    }
}

Task<void> FinalCommitRunner::awaitSyncsAhead(QList<Member>& group)
{
    for (Member& member : group) {
        if (!member.request.syncedAhead)
            continue;
        std::exception_ptr failure;
        try {
            Task<void> waiting = member.request.syncedAhead->value();
            co_await std::move(waiting);
        } catch (...) {
            failure = std::current_exception();
        }
        // Three states result: no value means no early sync, a null pointer one that succeeded,
        // and any other pointer its failure. syncStagedFiles chooses its work by them.
        member.syncedAhead = failure;
    }
}

Task<void> FinalCommitRunner::moveGroup(QList<Member>& group, std::shared_ptr<DestinationIOExecuting> syncIO)
{
    // Both lists leave out failed members and share their index, which is also that of the
    // failures below. If the second of three members failed, index 1 means the third. The pointers
    // require that the group is not resized meanwhile.
    QList<Member*> going;
    QList<StagedMove> moves;
    for (Member& member : group) {
        if (member.failure)
            continue;
        const auto& move = std::get<FinalCommit::Move>(member.request.commit.value());
        going.append(&member);
        moves.append({move.from, move.to, member.request.creationDate, member.syncedAhead});
    }
    if (going.isEmpty())
        co_return;
    const Request& first = going.constFirst()->request;
    // One executor round trip: the dates go on the staged files before their sync, durable with their bytes.
    // With a sync queue the folders are synced there, and only the renames hold the executor.
    Task<Renamed> step = first.io->run(
        [fileSystem = first.fileSystem, directories = first.directories, moves, steps = first.steps, syncIO] {
            Renamed renamed = renameMoves(*fileSystem, *directories, moves, steps.get());
            if (!syncIO) {
                renamed.failures = syncFolders(renamed, moves, steps.get());
                // The empty list marks the folder syncs as done. It also guards syncIO below,
                // which is used only when folders are left and so is not null there.
                renamed.folders.clear();
            }
            return renamed;
        });
    // The next jobs start on a later turn, so their destination work queues behind these steps.
    for (Member* member : going)
        tellOnce(member->request.handOff);
    Renamed renamed = co_await std::move(step);
    for (qsizetype i = 0; i < going.size(); ++i) {
        if (!renamed.failures[i])
            tellOnce(going[i]->request.renamed);
    }
    if (!renamed.folders.isEmpty()) {
        Task<QList<std::exception_ptr>> syncing = syncIO->run([renamed, moves, steps = first.steps] {
            return syncFolders(renamed, moves, steps.get());
        });
        // syncFolders starts from the rename results, so replacing them loses no earlier failure.
        renamed.failures = co_await std::move(syncing);
    }
    for (qsizetype i = 0; i < going.size(); ++i) {
        Member& member = *going[i];
        // A taken name becomes a collision, set apart from a failure so that the caller can tell
        // the two. A file whose folder sync failed counts as failed although it already lies under
        // its final name.
        if (const std::exception_ptr& failure = renamed.failures[i]; !failure)
            member.outcome = CommitOutcome::committed(member.request.commit.finalName());
        else if (isTakenName(failure))
            member.outcome = CommitOutcome::collision(failure);
        else
            member.failure = failure;
    }
}

Task<void> FinalCommitRunner::finishGroup(const QList<Member>& group)
{
    QList<const void*> finished;
    for (const Member& member : group) {
        const void* key = member.recording->storeKey();
        if (finished.contains(key))
            continue;
        finished.append(key);
        // Collects the ends of every member with this key, committed or not, so that the store
        // completes them in one call.
        QList<FinalCommitRecording::End> ends;
        for (const Member& other : group) {
            if (other.recording->storeKey() == key)
                ends.append({other.recording, recordedName(other.outcome)});
        }
        try {
            Task<void> finishing = member.recording->finish(std::move(ends));
            co_await std::move(finishing);
        } catch (const CancellationError&) {
            // The store went: the next run takes over what this group renamed.
        } catch (const std::exception& error) {
            // Only logged: the files are in place, and an outcome already set as committed stays
            // so.
            variantExporterLogger().error("Final commit record failed: %{private,mask.hash}s [%{public}s]",
                                          QString::fromUtf8(error.what()), errorSignature(error));
        }
    }
    for (const Member& member : group) {
        const auto* moved = std::get_if<FinalCommit::Move>(&member.request.commit.value());
        if (member.request.steps && moved && recordedName(member.outcome))
            member.request.steps->reached(CommitStep::recorded, moved->to);
    }
}

void FinalCommitRunner::tellOnce(std::function<void()>& callback)
{
    // Emptied before the call, so that a callback leading back here cannot be told twice; an empty
    // one is skipped.
    if (const std::function<void()> told = std::exchange(callback, nullptr))
        told();
}

std::shared_ptr<const FinalCommitRecording> FinalCommitRunner::recordingOf(const Request& request)
{
    if (request.recording)
        return request.recording;
    // Makes a new object, and so a new key, at each call; it is therefore called once per member
    // and the result kept there.
    return std::make_shared<FunctionRecording>(request.finish);
}

// Takes only adopted and taken-over files. runFinalCommit sends moves through the barrier, and
// std::get would throw for one.
Task<CommitOutcome> FinalCommitRunner::perform(Request request)
{
    const auto& commit = request.commit.value();
    if (const auto* adopting = std::get_if<FinalCommit::Adopt>(&commit))
        co_return co_await adopt(request, *adopting);
    co_return co_await takeOver(request, std::get<FinalCommit::Interrupted>(commit));
}

Task<CommitOutcome> FinalCommitRunner::adopt(Request request, FinalCommit::Adopt adopt)
{
    // An identical file may be a copy not yet on disk, or a rename whose folder was never synced.
    Task<bool> step = request.io->run([fileSystem = request.fileSystem, directories = request.directories, adopt] {
        // A file that was changed, replaced or removed since it was compared ends as a collision.
        // The absent identity of an unreadable file differs from any present one, so it takes the
        // same way.
        if (currentIdentity(*fileSystem, adopt.path) != adopt.identity)
            return false;
        takeOverFile(*fileSystem, *directories, adopt.path);
        return true;
    });
    if (!co_await std::move(step))
        co_return CommitOutcome::collision(std::make_exception_ptr(FileIOService::destinationExistsError()));
    co_return CommitOutcome::committed(adopt.storedName);
}

Task<CommitOutcome> FinalCommitRunner::takeOver(Request request, FinalCommit::Interrupted interrupted)
{
    Task<void> step = request.io->run([fileSystem = request.fileSystem, directories = request.directories,
                                       interrupted, date = request.creationDate] {
        // The date goes on before the file is synced, so both become durable together. An error
        // from any of these steps reaches runFinalCommit, which turns it into a failed outcome.
        if (date)
            fileSystem->setTimestamps(interrupted.path, *date);
        takeOverFile(*fileSystem, *directories, interrupted.path);
    });
    co_await std::move(step);
    co_return CommitOutcome::committed(request.commit.finalName());
}

namespace {

void reach(const CommitStepObserver* steps, CommitStep step, const QString& target)
{
    if (steps)
        steps->reached(step, target);
}

} // namespace

QList<std::exception_ptr> FinalCommitRunner::commitMoves(const FileSystemService& fileSystem,
                                                         ExportDirectoryResolving& directories,
                                                         const QList<StagedMove>& moves,
                                                         const CommitStepObserver* steps)
{
    // Runs both halves in one blocking call. The result has one entry per move in the same order,
    // null where the move succeeded.
    const Renamed renamed = renameMoves(fileSystem, directories, moves, steps);
    return syncFolders(renamed, moves, steps);
}

FinalCommitRunner::Renamed FinalCommitRunner::renameMoves(const FileSystemService& fileSystem,
                                                          ExportDirectoryResolving& directories,
                                                          const QList<StagedMove>& moves,
                                                          const CommitStepObserver* steps)
{
    // A failed check throws out of the whole step while nothing has been renamed yet.
    directories.verifyRootIdentity();
    Renamed renamed;
    renamed.failures = syncStagedFiles(fileSystem, directories, moves);
    for (qsizetype i = 0; i < moves.size(); ++i) {
        if (!renamed.failures[i])
            reach(steps, CommitStep::stagedDurable, moves[i].target);
    }
    for (qsizetype i = 0; i < moves.size(); ++i) {
        const StagedMove& move = moves[i];
        if (renamed.failures[i])
            continue;
        try {
            fileSystem.moveItemExclusively(move.staged, move.target);
        } catch (...) {
            // When the root is gone, ownFailure throws instead of returning, which ends the loop
            // and fails the whole group.
            renamed.failures[i] = ownFailure(directories);
            continue;
        }
        reach(steps, CommitStep::renamed, move.target);
        const QString folder = parentPath(move.target);
        // Lists each folder once, however many files went there: targets a/1, a/2 and b/3 give two
        // entries. The stored callback refers to the resolver without owning it, so the resolver
        // must live until syncFolders is done; in moveGroup the members' requests hold it.
        if (std::ranges::none_of(renamed.folders, [&](const Renamed::Folder& seen) { return seen.path == folder; })) {
            // The folder may be another program's, its own name not yet durable.
            renamed.folders.append({folder, fileSystem.folderSynchronizer(folder),
                                    [&directories, folder] { directories.synchronizeFoldersAbove(folder); }});
        }
    }
    return renamed;
}

// Where the volume is synced whole, that one sync serves every member, and its failure fails them
// all; else each staged file is synced on its own and fails only its member.
QList<std::exception_ptr> FinalCommitRunner::syncStagedFiles(const FileSystemService& fileSystem,
                                                             ExportDirectoryResolving& directories,
                                                             const QList<StagedMove>& moves)
{
    // The first file's answer stands for all, since a group shares one destination; the empty test
    // protects constFirst.
    const bool syncsWhole = !moves.isEmpty() && fileSystem.synchronizesVolumeWhole(moves.constFirst().staged);
    QList<std::exception_ptr> failures(moves.size());
    QStringList together;
    for (qsizetype i = 0; i < moves.size(); ++i) {
        const StagedMove& move = moves[i];
        if (move.syncedAhead && *move.syncedAhead) {
            failures[i] = *move.syncedAhead;
            continue;
        }
        // Already dated and durable, so nothing is left to do. On a volume synced whole the early
        // step set only the date, and the file still has to join the common sync.
        if (move.syncedAhead && !syncsWhole)
            continue;
        try {
            // The date goes on before the sync, so that it is durable with the bytes.
            if (move.date && !move.syncedAhead)
                fileSystem.setTimestamps(move.staged, *move.date);
            if (syncsWhole)
                together.append(move.staged);
            else
                fileSystem.synchronize(move.staged);
        } catch (...) {
            failures[i] = ownFailure(directories);
        }
    }
    // Stands outside the loop's try, so what it throws leaves renameMoves before the first rename.
    if (!together.isEmpty())
        fileSystem.synchronizeFiles(together);
    return failures;
}

// The failure being handled, unless the destination root went meanwhile: that one fails the group.
std::exception_ptr FinalCommitRunner::ownFailure(ExportDirectoryResolving& directories)
{
    // Valid only inside a catch block, where there is a current exception. It is captured first
    // because the root check may throw an error of its own, which then takes its place.
    std::exception_ptr failure = std::current_exception();
    directories.verifyRootIdentity();
    return failure;
}

QList<std::exception_ptr> FinalCommitRunner::syncFolders(const Renamed& renamed, const QList<StagedMove>& moves,
                                                         const CommitStepObserver* steps)
{
    // Starts from the rename failures, so that a file that was never renamed keeps its first
    // error.
    QList<std::exception_ptr> failures = renamed.failures;
    for (const Renamed::Folder& folder : renamed.folders) {
        try {
            folder.synchronize();
            folder.synchronizeAbove();
        } catch (...) {
            // Only the names in this folder are not durable.
            const std::exception_ptr failure = std::current_exception();
            // Finds the affected moves by their parent folder: if syncing a fails for a/1, a/2 and
            // b/3, the first two fail and b/3 stays committed.
            for (qsizetype i = 0; i < moves.size(); ++i) {
                if (!failures[i] && parentPath(moves[i].target) == folder.path)
                    failures[i] = failure;
            }
        }
    }
    for (qsizetype i = 0; i < moves.size(); ++i) {
        if (!failures[i])
            reach(steps, CommitStep::folderDurable, moves[i].target);
    }
    return failures;
}

void FinalCommitRunner::takeOverFile(const FileSystemService& fileSystem, ExportDirectoryResolving& directories,
                                     const QString& path)
{
    // Works upward from the bytes to the folder holding the name and then the folders above it.
    // The first error ends the sequence, so the caller does not report the file as committed.
    fileSystem.synchronize(path);
    fileSystem.synchronize(parentPath(path));
    directories.synchronizeFoldersAbove(parentPath(path));
}

std::optional<FileItemIdentity> FinalCommitRunner::currentIdentity(const FileSystemService& fileSystem,
                                                                   const QString& path)
{
    try {
        return fileSystem.fileStatus(path);
    } catch (const std::exception&) {
        // Without a readable status there is no identity to match, and adopt refuses the file.
        return std::nullopt;
    }
}

} // namespace lv
