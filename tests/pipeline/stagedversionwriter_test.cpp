/*
 * Runs whole writes in temporary folders, with a real staging journal, producer and commit runner
 * around scripted content. A staging name is journalled first, then the writer produces the staged
 * file under it and commits it to its final name through RunnerSteps. Whatever the outcome, the
 * tests look at the same traces: the resulting name or error, the hidden files still in the
 * folder, and the journal, which must be empty once nothing is pending. A second fixture syncs
 * staged files on another queue and checks the order of calls on the file service.
 */
#include "pipeline/stagedversionwriter.h"

#include "persistence/files/destinationio.h"
#include "pipeline/finalcommitrunner.h"
#include "pipeline/stagingjournal.h"
#include "platform/fs/syscalls.h"
#include "support/asynctest.h"
#include "support/fakefileioservice.h"

#include "scriptedproduction.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lv {
namespace {

using namespace test;
using Slot = ExportDestinationResolver::Slot;

// Plans the next scripted name, reserves every name and commits through a real runner.
class RunnerSteps : public StagedFileCommitter::Steps {
public:
    // The context is kept by reference and must outlive these steps. The base request is a
    // template: its commit is replaced each time one begins, while its queues, directories and
    // completion callback are reused.
    RunnerSteps(CountingSteps& context, FinalCommitRunner::Request base,
                std::shared_ptr<DestinationIOExecuting> syncIO = nullptr)
        : runner(nullptr, std::move(syncIO))
        , m_context(context)
        , m_base(std::move(base))
    {
    }

    Task<FinalNamePlanner::Plan> plan(QString stagedFile) override
    {
        // Repeats the last name once the list runs out: names {A, B} give A, B, B for three plans.
        // The list must not be empty, because last() is evaluated on every call.
        const QString name = names.value(plans++, names.last());
        // The target folder is taken from the staged file itself, so the final move stays within
        // one directory.
        co_return FinalNamePlanner::Plan::move(QFileInfo(stagedFile).path() + u'/' + name);
    }
    Task<void> ensureContextIsCurrent() override { co_await m_context.ensureContextIsCurrent(); }
    void showFilename(const QString&) override {}
    Task<bool> reserveFinalName(FinalCommit, QString) override { co_return true; }
    Task<TaskHandle<CommitOutcome>> beginFinalCommit(FinalCommit commit) override
    {
        // Works on a copy, so the template survives for the next attempt or the next write.
        FinalCommitRunner::Request request = m_base;
        request.commit = std::move(commit);
        co_return runner.begin(std::move(request));
    }

