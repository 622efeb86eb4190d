/*
 * Moves a record store between destinations and keeps its in-memory history in step with a
 * snapshot and an operation log on disk. A switch runs from configure through beginLoad and
 * runLoad to applyLoadOutcome; a mutation goes to memory first and then to the log. Work that
 * waits compares the file, the load generation and the records epoch it captured with the present
 * ones before it touches the history. Final commits may outlive a switch: their contexts carry a
 * file and a history, and what could not be saved waits per destination until a later load, retry
 * or reset picks it up.
 */
#pragma once

#include "persistence/recordlog/finalcommitcontext.h"
#include "persistence/recordlog/jsonlrecordfile.h"
#include "persistence/recordstore/recordpersistenceunavailable.h"
#include "platform/async/cancellation.h"
#include "platform/async/detached.h"
#include "platform/async/spawn.h"
#include "platform/core/errorsignature.h"
#include "records/finalcommitdisposition.h"
#include "records/recordloadoutcome.h"
#include "records/recordstorebase.h"

#include <QList>

#include <algorithm>

namespace lv {

// The lifecycle both record stores follow, generic over their history (the
// snapshot), their log operation and their prepared load. Traits supplies:
//   History, Op, PreparedLoad (with replayOperationCount and replayBytes),
//   static PreparedLoad makePreparedLoad(const History&, const Logger&),
//   static History replay(std::optional<History> snapshot, const QList<Op>& ops, const Logger&),
//   static constexpr const char* kCorruptSnapshotMessage, kDiscardedLoadMessage.
template <class Traits>
class RecordStoreCore : public RecordStoreBase {
public:
    using History = typename Traits::History;
    using Op = typename Traits::Op;
    using PreparedLoad = typename Traits::PreparedLoad;
    using File = JSONLRecordFile<History, Op>;
    using Context = FinalCommitContext<History, Op>;
    using LoadOutcome = RecordLoadOutcome<PreparedLoad>;
    using CommitAction = std::function<void(const QString& finalName)>;

    // Switches to a destination, or to none; the history arrives later.
    void configure(const std::optional<QString>& destinationId)
    {
        assertMainThread();
        // Has to come before any load starts: prepareLoad installs an empty history, and commits
        // still open for the old destination need the present one.
        handHistoryToFinalCommit();
        // With nothing queued or unsynced the switch happens within this call; otherwise a
        // coroutine first waits for the outstanding work.
        if (isQuiet()) {
            beginLoad(destinationId);
            return;
        }
        // Each deferred call takes a new number, and the coroutine gives up once its own is no
        // longer the latest. With calls 5 and 6 in flight, the one holding 5 returns without
        // loading.
        const quint64 request = ++m_configurationRequest;
        // A load already on its way carries the older generation, so its outcome is discarded when
        // it arrives.
        raiseLoadGeneration();
        setConfigurationPending(true);
        forceLoadingState();
        publishNow();
        const QPointer<RecordStoreCore> self(this);
        // The handle stays valid until startLoadInCheckpoint clears it, and isQuiet looks at it,
        // so another configure in the meantime takes the deferred path too.
        m_pendingConfiguration = spawn([self, request, destinationId] {
            return runDeferredConfiguration(self, request, destinationId);
        });
    }

    // Schedules a compaction of a long log; none when none is due.
    TaskHandle<void> checkpointIfNeeded(bool force)
    {
        if (!m_jsonl || state() != RecordStoreState::ready)
            return {};
        const qint64 operations = m_jsonl->replayOperationCount();
        const qint64 bytes = m_jsonl->replayBytes();
        // Unforced, 1,000 operations or 3,000,000 bytes are enough, while 999 operations with
        // 2,999,999 bytes are not. Forced, a single operation is enough, but an empty log still
        // gives no checkpoint.
        const bool due = force ? (operations > 0 || bytes > 0) : (operations > 999 || bytes > 2'999'999);
        if (!due)
            return {};
        const QPointer<RecordStoreCore> self(this);
        // The values are captured now and compared when the checkpoint runs, so one that was
        // queued before a switch does not write the new history into the old file.
        return m_mutationAdmission.scheduleCheckpoint(
            [self, file = m_jsonl, generation = m_loadGeneration, epoch = m_recordsEpoch] {
                return runCheckpoint(self, file, generation, epoch);
            });
    }

    // The threshold that applies in the middle of a run or import.
    void checkpointIfLogIsLarge()
    {
        // The operation limit is higher here than in checkpointIfNeeded, the byte limit is the
        // same. A log of 2,500 small operations is left alone, one of 4,000 is passed on and meets
        // the lower limit there as well.
        if (m_jsonl && (m_jsonl->replayOperationCount() > 3999 || m_jsonl->replayBytes() > 2'999'999))
            checkpointIfNeeded(false);
    }

    // Throws CancellationError only, also when the store is destroyed meanwhile.
    Task<void> awaitCancellationCleanups() { return awaitCancellationCleanups(this); }

    // Throws RecordPersistenceUnavailable, the file's recorded failure, or
    // CancellationError when the store switched files or was destroyed meanwhile.
    Task<void> flushRecords() { return flushRecords(this); }

    // The "Retry" action while saving fails.
    Task<void> retrySaving()
    {
        auto prepared = awaitCleanupsAndOpenAdmission(this);
        if (!co_await std::move(prepared))
            co_return;
        // Read after the wait, since a load or another retry may have settled the store by then.
        if (state() != RecordStoreState::persistenceFailed)
            co_return;
        // Without unsaved changes the failure came from reading, so there is nothing to write; the
        // same destination is loaded again instead.
        if (!m_hasUnsavedChanges || !m_jsonl) {
            configure(configuredDestinationId());
            auto settled = waitUntilSettled();
            co_await std::move(settled);
            co_return;
        }
        const QPointer<RecordStoreCore> self(this);
        // The capture is taken at scheduling. If the destination or the history is replaced before
        // the task runs, runSave does nothing.
        auto task = m_mutationAdmission.scheduleCheckpoint([self, capture = takeCapture()] {
            return runSave(self, capture);
        });
        auto saved = awaitIfValid(task);
        co_await std::move(saved);
    }

