/*
 * Takes one version from staging name to committed file and cleans up after it. The write sweeps
 * old staging files, produces the staged file, optionally starts its sync, asks for the final name
 * and commits. An error in that sequence is held back while the staged file and its journal entry
 * are dealt with, and is rethrown last. The journal and file work is handed to the destination's
 * io executor, with shared ownership of what it uses.
 */
#include "pipeline/stagedversionwriter.h"

#include "persistence/files/destinationioexecuting.h"
#include "persistence/files/exportdirectoryresolving.h"
#include "pipeline/finalcommitrunner.h"
#include "pipeline/stagingfilenames.h"
#include "pipeline/stagingjournal.h"

namespace lv {

// The runner is held as a plain pointer and not owned, so it must outlive the writer; null turns
// syncing ahead off.
StagedVersionWriter::StagedVersionWriter(std::shared_ptr<const StagingFileProducer> producer,
                                         std::shared_ptr<StagingJournal> journal,
                                         std::shared_ptr<const FileSystemService> fileSystem,
                                         FinalCommitRunner* runner)
    : m_producer(std::move(producer))
    , m_journal(std::move(journal))
    , m_fileSystem(std::move(fileSystem))
    , m_runner(runner)
{
}

namespace {

// A failed commit under a replaced or vanished root left its staged file where the path no longer leads.
bool isRootCurrent(ExportDirectoryResolving& directories)
{
    try {
        directories.verifyRootIdentity();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

Task<QString> StagedVersionWriter::write(StagingFileProducer::Steps& productionSteps,
                                         StagedFileCommitter::Steps& commitSteps, Request request)
{
    const ExportDestinationContext context = request.production.context;
    const QString destinationId = context.destinationId.value_or(QString());
    const QString stagingName = request.stagingName;
    const QString stagingFile = request.targetFolder + u'/' + stagingName;
    // Production and commit must agree on one path, so whatever the caller put in these two fields
    // is overwritten.
    request.production.stagingFile = stagingFile;
    request.commit.stagedFile = stagingFile;

    StagedFileCommitter::Committed committed;
    std::exception_ptr failure;
    try {
        co_await sweepOncePerRun(context);
        co_await productionSteps.ensureContextIsCurrent();
        co_await m_producer->produce(productionSteps, request.production);
        // Called once produce() has finished, so the runner is given a complete file.
        if (m_runner)
            m_runner->syncAhead(m_fileSystem, stagingFile, request.creationDate);
        if (request.beforeCommit)
            request.commit.plannedFilename = co_await request.beforeCommit();
        committed = co_await StagedFileCommitter::commitStagedFile(commitSteps, request.commit);
    } catch (...) {
        // Held rather than handled here, because the cleanup has to co_await, which a catch block
        // does not allow.
        failure = std::current_exception();
    }
    // An adoption leaves its staged copy, a failure its partial file.
    if (!committed.movedStagedFile) {
        // The runner lets go of the path before the file there is removed.
        if (m_runner) {
            Task<void> forgetting = m_runner->forgetSyncAhead(stagingFile);
            co_await std::move(forgetting);
        }
        co_await StagingFileProducer::removeStagedFileQuietly(request.production.context.io, m_fileSystem,
                                                              stagingFile);
    }
    // A move or an adoption is settled. An adoption has movedStagedFile false and no failure,
    // which still gives true; a failed production gives false.
    const bool settled = committed.movedStagedFile || !failure;
    Task<void> dropping = context.io->run([journal = m_journal, destinationId, stagingName,
                                           directories = context.directories, settled] {
        // Under a root that is no longer current, the removal by path above may have missed the
        // file, so the journal entry is released instead of dropped. The root is checked inside
        // the executor's hop.
        if (!settled && directories && !isRootCurrent(*directories))
            journal->release(destinationId, stagingName);
        else
            journal->drop(destinationId, stagingName);
    });
    co_await std::move(dropping);
    // Placed after the cleanup, so that a stale context replaces the result or error without
    // leaving the staging file or its entry unhandled.
    co_await productionSteps.ensureContextIsCurrent();
    if (failure)
        std::rethrow_exception(failure);
    co_return committed.filename;
}

QString StagedVersionWriter::newStagingName()
{
    return StagingFileNames::newName();
}

std::function<void()> StagedVersionWriter::stagingNameJournal(const ExportDestinationContext& context,
                                                              QString relativeFolder, QString stagingName) const
{
    // The closure owns its values and a share of the journal, so it may run after the writer or
    // the context is gone.
    return [journal = m_journal, destinationId = context.destinationId.value_or(QString()),
            folder = std::move(relativeFolder), stagingName = std::move(stagingName)] {
        journal->add(destinationId, folder, stagingName);
    };
}

Task<void> StagedVersionWriter::forgetStagingName(ExportDestinationContext context, QString stagingName) const
{
    Task<void> dropping = context.io->run(
        [journal = m_journal, destinationId = context.destinationId.value_or(QString()), stagingName] {
            journal->drop(destinationId, stagingName);
        });
    co_await std::move(dropping);
}

Task<void> StagedVersionWriter::sweepOncePerRun(ExportDestinationContext context)
{
    // The generation is stored before the sweep is awaited, so a second write that starts
    // meanwhile does not sweep again. With generation 4, the first call swaps out -1 and sweeps,
    // the next swaps out 4 and returns; generation 5 sweeps anew. A sweep that throws is not
    // repeated in its generation.
    if (std::exchange(m_sweptGeneration, context.generation) == context.generation)
        co_return;
    Task<void> sweep = context.io->run([journal = m_journal, id = context.destinationId.value_or(QString()),
                                        root = context.root] { journal->sweep(id, root); });
    co_await std::move(sweep);
}

} // namespace lv