    QStringList names {QStringLiteral("IMG_0001.JPG")};
    int plans = 0;
    // Public because the syncing fixture hands a pointer to it to its writer, which then shares
    // the runner with these steps.
    FinalCommitRunner runner;

private:
    CountingSteps& m_context;
    FinalCommitRunner::Request m_base;
};

// Left by a killed process that journalled it, and one named alike that nobody journalled.
constexpr auto kLeftover = ".lumvale-0F6A2C1E-8B3D-4E5F-9A7B-1C2D3E4F5A6B.tmp";
// Differs from the leftover in a single digit, so nothing but the journal can tell the two apart.
constexpr auto kUnjournalled = ".lumvale-1F6A2C1E-8B3D-4E5F-9A7B-1C2D3E4F5A6B.tmp";

class StagedVersionWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temporary.isValid());
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QDir().mkpath(journalFolder));
        leave(QString::fromLatin1(kLeftover));
        leave(QString::fromLatin1(kUnjournalled));
        // An ordinary file that merely ends in .tmp; it has no staging prefix and must survive the
        // writes.
        leave(QStringLiteral("IMG_0001.JPG.tmp"));
        // One journal entry, naming only the first leftover and a process other than this one. In
        // JSON an escaped slash is a plain slash, so the folder reads 2024/05, the same one that
        // the requests below write to.
        writeFile(journalFolder + QStringLiteral("/DEST-1.jsonl"),
                  R"({"add":{"folder":"2024\/05","name":".lumvale-0F6A2C1E-8B3D-4E5F-9A7B-1C2D3E4F5A6B.tmp",)"
                  R"("process":"9D1C4B2A-0000-4000-8000-000000000001"}})"
                  "\n");
    }

    void leave(const QString& name) const
    {
        writeFile(folder + u'/' + name, "left");
        // Exported files carry old capture dates; age tells nothing.
        ASSERT_EQ(sys::setModificationTime(folder + u'/' + name, 0, 0), 0);
    }
    QByteArray journal() const { return readFile(journalFolder + QStringLiteral("/DEST-1.jsonl")); }
    QStringList hiddenFiles() const
    {
        // QDir leaves dot files out of its listings unless QDir::Hidden is given, and without that
        // flag this would always be empty.
        return QDir(folder).entryList({QStringLiteral(".lumvale-*")}, QDir::Files | QDir::Hidden);
    }
    // The target folder is given twice, absolute for the commit and relative to the root for the
    // journal and the production, and both must name the same place. The staging name is left out;
    // journalled() fills it in.
    StagedVersionWriter::Request request(Slot::CollisionPolicy policy, qint64 generation = 1) const
    {
        StagedVersionWriter::Request request;
        request.production.source = EditedProducer::resource({AssetResourceType::photo, QStringLiteral("IMG_0001.HEIC"),
                                                              std::nullopt, std::nullopt});
        request.production.relativeFolder = QStringLiteral("2024/05/");
        request.production.assetId = QStringLiteral("ASSET-1");
        request.production.context = {root, QStringLiteral("DEST-1"), generation, io, directories};
        request.commit.slot.directory = folder;
        request.commit.slot.filename = QStringLiteral("IMG_0001.JPG");
        request.commit.slot.policy = std::move(policy);
        request.commit.plannedFilename = QStringLiteral("IMG_0001.JPG");
        request.commit.assetId = QStringLiteral("ASSET-1");
        request.targetFolder = folder;
        return request;
    }
    // The request under a staging name journalled as the exporter does, in a hop of its own.
    StagedVersionWriter::Request journalled(const StagedVersionWriter& by, StagedVersionWriter::Request request) const
    {
        // A new name for every write keeps its journal entry apart from those of other writes. The
        // entry must be finished before the file is made, or a process killed in between would
        // leave a file that no later run could recognise as its own.
        request.stagingName = StagedVersionWriter::newStagingName();
        test::run(io->run(
            by.stagingNameJournal(request.production.context, request.production.relativeFolder, request.stagingName)));
        return request;
    }
    // The committed name, or the error as "domain:code".
    QString write(StagedVersionWriter::Request request)
    {
        try {
            // Journalling happens inside the try block as well, so a journal that cannot be
            // written is reported as the result of the write.
            return test::run(writer.write(context, commitSteps, journalled(writer, std::move(request))));
        } catch (const CancellationError&) {
            return QStringLiteral("cancelled");
        } catch (const Error& error) {
            return error.domain() + u':' + QString::number(error.code());
        }
    }

private:
    // The two temporary folders must stay declared above the paths, which are built from them as
    // the members are initialised. The journal has a folder of its own, outside the export target,
    // so it never appears among the exported files.
    QTemporaryDir m_temporary;
    QTemporaryDir m_state;

protected:
    const QString root = m_temporary.path();
    const QString folder = root + QStringLiteral("/2024/05");
    const QString journalFolder = m_state.path() + QStringLiteral("/StagingFiles");
    const Slot::CollisionPolicy suffix =
        Slot::CollisionPolicy::suffix(QStringLiteral("IMG_0001"), QStringLiteral("JPG"));
    const std::shared_ptr<FakeFileIOService> fileSystem = std::make_shared<FakeFileIOService>();
    const std::shared_ptr<RefreshCountingAccess> directories = std::make_shared<RefreshCountingAccess>(root);
    const std::shared_ptr<DestinationIO> io = std::make_shared<DestinationIO>(QStringLiteral("writer-test-io"));
    const std::shared_ptr<ScriptedWriter> resourceWriter = std::make_shared<ScriptedWriter>();
    StagedVersionWriter writer {std::make_shared<StagingFileProducer>(resourceWriter,
                                                                      std::make_shared<ScriptedRenderer>(),
                                                                      std::make_shared<ScriptedConverter>(), fileSystem),
                                std::make_shared<StagingJournal>(journalFolder), fileSystem};
    CountingSteps context;
    // When set, the context turns stale in the callback that runs as a commit finishes. The file
    // already has its final name by then, and the next context check throws.
    bool staleOnFinish = false;
    // Takes the context by reference and copies the queue, the directories and the file system, so
    // it must stay declared after all of them.
    RunnerSteps commitSteps {context,
                             {FinalCommit::interrupted({}), io, directories, fileSystem, std::nullopt,
                              [this](std::optional<QString>) -> Task<void> {
                                  context.stale = staleOnFinish;
                                  co_return;
                              }}};
};

