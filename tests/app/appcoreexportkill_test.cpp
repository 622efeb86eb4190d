#include "export/exportmanager.h"
#include "model/runs/exportprogressstate.h"
#include "pipeline/commitstepobserver.h"
#include "records/collectionexportrecordstore.h"
#include "persistence/files/productionfileioservice.h"
#include "platform/fs/syscalls.h"
#include "records/exportrecordstore.h"
#include "support/appfixture.h"
#include "support/linklessrenamer.h"
#include "support/loopvolume.h"
#include "support/marchaprillibrary.h"

#include <QProcess>

#include <array>
#include <atomic>
#include <optional>
#include <csignal>

namespace lv::test {
namespace {

constexpr const char* kStepVariable = "LUMVALE_TEST_KILL_AT_STEP";
constexpr const char* kProfileVariable = "LUMVALE_TEST_KILL_PROFILE";
constexpr const char* kLibraryVariable = "LUMVALE_TEST_KILL_LIBRARY";
constexpr const char* kDestinationVariable = "LUMVALE_TEST_KILL_DESTINATION";
// The second file's commit is the one stopped.
constexpr int kStoppedCommit = 2;

const QByteArray kUsersOwnBytes = "the user's own photo, not one of ours";

// Kills the process, as a power-less stop would, when the commit numbered
// `occurrence` reaches `step`; moves wait for their barrier until `group` of them do.
class KillAtStep : public CommitStepObserver {
public:
    KillAtStep(CommitStep step, int occurrence, int group)
        : m_step(step)
        , m_occurrence(occurrence)
        , m_group(group)
    {
    }
    void reached(CommitStep step, const QString&) const override
    {
        if (step == m_step && ++m_count == m_occurrence)
            std::raise(SIGKILL);
    }
    bool holdsGroup(qsizetype waiting) const override { return waiting < m_group; }

private:
    CommitStep m_step;
    int m_occurrence;
    int m_group;
    mutable std::atomic<int> m_count{0};
};

struct KillCase {
    const char* name;
    // Absent: once the empty file holds the final name, where the volume has
    // neither exclusive rename nor hard links.
    std::optional<CommitStep> step;
    // 3: the three commits go through one barrier; 1: each barrier takes the moves waiting when it begins.
    int group;
    // Each version's record being done, once the history is read again; the third
    // version's is not asked of a barrier it may or may not have joined. A commit
    // waits in its group while the next job stages, so the first version shares the
    // second one's barrier.
    std::array<std::optional<bool>, 3> done;
    // The destination's volume refuses exclusive rename and hard links.
    bool linkless = false;
    // The destination lies on a real exFAT volume mounted through FUSE.
    bool onExfat = false;
};

// The production file system, or that of a volume without exclusive rename and
// hard links, which kills the process once the commit numbered
// `killAtReservation` has reserved its name.
std::shared_ptr<FileIOService> commitFileSystem(bool linkless, std::optional<int> killAtReservation)
{
    ProductionFileIOService::Hooks hooks;
    if (killAtReservation) {
        hooks.afterReserving = [occurrence = *killAtReservation,
                                count = std::make_shared<std::atomic<int>>(0)](const QString&) {
            if (++*count == occurrence)
                std::raise(SIGKILL);
        };
    }
    return std::make_shared<ProductionFileIOService>(linkless ? std::make_shared<LinklessRenamer>() : nullptr, hooks);
}

// Each run is a process of its own over one state folder, library and destination:
// the first is killed at a step of its second commit, the next one runs here.
class AppCoreExportKillTest : public AppFixture, public ::testing::WithParamInterface<KillCase> {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        if (isChild())
            return;
        destination = destinationRoot();
        if (GetParam().onExfat) {
            QString whyNot;
            volume = LoopVolume::mount(LoopVolume::Type::exfat, whyNot);
            if (!volume)
                GTEST_SKIP() << "no exFAT volume: " << qPrintable(whyNot);
            destination = volume->path() + u"/Backups"_qs;
        }
        assets = library.addAll({{.creationDate = MarchAprilLibrary::march(5), .stem = u"IMG_0001"_qs},
                                 {.creationDate = MarchAprilLibrary::march(6), .stem = u"IMG_0002"_qs},
                                 {.creationDate = MarchAprilLibrary::march(7), .stem = u"IMG_0003"_qs}});
        libraryBytes = contents(library.jpegFile(LibraryBuilder::AssetSpec().size));
        ASSERT_TRUE(QDir().mkpath(marchFolder(destination)));
        QFile users(marchFolder(destination) + u"/IMG_0002.JPG"_qs);
        ASSERT_TRUE(users.open(QIODevice::WriteOnly));
        users.write(kUsersOwnBytes);
    }

