#pragma once

#include "pipeline/stagedfilecommitter.h"
#include "pipeline/stagingfileproducer.h"
#include "platform/core/date.h"

#include <QString>

#include <functional>
#include <memory>
#include <utility>

namespace lv {

class FileSystemService;
class FinalCommitRunner;
class StagingJournal;

// One version's staged write: the staging files earlier processes left in the
// destination swept once per run, the production under a staging name journalled
// before the file exists, the commit, and the removal of whatever is left under
// the staging name on every exit. A stale context
// replaces both the result and the error. Main thread.
class StagedVersionWriter {
public:
    struct Request {
        StagingFileProducer::Request production;
        StagedFileCommitter::Request commit;
        // The folder the staging file lies in, beside its final name.
        QString targetFolder;
        // The date the staged file is given before it is synced.
        std::optional<Date> creationDate;
        // Journalled by stagingNameJournal(); the file does not exist yet. Forgotten on every exit.
        QString stagingName;
        // Awaited once the file is staged; gives the name planned for its commit in place of commit's.
        std::function<Task<QString>()> beforeCommit;
    };

    // runner, when given, syncs each staged file ahead of its commit.
    StagedVersionWriter(std::shared_ptr<const StagingFileProducer> producer, std::shared_ptr<StagingJournal> journal,
                        std::shared_ptr<const FileSystemService> fileSystem, FinalCommitRunner* runner = nullptr);

    static QString newStagingName();
    // Journals stagingName for a file in relativeFolder; blocking, for the destination's executor,
    // so that it can share a hop with the version's naming.
    std::function<void()> stagingNameJournal(const ExportDestinationContext& context, QString relativeFolder,
                                             QString stagingName) const;
    // A name no write took, journalled or not.
    Task<void> forgetStagingName(ExportDestinationContext context, QString stagingName) const;

    // The committed file name.
    Task<QString> write(StagingFileProducer::Steps& productionSteps, StagedFileCommitter::Steps& commitSteps,
                        Request request);

private:
    Task<void> sweepOncePerRun(ExportDestinationContext context);

    std::shared_ptr<const StagingFileProducer> m_producer;
    std::shared_ptr<StagingJournal> m_journal;
    std::shared_ptr<const FileSystemService> m_fileSystem;
    FinalCommitRunner* m_runner;
    qint64 m_sweptGeneration = -1;
};

} // namespace lv
