#pragma once

#include "pipeline/stagedfilecommitter.h"
#include "pipeline/stagingfileproducer.h"
#include "platform/core/date.h"

#include <QSet>
#include <QString>

#include <memory>
#include <utility>

namespace lv {

class DestinationIOExecuting;
class FileSystemService;
class StagingFileNames;

// One version's staged write: stale staging files of the folder swept once per
// run, a new staging name, the production, the commit, and the removal of
// whatever is left under the staging name on every exit. A stale context
// replaces both the result and the error. Main thread.
class StagedVersionWriter {
public:
    struct Request {
        StagingFileProducer::Request production;
        StagedFileCommitter::Request commit;
        // The folder the staging file lies in, beside its final name.
        QString targetFolder;
        // Now, to tell stale staging files from fresh ones.
        Date now;
    };

    StagedVersionWriter(std::shared_ptr<const StagingFileProducer> producer, StagingFileNames& names,
                        std::shared_ptr<const FileSystemService> fileSystem);

    // The committed file name.
    Task<QString> write(StagingFileProducer::Steps& productionSteps, StagedFileCommitter::Steps& commitSteps,
                        Request request);

private:
    Task<void> sweepOncePerRun(std::shared_ptr<DestinationIOExecuting> io, qint64 generation, QString folder,
                               Date now);

    std::shared_ptr<const StagingFileProducer> m_producer;
    StagingFileNames& m_names;
    std::shared_ptr<const FileSystemService> m_fileSystem;
    qint64 m_sweptGeneration = -1;
    QSet<QString> m_sweptFolders;
};

} // namespace lv