    static bool isChild() { return qEnvironmentVariableIsSet(kStepVariable); }
    static QString marchFolder(const QString& destination) { return destination + u"/2024/03"_qs; }
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Starts the core on the destination, its history loaded.
    static void startOn(AppCore& app, const QString& destination)
    {
        ASSERT_TRUE(run(app.exportDestinationManager().selectFolder(destination)));
        app.start();
        run(app.exportRecordStore().waitUntilSettled());
        run(app.collectionExportRecordStore().waitUntilSettled());
        settle();
    }
    // Exports March 2024 to its summary, or to the notice that it had nothing to export.
    static void exportMarch(AppCore& app)
    {
        ExportManager& exports = app.exportManager();
        exports.startExportMonth(2024, 3);
        ASSERT_TRUE(detail::spinUntil(
            [&exports] {
                const ExportProgressState& progress = exports.progressState();
                return (progress.manualSummary() || progress.emptyRunMessage()) && !exports.hasExportWork();
            },
            QDeadlineTimer(lv::test::defaultRunDeadline)));
        run(app.exportRecordStore().flushRecords());
        settle();
    }

    // In the child: the first run, over the parent's folders, until the kill.
    void runUntilKilled()
    {
        const QString profile = qEnvironmentVariable(kProfileVariable);
        AppComposition made = AppComposition::production({&panel, &alert, std::make_unique<ImmediatePrompt>(true)},
                                                          defaults, profile + u"/state"_qs,
                                                          qEnvironmentVariable(kLibraryVariable));
        if (const std::optional<CommitStep> step = GetParam().step)
            made.commitSteps = std::make_shared<KillAtStep>(*step, kStoppedCommit, GetParam().group);
        if (GetParam().linkless || !GetParam().step)
            made.fileSystem = commitFileSystem(GetParam().linkless,
                                               GetParam().step ? std::nullopt : std::optional(kStoppedCommit));
        AppCore app(std::move(made), StateRootLock::acquire(profile + u"/state"_qs));
        startOn(app, qEnvironmentVariable(kDestinationVariable));
        exportMarch(app);
        ADD_FAILURE() << "the run ended without reaching the step";
    }

    // Runs this test again as a child process that is killed at the case's step.
    void runKilledChild()
    {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromUtf8(kStepVariable), QString::fromUtf8(GetParam().name));
        environment.insert(QString::fromUtf8(kProfileVariable), profile.path());
        environment.insert(QString::fromUtf8(kLibraryVariable), library.folder());
        environment.insert(QString::fromUtf8(kDestinationVariable), destination);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {u"--gtest_filter=%1.%2"_qs.arg(QString::fromUtf8(test->test_suite_name()),
                                                    QString::fromUtf8(test->name()))});
        ASSERT_TRUE(child.waitForStarted());
        if (!child.waitForFinished(60000)) {
            child.kill();
            child.waitForFinished();
            FAIL() << "the child did not reach its step within 60 s: "
                   << qPrintable(QString::fromLocal8Bit(child.readAll()).right(20000));
        }
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << qPrintable(QString::fromLocal8Bit(child.readAll()));
    }

    // The March files but the user's own, by name.
    QStringList ourFiles() const
    {
        QStringList names = QDir(marchFolder(destination)).entryList(QDir::Files | QDir::Hidden);
        names.removeAll(u"IMG_0002.JPG"_qs);
        return names;
    }

    std::unique_ptr<LoopVolume> volume;
    QString destination;
    QStringList assets;
    QByteArray libraryBytes;
};