    // The reset actions while the snapshot cannot be decoded; afterReset runs once on success.
    Task<void> resetHistory(std::function<void()> afterReset)
    {
        auto prepared = awaitCleanupsAndOpenAdmission(this);
        if (!co_await std::move(prepared))
            co_return;
        // Checked again after the wait: a store that has left the failed state meanwhile must not
        // have its history replaced by an empty one.
        if (state() != RecordStoreState::failed || !m_jsonl)
            co_return;
        const QPointer<RecordStoreCore> self(this);
        auto task = m_mutationAdmission.scheduleCheckpoint(
            [self, capture = takeCapture(), afterReset = std::move(afterReset)] {
                return runReset(self, capture, afterReset);
            });
        auto reset = awaitIfValid(task);
        co_await std::move(reset);
    }

    // The one gate of every history change; callers have entered the admission.
    void admitMutation(const Op& op)
    {
        if (m_mutationAdmission.isClosed())
            qFatal("A record mutation reached the store while a checkpoint holds its admission");
        // Changes arriving during a switch are dropped, because the history they refer to is about
        // to be replaced. Clean-ups are let through, as the deferred switch waits for them before
        // it replaces anything.
        if (configurationPending() && !m_applyingCancellationCleanup)
            return;
        // persistenceFailed alone is not enough. After a failed read the memory holds an empty
        // placeholder, and a change to that would later pass for the real history; with unsaved
        // changes the memory holds the history itself.
        const bool admitted = state() == RecordStoreState::ready
            || (state() == RecordStoreState::persistenceFailed && m_hasUnsavedChanges) || m_applyingCancellationCleanup;
        if (!admitted)
            return;
        // Raised before the change is applied, so a batch prepared against the earlier history is
        // refused by admitPrepared.
        ++m_reconciliationRevision;
        applyMutation(op);
        // handlePersistenceFailure finds the commits concerned by their file, so they have to
        // point at the file this operation is written to.
        if (m_jsonl)
            pinOpenFinalCommitsToLiveFile();
        notePublication();
        // While saving fails the operation stays in memory without a log line. A retry writes the
        // whole history as a snapshot, which includes it.
        if ((state() == RecordStoreState::ready || m_applyingCancellationCleanup) && m_jsonl)
            m_jsonl->append(op);
    }

    // Many mutations at once, prepared off the main thread against the history as
    // it stood at `revision` (reconciliationRevision()): the history they lead to
    // and their log lines. Changes nothing and answers false unless the store is
    // ready and unchanged since; the caller then admits them one by one.
    bool admitPrepared(quint64 revision, PreparedLoad load, typename File::EncodedLines lines)
    {
        if (m_mutationAdmission.isClosed())
            qFatal("A record mutation reached the store while a checkpoint holds its admission");
        // A batch prepared at revision 7 is refused once a single mutation has moved the revision
        // to 8, since installing it would undo that mutation.
        if (revision != reconciliationRevision() || configurationPending() || state() != RecordStoreState::ready
            || !m_jsonl)
            return false;
        ++m_reconciliationRevision;
        // Installed directly rather than through applyPreparedLoad: the records epoch stays as it
        // is, so checkpoints and clean-ups scheduled earlier still apply.
        installPreparedLoad(std::move(load));
        invalidateAllTiles();
        pinOpenFinalCommitsToLiveFile();
        notePublication();
        m_jsonl->appendEncodedLines(std::move(lines));
        return true;
    }

    // The mutations admitted until the guard is dropped reach the log with one
    // write and one sync; for bulk changes made in one main-thread stretch.
    [[nodiscard]] std::shared_ptr<void> batchLogAppends()
    {
        // Without a record file the guard is null, and dropping it does nothing.
        return m_jsonl ? m_jsonl->batchAppends() : nullptr;
    }

    // Pins the configured destination and file for a variant about to be committed.
    // Several may be open at once, each closed by its own completion; those of one
    // destination share one context, so that the history they retain holds them all.
    std::shared_ptr<Context> openFinalCommit()
    {
        // A commit can be opened only while the history is loaded and being saved; in every other
        // state the caller gets the exception before a context exists.
        if (state() != RecordStoreState::ready || !configuredDestinationId() || !m_jsonl)
            throw RecordPersistenceUnavailable();
        const auto shared = std::ranges::find_if(m_openFinalCommits, [this](const auto& open) {
            return open->destinationId == *configuredDestinationId();
        });
        // A new context starts with an empty snapshot. handHistoryToFinalCommit fills it when the
        // store leaves the destination, or recordFinalCommitFailure when saving fails.
        std::shared_ptr<Context> context = shared != m_openFinalCommits.end()
            ? *shared
            : std::make_shared<Context>(Context{*configuredDestinationId(), m_jsonl, {}, false});
        // A shared context may still name the file of an earlier load, because each load of a
        // destination creates a new file object.
        context->file = m_jsonl;
        // Appended even when the context is shared, so the list counts openings. Two variants of
        // one destination give two equal entries, and the first completion removes one of them.
        m_openFinalCommits.append(context);
        return context;
    }

    // One final commit's end: the committed file's name, or none when nothing was committed.
    struct FinalCompletion {
        std::optional<QString> finalName;
        std::shared_ptr<Context> context;
        // Used when the commit's destination is the configured one, at once or after a wait for a
        // load or a recovery.
        CommitAction applyToStore;
        // Used when the store has moved to another destination: the commit goes to the context's
        // own file and snapshot.
        CommitAction applyToContext;
    };

    // Records a committed file where it belongs; finalName absent: nothing was committed.
    Task<void> completeFinalCommit(std::optional<QString> finalName, std::shared_ptr<Context> context,
                                   CommitAction applyToStore, CommitAction applyToContext)
    {
        return completeFinalCommits(
            {FinalCompletion{std::move(finalName), std::move(context), std::move(applyToStore), std::move(applyToContext)}});
    }

    // Records several commits in their order in one admission: their lines reach each
    // record file with one write and are made durable with one sync per file.
    // Throws CancellationError when the store is destroyed meanwhile.
    Task<void> completeFinalCommits(QList<FinalCompletion> completions)
    {
        return completeFinalCommits(this, std::move(completions));
    }

