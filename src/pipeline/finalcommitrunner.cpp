#include "pipeline/finalcommitrunner.h"

#include "persistence/destinationioexecuting.h"
#include "persistence/exportdirectoryresolving.h"
#include "persistence/fileioservice.h"
#include "pipeline/variantexporterlogger.h"
#include "platform/async/spawn.h"
#include "platform/core/errorsignature.h"
#include "platform/core/logger.h"
#include "platform/core/pathnames.h"

namespace lv {

FinalCommitRunner::FinalCommitRunner(std::shared_ptr<const CommitStepObserver> steps)
    : m_slot(std::make_shared<Slot>())
    , m_steps(std::move(steps))
{
}

TaskHandle<CommitOutcome> FinalCommitRunner::begin(Request request)
{
    request.steps = m_steps;
    const quint64 ticket = ++m_slot->ticket;
    const std::weak_ptr<Slot> slot = m_slot;
    auto handle = spawn([request = std::move(request), slot, ticket]() -> Task<CommitOutcome> {
        CommitOutcome outcome = co_await runFinalCommit(request);
        // A later commit may hold the slot by now; only this one's is cleared.
        if (const auto held = slot.lock(); held && held->ticket == ticket)
            held->task.reset();
        co_return outcome;
    });
    m_slot->task = handle;
    return handle;
}

std::optional<TaskHandle<CommitOutcome>> FinalCommitRunner::finalCommitTask() const
{
    return m_slot->task;
}

Task<CommitOutcome> FinalCommitRunner::runFinalCommit(Request request)
{
    CommitOutcome outcome;
    try {
        outcome = co_await perform(request);
    } catch (...) {
        outcome = CommitOutcome::failed(std::current_exception());
    }
    std::optional<QString> filename;
    if (outcome.kind == CommitOutcome::Kind::committed)
        filename = outcome.filename;
    try {
        Task<void> finishing = request.finish(filename);
        co_await std::move(finishing);
    } catch (const std::exception& error) {
        variantExporterLogger().error("Final commit record failed: %{private,mask.hash}s [%{public}s]",
                                      QString::fromUtf8(error.what()), errorSignature(error));
    }
    if (request.steps && filename && std::holds_alternative<FinalCommit::Move>(request.commit.value()))
        request.steps->reached(CommitStep::recorded, std::get<FinalCommit::Move>(request.commit.value()).to);
    co_return outcome;
}

Task<CommitOutcome> FinalCommitRunner::perform(Request request)
{
    const auto& commit = request.commit.value();
    if (const auto* moving = std::get_if<FinalCommit::Move>(&commit))
        co_return co_await move(request, *moving);
    if (const auto* adopting = std::get_if<FinalCommit::Adopt>(&commit))
        co_return co_await adopt(request, *adopting);
    co_return co_await takeOver(request, std::get<FinalCommit::Interrupted>(commit));
}

Task<CommitOutcome> FinalCommitRunner::move(Request request, FinalCommit::Move move)
{
    std::exception_ptr collision;
    try {
        // One executor round trip: the dates go on the staged file before its sync, durable with its bytes.
        Task<QList<std::exception_ptr>> step =
            request.io->run([fileSystem = request.fileSystem, directories = request.directories, move,
                             date = request.creationDate, steps = request.steps] {
                return commitMoves(*fileSystem, *directories, {{move.from, move.to, date}}, steps.get());
            });
        collision = (co_await std::move(step)).constFirst();
    } catch (const std::exception& error) {
        if (!FileIOService::isDestinationExistsError(error))
            throw;
        collision = std::current_exception();
    }
    if (collision)
        co_return CommitOutcome::collision(collision);
    co_return CommitOutcome::committed(request.commit.finalName());
}

Task<CommitOutcome> FinalCommitRunner::adopt(Request request, FinalCommit::Adopt adopt)
{
    // An identical file may be a copy not yet on disk, or a rename whose folder was never synced.
    Task<bool> step = request.io->run([fileSystem = request.fileSystem, adopt] {
        if (currentIdentity(*fileSystem, adopt.path) != adopt.identity)
            return false;
        takeOverFile(*fileSystem, adopt.path);
        return true;
    });
    if (!co_await std::move(step))
        co_return CommitOutcome::collision(std::make_exception_ptr(FileIOService::destinationExistsError()));
    co_return CommitOutcome::committed(adopt.storedName);
}

Task<CommitOutcome> FinalCommitRunner::takeOver(Request request, FinalCommit::Interrupted interrupted)
{
    Task<void> step = request.io->run([fileSystem = request.fileSystem, interrupted, date = request.creationDate] {
        if (date)
            fileSystem->setTimestamps(interrupted.path, *date);
        takeOverFile(*fileSystem, interrupted.path);
    });
    co_await std::move(step);
    co_return CommitOutcome::committed(request.commit.finalName());
}

QList<std::exception_ptr> FinalCommitRunner::commitMoves(const FileSystemService& fileSystem,
                                                         ExportDirectoryResolving& directories,
                                                         const QList<StagedMove>& moves,
                                                         const CommitStepObserver* steps)
{
    const auto reached = [steps](CommitStep step, const QString& target) {
        if (steps)
            steps->reached(step, target);
    };
    directories.verifyRootIdentity();
    for (const StagedMove& move : moves) {
        if (move.date)
            fileSystem.setTimestamps(move.staged, *move.date);
        fileSystem.synchronize(move.staged);
    }
    for (const StagedMove& move : moves)
        reached(CommitStep::stagedDurable, move.target);
    QList<std::exception_ptr> refusals;
    QStringList folders;
    for (const StagedMove& move : moves) {
        try {
            fileSystem.moveItemExclusively(move.staged, move.target);
        } catch (const std::exception& error) {
            directories.verifyRootIdentity();
            if (!FileIOService::isDestinationExistsError(error))
                throw;
            refusals.append(std::current_exception());
            continue;
        }
        refusals.append(nullptr);
        reached(CommitStep::renamed, move.target);
        if (const QString folder = parentPath(move.target); !folders.contains(folder))
            folders.append(folder);
    }
    for (const QString& folder : folders)
        fileSystem.synchronize(folder);
    for (qsizetype i = 0; i < moves.size(); ++i) {
        if (!refusals[i])
            reached(CommitStep::folderDurable, moves[i].target);
    }
    return refusals;
}

void FinalCommitRunner::takeOverFile(const FileSystemService& fileSystem, const QString& path)
{
    fileSystem.synchronize(path);
    fileSystem.synchronize(parentPath(path));
}

std::optional<FileItemIdentity> FinalCommitRunner::currentIdentity(const FileSystemService& fileSystem,
                                                                   const QString& path)
{
    try {
        return fileSystem.fileStatus(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace lv
