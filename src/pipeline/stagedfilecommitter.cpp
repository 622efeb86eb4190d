/*
 * Moves a staged file to its final name, or adopts an existing identical file, in a bounded loop.
 * Each round chooses a commit, reserves its name through the steps, begins the commit and awaits
 * the outcome. A collision at the commit starts another round when the slot allows suffixes and is
 * thrown otherwise. The context is checked after the choice and again after the outcome, so a
 * stale run stops at those points.
 */
#include "pipeline/stagedfilecommitter.h"

#include "persistence/files/fileioservice.h"
#include "pipeline/variantexporterlogger.h"
#include "platform/core/erroras.h"
#include "platform/core/logger.h"

namespace lv {

namespace {

bool isTakenName(const std::exception_ptr& error)
{
    const std::exception* thrown = errorAs<std::exception>(error);
    return thrown && FileIOService::isDestinationExistsError(*thrown);
}

} // namespace

Task<StagedFileCommitter::Committed> StagedFileCommitter::commitStagedFile(Steps& steps, Request request)
{
    for (int attempt = 1;; ++attempt) {
        const bool lastAttempt = attempt == kMaximumAttempts;
        const FinalCommit commit = co_await chooseCommit(steps, request);
        co_await steps.ensureContextIsCurrent();
        const QString finalName = commit.finalName();
        if (finalName != request.plannedFilename)
            steps.showFilename(finalName);

        // A refusal on attempt 1 or 2 leads to a fresh choice; on attempt 3 it becomes the
        // destination-exists error.
        if (!co_await steps.reserveFinalName(commit, request.plannedFilename)) {
            if (lastAttempt)
                throw FileIOService::destinationExistsError();
            continue;
        }
        // The reservation now stands under this name. A later round compares its new name with
        // this one and hands it to reserveFinalName(), so it must follow each successful
        // reservation.
        request.plannedFilename = finalName;

        std::exception_ptr taken;
        std::optional<TaskHandle<CommitOutcome>> task;
        try {
            task = co_await steps.beginFinalCommit(commit);
        } catch (...) {
            taken = std::current_exception();
            if (!isTakenName(taken))
                throw;
        }
        // Beginning the commit may already find the name taken. There is no task then, and this
        // prepared collision carries the error into the same handling as a collision reported by
        // the task.
        CommitOutcome outcome = CommitOutcome::collision(taken);
        if (task) {
            outcome = co_await task->value();
            // Checked before the outcome is read: a stale context wins even over a finished
            // commit.
            co_await steps.ensureContextIsCurrent();
            if (outcome.kind == CommitOutcome::Kind::failed)
                std::rethrow_exception(outcome.error);
        }
        if (outcome.kind == CommitOutcome::Kind::committed) {
            if (std::holds_alternative<FinalCommit::Adopt>(commit.value())) {
                variantExporterLogger().info(
                    "Adopted existing identical %{private,mask.hash}s for id: %{public}s variant: %{public}s",
                    outcome.filename, request.assetId, toRawValue(request.variant));
            }
            co_return Committed {outcome.filename, std::holds_alternative<FinalCommit::Move>(commit.value())};
        }
        // A fixed name would lead to the same path in the next round, so its collision is thrown
        // at once.
        if (!isSuffix(request))
            std::rethrow_exception(outcome.error);
        logRetry(commit, attempt, request.assetId);
        if (lastAttempt)
            std::rethrow_exception(outcome.error);
    }
}

Task<FinalCommit> StagedFileCommitter::chooseCommit(Steps& steps, const Request& request)
{
    // Without the suffix policy there is one possible path, so the planner is not asked.
    if (!isSuffix(request))
        co_return FinalCommit::move(request.stagedFile, request.slot.directory + u'/' + request.slot.filename);
    const FinalNamePlanner::Plan plan = co_await steps.plan(request.stagedFile);
    if (const auto* move = std::get_if<FinalNamePlanner::Plan::Move>(&plan.value()))
        co_return FinalCommit::move(request.stagedFile, move->path);
    const auto& adopt = std::get<FinalNamePlanner::Plan::Adopt>(plan.value());
    co_return FinalCommit::adopt(adopt.path, adopt.storedName, adopt.identity);
}

bool StagedFileCommitter::isSuffix(const Request& request)
{
    return std::holds_alternative<ExportDestinationResolver::Slot::CollisionPolicy::Suffix>(
        request.slot.policy.value());
}

void StagedFileCommitter::logRetry(const FinalCommit& commit, int attempt, const QString& assetId)
{
    variantExporterLogger().notice(
        "%{private,mask.hash}s was taken before its commit (attempt %{public}ld) for id: %{public}s",
        commit.finalName(), static_cast<long>(attempt), assetId);
}

} // namespace lv