    // Inside an entered admission: decides where the commit is recorded, and records it.
    FinalCommitDisposition resolveFinalCommit(const QString& finalName, const std::shared_ptr<Context>& context,
                                              const CommitAction& applyToStore, const CommitAction& applyToContext)
    {
        const std::optional<QString>& configured = configuredDestinationId();
        const bool sameDestination = configured && *configured == context->destinationId;
        // The old history cannot be decoded, so there is nothing to add the commit to. It is
        // parked under its destination until that becomes ready, and the context's mark has the
        // same effect after the store has moved elsewhere.
        if (context->needsCorruptionRecovery || (sameDestination && state() == RecordStoreState::failed)) {
            m_deferredFinalCompletions[context->destinationId].append([applyToStore, finalName] {
                applyToStore(finalName);
            });
            return FinalCommitDisposition::deferred;
        }
        // Decided before the loading check, so a commit for a destination already left does not
        // wait for the load of the new one.
        if (!sameDestination) {
            applyToContext(finalName);
            return FinalCommitDisposition::appliedToContext;
        }
        // The history in memory is about to be replaced by the load. The commit waits with its
        // context, and the whole decision is made again afterwards, since the destination or the
        // state may have changed by then.
        if (state() == RecordStoreState::loading || configurationPending()) {
            const QPointer<RecordStoreCore> self(this);
            m_commitsLandedWhileLoading[context->destinationId].append(
                {context, [self, finalName, context, applyToStore, applyToContext] {
                     if (self)
                         self->replayLandedCommit(finalName, context, applyToStore, applyToContext);
                 }});
            return FinalCommitDisposition::deferred;
        }
        // The last read failed, so the memory holds an empty history. The one retained by the
        // context is installed first and marked unsaved, which also makes admitMutation accept the
        // commit that follows.
        if (state() == RecordStoreState::persistenceFailed && !m_hasUnsavedChanges) {
            applyPreparedLoad(prepared(context->snapshot), true);
            m_hasUnsavedChanges = true;
        }
        applyToStore(finalName);
        // In persistenceFailed admitMutation wrote no log line, so there is nothing to flush. The
        // history including this commit is kept for recovery instead, and the answer is deferred.
        if (state() != RecordStoreState::persistenceFailed)
            return FinalCommitDisposition::appliedToStore;
        recordFinalCommitFailure(RecordPersistenceUnavailable(), context);
        return FinalCommitDisposition::deferred;
    }

    // Null while no destination is configured.
    const std::shared_ptr<File>& recordFile() const { return m_jsonl; }
    // Load outcomes handed to the main thread, stale ones included.
    qint64 finishedLoadCount() const { return m_finishedLoadCount; }
    // The final commits opened and not yet completed, oldest first.
    const QList<std::shared_ptr<Context>>& openFinalCommits() const { return m_openFinalCommits; }
    // Unsaved histories by destination id, kept across switches until one is installed again or
    // saved.
    const QHash<QString, History>& pendingRecovery() const { return m_pendingRecovery; }

protected:
    using RecordStoreBase::RecordStoreBase;

    // The complete history, as a checkpoint writes it and as a context retains it.
    virtual History currentHistory() const = 0;
    // Replaces the whole history in memory; writing to the log or snapshot is left to the caller.
    virtual void installPreparedLoad(PreparedLoad load) = 0;
    // The in-memory step: the history with what is derived from it.
    virtual void applyMutation(const Op& op) = 0;

    // The two halves of a final commit for completeFinalCommit: into the live store,
    // held weakly, and into the history the commit's context retains.
    template <class Store, class Committed>
    static std::pair<CommitAction, CommitAction> makeFinalCommitActions(Store* store, const Committed& committed,
                                                                        const std::shared_ptr<Context>& context)
    {
        const QPointer<Store> self(store);
        CommitAction toStore = [self, committed](const QString& name) {
            if (self)
                self->markVariantExported(name, committed);
        };
        // Holds the context strongly, so the file and history of a destination already left live
        // until the commit is recorded.
        CommitAction toContext = [store, context, committed](const QString& name) {
            store->commitVariantResults(name, context, committed);
        };
        return {std::move(toStore), std::move(toContext)};
    }

    // Reverts an export's leftover once the admission is open, unless the history
    // it saw was replaced or stillApplies says the record moved on.
    void scheduleCancellationCleanup(std::function<bool()> stillApplies, std::function<void()> revert)
    {
        // File and epoch are taken at registration and compared once the wait is over; they stand
        // for the history the export saw.
        addCancellationCleanup([file = m_jsonl, epoch = m_recordsEpoch, stillApplies = std::move(stillApplies),
                                revert = std::move(revert)](QPointer<RecordStoreBase> base) -> Task<void> {
            auto open = waitWhileAdmissionClosed(base);
            if (!co_await std::move(open))
                co_return;
            auto* self = static_cast<RecordStoreCore*>(base.data());
            // A new file or epoch means the history was replaced, and reverting would then alter
            // records the export never touched.
            if (self->m_jsonl != file || self->m_recordsEpoch != epoch || !stillApplies())
                co_return;
            self->m_mutationAdmission.enter();
            // Lets the revert through admitMutation while a switch is pending and has it logged.
            // Nothing is awaited until the flag falls, so no other mutation can slip in under it.
            self->m_applyingCancellationCleanup = true;
            revert();
            self->m_applyingCancellationCleanup = false;
            self->m_mutationAdmission.leave();
        });
    }

private:
    // What a queued checkpoint, retry or reset saw when it was scheduled.
    struct Capture {
        std::shared_ptr<File> file;
        quint64 loadGeneration = 0;
        quint64 recordsEpoch = 0;
    };

    // Identifies one load. Its outcome is applied only if generation and file still match the
    // store's, and the signpost travels along so that every way out can end it.
    struct LoadTicket {
        quint64 generation = 0;
        std::shared_ptr<File> file;
        ConfigureSignpost signpost;
    };