TEST_P(AppCoreExportKillTest, LeavesOnlyDurableDoneFilesAndTheNextRunCompletesWithoutDuplicates)
{
    if (isChild())
        return runUntilKilled();
    runKilledChild();
    if (GetParam().linkless)
        changeComposition = [](AppComposition& made) { made.fileSystem = commitFileSystem(true, std::nullopt); };
    AppCore& app = core();
    startOn(app, destination);

    // What the kill left: a record says done only of a complete file under its
    // name, and every file under a final name has its version's record.
    const auto& left = app.exportRecordStore().storedRecords();
    QStringList recordedNames;
    for (const QString& asset : assets) {
        const auto found = left.find(asset);
        if (found == left.end())
            continue;
        const ExportVariantRecord original = found->variants.value(ExportVariant::original);
        recordedNames << original.filename.value_or(QString());
        if (original.status == ExportStatus::done) {
            EXPECT_EQ(contents(marchFolder(destination) + u'/' + *original.filename), libraryBytes);
        }
    }
    const auto statusOf = [&left](const QString& asset) {
        return left.value(asset).variants.value(ExportVariant::original).status;
    };
    for (qsizetype i = 0; i < assets.size(); ++i) {
        if (const std::optional<bool> done = GetParam().done.at(i)) {
            EXPECT_EQ(statusOf(assets[i]) == ExportStatus::done, *done) << qPrintable(assets[i]);
        }
    }
    for (const QString& file : ourFiles()) {
        if (!file.startsWith(u'.')) {
            EXPECT_TRUE(recordedNames.contains(file)) << qPrintable(file);
        }
    }

    exportMarch(app);

    EXPECT_EQ(ourFiles(), (QStringList{u"IMG_0001.JPG"_qs, u"IMG_0002 (1).JPG"_qs, u"IMG_0003.JPG"_qs}));
    EXPECT_EQ(contents(marchFolder(destination) + u"/IMG_0002.JPG"_qs), kUsersOwnBytes);
    for (qsizetype i = 0; i < ourFiles().size(); ++i) {
        const QString path = marchFolder(destination) + u'/' + ourFiles().at(i);
        EXPECT_EQ(contents(path), libraryBytes) << qPrintable(path);
        struct stat status {};
        ASSERT_EQ(sys::statPath(path, false, status), 0);
        EXPECT_EQ(status.st_mtim.tv_sec, static_cast<qint64>(MarchAprilLibrary::march(5 + i).unixSeconds()))
            << qPrintable(path);
    }
    for (const QString& asset : assets) {
        const ExportVariantRecord original = app.exportRecordStore().storedRecords().value(asset).variants.value(
            ExportVariant::original);
        EXPECT_EQ(original.status, ExportStatus::done) << qPrintable(asset);
    }
}

INSTANTIATE_TEST_SUITE_P(, AppCoreExportKillTest,
                         ::testing::Values(
                             KillCase{"StagedDurable", CommitStep::stagedDurable, 1, {false, false, std::nullopt}},
                             KillCase{"Renamed", CommitStep::renamed, 1, {false, false, std::nullopt}},
                             KillCase{"FolderDurable", CommitStep::folderDurable, 1, {false, false, std::nullopt}},
                             KillCase{"Recorded", CommitStep::recorded, 1, {true, true, std::nullopt}},
                             // The second of three members of one group, each step of its barrier.
                             KillCase{"GroupStagedDurable", CommitStep::stagedDurable, 3, {false, false, false}},
                             KillCase{"GroupSecondRenamed", CommitStep::renamed, 3, {false, false, false}},
                             KillCase{"GroupFolderDurable", CommitStep::folderDurable, 3, {false, false, false}},
                             KillCase{"GroupRecorded", CommitStep::recorded, 3, {true, true, true}},
                             // Without exclusive rename and hard links, each step of a move by reservation.
                             KillCase{"LinklessStagedDurable", CommitStep::stagedDurable, 1, {false, false, std::nullopt}, true},
                             KillCase{"LinklessReserved", std::nullopt, 1, {false, false, std::nullopt}, true},
                             KillCase{"LinklessRenamed", CommitStep::renamed, 1, {false, false, std::nullopt}, true},
                             KillCase{"LinklessFolderDurable", CommitStep::folderDurable, 1, {false, false, std::nullopt}, true},
                             KillCase{"LinklessRecorded", CommitStep::recorded, 1, {true, true, std::nullopt}, true},
                             // The same on a real exFAT volume, whose driver refuses both by itself.
                             KillCase{"ExfatStagedDurable", CommitStep::stagedDurable, 1, {false, false, std::nullopt},
                                      false, true},
                             KillCase{"ExfatReserved", std::nullopt, 1, {false, false, std::nullopt}, false, true},
                             KillCase{"ExfatRenamed", CommitStep::renamed, 1, {false, false, std::nullopt}, false, true},
                             KillCase{"ExfatFolderDurable", CommitStep::folderDurable, 1, {false, false, std::nullopt},
                                      false, true},
                             KillCase{"ExfatRecorded", CommitStep::recorded, 1, {true, true, std::nullopt}, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace lv::test
