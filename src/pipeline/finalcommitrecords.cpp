#include "pipeline/finalcommitrecords.h"

#include "persistence/fileioservice.h"
#include "pipeline/exporterror.h"
#include "pipeline/finalcommitrunner.h"
#include "records/recordstorerouter.h"

#include <QPointer>

namespace lv {

namespace {

// A free coroutine, so that what it needs lives in its own frame.
template <class Store>
Task<void> completeOn(QPointer<Store> store, std::optional<QString> name,
                      std::shared_ptr<typename Store::Context> context, typename Store::CommitAction toStore,
                      typename Store::CommitAction toContext)
{
    if (!store)
        co_return;
    auto completed = store->completeFinalCommit(std::move(name), context, toStore, toContext);
    co_await std::move(completed);
}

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
        m_ensureContextIsCurrent();
        if (isClaimed(plannedFilename)) {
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
                                            if (m_version.hasFixedName)
                                                throw FileIOService::destinationExistsError();
                                            return false;
                                        }
                                        if (finalName == plannedFilename)
                                            return true;
                                        recordInProgress(store, finalName);
                                        m_ensureContextIsCurrent();
                                        return true;
                                    });
}

Task<TaskHandle<CommitOutcome>> FinalCommitRecords::beginFinalCommit(FinalCommit commit)
{
    // A file under its final name that no durable line names would be exported again as a duplicate.
    if (std::holds_alternative<FinalCommit::Move>(commit.value())) {
        Task<void> flushed = m_router.flushRecords(m_version.placement);
        co_await std::move(flushed);
    }
    Task<TaskHandle<CommitOutcome>> beginning =
        m_router.readRecordStore(storeScope(m_version.placement), [this, commit = std::move(commit)](auto& store) {
            m_ensureContextIsCurrent();
            throwIfClaimed(commit);
            return begin(store, commit);
        });
    co_return co_await std::move(beginning);
}

bool FinalCommitRecords::isClaimed(const QString& filename) const
{
    return m_router.isNameClaimed(filename, m_version.placement, m_version.subfolder, m_version.assetId,
                                  m_version.variant);
}

void FinalCommitRecords::throwIfClaimed(const FinalCommit& commit) const
{
    const QString finalName = commit.finalName();
    if (!isClaimed(finalName))
        return;
    if (m_version.hasFixedName && std::holds_alternative<FinalCommit::Interrupted>(commit.value()))
        throw ExportError::pairedOriginalRecorded(finalName);
    throw FileIOService::destinationExistsError();
}

void FinalCommitRecords::recordInProgress(ExportRecordStore& store, const QString& filename) const
{
    ExportRecord record = store.record(m_version.assetId).value_or(ExportRecord {m_version.assetId, 0, 0, {}, {}});
    const auto month = m_version.placement.timelineYearMonth().value_or(ExportPlacement::YearMonth {});
    record.year = month.year;
    record.month = month.month;
    record.relPath = m_version.relativeFolder;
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

TaskHandle<CommitOutcome> FinalCommitRecords::begin(ExportRecordStore& store, const FinalCommit& commit) const
{
    const auto month = m_version.placement.timelineYearMonth().value_or(ExportPlacement::YearMonth {});
    return beginOn(store, commit,
                   ExportRecordStore::CommittedVariant {m_version.assetId, m_version.variant, month.year, month.month,
                                                        m_version.relativeFolder, m_version.subfolder,
                                                        m_version.standsInForEdited});
}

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
    const auto context = store.openFinalCommit();
    auto [toStore, toContext] = store.finalCommitActions(committed, context);
    const QPointer<Store> held(&store);
    FinalCommitRunner::Finish finish = [held, context, toStore, toContext](std::optional<QString> name) {
        return completeOn(held, std::move(name), context, toStore, toContext);
    };
    return m_runner.begin({commit, m_context.io, m_context.directories, m_fileSystem, m_version.creationDate,
                           std::move(finish)});
}

} // namespace lv