    // An absent separator flag means the read made no statement about it, and the file keeps its
    // own setting.
    struct DecodedLoad {
        LoadOutcome outcome;
        std::optional<bool> needsLogSeparator;
    };

    using RawFile = typename File::RawFile;

    PreparedLoad prepared(const History& history) const { return Traits::makePreparedLoad(history, *logger()); }

    Capture takeCapture() const { return {m_jsonl, m_loadGeneration, m_recordsEpoch}; }
    bool isCurrent(const Capture& capture) const
    {
        // A switch changes the file and the generation, an installed history the epoch. Ordinary
        // mutations change none of the three, so a queued save stays valid and writes the history
        // as it stands when it runs.
        return m_jsonl == capture.file && m_loadGeneration == capture.loadGeneration
            && m_recordsEpoch == capture.recordsEpoch;
    }

    // The store's coroutines hold it weakly and look again after every wait: a group's
    // barrier or a job may resume them after the store is gone.
    static Task<void> awaitCancellationCleanups(QPointer<RecordStoreCore> self)
    {
        auto cleanups = awaitEveryCleanup(self.data());
        if (!co_await std::move(cleanups))
            throw CancellationError();
        // The clean-ups may have lengthened the log. A checkpoint scheduled here closes the
        // admission, and the loop below waits for it.
        self->checkpointIfLogIsLarge();
        // A loop, because another checkpoint may have closed the admission again by the time this
        // coroutine resumes.
        for (;;) {
            co_await checkCancellation();
            if (!self->m_mutationAdmission.isClosed())
                co_return;
            auto open = self->m_mutationAdmission.waitUntilOpen(true);
            co_await std::move(open);
            throwIfGone(self);
        }
    }

    static Task<void> flushRecords(QPointer<RecordStoreCore> self)
    {
        if (!self->m_jsonl)
            throw RecordPersistenceUnavailable();
        // The local copy keeps the file alive during the wait and shows afterwards whether the
        // store has switched to another one.
        const std::shared_ptr<File> file = self->m_jsonl;
        auto flushed = file->flush();
        co_await std::move(flushed);
        if (!self || self->m_jsonl != file)
            throw CancellationError();
        // The flush may return normally although the store has left ready in the meantime; the
        // caller must not take the records for saved then.
        if (self->state() != RecordStoreState::ready)
            throw RecordPersistenceUnavailable();
    }

    static Task<void> completeFinalCommits(QPointer<RecordStoreCore> self, QList<FinalCompletion> completions)
    {
        // If no completion carries a name there is nothing to record: the admission is not
        // awaited, and the contexts are just closed.
        const bool recordsAny = std::ranges::any_of(completions, [](const auto& c) { return c.finalName.has_value(); });
        QList<std::shared_ptr<Context>> toFlush;
        if (recordsAny) {
            while (self->m_mutationAdmission.isClosed()) {
                auto open = self->m_mutationAdmission.waitUntilOpen(false);
                co_await std::move(open);
                throwIfGone(self);
            }
            // No wait lies between the last look at the admission and entering it, so no
            // checkpoint can close it in between.
            toFlush = self->admitFinalCompletions(completions);
        }
        for (const std::shared_ptr<Context>& context : toFlush) {
            std::shared_ptr<const Error> failure;
            try {
                auto flushed = context->file->flush();
                co_await std::move(flushed);
            } catch (const Error& error) {
                // The caught error ends with its handler, so a copy is kept until the store has
                // been checked.
                failure = error.clone();
            }
            throwIfGone(self);
            // A failed sync is not thrown to the caller. It becomes a history kept for recovery,
            // and the remaining files are still flushed.
            if (failure)
                self->recordFinalCommitFailure(*failure, context);
        }
        // Closed only after the flushes: until then handlePersistenceFailure must find these
        // contexts through the list.
        for (const FinalCompletion& completion : completions)
            self->m_openFinalCommits.removeOne(completion.context);
    }

    static void throwIfGone(const QPointer<RecordStoreCore>& self)
    {
        if (!self)
            throw CancellationError();
    }

    // Inside one admission; the contexts whose files now hold lines to sync, one per file.
    QList<std::shared_ptr<Context>> admitFinalCompletions(const QList<FinalCompletion>& completions)
    {
        QList<std::shared_ptr<Context>> toFlush;
        m_mutationAdmission.enter();
        {
            // The guards live in this inner block, so the batched lines are released before the
            // admission is left.
            const QList<std::shared_ptr<void>> batches = batchAppendsOf(completions);
            for (const FinalCompletion& completion : completions) {
                // The order of the conditions matters: resolveFinalCommit records the commit and
                // has to run for every named completion, while the search for a known file only
                // keeps the list short. Two commits recorded in one file and a deferred one give a
                // single entry.
                if (completion.finalName
                    && resolveFinalCommit(*completion.finalName, completion.context, completion.applyToStore,
                                          completion.applyToContext)
                        != FinalCommitDisposition::deferred
                    && std::ranges::none_of(toFlush, [&](const auto& c) { return c->file == completion.context->file; }))
                    toFlush.append(completion.context);
            }
        }
        m_mutationAdmission.leave();
        return toFlush;
    }

    static Task<void> awaitIfValid(const TaskHandle<void>& task)
    {
        // An invalid handle means that no task was scheduled, so there is nothing to wait for.
        if (!task.isValid())
            co_return;
        auto done = task.value();
        co_await std::move(done);
    }

    static bool isIdle(const std::shared_ptr<File>& file)
    {
        // Equal revisions mean that everything submitted has been synced. A missing file has
        // nothing outstanding and counts as idle.
        return !file || file->submittedRevision() == file->flushedRevision();
    }

    bool isQuiet() const
    {
        // All of this must hold for a switch without waiting: no checkpoint at work, no clean-up
        // left, the live file and those of open commits synced, and no earlier switch pending.
        return !m_mutationAdmission.isClosed() && cancellationCleanupCount() == 0 && isIdle(m_jsonl)
            && std::ranges::all_of(m_openFinalCommits, [](const auto& open) { return isIdle(open->file); })
            && !m_pendingConfiguration.isValid();
    }

