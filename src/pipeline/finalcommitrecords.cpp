/*
 * Ties a version's name claim and its record to the file work of its final commit. Each public
 * step enters the store of the version's placement through the router, checks that the destination
 * context is still current and then that no other file claims the name. The planned name is marked
 * in progress, the final name is reserved once it is known, and then the store's final commit is
 * opened and handed to the runner. With it goes a recording object through which the runner
 * flushes the store and completes a group's commits together.
 */
#include "pipeline/finalcommitrecords.h"

#include "persistence/files/fileioservice.h"
#include "pipeline/exporterror.h"
#include "pipeline/finalcommitrunner.h"
#include "platform/async/cancellation.h"
#include "records/recordstorerouter.h"

#include <QPointer>

namespace lv {

namespace {

// A commit's record side in its store: the group's members of one store are
// flushed by one of them and completed together.
template <class Store>
class StoreRecording : public FinalCommitRecording {
public:
    StoreRecording(Store& store, std::shared_ptr<typename Store::Context> context,
                   typename Store::CommitAction toStore, typename Store::CommitAction toContext)
        : m_store(&store)
        , m_key(&store)
        , m_context(std::move(context))
        , m_toStore(std::move(toStore))
        , m_toContext(std::move(toContext))
    {
    }

    // The plain address still identifies the store after its destruction, when the QPointer reads
    // null, so members keep the same key from flush to finish.
    const void* storeKey() const override { return m_key; }

    Task<void> flush() const override
    {
        // A cancellation ends the whole group in the runner, where any other flush error fails
        // only this store's members.
        if (!m_store)
            throw CancellationError();
        Task<void> flushed = m_store->flushRecords();
        co_await std::move(flushed);
    }