TEST_F(StagedVersionWriterTest, TheFirstWriteOfARunRemovesOnlyWhatAnEarlierProcessJournalled)
{
    EXPECT_EQ(write(request(suffix)), QStringLiteral("IMG_0001.JPG"));
    EXPECT_EQ(readFile(folder + QStringLiteral("/IMG_0001.JPG")), "library bytes");
    // The journalled leftover is gone. The file that looks just like it stays, because without an
    // entry there is no proof of where it came from.
    EXPECT_EQ(hiddenFiles(), QStringList {QString::fromLatin1(kUnjournalled)});
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/IMG_0001.JPG.tmp")));
    // Both entries are cleared: the one from the earlier process and the one that this write added
    // for itself.
    EXPECT_EQ(journal(), QByteArray());

    // The list is indexed by the plan counter, so the two are reset together.
    commitSteps.names = {QStringLiteral("IMG_0002.JPG")};
    commitSteps.plans = 0;
    // A second write with a higher generation must not widen the clean-up: the file without an
    // entry is still left alone.
    EXPECT_EQ(write(request(suffix, 2)), QStringLiteral("IMG_0002.JPG"));
    EXPECT_EQ(hiddenFiles(), QStringList {QString::fromLatin1(kUnjournalled)});
    EXPECT_EQ(journal(), QByteArray());
}

TEST_F(StagedVersionWriterTest, NoStagingFileIsMadeThatCannotBeJournalled)
{
    ASSERT_TRUE(QDir(journalFolder).removeRecursively());
    // With a plain file where the journal folder should be, opening anything beneath it fails with
    // ENOTDIR.
    writeFile(journalFolder, "not a folder");
    EXPECT_EQ(write(request(suffix)), QStringLiteral("POSIX:%1").arg(ENOTDIR));
    // The error has to stop the write before any content is asked for. Both hidden files from the
    // set-up are also still there, since no clean-up took place.
    EXPECT_TRUE(resourceWriter->script.destinations.isEmpty());
    EXPECT_EQ(hiddenFiles().size(), 2);
}

TEST_F(StagedVersionWriterTest, NoStagingFileOutlivesAFailure)
{
    // The failures strike at three points: while the staged file is being written, when its final
    // name is taken, and after the move has already succeeded. The last one still reports a
    // cancellation, although the file is in place.
    const struct {
        const char* name;
        std::optional<Error> writeFailure;
        bool targetTaken;
        bool staleAfterCommit;
        QString result;
    } cases[] = {
        {"full disk", Error::posix(ENOSPC), false, false, QStringLiteral("POSIX:%1").arg(ENOSPC)},
        {"fixed name taken", std::nullopt, true, false, QStringLiteral("Export:2")},
        {"stale after the commit", std::nullopt, false, true, QStringLiteral("cancelled")},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // The rounds share one folder. Without this, the user's file from the second round would
        // make the third one fail as a name already taken.
        QFile::remove(folder + QStringLiteral("/IMG_0001.JPG"));
        if (entry.targetTaken)
            writeFile(folder + QStringLiteral("/IMG_0001.JPG"), "user's file");
        // One entry for the one write of this round; an empty entry means that the write succeeds.
        resourceWriter->script.failures = {entry.writeFailure};
        context.stale = false;
        staleOnFinish = entry.staleAfterCommit;

        EXPECT_EQ(write(request(Slot::CollisionPolicy::refuse(QStringLiteral("IMG_0001")))), entry.result);
        // The leftover from the earlier process goes in the first round, so every round ends with
        // the same single hidden file.
        EXPECT_EQ(hiddenFiles(), QStringList {QString::fromLatin1(kUnjournalled)});
        EXPECT_EQ(journal(), QByteArray());
        if (entry.targetTaken) {
            // A taken name must leave the existing file's content as it was.
            EXPECT_EQ(readFile(folder + QStringLiteral("/IMG_0001.JPG")), "user's file");
        }
    }
}