    void handHistoryToFinalCommit()
    {
        // While loading, or after a failed read, the memory holds an empty placeholder; handing
        // that over would overwrite the real history a context may already retain.
        if (!configuredDestinationId() || !m_jsonl || (state() != RecordStoreState::ready && !m_hasUnsavedChanges))
            return;
        // The history is taken once, when the visitor is made, so all contexts of the destination
        // receive the same one.
        forEachOpenFinalCommit(*configuredDestinationId(), [this, history = currentHistory()](Context& open) {
            open.file = m_jsonl;
            open.snapshot = history;
        });
    }

    template <class Visit>
    void forEachOpenFinalCommit(const QString& destinationId, const Visit& visit) const
    {
        // A context shared by several openings is visited once for each, so a visitor must bear
        // being run repeatedly on the same context.
        for (const auto& open : m_openFinalCommits) {
            if (open->destinationId == destinationId)
                visit(*open);
        }
    }

    // Holds back the appends of every file the completions may write to.
    QList<std::shared_ptr<void>> batchAppendsOf(const QList<FinalCompletion>& completions) const
    {
        QList<std::shared_ptr<void>> batches;
        // The live file is included because applyToStore may write to it even when a context still
        // names an older one. It can be null and is skipped below.
        QList<std::shared_ptr<File>> files{m_jsonl};
        for (const FinalCompletion& completion : completions) {
            if (!files.contains(completion.context->file))
                files.append(completion.context->file);
        }
        for (const std::shared_ptr<File>& file : files) {
            if (file)
                batches.append(file->batchAppends());
        }
        return batches;
    }

    // The record files open final commits still write to, the live one aside.
    QList<std::shared_ptr<File>> filesOfOtherOpenFinalCommits() const
    {
        QList<std::shared_ptr<File>> files;
        for (const auto& open : m_openFinalCommits) {
            if (open->file != m_jsonl && !files.contains(open->file))
                files.append(open->file);
        }
        return files;
    }

    void pinOpenFinalCommitsToLiveFile()
    {
        // Contexts of other destinations keep their files; their commits belong there.
        if (configuredDestinationId())
            forEachOpenFinalCommit(*configuredDestinationId(), [this](Context& open) { open.file = m_jsonl; });
    }

    // Retry and reset wait for the clean-ups and for an open admission first.
    static Task<bool> awaitCleanupsAndOpenAdmission(QPointer<RecordStoreBase> store)
    {
        // Clean-ups come first because they need an open admission themselves; only after them
        // does the wait for the admission count.
        auto cleanups = awaitEveryCleanup(store);
        if (!co_await std::move(cleanups))
            co_return false;
        auto open = waitWhileAdmissionClosed(store);
        co_return co_await std::move(open);
    }

    static Task<void> runDeferredConfiguration(QPointer<RecordStoreCore> self, quint64 request,
                                               std::optional<QString> destinationId)
    {
        auto quiet = awaitCleanupsAndOpenAdmission(self.data());
        // The store is looked at only if the wait reports that it still exists. A newer request
        // has its own coroutine, so this one ends without a trace.
        if (!co_await std::move(quiet) || self->m_configurationRequest != request)
            co_return;
        // A failed flush need not stop the switch: handlePersistenceFailure marks the changes
        // unsaved, and prepareLoad then keeps the history in m_pendingRecovery.
        auto flushedOwn = flushIgnoringFailure(self->m_jsonl);
        co_await std::move(flushedOwn);
        // Copied before the loop, since commits may open or close during each wait.
        const QList<std::shared_ptr<File>> commitFiles = self ? self->filesOfOtherOpenFinalCommits() : QList<std::shared_ptr<File>>{};
        for (const std::shared_ptr<File>& file : commitFiles) {
            auto flushedCommit = flushIgnoringFailure(file);
            co_await std::move(flushedCommit);
        }
        // Both checks again: the flushes may have outlasted the store or been overtaken by a newer
        // configure.
        if (!self || self->m_configurationRequest != request)
            co_return;
        // Run as a checkpoint so that the history is not exchanged in the middle of an admitted
        // mutation.
        const TaskHandle<void> task = self->m_mutationAdmission.scheduleCheckpoint([self, request, destinationId] {
            return startLoadInCheckpoint(self, request, destinationId);
        });
        auto started = awaitIfValid(task);
        co_await std::move(started);
    }

    static Task<void> flushIgnoringFailure(std::shared_ptr<File> file)
    {
        if (!file)
            co_return;
        try {
            auto flushed = file->flush();
            co_await std::move(flushed);
        } catch (const Error&) {
            // The file has reported its own failure.
        }
    }

    static Task<void> startLoadInCheckpoint(QPointer<RecordStoreCore> self, quint64 request,
                                            std::optional<QString> destinationId)
    {
        // An overtaken request leaves the pending flag raised; the newer one clears it.
        if (!self || self->m_configurationRequest != request)
            co_return;
        self->runAdmittedSection([&] {
            // Cleared before beginLoad, because setState is ignored while a configuration is
            // pending and the load could not set its state.
            self->setConfigurationPending(false);
            self->m_pendingConfiguration = {};
            self->beginLoad(destinationId);
        });
    }

    void beginLoad(const std::optional<QString>& destinationId)
    {
        ConfigureSignpost signpost = beginConfigureSignpost();
        // A null result means there is nothing to read: either no destination was given, or a
        // retained history has been installed in place of the disk's.
        std::shared_ptr<File> file = prepareLoad(destinationId);
        if (!file) {
            signpost.end();
            return;
        }
        setState(RecordStoreState::loading);
        publishNow();
        const QPointer<RecordStoreCore> self(this);
        // The ticket must be made after prepareLoad, which raises the generation; with the earlier
        // number the load's own outcome would be discarded.
        spawn([self, ticket = LoadTicket{m_loadGeneration, std::move(file), signpost}, latest = latestLoad()] {
            return runLoad(self, ticket, latest);
        });
    }