    // Every end given is one of this store's, so of this class.
    Task<void> finish(QList<End> ends) const override
    {
        // Without the store no end can be recorded, and the commit's outcome stays as it is.
        if (!m_store)
            co_return;
        QList<typename Store::FinalCompletion> completions;
        for (const End& end : ends) {
            const auto& member = static_cast<const StoreRecording&>(*end.first);
            // Each member brings its own context and actions, while one store call completes them
            // all. An end without a name stands for a version that was not committed.
            completions.append({end.second, member.m_context, member.m_toStore, member.m_toContext});
        }
        auto completed = m_store->completeFinalCommits(std::move(completions));
        co_await std::move(completed);
    }

private:
    QPointer<Store> m_store;
    const void* m_key;
    std::shared_ptr<typename Store::Context> m_context;
    typename Store::CommitAction m_toStore;
    typename Store::CommitAction m_toContext;
};

} // namespace

FinalCommitRecords::FinalCommitRecords(RecordStoreRouter& router, FinalCommitRunner& runner,
                                       std::shared_ptr<const FileSystemService> fileSystem,
                                       ExportDestinationContext context, ContextCheck ensureContextIsCurrent,
                                       Version version)
    : m_router(router)
    , m_runner(runner)
    , m_fileSystem(std::move(fileSystem))
    , m_context(std::move(context))
    , m_ensureContextIsCurrent(std::move(ensureContextIsCurrent))
    , m_version(std::move(version))
{
}

Task<void> FinalCommitRecords::markVariantInProgress(QString plannedFilename)
{
    return m_router.withRecordStore(storeScope(m_version.placement), [this, plannedFilename](auto& store) {
        // Checked inside the store's admission, because the destination may have changed while
        // this task waited to get there.
        m_ensureContextIsCurrent();
        if (isClaimed(plannedFilename)) {
            // A fixed name cannot give way to another one, so its error names the file; a planned
            // name reports the general destination-exists error.
            if (m_version.hasFixedName)
                throw ExportError::pairedOriginalRecorded(plannedFilename);
            throw FileIOService::destinationExistsError();
        }
        recordInProgress(store, plannedFilename);
    });
}

Task<bool> FinalCommitRecords::reserveFinalName(FinalCommit commit, QString plannedFilename)
{
    return m_router.readRecordStore(storeScope(m_version.placement),
                                    [this, commit = std::move(commit), plannedFilename](auto& store) {
                                        m_ensureContextIsCurrent();
                                        const QString finalName = commit.finalName();
                                        if (isClaimed(finalName)) {
                                            // A claim can have appeared since the name was
                                            // planned. Only a numbered slot can answer it with
                                            // another plan, so only that case returns instead of
                                            // throwing.
                                            if (m_version.hasFixedName)
                                                throw FileIOService::destinationExistsError();
                                            return false;
                                        }
                                        // Relies on plannedFilename being the name already marked
                                        // in progress. Planned "a.jpg" and final "a.jpg" write
                                        // nothing; final "b.jpg" is recorded below in its place.
                                        if (finalName == plannedFilename)
                                            return true;
                                        recordInProgress(store, finalName);
                                        // A context that went stale during the write must end in
                                        // an exception and not in a reserved name.
                                        m_ensureContextIsCurrent();
                                        return true;
                                    });
}

Task<TaskHandle<CommitOutcome>> FinalCommitRecords::beginFinalCommit(FinalCommit commit)
{
    // A move's in-progress line is made durable by its group's barrier, before the rename.
    Task<TaskHandle<CommitOutcome>> beginning =
        m_router.readRecordStore(storeScope(m_version.placement), [this, commit = std::move(commit)](auto& store) {
            m_ensureContextIsCurrent();
            // Other records may have changed since the name was reserved, so the claim is tested
            // once more right before the store's commit opens.
            throwIfClaimed(commit);
            return begin(store, commit);
        });
    // The value awaited here is the handle of the running commit, not its outcome: inside the
    // admission the commit is only begun, and the caller awaits the handle for the result.
    co_return co_await std::move(beginning);
}

bool FinalCommitRecords::isClaimed(const QString& filename) const
{
    // The asset and variant go along so that the version's own in-progress record does not count
    // as a rival claim.
    return m_router.isNameClaimed(filename, m_version.placement, m_version.subfolder, m_version.assetId,
                                  m_version.variant);
}

void FinalCommitRecords::throwIfClaimed(const FinalCommit& commit) const
{
    const QString finalName = commit.finalName();
    if (!isClaimed(finalName))
        return;
    // Only a taken-over file with a fixed name gets the error that names it; moves and adoptions
    // report an existing destination even when their name is fixed.
    if (m_version.hasFixedName && std::holds_alternative<FinalCommit::Interrupted>(commit.value()))
        throw ExportError::pairedOriginalRecorded(finalName);
    throw FileIOService::destinationExistsError();
}

void FinalCommitRecords::recordInProgress(ExportRecordStore& store, const QString& filename) const
{
    // Starts from the stored record, so that the upsert keeps the asset's other variants. An asset
    // without a record starts empty and gets its month just below.
    ExportRecord record = store.record(m_version.assetId).value_or(ExportRecord {m_version.assetId, 0, 0, {}, {}});
    const auto month = m_version.placement.timelineYearMonth().value_or(ExportPlacement::YearMonth {});
    record.year = month.year;
    record.month = month.month;
    record.relPath = m_version.relativeFolder;
    // Creates the variant's entry or reuses an earlier one, which is why the error and reason of a
    // previous attempt are cleared here.
    ExportVariantRecord& variant = record.variants[m_version.variant];
    variant.filename = filename;
    variant.status = ExportStatus::inProgress;
    variant.lastError.reset();
    variant.reason.reset();
    variant.subfolder = m_version.subfolder;
    store.admitMutation(ExportRecordMutation::upsert(record));
}

void FinalCommitRecords::recordInProgress(CollectionExportRecordStore& store, const QString& filename) const
{
    store.markVariantInProgress(m_version.assetId, m_version.placement, m_version.variant, filename,
                                m_version.subfolder);
}

// Timeline records carry month and folder, so the same values that recordInProgress wrote are
// given again for the completed record.
TaskHandle<CommitOutcome> FinalCommitRecords::begin(ExportRecordStore& store, const FinalCommit& commit) const
{
    const auto month = m_version.placement.timelineYearMonth().value_or(ExportPlacement::YearMonth {});
    return beginOn(store, commit,
                   ExportRecordStore::CommittedVariant {m_version.assetId, m_version.variant, month.year, month.month,
                                                        m_version.relativeFolder, m_version.subfolder,
                                                        m_version.standsInForEdited});
}

// A collection's committed variant is described by its placement and has neither month nor
// relative folder.
TaskHandle<CommitOutcome> FinalCommitRecords::begin(CollectionExportRecordStore& store, const FinalCommit& commit) const
{
    return beginOn(store, commit,
                   CollectionExportRecordStore::CommittedVariant {m_version.placement, m_version.assetId,
                                                                  m_version.variant, m_version.subfolder,
                                                                  m_version.standsInForEdited});
}

template <class Store, class Committed>
TaskHandle<CommitOutcome> FinalCommitRecords::beginOn(Store& store, const FinalCommit& commit,
                                                      const Committed& committed) const
{
    // The store's commit opens before its actions are made, because they are built on the context
    // it returns; the same context goes into the recording and comes back to the store at the end.
    const auto context = store.openFinalCommit();
    auto [toStore, toContext] = store.finalCommitActions(committed, context);
    FinalCommitRunner::Request request{commit, m_context.io, m_context.directories, m_fileSystem,
                                       m_version.creationDate, {}};
    request.recording =
        std::make_shared<StoreRecording<Store>>(store, context, std::move(toStore), std::move(toContext));
    // Only a move goes through a group's file steps, so only a move gets the callbacks; an adopted
    // or taken-over file leaves them uncalled.
    if (std::holds_alternative<FinalCommit::Move>(commit.value())) {
        request.handOff = m_version.moveQueued;
        request.renamed = m_version.renamed;
    }
    return m_runner.begin(std::move(request));
}

} // namespace lv