// Each staged file synced ahead on a queue of its own, once, before its rename or its removal.
class StagedVersionWriterSyncAheadTest : public StagedVersionWriterTest {
protected:
    QString writeSyncingAhead(StagedVersionWriter::Request request)
    {
        try {
            // The name is journalled through the same writer that then uses it.
            return test::run(syncingWriter.write(context, syncingSteps, journalled(syncingWriter, std::move(request))));
        } catch (const Error& error) {
            return error.domain() + u':' + QString::number(error.code());
        }
    }
    // The calls on the staged files of the writes and their moves (noted by their targets), in order.
    QList<FakeFileIOService::Operation> stagedCalls() const
    {
        QList<FakeFileIOService::Operation> calls;
        for (const FakeFileIOService::Call& call : fileSystem->journal()) {
            // Clearing away the old leftover during the first write would otherwise add its own
            // calls to the list. Moves are recorded under their target, which has no staging
            // prefix, so they are picked out by their operation.
            const bool staged = QFileInfo(call.path).fileName().startsWith(u".lumvale-")
                && call.path != folder + u'/' + QString::fromLatin1(kLeftover);
            if (staged || call.operation == FakeFileIOService::Operation::moveItemExclusively)
                calls << call.operation;
        }
        return calls;
    }

    // Commits use the fixture's usual queue, while syncing gets a second one. These steps must
    // stay declared above the writer, which takes the address of their runner.
    RunnerSteps syncingSteps {context,
                              {FinalCommit::interrupted({}), io, directories, fileSystem, std::nullopt,
                               [](std::optional<QString>) -> Task<void> { co_return; }},
                              std::make_shared<DestinationIO>(QStringLiteral("writer-sync-io"))};
    StagedVersionWriter syncingWriter {
        std::make_shared<StagingFileProducer>(resourceWriter, std::make_shared<ScriptedRenderer>(),
                                              std::make_shared<ScriptedConverter>(), fileSystem),
        std::make_shared<StagingJournal>(journalFolder), fileSystem, &syncingSteps.runner};
};

TEST_F(StagedVersionWriterSyncAheadTest, TheStagedFileIsSyncedOnceBeforeItsRenameOrItsRemoval)
{
    using Operation = FakeFileIOService::Operation;
    EXPECT_EQ(writeSyncingAhead(request(suffix)), QStringLiteral("IMG_0001.JPG"));
    EXPECT_EQ(readFile(folder + QStringLiteral("/IMG_0001.JPG")), "library bytes");
    EXPECT_EQ(stagedCalls(), (QList<Operation>{Operation::synchronize, Operation::moveItemExclusively}));

    // The first write left IMG_0001.JPG in place, so this one, bound to the fixed name, meets a
    // collision.
    EXPECT_EQ(writeSyncingAhead(request(Slot::CollisionPolicy::refuse(QStringLiteral("IMG_0001")))),
              QStringLiteral("Export:2"));
    // The file service's journal is not cleared, so the first two calls belong to the earlier
    // write. The second write syncs, fails to move, then looks at its staged file and removes it.
    // A single synchronize per write shows that neither the commit nor the removal syncs the file
    // again.
    EXPECT_EQ(stagedCalls(), (QList<Operation>{Operation::synchronize, Operation::moveItemExclusively,
                                               Operation::synchronize, Operation::moveItemExclusively,
                                               Operation::fileStatus, Operation::removeItem}));
    EXPECT_EQ(readFile(folder + QStringLiteral("/IMG_0001.JPG")), "library bytes");
    EXPECT_EQ(hiddenFiles(), QStringList {QString::fromLatin1(kUnjournalled)});
    EXPECT_EQ(journal(), QByteArray());
}

} // namespace
} // namespace lv