    std::shared_ptr<File> prepareLoad(const std::optional<QString>& destinationId)
    {
        ++m_reconciliationRevision;
        raiseLoadGeneration();
        const std::optional<QString> oldId = configuredDestinationId();
        // Saved before the empty history is installed below. It returns when this destination is
        // configured again.
        if (m_hasUnsavedChanges && oldId)
            m_pendingRecovery.insert(*oldId, currentHistory());
        // Changed before the landed commits are replayed, so that resolveFinalCommit sees another
        // destination and sends them to their contexts.
        setConfiguredDestinationId(destinationId);
        setPersistenceError(std::nullopt);
        m_hasUnsavedChanges = false;
        // On a reload of the same destination these commits stay queued and are replayed after the
        // new load.
        if (oldId && destinationId != oldId)
            replayCommitsLandedWhileLoading(oldId);
        // Recovery is not cleared here: an empty placeholder must not erase the retained histories
        // it stands in for.
        applyPreparedLoad(prepared(History{}), false);
        if (!destinationId) {
            m_jsonl.reset();
            setState(RecordStoreState::unconfigured);
            publishNow();
            return nullptr;
        }
        // A new object even for the same destination, so comparing pointers is enough to reject
        // work that belongs to an earlier load.
        m_jsonl = makeRecordFile(*destinationId);
        const auto recovered = m_pendingRecovery.constFind(*destinationId);
        if (recovered == m_pendingRecovery.cend())
            return m_jsonl;
        // The prepared load is built from the entry before applyPreparedLoad removes it from
        // m_pendingRecovery.
        applyPreparedLoad(prepared(*recovered), true);
        m_hasUnsavedChanges = true;
        setPersistenceError(QString::fromUtf8(kUnsavedProgressMessage));
        setState(RecordStoreState::persistenceFailed);
        // Comes after the state change, so the commits are applied to the recovered history
        // instead of being queued again.
        replayCommitsLandedWhileLoading(destinationId);
        publishNow();
        return nullptr;
    }

    std::shared_ptr<File> makeRecordFile(const QString& destinationId)
    {
        const QString folder = storeRootPath() + u'/' + destinationId;
        createStoreDirectory(folder);
        auto file = std::make_shared<File>(folder + u'/' + labels().snapshotFileName,
                                           folder + u'/' + labels().logFileName, ioQueue(), logger(),
                                           environment().snapshotReplacer, environment().recordLogIO);
        const QPointer<RecordStoreCore> self(this);
        // Both captures are weak: the file holds this callback, and a strong reference to itself
        // would keep it alive for good. The locked pointer also lets the handler tell which file
        // reported.
        file->setOnPersistenceFailure([self, weakFile = std::weak_ptr<File>(file)](const Error& error) {
            const auto reporting = weakFile.lock();
            if (self && reporting)
                self->handlePersistenceFailure(error, reporting);
        });
        return file;
    }

    static Task<void> runLoad(QPointer<RecordStoreCore> self, LoadTicket ticket,
                              std::shared_ptr<RecordStoreLoadGeneration> latest)
    {
        const auto inputs = ticket.file->readInputs();
        // Snapshot and log are read in one job, so no other job of this serial queue can change
        // one of them between the two reads.
        auto reading = ticket.file->ioQueue()->run([inputs] {
            return std::pair{File::readFile(*inputs.logIO, inputs.snapshotPath),
                             File::readFile(*inputs.logIO, inputs.logPath)};
        });
        auto raw = co_await std::move(reading);
        auto decoding = detached(TaskPriority::userInitiated,
                                 [inputs, raw = std::move(raw), latest, generation = ticket.generation]() mutable
                                 -> std::optional<DecodedLoad> {
                                     // Spares the decoding when a newer load has begun;
                                     // applyLoadOutcome treats the empty result as stale.
                                     if (latest->current() != generation)
                                         return std::nullopt;
                                     return decode(inputs, std::move(raw));
                                 });
        std::optional<DecodedLoad> decoded = co_await std::move(decoding);
        // The outcome replaces the history, which must not happen while a checkpoint is writing
        // it. If the store is gone, only the signpost remains to be ended.
        auto open = waitWhileAdmissionClosed(self.data());
        if (!co_await std::move(open)) {
            ticket.signpost.end();
            co_return;
        }
        self->applyLoadOutcome(ticket, std::move(decoded));
    }

    static DecodedLoad decode(const typename File::ReadInputs& inputs, std::pair<RawFile, RawFile> raw)
    {
        typename File::LoadResult result = File::read(inputs, raw.first, raw.second);
        // The bytes are not needed while the history is derived: keep the peak down.
        raw = {};
        // Read before the result is moved away in the next statement.
        const std::optional<bool> separator = result.needsLogSeparator;
        return {makeLoadOutcome(std::move(result), *inputs.logger), separator};
    }

    static LoadOutcome makeLoadOutcome(typename File::LoadResult result, const Logger& logger)
    {
        // An I/O failure is decided before corruption, so a snapshot that could not be read is not
        // reported as damaged and offered for reset.
        if (result.ioFailure)
            return LoadOutcome::ioFailure(result.ioFailure);
        if (result.snapshotStatus == File::SnapshotStatus::corrupt)
            return LoadOutcome::corrupt();
        // The log is replayed over the snapshot, or over none if there was none, and the derived
        // data is built from the result.
        PreparedLoad load =
            Traits::makePreparedLoad(Traits::replay(std::move(result.snapshot), result.ops, logger), logger);
        // The size of the existing log goes along, so the compaction thresholds count old
        // operations too. With 950 replayed, 50 new ones make a checkpoint due.
        load.replayOperationCount = result.ops.size();
        load.replayBytes = result.replayBytes;
        return LoadOutcome::loaded(std::move(load));
    }

