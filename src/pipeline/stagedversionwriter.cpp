#include "pipeline/stagedversionwriter.h"

#include "persistence/destinationioexecuting.h"
#include "pipeline/stagingfilenames.h"
#include "pipeline/stagingfilesweeper.h"

namespace lv {

StagedVersionWriter::StagedVersionWriter(std::shared_ptr<const StagingFileProducer> producer,
                                         StagingFileNames& names,
                                         std::shared_ptr<const FileSystemService> fileSystem)
    : m_producer(std::move(producer))
    , m_names(names)
    , m_fileSystem(std::move(fileSystem))
{
}

Task<QString> StagedVersionWriter::write(StagingFileProducer::Steps& productionSteps,
                                         StagedFileCommitter::Steps& commitSteps, Request request)
{
    co_await sweepOncePerRun(request.production.context.io, request.production.context.generation,
                             request.targetFolder, request.now);
    co_await productionSteps.ensureContextIsCurrent();
    const QString stagingName = m_names.claim();
    const QString stagingFile = request.targetFolder + u'/' + stagingName;
    request.production.stagingFile = stagingFile;
    request.commit.stagedFile = stagingFile;

    StagedFileCommitter::Committed committed;
    std::exception_ptr failure;
    try {
        co_await m_producer->produce(productionSteps, request.production);
        committed = co_await StagedFileCommitter::commitStagedFile(commitSteps, request.commit);
    } catch (...) {
        failure = std::current_exception();
    }
    // An adoption leaves its staged copy, a failure its partial file.
    if (!committed.movedStagedFile) {
        co_await StagingFileProducer::removeStagedFileQuietly(request.production.context.io, m_fileSystem,
                                                              stagingFile);
    }
    m_names.release(stagingName);
    co_await productionSteps.ensureContextIsCurrent();
    if (failure)
        std::rethrow_exception(failure);
    co_return committed.filename;
}

Task<void> StagedVersionWriter::sweepOncePerRun(std::shared_ptr<DestinationIOExecuting> io, qint64 generation,
                                                QString folder, Date now)
{
    if (generation != m_sweptGeneration) {
        m_sweptGeneration = generation;
        m_sweptFolders.clear();
    }
    if (m_sweptFolders.contains(folder))
        co_return;
    m_sweptFolders.insert(folder);
    Task<void> sweep = io->run(
        [&names = m_names, folder, now] { StagingFileSweeper(names).sweep(folder, now); });
    co_await std::move(sweep);
}

} // namespace lv
