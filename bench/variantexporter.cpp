// A version's staged write on the common path: no stem, a free numbered name,
// no reuse source. Figures: time per version over 10,000 versions into one
// folder, with and without the commit's syncs, and destination executor round
// trips per version.
#include "countingexportio.h"

#include "persistence/destinationio.h"
#include "persistence/exportdirectoryresolving.h"
#include "persistence/productionfileioservice.h"
#include "pipeline/assetresourcewriter.h"
#include "pipeline/finalcommitrunner.h"
#include "pipeline/finalnameplanner.h"
#include "pipeline/imageconverter.h"
#include "pipeline/mediarenderer.h"
#include "pipeline/stagedversionwriter.h"
#include "pipeline/stagingfilenames.h"
#include "platform/async/spawn.h"
#include "platform/fs/syscalls.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>

namespace lv {
namespace {

constexpr int kVersions = 10'000;
const QByteArray kResourceBytes(16 * 1024, 'x');

class UnsyncedFileIOService : public ProductionFileIOService {
public:
    void synchronize(const QString&) const override {}
};

// Writes a small resource on a queue of its own, as the library's writer does.
class QueueResourceWriter : public AssetResourceWriter {
public:
    Task<void> writeResource(ResourceDescriptor, QString, QString destination) override
    {
        Task<void> writing = m_queue.run([destination] {
            FileDescriptor file;
            if (sys::openPath(destination, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, file, 0644) == 0)
                sys::writeAll(file.get(), kResourceBytes.constData(), kResourceBytes.size());
        });
        co_await std::move(writing);
    }

private:
    DestinationIO m_queue {QStringLiteral("bench-library-io")};
};

class UnusedRenderer : public MediaRenderer {
public:
    Task<void> render(MediaRenderRequest, QString) override { co_return; }
};

class UnusedConverter : public ImageConverter {
public:
    Task<void> convertHEIC(QString, QString, double) override { co_return; }
};

class CurrentContext : public StagingFileProducer::Steps {
public:
    Task<void> ensureContextIsCurrent() override { co_return; }
    std::shared_ptr<void> beginStage() override { return nullptr; }
};

// Plans with the real planner, finds every name unclaimed and commits through a real runner.
class CommonPathSteps : public StagedFileCommitter::Steps {
public:
    CommonPathSteps(const FinalNamePlanner& planner, FinalCommitRunner::Request base)
        : m_planner(planner)
        , m_base(std::move(base))
    {
    }

    Task<FinalNamePlanner::Plan> plan(QString stagedFile) override
    {
        FinalNamePlanner::Request request {slot, stagedFile, false, m_base.io,
                                           [](QString) -> Task<bool> { co_return false; },
                                           []() -> Task<bool> { co_return false; }};
        co_return co_await m_planner.plan(std::move(request));
    }
    Task<void> ensureContextIsCurrent() override { co_return; }
    void showFilename(const QString&) override {}
    Task<bool> reserveFinalName(FinalCommit, QString) override { co_return true; }
    Task<TaskHandle<CommitOutcome>> beginFinalCommit(FinalCommit commit) override
    {
        FinalCommitRunner::Request request = m_base;
        request.commit = std::move(commit);
        co_return runner.begin(std::move(request));
    }

    ExportDestinationResolver::Slot slot;
    FinalCommitRunner runner;

private:
    const FinalNamePlanner& m_planner;
    FinalCommitRunner::Request m_base;
};

// The destination root never moves during the benchmark.
class RootStaysPut : public ExportDirectoryResolving {
public:
    QString resolveDirectory(const QString& relativePath, bool) override { return relativePath; }
    void revalidateDirectory(const QString&) override {}
    void verifyRootIdentity() override {}
};

void commonPathVariant(benchmark::State& state)
{
    QTemporaryDir root;
    const QString folder = root.path();
    const auto io = std::make_shared<bench::CountingIO>(QStringLiteral("bench-destination-io"));
    const std::shared_ptr<const FileIOService> fileSystem = state.range(0)
        ? std::make_shared<ProductionFileIOService>()
        : std::static_pointer_cast<const FileIOService>(std::make_shared<UnsyncedFileIOService>());
    StagingFileNames names;
    StagedVersionWriter writer(std::make_shared<StagingFileProducer>(std::make_shared<QueueResourceWriter>(),
                                                                    std::make_shared<UnusedRenderer>(),
                                                                    std::make_shared<UnusedConverter>(), fileSystem),
                               names, fileSystem);
    const FinalNamePlanner planner(fileSystem);
    CurrentContext context;
    const auto directories = std::make_shared<RootStaysPut>();
    CommonPathSteps steps(planner, {FinalCommit::interrupted({}), io, directories, fileSystem, Date::now(),
                                    [](std::optional<QString>) -> Task<void> { co_return; }});

    int index = 0;
    bool failed = false;
    for (auto _ : state) {
        const QString stem = QStringLiteral("IMG_%1").arg(index++, 5, 10, QChar(u'0'));
        StagedVersionWriter::Request request;
        request.production.source = EditedProducer::resource({AssetResourceType::photo, stem + QStringLiteral(".JPG"),
                                                              kResourceBytes.size(), std::nullopt});
        request.production.assetId = stem;
        request.production.context = {folder, QStringLiteral("DEST"), 1, io, directories};
        steps.slot = {folder, stem + QStringLiteral(".JPG"),
                      ExportDestinationResolver::Slot::CollisionPolicy::suffix(stem, QStringLiteral("JPG"))};
        request.commit = {{}, steps.slot, steps.slot.filename, stem, ExportVariant::original};
        request.targetFolder = folder;
        request.now = Date::now();
        bool done = false;
        spawn([&]() -> Task<void> {
            try {
                co_await writer.write(context, steps, std::move(request));
            } catch (...) {
                failed = true;
            }
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (failed) {
            state.SkipWithError("a version failed");
            break;
        }
    }
    state.counters["roundTrips"] =
        benchmark::Counter(static_cast<double>(io->roundTrips()), benchmark::Counter::kAvgIterations);
}
BENCHMARK(commonPathVariant)->ArgName("syncs")->Arg(0)->Arg(1)->Iterations(kVersions)->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace
} // namespace lv