    void applyLoadOutcome(LoadTicket& ticket, std::optional<DecodedLoad> decoded)
    {
        ++m_finishedLoadCount;
        // If this load carries generation 4 and a configure has raised the store to 5, the result
        // is dropped even when the destination is the same.
        if (ticket.generation != m_loadGeneration || !m_jsonl || m_jsonl != ticket.file || !decoded) {
            logger()->debug(Traits::kDiscardedLoadMessage);
            ticket.signpost.end();
            return;
        }
        // Tests whether the flag is present, not its value; false is passed on as well.
        if (decoded->needsLogSeparator)
            m_jsonl->setNeedsLogSeparator(*decoded->needsLogSeparator);
        const QString destinationId = *configuredDestinationId();
        LoadOutcome outcome = substituteRetainedHistory(destinationId, std::move(decoded->outcome));
        switch (outcome.kind) {
        // m_hasUnsavedChanges is not raised here. Mutations are therefore refused, and retrySaving
        // reads again instead of writing the empty placeholder over the records.
        case LoadOutcome::Kind::ioFailure:
            setPersistenceError(describeError(*outcome.error));
            setState(RecordStoreState::persistenceFailed);
            break;
        case LoadOutcome::Kind::retained:
            applyPreparedLoad(std::move(outcome.load), true);
            m_hasUnsavedChanges = true;
            setPersistenceError(QString::fromUtf8(kUnsavedProgressMessage));
            setState(RecordStoreState::persistenceFailed);
            break;
        case LoadOutcome::Kind::corrupt:
            logger()->error(Traits::kCorruptSnapshotMessage, m_jsonl->snapshotPath());
            setState(RecordStoreState::failed);
            break;
        case LoadOutcome::Kind::loaded:
            // The counters are read before the load is moved into applyPreparedLoad.
            m_jsonl->setReplayOperationCount(outcome.load.replayOperationCount);
            m_jsonl->setReplayBytes(outcome.load.replayBytes);
            applyPreparedLoad(std::move(outcome.load), true);
            setState(RecordStoreState::ready);
            break;
        }
        // Marks the open commits, so they are deferred even if they finish after the store has
        // moved to another destination.
        if (state() == RecordStoreState::failed)
            forEachOpenFinalCommit(destinationId, [](Context& open) { open.needsCorruptionRecovery = true; });
        // Runs only when the load ended in ready. Commits parked earlier go in before those that
        // landed during this load.
        completeDeferredFinalCompletions();
        // The state is settled now, so each commit is decided anew. After a corrupt load they move
        // to the deferred list, after a good one they enter the history.
        replayCommitsLandedWhileLoading(destinationId);
        publishNow();
        ticket.signpost.end();
    }

    // Unsaved history of the destination, kept while it loaded, wins over the disk.
    LoadOutcome substituteRetainedHistory(const QString& destinationId, LoadOutcome outcome) const
    {
        // Applies to every outcome, a corrupt one included, because the retained history holds
        // changes the disk has not received.
        if (const auto recovered = m_pendingRecovery.constFind(destinationId); recovered != m_pendingRecovery.cend())
            return LoadOutcome::retained(prepared(*recovered));
        if (outcome.kind != LoadOutcome::Kind::ioFailure)
            return outcome;
        // Only after a failed read: the history a landed commit brought along serves instead.
        // Contexts marked for corruption recovery are passed over.
        for (const auto& landed : m_commitsLandedWhileLoading.value(destinationId)) {
            if (!landed.first->needsCorruptionRecovery)
                return LoadOutcome::retained(prepared(landed.first->snapshot));
        }
        return outcome;
    }

    void applyPreparedLoad(PreparedLoad load, bool clearingRecovery)
    {
        // Invalidates checkpoints, saves and clean-ups that captured the previous epoch.
        ++m_recordsEpoch;
        installPreparedLoad(std::move(load));
        invalidateAllTiles();
        // Once the installed history is the valid one, the retained copies have to go, or a later
        // load would prefer an outdated copy to the disk.
        if (!clearingRecovery || !configuredDestinationId())
            return;
        const QString& destinationId = *configuredDestinationId();
        m_pendingRecovery.remove(destinationId);
        forEachOpenFinalCommit(destinationId, [](Context& open) { open.snapshot = History{}; });
        // Landed commits may already have left m_openFinalCommits, so their contexts are cleared
        // separately.
        for (const auto& landed : m_commitsLandedWhileLoading.value(destinationId))
            landed.first->snapshot = History{};
    }

    void replayCommitsLandedWhileLoading(const std::optional<QString>& destinationId)
    {
        if (!destinationId)
            return;
        // The list is taken out before it is run. A commit that finds the store loading again
        // queues itself anew and is not run twice in this loop.
        for (const auto& landed : m_commitsLandedWhileLoading.take(*destinationId))
            landed.second();
    }

    void completeDeferredFinalCompletions()
    {
        if (state() != RecordStoreState::ready || !configuredDestinationId())
            return;
        const QString destinationId = *configuredDestinationId();
        // The marks are cleared first, so later commits of this destination are no longer
        // deferred.
        forEachOpenFinalCommit(destinationId, [](Context& open) { open.needsCorruptionRecovery = false; });
        for (const auto& completion : m_deferredFinalCompletions.take(destinationId))
            completion();
    }

    void replayLandedCommit(const QString& finalName, const std::shared_ptr<Context>& context,
                            const CommitAction& applyToStore, const CommitAction& applyToContext)
    {
        // Applied to the live store or deferred again, the commit is dealt with there. Only one
        // sent to its context's file needs the sync below, since completeFinalCommits has already
        // passed its flush.
        if (resolveFinalCommit(finalName, context, applyToStore, applyToContext)
            != FinalCommitDisposition::appliedToContext)
            return;
        context->file->synchronousFlush();
        // Revisions that still differ after the flush mean that lines did not reach the disk, so
        // the context's history is kept for recovery.
        if (context->file->submittedRevision() != context->file->flushedRevision())
            recordFinalCommitFailure(RecordPersistenceUnavailable(), context);
    }

    void handlePersistenceFailure(const Error& error, const std::shared_ptr<File>& file)
    {
        // runReset catches and logs this failure itself.
        if (file == m_resettingCorruptFile)
            return;
        // The failed state has to stay, since a retry would otherwise write the empty placeholder
        // over the snapshot that could not be decoded.
        if (file == m_jsonl && state() == RecordStoreState::failed)
            return;
        // One failure of the file; every commit writing to it keeps the history it recovers.
        std::shared_ptr<Context> first;
        for (const auto& open : m_openFinalCommits) {
            if (open->file != file)
                continue;
            if (!first) {
                first = open;
                recordFinalCommitFailure(error, open);
            } else {
                // The first commit's record has already chosen the history to keep; the others
                // writing to the same file take over the same one.
                open->snapshot = first->snapshot;
            }
        }
        // A file of a destination already left concerns only its commits. The state and the error
        // shown for the live destination stay as they are.
        if (file != m_jsonl)
            return;
        m_hasUnsavedChanges = true;
        setPersistenceError(describeError(error));
        setState(RecordStoreState::persistenceFailed);
    }

    void recordFinalCommitFailure(const Error& error, const std::shared_ptr<Context>& context)
    {
        const bool current = configuredDestinationId() == context->destinationId;
        // During a load the memory holds a placeholder, so the context's own history is kept.
        // substituteRetainedHistory then prefers it when the load arrives.
        const bool loadInFlight = state() == RecordStoreState::loading && !configurationPending();
        if (!current || loadInFlight) {
            m_pendingRecovery.insert(context->destinationId, context->snapshot);
            return;
        }
        // For the live destination the memory is the fullest version, including the commit just
        // applied.
        context->snapshot = currentHistory();
        m_pendingRecovery.insert(context->destinationId, context->snapshot);
        ++m_reconciliationRevision;
        m_hasUnsavedChanges = true;
        setPersistenceError(describeError(error));
        setState(RecordStoreState::persistenceFailed);
        publishNow();
    }

    static Task<void> runCheckpoint(QPointer<RecordStoreCore> self, std::shared_ptr<File> file, quint64 generation,
                                    quint64 epoch)
    {
        if (!self)
            co_return;
        // Copied so that a failure can still be logged if the store is destroyed during the wait.
        const std::shared_ptr<const Logger> log = self->logger();
        std::shared_ptr<const Error> failure;
        try {
            auto flushed = file->flush();
            co_await std::move(flushed);
            // Checked after the flush, as the store may have switched or replaced its history
            // meanwhile; the file is then left uncompacted.
            if (self && self->isCurrent({file, generation, epoch})) {
                auto written = file->checkpoint(self->currentHistory(), false, false);
                co_await std::move(written);
            }
        } catch (const Error& error) {
            failure = error.clone();
        }
        if (failure)
            log->error("History checkpoint failed: %{private,mask.hash}s [%{public}s]", describeError(*failure),
                       errorSignature(*failure));
    }

    static Task<void> runSave(QPointer<RecordStoreCore> self, Capture capture)
    {
        if (!self || !self->isCurrent(capture))
            co_return;
        std::shared_ptr<const Error> failure;
        try {
            // Writes the whole history, which covers the mutations that were admitted without a
            // log line while saving failed.
            auto written = capture.file->checkpoint(self->currentHistory(), true, false);
            co_await std::move(written);
        } catch (const Error& error) {
            failure = error.clone();
        }
        if (!self)
            co_return;
        if (failure) {
            // State and unsaved flag stay as they are, so the retry can be repeated; only the
            // message changes.
            self->setPersistenceError(describeError(*failure));
            co_return;
        }
        // Checked again after the write: a store that has switched since must not be declared
        // saved on the strength of the old file.
        if (self->isCurrent(capture))
            self->runAdmittedSection([&] { self->markSaved(); });
    }

    void markSaved()
    {
        m_hasUnsavedChanges = false;
        // Otherwise the next load of this destination would take the retained copy for newer than
        // the snapshot just written.
        if (configuredDestinationId())
            m_pendingRecovery.remove(*configuredDestinationId());
        setPersistenceError(std::nullopt);
        // Has to precede the deferred completions, which do nothing unless the state is ready.
        setState(RecordStoreState::ready);
        completeDeferredFinalCompletions();
        publishNow();
    }

    static Task<void> runReset(QPointer<RecordStoreCore> self, Capture capture, std::function<void()> afterReset)
    {
        if (!self || !self->isCurrent(capture))
            co_return;
        const std::shared_ptr<const Logger> log = self->logger();
        // Silences handlePersistenceFailure for this file as long as the reset is writing.
        self->m_resettingCorruptFile = capture.file;
        std::shared_ptr<const Error> failure;
        try {
            auto written = capture.file->checkpoint(History{}, true, true);
            co_await std::move(written);
        } catch (const Error& error) {
            failure = error.clone();
        }
        // After a failure the store stays in failed with its deferred commits still parked, so the
        // reset can be tried again.
        if (failure)
            log->error("History reset failed: %{private,mask.hash}s [%{public}s]", describeError(*failure),
                       errorSignature(*failure));
        else if (self && self->isCurrent(capture))
            self->runAdmittedSection([&] { self->installResetHistory(afterReset); });
        // Released after success and failure alike, so later failures of the file are reported
        // again.
        if (self)
            self->m_resettingCorruptFile.reset();
    }

    void installResetHistory(const std::function<void()>& afterReset)
    {
        ++m_reconciliationRevision;
        // Clears the retained copies of this destination and raises the epoch, which invalidates
        // work scheduled before the reset.
        applyPreparedLoad(prepared(History{}), true);
        setState(RecordStoreState::ready);
        // Commits parked while the history was unreadable become the first entries of the new one,
        // before afterReset runs.
        completeDeferredFinalCompletions();
        if (afterReset)
            afterReset();
        publishNow();
    }

    qint64 m_finishedLoadCount = 0;
    // Also kept alive by open contexts and running tasks, so it can outlast its replacement here.
    std::shared_ptr<File> m_jsonl;
    // Set only while runReset is writing; compared by pointer.
    std::shared_ptr<File> m_resettingCorruptFile;
    // One entry for each opening, so a shared context appears several times.
    QList<std::shared_ptr<Context>> m_openFinalCommits;
    QHash<QString, History> m_pendingRecovery;
    // Commits held back by an undecodable history, by destination id. They run once that
    // destination is ready.
    QHash<QString, QList<std::function<void()>>> m_deferredFinalCompletions;
    // Commits that finished while their destination was loading. The context is stored beside the
    // action because its snapshot can replace a failed read.
    QHash<QString, QList<std::pair<std::shared_ptr<Context>, std::function<void()>>>> m_commitsLandedWhileLoading;
};

} // namespace lv
